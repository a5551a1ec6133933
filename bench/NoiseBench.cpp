// Gradient-noise kernels over a 1025 x 1025 grid, reported in cells per second: the bare
// noise, each octave sum of the noise generators at 8 octaves (a point at a time, and a row at
// a time as the Perlin Noise device runs them), and Fractal2D split into rows on the worker pool.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/noise/PerlinNoise.h"
#include "core/threading/DeviceThreadHelper.h"
#include "plugins/standard/devices/NoiseRows.h"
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

// The fBm rows as they were before the octaves were fused: one pass over the row per octave
// (the vector row noise), the amplitude-weighted sum in a scalar loop after each. Same bits as
// the fused rows; kept as the reference they are timed against.
void FbmPerOctave(const NoiseRows::RowNoise& noise, const NoiseRows::SumSettings& s, float* px, float* py, float* out,
                  size_t n, std::vector<float>& sample)
{
    sample.resize(n);
    std::fill(out, out + n, 0.0f);
    float amplitude = 1.0f;
    for (int k = 0; k < s.octaves; ++k) {
        noise.EvaluateFloat(px, py, sample.data(), n);
        for (size_t i = 0; i < n; ++i)
            out[i] += sample[i] * amplitude;
        amplitude *= s.persistence;
        for (size_t i = 0; i < n; ++i) {
            px[i] *= s.lacunarity;
            py[i] *= s.lacunarity;
        }
    }
}

// One core, the grid a row at a time as the Perlin Noise device fills it, every octave of a
// group of points in one pass (fused 1); for fBm also one pass per octave (fused 0, before),
// and both with the vector kernels limited to AVX2.
// Reported in cells and in octave evaluations (8 per cell) per second.
void BM_StyleRows(benchmark::State& state)
{
    const int style = static_cast<int>(state.range(0));
    const bool fused = state.range(1) != 0;
    // avx2 1: the vector kernels limited to AVX2, as on processors without AVX-512.
    const bool avx2 = state.range(2) != 0;
    if (avx2) {
        if (!(hwy::SupportedTargets() & HWY_AVX2)) {
            state.SkipWithError("AVX2 not available");
            return;
        }
        hwy::SetSupportedTargetsForTest(HWY_AVX2);
    }
    const PerlinNoise table = SeededTable();
    const NoiseRows::RowNoise rows(table);
    NoiseRows::SumSettings s;
    s.style = style;
    s.persistence = 0.5f;
    s.lacunarity = GradientNoise::kLacunarity;
    s.octaves = kOctaves;
    s.offset = 0.75f;
    s.gain = 2.0f;
    std::vector<float> grid(static_cast<size_t>(kSide) * kSide), px(kSide), py(kSide), sample;
    for (auto _ : state) {
        for (int j = 0; j < kSide; ++j) {
            for (int i = 0; i < kSide; ++i) {
                px[static_cast<size_t>(i)] = i * kStep;
                py[static_cast<size_t>(i)] = j * kStep;
            }
            float* row = &grid[static_cast<size_t>(j) * kSide];
            if (fused)
                NoiseRows::StyleSums(rows, s, px.data(), py.data(), row, kSide);
            else
                FbmPerOctave(rows, s, px.data(), py.data(), row, kSide, sample);
        }
        benchmark::DoNotOptimize(grid.data());
    }
    hwy::SetSupportedTargetsForTest(0);
    const double cells = static_cast<double>(kSide) * kSide;
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["octaves/s"] = benchmark::Counter(cells * kOctaves, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StyleRows)->ArgsProduct({{GradientNoise::kStandard}, {0, 1}, {0, 1}})
    ->ArgsProduct({benchmark::CreateDenseRange(1, GradientNoise::kStyleCount - 1, 1), {1}, {0}})
    ->ArgNames({"style", "fused", "avx2"})->Unit(benchmark::kMillisecond);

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
