// The graph editor's wire list on a world of 500 devices and 1000 wires (some through route
// points and groups): a full rebuild, and a hit test that misses every wire (the whole list
// is scanned, as on each pointer move over empty space); and the editor's hover update over it.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/EditorBenchWorld.h"
#include "app/doc/TellurixDoc.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "editor/WireRouteList.h"
#include "editor/WorkViewModel.h"

namespace {

class WireBenchBox : public Device {
public:
    WireBenchBox() {
        SetIdentity("WBOX", &Create, &Destroy);
        SetupPorts(2, 1, 4);
    }
    static Device* Create() { return new WireBenchBox(); }
    static void Destroy(Device* d) { delete d; }
    const char* GetDescription() const override { return "wire bench box"; }
    const char* GetTypeName() const override { return "WBOX"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return false; }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
};

struct WireBenchWorld {
    HostGlobalAccess host;
    std::unique_ptr<BuildResultSet[]> sets{new BuildResultSet[3]};
    DeviceWorld world;

    WireBenchWorld() {
        Tellurix::SetGlobalAccess(&host);
        for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[size_t(i)]);
        editorbench::PopulateEditorBenchWorld<WireBenchBox>(world);
    }
    ~WireBenchWorld() {
        world.Clear();
        Tellurix::SetGlobalAccess(nullptr);
    }
};

void BM_WireListRebuild(benchmark::State& state) {
    WireBenchWorld w;
    Tellurix::WireRouteList list;
    for (auto _ : state) {
        list.Rebuild(&w.world);
        benchmark::DoNotOptimize(list.Wires().data());
    }
    state.counters["wires"] = double(list.Wires().size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.Wires().size()));
}
BENCHMARK(BM_WireListRebuild)->Unit(benchmark::kMicrosecond);

void BM_WireListHitTestMiss(benchmark::State& state) {
    WireBenchWorld w;
    Tellurix::WireRouteList list;
    list.Rebuild(&w.world);
    int32_t leg = 0;
    for (auto _ : state) benchmark::DoNotOptimize(list.HitTest({-5000, -5000}, &leg, 9.0f));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.Wires().size()));
}
BENCHMARK(BM_WireListHitTestMiss)->Unit(benchmark::kMicrosecond);

// Pointer moves with port tracking over the same world in a document's editor view: over
// devices, wires, route points and empty space in turn.
void BM_WorkViewUpdateHover(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.appImpl.SetLogStream(std::tmpfile());
    {
        Tellurix::CTellurixDoc doc;
        Tellurix::SetDocument(&doc);
        editorbench::PopulateEditorBenchWorld<WireBenchBox>(doc.WorldForTest());
        Tellurix::WorkViewModel view(doc);
        view.Refresh(true);
        std::vector<IntPoint> points;
        for (int i = 0; i < 64; ++i) points.push_back({(i * 397) % 4000 - 100, (i * 211) % 1600 - 50});
        size_t next = 0;
        for (auto _ : state) {
            view.UpdateHover(points[next], true);
            next = (next + 1) % points.size();
            benchmark::DoNotOptimize(view.Hover().wire);
        }
        state.counters["wires"] = double(view.Wires().Wires().size());
        doc.WorldForTest().Clear();
        Tellurix::SetDocument(nullptr);
    }
    Tellurix::SetGlobalAccess(nullptr);
}
BENCHMARK(BM_WorkViewUpdateHover)->Unit(benchmark::kMicrosecond);

} // namespace
