#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"
#include "plugins/tiled/devices/TileCache.h"

using NoiseTest::Area;
using NoiseTest::FieldOf;

namespace {

struct CacheFixture : ::testing::Test {
    HostGlobalAccess host;
    TFITileCache* cache = nullptr;
    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        cache = TileCacheRegistry::Acquire(("cache test " + std::string(::testing::UnitTest::GetInstance()
                                                                          ->current_test_info()->name())).c_str());
    }
    void TearDown() override {
        TileCacheRegistry::Release(cache);
        Tellurix::SetGlobalAccess(nullptr);
    }
    static HFieldRef Tile(int w, int h, float v = 0.5f) {
        return FieldOf(Area(w, h), [v](int, int) { return v; });
    }
    void Unpin(int x, int y, int level) {
        std::lock_guard<std::recursive_mutex> g(cache->Lock());
        cache->Unpin(x, y, level);
    }
    using Keys = std::vector<std::pair<int32_t, int32_t>>;
};

} // namespace

TEST_F(CacheFixture, MipChainsStopAtEightPixelsAndAOnePixelSideGetsNoEmptyLevel) {
    struct Case {
        int w, h;
        std::vector<int> widths;   // per level, 0 absent
    } cases[] = {
        {256, 256, {256, 128, 64, 32, 16, 8, 0, 0}},
        {10, 10, {10, 5, 0, 0, 0, 0, 0, 0}},
        {4096, 4096, {4096, 2048, 1024, 512, 256, 128, 64, 32}},   // level 7 at most
        {1, 8, {1, 0, 0, 0, 0, 0, 0, 0}},
        {64, 16, {64, 32, 0, 0, 0, 0, 0, 0}},   // 32 x 8, then 16 x 4 is too small
    };
    int key = 0;
    for (const Case& c : cases) {
        cache->Insert(key, 0, Tile(c.w, c.h), 0.0f, 1.0f);
        for (int level = 0; level < 8; ++level)
            EXPECT_EQ(cache->LevelWidth(key, 0, level), c.widths[size_t(level)]) << c.w << "x" << c.h << " level " << level;
        ++key;
    }
    // Level 0 is a copy tagged as the cache's; bitmaps' further levels carry their own tag.
    PacketRef t = cache->Lookup(0, 0, 0);
    ASSERT_TRUE(t);
    EXPECT_STREQ(t->GetTag(), "TFI tile cache");
    BMPacketRef bitmap = BMPacket::CreateWithArea(Area(16, 16));
    bitmap->Clear();
    cache->Insert(100, 0, bitmap, 0.0f, 1.0f);
    EXPECT_STREQ(cache->Lookup(100, 0, 1)->GetTag(), "TFI cache");
    // Bytes are the sum of the levels made.
    const uint64_t used = cache->GetBytesUsed();
    cache->Insert(200, 0, Tile(10, 10), 0.0f, 1.0f);
    EXPECT_EQ(cache->GetBytesUsed() - used, 4u * (100 + 25));
}

TEST_F(CacheFixture, LookupCountsHitsAndMissesAndMovesHitsToTheBack) {
    EXPECT_FALSE(cache->Lookup(0, 0, 0));   // no entry
    for (int x = 0; x < 3; ++x) cache->Insert(x, 0, Tile(16, 16), float(x), float(x) + 1.0f);
    EXPECT_FALSE(cache->Lookup(0, 0, 5));   // entry without that level
    EXPECT_EQ(cache->GetMisses(), 2u);
    EXPECT_EQ(cache->Order(), (Keys{{0, 0}, {1, 0}, {2, 0}}));

    float lo = 0, hi = 0;
    PacketRef t = cache->Lookup(0, 0, 1, &lo, &hi);
    ASSERT_TRUE(t);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(cache->GetHits(), 1u);
    EXPECT_EQ(cache->PinCount(0, 0, 1), 1);
    EXPECT_EQ(cache->Order(), (Keys{{1, 0}, {2, 0}, {0, 0}}));
    Unpin(0, 0, 1);
    EXPECT_EQ(cache->PinCount(0, 0, 1), 0);
    Unpin(0, 0, 1);   // never below 0
    EXPECT_EQ(cache->PinCount(0, 0, 1), 0);

    // A second insert of a key merges: held levels stay, the range and place are kept.
    const uint64_t used = cache->GetBytesUsed();
    cache->Insert(1, 0, Tile(16, 16, 0.9f), 7.0f, 8.0f);
    EXPECT_EQ(cache->GetBytesUsed(), used);
    EXPECT_EQ(cache->EntryCount(), 3u);
    cache->Lookup(1, 0, 0, &lo, &hi);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(cache->Order(), (Keys{{2, 0}, {0, 0}, {1, 0}}));
}

TEST_F(CacheFixture, EvictionFreesUnpinnedLevelsBelowTheProtectedOneOldestFirst) {
    const uint64_t level0 = 32 * 32 * 4, level1 = 16 * 16 * 4, level2 = 8 * 8 * 4;
    const uint64_t tile = level0 + level1 + level2;
    cache->SetProtectedLevel(1);
    cache->SetBudget(4 * tile - level0);   // room for one more tile without its level 0
    for (int x = 0; x < 3; ++x) cache->Insert(x, 0, Tile(32, 32), 0.0f, 1.0f);
    EXPECT_EQ(cache->GetEvictions(), 0u);
    PacketRef pinned = cache->Lookup(0, 0, 0);   // the oldest, now pinned and at the back
    EXPECT_EQ(cache->Order(), (Keys{{1, 0}, {2, 0}, {0, 0}}));
    cache->Insert(3, 0, Tile(32, 32), 0.0f, 1.0f);
    // One level 0 freed (tile 1, the least recently used unpinned one).
    EXPECT_EQ(cache->LevelWidth(1, 0, 0), 0);
    EXPECT_EQ(cache->LevelWidth(2, 0, 0), 32);
    EXPECT_EQ(cache->LevelWidth(1, 0, 1), 16);   // protected
    EXPECT_EQ(cache->GetEvictions(), 1u);
    EXPECT_EQ(cache->GetBytesUsed(), 4 * tile - level0);

    // A pinned level is skipped even when it is the only candidate left; an empty unpinned
    // slot is counted again each time a walk passes it.
    cache->Lookup(2, 0, 0);
    cache->Lookup(3, 0, 0);
    cache->SetBudget(tile);
    cache->Insert(4, 0, Tile(32, 32), 0.0f, 1.0f);
    // The walk passes 1 (empty), 0, 2, 3 (pinned) and nothing else could go.
    EXPECT_EQ(cache->GetEvictions(), 2u);
    EXPECT_EQ(cache->LevelWidth(0, 0, 0), 32);
    EXPECT_GT(cache->GetBytesUsed(), cache->GetBudget());   // Insert never refuses
    Unpin(2, 0, 0);
    cache->Insert(5, 0, Tile(32, 32), 0.0f, 1.0f);
    // Passes 1 (empty, counted), 2 (freed), then 3, 0 pinned, then 4 (freed) and 5 absent.
    EXPECT_EQ(cache->GetEvictions(), 5u);
    EXPECT_EQ(cache->LevelWidth(2, 0, 0), 0);
    EXPECT_EQ(cache->LevelWidth(4, 0, 0), 0);
}

TEST_F(CacheFixture, ProtectedLevelZeroNeverEvictsAndFlushKeepsTheSizing) {
    // A 4 x 3 tileset of 256-pixel tiles at the default budget protects level 0.
    const int level = ProtectedLevelFor(4, 3, 256, 256, TFITileCache::kDefaultBudget);
    EXPECT_EQ(level, 0);
    cache->SetProtectedLevel(level);
    cache->SetBudget(1000);
    for (int x = 0; x < 12; ++x) cache->Insert(x % 4, x / 4, Tile(256, 256), 0.0f, 1.0f);
    EXPECT_EQ(cache->GetEvictions(), 0u);
    EXPECT_EQ(cache->EntryCount(), 12u);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(cache->LevelWidth(x % 4, x / 4, 0), 256);
    cache->Lookup(0, 0, 0);
    cache->Lookup(9, 9, 0);
    cache->Flush();
    EXPECT_EQ(cache->EntryCount(), 0u);
    EXPECT_EQ(cache->GetBytesUsed(), 0u);
    EXPECT_EQ(cache->GetHits(), 0u);
    EXPECT_EQ(cache->GetMisses(), 0u);
    EXPECT_EQ(cache->GetBudget(), 1000u);
    EXPECT_EQ(cache->GetProtectedLevel(), 0);
}

TEST(TileCacheSizing, ProtectedLevelAndMinimumBudgetInIntegers) {
    struct Case {
        int64_t nx, ny, w, h;
        uint64_t budget;
        int level;
    } cases[] = {
        {4, 3, 256, 256, 256000000, 0},
        {64, 64, 1025, 1025, 256000000, 4},        // C/D = 358.6, n = 18
        {1 << 20, 1 << 20, 1 << 20, 1 << 20, 1, 7},  // C far past 64 bits; capped at 7
        {2, 2, 8, 8, 0, 4},                          // D at least 1: n = 16
        {0, 3, 256, 256, 1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProtectedLevelFor(c.nx, c.ny, c.w, c.h, c.budget), c.level) << c.nx << "x" << c.ny << " " << c.w;
    EXPECT_EQ(MinimumTileBudget(256000000, 1025 * 1025 * 4), 256000000u);
    EXPECT_EQ(MinimumTileBudget(256000000, 4097ull * 4097 * 12), 4097ull * 4097 * 120);
    EXPECT_EQ(MinimumTileBudget(5, UINT64_MAX / 2), UINT64_MAX);
    EXPECT_EQ(MipLevelLimit(256, 256), 5);
    EXPECT_EQ(MipLevelLimit(10, 10), 0);
    EXPECT_EQ(MipLevelLimit(16, 1024), 1);
    EXPECT_EQ(MipLevelLimit(1 << 20, 1 << 20), 7);
}

TEST(TileCacheRegistryTest, SharingByExactTextAndReleaseRemovingTheEntry) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    const size_t before = TileCacheRegistry::Count();
    TFITileCache* a = TileCacheRegistry::Acquire("/tiles/t%d_%d.png");
    TFITileCache* b = TileCacheRegistry::Acquire("/tiles/t%d_%d.png");
    TFITileCache* upper = TileCacheRegistry::Acquire("/Tiles/t%d_%d.png");
    TFITileCache* relative = TileCacheRegistry::Acquire("tiles/t%d_%d.png");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, upper);
    EXPECT_NE(a, relative);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(TileCacheRegistry::Count(), before + 3);
    // Texts past 1023 characters are kept cut: two that differ only after it share.
    const std::string longA = std::string(1023, 'x') + "A", longB = std::string(1023, 'x') + "B";
    TFITileCache* la = TileCacheRegistry::Acquire(longA.c_str());
    TFITileCache* lb = TileCacheRegistry::Acquire(longB.c_str());
    EXPECT_EQ(la, lb);
    TileCacheRegistry::Release(la);
    TileCacheRegistry::Release(lb);

    a->SetBudget(12345);
    a->SetProtectedLevel(4);
    TileCacheRegistry::Release(b);
    EXPECT_EQ(TileCacheRegistry::Count(), before + 3);
    TileCacheRegistry::Release(a);
    EXPECT_EQ(TileCacheRegistry::Count(), before + 2);
    TileCacheRegistry::Release(nullptr);
    TFITileCache* again = TileCacheRegistry::Acquire("/tiles/t%d_%d.png");
    EXPECT_EQ(again->GetBudget(), TFITileCache::kDefaultBudget);
    EXPECT_EQ(again->GetProtectedLevel(), 2);
    EXPECT_EQ(again->EntryCount(), 0u);
    for (TFITileCache* c : {again, upper, relative}) TileCacheRegistry::Release(c);
    EXPECT_EQ(TileCacheRegistry::Count(), before);
    Tellurix::SetGlobalAccess(nullptr);
}
