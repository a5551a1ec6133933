/*
 * Moves an eye point over the ground from mouse drags and timer ticks. DragCamera and StepCamera
 * both branch on the mode and change the same position, angles and speed, so a speed set by
 * dragging is carried on by the next flying or vehicle tick. The button presses come before their
 * drags: the right one restarts tracking, the left one stores the grabbed ground point. Driving
 * and hovercraft also keep turn, roll and contact state outside the camera, shared by all cameras.
 */
#include "viewengine/explorer/ExplorerCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tellurix {

namespace {

float Radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

} // namespace

ExplorerVehicleState& SharedVehicleState() {
    static ExplorerVehicleState state;
    return state;
}

float ExplorerCamera::ClearanceOf(int m) {
    switch (m) {
    case kWalking: return 0.000375f;
    case kDriving: return 0.001185f;
    default: return 0.00375f;
    }
}

void ExplorerCamera::SetMode(int newMode) {
    // Out-of-range numbers land on the nearest mode, so 7 becomes 4. Position, angles and speed
    // carry over from the old mode.
    mode = std::clamp(newMode, 0, 4);
    clearance = ClearanceOf(mode);
}

float ExplorerCamera::ViewDistance() const {
    // Only a base below 0 adds height: z = 1 over a base of -0.5 counts as 1.5 and gives about
    // 36.7. The outer limit keeps the root's argument from going negative.
    const float h = std::max(0.0f, z - std::min(0.0f, baseElevation));
    return 0.75f * std::sqrt(h * h + 1594.6f * h);
}

void ExplorerCamera::Wheel(int notches) {
    speed += float(notches) * kSpeedUnit * 0.25f;
    moved = true;
}

void ExplorerCamera::Space() {
    speed = 0.0f;
    moved = true;
}

void ExplorerCamera::ScreenToGround(int px, int py, int w, int h, float out[2]) const {
    const float fw = float(std::max(w, 1)), fh = float(std::max(h, 1));
    // The window spans 35 degrees vertically around the pitch, so the top row looks 17.5 degrees
    // higher. The cap at 89 keeps the tangent finite when a pixel looks at or above the horizon.
    const float a = std::min(pitch - (float(py) - fh / 2.0f) / fh * 35.0f, 89.0f);
    const float g = std::tan(Radians(a)) * z;
    // The sideways offset is measured at the slant distance to the row's ground point. At pitch 45
    // and z = 1 the centre pixel gives g = 1 and l = 0, the point one unit ahead.
    const float l = std::sqrt(g * g + z * z) * std::tan(Radians((fw / fh) * 35.0f * (float(px) - fw / 2.0f) / fw));
    const float hd = Radians(heading);
    out[0] = x + std::cos(hd) * l + std::sin(hd) * g;
    out[1] = y - std::sin(hd) * l + std::cos(hd) * g;
}

float ExplorerCamera::LookAhead() const {
    // LookPoint and LookAt both use this distance, which makes them inverses. An eye at z = 1 with
    // pitch 75 looks about 3.73 ahead; an eye below 0 looks at the point beneath it.
    return std::max(z, 0.0f) * std::tan(Radians(std::clamp(pitch, 0.0f, kSteepestLook)));
}

void ExplorerCamera::LookPoint(float out[2]) const {
    const float d = LookAhead(), hd = Radians(heading);
    out[0] = x + std::sin(hd) * d;
    out[1] = y + std::cos(hd) * d;
}

void ExplorerCamera::LookAt(float px, float py) {
    const float d = LookAhead(), hd = Radians(heading);
    x = px - std::sin(hd) * d;
    y = py - std::cos(hd) * d;
}

void ExplorerCamera::PressLeftButton(int px, int py, int w, int h) {
    if (mode == kLayoutNavigation) ScreenToGround(px, py, w, h, anchor);
}

void ExplorerCamera::DragCamera(bool leftButton, bool rightButton, int px, int py, int w, int h) {
    if (!tracked) {
        // The first move after a right-button press only starts tracking.
        tracked = true;
        // Without this start position the first step would be measured from wherever an earlier
        // drag ended, and the view would jump.
        lastX = px;
        lastY = py;
        return;
    }
    // Eight pixels make one degree.
    float dx = float(px - lastX) * 0.125f, dy = float(py - lastY) * 0.125f;
    // The raw pixel step, which drives speed and altitude, is left out of the mouse inversion.
    const float ry = float(py - lastY);
    if (invertMouseX) dx = -dx;
    if (invertMouseY) dy = -dy;
    lastX = px;
    lastY = py;
    const bool both = leftButton && rightButton;
    switch (mode) {
    case kFlying:
        if (both) {
            speed += ry * -0.125f * kSpeedUnit;
        } else if (leftButton) {
            heading += dx;
            pitch = std::clamp(pitch - dy, 0.0f, 180.0f);
            // Banking follows the sum of the last two steps, which smooths it, and vanishes at
            // standstill.
            roll -= (previousDx + dx) * 8.0f * speed;
        } else if (rightButton) {
            // Only zero limits the altitude here; the ground and water floors follow in the next
            // flying tick.
            z = std::max(0.0f, z - ry * 0.0125f);
        }
        moved = true;
        break;
    case kWalking:
        if (leftButton) {
            heading += dx;
            pitch = std::clamp(pitch - dy, 0.0f, 180.0f);
            moved = true;
        }
        break;
    case kDriving:
    case kHovercraft:
        if (both) {
            speed += ry * -0.125f * 0.0025f;
            moved = true;
        }
        break;
    case kLayoutNavigation:
        if (both) {
            heading += dx;
            pitch = std::clamp(pitch - dy, 0.0f, 75.0f);
            // Grabs the ground anew after each turn, so going on with the left button alone does
            // not jump.
            ScreenToGround(px, py, w, h, anchor);
        } else if (leftButton) {
            // The grabbed ground point follows the pointer.
            float p[2];
            ScreenToGround(px, py, w, h, p);
            // Moving the eye shifts the seen point by the same amount: if the pointer now meets
            // 0.3 and the anchor is 0.2, x drops by 0.1 and the anchor is under the pointer again.
            x -= p[0] - anchor[0];
            y -= p[1] - anchor[1];
            z = std::max(z, Ground(x, y) + clearance);
        } else if (rightButton) {
            z -= ry * 0.02525f;
            z = std::max(z, Ground(x, y) + clearance);
            moved = true;
        }
        break;
    default: break;
    }
    previousDx = dx;
}

void ExplorerCamera::StepCamera(const ExplorerCameraKeys& keys) {
    switch (mode) {
    case kFlying: StepFlying(keys); break;
    case kWalking: StepWalking(keys); break;
    case kDriving:
    case kHovercraft: StepVehicle(keys); break;
    default: break;   // Layout Navigation: the mouse only
    }
}

void ExplorerCamera::StepFlying(const ExplorerCameraKeys& keys) {
    const float u = kSpeedUnit * 0.125f;
    // Taken before the keys act, so a turn in this tick steers only the next one.
    const float h = Radians(heading), p = Radians(pitch);
    if (keys.up) speed += u;
    if (keys.down) speed -= u;
    if (keys.left) {
        roll += speed * 16.0f;
        heading -= 1.3089969f;
        moved = true;
    }
    if (keys.right) {
        roll -= speed * 16.0f;
        heading += 1.3089969f;
        moved = true;
    }
    speed = std::clamp(speed, -kFlyingSpeedLimit, kFlyingSpeedLimit);
    if (speed != 0.0f) moved = true;
    // The decay bounds the bank: a held turn at the speed limit adds 0.92 a tick and settles near
    // 8.3 degrees.
    roll *= 0.9f;
    x += std::sin(h) * speed;
    y += std::cos(h) * speed;
    z -= std::cos(p) * speed;
    // The ground is sampled one more step ahead of the new position, so the eye starts to rise
    // before it reaches a slope.
    z = std::max(z, Ground(x + std::sin(h) * speed, y + std::cos(h) * speed) + clearance);
    if (waterOn) z = std::max(z, waterFloor + clearance);
}

void ExplorerCamera::StepWalking(const ExplorerCameraKeys& keys) {
    const float u = kSpeedUnit * 0.125f;
    const float h = Radians(heading);
    roll = 0.0f;
    // Keys move the walker directly, so speed left over from another mode is dropped.
    speed = 0.0f;
    if (keys.up || keys.rightButton) {
        x += std::sin(h) * 2.0f * u;
        y += std::cos(h) * 2.0f * u;
        moved = true;
    }
    if (keys.down) {
        x -= std::sin(h) * 2.0f * u;
        y -= std::cos(h) * 2.0f * u;
        moved = true;
    }
    if (keys.left) {
        x -= std::cos(h) * u;
        y += std::sin(h) * u;
        moved = true;
    }
    if (keys.right) {
        x += std::cos(h) * u;
        y -= std::sin(h) * u;
        moved = true;
    }
    z = Ground(x, y) + clearance;
}

void ExplorerCamera::StepVehicle(const ExplorerCameraKeys& keys) {
    ExplorerVehicleState& s = SharedVehicleState();
    // Seeds the altitude once; otherwise the first vertical velocity would be measured from 0.
    if (!s.previousTaken) {
        s.previousAltitude = z;
        s.previousTaken = true;
    }
    const float v = kSpeedUnit * 0.01f;
    // Either 0 or 2. The value strengthens thrust and steering and also selects the hovering
    // branch below, so holding ctrl makes a driven vehicle hover.
    const float c = (mode == kHovercraft || keys.ctrl) ? 2.0f : 0.0f;
    const float h = Radians(heading);
    if (keys.shift) speed += 16.0f * v;
    // Thrust by up and down, and steering, need ground contact. In the air the last roll rate
    // keeps acting and the turn rate fades slowly.
    if (s.onGround) {
        s.rollRate = 0.0f;
        if (keys.up) speed += (2.0f * c + 1.0f) * v;
        if (keys.down) speed -= 2.0f * (2.0f * c + 1.0f) * v;
        // Steering weakens with speed, down to half from 0.0071875 upwards.
        const float slow = std::min(std::fabs(speed) / 0.0071875f * 0.5f, 0.5f);
        if (keys.left) {
            s.turnRate = -(c / 2.0f + 1.0f) * 2.1816616f * (1.0f - slow);
            s.rollRate += (c + 1.0f) * 7.0f * speed;
            moved = true;
        }
        if (keys.right) {
            s.turnRate = (c / 2.0f + 1.0f) * 2.1816616f * (1.0f - slow);
            s.rollRate -= (c + 1.0f) * 7.0f * speed;
            moved = true;
        }
        roll *= 0.9f;
    }
    roll += s.rollRate;
    heading += s.turnRate;
    s.turnRate *= 0.98f;
    if (s.onGround) s.turnRate *= 0.8f;
    if (speed != 0.0f) moved = true;
    x += std::sin(h) * speed;
    y += std::cos(h) * speed;
    // Drag is applied next, but the ground probes below need the speed that made this move.
    const float ahead = speed;
    // Quadratic drag; the vehicle never reverses.
    speed -= 0.75f * speed * speed;
    if (speed < 0.0f) speed = 0.0f;
    verticalVelocity -= kGravity;
    z += verticalVelocity;
    const float e = Ground(x, y) + clearance;
    // Ground 5 and 15 ticks ahead at the present speed, used only for hovering.
    const float f = Ground(x + std::sin(h) * ahead * 5.0f, y + std::cos(h) * ahead * 5.0f) + clearance;
    const float g = Ground(x + std::sin(h) * ahead * 15.0f, y + std::cos(h) * ahead * 15.0f) + clearance;
    if (c > 0.1f) {
        const float target = std::max({e, f, g}) + 0.0025f;
        // Closes 4% of the gap when too low but 1% when too high, so it climbs quickly and sinks
        // gently: towards a target of 1, z = 0 becomes 0.04 and z = 2 becomes 1.99.
        z = z < target ? 0.04f * target + 0.96f * z : 0.99f * z + 0.01f * target;
        z = std::max(z, e);
        // Replaces the gravity-driven velocity with the altitude change actually made.
        verticalVelocity = (z - s.previousAltitude) * 0.95f;
        const float climb = std::clamp(verticalVelocity * 300.0f, -90.0f, 90.0f);
        pitch = 0.75f * pitch + 0.25f * (climb + 90.0f);
        s.onGround = true;
    } else if (e > z) {
        // Touch-down.
        z = e;
        // Taken from the climb since the last tick, so a vehicle driven up a slope keeps rising
        // when the ground falls away.
        verticalVelocity = (e - s.previousAltitude) * 0.75f;
        // The flag still tells of the previous tick, so this damps the roll on landing but not
        // while driving along; it must come before the flag is set.
        if (!s.onGround) {
            s.rollRate = 0.0f;
            roll *= 0.5f;
        }
        s.onGround = true;
        pitch = 0.9f * pitch + 0.1f * (std::min(verticalVelocity * 2000.0f, 90.0f) + 90.0f);
    } else {
        s.onGround = false;
        // Level is 90: a velocity of 0.01 aims for 110, and each tick closes a tenth of the gap.
        pitch = 0.9f * pitch + 0.1f * (std::min(verticalVelocity * 2000.0f, 90.0f) + 90.0f);
    }
    // Stored after all corrections to z, as the next tick derives its vertical velocity from it.
    s.previousAltitude = z;
}

} // namespace Tellurix
