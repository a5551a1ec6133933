/*
 * Maps window pixels to tiles, composes what a paint shows and turns press, move and release into
 * selection edits. The geometry is rebuilt from the tile counts and window size on each call, so
 * drag points are kept in pixels and converted when needed. A press starts the state, a move may
 * widen it to a rectangle, and the release writes the selection; painting reads the same state for
 * its highlight.
 */
#include "gui/tiles/TilePickerModel.h"

#include <algorithm>
#include <cstdlib>

namespace Tellurix {

TileGridGeometry::TileGridGeometry(int nx, int ny, int width, int height)
    : nx(nx), ny(ny), width(width), height(height) {
    // An empty grid keeps a cell size of 0, which avoids dividing by a zero count.
    if (!Empty()) {
        cw = static_cast<float>(width) / static_cast<float>(nx);
        ch = static_cast<float>(height) / static_cast<float>(ny);
    }
}

// Position and size are truncated separately, so all cells are equally large in whole pixels. Rows
// count upwards: with 4 rows in 100 pixels, row 3 has bottom 100 - 75 = 25 and top 0.
PickerRect TileGridGeometry::TileCell(int x, int y) const {
    PickerRect r;
    r.left = static_cast<int>(static_cast<float>(x) * cw);
    r.right = r.left + static_cast<int>(cw);
    r.bottom = height - static_cast<int>(static_cast<float>(y) * ch);
    r.top = r.bottom - static_cast<int>(ch);
    return r;
}

Coord TileGridGeometry::TileAt(int px, int py) const {
    if (Empty()) return Coord{};
    // 64-bit products: a large grid times a far point must not overflow.
    const int64_t x = int64_t(nx) * px / width;
    // Flips y, as row 0 is at the bottom: 4 rows in 100 pixels give 4 * 90 / 100 = 3 for py 10. At
    // py 0 the result is 4, which the clamp brings back to 3.
    const int64_t y = int64_t(ny) * (int64_t(height) - py) / height;
    return Coord{static_cast<int32_t>(std::clamp<int64_t>(x, 0, nx - 1)),
                 static_cast<int32_t>(std::clamp<int64_t>(y, 0, ny - 1))};
}

// The corners may come in any order and both bounds are inclusive: (0, 3) and (2, 2) give columns
// 0 to 2 and rows 2 to 3, six tiles.
TileRect TileGridGeometry::Between(Coord a, Coord b) const {
    if (Empty()) return TileRect{};
    return TileRect{std::clamp(std::min(a.x, b.x), 0, nx - 1), std::clamp(std::min(a.y, b.y), 0, ny - 1),
                    std::clamp(std::max(a.x, b.x), 0, nx - 1), std::clamp(std::max(a.y, b.y), 0, ny - 1)};
}

std::vector<PickerLine> TileGridGeometry::GridLines() const {
    std::vector<PickerLine> lines;
    // Past this check both steps are at least 3 pixels, so the loops below advance and end.
    if (!DrawsGridLines()) return lines;
    const int right = static_cast<int>(static_cast<float>(nx) * cw);
    const int top = height - static_cast<int>(static_cast<float>(ny) * ch);
    // Accumulated as floats, truncated when drawn.
    for (float y = static_cast<float>(height); y >= static_cast<float>(top); y -= ch)
        lines.push_back({0, static_cast<int>(y), right, static_cast<int>(y)});
    for (float x = 0.0f; x <= static_cast<float>(right); x += cw)
        lines.push_back({static_cast<int>(x), top, static_cast<int>(x), height});
    return lines;
}

bool TilePickerModel::IsActive(int x, int y) const {
    // Without a record the first test already answers true, so the null pointer is not followed.
    return !SelectionInUse() || tileData->selection.IsSelected(x, y);
}

std::optional<uint32_t> TilePickerModel::PaintTile(Coord tile, uint32_t colour) const {
    const bool active = IsActive(tile.x, tile.y);
    if (!reference) {
        if (active) return colour;
        return std::nullopt;
    }
    const bool inReference = reference->IsSelected(tile.x, tile.y);
    if (active) return inReference ? colour : TilePickerColours::kMissingInReference;
    if (inReference) return std::nullopt;
    return TilePickerColours::kInactiveUnreferenced;
}

TilePickerScene TilePickerModel::Paint(int width, int height) const {
    TilePickerScene scene;
    scene.client = PickerRect{0, 0, width, height};
    const TileGridGeometry grid = Geometry(width, height);
    if (grid.Empty()) return scene;

    for (int y = 0; y < CountY(); ++y)
        for (int x = 0; x < CountX(); ++x)
            if (std::optional<uint32_t> colour = PaintTile(Coord{x, y}, TilePickerColours::kActive))
                scene.fills.push_back({grid.TileCell(x, y), *colour});

    const Coord start = grid.TileAt(dragStart.x, dragStart.y);
    // The start tile alone picks the colour for the whole rectangle, because a release sets every
    // tile in it to the opposite of that tile's state.
    const uint32_t highlight = SelectionInUse() && tileData->selection.IsSelected(start.x, start.y)
                                   ? TilePickerColours::kPressOn
                                   : TilePickerColours::kPressOff;
    // Highlights are appended after the tile fills and so cover them.
    if (rectangleDrag) {
        const TileRect r = grid.Between(start, grid.TileAt(dragCurrent.x, dragCurrent.y));
        for (int y = r.minY; y <= r.maxY; ++y)
            for (int x = r.minX; x <= r.maxX; ++x) scene.fills.push_back({grid.TileCell(x, y), highlight});
    } else if (buttonDown) {
        scene.fills.push_back({grid.TileCell(start.x, start.y), highlight});
    }

    scene.lines = grid.GridLines();
    return scene;
}

PickerResponse TilePickerModel::Press(int px, int py, int width, int height) {
    // With the option off every tile counts as active whatever the selection holds, so no edit
    // begins.
    if (!SelectionInUse() || Geometry(width, height).Empty()) return {};
    buttonDown = true;
    rectangleDrag = false;
    dragStart = dragCurrent = Coord{px, py};
    return {true};
}

PickerResponse TilePickerModel::Move(int px, int py, int width, int height) {
    const TileGridGeometry grid = Geometry(width, height);
    if (grid.Empty()) return {};
    const Coord tile = grid.TileAt(px, py);
    // Reports a tile once on entering it, also during a drag. The flag lets the first move through
    // even if its tile equals the initial lastHover.
    if (!hoverValid || !(tile == lastHover)) {
        lastHover = tile;
        hoverValid = true;
        if (hoverCallback) hoverCallback(tile);
    }
    if (!buttonDown) return {};
    if (rectangleDrag) {
        dragCurrent = Coord{px, py};
        return {true};
    }
    // A small jitter stays a click: from (10, 10), a move to (11, 11) sums to 2 and one to (12,
    // 11) to 3, which starts a drag. No repaint is needed yet, as dragCurrent still equals the
    // start and the highlight is the same single tile.
    if (std::abs(px - dragStart.x) + std::abs(py - dragStart.y) > 2) rectangleDrag = true;
    return {};
}

PickerResponse TilePickerModel::Release(int px, int py, int width, int height) {
    if (!buttonDown) return {};
    const TileGridGeometry grid = Geometry(width, height);
    const bool wasDrag = rectangleDrag;
    rectangleDrag = false;
    // Cleared before the change callback runs: an owner that shows a box from it pumps
    // events into this picker.
    buttonDown = false;
    // The grid may have become empty since the press; the repaint still removes the highlight.
    // Past this line the counts are positive, which implies tileData is not null.
    if (grid.Empty()) return {true};

    TileSelectionContainer& selection = tileData->selection;
    if (wasDrag) {
        dragCurrent = Coord{px, py};
        const Coord start = grid.TileAt(dragStart.x, dragStart.y);
        // The start tile's state is read before the range is written, so a mixed rectangle ends up
        // uniform.
        selection.SetRange(grid.Between(start, grid.TileAt(px, py)), !selection.IsSelected(start.x, start.y));
    } else {
        const Coord tile = grid.TileAt(px, py);
        selection.Toggle(tile.x, tile.y);
    }
    // Set before the callback, so that the owner can read or clear the flag from inside it.
    changed = true;
    if (changeCallback) changeCallback();
    return {true};
}

} // namespace Tellurix
