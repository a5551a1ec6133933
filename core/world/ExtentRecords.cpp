// The "REXT", "TBDS", "TCDS" and "TCNT" records, the old fixed tiled-build blocks of world
// records, and tile-name tokens.
#include "core/world/ExtentRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/TXException.h"
#include "core/io/BinaryStream.h"

namespace Tellurix {

namespace {

// `where` names the record as a user reads it ("the render extent record \"REXT\"").

// A record that ends early is a damaged record: the reader says where and why.
void Require(BinaryReader& in, bool ok, const char* where) {
    if (ok && in.Ok()) return;
    throw ComponentIOException(std::string(where) + " is damaged: " + (in.Error().empty() ? "it ends early" : in.Error()));
}

template <class T>
T ReadValue(BinaryReader& in, const char* where) {
    T v{};
    Require(in, in.Read(v), where);
    return v;
}

uint8_t ReadByte(BinaryReader& in, const char* where) { return ReadValue<uint8_t>(in, where); }
int32_t ReadInt(BinaryReader& in, const char* where) { return ReadValue<int32_t>(in, where); }
float ReadFloat(BinaryReader& in, const char* where) { return ReadValue<float>(in, where); }

void ReadTag(BinaryReader& in, const char* tag, const char* where) {
    bool match = in.ExpectTag(tag);
    Require(in, true, where);
    if (!match) throw ComponentIOException(std::string(where) + " is damaged: its \"" + tag + "\" tag is missing");
}

[[noreturn]] void ThrowVersion(const char* where, int32_t version) {
    throw ComponentInputVersionException(std::string(where) + " has version " + std::to_string(version) +
                                             ", which this program does not know",
                                         version);
}

void ReadFixed(BinaryReader& in, char* dst, size_t size, const char* where) {
    Require(in, in.ReadFixedString(dst, size), where);
}

// Tile counts size grids wherever the settings are used, so a record that holds counts no
// writer produces is damaged.
void CheckTileCounts(int32_t nx, int32_t ny, const char* where) {
    if (nx < 0 || ny < 0 || nx > kMaxTilesPerAxis || ny > kMaxTilesPerAxis ||
        int64_t(nx) * int64_t(ny) > kMaxTileCount)
        throw ComponentIOException(std::string(where) + " is damaged: its tile counts " + std::to_string(nx) + " x " +
                                   std::to_string(ny) + " are outside 0 to " + std::to_string(kMaxTilesPerAxis) +
                                   " per side and " + std::to_string(kMaxTileCount) + " tiles in all");
}

constexpr const char* kSelectionRecord = "the tile selection record \"TCNT\"";
constexpr const char* kTiledSettingsRecord = "the tiled settings record \"TCDS\"";
constexpr const char* kTiledBuildRecord = "the tiled-build settings record \"TBDS\"";
constexpr const char* kExtentRecord = "the render extent record \"REXT\"";
constexpr const char* kOldTiledBlockRecord = "the old tiled-build block";

} // namespace

// ---- "TCNT": tile selection ----------------------------------------------------------------

void TileSelectionContainer::Load(BinaryReader& in) {
    const char* where = kSelectionRecord;
    ReadTag(in, "TCNT", where);
    int32_t nx = ReadInt(in, where);
    int32_t ny = ReadInt(in, where);
    ReadInt(in, where);   // stored bit count: the counts decide how many bytes follow
    if (nx < 0 || ny < 0)
        throw ComponentIOException(std::string(where) + " is damaged: its tile counts " + std::to_string(nx) + " x " +
                                   std::to_string(ny) + " are negative");
    const uint64_t total = uint64_t(nx) * uint64_t(ny);
    if (total > uint64_t(std::numeric_limits<int32_t>::max()) || !in.Fits(total, 1))
        throw ComponentIOException(std::string(where) + " is damaged: its tile counts " + std::to_string(nx) + " x " +
                                   std::to_string(ny) + " need more bytes than the record holds");

    // Read in chunks before touching the selection, so an input of unknown length that ends
    // early neither allocates the whole grid nor leaves this selection half-filled.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(total, 1u << 16)));
    for (uint64_t done = 0; done < total;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(total - done, chunk.size()));
        Require(in, in.ReadBytes(chunk.data(), n), where);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));
        done += n;
    }
    Clear();
    Resize(nx, ny);
    // Over the stored bytes, not the rows: a grid 0 tiles wide may still claim 2^31 rows.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i]) Set(static_cast<int32_t>(i % static_cast<size_t>(nx)), static_cast<int32_t>(i / static_cast<size_t>(nx)), true);
}

bool TileSelectionContainer::Save(BinaryWriter& out) const {
    out.WriteTag("TCNT");
    out.Write<int32_t>(countX);
    out.Write<int32_t>(countY);
    out.Write<int32_t>(countX * countY);
    std::vector<uint8_t> bytes(bits.size());
    for (size_t i = 0; i < bits.size(); ++i) bytes[i] = bits[i] ? 1 : 0;
    out.WriteBytes(bytes.data(), bytes.size());
    return out.Ok();
}

// ---- "TCDS": tiled settings shared with the tiled-input plug-in --------------------------------

void TiledCommonData::Load(BinaryReader& in) {
    const char* where = kTiledSettingsRecord;
    ReadTag(in, "TCDS", where);
    uint8_t version = ReadByte(in, where);
    if (version < 1) ThrowVersion(where, version);
    // Read aside: a damaged record leaves these settings as they were.
    TiledCommonData read;
    read.tilesX = ReadInt(in, where);
    read.tilesY = ReadInt(in, where);
    CheckTileCounts(read.tilesX, read.tilesY, where);
    read.startNumberX = ReadInt(in, where);
    read.startNumberY = ReadInt(in, where);
    read.sharedEdges = ReadByte(in, where);
    read.flipY = ReadByte(in, where);
    read.options = ReadInt(in, where);
    read.selection.Load(in);
    *this = std::move(read);
}

bool TiledCommonData::Save(BinaryWriter& out) const {
    out.WriteTag("TCDS");
    out.Write<uint8_t>(1);
    out.Write<int32_t>(tilesX);
    out.Write<int32_t>(tilesY);
    out.Write<int32_t>(startNumberX);
    out.Write<int32_t>(startNumberY);
    out.Write<uint8_t>(sharedEdges);
    out.Write<uint8_t>(flipY);
    out.Write<int32_t>(options);
    return selection.Save(out) && out.Ok();
}

// ---- "TBDS": tiled-build settings ------------------------------------------------------------

void TiledBuildData::Load(BinaryReader& in) {
    const char* where = kTiledBuildRecord;
    ReadTag(in, "TBDS", where);
    uint8_t version = ReadByte(in, where);
    if (version == 0) ThrowVersion(where, version);
    // Read aside: a damaged record leaves these settings as they were.
    TiledBuildData read;
    if (version >= 2) {
        read.tileResolution = ReadInt(in, where);
        read.blend = ReadInt(in, where);
        read.squareTiles = ReadByte(in, where);
        ReadFixed(in, read.namingPattern, sizeof read.namingPattern, where);
        read.TiledCommonData::Load(in);
    } else {
        // Version 1: one flat block, no "TCDS".
        read.tilesX = ReadInt(in, where);
        read.tilesY = ReadInt(in, where);
        CheckTileCounts(read.tilesX, read.tilesY, where);
        read.startNumberX = ReadInt(in, where);
        read.startNumberY = ReadInt(in, where);
        read.tileResolution = ReadInt(in, where);
        read.blend = ReadInt(in, where);
        read.squareTiles = ReadByte(in, where);
        read.sharedEdges = ReadByte(in, where);
        read.flipY = ReadByte(in, where);
        ReadFixed(in, read.namingPattern, sizeof read.namingPattern, where);
        read.options = ReadInt(in, where);
        read.selection.Load(in);
    }
    *this = std::move(read);
}

bool TiledBuildData::Save(BinaryWriter& out) const {
    out.WriteTag("TBDS");
    out.Write<uint8_t>(2);
    out.Write<int32_t>(tileResolution);
    out.Write<int32_t>(blend);
    out.Write<uint8_t>(squareTiles);
    out.WriteFixedString(namingPattern, sizeof namingPattern);
    return TiledCommonData::Save(out) && out.Ok();
}

// ---- "REXT": render extent -------------------------------------------------------------------

void RenderExtent::Load(BinaryReader& in) {
    const char* where = kExtentRecord;
    ReadTag(in, "REXT", where);
    const uint8_t version = ReadByte(in, where);
    x0 = ReadFloat(in, where);
    y0 = ReadFloat(in, where);
    x1 = ReadFloat(in, where);
    y1 = ReadFloat(in, where);
    resolution = ReadInt(in, where);
    ReadFixed(in, name, sizeof name, where);
    flags = ReadByte(in, where);
    fileCellsX = fileCellsY = 0;
    if (version >= 2) {
        // 2: the grid of the file the extent was made from.
        fileCellsX = ReadInt(in, where);
        fileCellsY = ReadInt(in, where);
        if (fileCellsX < 2 || fileCellsY < 2) fileCellsX = fileCellsY = 0;
    }
    tiledData.Load(in);
}

bool RenderExtent::Save(BinaryWriter& out) const {
    out.WriteTag("REXT");
    // Version 1 unless the extent carries a file's grid, so that other extents keep the
    // layout every reader knows.
    const bool fileGrid = fileCellsX != 0 || fileCellsY != 0;
    out.Write<uint8_t>(fileGrid ? 2 : 1);
    out.Write<float>(x0);
    out.Write<float>(y0);
    out.Write<float>(x1);
    out.Write<float>(y1);
    out.Write<int32_t>(resolution);
    out.WriteFixedString(name, sizeof name);
    out.Write<uint8_t>(static_cast<uint8_t>(flags & 0xFF));
    if (fileGrid) {
        out.Write<int32_t>(fileCellsX);
        out.Write<int32_t>(fileCellsY);
    }
    return tiledData.Save(out) && out.Ok();
}

// ---- old fixed blocks ------------------------------------------------------------------------

TiledBuildData ReadOldTiledBlock(BinaryReader& in, OldTiledBlock form) {
    const char* where = kOldTiledBlockRecord;
    Require(in, in.Fits(OldTiledBlockSize(form), 1), where);
    TiledBuildData d;
    if (form != OldTiledBlock::Bytes76) {
        d.startNumberX = ReadInt(in, where);
        d.startNumberY = ReadInt(in, where);
    }
    d.tilesX = ReadInt(in, where);
    d.tilesY = ReadInt(in, where);
    d.tileResolution = ReadInt(in, where);
    d.blend = ReadInt(in, where);
    d.squareTiles = ReadByte(in, where);
    d.sharedEdges = ReadByte(in, where);
    d.flipY = ReadByte(in, where);
    Require(in, in.Skip(form == OldTiledBlock::Bytes80 ? 1 : 5), where);
    TileRect r;
    r.minX = ReadInt(in, where);
    r.minY = ReadInt(in, where);
    r.maxX = ReadInt(in, where);
    r.maxY = ReadInt(in, where);
    if (form == OldTiledBlock::Bytes80) {
        // One past the last tile; stay clear of overflow on hostile values.
        r.maxX = r.maxX == std::numeric_limits<int32_t>::min() ? r.maxX : r.maxX - 1;
        r.maxY = r.maxY == std::numeric_limits<int32_t>::min() ? r.maxY : r.maxY - 1;
    }
    ReadFixed(in, d.namingPattern, sizeof d.namingPattern, where);
    d.options = ReadInt(in, where);

    // No tile bytes follow these blocks, so the counts alone would size the selection.
    CheckTileCounts(d.tilesX, d.tilesY, where);
    d.selection.Resize(d.tilesX, d.tilesY);
    d.selection.Clear();
    d.selection.SetRange(r, true);
    return d;
}

// ---- tile names ------------------------------------------------------------------------------

std::string FormatTileName(const TiledBuildData& data, int32_t x, int32_t y, int32_t extentIndex) {
    int32_t larger = std::max(data.tilesX, data.tilesY);
    int digits = 1;
    for (int64_t m = larger; m >= 10; m /= 10) ++digits;

    auto number = [&](int64_t v) {
        char buf[48];
        if (data.options & TiledCommonData::kOptionZeroPad)
            std::snprintf(buf, sizeof buf, "%.*lld", digits, static_cast<long long>(v));
        else
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
        return std::string(buf);
    };
    const std::string tx = number(int64_t(x) + data.startNumberX);
    const std::string ty = number(int64_t(y) + data.startNumberY);
    const std::string tr = std::to_string(data.tileResolution);
    const std::string te = std::to_string(extentIndex);

    std::string name;
    size_t n = strnlen(data.namingPattern, sizeof data.namingPattern);
    for (size_t i = 0; i < n; ++i) {
        char c = data.namingPattern[i];
        if (c != '%' || i + 1 == n) {
            name += c;
            continue;
        }
        char token = data.namingPattern[++i];
        if (token == 'x') name += tx;
        else if (token == 'y') name += ty;
        else if (token == 'r') name += tr;
        else if (token == 'e') name += te;
    }
    return name;
}

} // namespace Tellurix
