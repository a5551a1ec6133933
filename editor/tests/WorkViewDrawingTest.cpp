// The graph editor's draw lists of small worlds: name lines and status lights, disabled,
// bypassed and pending devices, which ports are drawn, port tooltips, the grid and wires.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "core/HeadlessDocument.h"
#include "core/packet/ParamPacket.h"
#include "core/packet/Packets.h"
#include "core/world/BuildResultSet.h"
#include "editor/WorkViewDrawing.h"
#include "editor/tests/EditorDocFixture.h"
#include "editor/tests/EditorTestWorld.h"

using namespace Tellurix;
using editortest::EditorBox;

namespace {

class DrawingCoordBox : public EditorBox {
public:
    DrawingCoordBox() : EditorBox(1, 1, 0) {}
    bool HasCoordinateInput() const override { return true; }
};

class WorkViewDrawingTest : public editortest::WorkViewFixture {
protected:
    void SetUp() override {
        WorkViewFixture::SetUp();
        view->OnSize(400, 300);
        drawing = std::make_unique<WorkViewDrawing>(*view, *doc);
    }
    void TearDown() override {
        drawing.reset();
        WorkViewFixture::TearDown();
    }
    template <class T = EditorBox>
    T* Add(IntPoint at, int in = 1, int out = 1, int params = 0) {
        T* d;
        if constexpr (std::is_same_v<T, EditorBox>) d = new EditorBox(in, out, params);
        else d = new T();
        d->SetPosition(at);
        doc->WorldForTest().AddDevice(d);
        return d;
    }
    const GraphDrawList& Draw() {
        drawing->DrawGraph(list);
        return list;
    }
    const DrawTextItem* TextOf(const std::string& text) const {
        for (const DrawItem& i : list.items)
            if (i.isText && i.text.text == text) return &i.text;
        return nullptr;
    }
    // Batches with a vertex in colour `c` (and at the point, when given).
    int CountBatches(DrawColour c, const float* at = nullptr, bool quadsOnly = false) const {
        int n = 0;
        for (const DrawItem& i : list.items) {
            if (i.isText || (quadsOnly && i.batch.primitive != DrawPrimitive::Quads)) continue;
            for (const DrawVertex& v : i.batch.vertices)
                if (v.colour == c && (!at || (v.x == at[0] && v.y == at[1]))) {
                    ++n;
                    break;
                }
        }
        return n;
    }
    void SetBuilt(Device* d, int set, int state) { doc->WorldForTest().resultSets[set]->doGetDevice(d).SetState(state); }

    std::unique_ptr<WorkViewDrawing> drawing;
    GraphDrawList list;
};

TEST_F(WorkViewDrawingTest, NameLineWithTypeNameOnlyWhenTheyDiffer) {
    Device* plain = Add({0, 0});
    Device* named = Add({200, 0});
    named->SetName("Ridge");
    Draw();
    EXPECT_EQ(WorkViewDrawing::NameLine(plain), "EBOX");
    const DrawTextItem* t = TextOf("Ridge (EBOX)");
    ASSERT_NE(t, nullptr);
    // Box 64 x 24 at (200, 0): left 168, bottom 12; x0 = 168 + 32 - 4 * 12.
    EXPECT_EQ(t->x, 152.0f + 12);
    EXPECT_EQ(t->y, 17.0f);
    EXPECT_EQ(t->colour, (DrawColour{0, 0, 0, 255}));
    ASSERT_NE(TextOf("EBOX"), nullptr);
}

TEST_F(WorkViewDrawingTest, StatusLightFollowsTheResultSets) {
    struct Row {
        int preview, build;
        bool enabled, bypassed;
        DrawColour light;
    } rows[] = {
        {0, 0, true, false, {255, 0, 0, 255}},     {2, 0, true, false, {255, 232, 0, 255}},
        {2, 2, true, false, {0, 255, 0, 255}},     {2, 3, true, false, {35, 190, 255, 255}},
        {0, 2, true, false, {0, 0, 0, 255}},       {2, 2, false, false, {136, 136, 136, 255}},
        {2, 2, true, true, {136, 85, 85, 255}},
    };
    for (const Row& r : rows) {
        Device* d = Add({0, 0});
        SetBuilt(d, 1, r.preview);
        SetBuilt(d, 0, r.build);
        d->SetEnabled(r.enabled);
        d->SetBypassed(r.bypassed);
        EXPECT_EQ(WorkViewDrawing::StatusColour(d), r.light) << r.preview << " " << r.build;
        Draw();
        // The light at (x0, bottom + 4) with x0 = -32 + 32 - 4 * 4.
        const float corner[2] = {-16, 16};
        EXPECT_EQ(CountBatches(r.light, corner, true), 1);
        doc->WorldForTest().Clear();
    }
}

TEST_F(WorkViewDrawingTest, DisabledGreyAndBypassedLine) {
    Device* off = Add({0, 0});
    off->SetEnabled(false);
    Device* by = Add({0, 100});
    by->SetBypassed(true);
    Draw();
    const DrawTextItem* t = TextOf("EBOX");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->colour, (DrawColour{127, 127, 127, 255}));
    // Input, output and mask boxes of the disabled device, and its body and light.
    const float inputTop[2] = {-31, -8};
    EXPECT_EQ(CountBatches({136, 136, 136, 255}, inputTop), 1);
    const DrawColour red{204, 34, 34, 255};
    ASSERT_EQ(CountBatches(red), 1);
    for (const DrawItem& i : list.items)
        if (!i.isText && !i.batch.vertices.empty() && i.batch.vertices[0].colour == red) {
            ASSERT_EQ(i.batch.primitive, DrawPrimitive::LineStrip);
            ASSERT_EQ(i.batch.vertices.size(), 4u);
            EXPECT_EQ(i.batch.vertices[0].x, -27.0f);
            EXPECT_EQ(i.batch.vertices[0].y, 96.0f);
            EXPECT_EQ(i.batch.vertices[1].y, 80.0f);
            EXPECT_EQ(i.batch.vertices[3].x, 27.0f);
        }
}

TEST_F(WorkViewDrawingTest, ADisabledBypassedDeviceKeepsItsPassThroughLine) {
    Device* both = Add({0, 0});
    both->SetEnabled(false);
    both->SetBypassed(true);
    Draw();
    EXPECT_EQ(CountBatches({204, 34, 34, 255}), 1);
    EXPECT_EQ(TextOf("EBOX")->colour, (DrawColour{127, 127, 127, 255}));   // still grey
}

TEST_F(WorkViewDrawingTest, PendingDeviceTranslucentAndHiddenOverAnother) {
    Add({0, 0});
    view->BeginPlacing([] { return new EditorBox(1, 1, 2); }, 0);
    view->TrackMouse({300, 0});
    Draw();
    const size_t texts = std::count_if(list.items.begin(), list.items.end(), [](const DrawItem& i) { return i.isText; });
    EXPECT_EQ(texts, 1u);   // the placed device's name only
    EXPECT_EQ(CountBatches({119, 85, 85, 68}), 1);
    EXPECT_EQ(CountBatches({255, 153, 102, 68}), 0);   // no parameter ports
    EXPECT_EQ(CountBatches({183, 193, 202, 68}), 1);   // its input, in the body's alpha
    view->TrackMouse({10, 0});
    Draw();
    EXPECT_EQ(CountBatches({119, 85, 85, 68}), 0);
}

TEST_F(WorkViewDrawingTest, ParameterPortsByRuleWithGaps) {
    auto* d = Add({0, 0}, 1, 1, 4);
    d->Parameters().parameters[1].flags |= 0x01;
    d->Parameters().parameters[2].flags |= 0x40;
    const DrawColour port{255, 153, 102, 255};
    Draw();
    EXPECT_EQ(CountBatches(port), 0);
    view->AssignSelection({d});
    Draw();
    EXPECT_EQ(CountBatches(port), 2);
    // Width 72: anchors at 7i - 36 + 30, boxes 4 wide from the anchor - 2; top 4 - 12 - 3.
    const int w = d->GetWidth(), h = d->GetHeight();
    for (int i : {0, 3}) {
        const float corner[2] = {float(7 * i - w / 2 + 30 - 2), float(4 - h / 2 - 3)};
        EXPECT_EQ(CountBatches(port, corner), 1) << i;
    }
}

// A link whose packets are of type 1 or 2 (a parameter bank's output, mask 1) shows the
// parameter ports of every device; a heightfield link (mask 4) does not.
TEST_F(WorkViewDrawingTest, ALinkOfParameterPacketsShowsTheParameterPorts) {
    Device* source = Add({0, 0});
    Add({200, 0}, 1, 1, 2);
    const DrawColour port{255, 153, 102, 255};
    for (int mask : {1, 2, 3, 4}) {
        view->BeginLink(source, 0, PK_OUTPUT);
        view->LinkForTest().packetMask = mask;
        view->SetDragMode(DragMode::Linking);
        Draw();
        EXPECT_EQ(CountBatches(port) > 0, mask != 4) << mask;
    }
}

TEST_F(WorkViewDrawingTest, LinkingFromAnOutputHidesOutputs) {
    Device* a = Add({0, 0});
    Device* b = Add({200, 0});
    view->BeginLink(a, 0, PK_OUTPUT);
    view->SetDragMode(DragMode::Linking);
    view->SetPointerForTest({100, 50});
    Draw();
    EXPECT_EQ(CountBatches({73, 71, 54, 255}), 0);
    EXPECT_EQ(CountBatches({183, 193, 202, 255}), 2);
    EXPECT_EQ(CountBatches({153, 119, 204, 255}), 2);
    // The rubber link's highlight from the output anchor.
    const IntPoint anchor = view->Link().anchor;
    const float from[2] = {float(anchor.x), float(anchor.y)};
    EXPECT_EQ(CountBatches({255, 200, 0, 190}, from), 1);
    view->BeginLink(b, 0, PK_INPUT);
    Draw();
    EXPECT_EQ(CountBatches({183, 193, 202, 255}), 0);
    EXPECT_EQ(CountBatches({153, 119, 204, 255}), 0);
    EXPECT_EQ(CountBatches({73, 71, 54, 255}), 2);
}

TEST_F(WorkViewDrawingTest, PortTooltips) {
    Device* d = Add({0, 0});
    auto* c = Add<DrawingCoordBox>({200, 0});
    c->SetOrigin(0.25f, 0.75f);
    view->HoverForTest().device = d;
    view->HoverForTest().portIndex = 0;
    view->HoverForTest().portKind = PK_MASK;
    Draw();
    const DrawTextItem* t = TextOf("Mask Input ");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, -3.0f * 11);
    EXPECT_EQ(t->y, -12.0f - 20);
    EXPECT_EQ(CountBatches({221, 221, 221, 255}), 1);
    EXPECT_EQ(WorkViewDrawing::PortTooltip(c, 0, PK_COORDINATE), "Coordinate Input  (0.25, 0.75)");
    EXPECT_EQ(WorkViewDrawing::PortTooltip(d, 0, PK_INPUT), std::string(d->GetInputName(0)) + " (Heightfield)");
    doc->prefs.portTooltips = false;
    Draw();
    EXPECT_EQ(TextOf("Mask Input "), nullptr);
}

TEST_F(WorkViewDrawingTest, GridOnlyWithSnapping) {
    Draw();
    EXPECT_EQ(CountBatches({211, 211, 211, 255}), 1);
    doc->prefs.snapToGrid = false;
    Draw();
    EXPECT_EQ(CountBatches({211, 211, 211, 255}), 0);
}

TEST_F(WorkViewDrawingTest, WireFromUnbuiltSourceStippled) {
    Device* a = Add({0, 0});
    Device* b = Add({200, 0});
    ASSERT_TRUE(editortest::EditorWorld::Link(a, 0, b, 0));
    view->Refresh(true);
    Draw();
    int stippled = 0;
    for (const DrawItem& i : list.items)
        if (!i.isText && i.batch.primitive == DrawPrimitive::Lines && !i.batch.vertices.empty() &&
            i.batch.vertices[0].colour == DrawColour{0, 0, 0, 105}) {
            EXPECT_EQ(i.batch.stippleFactor, 2);
            EXPECT_EQ(i.batch.stipplePattern, 0xEFEF);
            ++stippled;
        }
    EXPECT_EQ(stippled, 1);
    SetBuilt(a, 1, 2);
    view->Refresh(true);
    Draw();
    EXPECT_EQ(CountBatches({0, 0, 0, 105}), 0);
}

TEST_F(WorkViewDrawingTest, GroupsFillInOneBatchThenOutlinesNamesAndTexts) {
    auto group = [&](float x0, const char* text, bool floating) {
        DeviceGroup g;
        g.x0 = x0, g.y0 = 0, g.x1 = x0 + 100, g.y1 = 80;
        g.name = "G";
        g.description = text;
        g.colour = 0x102030;
        g.opacity = 240;
        g.floating = floating;
        doc->WorldForTest().fields.groups.push_back(g);
    };
    group(0, "", false);
    group(200, "about", true);
    view->SelectGroup(1);
    view->SetDragMode(DragMode::GroupSelected);
    Draw();
    std::vector<const DrawBatch*> fills, outlines;
    const DrawTextItem* text = nullptr;
    for (const DrawItem& i : list.items) {
        if (i.isText) {
            if (i.text.text == "about") text = &i.text;
            continue;
        }
        if (i.batch.vertices.empty()) continue;
        const DrawColour c = i.batch.vertices[0].colour;
        if (c.r == 0x10 && c.g == 0x20 && c.b == 0x30) fills.push_back(&i.batch);
        if (c == DrawColour{64, 64, 64, 200} && i.batch.primitive == DrawPrimitive::LineLoop) outlines.push_back(&i.batch);
    }
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_EQ(fills[0]->vertices.size(), 8u);
    EXPECT_EQ(fills[0]->vertices[0].colour.a, 240);
    EXPECT_EQ(fills[0]->vertices[4].colour.a, 255);   // selected: raised by 32, at most 255
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0]->stippleFactor, 0);
    EXPECT_EQ(outlines[1]->stippleFactor, 2);
    EXPECT_EQ(outlines[1]->stipplePattern, 0xEEEE);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->inRect);
    EXPECT_EQ(text->font, 0);
    EXPECT_EQ(text->x, 203.0f);
    EXPECT_EQ(text->bottom, 77.0f);
    EXPECT_EQ(CountBatches({64, 64, 64, 78}), 2);   // the selection frame and its corners
}

TEST_F(WorkViewDrawingTest, DiamondsForEveryRoutePointInUse) {
    doc->WorldForTest().routePoints = {{10, 20, 1}, {50, 60, 0}, {-30, 40, 1}};
    Draw();
    const float first[2] = {6, 20}, free[2] = {46, 60}, third[2] = {-34, 40};
    EXPECT_EQ(CountBatches({0, 0, 0, 255}, first), 1);
    EXPECT_EQ(CountBatches({0, 0, 0, 255}, free), 0);
    EXPECT_EQ(CountBatches({0, 0, 0, 255}, third), 1);
}

TEST_F(WorkViewDrawingTest, HiddenNamesLocalMarkAndInvalidWarning) {
    struct DrawingInvalidBox : EditorBox {
        DrawingInvalidBox() : EditorBox(1, 1, 0) {}
        bool IsValid() const override { return false; }
    };
    auto* d = Add<DrawingInvalidBox>({0, 0});
    d->SetOriginMode(ORIGIN_LOCAL);
    Draw();
    const DrawTextItem* local = TextOf("(L)");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->x, -16.0f - 20);
    EXPECT_EQ(local->colour, (DrawColour{196, 24, 16, 255}));
    ASSERT_NE(TextOf("!"), nullptr);
    doc->prefs.warnExplorerDevices = false;
    doc->prefs.hideDevnames = true;
    Draw();
    EXPECT_EQ(TextOf("!"), nullptr);
    EXPECT_EQ(TextOf("EBOX"), nullptr);
    // The 32 x 8 box from (x - 16, bottom - 6) to (x + 16, bottom + 2): light at the top, the
    // status colour at the bottom, the top edge black and the bottom edge white.
    const float top[2] = {-16, 6}, bottomEdge[2] = {-16, 14};
    EXPECT_EQ(CountBatches({250, 250, 250, 255}, top, true), 1);
    EXPECT_EQ(CountBatches({255, 0, 0, 255}, bottomEdge, true), 1);
    EXPECT_EQ(CountBatches({255, 255, 255, 255}, bottomEdge), 2);
}

TEST_F(WorkViewDrawingTest, TooltipValuesFromThePreviewResults) {
    Device* a = Add({0, 0}, 1, 1, 1);
    Device* b = Add({200, 0});
    ASSERT_TRUE(editortest::EditorWorld::Link(a, 0, b, 0));
    // Nothing built: the type words, and nothing after a parameter's name.
    EXPECT_EQ(WorkViewDrawing::PortTooltip(a, 0, PK_OUTPUT), std::string(a->GetOutputName(0)) + " (Heightfield)");
    EXPECT_EQ(WorkViewDrawing::PortTooltip(a, 0, PK_PARAMETER), "P ");
    // A parameter packet as a's output in the preview results: shown at both ends of the wire.
    ParamPacketRef p = ParamPacket::Create();
    p->parameter = Parameter::Integer("N", 3, 0, 9);
    DeviceBuildResult& r = doc->WorldForTest().resultSets[1]->doGetDevice(a);
    r.SizeForDevice(a);
    ASSERT_TRUE(r.SetOutput(0, p));
    EXPECT_EQ(WorkViewDrawing::PortTooltip(a, 0, PK_OUTPUT), std::string(a->GetOutputName(0)) + " (Int 3)");
    EXPECT_EQ(WorkViewDrawing::PortTooltip(b, 0, PK_INPUT), std::string(b->GetInputName(0)) + " (Int 3)");
}

// Moving a route point marks the first other point in use close enough to merge into
// (squared distance below 16 zoom²), and none when every other is farther or free.
TEST_F(WorkViewDrawingTest, MovedRoutePointMarksItsMergeTarget) {
    const DrawColour mergeMark{255, 119, 17, 255};
    const float nearFree[2] = {7, 1}, nearUsed[2] = {8, 2};   // inner diamonds of points 1 and 2
    struct MergeCase {
        float zoom;
        int marks;
    };
    for (const MergeCase c : {MergeCase{1.0f, 1}, MergeCase{0.5f, 0}}) {
        SCOPED_TRACE(c.zoom);
        // Point 1 is free, point 2 lies at squared distance 8 from point 0, point 3 at 25.
        doc->WorldForTest().routePoints = {{10, 0, 1}, {11, 1, 0}, {12, 2, 1}, {13, 4, 1}};
        view->SetZoom(c.zoom);
        view->SetDragMode(DragMode::MovingRoutePoint);
        view->HoverForTest().routePoint = 0;
        Draw();
        EXPECT_EQ(CountBatches(mergeMark, nearFree), 0);
        EXPECT_EQ(CountBatches(mergeMark, nearUsed), c.marks);
        EXPECT_EQ(CountBatches(mergeMark), c.marks);
    }
}

} // namespace

namespace {

// A large world's frame draws what the user can see: devices and wires off the area are left
// out, and zoomed out past reading a device is its box and status light.
TEST_F(WorkViewDrawingTest, AFrameDrawsWhatMeetsTheAreaAndAnOverviewDrawsNoNames) {
    Device* near = Add({0, 0});
    Device* far = Add({5000, 0});
    Device* below = Add({0, 4000});
    near->SetName("Near");
    far->SetName("Far");
    below->SetName("Below");
    ASSERT_TRUE(doc->WorldForTest().Connect(near->Outputs()[0], far->Inputs()[0], false));   // crosses the area
    view->RebuildWires();
    struct Case {
        IntPoint pan;
        float zoom;
        std::vector<const char*> named;   // the name lines drawn
        std::vector<const Device*> shown;
        size_t wires;
    };
    const Case cases[] = {
        {{0, 0}, 1.0f, {"Near"}, {near}, 1},
        {{5000, 0}, 1.0f, {"Far"}, {far}, 1},
        {{0, 4000}, 1.0f, {"Below"}, {below}, 0},
        {{2500, 2000}, 16.0f, {}, {near, far, below}, 1},   // the whole world, as an overview
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        view->SetOrigin(c.pan);
        view->SetZoom(c.zoom);
        Draw();
        for (Device* d : {near, far, below}) {
            const bool named = std::any_of(c.named.begin(), c.named.end(), [&](const char* n) { return d->GetName() == std::string(n); });
            EXPECT_EQ(TextOf(WorkViewDrawing::NameLine(d)) != nullptr, named) << d->GetName();
        }
        EXPECT_EQ(view->ShownDevices(), c.shown);
        // The status light shows in the overview too.
        EXPECT_GE(CountBatches(WorkViewDrawing::StatusColour(near), nullptr, true), c.zoom > 4.0f ? 1 : 0);
        // The wire by a point of its route between the two devices.
        const auto& points = view->Wires().Wires().front().points;
        const RouteNode& mid = points[points.size() / 2];
        size_t lines = 0;
        for (const DrawItem& i : list.items)
            if (!i.isText && i.batch.primitive == DrawPrimitive::Lines)
                lines += std::count_if(i.batch.vertices.begin(), i.batch.vertices.end(), [&](const DrawVertex& v) {
                    return v.x == float(mid.x) && v.y == float(mid.y);
                }) > 0;
        EXPECT_EQ(lines > 0, c.wires > 0);
    }
}

// The wires of a selected source are each a band then its line. Over a run of them with opaque
// lines, a segment's band goes past the band's saturating copies on its ray (21 at alpha 80),
// its line past one line; with dotted lines (unbuilt) all stay; wires not marked go by their
// line's copies (1 opaque, 16 at alpha 105).
TEST_F(WorkViewDrawingTest, MarkedWiresOverOpaqueLinesDropBandsPastTheirCopiesAndLinesPastOne) {
    Device* source = Add({0, 0});
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(editortest::EditorWorld::Link(source, 0, Add({400, 600 + 20 * i}), 0));
    view->OnSize(400, 400);
    view->SetZoom(4.0f);
    view->SetOrigin({200, 600});
    view->Refresh(true);
    // The vertical leg every wire has, from one bend point.
    RouteNode from{}, to{};
    const std::vector<RouteNode>& points = view->Wires().Wires().front().points;
    for (size_t k = 1; k < points.size(); ++k)
        if (points[k].x == points[k - 1].x && points[k].y - points[k - 1].y > to.y - from.y) from = points[k - 1], to = points[k];
    ASSERT_GT(to.y, from.y);
    struct Case {
        bool selected, built;
        size_t bands, lines;
    };
    for (const Case& c : {Case{true, true, 21, 1}, Case{true, false, 40, 40}, Case{false, true, 0, 1},
                          Case{false, false, 0, 16}}) {
        SCOPED_TRACE(testing::Message() << c.selected << c.built);
        SetBuilt(source, 1, c.built ? 2 : 0);
        c.selected ? doc->EditSelection().Assign({source}) : doc->EditSelection().Clear();
        view->Refresh(false);
        Draw();
        size_t bands = 0, lines = 0;
        for (const DrawItem& i : list.items) {
            if (i.isText || i.batch.primitive != DrawPrimitive::Lines) continue;
            const std::vector<DrawVertex>& v = i.batch.vertices;
            for (size_t k = 0; k + 1 < v.size(); k += 2)
                if (v[k].x == float(from.x) && v[k].y == float(from.y) && v[k + 1].x == float(from.x) && v[k + 1].y > v[k].y)
                    ++(v[k].colour == DrawColour{255, 200, 0, 80} ? bands : lines);
        }
        EXPECT_EQ(bands, c.bands);
        EXPECT_EQ(lines, c.lines);
    }
}

// The copies that saturate a line: one when opaque, else the least n with (1 - a)^n of the old
// pixel under half a step and a margin of 4; none for faint lines.
TEST(WorkViewDrawingCopies, SaturatingCopiesGoByAlpha) {
    const std::pair<uint8_t, size_t> cases[] = {{255, 1}, {254, 6}, {190, 9}, {105, 16}, {80, 21}, {32, 51}, {31, 0}, {0, 0}};
    for (const auto& [alpha, copies] : cases) EXPECT_EQ(WorkViewDrawing::SaturatingCopies(alpha), copies) << int(alpha);
}

// In a line batch of one colour, a segment goes when the saturating copies of its colour (16 at
// alpha 105) start where it starts, run its way and reach as far; whatever their order.
TEST(WorkViewDrawingCopies, SegmentsHiddenBySaturatingCopiesOfTheirRayAreDropped) {
    const DrawColour faint{0, 0, 0, 105}, other{255, 153, 102, 105}, opaque{0, 0, 0, 255}, pale{0, 0, 0, 31};
    struct Segment {
        float x0, y0, x1, y1;
    };
    using Make = std::function<Segment(int)>;
    struct Case {
        const char* what;
        int count;
        Make segment;
        DrawColour colour;
        size_t kept;                   // segments
        int32_t stipple = 0;
        DrawColour last = {0, 0, 0, 105};
    };
    const Make copy = [](int) { return Segment{0, 0, 10, 10}; };
    const Make longer = [](int i) { return Segment{0, 0, 0, float(10 + i)}; };
    const Make shorter = [](int i) { return Segment{0, 0, float(50 - i), 0}; };
    const Make diagonal = [](int i) { return Segment{0, 0, float(10 + i), float(10 + i)}; };
    const Make either = [](int i) { return Segment{0, 0, float(i % 2 ? 10 + i : -10 - i), 0}; };
    const Make shifted = [](int i) { return Segment{float(i), 0, 100, 0}; };
    const Make fractional = [](int i) { return Segment{0.5f, 0, 0.5f, float(10 + i)}; };
    const Case cases[] = {
        {"exact copies", 40, copy, faint, 16},
        {"same start, longer ones later", 40, longer, faint, 16},
        {"same start, shorter ones later", 40, shorter, faint, 16},
        {"opposite directions", 40, either, faint, 32},
        {"different starts", 40, shifted, faint, 40},
        {"mixed colours", 40, copy, faint, 40, 0, other},
        {"few copies", 16, copy, faint, 16},
        {"faint", 100, copy, pale, 100, 0, pale},
        {"opaque", 40, longer, opaque, 1, 0, opaque},
        {"45 degrees in the frame", 40, diagonal, faint, 16},
        {"45 degrees dotted", 40, diagonal, faint, 40, 2},
        {"45 degrees, exact copies dotted", 40, copy, faint, 16, 2},
        {"off whole units", 40, fractional, faint, 40},
    };
    const float inside[4] = {-1000, -1000, 1000, 1000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawBatch b;
        b.stippleFactor = c.stipple;
        for (int i = 0; i < c.count; ++i) {
            const Segment s = c.segment(i);
            b.vertices.insert(b.vertices.end(), {{s.x0, s.y0, c.colour}, {s.x1, s.y1, c.colour}});
        }
        // One more on a ray of its own, in the case's last colour.
        b.vertices.insert(b.vertices.end(), {{5, 0, c.last}, {5, -9, c.last}});
        DrawBatch all = b;
        WorkViewDrawing::DropHiddenCopies(b, inside);
        EXPECT_EQ(b.vertices.size(), 2 * (c.kept + 1));
        EXPECT_EQ(b.vertices.back().y, -9.0f);
        // The longest of each ray stay.
        const auto reach = [](const DrawBatch& batch) {
            float most = 0;
            for (size_t i = 0; i + 1 < batch.vertices.size(); i += 2)
                most = std::max(most, std::hypot(batch.vertices[i + 1].x - batch.vertices[i].x,
                                                 batch.vertices[i + 1].y - batch.vertices[i].y));
            return most;
        };
        EXPECT_EQ(reach(b), reach(all));
    }
    // Not a batch of lines: as it is.
    DrawBatch strip;
    strip.primitive = DrawPrimitive::LineStrip;
    for (int i = 0; i < 100; ++i) strip.vertices.insert(strip.vertices.end(), {{0, 0, faint}, {10, 10, faint}});
    WorkViewDrawing::DropHiddenCopies(strip);
    EXPECT_EQ(strip.vertices.size(), 200u);
}

// Ordered, only later segments hide one: a shorter one after longer ones stays.
TEST(WorkViewDrawingCopies, OrderedOnlyLaterSegmentsHide) {
    std::vector<DrawVertex> up, down;
    for (int i = 0; i < 10; ++i) {
        up.insert(up.end(), {{0, 0, {}}, {0, float(10 + i), {}}});
        down.insert(down.end(), {{0, 0, {}}, {0, float(20 - i), {}}});
    }
    const std::vector<uint8_t> hiddenUp = WorkViewDrawing::HiddenSegments(up, 3, nullptr, true);
    const std::vector<uint8_t> hiddenDown = WorkViewDrawing::HiddenSegments(down, 3, nullptr, true);
    EXPECT_EQ(std::count(hiddenUp.begin(), hiddenUp.end(), 1), 7);
    EXPECT_EQ(std::count(hiddenUp.begin(), hiddenUp.begin() + 7, 1), 7);
    EXPECT_EQ(std::count(hiddenDown.begin(), hiddenDown.end(), 1), 0);
    // Unordered, each ray keeps its longest wherever they are.
    const std::vector<uint8_t> anyOrder = WorkViewDrawing::HiddenSegments(down, 3, nullptr, false);
    EXPECT_EQ(std::count(anyOrder.begin(), anyOrder.end(), 1), 7);
    EXPECT_EQ(std::count(anyOrder.begin(), anyOrder.begin() + 3, 1), 0);
}

} // namespace
