#pragma once
// Gradient noise and the Perlin Noise device's octave sums over whole rows of points. Every
// value is bit for bit what the single-point operations give (PerlinNoise::Noise2D,
// GradientNoise::EvaluateStyle); working on a row at a time lets the noise run on vector
// units where the processor has them (chosen at run time) and keeps the per-octave
// bookkeeping out of the inner loop.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/noise/PerlinNoise.h"

namespace NoiseRows {

// The kernels RowNoise chooses from; each gives the same bits. Vector runs on the widest
// vector units the processor has (chosen at run time), Portable one point at a time.
enum class Kernel { Portable = 0, Vector = 1 };
// The kernel in use: Vector unless limited.
Kernel ActiveKernel();
// Caps the choice (tests and benchmarks compare the kernels on one machine); Kernel::Vector
// restores it.
void LimitKernel(Kernel limit);

// One table's noise over rows of points. The four corner hashes of every lattice cell are
// looked up once, at construction, in a 128 KB grid (shared by every table that holds the
// reference permutation), so that a point costs one lookup instead of ten. The table must
// outlive the object and must not change while it is in use.
class RowNoise {
public:
    explicit RowNoise(const PerlinNoise& table);

    // out[i] = table.Noise2D(scale * x[i], scale * y[i]) for i < n.
    void Evaluate(const double* x, const double* y, double scale, double* out, size_t n) const;
    // out[i] = float(table.Noise2D(x[i], y[i])) for float points: one octave of the sums.
    void EvaluateFloat(const float* x, const float* y, float* out, size_t n) const;

    const PerlinNoise& Table() const { return table; }
    // The packed corner hashes of every cell, indexed Y * 256 + X (below): a row of points
    // walks along the grid.
    const uint16_t* CornerGrid() const { return corners; }

    // The packed corner hashes of cell (X, Y), X and Y in 0 .. 255: bits 0-3 the hash of the
    // corner (X, Y), 4-7 of (X + 1, Y), 8-11 of (X, Y + 1), 12-15 of (X + 1, Y + 1).
    uint16_t CornerHashes(int X, int Y) const { return corners[static_cast<size_t>(Y) * 256 + static_cast<size_t>(X)]; }

private:
    const PerlinNoise& table;
    std::shared_ptr<const std::vector<uint16_t>> grid;   // 65536 entries and three of padding
    const uint16_t* corners;
};

// The arguments of one octave sum (GradientNoise::EvaluateStyle).
struct SumSettings {
    int style = 0;
    float persistence = 0.5f;
    float lacunarity = 2.0f;
    int octaves = 0;
    float offset = 0.0f;
    float gain = 0.0f;
};

// out[i] = GradientNoise::EvaluateStyle(table, s.style, {px[i], py[i]}, ...) for i < n; a
// style outside 0..6 gives 0. The vector kernel runs every octave of a group of points before
// it moves on, keeping the sums in registers; the portable one takes a point at a time.
void StyleSums(const RowNoise& noise, const SumSettings& s, const float* px, const float* py, float* out, size_t n);

} // namespace NoiseRows
