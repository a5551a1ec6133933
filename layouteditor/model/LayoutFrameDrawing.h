#pragma once
// The layout view's frame as data: everything the frame draws but the terrain tiles, filled
// into a layout draw list in the frame's order (the window draws the tiles, then replays the
// list): the translation to the camera, the tile debug boxes, the water quad, the active
// extent's box, the grid with its cross and cursor lattice, the page's overlay, the tile grid
// of a tiled build, the scale bar, and the overlay texts. The list starts in the frame's
// rotated model-view (tilt and heading about the camera centre). Qt-free.
#include <string>

#include "core/device/LayoutUIClient.h"
#include "layout/draw/LayoutDrawList.h"

namespace Tellurix {

class LayoutViewModel;
struct ExplorerTile;

// A render extent's box (rectangle `r`, height `h`, colour c): its outline stippled where it
// lies behind the terrain, then solid; its walls and top face; its top outline.
void DrawExtentBox(LayoutDrawList& list, const LayoutRect& r, float h, float red, float green, float blue);

class LayoutFrameDrawing {
public:
    static constexpr const char* kRefining = "(Refining Detail..%d)";
    static constexpr const char* kNotCurrentLayout = "(Selected Device is not current Layout!)";
    static constexpr const char* kExtentsMode = "Render Extents Mode";
    static constexpr const char* kDeviceEditMode = "Device Edit Mode";
    static constexpr const char* kPerPixel = "/pixel";
    static constexpr const char* kFrozen = "FROZEN";

    explicit LayoutFrameDrawing(LayoutViewModel& model) : model(model) {}

    // The whole list of the frame; empty while a script holds the world (the frame then only
    // clears).
    void Fill(LayoutDrawList& list) const;

    // The parts, in world units after the translation to the camera.
    void DrawWater(LayoutDrawList& list) const;
    void DrawGrid(LayoutDrawList& list, float z) const;
    void DrawCursorLattice(LayoutDrawList& list, float z) const;
    void DrawTileGrid(LayoutDrawList& list) const;
    void DrawScaleBar(LayoutDrawList& list) const;
    void DrawOverlayTexts(LayoutDrawList& list) const;
    void DrawTileDebugBoxes(LayoutDrawList& list) const;
    // The page's own overlay at the snapped cursor: the manager's DrawOverlay on the overview,
    // the shape editor's Render on a layout page.
    void DrawPageOverlay(LayoutDrawList& list) const;

private:
    void DebugBox(LayoutDrawList& list, const ExplorerTile& tile) const;
    void DebugTree(LayoutDrawList& list, const ExplorerTile* tile) const;
    float HeightScale() const;

    LayoutViewModel& model;
};

} // namespace Tellurix
