#pragma once
// The base of the shapes drawn as a list of vertices: the closed polygon and the open line
// network with its L-system and river. Vertices carry values (fixed at key points,
// interpolated by chord length between them) and Bezier handles; they are sampled into a path
// at the owner's quality, created freehand or click by click, welded to vertices of other
// shapes of the same generator, and edited through a vertex menu and a shape menu.
#include <cstdint>
#include <vector>

#include "layout/shapes/LayoutShape.h"

struct ShapeVertex {
    float x = 0.0f, y = 0.0f, value = 0.0f;
    int32_t key = 0;   // 1: the value is fixed; 0: interpolated
};
static_assert(sizeof(ShapeVertex) == 16, "a vertex is 16 bytes in the record");

// Offsets of the in- and out-control points from their vertex.
struct VertexHandles {
    float inX = 0.0f, inY = 0.0f, outX = 0.0f, outY = 0.0f;
};
static_assert(sizeof(VertexHandles) == 16, "vertex handles are 16 bytes in the record");

struct PathPoint {
    float x = 0.0f, y = 0.0f;
    float t = 0.0f;       // arc parameter, 0 at the first vertex and 1 at the last
    float value = 0.0f;
    // The segment to the next point is a cut: a closed outline runs along it both ways (from
    // an outer edge to a hole and back), so the filled area lies on either side and it bounds
    // nothing. Containment and the distance to the outline pass over it.
    bool seam = false;
};

// The first vertex whose point or handles are not finite numbers, or -1. The readers of
// records and shape files refuse such a shape: a NaN or an infinity spoils every distance,
// bound and index built over its path. (Values are left: the interpolation between keys may
// overflow them from finite ones, and they only scale heights.)
int64_t FirstNonFiniteVertex(const std::vector<ShapeVertex>& vertices, const std::vector<VertexHandles>& handles);

// The millisecond tick that paces freehand creation; tests put their own in.
using ShapeClock = uint32_t (*)();
// Milliseconds of std::chrono::steady_clock.
uint32_t SteadyClockMilliseconds();

// The cubic Bezier through control points p0..p3 at u, and its derivative.
FloatPoint BezierPoint(FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, float u);
FloatPoint BezierDerivative(FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, float u);

class LineBasedShape : public LayoutShape {
public:
    static constexpr uint8_t kLineRecordVersion = 4;
    static constexpr float kSmoothing = 0.3334f;
    static constexpr uint32_t kFreehandIntervalMs = 300;
    static constexpr float kFreehandDistance = 0.075f;
    static constexpr float kEndDistance = 0.045f;
    static constexpr float kSnapFactor = 0.045f;
    static constexpr int64_t kMaxPathSamples = int64_t(1) << 20;   // points of one sampled path

    struct SavedState : ShapeSavedState {
        std::vector<FloatPoint> points;
        std::vector<VertexHandles> handles;
    };

    // Vertex menu entries and the first three shape menu entries.
    enum VertexMenu : int32_t { VM_PRECISE = 0, VM_KEY = 1, VM_DELETE = 2, VM_SUBDIVIDE = 3, VM_BREAK_WELDS = 4, VM_COUNT = 5 };
    enum ShapeMenu : int32_t { SM_BEZIER = 0, SM_SMOOTH = 1, SM_BREAK_WELDS = 2, SM_COUNT = 3 };

    // The "ASBL" record (version 4 written, 1 to 4 read) with the base record at its end.
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) const override;
    void Update() override { RebuildPath(); }
    void SetPosition(float x, float y) override;
    FloatPoint GetPosition() const override;
    ShapeBounds GetBounds() const override;
    void ApplyProperties(const ShapeProperties& p) override;
    bool BeginCreate(FloatPoint point, int32_t modifiers) override;
    bool DragCreate(FloatPoint point, int32_t modifiers) override;
    bool EndCreate(FloatPoint point, int32_t modifiers) override;
    void StopCreating() override { creating = 0; }
    int32_t GetHandleCount() const override;
    ShapeHandle GetHandle(int32_t index) const override;
    bool MoveHandle(const ShapeHandle& handle, int32_t modifiers) override;
    bool ReleaseHandle(const ShapeHandle& handle, float snapScale) override;
    std::unique_ptr<ShapeSavedState> SaveState() const override;
    bool Translate(const ShapeSavedState* state, FloatPoint offset) override;
    bool Scale(const ShapeSavedState* state, float factor, FloatPoint pivot, bool aboutPivot) override;
    bool Rotate(const ShapeSavedState* state, float degrees, FloatPoint pivot, bool aboutPivot) override;
    void FreeState(std::unique_ptr<ShapeSavedState> state) override;
    int32_t GetShapeMenuCount() const override { return SM_COUNT; }
    ShapeMenuItem GetShapeMenuItem(int32_t index) const override;
    bool RunShapeMenuItem(int32_t index) override;
    int32_t GetVertexMenuCount(int32_t vertex) const override;
    ShapeMenuItem GetVertexMenuItem(int32_t vertex, int32_t index) const override;
    bool RunVertexMenuItem(int32_t vertex, int32_t index) override;

    // The path from the vertices at the owner's quality.
    virtual void RebuildPath();
    virtual void InvalidateSpatialIndex() {}
    virtual bool IsClosed() const = 0;

    using LayoutShape::Assign;
    // LayoutShape::Assign, then vertices, handles, path, useBezier and reserved.
    void Assign(const LineBasedShape& other);

    // a(i) by chord length, 0 at the first vertex and 1 at the last; vertices that all
    // coincide get i / (n - 1).
    std::vector<float> ArcLengths() const;
    // Values from the key points, then the path and the spatial index.
    void UpdateVertexValues();
    void SmoothHandles();
    // 32, 256 or 576 samples per Bezier segment from the owner's "Quality".
    int32_t SamplesPerSegment() const;
    // Splits the segments next to vertex c (the welds follow their vertices); false for an
    // index outside the list.
    bool SubdivideVertex(int32_t c);
    // Refused (false) below 3 vertices.
    bool DeleteVertex(int32_t c);
    // A vertex at p: with modifier bit 0 a key point at the terrain height there, else
    // value 1 and no key; zero handles.
    void AppendVertex(FloatPoint p, int32_t modifiers);
    void SetAutomaticHandles();   // of the last two vertices

    static void SetClock(ShapeClock clock);   // null: the steady clock
    static uint32_t Now();

    std::vector<ShapeVertex> vertices;
    std::vector<VertexHandles> handles;      // as long as vertices
    int32_t useBezier = 1;
    int32_t reserved = 0;
    uint8_t creating = 0;
    uint8_t dragged = 0;
    int32_t createStage = 0;
    FloatPoint createPoint;
    FloatPoint lastAdded;
    uint32_t lastAddTime = 0;
    std::vector<PathPoint> path;

protected:
    LineBasedShape() = default;
    LineBasedShape(const LineBasedShape&) = default;
    LineBasedShape& operator=(const LineBasedShape&) = default;

    int32_t VertexCount() const { return static_cast<int32_t>(vertices.size()); }
    FloatPoint VertexPoint(int32_t i) const { return {vertices[static_cast<size_t>(i)].x, vertices[static_cast<size_t>(i)].y}; }
    void BuildPath();
    // Marks the straight edges that a closed outline runs along in both directions (a cut
    // between an outer edge and a hole) as seams of the path; `samples` path points per edge.
    void MarkSeams(int32_t samples);
    // The smoothing step for vertex i and its successor j: in(j) = g, out(j) = -g with
    // g = (v(i) + out(i) - v(j)) x 0.3334; in(i) = (in(i) + g) / 2, out(i) = -in(i).
    void SmoothPair(size_t i, size_t j);
    // Splits the segment from vertex i to vertex j at its middle and inserts the new vertex
    // at index `at`.
    void SplitSegment(int32_t i, int32_t j, int32_t at);
    void InsertVertexAt(int32_t at, const ShapeVertex& v, const VertexHandles& h);
    bool RunPreciseVertexDialog(int32_t vertex);
    // The handle lines from each vertex to its control points.
    void DrawHandleLines(const ShapeDrawStyle& style, LayoutDrawList& list) const;
};
