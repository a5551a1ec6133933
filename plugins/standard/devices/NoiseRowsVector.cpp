// The row noise on the vector units, one source for every vector width (hwy/foreach_target.h
// re-includes this file per target). Bit for bit the single-point kernel: the same operations
// in the same order, no fused multiply-adds (this file is built with -ffp-contract=off).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/standard/devices/NoiseRowsVector.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include "plugins/standard/devices/NoiseRowsVector.h"

HWY_BEFORE_NAMESPACE();
namespace NoiseRows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// grad(h, gx, gy) of improved noise at z = 0 for hashes 0 .. 15: the first term is gx for
// h < 8, else gy; the second gy for h < 4, gx for 12 and 14, else 0; bits 0 and 1 of h flip
// their signs. Sign flips are bit flips, exactly as negation is.
template <class D, class VI>
HWY_INLINE hn::Vec<D> Grad(D d, VI h, hn::Vec<D> gx, hn::Vec<D> gy) {
    const hn::RebindToSigned<D> di;
    const auto below8 = hn::RebindMask(d, hn::Lt(h, hn::Set(di, 8)));
    const auto below4 = hn::RebindMask(d, hn::Lt(h, hn::Set(di, 4)));
    // 12 and 14 are the hashes whose bits read 11x0.
    const auto is12or14 = hn::RebindMask(d, hn::Eq(hn::Or(h, hn::Set(di, 2)), hn::Set(di, 14)));
    const auto first = hn::IfThenElse(below8, gx, gy);
    const auto second = hn::IfThenElse(below4, gy, hn::IfThenElseZero(is12or14, gx));
    const auto sign1 = hn::ShiftLeft<63>(hn::And(h, hn::Set(di, 1)));
    const auto sign2 = hn::ShiftLeft<62>(hn::And(h, hn::Set(di, 2)));
    return hn::Add(hn::BitCast(d, hn::Xor(hn::BitCast(di, first), sign1)),
                   hn::BitCast(d, hn::Xor(hn::BitCast(di, second), sign2)));
}

// A vector of points in the single-point kernel's order of operations; x and y already hold
// the points plus the offsets. False when a lattice cell lies outside the int range (or a point
// is not finite): the caller then takes the single-point path, which handles those.
template <class D>
HWY_INLINE bool NoiseLanes(D d, const uint16_t* corners, hn::Vec<D> x, hn::Vec<D> y, hn::Vec<D>& result) {
    const hn::RebindToSigned<D> di;
    const hn::Rebind<int32_t, D> d32;
    const auto xf = hn::Floor(x);
    const auto yf = hn::Floor(y);
    const auto limit = hn::Set(d, 2147483648.0);
    if (!hn::AllTrue(d, hn::And(hn::Lt(hn::Abs(xf), limit), hn::Lt(hn::Abs(yf), limit)))) return false;
    const auto cellMask = hn::Set(d32, 255);
    const auto X = hn::And(hn::DemoteTo(d32, xf), cellMask);
    const auto Y = hn::And(hn::DemoteTo(d32, yf), cellMask);
    x = hn::Sub(x, xf);
    y = hn::Sub(y, yf);
    const auto six = hn::Set(d, 6.0), fifteen = hn::Set(d, 15.0), ten = hn::Set(d, 10.0);
    // x * x * x * (x * (x * 6 - 15) + 10), in that order.
    const auto u = hn::Mul(hn::Mul(hn::Mul(x, x), x), hn::Add(hn::Mul(x, hn::Sub(hn::Mul(x, six), fifteen)), ten));
    const auto v = hn::Mul(hn::Mul(hn::Mul(y, y), y), hn::Add(hn::Mul(y, hn::Sub(hn::Mul(y, six), fifteen)), ten));
    // Entries are 16 bits: a 32-bit read at entry k holds k in its low half (the grid has one
    // entry of padding for the last cell).
    const auto offsets = hn::Or(hn::ShiftLeft<9>(X), hn::ShiftLeft<1>(Y));
    const auto q = hn::PromoteTo(di, hn::GatherOffset(d32, reinterpret_cast<const int32_t*>(corners), offsets));
    const auto nibble = hn::Set(di, 15);
    const auto one = hn::Set(d, 1.0);
    const auto x1 = hn::Sub(x, one);
    const auto y1 = hn::Sub(y, one);
    const auto g00 = Grad(d, hn::And(q, nibble), x, y);
    const auto g10 = Grad(d, hn::And(hn::ShiftRight<4>(q), nibble), x1, y);
    const auto g01 = Grad(d, hn::And(hn::ShiftRight<8>(q), nibble), x, y1);
    const auto g11 = Grad(d, hn::And(hn::ShiftRight<12>(q), nibble), x1, y1);
    const auto row0 = hn::Add(g00, hn::Mul(u, hn::Sub(g10, g00)));
    const auto row1 = hn::Add(g01, hn::Mul(u, hn::Sub(g11, g01)));
    result = hn::Add(row0, hn::Mul(v, hn::Sub(row1, row0)));
    return true;
}

void EvaluateRow(const PerlinNoise& table, const uint16_t* corners, const double* xs, const double* ys, double scale,
                 double* out, size_t n) {
    const hn::ScalableTag<double> d;
    const size_t N = hn::Lanes(d);
    const auto offX = hn::Set(d, static_cast<double>(table.offsetX));
    const auto offY = hn::Set(d, static_cast<double>(table.offsetY));
    const auto c = hn::Set(d, scale);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto x = hn::Add(hn::Mul(c, hn::LoadU(d, xs + i)), offX);
        const auto y = hn::Add(hn::Mul(c, hn::LoadU(d, ys + i)), offY);
        hn::Vec<decltype(d)> r;
        if (NoiseLanes(d, corners, x, y, r)) {
            hn::StoreU(r, d, out + i);
        } else {
            for (size_t k = i; k < i + N; ++k) out[k] = table.Noise2D(scale * xs[k], scale * ys[k]);
        }
    }
    for (; i < n; ++i) out[i] = table.Noise2D(scale * xs[i], scale * ys[i]);
}

void EvaluateFloatRow(const PerlinNoise& table, const uint16_t* corners, const float* xs, const float* ys, float* out,
                      size_t n) {
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const size_t N = hn::Lanes(d);
    const auto offX = hn::Set(d, static_cast<double>(table.offsetX));
    const auto offY = hn::Set(d, static_cast<double>(table.offsetY));
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto x = hn::Add(hn::PromoteTo(d, hn::LoadU(df, xs + i)), offX);
        const auto y = hn::Add(hn::PromoteTo(d, hn::LoadU(df, ys + i)), offY);
        hn::Vec<decltype(d)> r;
        if (NoiseLanes(d, corners, x, y, r)) {
            hn::StoreU(hn::DemoteTo(df, r), df, out + i);
        } else {
            for (size_t k = i; k < i + N; ++k) out[k] = static_cast<float>(table.Noise2D(xs[k], ys[k]));
        }
    }
    for (; i < n; ++i) out[i] = static_cast<float>(table.Noise2D(xs[i], ys[i]));
}

// ---- octave sums, all octaves of a vector of points at once ----------------------------------
//
// The point, the running sum and whatever a style carries from one octave to the next (the
// ridged weights) stay in registers for every octave of the lanes; only the result is stored.
// Each style follows its single-point sum (plugins/standard/noise/PerlinSums.cpp) operation
// for operation, in float, with the amplitudes formed by the same scalar products.

// The lanes one at a time through the single-point noise: lattice cells beyond the int range
// and points that are not finite.
template <class DF>
HWY_NOINLINE hn::Vec<DF> NoiseOneByOne(DF df, const PerlinNoise& table, hn::Vec<DF> x, hn::Vec<DF> y) {
    constexpr size_t kMax = HWY_MAX_BYTES / sizeof(double);
    HWY_ALIGN float xs[kMax], ys[kMax], out[kMax];
    hn::Store(x, df, xs);
    hn::Store(y, df, ys);
    for (size_t k = 0; k < hn::Lanes(df); ++k) out[k] = static_cast<float>(table.Noise2D(xs[k], ys[k]));
    return hn::Load(df, out);
}

// What every vector of a row shares.
template <class D>
struct OctaveSource {
    using DF = hn::Rebind<float, D>;
    const PerlinNoise& table;
    const uint16_t* corners;
    hn::Vec<D> offX, offY;

    // float(Noise2D(x, y)) in every lane.
    HWY_INLINE hn::Vec<DF> Sample(hn::Vec<DF> x, hn::Vec<DF> y) const {
        const D d;
        const DF df;
        hn::Vec<D> r;
        if (HWY_LIKELY(NoiseLanes(d, corners, hn::Add(hn::PromoteTo(d, x), offX), hn::Add(hn::PromoteTo(d, y), offY), r)))
            return hn::DemoteTo(df, r);
        return NoiseOneByOne(df, table, x, y);
    }
};

// v > 1 ? 1 : (v < 0 ? 0 : v), NaN and -0 passed through as the scalar form does.
template <class DF>
HWY_INLINE hn::Vec<DF> Clamp01(DF df, hn::Vec<DF> v) {
    const auto one = hn::Set(df, 1.0f);
    return hn::IfThenElse(hn::Gt(v, one), one, hn::IfThenZeroElse(hn::Lt(v, hn::Zero(df)), v));
}

template <int S, class D>
HWY_INLINE hn::Vec<hn::Rebind<float, D>> SumLanes(const OctaveSource<D>& src, const SumSettings& s,
                                                  hn::Vec<hn::Rebind<float, D>> x, hn::Vec<hn::Rebind<float, D>> y) {
    const hn::Rebind<float, D> df;
    const auto lacunarity = hn::Set(df, s.lacunarity);
    const auto offset = hn::Set(df, s.offset);
    const auto gain = hn::Set(df, s.gain);
    const float p = s.persistence;
    if constexpr (S == 0 || S == 1 || S == 2) {
        // Standard, ridged and billowy: sum of n_k p^k, of |n_k p^k|, negated for ridged.
        auto sum = hn::Zero(df);
        float amplitude = 1.0f;
        for (int k = 0; k < s.octaves; ++k) {
            const auto term = hn::Mul(src.Sample(x, y), hn::Set(df, amplitude));
            sum = hn::Add(sum, S == 0 ? term : hn::Abs(term));
            amplitude *= p;
            x = hn::Mul(x, lacunarity);
            y = hn::Mul(y, lacunarity);
        }
        return S == 1 ? hn::Neg(sum) : sum;
    } else if constexpr (S == 3) {
        // Experimental: the next weight follows the signed sample, not the ridge value.
        const auto ridge = hn::Sub(offset, hn::Abs(src.Sample(x, y)));
        auto result = hn::Mul(ridge, ridge);
        auto w = result;
        float amplitude = p;
        for (int k = 1; k < s.octaves; ++k) {
            x = hn::Mul(x, lacunarity);
            y = hn::Mul(y, lacunarity);
            const auto n = src.Sample(x, y);
            const auto weight = Clamp01(df, hn::Mul(w, gain));
            result = hn::Add(result, hn::Mul(hn::Mul(hn::Abs(n), weight), hn::Set(df, amplitude)));
            w = n;
            amplitude *= p;
        }
        return result;
    } else if constexpr (S == 4) {
        // Height-based multifractal.
        auto result = hn::Add(src.Sample(x, y), offset);
        float amplitude = p;
        for (int k = 1; k < s.octaves; ++k) {
            x = hn::Mul(x, lacunarity);
            y = hn::Mul(y, lacunarity);
            const auto n = src.Sample(x, y);
            result = hn::Add(result, hn::Mul(hn::Mul(hn::Add(n, offset), hn::Set(df, amplitude)), result));
            amplitude *= p;
        }
        return result;
    } else if constexpr (S == 5) {
        // Hybrid multifractal, with twice the persistence as its ratio.
        const float ratio = 2.0f * p;
        const auto one = hn::Set(df, 1.0f);
        auto result = hn::Add(src.Sample(x, y), offset);
        auto w = result;
        float amplitude = ratio;
        for (int k = 1; k < s.octaves; ++k) {
            x = hn::Mul(x, lacunarity);
            y = hn::Mul(y, lacunarity);
            const auto n = src.Sample(x, y);
            w = hn::IfThenElse(hn::Lt(one, w), one, w);   // std::min(w, 1), NaN kept
            const auto v = hn::Mul(hn::Mul(hn::Add(n, offset), hn::Set(df, amplitude)), w);
            result = hn::Add(result, v);
            w = v;
            amplitude *= ratio;
        }
        return result;
    } else {
        // Ridged multifractal, with twice the persistence as its ratio.
        const float ratio = 2.0f * p;
        auto ridge = hn::Sub(offset, hn::Abs(src.Sample(x, y)));
        auto w = hn::Mul(ridge, ridge);
        auto result = w;
        float amplitude = ratio;
        for (int k = 1; k < s.octaves; ++k) {
            x = hn::Mul(x, lacunarity);
            y = hn::Mul(y, lacunarity);
            const auto n = src.Sample(x, y);
            const auto weight = Clamp01(df, hn::Mul(w, gain));
            ridge = hn::Sub(offset, hn::Abs(n));
            w = hn::Mul(hn::Mul(ridge, ridge), weight);
            result = hn::Add(result, hn::Mul(w, hn::Set(df, amplitude)));
            amplitude *= ratio;
        }
        return result;
    }
}

template <int S>
void SumRow(const PerlinNoise& table, const uint16_t* corners, const SumSettings& s, const float* px,
            const float* py, float* out, size_t n) {
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const size_t N = hn::Lanes(d);
    const OctaveSource<decltype(d)> src{table, corners, hn::Set(d, static_cast<double>(table.offsetX)),
                                        hn::Set(d, static_cast<double>(table.offsetY))};
    size_t i = 0;
    for (; i + N <= n; i += N)
        hn::StoreU(SumLanes<S>(src, s, hn::LoadU(df, px + i), hn::LoadU(df, py + i)), df, out + i);
    if (i == n) return;
    // The tail as one more vector, its spare lanes at the origin.
    constexpr size_t kMax = HWY_MAX_BYTES / sizeof(double);
    HWY_ALIGN float xs[kMax] = {}, ys[kMax] = {}, sums[kMax];
    const size_t rest = n - i;
    for (size_t k = 0; k < rest; ++k) xs[k] = px[i + k], ys[k] = py[i + k];
    hn::Store(SumLanes<S>(src, s, hn::Load(df, xs), hn::Load(df, ys)), df, sums);
    for (size_t k = 0; k < rest; ++k) out[i + k] = sums[k];
}

void StyleSumsRow(const PerlinNoise& table, const uint16_t* corners, const SumSettings& s, const float* px,
                  const float* py, float* out, size_t n) {
    switch (s.style) {
    case 0: return SumRow<0>(table, corners, s, px, py, out, n);
    case 1: return SumRow<1>(table, corners, s, px, py, out, n);
    case 2: return SumRow<2>(table, corners, s, px, py, out, n);
    case 3: return SumRow<3>(table, corners, s, px, py, out, n);
    case 4: return SumRow<4>(table, corners, s, px, py, out, n);
    case 5: return SumRow<5>(table, corners, s, px, py, out, n);
    case 6: return SumRow<6>(table, corners, s, px, py, out, n);
    default:
        for (size_t i = 0; i < n; ++i) out[i] = 0.0f;
        return;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace NoiseRows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace NoiseRows {

HWY_EXPORT(EvaluateRow);
HWY_EXPORT(EvaluateFloatRow);
HWY_EXPORT(StyleSumsRow);

void EvaluateVector(const PerlinNoise& table, const uint16_t* corners, const double* x, const double* y, double scale,
                    double* out, size_t n) {
    HWY_DYNAMIC_DISPATCH(EvaluateRow)(table, corners, x, y, scale, out, n);
}

void EvaluateFloatVector(const PerlinNoise& table, const uint16_t* corners, const float* x, const float* y, float* out,
                         size_t n) {
    HWY_DYNAMIC_DISPATCH(EvaluateFloatRow)(table, corners, x, y, out, n);
}

void StyleSumsVector(const PerlinNoise& table, const uint16_t* corners, const SumSettings& s, const float* px,
                     const float* py, float* out, size_t n) {
    HWY_DYNAMIC_DISPATCH(StyleSumsRow)(table, corners, s, px, py, out, n);
}

} // namespace NoiseRows
#endif
