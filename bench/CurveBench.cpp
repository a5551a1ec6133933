// The height curve at 1025 x 1025 and 4097 x 4097, built as a world builds it (the input
// read from the held upstream result and copied, the output stored), and its kernel alone,
// next to one read+write pass over a heightfield as the floor. Reported as cells per second.
#include <chrono>

#include "bench/FilterBench.h"
#include "bench/MemoryFloor.h"
#include "plugins/curve/devices/HeightCurve.h"

namespace {

using namespace FilterBench;

HeightCurve::Table SCurve() {
    HeightCurve::Table t;
    for (int i = 0; i < HeightCurve::kEntries; ++i) {
        const float x = static_cast<float>(i) / 511.0f;
        t[static_cast<size_t>(i)] = x * x * (3.0f - 2.0f * x);
    }
    return t;
}

// The device: range (side, strength in percent).
void BM_HeightCurveDevice(benchmark::State& state) {
    double seconds = 0;
    BuildFed<HeightCurve>(state, false, [&](HeightCurve& device) {
        device.SetTable(SCurve());
        device.Parameters().Find("Curve Power")->value.f = static_cast<float>(state.range(1)) / 100.0f;
    }, &seconds);
    BenchFloor::ReportFloors(state, seconds);
}

// The kernel alone, in place over the same cells each iteration: range (side).
void BM_HeightCurveKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    std::vector<float> cells = Heights(side);
    const HeightCurve::Table t = SCurve();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CurveKernels::MapCells(t.data(), 0.75f, cells.data(), cells.size());
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    SetCells(state, static_cast<double>(cells.size()));
    BenchFloor::ReportFloors(state, seconds);
}

void BM_MemoryPass(benchmark::State& state) { MemoryPass(state, 4); }

} // namespace

BENCHMARK(BM_HeightCurveDevice)->ArgsProduct({{1025, 4097}, {100, 50}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeightCurveKernel)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryPass)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond)->UseRealTime();
