#pragma once
// The file input's layout client: its rectangle in the layout view, one rectangle handle and
// four corner handles that move and resize it. The geometry is plain functions so that it can
// be tested without a view; the drawing is the plug-in's GL part, reached through a hook.
#include <cstdint>

#include "core/device/LayoutUIClient.h"

class FileInput;

namespace FileInputLayout {

struct Rect {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// The handle of index i over the rectangle: 0 the rectangle, 1..4 the corners (x0,y0),
// (x1,y0), (x1,y1), (x0,y1); anything else kind None with flags 3.
LayoutHandle HandleOf(const Rect& r, int i);

// Applies handle i's move to the rectangle: handle 0 with a drag moves it by (px, py); a
// corner takes (px, py) as its new position (any event) and, with square, becomes a square of
// the larger side anchored at the opposite corner. The result is always normalised (x0 <= x1,
// y0 <= y1), so a corner dragged past its opposite flips the rectangle.
Rect MoveHandle(Rect r, int i, int event, float px, float py, bool square);

// Draws the rectangle in the caller's GL context, in world units. The device code links
// without GL: the plug-in's GL part registers the drawing when the library is set up.
using DrawHook = void (*)(const Rect& r);
void SetDrawHook(DrawHook hook);

} // namespace FileInputLayout

class FileInUIClient : public DeviceLayoutUIClient {
public:
    static constexpr uint32_t kClientType = 0x44455649;   // 'DEVI'

    explicit FileInUIClient(FileInput* device = nullptr) : device(device) {}

    const char* GetName() const override;
    uint32_t GetClientType() const override { return kClientType; }
    // The outline and fill through the registered drawing; true.
    bool Draw() override;
    int GetHandleCount() const override { return 5; }
    const char* GetHandleHint(int i) const override;
    LayoutHandle GetHandle(int i) const override;
    // Changes the device's stored origin and its Width and Height under the device's lock;
    // a double click on the rectangle opens the device's dialog. Reports nothing itself.
    bool MoveHandle(int i, int event, float px, float py, int modifiers) override;

    // The device's rectangle: the origin from the world, Width and Height.
    FileInputLayout::Rect GetRect() const;

    FileInput* device = nullptr;   // not owned
};
