#pragma once
// What the Tiled File Input's dialogs show and check, without a window: the tileset facts,
// altitude texts, cache counters and the hand-set extents' check.
#include <cstdint>
#include <functional>
#include <string>

#include "plugins/tiled/devices/TiledFileInput.h"

namespace TiledInputTexts {

using Formatter = std::function<std::string(float)>;

// "Terragen TER" .. "Heightfield HFZ" for the format codes 1..10, else "Unknown".
const char* FormatName(int format);

// The validation status of a detection result (0, 1, 2).
const char* ValidationText(int detection);

struct Facts {
    std::string extents, startX, startY, format, resolution, detailScale;
    std::string widthPerTile, heightPerTile;   // distances, shown valid or not
};
// Metres per world unit in the detail scale (the display's own, not the world's unit length).
constexpr double kDetailMetresPerUnit = 7680.0;
Facts TilesetFacts(const TilesetBlock& block, const Formatter& distance);

struct Altitude {
    bool listEnabled = true;
    bool editsEnabled = false;
    std::string low, high;
};
Altitude AltitudeTexts(const TiledInputData& data, const Formatter& elevation);

struct Counters {
    std::string usage, hitRate, misses, evictions, protectedLevel;
};
struct CacheFigures {
    bool present = false;
    uint64_t used = 0, budget = 0, hits = 0, misses = 0, evictions = 0;
    int protectedLevel = 0;
};
// The figures of a cache, read under its lock; all 0 without one.
CacheFigures ReadCache(const TFITileCache* cache);
Counters CounterTexts(const CacheFigures& figures);

// The cache budget slider: positions 4..80, each worth 10,000,000 bytes.
constexpr int kBudgetMin = 4;
constexpr int kBudgetMax = 80;
constexpr uint64_t kBudgetStep = 10000000;

// The hand-set numbering and counts of "Verify Extents", as typed (text that is no number
// reads 0). Check makes counts below 1 into 1 and answers the reason for a refusal, or null:
// more tiles than the device takes, or tile numbers past the 32-bit range.
struct HandExtents {
    int64_t startX = 0, startY = 0, tilesX = 1, tilesY = 1;
    bool whole = true;   // every text read whole as an integer
};
HandExtents ParseHandExtents(const std::string& startX, const std::string& startY, const std::string& tilesX,
                             const std::string& tilesY);
const char* CheckHandExtents(HandExtents& e);

} // namespace TiledInputTexts
