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

}  // namespace HWY_NAMESPACE
}  // namespace NoiseRows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace NoiseRows {

HWY_EXPORT(EvaluateRow);
HWY_EXPORT(EvaluateFloatRow);

void EvaluateVector(const PerlinNoise& table, const uint16_t* corners, const double* x, const double* y, double scale,
                    double* out, size_t n) {
    HWY_DYNAMIC_DISPATCH(EvaluateRow)(table, corners, x, y, scale, out, n);
}

void EvaluateFloatVector(const PerlinNoise& table, const uint16_t* corners, const float* x, const float* y, float* out,
                         size_t n) {
    HWY_DYNAMIC_DISPATCH(EvaluateFloatRow)(table, corners, x, y, out, n);
}

} // namespace NoiseRows
#endif
