// Compiled once per vector target (hwy/foreach_target.h re-includes this file); built without
// fused multiply-adds, as the scalar code is.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/basic/devices/BlurKernels.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include "plugins/basic/devices/BlurKernels.h"

HWY_BEFORE_NAMESPACE();
namespace Brisel::BlurKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// op(vector of dst, vector of src) over whole vectors, then the cells left one by one.
template <class VectorOp, class CellOp>
HWY_INLINE void Rows(float* dst, const float* src, size_t n, VectorOp&& vop, CellOp&& cop) {
    const hn::ScalableTag<float> d;
    const size_t N = hn::Lanes(d);
    size_t j = 0;
    for (; j + N <= n; j += N)
        hn::StoreU(vop(hn::LoadU(d, dst + j), src ? hn::LoadU(d, src + j) : hn::Zero(d)), d, dst + j);
    for (; j < n; ++j) dst[j] = cop(dst[j], src ? src[j] : 0.0f);
}

void AddScaled(float* dst, const float* src, size_t n, float w) {
    const hn::ScalableTag<float> d;
    const auto vw = hn::Set(d, w);
    Rows(dst, src, n, [&](auto a, auto b) { return hn::Add(a, hn::Mul(b, vw)); },
         [w](float a, float b) { return a + b * w; });
}

void Add(float* dst, const float* src, size_t n) {
    Rows(dst, src, n, [](auto a, auto b) { return hn::Add(a, b); }, [](float a, float b) { return a + b; });
}

void Scale(float* dst, size_t n, float factor) {
    const hn::ScalableTag<float> d;
    const auto vf = hn::Set(d, factor);
    Rows(dst, nullptr, n, [&](auto a, auto) { return hn::Mul(a, vf); }, [factor](float a, float) { return a * factor; });
}

} // namespace HWY_NAMESPACE
} // namespace Brisel::BlurKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Brisel::BlurKernels {

HWY_EXPORT(AddScaled);
HWY_EXPORT(Add);
HWY_EXPORT(Scale);

void AddScaled(float* dst, const float* src, size_t n, float w) { HWY_DYNAMIC_DISPATCH(AddScaled)(dst, src, n, w); }
void Add(float* dst, const float* src, size_t n) { HWY_DYNAMIC_DISPATCH(Add)(dst, src, n); }
void Scale(float* dst, size_t n, float factor) { HWY_DYNAMIC_DISPATCH(Scale)(dst, n, factor); }

} // namespace Brisel::BlurKernels
#endif
