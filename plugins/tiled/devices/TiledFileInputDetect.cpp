// Tileset detection: the numbering, counts, present tiles, format, tile size and level limit
// of a specifier, the shared cache with its sizing, and the elevation range scan.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "core/GlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/DeviceWorld.h"
#include "plugins/tiled/devices/TileCache.h"
#include "plugins/tiled/devices/TileSpecifier.h"
#include "plugins/tiled/devices/TiledFileInput.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

void TiledFileInput::LogLine(const std::string& text) {
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    if (ga && ga->app) ga->app->Log(0, text.c_str());
}

std::string TiledFileInput::GetDetectFailure() const {
    Guard g(lock);
    return detectFailure;
}

int TiledFileInput::DetectTileset(bool keepDimensions) {
    Guard g(lock);
    TileCacheRegistry::Release(std::exchange(cache, nullptr));
    Tellurix::TiledCommonData& c = block.common;
    TiledInputData& d = block.data;
    d.specifier[TiledInputData::kSpecifierSize - 1] = 0;
    d.valid = 0;
    detectFailure.clear();
    const std::string text(d.specifier);
    const std::string shown = Quoted(world ? world->MakeAbsolutePath(text) : text);
    auto fail = [&](std::string why) {
        detectFailure = std::move(why);
        return 0;
    };
    if (text.empty()) return fail("no tileset is set");
    const TileSpecifier spec(text);
    if (!spec.IsValid())
        return fail("the specifier " + shown +
                    " names no tiles: it needs two integer fields (such as %d) and no other conversion");

    // The listing: the files whose path starts with the literal text before the first
    // field, a relative specifier against the project folder. The scan reads the numbers from
    // the specifier's own form of each path, so the folder's characters play no part.
    const std::string prefix = spec.Prefix();
    const std::string absolutePrefix = world ? world->MakeAbsolutePath(prefix) : prefix;
    std::vector<std::string> paths;
    ListMatchingFiles(absolutePrefix + "*", paths);
    int64_t lowX = INT64_MAX, lowY = INT64_MAX, highX = INT64_MIN, highY = INT64_MIN;
    int32_t sampleX = 0, sampleY = 0;
    bool any = false;
    for (const std::string& p : paths) {
        if (p.size() < absolutePrefix.size()) continue;
        int32_t x = 0, y = 0;
        if (!spec.Scan(prefix + p.substr(absolutePrefix.size()), x, y)) continue;
        lowX = std::min<int64_t>(lowX, x);
        lowY = std::min<int64_t>(lowY, y);
        highX = std::max<int64_t>(highX, x);
        highY = std::max<int64_t>(highY, y);
        // The first tile in number order, whatever order the folder lists: every run
        // measures the same tile.
        if (!any || y < sampleY || (y == sampleY && x < sampleX)) {
            sampleX = x;
            sampleY = y;
        }
        any = true;
    }
    if (!any) return fail("no file matches the tileset " + shown);
    if (!keepDimensions) {
        const int64_t m = std::min(lowX, lowY);
        const int64_t nx = highX - m + 1, ny = highY - m + 1;
        // A count no tileset of files can fill (numbers 0 and 20000 make 4 * 10^8 tiles to test).
        if (nx > (int64_t(1) << 16) || ny > (int64_t(1) << 16) || nx * ny > kMaxTiles)
            return fail("the tileset " + shown + " spans too many tiles");
        c.startNumberX = c.startNumberY = static_cast<int32_t>(m);
        c.tilesX = static_cast<int32_t>(nx);
        c.tilesY = static_cast<int32_t>(ny);
        c.selection.Resize(c.tilesX, c.tilesY);
    } else if (c.tilesX < 1 || c.tilesY < 1 || int64_t(c.tilesX) * c.tilesY > kMaxTiles) {
        return fail("the tile counts set by hand for " + shown + " hold no tiles or too many");
    }
    const bool all = ScanPresentTiles(keepDimensions);
    d.format = GetTileFileType(text);

    // The sample is the first present tile, in rows from the first, that reads: a tile that
    // cannot be read builds as 0 and is named in the build's log wherever it lies, so it never
    // decides the outcome. Only when none reads does the first one's reason fail detection.
    float lo = 0.0f, hi = 0.0f;
    std::string why;
    PacketRef sample;
    const TilesetView view = ViewLocked();
    int32_t readX = 0, readY = 0;   // the grid cell the sample came from
    for (int32_t i = 0; i < c.tilesY && !sample; ++i)
        for (int32_t j = 0; j < c.tilesX && !sample; ++j) {
            if (!present.IsSelected(j, i)) continue;
            std::string failure;
            sample = ReadTile(view, j, i, lo, hi, &failure);
            if (!sample && why.empty()) why = failure;
            readX = j;
            readY = i;
        }
    sampleTile.clear();
    if (sample) {
        TileFileName(view, int32_t(int64_t(readX) + c.startNumberX), int32_t(int64_t(readY) + c.startNumberY), sampleTile);
    } else if (why.empty()) {
        // Counts set by hand may leave every file outside them: the first listed tile then.
        sample = ReadTile(view, static_cast<int32_t>(int64_t(sampleX) - c.startNumberX),
                          static_cast<int32_t>(int64_t(sampleY) - c.startNumberY), lo, hi, &why);
        if (sample) TileFileName(view, sampleX, sampleY, sampleTile);
    }
    if (HFieldRef f = CastToHField(sample)) {
        d.tileWidth = f->Width();
        d.tileHeight = f->Height();
    } else if (BMPacketRef b = CastToBMPacket(sample)) {
        d.tileWidth = b->Width();
        d.tileHeight = b->Height();
    } else {
        return fail(why.empty() ? "the sample tile of " + shown + " is neither a heightfield nor an image" : why);
    }
    // Sampling steps (tile side >> level) - 1 pixels with shared edges: a tile needs two.
    const int32_t minSide = c.sharedEdges ? 2 : 1;
    if (d.tileWidth < minSide || d.tileHeight < minSide)
        return fail("the tiles of " + shown + " are too small to sample");
    levelLimit = MipLevelLimit(d.tileWidth, d.tileHeight);
    d.valid = 1;
    AcquireCacheLocked();
    if (!d.rangeDetected && d.altitudeMode > 0) ScanElevationRange();
    return all ? 1 : 2;
}

int TiledFileInput::CacheKind(const TilesetBlock& b) { return (b.data.rgb ? 1 : 0) | (b.common.flipY ? 2 : 0); }

void TiledFileInput::AcquireCacheLocked() {
    const Tellurix::TiledCommonData& c = block.common;
    const TiledInputData& d = block.data;
    cacheKind = CacheKind(block);
    cache = TileCacheRegistry::Acquire(d.specifier, cacheKind);
    // A full-resolution tile: four bytes a pixel for heights, twelve for colours.
    const uint64_t tileBytes = uint64_t(std::max(0, d.tileWidth)) * uint64_t(std::max(0, d.tileHeight)) * (d.rgb ? 12u : 4u);
    cache->SetBudget(MinimumTileBudget(cache->GetBudget(), tileBytes));
    cache->SetProtectedLevel(ProtectedLevelFor(c.tilesX, c.tilesY, d.tileWidth, d.tileHeight, cache->GetBudget()));
}

void TiledFileInput::FollowCacheKindLocked() {
    if (!cache || cacheKind == CacheKind(block)) return;
    TFITileCache* old = std::exchange(cache, nullptr);
    AcquireCacheLocked();
    TileCacheRegistry::Release(old);
}

int TiledFileInput::RedetectTileset() {
    Guard g(lock);
    return DetectTileset((block.common.options & kFlagHandSet) != 0);
}

bool TiledFileInput::ScanPresentTiles(bool copyToSelection) {
    Guard g(lock);
    const Tellurix::TiledCommonData& c = block.common;
    present = Tellurix::TileSelectionContainer(c.tilesX, c.tilesY);
    const TileSpecifier spec(block.data.specifier);
    bool all = true;
    // A large tileset takes seconds to check: the log shows how far it got, in quarters.
    const int64_t count = int64_t(c.tilesX) * c.tilesY;
    const int64_t step = count >= kLargeTileset ? (count + 3) / 4 : 0;
    int64_t checked = 0;
    for (int32_t i = 0; i < c.tilesY; ++i)
        for (int32_t j = 0; j < c.tilesX; ++j) {
            const bool exists = FileExists(spec, int32_t(int64_t(j) + c.startNumberX), int32_t(int64_t(i) + c.startNumberY));
            present.Set(j, i, exists);
            all = all && exists;
            if (step && ++checked % step == 0 && checked < count)
                LogLine(std::string(GetName()) + ": checked " + std::to_string(checked) + " of " +
                        std::to_string(count) + " tile files");
        }
    if (step) LogLine(std::string(GetName()) + ": checked " + std::to_string(count) + " tile files, " +
                      std::to_string(present.CountSelected()) + " present");
    if (copyToSelection) block.common.selection = present;
    return all;
}

bool TiledFileInput::TileExists(int32_t x, int32_t y) const {
    Guard g(lock);
    return FileExists(TileSpecifier(block.data.specifier), x, y);
}

bool TiledFileInput::FileExists(const TileSpecifier& spec, int32_t x, int32_t y) const {
    std::string name;
    if (!spec.Format(x, y, name)) return false;   // an empty specifier names nothing either
    if (world) name = world->MakeAbsolutePath(name);
    std::error_code ec;
    return std::filesystem::exists(name, ec);
}

int TiledFileInput::UpdateProtectedLevel() {
    Guard g(lock);
    if (!cache) return 0;
    const Tellurix::TiledCommonData& c = block.common;
    const int level = ProtectedLevelFor(c.tilesX, c.tilesY, block.data.tileWidth, block.data.tileHeight,
                                        cache->GetBudget());
    cache->SetProtectedLevel(level);
    return level;
}

void TiledFileInput::ScanElevationRange() {
    Guard g(lock);
    if (!cache) return;
    cache->Flush();
    // The protected level, within the levels every tile has.
    const int level = std::min(UpdateProtectedLevel(), levelLimit);
    const TilesetView view = ViewLocked();
    const Tellurix::TiledCommonData& c = block.common;
    float lo = 320000.0f, hi = -320000.0f;
    bool any = false;
    for (int32_t i = 0; i < c.tilesY; ++i)
        for (int32_t j = 0; j < c.tilesX; ++j) {
            float tlo = 0.0f, thi = 0.0f;
            PacketRef tile;
            try {
                tile = LoadTile(view, j, i, level, tlo, thi);
            } catch (const InternalTFIException& e) {
                // Runs inside loading and dialog handlers: the scan stops, the range stays.
                LogLine(std::string(GetName()) + ": " + SizeMismatchText(view, e) + "; the elevation range is not detected");
                return;
            }
            if (!tile) continue;
            {
                std::lock_guard<std::recursive_mutex> cg(cache->Lock());
                cache->Unpin(j, i, level);
            }
            lo = std::min(lo, tlo);
            hi = std::max(hi, thi);
            any = true;
        }
    if (!any) return;
    block.data.detectedRange[0] = lo;
    block.data.detectedRange[1] = hi;
    block.data.rangeDetected = 1;
}
