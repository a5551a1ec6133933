/*
 * Evaluates plane gradient noise from a permutation table and adds up octaves of it. Init fills
 * the tables, and the constructor runs it, so an instance can be sampled at once. Noise2D and
 * Fractal2D add the seed offsets to the position and pass it to NoiseKernel, which hashes the four
 * surrounding lattice corners through perm, gets a gradient term for each from Grad and blends the
 * four. Sampling reads perm and the offsets and writes no member.
 */
#include "core/noise/PerlinNoise.h"

#include <bit>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// The permutation of the improved-noise reference implementation.
constexpr int32_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225,
    140, 36,  103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148,
    247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,
    57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175,
    74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,
    65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169,
    200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,
    52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
    207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104,
    218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241,
    81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157,
    184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// Which of (x, y, 0) each hash takes as its first and its second gradient term.
constexpr uint8_t kGradFirst[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
// Hashes 12 to 15 repeat earlier gradients: 12 gives y + x like hash 0, 14 gives y - x like hash
// 1, and 13 and 15 give -y like 9 and 11.
constexpr uint8_t kGradSecond[16] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0, 2};

// grad(h, x, y) of improved noise with z = 0: h & 15 picks one of 12 edge gradients. The
// terms are picked by table and their signs flipped on the bit pattern (exactly what
// negation does, signed zeros included), because branches on the hash mispredict half the
// time.
inline double Grad(int hash, double gx, double gy)
{
    // Bit 0 flips the first term and bit 1 the second. For h = 6 the tables pick x and 0, and only
    // the second is flipped, so the result is x.
    const int h = hash & 15;
    const double pick[3] = {gx, gy, 0.0};
    const uint64_t a = std::bit_cast<uint64_t>(pick[kGradFirst[h]]) ^ (static_cast<uint64_t>(h & 1) << 63);
    const uint64_t b = std::bit_cast<uint64_t>(pick[kGradSecond[h]]) ^ (static_cast<uint64_t>((h >> 1) & 1) << 63);
    return std::bit_cast<double>(a) + std::bit_cast<double>(b);
}

// Improved noise at (x, y, 0), the offsets already added.
inline double NoiseKernel(const int32_t* p, double x, double y)
{
    TX_NOISE_STRICT_FP
    const double xf = std::floor(x);
    const double yf = std::floor(y);
    // The cell index wraps to 0..255, while the fraction below still uses the unwrapped floor. An
    // infinite coordinate gets cell 0, but its fraction is NaN and so is the result.
    const int X = PerlinNoise::LatticeCell(xf);
    const int Y = PerlinNoise::LatticeCell(yf);
    x -= xf;
    y -= yf;
    // The quintic fade runs from 0 to 1 with zero slope at both ends, so neighbouring cells join
    // smoothly; at x = 0.5 it gives 0.125 * 4 = 0.5.
    const double u = x * x * x * (x * (x * 6 - 15) + 10);
    const double v = y * y * y * (y * (y * 6 - 15) + 10);
    // The largest index is 255 + 255 + 1 = 511, the last entry of the doubled table.
    const int A = p[X] + Y, AA = p[A], AB = p[A + 1];
    const int B = p[X + 1] + Y, BA = p[B], BB = p[B + 1];
    const double g00 = Grad(p[AA], x, y);
    const double g10 = Grad(p[BA], x - 1, y);
    const double g01 = Grad(p[AB], x, y - 1);
    const double g11 = Grad(p[BB], x - 1, y - 1);
    const double row0 = g00 + u * (g10 - g00);
    const double row1 = g01 + u * (g11 - g01);
    return row0 + v * (row1 - row0);
}

} // namespace

double PerlinNoise::Noise2D(double x, double y) const
{
    TX_NOISE_STRICT_FP
    return NoiseKernel(perm, x + static_cast<double>(offsetX), y + static_cast<double>(offsetY));
}

void PerlinNoise::Init()
{
    // Both halves must stay identical, or cells at the 256 wrap would no longer match their
    // neighbours.
    for (int i = 0; i < 256; ++i) {
        perm[i] = kPermutation[i];
        perm[256 + i] = kPermutation[i];
    }
    for (int i = 0; i < 16; ++i) {
        gradients[i][0] = (i & 1) ? -1.0 : 1.0;
        // Column 0 holds the sign of the first term, which is y for hashes 8 and up; column 1 is 0
        // where the second term is z.
        const bool hasSecond = i < 4 || i == 12 || i == 14;
        gradients[i][1] = hasSecond ? ((i & 2) ? -1.0 : 1.0) : 0.0;
    }
}

float PerlinNoise::Fractal2D(const float point[2], float persistence, float lacunarity,
                             int octaves) const
{
    TX_NOISE_STRICT_FP
    float sum = 0.0f;
    float amplitude = 1.0f;
    float px = point[0];
    float py = point[1];
    // The offsets are added after the scaling, so every octave is shifted by the same amount. With
    // persistence 0.5 and lacunarity 2, three octaves sample p, 2p and 4p with weights 1, 0.5 and
    // 0.25; the sum is not divided by the total weight of 1.75.
    for (int k = 0; k < octaves; ++k) {
        const double n = NoiseKernel(perm, static_cast<double>(px) + static_cast<double>(offsetX),
                                     static_cast<double>(py) + static_cast<double>(offsetY));
        sum += static_cast<float>(n) * amplitude;
        amplitude *= persistence;
        px *= lacunarity;
        py *= lacunarity;
    }
    return sum;
}
