// One frame of the graph editor filled into its draw list, on a world of 500 devices, 1000
// wires, 100 route points and 20 groups, with one device selected and hovered.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/EditorBenchWorld.h"
#include "app/doc/TellurixDoc.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"
#include "editor/WorkViewDrawing.h"

namespace {

// The device that fills the drawn world. Activate, Load and Save all answer false, since the boxes
// are only placed and drawn here, not built or stored.
class DrawBenchBox : public Device {
public:
    DrawBenchBox() {
        SetIdentity("DBOX", &Create, &Destroy);
        SetupPorts(2, 1, 4);
        for (int i = 0; i < 3; ++i) AddParameter(Parameter::Float("P", 0.5f, 0.0f, 1.0f));
    }
    static Device* Create() { return new DrawBenchBox(); }
    // Deletes what Create made with new, so the two must change together.
    static void Destroy(Device* d) { delete d; }
    const char* GetDescription() const override { return "draw bench box"; }
    const char* GetTypeName() const override { return "DBOX"; }
    int GetCategory() const override { return DC_FILTER; }
    bool HasMaskInput() const override { return true; }
    bool Activate(BuildContext&) override { return false; }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
};

// Everything up to the loop is untimed setup; each timed pass is one DrawGraph call over an
// unchanged view.
void BM_WorkViewDrawGraph(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.appImpl.SetLogStream(std::tmpfile());
    {
        // Lives in an inner block so that the document, and the view and drawing made from it, are
        // destroyed while the host is still installed.
        Tellurix::CTellurixDoc doc;
        Tellurix::SetDocument(&doc);
        DeviceWorld& world = doc.WorldForTest();
        editorbench::PopulateEditorBenchWorld<DrawBenchBox>(world);
        for (size_t g = 0; g < world.fields.groups.size(); ++g) {
            world.fields.groups[g].name = "Group";
            // Odd groups get a description and even ones an empty string, so group 0 has none and
            // group 1 has one.
            world.fields.groups[g].description = g % 2 ? "a few words about the group" : "";
        }
        Tellurix::WorkViewModel view(doc);
        view.OnSize(1600, 1000);
        view.zoom = 4.0f;
        view.pan = {2000, 800};
        // Index 10 needs a world of at least 11 devices.
        view.selection = {world.Devices()[10]};
        view.hoveredDevice = world.Devices()[10];
        view.hoveredPortIndex = 0;
        view.hoveredPortKind = PK_INPUT;
        view.Refresh(true);
        Tellurix::WorkViewDrawing drawing(view, doc);
        // One list serves all passes, so storage it keeps is reused from frame to frame.
        Tellurix::GraphDrawList list;
        for (auto _ : state) {
            drawing.DrawGraph(list);
            benchmark::DoNotOptimize(list.items.data());
        }
        state.counters["items"] = double(list.items.size());
        Tellurix::SetDocument(nullptr);
    }
    // The host is a local of this function, so the global pointer must be cleared before it goes.
    Tellurix::SetGlobalAccess(nullptr);
}
BENCHMARK(BM_WorkViewDrawGraph)->Unit(benchmark::kMicrosecond);

} // namespace
