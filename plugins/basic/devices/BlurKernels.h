#pragma once
// The blur's tap sums over a row, one version per vector width chosen at run time. Each lane
// takes the scalar steps of its cell in the same order (a multiply, then an add; no fused
// multiply-adds), so the sums equal the scalar loop's bit for bit.
#include <cstddef>

namespace Brisel::BlurKernels {

// dst[j] += src[j] x w for j < n.
void AddScaled(float* dst, const float* src, size_t n, float w);
// dst[j] += src[j] for j < n.
void Add(float* dst, const float* src, size_t n);
// dst[j] *= factor for j < n.
void Scale(float* dst, size_t n, float factor);

} // namespace Brisel::BlurKernels
