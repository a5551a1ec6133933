#pragma once
// The 3D view without its window: the camera (orbit and free modes), the mouse, wheel, key
// and command rules, the perspective figures, the model-view order, and the document's hint
// table. The widget forwards events here, asks for the figures when it draws, and gives the
// model its packet step (`setPacket`) and its repaint.
#include <functional>
#include <string>
#include <vector>

#include "app/doc/ViewHint.h"
#include "core/packet/PacketRef.h"
#include "core/packet/WorldArea.h"
#include "views/model/MeshWorker.h"

class Device;

namespace Tellurix {

class CTellurixDoc;

struct View3DCamera {
    static constexpr int kOrbit = 0;
    static constexpr int kFree = 1;
    float heading = 0.0f;   // degrees
    float pitch = 45.0f;    // degrees; 0 looks straight down, 90 along the ground
    float panX = 0.0f, panY = 0.0f;
    float distance = 3.0f;  // from the orbit centre, or the height in free mode
    int mode = kOrbit;
};

// One step of the model-view matrix, applied in order.
struct ModelViewStep {
    enum Kind { Translate, Rotate } kind = Translate;
    float a = 0, x = 0, y = 0, z = 0;   // Rotate: a degrees about (x, y, z)
};

struct View3DPerspective {
    double zNear = 0.01325, zFar = 30.0, fovY = 35.0;
};

class View3DModel {
public:
    static constexpr int kCmdOrbit = 32805;
    static constexpr int kCmdFree = 32806;
    static constexpr int kCmdReset = 32808;
    static constexpr int kCmdSnapshot = 32840;
    static constexpr int kCmdDetailTexture = 32841;
    static constexpr int kCmdInformation = 32894;
    static constexpr float kDragDegreesPerPixel = 0.225f;
    static constexpr const char* kNoPacketText = "(3D View) No Device Selected, or Device is not Build";

    explicit View3DModel(CTellurixDoc& doc) : doc(doc) {}

    // The device's preview packet of the last full build, else of the preview build.
    static PacketRef GetDisplayPacket(Device* device);
    // The packet at the port a port hint names (result set 1), or null.
    static PacketRef GetPortPacket(const HintObject& hint);

    // ---- input (client coordinates, y down); each answers whether a redraw is due ----
    void LeftPress(int x, int y);
    void RightPress(int x, int y);
    bool LeftDrag(int x, int y);
    bool RightDrag(int x, int y);
    // True when the right button went up without a move since its press: back to the previous view.
    bool RightRelease();
    // Wheel units (120 a notch).
    void Wheel(int delta);
    // Space and "m"; false for other characters.
    bool Character(char c);
    struct Arrows {
        bool up = false, down = false, left = false, right = false, shift = false;
    };
    bool ArrowPan(const Arrows& keys);
    // The view was shown or hidden.
    void ResetMouseTracking() { mouseTracked = false; }

    // ---- commands ----
    bool HandlesCommand(int id) const;
    // The camera commands and the toggles; the snapshot and the save are the widget's.
    void Command(int id);
    bool CommandChecked(int id) const;

    // ---- figures ----
    // The world's active area, or the last one read while a script holds the world.
    WorldArea ActiveArea();
    View3DPerspective Perspective(const WorldArea& area) const;
    std::vector<ModelViewStep> ModelView(const WorldArea& area) const;

    // ---- document ----
    void OnUpdate(ViewHint hint, const HintObject* object);
    void OnShow();
    // Takes a finished mesh's display values (the timer's hand-over).
    void TakeDisplayState(const MeshDisplayState& state);
    // The settings a request carries, read here on the GUI thread.
    MeshRequestSettings RequestSettings() const;

    CTellurixDoc& doc;
    View3DCamera camera;
    float panStep = 0.01f;
    MeshDisplayState drawn;   // the values of the mesh drawn now
    bool showRange = false;
    bool snapshotRunning = false;

    bool initialised = false;
    bool visible = false;
    bool packetRequested = false;
    bool mouseTracked = false;
    bool redrawNeeded = true;
    std::string statusText = kNoPacketText;

    // The widget's steps: the packet (true when one was handed to the worker), a repaint
    // (true: at once).
    std::function<bool(PacketRef packet)> setPacket;
    std::function<void(bool now)> repaint;

private:
    bool SetPacket(PacketRef packet) { return setPacket ? setPacket(std::move(packet)) : false; }
    void Repaint(bool now = false) {
        if (repaint) repaint(now);
    }
    void Clamp();
    int lastX = 0, lastY = 0;
    bool rightMoved = false;
    WorldArea lastArea;
};

} // namespace Tellurix
