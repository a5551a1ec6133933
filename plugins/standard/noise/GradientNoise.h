#pragma once
// The octave sums of the noise generators, selected by the Perlin Noise device's "Style",
// and the output range the device assumes for each when it stabilises its output.
#include <utility>

#include "core/noise/PerlinNoise.h"

namespace GradientNoise {

// Lacunarity of the Perlin Noise device.
constexpr float kLacunarity = 2.0323532f;
// The bound assumed for one octave's noise when estimating a sum's range.
constexpr float kOctaveBound = 0.552526f;

enum Style {
    kStandard = 0,             // "Standard": PerlinNoise::Fractal2D
    kRidged = 1,               // "Ridged": PerlinNoise::RidgedSum2D
    kBillowy = 2,              // "Billowy": PerlinNoise::Turbulence2D
    kExperimental = 3,         // "Keeper's Experimental": PerlinNoise::ExperimentalSum2D
    kHeightMultifractal = 4,   // "Height-based Multifractal"
    kHybridMultifractal = 5,   // "Hybrid Multifractal"
    kRidgedMultifractal = 6,   // "Ridged Multifractal"
    kStyleCount = 7
};

// The sum of one style at a point; a style outside 0..6 gives 0.
float EvaluateStyle(const PerlinNoise& table, int style, const float point[2], float persistence,
                    float lacunarity, int octaves, float offset, float gain);

// (low, high) of a style's sum for octaves, persistence and offset, each octave taken to lie
// within +-kOctaveBound; a scale, not a bound of every value. Styles outside 0..6 are
// treated as style 3.
std::pair<float, float> EstimateRange(int style, int octaves, float persistence, float offset);

} // namespace GradientNoise
