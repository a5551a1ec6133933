// Terrace, Select Height and Select Slope at 1025 x 1025 and 4097 x 4097, built as a world
// builds them (the input read from the held upstream result, the output stored), and their
// kernels alone, next to one pass over memory of the same bytes (a memcpy of a heightfield)
// as the floor to compare against. Reported as cells per second.
#include <chrono>

#include "bench/FilterBench.h"
#include "bench/MemoryFloor.h"
#include "plugins/standard/filters/HeightSelect.h"
#include "plugins/standard/filters/SlopeSelect.h"
#include "plugins/standard/filters/Terrace.h"

namespace {

using namespace FilterBench;

void SetBand(Device& d, int falloffType) {
    d.Parameters().Find("Minimum")->value.f = 0.3f;
    d.Parameters().Find("Maximum")->value.f = 0.6f;
    d.Parameters().Find("Falloff")->value.f = 0.2f;
    d.Parameters().Find("Falloff type")->value.i = falloffType;
}

// Terrace device: range (side, method, threads), 7 terraces, 2 layers for the realism methods.
void BM_TerraceDevice(benchmark::State& state) {
    BuildFed<Terrace>(state, state.range(2) != 0, [&](Terrace& device) {
        device.Parameters().Find("Terrace Method")->value.i = static_cast<int>(state.range(1));
        device.Parameters().Find("Terrace Layering")->value.i = state.range(1) == 0 ? 1 : 2;
    });
}

// Select Height device: range (side, falloff type, threads).
void BM_HeightSelectDevice(benchmark::State& state) {
    BuildFed<HeightSelect>(state, state.range(2) != 0, [&](Device& d) { SetBand(d, static_cast<int>(state.range(1))); });
}

// Select Slope device: range (side, falloff type, threads).
void BM_SlopeSelectDevice(benchmark::State& state) {
    BuildFed<SlopeSelect>(state, state.range(2) != 0, [&](Device& d) { SetBand(d, static_cast<int>(state.range(1))); });
}

// Terrace kernel alone on one thread, rows in place over a fresh copy: range (side, method,
// vector 1 / scalar 0).
void BM_TerraceKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<float> h = Heights(side);
    std::vector<float> cells(h.size());
    Corvex::TerraceSettings s;
    s.method = static_cast<int>(state.range(1));
    s.layering = s.method == 0 ? 1 : 2;
    const Corvex::TerraceKernel kernel(s);
    const size_t w = static_cast<size_t>(side);
    const bool vector = state.range(2) != 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(cells.data(), h.data(), h.size() * sizeof(float));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int row = 0; row < side; ++row) {
            float* r = cells.data() + row * w;
            if (vector) kernel.Row(r, r, nullptr, w);
            else kernel.RowScalar(r, r, nullptr, w);
        }
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    SetCells(state, static_cast<double>(h.size()));
    BenchFloor::ReportFloors(state, seconds);
}

// Band kernel alone (the Select Height pass): range (side, falloff type).
void BM_BandKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<float> h = Heights(side);
    std::vector<float> out(h.size());
    Corvex::BandRule r;
    r.minimum = 0.3f, r.maximum = 0.6f, r.falloff = 0.2f, r.falloffType = static_cast<int>(state.range(1));
    for (auto _ : state) {
        Corvex::SelectBand(h.data(), out.data(), h.size(), r);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetCells(state, static_cast<double>(h.size()));
}

// Slope measure alone (the first half of the Select Slope pass): range (side, vector 1 /
// scalar 0).
void BM_SlopeKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    HostGlobalAccess host;   // the field's cells come from the packet core
    Tellurix::SetGlobalAccess(&host);
    {
        HFieldRef f = FieldOf(side);
        std::vector<float> out(f->CellCount());
        const bool vector = state.range(1) != 0;
        double seconds = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            if (vector) Corvex::SlopeMeasure(*f, out.data());
            else Corvex::SlopeMeasureRowsScalar(*f, out.data(), 0, f->Height());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        SetCells(state, static_cast<double>(out.size()));
        BenchFloor::ReportFloors(state, seconds);
    }
    Tellurix::SetGlobalAccess(nullptr);
}

// One pass over memory: a memcpy of a heightfield's bytes (4 per cell), reported per cell.
void BM_MemoryPass(benchmark::State& state) { MemoryPass(state, sizeof(float)); }

} // namespace

BENCHMARK(BM_TerraceDevice)->ArgsProduct({{1025, 4097}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeightSelectDevice)->ArgsProduct({{1025, 4097}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlopeSelectDevice)->ArgsProduct({{1025, 4097}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerraceKernel)->ArgsProduct({{1025, 4097}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandKernel)->ArgsProduct({{1025, 4097}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlopeKernel)->ArgsProduct({{1025, 4097}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryPass)->ArgsProduct({{1025, 4097}})->Unit(benchmark::kMillisecond)->UseRealTime();
