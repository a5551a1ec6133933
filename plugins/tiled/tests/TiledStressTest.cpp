// Devices sharing one cache under a small budget: two build in parallel while a third thread
// flushes the cache and a fourth detects one device's tileset again. Meant for the
// ThreadSanitizer tree; in the others it checks that every build still sees whole tiles.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/world/BuildResultSet.h"
#include "plugins/tiled/devices/TileCache.h"
#include "plugins/tiled/tests/TiledTestSupport.h"

using namespace TiledTest;

namespace {

struct TiledStress : TiledWorld {};

} // namespace

TEST_F(TiledStress, ParallelBuildsWithFlushesAndDetectionsOnOneCache) {
    WriteTileset("st%d_%d.png", 4, 4, 17, 17, true, Ramp);
    TiledFileInput* a = Input("st%d_%d.png");
    TiledFileInput* b = Input("st%d_%d.png");
    ASSERT_EQ(a->DetectTileset(false), 1);
    ASSERT_EQ(b->DetectTileset(false), 1);
    ASSERT_EQ(a->GetCache(), b->GetCache());
    {
        // Far below the tileset's bytes: eviction runs on most reads. Detection raises the
        // budget to ten tiles again, which is still less than the sixteen.
        TiledFileInput::TilesetView v = a->TakeView();
        v.cache->SetBudget(3000);
        v.cache->SetProtectedLevel(1);
        TiledFileInput::ReleaseView(v);
    }
    constexpr int kBuilds = 12;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto builds = [&](TiledFileInput* d) {
        BuildResultSet results;
        for (int k = 0; k < kBuilds; ++k) {
            BuildContext context(nullptr, &results);
            context.area = Area(65, 65);   // one cell per tileset pixel: level 0
            if (!d->Activate(context)) {
                ++failures;
                continue;
            }
            HFieldRef h = CastToHField(results.doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 0));
            HFieldRef mask = CastToHField(results.doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 1));
            if (!h || !mask) {
                ++failures;
                continue;
            }
            for (int y = 0; y < 65; y += 8)
                for (int x = 0; x < 65; x += 8)
                    if (mask->At(x, y) != 1.0f || std::fabs(h->At(x, y) - Ramp(x, y)) > 1e-4f) ++failures;
        }
    };
    std::thread flusher([&] {
        while (!stop.load()) {
            TiledFileInput::TilesetView v = a->TakeView();
            if (v.cache) v.cache->Flush();
            TiledFileInput::ReleaseView(v);
            std::this_thread::yield();
        }
    });
    std::thread detector([&] {
        while (!stop.load()) {
            if (b->DetectTileset(false) != 1) ++failures;
            std::this_thread::yield();
        }
    });
    std::thread first(builds, a), second(builds, b);
    first.join();
    second.join();
    stop = true;
    flusher.join();
    detector.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(a->GetCache(), b->GetCache());
    EXPECT_EQ(a->GetCache()->RefCount(), 2);
}
