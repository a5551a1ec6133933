#pragma once
// The interface through which a device (and the layout view's own render-extent client) takes
// part in the layout view: it draws itself over the terrain and offers handles that the user
// drags. Coordinates are world units on the ground plane.
//
// The order of the virtual operations is an interface between the program and the plug-in
// libraries: a client made inside a plug-in is called through this declaration, so slots are
// never inserted, removed or reordered. The key function lives in the core library, so the
// type information exists once.
#include <cstdint>

class Device;

// One draggable handle of a layout client.
struct LayoutHandle {
    enum Kind : int32_t { None = 0, Point = 1, Rectangle = 2 };
    // Flag bits.
    static constexpr int32_t kFlagMarker = 0x1;     // a marker cross is drawn at the point
    static constexpr int32_t kFlagAbsolute = 0x2;   // dragged by position (MoveTo), no double click

    int32_t kind = None;
    int32_t index = -1;
    float x = 0.0f;    // point handles
    float y = 0.0f;
    float x0 = 0.0f;   // rectangle handles (x0 <= x1, y0 <= y1)
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    int32_t flags = 0;
};

// What a client is told when it draws.
struct LayoutDrawState {
    int32_t state = 0;     // 1 when the view's current handle is one of this client's
    float scale = 1.0f;    // the view's zoom, at most 8: markers and text are sized by it
    int32_t handle = -1;   // the current handle's index, while state is 1
};

// A four-character code with the first character in the most significant byte.
constexpr uint32_t LayoutClientCode(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

class LayoutUIClient {
public:
    // Client types.
    static constexpr uint32_t kTypeBase = LayoutClientCode("BASE");
    static constexpr uint32_t kTypeRenderExtents = LayoutClientCode("OVMO");
    static constexpr uint32_t kTypeDevice = LayoutClientCode("DEVI");   // a DeviceLayoutUIClient
    // MoveHandle events.
    static constexpr int kEventMoveTo = 0;        // the cursor's position (absolute handles)
    static constexpr int kEventDrag = 5;          // the cursor's movement since the last mouse message
    static constexpr int kEventDoubleClick = 6;   // the cursor's position
    // MoveHandle modifier bits.
    static constexpr int kModifierShift = 0x1;
    static constexpr int kModifierCtrl = 0x2;

    virtual ~LayoutUIClient();
    virtual const char* GetName() const { return "INVALID"; }
    virtual uint32_t GetClientType() const { return kTypeBase; }
    // A marker cross is drawn at each marked point handle after Draw.
    virtual bool DrawsHandleMarkers() const { return true; }
    // Never asked by the program; they hold their slots for the operations after them.
    virtual bool ReservedQueryA() const { return true; }
    virtual bool ReservedQueryB() const { return true; }
    // Runs inside the view's drawing context, heights as z; the result is not used.
    virtual bool Draw(const LayoutDrawState&) { return false; }
    virtual int GetHandleCount() const { return 0; }
    // Null: no hint.
    virtual const char* GetHandleHint(int) const { return nullptr; }
    virtual LayoutHandle GetHandle(int) const { return LayoutHandle{}; }
    // A drag or double click on handle i (see the events above); true when something changed.
    // Every client that resizes rectangles keeps them square while SHIFT is held.
    virtual bool MoveHandle(int, int, float, float, int) { return false; }
};

// The layout client of a device (the view asks Device::GetLayoutUIClient). The device owns
// it; its type is always kTypeDevice, so the view finds the device through this base.
class DeviceLayoutUIClient : public LayoutUIClient {
public:
    explicit DeviceLayoutUIClient(Device* device = nullptr) : device(device) {}
    ~DeviceLayoutUIClient() override;
    // The device's name, or "NULL" without one.
    const char* GetName() const override;
    uint32_t GetClientType() const override { return kTypeDevice; }

    Device* device = nullptr;   // not owned
};

// The rectangle that a client shows with five handles: 0 the body, 1..4 the corners (x0, y0),
// (x1, y0), (x1, y1), (x0, y1). Shared by every client that moves and resizes rectangles.
struct LayoutRect {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// Part `part` of the rectangle as the handle numbered `index`: the body a rectangle handle
// with flags 0, a corner a point handle with flags 3 (marked, absolute); any other part kind
// None, index -1, flags 3.
LayoutHandle LayoutRectHandle(const LayoutRect& r, int part, int index);

// Applies a move of part `part`: the body with kEventDrag moves by (px, py) and takes no other
// event; a corner takes (px, py) as its new position (any event) and, with square, becomes a
// square of the larger side about the opposite corner. The result is always normalised, so a
// corner dragged past its opposite flips the rectangle.
LayoutRect MoveLayoutRect(LayoutRect r, int part, int event, float px, float py, bool square);
