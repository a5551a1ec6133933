/*
 * Evaluates gradient noise over rows of points, through either a vector kernel or a plain loop
 * over the single-point functions. A RowNoise prepares its table's corner hashes once, and each
 * evaluation call then picks the kernel from one process-wide limit.
 */
#include "plugins/standard/devices/NoiseRows.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "plugins/standard/noise/GradientNoise.h"
#include "plugins/standard/devices/NoiseRowsVector.h"

// The same rule as the single-point kernels: no fused multiply-adds, so every processor
// computes the same bits.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace NoiseRows {

namespace {

std::atomic<int> kernelLimit{static_cast<int>(Kernel::Vector)};

// The corner hashes of every cell, from the table's own permutation exactly as the
// single-point kernel forms them.
std::shared_ptr<const std::vector<uint16_t>> BuildGrid(const int32_t* p) {
    // The three extra zero entries let a read of up to four entries that starts at the last cell
    // stay inside the storage.
    auto grid = std::make_shared<std::vector<uint16_t>>(65536 + 3, uint16_t(0));
    for (int X = 0; X < 256; ++X) {
        for (int Y = 0; Y < 256; ++Y) {
            // X + 1 reaches 256 and, with values up to 255, B + 1 reaches 511, so the permutation
            // must continue past its first 256 entries. Corner hashes 3, 10, 0 and 15 pack to
            // 0xF0A3.
            const int A = p[X] + Y, AA = p[A], AB = p[A + 1];
            const int B = p[X + 1] + Y, BA = p[B], BB = p[B + 1];
            (*grid)[static_cast<size_t>(Y) * 256 + static_cast<size_t>(X)] =
                static_cast<uint16_t>((p[AA] & 15) | (p[BA] & 15) << 4 | (p[AB] & 15) << 8 | (p[BB] & 15) << 12);
        }
    }
    return grid;
}

std::shared_ptr<const std::vector<uint16_t>> GridFor(const PerlinNoise& table) {
    // Every table of the devices holds the reference permutation: its grid is made once.
    static const PerlinNoise reference;
    static const std::shared_ptr<const std::vector<uint16_t>> shared = BuildGrid(reference.perm);
    // The whole permutation is compared, since one differing entry changes the hashes. A table
    // that differs gets a new grid for each RowNoise built on it.
    if (std::memcmp(table.perm, reference.perm, sizeof reference.perm) == 0) return shared;
    return BuildGrid(table.perm);
}

Kernel Choose() { return static_cast<Kernel>(kernelLimit.load(std::memory_order_relaxed)); }

} // namespace

Kernel ActiveKernel() { return Choose(); }

void LimitKernel(Kernel limit) {
    kernelLimit.store(limit == Kernel::Portable ? 0 : 1, std::memory_order_relaxed);
}

// `corners` points into `grid`, which works because the class declares `grid` first.
RowNoise::RowNoise(const PerlinNoise& t) : table(t), grid(GridFor(t)), corners(grid->data()) {}

void RowNoise::Evaluate(const double* x, const double* y, double scale, double* out, size_t n) const {
    // The limit is read once per call, so a change takes effect from the next row.
    if (Choose() == Kernel::Vector) return EvaluateVector(table, corners, x, y, scale, out, n);
    for (size_t i = 0; i < n; ++i) out[i] = table.Noise2D(scale * x[i], scale * y[i]);
}

void RowNoise::EvaluateFloat(const float* x, const float* y, float* out, size_t n) const {
    if (Choose() == Kernel::Vector) return EvaluateFloatVector(table, corners, x, y, out, n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(table.Noise2D(x[i], y[i]));
}

void StyleSums(const RowNoise& noise, const SumSettings& s, const float* px, const float* py, float* out, size_t n) {
    if (Choose() == Kernel::Vector) return StyleSumsVector(noise.Table(), noise.CornerGrid(), s, px, py, out, n);
    for (size_t i = 0; i < n; ++i) {
        const float point[2] = {px[i], py[i]};
        out[i] = GradientNoise::EvaluateStyle(noise.Table(), s.style, point, s.persistence, s.lacunarity, s.octaves,
                                              s.offset, s.gain);
    }
}

} // namespace NoiseRows
