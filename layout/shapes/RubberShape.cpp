/*
 * Implements a shape that is stored and marked in the view but leaves the terrain unchanged. Both
 * render paths write zeros, and the footprint is an inverted, empty box, so there is no area to
 * composite. Loading and saving wrap the base class record in a tag, a type code and a version,
 * read in the order they were written.
 */
#include "layout/shapes/RubberShape.h"

#include <algorithm>
#include <cmath>

#include "core/io/BinaryStream.h"
#include "layout/draw/LayoutDrawList.h"

LayoutShape* RubberShape::Clone() const
{
    // Assign copies the base part; the shape's own fields follow by hand, so a new field must be
    // added here too. The caller owns the returned object.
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
    // Fields of unequal size are refused before either is touched.
    if (coverage.Width() != height.Width() || coverage.Height() != height.Height())
        return false;
    coverage.Fill(0.0f);
    height.Fill(0.0f);
    return true;
}

ShapeFootprint RubberShape::Footprint(const ShapeRenderContext&) const
{
    ShapeFootprint fp;
    fp.bounded = true;
    fp.support = {1.0f, 1.0f, 0.0f, 0.0f};   // empty
    return fp;
}

bool RubberShape::RenderWindow(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext&,
                               const ShapeRenderCache*) const
{
    if (!owner || !enabled)
        return false;
    std::fill_n(coverage, window.CellCount(), 0.0f);
    std::fill_n(height, window.CellCount(), 0.0f);
    return true;
}

ShapeBounds RubberShape::GetBounds() const
{
    // Starts inverted so that the first Include sets every side; without control points it stays
    // inverted.
    ShapeBounds b{100000.0f, 100000.0f, -100000.0f, -100000.0f};
    for (const Float3& p : controlPoints)
        b.Include(p.x, p.y);
    return b;
}

void RubberShape::DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    // Falloff type 1 draws the marker at height zero; other types lift it by the scaled strength.
    const float z = falloff_type == 1 ? 0.0f : style.elevationScale * strength;
    list.Ellipse(LayoutPrimitive::Polygon, position.x, position.y, kMarkerRadius, kMarkerRadius, 0.0f, z,
                 style.fillColour);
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
    // Only the low byte of the type id is stored, so the comparison masks the constant the same
    // way.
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
