// The packet display conversions at 1025² and 4097², reported in pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "viewengine/display/PacketDisplay.h"

using namespace Tellurix;

namespace {

// The static host outlives every benchmark run, and its pointer is installed again on each call,
// so whatever was set between runs is replaced.
HostGlobalAccess& DisplayBenchHost() {
    static HostGlobalAccess host;
    SetGlobalAccess(&host);
    return host;
}

struct DisplayBenchInput {
    explicit DisplayBenchInput(int side) {
        // Must come before the first packet is created, since packets draw on the installed global
        // access.
        DisplayBenchHost();
        WorldArea a;
        a.SetSize(side, side);
        hf = HField::CreateWithArea(a);
        BMPacketRef bm = BMPacket::CreateWithArea(a);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Heights stay within 0.25 to 0.75, with 0.5 at cell (0, 0), so the water level of
                // 0.4 set below falls inside the range.
                const float h = 0.5f + 0.25f * std::sin(x * 0.01f) * std::cos(y * 0.013f);
                hf->At(x, y) = h;
                bm->At(x, y) = {h, 1.0f - h, 0.5f};
            }
        combo = TerrainComboPacket::Create();
        combo->SetHeightfield(hf);
        combo->SetBitmap(bm);
        // Each index is added to itself shifted up by 8 bits: entry 1 is 0x0101 and entry 255 is
        // 0xFFFF.
        for (int i = 0; i < DisplaySettings::kRampEntries; ++i) ramp[size_t(i)] = uint32_t(i) * 0x0101u;
        // Points into this object's own vector, so a copied input would still refer to the
        // original's ramp, and resizing the vector could leave the pointer dangling.
        settings.ramp = ramp.data();
        // The three components are (0.75, -0.75, 1) scaled to unit length.
        settings.light[0] = 0.5144958f;
        settings.light[1] = -0.5144958f;
        settings.light[2] = 0.6859944f;
        settings.showWater = true;
        settings.waterLevel = 0.4f;
    }
    HFieldRef hf;
    TerrainComboRef combo;
    std::vector<uint32_t> ramp = std::vector<uint32_t>(DisplaySettings::kRampEntries);
    DisplaySettings settings;
};

// The input is built once, outside the timed loop, and convert may modify it.
template <class Convert>
void RunDisplayBench(benchmark::State& state, Convert convert) {
    const int side = int(state.range(0));
    DisplayBenchInput in(side);
    for (auto _ : state) {
        // The image is destroyed at the end of each iteration, so freeing it is timed along with
        // the conversion.
        std::unique_ptr<Bitmap> image = convert(in);
        benchmark::DoNotOptimize(image->data);
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(side) * side, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ColorTable(benchmark::State& s) {
    RunDisplayBench(s, [](DisplayBenchInput& in) { return RenderColorTable(in.hf, in.settings, true); });
}
void BM_Shaded(benchmark::State& s) {
    RunDisplayBench(s, [](DisplayBenchInput& in) { return RenderShaded(in.hf, in.settings); });
}
void BM_ShadedColor(benchmark::State& s) {
    RunDisplayBench(s, [](DisplayBenchInput& in) { return RenderShadedColor(in.hf, in.settings); });
}
void BM_TerrainCombo(benchmark::State& s) {
    RunDisplayBench(s, [](DisplayBenchInput& in) {
        // Changes only this run's input, as each run builds its own.
        in.settings.viewMode = 2;
        return RenderTerrainCombo(in.combo, in.settings);
    });
}
void BM_BitmapPacket(benchmark::State& s) {
    // The bitmap is reached through the combo because the input keeps no separate reference to it.
    RunDisplayBench(s, [](DisplayBenchInput& in) { return RenderBitmapPacket(in.combo->bitmap); });
}
void BM_HeightfieldGrey(benchmark::State& s) {
    RunDisplayBench(s, [](DisplayBenchInput& in) { return RenderHeightfieldGrey(in.hf); });
}

} // namespace

BENCHMARK(BM_ColorTable)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shaded)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadedColor)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainCombo)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapPacket)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightfieldGrey)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
