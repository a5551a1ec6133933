// Kernels of the snow and light-map devices at 1025 x 1025 and 4097 x 4097, in cells per
// second: one snow iteration over every interior row, the shadow trace of every row, the
// light-map shading and the normal map.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "plugins/basic/devices/LightMapMaker.h"
#include "plugins/basic/devices/NormalMaker.h"
#include "plugins/basic/devices/Snow.h"

namespace {

// The packet core that heightfields are allocated from.
HostGlobalAccess& TheHost() {
    // Built on the first call and kept until the program ends, so the registered pointer stays
    // valid for every benchmark. Later calls only register the same object again.
    static HostGlobalAccess access;
    Tellurix::SetGlobalAccess(&access);
    return access;
}

// Makes an n x n terrain of smooth waves with heights between 0.2 and 0.8, the same at every run.
// The host must be registered before the field is allocated, hence the call that comes first.
HFieldRef Hills(int n) {
    TheHost();
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(n, n);
    a.elevationRange = 0.05f;
    HFieldRef h = HField::CreateWithArea(a);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            h->At(x, y) = 0.5f + 0.3f * std::sin(static_cast<float>(x) * 0.02f) * std::cos(static_cast<float>(y) * 0.015f);
    return h;
}

void BM_SnowIteration(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    HFieldRef t = Hills(n);
    // `cur` starts at 0.01 in each cell and the two buffers are not swapped between passes, so the
    // loop repeats one step instead of letting the snow develop.
    std::vector<float> cur(static_cast<size_t>(n) * static_cast<size_t>(n), 0.01f), next(cur.size());
    // The step keeps pointers to these two records, so they must outlive the loop. Both are made
    // from an empty field reference and the constant 0.0003.
    const Brisel::FieldSourceRecord fall = Brisel::FieldSource(HFieldRef(), 0.0003f);
    const Brisel::FieldSourceRecord evap = Brisel::FieldSource(HFieldRef(), 0.0003f);
    Brisel::SnowStep s;
    s.terrain = t->cells;
    s.current = cur.data();
    s.next = next.data();
    s.width = n;
    s.height = n;
    s.snowLine = 0.01f;
    s.snowfall = &fall;
    s.evaporation = &evap;
    for (auto _ : state) {
        // Rows 0 and n - 1 are left out: at 1025 the loop runs over rows 1 to 1023.
        for (int y = 1; y + 1 < n; ++y) Brisel::SnowRow(s, y);
        benchmark::DoNotOptimize(next.data());
    }
    // The rate is based on all n x n cells, the two skipped rows included; at 1025 these are 2050
    // of 1050625 cells, about 0.2%.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n) * n);
}

void BM_LightMapShadows(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    HFieldRef t = Hills(n);
    const float light[3] = {0.8f, 0.3f, 0.5f};
    float scaled[3];
    // Done once outside the loop, since the light and the terrain stay the same; the timed rows
    // only read `scaled`.
    Brisel::ShadowLight(*t, light, scaled);
    std::vector<float> out(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (auto _ : state) {
        for (int y = 0; y < n; ++y) Brisel::ShadowRow(*t, scaled, y, out.data() + static_cast<size_t>(y) * n);
        // Smoothing works on the whole map, so it has to wait until every row is traced. It is
        // part of the measured time.
        Brisel::SmoothShadows(out.data(), n, n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n) * n);
}

void BM_LightMapShading(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    HFieldRef t = Hills(n);
    const float light[3] = {0.8f, 0.3f, 0.5f};
    std::vector<float> out(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (auto _ : state) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float gx = 0.0f, gy = 0.0f;
                t->GetGradient(x, y, gx, gy);
                // The gradient is taken afresh for each cell inside the loop, so its cost counts
                // as part of the shading.
                const Brisel::LightTerms l = Brisel::LightCell(gx, gy, light, 1.0f, 2, 0.8f, 0.2f);
                out[static_cast<size_t>(y) * n + x] = Brisel::ClipLight(l.direct + l.sky, true);
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n) * n);
}

void BM_NormalMap(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    HFieldRef t = Hills(n);
    std::vector<rgb96_data_element> out(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (auto _ : state) {
        // Each call gets the start of its own row in `out`. The offset is computed in size_t, as
        // the buffer's size is.
        for (int y = 0; y < n; ++y) Brisel::NormalRow(*t, out.data() + static_cast<size_t>(y) * n, y, -1.0f, -1.0f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n) * n);
}

} // namespace

// The four benchmarks share the same two sides, so their rates can be compared size by size.
BENCHMARK(BM_SnowIteration)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightMapShadows)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightMapShading)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalMap)->Arg(1025)->Arg(4097)->Unit(benchmark::kMillisecond);
