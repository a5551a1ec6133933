// The graph editor's pointer over small worlds: snapping, picking wires up, fanning out,
// the feedback refusal, chaining, route points made, merged and cut, devices dropped and
// placed on wires, rubber bands, group pushes and resizing, and the grouping commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/HeadlessDocument.h"
#include "editor/WorkViewModel.h"
#include "editor/tests/EditorDocFixture.h"
#include "editor/tests/EditorTestWorld.h"

using namespace Tellurix;
using editortest::EditorBox;

namespace {

// Measures a flat 10 units per character, so a test can work out title widths by hand: "Title" is
// 50 wide. With throws set, the call fails as a missing font would.
class InteractionTitleFont : public TextWidthSource {
public:
    float GetStringWidth(const std::string& text) override {
        if (throws) throw std::runtime_error("no font");
        return 10.0f * float(text.size());
    }
    bool throws = false;
};

// Keeps the commands in the order they arrive, so a test can check both which button was released
// and that it happened once.
class InteractionPartsBar : public PartsBarButtons {
public:
    void UncheckButton(int32_t command) override { unchecked.push_back(command); }
    std::vector<int32_t> unchecked;
};

// Stands in for the colour dialog. An empty answer plays Cancel: the call returns false and leaves
// the caller's colour as it was. A set answer plays OK and overwrites the colour.
class InteractionColours : public ColourChooser {
public:
    bool ChooseColour(int32_t& colour, const std::vector<uint32_t>& custom) override {
        // The incoming colour has to be noted before the answer replaces it, because the parameter
        // serves as both input and output.
        offered = colour;
        customCount = custom.size();
        if (!answer) return false;
        colour = *answer;
        return true;
    }
    std::optional<int32_t> answer;
    int32_t offered = -1;
    size_t customCount = 0;
};

// Logs update hints in arrival order. Tests use Count to show that a whole gesture sends one hint
// rather than one per step.
class InteractionHints : public DocumentObserver {
public:
    void OnUpdate(DocumentObserver*, ViewHint hint, const HintObject*) override { codes.push_back(int(hint)); }
    int Count(ViewHint hint) const { return int(std::count(codes.begin(), codes.end(), int(hint))); }
    std::vector<int> codes;
};

// Sets only the rectangle and the name. Other fields, such as floating, colour and opacity, keep
// the DeviceGroup defaults, so a test that depends on one sets it itself.
DeviceGroup InteractionGroup(float x0, float y0, float x1, float y1, const char* name = "") {
    DeviceGroup g;
    g.x0 = x0;
    g.y0 = y0;
    g.x1 = x1;
    g.y1 = y1;
    g.name = name;
    return g;
}

// GetPortPosition gives an offset from the device, so the device's own position is added to get
// the world point that the pointer calls take.
IntPoint PortPoint(const Device* d, int index, int kind) {
    const IntPoint o = d->GetPortPosition(index, kind);
    return {d->GetPosition().x + o.x, d->GetPosition().y + o.y};
}

// Opens a document and a view for each test and plugs the recording doubles above into them. The
// helpers build worlds directly through World(), then refresh the view, so a test starts from a
// known layout and exercises only the pointer code.
class Interaction : public editortest::WorkViewFixture {
protected:
    void SetUp() override {
        OpenDocument();
        // With snapping off, drags end exactly where a test says. The tests about the grid turn it
        // back on.
        doc->prefs.snapToGrid = false;
        OpenView();
        // The view gets plain pointers to members of this fixture, so they have to stay alive for
        // as long as the view may use them.
        view->titleFont = &font;
        view->partsBar = &bar;
        view->colourChooser = &colours;
        doc->AddObserver(&hints);
        ui.boxTexts.clear();   // the document's own start (no colour table here)
    }
    void TearDown() override {
        // The document holds the address of hints, so the observer comes off while doc is still
        // there, before the base class tears down.
        doc->RemoveObserver(&hints);
        WorkViewFixture::TearDown();
    }
    DeviceWorld& World() { return doc->WorldForTest(); }
    // Adds a device centred on nothing but its given position and refreshes the view so that
    // pointer calls can find it. The world takes over the raw pointer; the tests do not delete
    // devices themselves.
    Device* Box(IntPoint at, int in = 1, int out = 1) {
        auto* d = new EditorBox(in, out, 0);
        d->SetPosition(at);
        World().AddDevice(d);
        view->Refresh(true);
        return d;
    }
    // ASSERT_TRUE returns from this helper only. If the connection fails, the failure is recorded
    // but the calling test runs on.
    void Link(Device* a, Device* b, int input = 0) {
        ASSERT_TRUE(a->outputs[0]->Connect(b->inputs[size_t(input)]));
        view->Refresh(true);
    }
    // Returns a copy of the route between the first output and the first input, as indexes into
    // World().routePoints. A wire with no route and a route with no points both come back empty,
    // so a test that needs to tell them apart calls FindRoute.
    std::vector<int32_t> Route(Device* a, Device* b) {
        const WireRoute* r = World().FindRoute(a->outputs[0], b->inputs[0]);
        return r ? r->points : std::vector<int32_t>{};
    }
    // Adds the points in the order given: the -1 puts each new one at the end of the route.
    // Route() then lists their indexes in that same order.
    void SetRoute(Device* a, Device* b, std::vector<IntPoint> points) {
        for (IntPoint p : points) World().InsertRoutePoint(a->outputs[0], b->inputs[0], World().AddRoutePoint(p), -1);
        view->Refresh(true);
    }
    // Indexes outputs[0] and the chosen input without a check, so a device lacking either port
    // must be ruled out by the caller first.
    bool Feeds(Device* a, Device* b, int input = 0) { return a->outputs[0]->Feeds(b->inputs[size_t(input)]); }
    // Plays a click that involves no drag: the pointer arrives, the button goes down, and the
    // click is reported at the same point. A bare PressAt in a test leaves out the last step.
    void Click(IntPoint p, int keys = 0) {
        view->TrackMouse(p);
        view->PressAt(p, keys);
        view->ClickAt(p, keys);
    }
    // Plays a whole drag with a single DragTo straight to the end point, so results depend on the
    // two ends and not on a path between them.
    void Drag(IntPoint from, IntPoint to, int keys = 0) {
        view->TrackMouse(from);
        view->PressAt(from, keys);
        view->BeginDrag(from);
        view->DragTo(to, keys);
        view->EndDrag(to, keys);
    }

    InteractionHints hints;
    InteractionTitleFont font;
    InteractionPartsBar bar;
    InteractionColours colours;
};

// Between A at (0, 0) and B at (200, 0) the wire runs along y = -4.
constexpr IntPoint kOnWire{100, -4};

} // namespace

// The cases fix a grid step of 24 counted from snapOrigin and a reach of 6 on each axis
// separately. From (6, -6), about 8.5 away diagonally, the point is caught, while (7, 0) is not.
// With origin (5, -3) the nearest node to (35, 18) is (29, 21), which is 6 and 3 away.
TEST_F(Interaction, SnapPointCapturesOnlyNearGridNodes) {
    const struct {
        bool on;
        IntPoint origin, in, out;
    } cases[] = {
        {true, {0, 0}, {29, 47}, {24, 48}},
        {true, {0, 0}, {33, 40}, {33, 40}},
        {true, {0, 0}, {-30, -18}, {-24, -24}},
        {true, {5, -3}, {35, 18}, {29, 21}},
        {true, {0, 0}, {6, -6}, {0, 0}},
        {true, {0, 0}, {7, 0}, {7, 0}},
        {false, {0, 0}, {29, 47}, {29, 47}},
    };
    for (const auto& c : cases) {
        doc->prefs.snapToGrid = c.on;
        view->snapOrigin = c.origin;
        EXPECT_EQ(view->SnapPoint(c.in), c.out) << c.in.x << "," << c.in.y;
    }
}

TEST_F(Interaction, PressSelectsTogglesWithShiftOrCtrlAndSetsTheSnapOrigin) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    view->PressAt({10, 5});
    EXPECT_EQ(view->selection, (std::vector<Device*>{a}));
    EXPECT_EQ(doc->GetSelectedDevice(), a);
    // The device is at y 0 and the press at y 5, which gives an origin of (10, 7). The extra 2 is
    // what lets a later drag align the device itself rather than the pointer.
    EXPECT_EQ(view->snapOrigin, (IntPoint{10, 5 + 12 - 10}));
    view->PressAt({200, 0}, kKeyShift);
    EXPECT_EQ(view->selection, (std::vector<Device*>{a, b}));
    // A press on a selected device keeps the selection for the drag.
    view->PressAt({200, 0});
    EXPECT_EQ(view->selection, (std::vector<Device*>{a, b}));
    // Ctrl on a selected device takes it out, just as Shift on an unselected one added it; the
    // plain press in between changed nothing.
    view->PressAt({0, 0}, kKeyCtrl);
    EXPECT_EQ(view->selection, (std::vector<Device*>{b}));
    EXPECT_EQ(view->pressPoint, (IntPoint{0, 0}));
    EXPECT_TRUE(view->leftButtonDown);
}

TEST_F(Interaction, ClickOnConnectedInputPicksItsWireUpAndEmptySpaceDropsIt) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Link(a, b);
    Click(PortPoint(b, 0, PK_INPUT));
    EXPECT_FALSE(Feeds(a, b));
    EXPECT_EQ(view->GetDragMode(), DragMode::Linking);
    // The link now starts from the input that lost its wire, so the end still to be found is an
    // output.
    EXPECT_EQ(view->linkSource, b->inputs[0]);
    EXPECT_EQ(view->linkAnchor, PortPoint(b, 0, PK_INPUT));
    // A click on empty space ends linking without bringing the old wire back: the input stays
    // unconnected.
    Click({100, 300});
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
    EXPECT_FALSE(b->inputs[0]->GetConnectedPort());
}

TEST_F(Interaction, ClickOnOutputFansOutAndWithCtrlCutsItsWiresFirst) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Device* c = Box({200, 100});
    Link(a, b);
    Click(PortPoint(a, 0, PK_OUTPUT));
    EXPECT_EQ(view->GetDragMode(), DragMode::Linking);
    Click(c->GetPosition());   // the body: the first free input
    EXPECT_TRUE(Feeds(a, b));
    EXPECT_TRUE(Feeds(a, c));
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);

    // Both wires made above go at the moment of the click, and linking then starts from the now
    // empty output.
    Click(PortPoint(a, 0, PK_OUTPUT), kKeyCtrl);
    EXPECT_TRUE(a->outputs[0]->FanOut().empty());
    EXPECT_EQ(view->GetDragMode(), DragMode::Linking);
}

// With x feeding a and a feeding b, a wire from b to a would close a loop. The single input of a
// is already taken by x, so a refused attempt must leave that older link and its route as they
// were.
TEST_F(Interaction, LinkBackUpstreamIsRefusedAndRestoresTheTargetsLinkAndRoute) {
    Device* x = Box({-200, 0});
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Link(x, a);
    Link(a, b);
    SetRoute(x, a, {{-100, 60}});
    const std::vector<int32_t> route = Route(x, a);
    ASSERT_EQ(route.size(), 1u);

    Click(PortPoint(b, 0, PK_OUTPUT));
    Click(PortPoint(a, 0, PK_INPUT));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0],
              "Device Connection Error|These devices cannot be connected; you may not introduce feedback into the "
              "device connection system.");
    EXPECT_FALSE(Feeds(b, a));
    // Linking goes on after the refusal, so another target can be tried without picking up the
    // output again.
    EXPECT_EQ(view->GetDragMode(), DragMode::Linking);
    EXPECT_TRUE(Feeds(x, a));
    EXPECT_EQ(Route(x, a), route);
    // The route must come back with the same point still marked in use, since a freed slot would
    // leave the route naming a point that no longer counts.
    EXPECT_TRUE(World().routePoints[size_t(route[0])].inUse);
    EXPECT_FALSE(World().HasFeedback());
}

TEST_F(Interaction, CtrlChainsFromTheTargetsFirstFreeOutput) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0}, 1, 2);
    Device* c = Box({400, 0});
    Device* d = Box({400, 200});
    // Occupies the first output of b, so the chain has to go on from the second one.
    b->outputs[0]->Connect(d->inputs[0]);
    Click(PortPoint(a, 0, PK_OUTPUT));
    Click(b->GetPosition(), kKeyCtrl);
    EXPECT_TRUE(Feeds(a, b));
    EXPECT_EQ(view->GetDragMode(), DragMode::Linking);
    EXPECT_EQ(view->linkSource, b->outputs[1]);
    Click(c->GetPosition());
    EXPECT_TRUE(b->outputs[1]->Feeds(c->inputs[0]));
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
}

TEST_F(Interaction, LinkFromAnInputToAWireTakesTheWiresSource) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Device* c = Box({100, 200});
    Link(a, b);
    Click(PortPoint(c, 0, PK_INPUT));
    // A link begun at an input needs an output. The wire under the pointer supplies the one it
    // comes from, and the wire itself stays connected.
    Click(kOnWire);
    EXPECT_TRUE(Feeds(a, c));
    EXPECT_TRUE(Feeds(a, b));
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
}

TEST_F(Interaction, WireHandedOverToAnOutputKeepsItsRouteAfterTheHitLeg) {
    Device* a = Box({0, 0});
    Device* b = Box({400, 0});
    Device* c = Box({0, 300});
    Link(a, b);
    SetRoute(a, b, {{100, -60}, {300, -60}});
    // The index has to be read now, because the wire from a to b is gone after the handover and
    // its route can no longer be looked up.
    const int32_t second = Route(a, b)[1];
    Click(PortPoint(c, 0, PK_OUTPUT));
    // The hit is on the leg after the first point, so the point before it belongs to the old
    // source's side and is dropped. The second point lies between the hit and b and stays with the
    // new wire.
    Click({200, -60});   // the leg between the two points
    EXPECT_TRUE(c->outputs[0]->Feeds(b->inputs[0]));
    EXPECT_TRUE(a->outputs[0]->FanOut().empty());
    const WireRoute* route = World().FindRoute(c->outputs[0], b->inputs[0]);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->points, (std::vector<int32_t>{second}));
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
}

TEST_F(Interaction, WirePickedUpAtARoutePointCarriesItsRouteToTheNewWire) {
    Device* a = Box({0, 0});
    Device* b = Box({400, 0});
    Device* c = Box({400, 300});
    Link(a, b);
    SetRoute(a, b, {{100, -60}, {300, -60}});
    const std::vector<int32_t> route = Route(a, b);
    Click({300, -60});
    EXPECT_EQ(view->GetDragMode(), DragMode::Linking);
    EXPECT_EQ(view->linkSource, a->outputs[0]);
    EXPECT_EQ(view->linkAnchor, (IntPoint{300, -60}));
    // Both points are carried, although the click was on the second, and the wire made to c gets
    // the same indexes rather than copies.
    EXPECT_EQ(view->carriedRoutePoints, route);
    Click(c->GetPosition());
    EXPECT_TRUE(Feeds(a, c));
    EXPECT_EQ(Route(a, c), route);
    EXPECT_TRUE(view->carriedRoutePoints.empty());
}

TEST_F(Interaction, DraggingAWireMakesItsFirstRoutePointAlsoOnWiresFromTheSameOutput) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Device* c = Box({200, 2});   // its wire runs over the same place
    a->outputs[0]->Connect(b->inputs[0]);
    a->outputs[0]->Connect(c->inputs[0]);
    // Puts c exactly where b is, so kOnWire hits both wires. The positions and links were changed
    // behind the view's back, hence the refresh.
    c->SetPosition({200, 0});
    view->Refresh(true);
    Drag(kOnWire, {100, 60});
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
    ASSERT_EQ(Route(a, b).size(), 1u);
    // Equal routes here mean one shared point index, so moving that point later bends both wires
    // together.
    EXPECT_EQ(Route(a, c), Route(a, b));
    const RoutePoint& r = World().routePoints[size_t(Route(a, b)[0])];
    EXPECT_EQ((IntPoint{r.x, r.y}), (IntPoint{100, 60}));
}

// The reach for merging is 4 times the zoom, not included: at zoom 1 an offset of 3 merges and 4
// does not, at zoom 2 the limits are 7 and 8. A larger zoom value thus covers more world units.
TEST_F(Interaction, ReleasingARoutePointOnAnotherOfItsRouteCutsTheLoop) {
    const struct {
        float zoom;
        int offset;
        bool cut;
    } cases[] = {{1.0f, 3, true}, {1.0f, 4, false}, {2.0f, 7, true}, {2.0f, 8, false}};
    for (const auto& c : cases) {
        World().Clear();
        view->zoom = c.zoom;
        Device* a = Box({0, 0});
        Device* b = Box({400, 0});
        Link(a, b);
        SetRoute(a, b, {{100, -60}, {200, -160}, {300, -60}});
        const std::vector<int32_t> points = Route(a, b);
        Drag({300, -60}, {100 + c.offset, -60});
        if (c.cut) {
            // The third point was released on the first, so the stretch from the first up to the
            // second is the loop. Those two are freed and the dragged point alone remains.
            EXPECT_EQ(Route(a, b), (std::vector<int32_t>{points[2]})) << c.zoom << " " << c.offset;
            EXPECT_FALSE(World().routePoints[size_t(points[0])].inUse);
            EXPECT_FALSE(World().routePoints[size_t(points[1])].inUse);
        } else {
            EXPECT_EQ(Route(a, b), points) << c.zoom << " " << c.offset;
        }
        EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
    }
}

TEST_F(Interaction, ReleasingARoutePointOnOneOfAnotherWireFromTheSameOutputSharesIt) {
    Device* a = Box({0, 0});
    Device* b = Box({400, 0});
    Device* c = Box({400, 300});
    Link(a, b);
    a->outputs[0]->Connect(c->inputs[0]);
    SetRoute(a, b, {{200, -60}});
    World().InsertRoutePoint(a->outputs[0], c->inputs[0], World().AddRoutePoint({200, 200}), -1);
    view->Refresh(true);
    const int32_t shared = Route(a, b)[0];
    const int32_t moved = Route(a, c)[0];
    // Ends 2 units from the other point, within the merging reach at zoom 1.
    Drag({200, 200}, {202, -60});
    // The other wire's point gives way to the one released on it.
    EXPECT_EQ(Route(a, b), (std::vector<int32_t>{moved}));
    EXPECT_EQ(Route(a, c), (std::vector<int32_t>{moved}));
    EXPECT_FALSE(World().routePoints[size_t(shared)].inUse);
}

TEST_F(Interaction, MovingTheSelectionCarriesRoutesWhoseBothEndsAreSelected) {
    doc->prefs.snapToGrid = true;
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Device* c = Box({200, 200});
    Link(a, b);
    a->outputs[0]->Connect(c->inputs[0]);
    SetRoute(a, b, {{100, -60}});
    World().InsertRoutePoint(a->outputs[0], c->inputs[0], World().AddRoutePoint({100, 160}), -1);
    view->PressAt({0, 0});
    view->PressAt({200, 0}, kKeyShift);
    // The last press was at (200, 0), giving a snap origin of (200, 2). The drag to (247, 49) is 1
    // short of the node (248, 50) on both axes, so the devices move by (48, 50) and the route
    // point goes from (100, -60) to (148, -10).
    view->BeginDrag({200, 0});
        view->DragTo({247, 49});
    view->EndDrag({247, 49});
    // The first device's top + 10 lands on the grid.
    EXPECT_EQ(a->GetPosition(), (IntPoint{48, 50}));
    EXPECT_EQ(b->GetPosition(), (IntPoint{248, 50}));
    const RoutePoint& moved = World().routePoints[size_t(Route(a, b)[0])];
    EXPECT_EQ((IntPoint{moved.x, moved.y}), (IntPoint{148, -10}));
    // Device c is not selected, so the route from a to c keeps its point although its source has
    // moved.
    const RoutePoint& kept = World().routePoints[size_t(Route(a, c)[0])];
    EXPECT_EQ((IntPoint{kept.x, kept.y}), (IntPoint{100, 160}));
    EXPECT_EQ(hints.Count(ViewHint::GroupsChanged), 1);
}

TEST_F(Interaction, UnconnectedDeviceDroppedOnAWireIsSplicedInAConnectedOneOnlyMoves) {
    for (bool connected : {false, true}) {
        World().Clear();
        Device* a = Box({0, 0});
        Device* b = Box({200, 0});
        Device* c = Box({100, 150});
        Device* d = Box({400, 400});
        Link(a, b);
        if (connected) Link(c, d);
        // Starts the second pass with nothing selected, so the drag moves only the device it
        // presses on.
        view->selection.clear();
        Drag({100, 150}, kOnWire);
        EXPECT_EQ(c->GetPosition(), kOnWire);
        // For an unconnected c the wire becomes a to c to b. Once c feeds d, the same drop changes
        // its position only and the wire from a to b stays whole.
        EXPECT_EQ(Feeds(a, b), connected);
        EXPECT_EQ(Feeds(a, c), !connected);
        EXPECT_EQ(Feeds(c, b), !connected);
    }
}

TEST_F(Interaction, InsertingIntoWiresSplitsTheRouteAndFeedsEveryTarget) {
    Device* a = Box({0, 0});
    Device* b = Box({400, 0});
    Device* c = Box({400, 300});
    Device* d = Box({200, 600});
    Link(a, b);
    a->outputs[0]->Connect(c->inputs[0]);
    SetRoute(a, b, {{100, -60}, {300, -60}});
    const std::vector<int32_t> route = Route(a, b);
    // The third value is where the wire was hit: 1 splits the route between its two points, so the
    // first goes to the wire into d and the second to the wire out of it. The wire to c has no
    // route points and is passed -1.
    view->InsertDeviceIntoWires(World(), d, {{a->outputs[0], b->inputs[0], 1}, {a->outputs[0], c->inputs[0], -1}});
    // Both wires leave the same output, so they join into a single link into d, which then feeds b
    // and c.
    EXPECT_EQ(a->outputs[0]->FanOut(), (std::vector<Port*>{d->inputs[0]}));
    EXPECT_TRUE(Feeds(d, b));
    EXPECT_TRUE(Feeds(d, c));
    EXPECT_EQ(Route(a, d), (std::vector<int32_t>{route[0]}));
    EXPECT_EQ(Route(d, b), (std::vector<int32_t>{route[1]}));
    for (int32_t i : route) EXPECT_TRUE(World().routePoints[size_t(i)].inUse);
}

TEST_F(Interaction, InsertingKeepsTheWireWhenTheDeviceCannotFeedItsTarget) {
    // (inputs, outputs, link the device before): 1 B feeds the device, 2 the device feeds A.
    const struct {
        int in, out, before;
        bool aFeedsB, aFeedsD, dFeedsB;
    } cases[] = {
        {1, 0, 0, true, false, false},   // no output: the wire stays with its route
        {1, 1, 1, true, false, false},   // downstream of B: the link to B would loop
        {0, 1, 0, false, false, true},   // a generator replaces the source
        {1, 1, 2, false, false, true},   // upstream of A: A's link is dropped, B still moves over
        {1, 1, 0, false, true, true},
    };
    for (const auto& c : cases) {
        World().Clear();
        Device* a = Box({0, 0});
        Device* b = Box({400, 0});
        Device* d = Box({200, 300}, c.in, c.out);
        Link(a, b);
        if (c.before == 1) b->outputs[0]->Connect(d->inputs[0]);
        if (c.before == 2) d->outputs[0]->Connect(a->inputs[0]);
        SetRoute(a, b, {{200, -60}});
        const std::vector<int32_t> route = Route(a, b);
        // A hit at 0 lies before the only point, so when d takes over feeding b the whole route
        // belongs to the new wire.
        view->InsertDeviceIntoWires(World(), d, {{a->outputs[0], b->inputs[0], 0}});
        const auto where = ::testing::Message() << c.in << "/" << c.out << "/" << c.before;
        EXPECT_EQ(Feeds(a, b), c.aFeedsB) << where;
        // The port counts are tested first because Feeds would otherwise index an empty port list
        // when d has no inputs or no outputs.
        EXPECT_EQ(c.in > 0 && Feeds(a, d), c.aFeedsD) << where;
        EXPECT_EQ(c.out > 0 && Feeds(d, b), c.dFeedsB) << where;
        if (c.aFeedsB) {
            EXPECT_EQ(Route(a, b), route) << where;
        }
        if (c.dFeedsB) {
            EXPECT_EQ(Route(d, b), route) << where;
        }
        EXPECT_FALSE(World().HasFeedback()) << where;
    }
}

TEST_F(Interaction, RubberBandSelectsDevicesOrATinyOneInsideAGroupTheGroup) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Box({600, 0});
    World().fields.groups.push_back(InteractionGroup(-100, 300, 100, 500));
    Drag({-50, -50}, {250, 50});
    EXPECT_EQ(view->selection, (std::vector<Device*>{a, b}));
    // The document shows one device even when several are selected; here it is the first one the
    // band caught.
    EXPECT_EQ(doc->GetSelectedDevice(), a);
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);

    // A band of 2 units counts as a click on the group under it, and 3 is already a real band. It
    // catches no devices here, so the earlier selection is emptied in both cases.
    for (int size : {3, 2}) {
        view->selectedGroup = -1;
        Drag({0, 400}, {size, 400 - size});
        EXPECT_EQ(view->selectedGroup, size < 3 ? 0 : -1) << size;
        EXPECT_EQ(view->GetDragMode(), size < 3 ? DragMode::GroupSelected : DragMode::Idle) << size;
        EXPECT_TRUE(view->selection.empty());
    }
}

TEST_F(Interaction, RubberBandWithShiftAddsToTheSelection) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Device* c = Box({400, 0});
    view->PressAt({0, 0});
    // Ends the press without a drag, leaving a selected for the band to add to.
    view->EndDrag({0, 0});
    Drag({150, -50}, {450, 50}, kKeyShift);
    EXPECT_EQ(view->selection, (std::vector<Device*>{a, b, c}));
    // The document's device becomes the first one caught by this band, not the first in the
    // combined selection.
    EXPECT_EQ(doc->GetSelectedDevice(), b);
}

// In the plain case the first group moves to 10..110 and overlaps the second, which goes to
// 110..210 and in turn pushes the third to 210..310. A floating first group, Shift or Ctrl stops
// the pushing, and a floating middle group is skipped and breaks the chain. The fourth stands too
// far off to be reached.
TEST_F(Interaction, MovingAGroupPushesOverlappingGroupsTransitively) {
    const struct {
        bool floating, middleFloats;
        int keys;
        int middle, last;   // how far the second and third groups move
    } cases[] = {
        {false, false, 0, 10, 10},
        {true, false, 0, 0, 0},
        {false, false, kKeyShift, 0, 0},
        {false, false, kKeyCtrl, 0, 0},
        {false, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        World().Clear();
        Device* inFirst = Box({50, 50});
        Device* inLast = Box({250, 50});
        World().fields.groups = {InteractionGroup(0, 0, 100, 100), InteractionGroup(100, 0, 200, 100),
                          InteractionGroup(200, 0, 300, 100), InteractionGroup(500, 0, 600, 100)};
        World().fields.groups[0].floating = c.floating;
        World().fields.groups[1].floating = c.middleFloats;
        view->selectedGroup = 0;
        view->SetDragMode(DragMode::GroupSelected);
        // Starts inside the first group but below its device, so the drag takes hold of the group.
        Drag({50, 80}, {60, 80}, c.keys);
        const auto where = ::testing::Message() << c.floating << c.middleFloats << c.keys;
        EXPECT_EQ(World().fields.groups[0].x0, 10) << where;
        EXPECT_EQ(inFirst->GetPosition(), (IntPoint{60, 50})) << where;
        EXPECT_EQ(World().fields.groups[1].x0, 100 + c.middle) << where;
        EXPECT_EQ(World().fields.groups[2].x0, 200 + c.last) << where;
        // A pushed group takes the devices inside it along, just as the dragged one does.
        EXPECT_EQ(inLast->GetPosition(), (IntPoint{250 + c.last, 50})) << where;
        EXPECT_EQ(World().fields.groups[3].x0, 500) << where;
        EXPECT_EQ(view->GetDragMode(), DragMode::GroupSelected) << where;
        EXPECT_TRUE(view->groupDevices.empty());
    }
}

TEST_F(Interaction, GroupHitTests) {
    World().fields.groups = {InteractionGroup(0, 0, 100, 50), InteractionGroup(100, 50, 200, 100),
                      InteractionGroup(300, 0, 400, 50)};
    // The point lies on a corner of both groups 0 and 1. Edges count as inside, and the lower
    // index wins.
    EXPECT_EQ(view->GroupAt({100, 50}), 0);
    EXPECT_EQ(view->GroupAt({150, 60}), 1);
    EXPECT_EQ(view->GroupAt({250, 60}), -1);
    const DeviceGroup& g = World().fields.groups[0];
    // Corners are numbered top left, top right, bottom left, bottom right. The reach is 4 on each
    // axis, inside or outside the rectangle, so (4, -4) is corner 0 and (5, 0) is none; the middle
    // of an edge is none either.
    const struct {
        IntPoint p;
        int corner;
    } corners[] = {{{4, -4}, 0}, {{96, 4}, 1}, {{-4, 46}, 2}, {{104, 54}, 3}, {{5, 0}, -1}, {{50, 0}, -1}};
    for (const auto& c : corners) EXPECT_EQ(WorkViewModel::GroupCornerAt(g, c.p), c.corner) << c.p.x << "," << c.p.y;
    std::vector<int> met;
    // Groups 0 and 1 share just the point (100, 50), and touching already counts as overlapping.
    // The index passed in is the group's own, which is left out of the result.
    EXPECT_TRUE(view->GroupsOverlapping(g, 0, met));
    EXPECT_EQ(met, (std::vector<int>{1}));
    met.clear();
    EXPECT_FALSE(view->GroupsOverlapping(World().fields.groups[2], 2, met));
}

// The corner opposite the dragged one stays fixed. For "Title" the least width is 50 + 12 = 62 and
// the least height 16, so the bottom right corner stops at (162, 66) and the top left at (138,
// 84). Without a font the width falls to 12, which puts the right edge at 112.
TEST_F(Interaction, ResizingStopsAtTitlePlusTwelveAndSixteenAndNormalizes) {
    const struct {
        int handle;
        IntPoint corner, to;
        bool throws;
        std::array<float, 4> expected;
    } cases[] = {
        {3, {200, 100}, {0, 0}, false, {100, 50, 162, 66}},   // "Title": 50 wide
        {0, {100, 50}, {400, 300}, false, {138, 84, 200, 100}},
        {1, {200, 50}, {150, 60}, false, {100, 60, 162, 100}},
        {2, {100, 100}, {40, 120}, false, {40, 50, 200, 120}},
        {3, {200, 100}, {0, 0}, true, {100, 50, 112, 66}},    // no font: title width 0
    };
    for (const auto& c : cases) {
        World().fields.groups = {InteractionGroup(100, 50, 200, 100, "Title")};
        font.throws = c.throws;
        view->selectedGroup = 0;
        view->SetDragMode(DragMode::GroupSelected);
        // Drops the hints of earlier cases, so the count below covers this one drag.
        hints.codes.clear();
        Drag(c.corner, c.to);
        const DeviceGroup& g = World().fields.groups[0];
        EXPECT_EQ((std::array<float, 4>{g.x0, g.y0, g.x1, g.y1}), c.expected) << c.handle << c.throws;
        EXPECT_EQ(view->GetDragMode(), DragMode::GroupSelected);
        EXPECT_EQ(hints.Count(ViewHint::GroupsChanged), 1);
    }
}

TEST_F(Interaction, GroupingToolDrawsAFloatingGreyGroup) {
    view->StartGroupingTool();
    EXPECT_EQ(view->GetDragMode(), DragMode::DrawingGroup);
    // Drawn from bottom right to top left on purpose: the stored rectangle still has its smaller
    // coordinates first.
    Drag({300, 200}, {100, 50});
    ASSERT_EQ(World().fields.groups.size(), 1u);
    const DeviceGroup& g = World().fields.groups[0];
    EXPECT_EQ((std::vector<float>{g.x0, g.y0, g.x1, g.y1}), (std::vector<float>{100, 50, 300, 200}));
    EXPECT_EQ(g.name, "New Group");
    EXPECT_EQ(uint32_t(g.colour), 0x7F7F7F7Fu);
    EXPECT_EQ(g.opacity, 127);
    EXPECT_TRUE(g.floating);
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
}

TEST_F(Interaction, GroupCommandMakesAGroupFromTheSelectionOrStartsTheTool) {
    Device* a = Box({100, 40});
    view->selection = {a};
    view->GroupSelectionOrTool();
    ASSERT_EQ(World().fields.groups.size(), 1u);
    const DeviceGroup& g = World().fields.groups[0];
    // The rectangle reaches 64 units to every side of the device's position: 100 - 64 = 36, 40 -
    // 64 = -24, and 164 and 104 on the far side.
    EXPECT_EQ((std::vector<float>{g.x0, g.y0, g.x1, g.y1}), (std::vector<float>{36, -24, 164, 104}));
    EXPECT_EQ(g.name, "New Group");
    EXPECT_EQ(uint32_t(g.colour), 0x7F7F7F7Fu);
    EXPECT_EQ(g.opacity, 127);
    EXPECT_TRUE(g.floating);
    EXPECT_EQ(view->selectedGroup, -1);
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
    EXPECT_EQ(hints.Count(ViewHint::GroupsChanged), 1);

    view->selection.clear();
    // A group is marked as selected here to show that starting the tool lets go of it.
    view->selectedGroup = 0;
    view->GroupSelectionOrTool();
    EXPECT_EQ(World().fields.groups.size(), 1u);
    EXPECT_EQ(view->GetDragMode(), DragMode::DrawingGroup);
    EXPECT_EQ(view->selectedGroup, -1);
}

TEST_F(Interaction, RenameAndColourChangeTheSelectedGroupOnlyOnOk) {
    World().fields.groups = {InteractionGroup(0, 0, 100, 100, "Hills")};
    World().fields.groups[0].colour = 0x123456;
    // Must do nothing. No name has been queued yet, and the count of one hint below shows that
    // this call sent none.
    view->RenameSelectedGroup();   // no group selected
    view->selectedGroup = 0;
    ui.names.push_back("Valleys");
    view->RenameSelectedGroup();
    EXPECT_EQ(World().fields.groups[0].name, "Valleys");
    EXPECT_EQ(hints.Count(ViewHint::GroupsChanged), 1);

    // No answer is set yet, so this plays Cancel: the chooser is offered the group's present
    // colour and the group keeps it.
    view->ColourSelectedGroup();
    EXPECT_EQ(colours.offered, 0x123456);
    EXPECT_EQ(colours.customCount, 9u);
    EXPECT_EQ(World().fields.groups[0].colour, 0x123456);
    colours.answer = 0x00FF00;
    view->ColourSelectedGroup();
    EXPECT_EQ(World().fields.groups[0].colour, 0x00FF00);
}

TEST_F(Interaction, PlacingAddsDevicesSplicedIntoWiresUntilAPressOnADevice) {
    Device* a = Box({0, 0});
    Device* b = Box({200, 0});
    Link(a, b);
    int made = 0;
    view->BeginPlacing(
        [&made]() -> Device* {
            ++made;
            return new EditorBox(1, 1, 0);
        },
        33000);
    EXPECT_EQ(view->GetDragMode(), DragMode::PlacingDevice);
    view->TrackMouse(kOnWire);
    EXPECT_TRUE(view->pendingVisible);
    view->PressAt(kOnWire);
    ASSERT_EQ(World().DeviceCount(), 3);
    // A new device goes to the end of the world's list, which is how the test gets hold of it.
    Device* placed = World().Devices().back();
    EXPECT_EQ(placed->GetPosition(), kOnWire);
    EXPECT_TRUE(Feeds(a, placed));
    EXPECT_TRUE(Feeds(placed, b));
    EXPECT_EQ(view->selection, (std::vector<Device*>{placed}));
    // Placing stays on after a device is set down, so the next press adds another.
    EXPECT_EQ(view->GetDragMode(), DragMode::PlacingDevice);
    view->EndDrag(kOnWire);

    view->TrackMouse({100, 300});
    view->PressAt({100, 300});
    EXPECT_EQ(World().DeviceCount(), 4);
    EXPECT_TRUE(World().Devices().back()->inputs[0]->GetConnectedPort() == nullptr);

    // Over an existing device the pending one is hidden, and a press there places nothing: it ends
    // the placing, selects the device under the pointer and releases the button in the parts bar.
    view->TrackMouse({0, 0});
    EXPECT_FALSE(view->pendingVisible);
    view->PressAt({0, 0});
    EXPECT_EQ(World().DeviceCount(), 4);
    EXPECT_EQ(view->GetDragMode(), DragMode::Idle);
    EXPECT_EQ(view->selection, (std::vector<Device*>{a}));
    EXPECT_EQ(bar.unchecked, (std::vector<int32_t>{33000}));
    EXPECT_FALSE(view->pendingDevice);
    EXPECT_EQ(made, 3);   // the shown one and two placed
}

// The reach for hovering a route point is 6 times the zoom, not included: 5 units hit and 6 miss
// at zoom 1, 11 hit and 12 miss at zoom 2. The wire itself counts as hovered in all four cases.
TEST_F(Interaction, HoverFindsRoutePointsWithinTheZoomedDistanceAndChecksPortMasksWhileLinking) {
    Device* a = Box({0, 0});
    Device* b = Box({400, 0});
    Link(a, b);
    SetRoute(a, b, {{200, -60}});
    const int32_t r = Route(a, b)[0];
    const struct {
        float zoom;
        IntPoint p;
        int hovered;
    } cases[] = {{1, {205, -60}, r}, {1, {206, -60}, -1}, {2, {211, -60}, r}, {2, {212, -60}, -1}};
    for (const auto& c : cases) {
        view->zoom = c.zoom;
        view->UpdateHover(c.p, true);
        EXPECT_EQ(view->hoveredRoutePoint, c.hovered) << c.zoom << " " << c.p.x;
        EXPECT_TRUE(view->hoveredWire);
    }
    view->zoom = 1;
    // A device under the pointer hides the wire.
    view->UpdateHover({0, -4}, true);
    EXPECT_FALSE(view->hoveredWire);

    b->inputs[0]->acceptedTypes = 2;
    view->BeginLink(a, 0, PK_OUTPUT);
    // Set after BeginLink so that the test's own value counts. The input accepts 2, which shares
    // no bit with 1, so it is not offered; a mask of 3 shares the bit 2 and makes it a target.
    view->linkPacketMask = 1;
    view->SetDragMode(DragMode::Linking);
    view->UpdateHover(PortPoint(b, 0, PK_INPUT), true);
    EXPECT_EQ(view->hoveredPortIndex, -1);
    view->linkPacketMask = 3;
    view->UpdateHover(PortPoint(b, 0, PK_INPUT), true);
    EXPECT_EQ(view->hoveredPortIndex, 0);
    EXPECT_EQ(view->hoveredPortKind, PK_INPUT);
}
