// The explorer's tile engine: tiles per second of a Perlin Noise world built at 129 x 129 by
// 1, 2, 4 and 8 tile workers, one explorer selection pass over a tree grown to the 15000-tile
// level limit, and the plain and seam-fixed mesh builds of one tile (memory mode, ramp colours).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/world/DeviceWorld.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "viewengine/explorer/ExplorerCore.h"
#include "viewengine/tests/ExplorerTileField.h"

namespace {

using Tellurix::ExplorerCore;

// Number of finished tiles that ends a round. The rate counts exactly this many per iteration,
// even when the workers finish a few more before the next poll.
constexpr size_t kTilesPerRound = 48;

// Reads the queue size under tileLock because the tile workers are running while the benchmark
// polls.
size_t FinishedTiles(ExplorerCore& core) {
    std::lock_guard<std::recursive_mutex> hold(core.tileLock);
    return core.finishedQueue.size();
}

void BM_ExplorerTileBuilds(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    // The pool stays at 8 threads for every argument, so only the tile worker count varies between
    // runs.
    host.poolImpl.Start(8, Tellurix::TXThreadPool::kPriorityNormal);
    {
        // This scope destroys the core, then the world it points to, before the pool stops and the
        // global access is cleared.
        DeviceWorld world;
        BasicPerlin* perlin = new BasicPerlin;
        world.AddDevice(perlin);
        ExplorerCore core(&world);
        core.pollInterval = std::chrono::milliseconds(1);
        core.SetThreadCount(int(state.range(0)));
        core.SetTargetId(perlin->GetId());
        core.StartThreads();
        const float eye[3] = {0.0f, 0.0f, 0.02f};
        const float angles[2] = {0.0f, 0.0f};
        for (auto _ : state) {
            // Nothing else in this loop drains the finished queue, so without this the previous
            // round's tiles would end the wait at once.
            core.ClearTiles();
            // The view must select at least kTilesPerRound tiles, or the wait below never ends.
            core.UpdateExplorerViewTiles(eye, angles, 5.0f, ExplorerCore::kDefaultDetailMax, 1.0f);
            while (FinishedTiles(core) < kTilesPerRound) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        core.StopWorkers(true);
        // The library multiplies the value by the iteration count and divides by elapsed time: 10
        // rounds in 2 s give 48 * 10 / 2 = 240 tiles/s.
        state.counters["tiles/s"] =
            benchmark::Counter(double(kTilesPerRound), benchmark::Counter::kIsIterationInvariantRate);
    }
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}
// Real time is needed because the building happens on other threads while this one mostly sleeps;
// its own CPU time would inflate the rate.
BENCHMARK(BM_ExplorerTileBuilds)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExplorerSelectionPass(benchmark::State& state) {
    ExplorerCore core;
    // Low and far-sighted at the finest detail: the descent stops at the level limit.
    const float eye[3] = {0.3f, 0.2f, 0.0005f};
    const float angles[2] = {30.0f, 0.0f};
    // The first pass, which has to grow the tree, runs untimed; the loop then repeats the same
    // view over the existing tree.
    core.UpdateExplorerViewTiles(eye, angles, 400.0f, ExplorerCore::kMaxDetail, 1.6f);
    for (auto _ : state) {
        core.UpdateExplorerViewTiles(eye, angles, 400.0f, ExplorerCore::kMaxDetail, 1.6f);
        benchmark::DoNotOptimize(core.buildQueue.size());
    }
    state.counters["queued"] = double(core.buildQueue.size());
}
BENCHMARK(BM_ExplorerSelectionPass)->Unit(benchmark::kMillisecond);

// A tile at (0, 0) of side 1 with its three low-side neighbours, each holding a 129 x 129
// heightfield of a rolling surface over its build area.
void BM_ExplorerMeshBuild(benchmark::State& state) {
    using Tellurix::ExplorerTile;
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    {
        ExplorerCore core;
        std::vector<uint32_t> ramp(Tellurix::DisplaySettings::kRampEntries);
        for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = uint32_t(k * 0x010203u);
        Tellurix::DisplaySettings display;
        display.ramp = ramp.data();
        ExplorerTile tiles[4];
        // The order matters: entries 1, 2 and 3 are linked below as the west, south and south-west
        // neighbours of tile 0.
        const float origins[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
        for (int t = 0; t < 4; ++t) {
            ExplorerTile& tile = tiles[t];
            tile.x0 = origins[t][0], tile.y0 = origins[t][1], tile.x1 = tile.x0 + 1, tile.y1 = tile.y0 + 1;
            const float cell = 1.0f / 96.0f;
            // Column 1 lies on x0 and column 97 on x0 + 1, so neighbours sample the same surface
            // where they meet: x = 0 is column 97 of the west tile and column 1 of tile 0.
            tile.packet = ExplorerTileField(tile, 0.2f, [&](int c, int r) {
                const float x = tile.x0 + float(c - 1) * cell, y = tile.y0 + float(r - 1) * cell;
                return 0.5f + 0.25f * std::sin(7.0f * x) * std::cos(5.0f * y);
            });
            tile.flags = ExplorerTile::kHasPacket;
        }
        tiles[0].west = &tiles[1];
        tiles[0].south = &tiles[2];
        tiles[0].southWest = &tiles[3];
        const bool seamFixed = state.range(0) != 0;
        for (auto _ : state) {
            // Clears the flag so that each iteration starts from the same state, whatever the
            // previous build left set.
            tiles[0].flags &= ~ExplorerTile::kSeamFixed;
            const bool built = seamFixed ? core.BuildSeamFixedMesh(&tiles[0], display)
                                         : core.BuildPlainMesh(&tiles[0], display);
            if (!built) state.SkipWithError("no mesh");
            benchmark::DoNotOptimize(ExplorerCore::MeshVertices(&tiles[0]));
        }
        // Meshes are released through the core, so this must run while it is alive.
        for (ExplorerTile& t : tiles) {
            core.FreeMesh(&t);
            t.packet = nullptr;
        }
    }
    Tellurix::SetGlobalAccess(nullptr);
}
BENCHMARK(BM_ExplorerMeshBuild)->Arg(0)->Arg(1)->ArgName("seamfixed")->Unit(benchmark::kMicrosecond);

} // namespace
