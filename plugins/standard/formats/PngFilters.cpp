// Compiled once per vector target (hwy/foreach_target.h re-includes this file).
#undef HWY_TARGET_INCLUDE
// Each pass of foreach_target.h includes the file named here again, so this must stay the path of
// this very file.
#define HWY_TARGET_INCLUDE "plugins/standard/formats/PngFilters.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include "plugins/standard/formats/PngFilters.h"

#ifndef TX_PNG_FILTERS_SCALAR
#define TX_PNG_FILTERS_SCALAR
namespace PngFilters::Scalar {

// Picks whichever of a, b and c lies nearest to a + b - c, with ties going to a, then b. With a =
// 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is returned. The int
// arguments let p fall below 0 or rise above 255 without wrapping.
inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// a left, b above, c above-left (0 beyond the row's start).
inline uint8_t Predictor(int type, int a, int b, int c) {
    switch (type) {
    case 1: return uint8_t(a);
    case 2: return uint8_t(b);
    case 3: return uint8_t((a + b) >> 1);
    case 4: return Paeth(a, b, c);
    default: return 0;
    }
}

// Size of a residue read as a signed byte: 255 stands for -1 and counts 1, while 128 counts 128.
inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

// Bytes begin .. end - 1 of the row, added to the five sums.
inline void AddSums(const uint8_t* row, const uint8_t* prev, size_t begin, size_t end, size_t bpp, uint64_t sums[5]) {
    for (size_t i = begin; i < end; ++i) {
        // prev is read for the whole row, so the first row of an image needs a row of zeros there,
        // not a null pointer.
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        for (int type = 0; type < 5; ++type) sums[type] += Magnitude(uint8_t(row[i] - Predictor(type, a, b, c)));
    }
}

// Residues are kept modulo 256, which a decoder undoes by adding the predictor back. out must not
// overlap row, because later bytes still read the original row[i - bpp].
inline void WriteResidues(int type, const uint8_t* row, const uint8_t* prev, size_t begin, size_t end, size_t bpp,
                          uint8_t* out) {
    for (size_t i = begin; i < end; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        out[i] = uint8_t(row[i] - Predictor(type, a, b, c));
    }
}

} // namespace PngFilters::Scalar
#endif

// Code from here to HWY_AFTER_NAMESPACE is compiled for the current target's instruction set. The
// Scalar helpers stay outside, behind their guard, so they are defined once.
HWY_BEFORE_NAMESPACE();
namespace PngFilters {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// x <= y for unsigned lanes, from the operations every target has.
template <class V>
HWY_INLINE auto NotAbove(V x, V y) {
    return hn::Eq(hn::Min(x, y), x);
}

template <class V>
HWY_INLINE V Distance(V x, V y) {
    return hn::Sub(hn::Max(x, y), hn::Min(x, y));
}

// min(v, 256 - v) per byte.
template <class D, class V>
HWY_INLINE V Magnitude(D d, V v) {
    // Zero minus v wraps to 256 - v, and v = 0 stays 0.
    return hn::Min(v, hn::Sub(hn::Zero(d), v));
}

// (a + b) >> 1 without widening: the rounded-up average less the dropped low bit.
template <class D, class V>
HWY_INLINE V AverageDown(D d, V a, V b) {
    // The low bit of a ^ b is set when a + b is odd, the case that was rounded up: 3 and 6 average
    // to 5, less 1 gives 4.
    return hn::Sub(hn::AverageRound(a, b), hn::And(hn::Xor(a, b), hn::Set(d, 1)));
}

// Paeth's predictor in bytes: pa = |b - c|, pb = |a - c| and pc = |(a - c) + (b - c)|, which
// is pa + pb when both differences have one sign and |pa - pb| otherwise. pc is only compared
// with pa and pb, so saturating it at 255 keeps every comparison.
template <class V>
HWY_INLINE V Paeth(V a, V b, V c) {
    const V pa = Distance(b, c), pb = Distance(a, c);
    // The masks agree when b - c and a - c have one sign. If either difference is zero, both
    // formulas below give the same pc, so ties need no care.
    const auto oneSign = hn::Not(hn::Xor(NotAbove(c, b), NotAbove(c, a)));
    const V pc = hn::IfThenElse(oneSign, hn::SaturatedAdd(pa, pb), Distance(pa, pb));
    // The order of these tests must give the same ties as Scalar::Paeth, or the two paths would
    // write different residues.
    const auto takeA = hn::And(NotAbove(pa, pb), NotAbove(pa, pc));
    return hn::IfThenElse(takeA, a, hn::IfThenElse(NotAbove(pb, pc), b, c));
}

void SumsImpl(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint64_t* sums) {
    const hn::ScalableTag<uint8_t> d;
    const hn::Repartition<uint64_t, decltype(d)> d64;
    const size_t N = hn::Lanes(d);
    for (int t = 0; t < 5; ++t) sums[t] = 0;
    // The first bpp bytes have no left neighbour, so they go through the scalar code and the
    // vector loads at i - bpp never start before the row. A row shorter than bpp is handled
    // entirely here.
    const size_t head = bpp < n ? bpp : n;
    Scalar::AddSums(row, prev, 0, head, bpp, sums);
    auto s0 = hn::Zero(d64), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
    size_t i = head;
    for (; i + N <= n; i += N) {
        const auto x = hn::LoadU(d, row + i), b = hn::LoadU(d, prev + i);
        const auto a = hn::LoadU(d, row + i - bpp), c = hn::LoadU(d, prev + i - bpp);
        // SumsOf8 adds each group of eight bytes into a 64-bit lane, so the totals cannot overflow
        // for any real row.
        s0 = hn::Add(s0, hn::SumsOf8(Magnitude(d, x)));
        s1 = hn::Add(s1, hn::SumsOf8(Magnitude(d, hn::Sub(x, a))));
        s2 = hn::Add(s2, hn::SumsOf8(Magnitude(d, hn::Sub(x, b))));
        s3 = hn::Add(s3, hn::SumsOf8(Magnitude(d, hn::Sub(x, AverageDown(d, a, b)))));
        s4 = hn::Add(s4, hn::SumsOf8(Magnitude(d, hn::Sub(x, Paeth(a, b, c)))));
    }
    // Added rather than assigned, since sums already holds the head bytes.
    sums[0] += hn::GetLane(hn::SumOfLanes(d64, s0));
    sums[1] += hn::GetLane(hn::SumOfLanes(d64, s1));
    sums[2] += hn::GetLane(hn::SumOfLanes(d64, s2));
    sums[3] += hn::GetLane(hn::SumOfLanes(d64, s3));
    sums[4] += hn::GetLane(hn::SumOfLanes(d64, s4));
    // The last bytes, fewer than a full vector, are done one by one so that no load passes the end
    // of the row.
    Scalar::AddSums(row, prev, i, n, bpp, sums);
}

// The filter type is a template argument, so the predictor is chosen at compile time and the loop
// carries no branch on it.
template <int type>
HWY_INLINE void ResiduesOf(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
    const hn::ScalableTag<uint8_t> d;
    const size_t N = hn::Lanes(d);
    const size_t head = bpp < n ? bpp : n;
    Scalar::WriteResidues(type, row, prev, 0, head, bpp, out);
    size_t i = head;
    for (; i + N <= n; i += N) {
        const auto x = hn::LoadU(d, row + i);
        hn::Vec<decltype(d)> predictor;
        if constexpr (type == 0) predictor = hn::Zero(d);
        if constexpr (type == 1) predictor = hn::LoadU(d, row + i - bpp);
        if constexpr (type == 2) predictor = hn::LoadU(d, prev + i);
        if constexpr (type == 3) predictor = AverageDown(d, hn::LoadU(d, row + i - bpp), hn::LoadU(d, prev + i));
        if constexpr (type == 4)
            predictor = Paeth(hn::LoadU(d, row + i - bpp), hn::LoadU(d, prev + i), hn::LoadU(d, prev + i - bpp));
        hn::StoreU(hn::Sub(x, predictor), d, out + i);
    }
    Scalar::WriteResidues(type, row, prev, i, n, bpp, out);
}

// Turns the run-time type into the template argument. Anything outside 1 to 4 is treated as type
// 0, as in Scalar::Predictor.
void ResiduesImpl(int type, const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
    switch (type) {
    case 1: return ResiduesOf<1>(row, prev, n, bpp, out);
    case 2: return ResiduesOf<2>(row, prev, n, bpp, out);
    case 3: return ResiduesOf<3>(row, prev, n, bpp, out);
    case 4: return ResiduesOf<4>(row, prev, n, bpp, out);
    default: return ResiduesOf<0>(row, prev, n, bpp, out);
    }
}

} // namespace HWY_NAMESPACE
} // namespace PngFilters
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace PngFilters {

// The export tables hold one entry per compiled target, so they sit under HWY_ONCE with the
// functions that dispatch through them.
HWY_EXPORT(SumsImpl);
HWY_EXPORT(ResiduesImpl);

void Sums(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint64_t sums[5]) {
    HWY_DYNAMIC_DISPATCH(SumsImpl)(row, prev, n, bpp, sums);
}

void Residues(int type, const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(ResiduesImpl)(type, row, prev, n, bpp, out);
}

// Tries all five filters and keeps the one with the smallest sum of residue magnitudes. out needs
// n + 1 bytes: the type, then the residues.
void FilterRow(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
    uint64_t sums[5];
    Sums(row, prev, n, bpp, sums);
    int best = 0;
    // The strict comparison leaves ties with the lowest type: sums of 40, 25, 25, 30 and 28 choose
    // type 1.
    for (int type = 1; type < 5; ++type)
        if (sums[type] < sums[best]) best = type;
    out[0] = uint8_t(best);
    Residues(best, row, prev, n, bpp, out + 1);
}

// The same sums as Sums, by the scalar code alone over the whole row.
void SumsScalar(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint64_t sums[5]) {
    for (int t = 0; t < 5; ++t) sums[t] = 0;
    Scalar::AddSums(row, prev, 0, n, bpp, sums);
}

void ResiduesScalar(int type, const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
    Scalar::WriteResidues(type, row, prev, 0, n, bpp, out);
}

} // namespace PngFilters
#endif
