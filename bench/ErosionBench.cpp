// The Erosion device's droplet passes at 1025 and 2049 cells a side, reported in droplet steps
// per second: the serial pass (plain cell updates) and the threaded pass (atomic cell updates,
// one row band per worker) at 1 .. N workers. Each run erodes a fresh copy of a hilly field
// for five iterations (five droplets per hundred cells).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <ctime>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/erosion/Erosion2.h"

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

// range(0): side; range(1): workers, 0 for the serial pass.
void BM_DropletPass(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    const int side = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    host.poolImpl.Start(std::max(workers, 1), 0);
    {
        HFieldRef original = MakeField(side, true);
        HFieldRef height = MakeField(side, true);
        HFieldRef flow = MakeField(side, false), wear = MakeField(side, false), deposition = MakeField(side, false);
        Erosion2 device;
        device.GetParameterList().Find("Amount")->value.i = kAmount;
        device.GetParameterList().Find("Seed")->value.i = 1234;
        BuildContext build;
        build.threadsAllowed = workers > 0;
        uint64_t steps = 0, droplets = 0;
        double cpuSeconds = 0;
        const size_t bytes = static_cast<size_t>(original->CellCount()) * sizeof(float);
        for (auto _ : state) {
            state.PauseTiming();
            std::memcpy(height->cells, original->cells, bytes);
            flow->Clear();
            wear->Clear();
            deposition->Clear();
            ErosionContext context;
            context.buildContext = &build;
            context.heightfield = height.Get();
            context.flow = flow.Get();
            context.wear = wear.Get();
            context.deposition = deposition.Get();
            state.ResumeTiming();
            const double cpuBefore = ProcessSeconds();
            device.RunPasses(context, 100, workers > 0);
            cpuSeconds += ProcessSeconds() - cpuBefore;
            steps += context.steps;
            droplets += context.droplets;
        }
        state.counters["steps/droplet"] = static_cast<double>(steps) / static_cast<double>(std::max<uint64_t>(droplets, 1));
        state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
        // Per core: steps over the CPU time of every thread of the pass, which stays meaningful
        // when other processes compete for the cores.
        state.counters["steps/cpu-s"] = cpuSeconds > 0 ? static_cast<double>(steps) / cpuSeconds : 0.0;
    }
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}

void Arguments(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int side : {1025, 2049}) {
        b->Args({side, 0});
        for (int n = 1; n <= cores; n *= 2) b->Args({side, n});
        if ((cores & (cores - 1)) != 0) b->Args({side, cores});
    }
}

BENCHMARK(BM_DropletPass)->Apply(Arguments)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

} // namespace
