// The layout view's overlays as data: the shape style and colour rules, the hover label texts,
// the render extents' colours, and what the shape editor's Render puts into the draw list in
// which order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "layout/draw/LayoutDrawList.h"
#include "layouteditor/model/LayoutOverlayStyle.h"
#include "layouteditor/modeltests/ShapeEditorTestSupport.h"
#include "layout/shapes/LineBasedShape.h"

using namespace Tellurix;
using namespace layouttest;

namespace {

// Channels are written in r, g, b, a order so that the tables below read naturally; Pack hands
// them on in that same order, and the packed word has alpha in its top byte.
struct Rgba {
    uint32_t r, g, b, a;
};
uint32_t Pack(Rgba c) { return PackArgb(c.r, c.g, c.b, c.a); }

// Each row pins all four colours for one style and shape state. A selected shape adds 63 to its
// fill: 102, 170, 102, 96 becomes 165, 233, 165, 159. A hovered one adds the pulse of its phase
// instead and leaves blue alone: at 0.125 the pulse is 31, so the fill becomes 133, 201, 102, 127.
// The dimmed row has the same fill as the normal one and differs only in the third outline colour.
TEST(LayoutOverlayStyle, ColoursByStyleAndState) {
    constexpr Rgba kOffA{96, 96, 96, 221};
    struct Case {
        // Rows are filled by position, so the order of these fields must match the braces below:
        // style, phase, strength, op, enabled, locked, then the fill and the three outline
        // colours.
        const char* what;
        int32_t style;
        float phase, strength;
        int32_t op;
        bool enabled, locked;
        Rgba fill, a, b, c;
    } cases[] = {
        {"normal", 0, 0.125f, 1.0f, 0, true, false, {102, 170, 102, 96}, {153, 153, 153, 170}, {127, 127, 127, 127}, {220, 220, 220, 255}},
        {"half strength", 0, 0.0f, 0.5f, 0, true, false, {102, 153, 102, 96}, {153, 153, 153, 170}, {127, 127, 127, 127}, {220, 220, 220, 255}},
        {"subtractive", 0, 0.0f, 1.0f, 1, true, false, {170, 102, 102, 96}, {153, 153, 153, 170}, {127, 127, 127, 127}, {220, 220, 220, 255}},
        {"selected", 1, 0.0f, 1.0f, 0, true, false, {165, 233, 165, 159}, {216, 216, 216, 233}, {127, 127, 127, 127}, {220, 220, 220, 255}},
        {"selected, capped", 1, 0.0f, 3.0f, 0, true, false, {165, 255, 165, 159}, {216, 216, 216, 233}, {127, 127, 127, 127}, {220, 220, 220, 255}},
        {"hovered at t = 0.125", 2, 0.125f, 1.0f, 0, true, false, {133, 201, 102, 127}, {184, 184, 153, 201}, {127, 127, 127, 127}, {64, 64, 64, 255}},
        {"hovered at t = 0", 2, 0.0f, 1.0f, 0, true, false, {102, 170, 102, 96}, {153, 153, 153, 170}, {127, 127, 127, 127}, {64, 64, 64, 255}},
        {"hovered subtractive at t = 0.25", 2, 0.25f, 1.0f, 1, true, false, {233, 165, 102, 159}, {216, 216, 153, 233}, {127, 127, 127, 127}, {64, 64, 64, 255}},
        {"dimmed", 3, 0.125f, 1.0f, 0, true, false, {102, 170, 102, 96}, {153, 153, 153, 170}, {127, 127, 127, 127}, {64, 64, 64, 255}},
        {"locked style", 4, 0.0f, 1.0f, 0, true, true, {64, 64, 128, 95}, kOffA, kOffA, kOffA},
        {"disabled", 0, 0.0f, 1.0f, 0, false, false, {96, 96, 96, 95}, kOffA, kOffA, kOffA},
        {"selected and locked", 1, 0.0f, 1.0f, 0, true, true, {64, 64, 128, 95}, kOffA, kOffA, kOffA},
        {"disabled and locked", 1, 0.0f, 1.0f, 1, false, true, {96, 96, 96, 95}, kOffA, kOffA, kOffA},
    };
    // Strength moves only the stronger channel: 0.5 gives 153 and 1.0 gives 170, a step of 34 per
    // unit. At 3.0 that would be 238, and the 63 of a selected shape would bring it to 301, so the
    // channel has to stop at 255 instead of running into its neighbour.
    for (const Case& c : cases) {
        BoxShape box;
        box.strength = c.strength;
        box.op = c.op;
        box.enabled = c.enabled;
        box.locked = c.locked;
        const ShapeDrawStyle s = MakeShapeDrawStyle(box, c.style, c.phase, false, 2.5f, 3.0f);
        // The style comes back as it was passed in even when a locked or disabled shape overrides
        // its colours. Disabled wins over locked: the last row has both and gets the grey fill,
        // not the bluish one.
        EXPECT_EQ(s.style, c.style) << c.what;
        EXPECT_EQ(s.fillColour, Pack(c.fill)) << c.what << std::hex << " " << s.fillColour;
        EXPECT_EQ(s.outlineColour1, Pack(c.a)) << c.what << std::hex << " " << s.outlineColour1;
        EXPECT_EQ(s.outlineColour2, Pack(c.b)) << c.what;
        EXPECT_EQ(s.outlineColour3, Pack(c.c)) << c.what;
        // The two scales are passed as different numbers, 2.5 and 3.0, so that swapping them would
        // show.
        EXPECT_FLOAT_EQ(s.lineScale, 2.5f) << c.what;
        EXPECT_FLOAT_EQ(s.elevationScale, 3.0f) << c.what;
        EXPECT_FALSE(s.flat) << c.what;
    }
    // The plain mask flattens the shape whatever the elevation scale.
    BoxShape box;
    // The elevation scale of 3.0 passed here must come back as 0, besides the flat flag being set.
    const ShapeDrawStyle flat = MakeShapeDrawStyle(box, 0, 0.0f, true, 1.0f, 3.0f);
    EXPECT_TRUE(flat.flat);
    EXPECT_EQ(flat.elevationScale, 0.0f);
}

// The rows fix the precedence. Hover comes first, even over locked and dimming, but it counts only
// while no vertex is hovered; with a vertex under the cursor the shape falls back to locked, then
// dimmed, then normal. Selection is no input here: this function serves unselected shapes only.
TEST(LayoutOverlayStyle, StyleOfAnUnselectedShapeAndThePulse) {
    struct Case {
        bool hovered, vertexHovered, locked, dimming;
        int32_t style;
    } cases[] = {
        {true, false, false, false, kStyleHovered},  {true, false, true, true, kStyleHovered},
        {true, true, false, false, kStyleNormal},    {true, true, true, false, kStyleLocked},
        {false, false, true, true, kStyleLocked},    {false, false, false, true, kStyleDimmed},
        {true, true, false, true, kStyleDimmed},     {false, false, false, false, kStyleNormal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnselectedShapeStyle(c.hovered, c.vertexHovered, c.locked, c.dimming), c.style)
            << c.hovered << c.vertexHovered << c.locked << c.dimming;
    // The pulse climbs evenly to 63 at a quarter of the phase and is back at 0 by one half. At
    // 0.125 the even climb gives 31.5, which is cut to 31, not rounded up.
    EXPECT_EQ(HoverPulse(0.0f), 0);
    EXPECT_EQ(HoverPulse(0.125f), 31);
    EXPECT_EQ(HoverPulse(0.25f), 63);
    EXPECT_EQ(HoverPulse(0.5f), 0);
    EXPECT_FLOAT_EQ(BlinkLevel(0.75f), 1.0f);
}

// The label is the name, then a state in brackets, then the shape's place among the candidates
// under the cursor. Places count from the end of the list: with a, b, c given, c is 1/3 and a is
// 3/3. A lone candidate, an empty list or a shape that is not in the list gives no count.
TEST(LayoutOverlayStyle, HoverLabelTexts) {
    BoxShape a, b, c;
    std::strcpy(a.name, "Bottom");
    std::strcpy(b.name, "Middle");
    std::strcpy(c.name, "Box 7");
    const std::vector<LayoutShape*> three{&a, &b, &c};
    EXPECT_EQ(HoverLabelText(c, {}), "Box 7");
    EXPECT_EQ(HoverLabelText(c, {&c}), "Box 7");
    EXPECT_EQ(HoverLabelText(c, three), "Box 7 (1/3)");
    EXPECT_EQ(HoverLabelText(a, three), "Bottom (3/3)");
    EXPECT_EQ(HoverLabelText(b, {&a, &c}), "Middle");   // not a candidate: no count
    c.locked = 1;
    EXPECT_EQ(HoverLabelText(c, {&c}), "Box 7 (Locked)");
    EXPECT_EQ(HoverLabelText(c, {&b, &c}), "Box 7 (Locked) (1/2)");
    c.enabled = 0;
    // The shape is still locked from the step above, so this shows that Disabled replaces Locked;
    // the two are not listed together.
    EXPECT_EQ(HoverLabelText(c, {}), "Box 7 (Disabled)");
    // A name that fills its field is read to the field's end.
    std::memset(a.name, 'x', sizeof a.name);
    // The name now has no terminating zero, so reading it as a plain C string would run past the
    // field. The length has to be bounded by kNameSize, and the name must not be handed to a C
    // string function after this point.
    EXPECT_EQ(HoverLabelText(a, {}), std::string(LayoutShape::kNameSize, 'x'));
}

// Locked beats current, and current beats active. Only the plain case has a label colour that
// differs from its box colour; in the other states both are the same.
TEST(LayoutOverlayStyle, RenderExtentColours) {
    const OverlayColour plain{0.6f, 0.6f, 0.6f, 1.0f}, label{0.8f, 0.8f, 0.8f, 1.0f};
    const OverlayColour active{0.9f, 0.9f, 0.9f, 1.0f}, current{0.8f, 0.8f, 0.6f, 1.0f};
    const OverlayColour locked{0.4f, 0.4f, 0.4f, 1.0f};
    struct Case {
        bool active, current, locked;
        OverlayColour box, label;
    } cases[] = {
        {false, false, false, plain, label}, {true, false, false, active, active},
        {true, true, false, current, current}, {false, true, false, current, current},
        {true, true, true, locked, locked},  {false, false, true, locked, locked},
    };
    for (const Case& c : cases) {
        const ExtentColours got = RenderExtentColours(c.active, c.current, c.locked);
        EXPECT_EQ(got.box, c.box) << c.active << c.current << c.locked;
        EXPECT_EQ(got.label, c.label) << c.active << c.current << c.locked;
    }
    // Channels are rounded to the nearest step: 0.5 times 255 is 127.5 and must give 128, where
    // cutting off the fraction would give 127.
    EXPECT_EQ(OverlayColour({0.6f, 0.6f, 0.6f, 0.5f}).Argb(), PackArgb(153, 153, 153, 128));
}

// ---- the editor's frame ----

class EditorRenderTest : public ShapeEditorFixture {
protected:
    void SetUp() override {
        ShapeEditorFixture::SetUp();
        doc->WorldForTest().fields.settings.elevationRange = 2.0f;
    }
    // Each call renders into a fresh list, so a test can render, change the state and render again
    // without old batches mixing in.
    LayoutDrawList Render(LayoutOverlayCursor cursor = {}) {
        LayoutDrawList list;
        editor->Render(list, cursor);
        return list;
    }
    // The fills of the boxes (their translucent quads; handle squares are opaque, the hover
    // label's box is grey), in drawing order.
    static std::vector<uint32_t> BoxFills(const LayoutDrawList& list) {
        std::vector<uint32_t> fills;
        // Boxes are told apart by colour and vertex count alone. A fill that became fully opaque,
        // or took the hover label's grey, would drop out of the result, so a change to either
        // colour needs a look at this filter.
        for (const LayoutDrawBatch& b : list.batches)
            if (b.kind == LayoutItemKind::Batch && b.primitive == LayoutPrimitive::Quads && b.vertices.size() == 4 &&
                (b.vertices[0].argb >> 24) < 255 && b.vertices[0].argb != PackArgb(64, 64, 64, 128))
                fills.push_back(b.vertices[0].argb);
        return fills;
    }
    // The expected colour comes from MakeShapeDrawStyle, whose values the table test above pins.
    // The render tests therefore check which style a shape gets and where it is drawn. Both scales
    // are 1 because only the fill is read.
    static uint32_t Fill(const LayoutShape& s, int32_t style, float phase = 0.0f) {
        return MakeShapeDrawStyle(s, style, phase, false, 1.0f, 1.0f).fillColour;
    }
};

// Three shapes with different fills make the order readable: b subtracts, c is locked, and a is
// selected. The shape created first must therefore move to the end of the drawing order, while the
// others keep their own order.
TEST_F(EditorRenderTest, SelectedShapesComeLastAndHoverPulses) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 0, 0, 1, 1);
    BoxShape* b = Box(g, 5, 0, 1, 1);
    BoxShape* c = Box(g, 10, 0, 1, 1);
    b->op = SHAPE_OP_SUBTRACT;
    c->locked = 1;
    editor->SelectOnly(a);
    EXPECT_EQ(BoxFills(Render()), (std::vector<uint32_t>{Fill(*b, 0), Fill(*c, 4), Fill(*a, 1)}));
    // A hovered shape pulses with the view's phase and shows its label; a selected one keeps
    // style 1 under the cursor.
    view.phase = 0.125f;
    Hover(5, 0);
    ASSERT_EQ(editor->Hovered(), b);
    const LayoutDrawList hoveredList = Render();
    // Hovering changes b's colour but not its place: it is still drawn first, and the selected
    // shape still comes last.
    EXPECT_EQ(BoxFills(hoveredList), (std::vector<uint32_t>{Fill(*b, 2, 0.125f), Fill(*c, 4), Fill(*a, 1)}));
    const auto texts = hoveredList.ItemsOf(LayoutItemKind::WorldText);
    ASSERT_FALSE(texts.empty());
    // The hover label is looked for as the last world text of the list, so a text added after it
    // would break this check.
    EXPECT_EQ(texts.back()->text, std::string(b->name));
    EXPECT_EQ(texts.back()->vertices[0].argb, PackArgb(240, 240, 225, 255));
    Hover(0, 0);
    // The view's phase is still 0.125 here, yet a is expected in its steady selected colour, and b
    // has to fall back to style 0 once the cursor has left it.
    EXPECT_EQ(BoxFills(Render()), (std::vector<uint32_t>{Fill(*b, 0), Fill(*c, 4), Fill(*a, 1)}));
    // Without a current layout: nothing at all.
    editor->MakeCurrent(-1);
    // An empty list is asked for, not merely one without fills, so no state change or text may be
    // left behind either.
    EXPECT_TRUE(Render().batches.empty());
}

TEST_F(EditorRenderTest, PlainMaskDrawsEveryVertexAtHeightZero) {
    LayoutGenerator* g = Start();
    Box(g, 0, 0, 1, 1);
    auto* p = static_cast<LineBasedShape*>(g->CreateShape(kShapePolygon));
    for (FloatPoint v : {FloatPoint{0, 0}, FloatPoint{4, 0}, FloatPoint{4, 4}}) p->AppendVertex(v, 0);
    // One vertex gets a value of its own, and Update runs after the vertex edits and before the
    // shape joins the layout.
    p->vertices[1].value = 0.5f;
    p->vertices[1].key = 1;
    p->Update();
    g->AddShape(p);
    editor->SelectAll();
    editor->RefreshHandles();
    // Takes the largest distance from zero over the vertices of batches and texts. The absolute
    // value makes a vertex below the ground count as well, which a plain maximum would miss.
    auto highest = [](const LayoutDrawList& list) {
        float z = 0.0f;
        for (const LayoutDrawBatch& b : list.batches)
            if (b.kind == LayoutItemKind::Batch || b.kind == LayoutItemKind::WorldText)
                for (const LayoutVertex& v : b.vertices) z = std::max(z, std::fabs(v.z));
        return z;
    };
    // The same scene must first have some height; otherwise the check for zero below would pass
    // without showing anything.
    ASSERT_GT(highest(Render()), 0.0f);
    g->plainMask = 1;
    // The comparison is exact on purpose: the plain mask sets heights to zero, it does not just
    // make them small.
    EXPECT_EQ(highest(Render()), 0.0f);
}

// The button goes down at (4, 4), away from the existing box, and is not released, so the new
// shape is still under creation when the frame is rendered. It is drawn last and in the selected
// style.
TEST_F(EditorRenderTest, CreationDimsTheOthersAndDrawsTheNewShapeSelected) {
    LayoutGenerator* g = Start();
    BoxShape* a = Box(g, 0, 0, 1, 1);
    editor->ChooseShapeType(kShapeBox);
    view.press = {4, 4};
    editor->OnButtonDown(0);
    // This has to stop the test on null, since the pointer is dereferenced in the last check.
    ASSERT_NE(editor->ShapeUnderCreation(), nullptr);
    const std::vector<uint32_t> fills = BoxFills(Render());
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0], Fill(*a, 3));
    EXPECT_EQ(fills[1], Fill(*editor->ShapeUnderCreation(), 1));
}

// The only box stands at (20, 20), far from the drag, so the press lands on empty ground and the
// drag becomes a rubber band instead of a move.
TEST_F(EditorRenderTest, RubberBandIsADashedRectangleFromThePress) {
    LayoutGenerator* g = Start();
    Box(g, 20, 20, 1, 1);
    view.press = {1, 2};
    Hover(1, 2);
    editor->OnDragStart(Ray(1, 2), 0);
    editor->OnDrag(Ray(3, 5), 0);
    ASSERT_EQ(editor->Tool(), EditorTool::RubberBand);
    const LayoutDrawList list = Render();
    // The band is recognised by its look: a stippled closed loop of four vertices in white with
    // alpha 180. The corners run round the rectangle, so vertex 0 is the press point (1, 2) and
    // vertex 2 the opposite corner under the cursor (3, 5).
    const auto band = std::find_if(list.batches.begin(), list.batches.end(), [](const LayoutDrawBatch& b) {
        return b.primitive == LayoutPrimitive::LineLoop && b.stipple && b.vertices.size() == 4 &&
               b.vertices[0].argb == PackArgb(255, 255, 255, 180);
    });
    ASSERT_NE(band, list.batches.end());
    EXPECT_EQ(band->lineWidth, 2.0f);
    EXPECT_EQ(band->vertices[0].x, 1.0f);
    EXPECT_EQ(band->vertices[0].y, 2.0f);
    EXPECT_EQ(band->vertices[2].x, 3.0f);
    EXPECT_EQ(band->vertices[2].y, 5.0f);
}

// The marker appears when an unwelded vertex of another shape lies within 0.045 times the view
// scale of the hovered one. The gap here is 0.1, so scale 1 is too tight and scale 8, with its
// reach of 0.36, is enough.
TEST_F(EditorRenderTest, WeldDiamondOnlyNearAnUnweldedVertex) {
    LayoutGenerator* g = Start();
    auto polygon = [&](float dx) {
        auto* p = static_cast<LineBasedShape*>(g->CreateShape(kShapePolygon));
        for (FloatPoint v : {FloatPoint{0, 0}, FloatPoint{4, 0}, FloatPoint{4, 4}}) p->AppendVertex({v.x + dx, v.y}, 0);
        p->Update();
        g->AddShape(p);
        return p;
    };
    LineBasedShape* p = polygon(0.0f);
    LineBasedShape* q = polygon(4.0f + 0.1f);   // q's first vertex 0.1 from p's second
    editor->SelectOnly(p);
    // The vertex is picked before diamonds() changes the zoom, so both scales are tried with the
    // same hovered vertex.
    Hover(4, 0);
    ASSERT_EQ(editor->HoveredVertex(), 1);
    // Counts closed loops of four vertices whose red is 255 and blue is 32. The mask leaves out
    // green and alpha, so those two may vary without upsetting the count.
    auto diamonds = [&](float zoom) {
        view.zoom = zoom;
        LayoutOverlayCursor cursor;
        cursor.rightDragged = true;
        const LayoutDrawList list = Render(cursor);
        return std::count_if(list.batches.begin(), list.batches.end(), [](const LayoutDrawBatch& b) {
            return b.primitive == LayoutPrimitive::LineLoop && b.vertices.size() == 4 &&
                   (b.vertices[0].argb & 0x00FF00FFu) == 0x00FF0020u;
        });
    };
    EXPECT_EQ(diamonds(1.0f), 0) << "0.1 apart is beyond 0.045 at scale 1";
    EXPECT_EQ(diamonds(8.0f), 1) << "within 0.36 at scale 8";
    // The weld joins p's vertex 1 to q's vertex 0, the very pair that was marked. The scale stays
    // at 8, so the distance still fits and only the weld can take the diamond away.
    g->AddWeld({p, q, 1, 0});
    EXPECT_EQ(diamonds(8.0f), 0) << "already welded";
}

} // namespace

namespace {

// ---- the handle manager's overlay ----

class ManagerOverlayTest : public ManagerFixture {
protected:
    // Calls DrawOverlay directly with a fresh list. The manager's mode, its picked handle and the
    // fake view's zoom have to be set before this call.
    LayoutDrawList Draw(LayoutOverlayCursor cursor = {}, float heading = 0.0f) {
        LayoutDrawList list;
        manager->DrawOverlay(list, cursor, heading);
        return list;
    }
};

// Declines the manager's crosses. The manager must still call the client's own drawing and restore
// the state after it.
class QuietClient : public ScriptedClient {
public:
    using ScriptedClient::ScriptedClient;
    bool DrawsHandleMarkers() const override { return false; }
};

class QuietClientDevice : public LayoutTestDevice {
public:
    QuietClientDevice() : LayoutTestDevice(false), client(this) {}
    LayoutUIClient* GetLayoutUIClient() override { return &client; }
    QuietClient client;
};

// Four devices cover the cases: a client with mixed handles, a client that declines crosses, a
// device with only an origin, and a plain client. Of the first client's handles just the two
// marked points get a cross; the point with flags 0 and the rectangle get none.
TEST_F(ManagerOverlayTest, DeviceEditCallsEachClientThenItsCrossesThenRestores) {
    auto* first = Add(new ClientDevice, false);
    first->client.list = {PointHandle(0, 1, 1, LayoutHandle::kFlagMarker), PointHandle(1, 2, 2, 0),
                          RectHandle(2, 0, 0, 3, 3), PointHandle(3, 5, 5, 3)};
    auto* quiet = Add(new QuietClientDevice, false);
    quiet->client.list = {PointHandle(0, 7, 7, 3)};
    auto* origin = Add(new LayoutTestDevice(true), false);
    origin->SetName("Hills");
    origin->originX = 4.0f;
    origin->originY = 6.0f;
    auto* second = Add(new ClientDevice, false);
    second->client.list = {PointHandle(0, 9, 9, 3)};
    // None of the devices was added as selected; with this on, all four are drawn all the same.
    manager->showAllDevices = true;
    manager->SetMode(HandleMode::DeviceEdit);
    view.zoom = 20.0f;   // the scale stops at 8
    const LayoutDrawList list = Draw();
    // What comes after each item, in order.
    std::vector<std::string> order;
    for (const LayoutDrawBatch& b : list.batches) {
        switch (b.kind) {
        case LayoutItemKind::ClientDraw:
            order.push_back(b.client == &first->client ? "first" : b.client == &quiet->client ? "quiet" : "second");
            EXPECT_EQ(b.clientState.state, 0);
            EXPECT_FLOAT_EQ(b.clientState.scale, 8.0f);
            break;
        case LayoutItemKind::RestoreState: order.push_back("restore"); break;
        case LayoutItemKind::WorldText: order.push_back("text " + b.text); break;
        case LayoutItemKind::Batch:
            // Client crosses keep the line width already in force, while the origin's cross sets
            // its own width of 4. The names differ so that the order list shows which is which.
            order.push_back(b.lineWidth == kLayoutKeepLineWidth ? "cross" : "cross width " + std::to_string(int(b.lineWidth)));
            break;
        default: order.push_back("other"); break;
        }
    }
    // Each client draw is closed by a restore after its crosses, so state changed by one client
    // cannot leak into the next. The origin device has no client and so brings neither a client
    // draw nor a restore.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "cross", "cross", "restore", "quiet", "restore", "text Hills",
                                               "cross width 4", "second", "cross", "restore"}));
    // The first client's crosses: at its two marked points, half-size 8 x 0.04, white 200.
    const LayoutDrawBatch& cross = list.batches[1];
    ASSERT_EQ(cross.vertices.size(), 4u);
    // A cross is two strokes: vertices 0 and 1 are the ends of the horizontal one, 2 and 3 belong
    // to the vertical one. For the point at (1, 1) the horizontal stroke runs from 0.68 to 1.32.
    EXPECT_FLOAT_EQ(cross.vertices[0].x, 1.0f - 0.32f);
    EXPECT_FLOAT_EQ(cross.vertices[1].x, 1.0f + 0.32f);
    EXPECT_EQ(cross.vertices[0].argb, PackArgb(255, 255, 255, 200));
    EXPECT_FLOAT_EQ(list.batches[2].vertices[2].y, 5.0f - 0.32f);
    // The origin's name hangs under its point; its cross is half 8 x 0.1 wide.
    const LayoutDrawBatch& name = list.batches[6];
    EXPECT_EQ(name.vertices[0].x, 4.0f);
    EXPECT_EQ(name.vertices[0].y, 6.0f);
    EXPECT_EQ(name.alignX, 0.5f);
    EXPECT_EQ(name.alignY, 1.0f);
    EXPECT_FLOAT_EQ(name.scale, 8.0f * 0.00375f);
    EXPECT_FLOAT_EQ(list.batches[7].vertices[1].x, 4.8f);
}

// The text lives in a frame turned by the heading, so its height is an offset from the cursor
// point: 5 times 0.04 is 0.2. The cross comes last and is in ground coordinates again: its left
// end is 3 minus 0.25, which is 2.75, with no trace of the 30 degrees.
TEST_F(ManagerOverlayTest, NavigateShowsTheElevationUnderTheCursor) {
    manager->SetMode(HandleMode::Navigate);
    LayoutOverlayCursor cursor;
    cursor.x = 3.0f;
    cursor.y = -2.0f;
    cursor.elevation = 0.75f;
    const LayoutDrawList list = Draw(cursor, 30.0f);
    const auto texts = list.ItemsOf(LayoutItemKind::WorldText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, doc->FormatDistance(0.75f, 1));
    EXPECT_FLOAT_EQ(texts[0]->vertices[0].y, 5.0f * 0.04f);   // above the point in its turned frame
    ASSERT_EQ(list.ItemsOf(LayoutItemKind::Rotate).size(), 1u);
    EXPECT_EQ(list.ItemsOf(LayoutItemKind::Rotate)[0]->angle, 30.0f);
    const auto& cross = list.batches.back();
    EXPECT_FLOAT_EQ(cross.vertices[0].x, 3.0f - 0.25f);
}

// North is the active extent, South becomes current through the pick and East is locked, so one
// frame shows three different colours. The pick must come before Draw, because the overlay takes
// the current extent from it.
TEST_F(ManagerOverlayTest, RenderExtentsInTheirColours) {
    doc->WorldForTest().fields.extents.push_back(RenderExtent("East", 20, 0, 22, 2, 512));
    doc->WorldForTest().fields.extents[2].flags |= RenderExtent::kFlagLocked;
    doc->WorldForTest().fields.settings.elevationRange = 1.5f;
    manager->SetMode(HandleMode::RenderExtents);
    // The cursor over South's body: South is the current extent.
    manager->PickHandle(Ray(11, 1));
    const LayoutDrawList list = Draw();
    // These pointers refer into the list's batches, so the list must stay alive and unchanged
    // while they are used.
    std::vector<const LayoutDrawBatch*> tops;
    for (const LayoutDrawBatch& b : list.batches)
        if (b.kind == LayoutItemKind::Batch && b.primitive == LayoutPrimitive::Quads && b.vertices.size() == 4)
            tops.push_back(&b);
    ASSERT_EQ(tops.size(), 3u);
    // The top face at 1.5 + 0.125 in the box colour with alpha 0.075.
    const uint32_t alpha = 19;
    // Colours are the overlay values times 255, rounded: 0.9 gives 230, 0.8 gives 204, 0.6 gives
    // 153 and 0.4 gives 102. The alpha of 0.075 gives 19.1, hence 19.
    EXPECT_EQ(tops[0]->vertices[0].argb, PackArgb(230, 230, 230, alpha)) << "active";
    EXPECT_EQ(tops[1]->vertices[0].argb, PackArgb(204, 204, 153, alpha)) << "under the cursor";
    EXPECT_EQ(tops[2]->vertices[0].argb, PackArgb(102, 102, 102, alpha)) << "locked";
    EXPECT_FLOAT_EQ(tops[0]->vertices[0].z, 1.625f);
    // The labels, in the label colours at alpha 0.8, over everything.
    const auto texts = list.ItemsOf(LayoutItemKind::WorldText);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->text, "North");
    EXPECT_EQ(texts[0]->vertices[0].argb, PackArgb(230, 230, 230, 204));
    EXPECT_EQ(texts[1]->vertices[0].argb, PackArgb(204, 204, 153, 204));
    EXPECT_EQ(texts[2]->text, "East");
    EXPECT_FALSE(texts[2]->depth.test);
    // The stippled pass is drawn behind the terrain, the solid one in front of it.
    const LayoutDrawBatch& hidden = list.batches[0];
    EXPECT_TRUE(hidden.stipple);
    EXPECT_TRUE(hidden.depth.test);
    EXPECT_EQ(hidden.depth.func, LayoutDepthFunc::Greater);
    // Over a corner: that cross is the current one, white and larger.
    manager->PickHandle(Ray(12, 2));
    const LayoutDrawList marked = Draw();
    // Opaque white singles out the current cross, since the extent colours go no higher than 0.9,
    // or 230. The point (12, 2) is South's upper corner, and the cross reaches 5 times 0.03 to
    // each side, so its first vertex is at x = 11.85.
    const auto big = std::find_if(marked.batches.begin(), marked.batches.end(), [](const LayoutDrawBatch& b) {
        return b.kind == LayoutItemKind::Batch && !b.vertices.empty() && b.vertices[0].argb == PackArgb(255, 255, 255, 255);
    });
    ASSERT_NE(big, marked.batches.end());
    EXPECT_FLOAT_EQ(big->vertices[0].x, 12.0f - 5.0f * 0.03f);
    EXPECT_FLOAT_EQ(big->vertices[0].y, 2.0f);
}

} // namespace
