// Tiled File Input records and tileset specifiers from hostile bytes. The first byte picks
// the reader; the rest is its input:
//   0 a "TFLI" device record: loaded (which detects its tileset), copied, written and read
//     again;
//   1 a specifier: parsed, formatted for a few tile numbers, its own names scanned back, and
//     its file type taken;
//   2 a "PR_C" Coverage Maker record (its hierarchy block) and 3 a "PRTO" Text Output record,
//     each loaded, copied, written and read again.
#include <climits>
#include <cstdint>
#include <string>

#include "fuzz/FuzzRecords.h"
#include "plugins/tiled/devices/CoverageMaker.h"
#include "plugins/tiled/devices/TextOutput.h"
#include "plugins/tiled/devices/TileSpecifier.h"
#include "plugins/tiled/devices/TiledFileInput.h"

namespace {

void ReadSpecifier(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TileSpecifier spec(text);
    GetTileFileType(text);
    const int32_t numbers[][2] = {{0, 0}, {-1, 7}, {INT32_MIN, INT32_MAX}, {12345, 678}};
    for (const auto& n : numbers) {
        std::string name;
        if (!spec.Format(n[0], n[1], name)) continue;   // no tile, or a name too long
        if (!spec.IsValid() || name.size() > TileSpecifier::kMaxNameChars) std::abort();
        int32_t x = 0, y = 0;
        spec.Scan(name, x, y);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRecords::Host();
    if (size < 1) return 0;
    switch (data[0] % 4) {
    case 0: FuzzRecords::ReadDevice<TiledFileInput>(data + 1, size - 1); break;
    case 1: ReadSpecifier(data + 1, size - 1); break;
    case 2: FuzzRecords::ReadDevice<CoverageMaker>(data + 1, size - 1); break;
    default: FuzzRecords::ReadDevice<TextOutput>(data + 1, size - 1); break;
    }
    return 0;
}
