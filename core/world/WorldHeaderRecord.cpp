// The header of the world record: the world's own fields and settings as every version from 6
// to 30 stores them, and as version 30 writes them.
#include <algorithm>

#include "core/world/ExtentRecords.h"
#include "core/world/WorldRecordParts.h"

namespace Tellurix::WorldRecordIO {

namespace {
constexpr uint64_t kOldWorldId = 0xABCDEFABCDEF0001ull;
constexpr const char* kHeaderPart = "header";
} // namespace

void WorldReader::AddHeaderExtent(float x0, float y0, float width, float height, int32_t resolution, int32_t cellsX,
                                  int32_t cellsY) {
    // Versions 6 to 19: the main extent. Up to version 18 no extent list follows, so a world
    // loaded afresh opens on it in place of the default one; an import, and version 19 (whose
    // list replaces them all), add it after the extents the world already has.
    if (!imported && version <= 18) {
        world.fields.extents.clear();
        world.fields.activeExtent = 0;
    }
    RenderExtent e("Main Extents", x0, y0, x0 + width, y0 + height, resolution);
    // The header's own cell counts, where it has them, rather than the shorter side derived.
    if (cellsX >= 2 && cellsY >= 2) e.SetFileGrid(cellsX, cellsY);
    world.AddExtent(e);
}

// allowNonSquare, integerRatiosOnly and 2 bytes; then unitSystem from version 12 and
// realElevationUnits from version 14 (older versions give both 0).
void WorldReader::ReadSquareAndUnits() {
    WorldSettings& s = world.fields.settings;
    s.allowNonSquare = Get<uint8_t>(in, kHeaderPart);
    s.integerRatiosOnly = Get<uint8_t>(in, kHeaderPart);
    SkipBytes(in, 2, kHeaderPart);
    s.unitSystem = version >= 12 ? Get<int32_t>(in, kHeaderPart) : 0;
    s.realElevationUnits = version >= 14 ? Get<uint8_t>(in, kHeaderPart) : 0;
}

void WorldReader::ReadHeader() {
    WorldSettings& s = world.fields.settings;
    const char* what = kHeaderPart;
    if (version <= 9) {
        // Versions 6 to 9: sizes in 1/256 units; 6 and 7 have a 36-byte block, 8 and 9 32 bytes.
        SkipBytes(in, 8, what);
        int32_t w256 = Get<int32_t>(in, what);
        int32_t h256 = Get<int32_t>(in, what);
        SkipBytes(in, 4, what);
        s.elevationRange = Get<float>(in, what);
        if (version <= 7) SkipBytes(in, 4, what);
        float x0 = Get<float>(in, what);
        float y0 = Get<float>(in, what);
        if (version == 9) SkipBytes(in, 1, what);
        s.allowNonSquare = 0;
        s.integerRatiosOnly = 1;
        s.unitSystem = 0;
        s.realElevationUnits = 0;
        AddHeaderExtent(x0, y0, float(w256) / 256.0f, float(h256) / 256.0f, 512);
    } else if (version <= 19) {
        // Versions 11 (36-byte block) and 12, 13 (40 bytes: unitSystem added), one byte after;
        // 14 to 19: the 60-byte block, which starts with the main extent's resolution; 14 has
        // one byte after it, 15 on the common part.
        int32_t resolution = 512, w = 0, h = 0;
        if (version >= 14) {
            w = Get<int32_t>(in, what);
            h = Get<int32_t>(in, what);
            resolution = std::max(w, h);
        } else {
            SkipBytes(in, 8, what);
        }
        float width = Get<float>(in, what);
        float height = Get<float>(in, what);
        SkipBytes(in, 4, what);
        s.elevationRange = Get<float>(in, what);
        float x0 = Get<float>(in, what);
        float y0 = Get<float>(in, what);
        ReadSquareAndUnits();
        SkipBytes(in, version >= 14 ? 19 : 1, what);
        AddHeaderExtent(x0, y0, width, height, resolution, w, h);
        // Version 19's extent list has no resolution of its own: the header's is the best
        // there is (a list resolution of 0 would give every extent the minimum area).
        if (version >= 14) listResolution = resolution > 0 ? resolution : 512;
        if (version == 14) SkipBytes(in, 1, what);
    } else {
        // Versions 26 to 30: the settings block. 20 to 23: the block without elevationBase,
        // ending in the list resolution; 24, 25: its first 16 bytes, and elevationBase
        // becomes 0.
        s.elevationRange = Get<float>(in, what);
        if (version >= 26) s.elevationBase = Get<float>(in, what);
        ReadSquareAndUnits();
        SkipBytes(in, 3, what);
        if (version <= 23)
            listResolution = Get<int32_t>(in, what);
        else if (version <= 25)
            s.elevationBase = 0.0f;
    }
    if (version >= 15) ReadCommonPart();
    // Versions before 23 carry no id; an import keeps the world's own in every version.
    if (version < 23 && !imported) world.worldId = kOldWorldId;
    if (world.fields.pathFolder.empty()) world.fields.useWorldFileFolder = true;
}

void WorldReader::ReadCommonPart() {
    WorldFields& f = world.fields;
    const char* what = kHeaderPart;
    if (version == 16 || version == 17) headerTiled = ReadOldTiledBlock(in, OldTiledBlock::Bytes76);
    if (version >= 18 && version <= 23) headerTiled = ReadOldTiledBlock(in, OldTiledBlock::Bytes84);
    if (version >= 16) {
        f.waterLevel = Get<float>(in, what);
        f.showWater = Get<uint8_t>(in, what) != 0;
    }
    SkipBytes(in, 1, what);
    f.useWorldFileFolder = Get<uint8_t>(in, what) != 0;
    std::string folder = ReadText16(in, "path folder");
    std::replace(folder.begin(), folder.end(), '\\', '/');   // stored by the old platform
    f.pathFolder = folder;
    if (version >= 17) {
        f.showInfoOnOpen = Get<uint8_t>(in, what) != 0;
        f.author = ReadText16(in, "author");
        f.description = ReadText16(in, "description");
    }
    if (version >= 23) {
        f.autoSaveSession = Get<uint8_t>(in, what) != 0;
        SkipBytes(in, 4, what);   // formatWord: always 1, never taken from a file
        uint64_t id = Get<uint64_t>(in, what);
        if (!imported) world.worldId = id;
    }
}

void WorldWriter::WriteHeader() {
    const WorldFields& f = world.fields;
    const WorldSettings& s = f.settings;
    out.WriteTag("SPRWorld");
    out.Write<uint8_t>(kWorldVersion);
    out.Write<uint32_t>(static_cast<uint32_t>(ApplicationVersionCode()));
    out.Write<uint32_t>(static_cast<uint32_t>(world.devices.size()));
    out.Write<float>(s.elevationRange);
    out.Write<float>(s.elevationBase);
    out.Write<uint8_t>(s.allowNonSquare);
    out.Write<uint8_t>(s.integerRatiosOnly);
    out.Write<uint16_t>(0);
    out.Write<int32_t>(s.unitSystem);
    out.Write<uint8_t>(s.realElevationUnits);
    out.WriteBytes("\0\0\0", 3);
    out.Write<float>(f.waterLevel);
    out.Write<uint8_t>(f.showWater ? 1 : 0);
    out.Write<uint8_t>(0);
    out.Write<uint8_t>(f.useWorldFileFolder ? 1 : 0);
    auto text16 = [&](const std::string& text) {
        out.Write<uint16_t>(static_cast<uint16_t>(text.size()));
        out.WriteBytes(text.data(), text.size());
    };
    text16(f.pathFolder);
    out.Write<uint8_t>(f.showInfoOnOpen ? 1 : 0);
    text16(f.author);
    text16(f.description);
    out.Write<uint8_t>(f.autoSaveSession ? 1 : 0);
    out.Write<int32_t>(1);   // formatWord
    out.Write<uint64_t>(world.worldId);
}

} // namespace Tellurix::WorldRecordIO
