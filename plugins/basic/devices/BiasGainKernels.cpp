// Compiled once per vector target (hwy/foreach_target.h re-includes this file); built without
// fused multiply-adds, so that every target gives the same bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/basic/devices/BiasGainKernels.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include <cfloat>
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

// ln x for positive normal x, and e^y for |y| < 87: the single-precision series of the
// classic maths libraries, written with separate multiplies and adds (no fused ones), so that
// every vector target gives the same bits.
template <class D>
HWY_INLINE hn::Vec<D> LogOf(D d, hn::Vec<D> x) {
    const hn::RebindToSigned<D> di;
    // x = m 2^e with m in 0.5..1, moved to sqrt(1/2)..sqrt(2) around 1.
    const auto bits = hn::BitCast(di, x);
    auto e = hn::ConvertTo(d, hn::Sub(hn::ShiftRight<23>(bits), hn::Set(di, 126)));
    const auto m = hn::BitCast(d, hn::Or(hn::And(bits, hn::Set(di, 0x007FFFFF)), hn::Set(di, 0x3F000000)));
    const auto low = hn::Lt(m, hn::Set(d, 0.707106781186547524f));
    e = hn::IfThenElse(low, hn::Sub(e, hn::Set(d, 1.0f)), e);
    const auto one = hn::Set(d, 1.0f);
    const auto z = hn::IfThenElse(low, hn::Sub(hn::Add(m, m), one), hn::Sub(m, one));
    const auto z2 = hn::Mul(z, z);
    const float c[] = {7.0376836292e-2f, -1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f,
                       -1.6668057665e-1f, 2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f};
    auto p = hn::Set(d, c[0]);
    for (size_t i = 1; i < 9; ++i) p = hn::Add(hn::Mul(p, z), hn::Set(d, c[i]));
    auto y = hn::Mul(hn::Mul(p, z), z2);
    y = hn::Add(y, hn::Mul(e, hn::Set(d, -2.12194440e-4f)));
    y = hn::Sub(y, hn::Mul(z2, hn::Set(d, 0.5f)));
    return hn::Add(hn::Add(z, y), hn::Mul(e, hn::Set(d, 0.693359375f)));
}

template <class D>
HWY_INLINE hn::Vec<D> ExpOf(D d, hn::Vec<D> y) {
    const hn::RebindToSigned<D> di;
    const auto n = hn::Round(hn::Mul(y, hn::Set(d, 1.44269504088896341f)));
    // ln 2 in two parts; n times the first is exact.
    auto r = hn::Sub(y, hn::Mul(n, hn::Set(d, 0.693359375f)));
    r = hn::Sub(r, hn::Mul(n, hn::Set(d, -2.12194440e-4f)));
    const float c[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f,
                       5.0000001201e-1f};
    auto p = hn::Set(d, c[0]);
    for (size_t i = 1; i < 6; ++i) p = hn::Add(hn::Mul(p, r), hn::Set(d, c[i]));
    const auto q = hn::Add(hn::Add(hn::Mul(p, hn::Mul(r, r)), r), hn::Set(d, 1.0f));
    const auto scale = hn::BitCast(d, hn::ShiftLeft<23>(hn::Add(hn::ConvertTo(di, n), hn::Set(di, 127))));
    return hn::Mul(q, scale);
}

// x^k on the vector units; an exponent of exactly 1 keeps a number. Lanes the vector maths
// does not cover (x not a positive normal float, or a power outside the normal floats) take
// the C library's power, which gives NaNs, zeros and infinities their usual signs.
template <class D>
HWY_INLINE hn::Vec<D> PowerOf(D d, hn::Vec<D> x, float k) {
    hn::Vec<D> p = x;
    hn::Mask<D> fallback;
    if (k == 1.0f) {
        fallback = hn::Not(hn::Eq(x, x));   // the C library sets a NaN's sign its own way
    } else {
        const auto normal = hn::And(hn::Ge(x, hn::Set(d, FLT_MIN)), hn::Le(x, hn::Set(d, FLT_MAX)));
        const auto y = hn::Mul(hn::Set(d, k), LogOf(d, hn::IfThenElse(normal, x, hn::Set(d, 1.0f))));
        // |y| < 87 keeps the power among the normal floats.
        const auto inRange = hn::Lt(hn::Abs(y), hn::Set(d, 87.0f));
        p = ExpOf(d, hn::IfThenElseZero(inRange, y));
        fallback = hn::Not(hn::And(normal, inRange));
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
