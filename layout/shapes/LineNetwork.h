#pragma once
// The open line shapes: a line network ("LNET") raises a ridge or cuts a channel along its
// path, its height following the values carried along it (key points, a lofting curve, heights
// dropped from a built surface); the L-system ("LSYS") adds random side branches in the view;
// the river ("RIVR") is made by one press and release, each end at the terrain height there.
#include <vector>

#include "layout/shapes/LineBasedShape.h"
#include "layout/shapes/SegmentGrid.h"
#include "layout/shapes/ShapeQuadtree.h"

struct SegmentNearest {
    float distance = 0.0f;
    float u = 0.0f;
};
// The distance from p to the segment a-b and the parameter of the nearest point; a
// zero-length segment gives the largest float.
SegmentNearest SegmentDistance(FloatPoint p, const PathPoint& a, const PathPoint& b);

struct NetworkNearest {
    float distance = 3.4028235e38f;
    float value = 0.0f;
    int32_t segment = 0;
};

class LineNetwork : public LineBasedShape {
public:
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kProfileSamples = 576;
    static constexpr const char* kDropFailedText =
        "To drop the current curve to a surface, first select a valid device you wish to use as a surface, then "
        "select this command.";
    enum NetworkMenu : int32_t { SM_LOFTING = 3, SM_DROP = 4, SM_NETWORK_COUNT = 5 };

    struct Candidate {
        float distance, value, weight;
        int32_t segment;
    };

    LineNetwork();

    LayoutShape* Clone() const override;
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) const override;
    int32_t GetTypeId() const override { return kShapeLines; }
    bool IsValid() const override { return vertices.size() >= 2; }
    ShapeFootprint Footprint(const ShapeRenderContext& context) const override;
    std::shared_ptr<const ShapeRenderCache> PrepareRender(const ShapeRenderContext& context) const override;
    bool RenderWindow(float* coverage, float* height, const CellWindow& window, const ShapeRenderContext& context,
                      const ShapeRenderCache* cache) const override;
    void DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const override;
    bool HitTest(const CursorRay& ray, float tolerance) const override;
    int32_t GetShapeMenuCount() const override { return SM_NETWORK_COUNT; }
    ShapeMenuItem GetShapeMenuItem(int32_t index) const override;
    bool RunShapeMenuItem(int32_t index) override;
    void InvalidateSpatialIndex() override { spatialIndex = std::make_shared<ShapeSpatialIndex>(); }
    bool IsClosed() const override { return false; }

    // LineBasedShape::Assign, then the other's spatial index shared.
    void AssignNetwork(const LineNetwork& other);

    // Segments nearer than `falloff` blend their values by weight 1 - d / falloff, summed in
    // order of increasing distance. `scratch` keeps its storage between calls and ends with
    // the candidates in path order.
    NetworkNearest NetworkDistance(FloatPoint p, std::vector<Candidate>& scratch) const;
    NetworkNearest NetworkDistance(FloatPoint p) const;
    // The same, with only the segments a grid of the path (built with Reach) lists near p.
    NetworkNearest NetworkDistance(FloatPoint p, std::vector<Candidate>& scratch, const SegmentGrid* grid) const;
    // How far from a segment's box a point may lie and still be nearer than the falloff.
    float Reach() const;

    // One point per vertex (x = arc parameter, y = value, set = key) and the path length.
    LayoutCurve BuildLoftingCurve(float* length) const;
    std::vector<float> SampleTerrainProfile() const;
    bool ApplyLoftingCurve(const LayoutCurve& curve);
    bool EditLoftingCurve();
    // Vertex values from the selected device built over the shape's bounds; a failure shows
    // the message and answers false.
    bool DropToSurface();

    ShapeSpatialIndexRef spatialIndex;   // shared by clones; empty at construction

protected:
    LineNetwork(const LineNetwork&) = default;
    bool LoadNetwork(Tellurix::BinaryReader& in, int32_t typeId);
    bool SaveNetwork(Tellurix::BinaryWriter& out, int32_t typeId) const;
    // Path, creation preview, band and handle lines, handles.
    void DrawNetwork(const ShapeDrawStyle& style, LayoutDrawList& list) const;
};

struct LSystemBranch {
    std::vector<FloatPoint> points;
    std::vector<LSystemBranch> children;
};

class LSystemShape : public LineNetwork {
public:
    LayoutShape* Clone() const override;
    bool Load(Tellurix::BinaryReader& in) override { return LoadNetwork(in, kShapeLSystem); }
    bool Save(Tellurix::BinaryWriter& out) const override { return SaveNetwork(out, kShapeLSystem); }
    int32_t GetTypeId() const override { return kShapeLSystem; }
    void DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const override;
    bool HitTest(const CursorRay&, float) const override { return false; }
    bool EndCreate(FloatPoint point, int32_t modifiers) override;

    // Side branch pairs at interior vertices, spaced by the thread's classic random sequence.
    void GenerateBranches();

    std::vector<LSystemBranch> branches;   // drawn only; not stored
    int32_t branchSpacing = 5;
};

class RiverDropShape : public LineNetwork {
public:
    LayoutShape* Clone() const override;
    bool Load(Tellurix::BinaryReader& in) override { return LoadNetwork(in, kShapeRiver); }
    bool Save(Tellurix::BinaryWriter& out) const override { return SaveNetwork(out, kShapeRiver); }
    int32_t GetTypeId() const override { return kShapeRiver; }
    bool BeginCreate(FloatPoint point, int32_t modifiers) override;
    bool DragCreate(FloatPoint, int32_t) override { return true; }
    bool EndCreate(FloatPoint point, int32_t modifiers) override;
};
