// Layout shapes: a curved line network rendered over a 1025² grid at each generator quality
// (32, 32, 256 and 576 path samples per Bezier segment), the coverage and height pair
// allocated in every iteration; and the generator's build of a 50-shape layout at 1025² and
// 4097² on one thread and on the pool, its outputs included. "passes" is the cost against one
// read+write pass over a layer of the grid's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/MemoryFloor.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "layout/LayoutGenerator.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"

namespace {

HostGlobalAccess& TheHost()
{
    static HostGlobalAccess* host = [] {
        auto* h = new HostGlobalAccess;
        Tellurix::SetGlobalAccess(h);
        h->poolImpl.Start(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0);
        return h;
    }();
    return *host;
}

double Passes(double seconds, int64_t iterations, double cells)
{
    const double pass = BenchFloor::MemoryFloorSeconds() * cells / (4097.0 * 4097.0);
    return iterations > 0 ? seconds / static_cast<double>(iterations) / pass : 0.0;
}

// 50 shapes over the unit square: boxes, circles, polygons and curved lines, a few subtracting.
void FillLayout(LayoutGenerator& gen)
{
    for (int i = 0; i < 50; ++i) {
        const float x = 0.1f + 0.8f * static_cast<float>((i * 37) % 50) / 50.0f;
        const float y = 0.1f + 0.8f * static_cast<float>((i * 11) % 50) / 50.0f;
        LayoutShape* s = nullptr;
        switch (i % 4) {
        case 0: {
            auto* b = static_cast<BoxShape*>(gen.CreateShape(kShapeBox));
            b->position = {x, y};
            b->size = {0.15f, 0.1f};
            b->angle = static_cast<float>(i * 7);
            b->falloff = 0.03f;
            s = b;
            break;
        }
        case 1: {
            auto* c = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
            c->position = {x, y};
            c->radius = 0.06f;
            c->falloff = 0.03f;
            s = c;
            break;
        }
        case 2: {
            auto* p = static_cast<PolyShape*>(gen.CreateShape(kShapePolygon));
            p->vertices = {{x, y}, {x + 0.1f, y}, {x + 0.12f, y + 0.08f}, {x + 0.02f, y + 0.1f}};
            p->handles.resize(4);
            p->falloff = 0.02f;
            p->UpdateVertexValues();
            s = p;
            break;
        }
        default: {
            auto* l = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
            l->vertices = {{x - 0.1f, y, 0.2f, 1}, {x, y + 0.1f}, {x + 0.1f, y, 0.8f, 1}};
            l->handles.resize(3);
            l->falloff = 0.02f;
            l->SmoothHandles();
            s = l;
            break;
        }
        }
        s->strength = 0.3f + 0.01f * static_cast<float>(i);
        if (i % 10 == 9)
            s->op = SHAPE_OP_SUBTRACT;
        gen.AddShape(s);
    }
}

void BM_LayoutBuild(benchmark::State& state)
{
    TheHost();
    const int n = static_cast<int>(state.range(0));
    const bool threads = state.range(1) != 0;
    BuildResultSet results;
    DeviceWorld world;
    world.SetResultSet(0, &results);
    auto* gen = new LayoutGenerator;
    world.AddDevice(gen);
    FillLayout(*gen);
    BuildContext context(nullptr, &results);
    context.area.SetExtents(0, 0, 1, 1);
    context.area.SetSize(n, n);
    context.threadsAllowed = threads;
    context.terminal = true;
    double seconds = 0.0;
    for (auto _ : state) {
        results.Clear();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(gen->Build(context));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    results.Clear();
    const double cells = static_cast<double>(context.area.CellCount());
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["passes"] = Passes(seconds, state.iterations(), cells);
}

BENCHMARK(BM_LayoutBuild)
    ->ArgsProduct({{1025, 4097}, {0, 1}})
    ->ArgNames({"n", "pool"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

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
    state.counters["passes"] = Passes(seconds, state.iterations(), cells);
}

BENCHMARK(BM_CurvedNetworkRender)
    ->ArgsProduct({{0, 1, 2, 3}, {1025}})
    ->ArgNames({"quality", "n"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
