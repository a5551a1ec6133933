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

// The bin as HeightBin: trunc(v × 255) limited to 0 .. 255, NaN and v ≤ 0 in bin 0; as a float.
template <class D>
HWY_INLINE hn::Vec<D> BinOf(D d, hn::Vec<D> v) {
    const auto scaled = hn::Mul(v, hn::Set(d, 255.0f));
    return hn::IfThenElseZero(hn::Gt(scaled, hn::Zero(d)), hn::Min(hn::Trunc(scaled), hn::Set(d, 255.0f)));
}

// table[index] and table[index + 1] per lane. Neighbouring cells mostly fall into nearby bins:
// when every lane's bin lies in a window of 2N bins, both come from that window held in
// registers (table lookups within vectors); only vectors of scattered bins gather.
template <class D, class VI>
HWY_INLINE void BinValues(D d, const float* table, VI index, hn::Vec<D>& low, hn::Vec<D>& high) {
    const hn::RebindToSigned<D> di;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d));
    const int32_t first = hn::GetLane(index), last = hn::ExtractLane(index, static_cast<size_t>(N - 1));
    // The window reads table[base .. base + 2N], within the 257 values for any vector width.
    int32_t base = first < last ? first : last;
    if (base > 256 - 2 * N) base = 256 - 2 * N;
    if (base < 0) base = 0;
    const auto at = hn::Sub(index, hn::Set(di, base));
    if (hn::AllTrue(di, hn::And(hn::Gt(at, hn::Set(di, -1)), hn::Lt(at, hn::Set(di, 2 * N))))) {
        const auto lanes = hn::IndicesFromVec(d, hn::And(at, hn::Set(di, N - 1)));
        const auto upper = hn::RebindMask(d, hn::Gt(at, hn::Set(di, N - 1)));
        const float* w = table + base;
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
HWY_INLINE hn::Vec<D> Transfer(D d, const float* table, hn::Vec<D> v) {
    const hn::RebindToSigned<D> di;
    const auto scaled = hn::Mul(v, hn::Set(d, 255.0f));
    const auto k = hn::IfThenElseZero(hn::Gt(scaled, hn::Zero(d)), hn::Min(hn::Trunc(scaled), hn::Set(d, 255.0f)));
    const auto f = hn::Sub(scaled, k);
    hn::Vec<D> low, high;
    BinValues(d, table, hn::ConvertTo(di, k), low, high);
    return hn::Add(hn::Mul(hn::Sub(hn::Set(d, 1.0f), f), low), hn::Mul(f, high));
}

// block(i, lanes pointer or null): whole vectors from `in`; the last partial one from a copy
// padded with `pad`, whose first `rest` lanes count.
template <class D, class Block>
HWY_INLINE void ForVectors(D d, const float* in, size_t n, float pad, Block&& block) {
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= n; i += N) block(i, hn::LoadU(d, in + i), N);
    if (i < n) {
        HWY_ALIGN float rest[kMaxLanes];
        for (size_t j = 0; j < N; ++j) rest[j] = i + j < n ? in[i + j] : pad;
        block(i, hn::Load(d, rest), n - i);
    }
}

// The counts, and when `range` the lowest and highest number among the cells (false when
// there is none).
template <bool range>
bool Count(const float* cells, size_t n, int32_t* counts, float& lowest, float& highest) {
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    // One part count per lane (up to 16): neighbouring cells mostly share a bin, and an
    // increment that waits on the one before it to the same counter would serialise them.
    constexpr size_t kParts = 16;
    alignas(64) int32_t parts[kParts][256] = {};
    HWY_ALIGN int32_t bins[kMaxLanes];
    const auto inf = hn::Set(d, std::numeric_limits<float>::infinity());
    auto lo = inf, hi = hn::Neg(inf);
    auto any = hn::Zero(d);
    ForVectors(d, cells, n, 0.0f, [&](size_t, hn::Vec<decltype(d)> v, size_t lanes) {
        hn::Store(hn::ConvertTo(di, BinOf(d, v)), di, bins);
        for (size_t j = 0; j < lanes; ++j) ++parts[j % kParts][bins[j]];
        if (range) {
            auto m = hn::Not(hn::IsNaN(v));
            if (lanes < hn::Lanes(d)) m = hn::And(m, hn::FirstN(d, lanes));
            lo = hn::Min(lo, hn::IfThenElse(m, v, inf));
            hi = hn::Max(hi, hn::IfThenElse(m, v, hn::Neg(inf)));
            any = hn::Or(any, hn::VecFromMask(d, m));
        }
    });
    for (int b = 0; b < 256; ++b) {
        int32_t sum = 0;
        for (size_t p = 0; p < kParts; ++p) sum += parts[p][b];
        counts[b] += sum;
    }
    if (!range || hn::AllFalse(d, hn::MaskFromVec(any))) return false;
    lowest = hn::GetLane(hn::MinOfLanes(d, lo));
    highest = hn::GetLane(hn::MaxOfLanes(d, hi));
    return true;
}

void CountBins(const float* cells, size_t n, int32_t* counts) {
    float unused = 0.0f;
    Count<false>(cells, n, counts, unused, unused);
}

bool CountBinsAndRange(const float* cells, size_t n, int32_t* counts, float& lowest, float& highest) {
    return Count<true>(cells, n, counts, lowest, highest);
}

bool TransferExtremes(const float* table, const float* in, size_t n, float& lowest, float& highest) {
    const hn::ScalableTag<float> d;
    const auto inf = hn::Set(d, std::numeric_limits<float>::infinity());
    auto lo = inf, hi = hn::Neg(inf);
    auto any = hn::Zero(d);   // lanes that saw a number: all bits set
    const auto numberMask = [&](hn::Vec<decltype(d)> t, size_t lanes) {
        auto m = hn::Not(hn::IsNaN(t));
        if (lanes < hn::Lanes(d)) m = hn::And(m, hn::FirstN(d, lanes));
        return m;
    };
    ForVectors(d, in, n, 0.0f, [&](size_t, hn::Vec<decltype(d)> v, size_t lanes) {
        const auto t = Transfer(d, table, v);
        const auto m = numberMask(t, lanes);
        lo = hn::Min(lo, hn::IfThenElse(m, t, inf));
        hi = hn::Max(hi, hn::IfThenElse(m, t, hn::Neg(inf)));
        any = hn::Or(any, hn::VecFromMask(d, m));
    });
    if (hn::AllFalse(d, hn::MaskFromVec(any))) return false;
    lowest = hn::GetLane(hn::MinOfLanes(d, lo));
    highest = hn::GetLane(hn::MaxOfLanes(d, hi));
    return true;
}

// Equalize, and when `track` the extremes of the transfer values as TransferExtremes finds them.
template <bool track>
bool EqualizeCells(const float* table, const float* in, float* out, size_t n, float e, const Stretch& s, float& lowest,
                   float& highest) {
    const hn::ScalableTag<float> d;
    const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto keep = hn::Set(d, 1.0f - e), weight = hn::Set(d, e);
    const auto minimum = hn::Set(d, s.minimum), range = hn::Set(d, s.maximum - s.minimum);
    const bool spread = s.maximum != s.minimum;
    const auto stretch = [&](hn::Vec<decltype(d)> t) {
        if (s.sample) {
            if (spread) t = hn::Div(hn::Sub(t, minimum), range);
            t = hn::IfThenElse(hn::IsNaN(t), one, t);
            return hn::IfThenElse(hn::Lt(t, zero), zero, hn::IfThenElse(hn::Gt(t, one), one, t));
        }
        if (!spread) return zero;
        return hn::Div(hn::Sub(t, minimum), range);
    };
    const auto inf = hn::Set(d, std::numeric_limits<float>::infinity());
    auto lo = inf, hi = hn::Neg(inf);
    auto any = hn::Zero(d);
    const size_t N = hn::Lanes(d);
    ForVectors(d, in, n, 0.0f, [&](size_t i, hn::Vec<decltype(d)> o, size_t lanes) {
        const auto t = Transfer(d, table, o);
        if (track) {
            auto m = hn::Not(hn::IsNaN(t));
            if (lanes < N) m = hn::And(m, hn::FirstN(d, lanes));
            lo = hn::Min(lo, hn::IfThenElse(m, t, inf));
            hi = hn::Max(hi, hn::IfThenElse(m, t, hn::Neg(inf)));
            any = hn::Or(any, hn::VecFromMask(d, m));
        }
        const auto r = hn::Add(hn::Mul(keep, o), hn::Mul(weight, stretch(t)));
        if (lanes == N) {
            hn::StoreU(r, d, out + i);
            return;
        }
        HWY_ALIGN float rest[kMaxLanes];
        hn::Store(r, d, rest);
        std::memcpy(out + i, rest, lanes * sizeof(float));
    });
    if (!track || hn::AllFalse(d, hn::MaskFromVec(any))) return false;
    lowest = hn::GetLane(hn::MinOfLanes(d, lo));
    highest = hn::GetLane(hn::MaxOfLanes(d, hi));
    return true;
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
