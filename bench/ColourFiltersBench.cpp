// Clamp and the Colorizer at 1025 x 1025 and 4097 x 4097, built as a world builds them (the
// input read from the held upstream result, the output stored), and their kernels alone, next
// to one pass over memory of the same bytes (memcpy) as the floor to compare against.
// Reported as cells per second.
#include <chrono>

#include "bench/FilterBench.h"
#include "bench/MemoryFloor.h"
#include "core/packet/BMPacket.h"
#include "plugins/standard/filters/Clamp.h"
#include "plugins/standard/filters/Colorizer.h"

namespace {

using namespace FilterBench;

// Clamp device: range (side, style).
void BM_ClampDevice(benchmark::State& state) {
    BuildFed<Clamp>(state, false, [&](Clamp& device) {
        device.Parameters().Find("Range1")->value.f = 0.7f;
        device.Parameters().Find("Range2")->value.f = 0.2f;
        device.Parameters().Find("Type")->value.i = static_cast<int>(state.range(1));
    });
}

// Clamp kernel alone, in place over the same cells each iteration: range (side, style).
void BM_ClampKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    std::vector<float> cells = Heights(side);
    const int style = static_cast<int>(state.range(1));
    for (auto _ : state) {
        ClampKernels::ApplyStyle(style, cells.data(), cells.data(), cells.size(), 0.2f, 0.7f);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    SetCells(state, static_cast<double>(cells.size()));
}

// Colorizer device: range (side, method, threads).
void BM_ColorizerDevice(benchmark::State& state) {
    BuildFed<Colorizer>(state, state.range(2) != 0, [&](Colorizer& device) {
        device.Parameters().Find("Method")->value.i = static_cast<int>(state.range(1));
        device.gradient.add(0.3f, {0.9f, 0.1f, 0.4f});
        device.gradient.add(0.55f, {0.2f, 0.8f, 0.3f});
        device.gradient.add(0.8f, {0.6f, 0.6f, 0.9f});
    });
}

// Colorizer kernels alone, row by row into one bitmap: range (side, method, vector 1 / scalar 0).
void BM_ColorizerKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<float> h = Heights(side);
    std::vector<rgb96_data_element> out(h.size());
    ColorGradient g;
    g.add(0.0f, {0, 0, 0});
    g.add(0.3f, {0.9f, 0.1f, 0.4f});
    g.add(0.55f, {0.2f, 0.8f, 0.3f});
    g.add(0.8f, {0.6f, 0.6f, 0.9f});
    g.add(1.0f, {1, 1, 1});
    const GradientLookup<rgb96_data_element> lookup(g);
    std::vector<uint32_t> ramp(4096);
    for (uint32_t i = 0; i < 4096; ++i) ramp[i] = (i & 255) << 16 | (i >> 4) << 8 | (255 - (i & 255));
    const std::vector<rgb96_data_element> table = ColorizerKernels::TableColors(ramp.data(), 4096);
    const std::vector<float> padded = ColorizerKernels::PaddedTable(table.data(), table.size());
    const std::vector<rgb96_data_element> imported = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1}};
    const int method = static_cast<int>(state.range(1));
    const size_t w = static_cast<size_t>(side);
    const bool vector = state.range(2) != 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int row = 0; row < side; ++row) {
            const float* in = h.data() + row * w;
            rgb96_data_element* o = out.data() + row * w;
            if (vector) {
                if (method == 0) ColorizerKernels::GradientRow(lookup, in, o, w);
                else if (method == 1) ColorizerKernels::TableRow(padded.data(), table.size(), in, o, w);
                else ColorizerKernels::ImportedRow(imported.data(), imported.size(), in, o, w);
            } else {
                if (method == 0) ColorizerKernels::GradientRowScalar(lookup, in, o, w);
                else if (method == 1) ColorizerKernels::TableRowScalar(table.data(), table.size(), in, o, w);
                else ColorizerKernels::ImportedRowScalar(imported.data(), imported.size(), in, o, w);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    SetCells(state, static_cast<double>(h.size()));
    BenchFloor::ReportFloors(state, seconds);
}

// One pass over memory: a memcpy of range(1) bytes per cell (4: a heightfield, as Clamp reads
// and writes; 12: a bitmap, as the Colorizer writes), reported per cell.
void BM_MemoryPass(benchmark::State& state) { MemoryPass(state, static_cast<size_t>(state.range(1))); }

} // namespace

BENCHMARK(BM_ClampDevice)->ArgsProduct({{1025, 4097}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClampKernel)->ArgsProduct({{1025, 4097}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorizerDevice)
    ->ArgsProduct({{1025, 4097}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ColorizerKernel)->ArgsProduct({{1025, 4097}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryPass)->ArgsProduct({{1025, 4097}, {4, 12}})->Unit(benchmark::kMillisecond)->UseRealTime();
