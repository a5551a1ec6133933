// The explorer's tile engine: tiles per second of a Perlin Noise world built at 129 x 129 by
// 1, 2, 4 and 8 tile workers, and one explorer selection pass over a tree grown to the
// 15000-tile level limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/HostGlobalAccess.h"
#include "core/world/DeviceWorld.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "views/explorer/ExplorerCore.h"

namespace {

using Tellurix::ExplorerCore;

constexpr size_t kTilesPerRound = 48;

size_t FinishedTiles(ExplorerCore& core) {
    std::lock_guard<std::recursive_mutex> hold(core.tileLock);
    return core.finishedQueue.size();
}

void BM_ExplorerTileBuilds(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(8, Tellurix::TXThreadPool::kPriorityNormal);
    {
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
            core.ClearTiles();
            core.UpdateExplorerViewTiles(eye, angles, 5.0f, ExplorerCore::kDefaultDetailMax, 1.0f);
            while (FinishedTiles(core) < kTilesPerRound) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        core.StopWorkers(true);
        state.counters["tiles/s"] =
            benchmark::Counter(double(kTilesPerRound), benchmark::Counter::kIsIterationInvariantRate);
    }
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}
BENCHMARK(BM_ExplorerTileBuilds)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExplorerSelectionPass(benchmark::State& state) {
    ExplorerCore core;
    // Low and far-sighted at the finest detail: the descent stops at the level limit.
    const float eye[3] = {0.3f, 0.2f, 0.0005f};
    const float angles[2] = {30.0f, 0.0f};
    core.UpdateExplorerViewTiles(eye, angles, 400.0f, ExplorerCore::kMaxDetail, 1.6f);
    for (auto _ : state) {
        core.UpdateExplorerViewTiles(eye, angles, 400.0f, ExplorerCore::kMaxDetail, 1.6f);
        benchmark::DoNotOptimize(core.buildQueue.size());
    }
    state.counters["queued"] = double(core.buildQueue.size());
}
BENCHMARK(BM_ExplorerSelectionPass)->Unit(benchmark::kMillisecond);

} // namespace
