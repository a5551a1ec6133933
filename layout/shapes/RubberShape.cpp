#include "layout/shapes/RubberShape.h"

#include <algorithm>
#include <cmath>

#include "core/io/BinaryStream.h"
#include "layout/draw/LayoutDrawList.h"

LayoutShape* RubberShape::Clone() const
{
    auto* copy = new RubberShape;
    copy->Assign(*this);
    copy->creating = creating;
    copy->sheetValue = sheetValue;
    copy->controlPoints = controlPoints;
    return copy;
}

bool RubberShape::Render(HField& coverage, HField& height, const ShapeRenderContext&) const
{
    if (!owner || !enabled)
        return false;
    if (coverage.Width() != height.Width() || coverage.Height() != height.Height())
        return false;
    coverage.Fill(0.0f);
    height.Fill(0.0f);
    return true;
}

ShapeBounds RubberShape::GetBounds() const
{
    ShapeBounds b{100000.0f, 100000.0f, -100000.0f, -100000.0f};
    for (const Float3& p : controlPoints) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

void RubberShape::DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    const float z = falloff_type == 1 ? 0.0f : style.elevationScale * strength;
    list.Begin(LayoutPrimitive::Polygon);
    for (int k = 0; k < 45; ++k) {
        const double t = k * 8.0 * (3.14159265358979323846 / 180.0);
        list.Vertex(position.x + kMarkerRadius * static_cast<float>(std::cos(t)),
                    position.y + kMarkerRadius * static_cast<float>(std::sin(t)), z, style.fillColour);
    }
    DrawHandles(style, list);
}

bool RubberShape::BeginCreate(FloatPoint, int32_t)
{
    creating = 1;
    return true;
}

bool RubberShape::EndCreate(FloatPoint, int32_t)
{
    creating = 0;
    return false;
}

bool RubberShape::Load(Tellurix::BinaryReader& in)
{
    uint8_t code = 0, version = 0;   // the version is not otherwise used
    if (!in.ExpectTag("LSHP"))
        return in.Fail("not a rubber sheet record");
    if (!in.Read(code) || !in.Read(version))
        return false;
    if (code != static_cast<uint8_t>(kShapeRubber & 0xFF))
        return in.Fail("shape record of another type");
    return LayoutShape::Load(in);
}

bool RubberShape::Save(Tellurix::BinaryWriter& out) const
{
    out.WriteTag("LSHP");
    out.Write(static_cast<uint8_t>(kShapeRubber & 0xFF));
    out.Write(kRecordVersion);
    return LayoutShape::Save(out);
}
