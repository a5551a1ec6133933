// The row noise on the vector units, one source for every vector width (hwy/foreach_target.h
// re-includes this file per target). Bit for bit the single-point kernel: the same operations
// in the same order, no fused multiply-adds (this file is built with -ffp-contract=off) except
// the one whose product is exact (CornerGrads).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/standard/devices/NoiseRowsVector.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include <cmath>

#include "plugins/standard/devices/NoiseRowsVector.h"
#include "plugins/standard/noise/GradientNoise.h"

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
    const auto sign1 = hn::ShiftLeft<63>(h);   // bit 0 alone reaches the sign
    const auto sign2 = hn::ShiftLeft<62>(hn::And(h, hn::Set(di, 2)));
    return hn::Add(hn::BitCast(d, hn::Xor(hn::BitCast(di, first), sign1)),
                   hn::BitCast(d, hn::Xor(hn::BitCast(di, second), sign2)));
}

// Where the processor can pick a lane from 16 entries in one step, grad(h, gx, gy) is
// a[h] gx + b[h] gy with a and b from per-corner tables. It is exact: a used term's
// coefficient is +-1, and an unused term's is a zero whose sign, against the sign the corner's
// term always has (x and y are never negative, x - 1 and y - 1 always are), gives the product
// the signed zero that the reference adds, so even the sign of a zero result agrees; the
// products being exact, one fused multiply-add rounds as the reference's addition does.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
#define TX_GRAD_TABLES 1

// The coefficient of gx (term 0) or gy (term 1) for hash h at a corner whose gx (nx) or gy
// (ny) is negative.
constexpr double GradCoefficient(int h, int term, bool nx, bool ny) {
    const bool s1 = (h & 1) != 0, s2 = (h & 2) != 0;
    if (term == 0) {
        if (h < 8) return s1 ? -1.0 : 1.0;            // first term
        if (h == 12 || h == 14) return s2 ? -1.0 : 1.0;   // second term
        return s2 != nx ? -0.0 : 0.0;                // the second term's zero
    }
    if (h < 4) return s2 ? -1.0 : 1.0;                // second term
    if (h >= 8) return s1 ? -1.0 : 1.0;               // first term
    return s2 != ny ? -0.0 : 0.0;                    // the second term's zero
}

struct GradTable {
    alignas(64) double c[4][2][16];   // corner (bit 0: x - 1, bit 1: y - 1), term, hash
    constexpr GradTable() : c{} {
        for (int corner = 0; corner < 4; ++corner)
            for (int term = 0; term < 2; ++term)
                for (int h = 0; h < 16; ++h) c[corner][term][h] = GradCoefficient(h, term, corner & 1, corner & 2);
    }
};
constexpr GradTable kGradTable;

template <class D>
struct CornerGrads {
    hn::Vec<D> lo[4][2], hi[4][2];
    explicit CornerGrads(D d) {
        for (int corner = 0; corner < 4; ++corner)
            for (int term = 0; term < 2; ++term) {
                lo[corner][term] = hn::Load(d, kGradTable.c[corner][term]);
                hi[corner][term] = hn::Load(d, kGradTable.c[corner][term] + 8);
            }
    }
    // Corner C of the cell: its hash in bits 4C .. 4C + 3 of q (higher bits are ignored).
    template <int C, class VI>
    HWY_INLINE hn::Vec<D> At(VI q, hn::Vec<D> gx, hn::Vec<D> gy) const {
        const __m512i h = hn::ShiftRight<4 * C>(q).raw;
        const hn::Vec<D> a{_mm512_permutex2var_pd(lo[C][0].raw, h, hi[C][0].raw)};
        const hn::Vec<D> b{_mm512_permutex2var_pd(lo[C][1].raw, h, hi[C][1].raw)};
        return hn::MulAdd(a, gx, hn::Mul(b, gy));
    }
};
#else
template <class D>
struct CornerGrads {
    explicit CornerGrads(D) {}
    template <int C, class VI>
    HWY_INLINE hn::Vec<D> At(VI q, hn::Vec<D> gx, hn::Vec<D> gy) const {
        const D d;
        return Grad(d, hn::And(hn::ShiftRight<4 * C>(q), hn::Set(hn::RebindToSigned<D>(), 15)), gx, gy);
    }
};
#endif

// 1.5 x 2^52: added to a whole number of magnitude up to 2^51, it leaves that number modulo
// 2^52 in the low bits of the sum, whose low 8 bits are then the lattice cell that
// PerlinNoise::LatticeCell gives (floor modulo 256), with no conversion to integers.
constexpr double kCellShift = 6755399441055744.0;
// Points (offsets added) below this magnitude take the vector path; the others (and points that
// are not finite) the single-point one.
constexpr double kLatticeBound = 2251799813685248.0;   // 2^51

template <class D>
HWY_INLINE bool InLattice(D d, hn::Vec<D> x, hn::Vec<D> y) {
    const auto bound = hn::Set(d, kLatticeBound);
    return hn::AllTrue(d, hn::And(hn::Lt(hn::Abs(x), bound), hn::Lt(hn::Abs(y), bound)));
}

// A vector of points in the single-point kernel's order of operations; x and y already hold
// the points plus the offsets, within InLattice.
template <class D, class Grads>
HWY_INLINE hn::Vec<D> NoiseLanes(D d, const Grads& grads, const uint16_t* corners, hn::Vec<D> x, hn::Vec<D> y) {
    const hn::RebindToSigned<D> di;
    const auto xf = hn::Floor(x);
    const auto yf = hn::Floor(y);
    const auto shift = hn::Set(d, kCellShift);
    const auto cellMask = hn::Set(di, 255);
    const auto X = hn::And(hn::BitCast(di, hn::Add(xf, shift)), cellMask);
    const auto Y = hn::And(hn::BitCast(di, hn::Add(yf, shift)), cellMask);
    x = hn::Sub(x, xf);
    y = hn::Sub(y, yf);
    const auto six = hn::Set(d, 6.0), fifteen = hn::Set(d, 15.0), ten = hn::Set(d, 10.0);
    // x * x * x * (x * (x * 6 - 15) + 10), in that order.
    const auto u = hn::Mul(hn::Mul(hn::Mul(x, x), x), hn::Add(hn::Mul(x, hn::Sub(hn::Mul(x, six), fifteen)), ten));
    const auto v = hn::Mul(hn::Mul(hn::Mul(y, y), y), hn::Add(hn::Mul(y, hn::Sub(hn::Mul(y, six), fifteen)), ten));
    // Entries are 16 bits: a 64-bit read at entry k holds k in its low quarter (the grid has
    // three entries of padding for the last cells).
    const auto offsets = hn::Or(hn::ShiftLeft<9>(X), hn::ShiftLeft<1>(Y));
    const auto q = hn::GatherOffset(di, reinterpret_cast<const int64_t*>(corners), offsets);
    const auto one = hn::Set(d, 1.0);
    const auto x1 = hn::Sub(x, one);
    const auto y1 = hn::Sub(y, one);
    const auto g00 = grads.template At<0>(q, x, y);
    const auto g10 = grads.template At<1>(q, x1, y);
    const auto g01 = grads.template At<2>(q, x, y1);
    const auto g11 = grads.template At<3>(q, x1, y1);
    const auto row0 = hn::Add(g00, hn::Mul(u, hn::Sub(g10, g00)));
    const auto row1 = hn::Add(g01, hn::Mul(u, hn::Sub(g11, g01)));
    return hn::Add(row0, hn::Mul(v, hn::Sub(row1, row0)));
}

void EvaluateRow(const PerlinNoise& table, const uint16_t* corners, const double* xs, const double* ys, double scale,
                 double* out, size_t n) {
    const hn::ScalableTag<double> d;
    const size_t N = hn::Lanes(d);
    const auto offX = hn::Set(d, static_cast<double>(table.offsetX));
    const auto offY = hn::Set(d, static_cast<double>(table.offsetY));
    const auto c = hn::Set(d, scale);
    const CornerGrads<decltype(d)> grads(d);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto x = hn::Add(hn::Mul(c, hn::LoadU(d, xs + i)), offX);
        const auto y = hn::Add(hn::Mul(c, hn::LoadU(d, ys + i)), offY);
        if (InLattice(d, x, y)) {
            hn::StoreU(NoiseLanes(d, grads, corners, x, y), d, out + i);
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
    const CornerGrads<decltype(d)> grads(d);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto x = hn::Add(hn::PromoteTo(d, hn::LoadU(df, xs + i)), offX);
        const auto y = hn::Add(hn::PromoteTo(d, hn::LoadU(df, ys + i)), offY);
        if (InLattice(d, x, y)) {
            hn::StoreU(hn::DemoteTo(df, NoiseLanes(d, grads, corners, x, y)), df, out + i);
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

// What every vector of a row shares.
template <class D>
struct OctaveSource {
    using DF = hn::Rebind<float, D>;
    const uint16_t* corners;
    CornerGrads<D> grads;
    hn::Vec<D> offX, offY;

    // float(Noise2D(x, y)) in every lane; the points within InLattice.
    HWY_INLINE hn::Vec<DF> Sample(hn::Vec<DF> x, hn::Vec<DF> y) const {
        const D d;
        const DF df;
        return hn::DemoteTo(df, NoiseLanes(d, grads, corners, hn::Add(hn::PromoteTo(d, x), offX),
                                           hn::Add(hn::PromoteTo(d, y), offY)));
    }
};

// Float points below this magnitude stay within InLattice with offsets below it too.
constexpr float kSumBound = 562949953421312.0f;   // 2^49

// Whether every octave point of the lanes is within kSumBound. Scaling by the lacunarity moves
// a point's magnitude one way only, so the first and the last octave's points bound the others.
template <class DF>
HWY_INLINE bool OctavesInLattice(DF df, const SumSettings& s, hn::Vec<DF> x, hn::Vec<DF> y) {
    const auto bound = hn::Set(df, kSumBound);
    auto inside = hn::And(hn::Lt(hn::Abs(x), bound), hn::Lt(hn::Abs(y), bound));
    const auto lacunarity = hn::Set(df, s.lacunarity);
    for (int k = 1; k < s.octaves; ++k) {
        x = hn::Mul(x, lacunarity);
        y = hn::Mul(y, lacunarity);
    }
    inside = hn::And(inside, hn::And(hn::Lt(hn::Abs(x), bound), hn::Lt(hn::Abs(y), bound)));
    return hn::AllTrue(df, inside);
}

// The lanes that OctavesInLattice refuses, through the single-point sums.
HWY_NOINLINE void SumsOneByOne(const PerlinNoise& table, const SumSettings& s, const float* px, const float* py,
                               float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float point[2] = {px[i], py[i]};
        out[i] = GradientNoise::EvaluateStyle(table, s.style, point, s.persistence, s.lacunarity, s.octaves, s.offset,
                                              s.gain);
    }
}

// v > 1 ? 1 : (v < 0 ? 0 : v), NaN and -0 passed through as the scalar form does.
template <class DF>
HWY_INLINE hn::Vec<DF> Clamp01(DF df, hn::Vec<DF> v) {
    const auto one = hn::Set(df, 1.0f);
    return hn::IfThenElse(hn::Gt(v, one), one, hn::IfThenZeroElse(hn::Lt(v, hn::Zero(df)), v));
}

// The lanes' octave points: the point as given, then scaled by the lacunarity once per octave.
template <class D>
struct OctavePoints {
    using VF = hn::Vec<hn::Rebind<float, D>>;
    const OctaveSource<D>& src;
    VF x, y;
    const VF lacunarity;
    HWY_INLINE VF Sample() const { return src.Sample(x, y); }
    HWY_INLINE void Advance() {
        x = hn::Mul(x, lacunarity);
        y = hn::Mul(y, lacunarity);
    }
    HWY_INLINE VF NextSample() {
        Advance();
        return Sample();
    }
};

template <int S, class D>
HWY_INLINE hn::Vec<hn::Rebind<float, D>> SumLanes(const OctaveSource<D>& src, const SumSettings& s,
                                                  hn::Vec<hn::Rebind<float, D>> x, hn::Vec<hn::Rebind<float, D>> y) {
    const hn::Rebind<float, D> df;
    OctavePoints<D> pt{src, x, y, hn::Set(df, s.lacunarity)};
    const auto offset = hn::Set(df, s.offset);
    const auto gain = hn::Set(df, s.gain);
    const float p = s.persistence;
    if constexpr (S == 0 || S == 1 || S == 2) {
        // Standard, ridged and billowy: sum of n_k p^k, of |n_k p^k|, negated for ridged.
        auto sum = hn::Zero(df);
        float amplitude = 1.0f;
        for (int k = 0; k < s.octaves; ++k) {
            const auto term = hn::Mul(pt.Sample(), hn::Set(df, amplitude));
            sum = hn::Add(sum, S == 0 ? term : hn::Abs(term));
            amplitude *= p;
            pt.Advance();
        }
        return S == 1 ? hn::Neg(sum) : sum;
    } else if constexpr (S == 3) {
        // Experimental: the next weight follows the signed sample, not the ridge value.
        const auto ridge = hn::Sub(offset, hn::Abs(pt.Sample()));
        auto result = hn::Mul(ridge, ridge);
        auto w = result;
        float amplitude = p;
        for (int k = 1; k < s.octaves; ++k) {
            const auto n = pt.NextSample();
            const auto weight = Clamp01(df, hn::Mul(w, gain));
            result = hn::Add(result, hn::Mul(hn::Mul(hn::Abs(n), weight), hn::Set(df, amplitude)));
            w = n;
            amplitude *= p;
        }
        return result;
    } else if constexpr (S == 4) {
        // Height-based multifractal.
        auto result = hn::Add(pt.Sample(), offset);
        float amplitude = p;
        for (int k = 1; k < s.octaves; ++k) {
            const auto n = pt.NextSample();
            result = hn::Add(result, hn::Mul(hn::Mul(hn::Add(n, offset), hn::Set(df, amplitude)), result));
            amplitude *= p;
        }
        return result;
    } else if constexpr (S == 5) {
        // Hybrid multifractal, with twice the persistence as its ratio.
        const float ratio = 2.0f * p;
        const auto one = hn::Set(df, 1.0f);
        auto result = hn::Add(pt.Sample(), offset);
        auto w = result;
        float amplitude = ratio;
        for (int k = 1; k < s.octaves; ++k) {
            const auto n = pt.NextSample();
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
        auto ridge = hn::Sub(offset, hn::Abs(pt.Sample()));
        auto w = hn::Mul(ridge, ridge);
        auto result = w;
        float amplitude = ratio;
        for (int k = 1; k < s.octaves; ++k) {
            const auto n = pt.NextSample();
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
    if (!(std::fabs(table.offsetX) < kSumBound && std::fabs(table.offsetY) < kSumBound))
        return SumsOneByOne(table, s, px, py, out, n);
    const OctaveSource<decltype(d)> src{corners, CornerGrads<decltype(d)>(d),
                                        hn::Set(d, static_cast<double>(table.offsetX)),
                                        hn::Set(d, static_cast<double>(table.offsetY))};
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto x = hn::LoadU(df, px + i);
        const auto y = hn::LoadU(df, py + i);
        if (HWY_LIKELY(OctavesInLattice(df, s, x, y)))
            hn::StoreU(SumLanes<S>(src, s, x, y), df, out + i);
        else
            SumsOneByOne(table, s, px + i, py + i, out + i, N);
    }
    if (i == n) return;
    // The tail as one more vector, its spare lanes at the origin.
    constexpr size_t kMax = HWY_MAX_BYTES / sizeof(double);
    HWY_ALIGN float xs[kMax] = {}, ys[kMax] = {}, sums[kMax];
    const size_t rest = n - i;
    for (size_t k = 0; k < rest; ++k) xs[k] = px[i + k], ys[k] = py[i + k];
    const auto x = hn::Load(df, xs);
    const auto y = hn::Load(df, ys);
    if (!OctavesInLattice(df, s, x, y)) return SumsOneByOne(table, s, px + i, py + i, out + i, rest);
    hn::Store(SumLanes<S>(src, s, x, y), df, sums);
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
