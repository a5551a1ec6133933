#pragma once
// Bias/Gain's pass over cells with a vector power that gives the C library's powf bits.
//
// powf (glibc 2.28 and later) takes log2 x from a 16-entry table and a degree-5 polynomial
// in double, multiplies by y in double, and raises 2 to that through a 32-entry table and a
// cubic, rounding to float once at the end. Done lane by lane with the same double steps,
// the vector power gives powf's results exactly. The library carries two builds of that
// code, one with fused multiply-adds (chosen on processors with FMA and AVX2) and one
// without, and they differ on a few inputs in a hundred million; which one std::pow runs
// here is found once by asking it, and when neither form matches (another C library, or
// another version of this one), every cell goes through std::pow.
#include <cstddef>

namespace Brisel::BiasGainKernels {

// How the vector power rounds the polynomial steps: each multiply and add rounded on its
// own, or multiply-adds fused as the library's FMA build compiles them.
enum class PowerForm { Scalar, Rounded, Fused };

// The form that matches std::pow(float, float) in this process on this processor (probed
// once); Scalar when no vector form does.
PowerForm ActiveForm();
// Whether the chosen vector width can run `form` (Fused needs hardware fused multiply-add).
bool Supports(PowerForm form);

// out[i] = std::pow(in[i], y) for i < n, bit for bit; out may be in.
void Power(const float* in, float* out, size_t n, float y);
// The same through one form (Scalar is std::pow itself); for tests and benchmarks.
void Power(const float* in, float* out, size_t n, float y, PowerForm form);

// Bias/Gain's curve (BiasGainCurve) over n values, bit for bit as the scalar loop; out may
// be in. Under an exponent that is a whole number other than 1, negative, infinite and NaN
// values take the scalar path.
void Curve(const float* in, float* out, size_t n, float k1, float k2);
void Curve(const float* in, float* out, size_t n, float k1, float k2, PowerForm form);
// The curve of one value through std::pow: the scalar steps every form reproduces.
float CurveValue(float v, float k1, float k2);

// While one lives, Power and Curve without a form take `form` (benchmarks and tests set the
// scalar path against the vector one).
class ForcedForm {
public:
    explicit ForcedForm(PowerForm form);
    ~ForcedForm();
    ForcedForm(const ForcedForm&) = delete;
    ForcedForm& operator=(const ForcedForm&) = delete;

private:
    int previous;
};

} // namespace Brisel::BiasGainKernels
