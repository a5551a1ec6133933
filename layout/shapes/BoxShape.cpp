/*
 * Implements a rotatable rectangle held as centre, size and angle, with a falloff band lying
 * outside its edges for falloff_type 0 and inside them otherwise. Corners are derived on demand
 * and feed the bounds, the drawing and the handles. Coverage goes through Frame, which turns a
 * world point into the box's own axes and measures it against an inner and an outer rectangle;
 * point queries, the footprint and window rendering share it. Creation and handle drags rewrite
 * centre, size and falloff, and the stream code reads two record layouts.
 */
#include "layout/shapes/BoxShape.h"

#include <algorithm>
#include <cmath>

#include "core/io/BinaryStream.h"
#include "layout/draw/LayoutDrawList.h"

// The result comes from a plain new, so the caller has to take ownership of it.
LayoutShape* BoxShape::Clone() const
{
    auto* copy = new BoxShape;
    copy->Assign(*this);
    copy->size = size;
    copy->angle = angle;
    return copy;
}

FloatPoint BoxShape::ToWorld(FloatPoint q) const
{
    const FloatPoint r = RotatePoint(q, angle);
    return {r.x + position.x, r.y + position.y};
}

// In the box's own axes the corners run (-,-), (+,-), (+,+), (-,+). The mask wraps the index, so 4
// gives corner 0 and -1 gives corner 3.
FloatPoint BoxShape::Corner(int k) const
{
    const float hw = size.x / 2.0f, hh = size.y / 2.0f;
    static constexpr float sx[4] = {-1, 1, 1, -1};
    static constexpr float sy[4] = {-1, -1, 1, 1};
    k &= 3;
    return ToWorld({sx[k] * hw, sy[k] * hh});
}

ShapeBounds BoxShape::GetBounds() const
{
    const FloatPoint c0 = Corner(0);
    ShapeBounds b{c0.x, c0.y, c0.x, c0.y};
    for (int k = 1; k < 4; ++k)
        b.Include(Corner(k).x, Corner(k).y);
    // Only an outward band reaches past the corners; an inward one already lies within them.
    if (falloff_type == 0)
        b.Grow(falloff);
    return b;
}

// Tests the plain rectangle in local axes, edges included; an outward falloff band does not count
// as a hit.
bool BoxShape::HitTest(const CursorRay& ray, float) const
{
    const FloatPoint q = ToLocal({ray.x, ray.y});
    return std::fabs(q.x) <= size.x / 2.0f && std::fabs(q.y) <= size.y / 2.0f;
}

void BoxShape::SetFalloff(float value)
{
    falloff = falloff_type == 1 ? std::min(value, std::max(size.x, size.y)) : value;
}

// The outer and inner half-extents and the rotation into the box's frame, fixed per shape.
struct BoxShape::Frame {
    // Held by reference, so a Frame must not outlive its box, and its extents go stale if the box
    // changes.
    const BoxShape& box;
    PointRotation toLocal;
    float f, outerX, outerY, innerX, innerY;

    explicit Frame(const BoxShape& b) : box(b), toLocal(-b.angle)
    {
        const float hw = b.size.x / 2.0f, hh = b.size.y / 2.0f;
        f = b.falloff;
        if (b.falloff_type == 0) {
            innerX = hw;
            innerY = hh;
            outerX = hw + f;
            outerY = hh + f;
        } else {
            // The inward band is limited to the smaller half-extent so the inner rectangle never
            // turns inside out: a 10 by 4 box with falloff 3 gets f = 2 and inner half-extents 3
            // and 0.
            f = std::min({f, hw, hh});
            outerX = hw;
            outerY = hh;
            innerX = hw - f;
            innerY = hh - f;
        }
    }

    float operator()(float x, float y) const
    {
        const FloatPoint q = toLocal({x - box.position.x, y - box.position.y});
        if (q.x < -outerX || q.x > outerX || q.y < -outerY || q.y > outerY)
            return 0.0f;   // the edges count as inside; no profile out here
        // Distances to the nearer inner edge on each axis. For a 4 by 2 box with outward falloff
        // 2, local point (3, 0) is within the inner y range and has dx = 1, giving 1 - 1/2 = 0.5.
        const float dx = std::min(std::fabs(q.x + innerX), std::fabs(q.x - innerX));
        const float dy = std::min(std::fabs(q.y + innerY), std::fabs(q.y - innerY));
        const bool inX = q.x >= -innerX && q.x <= innerX;
        const bool inY = q.y >= -innerY && q.y <= innerY;
        float c;
        if (inX && inY)
            c = 1.0f;
        else if (!(f > 0.0f))
            c = 0.0f;   // no band: a hard edge
        else if (inX)
            c = 1.0f - dy / f;
        else if (inY)
            c = 1.0f - dx / f;
        else
            c = 1.0f - std::sqrt(dx * dx + dy * dy) / f;   // rounded corners
        // The outer rectangle's corners lie beyond the rounded band: in the same box (4, 3) gives
        // 1 - sqrt(8)/2, about -0.41, which becomes 0.
        if (c < 0.0f)
            c = 0.0f;
        return box.ApplyFalloffProfile(c);
    }
};

float BoxShape::CoverageAt(float x, float y) const { return Frame(*this)(x, y); }

ShapeFootprint BoxShape::Footprint(const ShapeRenderContext&) const
{
    // Nothing but 0 beyond the outer rectangle, turned by the angle.
    const Frame frame(*this);
    // Projects the turned outer rectangle onto the world axes. With outer half-extents 4 and 3, a
    // quarter turn makes c = 0 and s = 1, so ex = 3 and ey = 4.
    const float ox = std::fabs(frame.outerX), oy = std::fabs(frame.outerY);
    const float c = std::fabs(frame.toLocal.c), s = std::fabs(frame.toLocal.s);
    const float ex = c * ox + s * oy, ey = s * ox + c * oy;
    ShapeFootprint fp;
    fp.bounded = true;
    fp.support = {position.x - ex, position.y - ey, position.x + ex, position.y + ey};
    fp.outsideCoverage = 0.0f;
    fp.outsideHeight = 0.0f * strength;
    return fp;
}

bool BoxShape::RenderWindow(float* coverage, float* height, const CellWindow& window,
                            const ShapeRenderContext& context, const ShapeRenderCache*) const
{
    // Built once for the whole window, so the rotation and extents are not recomputed for each
    // cell.
    const Frame frame(*this);
    return RenderCells(coverage, height, window, context, GetBounds(), frame);
}

void BoxShape::DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    const float z = style.elevationScale * strength;
    list.Begin(LayoutPrimitive::Quads);
    for (int k = 0; k < 4; ++k)
        list.Vertex(Corner(k).x, Corner(k).y, z, style.fillColour);
    list.Begin(LayoutPrimitive::LineLoop);
    for (int k = 0; k < 4; ++k)
        list.Vertex(Corner(k).x, Corner(k).y, z, style.outlineColour1);
    if (style.style == 1) {
        // The stippled line shows the falloff slope from the middle of the edge between corners 1
        // and 2 to handle 4, with full height at whichever end is nearer the centre.
        const FloatPoint a = Corner(1), b = Corner(2);
        const ShapeHandle h = GetHandle(4);
        const bool inside = falloff_type != 0;
        list.stipple = true;
        list.Line((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, inside ? 0.0f : z, h.x, h.y, inside ? z : 0.0f,
                  style.outlineColour1);
        list.stipple = false;
    }
    DrawHandles(style, list);
}

bool BoxShape::BeginCreate(FloatPoint point, int32_t)
{
    position = point;
    size = {0.0f, 0.0f};
    return true;
}

bool BoxShape::DragCreate(FloatPoint m, int32_t modifiers)
{
    // No start point is stored; the edges are rebuilt from the previous step's centre and size,
    // with the angle ignored. For x edges 0 and 4 and the pointer at 6, the left edge anchors,
    // giving centre 3 and width 6.
    const float hw = size.x / 2.0f, hh = size.y / 2.0f;
    const float left = position.x - hw, right = position.x + hw;
    const float bottom = position.y - hh, top = position.y + hh;
    // The anchor is the edge farther from the pointer (the right or top edge on a tie).
    const float ax = std::fabs(m.x - left) > std::fabs(m.x - right) ? left : right;
    const float ay = std::fabs(m.y - bottom) > std::fabs(m.y - top) ? bottom : top;
    position = {(ax + m.x) / 2.0f, (ay + m.y) / 2.0f};
    size = {std::fabs(m.x - ax), std::fabs(m.y - ay)};
    if (modifiers & 1)
        size.x = size.y = std::max(size.x, size.y);
    // Each drag step resets the falloff to a quarter of the shorter side.
    falloff = 0.25f * std::min(size.x, size.y);
    return true;
}

bool BoxShape::EndCreate(FloatPoint point, int32_t modifiers)
{
    DragCreate(point, modifiers);
    return false;
}

// Indices 0 to 3 are the corners and 4 is the falloff handle on the local x axis; any other index
// returns the auxiliary handle unchanged.
ShapeHandle BoxShape::GetHandle(int32_t index) const
{
    ShapeHandle h = AuxiliaryHandle(index);
    const bool inside = falloff_type != 0;
    if (index >= 0 && index < 4) {
        const FloatPoint c = Corner(index);
        h.x = c.x;
        h.y = c.y;
        h.z = inside ? 0.0f : strength;
    } else if (index == 4) {
        const FloatPoint c = ToWorld({inside ? size.x / 2.0f - falloff : size.x / 2.0f + falloff, 0.0f});
        h.x = c.x;
        h.y = c.y;
        h.z = inside ? strength : 0.0f;
    }
    return h;
}

bool BoxShape::MoveHandle(const ShapeHandle& handle, int32_t)
{
    if (handle.index < 0 || handle.index > 4)
        return false;
    // Works in the box's axes so that a corner drag keeps the opposite corner fixed at any angle.
    const FloatPoint q = ToLocal({handle.x, handle.y});
    float left = -size.x / 2.0f, right = size.x / 2.0f, bottom = -size.y / 2.0f, top = size.y / 2.0f;
    switch (handle.index) {
    case 0: left = q.x; bottom = q.y; break;
    case 1: right = q.x; bottom = q.y; break;
    case 2: right = q.x; top = q.y; break;
    case 3: left = q.x; top = q.y; break;
    default:
        // An inward falloff stops at half the shorter side, and an outward one only at zero. The
        // edges stay put, so size and centre come out unchanged.
        if (falloff_type != 0)
            falloff = std::clamp(size.x / 2.0f - q.x, 0.0f, std::max(0.0f, std::min(size.x, size.y) / 2.0f));
        else
            falloff = std::max(q.x - size.x / 2.0f, 0.0f);
        break;
    }
    // Dragging a corner past the opposite one reverses the edges; swapping them keeps the size
    // non-negative.
    if (left > right)
        std::swap(left, right);
    if (bottom > top)
        std::swap(bottom, top);
    // ToWorld uses the old position, so the centre is computed before that is overwritten. An
    // unrotated 4 by 2 box at the origin with corner 2 dragged to (4, 3) becomes 6 by 4, centred
    // at (1, 1).
    const FloatPoint centre = ToWorld({(left + right) / 2.0f, (bottom + top) / 2.0f});
    size = {right - left, top - bottom};
    position = centre;
    return true;
}

bool BoxShape::Load(Tellurix::BinaryReader& in)
{
    if (!ReadTypeId(in, kShapeBox))
        return false;
    uint8_t version = 0;
    if (!in.Read(version))
        return false;
    if (version == 1) {
        // Version 1: the rectangle x0, y0, x1, y1, then the base record; the rectangle gives
        // size and centre, unrotated.
        float r[4];
        if (!in.ReadArray(r, 4) || !LayoutShape::Load(in))
            return false;
        // The stored corners may come in either order: 6, 1, 2, 5 gives size 4 by 4 and centre (4,
        // 3). The centre is set after the base record is read, so it overrides any position from
        // there.
        const float x0 = std::min(r[0], r[2]), x1 = std::max(r[0], r[2]);
        const float y0 = std::min(r[1], r[3]), y1 = std::max(r[1], r[3]);
        size = {x1 - x0, y1 - y0};
        position = {(x0 + x1) / 2.0f, (y0 + y1) / 2.0f};
        angle = 0.0f;
        return true;
    }
    // Version 2 (and any other): size and angle.
    FloatPoint newSize;
    // Read into locals first, so a failed read leaves the box's size and angle as they were.
    float newAngle = 0.0f;
    if (!in.Read(newSize.x) || !in.Read(newSize.y) || !in.Read(newAngle) || !LayoutShape::Load(in))
        return false;
    size = newSize;
    angle = newAngle;
    return true;
}

// The field order must match the version 2 branch of Load, and kRecordVersion must not be 1, which
// Load takes as the four-coordinate layout.
bool BoxShape::Save(Tellurix::BinaryWriter& out) const
{
    WriteTypeId(out, kShapeBox);
    out.Write(kRecordVersion);
    out.Write(size.x);
    out.Write(size.y);
    out.Write(angle);
    return LayoutShape::Save(out);
}
