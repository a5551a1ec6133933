// Compiled once per vector target (hwy/foreach_target.h re-includes this file); built without
// fused multiply-adds outside the vector maths, so that the steps around the powers round
// alike on every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/basic/devices/BiasGainKernels.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "plugins/basic/devices/BiasGainKernels.h"

HWY_BEFORE_NAMESPACE();
namespace Brisel::BiasGainKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);

// x^k on the vector units; an exponent of exactly 1 keeps a number. Lanes the vector maths
// does not cover (x not a positive finite number, or a power outside the normal floats) take
// the C library's power, which gives NaNs, zeros and infinities their usual signs.
template <class D>
HWY_INLINE hn::Vec<D> PowerOf(D d, hn::Vec<D> x, float k) {
    hn::Vec<D> p = x;
    hn::Mask<D> fallback;
    if (k == 1.0f) {
        fallback = hn::Not(hn::Eq(x, x));   // the C library sets a NaN's sign its own way
    } else {
        const auto y = hn::Mul(hn::Set(d, k), hn::Log(d, x));
        p = hn::Exp(d, y);
        const auto inf = hn::Set(d, std::numeric_limits<float>::infinity());
        // |y| < 87 keeps the power among the normal floats, where the vector maths is accurate.
        fallback = hn::Not(hn::And(hn::And(hn::Gt(x, hn::Zero(d)), hn::Lt(x, inf)), hn::Lt(hn::Abs(y), hn::Set(d, 87.0f))));
    }
    if (HWY_LIKELY(hn::AllFalse(d, fallback))) return p;
    const hn::RebindToSigned<D> di;
    HWY_ALIGN float xs[kMaxLanes], ps[kMaxLanes];
    HWY_ALIGN int32_t use[kMaxLanes];
    hn::Store(x, d, xs);
    hn::Store(p, d, ps);
    hn::Store(hn::VecFromMask(di, hn::RebindMask(di, fallback)), di, use);
    for (size_t j = 0; j < hn::Lanes(d); ++j)
        if (use[j]) ps[j] = std::pow(xs[j], k);
    return hn::Load(d, ps);
}

// The mapping of N values from `from` to `to` (which may be `from`).
template <class D>
HWY_INLINE void MapVector(D d, const float* from, float* to, float k1, float k2) {
    const auto half = hn::Set(d, 0.5f), one = hn::Set(d, 1.0f), two = hn::Set(d, 2.0f);
    const auto b = PowerOf(d, hn::LoadU(d, from), k1);
    const auto lower = hn::Lt(b, half);
    const auto base = hn::IfThenElse(lower, hn::Mul(two, b), hn::Sub(two, hn::Mul(two, b)));
    const auto p = hn::Mul(PowerOf(d, base, k2), half);
    hn::StoreU(hn::IfThenElse(lower, p, hn::Sub(one, p)), d, to);
}

void Map(const float* in, float* out, size_t n, float k1, float k2) {
    const hn::ScalableTag<float> d;
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= n; i += N) MapVector(d, in + i, out + i, k1, k2);
    if (i < n) {
        // The last cells on a padded copy: each lane on its own, so a cell's value does not
        // depend on where in the array it lies.
        HWY_ALIGN float rest[kMaxLanes];
        const size_t left = n - i;
        for (size_t j = 0; j < N; ++j) rest[j] = j < left ? in[i + j] : 0.5f;
        MapVector(d, rest, rest, k1, k2);
        std::memcpy(out + i, rest, left * sizeof(float));
    }
}

} // namespace HWY_NAMESPACE
} // namespace Brisel::BiasGainKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Brisel::BiasGainKernels {

HWY_EXPORT(Map);

void Map(const float* in, float* out, size_t n, float k1, float k2) { HWY_DYNAMIC_DISPATCH(Map)(in, out, n, k1, k2); }

float MapOne(float v, float k1, float k2) {
    float out = 0.0f;
    Map(&v, &out, 1, k1, k2);
    return out;
}

} // namespace Brisel::BiasGainKernels
#endif
