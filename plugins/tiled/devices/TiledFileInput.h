#pragma once
// "Tiled File Input" ("TFLI"): places a tileset (a grid of heightfield or image files named
// by one specifier, see TileSpecifier.h) on a rectangle of the world and samples the tiles
// that cover each build, at a mip level that matches the output resolution, through the
// shared tile cache (TileCache.h). Output 0 is the heightfield (a bitmap in RGB mode),
// output 1 the "Extents Mask", 1 where the tileset supplied a value.
//
// Sharing with the GUI thread: detection, reset, copy, load and every edit of the tileset
// block take the device's lock. A build takes, under the lock, a snapshot of the tileset
// block, the present tiles and the level limit with its own reference to the cache, works on
// that, and gives the reference back when it ends. The device lock is never taken while a
// cache lock is held.
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/device/RoleBases.h"
#include "core/packet/PacketRef.h"
#include "core/packet/TXGridPacket.h"
#include "core/packet/WorldArea.h"
#include "core/world/RenderExtent.h"
#include "plugins/tiled/devices/TiledInputLayout.h"

class TFITileCache;
class TileSpecifier;

// A tile read from disk does not have the detected tile size.
class InternalTFIException : public std::exception {
public:
    InternalTFIException() = default;
    InternalTFIException(std::string file, int32_t width, int32_t height)
        : file(std::move(file)), width(width), height(height) {}
    const char* what() const noexcept override { return "Internal TFI Exception"; }
    std::string file;   // the tile's file and the size it was read with
    int32_t width = 0;
    int32_t height = 0;
};

// The device's own part of the tileset block.
struct TiledInputData {
    static constexpr int kSpecifierSize = 1024;
    uint8_t valid = 0;
    char specifier[kSpecifierSize] = {};
    int32_t format = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    float extents[4] = {0.0f, 0.0f, 1.0f, 1.0f};   // x0, y0, width, height
    uint8_t rgb = 0;
    int32_t optionFlags = 0;                        // bit 0 mirrors "selected tiles only"
    int32_t altitudeMode = 0;                       // 0 natural, 1 full range, 2 specific range
    float specificRange[2] = {0.0f, 2800.0f};
    float detectedRange[2] = {0.0f, 1.0f};
    uint8_t rangeDetected = 0;
};

// The tileset block, copied, saved and restored whole.
struct TilesetBlock {
    Tellurix::TiledCommonData common;
    TiledInputData data;
    TilesetBlock();
};

// A build's private list of the four tiles used last, each pinned at the build's level.
struct TileMRUList {
    struct Place {
        bool used = false;   // holds a key (the tile may still be absent)
        int32_t x = 0;
        int32_t y = 0;
        PacketRef tile;
        PinnedPacketRef resident;   // keeps the tile's cells in memory while sampled
        float lo = 0.0f;
        float hi = 0.0f;
    };
    Place places[4];
    // (row, column) of tiles that should have been there but were missing (no reason) or
    // unreadable (the reason, naming the file).
    std::map<std::pair<int32_t, int32_t>, std::string> absent;
};

class TiledFileInput : public Generator {
public:
    static constexpr const char* kTag = "TFLI";
    static constexpr int32_t kFlagSelectedOnly = 0x02;   // import only the selected tiles
    static constexpr int32_t kFlagHandSet = 0x10;        // counts and numbering set by hand
    // Detection refuses tilesets with more tiles than this.
    static constexpr int64_t kMaxTiles = int64_t(1) << 20;
    // Detection logs its progress through tilesets of at least this many tiles.
    static constexpr int64_t kLargeTileset = 10000;

    enum AltitudeMode : int32_t { AltitudeNatural = 0, AltitudeFullRange = 1, AltitudeSpecificRange = 2 };

    // What a build (or a scan) reads: taken at once under the device's lock.
    struct TilesetView {
        TilesetBlock block;
        Tellurix::TileSelectionContainer present;
        int levelLimit = 2;
        std::string sampleTile;   // the file the tile size was read from ("" before a detection)
        TFITileCache* cache = nullptr;   // the holder of the view owns one reference when set
        int cacheKind = 0;
        DeviceWorld* world = nullptr;
    };

    TiledFileInput();
    ~TiledFileInput() override;

    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    const char* GetDescription() const override { return "Read in a paged tileset of data from disk"; }
    const char* GetTypeName() const override { return "Tiled File Input"; }
    // The device's dialog (when the dialog part registered one) on the live device, with a
    // snapshot of the tileset block: OK retypes output 0 when RGB changed and marks the device
    // changed; Cancel puts the snapshot back (see RestoreEdit).
    bool EditParameters() override;
    LayoutUIClient* GetLayoutUIClient() override { return &layoutClient; }
    bool Activate(BuildContext& context) override;
    bool IsPreviewable() const override { return true; }
    bool SupportsPresets() const override { return true; }
    bool IsValid() const override { return true; }
    bool HasMaskInput() const override { return true; }
    bool HasCoordinateInput() const override { return true; }
    void CopyFrom(Device* other) override;

    // ---- tileset state, under the device's lock ----
    TilesetBlock GetBlock() const;
    // Replaces the block (the specifier forced to end in a zero); output 0 follows RGB.
    void SetBlock(const TilesetBlock& block);
    void SetSpecifier(const char* text);
    Tellurix::TileSelectionContainer GetPresentTiles() const;
    int GetLevelLimit() const;
    // The cache held (null before the first detection); the pointer stays valid only while
    // the device holds it.
    TFITileCache* GetCache() const;
    std::recursive_mutex& Lock() const { return lock; }
    // Runs `edit` on the tileset block under the device's lock, with no other effect (output
    // type and cache stay as they are until the next build, see FollowCacheKindLocked).
    template <class F>
    void EditBlock(F&& edit) {
        std::lock_guard<std::recursive_mutex> g(lock);
        edit(block);
    }
    // How a block's tiles are read, the second half of the cache's key: bit 0 RGB, bit 1 flip Y.
    static int CacheKind(const TilesetBlock& block);

    // What the layout client shows: the extents and the grid, read at once.
    struct Placement {
        LayoutRect rect;
        int32_t tilesX = 1;
        int32_t tilesY = 1;
        bool valid = false;
    };
    Placement GetPlacement() const;
    void SetExtents(float x0, float y0, float width, float height);

    // The end of an edit with OK: output 0 accepts bitmaps (RGB) or heightfields, and where RGB
    // differs from `rgbBefore` a linked input that does not take the new type is unlinked;
    // then Changed.
    void CommitEdit(bool rgbBefore);
    // The end of an edit with Cancel: the snapshot goes back over the block. When the edit
    // changed the specifier, detected or rescanned (`redetect`), detection runs again (keeping
    // the restored dimensions when they were set by hand, and the restored selection when the
    // counts come out the same), so that present tiles, level limit and cache follow the
    // restored specifier; otherwise a cache whose tiles were read with another RGB or flip
    // setting is flushed.
    void RestoreEdit(const TilesetBlock& snapshot, bool redetect);

    // ---- detection (TiledFileInputDetect.cpp) ----
    // 0 no tileset, 1 found with every tile file present, 2 found with some missing.
    int DetectTileset(bool keepDimensions);
    // Why the last detection found no tileset ("" after one that found it).
    std::string GetDetectFailure() const;
    bool ScanPresentTiles(bool copyToSelection);
    bool TileExists(int32_t x, int32_t y) const;
    void ScanElevationRange();
    int UpdateProtectedLevel();
    void ResetTileset();

    // ---- sampling ----
    // A view with its own reference to the cache (give it back with ReleaseView); the device
    // first moves to the cache of its block's kind.
    TilesetView TakeView();
    static void ReleaseView(TilesetView& view);
    // The mip level for a build of W cells over x0..x1 (see Activate).
    static int ChooseMipLevel(const TilesetBlock& block, int levelLimit, const WorldArea& area);
    // Height at world (px, py) and whether a tile supplied it.
    static float SampleHeight(const TilesetView& view, TileMRUList& list, double px, double py, int level,
                              const WorldArea& area, bool& inside);
    static rgb96_data_element SampleColor(const TilesetView& view, TileMRUList& list, double px, double py, int level,
                                          bool& inside);
    // A tile's normalised value t with range (lo, hi) in the output's terms.
    static float ScaleAltitude(const TiledInputData& data, float t, float lo, float hi, const WorldArea& area);
    static PacketRef GetTile(const TilesetView& view, TileMRUList& list, int32_t x, int32_t y, int level, float& lo,
                             float& hi);
    // The tile pinned at the level, or null; throws InternalTFIException for a tile of the
    // wrong size. `absent` is set when a tile the tileset should supply was missing or
    // unreadable, and `why` then says why it could not be read (empty for a missing file).
    static PacketRef LoadTile(const TilesetView& view, int32_t x, int32_t y, int level, float& lo, float& hi,
                              bool* absent = nullptr, std::string* why = nullptr);
    // The tile read from its file; null with the reason in `why` when it cannot be read.
    static PacketRef ReadTile(const TilesetView& view, int32_t x, int32_t y, float& lo, float& hi,
                              std::string* why = nullptr);
    static void ReleaseTiles(const TilesetView& view, TileMRUList& list, int level);
    // The tile file name of key (x, y), absolute; false when the specifier names no tile.
    static bool TileFileName(const TilesetView& view, int32_t x, int32_t y, std::string& name);
    // Why a build stops on a tile of another size than the tileset's, naming both tiles.
    static std::string SizeMismatchText(const TilesetView& view, const InternalTFIException& e);

private:
    TilesetView ViewLocked() const;   // no cache reference added
    // The shared cache of the specifier and the block's kind, sized for its tiles.
    void AcquireCacheLocked();
    // A cache of another kind than the block's (RGB or flip changed) is exchanged for the
    // block's, so that the tiles read one way are never served to a read of the other. Runs
    // when a build or a copy takes its view, so that a dialog's edits keep the cache it shows.
    void FollowCacheKindLocked();
    // Detection as loading and a build's retry run it: counts set by hand are kept.
    int RedetectTileset();
    bool FileExists(const TileSpecifier& spec, int32_t x, int32_t y) const;
    void ApplyOutputTypeLocked();
    bool BuildAttempt(const TilesetView& view, BuildContext& context, int level, PacketRef& main, PacketRef& mask);
    // The missing or unreadable tiles of a build, named in the log.
    void LogAbsentTiles(const TilesetView& view, const TileMRUList& list) const;
    static void LogLine(const std::string& text);

    mutable std::recursive_mutex lock;
    TilesetBlock block;
    Tellurix::TileSelectionContainer present{1, 1};
    int levelLimit = 2;
    TFITileCache* cache = nullptr;
    int cacheKind = 0;   // the kind the cache was acquired for
    std::string detectFailure = "no tileset is set";
    std::string sampleTile;   // the tile whose size the last detection took

public:
    TFI_UIClient layoutClient;   // its device is always this one (copies keep their own)
};
