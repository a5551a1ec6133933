/*
 * Gives access to a tile file's cells by row without loading the packet. The constructor parses
 * the head through one temporary input, notes where the cells begin, and then opens a second
 * reader that ReadRows uses to fetch byte ranges by offset.
 */
#include "buildengine/TileCellFile.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/packet/Packets.h"

namespace Tellurix {

// Cells go from the file to the caller as they lie: the records store little-endian floats.
static_assert(std::endian::native == std::endian::little, "tile cells are read as stored");

std::string TileFileUnopened(const std::string& path, int error) {
    return path + ": the tile packet file cannot be opened: " +
           (error ? std::string(std::strerror(error)) : std::string("unknown reason"));
}

TileCellFile::TileCellFile(const std::string& filePath, int packetType) : path(filePath) {
    UncachedFileInput in(AlignedBlock::kAlign);   // the head lies in the first block
    // Cleared so that an error left by an earlier call is not reported as the reason.
    errno = 0;
    if (!in.Open(path)) throw FileAccessException(TileFileUnopened(path, errno));
    BinaryReader reader(in.Stream());
    WorldArea area;
    bool head = false;
    if (packetType == PACKET_HEIGHTFIELD) {
        head = HField::ReadHead(reader, area);
        cellBytes = sizeof(float);
    } else if (packetType == PACKET_BITMAP) {
        head = BMPacket::ReadHead(reader, area);
        cellBytes = sizeof(rgb96_data_element);
    }
    const std::streamoff at = head ? static_cast<std::streamoff>(in.Stream().tellg()) : -1;
    // A packet type other than the two above leaves head false and is refused here too.
    if (!head || at < 0 || !reader.Fits(area.CellCount(), cellBytes))
        throw FileAccessException(path + ": the tile packet file is damaged or incomplete");
    width = area.width;
    height = area.height;
    first = static_cast<uint64_t>(at);
    errno = 0;
    if (!file.Open(path)) throw FileAccessException(TileFileUnopened(path, errno));
}

const unsigned char* TileCellFile::ReadRows(int32_t row, int32_t rows, AlignedBlock& block) const {
    // Written as a subtraction because row + rows could overflow. With height 100 and 30 rows, the
    // last valid start is 70.
    if (rows <= 0 || row < 0 || row > height - rows) throw TXException(path + ": rows outside the tile packet read");
    const uint64_t rowBytes = static_cast<uint64_t>(width) * cellBytes;
    errno = 0;
    // The offset is computed in 64 bits: row 40000 at 160000 bytes a row lies 6.4 billion bytes
    // in, beyond 32 bits.
    const char* p = file.Read(first + static_cast<uint64_t>(row) * rowBytes, static_cast<size_t>(rowBytes * rows), block);
    if (!p)
        throw FileAccessException(path + ": " + (errno ? std::string(std::strerror(errno)) : "the tile packet file ends early"));
    return reinterpret_cast<const unsigned char*>(p);
}

} // namespace Tellurix
