// Compiled once per vector target (hwy/foreach_target.h re-includes this file); built without
// fused multiply-adds, as the scalar code is.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/basic/devices/EqualizerKernels.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include <cstring>
#include <limits>

#include "plugins/basic/devices/EqualizerKernels.h"

HWY_BEFORE_NAMESPACE();
namespace Brisel::EqualizerKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr size_t kMaxLanes = 64;   // room for the widest vector of floats

// The bin of scaled = v × 255 as HeightBin finds it: trunc(scaled) limited to 0 .. 255, NaN
// and scaled ≤ 0 in bin 0 (+0); as a float.
template <class D>
HWY_INLINE hn::Vec<D> BinOfScaled(D d, hn::Vec<D> scaled) {
#if HWY_ARCH_X86
    // x86's max (and the emulated one) answers its second operand, +0, for NaN and -0.
    return hn::Min(hn::Trunc(hn::Max(scaled, hn::Zero(d))), hn::Set(d, 255.0f));
#else
    return hn::IfThenElseZero(hn::Gt(scaled, hn::Zero(d)), hn::Min(hn::Trunc(scaled), hn::Set(d, 255.0f)));
#endif
}

template <class D>
HWY_INLINE hn::Vec<D> BinOf(D d, hn::Vec<D> v) {
    return BinOfScaled(d, hn::Mul(v, hn::Set(d, 255.0f)));
}

// A whole float bin as an integer: 2^23 + k holds k in its low mantissa bits, with none of the
// range checks of a general conversion.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToSigned<D>> BinIndex(D d, hn::Vec<D> k) {
    const hn::RebindToSigned<D> di;
    return hn::Sub(hn::BitCast(di, hn::Add(k, hn::Set(d, 8388608.0f))), hn::Set(di, 0x4B000000));
}

// table[index] and table[index + 1] per lane, `cells` the N heights of the lanes. Neighbouring
// cells mostly fall into nearby bins: when every lane's bin lies in a window of N (else 2N)
// bins from about the lower bin of the first and the last cell (found from the heights, beside
// the vector work), both come from that window held in registers (table lookups within
// vectors); only vectors of scattered bins gather.
template <class D, class VI>
HWY_INLINE void BinValues(D d, const float* table, const float* cells, VI index, hn::Vec<D>& low, hn::Vec<D>& high) {
    const hn::RebindToSigned<D> di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    // The window reads table[base .. base + 2N], within the 257 values for any vector width
    // (NaN and heights below 0 start it at 0).
    const float limit = static_cast<float>(256 - 2 * N);
    float guess = (cells[0] < cells[N - 1] ? cells[0] : cells[N - 1]) * 255.0f;
    guess = guess > 0.0f ? guess : 0.0f;
    guess = guess < limit ? guess : limit;
    const int32_t base = static_cast<int32_t>(guess);
    const auto at = hn::Sub(index, hn::Set(di, base));
    const float* w = table + base;
    // Every lane in 0 .. N - 1 (neither at nor N - 1 - at has its sign bit set): one vector
    // of the window each.
    if (hn::AllFalse(di, hn::Lt(hn::Or(at, hn::Sub(hn::Set(di, N - 1), at)), hn::Zero(di)))) {
        const auto lanes = hn::IndicesFromVec(d, at);
        low = hn::TableLookupLanes(hn::LoadU(d, w), lanes);
        high = hn::TableLookupLanes(hn::LoadU(d, w + 1), lanes);
        return;
    }
    // Every lane in 0 .. 2N - 1.
    if (hn::AllFalse(di, hn::Lt(hn::Or(at, hn::Sub(hn::Set(di, 2 * N - 1), at)), hn::Zero(di)))) {
        const auto lanes = hn::IndicesFromVec(d, hn::And(at, hn::Set(di, N - 1)));
        const auto upper = hn::RebindMask(d, hn::Gt(at, hn::Set(di, N - 1)));
        low = hn::IfThenElse(upper, hn::TableLookupLanes(hn::LoadU(d, w + N), lanes), hn::TableLookupLanes(hn::LoadU(d, w), lanes));
        high = hn::IfThenElse(upper, hn::TableLookupLanes(hn::LoadU(d, w + N + 1), lanes),
                              hn::TableLookupLanes(hn::LoadU(d, w + 1), lanes));
        return;
    }
    low = hn::GatherIndex(d, table, index);
    high = hn::GatherIndex(d, table + 1, index);
}

// TransferTable's value: (1 - f) L(k) + f L(k + 1) with k the bin and f = v × 255 - k.
template <class D>
HWY_INLINE hn::Vec<D> Transfer(D d, const float* table, const float* cells, hn::Vec<D> v) {
    const auto scaled = hn::Mul(v, hn::Set(d, 255.0f));
    const auto k = BinOfScaled(d, scaled);
    const auto f = hn::Sub(scaled, k);
    hn::Vec<D> low, high;
    BinValues(d, table, cells, BinIndex(d, k), low, high);
    return hn::Add(hn::Mul(hn::Sub(hn::Set(d, 1.0f), f), low), hn::Mul(f, high));
}

// The lowest and highest number among the lanes seen (lo and hi start at +inf and -inf), NaNs
// left out: lanes of no number keep the infinities, so none was seen when the lowest ends above
// the highest.
template <class D>
HWY_INLINE void AddNumbers(D d, hn::Vec<D> v, hn::Vec<D>& lo, hn::Vec<D>& hi) {
    const auto nan = hn::IsNaN(v);
    lo = hn::Min(lo, hn::IfThenElse(nan, hn::Set(d, std::numeric_limits<float>::infinity()), v));
    hi = hn::Max(hi, hn::IfThenElse(nan, hn::Set(d, -std::numeric_limits<float>::infinity()), v));
}

// The same for values that are never -0 (where the order of the operands would tell zeros
// apart): x86's min and max (and the emulated ones) answer their second operand when the
// first is NaN.
template <class D>
HWY_INLINE void AddNumbersNotMinusZero(D d, hn::Vec<D> v, hn::Vec<D>& lo, hn::Vec<D>& hi) {
#if HWY_ARCH_X86
    (void)d;
    lo = hn::Min(v, lo);
    hi = hn::Max(v, hi);
#else
    AddNumbers(d, v, lo, hi);
#endif
}

// False (both unchanged) when no lane held a number.
template <class D>
HWY_INLINE bool Answer(D d, hn::Vec<D> lo, hn::Vec<D> hi, float& lowest, float& highest) {
    const float l = hn::GetLane(hn::MinOfLanes(d, lo)), h = hn::GetLane(hn::MaxOfLanes(d, hi));
    if (!(l <= h)) return false;
    lowest = l;
    highest = h;
    return true;
}

// The last part vector of n cells from i on, padded with NaN (neither counted among the
// numbers nor, with its transfer value NaN, among the extremes).
template <class D>
HWY_INLINE hn::Vec<D> LoadRest(D d, const float* in, size_t i, size_t n, float* rest) {
    const size_t N = hn::Lanes(d);
    for (size_t j = 0; j < N; ++j) rest[j] = i + j < n ? in[i + j] : std::numeric_limits<float>::quiet_NaN();
    return hn::Load(d, rest);
}

// The counts, and when `range` the lowest and highest number among the cells (false when
// there is none). The bins of a block of cells are found in vectors and stored, then counted
// one by one into kParts part counts in turn: neighbouring cells mostly share a bin, and an
// increment that waits on the one before it to the same counter would serialise them. The
// parts lie kStride (not 256) counters apart, so that one bin's counters in different parts
// do not share the low bits of their addresses.
template <bool range>
bool Count(const float* cells, size_t n, int32_t* counts, float& lowest, float& highest) {
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const size_t N = hn::Lanes(d);
    constexpr size_t kParts = 8, kStride = 264, kBlock = 256;   // kBlock: a multiple of any N
    static_assert(kBlock % kMaxLanes == 0 && kBlock % kParts == 0, "whole vectors and parts per block");
    alignas(64) int32_t parts[kParts * kStride] = {};
    HWY_ALIGN int32_t bins[kBlock];
    HWY_ALIGN float rest[kMaxLanes];
    auto lo = hn::Set(d, std::numeric_limits<float>::infinity()), hi = hn::Neg(lo);
    for (size_t begin = 0; begin < n; begin += kBlock) {
        const size_t m = n - begin < kBlock ? n - begin : kBlock;
        const float* block = cells + begin;
        size_t j = 0;
        for (; j + N <= m; j += N) {
            const auto v = hn::LoadU(d, block + j);
            hn::Store(BinIndex(d, BinOf(d, v)), di, bins + j);
            if (range) AddNumbers(d, v, lo, hi);
        }
        if (j < m) {
            const auto v = LoadRest(d, block, j, m, rest);
            hn::Store(BinIndex(d, BinOf(d, v)), di, bins + j);
            if (range) AddNumbers(d, v, lo, hi);
        }
        // Two bins per load (whichever half holds which, each goes to a part of its own).
        size_t k = 0;
        for (; k + kParts <= m; k += kParts) {
            uint64_t a, b, c, e;
            std::memcpy(&a, bins + k, 8);
            std::memcpy(&b, bins + k + 2, 8);
            std::memcpy(&c, bins + k + 4, 8);
            std::memcpy(&e, bins + k + 6, 8);
            ++parts[0 * kStride + static_cast<uint32_t>(a)];
            ++parts[1 * kStride + (a >> 32)];
            ++parts[2 * kStride + static_cast<uint32_t>(b)];
            ++parts[3 * kStride + (b >> 32)];
            ++parts[4 * kStride + static_cast<uint32_t>(c)];
            ++parts[5 * kStride + (c >> 32)];
            ++parts[6 * kStride + static_cast<uint32_t>(e)];
            ++parts[7 * kStride + (e >> 32)];
        }
        for (; k < m; ++k) ++parts[bins[k]];
    }
    for (size_t b = 0; b < 256; ++b) {
        int32_t sum = 0;
        for (size_t p = 0; p < kParts; ++p) sum += parts[p * kStride + b];
        counts[b] += sum;
    }
    return range && Answer(d, lo, hi, lowest, highest);
}

void CountBins(const float* cells, size_t n, int32_t* counts) {
    float unused = 0.0f;
    Count<false>(cells, n, counts, unused, unused);
}

bool CountBinsAndRange(const float* cells, size_t n, int32_t* counts, float& lowest, float& highest) {
    return Count<true>(cells, n, counts, lowest, highest);
}

// The stretch S after the transfer: with a sample to its extremes and clamped to 0 .. 1 (NaN
// to 1), else to the extremes of the cells' own transfer values (0 when they are one).
enum class StretchForm { kOwn, kOwnFlat, kSample, kSampleFlat };

template <StretchForm form, class D>
HWY_INLINE hn::Vec<D> Stretched(D d, hn::Vec<D> t, hn::Vec<D> minimum, hn::Vec<D> range) {
    if constexpr (form == StretchForm::kOwnFlat) return hn::Zero(d);
    if constexpr (form == StretchForm::kOwn) return hn::Div(hn::Sub(t, minimum), range);
    if constexpr (form == StretchForm::kSample) t = hn::Div(hn::Sub(t, minimum), range);
    const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    t = hn::IfThenElse(hn::IsNaN(t), one, t);
    return hn::IfThenElse(hn::Lt(t, zero), zero, hn::IfThenElse(hn::Gt(t, one), one, t));
}

// The mapped cells of the N heights at `cells`, their transfer values' extremes added to lo
// and hi when `track`.
template <StretchForm form, bool track, class D>
HWY_INLINE hn::Vec<D> MapVector(D d, const float* table, const float* cells, hn::Vec<D> keep, hn::Vec<D> weight,
                                hn::Vec<D> minimum, hn::Vec<D> range, hn::Vec<D>& lo, hn::Vec<D>& hi) {
    const auto o = hn::LoadU(d, cells);
    const auto t = Transfer(d, table, cells, o);
    if (track) AddNumbersNotMinusZero(d, t, lo, hi);
    return hn::Add(hn::Mul(keep, o), hn::Mul(weight, Stretched<form>(d, t, minimum, range)));
}

// One pass over n cells: the transfer values, their extremes when `track`, and when `write`
// out[i] = (1 - e) in[i] + e S(T(in[i])). Each vector is read before its cells are written.
template <StretchForm form, bool track, bool write>
bool Map(const float* table, const float* in, float* out, size_t n, float e, const Stretch& s, float& lowest,
         float& highest) {
    const hn::ScalableTag<float> d;
    const size_t N = hn::Lanes(d);
    const auto keep = hn::Set(d, 1.0f - e), weight = hn::Set(d, e);
    const auto minimum = hn::Set(d, s.minimum), range = hn::Set(d, s.maximum - s.minimum);
    auto lo = hn::Set(d, std::numeric_limits<float>::infinity()), hi = hn::Neg(lo);
    size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto r = MapVector<form, track>(d, table, in + i, keep, weight, minimum, range, lo, hi);
        if (write) hn::StoreU(r, d, out + i);
    }
    if (i < n) {
        HWY_ALIGN float rest[kMaxLanes];
        LoadRest(d, in, i, n, rest);
        const auto r = MapVector<form, track>(d, table, rest, keep, weight, minimum, range, lo, hi);
        if (write) {
            hn::Store(r, d, rest);
            std::memcpy(out + i, rest, (n - i) * sizeof(float));
        }
    }
    return track && Answer(d, lo, hi, lowest, highest);
}

template <bool track>
bool EqualizeCells(const float* table, const float* in, float* out, size_t n, float e, const Stretch& s, float& lowest,
                   float& highest) {
    const bool flat = s.maximum == s.minimum;
    if (s.sample) {
        if (flat) return Map<StretchForm::kSampleFlat, track, true>(table, in, out, n, e, s, lowest, highest);
        return Map<StretchForm::kSample, track, true>(table, in, out, n, e, s, lowest, highest);
    }
    if (flat) return Map<StretchForm::kOwnFlat, track, true>(table, in, out, n, e, s, lowest, highest);
    return Map<StretchForm::kOwn, track, true>(table, in, out, n, e, s, lowest, highest);
}

bool TransferExtremes(const float* table, const float* in, size_t n, float& lowest, float& highest) {
    return Map<StretchForm::kOwnFlat, true, false>(table, in, nullptr, n, 0.0f, Stretch{}, lowest, highest);
}

void Equalize(const float* table, const float* in, float* out, size_t n, float e, const Stretch& s) {
    float unused = 0.0f;
    EqualizeCells<false>(table, in, out, n, e, s, unused, unused);
}

bool EqualizeAndExtremes(const float* table, const float* in, float* out, size_t n, float e, const Stretch& s,
                         float& lowest, float& highest) {
    return EqualizeCells<true>(table, in, out, n, e, s, lowest, highest);
}

} // namespace HWY_NAMESPACE
} // namespace Brisel::EqualizerKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Brisel::EqualizerKernels {

HWY_EXPORT(CountBins);
HWY_EXPORT(TransferExtremes);
HWY_EXPORT(Equalize);
HWY_EXPORT(CountBinsAndRange);
HWY_EXPORT(EqualizeAndExtremes);

bool CountBinsAndRange(const float* cells, size_t n, int32_t* counts, float& lowest, float& highest) {
    return HWY_DYNAMIC_DISPATCH(CountBinsAndRange)(cells, n, counts, lowest, highest);
}

bool EqualizeAndExtremes(const float* table, const float* in, float* out, size_t n, float e, const Stretch& stretch,
                         float& lowest, float& highest) {
    return HWY_DYNAMIC_DISPATCH(EqualizeAndExtremes)(table, in, out, n, e, stretch, lowest, highest);
}

void CountBins(const float* cells, size_t n, int32_t* counts) { HWY_DYNAMIC_DISPATCH(CountBins)(cells, n, counts); }

bool TransferExtremes(const float* table, const float* in, size_t n, float& lowest, float& highest) {
    return HWY_DYNAMIC_DISPATCH(TransferExtremes)(table, in, n, lowest, highest);
}

void Equalize(const float* table, const float* in, float* out, size_t n, float e, const Stretch& stretch) {
    HWY_DYNAMIC_DISPATCH(Equalize)(table, in, out, n, e, stretch);
}

} // namespace Brisel::EqualizerKernels
#endif
