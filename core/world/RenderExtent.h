#pragma once
// Render extents: named build rectangles of a world, with the settings of their tiled build
// (how the rectangle is cut into tiles, which tiles are selected, how tile files are named).
// The "REXT"/"TBDS"/"TCDS"/"TCNT" records are read and written with the world record.
#include <cstddef>
#include <cstdint>
#include <vector>

struct WorldArea;

namespace Tellurix {

class BinaryReader;
class BinaryWriter;

// An inclusive rectangle of tile positions.
struct TileRect {
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = -1;
    int32_t maxY = -1;
    bool operator==(const TileRect&) const = default;
};

// One bit per tile of a countX x countY grid; bit index = x + y * countX.
class TileSelectionContainer {
public:
    TileSelectionContainer() = default;
    TileSelectionContainer(int32_t countX, int32_t countY);

    int32_t CountX() const { return countX; }
    int32_t CountY() const { return countY; }
    size_t BitCount() const { return bits.size(); }

    // Keeps every selected tile that lies inside both the old selection's bounds and the new
    // grid; clears the rest. Negative counts are taken as 0; a grid whose tile count does
    // not fit an int32 throws std::length_error and leaves the selection unchanged.
    void Resize(int32_t newCountX, int32_t newCountY);
    void Toggle(int32_t x, int32_t y);                 // outside the grid: nothing
    bool IsSelected(int32_t x, int32_t y) const;       // outside the grid: false
    void Set(int32_t x, int32_t y, bool on);           // outside the grid: nothing
    // Smallest rectangle holding every selected tile; the whole grid when none is selected.
    TileRect GetSelectedBounds() const;
    int32_t CountSelected() const;
    void Clear();
    // Clamps the rectangle to the grid and selects or clears every tile in it.
    void SetRange(const TileRect& rect, bool on);
    // Takes the source's state for every tile of the rectangle (clamped to this grid) that
    // also lies inside the source grid.
    void CopyRange(const TileRect& rect, const TileSelectionContainer& source);

    bool operator==(const TileSelectionContainer&) const = default;

    // "TCNT" record (core/world/ExtentRecords.cpp). Load throws ComponentIOException.
    void Load(BinaryReader& in);
    bool Save(BinaryWriter& out) const;

private:
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < countX && y < countY; }
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(countX);
    }

    std::vector<bool> bits;
    int32_t countX = 0;
    int32_t countY = 0;
};

// The tiled-build settings shared with the tiled-input plug-in.
struct TiledCommonData {
    static constexpr int32_t kOptionSelectedOnly = 0x02;   // only the selected tiles are built
    static constexpr int32_t kOptionZeroPad = 0x04;        // tile numbers padded with zeros
    static constexpr int32_t kOptionMerge = 0x20;          // tiles merged into one output file
    static constexpr int32_t kOptionPartialEdges = 0x40;   // edge tiles from partial tiles

    int32_t startNumberX = 0;     // number of the first tile column in tile names
    int32_t startNumberY = 0;     // number of the first tile row
    uint8_t sharedEdges = 0;      // neighbouring tiles share their common edge cells
    uint8_t flipY = 0;            // tile results are flipped vertically before writing
    int32_t options = kOptionZeroPad;
    TileSelectionContainer selection;
    int32_t tilesX = 2;
    int32_t tilesY = 2;

    bool operator==(const TiledCommonData&) const = default;

    // "TCDS" record with its "TCNT" (core/world/ExtentRecords.cpp).
    void Load(BinaryReader& in);
    bool Save(BinaryWriter& out) const;
};

struct TiledBuildData : TiledCommonData {
    static constexpr int kPatternSize = 32;

    TiledBuildData();
    void SetNamingPattern(const char* pattern);   // at most 31 characters are kept

    int32_t tileResolution = 256;  // cells per tile side
    int32_t blend = 2;             // overlap = tileResolution >> blend cells; none from 5 on
    uint8_t squareTiles = 0;       // tiles stay square even past the extent
    char namingPattern[kPatternSize] = {};   // %x, %y column/row, %r resolution, %e extent

    bool operator==(const TiledBuildData&) const = default;

    // "TBDS" record with its "TCDS" (core/world/ExtentRecords.cpp); versions 1 and 2 are read.
    void Load(BinaryReader& in);
    bool Save(BinaryWriter& out) const;
};

struct RenderExtent {
    static constexpr int kNameSize = 32;
    static constexpr int32_t kFlagLocked = 0x1;

    // The rectangle (0, 0)-(1, 1) at 512 cells, no name, default tiled settings.
    RenderExtent() = default;
    RenderExtent(const char* name, float x0, float y0, float x1, float y1, int32_t resolution);
    // The one extent of a new or cleared world.
    static RenderExtent MainExtent();

    void SetName(const char* text);   // at most 31 characters are kept
    float Width() const { return x1 - x0; }
    float Height() const { return y1 - y0; }

    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 1.0f;
    float y1 = 1.0f;
    int32_t resolution = 512;      // cells along the longer side
    char name[kNameSize] = {};
    int32_t flags = 0;
    TiledBuildData tiledData;
    // The grid of the file the extent was made from (both 0: none). The sizing rule derives
    // the shorter side from the rectangle's float corners, which for a georeferenced grid
    // lands a cell short; these counts hold instead while they are what the rule rounds to,
    // within a cell on each side, at this resolution (a changed resolution or rectangle
    // gives the rule back).
    int32_t fileCellsX = 0;
    int32_t fileCellsY = 0;

    // Makes the extent's grid w x h cells exactly; the resolution becomes the longer side.
    void SetFileGrid(int32_t w, int32_t h);
    // The one way from an extent to its build grid: the rectangle and the cell counts of
    // `area` (elevation fields untouched).
    void SizeArea(WorldArea& area) const;

    bool operator==(const RenderExtent&) const = default;

    // "REXT" record with its "TBDS" (core/world/ExtentRecords.cpp).
    void Load(BinaryReader& in);
    bool Save(BinaryWriter& out) const;
};


} // namespace Tellurix
