// PerlinNoise against values computed independently by tools/noise_reference.py, which
// implements the published improved-noise algorithm (and checks it against the reference
// program's own sample output). Regenerate the tables with:
//   tools/noise_reference.py fractal   /   tools/noise_reference.py noise
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/noise/PerlinNoise.h"

namespace {

// Inputs and results are hexadecimal floats, which name one exact value without decimal rounding.
// Two cases share the point (-0.5, 0.75) with offsets (0.5, 0.25): their sum (0, 1) lies on the
// lattice, so one octave gives 0, while the later octaves, scaled by about 2.03, leave the lattice
// and five octaves give about 0.0646.
struct FractalCase {
    float offsetX, offsetY, x, y, persistence, lacunarity;
    int octaves;
    float expected;
};

// Lattice points first (zero offsets, integer points, lacunarity 2; then a point on the
// offset grid in the first octave only), then points between the lattice.
const FractalCase kFractalCases[] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0x1.0000000000000p-1f, 0x1.0000000000000p+1f, 8, 0.0f},  // 0
    {0.0f, 0.0f, 0x1.8000000000000p+1f, -0x1.c000000000000p+2f, 0x1.0000000000000p-1f, 0x1.0000000000000p+1f, 6, 0.0f},  // 0
    {0.0f, 0.0f, -0x1.0000000000000p+7f, 0x1.fe00000000000p+7f, 0x1.6666660000000p-1f, 0x1.0000000000000p+1f, 12, 0.0f},  // 0
    {0x1.0000000000000p-1f, 0x1.0000000000000p-2f, -0x1.0000000000000p-1f, 0x1.8000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0424260000000p+1f, 1, 0.0f},  // 0
    {0x1.0000000000000p-1f, 0x1.0000000000000p-2f, -0x1.0000000000000p-1f, 0x1.8000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0424260000000p+1f, 5, 0x1.08b7240000000p-4f},  // 0.0646277815
    {0.0f, 0.0f, 0x1.0000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0000000000000p+1f, 1, -0x1.0000000000000p-2f},  // -0.25
    {0.0f, 0.0f, 0x1.3333340000000p-2f, 0x1.6666660000000p-1f, 0x1.0000000000000p-1f, 0x1.0000000000000p+1f, 4, 0x1.398fe80000000p-8f},  // 0.00478457846
    {0.0f, 0.0f, -0x1.0000000000000p-2f, 0x1.c000000000000p+0f, 0x1.0000000000000p-1f, 0x1.0424260000000p+1f, 8, 0x1.165f8c0000000p-2f},  // 0.271848857
    {0.0f, 0.0f, 0x1.8b0a3e0000000p+3f, -0x1.0f90620000000p+6f, 0x1.cccccc0000000p-2f, 0x1.0424260000000p+1f, 16, -0x1.117b080000000p-2f},  // -0.267070889
    {0.0f, 0.0f, 0x1.ff80000000000p+7f, 0x1.fe80000000000p+7f, 0x1.3333340000000p-1f, 0x1.e666660000000p+0f, 3, -0x1.0d221c0000000p-2f},  // -0.262825429
    {0x1.fc80000000000p+3f, 0x1.aa00000000000p-1f, 0x1.1000000000000p+0f, 0x1.1000000000000p+1f, 0x1.0000000000000p-1f, 0x1.0424260000000p+1f, 10, -0x1.bd88260000000p-5f},  // -0.0543862097
    {0x1.fc80000000000p+3f, 0x1.aa00000000000p-1f, -0x1.c000000000000p+1f, 0x1.47ae140000000p-7f, 0x1.4ccccc0000000p-1f, 0x1.0424260000000p+1f, 7, 0x1.4d34160000000p-6f},  // 0.0203371253
    {0x1.fffc000000000p+6f, 0x1.0000000000000p-8f, 0x1.9066660000000p+6f, -0x1.9066660000000p+7f, 0x1.0000000000000p-1f, 0x1.0424260000000p+1f, 9, -0x1.a0c9f00000000p-4f},  // -0.101755083
    {0.0f, 0.0f, 0x1.0624de0000000p-10f, -0x1.0624de0000000p-10f, 0x1.0000000000000p-1f, 0x1.0000000000000p+1f, 2, 0x1.0621840000000p-9f},  // 0.00199990021
    {0.0f, 0.0f, 0x1.0000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0000000000000p+1f, 0, 0.0f},  // 0
};

// Offsets are floats as in the table, but coordinates and result are doubles, because Noise2D
// works on doubles and is compared exactly.
struct NoiseCase {
    float offsetX, offsetY;
    double x, y, expected;
};

// The points (3.14, 42) and (259.14, -214) are 256 apart on both axes and so share a cell. Their
// results still differ from about the fourteenth decimal on, because the larger number has fewer
// bits left for its fraction. Both are listed with their own expected value.
const NoiseCase kNoiseCases[] = {
    {0.0f, 0.0f, 0.0, 0.0, 0.0},  // 0
    {0.0f, 0.0f, 0x1.4000000000000p+2, -0x1.2000000000000p+3, 0.0},  // 0
    {0.0f, 0.0f, 0x1.0000000000000p-1, 0x1.0000000000000p-1, -0x1.0000000000000p-2},  // -0.25
    {0.0f, 0.0f, -0x1.0000000000000p-2, 0x1.0000000000000p-1, -0x1.bdc0000000000p-2},  // -0.435302734375
    {0.0f, 0.0f, 0x1.8000000000000p-1, 0x1.0000000000000p-1, -0x1.9600000000000p-2},  // -0.396484375
    {0.0f, 0.0f, 0x1.91eb851eb851fp+1, 0x1.5000000000000p+5, 0x1.18697dc92cf35p-3},  // 0.13691995878400012
    {0.0f, 0.0f, 0x1.0323d70a3d70ap+8, -0x1.ac00000000000p+7, 0x1.18697dc92cd6ep-3},  // 0.13691995878398749
    {0.0f, 0.0f, -0x1.f426666666666p+9, 0x1.37147ae147ae1p+6, -0x1.6e44425990330p-5},  // -0.044710282887996278
    {0x1.fc80000000000p+3f, 0x1.aa00000000000p-1f, 0x1.999999999999ap-4, 0x1.999999999999ap-3, 0x1.3d05a8f5b78dcp-7},  // 0.009674746990125653
    {0x1.fc80000000000p+3f, 0x1.aa00000000000p-1f, -0x1.9000000000000p+3, 0x1.8800000000000p+1, -0x1.0139eda6513eep-2},  // -0.25119754150028839
};

// Compares representations, so a difference in the last bit fails. Zero is the exception: +0 and
// -0 have different bits but count as the same result.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0 && b == 0); }

TEST(PerlinNoiseTest, InitFillsReferencePermutationTwiceAndKeepsOffsets)
{
    PerlinNoise table;
    table.offsetX = 3.5f;
    table.offsetY = -1.25f;
    // The other tests use a table without calling Init, so construction already fills it. Wiping
    // the permutation first makes sure that the values checked below come from this call.
    std::memset(table.perm, 0, sizeof table.perm);
    table.Init();
    EXPECT_EQ(table.offsetX, 3.5f);
    EXPECT_EQ(table.offsetY, -1.25f);
    const int head[] = {151, 160, 137, 91, 90, 15, 131, 13};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table.perm[i], head[i]);
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        // The range checks must stop the test, since the entry is used as an index into seen right
        // after. 256 entries within 0 to 255 and no repeats mean that every value occurs once.
        ASSERT_GE(table.perm[i], 0);
        ASSERT_LT(table.perm[i], 256);
        EXPECT_FALSE(seen[table.perm[i]]) << "repeated entry " << table.perm[i];
        seen[table.perm[i]] = true;
        // The second half repeats the first, so an entry plus a cell number plus one, at most 255
        // + 255 + 1 = 511, can be used as an index without wrapping.
        EXPECT_EQ(table.perm[256 + i], table.perm[i]);
    }
    // Gradient pairs: first -1 for odd hashes; second only for hashes below 4, 12 and 14.
    EXPECT_EQ(table.gradients[0][0], 1.0);
    EXPECT_EQ(table.gradients[3][0], -1.0);
    EXPECT_EQ(table.gradients[1][1], 1.0);
    EXPECT_EQ(table.gradients[2][1], -1.0);
    EXPECT_EQ(table.gradients[14][1], -1.0);
    EXPECT_EQ(table.gradients[12][1], 1.0);
    EXPECT_EQ(table.gradients[5][1], 0.0);
}

TEST(PerlinNoiseTest, Fractal2DMatchesIndependentReference)
{
    for (const FractalCase& c : kFractalCases) {
        // A new table for each case keeps the offsets of one case out of the next.
        PerlinNoise table;
        table.offsetX = c.offsetX;
        table.offsetY = c.offsetY;
        const float point[2] = {c.x, c.y};
        const float got = table.Fractal2D(point, c.persistence, c.lacunarity, c.octaves);
        // The comparison is a plain bool, so the message has to supply the inputs and both values
        // itself.
        EXPECT_TRUE(SameBits(got, c.expected))
            << "point (" << c.x << ", " << c.y << ") offsets (" << c.offsetX << ", " << c.offsetY
            << ") octaves " << c.octaves << ": got " << got << ", expected " << c.expected;
    }
}

TEST(PerlinNoiseTest, Fractal2DIsZeroOnLatticeAndWithoutOctaves)
{
    PerlinNoise table;
    // Whole coordinates doubled per octave stay whole, so each octave lands on a lattice point,
    // where gradient noise is 0. The steps 37 and 41 visit varied cells on both sides of zero
    // without testing every point.
    for (int y = -300; y <= 300; y += 37)
        for (int x = -300; x <= 300; x += 41) {
            const float point[2] = {static_cast<float>(x), static_cast<float>(y)};
            ASSERT_EQ(table.Fractal2D(point, 0.5f, 2.0f, 10), 0.0f) << x << ", " << y;
        }
    const float inside[2] = {0.3f, 0.7f};
    EXPECT_EQ(table.Fractal2D(inside, 0.5f, 2.0f, 0), 0.0f);
    EXPECT_EQ(table.Fractal2D(inside, 0.5f, 2.0f, -3), 0.0f);
    // The same point gives a non-zero value with one octave, so the zeros above come from the
    // octave count and not from the point.
    EXPECT_NE(table.Fractal2D(inside, 0.5f, 2.0f, 1), 0.0f);
}

TEST(PerlinNoiseTest, Noise2DMatchesIndependentReference)
{
    for (const NoiseCase& c : kNoiseCases) {
        PerlinNoise table;
        table.offsetX = c.offsetX;
        table.offsetY = c.offsetY;
        // Exact equality is intended: even a reordered sum that rounds differently in the last bit
        // would fail.
        EXPECT_EQ(table.Noise2D(c.x, c.y), c.expected) << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(PerlinNoiseTest, Noise2DPeriodAndLatticeCells)
{
    PerlinNoise table;
    // Non-zero offsets show that the period of 256 holds for the shifted coordinates too.
    table.offsetX = 17.25f;
    table.offsetY = 3.0f;
    // Fractions exact in double, so that moving by 256 changes no bit of them.
    const double xs[] = {-0.75, 0.125, 3.5, 100.5};
    for (double x : xs) {
        const double v = table.Noise2D(x, 0.375);
        // Without this check the comparisons below could pass merely because both sides are 0.
        EXPECT_NE(v, 0.0);
        EXPECT_EQ(table.Noise2D(x + 256.0, 0.375), v);
        EXPECT_EQ(table.Noise2D(x, 0.375 - 256.0), v);
    }
    // Negative coordinates floor: -0.25 lies in cell 255 with fraction 0.75.
    EXPECT_EQ(PerlinNoise::LatticeCell(std::floor(-0.25)), 255);
    EXPECT_EQ(PerlinNoise::LatticeCell(-256.0), 0);
    // -257 + 512 = 255: the wrap has to give a result from 0 to 255 for negative input, where the
    // remainder operator would give -1.
    EXPECT_EQ(PerlinNoise::LatticeCell(-257.0), 255);
}

TEST(PerlinNoiseTest, CoordinatesBeyondIntRangeWrapAndStayDefined)
{
    PerlinNoise table;
    // 2^40 is a multiple of 256: the same cell as 0, without an out-of-range conversion.
    const double far = std::ldexp(1.0, 40);
    EXPECT_EQ(PerlinNoise::LatticeCell(far + 5.0), 5);
    EXPECT_EQ(PerlinNoise::LatticeCell(-far - 1.0), 255);
    // 2^40 + 0.5 is exact in a double, so the fraction is still 0.5 and the results must match to
    // the last bit.
    EXPECT_EQ(table.Noise2D(far + 0.5, 0.25), table.Noise2D(0.5, 0.25));
    EXPECT_EQ(table.Noise2D(0.5, -far + 0.25), table.Noise2D(0.5, 0.25));
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity and NaN belong to no cell; 0 keeps the table index in range.
    EXPECT_EQ(PerlinNoise::LatticeCell(inf), 0);
    EXPECT_EQ(PerlinNoise::LatticeCell(std::nan("")), 0);
    // The cell is valid, but the fraction is infinity minus infinity, which is NaN and carries
    // through to the result. Callers with such input get NaN, not a plausible number.
    EXPECT_TRUE(std::isnan(table.Noise2D(inf, 0.5)));
}

} // namespace
