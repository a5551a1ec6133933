// The octave sums and range estimates against values computed independently by
// tools/noise_reference.py (regenerate with: tools/noise_reference.py sums / ranges).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugins/standard/noise/GradientNoise.h"

namespace {

// Evaluates every listed noise style over literal parameter rows and compares the floats with
// stored results, then does the same for the range estimates. The style number is both the
// argument to EvaluateStyle and the index into expected, so reordering the styles means reordering
// each row as well. Two further tests need no stored results: style numbers outside the list must
// give zero, and one hybrid sum is rebuilt from single Noise2D calls.
struct SumCase {
    float offsetX, offsetY, x, y, persistence, lacunarity;
    int octaves;
    float offset, gain;
    // In style order: Fractal2D, RidgedSum2D, Turbulence2D, ExperimentalSum2D,
    // HeightMultifractal2D, HybridMultifractal2D, RidgedMultifractal2D.
    float expected[GradientNoise::kStyleCount];
};

// Hex literals fix the exact float, with no decimal rounding between the reference and the test.
// The one-octave row can be followed by hand: the noise is about -0.1142, the height sum is 0.75 -
// 0.1142 = 0.6358, and the ridged multifractal is that value squared, 0.4043. In the last row,
// zero octaves leave the three plain sums at zero, while the other four styles still give a
// nonzero value.
const SumCase kSumCases[] = {
    {0.0f, 0.0f, 0x1.3333340000000p-2f, 0x1.6666660000000p-1f, 0x1.0000000000000p-1f, 0x1.0424260000000p+1f, 1, 0x1.8000000000000p-1f, 0x1.0000000000000p+1f,
     {-0x1.d395400000000p-4f, -0x1.d395400000000p-4f, 0x1.d395400000000p-4f, 0x1.9e00300000000p-2f, 0x1.458d580000000p-1f, 0x1.458d580000000p-1f, 0x1.9e00300000000p-2f}},
    {0.0f, 0.0f, 0x1.3333340000000p-2f, 0x1.6666660000000p-1f, 0x1.0000000000000p-1f, 0x1.0424260000000p+1f, 6, 0x1.8000000000000p-1f, 0x1.0000000000000p+1f,
     {-0x1.3aba400000000p-5f, -0x1.060fb00000000p-2f, 0x1.060fb00000000p-2f, 0x1.edcd660000000p-2f, 0x1.47764a0000000p+0f, 0x1.2341040000000p+1f, 0x1.40bfb40000000p+0f}},
    {0.0f, 0.0f, -0x1.0ccccc0000000p+2f, 0x1.3ccccc0000000p+3f, 0x1.3333340000000p-1f, 0x1.0424260000000p+1f, 12, 0x1.0000000000000p+0f, 0x1.4000000000000p+1f,
     {0x1.0160dc0000000p-6f, -0x1.15be080000000p-1f, 0x1.15be080000000p-1f, 0x1.8b117c0000000p-1f, 0x1.a616320000000p+1f, 0x1.5d73640000000p+5f, 0x1.20136c0000000p+4f}},
    {0x1.fc80000000000p+3f, 0x1.aa00000000000p-1f, 0x1.8000000000000p+0f, -0x1.2000000000000p+1f, 0x1.cccccc0000000p-2f, 0x1.0424260000000p+1f, 8, 0x1.6666660000000p-1f, 0x1.cccccc0000000p+0f,
     {-0x1.031c940000000p-2f, -0x1.b9c8560000000p-2f, 0x1.b9c8560000000p-2f, 0x1.8542ac0000000p-2f, 0x1.a23c520000000p-1f, 0x1.07220a0000000p+0f, 0x1.ac547e0000000p-2f}},
    {0x1.fc80000000000p+3f, 0x1.aa00000000000p-1f, 0x1.0a66660000000p+5f, 0x1.0000000000000p-3f, 0x1.0000000000000p-1f, 0x1.0000000000000p+1f, 16, 0x1.cccccc0000000p-1f, 0x1.8000000000000p+1f,
     {-0x1.4141840000000p-3f, -0x1.19a62e0000000p-1f, 0x1.19a62e0000000p-1f, 0x1.29e1ac0000000p-1f, 0x1.7e086e0000000p+0f, 0x1.a5b5f20000000p+1f, 0x1.a151e20000000p+1f}},
    {0.0f, 0.0f, 0x1.0000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0424260000000p+1f, 0, 0x1.8000000000000p-1f, 0x1.0000000000000p+1f,
     {0.0f, -0.0f, 0.0f, 0x1.0000000000000p-2f, 0x1.0000000000000p-1f, 0x1.0000000000000p-1f, 0x1.0000000000000p-2f}},
};

// Lacunarity and gain are missing because EstimateRange takes neither.
struct RangeCase {
    int style, octaves;
    float persistence, offset, low, high;
};

// The plain sums scale the one-octave bound by the geometric series of the persistence: eight
// octaves at 0.5 give 1.9921875 * 0.552526 = 1.100735. Styles 1 and 2 keep only the negative or
// the positive half. Style 4 with one octave is the offset plus or minus that bound, 0.75 -
// 0.552526 = 0.197474. Style 5 shows the same range for zero octaves, and style 7, past the end of
// the list, gets the fixed range of style 3.
const RangeCase kRangeCases[] = {
    {0, 1, 0x1.0000000000000p-1f, 0x1.8000000000000p-1f, -0x1.1ae4b00000000p-1f, 0x1.1ae4b00000000p-1f},  // (-0.552525997, 0.552525997)
    {0, 8, 0x1.0000000000000p-1f, 0x1.8000000000000p-1f, -0x1.19c9ca0000000p+0f, 0x1.19c9ca0000000p+0f},  // (-1.10073531, 1.10073531)
    {1, 6, 0x1.3333340000000p-1f, 0x1.8000000000000p-1f, -0x1.511e4a0000000p+0f, 0.0f},  // (-1.31686842, 0)
    {2, 6, 0x1.3333340000000p-1f, 0x1.8000000000000p-1f, 0.0f, 0x1.511e4a0000000p+0f},  // (0, 1.31686842)
    {3, 1, 0x1.0000000000000p-1f, 0x1.8000000000000p-1f, 0.0f, 0x1.7333340000000p+0f},  // (0, 1.45000005)
    {3, 16, 0x1.0000000000000p-1f, 0x1.8000000000000p-1f, 0.0f, 0x1.7333340000000p+0f},  // (0, 1.45000005)
    {7, 4, 0x1.0000000000000p-1f, 0x1.8000000000000p-1f, 0.0f, 0x1.7333340000000p+0f},  // (0, 1.45000005)
    {4, 1, 0x1.0000000000000p-1f, 0x1.8000000000000p-1f, 0x1.946d400000000p-3f, 0x1.4d72580000000p+0f},  // (0.197474003, 1.302526)
    {4, 6, 0x1.0000000000000p-1f, 0x1.8000000000000p-1f, 0x1.e6b0300000000p-3f, 0x1.dd99400000000p+1f},  // (0.237640738, 3.73123932)
    {5, 0, 0x1.0000000000000p-1f, 0x1.8000000000000p-1f, 0x1.946d400000000p-3f, 0x1.4d72580000000p+0f},  // (0.197474003, 1.302526)
    {5, 6, 0x1.0000000000000p-1f, 0x1.cccccc0000000p-1f, 0x1.94abec0000000p-2f, 0x1.800dce0000000p+3f},  // (0.39518708, 12.0016851)
    {6, 6, 0x1.0000000000000p-1f, 0x1.0000000000000p+0f, 0x1.1e72c60000000p-1f, 0x1.a35c960000000p+2f},  // (0.559469402, 6.552526)
    {6, 10, 0x1.cccccc0000000p-2f, 0x1.99999a0000000p-1f, 0x1.0df21e0000000p-2f, 0x1.8c94660000000p+1f},  // (0.263618916, 3.09827876)
};

// Compares bytes because == would call 0.0 and -0.0 equal.
bool SameNoiseBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(GradientNoiseTest, EverySumMatchesIndependentReference)
{
    for (const SumCase& c : kSumCases) {
        // The stored results hold only for the default-constructed table; a row changes nothing in
        // it but the offsets.
        PerlinNoise table;
        table.offsetX = c.offsetX;
        table.offsetY = c.offsetY;
        const float point[2] = {c.x, c.y};
        for (int style = 0; style < GradientNoise::kStyleCount; ++style) {
            const float got = GradientNoise::EvaluateStyle(table, style, point, c.persistence,
                                                           c.lacunarity, c.octaves, c.offset, c.gain);
            // Bit for bit, so the sign of a zero counts too (the ridged sum of no octave is -0).
            EXPECT_TRUE(SameNoiseBits(got, c.expected[style]))
                << "style " << style << " at (" << c.x << ", " << c.y << ") octaves " << c.octaves
                << ": got " << got << ", expected " << c.expected[style];
        }
    }
}

TEST(GradientNoiseTest, StyleOutsideTheListGivesZero)
{
    PerlinNoise table;
    const float point[2] = {0.3f, 0.7f};
    // -1 and 7 sit just outside the valid styles 0 to 6, so they pin both ends of the check.
    for (int style : {-1, 7, 100})
        EXPECT_EQ(GradientNoise::EvaluateStyle(table, style, point, 0.5f, 2.0f, 4, 0.75f, 2.0f), 0.0f);
}

TEST(GradientNoiseTest, HybridWithHalfPersistenceWeighsEveryOctaveOne)
{
    // Persistence 0.5 makes the octave ratio 2p exactly 1: the sum is the bare recurrence.
    PerlinNoise table;
    const float point[2] = {0.3f, 0.7f};
    const float lac = GradientNoise::kLacunarity;
    const float offset = 0.6f;
    float px = point[0], py = point[1];
    // The first octave enters unweighted and at the unscaled point. The noise is cast before the
    // offset is added, which keeps the rounding in float; the final comparison is exact, so the
    // order of operations matters.
    float expected = static_cast<float>(table.Noise2D(px, py)) + offset;
    float w = expected;
    for (int k = 1; k < 5; ++k) {
        px *= lac;
        py *= lac;
        // The clamp acts only from above: a weight of 1.3 counts as 1, while a small or negative
        // one passes through.
        w = std::fmin(w, 1.0f);
        const float s = (static_cast<float>(table.Noise2D(px, py)) + offset) * w;
        expected += s;
        // The signal already carries the previous weight, so weights build up: weight 0.5 and raw
        // signal 0.4 make 0.2 the next weight.
        w = s;
    }
    EXPECT_EQ(table.HybridMultifractal2D(point, 0.5f, lac, 5, offset), expected);
}

TEST(GradientNoiseTest, EstimateRangeMatchesIndependentReference)
{
    for (const RangeCase& c : kRangeCases) {
        const auto [low, high] = GradientNoise::EstimateRange(c.style, c.octaves, c.persistence, c.offset);
        // Plain equality is enough here, so a zero bound may have either sign.
        EXPECT_EQ(low, c.low) << "style " << c.style << " octaves " << c.octaves;
        EXPECT_EQ(high, c.high) << "style " << c.style << " octaves " << c.octaves;
    }
    // The first row again, with decimal literals: 0.552526f rounds to the float the table shows as
    // 0.552525997.
    const auto one = GradientNoise::EstimateRange(0, 1, 0.5f, 0.75f);
    EXPECT_EQ(one.first, -0.552526f);
    EXPECT_EQ(one.second, 0.552526f);
}

} // namespace
