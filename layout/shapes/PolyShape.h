#pragma once
// The closed, filled line shape ("POLY"): raises (or with op 1 lowers) the terrain inside its
// outline, with the falloff band along it, and keeps a triangulation of the outline for the
// filled drawing.
#include <vector>

#include "layout/shapes/LineBasedShape.h"

struct TrianglePoint {
    float x = 0.0f, y = 0.0f, value = 0.0f;
};

// Even-odd crossing test over consecutive path points.
bool PolygonContains(FloatPoint p, const std::vector<PathPoint>& path);

struct PathNearest {
    float distance = 0.0f;
    float value = 0.0f;
};
// The distance to the nearest segment of the path (zero-length ones skipped, later ones
// winning ties) and the value there; never more than just under 1024.
PathNearest PathDistance(FloatPoint p, const std::vector<PathPoint>& path);

// Ear clipping with a guard counter; a self-intersecting contour stops early and keeps the
// triangles found. With `cuts` (an outline that runs along cuts to its holes and back) a
// point at a corner of an ear, the other side of a cut, does not block it.
void EarClipTriangulate(const std::vector<TrianglePoint>& contour, std::vector<TrianglePoint>& triangles, bool cuts = false);
float ContourArea(const std::vector<TrianglePoint>& contour);

class PolyShape : public LineBasedShape {
public:
    static constexpr uint8_t kRecordVersion = 1;

    PolyShape();

    LayoutShape* Clone() const override;
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) const override;
    int32_t GetTypeId() const override { return kShapePolygon; }
    bool IsValid() const override { return vertices.size() >= 3; }
    ShapeFootprint Footprint(const ShapeRenderContext& context) const override;
    std::shared_ptr<const ShapeRenderCache> PrepareRender(const ShapeRenderContext& context) const override;
    bool RenderWindow(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext& context,
                      const ShapeRenderCache* cache) const override;
    void DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const override;
    bool HitTest(const CursorRay& ray, float tolerance) const override;
    void RebuildPath() override;
    bool IsClosed() const override { return true; }

    // The profiled coverage at a world point inside the grown bounds.
    float CoverageAt(float x, float y) const;
    // The profiled coverage from the containment of a point and its distance to the path.
    float CoverageFrom(bool contained, float dist) const;
    void Triangulate();

    std::vector<TrianglePoint> triangles;   // three points per triangle
};
