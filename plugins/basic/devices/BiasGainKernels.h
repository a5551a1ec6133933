#pragma once
// Bias/Gain's pass over cells, one version per vector width chosen at run time.
//
// The powers come from a vector exponential and logarithm, exp(k ln x): for values in 0..1
// they keep within about 1e-7 of the C library's powf (their error grows with k |ln x| while
// the power itself shrinks). The mapping's 2 - 2b magnifies that where b is close to 1 (a
// bias near its top on values near 1): up to some 5e-5 at the extreme settings. Values the
// vector maths does not cover (zeros, negatives, NaNs, infinities, powers beyond the normal
// floats) take the C library's power. Lanes are independent, so a value's result does not
// depend on its neighbours or its place in the array.
#include <cstddef>

namespace Brisel::BiasGainKernels {

// out[i] = the mapping of in[i] for i < n (out may be in): b = v^k1, then gain around one
// half with exponent k2, (2b)^k2 / 2 below one half and 1 - (2 - 2b)^k2 / 2 from there; an
// exponent of exactly 1 leaves a number as it is.
void Map(const float* in, float* out, size_t n, float k1, float k2);

// The mapping of one value, through the same code: Map's cells, bit for bit.
float MapOne(float v, float k1, float k2);

} // namespace Brisel::BiasGainKernels
