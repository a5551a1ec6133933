/*
 * Serves runs of cells from a heightfield or bitmap tile file by row and column. The constructor
 * parses the header through a stream, checks that the declared cells fit the file, and keeps the
 * dimensions, cell size and offset of the first cell. Read turns a position into a byte offset and
 * copies from a separately opened descriptor, changing no member.
 */
#include "build/TileCellFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/packet/Packets.h"

namespace Tellurix {

// Cells go from the file to the caller as they lie: the records store little-endian floats.
static_assert(std::endian::native == std::endian::little, "tile cells are read as stored");

TileCellFile::TileCellFile(const std::string& filePath, int packetType) : path(filePath) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw FileAccessException(path + ": the tile packet file cannot be opened");
    BinaryReader reader(in);
    WorldArea area;
    bool head = false;
    if (packetType == PACKET_HEIGHTFIELD) {
        head = HField::ReadHead(reader, area);
        cellBytes = sizeof(float);
    } else if (packetType == PACKET_BITMAP) {
        head = BMPacket::ReadHead(reader, area);
        cellBytes = sizeof(rgb96_data_element);
    }
    const std::streamoff at = head ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (!head || at < 0 || !reader.Fits(area.CellCount(), cellBytes))
        throw FileAccessException(path + ": the tile packet file is damaged or incomplete");
    width = area.width;
    height = area.height;
    first = static_cast<uint64_t>(at);
    // Opened last, because the destructor does not run when a constructor throws: a later throw
    // would leak the descriptor.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileAccessException(path + ": the tile packet file cannot be opened");
}

TileCellFile::~TileCellFile() {
    if (fd >= 0) ::close(fd);
}

void TileCellFile::Read(int32_t row, int32_t column, int32_t count, void* to) const {
    if (count <= 0) return;
    // Subtracting avoids overflow in column + count. With width 100 and count 10, column 90 is the
    // last one accepted.
    if (row < 0 || row >= height || column < 0 || column > width - count)
        throw TXException(path + ": cells outside the tile packet read");
    size_t left = static_cast<size_t>(count) * cellBytes;
    // Row 2, column 3 of a 100-cell-wide file with 4-byte cells lies (2 * 100 + 3) * 4 = 812 bytes
    // past first.
    uint64_t at = first + (static_cast<uint64_t>(row) * static_cast<uint64_t>(width) + static_cast<uint64_t>(column)) *
                              cellBytes;
    auto* p = static_cast<char*>(to);
    while (left > 0) {
        // pread may return fewer bytes than asked, so the loop advances by what came; 0 means end
        // of file.
        const ssize_t got = ::pread(fd, p, left, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            throw FileAccessException(path + ": " +
                                      (got < 0 ? std::string(std::strerror(errno)) : "the tile packet file ends early"));
        p += got;
        at += static_cast<uint64_t>(got);
        left -= static_cast<size_t>(got);
    }
}

} // namespace Tellurix
