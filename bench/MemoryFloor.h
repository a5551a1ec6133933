#pragma once
// The floor every benchmark is compared against: one read+write pass over a 4097 x 4097 float
// layer, measured once per run (best of several) in the same process as the kernels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace BenchFloor {

inline double MemoryFloorSeconds() {
    static const double seconds = [] {
        constexpr size_t kCells = size_t{4097} * 4097;
        std::vector<float> layer(kCells, 0.5f);
        double best = 1e9;
        for (int round = 0; round < 7; ++round) {
            const auto start = std::chrono::steady_clock::now();
            float* p = layer.data();
            for (size_t i = 0; i < kCells; ++i) p[i] = p[i] * 0.999f + 0.0001f;
            benchmark::DoNotOptimize(p);
            benchmark::ClobberMemory();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

// Seconds per iteration over the floor, as the counter "floors": how many read+write passes
// over a 4097² layer one iteration costs.
inline void ReportFloors(benchmark::State& state, double seconds) {
    const double per = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0.0;
    state.counters["floors"] = per / MemoryFloorSeconds();
}

} // namespace BenchFloor
