/*
 * Turns the tileset block and the cache's figures into the texts the dialogs show, and checks
 * hand-typed extents. The text functions work on values passed in, with distances and elevations
 * formatted by the caller's functions. ReadCache is the one that takes a lock, and its copied
 * figures then go to CounterTexts. For typed extents, ParseHandExtents comes first and
 * CheckHandExtents then judges its result.
 */
#include "plugins/tiled/devices/TiledInputTexts.h"

#include <climits>
#include <mutex>

#include "core/platform/Numbers.h"
#include "plugins/tiled/devices/TileCache.h"

namespace TiledInputTexts {

namespace {

using Tellurix::Numbers::Format;

// Codes 1, 5 and 10 are the TER, BT and HFZ entries of FormatName. Their detected range is shown
// directly in metres, without the elevation formatter.
bool IsElevationFormat(int format) { return format == 1 || format == 5 || format == 10; }

// The whole text as an integer; false (and `out` unchanged) for anything else.
bool ReadWholeInteger(const std::string& text, int64_t& out) {
    long long v = 0;
    if (Tellurix::Numbers::ReadInteger(text.c_str(), LLONG_MIN, LLONG_MAX, v) != Tellurix::Numbers::WholeRead::Ok)
        return false;
    out = static_cast<int64_t>(v);
    return true;
}

} // namespace

const char* FormatName(int format) {
    static const char* const kNames[] = {"Terragen TER", "8Bit RAW",  "16bit RAW", "32bit RAW",
                                         "VTP BT",       "Windows BMP", "Targe TGA", "TIFF",
                                         "PNG",          "Heightfield HFZ"};
    // Codes start at 1 and the table at 0, so code 8 (TIFF) is entry 7. The range test keeps other
    // codes from indexing outside the table.
    return format >= 1 && format <= 10 ? kNames[format - 1] : "Unknown";
}

const char* ValidationText(int detection) {
    switch (detection) {
    case 1: return "Validated!";
    case 2: return "Some tiles are missing!";
    default: return "Could not detect tileset!";
    }
}

Facts TilesetFacts(const TilesetBlock& block, const Formatter& distance) {
    const Tellurix::TiledCommonData& c = block.common;
    const TiledInputData& d = block.data;
    Facts f;
    if (d.valid) {
        // For 4 by 3 tiles of 512 x 512 this gives "4 by 3 (12 total)", and the resolution below
        // reads "512x512 (2048x1536)".
        f.extents = Format("%d by %d (%d total)", c.tilesX, c.tilesY, int(int64_t(c.tilesX) * c.tilesY));
        f.startX = Format("%d", c.startNumberX);
        f.startY = Format("%d", c.startNumberY);
        f.format = FormatName(d.format);
        f.resolution = Format("%dx%d (%dx%d)", d.tileWidth, d.tileHeight, int(int64_t(c.tilesX) * d.tileWidth),
                              int(int64_t(c.tilesY) * d.tileHeight));
        // A width of 1 unit over 4 tiles of 512 pixels is 7680 / 2048, shown as "3.750m/pixel". A
        // pixel count of 0 shows 0.000 instead of dividing by it.
        const double pixels = double(c.tilesX) * double(d.tileWidth);
        f.detailScale = Format("%.3fm/pixel", pixels > 0 ? d.extents[2] * kDetailMetresPerUnit / pixels : 0.0);
    } else {
        f.extents = "No Tileset Loaded";
        f.startX = f.startY = f.format = f.resolution = f.detailScale = "--";
    }
    // The per-tile sizes are worked out without a tileset too, so counts of 0 or less are taken as
    // 1 to keep the division defined.
    const float nx = c.tilesX > 0 ? float(c.tilesX) : 1.0f, ny = c.tilesY > 0 ? float(c.tilesY) : 1.0f;
    f.widthPerTile = distance(d.extents[2] / nx);
    f.heightPerTile = distance(d.extents[3] / ny);
    return f;
}

Altitude AltitudeTexts(const TiledInputData& d, const Formatter& elevation) {
    Altitude a;
    // Colour tiles have no altitude: the mode list is disabled and the edits keep their disabled
    // default.
    if (d.rgb) {
        a.listEnabled = false;
        a.low = a.high = "(N/A)";
        return a;
    }
    switch (d.altitudeMode) {
    case TiledFileInput::AltitudeSpecificRange:
        a.editsEnabled = true;
        a.low = Format("%.2fm", d.specificRange[0]);
        a.high = Format("%.2fm", d.specificRange[1]);
        break;
    case TiledFileInput::AltitudeFullRange:
        a.low = elevation(0.0f);
        a.high = elevation(1.0f);
        break;
    default:
        if (!d.rangeDetected) {
            a.low = a.high = "(auto)";
        } else if (IsElevationFormat(d.format)) {
            a.low = Format("%.2fm", d.detectedRange[0]);
            a.high = Format("%.2fm", d.detectedRange[1]);
        } else {
            // For the other formats the detected value is shown as stored, followed by the
            // elevation the formatter makes of it.
            a.low = Format("%.2f (%s)", d.detectedRange[0], elevation(d.detectedRange[0]).c_str());
            a.high = Format("%.2f (%s)", d.detectedRange[1], elevation(d.detectedRange[1]).c_str());
        }
        break;
    }
    return a;
}

CacheFigures ReadCache(const TFITileCache* cache) {
    CacheFigures f;
    if (!cache) return f;
    // One lock spans all the reads, so that the figures belong to the same moment and the hit rate
    // matches its counts.
    std::lock_guard<std::recursive_mutex> g(cache->Lock());
    f.present = true;
    f.used = cache->GetBytesUsed();
    f.budget = cache->GetBudget();
    f.hits = cache->GetHits();
    f.misses = cache->GetMisses();
    f.evictions = cache->GetEvictions();
    f.protectedLevel = cache->GetProtectedLevel();
    return f;
}

Counters CounterTexts(const CacheFigures& f) {
    Counters c;
    c.usage = Format("%1.2fMB of %1.2fMB", double(f.used) / 1000000.0, double(f.budget) / 1000000.0);
    // Summed as doubles, so large counters cannot wrap: 3 hits and 1 miss give "75.00%". With no
    // lookups yet the rate is 0.00% rather than a division by zero.
    const double all = double(f.hits) + double(f.misses);
    c.hitRate = Format("%.2f%%", all > 0 ? double(f.hits) / all * 100.0 : 0.0);
    c.misses = Format("%llu", static_cast<unsigned long long>(f.misses));
    c.evictions = Format("%llu", static_cast<unsigned long long>(f.evictions));
    // Without a cache this text stays empty, because level 0 would otherwise read "(ALL)".
    if (f.present) c.protectedLevel = f.protectedLevel == 0 ? std::string("(ALL)") : Format("%d", f.protectedLevel);
    return c;
}

HandExtents ParseHandExtents(const std::string& startX, const std::string& startY, const std::string& tilesX,
                             const std::string& tilesY) {
    // A text that fails leaves its field at the default, 0 for a start and 1 for a count. The
    // result is marked as not whole, which CheckHandExtents refuses.
    HandExtents e;
    // Each text is read, whichever of them fails.
    const bool x = ReadWholeInteger(startX, e.startX), y = ReadWholeInteger(startY, e.startY);
    const bool tx = ReadWholeInteger(tilesX, e.tilesX), ty = ReadWholeInteger(tilesY, e.tilesY);
    e.whole = x && y && tx && ty;
    return e;
}

const char* CheckHandExtents(HandExtents& e) {
    if (!e.whole) return "Please enter an integer.";
    // The raised counts are written back to the caller's struct, and the tests below rely on them
    // being at least 1.
    if (e.tilesX < 1) e.tilesX = 1;
    if (e.tilesY < 1) e.tilesY = 1;
    // Each count is limited before the two are multiplied, so the product stays at or below 2^40
    // and cannot overflow 64 bits.
    if (e.tilesX > TiledFileInput::kMaxTiles || e.tilesY > TiledFileInput::kMaxTiles ||
        e.tilesX * e.tilesY > TiledFileInput::kMaxTiles)
        return "A tileset can hold at most 1048576 tiles: lower the tile counts.";
    // The start is tested before the sum, which keeps the addition in range. A start of 2147483647
    // passes with 1 tile but fails with 2, whose last number would be 2147483648.
    auto fits = [](int64_t start, int64_t count) {
        return start >= INT32_MIN && start <= INT32_MAX && start + count - 1 <= INT32_MAX;
    };
    if (!fits(e.startX, e.tilesX) || !fits(e.startY, e.tilesY))
        return "Tile numbers must stay within -2147483648 to 2147483647: lower the numbering start.";
    return nullptr;
}

} // namespace TiledInputTexts
