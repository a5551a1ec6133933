#pragma once
// The PNG row filters (none, sub, up, average, Paeth) and the adaptive choice among them,
// with vector versions picked at run time. Integer arithmetic throughout: every version gives
// the bytes of the plain loops.
#include <cstddef>
#include <cstdint>

namespace PngFilters {

// The sums of the magnitudes (a residue v counts min(v, 256 - v)) of the five filters'
// residues of `row` (n bytes) over `prev` (the row above, zeros for the first row), with bpp
// bytes per pixel (1 .. 8).
void Sums(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint64_t sums[5]);

// Filter `type`'s residues of the row into `out` (n bytes).
void Residues(int type, const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out);

// The filter byte and the filtered row into `out` (n + 1 bytes): of the five filters, the one
// with the smallest sum of magnitudes, the earlier one on a tie.
void FilterRow(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out);

// The same with plain loops only: the reference the vector versions are held to.
void SumsScalar(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint64_t sums[5]);
void ResiduesScalar(int type, const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out);

} // namespace PngFilters
