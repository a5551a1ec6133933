#pragma once
// The Tiled File Input's layout client: the tileset's rectangle (the device's extents) with
// its tile grid in the layout view, one rectangle handle and four corner handles that move
// and resize it. The geometry is plain functions; the drawing is the dialog part's GL code,
// reached through a hook so that the device code links without GL.
#include <cstdint>
#include <vector>

#include "core/device/LayoutUIClient.h"

class TiledFileInput;

namespace TiledInputLayout {

struct Line {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool operator==(const Line&) const = default;
};

// The inner tile boundaries of a tilesX x tilesY grid over the rectangle: first the
// horizontal lines (k = 1 .. tilesY - 1), then the vertical ones.
std::vector<Line> InnerTileLines(const LayoutRect& r, int32_t tilesX, int32_t tilesY);

// Draws the rectangle and its grid in the caller's GL context, in world units.
using DrawHook = void (*)(const LayoutRect& r, int32_t tilesX, int32_t tilesY);
void SetDrawHook(DrawHook hook);

} // namespace TiledInputLayout

class TFI_UIClient : public DeviceLayoutUIClient {
public:
    explicit TFI_UIClient(TiledFileInput* device = nullptr);

    // Nothing (false) until a tileset is detected; else the registered drawing, true.
    bool Draw(const LayoutDrawState& state) override;
    int GetHandleCount() const override { return 5; }
    const char* GetHandleHint(int i) const override;
    LayoutHandle GetHandle(int i) const override;
    // Changes the device's extents under its lock; a double click on the rectangle opens the
    // device's dialog. True whenever there is a device, even when nothing moved.
    bool MoveHandle(int i, int event, float px, float py, int modifiers) override;

    // The device's extents as a rectangle.
    LayoutRect GetRect() const;
    TiledFileInput* Input() const;
};
