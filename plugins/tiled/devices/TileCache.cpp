/*
 * Keeps tiles and their reduced copies in memory under a byte budget, and shares such caches
 * between holders through a registry. An insert builds the smaller levels, evicts to make room and
 * then fills the entry. A lookup pins the level it returns and marks the entry as recently used,
 * so each hit needs a matching unpin before eviction may empty that slot. The list holds the order
 * of use while the index finds entries by key, and the two must change together. The functions at
 * the end derive budget and level limits from tile sizes.
 */
#include "plugins/tiled/devices/TileCache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

const char* const kTileTag = "TFI tile cache";
const char* const kBitmapLevelTag = "TFI cache";

// A null packet or another type leaves both sides 0, which PacketBytes turns into 0 bytes, so
// absent levels need no test when sizes are summed.
void LevelSize(const PacketRef& p, int32_t& w, int32_t& h) {
    w = h = 0;
    if (!p) return;
    if (p->GetType() == PACKET_HEIGHTFIELD) {
        const HField* f = static_cast<const HField*>(p.Get());
        w = f->Width();
        h = f->Height();
    } else if (p->GetType() == PACKET_BITMAP) {
        const BMPacket* b = static_cast<const BMPacket*>(p.Get());
        w = b->Width();
        h = b->Height();
    }
}

} // namespace

uint64_t TFITileCache::PacketBytes(const PacketRef& p) {
    int32_t w = 0, h = 0;
    LevelSize(p, w, h);
    if (w <= 0 || h <= 0) return 0;
    // Widened before multiplying, since two 32-bit sides can overflow. A 256 x 256 heightfield
    // takes 262144 bytes, a bitmap of that size 786432.
    const uint64_t cells = uint64_t(w) * uint64_t(h);
    return cells * (p->GetType() == PACKET_BITMAP ? 12u : 4u);
}

std::list<TileCacheEntry>::iterator TFITileCache::Find(int32_t x, int32_t y) {
    const auto it = index.find(IndexKey(x, y));
    return it == index.end() ? entries.end() : it->second;
}

std::list<TileCacheEntry>::const_iterator TFITileCache::Find(int32_t x, int32_t y) const {
    const auto it = index.find(IndexKey(x, y));
    return it == index.end() ? entries.cend() : std::list<TileCacheEntry>::const_iterator(it->second);
}

void TFITileCache::Insert(int32_t x, int32_t y, const PacketRef& tile, float lo, float hi) {
    if (!tile) return;
    const int type = tile->GetType();
    if (type != PACKET_HEIGHTFIELD && type != PACKET_BITMAP) return;
    Guard g(lock);

    PacketRef levels[kLevels];
    // The tag goes on a clone, so the caller's packet keeps its own.
    levels[0] = tile->Clone();
    levels[0]->SetTag(kTileTag);
    int32_t w = 0, h = 0;
    LevelSize(levels[0], w, h);
    // Level 1 always, unless a side would become 0 (a one-pixel tile has nothing to halve);
    // further levels while both halved sides stay at least 8.
    for (int j = 1; j < kLevels; ++j) {
        // Each level is made from the one before, with sides rounded down. A 256 tile gets 128,
        // 64, 32, 16 and 8, then stops at 4; a 10 x 10 tile still gets 5 x 5 but nothing further.
        const int32_t nw = w / 2, nh = h / 2;
        if (nw < 1 || nh < 1) break;
        if (j > 1 && (nw < 8 || nh < 8)) break;
        if (type == PACKET_HEIGHTFIELD) {
            levels[j] = ResampleHField(levels[j - 1], nw, nh);
            if (levels[j]) levels[j]->SetTag(kTileTag);
        } else {
            levels[j] = ResampleBMPacket(levels[j - 1], nw, nh);
            if (levels[j]) levels[j]->SetTag(kBitmapLevelTag);
        }
        // A failed resample ends the chain, as the next level would have no source; the levels
        // made so far are still stored.
        if (!levels[j]) break;
        w = nw;
        h = nh;
    }
    uint64_t newBytes = 0;
    for (const PacketRef& p : levels) newBytes += PacketBytes(p);
    // Room is made before the new levels are linked in, so they cannot be evicted for themselves.
    // If pinned or protected slots prevent enough room, the insert goes ahead over the budget.
    if (budget < bytesUsed + newBytes) Evict(newBytes);

    auto it = Find(x, y);
    // An entry outlives the eviction of its slots, so a known key may have gaps to fill.
    if (it != entries.end()) {
        for (int j = 0; j < kLevels; ++j) {
            if (!levels[j]) continue;
            TileLevelSlot& slot = it->levels[j];
            if (slot.packet) {
                // The held packet stays and the new copy is dropped, so its bytes leave the sum;
                // only what was really added reaches bytesUsed.
                newBytes -= PacketBytes(levels[j]);
            } else {
                slot.packet = std::move(levels[j]);
                slot.pins = 0;
            }
        }
    } else {
        TileCacheEntry& e = entries.emplace_back();
        e.x = x;
        e.y = y;
        e.lo = lo;
        e.hi = hi;
        for (int j = 0; j < kLevels; ++j) e.levels[j].packet = std::move(levels[j]);
        index.emplace(IndexKey(x, y), std::prev(entries.end()));
    }
    bytesUsed += newBytes;
}

PacketRef TFITileCache::Lookup(int32_t x, int32_t y, int level, float* lo, float* hi) {
    Guard g(lock);
    auto it = Find(x, y);
    // An entry whose level was evicted counts as a miss like an unknown key, and the outputs lo
    // and hi stay untouched.
    if (it == entries.end() || level < 0 || level >= kLevels || !it->levels[level].packet) {
        ++misses;
        return PacketRef();
    }
    if (lo) *lo = it->lo;
    if (hi) *hi = it->hi;
    TileLevelSlot& slot = it->levels[level];
    ++slot.pins;
    ++hits;
    // Splicing relinks the node without copying it, so the index's iterator and the slot reference
    // used below stay valid.
    entries.splice(entries.end(), entries, it);
    return slot.packet;
}

void TFITileCache::Evict(uint64_t needed) {
    Guard g(lock);
    // Goes through all entries at level 0 before touching level 1, so the largest data goes first.
    // With the default protected level 2, only levels 0 and 1 can be emptied.
    for (int level = 0; level < protectedLevel; ++level) {
        for (auto it = entries.begin(); it != entries.end() && needed + bytesUsed > budget; ++it) {
            TileLevelSlot& slot = it->levels[level];
            if (slot.pins != 0) continue;
            // An unpinned slot that is already empty counts again each time a walk passes it.
            ++evictions;
            if (slot.packet) {
                // The minimum keeps the unsigned total from wrapping below 0.
                bytesUsed -= std::min(bytesUsed, PacketBytes(slot.packet));
                slot.packet.Reset();
            }
        }
        if (needed + bytesUsed < budget) break;
    }
}

void TFITileCache::Flush() {
    std::list<TileCacheEntry> old;
    {
        Guard g(lock);
        // List and index are emptied under one lock, because the index's iterators now point into
        // the local list. Pins go with the entries; a later Unpin finds no key and does nothing.
        old.swap(entries);
        index.clear();
        bytesUsed = hits = misses = evictions = 0;
    }
    // The packets are released outside the lock; the list is this function's alone now.
}

void TFITileCache::Unpin(int32_t x, int32_t y, int level) {
    Guard g(lock);
    if (level < 0 || level >= kLevels) return;
    auto it = Find(x, y);
    if (it == entries.end()) return;
    int32_t& pins = it->levels[level].pins;
    if (pins > 0) --pins;
}

uint64_t TFITileCache::GetBudget() const {
    Guard g(lock);
    return budget;
}

// Lowering the budget frees nothing by itself; the next Insert that exceeds it evicts.
void TFITileCache::SetBudget(uint64_t bytes) {
    Guard g(lock);
    budget = bytes;
}

uint64_t TFITileCache::GetBytesUsed() const {
    Guard g(lock);
    return bytesUsed;
}

uint64_t TFITileCache::GetHits() const {
    Guard g(lock);
    return hits;
}

uint64_t TFITileCache::GetMisses() const {
    Guard g(lock);
    return misses;
}

uint64_t TFITileCache::GetEvictions() const {
    Guard g(lock);
    return evictions;
}

void TFITileCache::ResetCounters() {
    Guard g(lock);
    hits = misses = evictions = 0;
}

int TFITileCache::GetProtectedLevel() const {
    Guard g(lock);
    return protectedLevel;
}

void TFITileCache::SetProtectedLevel(int level) {
    Guard g(lock);
    // At 0 nothing can be evicted; at 7 the levels 0 to 6 can, and the smallest one stays.
    protectedLevel = std::clamp(level, 0, kLevels - 1);
}

int32_t TFITileCache::Release() {
    // fetch_sub answers the old count, hence the extra 1. The result is kept in a local because no
    // member may be read after the delete.
    const int32_t left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left <= 0) {
        Flush();
        delete this;
    }
    return left;
}

size_t TFITileCache::EntryCount() const {
    Guard g(lock);
    return entries.size();
}

std::vector<std::pair<int32_t, int32_t>> TFITileCache::Order() const {
    Guard g(lock);
    std::vector<std::pair<int32_t, int32_t>> keys;
    for (const TileCacheEntry& e : entries) keys.emplace_back(e.x, e.y);
    return keys;
}

// Takes no lock itself. The pointer leads into the entry, so callers hold the lock for as long as
// they use it.
const TileLevelSlot* TFITileCache::Slot(int32_t x, int32_t y, int level) const {
    if (level < 0 || level >= kLevels) return nullptr;
    auto it = Find(x, y);
    return it == entries.end() ? nullptr : &it->levels[level];
}

int32_t TFITileCache::PinCount(int32_t x, int32_t y, int level) const {
    Guard g(lock);
    const TileLevelSlot* s = Slot(x, y, level);
    return s ? s->pins : -1;
}

int32_t TFITileCache::LevelWidth(int32_t x, int32_t y, int level) const {
    Guard g(lock);
    const TileLevelSlot* s = Slot(x, y, level);
    int32_t w = 0, h = 0;
    if (s) LevelSize(s->packet, w, h);
    return w;
}

int32_t TFITileCache::LevelHeight(int32_t x, int32_t y, int level) const {
    Guard g(lock);
    const TileLevelSlot* s = Slot(x, y, level);
    int32_t w = 0, h = 0;
    if (s) LevelSize(s->packet, w, h);
    return h;
}

// ---- registry -----------------------------------------------------------------------------------

namespace {

struct RegistryEntry {
    TFITileCache* cache = nullptr;
    std::string specifier;   // at most 1023 characters
    int kind = 0;
};

// Made when the library loads and freed when it unloads, so that no first use races another.
struct Registry {
    std::recursive_mutex lock;
    std::vector<RegistryEntry> entries;
};

Registry registry;

} // namespace

namespace TileCacheRegistry {

TFITileCache* Acquire(const char* specifier, int kind) {
    std::string text(specifier ? specifier : "");
    // Cut before the search, so that a long specifier matches the shortened text stored for it.
    if (text.size() > kSpecifierChars) text.resize(kSpecifierChars);
    // Held from the search to the entry, so two devices asking for the same tileset at once cannot
    // make two caches.
    Guard g(registry.lock);
    for (RegistryEntry& e : registry.entries) {
        if (e.specifier == text && e.kind == kind) {
            e.cache->AddRef();
            return e.cache;
        }
    }
    TFITileCache* cache = new TFITileCache;
    try {
        registry.entries.push_back({cache, std::move(text), kind});
    } catch (...) {
        // The destructor is private, so a cache that could not be registered is freed by raising
        // its count to 1 and releasing it.
        cache->AddRef();
        cache->Release();
        throw;
    }
    cache->AddRef();
    return cache;
}

void AddReference(TFITileCache* cache) {
    if (!cache) return;
    Guard g(registry.lock);
    cache->AddRef();
}

void Release(TFITileCache* cache) {
    if (!cache) return;
    Guard g(registry.lock);
    // The entry is found before the reference is given back. The registry lock covers both steps
    // and the erase, so Acquire cannot hand out a cache that is being deleted.
    auto it = std::find_if(registry.entries.begin(), registry.entries.end(),
                           [cache](const RegistryEntry& e) { return e.cache == cache; });
    if (cache->Release() <= 0 && it != registry.entries.end()) registry.entries.erase(it);
}

size_t Count() {
    Guard g(registry.lock);
    return registry.entries.size();
}

} // namespace TileCacheRegistry

// ---- sizing rules -------------------------------------------------------------------------------

uint64_t MinimumTileBudget(uint64_t budget, uint64_t tileBytes) {
    // Ten times a large 64-bit size can overflow, so the product is taken in 128 bits and capped.
    // A 2048 x 2048 bitmap has 50331648 bytes and raises a budget of 256000000 to 503316480.
    const unsigned __int128 ten = static_cast<unsigned __int128>(tileBytes) * 10u;
    const uint64_t floor = ten > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(ten);
    return std::max(budget, floor);
}

int ProtectedLevelFor(int64_t tilesX, int64_t tilesY, int64_t tileWidth, int64_t tileHeight, uint64_t budget) {
    if (tilesX <= 0 || tilesY <= 0 || tileWidth <= 0 || tileHeight <= 0) return 0;
    // 2^20 tiles of 2^31-pixel sides overflow 64 bits: the product is taken in 128.
    const unsigned __int128 c = static_cast<unsigned __int128>(uint64_t(tilesX) * uint64_t(tilesY)) *
                                (static_cast<unsigned __int128>(tileWidth) * uint64_t(tileHeight));
    // With a budget of 256000000 this is 12000000. For 16 x 16 tiles of 1024 x 1024, the 268435456
    // pixels give q = 22, root 4 and level 2.
    const unsigned __int128 d128 = static_cast<unsigned __int128>(budget) * 3u / 64u;
    // Budgets below 22 bytes round to 0 here, and the division needs at least 1.
    const unsigned __int128 d = d128 < 1 ? 1 : d128;
    unsigned __int128 q = c / d;
    if (q > UINT64_MAX) q = UINT64_MAX;
    // Integer square root of q.
    uint64_t v = static_cast<uint64_t>(q);
    uint64_t n = 0;
    // Sets bits from the highest down and keeps each whose square still fits. A 64-bit value has a
    // root of at most 32 bits, so bit 31 is high enough. For 22, bit 2 stays (16), while 6 and 5
    // are too large.
    for (int bit = 31; bit >= 0; --bit) {
        const uint64_t t = n | (uint64_t(1) << bit);
        if (static_cast<unsigned __int128>(t) * t <= v) n = t;
    }
    int level = 0;
    // Counts halvings down to 1, which is the rounded-down base-2 logarithm; 0 and 1 both give
    // level 0.
    while (n > 1) {
        n >>= 1;
        ++level;
    }
    return std::min(level, 7);
}

int MipLevelLimit(int32_t width, int32_t height) {
    int level = 0;
    // The smaller side decides: 1024 x 16 gives 1, as the next halving would leave 4. Insert is
    // looser at its first level, so a 10 x 10 tile gives 0 here though a 5 x 5 level is stored.
    while (level < 7 && width / 2 >= 8 && height / 2 >= 8) {
        width /= 2;
        height /= 2;
        ++level;
    }
    return level;
}
