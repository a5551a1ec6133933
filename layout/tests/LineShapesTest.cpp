// Line-based shapes: values and paths, creation, handles and welds, menus, the polygon, the
// line network with its L-system and river, and the "ASBL" record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/GlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/platform/ClassicRandom.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "layout/LayoutGenerator.h"
#include "layout/LayoutHooks.h"
#include "layout/draw/LayoutDrawList.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/tests/LayoutTestSupport.h"

using layouttest::Bytes;
using layouttest::LoadFrom;
using layouttest::SavedBytes;

namespace {

// The time in milliseconds that TestClock reports. Tests set it by hand, so the timing rules of
// creation are checked without waiting.
uint32_t gNow = 0;

// Fills in only the point on the ground plane; the remaining members keep the defaults of
// CursorRay.
CursorRay Ray(float x, float y)
{
    CursorRay r;
    r.x = x;
    r.y = y;
    return r;
}

// SetClock takes a plain function pointer, so the time has to come from a global and not from the
// fixture.
uint32_t TestClock() { return gNow; }

using layouttest::TestLayoutDocument;

// Holds one generator that creates and keeps the shapes, together with a document that a test
// installs only when it needs terrain heights. The document, the dialog hooks and the clock are
// set for the whole process, so TearDown resets them after every test.
struct LineShapes : layouttest::HostFixture {
    LayoutGenerator gen;
    TestLayoutDocument doc;

    void TearDown() override
    {
        // doc is a member and dies with the fixture, so the global pointer to it has to go first.
        Tellurix::SetLayoutDocument(nullptr);
        Tellurix::SetLayoutDialogHooks({});
        LineBasedShape::SetClock(nullptr);
        HostFixture::TearDown();
    }

    // Changes only the parameter. A path that is already built keeps its samples until RebuildPath
    // or UpdateVertexValues runs.
    void SetQuality(int q) { gen.Parameters().Find("Quality")->value.i = q; }

    // Builds a finished shape in the order the code needs: vertices and handles in equal number,
    // then the values and the path derived from them, then the hand-over to the generator. T must
    // be the class that belongs to type, since the cast is unchecked. Tests delete only shapes
    // that they did not add.
    template <class T>
    T* Make(int32_t type, std::initializer_list<ShapeVertex> vs, int32_t bezier)
    {
        auto* s = static_cast<T*>(gen.CreateShape(type));
        s->useBezier = bezier;
        for (const ShapeVertex& v : vs) {
            s->vertices.push_back(v);
            s->handles.push_back({});
        }
        s->UpdateVertexValues();
        gen.AddShape(s);
        return s;
    }
    // Without the second argument the line is straight, and the handles stay zero in both cases.
    LineNetwork* Line(std::initializer_list<ShapeVertex> vs, int32_t bezier = 0)
    {
        return Make<LineNetwork>(kShapeLines, vs, bezier);
    }
    PolyShape* Poly(std::initializer_list<ShapeVertex> vs) { return Make<PolyShape>(kShapePolygon, vs, 0); }
};

// A 4 x 4 square, counter-clockwise from the origin. The first corner is not repeated, because a
// polygon closes its own path.
PolyShape* Square(LineShapes& t) { return t.Poly({{0, 0}, {4, 0}, {4, 4}, {0, 4}}); }

// ---- values and paths ----

TEST_F(LineShapes, ValuesFollowTheChordLengthBetweenKeysAndCoincidentVerticesStayFinite)
{
    // A vertex is x, y, value and key. The chords are 1 and 2 long, so the middle vertex lies at
    // 1/3 of the way and takes 1/3 between the key values 0 and 1.
    LineNetwork* line = Line({{0, 0, 0, 1}, {1, 0, 0, 0}, {3, 0, 1, 1}});
    EXPECT_FLOAT_EQ(line->vertices[1].value, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(line->ArcLengths()[1], 1.0f / 3.0f);

    // Without keys every value is the strength; one key gives its value to all.
    line->vertices[0].key = line->vertices[2].key = 0;
    line->strength = 0.7f;
    // Changing keys or strength does not touch the values by itself; they are derived again only
    // here.
    line->UpdateVertexValues();
    for (const ShapeVertex& v : line->vertices)
        EXPECT_FLOAT_EQ(v.value, 0.7f);

    // All vertices on one spot: the parameters run i / (n - 1) and no NaN appears.
    LineNetwork* spot = Line({{2, 2, 0.2f, 1}, {2, 2, 0, 0}, {2, 2, 0.8f, 1}});
    // The total length is 0, so dividing by it would give NaN; even steps replace it. The middle
    // vertex at 0.5 then gets 0.2 + 0.5 x 0.6 = 0.5.
    EXPECT_EQ(spot->ArcLengths(), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(spot->vertices[1].value, 0.5f);
    // Two keys at one arc position: the vertex between takes the first key's value.
    LineNetwork* twin = Line({{0, 0, 0.3f, 1}, {0, 0, 0, 0}, {0, 0, 0.9f, 1}, {5, 0, 0.1f, 1}});
    // The first three vertices all lie at arc position 0, so interpolating between the first two
    // keys would divide 0 by 0.
    EXPECT_FLOAT_EQ(twin->vertices[1].value, 0.3f);
    for (LineNetwork* s : {spot, twin})
        for (const PathPoint& p : s->path)
            EXPECT_TRUE(std::isfinite(p.value) && std::isfinite(p.t));
}

TEST_F(LineShapes, BezierSegmentsTakeSamplesByQualityAndStraightClosedPathsCloseOnce)
{
    // An open line of three vertices has two segments, and its path has one more point than
    // samples: 2 x 32 + 1 = 65 at the lowest quality.
    LineNetwork* line = Line({{0, 0}, {1, 0}, {2, 1}}, 1);
    for (auto [quality, samples] : {std::pair{0, 32}, {1, 32}, {2, 256}, {3, 576}}) {
        SetQuality(quality);
        // The quality is read when the path is built, so each change needs a new build before the
        // sizes can be compared.
        line->RebuildPath();
        EXPECT_EQ(line->SamplesPerSegment(), samples);
        ASSERT_EQ(line->path.size(), static_cast<size_t>(2 * samples + 1)) << quality;
        EXPECT_EQ(line->path.back().t, 1.0f);
        EXPECT_EQ(line->path.back().x, 2.0f);
        // The first sample of the second segment is the middle vertex itself and carries exactly
        // its arc length.
        EXPECT_FLOAT_EQ(line->path[static_cast<size_t>(samples)].t, line->ArcLengths()[1]);
    }
    PolyShape* square = Square(*this);
    // Straight segments add no samples: four corners and the first one again to close the outline.
    ASSERT_EQ(square->path.size(), 5u);
    EXPECT_EQ(square->path.back().x, 0.0f);
    EXPECT_EQ(square->path.back().y, 0.0f);
    // A closed Bezier path has n segments and ends on its first vertex with t = 0.
    square->useBezier = 1;
    SetQuality(1);
    square->RebuildPath();
    EXPECT_EQ(square->path.size(), 4u * 32u + 1u);
    // The closing point takes over the first vertex's parameter, so t falls back to 0 at the end
    // of a closed path, where an open one reaches 1.
    EXPECT_EQ(square->path.back().t, 0.0f);
}

TEST_F(LineShapes, SmoothingSetsHandlesFromTheNextVertex)
{
    LineNetwork* line = Line({{0, 0}, {3, 0}, {3, 3}}, 1);
    // Works on the vertices as they are and replaces the handles; each out-handle becomes the
    // exact opposite of its in-handle.
    line->SmoothHandles();
    const float k = LineBasedShape::kSmoothing;
    // Segment 0: g = (0 - 3) k; segment 1: g = (3 + 3k - 3, 0 - 3) k.
    const float g0 = -3.0f * k;
    // Segment 1 starts from its vertex shifted by -g0, the result of segment 0, so the segments
    // have to be worked through in order.
    const float g1x = 3.0f * k * k, g1y = -3.0f * k;
    // With only one segment beside it, the first vertex still gets half of g0.
    EXPECT_FLOAT_EQ(line->handles[0].inX, g0 / 2.0f);
    EXPECT_FLOAT_EQ(line->handles[0].outX, -g0 / 2.0f);
    // An inner vertex averages the g of the segments on both sides.
    EXPECT_FLOAT_EQ(line->handles[1].inX, (g0 + g1x) / 2.0f);
    EXPECT_FLOAT_EQ(line->handles[1].inY, g1y / 2.0f);
    EXPECT_FLOAT_EQ(line->handles[1].outY, -g1y / 2.0f);
    // Unlike the first vertex, the last one takes its segment's g whole, not halved.
    EXPECT_FLOAT_EQ(line->handles[2].inX, g1x);
    EXPECT_FLOAT_EQ(line->handles[2].outY, -g1y);
}

// ---- creation ----

TEST_F(LineShapes, FreehandAddsAVertexOnlyAfter300msAndAMoveOfMoreThan0075)
{
    // From here on the time stands still except where the test moves it.
    LineBasedShape::SetClock(&TestClock);
    gNow = 1000;
    LineNetwork* line = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    EXPECT_TRUE(line->BeginCreate({0, 0}, 0));
    // Exactly 300 ms after the press is still too early, however far the cursor went.
    gNow = 1300;   // not more than 300 ms
    line->DragCreate({1, 0}, 0);
    EXPECT_EQ(line->vertices.size(), 1u);
    gNow = 1301;
    line->DragCreate({0.05f, 0.025f}, 0);   // 0.075: not more
    EXPECT_EQ(line->vertices.size(), 1u);
    // The move is the sum of both axes: 0.05 + 0.03 = 0.08 passes 0.075, although the straight
    // distance is only about 0.058.
    line->DragCreate({0.05f, 0.03f}, 0);
    EXPECT_EQ(line->vertices.size(), 2u);
    EXPECT_EQ(line->createStage, 1);
    gNow = 1500;
    // The wait counts from the last vertex added, not from the press: 1500 - 1301 = 199 ms.
    line->DragCreate({2, 0}, 0);   // too soon after the last one
    EXPECT_EQ(line->vertices.size(), 2u);
    // The end point is added without the 300 ms wait, and false tells the caller that creation is
    // over.
    EXPECT_FALSE(line->EndCreate({2, 0}, 0));   // a drag ends creation, adding the end point
    EXPECT_EQ(line->vertices.size(), 3u);
    EXPECT_EQ(line->creating, 0);
    // The shape was created but not added to the generator, so the test has to delete it.
    delete line;

    // A press and release without movement: one vertex, creation goes on click by click.
    LineNetwork* clicks = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    EXPECT_TRUE(clicks->BeginCreate({1, 1}, 0));
    // No drag took place, so the release adds nothing and returns true to ask for further clicks.
    EXPECT_TRUE(clicks->EndCreate({1, 1}, 0));
    EXPECT_EQ(clicks->vertices.size(), 1u);
    EXPECT_EQ(clicks->creating, 1);
    EXPECT_EQ(clicks->GetPosition().x, 1.0f);
    // The press of the next click adds the second vertex; its release again adds none.
    EXPECT_TRUE(clicks->BeginCreate({3, 1}, 0));
    EXPECT_TRUE(clicks->EndCreate({3, 1}, 0));
    EXPECT_EQ(clicks->vertices.size(), 2u);
    delete clicks;
}

TEST_F(LineShapes, SamplingCreationTakesTheDocumentsHeightAsAKey)
{
    // A slope of 0.1 per unit makes the height tell which x was sampled.
    doc.height = [](float x, float) { return 0.1f * x; };
    Tellurix::SetLayoutDocument(&doc);
    LineNetwork* line = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    // The second argument asks for sampling. The height at x = 4 is 0.4 and becomes the value of a
    // key vertex; the next press passes 0 and gets a plain vertex with value 1.
    line->BeginCreate({4, 0}, 1);
    line->BeginCreate({5, 0}, 0);
    EXPECT_FLOAT_EQ(line->vertices[0].value, 0.4f);
    EXPECT_EQ(line->vertices[0].key, 1);
    EXPECT_EQ(line->vertices[1].value, 1.0f);
    EXPECT_EQ(line->vertices[1].key, 0);
    delete line;
}

// ---- handles ----

TEST_F(LineShapes, ControlPointsMirrorUnlessTheModifierIsHeld)
{
    LineNetwork* line = Line({{0, 0}, {4, 0}}, 1);
    // The handles of the two vertices come first, followed by two control points for each: 2 + 2 x
    // 2 = 6.
    ASSERT_EQ(line->GetHandleCount(), 6);
    ShapeHandle out0 = line->GetHandle(2 + 1);   // vertex 0's out-handle
    EXPECT_EQ(out0.flags, SH_AUXILIARY);
    out0.x = 1;
    out0.y = 1;
    // Vertex 0 sits at the origin, so the handle's position equals its stored offset, and the
    // in-handle takes the negated offset.
    EXPECT_TRUE(line->MoveHandle(out0, 0));
    EXPECT_EQ(line->handles[0].outX, 1.0f);
    EXPECT_EQ(line->handles[0].inX, -1.0f);
    EXPECT_EQ(line->handles[0].inY, -1.0f);
    out0.x = 2;
    // With the modifier held only the out-handle moves to 2, and the in-handle keeps the -1 from
    // the move before.
    EXPECT_TRUE(line->MoveHandle(out0, 1));
    EXPECT_EQ(line->handles[0].outX, 2.0f);
    EXPECT_EQ(line->handles[0].inX, -1.0f);

    // A vertex handle with the key flag sets the value; straight shapes have no control points.
    ShapeHandle v1 = line->GetHandle(1);
    EXPECT_EQ(v1.flags, SH_VERTEX);
    // The flag makes MoveHandle read z as the new value and turn the vertex into a key; the
    // position changes in the same call.
    v1.flags |= SH_KEY;
    v1.z = 0.25f;
    v1.x = 5;
    EXPECT_TRUE(line->MoveHandle(v1, 0));
    EXPECT_EQ(line->vertices[1].key, 1);
    EXPECT_EQ(line->vertices[1].value, 0.25f);
    EXPECT_EQ(line->vertices[1].x, 5.0f);
    line->useBezier = 0;
    EXPECT_EQ(line->GetHandleCount(), 2);
    // out0 has index 3, which no longer exists once the straight line is down to its two vertex
    // handles.
    EXPECT_FALSE(line->MoveHandle(out0, 0));
}

TEST_F(LineShapes, ReleasingAVertexNearAnotherWeldsAndWeldedVerticesMoveTogether)
{
    LineNetwork* a = Line({{0, 0}, {2, 0}});
    // The gap to a's end is 0.04 on each axis, within the reach of 0.045, although the straight
    // distance is about 0.057.
    LineNetwork* b = Line({{2.04f, 0.04f}, {4, 0}});
    const float snapScale = 1.0f;
    ShapeHandle end = a->GetHandle(1);
    // The return value does not tell whether a weld was made; only the list of welds does.
    EXPECT_FALSE(a->ReleaseHandle(end, snapScale));
    ASSERT_EQ(gen.welds.size(), 1u);
    EXPECT_EQ(gen.welds[0].shapeA, a);
    EXPECT_EQ(gen.welds[0].shapeB, b);
    EXPECT_EQ(a->vertices[1].x, 2.04f);   // moved onto the other vertex
    EXPECT_TRUE(gen.IsVertexWelded(a->GetHandle(1)));
    // Releasing again finds nothing new.
    a->ReleaseHandle(a->GetHandle(1), snapScale);
    EXPECT_EQ(gen.welds.size(), 1u);
    // Outside 0.045 x the snap scale nothing welds.
    LineNetwork* c = Line({{0, 5}, {2.1f, 0}});
    c->ReleaseHandle(c->GetHandle(1), snapScale);
    EXPECT_EQ(gen.welds.size(), 1u);
    c->ReleaseHandle(c->GetHandle(1), 2.0f * snapScale);   // 0.09 reaches the pair
    // c now welds with both a and b, which makes two new entries beside the first.
    EXPECT_EQ(gen.welds.size(), 3u);

    // A drag of b's vertex carries a's.
    ShapeHandle moved = b->GetHandle(0);
    moved.x = 3;
    moved.y = 3;
    // MoveHandle changes b alone. The welded vertices follow only through the generator's call
    // with the same handle, so a drag needs both.
    b->MoveHandle(moved, 0);
    EXPECT_TRUE(gen.MoveWeldedVertices(moved));
    EXPECT_EQ(a->vertices[1].x, 3.0f);
    EXPECT_EQ(a->vertices[1].y, 3.0f);
    // A transform of b, once its state is freed, takes a's vertex along.
    auto state = b->SaveState();
    // Translate works from the saved state and leaves the welded shapes behind until FreeState.
    // That brings both a and c from x = 3 to 4.
    b->Translate(state.get(), {1, 0});
    b->FreeState(std::move(state));
    EXPECT_EQ(a->vertices[1].x, 4.0f);
    EXPECT_EQ(c->vertices[1].x, 4.0f);

    // A weld with a vertex index outside its shape is skipped.
    gen.welds.push_back({a, b, 7, -3});
    EXPECT_TRUE(gen.MoveWeldedVertices(b->GetHandle(0)));
    EXPECT_FALSE(gen.MoveWeldedVertices({a, 7, SH_VERTEX}));
    // AddWeld refuses an entry without a second shape, so the count stays at the three real welds
    // and the one pushed above.
    gen.AddWeld({a, nullptr, 0, 0});
    EXPECT_EQ(gen.welds.size(), 4u);
    EXPECT_EQ(a->vertices.size(), 2u);
}

// ---- menus ----

TEST_F(LineShapes, SubdividingTheFirstVertexOfAClosedPolygonSplitsBothSegmentsAndWeldsFollow)
{
    // The first vertex is the hard case, because the segment before it is the closing one and its
    // middle has to go in front of index 0.
    PolyShape* square = Square(*this);
    LineNetwork* other = Line({{0, 0}, {4, 4}});
    // One weld names the square as its first shape and the other as its second, so both sides of
    // an entry have to be renumbered.
    gen.welds.push_back({square, other, 0, 0});
    gen.welds.push_back({other, square, 1, 2});
    EXPECT_TRUE(square->RunVertexMenuItem(0, LineBasedShape::VM_SUBDIVIDE));
    ASSERT_EQ(square->vertices.size(), 6u);
    // The closing segment's middle comes first, then the old first vertex, then the first
    // segment's middle.
    EXPECT_FLOAT_EQ(square->vertices[0].x, 0.0f);
    EXPECT_FLOAT_EQ(square->vertices[0].y, 2.0f);
    EXPECT_EQ(square->vertices[1].x, 0.0f);
    EXPECT_EQ(square->vertices[1].y, 0.0f);
    EXPECT_FLOAT_EQ(square->vertices[2].x, 2.0f);
    EXPECT_FLOAT_EQ(square->vertices[2].y, 0.0f);
    // The derivative along a straight segment: B'(0.5) = P3 - P0 with zero handles... x 1.5.
    EXPECT_FLOAT_EQ(square->handles[2].outX, 0.25f * 6.0f);
    // One new vertex lies before the old vertex 0, so it becomes 1. Two lie before the old vertex
    // 2, which becomes 4.
    EXPECT_EQ(gen.welds[0].vertexA, 1);
    EXPECT_EQ(gen.welds[1].vertexB, 4);
    // An open line's last vertex has only the segment before it to split.
    LineNetwork* open = Line({{0, 0}, {2, 0}});
    // The split puts the new vertex in front of the last one, at the middle of 0 and 2.
    EXPECT_TRUE(open->SubdivideVertex(1));
    EXPECT_EQ(open->vertices.size(), 3u);
    EXPECT_FLOAT_EQ(open->vertices[1].x, 1.0f);
}

TEST_F(LineShapes, VertexMenuTextsStatesAndDeleteBelowThreeRefused)
{
    LineNetwork* line = Line({{0, 0}, {1, 0}, {2, 0}});
    // The valid indices are 0 to 2, and an index past the end gets an empty menu.
    EXPECT_EQ(line->GetVertexMenuCount(3), 0);
    ASSERT_EQ(line->GetVertexMenuCount(0), 5);
    const char* texts[] = {"Enter Precise Value...", "Value Key-Point", "Delete Vertex", "Subdivide Vertex",
                           "Break Vertex Welds"};
    // In this state the vertex is no key and has no weld, hence the unchecked second entry and the
    // disabled last one.
    const int states[] = {MENU_NORMAL, MENU_UNCHECKED, MENU_NORMAL, MENU_NORMAL, MENU_DISABLED};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(line->GetVertexMenuItem(0, i).text, texts[i]);
        EXPECT_EQ(line->GetVertexMenuItem(0, i).state, states[i]) << i;
    }
    EXPECT_TRUE(line->RunVertexMenuItem(0, LineBasedShape::VM_KEY));
    EXPECT_EQ(line->GetVertexMenuItem(0, LineBasedShape::VM_KEY).state, MENU_CHECKED);

    LineNetwork* other = Line({{5, 5}, {6, 6}});
    // The weld points at vertex 2, so deleting vertex 0 has to lower its index to 1.
    gen.welds.push_back({other, line, 0, 2});
    EXPECT_TRUE(line->RunVertexMenuItem(0, LineBasedShape::VM_DELETE));
    EXPECT_EQ(gen.welds[0].vertexB, 1);   // the weld stays on its vertex
    EXPECT_EQ(line->GetVertexMenuItem(0, LineBasedShape::VM_DELETE).state, MENU_DISABLED);
    // The command checks the vertex count itself and does not rely on the disabled menu entry; a
    // line keeps at least two vertices.
    EXPECT_FALSE(line->RunVertexMenuItem(0, LineBasedShape::VM_DELETE));
    EXPECT_EQ(line->vertices.size(), 2u);
    EXPECT_EQ(line->GetVertexMenuItem(1, LineBasedShape::VM_BREAK_WELDS).state, MENU_NORMAL);
    // The result is false even though the weld is removed, so callers cannot read it as a failure.
    EXPECT_FALSE(line->RunVertexMenuItem(1, LineBasedShape::VM_BREAK_WELDS));
    EXPECT_TRUE(gen.welds.empty());
}

TEST_F(LineShapes, ShapeMenusOfPolygonAndNetwork)
{
    // Polygon and network share the first three entries; the network adds the lofting curve and
    // the drop to a surface.
    PolyShape* square = Square(*this);
    LineNetwork* line = Line({{0, 0}, {1, 0}});
    ASSERT_EQ(square->GetShapeMenuCount(), 3);
    ASSERT_EQ(line->GetShapeMenuCount(), 5);
    EXPECT_EQ(square->GetShapeMenuItem(0).text, "Use Bezier Path");
    EXPECT_EQ(square->GetShapeMenuItem(0).state, MENU_UNCHECKED);
    // Smoothing needs Bezier handles and stays disabled on a straight shape until entry 0 has
    // switched the path over.
    EXPECT_EQ(square->GetShapeMenuItem(1).state, MENU_DISABLED);
    EXPECT_EQ(square->GetShapeMenuItem(2).state, MENU_DISABLED);
    EXPECT_TRUE(square->RunShapeMenuItem(0));
    EXPECT_EQ(square->useBezier, 1);
    EXPECT_EQ(square->GetShapeMenuItem(1).text, "Perform Curve Smoothing");
    EXPECT_EQ(square->GetShapeMenuItem(1).state, MENU_NORMAL);
    EXPECT_EQ(line->GetShapeMenuItem(3).text, "Edit lofting curve");
    EXPECT_EQ(line->GetShapeMenuItem(4).text, "Drop curve to surface of selected device");
    gen.welds.push_back({square, line, 0, 0});
    EXPECT_EQ(line->GetShapeMenuItem(2).state, MENU_NORMAL);
    // Breaking all welds of the line also clears the square's side, as one entry describes both.
    EXPECT_TRUE(line->RunShapeMenuItem(2));
    EXPECT_TRUE(gen.welds.empty());
}

// Stands in for the two dialogs. Each function keeps a copy of what it was given, then edits the
// request and accepts it. The members are static because the hooks are plain function pointers.
struct ScriptedDialogs {
    static inline Tellurix::PreciseVertexFields lastVertex;
    static inline Tellurix::LoftingCurveRequest lastCurve;
    static bool Vertex(Tellurix::PreciseVertexFields& f)
    {
        lastVertex = f;
        f.x = 7;
        f.y = 8;
        f.value = 0.6f;
        // Marks the value as changed by the user; the test expects the vertex to become a key from
        // it.
        f.valueEdited = true;
        return true;
    }
    static bool Curve(Tellurix::LoftingCurveRequest& r)
    {
        lastCurve = r;
        // The edit sets a key at the middle point and clears the one at the first, leaving the
        // last point's key as it was.
        r.curve.points[1].y = 0.9f;
        r.curve.points[1].set = 1;
        r.curve.points[0].set = 0;
        return true;
    }
};

TEST_F(LineShapes, PreciseVertexAndLoftingCurveGoThroughTheHooksAndCancelWithout)
{
    LineNetwork* line = Line({{0, 0, 0.2f, 1}, {3, 0}, {4, 0, 0.4f, 1}});
    // With no hook installed the edit counts as cancelled. The menu command for the lofting curve
    // still returns true, while calling EditLoftingCurve directly returns false.
    EXPECT_FALSE(line->RunVertexMenuItem(1, LineBasedShape::VM_PRECISE));
    EXPECT_TRUE(line->RunShapeMenuItem(LineNetwork::SM_LOFTING));
    EXPECT_FALSE(line->EditLoftingCurve());
    // The vertex at x = 3 of 4 lies at 0.75 between the keys 0.2 and 0.4, so its value is 0.35.
    EXPECT_FLOAT_EQ(line->vertices[1].value, 0.2f + 0.75f * 0.2f);

    Tellurix::LayoutDialogHooks hooks;
    hooks.editPreciseVertex = &ScriptedDialogs::Vertex;
    hooks.editLoftingCurve = &ScriptedDialogs::Curve;
    Tellurix::SetLayoutDialogHooks(hooks);
    LineNetwork* partner = Line({{3, 0}, {9, 9}});
    // The weld is there to show that a position typed into the dialog moves the partner's vertex
    // as a drag does.
    gen.welds.push_back({line, partner, 1, 0});
    EXPECT_TRUE(line->RunVertexMenuItem(1, LineBasedShape::VM_PRECISE));
    // The copy was taken before the scripted edit, so it holds what the dialog would have shown.
    EXPECT_EQ(ScriptedDialogs::lastVertex.x, 3.0f);
    EXPECT_FLOAT_EQ(ScriptedDialogs::lastVertex.value, 0.35f);
    EXPECT_EQ(line->vertices[1].x, 7.0f);
    EXPECT_EQ(line->vertices[1].key, 1);
    EXPECT_EQ(line->vertices[1].value, 0.6f);
    EXPECT_EQ(partner->vertices[0].x, 7.0f);   // the weld follows

    // Undoes the dialog's move and its key, so that the curve below again starts from a line of
    // length 4 with keys at both ends.
    line->vertices[1] = {3, 0, 0, 0};
    line->UpdateVertexValues();
    EXPECT_TRUE(line->EditLoftingCurve());
    const Tellurix::LoftingCurveRequest& r = ScriptedDialogs::lastCurve;
    EXPECT_FALSE(r.showPresets);
    EXPECT_FALSE(r.fixedEndPoints);
    EXPECT_TRUE(r.worldUnitLabels);
    // The horizontal scale is the length of the line in world units, 4.
    EXPECT_FLOAT_EQ(r.xScale, 4.0f);
    EXPECT_EQ(r.verticalExtent, 1);
    ASSERT_EQ(r.terrainProfile.size(), 576u);
    ASSERT_EQ(r.curve.points.size(), 3u);
    // The points of the curve are the vertices at their arc positions, 3 / 4 for the middle one.
    EXPECT_FLOAT_EQ(r.curve.points[1].x, 0.75f);
    EXPECT_EQ(r.curve.points[0].set, 1);
    EXPECT_EQ(line->vertices[1].value, 0.9f);
    EXPECT_EQ(line->vertices[1].key, 1);
    EXPECT_EQ(line->vertices[0].key, 0);
    // Vertex 0 lost its key, so it takes the value of the first key after it, now vertex 1 with
    // 0.9.
    EXPECT_EQ(line->vertices[0].value, 0.9f);   // before the first key
}

TEST_F(LineShapes, TerrainProfileSamplesAlongThePathAndStartsAtZero)
{
    // The ground lies at 0.5 where the line starts, so a zero in the first sample cannot come from
    // the terrain.
    doc.height = [](float x, float) { return 0.5f + 0.01f * x; };
    Tellurix::SetLayoutDocument(&doc);
    LineNetwork* line = Line({{0, 0}, {10, 0}});
    const std::vector<float> p = line->SampleTerrainProfile();
    ASSERT_EQ(p.size(), 576u);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[288], 0.55f);
    // Sample i lies at i / 576 of the path, so the last one stops just short of the end, at x of
    // about 9.98.
    EXPECT_NEAR(p[575], 0.5f + 0.1f * 575.0f / 576.0f, 1e-6f);
}

// ---- polygon ----

TEST_F(LineShapes, PolygonContainmentDistanceCapAndCoverage)
{
    PolyShape* square = Square(*this);
    EXPECT_TRUE(PolygonContains({1, 1}, square->path));
    EXPECT_FALSE(PolygonContains({5, 1}, square->path));
    EXPECT_FALSE(PolygonContains({-0.1f, 2}, square->path));
    const PathNearest near = PathDistance({2, 1}, square->path);
    EXPECT_FLOAT_EQ(near.distance, 1.0f);
    // The outline is really 4996 units away, but the result stops at the square root of 1048560, a
    // little under 1024.
    EXPECT_FLOAT_EQ(PathDistance({5000, 0}, square->path).distance, std::sqrt(1048560.0f));
    EXPECT_TRUE(square->HitTest(Ray(1, 1), 0));

    square->falloff = 1;
    // Falloff runs inwards by default: the middle is 2 from the outline, more than the falloff of
    // 1, and is fully covered.
    EXPECT_FLOAT_EQ(square->CoverageAt(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(square->CoverageAt(2, 0), 0.0f);   // on the outline, inside falloff
    EXPECT_FLOAT_EQ(square->CoverageAt(2, 0.5f), square->ApplyFalloffProfile(0.5f));
    // Type 0 turns the falloff outwards. A point 0.25 outside keeps 1 - 0.25 / 1 = 0.75 before the
    // profile is applied.
    square->falloff_type = 0;
    EXPECT_FLOAT_EQ(square->CoverageAt(2, -0.25f), square->ApplyFalloffProfile(0.75f));

    // Fewer than 3 vertices cover nothing: every cell gets the profile of 0.
    PolyShape* two = Poly({{0, 0}, {4, 4}});
    two->falloff_curve = 4;
    // Raising the curve's start makes the profile of 0 equal 0.3, which tells it apart from cells
    // that were merely cleared.
    two->curve.points[0].y = 0.3f;
    ShapeRenderContext ctx = layouttest::Context(8, 8, 0, 0, 4, 4);
    HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
    ASSERT_TRUE(two->Render(*cov, *hgt, ctx));
    for (uint64_t i = 0; i < cov->CellCount(); ++i)
        ASSERT_FLOAT_EQ(cov->cells[i], 0.3f);
    // Even a tolerance of 10 finds nothing, because a polygon without an area cannot be hit.
    EXPECT_FALSE(two->HitTest(Ray(1, 1), 10));
}

TEST_F(LineShapes, EarClippingGivesNMinus2TrianglesInEitherWindingAndStopsOnSelfIntersection)
{
    // Five corners with a notch at (2, 1), so not every corner can be cut off first.
    const std::vector<TrianglePoint> ccw = {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}};
    std::vector<TrianglePoint> cw(ccw.rbegin(), ccw.rend());
    for (const auto& contour : {ccw, cw}) {
        std::vector<TrianglePoint> tris;
        EarClipTriangulate(contour, tris);
        ASSERT_EQ(tris.size(), 3u * 3u);
        float area = 0;
        for (size_t i = 0; i < tris.size(); i += 3)
            area += ContourArea({tris[i], tris[i + 1], tris[i + 2]});
        // The triangles come out with positive winding even from the clockwise contour. Their
        // signed areas therefore add up to the whole, and a flipped triangle would make the sum
        // fall short.
        EXPECT_FLOAT_EQ(area, std::fabs(ContourArea(contour)));
    }
    std::vector<TrianglePoint> bow = {{0, 0}, {4, 4}, {4, 0}, {0, 4}}, tris;
    EarClipTriangulate(bow, tris);   // ends by the guard counter
    // Four points would give two triangles, six points in all; clipping stops before that when no
    // ear is left.
    EXPECT_LT(tris.size(), 6u);
    PolyShape* square = Square(*this);
    EXPECT_EQ(square->triangles.size(), 6u);
}

namespace {

// The clipper as first written: every ear test looks at every remaining point. The indexed
// one must give the same triangles, in the same order, on any finite contour.
void PlainEarClip(const std::vector<TrianglePoint>& c, std::vector<TrianglePoint>& out)
{
    const size_t n = c.size();
    if (n < 3)
        return;
    std::vector<size_t> v(n);
    // Clockwise contours are walked backwards, so the tests below need to handle only one sign of
    // turn.
    const bool positive = ContourArea(c) > 0.0f;
    for (size_t i = 0; i < n; ++i)
        v[i] = positive ? i : n - 1 - i;
    // A point is inside if it lies on the left of all three edges. Zero counts too, so a point on
    // an edge, or a repeat of a corner, blocks the ear.
    auto inside = [](const TrianglePoint& a, const TrianglePoint& b, const TrianglePoint& d, const TrianglePoint& p) {
        const float ab = (d.x - b.x) * (p.y - b.y) - (d.y - b.y) * (p.x - b.x);
        const float ca = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const float bc = (a.x - d.x) * (p.y - d.y) - (a.y - d.y) * (p.x - d.x);
        return ab >= 0.0f && bc >= 0.0f && ca >= 0.0f;
    };
    // Starting w at the last index makes the first corner tried index 0, with the last point as
    // its predecessor.
    size_t count = n, w = count - 1;
    // Allows two full rounds without an ear before giving up, which is what ends the loop on
    // contours that cross themselves.
    long guard = 2 * static_cast<long>(count);
    while (count > 2) {
        if (guard < 1)
            return;
        size_t u = w >= count ? 0 : w;
        w = u + 1 >= count ? 0 : u + 1;
        const size_t x = w + 1 >= count ? 0 : w + 1;
        const TrianglePoint &a = c[v[u]], &b = c[v[w]], &d = c[v[x]];
        // Corners that turn right or run straight are no ears; only a left turn above the small
        // threshold goes on to the point test.
        bool ear = !((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x) < 1e-10f);
        for (size_t p = 0; ear && p < count; ++p)
            if (p != u && p != w && p != x && inside(a, b, d, c[v[p]]))
                ear = false;
        if (ear) {
            out.insert(out.end(), {a, b, d});
            // After the erase w stands on the point that followed the ear. The next round uses it
            // as predecessor and tries the corner after it, and the order of the triangles depends
            // on this.
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(w));
            --count;
            guard = 2 * static_cast<long>(count);
        } else {
            --guard;
        }
    }
}

// Makes n points around the origin, counter-clockwise, with a radius chosen per index. The index
// is stored as the value, so a comparison also shows which point a triangle used.
std::vector<TrianglePoint> Ring(size_t n, float (*radius)(size_t, size_t))
{
    std::vector<TrianglePoint> c;
    for (size_t i = 0; i < n; ++i) {
        const float t = 6.2831853f * static_cast<float>(i) / static_cast<float>(n), r = radius(i, n);
        c.push_back({r * std::cos(t), r * std::sin(t), static_cast<float>(i)});
    }
    return c;
}

} // namespace

TEST_F(LineShapes, IndexedEarClippingGivesThePlainClippersTrianglesOnSimpleAndTangledContours)
{
    // A fixed seed gives the same contours on each run, so a mismatch can be reproduced.
    std::mt19937 rng(109);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<std::pair<std::string, std::vector<TrianglePoint>>> cases;
    cases.push_back({"convex", Ring(300, [](size_t, size_t) { return 5.0f; })});
    // Every second corner points inwards, and the even count keeps the alternation intact where
    // the ring closes.
    cases.push_back({"star", Ring(400, [](size_t i, size_t) { return i % 2 ? 2.0f : 9.0f; })});
    {
        std::vector<TrianglePoint> comb;   // teeth up from a bar, collinear points along its foot
        for (int k = 0; k < 120; ++k)
            comb.insert(comb.end(), {{k * 2.0f, 1}, {k * 2.0f + 0.5f, 8}, {k * 2.0f + 1.0f, 1}, {k * 2.0f + 1.5f, 1}});
        comb.insert(comb.end(), {{240, 0}, {120, 0}, {0, 0}});
        cases.push_back({"comb", comb});
    }
    {
        std::vector<TrianglePoint> spiral;   // a strip wound three times, out and back in
        const int steps = 360;
        for (int k = 0; k <= steps; ++k) {
            // The angle goes up to three full turns. The way back lies 0.6 further out while
            // neighbouring turns are about 6.28 apart, so the strip does not touch itself.
            const float t = 18.849556f * static_cast<float>(k) / steps, r = 1.0f + t;
            spiral.push_back({r * std::cos(t), r * std::sin(t)});
        }
        for (int k = steps; k >= 0; --k) {
            const float t = 18.849556f * static_cast<float>(k) / steps, r = 1.6f + t;
            spiral.push_back({r * std::cos(t), r * std::sin(t)});
        }
        cases.push_back({"spiral", spiral});
    }
    {
        std::vector<TrianglePoint> noisy = Ring(500, [](size_t, size_t) { return 1.0f; });
        for (TrianglePoint& p : noisy) {
            const float r = 0.6f + 0.4f * unit(rng);
            p.x *= r * 1000.0f, p.y *= r * 1000.0f;
        }
        cases.push_back({"noisy ring far out", noisy});
        // Around 100000 a float moves in steps of about 0.008, so the same ring is rounded much
        // more coarsely and tests the borderline decisions.
        for (TrianglePoint& p : noisy)
            p.x += 1e5f;
        cases.push_back({"noisy ring off the origin", noisy});
    }
    {
        std::vector<TrianglePoint> tangled;   // random points: crossing edges everywhere
        for (int k = 0; k < 600; ++k)
            tangled.push_back({unit(rng) * 50.0f, unit(rng) * 20.0f});
        cases.push_back({"tangled", tangled});
        std::vector<TrianglePoint> zigzag;   // a wave closed by a line that crosses it
        for (int k = 0; k < 700; ++k)
            zigzag.push_back({static_cast<float>(k), k % 2 ? 3.0f : -3.0f});
        cases.push_back({"zigzag", zigzag});
        std::vector<TrianglePoint> repeats = {{0, 0}, {4, 0}, {4, 0}, {4, 4}, {2, 2}, {2, 2}, {0, 4}, {0, 0}};
        cases.push_back({"repeated points", repeats});
        cases.push_back({"bow", {{0, 0}, {4, 4}, {4, 0}, {0, 4}}});
        // All turns are zero here, so there is no ear and both clippers must return nothing.
        cases.push_back({"flat", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}});
    }
    for (auto& [name, contour] : cases) {
        // Each contour runs in both directions, since the clipper turns one of them round before
        // it starts.
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(name + (reversed ? " (reversed)" : ""));
            std::vector<TrianglePoint> c = contour;
            if (reversed)
                std::reverse(c.begin(), c.end());
            std::vector<TrianglePoint> want, got;
            PlainEarClip(c, want);
            EarClipTriangulate(c, got);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                // The comparison is exact on purpose: both clippers copy contour points, so a
                // tolerance could only hide a different choice of ear.
                ASSERT_TRUE(got[i].x == want[i].x && got[i].y == want[i].y && got[i].value == want[i].value) << i;
            }
            // Only contours that do not cross themselves promise n - 2 triangles; for the rest,
            // agreeing with the plain clipper is all that is asked.
            if (name == "convex" || name == "star" || name == "comb" || name == "spiral") {
                EXPECT_EQ(got.size(), 3 * (c.size() - 2));
            }
        }
    }
}

TEST_F(LineShapes, TangledCurvedPolygonsOfManyPointsTriangulateAndEnd)
{
    // A zig-zag of curved pieces closed across itself: about 100,000 path points; and a
    // contour with a point that is not finite, which gets no fill.
    std::vector<ShapeVertex> v;
    std::vector<VertexHandles> h;
    for (int k = 0; k < 3206; ++k) {
        v.push_back({static_cast<float>(k), k % 2 ? 1.0f : -1.0f, 1.0f, 0});
        h.push_back({-0.3f, 0.5f, 0.3f, 0.5f});
    }
    // Starts as a small valid polygon. Vertices and handles are then swapped together, so their
    // counts still match when UpdateVertexValues builds the path and the triangles.
    PolyShape* zig = Poly({{0, 0}, {1, 0}, {1, 1}});
    zig->vertices = v;
    zig->handles = h;
    zig->useBezier = 1;
    zig->UpdateVertexValues();
    // Even at 32 samples for each segment, 3206 closed segments give 3206 x 32 + 1 = 102593
    // points.
    EXPECT_GT(zig->path.size(), 100000u);
    EXPECT_GT(zig->triangles.size(), 0u);
    EXPECT_EQ(zig->triangles.size() % 3, 0u);

    std::vector<TrianglePoint> bad = {{0, 0}, {4, 0}, {std::nanf(""), 2}, {4, 4}, {0, 4}}, tris;
    EarClipTriangulate(bad, tris);
    EXPECT_TRUE(tris.empty());
}

// ---- network ----

TEST_F(LineShapes, NetworkBlendsPassesByNearnessAndCountsOnlyStrictlyNearerSegments)
{
    // Out at 0.2 along y = 0, back at 0.8 along y = 1.
    LineNetwork* line = Line({{0, 0, 0.2f, 1}, {10, 0, 0.2f, 1}, {10, 1, 0.8f, 1}, {0, 1, 0.8f, 1}});
    line->falloff = 1;
    const NetworkNearest n = line->NetworkDistance({5, 0.3f});
    EXPECT_FLOAT_EQ(n.distance, 0.3f);
    EXPECT_EQ(n.segment, 0);
    // The point is 0.3 from the first pass and 0.7 from the second, so with a falloff of 1 they
    // weigh 0.7 and 0.3: 0.14 + 0.24 = 0.38. The cross piece at x = 10 is too far away to count.
    EXPECT_NEAR(n.value, (0.2f * 0.7f + 0.8f * 0.3f) / 1.0f, 1e-6f);
    EXPECT_TRUE(line->HitTest(Ray(5, 0.3f), 0.31f));
    EXPECT_FALSE(line->HitTest(Ray(5, 0.3f), 0.29f));

    LineNetwork* straight = Line({{0, 0}, {4, 0}});
    straight->falloff = 1;
    straight->falloff_curve = 0;
    // At exactly the falloff distance no segment counts, and the result stays at the largest
    // float, meaning nothing was found.
    EXPECT_EQ(straight->NetworkDistance({2, 1}).distance, 3.4028235e38f);
    ShapeRenderContext ctx = layouttest::Context(5, 3, 0, -1, 4, 1);   // rows at y = -1, 0, 1
    HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
    ASSERT_TRUE(straight->Render(*cov, *hgt, ctx));
    // The outer rows lie exactly 1 from the line, so they get 0, while the row on the line gets
    // full coverage and the plain strength as height.
    EXPECT_EQ(cov->At(2, 2), 0.0f);
    EXPECT_EQ(cov->At(2, 0), 0.0f);
    EXPECT_EQ(cov->At(2, 1), 1.0f);
    EXPECT_EQ(hgt->At(2, 1), straight->strength);
    // A falloff this close to zero makes Render refuse the network instead of dividing by it.
    straight->falloff = 5e-9f;
    EXPECT_FALSE(straight->Render(*cov, *hgt, ctx));
}

TEST_F(LineShapes, LSystemOfFourVerticesMakesAtMostOneBranchPair)
{
    auto* tree = Make<LSystemShape>(kShapeLSystem, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1);
    int pairs = 0;
    for (unsigned seed = 0; seed < 64; ++seed) {
        // Branching draws on the classic random generator, so seeding it first makes each of the
        // 64 trees repeatable.
        Tellurix::ClassicSrand(seed);
        tree->GenerateBranches();
        ASSERT_TRUE(tree->branches.empty() || tree->branches.size() == 2u) << seed;
        pairs += tree->branches.size() == 2u;
        for (const LSystemBranch& b : tree->branches) {
            ASSERT_EQ(b.points.size(), 2u);
            // The vertices are one unit apart, and a branch piece has that same length.
            EXPECT_NEAR(std::hypot(b.points[1].x - b.points[0].x, b.points[1].y - b.points[0].y), 1.0f, 1e-5f);
        }
    }
    // Many seeds may give no branch at all; this makes sure the checks in the loop were reached at
    // least once.
    EXPECT_GT(pairs, 0);
    // (1, 0) is one of the tree's own vertices, so not even a direct hit is reported.
    EXPECT_FALSE(tree->HitTest(Ray(1, 0), 1));
}

TEST_F(LineShapes, RiverTakesTheTerrainHeightAtBothEndsAndASingleSpotStaysFinite)
{
    doc.height = [](float x, float) { return 0.1f * x; };
    Tellurix::SetLayoutDocument(&doc);
    auto* river = static_cast<RiverDropShape*>(gen.CreateShape(kShapeRiver));
    gen.AddShape(river);
    river->falloff = 1;
    EXPECT_TRUE(river->BeginCreate({1, 0}, 0));
    // Dragging a river moves its far end and does not add vertices as a freehand line does, so two
    // vertices remain after the release.
    EXPECT_TRUE(river->DragCreate({3, 0}, 0));
    EXPECT_FALSE(river->EndCreate({5, 0}, 0));
    ASSERT_EQ(river->vertices.size(), 2u);
    EXPECT_FLOAT_EQ(river->vertices[0].value, 0.1f);
    EXPECT_FLOAT_EQ(river->vertices[1].value, 0.5f);
    EXPECT_EQ(river->creating, 0);
    ShapeRenderContext ctx = layouttest::Context(9, 3, 1, -1, 5, 1);
    HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
    ASSERT_TRUE(river->Render(*cov, *hgt, ctx));
    // Nine columns over 1 to 5 put column 4 at x = 3, half way between the end values 0.1 and 0.5.
    EXPECT_NEAR(hgt->At(4, 1), 0.3f, 1e-3f);

    auto* spot = static_cast<RiverDropShape*>(gen.CreateShape(kShapeRiver));
    gen.AddShape(spot);
    spot->falloff = 1;
    spot->BeginCreate({2, 0}, 0);
    // Press and release on one spot still make a river, with both ends at the same point and a
    // path of length zero.
    spot->EndCreate({2, 0}, 0);
    for (const PathPoint& p : spot->path)
        ASSERT_TRUE(std::isfinite(p.value) && std::isfinite(p.t));
    // A path of zero length counts no segment: nothing covered, nothing NaN.
    ASSERT_TRUE(spot->Render(*cov, *hgt, ctx));
    for (uint64_t i = 0; i < hgt->CellCount(); ++i)
        ASSERT_EQ(hgt->cells[i], 0.0f);
}

TEST_F(LineShapes, ClonesKeepTheirTypeAndShareTheSpatialIndexUntilTheNextValueUpdate)
{
    auto* river = static_cast<RiverDropShape*>(gen.CreateShape(kShapeRiver));
    EXPECT_EQ(river->spatialIndex, nullptr);   // empty at construction
    river->vertices = {{0, 0}, {1, 1}};
    river->handles.resize(2);
    // This is the step that creates the index object; its tree is still empty afterwards.
    river->UpdateVertexValues();
    ASSERT_NE(river->spatialIndex, nullptr);
    EXPECT_EQ(river->spatialIndex->tree, nullptr);
    std::unique_ptr<LayoutShape> copy(river->Clone());
    // The dynamic cast shows that Clone made a river and not just a copy of a base class.
    auto* twin = dynamic_cast<RiverDropShape*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetTypeId(), kShapeRiver);
    EXPECT_EQ(twin->spatialIndex, river->spatialIndex);
    // The update gives the clone an index of its own and does not change the one the original
    // still uses.
    twin->UpdateVertexValues();
    EXPECT_NE(twin->spatialIndex, river->spatialIndex);
    EXPECT_NE(twin->spatialIndex, nullptr);
    delete river;

    auto* tree = static_cast<LSystemShape*>(gen.CreateShape(kShapeLSystem));
    tree->branches.push_back({{{0, 0}, {1, 0}}, {}});
    tree->branchSpacing = 7;
    std::unique_ptr<LayoutShape> treeCopy(tree->Clone());
    // The copy takes over the finished branches and the settings, so it need not draw random
    // numbers again and get a different tree.
    EXPECT_EQ(static_cast<LSystemShape*>(treeCopy.get())->branches.size(), 1u);
    EXPECT_EQ(static_cast<LSystemShape*>(treeCopy.get())->branchSpacing, 7);
    delete tree;
}

// A node owns its children and its item list through raw pointers. The tree has lists on two
// levels and a child below a child, so freeing has to go all the way down.
TEST(ShapeQuadtreeTest, FreeNodeFreesChildrenAndItemsAndIgnoresNull)
{
    ShapeQuadtree::FreeNode(nullptr);
    ShapeQuadtree tree;
    tree.root = new ShapeQuadtreeNode;
    tree.root->children[1] = new ShapeQuadtreeNode;
    tree.root->children[1]->items = new std::vector<int32_t>{1, 2, 3};
    tree.root->children[1]->children[3] = new ShapeQuadtreeNode;
    tree.root->items = new std::vector<int32_t>{4};
    // The tree's destructor frees everything through FreeNode (the leak checker sees the rest).
}

// ---- drawing ----

TEST_F(LineShapes, DrawListsOfNetworkAndPolygon)
{
    LineNetwork* line = Line({{0, 0, 0.5f, 1}, {4, 0, 0.5f, 1}}, 1);
    // Only this handle has a length, which makes its line recognisable among the handle lines.
    line->handles[0].outX = 1;
    ShapeDrawStyle style;
    style.style = 1;
    style.fillColour = 0xFF112233u;
    style.outlineColour1 = 0xFF445566u;
    style.elevationScale = 2;
    LayoutDrawList list;
    line->DrawGL(style, list);
    ASSERT_GE(list.batches.size(), 3u);
    EXPECT_EQ(list.batches[0].primitive, LayoutPrimitive::LineStrip);
    EXPECT_EQ(list.batches[0].vertices.size(), line->path.size());
    // The height in the view is the value times the elevation scale: 0.5 x 2 = 1.
    EXPECT_EQ(list.batches[0].vertices[0].z, 1.0f);
    EXPECT_EQ(list.batches[1].primitive, LayoutPrimitive::QuadStrip);
    // The band has two vertices for each path point, the outer one fully transparent and the inner
    // one in the fill colour, so it fades outwards.
    ASSERT_EQ(list.batches[1].vertices.size(), 2 * line->path.size());
    EXPECT_EQ(list.batches[1].vertices[0].argb, 0u);
    EXPECT_EQ(list.batches[1].vertices[1].argb, style.fillColour);
    EXPECT_EQ(list.batches[2].primitive, LayoutPrimitive::Lines);
    EXPECT_EQ(list.batches[2].vertices[0].argb, PackArgb(64, 64, 64, 160));
    // Vertex 3 ends the second handle line, at vertex 0's x plus its out-handle: 0 + 1.
    EXPECT_EQ(list.batches[2].vertices[3].x, 1.0f);
    // Style 0: no band, no handle lines, no handles.
    list.Clear();
    style.style = 0;
    line->DrawGL(style, list);
    EXPECT_EQ(list.batches.size(), 1u);

    PolyShape* square = Square(*this);
    list.Clear();
    square->DrawGL(style, list);
    ASSERT_EQ(list.batches.size(), 2u);
    EXPECT_EQ(list.batches[0].primitive, LayoutPrimitive::Triangles);
    EXPECT_EQ(list.batches[0].vertices.size(), 6u);
    EXPECT_EQ(list.batches[0].vertices[0].z, 0.0f);   // inside falloff lies flat
    EXPECT_EQ(list.batches[1].primitive, LayoutPrimitive::LineLoop);
    // While a polygon is being created there is no fill, only the outline, and it ends at the
    // cursor's point instead of a stored vertex.
    square->creating = 1;
    square->createPoint = {9, 9};
    list.Clear();
    square->DrawGL(style, list);
    ASSERT_EQ(list.batches.size(), 1u);
    EXPECT_EQ(list.batches[0].vertices.back().x, 9.0f);
}

// ---- the "ASBL" record ----

// The base chunk of a default shape, version 5.
std::string BaseChunk(LayoutGenerator& gen)
{
    std::unique_ptr<LayoutShape> box(gen.CreateShape(kShapeBox));
    // Cuts off the 17 bytes of the box's own part: tag 4, version 1 and three floats.
    return SavedBytes(*box).substr(17);
}

TEST_F(LineShapes, LineRecordsOfEveryVersionRead)
{
    LineNetwork* line = Line({{0, 0, 0.1f, 1}, {2, 0}, {2, 2, 0.9f, 1}}, 1);
    line->handles[1] = {0.5f, 0, -0.5f, 0};
    const std::string saved = SavedBytes(*line);
    EXPECT_EQ(saved.substr(0, 4), "TENL");
    // The line chunk follows the network's tag and its version byte, hence offset 5.
    EXPECT_EQ(saved.substr(5, 4), "ASBL");
    std::unique_ptr<LineNetwork> back(static_cast<LineNetwork*>(gen.CreateShape(kShapeLines)));
    ASSERT_TRUE(LoadFrom(*back, saved));
    EXPECT_EQ(SavedBytes(*back), saved);
    // The middle vertex is no key. Both chords are 2 long, so its value is half way between 0.1
    // and 0.9.
    EXPECT_FLOAT_EQ(back->vertices[1].value, 0.5f);
    EXPECT_EQ(back->handles[1].outX, -0.5f);

    // Old records store indices instead of coordinates and look the points up in this table of the
    // owning generator.
    gen.legacyPoints = {{1, 2, 0.3f, 1, 0}, {5, 6, 0.7f, 1, 0}, {9, 9, 0, 0, 0}};
    const std::string base = BaseChunk(gen);
    // Writes everything up to the vertex count: the polygon's tag and version, then the line
    // chunk's tag, version and count.
    auto head = [](uint8_t v, int32_t n) { return Bytes().Tag("YLOP")(uint8_t(1)).Tag("ASBL")(v)(n); };
    // Version 1: indices, zero handles, straight.
    std::unique_ptr<PolyShape> poly(static_cast<PolyShape*>(gen.CreateShape(kShapePolygon)));
    // The indices 2, 0, 1 are out of order on purpose: vertex 1 must be table entry 0 and vertex 2
    // must be entry 1.
    ASSERT_TRUE(LoadFrom(*poly, head(1, 3)(int32_t(2))(int32_t(0))(int32_t(1)).Raw(base).s));
    ASSERT_EQ(poly->vertices.size(), 3u);
    EXPECT_EQ(poly->vertices[1].x, 1.0f);
    EXPECT_EQ(poly->vertices[2].value, 0.7f);
    EXPECT_EQ(poly->useBezier, 0);
    // Loading also rebuilds the path: three corners and the closing point.
    EXPECT_EQ(poly->path.size(), 4u);
    // Version 2: handles and the Bezier switch; version 3 adds the reserved word.
    ASSERT_TRUE(LoadFrom(*poly, head(2, 2)(int32_t(0))(int32_t(1))(1.0f)(0.0f)(0.0f)(0.0f)(0.0f)(0.0f)(2.0f)(0.0f)(int32_t(1))
                                    .Raw(base).s));
    EXPECT_EQ(poly->handles[1].outX, 2.0f);
    EXPECT_EQ(poly->useBezier, 1);
    // The 16 zero bytes are one vertex's four handle floats, followed by the Bezier switch and the
    // reserved word.
    ASSERT_TRUE(LoadFrom(*poly, head(3, 1)(int32_t(1)).Raw(std::string(16, '\0'))(int32_t(0))(int32_t(5)).Raw(base).s));
    EXPECT_EQ(poly->reserved, 5);
    EXPECT_EQ(poly->vertices[0].x, 5.0f);

    // An index outside the table, a foreign tag, a count beyond the bytes: false.
    EXPECT_FALSE(LoadFrom(*poly, head(1, 1)(int32_t(3)).Raw(base).s));
    EXPECT_FALSE(LoadFrom(*poly, head(1, 1)(int32_t(-1)).Raw(base).s));
    EXPECT_FALSE(LoadFrom(*poly, Bytes().Tag("YLOP")(uint8_t(1)).Tag("ASBX")(uint8_t(4))(int32_t(0)).Raw(base).s));
    // The count has to be checked against the bytes that remain before memory is reserved for it.
    EXPECT_FALSE(LoadFrom(*poly, head(4, 0x10000000).Raw(base).s));
    EXPECT_FALSE(LoadFrom(*poly, head(4, -2).Raw(base).s));
    EXPECT_FALSE(LoadFrom(*poly, saved));   // a network record is no polygon
    // Without an owner there is no table to name.
    PolyShape orphan;
    EXPECT_FALSE(LoadFrom(orphan, head(1, 1)(int32_t(0)).Raw(base).s));
}

TEST_F(LineShapes, RecordsWithVerticesThatAreNotFiniteAreRefusedNamingTheShape)
{
    // A NaN point, an infinite one and an infinite handle: each record fails with the shape's
    // name (or its type without one) and the vertex.
    struct Case {
        int32_t type;
        const char* name;
        int vertex;
        void (*spoil)(ShapeVertex&, VertexHandles&);
        // The message counts vertices from 1, so vertex index 1 is reported as vertex 2.
        const char* reason;
    } cases[] = {
        {kShapeLines, "Road", 1, [](ShapeVertex& v, VertexHandles&) { v.y = std::nanf(""); },
         "layout shape \"Road\": vertex 2 is not a finite point"},
        {kShapeRiver, "", 0, [](ShapeVertex& v, VertexHandles&) { v.x = INFINITY; },
         "layout shape River Dropper: vertex 1 is not a finite point"},
        {kShapePolygon, "Lake", 2, [](ShapeVertex&, VertexHandles& h) { h.outX = -INFINITY; },
         "layout shape \"Lake\": vertex 3 is not a finite point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::unique_ptr<LineBasedShape> shape(static_cast<LineBasedShape*>(gen.CreateShape(c.type)));
        shape->vertices = {{0, 0, 0.5f, 0}, {1, 0, 0.5f, 0}, {1, 1, 0.5f, 0}};
        shape->handles.resize(3);
        shape->SetName(c.name);
        c.spoil(shape->vertices[static_cast<size_t>(c.vertex)], shape->handles[static_cast<size_t>(c.vertex)]);
        // Saving does not look at the coordinates, so the broken record can be made with the shape
        // itself; the check happens on loading.
        const std::string saved = SavedBytes(*shape);
        // The new shape has no name, so the one in the message must have been read from the record
        // before it was refused.
        std::unique_ptr<LineBasedShape> back(static_cast<LineBasedShape*>(gen.CreateShape(c.type)));
        // The reader is set up here and not through LoadFrom, because its error text is needed
        // after the load.
        Tellurix::MemoryInputStream in(saved.data(), saved.size());
        Tellurix::BinaryReader reader(in);
        EXPECT_FALSE(back->Load(reader));
        EXPECT_EQ(reader.Error(), c.reason);
        EXPECT_TRUE(back->vertices.empty());
    }
}

// ---- drop to surface ----

// Hands out its packet on output 0 at every build.
class PacketSource : public Device {
public:
    // The output takes its type from the packet, so one class serves for heightfields and bitmaps
    // alike.
    explicit PacketSource(PacketRef p) : packet(std::move(p))
    {
        SetIdentity("TSRC", nullptr, nullptr);
        SetupPorts(0, 1, packet->GetType());
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "packet source"; }
    const char* GetTypeName() const override { return "Packet Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext& context) override
    {
        // Hands out a clone, so whatever later happens to the output leaves the source's packet as
        // it was for the next build.
        SetOutput(packet->Clone(), 0, context);
        return true;
    }
    PacketRef packet;
};

// Sets up a world with one generator that owns a two-vertex line, plus scripted UI services that
// record message boxes. world and gen are references into parts, so they follow what Make and Drop
// do there.
struct DropToSurface : layouttest::HostFixture {
    Tellurix::HeadlessDocument document;
    Tellurix::ScriptedUI ui;
    TestLayoutDocument layoutDoc;
    layouttest::GeneratorWorld parts;
    std::unique_ptr<DeviceWorld>& world = parts.world;
    LayoutGenerator*& gen = parts.gen;
    LineNetwork* line = nullptr;

    void SetUp() override
    {
        // The packet core comes first, because building the world and its devices may already need
        // it.
        HostFixture::SetUp();
        Tellurix::SetDocument(&document);
        Tellurix::SetUIServices(&ui);
        Tellurix::SetLayoutDocument(&layoutDoc);
        parts.Make();
        line = static_cast<LineNetwork*>(gen->CreateShape(kShapeLines));
        line->vertices = {{0, 0}, {1, 1}};
        line->handles.resize(2);
        line->falloff = 0;   // the bounds are the vertices' own
        line->UpdateVertexValues();
        gen->AddShape(line);
    }
    void TearDown() override
    {
        // The world and its devices go while the documents and the UI are still installed, and the
        // packet core is taken away last.
        parts.Drop();
        Tellurix::SetLayoutDocument(nullptr);
        Tellurix::SetUIServices(nullptr);
        Tellurix::SetDocument(nullptr);
        HostFixture::TearDown();
    }
    PacketSource* Source(PacketRef p)
    {
        // The world takes over the device, so tests keep only a plain pointer and do not delete
        // it.
        auto* s = new PacketSource(std::move(p));
        world->AddDevice(s);
        return s;
    }
    // Heights rise by 0.1 per column and 0.125 per row, from 0 at the first corner to 0.4 + 0.5 =
    // 0.9 at the opposite one, so the line's two ends get different, known values.
    static HFieldRef Ramp()
    {
        WorldArea a;
        a.SetExtents(0, 0, 1, 1);
        a.SetSize(5, 5);
        HFieldRef f = HField::CreateWithArea(a);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                f->At(x, y) = 0.1f * static_cast<float>(x) + 0.5f * static_cast<float>(y) / 4.0f;
        return f;
    }
    // Looks at the last message box only and compares its title and text as one string.
    bool Failed() const
    {
        return !ui.boxTexts.empty() && ui.boxTexts.back() == std::string("Tellurix|") + LineNetwork::kDropFailedText;
    }
};

TEST_F(DropToSurface, OwnGeneratorUnwiredShowsTheMessageAndChangesNothing)
{
    layoutDoc.selected = gen;
    EXPECT_FALSE(line->DropToSurface());
    EXPECT_TRUE(Failed());
    EXPECT_EQ(line->enabled, 1);
    EXPECT_EQ(line->vertices[0].key, 0);
    // No selected device fails the same way.
    layoutDoc.selected = nullptr;
    ui.boxTexts.clear();
    // The menu command returns true even when the drop fails, so only the message shows the
    // failure.
    EXPECT_TRUE(line->RunShapeMenuItem(LineNetwork::SM_DROP));
    EXPECT_TRUE(Failed());
}

TEST_F(DropToSurface, OwnGeneratorTakesTheHeightsOfItsInputsBuild)
{
    PacketSource* source = Source(Ramp());
    // With the generator itself selected, the heights come from what feeds its input, so a source
    // has to be wired to it first.
    ASSERT_TRUE(world->Connect(source->Outputs()[0], gen->Inputs()[0], false));
    layoutDoc.selected = gen;
    EXPECT_TRUE(line->DropToSurface());
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_EQ(line->vertices[0].key, 1);
    EXPECT_EQ(line->vertices[1].key, 1);
    EXPECT_FLOAT_EQ(line->vertices[0].value, 0.0f);
    // The line's end at (1, 1) is the far corner of the ramp, 0.9.
    EXPECT_FLOAT_EQ(line->vertices[1].value, 0.9f);
    EXPECT_EQ(line->enabled, 1);
}

TEST_F(DropToSurface, AnotherDeviceGivesItsPreviewAndABitmapChangesNothing)
{
    // This source is not connected to anything; being selected is enough, as its own output is
    // used.
    layoutDoc.selected = Source(Ramp());
    EXPECT_TRUE(line->DropToSurface());
    EXPECT_FLOAT_EQ(line->vertices[1].value, 0.9f);

    // Replaces the vertices to clear the keys that the first drop set, so a second change would be
    // visible.
    line->vertices = {{0, 0}, {1, 1}};
    line->UpdateVertexValues();
    WorldArea a;
    a.SetSize(4, 4);
    layoutDoc.selected = Source(BMPacket::CreateWithArea(a));
    // A packet that holds no heights is not an error: the call returns true without a message, the
    // vertices get no keys and keep the strength as value.
    EXPECT_TRUE(line->DropToSurface());
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_EQ(line->vertices[0].key, 0);
    EXPECT_EQ(line->vertices[0].value, line->strength);
}

// ---- images for review ----

TEST_F(LineShapes, WritesImagesOfPolygonNetworkLSystemAndRiver)
{
    doc.height = [](float x, float y) { return 0.2f + 0.06f * x + 0.02f * y; };
    Tellurix::SetLayoutDocument(&doc);
    // Set before the shapes are made, since their paths are sampled while they are being built.
    SetQuality(2);
    ShapeRenderContext ctx = layouttest::Context(256, 256, 0, 0, 10, 10);
    PolyShape* poly = Poly({{1, 1}, {6, 2}, {8, 7}, {4, 5}, {2, 8}});
    poly->falloff = 1.2f;
    LineNetwork* curved = Line({{1, 2, 0.2f, 1}, {4, 8}, {7, 3}, {9, 8, 0.9f, 1}}, 1);
    curved->SmoothHandles();
    curved->falloff = 0.8f;
    auto* tree = Make<LSystemShape>(kShapeLSystem, {{1, 9}, {3, 7}, {5, 8}, {7, 6}, {9, 7}}, 1);
    tree->SmoothHandles();
    tree->falloff = 0.5f;
    auto* river = static_cast<RiverDropShape*>(gen.CreateShape(kShapeRiver));
    gen.AddShape(river);
    river->falloff = 0.6f;
    river->BeginCreate({1, 5}, 0);
    river->EndCreate({9, 1}, 0);
    // One pair of fields serves all the shapes, which works because each successful Render writes
    // every cell.
    HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
    const std::string folder = layouttest::ScreenshotFolder();
    const std::pair<LayoutShape*, const char*> shapes[] = {
        {poly, "polygon"}, {curved, "curved-network"}, {tree, "lsystem"}, {river, "river"}};
    for (auto [s, stem] : shapes) {
        ASSERT_TRUE(s->Render(*cov, *hgt, ctx)) << stem;
        EXPECT_TRUE(layouttest::WriteGrey(*cov, folder + "layout-line-" + stem + "-coverage.png"));
        EXPECT_TRUE(layouttest::WriteGrey(*hgt, folder + "layout-line-" + stem + "-height.png"));
        for (uint64_t i = 0; i < hgt->CellCount(); ++i)
            ASSERT_TRUE(std::isfinite(hgt->cells[i])) << stem;
    }
    // The polygon's inside is full; the network carries its key values at its ends.
    ASSERT_TRUE(poly->Render(*cov, *hgt, ctx));
    // The cells are 10 / 255 apart, so this one lies at about (4.0, 3.5), deep enough inside to be
    // past the falloff of 1.2.
    EXPECT_EQ(cov->At(102, 90), 1.0f);
    ASSERT_TRUE(curved->Render(*cov, *hgt, ctx));
    // This cell lies at about (9.02, 8.04), next to the last vertex, whose key is 0.9; the
    // tolerance allows for the small offset.
    EXPECT_NEAR(hgt->At(230, 205), 0.9f, 0.03f);
}

} // namespace
