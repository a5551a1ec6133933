#pragma once
// The tile picker without a window: the grid geometry of a tile selection in a client
// rectangle, what a paint draws, and the mouse state machine that edits the selection.
// Row 0 is at the bottom of the window; colours are 0x00BBGGRR values.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/world/Coord.h"
#include "core/world/RenderExtent.h"

namespace Tellurix {

namespace TilePickerColours {
constexpr uint32_t kBackground = 0x7F7F7F;       // tiles that are not drawn
constexpr uint32_t kActive = 0x4BB424;           // green
constexpr uint32_t kMissingInReference = 0x6F6FB4;   // active, not in the reference
constexpr uint32_t kInactiveUnreferenced = 0x404040; // inactive, not in the reference either
constexpr uint32_t kPressOff = 0x4BFFFF;         // yellow: the pressed tile is off
constexpr uint32_t kPressOn = 0x4B4BFF;          // red: the pressed tile is on
} // namespace TilePickerColours

// A client-pixel rectangle; right and bottom are exclusive, as a fill takes them.
struct PickerRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const PickerRect&) const = default;
};

struct PickerLine {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool operator==(const PickerLine&) const = default;
};

// nx x ny tiles in a width x height client rectangle. A grid without tiles or a window
// without area is empty: it has no tiles to draw or hit.
class TileGridGeometry {
public:
    TileGridGeometry(int nx, int ny, int width, int height);

    bool Empty() const { return nx <= 0 || ny <= 0 || width <= 0 || height <= 0; }
    float TileWidth() const { return cw; }
    float TileHeight() const { return ch; }

    PickerRect TileCell(int x, int y) const;
    // The tile under a point, clamped to the grid (points outside map to the nearest border
    // tile); (0, 0) for an empty grid, which has no tile to clamp to.
    Coord TileAt(int px, int py) const;
    // The tiles between two, each bound clamped to the grid; no tiles for an empty grid.
    TileRect Between(Coord a, Coord b) const;

    // Lines are drawn only when tiles are at least 3 pixels wide and high.
    bool DrawsGridLines() const { return !Empty() && cw >= 3.0f && ch >= 3.0f; }
    std::vector<PickerLine> GridLines() const;

private:
    int nx, ny, width, height;
    float cw = 0.0f, ch = 0.0f;
};

// What a paint draws, in order: the background over the whole client rectangle, the fills,
// then the grid lines in the default pen.
struct TilePickerScene {
    struct Fill {
        PickerRect rect;
        uint32_t colour = 0;
        bool operator==(const Fill&) const = default;
    };
    PickerRect client;
    uint32_t background = TilePickerColours::kBackground;
    std::vector<Fill> fills;
    std::vector<PickerLine> lines;
};

// What the widget does after an event.
struct PickerResponse {
    bool repaint = false;
};

class TilePickerModel {
public:
    // The record being edited (not owned); null shows an empty grid.
    void SetTileData(TiledCommonData* data) { tileData = data; }
    TiledCommonData* TileData() const { return tileData; }
    // The reference selection shown beside the edited one (not owned); null for none.
    void SetReferenceSelection(const TileSelectionContainer* reference) { this->reference = reference; }
    const TileSelectionContainer* ReferenceSelection() const { return reference; }

    std::function<void()> changeCallback;
    std::function<void(Coord)> hoverCallback;

    // Columns and rows, from the selection's counts.
    int CountX() const { return tileData ? tileData->selection.CountX() : 0; }
    int CountY() const { return tileData ? tileData->selection.CountY() : 0; }
    bool SelectionInUse() const {
        return tileData && (tileData->options & TiledCommonData::kOptionSelectedOnly) != 0;
    }
    // Every tile is active unless the selection is in use; then only the enabled ones are.
    bool IsActive(int x, int y) const;
    // The colour a tile is painted in for the given one, or nothing when it is not drawn (the
    // background shows). With a reference selection, tiles it lacks are marked.
    std::optional<uint32_t> PaintTile(Coord tile, uint32_t colour) const;
    TileGridGeometry Geometry(int width, int height) const { return {CountX(), CountY(), width, height}; }

    TilePickerScene Paint(int width, int height) const;

    // Mouse events in client pixels of a width x height window.
    PickerResponse Press(int px, int py, int width, int height);
    PickerResponse Move(int px, int py, int width, int height);
    PickerResponse Release(int px, int py, int width, int height);

    bool ButtonDown() const { return buttonDown; }
    bool RectangleDrag() const { return rectangleDrag; }
    bool Changed() const { return changed; }
    void ClearChanged() { changed = false; }
    bool HoverValid() const { return hoverValid; }
    Coord LastHover() const { return lastHover; }
    Coord DragStart() const { return dragStart; }
    Coord DragCurrent() const { return dragCurrent; }

private:
    TiledCommonData* tileData = nullptr;
    const TileSelectionContainer* reference = nullptr;
    bool buttonDown = false;
    bool rectangleDrag = false;
    bool changed = false;
    bool hoverValid = false;
    Coord lastHover;
    Coord dragStart;     // client pixels
    Coord dragCurrent;   // client pixels
};

} // namespace Tellurix
