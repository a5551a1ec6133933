/*
 * Gives layout shapes their common behaviour: blending rendered cells into a target and a mask,
 * the falloff profile, handle drawing, transforms, groups and the base record. For a windowed
 * blend, RenderWindowOf turns a shape's footprint into the cells worth rendering, BlendOutside
 * applies the constant blend to the remaining cells and BlendWindow blends the rendered ones.
 * ShapeBlendState links these steps: Measure fills it from the fields, BlendOutside uses it to
 * skip work that would change nothing, and BlendWindow merges its own findings into it.
 * BlendOutside therefore has to run before BlendWindow for the same shape.
 */
#include "layout/shapes/LayoutShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/io/BinaryStream.h"
#include "layout/LayoutGenerator.h"
#include "layout/draw/LayoutDrawList.h"

const char* ShapeDisplayName(int32_t typeId)
{
    switch (typeId) {
    case kShapeBox: return "Box";
    case kShapeCircle: return "Circle";
    case kShapePolygon: return "Polygon";
    case kShapeLines: return "Lines";
    case kShapeLSystem: return "L-System";
    case kShapeRiver: return "River Dropper";
    case kShapeRubber: return "Rubber Sheet";
    default: return "Shape";
    }
}

std::unique_ptr<ShapeGlobalStorage> ShapeGlobalStorage::Clone() const
{
    auto copy = std::make_unique<ShapeGlobalStorage>();
    copy->counter = counter;
    return copy;
}

void ShapeBounds::Include(float x, float y)
{
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

void ShapeBounds::Include(const ShapeBounds& o)
{
    // Side by side, so that an inverted rectangle (a shape without extent) widens nothing.
    x0 = std::min(x0, o.x0);
    y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
}

// The sine and cosine are taken once, in double, so one object can turn many points by the same
// angle.
PointRotation::PointRotation(float degrees)
{
    const double t = static_cast<double>(degrees) * (3.14159265358979323846 / 180.0);
    c = static_cast<float>(std::cos(t));
    s = static_cast<float>(std::sin(t));
}

FloatPoint RotatePoint(FloatPoint p, float degrees) { return PointRotation(degrees)(p); }

// ---- base behaviour ----

bool LayoutShape::BeginCreate(FloatPoint, int32_t) { return true; }
bool LayoutShape::DragCreate(FloatPoint, int32_t) { return true; }

bool LayoutShape::EndCreate(FloatPoint point, int32_t)
{
    position = point;
    return false;
}

bool LayoutShape::ReleaseHandle(const ShapeHandle&, float) { return false; }
ShapeMenuItem LayoutShape::GetShapeMenuItem(int32_t) const { return {}; }
bool LayoutShape::RunShapeMenuItem(int32_t) { return false; }
int32_t LayoutShape::GetVertexMenuCount(int32_t) const { return 0; }
ShapeMenuItem LayoutShape::GetVertexMenuItem(int32_t, int32_t) const { return {"UNKNWN", MENU_NONE}; }
bool LayoutShape::RunVertexMenuItem(int32_t, int32_t) { return false; }

void LayoutShape::ApplyProperties(const ShapeProperties& p)
{
    if (propertyMask & SP_STRENGTH)
        strength = p.strength;
    if (propertyMask & SP_OPACITY)
        opacity = p.opacity;
    if (propertyMask & SP_BREAKUP)
        breakup = p.breakup;
    // The whole mask value is compared, so if it has several bits they must all be set, unlike in
    // the tests around it.
    if ((propertyMask & SP_FALLOFF_TYPE) == SP_FALLOFF_TYPE)
        SetFalloffType(p.falloff_type);
    SetFalloff(p.falloff);   // never masked; the box clamps it
    // One bit covers both the curve number and the fade. The points of a custom curve are not part
    // of the properties and stay the shape's own.
    if (propertyMask & SP_CURVE) {
        falloff_curve = p.falloff_curve;
        fade = p.fade;
    }
    if (propertyMask & SP_OP)
        op = p.op;
}

void LayoutShape::Assign(const LayoutShape& o)
{
    // Self-assignment must stop here, since memcpy may not be given overlapping buffers.
    if (&o == this)
        return;
    owner = o.owner;
    falloff_curve = o.falloff_curve;
    strength = o.strength;
    opacity = o.opacity;
    breakup = o.breakup;
    enabled = o.enabled;
    locked = o.locked;
    falloff_type = o.falloff_type;
    falloff = o.falloff;
    op = o.op;
    propertyMask = o.propertyMask;
    storage = o.storage;
    std::memcpy(name, o.name, sizeof name);
    position = o.position;
    fade = o.fade;
    curve = o.curve;
    // Only the pointer is copied; the group's member list does not gain the new shape.
    group = o.group;
}

void LayoutShape::SetName(const char* text)
{
    // The buffer is cleared first and the last byte is left out of the copy, so the name stays
    // terminated and no old characters remain behind it in the saved record. A null text gives an
    // empty name. The text must not point into name itself, as it would be wiped before the copy.
    std::memset(name, 0, sizeof name);
    if (text)
        std::strncpy(name, text, kNameSize - 1);
}

float LayoutShape::ApplyFalloffProfile(float v) const
{
    float p;
    // Curves 1 to 3 keep 0 and 1 in place and bend what lies between: v = 0.5 gives 0.125 with
    // curve 1, 0.875 with curve 2 and 0.5 with curve 3, whose two halves meet there. Curve 4 takes
    // the shape's own points and may move the ends as well. Other numbers are linear.
    switch (falloff_curve) {
    case 1: p = v * v * v; break;
    case 2: {
        const float u = 1.0f - v;
        p = 1.0f - u * u * u;
        break;
    }
    case 3:
        if (v < 0.5f) {
            const float t = 2.0f * v;
            p = 0.5f * t * t;
        } else {
            const float t = 2.0f - 2.0f * v;
            p = 1.0f - 0.5f * t * t;
        }
        break;
    case 4: p = curve.Evaluate(v); break;
    default: p = v; break;
    }
    // fade mixes the bent value with the plain one: curve 1 at v = 0.5 with fade 0.5 gives 0.5 *
    // 0.125 + 0.5 * 0.5 = 0.3125.
    return fade * p + (1.0f - fade) * v;
}

namespace {

constexpr uint32_t kCleanLimit = 0x7F800000u;   // the bits of +inf: above are NaN, -0 and negatives
constexpr uint32_t kNegativeZero = 0x80000000u;

// For values without the sign bit, the unsigned order of the bits is the numeric order, and
// patterns with the sign bit lie above +inf. One maximum over a run therefore shows whether it
// held a NaN, a negative or a -0.
uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// What a run of blended cells leaves: the highest bit pattern of each field and whether the
// target holds -0.
struct BlendStats {
    uint32_t targetMax = 0, maskMax = 0;
    bool targetNegativeZero = false;
    void Add(const BlendStats& o)
    {
        targetMax = std::max(targetMax, o.targetMax);
        maskMax = std::max(maskMax, o.maskMax);
        targetNegativeZero = targetNegativeZero || o.targetNegativeZero;
    }
};

// The blend of n cells, target t and mask m, from the shape's values (stride 0: one constant).
template <int Op, bool Alpha>
void BlendRunOp(float* t, float* m, const float* cv, const float* hv, size_t stride, size_t n, float opacity,
                BlendStats& stats)
{
    uint32_t tMax = stats.targetMax, mMax = stats.maskMax;
    bool negZero = stats.targetNegativeZero;
    for (size_t i = 0; i < n; ++i) {
        // Both inputs are scaled by the opacity here, so callers pass unscaled coverage and
        // height. With stride 0, index 0 is read for each cell.
        const float c = opacity * cv[i * stride];
        const float b = opacity * hv[i * stride];
        float x = t[i];
        if constexpr (Alpha) {
            // The height is added without a further factor of c, because it already contains the
            // coverage. Target 10, opacity 1, coverage 0.25 and height 0.25 * 20 = 5 give 0.75 *
            // 10 + 5 = 12.5.
            x = (1.0f - c) * x + b;
        } else if constexpr (Op == SHAPE_OP_MAXIMUM) {
            // Written as a negated comparison so that a NaN in the target gives way to b; x > b is
            // false for NaN. On a tie b is stored, which matters for the sign of zero.
            if (!(x > b))
                x = b;
        } else if constexpr (Op == SHAPE_OP_SUBTRACT) {
            x = x - b;
        } else if constexpr (Op == SHAPE_OP_ADD) {
            x = x + b;
        } else if constexpr (Op == SHAPE_OP_REPLACE) {
            x = b;
        }
        t[i] = x;
        float y = m[i];
        // The mask keeps the larger of its value and the scaled coverage whatever the operation;
        // the negation replaces a NaN here too.
        if (!(y > c))
            y = c;
        m[i] = y;
        const uint32_t xb = Bits(x);
        tMax = std::max(tMax, xb);
        negZero = negZero || xb == kNegativeZero;
        mMax = std::max(mMax, Bits(y));
    }
    stats.targetMax = tMax;
    stats.maskMax = mMax;
    stats.targetNegativeZero = negZero;
}

void BlendRun(int32_t op, int32_t pass, float* t, float* m, const float* cv, const float* hv, size_t stride,
              size_t n, float opacity, BlendStats& stats)
{
    // Pass 2 blends by coverage and ignores the shape's operation. An operation outside the four
    // known ones leaves the target's values alone but still raises the mask.
    if (pass == 2)
        return BlendRunOp<-1, true>(t, m, cv, hv, stride, n, opacity, stats);
    switch (op) {
    case SHAPE_OP_MAXIMUM: return BlendRunOp<SHAPE_OP_MAXIMUM, false>(t, m, cv, hv, stride, n, opacity, stats);
    case SHAPE_OP_SUBTRACT: return BlendRunOp<SHAPE_OP_SUBTRACT, false>(t, m, cv, hv, stride, n, opacity, stats);
    case SHAPE_OP_ADD: return BlendRunOp<SHAPE_OP_ADD, false>(t, m, cv, hv, stride, n, opacity, stats);
    case SHAPE_OP_REPLACE: return BlendRunOp<SHAPE_OP_REPLACE, false>(t, m, cv, hv, stride, n, opacity, stats);
    default: return BlendRunOp<-1, false>(t, m, cv, hv, stride, n, opacity, stats);
    }
}

bool SameGrid(const HField& f, const WorldArea& g, bool needCells)
{
    // Compares the cell counts of the two grids, not their position or extent in the world.
    return f.Width() == g.width && f.Height() == g.height && (!needCells || f.HasCells());
}

} // namespace

void ShapeRenderContext::MeasureBreakup()
{
    breakupMeasured = true;
    const HFieldRef* fields[2] = {&breakupA, &breakupB};
    for (int k = 0; k < 2; ++k) {
        // 0.5 stands for no displacement, as FootprintWindow subtracts 0.5 from the range. A field
        // that is absent or has no cells keeps it.
        breakupLow[k] = breakupHigh[k] = 0.5f;
        const HFieldRef& f = *fields[k];
        if (!f || !f->HasCells() || f->Width() <= 0 || f->Height() <= 0)
            continue;
        const float* c = f->cells;
        const uint64_t n = f->CellCount();
        float lo = c[0], hi = c[0];
        bool finite = true;
        for (uint64_t i = 0; i < n; ++i) {
            const float v = c[i];
            finite = finite && std::isfinite(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // A range with NaN or infinity in it bounds nothing. The flag goes back to false, and
        // FootprintWindow then answers the whole grid while a breakup field is set.
        if (!finite) {
            breakupMeasured = false;
            return;
        }
        breakupLow[k] = lo;
        breakupHigh[k] = hi;
    }
}

// Scans both fields in full to establish what BlendOutside relies on. The target's -0 is tracked
// apart from targetClean because subtracting or adding a zero needs only that fact and tolerates
// negative values. The mask needs no such flag: a -0 there already makes maskClean false. A field
// without cells passes as clean.
void ShapeBlendState::Measure(const HField& target, const HField& mask)
{
    BlendStats s;
    auto scan = [](const HField& f, uint32_t& maxBits, bool* negZero) {
        if (!f.HasCells())
            return;
        const uint64_t n = f.CellCount();
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t b = Bits(f.cells[i]);
            maxBits = std::max(maxBits, b);
            if (negZero && b == kNegativeZero)
                *negZero = true;
        }
    };
    scan(target, s.targetMax, &s.targetNegativeZero);
    scan(mask, s.maskMax, nullptr);
    targetClean = s.targetMax <= kCleanLimit;
    targetNoNegativeZero = !s.targetNegativeZero;
    maskClean = s.maskMax <= kCleanLimit;
}

bool LayoutShape::BlendInto(HField& target, HField& mask, const HField& coverage, const HField& height,
                            int32_t pass) const
{
    const uint64_t n = coverage.area.CellCount();
    const WorldArea& g = coverage.area;
    // All grids are checked before the first write, so a false answer means that no cell has
    // changed. An empty grid needs no cell storage and succeeds without blending.
    for (const HField* f : {static_cast<const HField*>(&target), static_cast<const HField*>(&mask), &height})
        if (!SameGrid(*f, g, n != 0))
            return false;
    if (n && !coverage.HasCells())
        return false;
    BlendStats stats;
    BlendRun(op, pass, target.cells, mask.cells, coverage.cells, height.cells, 1, n, opacity, stats);
    return true;
}

bool LayoutShape::BlendWindow(HField& target, HField& mask, const float* coverage, const float* height,
                              const CellWindow& w, int32_t pass, ShapeBlendState& state) const
{
    const WorldArea& g = target.area;
    // target and mask span the whole grid, while coverage and height hold just the window, row
    // after row without gaps. An empty window succeeds before its limits are looked at; one
    // reaching beyond the grid is refused before a cell is written.
    if (!SameGrid(mask, g, false) || !SameGrid(target, g, false))
        return false;
    if (w.Empty())
        return true;
    if (w.row0 < 0 || w.col0 < 0 || w.row1 > g.height || w.col1 > g.width || !target.HasCells() ||
        !mask.HasCells())
        return false;
    BlendStats stats;
    const size_t gw = static_cast<size_t>(g.width), ww = static_cast<size_t>(w.Width());
    for (int32_t i = w.row0; i < w.row1; ++i) {
        // In a grid 100 wide with a window from row 10 and columns 20 to 50, row 12 starts at cell
        // 1220 of the fields and at 2 * 30 = 60 in the window's buffers.
        const size_t at = static_cast<size_t>(i) * gw + static_cast<size_t>(w.col0);
        const size_t from = static_cast<size_t>(i - w.row0) * ww;
        BlendRun(op, pass, target.cells + at, mask.cells + at, coverage + from, height + from, 1, ww, opacity, stats);
    }
    // Combined with the old state, because these statistics cover the window alone and the state
    // has to hold for the cells outside it as well.
    state.targetClean = state.targetClean && stats.targetMax <= kCleanLimit;
    state.targetNoNegativeZero = state.targetNoNegativeZero && !stats.targetNegativeZero;
    state.maskClean = state.maskClean && stats.maskMax <= kCleanLimit;
    return true;
}

void LayoutShape::BlendOutside(HField& target, HField& mask, float coverage, float height, const CellWindow& w,
                               int32_t pass, ShapeBlendState& state) const
{
    const WorldArea& g = target.area;
    if (!SameGrid(mask, g, true) || !target.HasCells())
        return;
    if (w.row0 <= 0 && w.col0 <= 0 && w.row1 >= g.height && w.col1 >= g.width) {
        state = {true, true, true};   // no cell outside: the window's blend tells all
        return;
    }
    // The scaled constants serve to decide whether the blend would change a cell at all; the runs
    // below receive the unscaled ones, since BlendRunOp applies the opacity.
    const float c = opacity * coverage, b = opacity * height;
    const bool bPlusZero = Bits(b) == 0u, bMinusZero = Bits(b) == kNegativeZero;
    bool targetSame;
    if (pass == 2) {
        // A coverage small enough that 1 - c rounds to 1 leaves the product as it was. Adding -0
        // then keeps x exactly, while adding +0 turns a -0 into +0 and so needs a target without
        // one.
        targetSame = 1.0f - c == 1.0f && (bMinusZero || (bPlusZero && state.targetNoNegativeZero));
    } else {
        switch (op) {
        // Against +0 a maximum keeps positive values and +0, but replaces negatives, -0 and NaN,
        // hence the need for a clean target.
        case SHAPE_OP_MAXIMUM: targetSame = bPlusZero && state.targetClean; break;
        // Subtracting +0 returns x unchanged, even for -0, but subtracting -0 acts like adding +0.
        // Addition, in the next case, has the two signs the other way round.
        case SHAPE_OP_SUBTRACT: targetSame = bPlusZero || (bMinusZero && state.targetNoNegativeZero); break;
        case SHAPE_OP_ADD: targetSame = bMinusZero || (bPlusZero && state.targetNoNegativeZero); break;
        case SHAPE_OP_REPLACE: targetSame = false; break;
        default: targetSame = true; break;
        }
    }
    // The same reasoning as for the maximum: a +0 coverage leaves a mask without NaN, negatives
    // and -0 as it is.
    const bool maskSame = Bits(c) == 0u && state.maskClean;
    if (targetSame && maskSame)
        return;
    // Apply the constant blend to every cell outside: whole rows above and below, the sides of
    // the window's rows. The mask alone is raised through a scratch target when the target
    // keeps its cells.
    const CellWindow in{std::clamp(w.row0, 0, g.height), std::clamp(w.row1, 0, g.height),
                        std::clamp(w.col0, 0, g.width), std::clamp(w.col1, 0, g.width)};
    const bool empty = in.Empty();
    BlendStats stats;
    const size_t gw = static_cast<size_t>(g.width);
    std::vector<float> spare;
    auto run = [&](size_t at, size_t n) {
        if (!n)
            return;
        float* t = target.cells + at;
        if (targetSame) {
            // Leave the target: blend a copy, keep only the mask.
            spare.assign(t, t + n);
            t = spare.data();
        }
        BlendRun(op, pass, t, mask.cells + at, &coverage, &height, 0, n, opacity, stats);
    };
    // An empty window sets both limits to the grid's height, so the first run covers every cell
    // and the others have length 0. For a 10 by 10 grid and a window of rows 2 to 5 and columns 3
    // to 7, the runs cover 20 cells above, 3 + 3 in each of three rows and 50 below: 88, which is
    // 100 less the window's 12.
    const int32_t top = empty ? g.height : in.row0, bottom = empty ? g.height : in.row1;
    run(0, static_cast<size_t>(top) * gw);
    for (int32_t i = top; i < bottom; ++i) {
        run(static_cast<size_t>(i) * gw, static_cast<size_t>(in.col0));
        run(static_cast<size_t>(i) * gw + static_cast<size_t>(in.col1), static_cast<size_t>(g.width - in.col1));
    }
    run(static_cast<size_t>(bottom) * gw, static_cast<size_t>(g.height - bottom) * gw);
    // Replaced and not combined: from here the flags speak for the cells outside, and BlendWindow
    // adds the window's cells after writing them. Were the window blended first, its findings
    // would be lost here.
    if (!targetSame) {
        state.targetClean = stats.targetMax <= kCleanLimit;
        state.targetNoNegativeZero = !stats.targetNegativeZero;
    }
    if (!maskSame)
        state.maskClean = stats.maskMax <= kCleanLimit;
}

CellWindow LayoutShape::FootprintWindow(const ShapeFootprint& fp, float d, const ShapeRenderContext& context)
{
    const WorldArea& a = context.area;
    const CellWindow whole = CellWindow::Whole(a);
    // In doubtful cases the answer is the whole grid: it costs time, whereas a window that is too
    // small would lose cells.
    if (!fp.bounded)
        return whole;
    const ShapeBounds& s = fp.support;
    if (!std::isfinite(s.x0) || !std::isfinite(s.x1) || !std::isfinite(s.y0) || !std::isfinite(s.y1) ||
        !std::isfinite(d))
        return whole;
    // An inverted rectangle means that the shape has no extent, so there is nothing to render.
    if (s.x1 < s.x0 || s.y1 < s.y0)
        return {0, 0, 0, 0};
    // The displacement each axis may add to a cell's point.
    double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
    const HFieldRef* fields[2] = {&context.breakupA, &context.breakupB};
    for (int k = 0; k < 2; ++k) {
        if (!*fields[k])
            continue;
        if (!context.breakupMeasured)
            return whole;
        // A breakup value v moves a cell's point by (v - 0.5) * d. A range of 0.25 to 1 with d = 4
        // gives -1 to 2; the minimum and maximum below put the ends in order when d is negative.
        const double e0 = (static_cast<double>(context.breakupLow[k]) - 0.5) * d;
        const double e1 = (static_cast<double>(context.breakupHigh[k]) - 0.5) * d;
        lo[k] = std::min(e0, e1);
        hi[k] = std::max(e0, e1);
    }
    // A margin for the rounding of the shapes' own arithmetic, and two cells for the grid's.
    const double mag = std::max({static_cast<double>(std::fabs(s.x0)), static_cast<double>(std::fabs(s.x1)),
                                 static_cast<double>(std::fabs(s.y0)), static_cast<double>(std::fabs(s.y1)),
                                 std::fabs(static_cast<double>(a.x0)), std::fabs(static_cast<double>(a.x1)),
                                 std::fabs(static_cast<double>(a.y0)), std::fabs(static_cast<double>(a.y1)), 1.0});
    // The margin grows with the largest coordinate involved, as single precision rounding does,
    // and the 1.0 in the list keeps it above zero near the origin.
    const double eps = mag * 1e-5;
    auto cells = [&](double from, double to, int32_t count, float origin, float end, float inv, int32_t& first,
                     int32_t& last) {
        // Sample coordinate of cell k: origin + k inv (end - origin), or k inv in mode 2.
        double p0, p1;
        if (a.mode == 2) {
            if (!(inv > 0.0f))
                return false;
            p0 = from / inv;
            p1 = to / inv;
        } else {
            const double span = static_cast<double>(end) - static_cast<double>(origin);
            if (!(span != 0.0) || !(inv > 0.0f) || !std::isfinite(span))
                return false;
            // Inverts the sample formula. With origin 0, end 10 and inv 0.01 the scale is 10, so
            // the range 2 to 3 becomes p0 = 20 and p1 = 30, and the margins make it cells 18 to
            // 33.
            const double scale = 1.0 / (static_cast<double>(inv) * span);
            p0 = (from - origin) * scale;
            p1 = (to - origin) * scale;
        }
        // An axis whose end lies below its origin has a negative scale and delivers the limits in
        // reverse.
        if (p0 > p1)
            std::swap(p0, p1);
        if (!std::isfinite(p0) || !std::isfinite(p1))
            return false;
        // The end is exclusive, so its 3 is the same margin of two cells plus one.
        const double f = std::floor(p0) - 2.0, l = std::ceil(p1) + 3.0;
        // Clamped while still a double, because converting a value outside the range of int32_t is
        // undefined.
        first = static_cast<int32_t>(std::clamp(f, 0.0, static_cast<double>(count)));
        last = static_cast<int32_t>(std::clamp(l, 0.0, static_cast<double>(count)));
        return true;
    };
    CellWindow w;
    // A displaced cell samples the shape when x + move lies in the support, so x runs from x0 - hi
    // to x1 - lo: a support of 10 to 12 with moves of -1 to 2 needs cells from 8 to 13. The larger
    // move therefore widens the lower side.
    if (!cells(s.x0 - hi[0] - eps, s.x1 - lo[0] + eps, a.width, a.x0, a.x1, a.invWidth, w.col0, w.col1) ||
        !cells(s.y0 - hi[1] - eps, s.y1 - lo[1] + eps, a.height, a.y0, a.y1, a.invHeight, w.row0, w.row1))
        return whole;
    if (w.Empty())
        return {0, 0, 0, 0};
    return w;
}

CellWindow LayoutShape::RenderWindowOf(const ShapeRenderContext& context, ShapeFootprint* footprint) const
{
    // The footprint is handed back on request so that a caller can pass its outside values to
    // BlendOutside without computing it twice.
    const ShapeFootprint fp = Footprint(context);
    if (footprint)
        *footprint = fp;
    return FootprintWindow(fp, breakup * context.breakup, context);
}

ShapeFootprint LayoutShape::Footprint(const ShapeRenderContext&) const { return {}; }

std::shared_ptr<const ShapeRenderCache> LayoutShape::PrepareRender(const ShapeRenderContext&) const
{
    // No cache by default. Render passes a null cache too, so a RenderWindow override has to cope
    // without one.
    return nullptr;
}

bool LayoutShape::Render(HField& coverage, HField& height, const ShapeRenderContext& context) const
{
    const int32_t w = coverage.Width(), h = coverage.Height();
    // Both fields need cells and equal dimensions, because one window of the full size is used to
    // write into both.
    if (!coverage.HasCells() || !height.HasCells() || height.Width() != w || height.Height() != h)
        return false;
    return RenderWindow(coverage.cells, height.cells, CellWindow{0, h, 0, w}, context, nullptr);
}

void LayoutShape::DrawHandles(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    if (style.style < 1)
        return;
    constexpr uint32_t kAuxFill = PackArgb(96, 96, 96);
    constexpr uint32_t kAuxOutline = PackArgb(140, 140, 140);
    constexpr uint32_t kWeld = PackArgb(255, 64, 96);
    constexpr uint32_t kKey = PackArgb(255, 255, 128);
    const float a = style.lineScale * 0.025f;
    const int32_t count = GetHandleCount();
    for (int32_t i = 0; i < count; ++i) {
        const ShapeHandle h = GetHandle(i);
        const float z = h.z * style.elevationScale;
        // An exact comparison: a handle with further flags is not drawn as a square, and the
        // squares appear in style 1 alone.
        if (h.flags == SH_AUXILIARY && style.style == 1) {
            const float s = 0.4f * a;
            list.Begin(LayoutPrimitive::Quads);
            list.Vertex(h.x - s, h.y - s, z, kAuxFill);
            list.Vertex(h.x + s, h.y - s, z, kAuxFill);
            list.Vertex(h.x + s, h.y + s, z, kAuxFill);
            list.Vertex(h.x - s, h.y + s, z, kAuxFill);
            list.Begin(LayoutPrimitive::LineLoop);
            list.Vertex(h.x - s, h.y - s, z, kAuxOutline);
            list.Vertex(h.x + s, h.y - s, z, kAuxOutline);
            list.Vertex(h.x + s, h.y + s, z, kAuxOutline);
            list.Vertex(h.x - s, h.y + s, z, kAuxOutline);
        } else if (h.flags & SH_VERTEX) {
            auto cross = [&](uint32_t colour) {
                list.Begin(LayoutPrimitive::Lines);
                list.Vertex(h.x - a, h.y - a, z, colour);
                list.Vertex(h.x + a, h.y + a, z, colour);
                list.Vertex(h.x - a, h.y + a, z, colour);
                list.Vertex(h.x + a, h.y - a, z, colour);
            };
            cross(style.outlineColour3);
            // The weld mark needs the owner, which knows the other shapes' vertices; a shape
            // without one simply shows no mark.
            if (owner && owner->IsVertexWelded(h)) {
                list.Begin(LayoutPrimitive::Lines);
                list.Vertex(h.x - a, h.y, z, kWeld);
                list.Vertex(h.x + a, h.y, z, kWeld);
                list.Vertex(h.x, h.y - a, z, kWeld);
                list.Vertex(h.x, h.y + a, z, kWeld);
            }
            // Drawn after the weld mark so that the diagonal cross lies on top, in the key colour
            // for key vertices.
            cross((h.flags & SH_KEY) ? kKey : style.outlineColour3);
        }
    }
}

// ---- transforms ----

void LayoutShape::TranslateFrom(const ShapeSavedState& s, FloatPoint offset)
{
    // Computed from the saved position and not from the current one, so repeated calls during one
    // drag do not add up.
    position = {s.position.x + offset.x, s.position.y + offset.y};
}

void LayoutShape::ScalePositionFrom(const ShapeSavedState& s, float factor, FloatPoint pivot, bool aboutPivot)
{
    // Without a pivot the position stays put. With pivot 2, saved x 5 and factor 2 the new x is 2
    // + 3 * 2 = 8.
    if (aboutPivot)
        position = {pivot.x + (s.position.x - pivot.x) * factor, pivot.y + (s.position.y - pivot.y) * factor};
}

void LayoutShape::RotatePositionFrom(const ShapeSavedState& s, float degrees, FloatPoint pivot, bool aboutPivot)
{
    if (!aboutPivot)
        return;
    const FloatPoint r = RotatePoint({s.position.x - pivot.x, s.position.y - pivot.y}, degrees);
    position = {pivot.x + r.x, pivot.y + r.y};
}

// ---- groups ----

void LayoutShape::LeaveGroup()
{
    if (!group)
        return;
    auto& m = group->members;
    // A shape that holds the pointer but is not in the list, such as a copy made by Assign, just
    // drops the pointer.
    if (auto it = std::find(m.begin(), m.end(), this); it != m.end())
        m.erase(it);
    group = nullptr;
}

// Fills the group's side of the link only; the shape's own group pointer is not touched.
void LayoutShape::AddGroupMember(ShapeGroup& g, LayoutShape* shape) { g.members.push_back(shape); }

LayoutShape* LayoutShape::GroupHitTest(const ShapeGroup& g, const CursorRay& ray, float tolerance)
{
    if (!g.hitTesting)
        return nullptr;
    // The first member hit in list order wins, and null entries are passed over.
    for (LayoutShape* s : g.members)
        if (s && s->HitTest(ray, tolerance))
            return s;
    return nullptr;
}

// ---- the base record ----

bool LayoutShape::WriteTypeId(Tellurix::BinaryWriter& out, int32_t id) { return out.Write(id); }

bool LayoutShape::ReadTypeId(Tellurix::BinaryReader& in, int32_t expected)
{
    int32_t id = 0;
    if (!in.Read(id))
        return false;
    // The id has been consumed even when it does not match, so the reader then stands behind it.
    return id == expected ? true : in.Fail("shape record of another type");
}

bool LayoutShape::Load(Tellurix::BinaryReader& in)
{
    // Read into locals so that a record that fails leaves the shape as it was.
    uint8_t version = 0;
    int32_t fType = 0, fCurve = 0, newOp = 0;
    float newStrength = 0, newBreakup = 0, newFalloff = 0;
    FloatPoint pos;
    // Values missing from older versions start from the shape's present ones, except the opacity.
    // A version 3 record thus brings a fade, sets the opacity to 1 and keeps enabled, locked and
    // name; a version 1 record also keeps the fade and the curve.
    float newFade = fade;
    float newOpacity = 1.0f;   // versions below 4 have none
    uint8_t newEnabled = enabled, newLocked = locked;
    char newName[kNameSize];
    std::memcpy(newName, name, sizeof newName);
    LayoutCurve newCurve = curve;
    if (!in.Read(version) || !in.Read(fType) || !in.Read(fCurve) || !in.Read(newStrength) || !in.Read(newBreakup) ||
        !in.Read(newFalloff) || !in.Read(newOp) || !in.Read(pos.x) || !in.Read(pos.y))
        return false;
    if (version >= 3 && !in.Read(newFade))
        return false;
    if (version >= 4 && !in.Read(newOpacity))
        return false;
    if (version >= 5 && (!in.Read(newEnabled) || !in.Read(newLocked) || !in.ReadFixedString(newName, kNameSize)))
        return false;
    // The curve is the last part of the record and is read into a copy, so a failure inside it
    // does not reach the shape either.
    if (version >= 2 && !newCurve.Load(in))
        return false;
    if (!in.Ok())
        return false;
    falloff_type = fType;
    falloff_curve = fCurve;
    strength = newStrength;
    breakup = newBreakup;
    falloff = newFalloff;
    op = newOp;
    position = pos;
    fade = newFade;
    opacity = newOpacity;
    enabled = newEnabled;
    locked = newLocked;
    std::memcpy(name, newName, sizeof name);
    curve = std::move(newCurve);
    return true;
}

bool LayoutShape::Save(Tellurix::BinaryWriter& out) const
{
    // The version has to be at least 5 for Load to read back everything written here, and the
    // order has to match its reads. Single writes are not tested; the final Ok answers for them
    // together.
    out.Write(kBaseRecordVersion);
    out.Write(falloff_type);
    out.Write(falloff_curve);
    out.Write(strength);
    out.Write(breakup);
    out.Write(falloff);
    out.Write(op);
    out.Write(position.x);
    out.Write(position.y);
    out.Write(fade);
    out.Write(opacity);
    out.Write(enabled);
    out.Write(locked);
    out.WriteFixedString(name, kNameSize);
    return curve.Save(out) && out.Ok();
}
