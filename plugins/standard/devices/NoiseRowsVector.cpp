// The row noise on the vector units, one source for every vector width (hwy/foreach_target.h
// re-includes this file per target). Bit for bit the single-point kernel: the same operations
// in the same order, no fused multiply-adds (this file is built with -ffp-contract=off) except
// the one whose product is exact (CornerGrads).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/standard/devices/NoiseRowsVector.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include <bit>
#include <cmath>
#include <cstring>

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

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
#define TX_GRAD_TABLES 1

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
    static constexpr double kInputScale = 1.0;
    hn::Vec<D> lo[4][2], hi[4][2];
    explicit CornerGrads(D d) {
        for (int corner = 0; corner < 4; ++corner)
            for (int term = 0; term < 2; ++term) {
                lo[corner][term] = hn::Load(d, kGradTable.c[corner][term]);
                hi[corner][term] = hn::Load(d, kGradTable.c[corner][term] + 8);
            }
    }
    template <class VI>
    HWY_INLINE VI Keys(VI q) const {
        return q;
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
#elif HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3

// With 16 entries of a byte, as a byte shuffle picks them: the coefficients over 2^15, +-2^-15
// and +-0 being their top byte and zeros. The gradients take gx and gy times 2^15 (exact, and
// 2^15 (x - 1) rounds as 2^15 x - 2^15 does), so that each product is +-gx, +-gy or the signed
// zero exactly as above.
constexpr double kGradInputScale = 32768.0;
struct GradBytes {
    alignas(16) uint8_t b[2][2][16];   // term, whether that term's input is negative, hash
    constexpr GradBytes() : b{} {
        for (int term = 0; term < 2; ++term)
            for (int negative = 0; negative < 2; ++negative)
                for (int h = 0; h < 16; ++h)
                    b[term][negative][h] = static_cast<uint8_t>(
                        std::bit_cast<uint64_t>(GradCoefficient(h, term, negative, negative) / kGradInputScale) >> 56);
    }
};
constexpr GradBytes kGradBytes;

template <class D>
struct CornerGrads {
    static constexpr double kInputScale = kGradInputScale;
    using DU8 = hn::Repartition<uint8_t, D>;
    using DU64 = hn::RebindToUnsigned<D>;
    // The bytes of each lane's corner hashes (Keys): corner 0, 2, 1, 3 in bytes 0 .. 3.
    static constexpr int kByte[4] = {0, 2, 1, 3};
    hn::Vec<DU8> tables[2][2];
    // Byte k of every lane into its top byte, the other bytes zero.
    hn::Vec<DU8> pick[4];
    explicit CornerGrads(D) {
        const DU8 du8;
        for (int term = 0; term < 2; ++term)
            for (int negative = 0; negative < 2; ++negative)
                tables[term][negative] = hn::LoadDup128(du8, kGradBytes.b[term][negative]);
        for (int c = 0; c < 4; ++c) {
            alignas(16) uint8_t index[16];
            for (int i = 0; i < 16; ++i) index[i] = 0x80;
            index[7] = static_cast<uint8_t>(kByte[c]);
            index[15] = static_cast<uint8_t>(8 + kByte[c]);
            pick[c] = hn::LoadDup128(du8, index);
        }
    }
    struct Looked {
        hn::Vec<DU8> v[2][2];   // the table bytes of every hash: term, negative
    };
    template <class VI>
    HWY_INLINE Looked Keys(VI q) const {
        const DU64 du;
        const auto u = hn::BitCast(du, q);
        // Hashes 0 and 2 in bytes 0 and 1, 1 and 3 (shifted up by 12) in bytes 2 and 3.
        const auto h = hn::Or(hn::And(u, hn::Set(du, 0x0F0Fu)),
                              hn::And(hn::ShiftLeft<12>(u), hn::Set(du, 0x0F0F0000u)));
        const auto bytes = hn::BitCast(DU8(), h);
        Looked looked;
        for (int term = 0; term < 2; ++term)
            for (int negative = 0; negative < 2; ++negative)
                looked.v[term][negative] = hn::TableLookupBytes(tables[term][negative], bytes);
        return looked;
    }
    template <int C>
    HWY_INLINE hn::Vec<D> At(const Looked& looked, hn::Vec<D> gx, hn::Vec<D> gy) const {
        const D d;
        const auto a = hn::BitCast(d, hn::TableLookupBytesOr0(looked.v[0][C & 1], pick[C]));
        const auto b = hn::BitCast(d, hn::TableLookupBytesOr0(looked.v[1][C >> 1], pick[C]));
        return hn::MulAdd(a, gx, hn::Mul(b, gy));
    }
};
#else
template <class D>
struct CornerGrads {
    static constexpr double kInputScale = 1.0;
    explicit CornerGrads(D) {}
    template <class VI>
    HWY_INLINE VI Keys(VI q) const {
        return q;
    }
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

// The packed corner hashes of every lane's cell, in the low 16 bits of a 64-bit word (the
// bits above are the next cells'; the grid has three entries of padding for the last ones).
// The cell is X, Y modulo 256 from the low bits of xc and yc.
template <class DI>
HWY_INLINE hn::Vec<DI> CellCorners(DI di, const uint16_t* corners, hn::Vec<DI> xc, hn::Vec<DI> yc) {
#if HWY_TARGET == HWY_AVX2
    // Four loads: a gather is slower on some processors. The entry index Y * 256 + X is the
    // low 16 bits of each lane.
    const __m256i k = hn::Or(hn::ShiftLeft<8>(yc), hn::And(xc, hn::Set(di, 255))).raw;
    const __m128i lo = _mm256_castsi256_si128(k), hi = _mm256_extracti128_si256(k, 1);
    int64_t w[4];
    std::memcpy(&w[0], corners + _mm_extract_epi16(lo, 0), 8);
    std::memcpy(&w[1], corners + _mm_extract_epi16(lo, 4), 8);
    std::memcpy(&w[2], corners + _mm_extract_epi16(hi, 0), 8);
    std::memcpy(&w[3], corners + _mm_extract_epi16(hi, 4), 8);
    const __m128i qlo = _mm_insert_epi64(_mm_cvtsi64_si128(w[0]), w[1], 1);
    const __m128i qhi = _mm_insert_epi64(_mm_cvtsi64_si128(w[2]), w[3], 1);
    return hn::Vec<DI>{_mm256_inserti128_si256(_mm256_castsi128_si256(qlo), qhi, 1)};
#else
    // Entries are 16 bits: a 64-bit read at entry k holds k in its low quarter.
    const auto cellMask = hn::Set(di, 255);
    const auto offsets = hn::Or(hn::ShiftLeft<9>(hn::And(yc, cellMask)), hn::ShiftLeft<1>(hn::And(xc, cellMask)));
    return hn::GatherOffset(di, reinterpret_cast<const int64_t*>(corners), offsets);
#endif
}

// A vector of points in the single-point kernel's order of operations; x and y already hold
// the points plus the offsets, within InLattice.
template <class D, class Grads>
HWY_INLINE hn::Vec<D> NoiseLanes(D d, const Grads& grads, const uint16_t* corners, hn::Vec<D> x, hn::Vec<D> y) {
    const hn::RebindToSigned<D> di;
    const auto xf = hn::Floor(x);
    const auto yf = hn::Floor(y);
    const auto shift = hn::Set(d, kCellShift);
    const auto xc = hn::BitCast(di, hn::Add(xf, shift));
    const auto yc = hn::BitCast(di, hn::Add(yf, shift));
    x = hn::Sub(x, xf);
    y = hn::Sub(y, yf);
    const auto six = hn::Set(d, 6.0), fifteen = hn::Set(d, 15.0), ten = hn::Set(d, 10.0);
    // x * x * x * (x * (x * 6 - 15) + 10), in that order.
    const auto u = hn::Mul(hn::Mul(hn::Mul(x, x), x), hn::Add(hn::Mul(x, hn::Sub(hn::Mul(x, six), fifteen)), ten));
    const auto v = hn::Mul(hn::Mul(hn::Mul(y, y), y), hn::Add(hn::Mul(y, hn::Sub(hn::Mul(y, six), fifteen)), ten));
    const auto q = CellCorners(di, corners, xc, yc);
    // The gradients' inputs, scaled as the grads want them (by a power of two).
    const auto keys = grads.Keys(q);
    const auto gscale = hn::Set(d, Grads::kInputScale);
    const auto gx = Grads::kInputScale == 1.0 ? x : hn::Mul(x, gscale);
    const auto gy = Grads::kInputScale == 1.0 ? y : hn::Mul(y, gscale);
    const auto gx1 = hn::Sub(gx, gscale);
    const auto gy1 = hn::Sub(gy, gscale);
    const auto g00 = grads.template At<0>(keys, gx, gy);
    const auto g10 = grads.template At<1>(keys, gx1, gy);
    const auto g01 = grads.template At<2>(keys, gx, gy1);
    const auto g11 = grads.template At<3>(keys, gx1, gy1);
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
