#pragma once
// The blur's tap sums, one version per vector width chosen at run time. Each lane takes the
// scalar steps of its cell in the same order (a multiply, then an add; no fused
// multiply-adds), so the sums equal the scalar loop's bit for bit.
#include <cstddef>

class HField;

namespace Brisel::BlurKernels {

// dst[j] = 0 + rows[0][j] w[0] + rows[1][j] w[1] + ... (added left to right) for j < n; with
// null weights (0 + rows[0][j] + rows[1][j] + ...) x factor. dst overlaps no row.
void SumRows(float* dst, const float* const* rows, size_t count, size_t n, const float* weights, float factor);

// Row y of the motion blur: dst[x] = 0 + src.GetBilinear(x + k cosA, y + k sinA) w[k + r] + ...
// for k = -r..r. Runs of cells whose taps all read neighbouring cells inside the grid are
// interpolated in vectors, the others through GetBilinear.
void MotionRow(const HField& src, float* dst, int y, int r, const float* weights, float cosA, float sinA);

} // namespace Brisel::BlurKernels
