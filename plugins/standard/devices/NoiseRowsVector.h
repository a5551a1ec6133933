#pragma once
// The row noise's vector kernels (NoiseRows.cpp chooses them): the widest version the processor
// runs, chosen at run time. `corners` is the packed corner-hash grid of RowNoise.
#include <cstddef>
#include <cstdint>

#include "core/noise/PerlinNoise.h"
#include "plugins/standard/devices/NoiseRows.h"

namespace NoiseRows {

// out[i] = table.Noise2D(scale * x[i], scale * y[i]), bit for bit.
void EvaluateVector(const PerlinNoise& table, const uint16_t* corners, const double* x, const double* y, double scale,
                    double* out, size_t n);
// out[i] = float(table.Noise2D(x[i], y[i])), bit for bit.
void EvaluateFloatVector(const PerlinNoise& table, const uint16_t* corners, const float* x, const float* y, float* out,
                         size_t n);
// out[i] = the style's octave sum at (px[i], py[i]) (GradientNoise::EvaluateStyle), bit for bit,
// all octaves of a vector of points in one pass.
void StyleSumsVector(const PerlinNoise& table, const uint16_t* corners, const SumSettings& s, const float* px,
                     const float* py, float* out, size_t n);

} // namespace NoiseRows
