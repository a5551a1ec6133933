/*
 * Turns mouse, wheel, key and menu input into a camera, and the camera into the perspective
 * figures and matrix steps the 3D view draws with. Document hints go through OnUpdate, which picks
 * the packet to mesh and passes it to SetPacket; the answer is kept for some hints in
 * packetRequested, so OnShow does not ask twice. A finished mesh comes back through
 * TakeDisplayState, whose pan step then scales Wheel and ArrowPan. A press must come before its
 * drag, because drags measure from the position the press stored.
 */
#include "views/model/View3DModel.h"

#include <algorithm>
#include <cmath>

#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "views/model/View2DModel.h"

namespace Tellurix {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

} // namespace

PacketRef View3DModel::GetDisplayPacket(Device* device) { return View2DModel::PacketOfDevice(device); }

// An input or mask port is traced back to the device feeding it, and the packet is read from that
// device's output. A missing device, port, connection or output index ends in null.
PacketRef View3DModel::GetPortPacket(const HintObject& hint) {
    Device* d = hint.device;
    if (!d) return nullptr;
    if (hint.portKind == PK_INPUT || hint.portKind == PK_MASK) {
        Port* port = d->GetPort(hint.portIndex, hint.portKind);
        Device* source = port ? port->GetConnectedDevice() : nullptr;
        const int output = source ? source->FindOutputIndexOf(port) : -1;
        return output >= 0 ? source->GetOutputPacket(1, output) : nullptr;
    }
    if (hint.portKind == PK_OUTPUT && hint.portIndex >= 0 && hint.portIndex < d->OutputCount())
        return d->GetOutputPacket(1, hint.portIndex);
    return nullptr;
}

// Heading and pan are left unbounded. A pitch dragged to 170 becomes 160, and a distance below 0
// becomes 0.
void View3DModel::Clamp() {
    camera.pitch = std::clamp(camera.pitch, 0.0f, 160.0f);
    camera.distance = std::max(camera.distance, 0.0f);
}

void View3DModel::LeftPress(int x, int y) {
    lastX = x;
    lastY = y;
}

void View3DModel::RightPress(int x, int y) {
    lastX = x;
    lastY = y;
    mouseTracked = false;
    rightMoved = false;
}

// With the preferences off, 100 pixels to the right add 22.5 degrees of heading and 100 pixels
// down take 22.5 from the pitch. The inversion flips the step alone, never the stored position.
bool View3DModel::LeftDrag(int x, int y) {
    float dx = float(x - lastX), dy = float(y - lastY);
    lastX = x;
    lastY = y;
    if (doc.prefs.invertMouseX) dx = -dx;
    if (doc.prefs.invertMouseY) dy = -dy;
    camera.heading += dx * kDragDegreesPerPixel;
    camera.pitch -= dy * kDragDegreesPerPixel;
    Clamp();
    redrawNeeded = true;
    return true;
}

bool View3DModel::RightDrag(int x, int y) {
    // Compared before lastX and lastY are overwritten. A move event at the press position leaves
    // rightMoved false, so RightRelease still counts it as a plain click.
    if (x != lastX || y != lastY) rightMoved = true;
    const float dy = float(y - lastY);
    lastX = x;
    lastY = y;
    if (!mouseTracked) {
        mouseTracked = true;   // the first move only starts tracking
        return false;
    }
    // Dragging 40 pixels down adds 0.9 to the distance in orbit mode and takes 0.9 off the height
    // in free mode.
    camera.distance += dy * (camera.mode == View3DCamera::kFree ? -0.0225f : 0.0225f);
    Clamp();
    redrawNeeded = true;
    return true;
}

bool View3DModel::RightRelease() { return !rightMoved; }

// Free mode moves one panStep along the heading however large delta is; orbit mode scales with it,
// so a notch of 120 brings the camera 0.15 nearer.
void View3DModel::Wheel(int delta) {
    if (camera.mode == View3DCamera::kFree) {
        const float a = (camera.heading + 90.0f) * kDegrees;
        const float k = delta < 0 ? -panStep : panStep;
        camera.panX += std::cos(a) * k;
        camera.panY -= std::sin(a) * k;
    } else {
        camera.distance -= float(delta) * 0.00125f;
        Clamp();
    }
}

bool View3DModel::Character(char c) {
    if (c == ' ') {
        camera.distance = 1.5f;
        camera.panX = 0.0f;
        camera.heading = 0.0f;
    } else if (c == 'm' || c == 'M') {
        // Keeps the camera's numbers, unlike kCmdOrbit and kCmdFree, which set a starting pose on
        // a change of mode. The same distance is then read as an orbit radius or as a height.
        camera.mode = camera.mode == View3DCamera::kFree ? View3DCamera::kOrbit : View3DCamera::kFree;
    } else {
        return false;
    }
    redrawNeeded = true;
    return true;
}

// The pan shifts the world, not the eye. At heading 0, c is 0 and s is d, so up gives (0, -d) and
// left gives (d, 0). Opposite keys cancel out but still count as a move.
bool View3DModel::ArrowPan(const Arrows& keys) {
    const float a = (camera.heading + 90.0f) * kDegrees;
    const float d = panStep * (keys.shift ? 10.0f : 1.0f);
    const float c = std::cos(a) * d, s = std::sin(a) * d;
    bool moved = false;
    auto pan = [&](bool on, float x, float y) {
        if (!on) return;
        camera.panX += x;
        camera.panY += y;
        moved = true;
    };
    pan(keys.up, c, -s);
    pan(keys.down, -c, s);
    pan(keys.left, s, c);
    pan(keys.right, -s, -c);
    if (moved) redrawNeeded = true;
    return moved;
}

bool View3DModel::HandlesCommand(int id) const {
    switch (id) {
    case kCmdOrbit:
    case kCmdFree:
    case kCmdReset:
    case kCmdSnapshot:
    case kCmdDetailTexture:
    case kCmdInformation: return true;
    default: return false;
    }
}

void View3DModel::Command(int id) {
    View3DCamera& c = camera;
    auto freeStart = [&c] {
        c.heading = -45.0f;
        c.pitch = 55.0f;
        c.panX = -1.0f;
        c.panY = 1.0f;
        c.distance = 1.0f;
    };
    switch (id) {
    case kCmdOrbit:
        // The starting pose is set only when the mode changes; choosing the current mode again
        // leaves the camera where it is.
        if (c.mode == View3DCamera::kFree) {
            c.heading = -45.0f;
            c.pitch = 45.0f;
            c.distance = 1.8f;
        }
        c.mode = View3DCamera::kOrbit;
        break;
    case kCmdFree:
        if (c.mode != View3DCamera::kFree) freeStart();
        c.mode = View3DCamera::kFree;
        break;
    case kCmdReset:
        c.distance = 1.5f;
        c.panX = 0.0f;
        if (c.mode == View3DCamera::kOrbit) {
            c.pitch = 45.0f;
            c.distance = 1.8f;
            c.heading = -45.0f;
        } else {
            freeStart();
        }
        break;
    case kCmdDetailTexture: doc.prefs.useDetailtex = !doc.prefs.useDetailtex; break;
    case kCmdInformation: showRange = !showRange; break;
    // Leaves before the redraw and the repaint, which is also the way kCmdSnapshot takes although
    // HandlesCommand accepts it.
    default: return;
    }
    redrawNeeded = true;
    Repaint();
}

bool View3DModel::CommandChecked(int id) const {
    switch (id) {
    case kCmdSnapshot: return snapshotRunning;
    case kCmdDetailTexture: return doc.prefs.useDetailtex;
    case kCmdInformation: return showRange;
    default: return false;
    }
}

// While a script holds the world it is not touched, and the area of the last free call is
// returned, or a default WorldArea if there was none.
WorldArea View3DModel::ActiveArea() {
    if (!doc.ScriptHoldsWorld()) lastArea = doc.World().GetActiveArea();
    return lastArea;
}

View3DPerspective View3DModel::Perspective(const WorldArea& area) const {
    View3DPerspective p;
    // The constant keeps the near plane above 0 when the distance is 0. A distance of 3 gives
    // 0.19075.
    p.zNear = double(camera.distance) * 0.0625 + 0.00325;
    const double w = area.x1 - area.x0, h = area.y1 - area.y0;
    // The camera's offset plus the area's diagonal plus a margin: no pan, distance 3 and an area
    // of 3 by 4 give 3 + 5 + 4 = 12.
    p.zFar = std::sqrt(double(camera.panX) * camera.panX + double(camera.panY) * camera.panY +
                       double(camera.distance) * camera.distance) +
             std::sqrt(w * w + h * h) + 4.0;
    p.fovY = 35.0;
    return p;
}

// The order decides what the distance means. Before the rotations it runs along the view axis, so
// the scene turns about a point in front of the eye, at half the elevation range; after them it
// runs along the world's z and is a height.
std::vector<ModelViewStep> View3DModel::ModelView(const WorldArea& area) const {
    using S = ModelViewStep;
    const View3DCamera& c = camera;
    if (c.mode == View3DCamera::kOrbit)
        return {{S::Translate, 0, 0, 0, -c.distance},
                {S::Rotate, -c.pitch, 1, 0, 0},
                {S::Rotate, c.heading, 0, 0, 1},
                {S::Translate, 0, c.panX, c.panY, -area.elevationRange / 2}};
    return {{S::Rotate, -c.pitch, 1, 0, 0}, {S::Rotate, c.heading, 0, 0, 1}, {S::Translate, 0, c.panX, c.panY, -c.distance}};
}

void View3DModel::OnUpdate(ViewHint hint, const HintObject* object) {
    if (!initialised) return;
    Device* device = doc.GetPreviewedDevice();
    switch (hint) {
    case ViewHint::WorldLoaded:
        SetPacket(nullptr);
        Repaint();
        break;
    case ViewHint::ExtentChanged:
    case ViewHint::LightDragged:
    case ViewHint::LightChanged:
    case ViewHint::WaterChanged:
        Repaint();
        break;
    case ViewHint::SelectionChanged:
        if (!visible) {
            // Clearing the flag makes the next OnShow ask for the packet of the device previewed
            // by then.
            packetRequested = false;
            break;
        }
        // The hint's own device replaces the previewed one only while no preview is locked.
        if (!doc.GetPreviewLockedDevice() && object && object->device) device = object->device;
        packetRequested = SetPacket(GetDisplayPacket(device));
        Repaint();
        break;
    case ViewHint::BuildDone:
    case ViewHint::ShowPortPacket:
        // Hidden, the build's packet is asked for when the view is shown.
        if (!visible) {
            if (hint == ViewHint::BuildDone) packetRequested = false;
            break;
        }
        if (hint == ViewHint::ShowPortPacket && object) SetPacket(GetPortPacket(*object));
        else SetPacket(GetDisplayPacket(device));
        break;
    case ViewHint::PreviewsRestarted:
    case ViewHint::PreviewLockChanged:
    case ViewHint::ColorTableChanged:
        if (visible) {
            SetPacket(GetDisplayPacket(device));
            Repaint();
        } else {
            SetPacket(nullptr);
            packetRequested = false;
        }
        break;
    case ViewHint::DeviceChanged:
        if (!visible) {
            packetRequested = false;
            break;
        }
        // Takes the preview packet directly, where the selection and build hints go through
        // GetDisplayPacket.
        packetRequested = SetPacket(device ? device->GetPreviewPacket(1) : nullptr);
        Repaint();
        break;
    case ViewHint::DeviceOutputChanged:
        if (visible) {
            SetPacket(device ? device->GetPreviewPacket(1) : nullptr);
            Repaint(true);
        } else {
            SetPacket(nullptr);
        }
        packetRequested = false;
        break;
    default:
        break;
    }
}

void View3DModel::OnShow() {
    visible = true;
    mouseTracked = false;
    // A packet already handed over for a hint is not requested again. Without a device the flag
    // stays false, so a later show tries once more.
    if (packetRequested) return;
    Device* device = doc.GetPreviewedDevice();
    if (!device) return;
    packetRequested = SetPacket(GetDisplayPacket(device));
    Repaint();
}

void View3DModel::TakeDisplayState(const MeshDisplayState& state) {
    drawn = state;
    // Other packet types keep the pan step of the mesh before them.
    if (state.packetType == PACKET_HEIGHTFIELD || state.packetType == PACKET_BITMAP ||
        state.packetType == PACKET_TERRAIN_COMBO)
        panStep = state.panStep;
    redrawNeeded = true;
}

MeshRequestSettings View3DModel::RequestSettings() const {
    MeshRequestSettings s;
    s.sizeLimit = doc.prefs.sizeLimit3d;
    s.flatPreference = doc.SessionDisplay().displayHint;
    s.display = doc.ViewEngine().Settings(false);
    return s;
}

} // namespace Tellurix
