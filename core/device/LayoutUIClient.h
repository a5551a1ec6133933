#pragma once
// The interface through which a device takes part in the layout view: it draws itself over
// the terrain and offers handles that the user drags. Coordinates are world units.
#include <cstdint>

// One draggable handle of a layout client.
struct LayoutHandle {
    enum Kind : int32_t { None = 0, Point = 1, Rectangle = 2 };
    int32_t kind = None;
    int32_t index = -1;
    float x = 0.0f;    // point handles
    float y = 0.0f;
    float x0 = 0.0f;   // rectangle handles
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    int32_t flags = 0;
};

class LayoutUIClient {
public:
    // MoveHandle events.
    static constexpr int kEventDrag = 5;
    static constexpr int kEventDoubleClick = 6;
    // MoveHandle modifier bits.
    static constexpr int kModifierShift = 0x1;

    virtual ~LayoutUIClient() = default;
    virtual const char* GetName() const { return "INVALID"; }
    virtual uint32_t GetClientType() const { return 0x42415345; }   // 'BASE'
    virtual bool IsVisible() const { return true; }
    virtual bool IsSelectable() const { return true; }
    virtual bool IsEditable() const { return true; }
    // Runs inside the view's drawing context; true when something was drawn.
    virtual bool Draw() { return false; }
    virtual int GetHandleCount() const { return 0; }
    virtual const char* GetHandleHint(int) const { return nullptr; }
    virtual LayoutHandle GetHandle(int) const { return LayoutHandle{}; }
    // For a rectangle handle the point is the drag's displacement, for a point handle the
    // handle's new position. True when something changed.
    virtual bool MoveHandle(int, int, float, float, int) { return false; }
};

// The layout client of a device (the view asks Device::GetLayoutUIClient).
class DeviceLayoutUIClient : public LayoutUIClient {};
