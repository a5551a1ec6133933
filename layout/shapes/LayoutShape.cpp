#include "layout/shapes/LayoutShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

FloatPoint RotatePoint(FloatPoint p, float degrees)
{
    const double t = static_cast<double>(degrees) * (3.14159265358979323846 / 180.0);
    const float c = static_cast<float>(std::cos(t)), s = static_cast<float>(std::sin(t));
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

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
    if ((propertyMask & SP_FALLOFF_TYPE) == SP_FALLOFF_TYPE)
        SetFalloffType(p.falloff_type);
    SetFalloff(p.falloff);   // never masked; the box clamps it
    if (propertyMask & SP_CURVE) {
        falloff_curve = p.falloff_curve;
        fade = p.fade;
    }
    if (propertyMask & SP_OP)
        op = p.op;
}

void LayoutShape::Assign(const LayoutShape& o)
{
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
    group = o.group;
}

void LayoutShape::SetName(const char* text)
{
    std::memset(name, 0, sizeof name);
    if (text)
        std::strncpy(name, text, kNameSize - 1);
}

float LayoutShape::ApplyFalloffProfile(float v) const
{
    float p;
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
    return fade * p + (1.0f - fade) * v;
}

bool LayoutShape::BlendInto(HField& target, HField& mask, const HField& coverage, const HField& height,
                            int32_t pass) const
{
    const uint64_t n = coverage.area.CellCount();
    const WorldArea& g = coverage.area;
    for (const HField* f : {static_cast<const HField*>(&target), static_cast<const HField*>(&mask), &height})
        if (f->Width() != g.width || f->Height() != g.height || (n && !f->HasCells()))
            return false;
    if (n && !coverage.HasCells())
        return false;
    float* t = target.cells;
    float* m = mask.cells;
    const float* cv = coverage.cells;
    const float* hv = height.cells;
    for (uint64_t i = 0; i < n; ++i) {
        const float c = opacity * cv[i];
        const float b = opacity * hv[i];
        if (pass == 2) {
            t[i] = (1.0f - c) * t[i] + b;
        } else {
            switch (op) {
            case SHAPE_OP_MAXIMUM:
                if (!(t[i] > b))
                    t[i] = b;
                break;
            case SHAPE_OP_SUBTRACT: t[i] = t[i] - b; break;
            case SHAPE_OP_ADD: t[i] = t[i] + b; break;
            case SHAPE_OP_REPLACE: t[i] = b; break;
            default: break;
            }
        }
        if (!(m[i] > c))
            m[i] = c;
    }
    return true;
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
            if (owner && owner->IsVertexWelded(h)) {
                list.Begin(LayoutPrimitive::Lines);
                list.Vertex(h.x - a, h.y, z, kWeld);
                list.Vertex(h.x + a, h.y, z, kWeld);
                list.Vertex(h.x, h.y - a, z, kWeld);
                list.Vertex(h.x, h.y + a, z, kWeld);
            }
            cross((h.flags & SH_KEY) ? kKey : style.outlineColour3);
        }
    }
}

// ---- transforms ----

void LayoutShape::TranslateFrom(const ShapeSavedState& s, FloatPoint offset)
{
    position = {s.position.x + offset.x, s.position.y + offset.y};
}

void LayoutShape::ScalePositionFrom(const ShapeSavedState& s, float factor, FloatPoint pivot, bool aboutPivot)
{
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
    if (auto it = std::find(m.begin(), m.end(), this); it != m.end())
        m.erase(it);
    group = nullptr;
}

void LayoutShape::AddGroupMember(ShapeGroup& g, LayoutShape* shape) { g.members.push_back(shape); }

LayoutShape* LayoutShape::GroupHitTest(const ShapeGroup& g, const CursorRay& ray, float tolerance)
{
    if (!g.hitTesting)
        return nullptr;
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
    return id == expected ? true : in.Fail("shape record of another type");
}

bool LayoutShape::Load(Tellurix::BinaryReader& in)
{
    // Read into locals so that a record that fails leaves the shape as it was.
    uint8_t version = 0;
    int32_t fType = 0, fCurve = 0, newOp = 0;
    float newStrength = 0, newBreakup = 0, newFalloff = 0;
    FloatPoint pos;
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
