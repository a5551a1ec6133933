#pragma once
// Gradient noise and the Perlin Noise device's octave sums over whole rows of points. Every
// value is bit for bit what the single-point operations give (PerlinNoise::Noise2D,
// GradientNoise::EvaluateStyle); working on a row at a time lets the noise run on vector
// units where the processor has them (chosen at run time) and keeps the per-octave
// bookkeeping out of the inner loop.
#include <cstddef>
#include <vector>

#include "core/noise/PerlinNoise.h"

namespace NoiseRows {

// out[i] = table.Noise2D(x[i], y[i]) for i < n.
void Noise2D(const PerlinNoise& table, const double* x, const double* y, double* out, size_t n);

// Whether Noise2D uses the vector kernel on this processor.
bool VectorKernelActive();
// Forces the portable kernel (tests compare both on one machine); true restores the choice.
void AllowVectorKernel(bool allow);

// The arguments of one octave sum (GradientNoise::EvaluateStyle).
struct SumSettings {
    int style = 0;
    float persistence = 0.5f;
    float lacunarity = 2.0f;
    int octaves = 0;
    float offset = 0.0f;
    float gain = 0.0f;
};

// Scratch rows of one worker; grows as needed and is reused between rows.
struct RowScratch {
    std::vector<double> x, y, noise;
    std::vector<float> weight;
    void Reserve(size_t n);
};

// out[i] = GradientNoise::EvaluateStyle(table, s.style, {px[i], py[i]}, ...) for i < n; a
// style outside 0..6 gives 0. px and py are overwritten (they walk the octave points).
void StyleSums(const PerlinNoise& table, const SumSettings& s, float* px, float* py, float* out, size_t n,
               RowScratch& scratch);

} // namespace NoiseRows
