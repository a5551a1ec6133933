// The device's record: the tileset block (versions 0 to 3), written as version 3.
#include <cstring>
#include <mutex>
#include <string>

#include "core/TXException.h"
#include "core/device/DeviceFrame.h"
#include "core/io/BinaryStream.h"
#include "core/platform/Numbers.h"
#include "core/world/ExtentRecords.h"
#include "plugins/tiled/devices/TiledFileInput.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

namespace {

// Reads and writes the device's saved record, between the stream and the device's TilesetBlock.
// Load takes the device tag and a version byte, fills a local block along the path for that
// version, then puts it in place under the device's lock and has the tileset detected again before
// the base part is read. Save writes from a copy of the block, in the order Load expects: tag,
// version, input data, common data, base. The two sides must change together, since the fields
// carry no names in the stream.
constexpr uint8_t kRecordVersion = 3;
constexpr uint8_t kDataVersion = 1;
constexpr uint64_t kVersion2Skip = 1120;
constexpr uint64_t kOldBlockSize = 1084;

// Within what the "TCDS" record reads back too (its limit per axis), so that a record this
// device loads, it writes in a form it loads again.
// False, with the reason kept in the reader, otherwise.
bool CountsAccepted(Tellurix::BinaryReader& in, int32_t nx, int32_t ny) {
    // The sides are tested before the product, and the product is taken in 64 bits, so that two
    // large counts cannot wrap round to a small total.
    if (nx >= 1 && ny >= 1 && nx <= Tellurix::kMaxTilesPerAxis && ny <= Tellurix::kMaxTilesPerAxis &&
        int64_t(nx) * int64_t(ny) <= TiledFileInput::kMaxTiles)
        return true;
    return in.Fail(Tellurix::Numbers::Format("its tile counts %d x %d are outside 1 to %lld per side and %lld tiles in all",
                                             nx, ny, static_cast<long long>(Tellurix::kMaxTilesPerAxis),
                                             static_cast<long long>(TiledFileInput::kMaxTiles)));
}

template <class T>
T At(const unsigned char* block, size_t offset) {
    // The offset need not be aligned for T, so the bytes are copied out rather than read through a
    // cast pointer.
    T v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

// TiledInputData: version byte (below 1 refused, above 1 read as 1), then the fields.
bool ReadInputData(Tellurix::BinaryReader& in, TiledInputData& d) {
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    if (version < 1) return in.Fail("its tileset block has version 0, not 1 or later");
    if (!in.Read(d.valid) || !in.ReadBytes(d.specifier, sizeof d.specifier)) return false;
    // The stored bytes may fill the whole array, so the last one is forced to zero to keep the
    // text terminated.
    d.specifier[sizeof d.specifier - 1] = 0;
    return in.Read(d.format) && in.Read(d.tileWidth) && in.Read(d.tileHeight) && in.ReadArray(d.extents, 4) &&
           in.Read(d.rgb) && in.Read(d.optionFlags) && in.Read(d.altitudeMode) && in.ReadArray(d.specificRange, 2) &&
           in.ReadArray(d.detectedRange, 2) && in.Read(d.rangeDetected);
}

bool WriteInputData(Tellurix::BinaryWriter& out, const TiledInputData& d) {
    // The block is const, so the terminator is forced on a copy. The fields below go out in the
    // order ReadInputData reads them.
    char spec[TiledInputData::kSpecifierSize];
    std::memcpy(spec, d.specifier, sizeof spec);
    spec[sizeof spec - 1] = 0;
    return out.Write(kDataVersion) && out.Write(d.valid) && out.WriteBytes(spec, sizeof spec) && out.Write(d.format) &&
           out.Write(d.tileWidth) && out.Write(d.tileHeight) && out.WriteArray(d.extents, 4) && out.Write(d.rgb) &&
           out.Write(d.optionFlags) && out.Write(d.altitudeMode) && out.WriteArray(d.specificRange, 2) &&
           out.WriteArray(d.detectedRange, 2) && out.Write(d.rangeDetected);
}

// Versions 0 and 1: one 1084-byte block.
bool ReadOldBlock(Tellurix::BinaryReader& in, TilesetBlock& b) {
    unsigned char raw[kOldBlockSize];
    if (!in.ReadBytes(raw, sizeof raw)) return false;
    TiledInputData& d = b.data;
    Tellurix::TiledCommonData& c = b.common;
    // Byte 0 is passed over, and the fields are then picked at fixed offsets in the machine's own
    // byte order.
    std::memcpy(d.specifier, raw + 1, sizeof d.specifier);
    d.specifier[sizeof d.specifier - 1] = 0;
    d.format = At<int32_t>(raw, 1028);
    c.tilesX = At<int32_t>(raw, 1032);
    c.tilesY = At<int32_t>(raw, 1036);
    d.tileWidth = At<int32_t>(raw, 1040);
    d.tileHeight = At<int32_t>(raw, 1044);
    for (int k = 0; k < 4; ++k) d.extents[k] = At<float>(raw, 1048 + 4 * size_t(k));
    // The counts have to pass before the selection is sized from them below.
    if (!CountsAccepted(in, c.tilesX, c.tilesY)) return false;
    Tellurix::TileRect rect{At<int32_t>(raw, 1064), At<int32_t>(raw, 1068), At<int32_t>(raw, 1072),
                            At<int32_t>(raw, 1076)};
    c.selection.Clear();
    c.selection.Resize(c.tilesX, c.tilesY);
    c.selection.SetRange(rect, true);
    d.rgb = raw[1080];
    c.flipY = raw[1081];
    c.sharedEdges = raw[1082];
    // None of these is read from the old block, so they get fixed values, with an altitude range
    // of 0 to 2800.
    c.startNumberX = c.startNumberY = 0;
    c.options = 0;
    d.optionFlags = 0;
    d.altitudeMode = 0;
    d.specificRange[0] = 0.0f;
    d.specificRange[1] = 2800.0f;
    return true;
}

} // namespace

bool TiledFileInput::Load(Tellurix::BinaryReader& in) {
    if (!Tellurix::ReadDeviceTag(*this, in)) return false;
    uint8_t version = 0;
    if (!in.Read(version)) return false;
    // Reading goes into a local block, so a failure before the lock is taken leaves the device's
    // tileset as it was.
    TilesetBlock read;
    if (version == 3) {
        if (!ReadInputData(in, read.data)) return false;
        // A version exception goes on to the caller unchanged, while a ComponentIOException
        // becomes a false return with its text as the reason.
        try {
            read.common.Load(in);
        } catch (const Tellurix::ComponentInputVersionException&) {
            throw;
        } catch (const Tellurix::ComponentIOException& e) {
            return in.FailWithFullerReason(e.what());   // its text holds the reader's own reason
        }
        if (!CountsAccepted(in, read.common.tilesX, read.common.tilesY)) return false;
    } else if (version == 2) {
        // Its block is skipped: the tileset keeps the defaults.
        if (!in.Skip(kVersion2Skip)) return false;
    } else if (version <= 1) {
        if (!ReadOldBlock(in, read)) return false;
    } else {
        return in.Fail("its record version is " + std::to_string(version) + ", not 0 to " + std::to_string(kRecordVersion));
    }
    {
        // One lock spans the new block, the output type and the detection, so a thread that takes
        // the lock never meets the new block half set up.
        Guard g(lock);
        block = read;
        ApplyOutputTypeLocked();
        // Hand-set counts and numbering survive: detection keeps them when flags bit 4 is set.
        RedetectTileset();
    }
    return LoadBase(in);
}

bool TiledFileInput::Save(Tellurix::BinaryWriter& out) {
    const TilesetBlock b = GetBlock();
    if (!Tellurix::WriteDeviceTag(*this, out) || !out.Write(kRecordVersion) || !WriteInputData(out, b.data) ||
        !b.common.Save(out))
        return false;
    return SaveBase(out);
}
