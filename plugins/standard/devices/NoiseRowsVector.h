#pragma once
// The row noise's vector kernels (NoiseRows.cpp chooses them): the widest version the processor
// runs, chosen at run time. `corners` is the packed corner-hash grid of RowNoise.
#include <cstddef>
#include <cstdint>

#include "core/noise/PerlinNoise.h"

namespace NoiseRows {

// out[i] = table.Noise2D(scale * x[i], scale * y[i]), bit for bit.
void EvaluateVector(const PerlinNoise& table, const uint16_t* corners, const double* x, const double* y, double scale,
                    double* out, size_t n);
// out[i] = float(table.Noise2D(x[i], y[i])), bit for bit.
void EvaluateFloatVector(const PerlinNoise& table, const uint16_t* corners, const float* x, const float* y, float* out,
                         size_t n);

} // namespace NoiseRows
