// What the document's edits, undo and redo cost: adding 5,000 devices one by one through the
// document; one device edit, one link, one undo and one redo in chains and fans of 20,000
// and 65,535 devices;
// and the heap that 50 edits beside a 30,000-vertex polygon take against what the undo
// history counts. Run by hand (taskset -c 0,1).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "app/loader/PluginLoader.h"
#include "app/startup/TellurixApp.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "layout/LayoutGenerator.h"
#include "layout/shapes/LineBasedShape.h"

using namespace Tellurix;

namespace {

// The core services with both plug-in libraries of the build bound, and one document.
struct BenchDocument {
    BenchDocument() {
        SetGlobalAccess(&host);
        SetUIServices(&ui);
        host.appImpl.SetLogStream(std::tmpfile());
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, TX_BIN_DIR "/");
        host.poolImpl.Start(2, TXThreadPool::kPriorityNormal);
        loader.LoadPlugins(TX_BIN_DIR "/plugins/devices/", ProgramDeviceTypes());
        doc = std::make_unique<CTellurixDoc>();
        SetDocument(doc.get());
        doc->AddViewCommands(table);
        doc->StartUndoHistory();
    }
    ~BenchDocument() {
        doc.reset();
        SetDocument(nullptr);
        SetUIServices(nullptr);
        host.poolImpl.Stop();
        SetGlobalAccess(nullptr);
    }
    Device* Add(const char* tag, IntPoint at) {
        Device* d = host.devices->CreateDevice(tag);
        if (d) {
            DocumentEdit edit(*doc);
            doc->AddDevice(&edit.World(), d, at);
        }
        return d;
    }
    HostGlobalAccess host;
    ScriptedUI ui;
    DeviceCatalogue catalogue;
    PluginLoader loader{catalogue, host};
    std::unique_ptr<CTellurixDoc> doc;
    CommandTable table;
};

double HeapMiB() { return double(mallinfo2().uordblks) / double(1 << 20); }

void BM_AddDevicesThroughTheDocument(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<BenchDocument>();
        const double heap = HeapMiB();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) bench->Add("CLMP", {(i % 100) * 160, (i / 100) * 80});
        state.PauseTiming();
        state.counters["heapMiB"] = HeapMiB() - heap;
        state.counters["historyMiB"] = double(bench->doc->UndoBytes()) / double(1 << 20);
        bench.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddDevicesThroughTheDocument)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Worlds of `count` clamps made straight in the world: a chain (each fed by the one before)
// or a fan (the first feeds every other one). The benchmarks edit the head (device 0) or the
// middle (device count / 2): the head of either has every other device below it, the middle
// of a chain half of them, the middle of a fan none.
enum WorldShape { kChain = 0, kFan = 1 };
enum EditPlace { kHead = 0, kMiddle = 1 };

BenchDocument& LargeWorld(int count, int shape) {
    static std::map<std::pair<int, int>, BenchDocument*> worlds;
    BenchDocument*& bench = worlds[{count, shape}];
    if (bench) return *bench;
    bench = new BenchDocument();
    DeviceWorld& w = bench->doc->WorldForTest();   // the fixture, before the history starts
    for (int i = 0; i < count; ++i) {
        Device* d = bench->host.devices->CreateDevice("CLMP");
        d->SetPosition({(i % 100) * 160, (i / 100) * 80});
        w.AddDevice(d);
        if (i == 0) continue;
        Device* from = w.devices[shape == kChain ? size_t(i - 1) : 0];
        from->outputs[0]->Connect(d->inputs[0]);
    }
    bench->doc->StartUndoHistory();
    return *bench;
}

Device* EditedDevice(benchmark::State& state) {
    const int count = int(state.range(0));
    BenchDocument& b = LargeWorld(count, int(state.range(1)));
    return b.doc->World().devices[state.range(2) == kHead ? 0 : size_t(count / 2)];
}

void WorldArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"devices", "fan", "middle"});
    for (int count : {20000, 65535})
        for (int shape : {kChain, kFan})
            for (int place : {kHead, kMiddle}) b->Args({count, shape, place});
}

void BM_DeviceEdit(benchmark::State& state) {
    BenchDocument& b = LargeWorld(int(state.range(0)), int(state.range(1)));
    Device* d = EditedDevice(state);
    int n = 0;
    for (auto _ : state) {
        DocumentEdit edit(*b.doc, d);
        d->GetFloatParameter("Range1") = float(++n % 100 + 1) / 128.0f;
        d->Changed();
    }
}
BENCHMARK(BM_DeviceEdit)->Apply(WorldArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A mask link from device 100 to the edited device, made and cut in turn.
void BM_Link(benchmark::State& state) {
    BenchDocument& b = LargeWorld(int(state.range(0)), int(state.range(1)));
    Device* from = b.doc->World().devices[100];
    Device* to = EditedDevice(state);
    bool linked = to->maskPort.GetConnectedPort() == from->outputs[0];
    for (auto _ : state) {
        DocumentEdit edit(*b.doc);
        edit.Graph();
        if (linked) edit.World().Disconnect(from->outputs[0], &to->maskPort);
        else edit.World().Connect(from->outputs[0], &to->maskPort, true);
        linked = !linked;
    }
}
BENCHMARK(BM_Link)->Apply(WorldArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// One undo (or redo) of a device edit; the redo (or undo) that sets it up is not timed.
void UndoOrRedo(benchmark::State& state, bool undo) {
    BenchDocument& b = LargeWorld(int(state.range(0)), int(state.range(1)));
    Device* d = EditedDevice(state);
    {
        // A change whatever the benchmarks before left in the world.
        DocumentEdit edit(*b.doc, d);
        float& range = d->GetFloatParameter("Range1");
        range = range == 0.25f ? 0.75f : 0.25f;
        d->Changed();
    }
    for (auto _ : state) {
        if (!undo) {
            state.PauseTiming();
            b.table.Execute(Cmd::Undo);
            state.ResumeTiming();
        }
        b.table.Execute(undo ? Cmd::Undo : Cmd::Redo);
        if (undo) {
            state.PauseTiming();
            b.table.Execute(Cmd::Redo);
            state.ResumeTiming();
        }
    }
}
void BM_Undo(benchmark::State& state) { UndoOrRedo(state, true); }
void BM_Redo(benchmark::State& state) { UndoOrRedo(state, false); }
BENCHMARK(BM_Undo)->Apply(WorldArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Redo)->Apply(WorldArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 moves of another device beside one polygon of 30,000 vertices, then 50 edits of the
// polygon itself: the heap they take and what the history counts for it.
void BM_HistoryBesideALargePolygon(benchmark::State& state) {
    const bool editPolygon = state.range(0) != 0;
    for (auto _ : state) {
        BenchDocument b;
        auto* layout = static_cast<LayoutGenerator*>(b.host.devices->CreateDevice(LayoutGenerator::kTag));
        {
            DocumentEdit edit(*b.doc);
            b.doc->AddDevice(&edit.World(), layout, {0, 0});
        }
        auto* polygon = static_cast<LineBasedShape*>(layout->CreateShape(kShapePolygon));
        for (int i = 0; i < 30000; ++i) {
            const float a = float(i) / 30000.0f * 6.2831853f;
            polygon->vertices.push_back({0.5f + 0.4f * __builtin_cosf(a), 0.5f + 0.4f * __builtin_sinf(a), 0.0f, 0});
        }
        layout->AddShape(polygon);
        Device* other = b.Add("CLMP", {400, 0});
        b.doc->StartUndoHistory();
        const double heap = HeapMiB();
        for (int i = 0; i < 50; ++i) {
            if (editPolygon) {
                DocumentEdit edit(*b.doc, layout);
                polygon->vertices[size_t(i)].value = float(i + 1) / 100.0f;
                layout->Changed();
            } else {
                DocumentEdit edit(*b.doc);
                other->SetPosition({400 + i, 0});
            }
        }
        state.counters["heapMiB"] = HeapMiB() - heap;
        state.counters["historyMiB"] = double(b.doc->UndoBytes()) / double(1 << 20);
    }
}
BENCHMARK(BM_HistoryBesideALargePolygon)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
