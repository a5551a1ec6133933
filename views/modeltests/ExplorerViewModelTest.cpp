// The explorer view's model: the compass, the frame's figures and counters, the hint table for
// a visible and a hidden view, the show, hide and destroy steps and the idle entry against a
// fake engine, the timer without focus, the draw list without an index buffer or a vertex
// buffer, the tiles' skirts closing the cracks where two levels meet, the jump dialog's values,
// the 32-bit save and the tile debug form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>

#include "app/tests/AppTestSupport.h"
#include "core/image/Bitmap.h"
#include "core/packet/HField.h"
#include "viewengine/explorer/ExplorerCore.h"
#include "viewengine/tests/ExplorerTileField.h"
#include "viewengine/tests/RecordingMeshBackend.h"
#include "views/model/ExplorerViewModel.h"

using namespace Tellurix;

namespace {

// The view's engine and the document's workers, which its explorer session drives.
class FakeEngine : public ExplorerViewEngine, public ExplorerWorkers {
public:
    // The argument goes into the log text, so a test can tell a sync that clears the tiles from
    // one that keeps them.
    void SyncWorld(bool clear) override { calls.push_back(clear ? "sync clear" : "sync keep"); }
    void ClearTiles() override { calls.push_back("clear"); }
    void RebuildMeshes(const DisplaySettings&) override { calls.push_back("rebuild"); }
    void StartThreads() override { calls.push_back("start"); }
    void ResetWorkEvent() override { calls.push_back("reset work"); }
    void SetQuitEvent() override { calls.push_back("set quit"); }
    void ResetQuitEvent() override { calls.push_back("reset quit"); }
    int GetWorkerCount() override { return workers; }
    // Gives true runningPolls times, whichever worker is asked, then false. A loop waiting for the
    // workers therefore ends after a known number of polls.
    bool IsWorkerRunning(int) override {
        if (runningPolls > 0) {
            --runningPolls;
            return true;
        }
        return false;
    }
    // One flag answers for all workers: they are either all waiting or all busy.
    bool IsWorkerWaiting(int) override { return !busy; }
    void UpdateTiles(const float eye[3], const float[2], float distance, int detail, float) override {
        calls.push_back("update");
        lastEye[0] = eye[0], lastEye[1] = eye[1];
        lastDistance = distance;
        lastDetail = detail;
    }
    bool Bake() override { return bake; }
    float ElevationAt(float, float) override { return 0.0f; }

    // The log of calls in order, which tests clear between steps and compare whole. The polling
    // methods, Bake and ElevationAt stay out of it, so the number of polls cannot upset a
    // comparison.
    std::vector<std::string> calls;
    int workers = 2;
    int runningPolls = 0;   // running answers still to give
    bool busy = false;
    bool bake = false;
    float lastEye[2] = {0, 0};
    float lastDistance = 0;
    int lastDetail = 0;
};

class FakeIdle : public ExplorerIdleRegistry {
public:
    void Add(void* key, std::function<void()> fn) override { entries[key] = std::move(fn); }
    void Remove(void* key) override { entries.erase(key); }
    // Runs over a copy, so an entry may add or remove entries, itself included, without breaking
    // the loop.
    void CallAll() {
        auto copy = entries;
        for (auto& [k, fn] : copy) fn();
    }
    std::map<void*, std::function<void()>> entries;
};

class ExplorerViewModelTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        // The document's session drives the same fake as the view, so the calls of both land in
        // one log, in their true order.
        doc->explorer.workers = &engine;
        model = std::make_unique<ExplorerViewModel>(*doc, engine, &idle);
        // Set by hand, since OnUpdate does nothing to the camera before the view is initialised.
        model->initialised = true;
        model->Resize(1024, 768);
        // Records the waits in place of sleeping, so the destroy test can check their number and
        // length without taking the time.
        model->sleep = [this](std::chrono::milliseconds ms) { sleeps.push_back(int(ms.count())); };
        model->requestFrame = [this] { ++frames; };
    }
    void TearDown() override {
        // The model refers to the document and the engine, so it goes first. The session then gets
        // its own adapter back before the base class tears down, as the fake belongs to this
        // fixture.
        model.reset();
        doc->explorer.workers = &doc->explorer.adapter;
        DocFixture::TearDown();
    }
    FakeEngine engine;
    FakeIdle idle;
    std::unique_ptr<ExplorerViewModel> model;
    std::vector<int> sleeps;
    int frames = 0;
};

TEST(ExplorerCompass, NeedleStandsByTheHeading) {
    const int w = 1024;   // bar 342 .. 682, centre 512
    struct Case { float heading; int x; };
    // The heading is wrapped to -180 .. 180 and scaled by 340 / 360 pixels a degree. 90 gives 512
    // + 85 = 597, and 181 becomes -179, so 512 - 169 = 343. Both 180 and -180 keep their sign and
    // stand at opposite ends of the bar; 359.9 falls within a pixel of the centre.
    const Case cases[] = {{0, 512}, {360, 512}, {180, 682}, {540, 682}, {-180, 342}, {90, 597}, {-90, 427},
                          {359.9f, 512}, {-359.0f, 512}, {181.0f, 512 - 179 * 340 / 360}};
    for (const Case& c : cases) EXPECT_EQ(ExplorerCompassNeedle(c.heading, w), c.x) << c.heading;
}

TEST_F(ExplorerViewModelTest, DisplayLaysOutModeLoadCompassAndDebugLines) {
    model->camera.SetMode(ExplorerCamera::kWalking);
    model->buildLoad = 37;
    ExplorerDisplay d = model->Display();
    // Mode, build load, and three letters drawn twice make 2 + 6 = 8.
    ASSERT_EQ(d.texts.size(), 8u);
    EXPECT_EQ(d.texts[0].text, "(Walking Mode)");
    EXPECT_EQ(d.texts[0].y, 14);
    EXPECT_EQ(d.texts[1].text, "Build Load: 37%");
    EXPECT_EQ(d.texts[1].r, 224);
    EXPECT_EQ(d.left, 342);
    EXPECT_EQ(d.right, 682);
    // "N", "E", "W", each with its shadow first.
    EXPECT_EQ(d.texts[2].text, "N");
    // The shadow lies one pixel to the right of its letter, 507 against 506, and is dark (48).
    EXPECT_EQ(d.texts[2].x, 507);
    EXPECT_EQ(d.texts[2].r, 48);
    EXPECT_EQ(d.texts[3].x, 506);
    EXPECT_EQ(d.texts[5].text, "E");
    // A quarter turn is 85 of the bar's 340 pixels. The 6 shifts the text left so that the letter
    // stands about its mark.
    EXPECT_EQ(d.texts[5].x, 512 + 85 - 6);
    EXPECT_EQ(d.texts[7].text, "W");
    EXPECT_EQ(d.texts[7].x, 512 - 85 - 6);

    // The backtick turns the debug lines on, which brings the 8 entries to 12. They come ahead of
    // compass entries, so index 3 no longer holds the "N".
    ASSERT_TRUE(model->Character('`'));
    d = model->Display();
    ASSERT_EQ(d.texts.size(), 12u);
    EXPECT_EQ(d.texts[3].text, "Frames/s  : 0");
    EXPECT_EQ(d.texts[4].text, "X1 = 0.00000, W = 1.00000");
    EXPECT_EQ(d.texts[5].y, 110);
}

TEST_F(ExplorerViewModelTest, LowAltitudeFiguresStayFiniteAndFarIsAtLeast18) {
    model->camera.z = 0.01f;
    ExplorerViewModel::FrameFigures f = model->BeginFrame();
    EXPECT_NEAR(f.viewDistance, 2.9949f, 1e-4f);
    // The view distance is under 3 here, so it is the lower bound that sets the far plane.
    EXPECT_DOUBLE_EQ(f.zFar, 18.0);
    EXPECT_GT(f.zNear, 0.0);
    // A ground below 0: the distance is measured from it, never NaN.
    doc->WorldForTest().fields.settings.elevationBase = -0.5f;
    // The eye is below 0 yet 0.3 above the ground at -0.5. Figures taken from z itself would start
    // from a negative height.
    model->camera.z = -0.2f;
    f = model->BeginFrame();
    EXPECT_TRUE(std::isfinite(f.viewDistance));
    EXPECT_GT(f.viewDistance, 0.0f);
    EXPECT_TRUE(std::isfinite(f.zNear) && f.zNear > 0);
    EXPECT_TRUE(std::isfinite(f.zFar));
}

TEST_F(ExplorerViewModelTest, WhileAScriptHoldsTheWorldOnlySkyAndGroundAreDrawn) {
    doc->WorldForTest().fields.showWater = true;
    // Changed before the script takes the world. The viewport still showing 1 further down proves
    // that OnShow did not read this 3.
    doc->WorldForTest().GetActiveExtent().x1 = 3.0f;
    doc->SetScriptHoldsWorld(true);
    const ExplorerViewModel::FrameFigures f = model->BeginFrame();
    EXPECT_FALSE(f.worldShown);
    EXPECT_FALSE(f.water);
    model->OnShow(true);   // neither the extent nor a stale copy is read
    EXPECT_FLOAT_EQ(model->viewport[2], 1.0f);
    doc->SetScriptHoldsWorld(false);
    // Both come back as soon as the script lets go, without another show or hint in between.
    EXPECT_TRUE(model->BeginFrame().worldShown);
    EXPECT_TRUE(model->BeginFrame().water);
}

// The load is the share of busy frames in a block of 40 and changes only when a block is full.
// After 39 busy frames it is still 0; the 40th makes it 100. The count then starts again, so 10
// busy and 30 idle frames give 25.
TEST_F(ExplorerViewModelTest, BuildLoadOverFortyFrames) {
    engine.busy = true;
    for (int i = 0; i < 39; ++i) model->EndFrame();
    EXPECT_EQ(model->buildLoad, 0);
    model->EndFrame();
    EXPECT_EQ(model->buildLoad, 100);
    engine.busy = false;
    for (int i = 0; i < 40; ++i) model->EndFrame();
    EXPECT_EQ(model->buildLoad, 0);
    engine.busy = true;
    for (int i = 0; i < 10; ++i) model->EndFrame();
    engine.busy = false;
    for (int i = 0; i < 30; ++i) model->EndFrame();
    EXPECT_EQ(model->buildLoad, 25);
}

// The view's own part of the hints (the world copy and the tiles are the explorer session's):
// the camera moves for the selection, and the colours draw at once.
TEST_F(ExplorerViewModelTest, HintTableForVisibleAndHiddenView) {
    struct Case {
        ViewHint hint;
        bool visible;
        bool moved;
        bool invalidate;
    };
    // A new world or an edited graph moves the camera even while the view is hidden, whereas a
    // selection or colour change does so only when it is visible. The colour change is the one row
    // that also asks for a redraw.
    const Case cases[] = {
        {ViewHint::WorldLoaded, true, true, false},        {ViewHint::DevicesAdded, true, true, false},
        {ViewHint::GraphEdited, true, true, false},        {ViewHint::WorldLoaded, false, true, false},
        {ViewHint::DevicesAdded, false, true, false},      {ViewHint::GraphEdited, false, true, false},
        {ViewHint::WorldSettingsChanged, true, false, false}, {ViewHint::SelectionChanged, true, true, false},
        {ViewHint::SelectionChanged, false, false, false}, {ViewHint::PreviewLockChanged, true, true, false},
        {ViewHint::ParametersEdited, true, false, false},  {ViewHint::LightChanged, true, false, false},
        {ViewHint::ColorTableChanged, true, true, true},   {ViewHint::ColorTableChanged, false, false, false},
        {ViewHint::WaterChanged, true, false, false},
    };
    for (const Case& c : cases) {
        engine.calls.clear();
        // Reset for each row, or a camera moved by one hint would pass for moved by the next.
        model->camera.moved = false;
        const ExplorerViewModel::HintResult r = model->OnUpdate(c.hint, c.visible);
        const std::string what = std::to_string(int(c.hint)) + (c.visible ? " visible" : " hidden");
        // The model must leave the engine alone for these hints, because the session handles the
        // world copy and the tiles; calls from here would do that work twice.
        EXPECT_TRUE(engine.calls.empty()) << what;
        EXPECT_EQ(model->camera.moved, c.moved) << what;
        EXPECT_EQ(r.invalidate, c.invalidate) << what;
        EXPECT_EQ(r.updateNow, c.hint == ViewHint::ColorTableChanged && c.visible) << what;
    }
    // With baking, the light redraws a visible view.
    engine.bake = true;
    // The table has the same hint with baking off, where it invalidates nothing.
    EXPECT_TRUE(model->OnUpdate(ViewHint::LightChanged, true).invalidate);
    // Hint 40 makes the index buffer anew; nothing at all before the initial update.
    EXPECT_TRUE(model->OnUpdate(ViewHint::PreferencesRead, true).recreateIndexBuffer);
    model->initialised = false;
    model->camera.moved = false;
    model->OnUpdate(ViewHint::WorldLoaded, true);
    EXPECT_FALSE(model->camera.moved);
}

// The view over the document's explorer session: the colours changed while it showed are the
// meshes' at its next frame.
TEST_F(ExplorerViewModelTest, TheNextFrameTakesTheColoursTheSessionWasTold) {
    model->OnShow(true);
    engine.calls.clear();
    // Told to the document alone. The session notes the change without touching the engine, and
    // the work waits for a frame.
    doc->UpdateAllViews(nullptr, ViewHint::ColorTableChanged);
    EXPECT_TRUE(engine.calls.empty());
    model->PrepareFrame();
    // The first call uses up the pending change, so the second adds no further rebuild.
    model->PrepareFrame();
    EXPECT_EQ(engine.calls, std::vector<std::string>{"rebuild"});
}

TEST_F(ExplorerViewModelTest, ShowHideAndDestroyOverTheEngine) {
    doc->explorer.session.StoreCamera(0.25f, 0.75f, 0.5f, 33.0f);
    // A stale session makes the next show sync with "clear" and start the threads after it; the
    // show also ends the stale state.
    doc->explorer.session.MarkStale();
    doc->WorldForTest().GetActiveExtent().x1 = 2.0f;
    // Showing the view must lift the freeze, or the tiles would stay as they were before it was
    // hidden.
    model->frozen = true;
    model->camera.pitch = 0.0f;   // straight down: the eye stands over the stored point
    model->OnShow(true);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"sync clear", "start"}));
    EXPECT_FALSE(doc->explorer.session.Stale());
    EXPECT_FLOAT_EQ(model->camera.x, 0.25f);
    EXPECT_FLOAT_EQ(model->camera.heading, 33.0f);
    EXPECT_FLOAT_EQ(model->viewport[2], 2.0f);
    EXPECT_FALSE(model->frozen);
    EXPECT_TRUE(model->IdleEntry());
    EXPECT_EQ(idle.entries.size(), 1u);
    idle.CallAll();
    EXPECT_EQ(frames, 1);

    // Hiding while workers run returns at once.
    engine.calls.clear();
    // More running answers than a short wait could use up. With no sleeps recorded, hiding is
    // shown not to wait for the workers.
    engine.runningPolls = 1000;
    model->camera.x = 0.125f;
    model->OnHide();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset work", "set quit"}));
    EXPECT_TRUE(sleeps.empty());
    EXPECT_TRUE(idle.entries.empty());
    // The pitch is still 0, so the point looked at is straight below the eye and the stored x
    // equals the camera's.
    EXPECT_FLOAT_EQ(doc->explorer.session.Camera()[0], 0.125f);

    // Destroying polls every 150 ms until no worker runs.
    engine.calls.clear();
    // With a single worker each round of polling spends one answer, so three running answers make
    // exactly three sleeps.
    engine.workers = 1;
    engine.runningPolls = 3;
    model->OnDestroy();
    EXPECT_EQ(sleeps, (std::vector<int>{150, 150, 150}));
    // The quit event is reset here and not on hiding: it has to stay set until the polls find no
    // worker running.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset work", "set quit", "reset quit"}));
}

// The document keeps the ground point the view centre meets, which the layout view centres on;
// shown again, the eye stands back from that point at its own pitch.
TEST_F(ExplorerViewModelTest, TheStoredCameraIsTheGroundPointTheViewLooksAt) {
    model->OnShow(true);
    struct Case {
        float pitch, heading, z, ahead;   // ahead: the stored point's distance in front of the eye
    };
    const float tan42 = std::tan(42.0f * 3.14159265f / 180.0f), tan75 = std::tan(75.0f * 3.14159265f / 180.0f);
    // Pitch 42 from height 2 looks at a point 2 * tan 42, about 1.80, ahead. Pitch 120 would never
    // meet the ground, so it counts as 75 and gives tan 75, about 3.73. At height 0 the point is
    // the eye's own.
    for (const Case& c : {Case{0, 0, 1.5f, 0}, Case{42, 0, 2, 2 * tan42}, Case{42, 90, 2, 2 * tan42},
                          Case{75, 210, 0.5f, 0.5f * tan75}, Case{120, 30, 1, tan75}, Case{60, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " heading " << c.heading << " z " << c.z);
        ExplorerCamera& cam = model->camera;
        cam.x = 3.0f, cam.y = -2.0f, cam.z = c.z, cam.pitch = c.pitch, cam.heading = c.heading;
        model->OnHide();
        const float h = c.heading * 3.14159265f / 180.0f;
        // Heading 0 faces +y and 90 faces +x, hence the sine for x and the cosine for y.
        EXPECT_NEAR(doc->explorer.session.Camera()[0], 3.0f + std::sin(h) * c.ahead, 1e-5);
        EXPECT_NEAR(doc->explorer.session.Camera()[1], -2.0f + std::cos(h) * c.ahead, 1e-5);
        EXPECT_EQ(doc->explorer.session.Camera()[2], c.z);
        EXPECT_EQ(doc->explorer.session.Camera()[3], c.heading);
        // The ray through the middle pixel can be compared only where it meets the ground and the
        // pitch is not held at 75.
        if (c.pitch <= 75.0f && c.z > 0.0f) {
            float centre[2];
            cam.ScreenToGround(model->width / 2, model->height / 2, model->width, model->height, centre);
            EXPECT_NEAR(doc->explorer.session.Camera()[0], centre[0], 1e-5);
            EXPECT_NEAR(doc->explorer.session.Camera()[1], centre[1], 1e-5);
        }
        // Moved far away first, so the positions checked next can only come from the stored point.
        cam.x = cam.y = 50.0f;
        // Showing undoes the shift of hiding at the same pitch, so the eye returns to (3, -2).
        // That holds for pitch 120 as well, because both directions use the same limit.
        model->OnShow(true);
        EXPECT_NEAR(cam.x, 3.0f, 1e-5);
        EXPECT_NEAR(cam.y, -2.0f, 1e-5);
        EXPECT_EQ(cam.pitch, c.pitch);
    }
    // The layout view's camera: its centre, twice its zoom, heading 0; the explorer looks at
    // that centre from the south at its altitude.
    model->OnHide();
    model->camera.pitch = 42.0f;
    doc->explorer.session.StoreCamera(5.0f, 6.0f, 2.0f, 0.0f);
    model->OnShow(true);
    EXPECT_FLOAT_EQ(model->camera.x, 5.0f);
    // The eye stands back by 2 * tan 42, about 1.80, which puts y near 4.20 for a centre at 6.
    EXPECT_NEAR(model->camera.y, 6.0f - 2.0f * tan42, 1e-5);
    EXPECT_EQ(model->camera.z, 2.0f);
    EXPECT_EQ(model->camera.heading, 0.0f);
}

TEST_F(ExplorerViewModelTest, ACameraNoViewStoredLooksAtTheActiveExtent) {
    RenderExtent& e = doc->WorldForTest().GetActiveExtent();
    // The centre of this extent is x = 1, which differs from its edges, so the check below tells a
    // centred camera from one left in a corner.
    e.x0 = 0, e.y0 = 0, e.x1 = 2, e.y1 = 2;
    model->OnShow(true);   // the document's start camera, far above the world
    EXPECT_FLOAT_EQ(model->camera.z, 2.0f);
    EXPECT_FLOAT_EQ(model->camera.x, 1.0f);
    EXPECT_EQ(model->camera.mode, ExplorerCamera::kLayoutNavigation);
}

TEST_F(ExplorerViewModelTest, ANewWorldIsLookedAtFromItsOwnExtentNotFromTheLastCamera) {
    RenderExtent& e = doc->WorldForTest().GetActiveExtent();
    e.x0 = 0, e.y0 = 0, e.x1 = 4, e.y1 = 4;
    // Flown low into the first world, then hidden: the document keeps that camera.
    model->OnShow(true);
    model->camera.x = 3.5f, model->camera.y = 0.2f, model->camera.z = 0.01f;
    model->OnHide();
    // The document hears the hint before the model does. In the opposite order the model would
    // still find the old camera in the session.
    doc->UpdateAllViews(nullptr, ViewHint::WorldLoaded);   // the session forgets the camera
    model->OnUpdate(ViewHint::WorldLoaded, false);
    model->OnShow(true);
    EXPECT_FLOAT_EQ(model->camera.x, 2.0f);
    EXPECT_FLOAT_EQ(model->camera.z, 2.0f);
    // The same while shown.
    model->camera.x = 3.5f, model->camera.z = 0.01f;
    doc->UpdateAllViews(nullptr, ViewHint::WorldLoaded);
    // A shown view is placed again by the hint itself, with no OnShow in between.
    model->OnUpdate(ViewHint::WorldLoaded, true);
    EXPECT_FLOAT_EQ(model->camera.x, 2.0f);
    EXPECT_FLOAT_EQ(model->camera.z, 2.0f);
    EXPECT_TRUE(model->camera.moved);
}

TEST_F(ExplorerViewModelTest, AnUnfocusedViewNeitherMovesNorSelectsNorDraws) {
    model->OnShow(false);
    EXPECT_FALSE(model->IdleEntry());
    EXPECT_TRUE(idle.entries.empty());
    engine.calls.clear();
    ExplorerCameraKeys keys;
    keys.up = true;
    // Flying with a speed and a key held would move the camera on the first tick, so an unchanged
    // y shows that the missing focus stopped it.
    model->camera.SetMode(ExplorerCamera::kFlying);
    model->camera.speed = 0.01f;
    const float y = model->camera.y;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(model->Tick(keys, t0 + std::chrono::milliseconds(28 * i)));
    EXPECT_FLOAT_EQ(model->camera.y, y);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(frames, 0);

    // With the focus: an entry, a move and a selection.
    model->SetFocused(true);
    EXPECT_EQ(idle.entries.size(), 1u);
    // The first tick with the focus steps at once, although t0 is no later than the ticks refused
    // above.
    EXPECT_TRUE(model->Tick(keys, t0));
    EXPECT_NE(model->camera.y, y);
    EXPECT_EQ(engine.calls, std::vector<std::string>{"update"});
    // The finest level of detail comes from the document's preference and not from the view.
    EXPECT_EQ(engine.lastDetail, doc->prefs.layoutDetailMax);
    // Frozen: the camera moves, the selection stays.
    ASSERT_TRUE(model->Character('f'));
    engine.calls.clear();
    model->Tick(keys, t0);
    EXPECT_TRUE(engine.calls.empty());
    model->SetFocused(false);
    EXPECT_TRUE(idle.entries.empty());
}

TEST_F(ExplorerViewModelTest, TimerSamplesFramesPerSecondAndSelectsOnOddFrameCounts) {
    model->OnShow(true);
    const auto t0 = std::chrono::steady_clock::now();
    // Starts the timer's sampling period and takes the first selection out of the log.
    model->Tick({}, t0);
    engine.calls.clear();
    for (int i = 0; i < 50; ++i) model->EndFrame();
    model->Tick({}, t0 + std::chrono::milliseconds(500));   // 50 frames: a multiple of 4? no
    // The camera stands still, so the frame count is what brings the selection: 50 is not a
    // multiple of 4.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"update"});
    engine.calls.clear();
    model->Tick({}, t0 + std::chrono::milliseconds(1250));  // the sample: 50 frames in 1.25 s
    // 50 frames over 1.25 seconds make 40 a second. The frame count starts again at 0, a multiple
    // of 4, and so this tick selects nothing.
    EXPECT_EQ(model->framesPerSecond, 40);
    EXPECT_EQ(model->framesThisSecond, 0);
    EXPECT_TRUE(engine.calls.empty());                      // 0 frames, camera still
}

TEST_F(ExplorerViewModelTest, TheCameraMovesByTheTimePassedNotByTheTicksThatRan) {
    model->OnShow(true);
    model->Command(ExplorerViewModel::kCmdFlying);
    ExplorerCameraKeys up;
    up.up = true;
    const auto t0 = std::chrono::steady_clock::now();
    const auto ms = [t0](int n) { return t0 + std::chrono::milliseconds(n); };
    // The speed one step adds while the key is held. Speed divided by u therefore counts the steps
    // taken.
    const float u = 0.00125f;
    model->Tick(up, t0);   // the first tick: one step
    EXPECT_NEAR(model->camera.speed, u, 1e-7f);
    // 122 ms hold four periods of 28 ms with 10 ms left over, so 1 + 4 = 5 steps.
    model->Tick(up, ms(4 * 28 + 10));   // a slow frame: four periods passed
    EXPECT_NEAR(model->camera.speed, 5 * u, 1e-7f);
    // 23 ms later the remainder is 33 ms: one step, and 5 ms carried on. Dropping remainders would
    // give no step here and make the camera slow at uneven frame rates.
    model->Tick(up, ms(5 * 28 + 5));    // the 10 ms left over and 23 more: one period
    EXPECT_NEAR(model->camera.speed, 6 * u, 1e-7f);
    model->Tick(up, ms(5 * 28 + 20));   // no whole period yet
    EXPECT_NEAR(model->camera.speed, 6 * u, 1e-7f);
    // A long stall is made up for by one second's steps at most; losing the focus by none.
    model->camera.speed = 0;
    // Uncapped, this stall would be over 2000 steps in one tick. The tolerance is wider than above
    // because the speed is summed from many small additions.
    model->Tick(up, ms(60000));
    EXPECT_NEAR(model->camera.speed, ExplorerViewModel::kMaxStepsPerTick * u, 1e-6f);
    model->SetFocused(false);
    model->SetFocused(true);
    model->camera.speed = 0;
    // A minute has passed, but regaining the focus starts the timing afresh, and one step is taken
    // as on a first tick.
    model->Tick(up, ms(120000));
    EXPECT_NEAR(model->camera.speed, u, 1e-7f);
}

TEST_F(ExplorerViewModelTest, ViewportCommandAndModes) {
    // The centre is (1, 2). With pitch 42 and height 2 the eye stands back by about 1.80, at y
    // near 0.20, so that it looks at that centre.
    model->viewport[0] = 0, model->viewport[1] = 0, model->viewport[2] = 2, model->viewport[3] = 4;
    model->Command(ExplorerViewModel::kCmdViewport);
    EXPECT_FLOAT_EQ(model->camera.x, 1.0f);
    EXPECT_NEAR(model->camera.y, 2.0f - 2.0f * std::tan(42.0f * 3.14159265f / 180.0f), 1e-5f);
    EXPECT_FLOAT_EQ(model->camera.z, 2.0f);
    EXPECT_FLOAT_EQ(model->camera.pitch, 42.0f);
    EXPECT_EQ(model->camera.mode, ExplorerCamera::kLayoutNavigation);
    struct Case { int id; int mode; float clearance; };
    // The ids are written as numbers, so a changed constant fails here. The row for 32825 must
    // stay last, because the pitch check after the loop reads what that command left.
    const Case cases[] = {{32796, 0, 0.00375f}, {32798, 1, 0.000375f}, {32802, 2, 0.001185f},
                          {32826, 3, 0.00375f}, {32825, 4, 0.00375f}};
    for (const Case& c : cases) {
        EXPECT_TRUE(model->HandlesCommand(c.id));
        // Out of the 0 .. 75 range before each command, to show which mode brings it back.
        model->camera.pitch = 120.0f;
        model->Command(c.id);
        EXPECT_EQ(model->camera.mode, c.mode) << c.id;
        EXPECT_FLOAT_EQ(model->camera.clearance, c.clearance) << c.id;
    }
    EXPECT_FLOAT_EQ(model->camera.pitch, 75.0f);   // Layout Navigation brings it into 0 .. 75
    EXPECT_FALSE(model->HandlesCommand(32804));
}

// A move event at the press position would not count, so the second one goes 20 pixels away before
// the release is expected to answer false. With true as its argument the release refuses even
// without a move.
TEST_F(ExplorerViewModelTest, RightClickWithoutMoveGoesBack) {
    model->MousePress(false, true, 10, 10);
    EXPECT_TRUE(model->RightRelease(false));
    EXPECT_FALSE(model->RightRelease(true));
    model->MousePress(false, true, 10, 10);
    model->MouseMove(false, true, 10, 10);
    model->MouseMove(false, true, 30, 10);
    EXPECT_FALSE(model->RightRelease(false));
}

TEST_F(ExplorerViewModelTest, JumpDialogInAKilometreWorld) {
    doc->WorldForTest().fields.settings.unitSystem = 1;
    // One world unit is 8 km in this unit system, so 1.5 km is 0.1875 units.
    model->camera.x = 1.5f / 8.0f;
    model->camera.y = 0.5f;
    const ExplorerJumpState state = ExplorerJumpState::Open(*doc, model->camera);
    EXPECT_EQ(state.x, "1.5 km");
    ExplorerJumpState typed{"12", "500m"};
    float x = 0, y = 0;
    ExplorerJumpState{"1.5k", "0"}.Read(*doc, x, y);
    EXPECT_FLOAT_EQ(x, 1.5f / 8.0f);
    typed.Read(*doc, x, y);
    EXPECT_FLOAT_EQ(x, 12.0f / 8.0f);   // a plain number: kilometres
    // The suffix overrides the default of kilometres: 500 m are 0.5 km, or 0.0625 units.
    EXPECT_FLOAT_EQ(y, 0.5f / 8.0f);
    model->OnShow(true);
    engine.calls.clear();
    model->frozen = true;
    model->JumpTo(x, y);
    // No tick is needed: the jump selects tiles itself, and the freeze that stops a tick's
    // selection does not stop this one.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"update"});   // at once, frozen or not
    EXPECT_FLOAT_EQ(engine.lastEye[0], 1.5f);
    doc->WorldForTest().fields.settings.unitSystem = 0;
    typed.Read(*doc, x, y);
    // In unit system 0 the plain number is taken as world units, without the division by 8.
    EXPECT_FLOAT_EQ(x, 12.0f);
}

TEST_F(ExplorerViewModelTest, ASaveIsA32BitBmpOfTheClientArea) {
    Bitmap image;
    image.Create(1024, 768);
    auto* px = reinterpret_cast<uint32_t*>(image.data);
    // Blue is the low byte, so on a little-endian machine the pixel lies in memory as FF C2 A2 00,
    // the order the file is checked for below.
    for (int i = 0; i < 1024 * 768; ++i) px[i] = 0x00A2C2FFu;
    const std::string path = scratch.path + "Explorer View.bmp";
    std::string why;
    ASSERT_TRUE(ExplorerViewModel::SaveImage(image, path, &why)) << why;
    const std::vector<char> raw = apptest::ReadBytes(path);
    // Copied to unsigned bytes, because a negative char would spoil both the comparisons and the
    // size put together by shifts.
    const std::vector<uint8_t> b(raw.begin(), raw.end());
    // 14 bytes of file header, 40 of image header and four a pixel. Rows of 32-bit pixels need no
    // padding.
    ASSERT_EQ(b.size(), 54u + 1024u * 768u * 4u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(uint32_t(b[2]) | uint32_t(b[3]) << 8 | uint32_t(b[4]) << 16 | uint32_t(b[5]) << 24, b.size());
    EXPECT_EQ(b[28], 32);
    EXPECT_EQ(b[54], 0xFF);   // blue, green, red, zero
    EXPECT_EQ(b[55], 0xC2);
    EXPECT_EQ(b[56], 0xA2);
    EXPECT_EQ(b[57], 0);
    std::string out;
    // The outside tool is optional. Where it cannot be run, the test logs a note and rests on the
    // byte checks above.
    if (apptest::RunCommand("identify '" + path + "' 2>&1", out) == 0) {
        EXPECT_NE(out.find("BMP"), std::string::npos) << out;
        EXPECT_NE(out.find("1024x768"), std::string::npos) << out;
    } else {
        GTEST_LOG_(INFO) << "identify is missing: the file is checked by its header only";
    }
}

TEST_F(ExplorerViewModelTest, FailedSavesAreToldAndCancelWritesNothing) {
    class SaveUI : public ScriptedUI {
    public:
        bool ChooseSaveFile(const char* ext, const char* name, const char*, bool overwrite, std::string& chosen) override {
            asked = std::string(ext) + "|" + name + "|" + (overwrite ? "1" : "0");
            // An empty path plays the user's cancel, which is the state the first save below runs
            // in.
            if (path.empty()) return false;
            chosen = path;
            return true;
        }
        std::string asked, path;
    } save;
    SetUIServices(&save);
    int captures = 0;
    auto capture = [&captures](Bitmap& image, std::string&) {
        ++captures;
        image.Create(4, 2);
        return true;
    };
    EXPECT_FALSE(model->SaveViewAsBitmap(capture));
    EXPECT_EQ(save.asked, ".bmp|Explorer View.bmp|1");
    // The name is asked for first; after a cancel the view is not even captured.
    EXPECT_EQ(captures, 0);
    save.path = scratch.path + "view.bmp/below.bmp";
    // The target's folder is an ordinary file, so writing below it fails whatever the user's
    // rights are.
    std::ofstream(scratch.path + "view.bmp") << "x";
    EXPECT_FALSE(model->SaveViewAsBitmap(capture));
    ASSERT_EQ(save.boxTexts.size(), 1u);
    // rfind from position 0 is a test for the beginning of the text; what follows the path in the
    // message is left open.
    EXPECT_EQ(save.boxTexts[0].rfind("Error in view export|Could not save the view image to " + save.path, 0), 0u);
    save.path = scratch.path + "good.bmp";
    EXPECT_TRUE(model->SaveViewAsBitmap(capture));
    // A header of 54 bytes and 4 * 2 pixels of four bytes.
    EXPECT_EQ(apptest::ReadBytes(save.path).size(), 54u + 32u);
    // The save object is local, so the fixture's services must be back before it goes out of
    // scope.
    SetUIServices(&ui);
}

// ---- the draw list ----

class ExplorerDrawPlanTest : public apptest::DocFixture {
protected:
    void TearDown() override {
        // The core is declared first and so destroyed last, after the backend and the tiles it
        // points to. Both links are cut here, while those objects still exist.
        core.drawList.clear();
        core.meshBackend = nullptr;
        DocFixture::TearDown();
    }
    ExplorerCore core;
    RecordingMeshBackend gl;
    ExplorerTile a, b, c;
};

TEST_F(ExplorerDrawPlanTest, NoIndexBufferNoTilesAndTilesWithoutBuffersAreSkipped) {
    for (ExplorerTile* t : {&a, &b, &c}) {
        t->flags = ExplorerTile::kHasMesh;
        t->patchMask = ExplorerTile::kWholeTile;
    }
    // b gets the mesh flag but no buffer, the case the plan has to skip.
    a.mesh.buffer = 5;
    c.mesh.buffer = 6;
    c.patchMask = 0x11;   // patches 0 and 4
    core.drawList = {&a, &b, &c};
    EXPECT_TRUE(PlanExplorerTileDraws(core, 1).tiles.empty());
    // A tile that is not drawn must not be stamped with the frame either.
    EXPECT_EQ(a.frameStamp, 0u);

    gl.vertexBuffers = true;
    ASSERT_TRUE(core.RecreateIndexBuffer(&gl, true, true));   // the change to buffers clears the tiles
    ASSERT_NE(core.IndexBuffer(), 0u);
    // Filled again, because the change of buffer mode above emptied the list.
    core.drawList = {&a, &b, &c};
    const ExplorerDrawPlan plan = PlanExplorerTileDraws(core, 9);
    EXPECT_EQ(plan.indexBuffer, core.IndexBuffer());
    ASSERT_EQ(plan.tiles.size(), 2u);   // b has the flag but no buffer
    // The list is walked from its end, so c comes before a.
    EXPECT_EQ(plan.tiles[0].buffer, 6u);   // last entry first
    ASSERT_EQ(plan.tiles[0].ranges.size(), 2u);
    EXPECT_EQ(plan.tiles[0].ranges[1].offset, core.PatchOffset(4));
    EXPECT_EQ(plan.tiles[0].ranges[1].count, ExplorerCore::kPatchIndices);
    EXPECT_EQ(plan.tiles[1].ranges[0].count, ExplorerCore::kWholeTileIndices);
    EXPECT_EQ(a.frameStamp, 9u);
    EXPECT_EQ(b.frameStamp, 0u);

    // Made anew, the old buffer is freed first: only one is alive.
    const uint32_t first = core.IndexBuffer();
    ASSERT_TRUE(core.RecreateIndexBuffer(&gl, true, true));
    EXPECT_NE(core.IndexBuffer(), first);
    // Freed while the backend is still attached, since TearDown takes it away.
    core.FreeIndexBuffer();
}

TEST_F(ExplorerDrawPlanTest, LayoutPlanIsTheExplorersAboutItsCameraCentre) {
    gl.vertexBuffers = true;
    ASSERT_TRUE(core.RecreateIndexBuffer(&gl, true, true));
    a.x0 = 2.0f, a.y0 = -1.0f, a.mesh.buffer = 5, a.patchMask = ExplorerTile::kWholeTile;
    // The bits of 0x106 are 1, 2 and 8, three separate patches, so the comparison covers several
    // ranges and not just a whole tile.
    c.x0 = -0.5f, c.y0 = 0.25f, c.mesh.buffer = 6, c.patchMask = 0x106;
    a.flags = c.flags = ExplorerTile::kHasMesh;
    core.drawList = {&a, &b, &c};
    const ExplorerDrawPlan explorer = PlanExplorerTileDraws(core, 3);
    // The centre is subtracted from the tile origins: a at (2, -1) is drawn at (0.5, 1). Buffers,
    // ranges and order must match the explorer's plan.
    const ExplorerDrawPlan layout = PlanExplorerTileDraws(core, 4, 1.5f, -2.0f);
    EXPECT_EQ(a.frameStamp, 4u);
    EXPECT_EQ(layout.indexBuffer, explorer.indexBuffer);
    EXPECT_EQ(layout.indexMemory, explorer.indexMemory);
    ASSERT_EQ(layout.tiles.size(), explorer.tiles.size());
    ASSERT_EQ(layout.tiles.size(), 2u);
    for (size_t i = 0; i < layout.tiles.size(); ++i) {
        const ExplorerTileDraw& l = layout.tiles[i];
        const ExplorerTileDraw& e = explorer.tiles[i];
        EXPECT_EQ(l.buffer, e.buffer);
        EXPECT_EQ(l.memory, e.memory);
        EXPECT_FLOAT_EQ(l.x0, e.x0 - 1.5f);
        EXPECT_FLOAT_EQ(l.y0, e.y0 + 2.0f);
        ASSERT_EQ(l.ranges.size(), e.ranges.size());
        for (size_t k = 0; k < l.ranges.size(); ++k) {
            EXPECT_EQ(l.ranges[k].count, e.ranges[k].count);
            EXPECT_EQ(l.ranges[k].offset, e.ranges[k].offset);
        }
    }
    EXPECT_EQ(layout.tiles[0].ranges.size(), 3u);   // patches 1, 2 and 8 of c
    core.FreeIndexBuffer();
}

// A parent tile drawn in eight patches beside its child 4, drawn whole, both meshed from one
// surface with detail finer than the parent's cells: along the child's border the two levels
// meet at T-junctions, the edges at other heights between their shared vertices. Rays aimed
// through the gap between the two edges, from either side, must meet a drawn face turned
// towards them before they pass it, or the sky and the ground would show there.
class ExplorerCrackTest : public apptest::DocFixture {
protected:
    struct Triangle {
        float p[3][3];
    };
    void SetUp() override {
        DocFixture::SetUp();
        parent.x0 = parent.y0 = 0.0f;
        parent.x1 = parent.y1 = 96.0f;
        parent.Subdivide();
        // Children 0, 1 and 3 take part only through their packets: the draw list holds just the
        // parent and child 4.
        for (ExplorerTile* t : {&parent, parent.children[0], parent.children[1], parent.children[3], Child()}) Give(*t);
    }
    void TearDown() override {
        core.drawList.clear();
        // Meshes are freed through the core before the tiles are deleted, and the pointers are
        // nulled so that nothing reaches a deleted child through the parent.
        core.FreeMesh(&parent);
        for (ExplorerTile*& c : parent.children) {
            core.FreeMesh(c);
            delete c;
            c = nullptr;
        }
        parent.packet = nullptr;
        core.FreeIndexBuffer();
        DocFixture::TearDown();
    }
    ExplorerTile* Child() { return parent.children[4]; }
    // A wave is about 2.7 units long in x, against cells of 1 unit in the parent and a third in
    // the child. Straight edges between samples therefore differ visibly between the two levels.
    static float Surface(float x, float y) { return 0.5f + 0.3f * std::sin(2.3f * x) * std::cos(1.9f * y); }
    static void Give(ExplorerTile& t) {
        const float cell = (t.x1 - t.x0) / 96.0f;
        // The field has a border: index 1 lies on the tile's edge, and index 0 one cell outside
        // it.
        t.packet = ExplorerTileField(t, 4.0f, [&](int c, int r) {
            return Surface(t.x0 + float(c - 1) * cell, t.y0 + float(r - 1) * cell);
        });
        t.flags = ExplorerTile::kHasPacket;
    }
    // The triangles the plan draws near the child's border, in world coordinates.
    std::vector<Triangle> DrawnTriangles(const ExplorerDrawPlan& plan) {
        std::vector<Triangle> out;
        for (const ExplorerTileDraw& d : plan.tiles) {
            // No backend is attached, so the plan hands out vertices and indices in memory, which
            // the test can read back.
            const auto* v = static_cast<const ExplorerVertex*>(d.memory);
            for (const std::vector<ExplorerTileDraw::Range>* list : {&d.ranges, &d.skirts})
                for (const ExplorerTileDraw::Range& r : *list) {
                    // Offsets are in bytes and the indices are 16 bits wide, hence the division by
                    // 2.
                    const uint16_t* idx = static_cast<const uint16_t*>(plan.indexMemory) + r.offset / 2;
                    for (int k = 0; k + 2 < r.count; k += 3) {
                        Triangle t;
                        for (int c = 0; c < 3; ++c) {
                            const float* p = v[idx[k + c]].position;
                            // Vertices are relative to their tile's origin in x and y; the height
                            // is already the world's.
                            t.p[c][0] = p[0] + d.x0, t.p[c][1] = p[1] + d.y0, t.p[c][2] = p[2];
                        }
                        // Only what lies near the child's border can meet the rays.
                        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
                        for (const auto& p : t.p)
                            for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
                        // The child covers 32 .. 64. The band reaches 4 units to either side of
                        // its border, which holds the rays, as they start 3 units from their
                        // target.
                        const bool nearBox = lo[0] <= 68 && hi[0] >= 28 && lo[1] <= 68 && hi[1] >= 28;
                        const bool inside = lo[0] >= 36 && hi[0] <= 60 && lo[1] >= 36 && hi[1] <= 60;
                        if (nearBox && !inside) out.push_back(t);
                    }
                }
        }
        return out;
    }
    // How far along the ray (unit direction) the first face turned towards it lies; infinity
    // when none.
    static float FirstHit(const std::vector<Triangle>& tris, const float o[3], const float d[3]) {
        float first = INFINITY;
        for (const Triangle& t : tris) {
            float e1[3], e2[3], s[3];
            for (int k = 0; k < 3; ++k) e1[k] = t.p[1][k] - t.p[0][k], e2[k] = t.p[2][k] - t.p[0][k], s[k] = o[k] - t.p[0][k];
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // Also guards the divisions below: det is the negative of this product, so it is above
            // 0 for the faces that remain.
            if (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] >= 0.0f) continue;   // culled
            const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
            const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
            const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
            // u and w are the hit's weights on the two edges. A weight below 0 or a sum above 1
            // lies outside the triangle.
            if (u < 0.0f || u > 1.0f) continue;
            const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
            const float w = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
            if (w < 0.0f || u + w > 1.0f) continue;
            const float at = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
            // Hits at the very start of the ray, or behind it, do not count.
            if (at > 1e-4f) first = std::min(first, at);
        }
        return first;
    }
    // The height of a tile's mesh along its grid line `line` (a row, or with `columns` a
    // column) at world coordinate `s` along it.
    static float EdgeHeight(const ExplorerTile& t, bool columns, int line, float s) {
        const ExplorerVertex* v = ExplorerCore::MeshVertices(&t);
        const float f = (s - (columns ? t.y0 : t.x0)) / ((t.x1 - t.x0) / 96.0f);
        // Held at 95 so that a + 1 stays on the last of the 97 vertices even when s lies exactly
        // on the far edge.
        const int a = std::clamp(int(f), 0, 95);
        // Vertices are stored by rows of 97, so a column is read with a stride of 97 and a row
        // with a stride of 1.
        auto z = [&](int k) { return v[columns ? k * 97 + line : line * 97 + k].position[2]; };
        return z(a) + (z(a + 1) - z(a)) * (f - float(a));
    }

    ExplorerCore core;
    ExplorerTile parent;
    std::vector<uint32_t> ramp = std::vector<uint32_t>(DisplaySettings::kRampEntries, 0x808080u);
};

TEST_F(ExplorerCrackTest, RaysThroughTheGapsBetweenTwoLevelsMeetASkirtInBothBuilders) {
    DisplaySettings display;
    display.ramp = ramp.data();
    ASSERT_TRUE(core.CreateIndexBuffer());
    ASSERT_TRUE(core.BuildPlainMesh(&parent, display));
    // Patch 4 is left out because the child covers that ninth of the parent.
    parent.patchMask = ExplorerTile::kWholeTile & ~(1 << 4);
    Child()->patchMask = ExplorerTile::kWholeTile;
    for (bool seamFixed : {false, true}) {
        SCOPED_TRACE(seamFixed ? "seam-fixed child" : "plain child");
        // Cleared so that the second round's build does not start from a child already marked as
        // fixed.
        Child()->flags &= ~ExplorerTile::kSeamFixed;
        ASSERT_TRUE(seamFixed ? core.BuildSeamFixedMesh(Child(), display) : core.BuildPlainMesh(Child(), display));
        core.drawList = {&parent, Child()};
        const std::vector<Triangle> tris = DrawnTriangles(PlanExplorerTileDraws(core, 1));
        int gaps = 0, rays = 0, seen = 0;
        // The child's four sides: its grid line, the parent's, the fixed coordinate, and the
        // outward direction (+1: towards higher x or y).
        struct Side {
            bool columns;
            int childLine, parentLine;
            float at;
        };
        for (const Side& side : {Side{true, 0, 32, 32.0f}, Side{true, 96, 64, 64.0f}, Side{false, 0, 32, 32.0f},
                                 Side{false, 96, 64, 64.0f}}) {
            // Starts a little off the corner, and gives about 290 samples a side.
            for (float s = 32.013f; s < 64.0f; s += 0.11f) {
                const float fine = EdgeHeight(*Child(), side.columns, side.childLine, s);
                const float coarse = EdgeHeight(parent, side.columns, side.parentLine, s);
                // Where the edges nearly coincide, a ray at the middle would pass too close to
                // them to tell a gap from rounding.
                if (std::abs(fine - coarse) < 0.02f) continue;
                ++gaps;
                const float target[3] = {side.columns ? side.at : s, side.columns ? s : side.at, 0.5f * (fine + coarse)};
                for (float toward : {1.0f, -1.0f}) {
                    float d[3] = {side.columns ? toward : 0.3f, side.columns ? 0.3f : toward, -0.25f};
                    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    for (float& c : d) c /= len;
                    // The start is 3 units back along a unit direction, so the ray crosses the gap
                    // at distance 3 exactly.
                    const float o[3] = {target[0] - 3.0f * d[0], target[1] - 3.0f * d[1], target[2] - 3.0f * d[2]};
                    // Only from where a viewer can be: above the drawn surface.
                    const float high[3] = {o[0], o[1], 100.0f}, down[3] = {0.0f, 0.0f, -1.0f};
                    // 100 minus the hit's distance is the surface height below the start. Starts
                    // under it are left out; where nothing lies below, the result is minus
                    // infinity and the ray is kept.
                    if (o[2] < high[2] - FirstHit(tris, high, down)) continue;
                    ++rays;
                    // A first hit beyond the gap, or none at all (infinity), means the ray slipped
                    // between the two edges.
                    if (FirstHit(tris, o, d) > 3.001f) ++seen;
                }
            }
        }
        // Without enough gaps the loop would test nothing and the final check would pass by
        // itself.
        EXPECT_GT(gaps, 100) << "the fixture's levels must disagree along the border";
        // Two directions are tried at each gap, so more rays than gaps means that the check of the
        // start height did not discard half of them.
        EXPECT_GT(rays, gaps);
        EXPECT_EQ(seen, 0) << "rays through the gaps between the levels, of " << rays;
    }
}

class RecordingCanvas : public ExplorerDebugCanvas {
public:
    void Quad(float x0, float, float x1, float, uint32_t colour) override {
        // The colour is logged in decimal, so 0x123456 appears as 1193046.
        calls.push_back("quad " + std::to_string(colour));
        width = x1 - x0;
    }
    void Outline(float, float, float, float) override { calls.push_back("outline"); }
    void Label(float x, float y, const std::string& text) override {
        calls.push_back("label " + text);
        at[0] = x, at[1] = y;
    }
    std::vector<std::string> calls;
    float width = 0, at[2] = {0, 0};
};

TEST(ExplorerTileDebug, QuadOutlineAndLabel) {
    ExplorerTile t;
    t.x0 = 1, t.y0 = 2, t.x1 = 4, t.y1 = 8;
    t.debugColour = 0x123456;
    t.frameStamp = 17;
    t.flags = ExplorerTile::kHasMesh | ExplorerTile::kHasPacket;
    t.patchMask = 511;
    RecordingCanvas canvas;
    t.DrawDebug(canvas);
    // The label gives the frame stamp, the flags and the patch mask; the mesh and packet flags
    // together make 12.
    EXPECT_EQ(canvas.calls, (std::vector<std::string>{"quad 1193046", "outline", "label 17 : 12 : 511"}));
    EXPECT_FLOAT_EQ(canvas.width, 3.0f);
    // The label stands at the tile's centre: (1 + 4) / 2 = 2.5 and (2 + 8) / 2 = 5.
    EXPECT_FLOAT_EQ(canvas.at[0], 2.5f);
    EXPECT_FLOAT_EQ(canvas.at[1], 5.0f);
}

} // namespace
