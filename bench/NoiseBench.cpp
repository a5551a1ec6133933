// Gradient-noise kernels over a 1025 x 1025 grid, reported in cells per second: the bare
// noise, each octave sum of the noise generators at 8 octaves, and Fractal2D split into rows
// on the worker pool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/noise/PerlinNoise.h"
#include "core/threading/DeviceThreadHelper.h"
#include "plugins/standard/noise/GradientNoise.h"

namespace {

constexpr int kSide = 1025;
constexpr int kOctaves = 8;
constexpr float kStep = 64.0f / (kSide - 1);

PerlinNoise SeededTable()
{
    PerlinNoise table;
    table.offsetX = 41.0f / 256.0f * 97.0f;
    table.offsetY = 13.0f / 256.0f * 211.0f;
    return table;
}

void FillRow(const PerlinNoise& table, int style, int row, float* out)
{
    const float y = row * kStep;
    for (int i = 0; i < kSide; ++i) {
        const float p[2] = {i * kStep, y};
        out[i] = GradientNoise::EvaluateStyle(table, style, p, 0.5f, GradientNoise::kLacunarity,
                                              kOctaves, 0.75f, 2.0f);
    }
}

void BM_Noise2D(benchmark::State& state)
{
    const PerlinNoise table = SeededTable();
    std::vector<double> grid(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i)
                grid[static_cast<size_t>(j) * kSide + i] = table.Noise2D(i * 0.0625, j * 0.0625);
        benchmark::DoNotOptimize(grid.data());
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Noise2D)->Unit(benchmark::kMillisecond);

void BM_OctaveSum(benchmark::State& state)
{
    const int style = static_cast<int>(state.range(0));
    const PerlinNoise table = SeededTable();
    std::vector<float> grid(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        for (int j = 0; j < kSide; ++j)
            FillRow(table, style, j, &grid[static_cast<size_t>(j) * kSide]);
        benchmark::DoNotOptimize(grid.data());
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OctaveSum)->DenseRange(0, GradientNoise::kStyleCount - 1)->ArgName("style")
    ->Unit(benchmark::kMillisecond);

// Fractal2D rows as work items on the worker pool, committed in order.
class RowFill : public DeviceThreadHelper {
public:
    struct Row : DeviceThreadItem {
        std::vector<float> cells = std::vector<float>(kSide);
    };
    RowFill(const PerlinNoise& table, std::vector<float>& grid, bool threads)
        : DeviceThreadHelper(nullptr, threads), table(table), grid(grid)
    {
    }
    int Setup() override
    {
        for (int j = 0; j < kSide; ++j)
            QueueItem(new Row);
        return DeviceThreadHelper::Setup();
    }
    bool DoItem(DeviceThreadItem* item, void*) override
    {
        Row* row = static_cast<Row*>(item);
        FillRow(table, GradientNoise::kStandard, row->sequence, row->cells.data());
        return true;
    }
    void CommitItem(DeviceThreadItem* item, void*) override
    {
        Row* row = static_cast<Row*>(item);
        std::copy(row->cells.begin(), row->cells.end(), grid.begin() + static_cast<size_t>(row->sequence) * kSide);
    }
    void ReleaseItem(DeviceThreadItem* item) override { delete static_cast<Row*>(item); }

private:
    const PerlinNoise& table;
    std::vector<float>& grid;
};

void BM_Fractal2DRowsOnPool(benchmark::State& state)
{
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    const int workers = static_cast<int>(state.range(0));
    host.poolImpl.Start(workers, 0);
    const PerlinNoise table = SeededTable();
    std::vector<float> grid(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        RowFill fill(table, grid, workers > 0);
        if (!fill.Run())
            state.SkipWithError("run failed");
        benchmark::DoNotOptimize(grid.data());
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide,
                                                   benchmark::Counter::kIsIterationInvariantRate);
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}
BENCHMARK(BM_Fractal2DRowsOnPool)->Arg(0)->Arg(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) - 1)
    ->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
