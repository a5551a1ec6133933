#pragma once
// Helpers around the extent records: tile-name tokens and the tiled-build blocks that old
// world records carry in their header or in their extent lists.
#include <cstdint>
#include <string>

#include "core/world/RenderExtent.h"

namespace Tellurix {

class BinaryReader;

// The name part of tile (x, y): namingPattern with %x and %y replaced by the tile's column
// and row plus the start numbers (zero-padded to the digits of the larger tile count when
// option 0x04 is set), %r by tileResolution and %e by extentIndex. A percent sign followed
// by any other character drops both; a percent sign at the end is kept.
std::string FormatTileName(const TiledBuildData& data, int32_t x, int32_t y, int32_t extentIndex);

// The fixed-size tiled-build blocks of world records before "TBDS" existed.
enum class OldTiledBlock {
    Bytes76,   // versions 16, 17: no start numbers; inclusive selection
    Bytes84,   // versions 18 to 23: inclusive selection
    Bytes80,   // extent records of versions 24, 25: selection x1, y1 one past the last tile
};
constexpr uint64_t OldTiledBlockSize(OldTiledBlock form) {
    return form == OldTiledBlock::Bytes76 ? 76 : form == OldTiledBlock::Bytes84 ? 84 : 80;
}

// Reads one block into a TiledBuildData: fields copied, the selection sized to tilesX by
// tilesY with every tile of the stored rectangle (clamped to the grid) selected. Throws
// ComponentIOException when the input ends early or the tile counts are unusable.
TiledBuildData ReadOldTiledBlock(BinaryReader& in, OldTiledBlock form);

// Largest tile grid a record may describe; larger counts mark a damaged record.
constexpr int64_t kMaxTilesPerAxis = 65536;
constexpr int64_t kMaxTileCount = int64_t(1) << 24;

// What the project settings let a user set, and scripts too: an extent's and a tile's
// resolution in cells per side, the tiles per side, and the least side of an extent.
constexpr int32_t kMinExtentResolution = 8;
constexpr int32_t kMaxExtentResolution = (1 << 14) + 1;
constexpr int32_t kMaxTilesPerSide = 4096;
constexpr float kMinExtentSide = 0.000125f;

} // namespace Tellurix
