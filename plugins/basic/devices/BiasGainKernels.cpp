// Compiled once per vector target (hwy/foreach_target.h re-includes this file); built without
// contraction, so that the rounded form keeps every multiply and add apart.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/basic/devices/BiasGainKernels.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "plugins/basic/devices/BiasGainKernels.h"

#ifndef BRISEL_BIASGAIN_KERNELS_ONCE
#define BRISEL_BIASGAIN_KERNELS_ONCE
namespace Brisel::BiasGainKernels::Powf {

// log2 x = log2(z / c) + log2 c + k for x = 2^k z, z in [0x3f330000, 2 x 0x3f330000) as bits,
// with c near the middle of one of 16 subintervals: 1/c and log2 c rounded to double.
alignas(64) constexpr double kInvC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8eap+0,  0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1p+0,               0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1,
};
alignas(64) constexpr double kLog2C[16] = {
    -0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2, -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2,
    -0x1.01d9bf3f2b631p-2, -0x1.97c1d1b3b7afp-3,  -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4,
    -0x1.a6f9db6475fcep-5, 0x0p+0,                0x1.338ca9f24f53dp-4,  0x1.476a9543891bap-3,
    0x1.e840b4ac4e4d2p-3,  0x1.40645f0c6651cp-2,  0x1.88e9c2c1b9ff8p-2,  0x1.ce0a44eb17bccp-2,
};
// log1p(r) / ln 2 ~ ((A0 r + A1) r^4 + (A2 r + A3) r^2 + A4 r).
constexpr double kLogPoly[5] = {0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                                -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp0};
// 2^(i/32) as bits, less i << 47, so that adding the whole multiple of 1/32 shifted by 47
// puts the integer part into the exponent.
alignas(64) constexpr uint64_t kExp2[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
// 2^r ~ (C0 r + C1) r^2 + (C2 r + 1) for |r| <= 1/64.
constexpr double kExpPoly[3] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1};
// Adding it rounds to a multiple of 1/32 and leaves that multiple in the low bits.
constexpr double kRoundToThirtySeconds = 0x1.8p+52 / 32;
// y log2 x above it overflows; at or below -150 the result is 0; below -149 it is the
// smallest subnormal.
constexpr double kOverflowLog = 0x1.fffffffd1d571p+6;

// The log tables as pairs (1/c, log2 c), one 16-byte load per index.
struct Pairs16 {
    double v[32];
};
constexpr Pairs16 Interleave(const double (&a)[16], const double (&b)[16]) {
    Pairs16 p{};
    for (int i = 0; i < 16; ++i) p.v[2 * i] = a[i], p.v[2 * i + 1] = b[i];
    return p;
}
alignas(64) constexpr Pairs16 kLogPairsTable = Interleave(kInvC, kLog2C);
constexpr const double* kLogPairs = kLogPairsTable.v;

// The bits of the positive normal floats x for which |y log2 x| stays below 126 with room for
// the rounding of the logarithm, for y positive and finite: from lo, less than span above it.
struct FastBits {
    uint32_t lo, span;
};
inline FastBits FastBitsFor(float y) {
    const double limit = 126.0 / static_cast<double>(y) - 0x1p-10;   // on |log2 x|
    if (!(limit > 0.0)) return {0x00800000u, 0};
    const uint32_t lo = limit >= 126.0 ? 0x00800000u : std::bit_cast<uint32_t>(static_cast<float>(std::exp2(-limit)));
    const uint32_t hi = limit >= 128.0 ? 0x7f800000u : std::bit_cast<uint32_t>(static_cast<float>(std::exp2(limit)));
    return {lo, hi > lo ? hi - lo : 0};
}

} // namespace Brisel::BiasGainKernels::Powf
#endif

HWY_BEFORE_NAMESPACE();
namespace Brisel::BiasGainKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr size_t kMaxLanes = 16;   // room for the widest vector of floats

// a b + c, fused or with the product rounded first.
template <bool kFused, class V>
HWY_INLINE V MulAddAs(V a, V b, V c) {
    if constexpr (kFused) return hn::MulAdd(a, b, c);
    else return hn::Add(hn::Mul(a, b), c);
}

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// Eight lanes hold half a 16-entry table: one two-register permute looks up all 16.
template <class D>
HWY_INLINE hn::Vec<D> Lookup16(D d, const double* table, hn::Vec<hn::RebindToSigned<D>> index) {
    if constexpr (hn::MaxLanes(D()) == 8) {
        return hn::Vec<D>{_mm512_permutex2var_pd(hn::Load(d, table).raw, index.raw, hn::Load(d, table + 8).raw)};
    } else {
        return hn::GatherIndex(d, table, index);
    }
}
template <class DU>
HWY_INLINE hn::Vec<DU> Lookup32(DU du, const uint64_t* table, hn::Vec<DU> index) {
    if constexpr (hn::MaxLanes(DU()) == 8) {
        const __m512i low = _mm512_permutex2var_epi64(hn::Load(du, table).raw, index.raw, hn::Load(du, table + 8).raw);
        const __m512i high =
            _mm512_permutex2var_epi64(hn::Load(du, table + 16).raw, index.raw, hn::Load(du, table + 24).raw);
        return hn::Vec<DU>{_mm512_mask_blend_epi64(_mm512_test_epi64_mask(index.raw, _mm512_set1_epi64(16)), low, high)};
    } else {
        const hn::RebindToSigned<DU> di;
        return hn::GatherIndex(du, table, hn::BitCast(di, index));
    }
}
#else
template <class D>
HWY_INLINE hn::Vec<D> Lookup16(D d, const double* table, hn::Vec<hn::RebindToSigned<D>> index) {
    return hn::GatherIndex(d, table, index);
}
template <class DU>
HWY_INLINE hn::Vec<DU> Lookup32(DU du, const uint64_t* table, hn::Vec<DU> index) {
    const hn::RebindToSigned<DU> di;
    return hn::GatherIndex(du, table, hn::BitCast(di, index));
}
#endif

// log2's reduction of positive normal floats given as bits (a subnormal one already scaled
// into the normal range with its exponent taken off), on float-wide lanes: x = 2^k z with z
// in [0x3f330000, 2 x 0x3f330000) as bits, and the table index of z's subinterval.
template <class DF>
struct Reduced {
    hn::Vec<DF> z;
    hn::Vec<hn::RebindToSigned<DF>> k, index;
};

template <class DF>
HWY_INLINE Reduced<DF> Reduce(DF df, hn::Vec<hn::RebindToUnsigned<DF>> ix) {
    const hn::RebindToUnsigned<DF> du;
    const hn::RebindToSigned<DF> di;
    const auto tmp = hn::Sub(ix, hn::Set(du, 0x3f330000u));
    const auto top = hn::And(tmp, hn::Set(du, 0xff800000u));
    return {hn::BitCast(df, hn::Sub(ix, top)), hn::ShiftRight<23>(hn::BitCast(di, top)),   // arithmetic shift
            hn::BitCast(di, hn::And(hn::ShiftRight<19>(tmp), hn::Set(du, 15u)))};
}

// log2 x = log1p(z/c - 1) / ln 2 + log2 c + k, in double, from one double-wide part of the
// reduction and its table entries 1/c and log2 c.
template <bool kFused, class D>
HWY_INLINE hn::Vec<D> Log2(D d, hn::Vec<hn::Rebind<float, D>> zf, hn::Vec<hn::Rebind<int32_t, D>> kf, hn::Vec<D> invc,
                           hn::Vec<D> logc) {
    const auto z = hn::PromoteTo(d, zf);
    const auto one = hn::Set(d, 1.0);
    const auto r = kFused ? hn::MulSub(z, invc, one) : hn::Sub(hn::Mul(z, invc), one);
    const auto y0 = hn::Add(logc, hn::PromoteTo(d, kf));
    const auto r2 = hn::Mul(r, r);
    auto y = MulAddAs<kFused>(hn::Set(d, Powf::kLogPoly[0]), r, hn::Set(d, Powf::kLogPoly[1]));
    const auto p = MulAddAs<kFused>(hn::Set(d, Powf::kLogPoly[2]), r, hn::Set(d, Powf::kLogPoly[3]));
    const auto r4 = hn::Mul(r2, r2);
    auto q = MulAddAs<kFused>(hn::Set(d, Powf::kLogPoly[4]), r, y0);
    q = MulAddAs<kFused>(p, r2, q);
    return MulAddAs<kFused>(y, r4, q);
}

// 2^x in two steps around the table lookup: x = k/32 + r, with k in the low bits of ki.
template <class D>
struct Exp2Reduced {
    hn::Vec<D> r;
    hn::Vec<hn::RebindToUnsigned<D>> ki;
};

template <class D>
HWY_INLINE Exp2Reduced<D> Exp2Reduce(D d, hn::Vec<D> x) {
    const hn::RebindToUnsigned<D> du;
    const auto shift = hn::Set(d, Powf::kRoundToThirtySeconds);
    const auto kd = hn::Add(x, shift);
    return {hn::Sub(x, hn::Sub(kd, shift)), hn::BitCast(du, kd)};
}

// From the reduction and kExp2[k mod 32].
template <bool kFused, class D>
HWY_INLINE hn::Vec<D> Exp2Finish(D d, const Exp2Reduced<D>& e, hn::Vec<hn::RebindToUnsigned<D>> entry) {
    const auto r = e.r;
    const auto s = hn::BitCast(d, hn::Add(entry, hn::ShiftLeft<47>(e.ki)));
    const auto z = MulAddAs<kFused>(hn::Set(d, Powf::kExpPoly[0]), r, hn::Set(d, Powf::kExpPoly[1]));
    const auto r2 = hn::Mul(r, r);
    auto y = MulAddAs<kFused>(hn::Set(d, Powf::kExpPoly[2]), r, hn::Set(d, 1.0));
    y = MulAddAs<kFused>(z, r2, y);
    return hn::Mul(y, s);
}

template <class D>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D>> Exp2Index(D, const Exp2Reduced<D>& e) {
    return hn::And(e.ki, hn::Set(hn::RebindToUnsigned<D>(), uint64_t{31}));
}

// Float lanes per vector: twice the double lanes, so that the float and integer steps run on
// full vectors and the double steps on kParts; one lane where vectors have one.
#if HWY_TARGET == HWY_SCALAR
template <class D>
using FloatLanes = hn::Rebind<float, D>;
constexpr size_t kParts = 1;
#else
template <class D>
using FloatLanes = hn::Repartition<float, D>;
constexpr size_t kParts = 2;
#endif

// The log tables' entries for each double-wide part of a float vector, by the reduction's
// index on the float lanes.
template <class D>
struct LogTableEntries {
    hn::Vec<D> invc[kParts], logc[kParts];
};

#if HWY_TARGET == HWY_AVX2
// Gathers are slow on some processors: the indices go through memory, and the entries are
// loaded a pair (1/c, log2 c) or one exp2 entry at a time.
template <class D>
HWY_INLINE LogTableEntries<D> LogEntries(D, hn::Vec<hn::Repartition<int32_t, D>> index) {
    HWY_ALIGN uint32_t at[8];   // byte offsets of the pairs
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_slli_epi32(index.raw, 4));
    const char* pairs = reinterpret_cast<const char*>(Powf::kLogPairs);
    const auto pair = [&](int lane) { return _mm_load_pd(reinterpret_cast<const double*>(pairs + at[lane])); };
    const auto two = [&](int a, int b) { return _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(a)), pair(b), 1); };
    const __m256d even0 = two(0, 2), odd0 = two(1, 3), even1 = two(4, 6), odd1 = two(5, 7);
    LogTableEntries<D> e;
    e.invc[0] = hn::Vec<D>{_mm256_unpacklo_pd(even0, odd0)};
    e.logc[0] = hn::Vec<D>{_mm256_unpackhi_pd(even0, odd0)};
    e.invc[1] = hn::Vec<D>{_mm256_unpacklo_pd(even1, odd1)};
    e.logc[1] = hn::Vec<D>{_mm256_unpackhi_pd(even1, odd1)};
    return e;
}
template <class DU>
HWY_INLINE void ExpEntries(DU, const hn::Vec<DU>* index, hn::Vec<DU>* entry) {
    HWY_ALIGN uint64_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index[0].raw);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at + 4), index[1].raw);
    const double* table = reinterpret_cast<const double*>(Powf::kExp2);
    const auto four = [&](const uint64_t* i) {
        const __m128d low = _mm_loadh_pd(_mm_load_sd(table + i[0]), table + i[1]);
        const __m128d high = _mm_loadh_pd(_mm_load_sd(table + i[2]), table + i[3]);
        return _mm256_castpd_si256(_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1));
    };
    entry[0] = hn::Vec<DU>{four(at)};
    entry[1] = hn::Vec<DU>{four(at + 4)};
}
#else
template <class D>
HWY_INLINE LogTableEntries<D> LogEntries(D d, hn::Vec<hn::RebindToSigned<FloatLanes<D>>> index) {
    const hn::RebindToSigned<D> di64;
    LogTableEntries<D> e;
#if HWY_TARGET == HWY_SCALAR
    const hn::Vec<decltype(di64)> part[1] = {hn::PromoteTo(di64, index)};
#else
    const hn::Rebind<int32_t, D> dhi;
    const hn::Vec<decltype(di64)> part[2] = {hn::PromoteTo(di64, hn::LowerHalf(dhi, index)),
                                             hn::PromoteTo(di64, hn::UpperHalf(dhi, index))};
#endif
    for (size_t p = 0; p < kParts; ++p) {
        e.invc[p] = Lookup16(d, Powf::kInvC, part[p]);
        e.logc[p] = Lookup16(d, Powf::kLog2C, part[p]);
    }
    return e;
}
template <class DU>
HWY_INLINE void ExpEntries(DU du, const hn::Vec<DU>* index, hn::Vec<DU>* entry) {
    for (size_t p = 0; p < kParts; ++p) entry[p] = Lookup32(du, Powf::kExp2, index[p]);
}
#endif

// Lanes the vector power takes under a whole-number exponent: +0 and positive finite values
// (as bits below infinity's); under any other exponent it takes every lane.
template <class DF>
HWY_INLINE hn::Mask<DF> InDomain(DF df, hn::Vec<DF> x) {
    const hn::RebindToUnsigned<DF> du;
    return hn::RebindMask(df, hn::Lt(hn::BitCast(du, x), hn::Set(du, 0x7f800000u)));
}

// x^1 as powf gives it: x, but a NaN squared and made positive.
template <class DF>
HWY_INLINE hn::Vec<DF> Unit(DF, hn::Vec<DF> x) {
    return hn::IfThenElse(hn::IsNaN(x), hn::Abs(hn::Mul(x, x)), x);
}

// Part p of kParts of a float-wide vector, on double-wide lanes; and parts joined again.
template <size_t p, class DH, class V>
HWY_INLINE hn::Vec<DH> PartOf(DH dh, V v) {
#if HWY_TARGET == HWY_SCALAR
    (void)dh;
    return v;
#else
    if constexpr (p == 0) return hn::LowerHalf(dh, v);
    else return hn::UpperHalf(dh, v);
#endif
}

template <class D>
HWY_INLINE hn::Vec<FloatLanes<D>> Joined(D, const hn::Vec<hn::Rebind<float, D>>* parts) {
#if HWY_TARGET == HWY_SCALAR
    return parts[0];
#else
    return hn::Combine(FloatLanes<D>(), parts[1], parts[0]);
#endif
}

// y log2 x in double for each part of a reduction.
template <bool kFused, class D>
HWY_INLINE void YLog2Parts(D d, const Reduced<FloatLanes<D>>& red, hn::Vec<D> y, hn::Vec<D>* ylogx) {
    const hn::Rebind<float, D> dh;
    const hn::Rebind<int32_t, D> dhi;
    const LogTableEntries<D> e = LogEntries(d, red.index);
    ylogx[0] = hn::Mul(y, Log2<kFused>(d, PartOf<0>(dh, red.z), PartOf<0>(dhi, red.k), e.invc[0], e.logc[0]));
    if constexpr (kParts == 2)
        ylogx[1] = hn::Mul(y, Log2<kFused>(d, PartOf<1>(dh, red.z), PartOf<1>(dhi, red.k), e.invc[1], e.logc[1]));
}

// 2^x in double for each part, |x| below 1023.
template <bool kFused, class D>
HWY_INLINE void Exp2Parts(D d, const hn::Vec<D>* x, hn::Vec<D>* result) {
    const hn::RebindToUnsigned<D> du;
    Exp2Reduced<D> e[kParts];
    hn::Vec<decltype(du)> index[kParts], entry[kParts];
    for (size_t p = 0; p < kParts; ++p) {
        e[p] = Exp2Reduce(d, x[p]);
        index[p] = Exp2Index(d, e[p]);
    }
    ExpEntries(du, index, entry);
    for (size_t p = 0; p < kParts; ++p) result[p] = Exp2Finish<kFused>(d, e[p], entry[p]);
}

// x^y for y positive and finite, as powf rounds it, with the steps for zero and subnormal x,
// for |y log2 x| >= 126 (underflow, overflow), and for x negative, infinite or NaN on every
// lane. For those last three the answers hold when y is no whole number (the callers keep
// such lanes out otherwise): an infinity gives +inf, a negative number the invalid
// operation's NaN, a NaN its own square.
template <bool kFused, class D>
HWY_NOINLINE hn::Vec<FloatLanes<D>> EveryCase(D d, hn::Vec<FloatLanes<D>> x, hn::Vec<D> y) {
    const FloatLanes<D> df;
    const hn::RebindToUnsigned<decltype(df)> du;
    const hn::Rebind<float, D> dh;
    const auto magnitude = hn::Abs(x);
    auto ix = hn::BitCast(du, magnitude);
    // A subnormal x is scaled by 2^23 and its exponent taken back off the bits.
    const auto subnormal = hn::Lt(ix, hn::Set(du, 0x00800000u));
    const auto scaled = hn::Sub(hn::BitCast(du, hn::Mul(magnitude, hn::Set(df, 0x1p23f))), hn::Set(du, 23u << 23));
    const auto zero = hn::RebindMask(df, hn::Eq(ix, hn::Zero(du)));
    ix = hn::IfThenElse(subnormal, scaled, ix);

    hn::Vec<D> ylogx[kParts], e[kParts];
    YLog2Parts<kFused>(d, Reduce(df, ix), y, ylogx);
    Exp2Parts<kFused>(d, ylogx, e);
    hn::Vec<decltype(dh)> parts[kParts];
    for (size_t p = 0; p < kParts; ++p) {
        e[p] = hn::IfThenElse(hn::Lt(ylogx[p], hn::Set(d, -149.0)), hn::Set(d, 0x1p-149), e[p]);
        e[p] = hn::IfThenZeroElse(hn::Le(ylogx[p], hn::Set(d, -150.0)), e[p]);
        e[p] = hn::IfThenElse(hn::Gt(ylogx[p], hn::Set(d, Powf::kOverflowLog)), hn::Set(d, HUGE_VAL), e[p]);
        parts[p] = hn::DemoteTo(dh, e[p]);
    }
    auto r = hn::IfThenZeroElse(zero, Joined(d, parts));
    const auto invalid = hn::Div(hn::Sub(x, x), hn::Sub(x, x));
    r = hn::IfThenElse(hn::Lt(x, hn::Zero(df)), invalid, r);
    r = hn::IfThenElse(hn::IsInf(x), hn::Set(df, HUGE_VALF), r);
    return hn::IfThenElse(hn::IsNaN(x), hn::Mul(x, x), r);
}

// x^y for one exponent over FloatLanes, in two steps run as separate passes over a chunk, so
// that each loop is short and its iterations overlap: Log stores y log2 x (Lanes(df) doubles),
// Exp raises 2 to it. The two serve vectors whose lanes are all positive and normal with
// |y log2 x| safely below 126 (bits from `lo`, less than `span` above it); Every takes the rest.
template <bool kFused, class D>
struct PowerSteps {
    hn::Vec<D> y;
    hn::Vec<hn::RebindToUnsigned<FloatLanes<D>>> lo, span;

    // Whether every lane is on the fast path; the logarithms are stored either way.
    HWY_INLINE bool Log(hn::Vec<FloatLanes<D>> x, double* logs) const {
        const D d;
        const FloatLanes<D> df;
        const hn::RebindToUnsigned<decltype(df)> du;
        const auto ix = hn::BitCast(du, x);
        hn::Vec<D> ylogx[kParts];
        YLog2Parts<kFused>(d, Reduce(df, ix), y, ylogx);
        for (size_t p = 0; p < kParts; ++p) hn::Store(ylogx[p], d, logs + p * hn::Lanes(d));
        return hn::AllTrue(du, hn::Lt(hn::Sub(ix, lo), span));
    }

    HWY_INLINE hn::Vec<FloatLanes<D>> Exp(const double* logs) const {
        const D d;
        const hn::Rebind<float, D> dh;
        hn::Vec<D> ylogx[kParts], e[kParts];
        for (size_t p = 0; p < kParts; ++p) ylogx[p] = hn::Load(d, logs + p * hn::Lanes(d));
        Exp2Parts<kFused>(d, ylogx, e);
        hn::Vec<decltype(dh)> parts[kParts];
        for (size_t p = 0; p < kParts; ++p) parts[p] = hn::DemoteTo(dh, e[p]);
        return Joined(d, parts);
    }

    HWY_INLINE hn::Vec<FloatLanes<D>> Every(hn::Vec<FloatLanes<D>> x) const { return EveryCase<kFused>(D(), x, y); }
};

template <bool kFused, class D>
PowerSteps<kFused, D> PowerFor(D d, float y) {
    const hn::RebindToUnsigned<FloatLanes<D>> du;
    const Powf::FastBits bits = Powf::FastBitsFor(y);
    return {hn::Set(d, static_cast<double>(y)), hn::Set(du, bits.lo), hn::Set(du, bits.span)};
}

// Floats per chunk: a chunk's logarithms and intermediate values stay in the first-level cache.
constexpr size_t kChunk = 512;

// Whole vectors from `in`, a chunk at a time, then the last partial one from a copy padded with
// 0.5 (in every domain). chunk(in, out, vectors, toScalar) answers whole vectors (in may be
// out) but those where a lane left the vector domain, which it marks and leaves unwritten;
// `scalar` (index) answers every cell of those.
template <class DF, class Chunk, class Scalar>
HWY_INLINE void ForCells(DF df, const float* in, float* out, size_t n, const Chunk& chunk, Scalar&& scalar) {
    const size_t N = hn::Lanes(df);
    uint8_t toScalar[kChunk];
    size_t i = 0;
    while (i + N <= n) {
        const size_t vectors = HWY_MIN((n - i) / N, kChunk / N);
        chunk(in + i, out + i, vectors, toScalar);
        for (size_t v = 0; v < vectors; ++v) {
            if (!toScalar[v]) continue;
            for (size_t j = i + v * N; j < i + (v + 1) * N; ++j) out[j] = scalar(j);
        }
        i += vectors * N;
    }
    if (i == n) return;
    HWY_ALIGN float lanes[kMaxLanes];
    const size_t rest = n - i;
    for (size_t j = 0; j < N; ++j) lanes[j] = j < rest ? in[i + j] : 0.5f;
    chunk(lanes, lanes, 1, toScalar);
    if (toScalar[0]) {
        for (size_t j = 0; j < rest; ++j) out[i + j] = scalar(i + j);
        return;
    }
    std::memcpy(out + i, lanes, rest * sizeof(float));
}

}  // namespace HWY_NAMESPACE
}  // namespace Brisel::BiasGainKernels
HWY_AFTER_NAMESPACE();

// The scalar steps, shared by every target's lanes that leave the vector domain.
#ifndef BRISEL_BIASGAIN_SCALAR_ONCE
#define BRISEL_BIASGAIN_SCALAR_ONCE
namespace Brisel::BiasGainKernels::Scalar {

// x^k, with the power skipped for k = 1, where it is x exactly; a NaN still goes through
// the power, which sets its sign and quiet bit its own way.
template <bool unit>
inline float PowerOf(float x, float k) {
    return unit && x == x ? x : std::pow(x, k);
}

template <bool unitK1, bool unitK2>
inline float Map(float v, float k1, float k2) {
    const float b = PowerOf<unitK1>(v, k1);
    if (b < 0.5f) return PowerOf<unitK2>(2.0f * b, k2) * 0.5f;
    return 1.0f - PowerOf<unitK2>(2.0f - 2.0f * b, k2) * 0.5f;
}

} // namespace Brisel::BiasGainKernels::Scalar
#endif

HWY_BEFORE_NAMESPACE();
namespace Brisel::BiasGainKernels {
namespace HWY_NAMESPACE {

template <class DF>
HWY_INLINE hn::Mask<DF> Kept(DF df, hn::Vec<DF> x, bool wholeExponent) {
    return wholeExponent ? InDomain(df, x) : hn::FirstN(df, hn::Lanes(df));
}

// The chunks ForCells runs: each step a pass over the chunk's vectors.
template <bool kFused, class D>
struct PowerChunk {
    PowerSteps<kFused, D> power;
    bool whole;
    HWY_NOINLINE void operator()(const float* in, float* out, size_t vectors, uint8_t* toScalar) const {
        const FloatLanes<D> df;
        const size_t N = hn::Lanes(df);
        HWY_ALIGN double logs[kChunk];
        uint8_t fast[kChunk];
        for (size_t v = 0; v < vectors; ++v) {
            const auto x = hn::LoadU(df, in + v * N);
            toScalar[v] = !hn::AllTrue(df, Kept(df, x, whole));
            fast[v] = power.Log(x, logs + v * N);
        }
        for (size_t v = 0; v < vectors; ++v) {
            if (toScalar[v]) continue;
            const auto r = fast[v] ? power.Exp(logs + v * N) : power.Every(hn::LoadU(df, in + v * N));
            hn::StoreU(r, df, out + v * N);
        }
    }
};

// Bias then gain as Scalar::Map takes them: b = v^k1; a = 2b below one half, 2 - 2b from it;
// the gain's power of a halved, or taken from 1.
template <bool kFused, bool unitK1, bool unitK2, class D>
struct CurveChunk {
    PowerSteps<kFused, D> bias, gain;
    bool whole1, whole2;
    HWY_NOINLINE void operator()(const float* in, float* out, size_t vectors, uint8_t* toScalar) const {
        const FloatLanes<D> df;
        const size_t N = hn::Lanes(df);
        const auto half = hn::Set(df, 0.5f), two = hn::Set(df, 2.0f);
        HWY_ALIGN double logs[kChunk];
        HWY_ALIGN float bs[kChunk], as[kChunk];
        uint8_t fast[kChunk];
        if (!unitK1) {
            for (size_t v = 0; v < vectors; ++v) fast[v] = bias.Log(hn::LoadU(df, in + v * N), logs + v * N);
        }
        for (size_t v = 0; v < vectors; ++v) {
            const auto x = hn::LoadU(df, in + v * N);
            const auto b = unitK1 ? Unit(df, x) : fast[v] ? bias.Exp(logs + v * N) : bias.Every(x);
            const auto twice = hn::Mul(two, b);
            const auto a = hn::IfThenElse(hn::Lt(b, half), twice, hn::Sub(two, twice));
            hn::Store(b, df, bs + v * N);
            hn::Store(a, df, as + v * N);
            toScalar[v] = !hn::AllTrue(df, hn::And(Kept(df, x, !unitK1 && whole1), Kept(df, a, !unitK2 && whole2)));
        }
        if (!unitK2) {
            for (size_t v = 0; v < vectors; ++v) fast[v] = gain.Log(hn::Load(df, as + v * N), logs + v * N);
        }
        for (size_t v = 0; v < vectors; ++v) {
            if (toScalar[v]) continue;
            const auto a = hn::Load(df, as + v * N);
            const auto p = unitK2 ? Unit(df, a) : fast[v] ? gain.Exp(logs + v * N) : gain.Every(a);
            const auto halved = hn::Mul(p, half);
            const auto b = hn::Load(df, bs + v * N);
            hn::StoreU(hn::IfThenElse(hn::Lt(b, half), halved, hn::Sub(hn::Set(df, 1.0f), halved)), df, out + v * N);
        }
    }
};

bool Whole(float y) { return std::trunc(y) == y; }

template <bool kFused>
void PowerCellsAs(const float* in, float* out, size_t n, float y) {
    using D = hn::ScalableTag<double>;
    const PowerChunk<kFused, D> chunk{PowerFor<kFused>(D(), y), Whole(y)};
    ForCells(FloatLanes<D>(), in, out, n, chunk, [&](size_t i) { return std::pow(in[i], y); });
}

template <bool kFused, bool unitK1, bool unitK2>
void CurveCellsAs(const float* in, float* out, size_t n, float k1, float k2) {
    using D = hn::ScalableTag<double>;
    const CurveChunk<kFused, unitK1, unitK2, D> chunk{PowerFor<kFused>(D(), k1), PowerFor<kFused>(D(), k2), Whole(k1),
                                                      Whole(k2)};
    ForCells(FloatLanes<D>(), in, out, n, chunk,
             [&](size_t i) { return Scalar::Map<unitK1, unitK2>(in[i], k1, k2); });
}

template <bool kFused>
void CurveCellsWith(const float* in, float* out, size_t n, float k1, float k2) {
    const bool unit1 = k1 == 1.0f, unit2 = k2 == 1.0f;
    if (unit1 && unit2) CurveCellsAs<kFused, true, true>(in, out, n, k1, k2);
    else if (unit1) CurveCellsAs<kFused, true, false>(in, out, n, k1, k2);
    else if (unit2) CurveCellsAs<kFused, false, true>(in, out, n, k1, k2);
    else CurveCellsAs<kFused, false, false>(in, out, n, k1, k2);
}

bool NativeFma() { return HWY_NATIVE_FMA != 0; }

void PowerCells(const float* in, float* out, size_t n, float y, bool fused) {
    if (fused) PowerCellsAs<HWY_NATIVE_FMA != 0>(in, out, n, y);
    else PowerCellsAs<false>(in, out, n, y);
}

void CurveCells(const float* in, float* out, size_t n, float k1, float k2, bool fused) {
    if (fused) CurveCellsWith<HWY_NATIVE_FMA != 0>(in, out, n, k1, k2);
    else CurveCellsWith<false>(in, out, n, k1, k2);
}

}  // namespace HWY_NAMESPACE
}  // namespace Brisel::BiasGainKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Brisel::BiasGainKernels {

HWY_EXPORT(NativeFma);
HWY_EXPORT(PowerCells);
HWY_EXPORT(CurveCells);

namespace {

// Pairs on which the library's two builds of powf round apart (the fused one first, as
// found on glibc 2.36), and pairs that cover the power's branches: subnormal x, results
// near and below the smallest subnormal, overflow, x negative, infinite or NaN.
struct ProbeCase {
    float x, y;
};
constexpr ProbeCase kProbes[] = {
    {0x1.2e7478p-2f, 0x1.5414e8p+3f}, {0x1.57db9ap-2f, 0x1.7f7f5p+1f}, {0x1.3c1006p-1f, 0x1.5a0facp+2f},
    {0x1.67a784p-2f, 0x1.309a22p+3f}, {0x1.e61c54p-1f, 0x1.219942p+3f}, {0x1.30eeaep-1f, 0x1.750846p-1f},
    {0x1.a25b7ep-1f, 0x1.4f4856p+3f}, {0x1.8f55p-1f, 0x1.0d0108p+3f},   {0x1.ec9a74p-1f, 0x1.51230ap+3f},
    {0x1p-140f, 0.5f},                {0x1.8p-130f, 0.97f},             {0x1p-14f, 10.6f},
    {0x1p-14f, 10.7f},                {0.3f, 1.7369655f},               {0.999f, 0.00072f},
    {1.0f, 3.5f},                     {3.0e9f, 4.0f},                   {1.0e20f, 6.4f},
    {-0.5f, 1.7369655f},              {-0.0f, 0.3f},                    {-HUGE_VALF, 0.3f},
    {-NAN, 0.3f},
};

bool Matches(PowerForm form) {
    for (const ProbeCase& c : kProbes) {
        float got = 0.0f;
        HWY_DYNAMIC_DISPATCH(PowerCells)(&c.x, &got, 1, c.y, form == PowerForm::Fused);
        const float want = std::pow(c.x, c.y);
        if (std::memcmp(&got, &want, sizeof got) != 0) return false;
    }
    return true;
}

PowerForm Probe() {
    if (Supports(PowerForm::Fused) && Matches(PowerForm::Fused)) return PowerForm::Fused;
    if (Matches(PowerForm::Rounded)) return PowerForm::Rounded;
    return PowerForm::Scalar;
}

// The vector power is written for exponents that are positive and finite.
bool VectorExponent(float y) { return y > 0.0f && y < HUGE_VALF; }

template <bool unitK1, bool unitK2>
void ScalarCurve(const float* in, float* out, size_t n, float k1, float k2) {
    for (size_t i = 0; i < n; ++i) out[i] = Scalar::Map<unitK1, unitK2>(in[i], k1, k2);
}

std::atomic<int> forced{-1};

PowerForm Chosen() {
    const int f = forced.load(std::memory_order_relaxed);
    return f < 0 ? ActiveForm() : static_cast<PowerForm>(f);
}

} // namespace

PowerForm ActiveForm() {
    static const PowerForm form = Probe();
    return form;
}

bool Supports(PowerForm form) {
    return form != PowerForm::Fused || HWY_DYNAMIC_DISPATCH(NativeFma)();
}

ForcedForm::ForcedForm(PowerForm form) : previous(forced.exchange(static_cast<int>(form))) {}
ForcedForm::~ForcedForm() { forced.store(previous); }

void Power(const float* in, float* out, size_t n, float y, PowerForm form) {
    if (form == PowerForm::Scalar || !Supports(form) || !VectorExponent(y)) {
        for (size_t i = 0; i < n; ++i) out[i] = std::pow(in[i], y);
        return;
    }
    HWY_DYNAMIC_DISPATCH(PowerCells)(in, out, n, y, form == PowerForm::Fused);
}

void Power(const float* in, float* out, size_t n, float y) { Power(in, out, n, y, Chosen()); }

void Curve(const float* in, float* out, size_t n, float k1, float k2, PowerForm form) {
    if (form != PowerForm::Scalar && Supports(form) && VectorExponent(k1) && VectorExponent(k2)) {
        HWY_DYNAMIC_DISPATCH(CurveCells)(in, out, n, k1, k2, form == PowerForm::Fused);
        return;
    }
    const bool unit1 = k1 == 1.0f, unit2 = k2 == 1.0f;
    if (unit1 && unit2) ScalarCurve<true, true>(in, out, n, k1, k2);
    else if (unit1) ScalarCurve<true, false>(in, out, n, k1, k2);
    else if (unit2) ScalarCurve<false, true>(in, out, n, k1, k2);
    else ScalarCurve<false, false>(in, out, n, k1, k2);
}

void Curve(const float* in, float* out, size_t n, float k1, float k2) { Curve(in, out, n, k1, k2, Chosen()); }

float CurveValue(float v, float k1, float k2) {
    const bool unit1 = k1 == 1.0f, unit2 = k2 == 1.0f;
    if (unit1 && unit2) return Scalar::Map<true, true>(v, k1, k2);
    if (unit1) return Scalar::Map<true, false>(v, k1, k2);
    if (unit2) return Scalar::Map<false, true>(v, k1, k2);
    return Scalar::Map<false, false>(v, k1, k2);
}

} // namespace Brisel::BiasGainKernels
#endif
