// The explorer camera: the flying speed limit and space, walking at the clearance over a
// slope, driving without reversing and falling off a cliff, the layout navigation's pitch
// limit and ground floor, the inverted mouse, and the view distance over a base below 0.
#include <gtest/gtest.h>

#include <cmath>

#include "viewengine/explorer/ExplorerCamera.h"

using namespace Tellurix;

namespace {

// Drives a bare camera through key ticks, drags and wheel steps and checks its public fields after
// them; no view or OpenGL context is involved. Terrain comes from a lambda put in elevationAt, so
// expected heights can be worked out by hand. The on-ground state lives outside the camera in
// SharedVehicleState, so SetUp resets it before a test; otherwise the airborne state the cliff
// test reaches could carry over into the next one.
class ExplorerCameraTest : public ::testing::Test {
protected:
    void SetUp() override { SharedVehicleState() = ExplorerVehicleState{}; }
    void Ticks(int n, const ExplorerCameraKeys& keys) {
        for (int i = 0; i < n; ++i) camera.StepCamera(keys);
    }
    ExplorerCamera camera;
};

} // namespace

// The limit divided by the ticks gives the gain per tick: 0.0575 / 46 = 0.00125. The other 54
// ticks of the loop must add nothing.
TEST_F(ExplorerCameraTest, FlyingReachesTheSpeedLimitIn46TicksAndSpaceStops) {
    camera.SetMode(ExplorerCamera::kFlying);
    camera.z = 0.5f;
    ExplorerCameraKeys up;
    up.up = true;
    float highest = 0.0f;
    for (int i = 1; i <= 100; ++i) {
        camera.StepCamera(up);
        highest = std::max(highest, camera.speed);
        if (i == 46) {
            EXPECT_NEAR(camera.speed, 0.0575f, 1e-6f);
        }
    }
    EXPECT_FLOAT_EQ(camera.speed, 0.0575f);
    // The highest value is tracked on every tick, so an overshoot that is clamped a tick later
    // still fails.
    EXPECT_LE(highest, 0.0575f);
    Ticks(3, ExplorerCameraKeys{});
    EXPECT_FLOAT_EQ(camera.speed, 0.0575f);   // released: the speed stays
    camera.Space();
    EXPECT_EQ(camera.speed, 0.0f);
    // Two wheel steps from standstill give 0.005, so a step is worth 0.0025.
    camera.Wheel(2);
    EXPECT_FLOAT_EQ(camera.speed, 0.005f);
}

TEST_F(ExplorerCameraTest, WalkingKeepsTheEyeExactlyAtTheClearanceOverASlope) {
    auto ground = [](float x, float y) { return 0.1f * x + 0.05f * y + 0.2f; };
    camera.elevationAt = ground;
    camera.SetMode(ExplorerCamera::kWalking);
    camera.heading = 30.0f;
    ExplorerCameraKeys keys;
    keys.up = true;
    for (int i = 0; i < 40; ++i) {
        keys.left = i % 3 == 0;
        camera.StepCamera(keys);
        // Exact equality holds only if the height is sampled at the position after the move; a
        // sample taken before it would be off by the slope.
        EXPECT_EQ(camera.z, ground(camera.x, camera.y) + 0.000375f) << "tick " << i;
    }
}

TEST_F(ExplorerCameraTest, DrivingNeverReversesAndFallsOffACliffNoseDown) {
    camera.SetMode(ExplorerCamera::kDriving);
    // The cliff edge is y = 0: ground 0.5 south of it, 0 from there north.
    camera.elevationAt = [](float, float y) { return y < 0.0f ? 0.5f : 0.0f; };
    camera.x = 0.0f;
    camera.y = -0.05f;
    camera.z = 0.5f + camera.clearance;
    camera.pitch = 90.0f;
    ExplorerCameraKeys down;
    down.down = true;
    for (int i = 0; i < 20; ++i) {
        camera.StepCamera(down);
        EXPECT_GE(camera.speed, 0.0f);
    }
    // Drive north over the edge.
    ExplorerCameraKeys go;
    go.up = true;
    go.shift = true;
    int ticks = 0;
    // The tick cap ends the loop when the car never leaves the ground; the assertion below then
    // fails instead of the test hanging.
    while (SharedVehicleState().onGround && ticks < 500) {
        camera.StepCamera(go);
        ++ticks;
    }
    ASSERT_FALSE(SharedVehicleState().onGround);
    ASSERT_GT(camera.y, 0.0f);
    float previous = camera.verticalVelocity;
    const float pitchAtEdge = camera.pitch;
    // Stops 0.01 above the resting height, before the landing can disturb the fall.
    for (int i = 0; i < 10 && camera.z > camera.clearance + 0.01f; ++i) {
        camera.StepCamera(ExplorerCameraKeys{});
        // A tick that lands is skipped, since gravity's fixed step of -0.000125 holds only in the
        // air.
        if (!SharedVehicleState().onGround) {
            EXPECT_NEAR(camera.verticalVelocity - previous, -0.000125f, 1e-7f);
        }
        previous = camera.verticalVelocity;
    }
    EXPECT_LT(camera.pitch, 90.0f);
    EXPECT_LT(camera.pitch, pitchAtEdge);
}

TEST_F(ExplorerCameraTest, LayoutNavigationLimitsThePitchAndStaysAboveTheGround) {
    camera.elevationAt = [](float, float) { return 0.3f; };
    ASSERT_EQ(camera.mode, ExplorerCamera::kLayoutNavigation);
    camera.DragCamera(true, true, 400, 300, 800, 600);   // starts tracking
    for (int py = 300; py > -2000; py -= 100) camera.DragCamera(true, true, 400, py, 800, 600);
    EXPECT_LE(camera.pitch, 75.0f);
    for (int py = 300; py < 5000; py += 200) {
        camera.DragCamera(false, true, 400, py, 800, 600);
        EXPECT_GE(camera.z, 0.3f + 0.00375f);
    }
    // The long drag must end resting on the floor, 0.30375, not merely above it.
    EXPECT_FLOAT_EQ(camera.z, 0.3f + 0.00375f);
    // A left drag moves the grabbed ground point with the pointer.
    camera.z = 1.0f;
    camera.pitch = 45.0f;
    camera.PressLeftButton(400, 300, 800, 600);
    const float before[2] = {camera.x, camera.y};
    camera.DragCamera(true, false, 400, 350, 800, 600);
    EXPECT_NE(camera.y, before[1]);
}

TEST_F(ExplorerCameraTest, InvertedMouseYLowersThePitchWhenTheMouseMovesUp) {
    camera.SetMode(ExplorerCamera::kWalking);
    camera.pitch = 90.0f;
    camera.DragCamera(true, false, 100, 100, 800, 600);
    camera.DragCamera(true, false, 100, 60, 800, 600);
    EXPECT_GT(camera.pitch, 90.0f);
    camera.invertMouseY = true;
    // Tracking continues from y = 60, so the next drag is again 40 pixels up and only the sign
    // differs.
    camera.pitch = 90.0f;
    camera.DragCamera(true, false, 100, 20, 800, 600);
    EXPECT_LT(camera.pitch, 90.0f);
}

TEST_F(ExplorerCameraTest, TheViewDistanceStaysFiniteOverABaseBelowZero) {
    camera.z = 0.01f;
    EXPECT_NEAR(camera.ViewDistance(), 2.9949f, 1e-4f);
    camera.baseElevation = -1.0f;
    // Again 0.01 above the base, so the distance matches the first case.
    camera.z = -0.99f;
    EXPECT_NEAR(camera.ViewDistance(), 2.9949f, 1e-3f);
    camera.baseElevation = 0.5f;   // a base above 0 changes nothing
    camera.z = 0.01f;
    EXPECT_NEAR(camera.ViewDistance(), 2.9949f, 1e-4f);
    // Far below the ground the result must be exactly 0, which a NaN would fail.
    camera.z = -3.0f;
    EXPECT_EQ(camera.ViewDistance(), 0.0f);
}
