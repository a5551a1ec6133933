// The standard library's noise generators, built as a world builds them, at 1025 x 1025 and
// 4097 x 4097: one core (the device's own work kept on the build thread) and every core, with
// each noise kernel the processor offers.
// Reported as cells per second and octave evaluations per second (8 whole octaves each:
// Perlin Noise evaluates 8 per cell, Advanced Perlin 9, its last one at weight 0). The row
// noise kernel and the single-point noise are measured alone as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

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
        NoiseRows::LimitKernel(NoiseRows::Kernel::Avx512);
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
    NoiseRows::LimitKernel(NoiseRows::Kernel::Avx512);
}

void SetupPerlin(BasicPerlin& d) {
    d.GetParameterList().Find("Octaves")->value.i = kOctaves;
    d.GetParameterList().Find("Style")->value.i = 0;
}

void SetupAdvanced(AdvPerlin& d) {
    d.GetParameterList().Find("Octaves")->value.i = kOctaves;
    d.GetParameterList().Find("Style")->value.i = 1;
    d.GetParameterList().Find("Multiscale Power")->value.f = 0.5f;
}

void BM_PerlinNoise(benchmark::State& state) { BuildDevice<BasicPerlin>(state, &SetupPerlin, 2.0f, kOctaves); }
void BM_AdvancedPerlin(benchmark::State& state) { BuildDevice<AdvPerlin>(state, &SetupAdvanced, 4.0f, kOctaves + 1); }

// side, threads, kernel (0 portable, 1 AVX2, 2 AVX-512)
BENCHMARK(BM_PerlinNoise)->ArgsProduct({{1025, 4097}, {0, 1}, {0, 1, 2}})->ArgNames({"side", "threads", "kernel"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdvancedPerlin)->ArgsProduct({{1025, 4097}, {0, 1}, {0, 1, 2}})->ArgNames({"side", "threads", "kernel"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The noise alone over one row of 1025 points with each kernel (0 portable, 1 AVX2, 2
// AVX-512; capped at what the processor has), against calling the single-point noise in a
// loop.
void BM_RowNoise(benchmark::State& state) {
    NoiseRows::LimitKernel(static_cast<NoiseRows::Kernel>(state.range(0)));
    if (static_cast<int>(NoiseRows::ActiveKernel()) != state.range(0)) state.SkipWithError("kernel not available");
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
    NoiseRows::LimitKernel(NoiseRows::Kernel::Avx512);
    state.counters["noise/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RowNoise)->DenseRange(0, 2)->ArgName("kernel");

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

} // namespace
