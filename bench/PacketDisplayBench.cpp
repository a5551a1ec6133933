// The packet display engine's conversions at 1025 and 4097 cells a side, in pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "views/engine/PacketDisplay.h"

namespace {

using namespace Tellurix;

HostGlobalAccess& DisplayHost() {
    static HostGlobalAccess host;
    static bool once = [] {
        SetGlobalAccess(&host);
        return true;
    }();
    (void)once;
    return host;
}

// Rolling hills with a water level halfway, the settings of a document at start.
const DisplaySettings& BenchSettings() {
    static std::vector<uint32_t> ramp = [] {
        std::vector<uint32_t> r(DisplaySettings::kRampEntries);
        for (uint32_t i = 0; i < r.size(); ++i) r[i] = ((i >> 4) << 16) | ((255 - (i >> 4)) << 8) | 90u;
        return r;
    }();
    static DisplaySettings s = [] {
        DisplaySettings d;
        d.ramp = ramp.data();
        d.water = true;
        d.waterLevel = 0.3f;
        const float len = std::sqrt(2.125f);
        d.light[0] = 0.75f / len;
        d.light[1] = -0.75f / len;
        d.light[2] = 1.0f / len;
        return d;
    }();
    return s;
}

WorldArea BenchArea(int side) {
    WorldArea a;
    a.SetSize(side, side);
    a.elevationRange = 0.1f;
    return a;
}

HFieldRef BenchField(int side) {
    DisplayHost();
    static std::map<int, HFieldRef> fields;
    HFieldRef& f = fields[side];
    if (!f) {
        f = HField::CreateWithArea(BenchArea(side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                f->At(x, y) = 0.5f + 0.25f * std::sin(x * 0.01f) * std::cos(y * 0.013f);
    }
    return f;
}

TerrainComboRef BenchCombo(int side) {
    DisplayHost();
    static std::map<int, TerrainComboRef> combos;
    TerrainComboRef& c = combos[side];
    if (!c) {
        c = TerrainComboPacket::Create();
        c->SetHeightfield(BenchField(side));
        BMPacketRef b = BMPacket::CreateWithArea(BenchArea(side));
        for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = {0.8f, 0.6f, float(i % 7) / 7.0f};
        c->SetBitmap(b);
    }
    return c;
}

template <class Convert>
void RunDisplay(benchmark::State& state, Convert convert) {
    const int side = int(state.range(0));
    BenchCombo(side);   // the packets are made before the timing
    for (auto _ : state) {
        std::unique_ptr<Bitmap> image = convert(side);
        benchmark::DoNotOptimize(image->data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}

void BM_ColorTable(benchmark::State& s) {
    RunDisplay(s, [](int n) { return RenderColorTable(BenchField(n), BenchSettings(), true); });
}
void BM_Shaded(benchmark::State& s) {
    RunDisplay(s, [](int n) { return RenderShaded(BenchField(n), BenchSettings()); });
}
void BM_ShadedColor(benchmark::State& s) {
    RunDisplay(s, [](int n) { return RenderShadedColor(BenchField(n), BenchSettings()); });
}
void BM_HeightfieldGrey(benchmark::State& s) {
    RunDisplay(s, [](int n) { return RenderHeightfieldGrey(BenchField(n)); });
}
void BM_BitmapPacket(benchmark::State& s) {
    RunDisplay(s, [](int n) { return RenderBitmapPacket(BenchCombo(n)->bitmap); });
}
void BM_TerrainCombo(benchmark::State& s) {
    RunDisplay(s, [](int n) {
        DisplaySettings d = BenchSettings();
        d.viewMode = 2;
        return RenderTerrainCombo(BenchCombo(n), d);
    });
}

} // namespace

BENCHMARK(BM_ColorTable)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shaded)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadedColor)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightfieldGrey)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapPacket)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainCombo)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
