// The Erosion device's droplet passes at 1025 and 2049 cells a side, reported in droplet steps
// per second and per core: the serial pass and the threaded pass (checkerboard tiles) on 1 .. N
// threads (the build thread and N - 1 pool workers). Each run erodes a fresh copy of a hilly
// field for five iterations (five droplets per hundred cells). A second benchmark checks that
// 1, 2 and 8 pool workers give the same fields.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/erosion/Erosion2.h"
#include "bench/MemoryFloor.h"

namespace {

constexpr int kAmount = 5;

// A few octaves of crossed sines: ridges and valleys at several scales, inside 0..1.
float Terrain(int i, int j, int side) {
    const float x = static_cast<float>(i) / static_cast<float>(side - 1) * 6.2831853f;
    const float y = static_cast<float>(j) / static_cast<float>(side - 1) * 6.2831853f;
    float v = 0.5f, a = 0.22f, f = 1.0f;
    for (int o = 0; o < 6; ++o, a *= 0.5f, f *= 2.03f)
        v += a * std::sin(x * f * 1.7f + o) * std::cos(y * f * 1.3f - 0.7f * o);
    return std::clamp(v, 0.0f, 1.0f);
}

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

HFieldRef MakeField(int side, bool terrain) {
    WorldArea a;
    a.SetExtents(0, 0, 1, 1);
    a.SetSize(side, side);
    HFieldRef h = HField::CreateWithArea(a);
    // As the device's own working fields.
    Droplet::AdviseLargePages(h->cells, static_cast<size_t>(h->CellCount()));
    if (terrain) {
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) h->At(i, j) = Terrain(i, j, side);
    } else {
        h->Clear();
    }
    return h;
}

struct ErosionBenchMaps {
    HFieldRef height, flow, wear, deposition;
    explicit ErosionBenchMaps(int side)
        : height(MakeField(side, true)), flow(MakeField(side, false)), wear(MakeField(side, false)),
          deposition(MakeField(side, false)) {}
    ErosionContext Context(BuildContext& build) const {
        ErosionContext context;
        context.buildContext = &build;
        context.heightfield = height.Get();
        context.flow = flow.Get();
        context.wear = wear.Get();
        context.deposition = deposition.Get();
        return context;
    }
};

void SetUpDevice(Erosion2& device) {
    device.Parameters().Find("Amount")->value.i = kAmount;
    device.Parameters().Find("Seed")->value.i = 1234;
}

// range(0): side; range(1): threads, 0 for the serial pass.
void BM_DropletPass(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    const int side = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    host.poolImpl.Start(std::max(threads - 1, 0), 0);
    {
        HFieldRef original = MakeField(side, true);
        ErosionBenchMaps maps(side);
        Erosion2 device;
        SetUpDevice(device);
        BuildContext build;
        build.threadsAllowed = threads > 0;
        uint64_t steps = 0, droplets = 0;
        double cpuSeconds = 0, wallSeconds = 0;
        const size_t bytes = static_cast<size_t>(original->CellCount()) * sizeof(float);
        for (auto _ : state) {
            state.PauseTiming();
            std::memcpy(maps.height->cells, original->cells, bytes);
            maps.flow->Clear();
            maps.wear->Clear();
            maps.deposition->Clear();
            ErosionContext context = maps.Context(build);
            state.ResumeTiming();
            const double cpuBefore = ProcessSeconds();
            const auto wallBefore = std::chrono::steady_clock::now();
            device.RunPasses(context, 100, threads > 0);
            wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
            cpuSeconds += ProcessSeconds() - cpuBefore;
            steps += context.steps;
            droplets += context.droplets;
        }
        state.counters["steps/droplet"] = static_cast<double>(steps) / static_cast<double>(std::max<uint64_t>(droplets, 1));
        state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
        // Per core: over the wall time and the threads of the pass, and over the CPU time of
        // every thread, which stays meaningful when other processes compete for the cores.
        state.counters["steps/s/core"] =
            wallSeconds > 0 ? static_cast<double>(steps) / wallSeconds / std::max(threads, 1) : 0.0;
        state.counters["steps/cpu-s"] = cpuSeconds > 0 ? static_cast<double>(steps) / cpuSeconds : 0.0;
        BenchFloor::ReportFloors(state, wallSeconds);
    }
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}

void Arguments(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int side : {1025, 2049}) {
        b->Args({side, 0});
        for (int n = 1; n <= std::max(cores, 8); ++n) b->Args({side, n});
    }
}

BENCHMARK(BM_DropletPass)->Apply(Arguments)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// Threaded passes with 1, 2 and 8 pool workers give identical maps; "identical" is 1 when they do.
void BM_DropletPassWorkerCountsAgree(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    bool same = true;
    for (auto _ : state) {
        std::vector<std::unique_ptr<ErosionBenchMaps>> runs;
        for (int workers : {1, 2, 8}) {
            HostGlobalAccess host;
            Tellurix::SetGlobalAccess(&host);
            host.poolImpl.Start(workers, 0);
            runs.push_back(std::make_unique<ErosionBenchMaps>(side));
            Erosion2 device;
            SetUpDevice(device);
            BuildContext build;
            build.threadsAllowed = true;
            ErosionContext context = runs.back()->Context(build);
            device.RunPasses(context, 100, true);
            host.poolImpl.Stop();
            Tellurix::SetGlobalAccess(nullptr);
        }
        const size_t bytes = static_cast<size_t>(runs[0]->height->CellCount()) * sizeof(float);
        for (size_t k = 1; k < runs.size(); ++k)
            for (auto map : {&ErosionBenchMaps::height, &ErosionBenchMaps::flow, &ErosionBenchMaps::wear,
                             &ErosionBenchMaps::deposition})
                same = same && std::memcmp(((*runs[k]).*map)->cells, ((*runs[0]).*map)->cells, bytes) == 0;
    }
    state.counters["identical"] = same ? 1.0 : 0.0;
    if (!same) state.SkipWithError("threaded passes differ between worker counts");
}

BENCHMARK(BM_DropletPassWorkerCountsAgree)->Arg(1025)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
