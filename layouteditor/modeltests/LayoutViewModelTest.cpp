// The layout view's model over a started document and a fake window: the camera mathematics
// against the frame's projection, snapping, the ranges of zoom and tilt, the heading snaps,
// inertia and fly-to, pages and tabs, new layouts, hints while hidden, the settings in
// "world.ini", the document's edit-state reset, the frame's draw list, and the camera handed
// over with the explorer.
#include <cmath>
#include <fstream>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutFrameDrawing.h"
#include "layouteditor/model/LayoutGeneralState.h"
#include "layouteditor/model/LayoutPropState.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/PolyShape.h"
#include "layouteditor/model/LayoutViewModel.h"
#include "layouteditor/modeltests/LayoutModelTestSupport.h"
#include "views/model/ExplorerViewModel.h"

using namespace Tellurix;
using namespace layouttest;

namespace {

// Stands in for the window: the model's calls land in plain fields that a test can read
// afterwards. A fresh host has no drawing context, so work that needs one is refused until a test
// sets hasContext.
class FakeHost : public LayoutViewHost {
public:
    // No menu opens, and 0 comes back at once, so a test cannot block waiting for a choice.
    int ShowMenu(const ContextMenu&, int, int, bool) override { return 0; }
    void SetCursorShape(LayoutCursor c) override { cursor = c; }
    void Repaint() override { ++repaints; }
    void SyncTabs(const std::vector<std::string>& names, int selected) override {
        tabs = names;
        tab = selected;
    }
    void PanelsChanged() override { ++panelUpdates; }
    // Returns false without running the work when there is no context. contextRuns counts the runs
    // that took place, so a refused call leaves it alone and a test can tell the two apart.
    bool WithContext(const std::function<void()>& work) override {
        if (!hasContext) return false;
        work();
        ++contextRuns;
        return true;
    }
    void SetIdleDrawing(bool on) override { idle = on; }

    LayoutCursor cursor = LayoutCursor::Arrow;
    std::vector<std::string> tabs;
    // tab starts at -1, which is no tab index, so a test can see whether SyncTabs has been called
    // at all.
    int tab = -1, repaints = 0, panelUpdates = 0, contextRuns = 0;
    bool hasContext = false, idle = false;
};

// The common fixture: a document, a fake host and a model of 800 by 600 pixels that runs on a
// clock moved by hand. The derived fixtures below add a draw list, port-bearing devices or a
// layout with shapes to it.
class LayoutViewModelTest : public apptest::DocFixture {
protected:
    // The base fixture runs first because it makes doc, which the model is built on. The clock is
    // replaced before the size and the first update, so that nothing timed in them reads the real
    // clock.
    void SetUp() override {
        DocFixture::SetUp();
        doc->startupFinished = true;
        doc->explorer.core.pollInterval = std::chrono::milliseconds(1);
        model = std::make_unique<LayoutViewModel>(*doc, host);
        model->clock = [this] { return now; };
        model->OnSize(800, 600);
        model->InitialUpdate();
    }
    // Takes things down in the opposite order: the model works on the document, so it goes while
    // doc is still there, and the workers are stopped before the base fixture ends.
    void TearDown() override {
        model.reset();
        doc->explorer.core.StopWorkers(true);
        DocFixture::TearDown();
    }
    // Puts a named generator into the world without telling the model. The tabs and the editor
    // learn of it through RefreshTabs, RefreshLayouts or a hint, which the test has to call for
    // itself. The pointer is for looking at; the tests do not delete it.
    LayoutGenerator* AddLayout(const char* name) {
        auto* g = static_cast<LayoutGenerator*>(LayoutGenerator::Create());
        g->SetName(name);
        doc->WorldForTest().AddDevice(g);
        return g;
    }
    // Runs n frames of 20 ms: Ticks(20) is 400 ms. The time moves before the call, so the Tick
    // argument and the model's own clock agree.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            now += std::chrono::milliseconds(20);
            model->Tick(now);
        }
    }
    // The frame's projection of a world point to a canvas pixel: translate by the camera,
    // rotate by -heading about z and -tilt about x, orthographic over zoom.
    FloatPoint Project(float wx, float wy, float z) const {
        // An independent statement of the projection, to test the model's inverse against. zoom is
        // half the visible height: with the camera flat and unturned, a ground point zoom units
        // above the centre gives ny = 1 and so pixel row 0, and one zoom * Aspect() to the right
        // gives the right edge.
        const LayoutCamera& c = model->camera;
        const float k = 3.14159265f / 180.0f, h = c.heading * k, t = c.tilt * k;
        const float dx = wx - c.x, dy = wy - c.y;
        const float rx = dx * std::cos(h) + dy * std::sin(h), ry = -dx * std::sin(h) + dy * std::cos(h);
        // Tilt shortens the ground's depth by its cosine and lifts a point at height z up the
        // screen by its sine, so without tilt the height has no effect on the pixel.
        const float ey = ry * std::cos(t) + z * std::sin(t);
        const float nx = rx / (c.zoom * model->Aspect()), ny = ey / c.zoom;
        return {(nx + 1.0f) / 2.0f * float(model->Width()), (1.0f - ny) / 2.0f * float(model->Height())};
    }

    FakeHost host;
    // Declared after host, which it was built on, so that it would also be destroyed first if
    // TearDown did not reset it.
    std::unique_ptr<LayoutViewModel> model;
    // Fake time starts at 100 s and moves in Ticks alone, so the timed tests do not depend on the
    // speed of the machine.
    LayoutViewModel::Clock::time_point now{std::chrono::seconds(100)};
};

// Goes round in a circle: a known world point is projected to a pixel by the fixture, then
// ScreenToGround must give the point back when told the height of the plane it lies on.
TEST_F(LayoutViewModelTest, ScreenToGroundInvertsTheFrameProjection) {
    model->camera.x = 3.0f;
    model->camera.y = -2.0f;
    model->camera.zoom = 4.0f;
    for (float tilt : {0.0f, 30.0f, 45.0f}) {
        for (float heading : {0.0f, 37.0f, 90.0f, 200.0f, 315.0f}) {
            model->camera.tilt = tilt;
            model->camera.heading = heading;
            // A plane above the ground matters once there is tilt: the same pixel then meets
            // height 0.7 at another place than height 0.
            for (float z : {0.0f, 0.7f}) {
                const FloatPoint p = Project(4.5f, -0.25f, z);
                const FloatPoint g = model->ScreenToGround(p.x, p.y, z);
                EXPECT_NEAR(g.x, 4.5f, 1e-3f) << tilt << " " << heading << " " << z;
                EXPECT_NEAR(g.y, -0.25f, 1e-3f) << tilt << " " << heading << " " << z;
            }
        }
    }
    // The ray points at the viewer: up without tilt, leaning against the heading with it.
    model->camera.tilt = 30.0f;
    model->camera.heading = 0.0f;
    // Pixel (400, 300) is the middle of the 800 by 600 canvas, so the ray passes through the
    // camera's own x of 3. At tilt 30 and heading 0 its direction is (0, -sin 30, cos 30), which
    // is about (0, -0.5, 0.866).
    const CursorRay r = model->GetCursorRay(400, 300);
    EXPECT_NEAR(r.dz, std::cos(30.0f * 3.14159265f / 180.0f), 1e-5f);
    EXPECT_NEAR(r.dy, -0.5f, 1e-5f);
    EXPECT_NEAR(r.x, 3.0f, 1e-4f);
}

// The snap goes to half-unit lines, each axis by itself, and the tolerance is in world units for
// the zoom in force. The cases sit just inside and just outside of it.
TEST_F(LayoutViewModelTest, SnapsWithinTheToleranceOnly) {
    model->camera.zoom = 10.0f;   // tolerance 0.21 world units per axis
    struct Case {
        float x, y, ex, ey;
    } cases[] = {
        {1.2f, 3.3f, 1.0f, 3.5f},      // both within 0.21 of a half-unit line
        {0.26f, -0.72f, 0.26f, -0.72f}, // 0.24 and 0.22 away: kept
        {2.3f, 4.8f, 2.5f, 5.0f},      // 0.2 below: snaps up
        {2.28f, 4.78f, 2.28f, 4.78f},  // 0.22 below: kept
        {-1.3f, 0.05f, -1.5f, 0.0f},
    };
    for (const Case& c : cases) {
        CursorRay r = Ray(c.x, c.y);
        r = model->SnapCursorRay(r);
        EXPECT_NEAR(r.x, c.ex, 1e-5f) << c.x;
        EXPECT_NEAR(r.y, c.ey, 1e-5f) << c.y;
    }
    // Index 0 is the overview page, the one shown here. With its snap off the x of 1.2, which went
    // to 1.0 above, comes back unchanged.
    doc->prefs.layoutSnapGrid[0] = false;
    EXPECT_FLOAT_EQ(model->SnapCursorRay(Ray(1.2f, 3.3f)).x, 1.2f);
}

// Drives zoom and tilt into their limits by wheel, keys and drag in turn. Each part starts from
// where the one before ended, so the order of the steps matters.
TEST_F(LayoutViewModelTest, ZoomAndTiltStayInRange) {
    model->OnShow();
    for (int i = 0; i < 200; ++i) {
        // Ten notches of 120 at once, away from the ground; with Ctrl the same turn goes to the
        // tilt. The limits are asserted after each tick, so an overshoot that is corrected later
        // would still fail.
        model->OnWheel(-1200, 0);
        model->OnWheel(-1200, LayoutViewModel::kCtrl);
        Ticks(1);
        ASSERT_LE(model->camera.zoom, LayoutViewModel::kMaxZoom);
        ASSERT_LE(model->camera.tilt, LayoutViewModel::kMaxTilt);
    }
    EXPECT_FLOAT_EQ(model->camera.zoom, 64.0f);
    EXPECT_FLOAT_EQ(model->camera.tilt, 45.0f);
    model->SetKeys(LayoutViewModel::kKeyPadPlus);
    Ticks(100);
    EXPECT_LE(model->camera.zoom, 64.0f);
    // In this model the pad's minus key is the one that brings the zoom down. 400 ticks are 8 s,
    // long enough to come from the upper limit to the lower one and rest there exactly.
    model->SetKeys(LayoutViewModel::kKeyPadMinus);
    Ticks(400);
    EXPECT_GE(model->camera.zoom, LayoutViewModel::kMinZoom);
    EXPECT_FLOAT_EQ(model->camera.zoom, LayoutViewModel::kMinZoom);
    // With Ctrl the same key lowers the tilt, from 45 to 0 within 60 ticks or 1.2 s.
    model->SetKeys(LayoutViewModel::kKeyPadMinus | LayoutViewModel::kKeyCtrl);
    Ticks(60);
    EXPECT_FLOAT_EQ(model->camera.tilt, 0.0f);
    // Held keys act on each tick, so they are let go before the drags; otherwise the later Ticks
    // would go on moving the camera.
    model->SetKeys(0);
    // A middle drag with Ctrl tilts; without it zooms.
    model->OnMiddleDown(400, 300);
    for (int y = 300; y > 0; y -= 10) model->OnMouseMove(400, y, LayoutViewModel::kMiddle | LayoutViewModel::kCtrl);
    EXPECT_FLOAT_EQ(model->camera.tilt, 0.0f);   // upwards: tilt -= 0.1 dy
    // The downward drag covers 590 pixels from the top row. At 0.1 degrees a pixel that is 59
    // degrees from a tilt of 0, so the limit of 45 is what stops it.
    for (int y = 0; y < 600; y += 10) model->OnMouseMove(400, y, LayoutViewModel::kMiddle | LayoutViewModel::kCtrl);
    EXPECT_FLOAT_EQ(model->camera.tilt, 45.0f);
    EXPECT_TRUE(model->rotating);
    model->OnMiddleUp();
    EXPECT_FALSE(model->rotating);
    // These moves come after OnMiddleUp, with the button flag still set. The point is the bound:
    // the zoom must not be below its minimum afterwards, inertia included.
    for (int y = 600; y > 0; y -= 10) model->OnMouseMove(400, y, LayoutViewModel::kMiddle);
    Ticks(100);
    EXPECT_GE(model->camera.zoom, LayoutViewModel::kMinZoom);
}

// SetHeading both snaps to the quarter turns and brings the angle into one turn. The window
// differs: about 0 a value 2.2 away still snaps, about 90 one 2.1 away does not. Values just under
// 360 are not drawn to 0, as 359 shows, though -2.2 is.
TEST_F(LayoutViewModelTest, HeadingSnapsAndWraps) {
    struct Case {
        float in, out;
    } cases[] = {{2.2f, 0.0f}, {-2.2f, 0.0f}, {2.3f, 2.3f}, {88.1f, 90.0f}, {91.9f, 90.0f}, {92.1f, 92.1f},
                 {178.5f, 180.0f}, {271.5f, 270.0f}, {-10.0f, 350.0f}, {365.0f, 5.0f}, {359.0f, 359.0f}};
    for (const Case& c : cases) {
        model->SetHeading(c.in);
        EXPECT_NEAR(model->camera.heading, c.out, 1e-4f) << c.in;
    }
    // A horizontal rotate drag near 90 locks there.
    model->camera.heading = 85.0f;
    model->OnMiddleDown(100, 100);
    model->OnMouseMove(112, 100, LayoutViewModel::kMiddle);   // +4.8 degrees
    EXPECT_FLOAT_EQ(model->camera.heading, 90.0f);
}

// Motion has to come to a true end. The velocity and the fly-to position are compared exactly,
// because a value that only creeps towards its goal would keep the view moving.
TEST_F(LayoutViewModelTest, InertiaAndFlyToSettle) {
    model->OnShow();
    // One notch towards the ground. It does not change the zoom at a stroke but gives it a
    // negative velocity, which the ticks then use up.
    model->OnWheel(120, 0);
    EXPECT_LT(model->camera.zoomVelocity, 0.0f);
    Ticks(200);
    EXPECT_EQ(model->camera.zoomVelocity, 0.0f);
    EXPECT_LT(model->camera.zoom, 5.0f);

    model->FlyTo({12.0f, -7.0f}, 0.001f);   // below the minimum: the minimum
    int ticks = 0;
    // The cap of 1000 ticks turns a flight that does not end into a failed test instead of a hang.
    // The flight has to be over in fewer than 200 ticks, which is 4 s.
    while (model->flyTo.active && ticks < 1000) {
        Ticks(1);
        ++ticks;
    }
    EXPECT_FALSE(model->flyTo.active);
    EXPECT_LT(ticks, 200);
    EXPECT_EQ(model->camera.x, 12.0f);
    EXPECT_EQ(model->camera.y, -7.0f);
    EXPECT_FLOAT_EQ(model->camera.zoom, LayoutViewModel::kMinZoom);
    // The keys stop it; and pan three times as far with Shift.
    model->camera.zoom = 1.0f;
    model->FlyTo({0.0f, 0.0f}, -1.0f);
    model->SetKeys(LayoutViewModel::kKeyRight);
    Ticks(1);
    EXPECT_FALSE(model->flyTo.active);
    // Read after the tick that cancelled the flight, so that the difference covers one tick of
    // panning and nothing of the flight. The step is 0.01 units in 20 ms, or half a unit a second,
    // and 0.03 with Shift.
    const float x0 = model->camera.x;
    Ticks(1);
    EXPECT_NEAR(model->camera.x - x0, 0.01f, 1e-6f);
    model->SetKeys(LayoutViewModel::kKeyUp | LayoutViewModel::kKeyShift);
    const float y0 = model->camera.y;
    Ticks(1);
    EXPECT_NEAR(model->camera.y - y0, 0.03f, 1e-6f);
}

// The request is held against the fake clock: still waiting after 20 ticks, and carried out by the
// 26th, at 520 ms.
TEST_F(LayoutViewModelTest, DeferredResyncWaitsHalfASecond) {
    model->OnShow();
    model->RequestDeferredResync();
    Ticks(20);   // 400 ms
    EXPECT_TRUE(model->deferredResync);
    Ticks(6);
    EXPECT_FALSE(model->deferredResync);
}

// A hidden view does no work on a hint but remembers that it is out of date; OnShow then catches
// up. Idle drawing follows the same pair of calls, on when shown and off when hidden.
TEST_F(LayoutViewModelTest, HintsWhileHiddenApplyOnShowing) {
    model->OnShow();
    EXPECT_TRUE(host.idle);
    model->OnHide();
    EXPECT_FALSE(host.idle);
    LayoutGenerator* a = AddLayout("Roads");
    doc->UpdateAllViews(nullptr, ViewHint::DevicesAdded);   // the explorer session's part
    // The model gets its hint by hand, after the document's own update has marked the explorer
    // session stale. Both are behind now, and one OnShow must bring both up to date.
    model->OnUpdate(ViewHint::DevicesAdded, nullptr);
    EXPECT_TRUE(doc->explorer.session.Stale());
    EXPECT_FALSE(model->UpToDate());
    EXPECT_TRUE(host.tabs.empty());
    model->OnShow();
    EXPECT_FALSE(doc->explorer.session.Stale());
    EXPECT_TRUE(model->UpToDate());
    // The names handed to the host are those of the layouts alone. Tab 0 is the overview page, so
    // layout i of the list is tab i + 1. The first layout to appear is opened at once, hence page
    // 1.
    ASSERT_EQ(host.tabs.size(), 1u);
    EXPECT_EQ(host.tabs[0], "Roads");
    EXPECT_EQ(model->Editor().Layout(), a);
    EXPECT_EQ(model->Page(), 1);

    // A device selected while hidden: its origin handle is there once shown again.
    model->OnTabChange(0);
    model->Manager().SetMode(HandleMode::DeviceEdit);
    model->OnHide();
    auto* device = new LayoutTestDevice(true);
    doc->WorldForTest().AddDevice(device);
    doc->SetSelectedDevice(device);
    model->OnUpdate(ViewHint::SelectionChanged, nullptr);
    // Still empty after the hint: the handles are built on showing, not while hidden.
    EXPECT_TRUE(model->Manager().Handles().empty());
    model->OnShow();
    ASSERT_EQ(model->Manager().Handles().size(), 1u);
    EXPECT_EQ(model->Manager().Handles()[0].device, device);
    doc->SetSelectedDeviceForTest(nullptr);
}

// An undo gives back a snapshot, every device and shape a new one: the editor drops what it
// held and takes the generator the world now has, shown or hidden.
TEST_F(LayoutViewModelTest, UndoRebindsTheEditorShownOrHidden) {
    LayoutGenerator* roads = AddLayout("Roads");
    roads->AddShape(roads->CreateShape(kShapeBox));
    model->RefreshTabs();
    doc->StartUndoHistory();
    {
        // The braces end the edit before the loop, so there is a finished step to undo. It touches
        // the author field and no layout, and still the editor has to rebind, since the whole
        // world is exchanged.
        DocumentEdit edit(*doc);   // a step to undo
        doc->WorldForTest().fields.author += "+";
    }
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        if (shown) model->OnShow();
        else model->OnHide();
        // Undo and then redo leaves the history where it was, so the hidden pass finds the same
        // step to undo as the shown one did.
        for (bool redo : {false, true}) {
            // Something must be selected beforehand, or the check for an empty selection would
            // hold without the editor doing anything.
            model->Editor().SelectAll();
            ASSERT_EQ(model->Editor().Selection().size(), 1u);
            if (redo) doc->OnRedo();
            else doc->OnUndo();
            model->OnUpdate(ViewHint::UndoApplied, nullptr);
            EXPECT_TRUE(model->Editor().Selection().empty());
            // Compared with the world's present device and not with roads, since that pointer
            // belongs to the state before the undo.
            EXPECT_EQ(model->Editor().Layout(), doc->WorldForTest().Devices()[0]);
        }
    }
}

// The session keeps the explorer's camera, whose height is twice the layout view's zoom. Showing
// reads it, so 3 becomes a zoom of 1.5; hiding writes it back, so a zoom of 2 becomes a height of
// 4.
TEST_F(LayoutViewModelTest, SharedCameraPassesBetweenShowAndHide) {
    doc->explorer.session.StoreCamera(7.0f, 8.0f, 3.0f, 0.0f);
    model->OnShow();
    EXPECT_EQ(model->camera.x, 7.0f);
    EXPECT_EQ(model->camera.zoom, 1.5f);
    model->camera.zoom = 2.0f;
    model->OnHide();
    EXPECT_EQ(doc->explorer.session.Camera()[2], 4.0f);
    EXPECT_EQ(doc->explorer.session.Camera()[3], 0.0f);
}

// The explorer and the layout view over one document hand the place looked at over: the
// explorer's first look at the active extent stands south of it, tilted, yet the layout view
// then centres on the extent, and the explorer shown again stands where it stood.
TEST_F(LayoutViewModelTest, TheExplorersCameraHandsOverTheGroundItLooksAt) {
    // A reference into the world, so these writes move the active extent itself. Its centre is
    // then (4.5, 4.5), which is what the layout view has to arrive at.
    RenderExtent& e = doc->WorldForTest().GetActiveExtent();
    e.x0 = 4.0f, e.y0 = 4.0f, e.x1 = 5.0f, e.y1 = 5.0f;
    ExplorerCoreEngine engine(doc->explorer.core);
    ExplorerViewModel explorer(*doc, engine);
    // Set by hand since no window initialises this explorer here. The engine is declared before it
    // and so outlives it.
    explorer.initialised = true;
    explorer.Resize(800, 600);
    explorer.OnShow(true);
    // A copy, because the explorer's camera is set again when it is shown the second time and has
    // to be compared with this first stand.
    const ExplorerCamera first = explorer.camera;
    // The test has meaning only while the eye is away from the extent; were it above the centre,
    // handing over the eye's position would pass as well.
    ASSERT_LT(first.y, e.y0);   // the eye of the look at the extent lies outside it
    explorer.OnHide();
    model->OnShow();
    EXPECT_NEAR(model->camera.x, 4.5f, 1e-5);
    EXPECT_NEAR(model->camera.y, 4.5f, 1e-5);
    EXPECT_FLOAT_EQ(model->camera.zoom, first.z / 2.0f);
    model->OnHide();
    // The way back works out the eye from the ground point, so x and y may differ by rounding. The
    // height is compared exactly: halving a float and doubling it again loses nothing in this
    // range.
    explorer.OnShow(true);
    EXPECT_NEAR(explorer.camera.x, first.x, 1e-5);
    EXPECT_NEAR(explorer.camera.y, first.y, 1e-5);
    EXPECT_EQ(explorer.camera.z, first.z);
    EXPECT_EQ(explorer.camera.heading, first.heading);
    explorer.OnHide();
    explorer.OnDestroy();
}

// Space switches between the overview and the layout last open, which need not be the first.
// Leaving for page 0 does not make the editor forget its layout, and that is what brings B back.
TEST_F(LayoutViewModelTest, SpaceReturnsToTheLayoutLastEdited) {
    AddLayout("A");
    LayoutGenerator* b = AddLayout("B");
    AddLayout("C");
    model->RefreshTabs();
    // Tab 2 is the second layout, as tab 0 is the overview.
    model->OnTabChange(2);
    EXPECT_EQ(model->Editor().Layout(), b);
    EXPECT_EQ(model->Page(), 1);
    EXPECT_EQ(host.tab, 2);
    model->OnChar(' ');
    EXPECT_EQ(model->Page(), 0);
    EXPECT_EQ(host.tab, 0);
    model->OnChar(' ');
    EXPECT_EQ(model->Page(), 1);
    EXPECT_EQ(model->Editor().Layout(), b);
    EXPECT_EQ(host.tab, 2);
    EXPECT_EQ(model->Editor().Tool(), EditorTool::Idle);
    // The toggles.
    model->OnChar('`');
    model->OnChar('f');
    model->OnChar('g');
    EXPECT_TRUE(model->statsOverlay && model->frozen && model->tileTreeDebug);
}

// Shift held when the drag starts adds the dragged shape to the selection (the view hands the
// keys on), and the drag moves both shapes.
TEST_F(LayoutViewModelTest, ShiftAtTheDragStartAddsTheShapeAndMovesTheSelection) {
    LayoutGenerator* g = AddLayout("Drag");
    BoxShape* boxes[2];
    for (int i = 0; i < 2; ++i) {
        boxes[i] = static_cast<BoxShape*>(g->CreateShape(kShapeBox));
        boxes[i]->SetPosition(i == 0 ? -2.0f : 2.0f, 0.0f);
        boxes[i]->size = {1.0f, 1.0f};
        g->AddShape(boxes[i]);
    }
    model->RefreshTabs();
    ASSERT_EQ(model->Page(), 1);
    LayoutShapeEditor& editor = model->Editor();
    editor.SelectOnly(boxes[0]);
    // Turns a world point into the whole pixel nearest to it. The rounding costs up to half a
    // pixel, 0.005 units at a zoom of 3, for instance, which is far more than the 1e-4 allowed
    // below. The points chosen lie on half-unit lines, where the grid snap can take the error out.
    auto pixel = [this](float x, float y) {
        const FloatPoint p = Project(x, y, 0.0f);
        return std::pair<int, int>{int(std::lround(p.x)), int(std::lround(p.y))};
    };
    const auto [fx, fy] = pixel(2.0f, 0.0f);
    const auto [mx, my] = pixel(2.5f, 0.5f);
    const auto [tx, ty] = pixel(3.0f, 1.0f);
    model->OnMouseMove(fx, fy, 0);
    // The press acts on the shape under the cursor, so the second box must be hovered before the
    // button goes down.
    ASSERT_EQ(editor.Hovered(), boxes[1]);
    const int held = LayoutViewModel::kLeft | LayoutViewModel::kShift;
    model->OnLeftDown(fx, fy, held);
    model->OnMouseMove(mx, my, held);
    model->OnMouseMove(tx, ty, held);
    // The button is up by now, so the flags carry Shift alone. Start to end is (2, 0) to (3, 1),
    // and both boxes move by that same (1, 1): the first from -2 to -1 and the second from 2 to 3.
    model->OnLeftUp(tx, ty, LayoutViewModel::kShift, true);
    EXPECT_EQ(editor.Selection(), (std::vector<LayoutShape*>{boxes[0], boxes[1]}));
    EXPECT_NEAR(boxes[0]->GetPosition().x, -1.0f, 1e-4f);
    EXPECT_NEAR(boxes[0]->GetPosition().y, 1.0f, 1e-4f);
    EXPECT_NEAR(boxes[1]->GetPosition().x, 3.0f, 1e-4f);
    EXPECT_NEAR(boxes[1]->GetPosition().y, 1.0f, 1e-4f);
}

// The command makes a layout, puts it into the world, selects it and opens it for editing, and the
// device, the editor and the tab must agree on which one it is.
TEST_F(LayoutViewModelTest, NewLayoutIsNamedAndPlaced) {
    AddLayout("First");
    model->RefreshTabs();
    ASSERT_TRUE(model->Commands().Execute(1037));
    ASSERT_EQ(model->Editor().Layouts().size(), 2u);
    LayoutGenerator* made = model->Editor().Layouts()[1];
    // The number in the name is not the count of layouts: one exists already, named otherwise, and
    // the new one is still 1.
    EXPECT_STREQ(made->GetName(), "Layout 1");
    // A fixed place, (272, 320), since nothing in this test moves the view it would be put in.
    EXPECT_EQ(made->GetPosition().x, 17 * 16);
    EXPECT_EQ(made->GetPosition().y, 5 * 64);
    EXPECT_EQ(doc->GetSelectedDevice(), made);
    EXPECT_EQ(model->Editor().Layout(), made);
    EXPECT_EQ(host.tab, 2);
}

// The commands change the settings of the page that is open, each page having its own slot in the
// preferences. Both pages are changed in different ways, so that a mix-up of the slots would show
// after reading.
TEST_F(LayoutViewModelTest, PageSettingsRoundTripThroughWorldIni) {
    const CommandTable& c = model->Commands();
    // Overview page: grid 1 -> 0, snap off, ortho on, tiles off, extents 1 -> 0.
    for (int id : {1017, 1018, 1063, 1065, 1064}) c.Execute(id);
    // Opening the layout takes the model to page 1; from here on the same command numbers work on
    // slot 1.
    AddLayout("L");
    model->RefreshTabs();
    ASSERT_EQ(model->Page(), 1);
    // Layout page: grid 1 -> 0 -> 1, extents 1 -> 0 -> 1 (the layout pages show the extent too).
    EXPECT_EQ(model->ShowExtents(), 1);
    for (int id : {1017, 1017, 1064}) c.Execute(id);
    EXPECT_EQ(model->ShowExtents(), 0);
    c.Execute(1064);
    const std::string path = scratch.path + "world.ini";
    ASSERT_TRUE(doc->prefs.Write(path)) << doc->prefs.error;
    // A fresh object, so the values checked below can come from the file or the defaults but not
    // from the document's own preferences.
    Preferences read;
    ASSERT_TRUE(read.Read(path)) << read.error;
    EXPECT_EQ(read.layoutShowGrid[0], 0);
    EXPECT_EQ(read.layoutShowGrid[1], 1);
    EXPECT_FALSE(read.layoutSnapGrid[0]);
    EXPECT_TRUE(read.layoutSnapGrid[1]);
    EXPECT_TRUE(read.layoutOrtho[0]);
    EXPECT_FALSE(read.layoutOutput[0]);
    EXPECT_EQ(read.layoutShowExtents[0], 0);
    EXPECT_EQ(read.layoutShowExtents[1], 1);
    // Grid 2 (only from the file) goes to 1.
    doc->prefs.layoutShowGrid[1] = 2;
    // The grid command takes 1 to 0 and both 0 and 2 to 1, so a 2 from the file is lost with the
    // first use and does not return by toggling.
    c.Execute(1017);
    EXPECT_EQ(doc->prefs.layoutShowGrid[1], 1);
}

TEST_F(LayoutViewModelTest, ResetEditStateEndsInDeviceEdit) {
    AddLayout("L");
    model->RefreshTabs();
    ASSERT_EQ(model->Page(), 1);
    // Set away from its resting value first, as the page was by opening the layout, so that the
    // reset has something to undo.
    model->Manager().showAllDevices = true;
    model->ResetEditState();
    EXPECT_EQ(model->Page(), 0);
    EXPECT_EQ(host.tab, 0);
    EXPECT_EQ(model->Manager().Mode(), HandleMode::DeviceEdit);
    EXPECT_FALSE(model->Manager().showAllDevices);
    EXPECT_EQ(model->Editor().Tool(), EditorTool::Idle);
}

// Index memory can be made only with a drawing context. A hint that comes too early is kept, and
// OnContextReady makes up for it.
TEST_F(LayoutViewModelTest, PreferencesHintWaitsForAContext) {
    model->OnUpdate(ViewHint::PreferencesRead, nullptr);
    EXPECT_EQ(doc->explorer.core.IndexMemory(), nullptr);
    host.hasContext = true;
    model->OnContextReady();
    EXPECT_NE(doc->explorer.core.IndexMemory(), nullptr);
    // With a context: freed and made again at once.
    model->OnUpdate(ViewHint::PreferencesRead, nullptr);
    // One run, not two: the early hint was refused, and OnContextReady works directly since the
    // context is there already. The later hint is the one that went through WithContext.
    EXPECT_EQ(host.contextRuns, 1);
    EXPECT_NE(doc->explorer.core.IndexMemory(), nullptr);
    // Freed by the test itself, before the fixture takes the document down.
    doc->explorer.core.FreeIndexBuffer();
}

// ---- the frame's draw list ----

class LayoutFrameTest : public LayoutViewModelTest {
protected:
    // Draws the whole frame into a new list, so that each call shows the model as it is at that
    // moment and nothing is left from an earlier frame.
    LayoutDrawList Frame() {
        LayoutDrawList list;
        LayoutFrameDrawing(*model).Fill(list);
        return list;
    }
};

TEST_F(LayoutFrameTest, GridCoversTheFootprint) {
    // With aspect 2 and zoom 1 the view reaches 2 units to each side and 1 up and down. Around the
    // camera at (0.3, 0.2) this gives the ranges worked out below, which are then widened to whole
    // units.
    model->OnSize(400, 200);   // aspect 2
    model->camera = {};
    model->camera.x = 0.3f;
    model->camera.y = 0.2f;
    model->camera.zoom = 1.0f;
    doc->prefs.layoutShowExtents[0] = 0;
    LayoutDrawList list;
    LayoutFrameDrawing(*model).DrawGrid(list, 0.0f);
    // Footprint x -1.7..2.3 -> -2..3 (5 columns), y -0.8..1.2 -> -1..2 (3 rows).
    ASSERT_EQ(list.batches.size(), 3u);
    EXPECT_EQ(list.batches[0].vertices.size(), 4u);                 // the cross
    // A half line runs through the middle of each row and column, 3 + 5 of them; the unit lines
    // bound the rows and columns and so are one more each way, 4 + 6. Each line has two vertices.
    EXPECT_EQ(list.batches[1].vertices.size(), 2u * (3 + 5));       // half lines
    EXPECT_EQ(list.batches[2].vertices.size(), 2u * (4 + 6));       // unit lines
    const LayoutVertex& first = list.batches[2].vertices[0];
    EXPECT_FLOAT_EQ(first.x, -2.0f);
    EXPECT_FLOAT_EQ(first.y, -1.0f);
    EXPECT_FLOAT_EQ(list.batches[2].vertices[1].x, 3.0f);
    EXPECT_EQ(list.batches[2].vertices[0].argb, PackArgb(255, 255, 255, 109));
}

// The visible height is twice the zoom, 4 units here, so each arm is 1 unit long. The bar turns
// with the heading, in one rotation of the full angle.
TEST_F(LayoutFrameTest, ScaleBarIsAQuarterOfTheVisibleHeight) {
    model->camera.zoom = 2.0f;
    model->camera.heading = 90.0f;
    LayoutDrawList list;
    LayoutFrameDrawing(*model).DrawScaleBar(list);
    const auto rotations = list.ItemsOf(LayoutItemKind::Rotate);
    ASSERT_EQ(rotations.size(), 1u);
    EXPECT_EQ(rotations[0]->angle, 90.0f);
    // The arms: (0, 0) to (L, 0) and (0, 0) to (0, L), L = zoom / 2, in line width 3.
    const LayoutDrawBatch* arms = nullptr;
    // The arms are found by their form, four vertices of which the first is at the origin, and not
    // by their place in the list, so batches added before or after them do no harm.
    for (const LayoutDrawBatch* b : list.ItemsOf(LayoutItemKind::Batch))
        if (b->vertices.size() == 4 && b->vertices[0].x == 0.0f && b->vertices[0].y == 0.0f) arms = b;
    ASSERT_NE(arms, nullptr);
    EXPECT_EQ(arms->lineWidth, 3.0f);
    EXPECT_FLOAT_EQ(arms->vertices[1].x, 1.0f);
    EXPECT_FLOAT_EQ(arms->vertices[3].y, 1.0f);
    const auto texts = list.ItemsOf(LayoutItemKind::WorldText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, doc->FormatDistance(1.0f, 0));
    // Each pushed matrix has to be popped again, or what is drawn after the bar would be turned
    // and moved along with it.
    EXPECT_EQ(list.ItemsOf(LayoutItemKind::PushMatrix).size(), list.ItemsOf(LayoutItemKind::PopMatrix).size());
}

TEST_F(LayoutFrameTest, TileGridWithADisabledTile) {
    // A reference again: assigning to it replaces the world's active extent, which OnShow then
    // copies. The extent is 3 by 2 units with as many tiles, so each tile is one unit wide and its
    // indices are its lower corner.
    RenderExtent& e = doc->WorldForTest().GetActiveExtent();
    e = RenderExtent("Tiles", 0, 0, 3, 2, 512);
    e.tiledData.tilesX = 3;
    e.tiledData.tilesY = 2;
    e.tiledData.startNumberX = 1;
    // The option makes the selection count; the tile at column 2, row 1 is then left out and must
    // be drawn as disabled.
    e.tiledData.options |= TiledCommonData::kOptionSelectedOnly;
    e.tiledData.selection.Resize(3, 2);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k) e.tiledData.selection.Set(k, j, !(k == 2 && j == 1));
    model->OnShow();   // copies the active extent
    LayoutDrawList list;
    LayoutFrameDrawing(*model).DrawTileGrid(list);
    const auto texts = list.ItemsOf(LayoutItemKind::WorldText);
    ASSERT_EQ(texts.size(), 6u);
    // The labels run along the rows, with the start number added to the column: the first tile
    // reads 1,0 and the last, column 2 and row 1, reads 3,1. Each stands at the middle of its
    // tile, for the last (2.5, 1.5).
    EXPECT_EQ(texts[0]->text, "1,0");
    EXPECT_EQ(texts[5]->text, "3,1");
    EXPECT_FLOAT_EQ(texts[5]->vertices[0].x, 2.5f);
    EXPECT_FLOAT_EQ(texts[5]->vertices[0].y, 1.5f);
    EXPECT_FLOAT_EQ(texts[5]->scale, 0.009375f);
    int enabled = 0, disabled = 0;
    for (const LayoutDrawBatch* b : list.ItemsOf(LayoutItemKind::Batch)) {
        // Four lines across x and three across y bound the 3 by 2 tiles. What is not a line batch
        // is a tile's fill, told apart by its colour: greenish for enabled, reddish for disabled.
        if (b->primitive == LayoutPrimitive::Lines) {
            EXPECT_EQ(b->vertices.size(), 2u * (4 + 3));
            continue;
        }
        if (b->vertices[0].argb == PackArgbF(0.14f, 0.7f, 0.29f, 0.2f)) ++enabled;
        if (b->vertices[0].argb == PackArgbF(0.7f, 0.14f, 0.29f, 0.2f)) {
            ++disabled;
            EXPECT_FLOAT_EQ(b->vertices[0].x, 2.0f);
            EXPECT_FLOAT_EQ(b->vertices[0].y, 1.0f);
        }
    }
    EXPECT_EQ(enabled, 5);
    EXPECT_EQ(disabled, 1);
}

TEST_F(LayoutFrameTest, OverlayTextsAndTheScriptHold) {
    // Draws a frame for each question, so the answer follows the state just set. The list has a
    // name because the batch pointers lead into it; taken from a temporary they would outlive it.
    const auto has = [this](const char* text) {
        const LayoutDrawList list = Frame();
        for (const LayoutDrawBatch* b : list.ItemsOf(LayoutItemKind::PixelText))
            if (b->text == text) return true;
        return false;
    };
    model->Manager().SetMode(HandleMode::DeviceEdit);
    EXPECT_TRUE(has(LayoutFrameDrawing::kDeviceEditMode));
    model->Manager().SetMode(HandleMode::RenderExtents);
    EXPECT_TRUE(has(LayoutFrameDrawing::kExtentsMode));
    // A layout page whose layout is not the selected device warns.
    LayoutGenerator* l = AddLayout("L");
    // This opens the layout without selecting its device, and that is the state the warning is
    // for.
    model->RefreshTabs();
    EXPECT_TRUE(has(LayoutFrameDrawing::kNotCurrentLayout));
    doc->SetSelectedDevice(l);
    EXPECT_FALSE(has(LayoutFrameDrawing::kNotCurrentLayout));
    // Water and the extent box while the world shows them; nothing at all under a script.
    doc->WorldForTest().fields.showWater = true;
    // The frame has content just before the script takes hold, so the empty list after it is due
    // to the hold.
    EXPECT_FALSE(Frame().batches.empty());
    doc->SetScriptHoldsWorld(true);
    EXPECT_TRUE(Frame().batches.empty());
    doc->SetScriptHoldsWorld(false);
}

// The outline is drawn twice with opposite depth tests. The stippled pass uses Greater and so
// appears where something nearer covers the line; the solid one uses LessEqual and appears where
// the line is in view. The order in the list is fixed, as the indices show.
TEST_F(LayoutFrameTest, ExtentBoxHidesItsStippledOutlineInFront) {
    LayoutDrawList list;
    DrawExtentBox(list, {0, 0, 2, 1}, 1.125f, 0.8f, 0.8f, 0.8f);
    ASSERT_GE(list.batches.size(), 7u);
    EXPECT_TRUE(list.batches[0].stipple);
    EXPECT_EQ(list.batches[0].depth.func, LayoutDepthFunc::Greater);
    EXPECT_FALSE(list.batches[2].stipple);
    EXPECT_EQ(list.batches[2].lineWidth, 2.0f);
    EXPECT_EQ(list.batches[2].depth.func, LayoutDepthFunc::LessEqual);
    EXPECT_EQ(list.batches.back().vertices[0].z, 1.125f);
    // The top byte of the packed colour is its alpha, so the last batch, drawn at the height
    // given, is fully opaque.
    EXPECT_EQ(list.batches.back().vertices[0].argb >> 24, 255u);
    // The stipple flag is state of the list, not of one batch. Left on, it would pass to whatever
    // is drawn next.
    EXPECT_FALSE(list.stipple);   // the list's state comes back
}

// ---- the general panel's commands ----

// A device with a mask input, one input and one output.
class MaskedDevice : public LayoutTestDevice {
public:
    MaskedDevice() : LayoutTestDevice(false) { SetupPorts(1, 1, 4); }
    bool HasMaskInput() const override { return true; }
};

class LayoutGeneralStateTest : public LayoutViewModelTest {
protected:
    DeviceWorld& World() { return doc->WorldForTest(); }
    // Unlike AddLayout this goes through the document and gives the device a place, which the
    // tests need because new devices are placed relative to an existing one.
    template <class D>
    D* Add(IntPoint at) {
        auto* d = new D;
        EXPECT_TRUE(doc->AddDevice(&doc->WorldForTest(), d, at));
        return d;
    }
};

// A mask layout can be added once: it takes the mask port, and from then on both the question and
// the command refuse.
TEST_F(LayoutGeneralStateTest, MaskLayoutIsInvertedFeedsTheMaskPortAndDisablesItsButton) {
    auto* device = Add<MaskedDevice>({100, 100});
    device->SetName("Hills");
    LayoutGeneralState panel(*doc, *model);
    ASSERT_TRUE(LayoutGeneralState::CanAddMaskLayout(device));
    auto* mask = dynamic_cast<LayoutGenerator*>(panel.AddMaskLayout(device));
    ASSERT_NE(mask, nullptr);
    EXPECT_STREQ(mask->GetName(), "Hills Mask");
    EXPECT_EQ(mask->invertOutput, 1);
    // The mask is put 64 to the left of its device and 48 further in y: 100 - 64 = 36 and 100 + 48
    // = 148.
    EXPECT_EQ(mask->GetPosition().x, 36);
    EXPECT_EQ(mask->GetPosition().y, 148);
    EXPECT_EQ(device->maskPort.GetConnectedDevice(), mask);
    EXPECT_FALSE(LayoutGeneralState::CanAddMaskLayout(device));   // 1003 disabled afterwards
    EXPECT_EQ(panel.AddMaskLayout(device), nullptr);
    EXPECT_EQ(model->Editor().Layout(), mask);
}

// The new layout is put between the first output and what it fed. Two receivers are connected so
// that moving just the first link would fail.
TEST_F(LayoutGeneralStateTest, HeightAdjustmentTakesOverEveryLinkOfTheFirstOutput) {
    auto* device = Add<MaskedDevice>({0, 0});
    auto* a = Add<MaskedDevice>({200, 0});
    auto* b = Add<MaskedDevice>({200, 100});
    World().Connect(device->outputs[0], a->inputs[0], false);
    World().Connect(device->outputs[0], b->inputs[0], false);
    LayoutGeneralState panel(*doc, *model);
    ASSERT_TRUE(LayoutGeneralState::CanAddHeightAdjustment(device));
    Device* h = panel.AddHeightAdjustment(device);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->GetName(), "Height Adjustment");
    EXPECT_EQ(h->GetPosition().x, 80);
    // Both receivers now read from h, and h reads from device, so the chain stays whole. Its place
    // is 80 to the right of the device at 0.
    EXPECT_EQ(a->inputs[0]->GetConnectedDevice(), h);
    EXPECT_EQ(b->inputs[0]->GetConnectedDevice(), h);
    ASSERT_GT(h->InputCount(), 0);
    EXPECT_EQ(h->inputs[0]->GetConnectedDevice(), device);
    EXPECT_EQ(doc->GetSelectedDevice(), h);
    EXPECT_EQ(model->Editor().Layout(), h);
    // The first output feeds a layout generator now: 1004 is disabled.
    EXPECT_FALSE(LayoutGeneralState::CanAddHeightAdjustment(device));
    EXPECT_FALSE(LayoutGeneralState::CanAddHeightAdjustment(nullptr));
}

TEST_F(LayoutGeneralStateTest, NewExtentIsNumberedAfterTheExtentsAndZoomUsesTheLargerSide) {
    LayoutGeneralState panel(*doc, *model);
    World().AddExtent(RenderExtent("Second", 0, 0, 1, 1, 512));
    ASSERT_EQ(World().ExtentCount(), 2);
    // The number is the count of extents plus one, so 3 with two present.
    EXPECT_EQ(panel.NewExtentName(), "New Viewport 3");
    World().SetActiveExtent(1);
    // Forty letters, more than an extent's name holds: 31 are kept. The new extent goes to the end
    // of the list and becomes the active one, whichever was active before.
    panel.AddExtent(std::string(40, 'n'));
    ASSERT_EQ(World().ExtentCount(), 3);
    EXPECT_EQ(World().fields.activeExtent, 2);
    EXPECT_EQ(std::string(World().fields.extents[2].name), std::string(31, 'n'));
    EXPECT_EQ(model->Manager().Mode(), HandleMode::RenderExtents);
    const FlyTarget t = LayoutGeneralState::ZoomToExtent(RenderExtent("Tall", 0, 0, 0.5f, 2.0f, 512), 1.0f);
    // The taller side of 2 decides, giving a zoom of 1.3. As zoom is half the visible height, 2.6
    // units are seen for an extent of 2, which leaves a margin around it.
    EXPECT_FLOAT_EQ(t.zoom, 0.65f * 2.0f);
    EXPECT_FLOAT_EQ(t.centre.x, 0.25f);
    EXPECT_FLOAT_EQ(t.centre.y, 1.0f);
    // An extent without size would ask for a zoom of 0, by which the projection divides; a
    // smallest zoom takes its place.
    EXPECT_FLOAT_EQ(LayoutGeneralState::ZoomToExtent(RenderExtent("Dot", 0, 0, 0, 0, 512), 1.0f).zoom, 0.00625f);
}

// The property panel over the edited layout: its settings, the library, the brush and the
// file commands.
class LayoutPropStateTest : public LayoutViewModelTest {
protected:
    void SetUp() override {
        LayoutViewModelTest::SetUp();
        layout = AddLayout("Fields");
        // The shapes are added under the layout's lock, which is recursive, so calls that take it
        // again on this thread do not block. The guard lives to the end of SetUp and covers the
        // selection as well.
        std::lock_guard<std::recursive_mutex> g(layout->Lock());
        poly = static_cast<PolyShape*>(layout->CreateShape(kShapePolygon));
        for (FloatPoint p : {FloatPoint{0, 0}, FloatPoint{4, 0}, FloatPoint{2, 3}}) poly->AppendVertex(p, 0);
        layout->AddShape(poly);
        box = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
        box->position = {10.0f, 10.0f};
        box->size = {2.0f, 2.0f};
        layout->AddShape(box);
        // The layout was added to the world directly, so the editor's list has to be renewed
        // before the layout can be selected from it.
        model->Editor().RefreshLayouts();
        model->SelectLayout(layout);
    }
    // Marks the layout built; Changed marks it unbuilt again.
    void MarkBuilt() { doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).SetState(RESULT_BUILT); }
    bool Built() { return doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).GetState() == RESULT_BUILT; }
    std::string Write(const char* name, const std::string& text) {
        const std::string path = scratch.path + name;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before its path is used. Binary mode keeps the text byte for byte.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    LayoutGenerator* layout = nullptr;
    // Pointers to the shapes the layout starts with. They must not be followed after an import
    // that replaces the shapes.
    PolyShape* poly = nullptr;
    BoxShape* box = nullptr;
};

TEST_F(LayoutPropStateTest, SettingsChangeTheLayoutAndMarkItForRebuilding) {
    LayoutPropState panel(*model);
    ASSERT_EQ(panel.Layout(), layout);
    EXPECT_EQ(panel.Read().quality, 1);
    // Quality: every shape updates its path at the new quality.
    const size_t standard = poly->path.size();
    MarkBuilt();
    ASSERT_TRUE(panel.SetQuality(3));
    EXPECT_EQ(layout->GetIntParameter("Quality"), 3);
    EXPECT_GT(poly->path.size(), standard);
    EXPECT_FALSE(Built());
    // 3 is the highest quality accepted; 4 is refused.
    EXPECT_FALSE(panel.SetQuality(4));
    // The flags toggle; the background is position / 32.
    struct Case {
        bool (LayoutPropState::*toggle)();
        bool LayoutPropState::Settings::*flag;
    } cases[] = {{&LayoutPropState::ToggleBreakup, &LayoutPropState::Settings::breakup},
                 {&LayoutPropState::ToggleInvert, &LayoutPropState::Settings::invert},
                 {&LayoutPropState::TogglePlainMask, &LayoutPropState::Settings::plainMask}};
    for (const Case& c : cases) {
        MarkBuilt();
        ASSERT_TRUE((panel.*c.toggle)());
        EXPECT_TRUE(panel.Read().*c.flag);
        EXPECT_FALSE(Built());
        (panel.*c.toggle)();
        EXPECT_FALSE(panel.Read().*c.flag);
    }
    panel.TogglePlainMask();
    EXPECT_EQ(layout->plainMask, 1);
    // 8 / 32 = 0.25, and reading the panel turns it back into position 8.
    ASSERT_TRUE(panel.SetBackground(8));
    EXPECT_FLOAT_EQ(layout->GetFloatParameter("Background Value"), 0.25f);
    EXPECT_EQ(panel.Read().backgroundPosition, 8);
    // Without an edited layout nothing happens.
    model->OnTabChange(0);
    model->Editor().MakeCurrent(-1);
    EXPECT_FALSE(panel.ToggleInvert());
    EXPECT_EQ(layout->invertOutput, 0);
}

TEST_F(LayoutPropStateTest, LibraryPicksTheTypeAndTheBrushMovesBetweenShapes) {
    LayoutPropState panel(*model);
    const auto& items = LayoutPropState::Library();
    EXPECT_STREQ(items[2].text, "Polygon");
    // A shape type is four letters packed into an integer with the first in the highest byte, so
    // POLY is 0x504F4C59.
    EXPECT_EQ(items[2].type, int32_t('P') << 24 | int32_t('O') << 16 | int32_t('L') << 8 | int32_t('Y'));
    EXPECT_EQ(items[3].type, kShapeLines);
    LayoutShapeEditor& editor = model->Editor();
    // Selected so that choosing a type can be seen to clear the selection.
    editor.SelectOnly(box);
    panel.ChooseShape(kShapeCircle);
    EXPECT_EQ(model->Page(), 1);
    EXPECT_EQ(editor.Tool(), EditorTool::Creating);
    EXPECT_EQ(editor.creationType, kShapeCircle);
    EXPECT_TRUE(editor.Selection().empty());

    // Nothing is selected: neither take nor give does anything.
    EXPECT_FALSE(panel.TakeBrush());
    EXPECT_FALSE(panel.GiveBrush());
    box->strength = 0.3f;
    box->op = SHAPE_OP_SUBTRACT;
    // The op is written to the field directly, and the layout keeps separate lists by op, so it
    // has to be told to move the box to the right one.
    layout->UpdateShapeOp(box);
    // An extra point makes the curve's length tell whether it was copied along with the strength
    // and the op.
    box->curve.points.push_back({0.5f, 0.9f});
    editor.SelectOnly(box);
    ASSERT_TRUE(panel.TakeBrush());
    EXPECT_FLOAT_EQ(editor.brush.strength, 0.3f);
    EXPECT_EQ(editor.brush.op, SHAPE_OP_SUBTRACT);
    EXPECT_EQ(editor.brushCurve.points.size(), box->curve.points.size());
    // The polygon takes the brush: its op joins the subtractive list; the layout is rebuilt.
    editor.SelectOnly(poly);
    MarkBuilt();
    ASSERT_TRUE(panel.GiveBrush());
    EXPECT_FLOAT_EQ(poly->strength, 0.3f);
    EXPECT_EQ(poly->curve.points.size(), box->curve.points.size());
    // A count of exactly one: the polygon has joined the list and is not in it twice.
    EXPECT_EQ(std::count(layout->SubtractiveShapes().begin(), layout->SubtractiveShapes().end(), poly), 1);
    EXPECT_FALSE(Built());
    // A locked shape keeps its properties.
    box->strength = 0.8f;
    poly->locked = 1;
    panel.TakeBrush();
    EXPECT_FLOAT_EQ(editor.brush.strength, 0.3f);
    editor.SelectOnly(box);
    panel.TakeBrush();
    editor.SelectOnly(poly);
    EXPECT_FALSE(panel.GiveBrush());
    EXPECT_FLOAT_EQ(poly->strength, 0.3f);
}

TEST_F(LayoutPropStateTest, ReplaceForgetsTheOldShapesAndFliesToTheNewOnes) {
    LayoutPropState panel(*model);
    LayoutShapeEditor& editor = model->Editor();
    editor.SelectOnly(box);
    // A damaged file: the shapes, the selection and the camera stay.
    EXPECT_FALSE(panel.Import(Write("bad.svg", "<svg><rect"), {}, true));
    EXPECT_EQ(layout->Shapes().size(), 2u);
    EXPECT_EQ(editor.Selection().size(), 1u);
    EXPECT_FALSE(model->flyTo.active);
    // A good one, at 0.1 world units per file unit: the selection of gone shapes is dropped and
    // the view flies to the new bounds' centre with their width as the zoom.
    ShapeTransform t;
    // Scaled by 0.1, the rectangle's width of 40 becomes 4 world units, the zoom expected below.
    t.scale[0] = t.scale[1] = 0.1f;
    ASSERT_TRUE(panel.Import(Write("plan.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect x=\"20\" y=\"10\" "
                                               "width=\"40\" height=\"20\"/></svg>"),
                             t, true));
    ASSERT_EQ(layout->Shapes().size(), 1u);
    EXPECT_EQ(layout->Shapes()[0]->owner, layout);
    EXPECT_TRUE(editor.Selection().empty());
    const ShapeBounds b = layout->GetShapesBounds();
    // No tick has run since the import, so the flight is still at its start and its target can be
    // read.
    ASSERT_TRUE(model->flyTo.active);
    EXPECT_FLOAT_EQ(model->flyTo.x, (b.x0 + b.x1) / 2.0f);
    EXPECT_FLOAT_EQ(model->flyTo.zoom, b.x1 - b.x0);
    EXPECT_NEAR(b.x1 - b.x0, 4.0f, 1e-4f);
    // Add keeps what is there.
    ASSERT_TRUE(panel.Import(scratch.path + "plan.svg", t, false));
    EXPECT_EQ(layout->Shapes().size(), 2u);
    // Bounds without width would give a zoom of 0; the smallest zoom is used instead.
    EXPECT_FLOAT_EQ(LayoutPropState::BoundsTarget({0, 0, 0, 0}, 3.0f).zoom, LayoutGeneralState::kMinZoom);
}

} // namespace
