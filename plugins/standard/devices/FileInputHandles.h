#pragma once
// The file input's layout client: its rectangle in the layout view, one rectangle handle and
// four corner handles that move and resize it. The geometry is plain functions so that it can
// be tested without a view; the drawing is the plug-in's GL part, reached through a hook.
#include <cstdint>

#include "core/device/LayoutUIClient.h"

class FileInput;

namespace FileInputLayout {

using Rect = LayoutRect;

// The handle of index i over the rectangle: 0 the rectangle, 1..4 the corners; anything else
// kind None with flags 3.
inline LayoutHandle HandleOf(const Rect& r, int i) { return LayoutRectHandle(r, i, i); }

// Draws the rectangle in the caller's GL context, in world units. The device code links
// without GL: the plug-in's GL part registers the drawing when the library is set up.
using DrawHook = void (*)(const Rect& r);
void SetDrawHook(DrawHook hook);

} // namespace FileInputLayout

class FileInUIClient : public DeviceLayoutUIClient {
public:
    explicit FileInUIClient(FileInput* device = nullptr);

    // The outline and fill through the registered drawing; true.
    bool Draw(const LayoutDrawState& state) override;
    int GetHandleCount() const override { return 5; }
    const char* GetHandleHint(int i) const override;
    LayoutHandle GetHandle(int i) const override;
    // Changes the device's stored origin and its Width and Height under the device's lock;
    // a double click on the rectangle opens the device's dialog. Reports nothing itself.
    bool MoveHandle(int i, int event, float px, float py, int modifiers) override;

    // The device's rectangle: the origin from the world, Width and Height.
    FileInputLayout::Rect GetRect() const;
    // The owning device (the base's pointer, always a FileInput).
    FileInput* Input() const;
};
