/*
 * Renders, draws, edits and stores an ellipse given by a centre, a radius, an aspect and an angle.
 * Frame holds the arithmetic: it turns a world point into the local frame, divides the second axis
 * by the aspect so that the ellipse becomes a circle, and maps the distance to a coverage.
 * CoverageAt uses it for one point and RenderWindow hands it to the cell loop, while Footprint
 * tells the blending where the coverage becomes constant. GetHandle and MoveHandle are
 * counterparts that place and read the same three points. Because the aspect is a divisor, loading
 * and dragging pass it through SafeAspect.
 */
#include "layout/shapes/CircleShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/io/BinaryStream.h"
#include "layout/draw/LayoutDrawList.h"

namespace {

constexpr double kCircleDegrees = 57.29577791868205;

FloatPoint OnRay(FloatPoint c, float distance, float degrees)
{
    const double t = static_cast<double>(degrees) * (std::numbers::pi / 180.0);
    return {c.x + distance * static_cast<float>(std::cos(t)), c.y + distance * static_cast<float>(std::sin(t))};
}

float Distance(FloatPoint a, float x, float y) { return std::hypot(x - a.x, y - a.y); }

} // namespace

float CircleShape::SafeAspect(float value)
{
    // NaN and the infinities become 1, since std::max alone would let +inf through; finite values
    // below the limit are raised, so -2 gives 0.01.
    if (!std::isfinite(value))
        return 1.0f;
    return std::max(value, kMinAspect);
}

LayoutShape* CircleShape::Clone() const
{
    auto* copy = new CircleShape;
    // Assign carries the base fields and the lines below the circle's own; a field added to the
    // class has to be copied here too.
    copy->Assign(*this);
    copy->radius = radius;
    copy->aspect = aspect;
    copy->angle = angle;
    return copy;
}

ShapeBounds CircleShape::GetBounds() const
{
    // The angle is left out: a square with the longer half axis as half side holds the outline at
    // whatever rotation. Radius 2, aspect 0.5 and an outside falloff of 1 give e = max(2, 1) + 1 =
    // 3.
    const float e = std::max(radius, radius * aspect) + (falloff_type == 0 ? falloff : 0.0f);
    return {position.x - e, position.y - e, position.x + e, position.y + e};
}

bool CircleShape::HitTest(const CursorRay& ray, float) const
{
    const FloatPoint q = ToLocal({ray.x, ray.y});
    // With radius 2 and aspect 0.5 the local point (0, 0.9) becomes (0, 1.8), and 3.24 < 4 is a
    // hit. The falloff band does not count, and a zero radius is never hit.
    const float qy = q.y / aspect;
    return q.x * q.x + qy * qy < radius * radius;
}

// The radii and the rotation into the circle's frame, fixed per shape.
struct CircleShape::Frame {
    // Held by reference, so a Frame must not outlive its shape.
    const CircleShape& circle;
    PointRotation toLocal;
    // inner and m describe a band inside the outline: where full coverage ends and how wide the
    // ramp is. Falloff 3 on radius 2 gives inner 0 and m 2, a ramp from the centre to the outline.
    float r, f, inner, m;

    explicit Frame(const CircleShape& c)
        : circle(c), toLocal(-c.angle), r(c.radius), f(c.falloff), inner(std::max(r - f, 0.0f)), m(std::min(f, r))
    {
    }

    float operator()(float x, float y) const
    {
        const FloatPoint q = toLocal({x - circle.position.x, y - circle.position.y});
        const float qy = q.y / circle.aspect;
        const float d2 = q.x * q.x + qy * qy;
        float c;
        // Squared distances settle the constant zones, so the root is needed only in the ramp, and
        // with a zero falloff a finite distance does not reach the division. Radius 2, falloff 1
        // and distance 2.5 give 4 < 6.25 <= 9 and coverage 1 - 0.5 / 1 = 0.5.
        if (circle.falloff_type == 0) {
            if (d2 > (r + f) * (r + f))
                c = 0.0f;
            else if (d2 <= r * r)
                c = 1.0f;
            else
                c = 1.0f - (std::sqrt(d2) - r) / f;
        } else {
            if (d2 > r * r)
                c = 0.0f;
            else if (d2 <= inner * inner)
                c = 1.0f;
            else
                c = 1.0f - (std::sqrt(d2) - inner) / m;
        }
        return circle.ApplyFalloffProfile(c);   // applied to the 0 and 1 cells as well
    }
};

float CircleShape::CoverageAt(float x, float y) const { return Frame(*this)(x, y); }

ShapeFootprint CircleShape::Footprint(const ShapeRenderContext&) const
{
    ShapeFootprint fp;
    // The ellipse of radius R beyond which the coverage is the profile of 0, turned by the angle.
    const float a = std::fabs(aspect);
    if (!(a > 0.0f) || !std::isfinite(a))
        return fp;
    const float R = std::fabs(falloff_type == 0 ? radius + falloff : radius);
    const PointRotation turn(angle);
    const float c = std::fabs(turn.c), s = std::fabs(turn.s);
    // The half sides of the box around the turned rectangle that encloses the ellipse. R 2, aspect
    // 0.5 and 90 degrees give ex 1 and ey 2.
    const float ex = c * R + s * R * a, ey = s * R + c * R * a;
    fp.bounded = true;
    fp.support = {position.x - ex, position.y - ey, position.x + ex, position.y + ey};
    // A custom curve may map 0 to another value, so cells beyond the support can still receive a
    // constant, which BlendOutside applies.
    fp.outsideCoverage = ApplyFalloffProfile(0.0f);
    fp.outsideHeight = fp.outsideCoverage * strength;
    return fp;
}

bool CircleShape::RenderWindow(float* coverage, float* height, const CellWindow& window,
                               const ShapeRenderContext& context, const ShapeRenderCache*) const
{
    // The cull test takes the falloff whichever side of the outline it lies on.
    const float e = std::max(radius, radius * aspect) + falloff;
    const ShapeBounds cull{position.x - e, position.y - e, position.x + e, position.y + e};
    const Frame frame(*this);
    return RenderCells(coverage, height, window, context, cull, frame);
}

void CircleShape::DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    const float z = style.elevationScale * strength;
    const float zOutline = falloff_type == 1 ? 0.0f : z;
    for (auto [primitive, colour] : {std::pair{LayoutPrimitive::Polygon, style.fillColour},
                                     std::pair{LayoutPrimitive::LineLoop, style.outlineColour2}})
        list.Ellipse(primitive, position.x, position.y, radius, radius * aspect, angle, zOutline, colour,
                     kOutlinePoints);
    // The dashed line spans the falloff band along the turned x axis, sloping between strength and
    // 0. The stipple flag belongs to the list, so it is reset before the handles are drawn.
    if (style.style == 1) {
        const ShapeHandle h0 = GetHandle(0), h2 = GetHandle(2);
        list.stipple = true;
        list.Line(h0.x, h0.y, zOutline, h2.x, h2.y, falloff_type == 1 ? z : 0.0f, style.outlineColour1);
        list.stipple = false;
    }
    DrawHandles(style, list);
}

bool CircleShape::BeginCreate(FloatPoint point, int32_t)
{
    falloff = 0.0f;
    position = point;
    return true;
}

bool CircleShape::DragCreate(FloatPoint point, int32_t)
{
    radius = Distance(position, point.x, point.y);
    return true;
}

bool CircleShape::EndCreate(FloatPoint point, int32_t)
{
    radius = Distance(position, point.x, point.y);
    if (radius <= 0.0001f)
        radius = 0.25f;   // a click without a drag
    return false;
}

ShapeHandle CircleShape::GetHandle(int32_t index) const
{
    ShapeHandle h = AuxiliaryHandle(index);
    const bool inside = falloff_type != 0;
    FloatPoint p = position;
    if (index == 0) {
        p = OnRay(position, radius, angle);
        h.z = inside ? 0.0f : strength;
    } else if (index == 1) {
        p = OnRay(position, radius * aspect, angle + 90.0f);
        h.z = inside ? 0.0f : strength;
    } else if (index == 2) {
        // The far edge of the band: outside the outline the height has dropped to 0 there, inside
        // it has reached the full strength.
        p = OnRay(position, inside ? std::max(radius - falloff, 0.0f) : radius + falloff, angle);
        h.z = inside ? strength : 0.0f;
    }
    h.x = p.x;
    h.y = p.y;
    return h;
}

bool CircleShape::MoveHandle(const ShapeHandle& handle, int32_t)
{
    const float d = Distance(position, handle.x, handle.y);
    switch (handle.index) {
    case 0:
        radius = d;
        // A band inside the outline cannot be wider than the radius, so shrinking the circle
        // shrinks the band with it.
        if (falloff_type == 1)
            falloff = std::min(falloff, radius);
        if (radius > 0.0f)
            angle = static_cast<float>(std::atan2(handle.y - position.y, handle.x - position.x) * kCircleDegrees);
        return true;
    case 1:
        // Only the distance counts, not the direction: d 1 on radius 2 gives aspect 0.5. A zero
        // radius has no ratio and keeps the old aspect.
        if (radius > 0.0f)
            aspect = SafeAspect(d / radius);
        return true;
    case 2:
        // Dragging across the outline to the other side gives 0, not a negative falloff.
        falloff = falloff_type != 0 ? std::max(radius - d, 0.0f) : std::max(d - radius, 0.0f);
        return true;
    default:
        return false;
    }
}

bool CircleShape::Load(Tellurix::BinaryReader& in)
{
    if (!ReadTypeId(in, kShapeCircle))
        return false;
    uint8_t version = 0;
    float r = 0.0f, newAspect = 1.0f, newAngle = 0.0f;
    if (!in.Read(version) || !in.Read(r))
        return false;
    // Version 2 adds aspect and angle; any other version has the radius alone.
    if (version == 2 && (!in.Read(newAspect) || !in.Read(newAngle)))
        return false;
    // The base part is the last read because it changes the shape once it succeeds; nothing after
    // it can fail, so a bad record leaves the circle as it was.
    if (!LayoutShape::Load(in))
        return false;
    radius = r;
    aspect = SafeAspect(newAspect);
    angle = newAngle;
    return true;
}

bool CircleShape::Save(Tellurix::BinaryWriter& out) const
{
    WriteTypeId(out, kShapeCircle);
    // The version tells Load that aspect and angle follow the radius; the order of the writes has
    // to match its reads.
    out.Write(kRecordVersion);
    out.Write(radius);
    out.Write(aspect);
    out.Write(angle);
    return LayoutShape::Save(out);
}
