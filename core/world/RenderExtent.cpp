/*
 * Holds the tile selection grid and the fixed-size text and cell sizes of an extent. Selection
 * changes are clipped to the grid, and resizing builds a new grid and carries over the tiles that
 * still fit. An extent passes its bounds and resolution to an area, then corrects the size to the
 * file's cell grid when the two nearly agree.
 */
#include "core/world/RenderExtent.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/packet/WorldArea.h"

namespace Tellurix {

namespace {
void CopyField(char* dst, size_t size, const char* src) {
    std::memset(dst, 0, size);
    // strncpy adds no terminator when the text fills the given length; the last byte stays zero
    // from the memset. As the field is cleared first, src must not point into it.
    if (src) std::strncpy(dst, src, size - 1);
}
} // namespace

TileSelectionContainer::TileSelectionContainer(int32_t x, int32_t y) { Resize(x, y); }

void TileSelectionContainer::Resize(int32_t newCountX, int32_t newCountY) {
    newCountX = std::max<int32_t>(newCountX, 0);
    newCountY = std::max<int32_t>(newCountY, 0);
    int64_t total = int64_t(newCountX) * int64_t(newCountY);
    // Checked in 64 bits and before any change, so a refused size leaves the selection as it was.
    if (total > std::numeric_limits<int32_t>::max())
        throw std::length_error("TileSelectionContainer::Resize: too many tiles");

    // Default-constructed on purpose: the constructor taking sizes calls Resize and would recurse.
    TileSelectionContainer next;
    next.countX = newCountX;
    next.countY = newCountY;
    next.bits.assign(static_cast<size_t>(total), false);
    // Shrinking 4 by 4 to 2 by 2 with (1,1) and (3,3) selected keeps (1,1) and drops (3,3).
    next.CopyRange(GetSelectedBounds(), *this);
    *this = std::move(next);
}

void TileSelectionContainer::Toggle(int32_t x, int32_t y) {
    if (Inside(x, y)) bits[Index(x, y)] = !bits[Index(x, y)];
}

bool TileSelectionContainer::IsSelected(int32_t x, int32_t y) const {
    return Inside(x, y) && bits[Index(x, y)];
}

void TileSelectionContainer::Set(int32_t x, int32_t y, bool on) {
    if (Inside(x, y)) bits[Index(x, y)] = on;
}

TileRect TileSelectionContainer::GetSelectedBounds() const {
    // Starts inverted, so the first selected tile sets all four sides.
    TileRect r{countX, countY, -1, -1};
    for (int32_t y = 0; y < countY; ++y)
        for (int32_t x = 0; x < countX; ++x)
            if (bits[Index(x, y)]) {
                r.minX = std::min(r.minX, x);
                r.minY = std::min(r.minY, y);
                r.maxX = std::max(r.maxX, x);
                r.maxY = std::max(r.maxY, y);
            }
    // With nothing selected the bounds are the whole grid, so callers cannot tell this from a full
    // selection; a 0 by 0 grid gives maxima of -1, an empty range.
    if (r.maxX < 0) return TileRect{0, 0, countX - 1, countY - 1};
    return r;
}

int32_t TileSelectionContainer::CountSelected() const {
    return static_cast<int32_t>(std::count(bits.begin(), bits.end(), true));
}

void TileSelectionContainer::Clear() { std::fill(bits.begin(), bits.end(), false); }

void TileSelectionContainer::SetRange(const TileRect& rect, bool on) {
    int32_t x0 = std::max<int32_t>(rect.minX, 0), y0 = std::max<int32_t>(rect.minY, 0);
    int32_t x1 = std::min<int32_t>(rect.maxX, countX - 1), y1 = std::min<int32_t>(rect.maxY, countY - 1);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) bits[Index(x, y)] = on;
}

void TileSelectionContainer::CopyRange(const TileRect& rect, const TileSelectionContainer& source) {
    int32_t x0 = std::max<int32_t>(rect.minX, 0), y0 = std::max<int32_t>(rect.minY, 0);
    int32_t x1 = std::min<int32_t>(rect.maxX, countX - 1), y1 = std::min<int32_t>(rect.maxY, countY - 1);
    // Copies cleared tiles as well as selected ones; tiles outside the source keep their value.
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if (source.Inside(x, y)) bits[Index(x, y)] = source.bits[source.Index(x, y)];
}

TiledBuildData::TiledBuildData() { SetNamingPattern("_x%x_y%y"); }

void TiledBuildData::SetNamingPattern(const char* pattern) {
    CopyField(namingPattern, sizeof namingPattern, pattern);
}

RenderExtent::RenderExtent(const char* text, float ax0, float ay0, float ax1, float ay1, int32_t res)
    : x0(ax0), y0(ay0), x1(ax1), y1(ay1), resolution(res) {
    SetName(text);
}

RenderExtent RenderExtent::MainExtent() { return RenderExtent("Main Extents", 0, 0, 1, 1, 512); }

void RenderExtent::SetName(const char* text) { CopyField(name, sizeof name, text); }

void RenderExtent::SetFileGrid(int32_t w, int32_t h) {
    fileCellsX = w;
    fileCellsY = h;
    resolution = std::max(w, h);
}

void RenderExtent::SizeArea(WorldArea& area) const {
    area.SetExtents(x0, y0, x1, y1);
    area.SetResolution(resolution);
    // A resolution changed after SetFileGrid no longer equals the larger file side, and the file
    // grid is then ignored.
    const bool fileGrid = fileCellsX >= 2 && fileCellsY >= 2 && std::max(fileCellsX, fileCellsY) == resolution;
    // Allows one cell of difference per axis: for a 1024 by 513 file, a computed 1024 by 512
    // becomes 1024 by 513.
    if (fileGrid && std::abs(area.width - fileCellsX) <= 1 && std::abs(area.height - fileCellsY) <= 1)
        area.SetSize(fileCellsX, fileCellsY);
}

} // namespace Tellurix
