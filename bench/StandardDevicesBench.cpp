// The standard library's noise generators, built as a world builds them, at 1025 x 1025 and
// 4097 x 4097: one core (the device's own work kept on the build thread) and every core, with
// each noise kernel the processor offers.
// Reported as cells per second and octave evaluations per second (8 whole octaves each:
// Perlin Noise evaluates 8 per cell, Advanced Perlin 9, its last one at weight 0). The row
// noise kernel and the single-point noise are measured alone as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "bench/MemoryFloor.h"

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "plugins/standard/devices/AdvancedPerlin.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/devices/NoiseRows.h"

namespace {

constexpr int kOctaves = 8;

int Workers() { return static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) - 1; }

// Builds the device over side x side cells of a 2 x 2 (Perlin Noise: 256 x 256 noise units
// per 128 of scale gives 4 units) or 4 x 4 rectangle, so that automatic octaves come to 8
// at 1025.
template <class D>
void BuildDevice(benchmark::State& state, void (*setup)(D&), float extent, int evaluationsPerCell) {
    const int side = static_cast<int>(state.range(0));
    const bool threads = state.range(1) != 0;
    NoiseRows::LimitKernel(static_cast<NoiseRows::Kernel>(state.range(2)));
    if (static_cast<int>(NoiseRows::ActiveKernel()) != state.range(2)) {
        state.SkipWithError("kernel not available");
        NoiseRows::LimitKernel(NoiseRows::Kernel::Vector);
        return;
    }
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(threads ? Workers() : 1, 0);
    {
        D device;
        setup(device);
        for (auto _ : state) {
            BuildResultSet results;
            BuildContext context(nullptr, &results);
            context.area.SetExtents(0.0f, 0.0f, extent, extent);
            context.area.SetSize(side, side);
            context.threadsAllowed = threads;
            if (device.Build(context) != BUILD_DONE) state.SkipWithError("build failed");
            benchmark::DoNotOptimize(results.doGetDevice(&device).GetPacket(RESULT_SLOT_OUTPUT, 0).Get());
        }
    }
    const double cells = static_cast<double>(side) * side;
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["octaves/s"] =
        benchmark::Counter(cells * evaluationsPerCell, benchmark::Counter::kIsIterationInvariantRate);
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
    NoiseRows::LimitKernel(NoiseRows::Kernel::Vector);
}

void SetupPerlin(BasicPerlin& d) {
    d.Parameters().Find("Octaves")->value.i = kOctaves;
    d.Parameters().Find("Style")->value.i = 0;
}

void SetupAdvanced(AdvPerlin& d) {
    d.Parameters().Find("Octaves")->value.i = kOctaves;
    d.Parameters().Find("Style")->value.i = 1;
    d.Parameters().Find("Multiscale Power")->value.f = 0.5f;
}

void BM_PerlinNoise(benchmark::State& state) { BuildDevice<BasicPerlin>(state, &SetupPerlin, 2.0f, kOctaves); }
void BM_AdvancedPerlin(benchmark::State& state) { BuildDevice<AdvPerlin>(state, &SetupAdvanced, 4.0f, kOctaves + 1); }

// side, threads, kernel (0 portable, 1 vector)
BENCHMARK(BM_PerlinNoise)->ArgsProduct({{1025, 4097}, {0, 1}, {0, 1}})->ArgNames({"side", "threads", "kernel"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdvancedPerlin)->ArgsProduct({{1025, 4097}, {0, 1}, {0, 1}})->ArgNames({"side", "threads", "kernel"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The noise alone over one row of 1025 points with each kernel (0 portable, 1 vector), against
// calling the single-point noise in a loop.
void BM_RowNoise(benchmark::State& state) {
    NoiseRows::LimitKernel(static_cast<NoiseRows::Kernel>(state.range(0)));
    PerlinNoise table;
    table.offsetX = 15.5f;
    table.offsetY = 99.25f;
    constexpr size_t n = 1025;
    std::vector<double> x(n), y(n, 3.3), out(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i) * 0.0173;
    const NoiseRows::RowNoise rows(table);
    for (auto _ : state) {
        rows.Evaluate(x.data(), y.data(), 1.0, out.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    NoiseRows::LimitKernel(NoiseRows::Kernel::Vector);
    state.counters["noise/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RowNoise)->DenseRange(0, 1)->ArgName("kernel");

void BM_PointNoise(benchmark::State& state) {
    PerlinNoise table;
    table.offsetX = 15.5f;
    table.offsetY = 99.25f;
    constexpr size_t n = 1025;
    std::vector<double> out(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) out[i] = table.Noise2D(static_cast<double>(i) * 0.0173, 3.3);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["noise/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PointNoise);

double PerlinProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Perlin Noise at 4097 x 4097, 8 octaves, on 1 thread and on 8 (the build thread and 7 pool
// workers), built one after the other in each iteration: "speedup" is the one-thread wall time
// over the eight-thread one, "cores" the CPU time of the eight-thread build over its wall time
// (below 8 when other processes hold cores), "work" its CPU time over the one-thread build's
// (above 1 for time lost to the split), "floors" the eight-thread build over the memory floor.
void BM_PerlinOneVsEightThreads(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(7, 0);
    double wall[2] = {}, cpu[2] = {};
    {
        BasicPerlin device;
        SetupPerlin(device);
        for (auto _ : state) {
            for (int threaded = 0; threaded < 2; ++threaded) {
                BuildResultSet results;
                BuildContext context(nullptr, &results);
                context.area.SetExtents(0.0f, 0.0f, 2.0f, 2.0f);
                context.area.SetSize(4097, 4097);
                context.threadsAllowed = threaded != 0;
                const double cpuBefore = PerlinProcessSeconds();
                const auto wallBefore = std::chrono::steady_clock::now();
                if (device.Build(context) != BUILD_DONE) state.SkipWithError("build failed");
                wall[threaded] += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
                cpu[threaded] += PerlinProcessSeconds() - cpuBefore;
            }
        }
    }
    state.counters["speedup"] = wall[1] > 0 ? wall[0] / wall[1] : 0.0;
    state.counters["cores"] = wall[1] > 0 ? cpu[1] / wall[1] : 0.0;
    state.counters["work"] = cpu[0] > 0 ? cpu[1] / cpu[0] : 0.0;
    BenchFloor::ReportFloors(state, wall[1]);
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}
BENCHMARK(BM_PerlinOneVsEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
