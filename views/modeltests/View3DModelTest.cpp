// The 3D view's model: the camera's limits, the wheel in both modes, the camera commands, the
// perspective figures, the hint table for a visible and a hidden view and the right click.
#include <gtest/gtest.h>

#include "app/tests/AppTestSupport.h"
#include "core/tests/FilledField.h"
#include "views/model/View3DModel.h"

using namespace Tellurix;

namespace {

// Stands in for a built device: no build runs, and the test puts the packets into results itself.
// Result set 0 gives slot 0 and other numbers give slot 1, so two different fields show which set
// the model asked for.
class View3DTestDevice : public Device {
public:
    View3DTestDevice() { SetIdentity("TV3D", &Create, &Destroy); }
    static Device* Create() { return new View3DTestDevice(); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "3D view test"; }
    const char* GetTypeName() const override { return "3D view test"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    PacketRef GetPreviewPacket(int resultSet) override { return results[resultSet == 0 ? 0 : 1]; }
    PacketRef results[2];
};

class View3DModelTest : public apptest::DocFixture {
protected:
    // The base fixture comes first because the model is built on its document. Both callbacks only
    // record their calls, so the tests count packets and repaints without a window. setPacket
    // returns true just for a packet that is not null.
    void SetUp() override {
        DocFixture::SetUp();
        model = std::make_unique<View3DModel>(*doc);
        model->initialised = true;
        model->visible = true;
        model->setPacket = [this](PacketRef p) {
            packets.push_back(p);
            return bool(p);
        };
        model->repaint = [this](bool now) { repaints.push_back(now); };
    }
    // The model goes before the document it was built on. The device is a fixture member and the
    // document holds a plain pointer to it, so the selection is cleared and the packet handles are
    // dropped before the base takes the document down.
    void TearDown() override {
        model.reset();
        packets.clear();
        doc->SetSelectedDeviceForTest(nullptr);
        device.results[0] = device.results[1] = nullptr;
        DocFixture::TearDown();
    }
    std::unique_ptr<View3DModel> model;
    std::vector<PacketRef> packets;
    std::vector<bool> repaints;
    View3DTestDevice device;
};

// The drags pass mouse positions, not steps: each move counts from the one before it. The huge
// moves check both ends of a range, pitch 0 to 160 and distance from 0 upwards.
TEST_F(View3DModelTest, PitchAndDistanceStayInRangeHoweverFarTheMouseGoes) {
    model->LeftPress(0, 0);
    model->LeftDrag(0, -100000);   // up: pitch grows
    EXPECT_FLOAT_EQ(model->camera.pitch, 160.0f);
    model->LeftDrag(0, 100000);
    EXPECT_FLOAT_EQ(model->camera.pitch, 0.0f);
    // Same height as the move before, so only the 40 pixels sideways count and the pitch stays at
    // 0.
    model->LeftDrag(40, 100000);
    EXPECT_FLOAT_EQ(model->camera.heading, 9.0f);   // 40 × 0.225

    // The invert preferences turn the left drag only.
    doc->prefs.invertMouseX = doc->prefs.invertMouseY = true;
    model->LeftPress(0, 0);
    // With both axes inverted, 40 to the left adds 9 to the heading of 9, and 40 down raises the
    // pitch from 0 to 9.
    model->LeftDrag(-40, 40);
    EXPECT_FLOAT_EQ(model->camera.heading, 18.0f);
    EXPECT_FLOAT_EQ(model->camera.pitch, 9.0f);

    // The first right move only tracks; then the distance follows dy, never below 0.
    model->RightPress(0, 0);
    EXPECT_FALSE(model->RightDrag(0, 10));
    EXPECT_FLOAT_EQ(model->camera.distance, 3.0f);
    // Counts from the tracked 10: 110 - 10 = 100 pixels, × 0.0225 = 2.25, so the distance goes
    // from 3 to 5.25. The invert preferences are still on here and change nothing.
    model->RightDrag(0, 110);
    EXPECT_FLOAT_EQ(model->camera.distance, 3.0f + 100 * 0.0225f);
    model->RightDrag(0, -100000);
    EXPECT_FLOAT_EQ(model->camera.distance, 0.0f);
    // A thousand notches towards the scene at distance 0 must not push the distance below 0.
    model->Wheel(120 * 1000);
    EXPECT_FLOAT_EQ(model->camera.distance, 0.0f);
    EXPECT_FALSE(model->RightRelease());   // a drag does not switch views

    model->RightPress(5, 5);
    EXPECT_TRUE(model->RightRelease());   // a click does
}

// One notch is 120. In orbit it takes 0.15 off the distance; in free mode it moves the pan by
// panStep along the heading and leaves the distance at the 2.85 that the orbit step gave.
TEST_F(View3DModelTest, TheWheelZoomsInOrbitAndWalksInFreeMode) {
    model->Wheel(120);
    EXPECT_FLOAT_EQ(model->camera.distance, 3.0f - 0.15f);
    model->Character('m');
    ASSERT_EQ(model->camera.mode, View3DCamera::kFree);
    model->panStep = 0.5f;
    model->camera.heading = 0.0f;   // a = 90 degrees: along -y
    model->Wheel(120);
    EXPECT_NEAR(model->camera.panX, 0.0f, 1e-6f);
    EXPECT_NEAR(model->camera.panY, -0.5f, 1e-6f);
    // Two notches backwards still move one panStep of 0.5, which brings panY from -0.5 back to 0.
    model->Wheel(-240);   // backwards: one step, whatever the turn
    EXPECT_NEAR(model->camera.panY, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(model->camera.distance, 2.85f);
}

// Each row starts from the same odd camera values, so a 10, 20, 7, 8 or 2.5 in the expected column
// means that the command left this value alone.
TEST_F(View3DModelTest, CameraCommandsSetTheirValues) {
    struct Case {
        int startMode, command;
        View3DCamera expected;
    };
    // 32805 and 32806 go to orbit and free mode and do nothing when that mode is already on. 32808
    // keeps the mode and sets its starting values. In orbit it also turns the third value from 7
    // to 0, while the fourth keeps its 8.
    const Case cases[] = {
        {View3DCamera::kFree, 32805, {-45, 45, 7, 8, 1.8f, View3DCamera::kOrbit}},
        {View3DCamera::kOrbit, 32805, {10, 20, 7, 8, 2.5f, View3DCamera::kOrbit}},   // already orbiting
        {View3DCamera::kOrbit, 32806, {-45, 55, -1, 1, 1.0f, View3DCamera::kFree}},
        {View3DCamera::kFree, 32806, {10, 20, 7, 8, 2.5f, View3DCamera::kFree}},
        {View3DCamera::kOrbit, 32808, {-45, 45, 0, 8, 1.8f, View3DCamera::kOrbit}},
        {View3DCamera::kFree, 32808, {-45, 55, -1, 1, 1.0f, View3DCamera::kFree}},
    };
    for (const Case& c : cases) {
        model->camera = {10, 20, 7, 8, 2.5f, c.startMode};
        model->Command(c.command);
        const View3DCamera& got = model->camera;
        SCOPED_TRACE(testing::Message() << "command " << c.command << " from mode " << c.startMode);
        EXPECT_FLOAT_EQ(got.heading, c.expected.heading);
        EXPECT_FLOAT_EQ(got.pitch, c.expected.pitch);
        EXPECT_FLOAT_EQ(got.panX, c.expected.panX);
        EXPECT_FLOAT_EQ(got.panY, c.expected.panY);
        EXPECT_FLOAT_EQ(got.distance, c.expected.distance);
        EXPECT_EQ(got.mode, c.expected.mode);
    }
    // The toggles and their check marks.
    const bool detail = doc->prefs.useDetailtex;
    model->Command(32841);
    EXPECT_EQ(model->CommandChecked(32841), !detail);
    EXPECT_FALSE(model->CommandChecked(32894));
    model->Command(32894);
    EXPECT_TRUE(model->CommandChecked(32894));
}

// The near plane is distance × 0.0625 + 0.00325, here 0.12825. The far plane adds the length of
// (panX, panY, distance), the area's diagonal and 4: 2 + 5 + 4 = 11, then 7 + 5 + 4 = 16 once the
// pan is set.
TEST_F(View3DModelTest, PerspectiveFollowsDistancePanAndArea) {
    WorldArea area;
    area.SetExtents(0, 0, 3, 4);   // diagonal 5
    model->camera.distance = 2.0f;
    model->camera.panX = 0.0f;
    model->camera.panY = 0.0f;
    View3DPerspective p = model->Perspective(area);
    EXPECT_DOUBLE_EQ(p.zNear, 2.0 * 0.0625 + 0.00325);
    EXPECT_NEAR(p.zFar, 2.0 + 5.0 + 4.0, 1e-6);
    EXPECT_DOUBLE_EQ(p.fovY, 35.0);
    model->camera.panX = 6.0f;
    model->camera.panY = 3.0f;   // |(6, 3, 2)| = 7
    EXPECT_NEAR(model->Perspective(area).zFar, 7.0 + 5.0 + 4.0, 1e-6);

    // Orbit: back by the distance first; free: the distance is the last translation's height.
    const auto orbit = model->ModelView(area);
    ASSERT_EQ(orbit.size(), 4u);
    EXPECT_EQ(orbit[0].kind, ModelViewStep::Translate);
    EXPECT_FLOAT_EQ(orbit[0].z, -2.0f);
    model->camera.mode = View3DCamera::kFree;
    const auto free = model->ModelView(area);
    ASSERT_EQ(free.size(), 3u);
    EXPECT_EQ(free[0].kind, ModelViewStep::Rotate);
    EXPECT_FLOAT_EQ(free[2].z, -2.0f);
}

// Runs each hint against a view whose device has both results, and counts the calls to setPacket
// and repaint. A packet call and a repaint are separate: BuildDone hands over a packet without
// asking for a repaint.
TEST_F(View3DModelTest, HintsOfAVisibleAndAHiddenView) {
    device.results[0] = coretest::FilledField(8, 8, 0.25f);
    device.results[1] = coretest::FilledField(8, 8, 0.75f);
    doc->SetSelectedDeviceForTest(&device);
    struct Case {
        ViewHint hint;
        bool visible;
        int packets;          // setPacket calls
        bool lastHasPacket;   // of the last call
        int repaints;
    };
    // Loading a world sets a null packet and repaints even when hidden, and the extent is
    // repainted hidden too. A hidden view takes no packet for a selection, a finished build or a
    // device change, but it does for changed output, the colour table and the preview lock. Hint
    // 33 stands for one that the model ignores.
    const Case cases[] = {
        {ViewHint::WorldLoaded, true, 1, false, 1},  {ViewHint::WorldLoaded, false, 1, false, 1},
        {ViewHint::ExtentChanged, true, 0, false, 1}, {ViewHint::ExtentChanged, false, 0, false, 1},
        {ViewHint::LightDragged, true, 0, false, 1},  {ViewHint::LightChanged, false, 0, false, 1},
        {ViewHint::WaterChanged, true, 0, false, 1},  {ViewHint(33), true, 0, false, 0},
        {ViewHint(33), false, 0, false, 0},           {ViewHint::SelectionChanged, true, 1, true, 1},
        {ViewHint::SelectionChanged, false, 0, false, 0}, {ViewHint::BuildDone, true, 1, true, 0},
        {ViewHint::BuildDone, false, 0, false, 0},    {ViewHint::PreviewsRestarted, true, 1, true, 1},
        {ViewHint::PreviewLockChanged, false, 1, false, 0}, {ViewHint::DeviceChanged, true, 1, true, 1},
        {ViewHint::DeviceChanged, false, 0, false, 0}, {ViewHint::DeviceOutputChanged, true, 1, true, 1},
        {ViewHint::DeviceOutputChanged, false, 1, false, 0}, {ViewHint::ColorTableChanged, true, 1, true, 1},
        {ViewHint::ColorTableChanged, false, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hint " << int(c.hint) << (c.visible ? " visible" : " hidden"));
        packets.clear();
        repaints.clear();
        model->visible = c.visible;
        // Set anew for each row, since a hint to a hidden view can clear it and the rows must not
        // depend on their order.
        model->packetRequested = true;
        model->OnUpdate(c.hint, nullptr);
        // Has to stop the test on a wrong count, because back() on an empty vector is undefined.
        ASSERT_EQ(int(packets.size()), c.packets);
        if (c.packets) {
            EXPECT_EQ(bool(packets.back()), c.lastHasPacket);
        }
        EXPECT_EQ(int(repaints.size()), c.repaints);
    }
    // The full build's packet first, the preview build's for a device change.
    packets.clear();
    // The table's last row left the view hidden, and a hidden view takes no packet for these two
    // hints.
    model->visible = true;
    model->OnUpdate(ViewHint::SelectionChanged, nullptr);
    model->OnUpdate(ViewHint::DeviceChanged, nullptr);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], device.results[0]);
    EXPECT_EQ(packets[1], device.results[1]);
    // Nothing before the initial update.
    packets.clear();
    // WorldLoaded is the strict choice here, as the table shows it setting a packet for visible
    // and hidden views alike.
    model->initialised = false;
    model->OnUpdate(ViewHint::WorldLoaded, nullptr);
    EXPECT_TRUE(packets.empty());
}

// A hint to a hidden view leaves packetRequested false, and the next OnShow makes up for it with
// one request. A second OnShow finds the flag set and asks for nothing.
TEST_F(View3DModelTest, ShowingAsksForAPacketOnlyWhenNoneWasRequested) {
    device.results[0] = coretest::FilledField(8, 8, 0.25f);
    doc->SetSelectedDeviceForTest(&device);
    model->visible = false;
    model->OnUpdate(ViewHint::SelectionChanged, nullptr);
    EXPECT_FALSE(model->packetRequested);
    model->OnShow();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(model->packetRequested);
    model->OnShow();
    EXPECT_EQ(packets.size(), 1u);
    // A build that ended while the view was hidden is shown when the view is shown again.
    model->visible = false;
    // A new field, so that the last check tells the finished build's packet from the one shown
    // before.
    device.results[0] = coretest::FilledField(8, 8, 0.5f);
    model->OnUpdate(ViewHint::BuildDone, nullptr);
    EXPECT_EQ(packets.size(), 1u);
    model->OnShow();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets.back(), device.results[0]);
}

} // namespace

namespace {

// ActiveArea remembers the last area it read. The call before the hold is therefore needed: it
// stores the width of 2, which is returned while the world is already 5 wide, and 5 appears once
// the hold ends.
TEST_F(View3DModelTest, WhileAScriptHoldsTheWorldItsAreaIsNotRead) {
    doc->WorldForTest().fields.extents[0].x1 = doc->WorldForTest().fields.extents[0].x0 + 2.0f;
    const WorldArea before = model->ActiveArea();
    EXPECT_FLOAT_EQ(before.x1 - before.x0, 2.0f);
    doc->SetScriptHoldsWorld(true);
    doc->WorldForTest().fields.extents[0].x1 = doc->WorldForTest().fields.extents[0].x0 + 5.0f;
    EXPECT_FLOAT_EQ(model->ActiveArea().x1 - model->ActiveArea().x0, 2.0f);   // the last one read
    // Hints are handled meanwhile.
    device.results[0] = coretest::FilledField(8, 8, 0.25f);
    doc->SetSelectedDeviceForTest(&device);
    model->OnUpdate(ViewHint::SelectionChanged, nullptr);
    EXPECT_EQ(packets.size(), 1u);
    doc->SetScriptHoldsWorld(false);
    EXPECT_FLOAT_EQ(model->ActiveArea().x1 - model->ActiveArea().x0, 5.0f);
}

} // namespace
