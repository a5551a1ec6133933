#pragma once
// The cells of a heightfield or bitmap tile packet file, read where they lie, whole rows at a
// time and past the page cache (UncachedFile.h), so that a merge that streams its rows never
// loads a whole tile. The head is checked as the packet's Load checks it, and the file must
// hold every cell the head announces. Reads may come from several threads at once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "buildengine/UncachedFile.h"

namespace Tellurix {

// "<path>: the tile packet file cannot be opened: <the system's reason for `error`>".
std::string TileFileUnopened(const std::string& path, int error);

class TileCellFile {
public:
    // Opens the file of a packet of `packetType` (PACKET_HEIGHTFIELD or PACKET_BITMAP). Throws
    // FileAccessException naming the file when it cannot be opened or is no whole record of
    // that type.
    TileCellFile(const std::string& path, int packetType);
    TileCellFile(const TileCellFile&) = delete;
    TileCellFile& operator=(const TileCellFile&) = delete;

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    bool HasCells() const { return width > 0 && height > 0; }
    size_t CellBytes() const { return cellBytes; }
    // Reads rows [row, row + rows) whole into `block` and answers the first byte of `row`
    // there (rows follow each other, Width() cells apart). The head leaves the cells at any
    // offset in the file, so they may lie off their alignment: copy them out with memcpy.
    // Throws TXException for rows outside the grid and FileAccessException when the read fails.
    const unsigned char* ReadRows(int32_t row, int32_t rows, AlignedBlock& block) const;

private:
    std::string path;
    UncachedFileReader file;
    int32_t width = 0, height = 0;
    size_t cellBytes = 0;
    uint64_t first = 0;   // offset of the first cell
};

} // namespace Tellurix
