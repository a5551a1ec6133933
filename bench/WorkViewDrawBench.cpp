// One frame of the graph editor filled into its draw list, on a world of 500 devices, 1000
// wires, 100 route points and 20 groups, with one device selected and hovered.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/doc/TellurixDoc.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"
#include "editor/WorkViewDrawing.h"

namespace {

class DrawBenchBox : public Device {
public:
    DrawBenchBox() {
        SetIdentity("DBOX", &Create, &Destroy);
        SetupPorts(2, 1, 4);
        for (int i = 0; i < 3; ++i) AddParameter(Parameter::Float("P", 0.5f, 0.0f, 1.0f));
    }
    static Device* Create() { return new DrawBenchBox(); }
    static void Destroy(Device* d) { delete d; }
    const char* GetDescription() const override { return "draw bench box"; }
    const char* GetTypeName() const override { return "DBOX"; }
    int GetCategory() const override { return DC_FILTER; }
    bool HasMaskInput() const override { return true; }
    bool Activate(BuildContext&) override { return false; }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
};

void BM_WorkViewDrawGraph(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.appImpl.SetLogStream(std::tmpfile());
    {
        Tellurix::CTellurixDoc doc;
        Tellurix::SetDocument(&doc);
        DeviceWorld& world = doc.mainWorld;
        constexpr int kDevices = 500;
        for (int i = 0; i < kDevices; ++i) {
            Device* d = new DrawBenchBox();
            d->SetPosition({(i % 25) * 160, (i / 25) * 80});
            world.AddDevice(d);
        }
        for (int i = 0; i < kDevices; ++i)
            for (int k = 0; k < 2; ++k)
                world.devices[size_t((i + 1 + 13 * k) % kDevices)]->outputs[0]->Connect(world.devices[size_t(i)]->inputs[size_t(k)]);
        for (int g = 0; g < 20; ++g) {
            DeviceGroup group;
            group.x0 = float((g % 5) * 800 - 40);
            group.y0 = float((g / 5) * 400 - 30);
            group.x1 = group.x0 + 300;
            group.y1 = group.y0 + 150;
            group.name = "Group";
            group.description = g % 2 ? "a few words about the group" : "";
            world.groups.push_back(group);
        }
        for (int i = 0; i < kDevices; i += 5) {
            Port* input = world.devices[size_t(i)]->inputs[0];
            const IntPoint at = world.devices[size_t(i)]->GetPosition();
            world.InsertRoutePoint(input->partner, input, world.AddRoutePoint({at.x - 60, at.y + 30}), -1);
        }
        Tellurix::WorkViewModel view(doc);
        view.OnSize(1600, 1000);
        view.zoom = 4.0f;
        view.pan = {2000, 800};
        view.selection = {world.devices[10]};
        view.hoveredDevice = world.devices[10];
        view.hoveredPortIndex = 0;
        view.hoveredPortKind = PK_INPUT;
        view.Refresh(true);
        Tellurix::WorkViewDrawing drawing(view, doc);
        Tellurix::GraphDrawList list;
        for (auto _ : state) {
            drawing.DrawGraph(list);
            benchmark::DoNotOptimize(list.items.data());
        }
        state.counters["items"] = double(list.items.size());
        Tellurix::SetDocument(nullptr);
    }
    Tellurix::SetGlobalAccess(nullptr);
}
BENCHMARK(BM_WorkViewDrawGraph)->Unit(benchmark::kMicrosecond);

} // namespace
