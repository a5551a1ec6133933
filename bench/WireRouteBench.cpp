// The graph editor's wire list on a world of 500 devices and 1000 wires (some through route
// points and groups): a full rebuild, and a hit test that misses every wire (the whole list
// is scanned, as on each pointer move over empty space); and the editor's hover update over it.
#include <benchmark/benchmark.h>

#include <memory>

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
    static constexpr int kDevices = 500;
    HostGlobalAccess host;
    std::unique_ptr<BuildResultSet[]> sets{new BuildResultSet[3]};
    DeviceWorld world;

    WireBenchWorld() {
        Tellurix::SetGlobalAccess(&host);
        for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[size_t(i)]);
        Populate(world);
    }
    static void Populate(DeviceWorld& world) {
        for (int i = 0; i < kDevices; ++i) {
            Device* d = new WireBenchBox();
            d->SetPosition({(i % 25) * 160, (i / 25) * 80});
            world.AddDevice(d);
        }
        // Every input fed once: 1000 wires.
        for (int i = 0; i < kDevices; ++i)
            for (int k = 0; k < 2; ++k) {
                Device* source = world.devices[size_t((i + 1 + 13 * k) % kDevices)];
                source->outputs[0]->Connect(world.devices[size_t(i)]->inputs[size_t(k)]);
            }
        for (int g = 0; g < 20; ++g) {
            DeviceGroup group;
            group.x0 = float((g % 5) * 800 - 40);
            group.y0 = float((g / 5) * 400 - 30);
            group.x1 = group.x0 + 300;
            group.y1 = group.y0 + 150;
            world.groups.push_back(group);
        }
        for (int i = 0; i < kDevices; i += 5) {
            Device* d = world.devices[size_t(i)];
            Port* input = d->inputs[0];
            const IntPoint at = d->GetPosition();
            world.InsertRoutePoint(input->partner, input, world.AddRoutePoint({at.x - 60, at.y + 30}), -1);
        }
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
        WireBenchWorld::Populate(doc.mainWorld);
        Tellurix::WorkViewModel view(doc);
        view.Refresh(true);
        std::vector<IntPoint> points;
        for (int i = 0; i < 64; ++i) points.push_back({(i * 397) % 4000 - 100, (i * 211) % 1600 - 50});
        size_t next = 0;
        for (auto _ : state) {
            view.UpdateHover(points[next], true);
            next = (next + 1) % points.size();
            benchmark::DoNotOptimize(view.hoveredWire);
        }
        state.counters["wires"] = double(view.wires.Wires().size());
        doc.mainWorld.Clear();
        Tellurix::SetDocument(nullptr);
    }
    Tellurix::SetGlobalAccess(nullptr);
}
BENCHMARK(BM_WorkViewUpdateHover)->Unit(benchmark::kMicrosecond);

} // namespace
