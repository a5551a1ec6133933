#pragma once
// Gradient noise in the plane (improved noise at z = 0) and its octave sums. A seed enters
// only through the two offsets, so equal seeds give equal terrain on every platform. Every
// operation is const and allocation-free: one table may serve any number of threads.
#include <cmath>
#include <cstdint>

// Results must not depend on whether the compiler fuses multiply-adds, or a processor-specific
// build would make other terrain than the baseline one. The noise sources turn fusing off
// (GCC: for the whole file; clang: with this macro at the top of each function body), and
// the kernels live out of line, so a caller built for another processor cannot change them.
#if defined(__clang__)
#define TX_NOISE_STRICT_FP _Pragma("clang fp contract(off)")
#else
#define TX_NOISE_STRICT_FP
#endif

class PerlinNoise {
public:
    PerlinNoise() { Init(); }

    // Fills the permutation and the gradient pairs; the offsets stay as they are.
    void Init();

    // Improved noise at (x + offsetX, y + offsetY, 0), in double. Period 256 in x and y,
    // 0 at every lattice point of the offset grid.
    double Noise2D(double x, double y) const;

    // Sum over octaves k of persistence^k * Noise2D(point * lacunarity^k); the point is
    // scaled in float and each sample rounded to float before it is weighted. 0 octaves: 0.
    float Fractal2D(const float point[2], float persistence, float lacunarity, int octaves) const;

    // The octave sums of the standard device library (defined there, in
    // plugins/standard/noise/PerlinSums.cpp; link txstandard to use them).
    float RidgedSum2D(const float point[2], float persistence, float lacunarity, int octaves) const;
    float Turbulence2D(const float point[2], float persistence, float lacunarity, int octaves) const;
    float ExperimentalSum2D(const float point[2], float persistence, float lacunarity, int octaves,
                            float offset, float gain) const;
    float HeightMultifractal2D(const float point[2], float persistence, float lacunarity,
                               int octaves, float offset) const;
    float HybridMultifractal2D(const float point[2], float persistence, float lacunarity,
                               int octaves, float offset) const;
    float RidgedMultifractal2D(const float point[2], float persistence, float lacunarity,
                               int octaves, float offset, float gain) const;

    // The lattice cell of floor(x), modulo 256. Also defined for coordinates beyond the
    // int range (a plain cast would be undefined there); non-finite input gives cell 0.
    static int LatticeCell(double floored);

    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // The reference permutation, stored twice so that p[i + 1] needs no wrap.
    int32_t perm[512];
    // Gradient pairs of the 16 hash values; filled for completeness, read by no operation.
    double gradients[16][2];
};

inline int PerlinNoise::LatticeCell(double floored)
{
    if (std::fabs(floored) < 2147483648.0)
        return static_cast<int>(floored) & 255;
    if (!std::isfinite(floored))
        return 0;
    double m = std::fmod(floored, 256.0);
    if (m < 0.0)
        m += 256.0;
    return static_cast<int>(m) & 255;
}
