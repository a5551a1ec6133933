// The shape editor over a fake view and a recording explorer: selection walks, hover, the
// rubber band, transforms by drag, creation, layouts, the clipboard, menus, invalidation, and
// what survives a device deleted under the editor.
#include <algorithm>
#include <cstring>
#include <thread>

#include "layout/LayoutGenerator.h"
#include "layout/draw/LayoutDrawList.h"
#include "layouteditor/model/LayoutShapeEditor.h"
#include "layouteditor/modeltests/ShapeEditorTestSupport.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/LineBasedShape.h"

using namespace Tellurix;
using namespace layouttest;

namespace {

class ShapeEditorTest : public ShapeEditorFixture {
protected:
    // A click (press and release without a drag) at each point, in Creating.
    void ClickPoints(std::initializer_list<FloatPoint> points) {
        for (FloatPoint p : points) {
            view.press = p;
            editor->OnButtonDown(0);
            editor->OnClick(Ray(p.x, p.y), 0);
        }
    }
};

TEST_F(ShapeEditorTest, RepeatedClicksWalkDownTheCandidatesAndWrap) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 0, 0, 2, 2);
    BoxShape* b = Box(g, 0, 0, 2, 2);
    BoxShape* c = Box(g, 0, 0, 2, 2);
    Hover(0, 0);
    ASSERT_EQ(editor->HoverCandidates().size(), 3u);
    EXPECT_EQ(editor->Hovered(), c);   // the topmost without a selection
    std::vector<LayoutShape*> picked;
    for (int i = 0; i < 4; ++i) {
        Hover(0, 0);
        editor->OnClick(Ray(0, 0), 0);
        ASSERT_EQ(editor->Selection().size(), 1u);
        picked.push_back(editor->Selection()[0]);
    }
    EXPECT_EQ(picked, (std::vector<LayoutShape*>{c, b, a, c}));
    // A selected lower shape is the one reported over the overlap.
    editor->SelectOnly(a);
    Hover(0, 0);
    EXPECT_EQ(editor->Hovered(), a);
    // Ctrl toggles; a click over nothing empties the selection.
    // (the walk goes on first: from a, the bottom-most, to c, which Ctrl adds).
    editor->OnClick(Ray(0, 0), LayoutShapeEditor::kMouseCtrl);
    EXPECT_EQ(editor->Selection(), (std::vector<LayoutShape*>{a, c}));
    Hover(50, 50);
    editor->OnClick(Ray(50, 50), 0);
    EXPECT_TRUE(editor->Selection().empty());
    EXPECT_FALSE(view.shapeSelected);
}

TEST_F(ShapeEditorTest, RubberBandSelectsByPosition) {
    LayoutGenerator* g = Start();
    Box(g, 5, 5, 20, 20);              // covers most of the band, centre outside
    BoxShape* border = Box(g, 4, 1, 0.5f, 0.5f);
    BoxShape* inside = Box(g, 2, 2, 0.5f, 0.5f);
    view.press = {0, 0};
    Hover(-30, -30);
    ASSERT_EQ(editor->Hovered(), nullptr);
    editor->OnDragStart(Ray(-30, -30), 0);
    EXPECT_EQ(editor->Tool(), EditorTool::RubberBand);
    // Press at (0, 0) and the corner at (4, 4): sorted per axis, sides included.
    editor->OnDrag(Ray(4, 4), 0);
    editor->OnDragEnd(Ray(4, 4), 0);
    EXPECT_EQ(editor->Selection(), (std::vector<LayoutShape*>{border, inside}));
    EXPECT_EQ(editor->Tool(), EditorTool::Idle);
}

TEST_F(ShapeEditorTest, TransformDrags) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 1, 0, 1, 1);
    BoxShape* b = Box(g, -1, 0, 1, 1);
    editor->SelectAll();
    struct Case { EditorTool tool; int dy; float angle, size; } cases[] = {
        {EditorTool::Rotating, 1000, 140.0f, 1.0f},
        {EditorTool::Rotating, -1000, -140.0f, 1.0f},
        {EditorTool::Scaling, -200, 0.0f, 0.001f},
        {EditorTool::Scaling, 100, 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        a->angle = 0;
        a->size = {1, 1};
        a->SetPosition(1, 0);
        editor->StartTransformTool(c.tool);
        ASSERT_EQ(editor->Tool(), c.tool);
        PixelDrag(c.dy);
        EXPECT_FLOAT_EQ(a->angle, c.angle) << c.dy;
        EXPECT_FLOAT_EQ(a->size.x, c.size) << c.dy;
        EXPECT_EQ(editor->Tool(), c.tool) << "a drag keeps the tool";
        EXPECT_EQ(editor->SavedStateCount(), 0u);
        // A click ends the tool and moves nothing.
        const float before = a->angle;
        editor->OnClick(Ray(3, 3), 0);
        EXPECT_EQ(editor->Tool(), EditorTool::Idle);
        EXPECT_EQ(a->angle, before);
    }
    // About the common pivot (0, 0): a half turn swaps the two; with Shift each turns in place.
    a->SetPosition(1, 0);
    b->SetPosition(-1, 0);
    editor->StartTransformTool(EditorTool::Rotating);
    PixelDrag(360);
    EXPECT_NEAR(a->GetPosition().x, -1.0f, 1e-5f);
    EXPECT_NEAR(b->GetPosition().x, 1.0f, 1e-5f);
    PixelDrag(360, LayoutShapeEditor::kMouseShift);
    EXPECT_NEAR(a->GetPosition().x, -1.0f, 1e-5f);
    // A locked shape is skipped.
    b->locked = 1;
    editor->StartTransformTool(EditorTool::Translating);
    view.press = {0, 0};
    editor->OnDragStart(Ray(0, 0), 0);
    EXPECT_EQ(editor->SavedStateCount(), 1u);
    editor->OnDrag(Ray(2, 0), 0);
    editor->OnDragEnd(Ray(2, 0), 0);
    EXPECT_NEAR(a->GetPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(b->GetPosition().x, 1.0f, 1e-5f);
}

TEST_F(ShapeEditorTest, CreationFinishedByClickDragAndRightClick) {
    LayoutGenerator* g = Start();
    editor->ChooseShapeType(kShapeBox);
    ASSERT_EQ(editor->Tool(), EditorTool::Creating);
    // A click with Ctrl: subtractive.
    view.press = {1, 1};
    editor->OnButtonDown(LayoutShapeEditor::kMouseCtrl);
    ASSERT_NE(editor->ShapeUnderCreation(), nullptr);
    editor->OnClick(Ray(1, 1), LayoutShapeEditor::kMouseCtrl);
    ASSERT_EQ(g->Shapes().size(), 1u);
    EXPECT_EQ(g->Shapes()[0]->op, SHAPE_OP_SUBTRACT);
    EXPECT_EQ(g->SubtractiveShapes().size(), 1u);
    EXPECT_EQ(g->Shapes()[0]->falloff_type, 0) << "the brush";
    EXPECT_EQ(editor->ShapeUnderCreation(), nullptr);
    EXPECT_EQ(editor->Tool(), EditorTool::Creating);
    // A drag end.
    view.press = {0, 0};
    editor->OnButtonDown(0);
    editor->OnDrag(Ray(2, 2), 0);
    editor->OnDragEnd(Ray(2, 2), 0);
    ASSERT_EQ(g->Shapes().size(), 2u);
    EXPECT_EQ(g->Shapes()[1]->op, SHAPE_OP_MAXIMUM);
    EXPECT_GT(static_cast<BoxShape*>(g->Shapes()[1])->size.x, 0.0f);
    // A polygon that wants more clicks; a right click with too few vertices drops it and
    // leaves the tool.
    editor->ChooseShapeType(kShapePolygon);
    editor->OnButtonDown(0);
    editor->OnClick(Ray(0, 0), 0);
    ASSERT_NE(editor->ShapeUnderCreation(), nullptr);
    editor->OnContextMenu();
    EXPECT_EQ(editor->ShapeUnderCreation(), nullptr);
    EXPECT_EQ(g->Shapes().size(), 2u);
    EXPECT_EQ(editor->Tool(), EditorTool::Idle);
    // Three vertices and a right click finish it and leave the tool: the next press starts
    // nothing.
    editor->ChooseShapeType(kShapePolygon);
    ClickPoints({{0, 0}, {3, 0}, {3, 3}});
    editor->OnContextMenu();
    ASSERT_EQ(g->Shapes().size(), 3u);
    EXPECT_EQ(static_cast<LineBasedShape*>(g->Shapes()[2])->vertices.size(), 3u);
    EXPECT_EQ(editor->Tool(), EditorTool::Idle);
    view.press = {5, 5};
    editor->OnButtonDown(0);
    EXPECT_EQ(editor->ShapeUnderCreation(), nullptr);
}

// Click by click: the status bar says how to go on, a press on the first vertex adds none and
// its release closes the polygon (with fewer than three vertices it does nothing), and the
// tool is left. A line takes a press on its first vertex as a vertex.
TEST_F(ShapeEditorTest, APolygonClosesOnItsFirstVertexAndTheHintsSayHow) {
    LayoutGenerator* g = Start();
    view.zoom = 2.0f;   // closing within 0.06 of the first vertex
    editor->ChooseShapeType(kShapePolygon);
    EXPECT_EQ(editor->hints.Top(), LayoutShapeEditor::kPolygonFirstHint);
    ClickPoints({{0, 0}, {2, 0}, {0.05f, 0}});
    auto* poly = dynamic_cast<LineBasedShape*>(editor->ShapeUnderCreation());
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->vertices.size(), 2u);   // too few to close: the press added nothing
    EXPECT_EQ(editor->hints.Top(), LayoutShapeEditor::kPolygonNextHint);
    // The placed edge and the edges to the cursor are drawn while the next point is placed.
    editor->TrackCreation(Ray(1.0f, 1.5f));
    LayoutDrawList list;
    editor->Render(list, {});
    const LayoutDrawBatch* outline = nullptr;
    for (const LayoutDrawBatch& b : list.batches)
        if (b.primitive == LayoutPrimitive::LineLoop && b.vertices.size() == 3) outline = &b;
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->vertices[1].x, 2.0f);
    EXPECT_EQ(outline->vertices[2].x, 1.0f);
    EXPECT_EQ(outline->vertices[2].y, 1.5f);
    ClickPoints({{2, 2}, {0.04f, -0.01f}});
    ASSERT_EQ(g->Shapes().size(), 1u);
    const auto* closed = static_cast<const LineBasedShape*>(g->Shapes()[0]);
    ASSERT_EQ(closed->vertices.size(), 3u);
    EXPECT_EQ(closed->vertices[2].x, 2.0f);
    EXPECT_EQ(closed->creating, 0);
    EXPECT_EQ(editor->ShapeUnderCreation(), nullptr);
    EXPECT_EQ(editor->Tool(), EditorTool::Idle);
    EXPECT_EQ(editor->hints.Size(), 0u);
    EXPECT_EQ(editor->hints.Top(), LayoutShapeEditor::kDefaultHint);

    editor->ChooseShapeType(kShapeLines);
    EXPECT_EQ(editor->hints.Top(), LayoutShapeEditor::kLineFirstHint);
    ClickPoints({{0, 0}, {2, 0}, {2, 2}, {0, 0}});
    auto* line = dynamic_cast<LineBasedShape*>(editor->ShapeUnderCreation());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->vertices.size(), 4u);
    EXPECT_EQ(editor->hints.Top(), LayoutShapeEditor::kLineNextHint);
    editor->OnContextMenu();
    EXPECT_EQ(g->Shapes().size(), 2u);
    EXPECT_EQ(editor->hints.Size(), 0u);
    // A box's hint stays while boxes are drawn, until the right click leaves the tool.
    editor->ChooseShapeType(kShapeBox);
    EXPECT_EQ(editor->hints.Top(), LayoutShapeEditor::kBoxHint);
    view.press = {5, 5};
    editor->OnButtonDown(0);
    editor->OnDrag(Ray(6, 6), 0);
    editor->OnDragEnd(Ray(6, 6), 0);
    EXPECT_EQ(g->Shapes().size(), 3u);
    EXPECT_EQ(editor->Tool(), EditorTool::Creating);
    EXPECT_EQ(editor->hints.Top(), LayoutShapeEditor::kBoxHint);
    EXPECT_EQ(editor->hints.Size(), 1u);
    editor->OnContextMenu();
    EXPECT_EQ(editor->Tool(), EditorTool::Idle);
    EXPECT_EQ(editor->hints.Size(), 0u);
}

TEST_F(ShapeEditorTest, RefreshLayoutsMakesTheLastCurrent) {
    LayoutGenerator* a = AddLayout();
    doc->WorldForTest().AddDevice(new LayoutTestDevice(false));
    AddLayout();
    LayoutGenerator* c = AddLayout();
    EXPECT_TRUE(editor->RefreshLayouts());
    ASSERT_EQ(editor->Layouts().size(), 3u);
    EXPECT_EQ(editor->Layouts()[0], a);
    EXPECT_EQ(editor->Layout(), c);
    EXPECT_FALSE(editor->RefreshLayouts());

    // The list follows devices taken out and added after it was read.
    DeviceWorld& world = doc->WorldForTest();
    world.RemoveDevice(c);
    EXPECT_TRUE(editor->RefreshLayouts());
    ASSERT_EQ(editor->Layouts().size(), 2u);
    world.AddDevice(c);
    world.RemoveDevice(a);
    EXPECT_FALSE(editor->RefreshLayouts());
    EXPECT_EQ(editor->Layouts().back(), c);
    EXPECT_EQ(std::count(editor->Layouts().begin(), editor->Layouts().end(), a), 0);
    world.AddDevice(a);
}

TEST_F(ShapeEditorTest, ClipboardAndZOrder) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 1, 1, 2, 2);
    BoxShape* b = Box(g, 5, 5, 2, 2);
    b->op = SHAPE_OP_SUBTRACT;
    g->UpdateShapeOp(b);
    editor->SelectAll();
    editor->Copy();
    for (size_t round = 1; round <= 2; ++round) {
        editor->Paste();
        ASSERT_EQ(g->Shapes().size(), 2 + 2 * round);
        ASSERT_EQ(editor->Selection().size(), 2u);
        EXPECT_EQ(editor->Selection()[0], g->Shapes()[2 * round]);
        EXPECT_EQ(editor->Selection()[0]->GetPosition().x, 1.0f);
        EXPECT_EQ(editor->Selection()[1]->GetPosition().x, 5.0f);
        EXPECT_EQ(editor->Selection()[1]->storage, g->FindStorage(b));
    }
    EXPECT_EQ(g->SubtractiveShapes().size(), 3u);
    // Cut then paste: copies at the same places; the clipboard keeps the cut shapes.
    editor->SelectOnly(a);
    editor->Cut();
    EXPECT_EQ(g->Shapes().size(), 5u);
    ASSERT_EQ(editor->Clipboard().size(), 1u);
    EXPECT_EQ(editor->Clipboard()[0].get(), a);
    EXPECT_EQ(a->owner, nullptr);
    editor->Paste();
    EXPECT_EQ(g->Shapes().size(), 6u);
    EXPECT_EQ(g->Shapes().back()->GetPosition().x, 1.0f);
    EXPECT_EQ(g->Shapes().back()->owner, g);
    // Send to Back of A then B leaves B first; Bring to Front moves to the end.
    LayoutShape* x = g->Shapes()[3];
    LayoutShape* y = g->Shapes()[4];
    editor->SelectOnly(x);
    editor->ToggleSelection(y, false);
    Hover(x->GetPosition().x, x->GetPosition().y);
    view.answers = {LayoutShapeEditor::kCmdBack};
    editor->OnContextMenu();
    EXPECT_EQ(g->Shapes()[0], y);
    EXPECT_EQ(g->Shapes()[1], x);
    EXPECT_TRUE(view.menuOpenWhenShown);
    EXPECT_FALSE(view.menuOpen);
    view.answers = {LayoutShapeEditor::kCmdFront};
    editor->OnContextMenu();
    EXPECT_EQ(g->Shapes().back(), y);
}

TEST_F(ShapeEditorTest, LockToggleTakesTheHoveredState) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 0, 0, 2, 2);
    BoxShape* b = Box(g, 5, 5, 2, 2);
    BoxShape* c = Box(g, 9, 9, 2, 2);
    b->locked = 1;
    editor->SelectOnly(a);
    editor->ToggleSelection(b, false);
    editor->ToggleSelection(c, false);
    Hover(5, 5);
    ASSERT_EQ(editor->Hovered(), b);
    view.answers = {LayoutShapeEditor::kCmdLock};
    editor->OnContextMenu();
    EXPECT_EQ(a->locked + b->locked + c->locked, 0);
    Hover(0, 0);
    view.answers = {LayoutShapeEditor::kCmdLock};
    editor->OnContextMenu();
    EXPECT_EQ(a->locked + b->locked + c->locked, 3);
    // Disable from the hovered state; Delete takes the selection out.
    view.answers = {LayoutShapeEditor::kCmdEnable};
    editor->OnContextMenu();
    EXPECT_EQ(a->enabled + b->enabled + c->enabled, 0);
    view.answers = {LayoutShapeEditor::kCmdDelete};
    editor->OnContextMenu();
    EXPECT_TRUE(g->Shapes().empty());
    EXPECT_TRUE(editor->Selection().empty());
}

TEST_F(ShapeEditorTest, MenuData) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 0, 0, 1, 1);
    a->locked = 1;
    a->enabled = 0;
    const ContextMenu m = editor->ShapeMenu(*a);
    struct Row { const char* text; int id; bool enabled, separator, column; } rows[] = {
        {"-- Basic Commands --", 0, false, false, false},
        {"Edit Shape Properties...", 1, true, false, false},
        {"Enable Shape", 2, true, false, false},
        {"Unlock Shape", 3, true, false, false},
        {"", 0, true, true, false},
        {"Delete Shape!", 4, true, false, false},
        {"", 0, true, true, false},
        {"-- Z Order --", 0, false, false, false},
        {"Bring to Front", 5, true, false, false},
        {"Send to Back", 6, true, false, false},
        {"-- Transformation --", 0, false, false, true},
        {"Rotate Shape\tR", 7, true, false, false},
        {"Scale Shape\tS", 8, true, false, false},
        {"Translate Shape\tT", 9, true, false, false},
        {"-- Shape Commands --", 0, false, false, true},
        {"-- Multiple Shape Commands --", 0, false, false, true},
        {"Group Shapes\tG", 10, false, false, false},
    };
    ASSERT_EQ(m.size(), std::size(rows));
    for (size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].text, rows[i].text) << i;
        EXPECT_EQ(m[i].id, rows[i].id) << i;
        EXPECT_EQ(m[i].enabled, rows[i].enabled) << i;
        EXPECT_EQ(m[i].separator, rows[i].separator) << i;
        EXPECT_EQ(m[i].columnBreak, rows[i].column) << i;
    }
    a->locked = 0;
    a->enabled = 1;
    const ContextMenu n = editor->ShapeMenu(*a);
    EXPECT_EQ(n[2].text, "Disable Shape");
    EXPECT_EQ(n[3].text, "Lock Shape");
    // A box's handles are no value vertices: a hovered one opens no menu.
    editor->SelectOnly(a);
    ASSERT_FALSE(editor->Handles().empty());
    const ShapeHandle h = editor->Handles()[0];
    Hover(h.x, h.y);
    ASSERT_GE(editor->HoveredVertex(), 0);
    editor->OnContextMenu();
    EXPECT_TRUE(view.menus.empty());
}

TEST_F(ShapeEditorTest, InvalidationCoversBeforeAndAfterUnderTheExplorerLocks) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 0, 0, 2, 2);
    editor->SelectOnly(a);
    Hover(0, 0);
    explorer.log.clear();
    view.press = {0, 0};
    editor->OnDragStart(Ray(0, 0), 0);
    editor->OnDrag(Ray(5, 0), 0);
    editor->OnDragEnd(Ray(5, 0), 0);
    ASSERT_EQ(explorer.rects.size(), 2u);
    EXPECT_EQ(explorer.rects[0], (ShapeBounds{-1, -1, 1, 1}));
    EXPECT_EQ(explorer.rects[1], (ShapeBounds{4, -1, 6, 1}));
    const std::vector<std::string> once{"sync0", "lock0", "lock1", "cancel", "rect", "unlock1", "unlock0"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(explorer.log, twice);
    EXPECT_EQ(view.tileUpdates, 2);
    EXPECT_EQ(LayoutShapeEditor::UnionShapeBounds({}), ShapeBounds{});
}

TEST_F(ShapeEditorTest, NothingPointsIntoADeletedLayout) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 0, 0, 2, 2);
    Box(g, 0, 0, 2, 2);
    editor->SelectAll();
    editor->Copy();
    Hover(0, 0);
    editor->StartTransformTool(EditorTool::Rotating);
    view.press = {0, 0};
    editor->OnDragStart(Ray(0, 0), 0);
    ASSERT_EQ(editor->SavedStateCount(), 2u);
    // The world drops the layout; the editor hears of it.
    LayoutGenerator* other = AddLayout();
    doc->WorldForTest().RemoveDevice(g);
    DestroyLayoutGenerator(g);
    editor->RefreshLayouts();
    EXPECT_EQ(editor->Hovered(), nullptr);
    EXPECT_TRUE(editor->HoverCandidates().empty());
    EXPECT_EQ(editor->SavedStateCount(), 0u);
    ASSERT_EQ(editor->Layout(), other);
    editor->OnDragEnd(Ray(1, 1), 0);
    editor->Paste();
    ASSERT_EQ(other->Shapes().size(), 2u);
    EXPECT_EQ(other->Shapes()[0]->owner, other);
    EXPECT_EQ(other->Shapes()[0]->storage, other->FindStorage(other->Shapes()[0]));
    (void)a;
    // A shape under creation goes with its layout.
    editor->ChooseShapeType(kShapeBox);
    editor->OnButtonDown(0);
    ASSERT_NE(editor->ShapeUnderCreation(), nullptr);
    doc->WorldForTest().RemoveDevice(other);
    DestroyLayoutGenerator(other);
    editor->RefreshLayouts();
    EXPECT_EQ(editor->ShapeUnderCreation(), nullptr);
    EXPECT_EQ(editor->Layout(), nullptr);
    editor->OnClick(Ray(0, 0), 0);
    editor->Paste();
}

TEST_F(ShapeEditorTest, DeleteDuringARotateDrag) {
    LayoutGenerator* g = Start();
    Box(g, 0, 0, 2, 2);
    Box(g, 0, 0, 2, 2);
    editor->SelectAll();
    Hover(0, 0);
    editor->StartTransformTool(EditorTool::Rotating);
    editor->OnDragStart(Ray(0, 0), 0);
    view.pixel = {400, 400};
    editor->OnDrag(Ray(0, 0), 0);
    editor->DeleteSelection();
    EXPECT_EQ(editor->SavedStateCount(), 0u);
    EXPECT_EQ(editor->Hovered(), nullptr);
    EXPECT_TRUE(editor->HoverCandidates().empty());
    editor->OnDrag(Ray(0, 0), 0);
    editor->OnDragEnd(Ray(0, 0), 0);
    EXPECT_TRUE(g->Shapes().empty());
}

} // namespace

namespace {

TEST_F(ShapeEditorTest, ValueDragMakesTheVertexAKeyPointAndChangesTheLayout) {
    LayoutGenerator* g = Start();
    doc->SetSelectedDevice(g);
    auto* p = static_cast<LineBasedShape*>(g->CreateShape(kShapePolygon));
    for (FloatPoint v : {FloatPoint{0, 0}, FloatPoint{4, 0}, FloatPoint{4, 4}}) p->AppendVertex(v, 0);
    g->AddShape(p);
    ASSERT_EQ(p->vertices[1].key, 0);
    editor->SelectOnly(p);
    doc->WorldForTest().GetResultSet(0)->doGetDevice(g).SetState(RESULT_BUILT);
    views.hints.clear();
    explorer.rects.clear();
    // The vertex is hovered at its value height (0 with the world's vertical span of 0 here).
    Hover(4, 0);
    ASSERT_EQ(editor->HoveredVertex(), 1);
    ASSERT_TRUE(editor->ArmValueDrag());
    editor->SetValueDragValue(0.25f);
    EXPECT_EQ(editor->Tool(), EditorTool::ValueDrag);
    editor->OnValueDragEnd();
    EXPECT_EQ(p->vertices[1].key, 1);
    EXPECT_FLOAT_EQ(p->vertices[1].value, 0.25f);
    EXPECT_EQ(editor->Tool(), EditorTool::Idle);
    EXPECT_EQ(editor->HoveredVertex(), -1);
    EXPECT_NE(doc->WorldForTest().GetResultSet(0)->doGetDevice(g).GetState(), RESULT_BUILT);
    EXPECT_FALSE(explorer.rects.empty());
    const std::vector<int> codes = views.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), int(ViewHint::DeviceChanged)), codes.end());
    // A value vertex opens its own menu, titled, with commands from 1.
    Hover(4, 0);
    editor->OnContextMenu();
    ASSERT_EQ(view.menus.size(), 1u);
    EXPECT_EQ(view.menus[0][0].text, LayoutShapeEditor::kVertexTitle);
    EXPECT_FALSE(view.menus[0][0].enabled);
    ASSERT_GE(view.menus[0].size(), 2u);
    EXPECT_EQ(view.menus[0][1].id, 1);
    doc->SetSelectedDeviceForTest(nullptr);
}

} // namespace

namespace {

// A box that notes, at each edit, whether its layout's lock is held (another thread cannot
// take it then).
class ProbeBox : public BoxShape {
public:
    bool Translate(const ShapeSavedState* s, FloatPoint d) override { Note(); return BoxShape::Translate(s, d); }
    bool MoveHandle(const ShapeHandle& h, int32_t m) override { Note(); return BoxShape::MoveHandle(h, m); }
    void ApplyProperties(const ShapeProperties& p) override { Note(); BoxShape::ApplyProperties(p); }
    void Note() {
        if (!owner) return;
        bool taken = false;
        std::thread([&] {
            taken = owner->Lock().try_lock();
            if (taken) owner->Lock().unlock();
        }).join();
        (taken ? unlocked : locked)++;
    }
    int locked = 0, unlocked = 0;
};

TEST_F(ShapeEditorTest, EditsRunUnderTheLayoutLock) {
    LayoutGenerator* g = Start();
    auto* p = new ProbeBox;
    p->size = {2, 2};
    g->AddShape(p);
    editor->SelectOnly(p);
    Hover(0, 0);
    view.press = {0, 0};
    editor->OnDragStart(Ray(0, 0), 0);
    editor->OnDrag(Ray(1, 0), 0);
    editor->OnDragEnd(Ray(1, 0), 0);
    Hover(editor->Handles()[0].x, editor->Handles()[0].y);
    ASSERT_GE(editor->HoveredVertex(), 0);
    editor->OnDragStart(Ray(0, -3), 0);
    editor->OnDrag(Ray(0, -3), 0);
    editor->OnDragEnd(Ray(0, -3), 0);
    editor->ApplyPropertiesToSelection(ShapeProperties{}, LayoutCurve{});
    EXPECT_EQ(p->unlocked, 0);
    EXPECT_EQ(p->locked, 3);
}

} // namespace
