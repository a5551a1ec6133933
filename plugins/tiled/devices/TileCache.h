#pragma once
// The tile cache of the tiled file input: every tile of a tileset at up to eight resolutions
// (mip levels), bounded by a memory budget, least recently used full-resolution data evicted
// first. Devices that name their tileset by the same specifier text share one cache through
// the process-wide TileCacheRegistry.
//
// Lock order: a device's own lock, then the registry's lock, then a cache's lock. No device
// lock is taken while a cache lock is held, and the registry lock is taken under a cache lock
// nowhere (Release takes the cache lock inside the registry lock when it flushes).
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/packet/PacketRef.h"

struct TileLevelSlot {
    PacketRef packet;   // null when absent or evicted
    int32_t pins = 0;   // above 0: in use by a build, never evicted
};

struct TileCacheEntry {
    static constexpr int kLevels = 8;
    int32_t x = 0;
    int32_t y = 0;
    TileLevelSlot levels[kLevels];
    float lo = 0.0f;   // what the tile's normalised 0 and 1 stand for
    float hi = 0.0f;
};

class TFITileCache {
public:
    static constexpr uint64_t kDefaultBudget = 256000000;
    static constexpr int kLevels = TileCacheEntry::kLevels;
    static constexpr int kDefaultProtectedLevel = 2;

    TFITileCache() = default;
    TFITileCache(const TFITileCache&) = delete;
    TFITileCache& operator=(const TFITileCache&) = delete;

    // The cache's lock (recursive). Evict, Unpin and ResetCounters run under it; Insert,
    // Lookup, Flush and the accessors take it themselves.
    std::recursive_mutex& Lock() const { return lock; }

    // Makes the mip chain of the tile (level 0 a tagged clone), evicts for its bytes when the
    // budget asks for it, and merges the levels into the entry of the key (levels the entry
    // still holds stay) or appends a new entry at the back. Never refuses.
    void Insert(int32_t x, int32_t y, const PacketRef& tile, float lo, float hi);
    // The level's packet, pinned once more, with the entry's range; null on a miss. A hit
    // moves the entry to the back (most recently used).
    PacketRef Lookup(int32_t x, int32_t y, int level, float* lo = nullptr, float* hi = nullptr);
    // Empties unpinned slots below the protected level, least recently used entries first,
    // until `needed` more bytes fit the budget. Callers hold the lock.
    void Evict(uint64_t needed);
    // Drops every entry and resets bytes used and the counters; budget and protected level stay.
    void Flush();
    // Lowers the pin count of the key's level by one (the entry searched from the back).
    // Callers hold the lock.
    void Unpin(int32_t x, int32_t y, int level);

    uint64_t GetBudget() const;
    void SetBudget(uint64_t bytes);
    uint64_t GetBytesUsed() const;
    uint64_t GetHits() const;
    uint64_t GetMisses() const;
    uint64_t GetEvictions() const;
    // Hits, misses and evictions to 0. Callers hold the lock.
    void ResetCounters();
    int GetProtectedLevel() const;
    void SetProtectedLevel(int level);   // clamped to 0..7

    // The holders: AddRef raises the count; Release lowers it and, at 0 or below, flushes and
    // deletes the cache. Both answer the new count. Devices go through TileCacheRegistry.
    int32_t AddRef() { return refCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t Release();
    int32_t RefCount() const { return refCount.load(std::memory_order_acquire); }

    // ---- inspection (dialog and tests) ----
    size_t EntryCount() const;
    // Keys from the front (least recently used) to the back.
    std::vector<std::pair<int32_t, int32_t>> Order() const;
    // Pin count of a level, -1 when the key has no entry.
    int32_t PinCount(int32_t x, int32_t y, int level) const;
    // Width of the level's packet; 0 when absent.
    int32_t LevelWidth(int32_t x, int32_t y, int level) const;
    int32_t LevelHeight(int32_t x, int32_t y, int level) const;

    // Bytes of a level packet: width × height × 4 for heightfields, × 12 for bitmaps.
    static uint64_t PacketBytes(const PacketRef& p);

private:
    ~TFITileCache() = default;
    // The entry of a key, through the index (one entry per key); end() when none.
    std::list<TileCacheEntry>::iterator Find(int32_t x, int32_t y);
    std::list<TileCacheEntry>::const_iterator Find(int32_t x, int32_t y) const;
    static uint64_t IndexKey(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }
    const TileLevelSlot* Slot(int32_t x, int32_t y, int level) const;

    mutable std::recursive_mutex lock;
    std::list<TileCacheEntry> entries;   // front least, back most recently used
    // Key to entry, so that a lookup costs the same for ten tiles or a hundred thousand; list
    // iterators stay valid while entries move within the list.
    std::unordered_map<uint64_t, std::list<TileCacheEntry>::iterator> index;
    uint64_t budget = kDefaultBudget;
    uint64_t bytesUsed = 0;
    uint64_t hits = 0;
    uint64_t misses = 0;
    uint64_t evictions = 0;
    int protectedLevel = kDefaultProtectedLevel;
    std::atomic<int32_t> refCount{0};
};

namespace TileCacheRegistry {

static constexpr size_t kSpecifierChars = 1023;

// The cache of the first entry whose specifier equals the text byte for byte (the text cut
// to 1023 characters) and whose kind is the same, with one more reference; else a new cache
// with one reference, entered at the end. Never null. The kind tells how the tiles were read
// (the device's colour and flip settings), so that devices reading one tileset two ways never
// share tiles.
TFITileCache* Acquire(const char* specifier, int kind = 0);
// One more reference on a cache the caller already holds one of (under the registry lock).
void AddReference(TFITileCache* cache);
// Gives back one reference; the last removes the entry and deletes the cache. Null: nothing.
void Release(TFITileCache* cache);
// Entries held (tests).
size_t Count();

} // namespace TileCacheRegistry

// ---- sizing rules applied on detection ----

// The larger of the budget and ten full-resolution tiles.
uint64_t MinimumTileBudget(uint64_t budget, uint64_t tileBytes);
// min(7, floor(log2(n))), n the integer part of sqrt(C / D), C = tiles × tile pixels and
// D = max(1, budget × 3 / 64), in integer arithmetic without overflow; log2 of 0 counts as 0.
int ProtectedLevelFor(int64_t tilesX, int64_t tilesY, int64_t tileWidth, int64_t tileHeight, uint64_t budget);
// The number of halvings while both sides stay at least 8, at most 7 (a 256 tile gives 5).
int MipLevelLimit(int32_t width, int32_t height);
