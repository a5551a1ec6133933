// Layout shapes: a curved line network rendered over a 1025² grid at each generator quality
// (32, 32, 256 and 576 path samples per Bezier segment), the coverage and height pair
// allocated in every iteration. "passes" is the cost against one read+write pass over a layer
// of the grid's size.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/MemoryFloor.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "layout/LayoutGenerator.h"
#include "layout/shapes/LineNetwork.h"

namespace {

HostGlobalAccess& TheHost()
{
    static HostGlobalAccess* host = [] {
        auto* h = new HostGlobalAccess;
        Tellurix::SetGlobalAccess(h);
        return h;
    }();
    return *host;
}

void BM_CurvedNetworkRender(benchmark::State& state)
{
    TheHost();
    const int quality = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    LayoutGenerator gen;
    gen.GetParameterList().Find("Quality")->value.i = quality;
    auto* line = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    line->vertices = {{1, 2, 0.2f, 1}, {3, 8}, {5, 3}, {7, 8}, {9, 4, 0.9f, 1}};
    line->handles.resize(line->vertices.size());
    line->falloff = 0.6f;
    line->SmoothHandles();
    gen.AddShape(line);
    ShapeRenderContext ctx;
    ctx.area.SetExtents(0, 0, 10, 10);
    ctx.area.SetSize(n, n);
    ctx.cullWidth = ctx.cullHeight = 10;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
        benchmark::DoNotOptimize(line->Render(*cov, *hgt, ctx));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double cells = static_cast<double>(ctx.area.CellCount());
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["segments"] = static_cast<double>(line->path.size() - 1);
    const double pass = BenchFloor::MemoryFloorSeconds() * cells / (4097.0 * 4097.0);
    state.counters["passes"] = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) / pass : 0.0;
}

BENCHMARK(BM_CurvedNetworkRender)
    ->ArgsProduct({{0, 1, 2, 3}, {1025}})
    ->ArgNames({"quality", "n"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
