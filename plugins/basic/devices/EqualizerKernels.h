#pragma once
// The Equalizer's passes over cells, one version per vector width chosen at run time. Each
// gives the cells (and counts, and extremes) of the scalar code in Equalizer.h, bit for bit:
// the same single-precision steps in the same order, no fused multiply-adds.
#include <cstddef>
#include <cstdint>

namespace Brisel::EqualizerKernels {

// The mapping after equalization (see Equalizer.cpp's Stretch).
struct Stretch {
    bool sample = false;
    float minimum = 0.0f, maximum = 1.0f;
};

// counts[HeightBin(cells[i])] += 1 for i < n.
void CountBins(const float* cells, size_t n, int32_t* counts);
// The same, with the lowest and highest cell among the numbers (NaNs left out); false (both
// unchanged) when every cell is NaN.
bool CountBinsAndRange(const float* cells, size_t n, int32_t* counts, float& lowest, float& highest);
// The lowest and highest transfer value T(in[i]) over i < n, NaNs left out; false (both
// unchanged) when every value is NaN. `table` holds the 257 transfer values.
bool TransferExtremes(const float* table, const float* in, size_t n, float& lowest, float& highest);
// out[i] = (1 - e) in[i] + e S(T(in[i])), S the stretch; out may be in.
void Equalize(const float* table, const float* in, float* out, size_t n, float e, const Stretch& stretch);
// Equalize, and the extremes of the transfer values over the same cells as TransferExtremes
// answers them (out may be in: each transfer value is taken before its cell is written).
bool EqualizeAndExtremes(const float* table, const float* in, float* out, size_t n, float e, const Stretch& stretch,
                         float& lowest, float& highest);

} // namespace Brisel::EqualizerKernels
