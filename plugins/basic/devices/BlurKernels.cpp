// Compiled once per vector target (hwy/foreach_target.h re-includes this file); built without
// fused multiply-adds, as the scalar code is.
#undef HWY_TARGET_INCLUDE
// Each inclusion by foreach_target.h passes through here again, hence the #undef before the
// define. The path names this very file as the include search finds it, so it has to change
// whenever the file is moved or renamed.
#define HWY_TARGET_INCLUDE "plugins/basic/devices/BlurKernels.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/highway.h>

#include <cstdint>
#include <vector>

#include "core/packet/CellMath.h"
#include "core/packet/HField.h"
#include "plugins/basic/devices/BlurKernels.h"

// Code up to HWY_AFTER_NAMESPACE is compiled with the instruction set of the current target.
// Helpers used by the kernels belong inside, or they could not be inlined into them.
HWY_BEFORE_NAMESPACE();
namespace Brisel::BlurKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// first + second with `first` as the instruction's first source: of two NaNs the sum keeps
// that one, as the scalar code's instruction does. Compilers swap the operands of an add.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2 && (defined(__GNUC__) || defined(__clang__))
template <class V>
HWY_INLINE V AddInOrder(V first, V second) {
    V out;
    // In this operand order the middle operand is the first source, so `first` sits there. 64-byte
    // vectors take the "v" constraint, which also admits the upper registers of AVX-512.
    if constexpr (sizeof(first.raw) == 64)
        asm("vaddps %2, %1, %0" : "=v"(out.raw) : "v"(first.raw), "0"(second.raw));
    else
        asm("vaddps %2, %1, %0" : "=x"(out.raw) : "x"(first.raw), "0"(second.raw));
    return out;
}
HWY_INLINE float AddInOrder(float first, float second) {
    float out;
    asm("vaddss %2, %1, %0" : "=x"(out) : "x"(first), "0"(second));
    return out;
}
#elif HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3 && (defined(__GNUC__) || defined(__clang__))
template <class V>
HWY_INLINE V AddInOrder(V first, V second) {
    // The two-operand form overwrites its first source with the sum, so `first` is both input and
    // output. It is a by-value copy, and the caller's vector stays as it was.
    asm("addps %1, %0" : "+x"(first.raw) : "x"(second.raw));
    return first;
}
HWY_INLINE float AddInOrder(float first, float second) {
    asm("addss %1, %0" : "+x"(first) : "x"(second));
    return first;
}
#else
template <class V>
HWY_INLINE V AddInOrder(V first, V second) {
    return hn::Add(first, second);
}
HWY_INLINE float AddInOrder(float first, float second) { return first + second; }
#endif

// One output vector (or eight side by side) summed over all rows in registers: each cell is
// loaded once per row and stored once.
template <bool kWeighted, class D>
HWY_INLINE hn::Vec<D> Term(D d, const float* s, const float* weights, size_t t) {
    // `weights` is read only in the weighted build, so the box filter may pass null. The product
    // is rounded here, before the add, and is not fused with it.
    if constexpr (kWeighted)
        return hn::Mul(hn::LoadU(d, s), hn::Set(d, weights[t]));
    else
        return hn::LoadU(d, s);
}

template <bool kWeighted, class D>
HWY_INLINE hn::Vec<D> Finish(D d, hn::Vec<D> sum, float factor) {
    // Weighted sums are finished as they stand; box sums are scaled once at the end. With three
    // rows holding 3, 6 and 9 and a factor of 1/3, the sum 18 becomes 6.
    if constexpr (kWeighted)
        return sum;
    else
        return hn::Mul(sum, hn::Set(d, factor));
}

// Blocks of eight vectors come first, then single vectors, then single floats: with N = 8 and n =
// 77 that is 64, 8 and 5 floats. All three loops add the rows in the same order, since float
// rounding depends on it. Row pointers may repeat, as they do at clamped edges, but `dst` must not
// overlap any row.
template <bool kWeighted>
HWY_INLINE void SumRowsOf(float* HWY_RESTRICT dst, const float* const* rows, size_t count, size_t n,
                          const float* weights, float factor) {
    const hn::ScalableTag<float> d;
    const size_t N = hn::Lanes(d);
    size_t j = 0;
    for (; j + 8 * N <= n; j += 8 * N) {
        auto s0 = hn::Zero(d), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        for (size_t t = 0; t < count; ++t) {
            const float* p = rows[t] + j;
            // The new term goes first and the running sum second, here and in the two loops below;
            // MotionRow does the reverse. Swapping them would change which NaN survives.
            s0 = AddInOrder(Term<kWeighted>(d, p, weights, t), s0);
            s1 = AddInOrder(Term<kWeighted>(d, p + N, weights, t), s1);
            s2 = AddInOrder(Term<kWeighted>(d, p + 2 * N, weights, t), s2);
            s3 = AddInOrder(Term<kWeighted>(d, p + 3 * N, weights, t), s3);
            s4 = AddInOrder(Term<kWeighted>(d, p + 4 * N, weights, t), s4);
            s5 = AddInOrder(Term<kWeighted>(d, p + 5 * N, weights, t), s5);
            s6 = AddInOrder(Term<kWeighted>(d, p + 6 * N, weights, t), s6);
            s7 = AddInOrder(Term<kWeighted>(d, p + 7 * N, weights, t), s7);
        }
        float* o = dst + j;
        hn::StoreU(Finish<kWeighted>(d, s0, factor), d, o);
        hn::StoreU(Finish<kWeighted>(d, s1, factor), d, o + N);
        hn::StoreU(Finish<kWeighted>(d, s2, factor), d, o + 2 * N);
        hn::StoreU(Finish<kWeighted>(d, s3, factor), d, o + 3 * N);
        hn::StoreU(Finish<kWeighted>(d, s4, factor), d, o + 4 * N);
        hn::StoreU(Finish<kWeighted>(d, s5, factor), d, o + 5 * N);
        hn::StoreU(Finish<kWeighted>(d, s6, factor), d, o + 6 * N);
        hn::StoreU(Finish<kWeighted>(d, s7, factor), d, o + 7 * N);
    }
    for (; j + N <= n; j += N) {
        auto sum = hn::Zero(d);
        for (size_t t = 0; t < count; ++t) sum = AddInOrder(Term<kWeighted>(d, rows[t] + j, weights, t), sum);
        hn::StoreU(Finish<kWeighted>(d, sum, factor), d, dst + j);
    }
    // The tail goes float by float, so nothing at or beyond n is read or written and rows need no
    // padding.
    for (; j < n; ++j) {
        float sum = 0.0f;
        for (size_t t = 0; t < count; ++t) sum = AddInOrder(kWeighted ? rows[t][j] * weights[t] : rows[t][j], sum);
        dst[j] = kWeighted ? sum : sum * factor;
    }
}

// The choice between weighted and box is made once per call, which keeps it out of the inner
// loops.
void SumRows(float* dst, const float* const* rows, size_t count, size_t n, const float* weights, float factor) {
    if (weights)
        SumRowsOf<true>(dst, rows, count, n, weights, factor);
    else
        SumRowsOf<false>(dst, rows, count, n, weights, factor);
}

// Works out the row pair and offsets of each tap first, then sums N cells at a time, falling back
// to `cell` for runs that touch the sides.
void MotionRow(const HField& src, float* dst, int y, int r, const float* weights, float cosA, float sinA) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const int N = static_cast<int>(hn::Lanes(df));
    const int w = src.Width(), h = src.Height();
    const float fy = static_cast<float>(y);
    // What GetBilinear computes per tap along y: the same for every cell of the row.
    const size_t taps = static_cast<size_t>(2 * r + 1);
    std::vector<float> dx(taps), ys(taps), fracY(taps);
    std::vector<const float*> row0(taps), row1(taps);
    for (size_t t = 0; t < taps; ++t) {
        const float k = static_cast<float>(static_cast<int>(t) - r);
        dx[t] = k * cosA;
        ys[t] = fy + k * sinA;
        // With y = 10, k = 3 and sinA = 0.5, ys is 11.5, giving rows 11 and 12 and a fraction of
        // 0.5. At the last row both pointers clamp to the same row.
        const int yi = Tellurix::TruncCell(ys[t]);
        fracY[t] = ys[t] - static_cast<float>(yi);
        row0[t] = src.cells + static_cast<size_t>(Tellurix::ClampIndex(yi, h)) * static_cast<size_t>(w);
        row1[t] = src.cells + static_cast<size_t>(Tellurix::ClampIndex(yi + 1, h)) * static_cast<size_t>(w);
    }
    // Cell x the scalar way: GetBilinear tap by tap.
    const auto cell = [&](int x) {
        const float fxs = static_cast<float>(x);
        float sum = 0.0f;
        // Uses the same dx and ys as the vector path, and likewise adds with the sum first, so
        // both paths sample at the same coordinates.
        for (size_t t = 0; t < taps; ++t) sum = AddInOrder(sum, src.GetBilinear(fxs + dx[t], ys[t]) * weights[t]);
        dst[x] = sum;
    };
    const auto iota = hn::Iota(di, 0);
    int x = 0;
    for (; x + N <= w; x += N) {
        const auto xv = hn::Add(iota, hn::Set(di, x));
        const auto fx = hn::ConvertTo(df, xv);
        auto sum = hn::Zero(df);
        size_t t = 0;
        for (; t < taps; ++t) {
            const auto X = hn::Add(fx, hn::Set(df, dx[t]));
            const auto xi = hn::ConvertTo(di, X);   // truncation, as TruncCell inside +-2^30
            // The right neighbours reach column first + N, which must not pass w - 1: with w = 100
            // and N = 8, `first` may be at most 91. The lanes are also compared one by one,
            // because rounding in X can move one into an adjacent column. 64 bits keep first + N
            // from overflowing.
            const int64_t first = static_cast<int64_t>(hn::GetLane(xi));
            // Lane i at column first + i, with its right neighbour inside the row: no clamping.
            // Otherwise the whole run goes the scalar way (no call in this loop keeps the sums
            // in registers).
            if (first < 0 || first + N > w - 1 ||
                !hn::AllTrue(di, hn::Eq(xi, hn::Add(iota, hn::Set(di, static_cast<int32_t>(first))))))
                break;
            const auto fracX = hn::Sub(X, hn::ConvertTo(df, xi));
            const auto fracYv = hn::Set(df, fracY[t]);
            const float* p0 = row0[t] + first;
            const float* p1 = row1[t] + first;
            const auto v00 = hn::LoadU(df, p0), v10 = hn::LoadU(df, p0 + 1);
            const auto v01 = hn::LoadU(df, p1), v11 = hn::LoadU(df, p1 + 1);
            // Interpolates along y on both columns, then along x: corners 10 and 20 on the left,
            // 30 and 40 on the right, with fracY 0.5 and fracX 0.25, give 15, 35 and finally 20.
            // The operand order differs between `lo` and `hi` and decides which NaN is kept, so it
            // should not be evened out.
            const auto lo = AddInOrder(hn::Mul(hn::Sub(v01, v00), fracYv), v00);
            const auto hi = AddInOrder(v10, hn::Mul(hn::Sub(v11, v10), fracYv));
            const auto v = AddInOrder(hn::Mul(hn::Sub(hi, lo), fracX), lo);
            sum = AddInOrder(sum, hn::Mul(v, hn::Set(df, weights[t])));
        }
        // A broken-off tap loop leaves t below taps; its partial sum is dropped and all N cells
        // are computed afresh.
        if (t == taps)
            hn::StoreU(sum, df, dst + x);
        else
            for (int i = 0; i < N; ++i) cell(x + i);
    }
    // Fewer than N cells remain here, or the whole row when it is narrower than one vector.
    for (; x < w; ++x) cell(x);
}

} // namespace HWY_NAMESPACE
} // namespace Brisel::BlurKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Brisel::BlurKernels {

// Builds the table of per-target versions that the dispatch below selects from, so it may be
// compiled only once.
HWY_EXPORT(SumRows);
HWY_EXPORT(MotionRow);

// The entry point for callers outside: it runs the version for the best target this processor
// supports.
void SumRows(float* dst, const float* const* rows, size_t count, size_t n, const float* weights, float factor) {
    HWY_DYNAMIC_DISPATCH(SumRows)(dst, rows, count, n, weights, factor);
}
void MotionRow(const HField& src, float* dst, int y, int r, const float* weights, float cosA, float sinA) {
    HWY_DYNAMIC_DISPATCH(MotionRow)(src, dst, y, r, weights, cosA, sinA);
}

} // namespace Brisel::BlurKernels
#endif
