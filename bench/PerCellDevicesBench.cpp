// Per-cell filters built as a world builds them (input handed over, output allocated and
// stored), each reported against the memory floor measured in the same run: one read and one
// write pass over a field of the same size (a memcpy), the best of several. Range (side,
// threads). "xFloor" is the device's time per build over the floor's; "xBitmapFloor" the same
// over one pass that reads a float layer and writes a bitmap (three floats per cell) of the same
// side, for devices whose output is a bitmap. Two untimed builds come
// first, so that outputs come from the packet pool's resident blocks as in a world's later
// builds (the floor's arrays are touched before it is timed too).
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "bench/FilterBench.h"
#include "plugins/basic/devices/BiasGain.h"
#include "plugins/basic/devices/BiasGainKernels.h"
#include "plugins/basic/devices/Blur.h"
#include "plugins/basic/devices/Equalizer.h"
#include "plugins/basic/devices/Inverter.h"
#include "plugins/scalar/devices/ScalarSplitter.h"
#include "plugins/standard/filters/Clamp.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/filters/HeightSelect.h"
#include "plugins/standard/filters/SlopeSelect.h"
#include "plugins/standard/filters/Terrace.h"

using namespace FilterBench;

namespace {

// The best of eight timed runs of pass(k), k = 0..7.
template <class Pass>
double BestOfEight(Pass pass) {
    double best = 1e9;
    for (int k = 0; k < 8; ++k) {
        auto t0 = std::chrono::steady_clock::now();
        pass(k);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// measure()'s seconds for this side, measured at its first call for the side.
template <class Measure>
double OncePerSide(std::vector<std::pair<int, double>>& known, int side, Measure measure) {
    for (auto& [s, t] : known)
        if (s == side) return t;
    known.emplace_back(side, measure());
    return known.back().second;
}

// Seconds of one memcpy pass over side² floats: the best of a few, measured once per side.
double FloorSeconds(int side) {
    static std::vector<std::pair<int, double>> known;
    return OncePerSide(known, side, [side] {
        const size_t bytes = static_cast<size_t>(side) * side * sizeof(float);
        std::vector<char> from(bytes, 1), to(bytes, 0);
        return BestOfEight([&](int) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
        });
    });
}

// Each height to the three floats of its cell, with plain or (where the processor has them)
// streaming stores.
void SpreadToBitmap(const float* from, float* to, size_t n, bool stream) {
    size_t i = 0;
#if defined(__SSE2__)
    // Four cells are three aligned vectors once the output is 16-byte aligned.
    for (; i < n && (reinterpret_cast<uintptr_t>(to + 3 * i) & 15) != 0; ++i) to[3 * i] = to[3 * i + 1] = to[3 * i + 2] = from[i];
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(from + i);
        const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 0, 0));
        const __m128 b = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 1, 1));
        const __m128 c = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 2));
        float* o = to + 3 * i;
        if (stream) {
            _mm_stream_ps(o, a), _mm_stream_ps(o + 4, b), _mm_stream_ps(o + 8, c);
        } else {
            _mm_store_ps(o, a), _mm_store_ps(o + 4, b), _mm_store_ps(o + 8, c);
        }
    }
    _mm_sfence();
#else
    (void)stream;
#endif
    for (; i < n; ++i) to[3 * i] = to[3 * i + 1] = to[3 * i + 2] = from[i];
}

// Seconds of one pass that reads side² floats and writes side² three-float cells: the best
// of a few with plain and with streaming stores, measured once per side.
double BitmapFloorSeconds(int side) {
    static std::vector<std::pair<int, double>> known;
    return OncePerSide(known, side, [side] {
        const size_t cells = static_cast<size_t>(side) * side;
        std::vector<float> from(cells, 0.5f), to(3 * cells, 0.0f);
        return BestOfEight([&](int k) {
            SpreadToBitmap(from.data(), to.data(), cells, k % 2 == 1);
            benchmark::DoNotOptimize(to.data());
        });
    });
}

template <class D, class F>
void AgainstFloor(benchmark::State& state, F configure, bool bitmap = false) {
    const double floor = FloorSeconds(static_cast<int>(state.range(0)));
    const double bitmapFloor = bitmap ? BitmapFloorSeconds(static_cast<int>(state.range(0))) : 0.0;
    double loop = 0.0;
    BuildFed<D>(state, state.range(1) != 0, configure, &loop, 2);
    const double perBuild = state.iterations() ? loop / static_cast<double>(state.iterations()) : 0.0;
    state.counters["floorMs"] = floor * 1e3;
    state.counters["xFloor"] = perBuild / floor;
    if (bitmap) {
        state.counters["bitmapFloorMs"] = bitmapFloor * 1e3;
        state.counters["xBitmapFloor"] = perBuild / bitmapFloor;
    }
}

void BM_Clamp(benchmark::State& state) {
    AgainstFloor<Clamp>(state, [](Clamp& d) {
        d.Parameters().Find("Range1")->value.f = 0.2f;
        d.Parameters().Find("Range2")->value.f = 0.7f;
    });
}
void BM_Invert(benchmark::State& state) { AgainstFloor<Inverter>(state, [](Inverter&) {}); }
void BM_BiasGain(benchmark::State& state) {
    AgainstFloor<BiasGain>(state, [](BiasGain& d) { d.Parameters().Find("Bias")->value.f = 0.3f; });
}
// Both curves, two powers per cell.
void BM_BiasGainBoth(benchmark::State& state) {
    AgainstFloor<BiasGain>(state, [](BiasGain& d) {
        d.Parameters().Find("Bias")->value.f = 0.3f;
        d.Parameters().Find("Gain")->value.f = 0.7f;
    });
}
// The same through std::pow cell by cell, the path before the vector power.
void BM_BiasGainScalar(benchmark::State& state) {
    const Brisel::BiasGainKernels::ForcedForm scalar(Brisel::BiasGainKernels::PowerForm::Scalar);
    BM_BiasGain(state);
}
void BM_BiasGainBothScalar(benchmark::State& state) {
    const Brisel::BiasGainKernels::ForcedForm scalar(Brisel::BiasGainKernels::PowerForm::Scalar);
    BM_BiasGainBoth(state);
}
void BM_SelectHeight(benchmark::State& state) { AgainstFloor<HeightSelect>(state, [](HeightSelect&) {}); }
void BM_SelectSlope(benchmark::State& state) { AgainstFloor<SlopeSelect>(state, [](SlopeSelect&) {}); }
void BM_Equalizer(benchmark::State& state) { AgainstFloor<Equalizer>(state, [](Equalizer&) {}); }
// The default gradient (black to white); its output is a bitmap of three floats per cell.
void BM_Colorizer(benchmark::State& state) { AgainstFloor<Colorizer>(state, [](Colorizer&) {}, true); }
// "Use current colortable": the views' 4096 colours (headless: a grey ramp), no interpolation.
void BM_ColorizerTable(benchmark::State& state) {
    AgainstFloor<Colorizer>(state, [](Colorizer& d) { d.Parameters().Find("Method")->value.i = 1; }, true);
}
void BM_UniversalSplitter3(benchmark::State& state) {
    AgainstFloor<ScalarSplitter>(state, [](ScalarSplitter& d) {
        d.Parameters().Find("Outputs")->value.i = 3;
        d.ResizePorts(1, 3, PACKET_HEIGHTFIELD);
    });
}
void BM_TerraceSimple(benchmark::State& state) {
    AgainstFloor<Terrace>(state, [](Terrace& d) { d.Parameters().Find("Terrace Method")->value.i = 0; });
}

// Blur type (0 uniform, 1 Gaussian, 2 motion at 30 degrees) at an effective radius in cells
// (scale independence off).
void Blur(benchmark::State& state, int type, int radius) {
    AgainstFloor<GaussBlur>(state, [type, radius](GaussBlur& d) {
        d.Parameters().Find("Blur type")->value.i = type;
        d.Parameters().Find("Blur radius")->value.i = radius;
        d.Parameters().Find("Scale-independant")->value.b = 0;
        d.Parameters().Find("Direction")->value.f = 30.0f;
    });
}
void BM_BlurUniform1(benchmark::State& state) { Blur(state, 0, 1); }
void BM_BlurGaussian1(benchmark::State& state) { Blur(state, 1, 1); }
void BM_BlurMotion1(benchmark::State& state) { Blur(state, 2, 1); }
void BM_BlurUniform64(benchmark::State& state) { Blur(state, 0, 64); }
void BM_BlurGaussian64(benchmark::State& state) { Blur(state, 1, 64); }
void BM_BlurMotion64(benchmark::State& state) { Blur(state, 2, 64); }

} // namespace

#define PER_CELL(name) \
    BENCHMARK(name)->ArgsProduct({{1025, 4097}, {0, 1}})->ArgNames({"side", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime()
PER_CELL(BM_Clamp);
PER_CELL(BM_Invert);
PER_CELL(BM_BiasGainScalar);
PER_CELL(BM_BiasGain);
PER_CELL(BM_BiasGainBothScalar);
PER_CELL(BM_BiasGainBoth);
PER_CELL(BM_SelectHeight);
PER_CELL(BM_SelectSlope);
PER_CELL(BM_Equalizer);
PER_CELL(BM_Colorizer);
PER_CELL(BM_ColorizerTable);
PER_CELL(BM_UniversalSplitter3);
PER_CELL(BM_TerraceSimple);
PER_CELL(BM_BlurUniform1);
PER_CELL(BM_BlurGaussian1);
PER_CELL(BM_BlurMotion1);
PER_CELL(BM_BlurUniform64);
PER_CELL(BM_BlurGaussian64);
PER_CELL(BM_BlurMotion64);
