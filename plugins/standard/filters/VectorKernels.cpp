// Compiled once per vector target (hwy/foreach_target.h re-includes this file); built without
// fused multiply-adds outside the vector maths, as the scalar kernels are.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugins/standard/filters/VectorKernels.cpp"
#include <hwy/foreach_target.h>   // must come before highway.h

#include <hwy/contrib/math/math-inl.h>
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "plugins/standard/filters/VectorKernels.h"

HWY_BEFORE_NAMESPACE();
namespace Corvex::VectorKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Runs `block(offset, lanes)` over 0 .. n in whole vectors; the last partial vector runs on
// padded copies that `tail` prepares and gives back.
template <class D, class Block, class Tail>
HWY_INLINE void ForBlocks(D d, size_t n, Block&& block, Tail&& tail) {
    const size_t N = hn::Lanes(d);
    size_t i = 0;
    for (; i + N <= n; i += N) block(i);
    if (i < n) tail(i, n - i);
}

// x^e for x in 0..1 and e > 0 (0 for x = 0).
template <class D, class V>
HWY_INLINE V PowUnit(D d, V x, V e) {
    const V p = hn::Exp(d, hn::Mul(e, hn::Log(d, x)));
    return hn::IfThenZeroElse(hn::Le(x, hn::Zero(d)), p);
}

template <class D, class V>
HWY_INLINE V Clamp01(D d, V v) {
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    // v < 0: 0; v > 1 or NaN: 1.
    const V low = hn::IfThenElse(hn::Lt(v, zero), zero, v);
    return hn::IfThenElse(hn::Le(low, one), low, one);
}

template <class D>
HWY_INLINE hn::Vec<D> TerraceCells(D d, hn::Vec<D> v, hn::Vec<D> m, float levels, int layers, float exponent,
                                   bool smooth) {
    using V = hn::Vec<D>;
    const V half = hn::Set(d, 0.5f), one = hn::Set(d, 1.0f), two = hn::Set(d, 2.0f), e0 = hn::Set(d, exponent);
    V e = hn::Mul(hn::Add(hn::Mul(m, hn::Set(d, 1.5f)), half), hn::Set(d, levels));
    for (int layer = 0; layer < layers; ++layer) {
        const V ev = hn::Mul(e, v);
        const V whole = hn::Trunc(ev);
        // modf: an infinite product has the fraction 0.
        const V t = hn::IfThenZeroElse(hn::IsInf(ev), hn::Sub(ev, whole));
        // A negative fraction is shaped as its mirror image.
        const V a = hn::Abs(t);
        V s;
        if (!smooth) {
            s = PowUnit(d, a, e0);
        } else {
            const auto lower = hn::Lt(a, half);
            const V base = hn::IfThenElse(lower, hn::Mul(two, a), hn::Sub(two, hn::Mul(two, a)));
            const V p = hn::Div(PowUnit(d, base, e0), two);
            s = hn::IfThenElse(lower, p, hn::Sub(one, p));
        }
        s = hn::IfThenElse(hn::Lt(t, hn::Zero(d)), hn::Neg(s), s);
        v = hn::Mul(hn::Add(whole, s), hn::Div(one, e));
        e = hn::Mul(e, hn::Set(d, 0.6f));
    }
    return Clamp01(d, v);
}

void TerraceRealism(float* cells, const float* modulation, float noModulation, size_t n, float levels, int layers,
                    float exponent, bool smooth) {
    const hn::ScalableTag<float> d;
    const auto run = [&](float* c, const float* m) {
        const auto v = hn::LoadU(d, c);
        const auto mv = m ? hn::LoadU(d, m) : hn::Set(d, noModulation);
        hn::StoreU(TerraceCells(d, v, mv, levels, layers, exponent, smooth), d, c);
    };
    ForBlocks(d, n, [&](size_t i) { run(cells + i, modulation ? modulation + i : nullptr); },
              [&](size_t i, size_t left) {
                  HWY_ALIGN float c[HWY_MAX_BYTES / sizeof(float)] = {};
                  HWY_ALIGN float m[HWY_MAX_BYTES / sizeof(float)] = {};
                  std::copy(cells + i, cells + i + left, c);
                  if (modulation) std::copy(modulation + i, modulation + i + left, m);
                  run(c, modulation ? m : nullptr);
                  std::copy(c, c + left, cells + i);
              });
}

// Doubles to floats as a scalar cast rounds them: magnitudes past the largest float (after
// rounding) become infinities, where some targets' conversions stop at the largest float.
template <class DF, class DD>
HWY_INLINE hn::Vec<DF> DemoteRounded(DF df, DD dd, hn::Vec<DD> v) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
    // cvtpd2ps rounds as the cast does, overflow included.
    (void)dd;
    return hn::DemoteTo(df, v);
#endif
    const auto beyond = hn::Ge(hn::Abs(v), hn::Set(dd, 340282356779733661637539395458142568448.0));   // 2^128 - 2^103
    // The mask crosses to the float lanes as 1 or 0 (masks of unequal lane sizes don't cast).
    const auto beyondF = hn::Eq(hn::DemoteTo(df, hn::IfThenElseZero(beyond, hn::Set(dd, 1.0))), hn::Set(df, 1.0f));
    const auto f = hn::DemoteTo(df, v);
    return hn::IfThenElse(beyondF, hn::CopySign(hn::Set(df, std::numeric_limits<float>::infinity()), f), f);
}

void TerraceSimple(const float* in, float* out, const float* modulation, float noModulation, size_t n, double levels) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const auto run = [&](const float* c, const float* m, float* o) {
        const auto mv = m ? hn::LoadU(df, m) : hn::Set(df, noModulation);
        const auto scaled = hn::Mul(hn::Add(hn::Mul(hn::PromoteTo(dd, mv), hn::Set(dd, 1.5)), hn::Set(dd, 0.5)),
                                    hn::Set(dd, levels));
        const auto levelsHere = DemoteRounded(df, dd, scaled);
        const auto steps = hn::Trunc(hn::Add(hn::PromoteTo(dd, hn::Mul(levelsHere, hn::LoadU(df, c))), hn::Set(dd, 0.5)));
        const auto step = hn::PromoteTo(dd, hn::Div(hn::Set(df, 1.0f), levelsHere));
        hn::StoreU(Clamp01(df, DemoteRounded(df, dd, hn::Mul(steps, step))), df, o);
    };
    ForBlocks(df, n, [&](size_t i) { run(in + i, modulation ? modulation + i : nullptr, out + i); },
              [&](size_t i, size_t left) {
                  HWY_ALIGN float c[HWY_MAX_BYTES / sizeof(float)] = {};
                  HWY_ALIGN float m[HWY_MAX_BYTES / sizeof(float)] = {};
                  std::copy(in + i, in + i + left, c);
                  if (modulation) std::copy(modulation + i, modulation + i + left, m);
                  run(c, modulation ? m : nullptr, c);
                  std::copy(c, c + left, out + i);
              });
}

// The linear band membership of measures (see SelectBandLinear).
template <class D>
struct LinearBand {
    using V = hn::Vec<D>;
    V lo, hi, edge, scale, one;
    bool invert;
    LinearBand(D d, float minimum, float maximum, float falloff, float inverse, bool inv)
        : lo(hn::Set(d, minimum)), hi(hn::Set(d, maximum)), edge(hn::Set(d, falloff)), scale(hn::Set(d, inverse)),
          one(hn::Set(d, 1.0f)), invert(inv) {}
    HWY_INLINE V operator()(D d, V m) const {
        const auto notAbove = hn::Le(m, hi);
        const auto dist = hn::IfThenElse(hn::And(hn::Lt(m, lo), notAbove), hn::Sub(lo, m), hn::Sub(m, hi));
        const auto near = hn::IfThenElseZero(hn::Le(dist, edge), hn::Sub(one, hn::Mul(dist, scale)));
        auto a = hn::IfThenElse(hn::And(hn::Ge(m, lo), notAbove), one, near);
        if (invert) a = hn::Sub(one, a);
        return Clamp01(d, a);
    }
};

void SelectBandLinear(const float* measure, float* out, size_t n, float minimum, float maximum, float falloff,
                      float inverse, bool invert) {
    const hn::ScalableTag<float> d;
    const LinearBand<decltype(d)> band(d, minimum, maximum, falloff, inverse, invert);
    const auto run = [&](const float* c, float* o) { hn::StoreU(band(d, hn::LoadU(d, c)), d, o); };
    ForBlocks(d, n, [&](size_t i) { run(measure + i, out + i); },
              [&](size_t i, size_t left) {
                  HWY_ALIGN float c[HWY_MAX_BYTES / sizeof(float)] = {};
                  std::copy(measure + i, measure + i + left, c);
                  run(c, c);
                  std::copy(c, c + left, out + i);
              });
}

// atan(sqrt(square)) x 2/pi, and that of the gradient (gx, gy): atan(|(gx, gy)|) x 2/pi.
template <class D>
HWY_INLINE hn::Vec<D> SlopeOfSquare(D d, hn::Vec<D> square) {
    return hn::Mul(hn::Atan(d, hn::Sqrt(square)), hn::Set(d, 0.6366203f));   // 2 / pi
}
template <class D>
HWY_INLINE hn::Vec<D> SlopeOf(D d, hn::Vec<D> a, hn::Vec<D> b) {
    return SlopeOfSquare(d, hn::Add(hn::Mul(a, a), hn::Mul(b, b)));
}

void SlopeFromGradient(float* gx, const float* gy, size_t n) {
    const hn::ScalableTag<float> d;
    const auto run = [&](float* x, const float* y) { hn::StoreU(SlopeOf(d, hn::LoadU(d, x), hn::LoadU(d, y)), d, x); };
    ForBlocks(d, n, [&](size_t i) { run(gx + i, gy + i); },
              [&](size_t i, size_t left) {
                  HWY_ALIGN float x[HWY_MAX_BYTES / sizeof(float)] = {};
                  HWY_ALIGN float y[HWY_MAX_BYTES / sizeof(float)] = {};
                  std::copy(gx + i, gx + i + left, x);
                  std::copy(gy + i, gy + i + left, y);
                  run(x, y);
                  std::copy(x, x + left, gx + i);
              });
}

// The interior gradient of cells starting at `row` (central differences along x, `u` - `dn`
// along y, or 0 without `u`), in double as the scalar form, rounded to float.
template <class DD, class DF>
HWY_INLINE void GradientAt(DD dd, DF df, const float* row, const float* u, const float* dn, hn::Vec<DD> k,
                           hn::Vec<DD> ky, hn::Vec<DF>& gx, hn::Vec<DF>& gy) {
    // Halving by a product: the same double as the scalar form's division by 2.
    const auto dx = hn::Mul(hn::Mul(hn::Sub(hn::PromoteTo(dd, hn::LoadU(df, row + 1)), hn::PromoteTo(dd, hn::LoadU(df, row - 1))), k),
                            hn::Set(dd, 0.5));
    gx = DemoteRounded(df, dd, dx);
    if (!u) {
        gy = hn::Zero(df);
        return;
    }
    gy = DemoteRounded(df, dd, hn::Mul(hn::Sub(hn::PromoteTo(dd, hn::LoadU(df, u)), hn::PromoteTo(dd, hn::LoadU(df, dn))), ky));
}

void GradientRow(const float* row, const float* up, const float* down, size_t n, double k, double ky, float* gx,
                 float* gy) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const auto kv = hn::Set(dd, k), kyv = hn::Set(dd, ky);
    // Cells 1 .. n - 2.
    const auto run = [&](const float* r, const float* u, const float* dn, float* ox, float* oy) {
        hn::Vec<decltype(df)> x, y;
        GradientAt(dd, df, r, u, dn, kv, kyv, x, y);
        hn::StoreU(x, df, ox);
        hn::StoreU(y, df, oy);
    };
    if (n < 3) return;
    const size_t m = n - 2;
    ForBlocks(df, m, [&](size_t i) {
        const size_t x = i + 1;
        run(row + x, up ? up + x : nullptr, down ? down + x : nullptr, gx + x, gy + x);
    }, [&](size_t i, size_t left) {
        const size_t x = i + 1;
        // Padded copies of the row around the cells (one cell each side) and of the rows above
        // and below.
        HWY_ALIGN float r[HWY_MAX_BYTES / sizeof(float) + 2] = {};
        HWY_ALIGN float u[HWY_MAX_BYTES / sizeof(float)] = {}, dn[HWY_MAX_BYTES / sizeof(float)] = {};
        HWY_ALIGN float ox[HWY_MAX_BYTES / sizeof(float)] = {}, oy[HWY_MAX_BYTES / sizeof(float)] = {};
        std::copy(row + x - 1, row + x + 1 + left, r);
        if (up) std::copy(up + x, up + x + left, u), std::copy(down + x, down + x + left, dn);
        run(r + 1, up ? u : nullptr, dn, ox, oy);
        std::copy(ox, ox + left, gx + x);
        std::copy(oy, oy + left, gy + x);
    });
}

// GradientAt over a whole vector of floats: each half in double, as the scalar form.
template <class DF>
HWY_INLINE void GradientAtFull(DF df, const float* row, const float* u, const float* dn, double k, double ky,
                               hn::Vec<DF>& gx, hn::Vec<DF>& gy) {
#if HWY_TARGET == HWY_SCALAR
    const hn::Rebind<double, DF> dd;
    GradientAt(dd, df, row, u, dn, hn::Set(dd, k), hn::Set(dd, ky), gx, gy);
#else
    const hn::Half<DF> dh;
    const hn::Repartition<double, DF> dd;
    const auto kv = hn::Set(dd, k), kyv = hn::Set(dd, ky), half = hn::Set(dd, 0.5);
    const auto next = hn::LoadU(df, row + 1), prev = hn::LoadU(df, row - 1);
    const auto dx = [&](hn::Vec<decltype(dh)> a, hn::Vec<decltype(dh)> b) {
        return DemoteRounded(dh, dd, hn::Mul(hn::Mul(hn::Sub(hn::PromoteTo(dd, a), hn::PromoteTo(dd, b)), kv), half));
    };
    gx = hn::Combine(df, dx(hn::UpperHalf(dh, next), hn::UpperHalf(dh, prev)), dx(hn::LowerHalf(dh, next), hn::LowerHalf(dh, prev)));
    if (!u) {
        gy = hn::Zero(df);
        return;
    }
    const auto above = hn::LoadU(df, u), below = hn::LoadU(df, dn);
    const auto dy = [&](hn::Vec<decltype(dh)> a, hn::Vec<decltype(dh)> b) {
        return DemoteRounded(dh, dd, hn::Mul(hn::Sub(hn::PromoteTo(dd, a), hn::PromoteTo(dd, b)), kyv));
    };
    gy = hn::Combine(df, dy(hn::UpperHalf(dh, above), hn::UpperHalf(dh, below)), dy(hn::LowerHalf(dh, above), hn::LowerHalf(dh, below)));
#endif
}

// The squared gradient of GradientAtFull's cells from single-precision differences and scales
// (kx the x scale halved): within 2^-16 of the exact one's relative to it, plus 2^-100, when the
// scales are 0 or within 2^-100 .. 2^100; infinite or NaN where the exact one may overflow.
template <class DF>
HWY_INLINE hn::Vec<DF> SquaredGradientEstimate(DF df, const float* row, const float* u, const float* dn,
                                               hn::Vec<DF> kx, hn::Vec<DF> ky) {
    const auto gx = hn::Mul(hn::Sub(hn::LoadU(df, row + 1), hn::LoadU(df, row - 1)), kx);
    if (!u) return hn::Mul(gx, gx);
    const auto gy = hn::Mul(hn::Sub(hn::LoadU(df, u), hn::LoadU(df, dn)), ky);
    return hn::Add(hn::Mul(gx, gx), hn::Mul(gy, gy));
}

HWY_INLINE bool EstimableScale(double k) {
    const double a = k < 0 ? -k : k;
    return a == 0.0 || (a >= 0x1p-100 && a <= 0x1p100);
}

// The band's value for whole vectors of cells whose squared-gradient estimates lie within its
// bounds (the core's 1 or the far side's 0, inverted when asked), without their slopes.
template <class DF>
struct SettledCells {
    using VF = hn::Vec<DF>;
    VF kx, ky, farBelow, farAbove, coreLow, coreHigh, cap, coreValue, farValue;
    bool on;
    SettledCells(DF df, const SlopeBand* band, double k, double kY, bool hasY)
        : kx(hn::Set(df, static_cast<float>(k / 2))), ky(hn::Set(df, static_cast<float>(kY))),
          farBelow(hn::Set(df, band ? band->farBelow : 0.0f)), farAbove(hn::Set(df, band ? band->farAbove : 0.0f)),
          coreLow(hn::Set(df, band ? band->coreLow : 0.0f)), coreHigh(hn::Set(df, band ? band->coreHigh : 0.0f)),
          cap(hn::Set(df, 0x1p120f)), coreValue(hn::Set(df, band && band->invert ? 0.0f : 1.0f)),
          farValue(hn::Set(df, band && band->invert ? 1.0f : 0.0f)),
          on(band && EstimableScale(k / 2) && (!hasY || EstimableScale(kY))) {}
    // Whether the band reaches down to flat ground with nothing beyond its falloff below: then
    // the core is all estimates up to coreHigh (they are never negative) and farBelow settles none.
    bool fromFlat() const { return hn::GetLane(coreLow) == 0.0f && std::isnan(hn::GetLane(farBelow)); }
    // True with the values in `v` when every lane is settled.
    template <bool kFromFlat = false>
    HWY_INLINE bool operator()(DF df, const float* row, const float* u, const float* dn, VF& v) const {
        const VF s = SquaredGradientEstimate(df, row, u, dn, kx, ky);
        const auto core = kFromFlat ? hn::Le(s, coreHigh) : hn::And(hn::Ge(s, coreLow), hn::Le(s, coreHigh));
        const auto above = hn::And(hn::Ge(s, farAbove), hn::Le(s, cap));
        const auto far = kFromFlat ? above : hn::Or(hn::Le(s, farBelow), above);
        if (!hn::AllTrue(df, hn::Or(core, far))) return false;
        v = hn::IfThenElse(core, coreValue, farValue);
        return true;
    }
};

// Stores the settled vectors from cell x on (aligned to out), up to the last whole one before
// `end`; returns the cell where it stopped: `end`'s vector or the first vector not settled. Kept
// apart so that its loop holds the bounds in registers.
template <bool kHasY, bool kFromFlat, class DF, class Settled>
HWY_NOINLINE size_t StoreSettled(DF df, const Settled& settled, const float* row, const float* up, const float* down,
                                 float* out, size_t x, size_t end) {
    const size_t N = hn::Lanes(df);
    const Settled c = settled;
    for (; x + N <= end; x += N) {
        hn::Vec<DF> v;
        if (!c.template operator()<kFromFlat>(df, row + x, kHasY ? up + x : nullptr, kHasY ? down + x : nullptr, v)) break;
        hn::Store(v, df, out + x);
    }
    return x;
}

void SlopeBandRow(const float* row, const float* up, const float* down, size_t n, double k, double ky,
                  const float* endGx, const float* endGy, const SlopeBand* band, float* out) {
    const hn::ScalableTag<float> df;
    using VF = hn::Vec<decltype(df)>;
    const LinearBand<decltype(df)> linear(df, band ? band->minimum : 0.0f, band ? band->maximum : 0.0f,
                                          band ? band->falloff : 0.0f, band ? band->inverse : 0.0f, band && band->invert);
    const auto finish = [&](VF x, VF y) {
        const auto m = SlopeOf(df, x, y);
        return band ? linear(df, m) : m;
    };
    const auto exact = [&](const float* r, const float* u, const float* dn) {
        VF x, y;
        GradientAtFull(df, r, u, dn, k, ky, x, y);
        return finish(x, y);
    };
    const SettledCells<decltype(df)> settled(df, band, k, ky, up != nullptr);
    const bool fromFlat = settled.on && settled.fromFlat();
    // The interior cells x .. x + N - 1.
    const auto cells = [&](size_t x) {
        const float* u = up ? up + x : nullptr;
        const float* dn = down ? down + x : nullptr;
        VF v;
        if (!settled.on || !settled(df, row + x, u, dn, v)) v = exact(row + x, u, dn);
        return v;
    };
    const size_t N = hn::Lanes(df);
    if (n >= N + 2) {
        // Interior cells 1 .. n - 2: one vector from 1, aligned ones from the first aligned cell
        // after it, and one ending at n - 2 (vectors overlap where they meet, with the same values).
        const size_t end = n - 1;
        const size_t misaligned = (reinterpret_cast<uintptr_t>(out + 1) / sizeof(float)) % N;
        size_t x = misaligned ? 1 + N - misaligned : 1;
        if (x > 1) hn::StoreU(cells(1), df, out + 1);
        // Vectors left unsettled keep their squared gradients here and take their slopes in
        // batches, the square roots and divisions back to back (one at a time on wide targets).
        constexpr size_t kBatch = HWY_MAX_BYTES <= 64 ? 16 : 1;
        HWY_ALIGN float squares[kBatch * HWY_MAX_BYTES / sizeof(float)];
        size_t at[kBatch], pending = 0;
        const auto slopes = [&] {
            for (size_t j = 0; j < pending; ++j) {
                const VF m = SlopeOfSquare(df, hn::Load(df, squares + j * N));
                hn::Store(band ? linear(df, m) : m, df, out + at[j]);
            }
            pending = 0;
        };
        for (; x + N <= end; x += N) {
            if (settled.on) {
                x = up ? (fromFlat ? StoreSettled<true, true>(df, settled, row, up, down, out, x, end)
                                   : StoreSettled<true, false>(df, settled, row, up, down, out, x, end))
                       : (fromFlat ? StoreSettled<false, true>(df, settled, row, up, down, out, x, end)
                                   : StoreSettled<false, false>(df, settled, row, up, down, out, x, end));
                if (x + N > end) break;
            }
            const float* u = up ? up + x : nullptr;
            const float* dn = down ? down + x : nullptr;
            VF gx, gy;
            GradientAtFull(df, row + x, u, dn, k, ky, gx, gy);
            hn::Store(hn::Add(hn::Mul(gx, gx), hn::Mul(gy, gy)), df, squares + pending * N);
            at[pending++] = x;
            if (pending == kBatch) slopes();
        }
        slopes();
        if (x < end) hn::StoreU(cells(end - N), df, out + end - N);
    } else if (n >= 3) {
        // Fewer interior cells than lanes: padded copies of the row around them (one cell each
        // side) and of the rows above and below.
        const size_t left = n - 2;
        HWY_ALIGN float r[HWY_MAX_BYTES / sizeof(float) + 2] = {};
        HWY_ALIGN float u[HWY_MAX_BYTES / sizeof(float)] = {}, dn[HWY_MAX_BYTES / sizeof(float)] = {};
        HWY_ALIGN float o[HWY_MAX_BYTES / sizeof(float)] = {};
        std::copy(row, row + n, r);
        if (up) std::copy(up + 1, up + 1 + left, u), std::copy(down + 1, down + 1 + left, dn);
        hn::Store(exact(r + 1, up ? u : nullptr, dn), df, o);
        std::copy(o, o + left, out + 1);
    }
    // The end cells, from the gradient the caller took one-sided.
    for (size_t e = 0; e < (n < 2 ? n : 2); ++e) {
        HWY_ALIGN float x[HWY_MAX_BYTES / sizeof(float)] = {}, y[HWY_MAX_BYTES / sizeof(float)] = {};
        x[0] = endGx[e], y[0] = endGy[e];
        hn::Store(finish(hn::Load(df, x), hn::Load(df, y)), df, x);
        out[e == 0 ? 0 : n - 1] = x[0];
    }
}

// The height as a location: below 0 to 0, above 1 and NaN to 1.
template <class D>
HWY_INLINE hn::Vec<D> ClampHeight(D d, hn::Vec<D> x) {
    const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto u = hn::IfThenElse(hn::Gt(zero, x), zero, x);   // keeps a NaN
    return hn::IfThenElse(hn::Lt(u, one), u, one);             // turns it into 1
}

// Colours of n heights through `colour(x, r, g, b)`, stored as r, g, b triples.
template <class D, class Colour>
HWY_INLINE void ColourRow(D d, const float* heights, float* rgb, size_t n, Colour&& colour) {
    const auto run = [&](const float* h, float* out) {
        hn::Vec<D> r, g, b;
        colour(ClampHeight(d, hn::LoadU(d, h)), r, g, b);
        hn::StoreInterleaved3(r, g, b, d, out);
    };
    ForBlocks(d, n, [&](size_t i) { run(heights + i, rgb + 3 * i); },
              [&](size_t i, size_t left) {
                  HWY_ALIGN float h[HWY_MAX_BYTES / sizeof(float)] = {};
                  HWY_ALIGN float out[3 * HWY_MAX_BYTES / sizeof(float)] = {};
                  std::copy(heights + i, heights + i + left, h);
                  run(h, out);
                  std::copy(out, out + 3 * left, rgb + 3 * i);
              });
}

// values[at[i] * stride] for each lane, at[i] in 0 .. count - 1: by selects when there are few
// values (gathers cost more than a handful of them), else by a gather.
constexpr int kFewValues = 16;

template <class D, class VI>
HWY_INLINE hn::Vec<D> Pick(D d, VI at, const float* values, int stride, int count) {
    if (count > kFewValues) return hn::GatherIndex(d, values, hn::Mul(at, hn::Set(hn::RebindToSigned<D>(), stride)));
    const hn::RebindToSigned<D> di;
    auto v = hn::Set(d, values[0]);
    for (int p = 1; p < count; ++p) v = hn::IfThenElse(hn::RebindMask(d, hn::Eq(at, hn::Set(di, p))), hn::Set(d, values[p * stride]), v);
    return v;
}

// The gradient as entries that each give base + delta t, t = (x - from) / width: entry 0 below
// the first key, 1 + p segment p, count + 1 beyond the last active key, count + 2 above the
// last key. The constant entries have delta -0 and t = x + 1 (>= 1), so that they give their
// colour's bits unchanged (any colour but a NaN: the caller keeps those out).
//
// Heights are 0..1 (or -0), so with keys in order only the entries from that of 0 to that of 1
// occur: the tables start at the first of them (`first`), and only the active keys inside
// 0 < location <= 1 (`varyFrom` .. `varyTo`) need comparing.
struct GradientEntries {
    // Whole vectors, so that every table starts aligned, and at least two of them.
    static constexpr int kLanes = static_cast<int>(HWY_MAX_BYTES / sizeof(float));
    static constexpr int kSize = std::max((GradientSegments::kMaxKeys + 3 + kLanes - 1) / kLanes, 2) * kLanes;
    int first = 0, entries = 0;
    int varyFrom = 0, varyTo = 0;
    int32_t start = 1;                    // the entry where no varying key lies at or below x
    bool belowFirst = true, aboveLast = true;   // whether heights reach these cases
    HWY_ALIGN float from[kSize] = {};
    HWY_ALIGN float width[kSize] = {};
    HWY_ALIGN float base[3][kSize] = {};
    HWY_ALIGN float delta[3][kSize] = {};

    explicit GradientEntries(const GradientSegments& g) {
        const auto constant = [&](int e, const float* c) {
            from[e] = -1.0f, width[e] = 1.0f;
            for (int k = 0; k < 3; ++k) base[k][e] = c[k], delta[k][e] = -0.0f;
        };
        constant(0, g.firstColor);
        for (int p = 0; p < g.count; ++p) {
            from[1 + p] = g.fromLocation[p];
            width[1 + p] = g.toLocation[p] - g.fromLocation[p];
            for (int k = 0; k < 3; ++k) {
                base[k][1 + p] = g.fromColor[3 * p + k];
                delta[k][1 + p] = g.toColor[3 * p + k] - g.fromColor[3 * p + k];
            }
        }
        constant(g.count + 1, g.beyond);
        constant(g.count + 2, g.lastColor);
        entries = g.count + 3;
        varyTo = g.count;
        bool ordered = !(g.firstLocation > g.lastLocation);
        for (int j = 0; j < g.count; ++j)
            ordered = ordered && !(g.firstLocation > g.locations[j]) && !(g.locations[j] > g.lastLocation) &&
                      (j == 0 || !(g.locations[j - 1] > g.locations[j]));
        if (!ordered) return;   // every entry, every key compared
        const auto entryOf = [&](float x) {
            if (g.firstLocation > x) return 0;
            if (x > g.lastLocation) return g.count + 2;
            int k = 1;
            for (int j = 0; j < g.count; ++j) k += g.locations[j] <= x ? 1 : 0;
            return k;
        };
        first = entryOf(0.0f);
        entries = entryOf(1.0f) - first + 1;
        belowFirst = g.firstLocation > 0.0f;
        aboveLast = 1.0f > g.lastLocation;
        while (varyFrom < g.count && g.locations[varyFrom] <= 0.0f) ++varyFrom;
        while (varyTo > varyFrom && g.locations[varyTo - 1] > 1.0f) --varyTo;
        start = 1 + varyFrom - first;
        for (float* table : {from, width, base[0], base[1], base[2], delta[0], delta[1], delta[2]})
            std::copy(table + first, table + kSize, table);
    }
};

// How lanes fetch their entry: all the same one, from one 128-bit block of entries, from one
// vector of entries, from two, or by gathers.
enum class EntryFetch { kOne, kBlock, kOneVector, kTwoVectors, kGather };

// The colours of one vector of heights, from h to out.
template <EntryFetch kFetch, class D>
struct GradientCells {
    D d;
    const GradientSegments& g;
    const GradientEntries& e;

    HWY_INLINE void operator()(const float* h, float* out) const {
        const hn::RebindToSigned<D> di;
        const size_t N = hn::Lanes(d);
        const auto x = ClampHeight(d, hn::LoadU(d, h));
        // The entry: 1 + the number of active keys at or below x; above the last key and (taking
        // precedence) below the first their own. Relative to e.first.
        using VI = hn::Vec<decltype(di)>;
        VI k = hn::Set(di, e.start);
        for (int j = e.varyFrom; j < e.varyTo; ++j)
            k = hn::Sub(k, hn::BitCast(di, hn::VecFromMask(d, hn::Le(hn::Set(d, g.locations[j]), x))));
        if (e.aboveLast)
            k = hn::IfThenElse(hn::RebindMask(di, hn::Gt(x, hn::Set(d, g.lastLocation))), hn::Set(di, g.count + 2 - e.first), k);
        if (e.belowFirst) k = hn::IfThenZeroElse(hn::RebindMask(di, hn::Gt(hn::Set(d, g.firstLocation), x)), k);
        // Byte indices of each lane's entry in a block of four.
        const VI bytes = kFetch == EntryFetch::kBlock ? hn::Add(hn::Mul(k, hn::Set(di, 0x04040404)), hn::Set(di, 0x03020100))
                                                      : hn::Zero(di);
        const auto fetch = [&](const float* table) HWY_ATTR {
            if constexpr (kFetch == EntryFetch::kOne) {
                return hn::Set(d, table[0]);
            } else if constexpr (kFetch == EntryFetch::kBlock) {
                return hn::BitCast(d, hn::TableLookupBytes(hn::BitCast(di, hn::LoadDup128(d, table)), bytes));
            } else if constexpr (kFetch == EntryFetch::kOneVector) {
                return hn::TableLookupLanes(hn::Load(d, table), hn::IndicesFromVec(d, k));
            } else if constexpr (kFetch == EntryFetch::kTwoVectors) {
                const VI last = hn::Set(di, static_cast<int32_t>(N - 1));
                const auto low = hn::IndicesFromVec(d, hn::Min(k, last));
                const auto high = hn::IndicesFromVec(d, hn::Max(hn::Sub(hn::Sub(k, last), hn::Set(di, 1)), hn::Zero(di)));
                return hn::IfThenElse(hn::RebindMask(d, hn::Gt(k, last)), hn::TableLookupLanes(hn::Load(d, table + N), high),
                                      hn::TableLookupLanes(hn::Load(d, table), low));
            } else {
                return hn::GatherIndex(d, table, k);
            }
        };
        const auto t = hn::Div(hn::Sub(x, fetch(e.from)), fetch(e.width));
        const auto channel = [&](int c) HWY_ATTR { return hn::Add(fetch(e.base[c]), hn::Mul(fetch(e.delta[c]), t)); };
        hn::StoreInterleaved3(channel(0), channel(1), channel(2), d, out);
    }
};

// A row of cells; with `stream`, from the first cell whose colours start on a vector-aligned
// address, written with streaming stores (past the caches), fenced at the end.
template <EntryFetch kFetch, class D>
HWY_INLINE void GradientRowOf(D d, const GradientSegments& g, const GradientEntries& e, const float* heights, float* rgb,
                              size_t n, bool stream) {
    const GradientCells<kFetch, D> cells{d, g, e};
    const size_t N = hn::Lanes(d);
    // Cells i .. i + count (count <= N) through padded copies.
    const auto padded = [&](size_t i, size_t count) HWY_ATTR {
        HWY_ALIGN float h[HWY_MAX_BYTES / sizeof(float)] = {};
        HWY_ALIGN float out[3 * HWY_MAX_BYTES / sizeof(float)] = {};
        std::copy(heights + i, heights + i + count, h);
        cells(h, out);
        std::copy(out, out + 3 * count, rgb + 3 * i);
    };
    size_t i = 0;
    if (stream) {
        const auto aligned = [&](size_t k) { return reinterpret_cast<uintptr_t>(rgb + 3 * k) % (N * sizeof(float)) == 0; };
        size_t head = 0;
        while (head < N && head < n && !aligned(head)) ++head;
        if (head < n && aligned(head)) {
            if (head > 0) padded(0, head);
            HWY_ALIGN float out[3 * HWY_MAX_BYTES / sizeof(float)];
            for (i = head; i + N <= n; i += N) {
                cells(heights + i, out);
                hn::Stream(hn::Load(d, out), d, rgb + 3 * i);
                hn::Stream(hn::Load(d, out + N), d, rgb + 3 * i + N);
                hn::Stream(hn::Load(d, out + 2 * N), d, rgb + 3 * i + 2 * N);
            }
            hwy::FlushStream();
        }
    }
    for (; i + N <= n; i += N) cells(heights + i, rgb + 3 * i);
    if (i < n) padded(i, n - i);
}

void GradientColors(const GradientSegments& g, const float* heights, float* rgb, size_t n, bool stream) {
    const hn::ScalableTag<float> d;
    const GradientEntries e(g);
    const size_t N = hn::Lanes(d);
    const size_t entries = static_cast<size_t>(e.entries);
    if (entries == 1) GradientRowOf<EntryFetch::kOne>(d, g, e, heights, rgb, n, stream);
    else if (entries <= 4 && N >= 4) GradientRowOf<EntryFetch::kBlock>(d, g, e, heights, rgb, n, stream);
    else if (entries <= N) GradientRowOf<EntryFetch::kOneVector>(d, g, e, heights, rgb, n, stream);
    else if (entries <= 2 * N) GradientRowOf<EntryFetch::kTwoVectors>(d, g, e, heights, rgb, n, stream);
    else GradientRowOf<EntryFetch::kGather>(d, g, e, heights, rgb, n, stream);
}

void TableColors(const float* table, size_t count, const float* heights, float* rgb, size_t n) {
    // Each cell copies its entry whole (four floats, the fourth landing where the next cell's
    // colour starts and then written over): one load and one store per cell, where gathers
    // would fetch the three channels one lane at a time.
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const size_t N = hn::Lanes(d);
    const auto scale = hn::Set(d, static_cast<float>(count - 1));
    HWY_ALIGN int32_t at[HWY_MAX_BYTES / sizeof(float)];
    for (size_t i = 0; i < n; i += N) {
        const size_t m = n - i < N ? n - i : N;
        HWY_ALIGN float h[HWY_MAX_BYTES / sizeof(float)] = {};
        if (m < N) std::copy(heights + i, heights + i + m, h);
        const auto x = ClampHeight(d, hn::LoadU(d, m < N ? h : heights + i));
        hn::Store(hn::ConvertTo(di, hn::Mul(scale, x)), di, at);
        float* out = rgb + 3 * i;
        // The last cell stops at its own three floats.
        const size_t whole = i + m < n ? m : m - 1;
        for (size_t j = 0; j < whole; ++j) std::memcpy(out + 3 * j, table + 4 * static_cast<size_t>(at[j]), 4 * sizeof(float));
        if (whole < m) std::memcpy(out + 3 * whole, table + 4 * static_cast<size_t>(at[whole]), 3 * sizeof(float));
    }
}

void ImportedColors(const float* colors, size_t count, const float* heights, float* rgb, size_t n) {
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const auto steps = hn::Set(d, static_cast<float>(count - 2));
    // Heights 0..1 reach colour pairs i, i + 1 for i up to count - 2.
    const int pairs = count - 1 > static_cast<size_t>(kFewValues) ? kFewValues + 1 : static_cast<int>(count - 1);
    ColourRow(d, heights, rgb, n, [&](hn::Vec<decltype(d)> x, auto& r, auto& g, auto& b) {
        const auto f = hn::Mul(steps, x);
        const auto i = hn::ConvertTo(di, f);
        const auto t = hn::Sub(f, hn::ConvertTo(d, i));
        hn::Vec<decltype(d)>* channels[3] = {&r, &g, &b};
        for (int c = 0; c < 3; ++c) {
            const auto q = Pick(d, i, colors + c, 3, pairs);
            const auto s = Pick(d, i, colors + 3 + c, 3, pairs);
            *channels[c] = hn::Add(q, hn::Mul(hn::Sub(s, q), t));
        }
    });
}

}  // namespace HWY_NAMESPACE
}  // namespace Corvex::VectorKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace Corvex::VectorKernels {

namespace {

// SlopeOf's arctangent times its scale keeps within 1.4e-7 of kSlopeScale x atan(L) for every
// float L on every target tried (each non-negative float checked); the bounds allow kSlopeError.
constexpr double kSlopeScale = 0.6366203f;
constexpr double kSlopeError = 0x1p-18;
constexpr double kHalfPi = 1.57079632679489661923;
// Relative slack for sqrt's rounding and for the estimate (SquaredGradientEstimate), and the
// estimate's absolute slack.
constexpr double kRootSlack = 0x1p-20, kEstimateSlack = 0x1p-16, kEstimateFloor = 0x1p-100;
// Beyond this gradient the tangent is too sensitive to the angle's rounding to bound.
constexpr double kLargestBoundedGradient = 0x1p30;

float FloatAtMost(double bound) {
    const float f = static_cast<float>(bound);
    return static_cast<double>(f) > bound ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}
float FloatAtLeast(double bound) {
    const float f = static_cast<float>(bound);
    return static_cast<double>(f) < bound ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// An estimate at or below this one puts the computed slope at or below `slope`; NaN for none.
float EstimateForSlopeAtMost(double slope) {
    const double angle = (slope - kSlopeError) / kSlopeScale;
    if (!(angle > 0.0)) return SlopeBand::kNone;
    const double t = angle >= kHalfPi ? kLargestBoundedGradient : std::min(std::tan(angle), kLargestBoundedGradient);
    const double s = t * t * (1.0 - kRootSlack);
    return FloatAtMost(s * (1.0 - kEstimateSlack) - kEstimateFloor);
}

// An estimate at or above this one puts the computed slope at or above `slope`; NaN for none.
float EstimateForSlopeAtLeast(double slope) {
    if (std::isnan(slope)) return SlopeBand::kNone;
    if (slope <= 0.0) return 0.0f;   // computed slopes are never negative
    const double angle = (slope + kSlopeError) / kSlopeScale;
    if (!(angle < kHalfPi)) return SlopeBand::kNone;
    const double t = std::tan(angle);
    if (!(t <= kLargestBoundedGradient)) return SlopeBand::kNone;
    const double s = t * t * (1.0 + kRootSlack);
    return FloatAtLeast(s * (1.0 + kEstimateSlack) + kEstimateFloor);
}

} // namespace

SlopeBand SlopeBandFor(float minimum, float maximum, float falloff, float inverse, bool invert) {
    SlopeBand b{minimum, maximum, falloff, inverse, invert};
    const double lo = minimum, hi = maximum, edge = falloff;
    // A slope this far past the falloff has its single-precision distance past it too.
    const double beyond = 0x1p-20 * (1.0 + std::fabs(edge));
    b.farBelow = EstimateForSlopeAtMost(std::min(lo - edge, hi) - beyond);
    b.coreLow = EstimateForSlopeAtLeast(lo);
    b.coreHigh = EstimateForSlopeAtMost(hi);
    b.farAbove = EstimateForSlopeAtLeast(hi + edge + beyond);
    return b;
}

HWY_EXPORT(TerraceRealism);
HWY_EXPORT(TerraceSimple);
HWY_EXPORT(SelectBandLinear);
HWY_EXPORT(SlopeFromGradient);
HWY_EXPORT(GradientRow);
HWY_EXPORT(SlopeBandRow);
HWY_EXPORT(GradientColors);
HWY_EXPORT(TableColors);
HWY_EXPORT(ImportedColors);

void TerraceRealism(float* cells, const float* modulation, float noModulation, size_t n, float levels, int layers,
                    float exponent, bool smooth) {
    HWY_DYNAMIC_DISPATCH(TerraceRealism)(cells, modulation, noModulation, n, levels, layers, exponent, smooth);
}

void TerraceSimple(const float* in, float* out, const float* modulation, float noModulation, size_t n, double levels) {
    HWY_DYNAMIC_DISPATCH(TerraceSimple)(in, out, modulation, noModulation, n, levels);
}

void SelectBandLinear(const float* measure, float* out, size_t n, float minimum, float maximum, float falloff,
                      float inverse, bool invert) {
    HWY_DYNAMIC_DISPATCH(SelectBandLinear)(measure, out, n, minimum, maximum, falloff, inverse, invert);
}

void SlopeFromGradient(float* gx, const float* gy, size_t n) { HWY_DYNAMIC_DISPATCH(SlopeFromGradient)(gx, gy, n); }

void GradientRow(const float* row, const float* up, const float* down, size_t n, double k, double ky, float* gx,
                 float* gy) {
    HWY_DYNAMIC_DISPATCH(GradientRow)(row, up, down, n, k, ky, gx, gy);
}

void SlopeBandRow(const float* row, const float* up, const float* down, size_t n, double k, double ky,
                  const float* endGx, const float* endGy, const SlopeBand* band, float* out) {
    HWY_DYNAMIC_DISPATCH(SlopeBandRow)(row, up, down, n, k, ky, endGx, endGy, band, out);
}

void GradientColors(const GradientSegments& g, const float* heights, float* rgb, size_t n, bool stream) {
    HWY_DYNAMIC_DISPATCH(GradientColors)(g, heights, rgb, n, stream);
}

void TableColors(const float* table, size_t count, const float* heights, float* rgb, size_t n) {
    HWY_DYNAMIC_DISPATCH(TableColors)(table, count, heights, rgb, n);
}

void ImportedColors(const float* colors, size_t count, const float* heights, float* rgb, size_t n) {
    HWY_DYNAMIC_DISPATCH(ImportedColors)(colors, count, heights, rgb, n);
}

} // namespace Corvex::VectorKernels
#endif
