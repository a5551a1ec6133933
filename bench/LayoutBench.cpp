// Layout shapes: a curved line network rendered over a 1025² grid at each generator quality
// (32, 32, 256 and 576 path samples per Bezier segment), the coverage and height pair
// allocated in every iteration; a curved 8-vertex polygon at "Ultrasmooth" on 257²; the
// generator's build of a 50-shape layout at 1025² and 4097² on one thread and on the pool, of
// 10, 100 and 1000 shapes at 4097² on the pool, of one line network (10⁶ vertices) and one
// polygon (10⁷ vertices) at 4097², and the example's five shapes at 4097² with the build's
// peak memory ("peakMiB", the process's resident high-water mark, reset before the build);
// and the import of an SVG path of range(0) zig-zag quadratic segments that loop across each
// other (3,206 of them make 57 KB), which the polygon's triangulation dominates.
// "passes" is the cost against one read+write pass over a layer of the grid's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench/MemoryFloor.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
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

// n shapes of sizes 0.02 to 0.12 scattered over the unit square by a fixed sequence, one in
// ten subtracting.
void FillScattered(LayoutGenerator& gen, int n)
{
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < n; ++i) {
        const float x = 0.05f + 0.9f * next(), y = 0.05f + 0.9f * next();
        const float size = 0.02f + 0.1f * next();
        LayoutShape* s = nullptr;
        switch (i % 4) {
        case 0: {
            auto* b = static_cast<BoxShape*>(gen.CreateShape(kShapeBox));
            b->position = {x, y};
            b->size = {size, 0.7f * size};
            b->angle = 360.0f * next();
            b->falloff = 0.2f * size;
            s = b;
            break;
        }
        case 1: {
            auto* c = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
            c->position = {x, y};
            c->radius = 0.5f * size;
            c->falloff = 0.2f * size;
            s = c;
            break;
        }
        case 2: {
            auto* p = static_cast<PolyShape*>(gen.CreateShape(kShapePolygon));
            p->vertices = {{x, y}, {x + size, y}, {x + 1.1f * size, y + 0.8f * size}, {x + 0.2f * size, y + size}};
            p->handles.resize(4);
            p->falloff = 0.15f * size;
            p->UpdateVertexValues();
            s = p;
            break;
        }
        default: {
            auto* l = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
            l->vertices = {{x - size, y, 0.2f, 1}, {x, y + size}, {x + size, y, 0.8f, 1}};
            l->handles.resize(3);
            l->falloff = 0.15f * size;
            l->SmoothHandles();
            s = l;
            break;
        }
        }
        s->strength = 0.2f + 0.6f * next();
        if (i % 10 == 9)
            s->op = SHAPE_OP_SUBTRACT;
        gen.AddShape(s);
    }
}

// A world holding one generator, and its results.
struct LayoutWorld {
    BuildResultSet results;
    DeviceWorld world;
    LayoutGenerator* gen = new LayoutGenerator;
    LayoutWorld()
    {
        TheHost();
        world.SetResultSet(0, &results);
        world.AddDevice(gen);
    }
};

// Builds the generator once per iteration on an n² grid over the unit square and reports the
// cost in passes.
void TimeBuild(benchmark::State& state, LayoutGenerator* gen, BuildResultSet& results, int n, bool threads)
{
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

void BM_LayoutBuild(benchmark::State& state)
{
    LayoutWorld w;
    FillLayout(*w.gen);
    TimeBuild(state, w.gen, w.results, static_cast<int>(state.range(0)), state.range(1) != 0);
}

void BM_LayoutManyShapes(benchmark::State& state)
{
    LayoutWorld w;
    FillScattered(*w.gen, static_cast<int>(state.range(0)));
    TimeBuild(state, w.gen, w.results, 4097, true);
}

BENCHMARK(BM_LayoutManyShapes)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->ArgName("shapes")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// One line network of range(0) vertices on a spiral of 160 turns (about a cell between
// vertices, 11 cells between turns, a falloff of 4 cells), or (range(1) = 1) one polygon of
// that many vertices on a wavy circle, built at 4097² on the pool. "setup s" is the time the
// shape takes to make its path.
void BM_LayoutHugeShape(benchmark::State& state)
{
    TheHost();
    const int64_t n = state.range(0);
    const bool polygon = state.range(1) != 0;
    LayoutWorld w;
    LayoutGenerator* gen = w.gen;
    BuildResultSet& results = w.results;
    const auto start = std::chrono::steady_clock::now();
    if (polygon) {
        auto* p = static_cast<PolyShape*>(gen->CreateShape(kShapePolygon));
        p->vertices.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            const double t = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
            const double r = 0.35 + 0.05 * std::sin(4000.0 * t);
            p->vertices[static_cast<size_t>(i)] = {static_cast<float>(0.5 + r * std::cos(t)),
                                                   static_cast<float>(0.5 + r * std::sin(t)), 0.0f, 0};
        }
        p->handles.resize(p->vertices.size());
        p->falloff = 0.01f;
        p->UpdateVertexValues();
        gen->AddShape(p);
    } else {
        auto* l = static_cast<LineNetwork*>(gen->CreateShape(kShapeLines));
        l->vertices.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(n);
            const double a = 6.283185307179586 * 160.0 * t, r = 0.02 + 0.46 * t;
            l->vertices[static_cast<size_t>(i)] = {static_cast<float>(0.5 + r * std::cos(a)),
                                                   static_cast<float>(0.5 + r * std::sin(a)),
                                                   static_cast<float>(t), i == 0 || i == n - 1 ? 1 : 0};
        }
        l->handles.resize(l->vertices.size());
        l->falloff = 0.001f;
        l->SmoothHandles();
        gen->AddShape(l);
    }
    state.counters["setup s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TimeBuild(state, gen, results, 4097, true);
}

BENCHMARK(BM_LayoutHugeShape)
    ->Args({1000000, 0})
    ->Args({10000000, 1})
    ->ArgNames({"vertices", "polygon"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A filled path of zig-zag quadratic pieces whose control points reach past the next vertex,
// so that each piece loops across its neighbours: a self-intersecting polygon.
std::string ZigZagSvg(int64_t segments)
{
    std::string d = "M0,0";
    char piece[64];
    for (int64_t k = 0; k < segments; ++k) {
        const double x = static_cast<double>(k);
        std::snprintf(piece, sizeof piece, " Q%.1f,%d %.0f,%d", x + 1.7, k % 2 ? -6 : 16, x + 1.0, k % 2 ? 0 : 10);
        d += piece;
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"" + d + " Z\"/></svg>";
}

void BM_SvgZigZagImport(benchmark::State& state)
{
    TheHost();
    const std::string svg = ZigZagSvg(state.range(0));
    double points = 0.0, triangles = 0.0;
    for (auto _ : state) {
        LayoutGenerator gen;
        ShapeFileContext context;
        context.layout = &gen;
        if (!ReadSvgText(context, svg, false) || gen.Shapes().size() != 1) {
            state.SkipWithError("the SVG did not import as one shape");
            return;
        }
        const auto* poly = static_cast<const PolyShape*>(gen.Shapes().front());
        points = static_cast<double>(poly->path.size());
        triangles = static_cast<double>(poly->triangles.size() / 3);
    }
    state.counters["KB"] = static_cast<double>(svg.size()) / 1000.0;
    state.counters["path points"] = points;
    state.counters["triangles"] = triangles;
}

BENCHMARK(BM_SvgZigZagImport)
    ->Arg(806)
    ->Arg(1606)
    ->Arg(3206)
    ->ArgName("segments")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The resident high-water mark of this process in MiB, and its reset (Linux).
double PeakResidentMiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void ResetPeakResident()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The example world's layout: two boxes, a polygon, a line and a subtracting circle, breakup
// on at 0.4.
void BM_LayoutExample(benchmark::State& state)
{
    TheHost();
    LayoutWorld w;
    LayoutGenerator* gen = w.gen;
    BuildResultSet& results = w.results;
    gen->Parameters().Find("Breakup Enable")->value.b = true;
    gen->Parameters().Find("Shape Breakup")->value.f = 0.4f;
    auto box = [&](float x, float y, float w, float h, float angle, float strength) {
        auto* b = static_cast<BoxShape*>(gen->CreateShape(kShapeBox));
        b->position = {x, y};
        b->size = {w, h};
        b->angle = angle;
        b->falloff = 0.15f * std::min(w, h);
        b->strength = strength;
        gen->AddShape(b);
    };
    box(0.25f, 0.7f, 0.3f, 0.2f, 15.0f, 0.8f);
    box(0.7f, 0.75f, 0.2f, 0.35f, -30.0f, 0.5f);
    auto* poly = static_cast<PolyShape*>(gen->CreateShape(kShapePolygon));
    poly->vertices = {{0.1f, 0.1f}, {0.45f, 0.15f}, {0.4f, 0.45f}, {0.25f, 0.3f}, {0.12f, 0.4f}};
    poly->handles.resize(poly->vertices.size());
    poly->falloff = 0.06f;
    poly->strength = 0.7f;
    poly->UpdateVertexValues();
    gen->AddShape(poly);
    auto* line = static_cast<LineNetwork*>(gen->CreateShape(kShapeLines));
    line->vertices = {{0.55f, 0.1f, 0.2f, 1}, {0.9f, 0.3f}, {0.6f, 0.5f}, {0.9f, 0.55f, 0.9f, 1}};
    line->handles.resize(line->vertices.size());
    line->falloff = 0.05f;
    line->SmoothHandles();
    gen->AddShape(line);
    auto* hole = static_cast<CircleShape*>(gen->CreateShape(kShapeCircle));
    hole->position = {0.3f, 0.25f};
    hole->radius = 0.06f;
    hole->falloff = 0.03f;
    hole->strength = 0.5f;
    hole->op = SHAPE_OP_SUBTRACT;
    gen->AddShape(hole);
    BenchFloor::MemoryFloorSeconds();   // its layer is freed before the build
    const double before = PeakResidentMiB();
    ResetPeakResident();
    TimeBuild(state, gen, results, 4097, true);
    state.counters["peakMiB"] = PeakResidentMiB();
    state.counters["beforeMiB"] = before;
}

BENCHMARK(BM_LayoutExample)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
    gen.Parameters().Find("Quality")->value.i = quality;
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

void BM_CurvedPolygonRender(benchmark::State& state)
{
    TheHost();
    LayoutGenerator gen;
    gen.Parameters().Find("Quality")->value.i = 3;
    auto* poly = static_cast<PolyShape*>(gen.CreateShape(kShapePolygon));
    poly->useBezier = 1;
    poly->vertices = {{2, 1}, {5, 2}, {8, 1}, {9, 5}, {8, 9}, {5, 7}, {2, 9}, {1, 5}};
    poly->handles.resize(poly->vertices.size());
    poly->falloff = 0.6f;
    poly->SmoothHandles();
    gen.AddShape(poly);
    ShapeRenderContext ctx;
    ctx.area.SetExtents(0, 0, 10, 10);
    ctx.area.SetSize(257, 257);
    ctx.cullWidth = ctx.cullHeight = 10;
    HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(poly->Render(*cov, *hgt, ctx));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["segments"] = static_cast<double>(poly->path.size() - 1);
    state.counters["passes"] = Passes(seconds, state.iterations(), static_cast<double>(ctx.area.CellCount()));
}

BENCHMARK(BM_CurvedPolygonRender)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
