// The octave sums of the standard library's noise generators. Coordinates, amplitudes and
// sums stay in float in a fixed order of operations; only the noise itself runs in double.
#include "plugins/standard/noise/GradientNoise.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

// Sums several octaves of one noise table at a 2D point in a chosen style, and estimates the range
// such a sum covers. EvaluateStyle maps a style number to a PerlinNoise method; the methods here
// walk an OctavePoint, taking a sample first and calling Next before the following one. Running
// weights and amplitudes live in locals, so nothing carries over between calls. EstimateRange
// works from a bound per octave instead of samples, so a change to a sum's weighting may need a
// matching change there. GCC is kept from fusing a multiply and an add, which would round
// differently.
inline float ClampUnit(float v)
{
    return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
}

// Walks the octave sample points: the point scaled in float once per octave.
struct OctavePoint {
    float x, y;
    float lacunarity;
    float Sample(const PerlinNoise& table) const
    {
        return static_cast<float>(table.Noise2D(x, y));
    }
    // Advances the point by one octave. The scaling is cumulative, so each call rounds once more
    // in float; computing a power of the lacunarity instead would give slightly different points.
    void Next()
    {
        x *= lacunarity;
        y *= lacunarity;
    }
};

// The sum over the octaves of |noise x amplitude|, the amplitude falling by `persistence`.
float AbsoluteOctaveSum(const PerlinNoise& table, const float point[2], float persistence, float lacunarity,
                        int octaves)
{
    TX_NOISE_STRICT_FP
    OctavePoint pt{point[0], point[1], lacunarity};
    float sum = 0.0f;
    float amplitude = 1.0f;
    // With octaves at 0 or below the loop is skipped and the sum is 0. At persistence 0.5, three
    // octaves are weighted 1, 0.5 and 0.25.
    for (int k = 0; k < octaves; ++k) {
        sum += std::fabs(pt.Sample(table) * amplitude);
        amplitude *= persistence;
        pt.Next();
    }
    return sum;
}

} // namespace

float PerlinNoise::RidgedSum2D(const float point[2], float persistence, float lacunarity,
                               int octaves) const
{
    // Negating the finished sum turns the creases into crests: the value peaks at 0 where the
    // noise is zero and falls away on both sides.
    return -AbsoluteOctaveSum(*this, point, persistence, lacunarity, octaves);
}

float PerlinNoise::Turbulence2D(const float point[2], float persistence, float lacunarity,
                                int octaves) const
{
    return AbsoluteOctaveSum(*this, point, persistence, lacunarity, octaves);
}

// The first octave is a squared ridge and counts even when octaves is 0; the later ones add plain
// |noise|. The offset shapes the first octave, and the gain scales the weight handed from one
// octave to the next.
float PerlinNoise::ExperimentalSum2D(const float point[2], float persistence, float lacunarity,
                                     int octaves, float offset, float gain) const
{
    TX_NOISE_STRICT_FP
    OctavePoint pt{point[0], point[1], lacunarity};
    const float ridge = offset - std::fabs(pt.Sample(*this));
    float result = ridge * ridge;
    float w = result;
    float amplitude = persistence;
    for (int k = 1; k < octaves; ++k) {
        pt.Next();
        const float n = pt.Sample(*this);
        // A negative sample clamps to weight 0, so the octave after it adds nothing. That octave's
        // own sample still sets the following weight, so the sum can pick up again.
        const float weight = ClampUnit(w * gain);
        result += std::fabs(n) * weight * amplitude;
        // The next weight follows the signed sample, not the ridge value.
        w = n;
        amplitude *= persistence;
    }
    return result;
}

float PerlinNoise::HeightMultifractal2D(const float point[2], float persistence, float lacunarity,
                                        int octaves, float offset) const
{
    TX_NOISE_STRICT_FP
    OctavePoint pt{point[0], point[1], lacunarity};
    float result = pt.Sample(*this) + offset;
    float amplitude = persistence;
    for (int k = 1; k < octaves; ++k) {
        pt.Next();
        // Each octave is scaled by the sum so far, so detail grows where the sum is large and a
        // sum of 0 stays 0. With a sum of 0.8, persistence 0.5 and noise plus offset at 0.6, the
        // second octave adds 0.6 x 0.5 x 0.8 = 0.24.
        result += (pt.Sample(*this) + offset) * amplitude * result;
        amplitude *= persistence;
    }
    return result;
}

float PerlinNoise::HybridMultifractal2D(const float point[2], float persistence, float lacunarity,
                                        int octaves, float offset) const
{
    TX_NOISE_STRICT_FP
    // Twice the persistence: 0.5 gives every octave the weight 1.
    const float ratio = 2.0f * persistence;
    OctavePoint pt{point[0], point[1], lacunarity};
    float result = pt.Sample(*this) + offset;
    float w = result;
    float amplitude = ratio;
    for (int k = 1; k < octaves; ++k) {
        pt.Next();
        // Capped above but not below: a first value of 1.4 weighs the next octave by 1, while a
        // negative one passes through and turns the sign of the next contribution.
        w = std::min(w, 1.0f);
        const float s = (pt.Sample(*this) + offset) * amplitude * w;
        result += s;
        // The whole contribution, amplitude included, becomes the next weight, so a weak octave
        // damps those after it.
        w = s;
        amplitude *= ratio;
    }
    return result;
}

float PerlinNoise::RidgedMultifractal2D(const float point[2], float persistence, float lacunarity,
                                        int octaves, float offset, float gain) const
{
    TX_NOISE_STRICT_FP
    const float ratio = 2.0f * persistence;
    OctavePoint pt{point[0], point[1], lacunarity};
    float ridge = offset - std::fabs(pt.Sample(*this));
    float s = ridge * ridge;
    float result = s;
    float amplitude = ratio;
    for (int k = 1; k < octaves; ++k) {
        pt.Next();
        const float weight = ClampUnit(s * gain);
        ridge = offset - std::fabs(pt.Sample(*this));
        s = ridge * ridge * weight;
        // The amplitude enters the sum but not s, so the next weight depends on the damped ridge
        // alone. With offset 1, gain 2 and |noise| 0.2, the first s is 0.64, and 1.28 clamps to a
        // weight of 1.
        result += s * amplitude;
        amplitude *= ratio;
    }
    return result;
}

namespace GradientNoise {

// Offset and gain reach just the styles that take them, and a style number outside the cases gives
// 0.
float EvaluateStyle(const PerlinNoise& table, int style, const float point[2], float persistence,
                    float lacunarity, int octaves, float offset, float gain)
{
    switch (style) {
    case kStandard:
        return table.Fractal2D(point, persistence, lacunarity, octaves);
    case kRidged:
        return table.RidgedSum2D(point, persistence, lacunarity, octaves);
    case kBillowy:
        return table.Turbulence2D(point, persistence, lacunarity, octaves);
    case kExperimental:
        return table.ExperimentalSum2D(point, persistence, lacunarity, octaves, offset, gain);
    case kHeightMultifractal:
        return table.HeightMultifractal2D(point, persistence, lacunarity, octaves, offset);
    case kHybridMultifractal:
        return table.HybridMultifractal2D(point, persistence, lacunarity, octaves, offset);
    case kRidgedMultifractal:
        return table.RidgedMultifractal2D(point, persistence, lacunarity, octaves, offset, gain);
    default:
        return 0.0f;
    }
}

std::pair<float, float> EstimateRange(int style, int octaves, float persistence, float offset)
{
    TX_NOISE_STRICT_FP
    const float K = kOctaveBound;
    if (style == kStandard || style == kRidged || style == kBillowy) {
        float total = 0.0f;
        float amplitude = 1.0f;
        for (int k = 0; k < octaves; ++k) {
            // The same falling amplitudes as in the sums, each octave taken at its bound K; the
            // three styles differ in which side of zero the total lies.
            total += K * amplitude;
            amplitude *= persistence;
        }
        if (style == kStandard)
            return {-total, total};
        if (style == kRidged)
            return {-total, 0.0f};
        return {0.0f, total};
    }
    // The experimental style and unknown style numbers share one fixed range, whatever the
    // octaves, persistence or offset.
    if (style != kHeightMultifractal && style != kHybridMultifractal && style != kRidgedMultifractal)
        return {0.0f, 1.45f};

    const float lowFirst = offset - K;
    const float highFirst = offset + K;
    float low = lowFirst;
    float high = highFirst;
    // Follows the loop of HeightMultifractal2D, with the sample held at -K for one end and at K
    // for the other.
    if (style == kHeightMultifractal) {
        float amplitude = persistence;
        for (int k = 1; k < octaves; ++k) {
            low += lowFirst * amplitude * low;
            high += highFirst * amplitude * high;
            amplitude *= persistence;
        }
        return {low, high};
    }
    // The ridged estimate's high side grows with the offset alone.
    const float lowFactor = lowFirst * lowFirst;
    const float highFactor = style == kHybridMultifractal ? highFirst * highFirst : offset * offset;
    float wl = lowFirst;
    float wh = highFirst;
    for (int k = 1; k < octaves; ++k) {
        // The carried value is capped at 1 before each step, as in HybridMultifractal2D.
        // Persistence has no part in this branch.
        wl = lowFactor * std::min(wl, 1.0f);
        low += wl;
        wh = highFactor * std::min(wh, 1.0f);
        high += wh;
    }
    return {low, high};
}

} // namespace GradientNoise
