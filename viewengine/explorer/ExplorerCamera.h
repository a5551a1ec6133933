#pragma once
// The explorer's camera without a window: its state, the five navigation modes with their
// ground clearances, the mouse drags and the per-tick step of each mode, the wheel and space.
// The ground comes through a callback (the tile engine's elevation query in the program);
// the keys come in as state sampled by the view's timer.
#include <functional>

namespace Tellurix {

struct ExplorerCameraKeys {
    bool up = false, down = false, left = false, right = false;
    bool shift = false, ctrl = false;
    bool rightButton = false;   // held: walking goes forward
};

// Shared by every view's driving and hovercraft steps, and kept across mode changes.
struct ExplorerVehicleState {
    float turnRate = 0.0f;
    float rollRate = 0.0f;
    bool onGround = true;
    float previousAltitude = 0.0f;
    bool previousTaken = false;   // the previous altitude is taken at the first tick
};
ExplorerVehicleState& SharedVehicleState();

class ExplorerCamera {
public:
    enum Mode { kFlying = 0, kWalking = 1, kDriving = 2, kHovercraft = 3, kLayoutNavigation = 4 };
    static constexpr float kSpeedUnit = 0.01f;
    static constexpr float kFlyingSpeedLimit = 0.0575f;
    static constexpr float kGravity = 0.000125f;

    // Sets the mode and its clearance.
    void SetMode(int newMode);
    static float ClearanceOf(int mode);
    // 0.75 sqrt(z² + 1594.6 z) of the altitude above min(0, base elevation), at least 0: the
    // horizon distance, finite wherever the floors keep the eye above a base below 0.
    float ViewDistance() const;

    // One timer tick of the current mode.
    void StepCamera(const ExplorerCameraKeys& keys);
    // A pointer move to (px, py) in a client area of w x h pixels with these buttons held.
    void DragCamera(bool leftButton, bool rightButton, int px, int py, int w, int h);
    void PressLeftButton(int px, int py, int w, int h);
    void PressRightButton() { tracked = false; }
    void Wheel(int notches);
    void Space();
    // The point of the plane z = 0 seen through the pixel.
    void ScreenToGround(int px, int py, int w, int h, float out[2]) const;
    // The point of the plane z = 0 the view centre meets; a look above kSteepestLook (towards
    // the horizon or the sky) counts as that look. LookAt is its inverse: the eye keeps its
    // altitude, heading and pitch and moves so that its view centre meets (px, py).
    static constexpr float kSteepestLook = 75.0f;
    void LookPoint(float out[2]) const;
    void LookAt(float px, float py);

    // State (world units, degrees).
    float x = 0.5f, y = -1.0f, z = 1.0f;
    float heading = 0.0f;   // 0 along +y, 90 along +x
    float pitch = 75.0f;    // 0 straight down, 90 level, 180 up
    float roll = 0.0f;
    float speed = 0.0f;
    float verticalVelocity = 0.0f;
    float clearance = 0.00375f;
    int mode = kLayoutNavigation;
    bool moved = false;
    // Preferences and world values the view hands in.
    bool invertMouseX = false;
    bool invertMouseY = false;
    float baseElevation = 0.0f;   // the active area's height offset
    bool waterOn = false;
    float waterFloor = 0.0f;      // water level x the world's height scale
    // Elevation at a world point (0 where nothing is built); none: 0 everywhere.
    std::function<float(float, float)> elevationAt;

    // Mouse tracking.
    int lastX = 0, lastY = 0;
    bool tracked = false;
    float previousDx = 0.0f;
    float anchor[2] = {0.0f, 0.0f};

private:
    float LookAhead() const;
    float Ground(float px, float py) const { return elevationAt ? elevationAt(px, py) : 0.0f; }
    void StepFlying(const ExplorerCameraKeys& keys);
    void StepWalking(const ExplorerCameraKeys& keys);
    void StepVehicle(const ExplorerCameraKeys& keys);
};

} // namespace Tellurix
