// What the document's edits, undo and redo cost: adding 5,000 devices one by one through the
// document; one device edit, one link, one undo and one redo in a world of 20,000 devices;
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

// 20,000 clamps in chains of `chain`, each fed by the one before, made straight in the world.
// The benchmarks edit device 10,000 of the world: with one chain, 10,000 devices lie below
// it and are marked unbuilt by every edit; with chains of 200, 100 do.
BenchDocument& LargeWorld(int chain) {
    static std::map<int, BenchDocument*> worlds;
    BenchDocument*& bench = worlds[chain];
    if (bench) return *bench;
    bench = new BenchDocument();
    DeviceWorld& w = bench->doc->WorldForTest();   // the fixture, before the history starts
    for (int i = 0; i < 20000; ++i) {
        Device* d = bench->host.devices->CreateDevice("CLMP");
        d->SetPosition({(i % 100) * 160, (i / 100) * 80});
        w.AddDevice(d);
        if (i % chain != 0) w.devices[size_t(i - 1)]->outputs[0]->Connect(d->inputs[0]);
    }
    bench->doc->StartUndoHistory();
    return *bench;
}

void BM_DeviceEditIn20000(benchmark::State& state) {
    BenchDocument& b = LargeWorld(int(state.range(0)));
    Device* d = b.doc->World().devices[10000];
    int n = 0;
    for (auto _ : state) {
        DocumentEdit edit(*b.doc, d);
        d->GetFloatParameter("Range1") = float(++n % 100) / 100.0f;
        d->Changed();
    }
}
BENCHMARK(BM_DeviceEditIn20000)->Arg(20000)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkIn20000(benchmark::State& state) {
    BenchDocument& b = LargeWorld(int(state.range(0)));
    Device* from = b.doc->World().devices[100];
    Device* to = b.doc->World().devices[10000];
    bool linked = false;
    for (auto _ : state) {
        DocumentEdit edit(*b.doc);
        edit.Graph();
        if (linked) edit.World().Disconnect(from->outputs[0], &to->maskPort);
        else edit.World().Connect(from->outputs[0], &to->maskPort, true);
        linked = !linked;
    }
}
BENCHMARK(BM_LinkIn20000)->Arg(20000)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// One undo (or redo) of a device edit; the redo (or undo) that sets it up is not timed.
void UndoOrRedo(benchmark::State& state, bool undo) {
    BenchDocument& b = LargeWorld(int(state.range(0)));
    Device* d = b.doc->World().devices[10000];
    {
        DocumentEdit edit(*b.doc, d);
        d->GetFloatParameter("Range1") = 0.25f;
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
void BM_UndoIn20000(benchmark::State& state) { UndoOrRedo(state, true); }
void BM_RedoIn20000(benchmark::State& state) { UndoOrRedo(state, false); }
BENCHMARK(BM_UndoIn20000)->Arg(20000)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedoIn20000)->Arg(20000)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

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
