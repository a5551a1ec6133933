// What the document's edits, undo and redo cost: adding 5,000 devices one by one through the
// document; one device edit, one link, one undo and one redo in chains and fans of 20,000
// and 65,535 devices;
// and the heap that 50 edits beside a 30,000-vertex polygon take against what the undo
// history counts; and the edits that walk the graph from many devices or along many paths: a
// link into and a delete in a ladder of Choosers, a script's disable and enable of every
// device, the delete of half a chain, the undo of an import and of a link at a fan's head.
// Run by hand (taskset -c 0,1).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "app/loader/PluginLoader.h"
#include "app/startup/TellurixApp.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "editor/WorkViewController.h"
#include "editor/WorkViewModel.h"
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
        Device* from = w.Devices()[shape == kChain ? size_t(i - 1) : 0];
        from->outputs[0]->Connect(d->inputs[0]);
    }
    bench->doc->StartUndoHistory();
    return *bench;
}

// The main world's device at the index, to change in later edits (an edit that changes
// nothing records nothing).
Device* MainDevice(BenchDocument& b, size_t index) {
    DocumentEdit edit(*b.doc);
    return edit.World().Devices()[index];
}

Device* EditedDevice(benchmark::State& state) {
    const int count = int(state.range(0));
    BenchDocument& b = LargeWorld(count, int(state.range(1)));
    return MainDevice(b, state.range(2) == kHead ? 0 : size_t(count / 2));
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
        edit.DeviceChanged(d);
    }
}
BENCHMARK(BM_DeviceEdit)->Apply(WorldArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A mask link from device 100 to the edited device, made and cut in turn.
void BM_Link(benchmark::State& state) {
    BenchDocument& b = LargeWorld(int(state.range(0)), int(state.range(1)));
    Device* from = MainDevice(b, 100);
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
        edit.DeviceChanged(d);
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
                edit.DeviceChanged(layout);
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

// ---- edits that walk the graph -------------------------------------------------------------

// The graph editor's view and controller over a bench document, for its delete command.
struct BenchEditor {
    struct Window : WorkViewWindow {
        int ShowMenu(const ContextMenu&, int, int, bool) override { return 0; }
    };
    explicit BenchEditor(BenchDocument& b) : view(*b.doc), control(view, *b.doc, window) {}
    void Delete(std::vector<Device*> devices) {
        view.selection = std::move(devices);
        control.DeleteSelection();
    }
    WorkViewModel view;
    Window window;
    WorkViewController control;
};

// A ladder of `count` Choosers, each fed at A and B by the one before, under a Colorize (a
// bitmap) and a Clamp (a heightfield) that take turns at the first one's input A, so that
// each link changes the type of every Chooser below.
struct ChooserLadder {
    explicit ChooserLadder(int count) {
        DeviceWorld& w = bench.doc->WorldForTest();
        auto add = [&](const char* tag, int i) {
            Device* d = bench.host.devices->CreateDevice(tag);
            d->SetPosition({(i % 100) * 160, (i / 100) * 80});
            w.AddDevice(d);
            return d;
        };
        bitmap = add("COGR", 0);
        heightfield = add("CLMP", 1);
        for (int i = 0; i < count; ++i) {
            Device* c = add("CHOS", i + 2);
            // Top down, so that no link has a Chooser below it yet.
            Device* above = ladder.empty() ? heightfield : ladder.back();
            above->outputs[0]->Connect(c->inputs[0]);
            if (!ladder.empty()) above->outputs[0]->Connect(c->inputs[1]);
            ladder.push_back(c);
        }
        bench.doc->StartUndoHistory();
    }
    BenchDocument bench;
    Device* bitmap = nullptr;
    Device* heightfield = nullptr;
    std::vector<Device*> ladder;
};

void LadderArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("choosers");
    for (int count : {16, 20, 22, 40, 5000, 20000, 65535}) b->Arg(count);
}

void BM_ChooserLadderLink(benchmark::State& state) {
    ChooserLadder l(int(state.range(0)));
    bool toBitmap = true;
    for (auto _ : state) {
        DocumentEdit edit(*l.bench.doc);
        edit.Graph();
        edit.World().Connect((toBitmap ? l.bitmap : l.heightfield)->outputs[0], l.ladder.front()->inputs[0], true);
        toBitmap = !toBitmap;
    }
}
BENCHMARK(BM_ChooserLadderLink)->Apply(LadderArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The second Chooser deleted (its feeder then feeds the third), the undo and the redo of it.
void ChooserLadderDelete(benchmark::State& state, int timed) {
    ChooserLadder l(int(state.range(0)));
    BenchEditor editor(l.bench);
    auto phase = [&](int step) {
        const bool time = step == timed;
        if (!time) state.PauseTiming();
        if (step == 0) editor.Delete({MainDevice(l.bench, 3)});
        else l.bench.table.Execute(step == 1 ? Cmd::Undo : Cmd::Redo);
        if (!time) state.ResumeTiming();
    };
    for (auto _ : state) {
        phase(0);
        phase(1);
        if (timed == 2) {
            phase(2);
            phase(1);
        }
    }
}
void BM_ChooserLadderDelete(benchmark::State& state) { ChooserLadderDelete(state, 0); }
void BM_ChooserLadderUndoDelete(benchmark::State& state) { ChooserLadderDelete(state, 1); }
void BM_ChooserLadderRedoDelete(benchmark::State& state) { ChooserLadderDelete(state, 2); }
BENCHMARK(BM_ChooserLadderDelete)->Apply(LadderArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChooserLadderUndoDelete)->Apply(LadderArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChooserLadderRedoDelete)->Apply(LadderArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void SizeArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("devices");
    for (int count : {5000, 20000, 65535}) b->Arg(count);
}

// A chain of `count` Clamps, each named "Clamp", made straight in the document's world.
std::unique_ptr<BenchDocument> ClampChain(int count) {
    auto bench = std::make_unique<BenchDocument>();
    DeviceWorld& w = bench->doc->WorldForTest();
    for (int i = 0; i < count; ++i) {
        Device* d = bench->host.devices->CreateDevice("CLMP");
        d->SetPosition({(i % 100) * 160, (i / 100) * 80});
        d->SetName("Clamp");
        w.AddDevice(d);
        if (i > 0) w.Devices()[size_t(i - 1)]->outputs[0]->Connect(d->inputs[0]);
    }
    bench->doc->StartUndoHistory();
    return bench;
}

std::string WriteScript(const std::string& name, const std::string& body) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("txbench_" + name + "_" + std::to_string(::getpid()) + ".trs"))
            .string();
    std::ofstream(path, std::ios::binary) << "<automation version=\"TXP2\">" << body << "</automation>\n";
    return path;
}

// A script that disables every Clamp of a chain, then one that enables them again.
void BM_ScriptDisableEnableAll(benchmark::State& state) {
    auto bench = ClampChain(int(state.range(0)));
    const std::string off = WriteScript("disable", "<modify><disable device='Clamp'/></modify>");
    const std::string on = WriteScript("enable", "<modify><enable device='Clamp'/></modify>");
    for (auto _ : state) {
        bench->doc->GetAutomationEngine()->RunScriptFile(off);
        bench->doc->GetAutomationEngine()->RunScriptFile(on);
    }
    std::filesystem::remove(off);
    std::filesystem::remove(on);
}
BENCHMARK(BM_ScriptDisableEnableAll)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The last half of a chain deleted as one selection (the undo that puts it back not timed).
void BM_DeleteHalfAChain(benchmark::State& state) {
    const int count = int(state.range(0));
    auto bench = ClampChain(count);
    BenchEditor editor(*bench);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Device*> half;
        {
            DocumentEdit edit(*bench->doc);   // changes nothing: records nothing
            const std::span<Device* const> all = edit.World().Devices();
            half.assign(all.begin() + count / 2, all.end());
        }
        state.ResumeTiming();
        editor.Delete(half);
        state.PauseTiming();
        bench->table.Execute(Cmd::Undo);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteHalfAChain)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A chain of `count` Clamps imported into a world of one device; the undo of the import (the
// redo that imports it again not timed).
void BM_UndoImport(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("txbench_import_" + std::to_string(count) + "_" + std::to_string(::getpid()) + ".trd"))
                                 .string();
    {
        auto source = ClampChain(count);
        std::ostringstream out;
        BinaryWriter writer(out);
        source->doc->World().Save(writer);
        std::ofstream(path, std::ios::binary) << out.str();
    }
    BenchDocument bench;
    bench.Add("CLMP", {0, -200});
    bench.doc->ImportDevices(path);
    for (auto _ : state) {
        bench.table.Execute(Cmd::Undo);
        state.PauseTiming();
        bench.table.Execute(Cmd::Redo);
        state.ResumeTiming();
    }
    state.counters["devices"] = double(bench.doc->World().Devices().size());
    std::filesystem::remove(path);
}
BENCHMARK(BM_UndoImport)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fan whose head feeds `count` - 1 Clamps; a mask link from the head to the middle one,
// then the undo (or the redo) of it, the other not timed.
void UndoLinkAtFanHead(benchmark::State& state, bool undo) {
    BenchDocument& b = LargeWorld(int(state.range(0)), kFan);
    Device* head = MainDevice(b, 0);
    Device* to = MainDevice(b, size_t(state.range(0) / 2));
    {
        DocumentEdit edit(*b.doc);
        edit.Graph();
        if (to->maskPort.GetConnectedPort()) edit.World().Disconnect(head->outputs[0], &to->maskPort);
        else edit.World().Connect(head->outputs[0], &to->maskPort, true);
    }
    for (auto _ : state) {
        if (!undo) state.PauseTiming();
        b.table.Execute(Cmd::Undo);
        if (!undo) state.ResumeTiming();
        if (undo) state.PauseTiming();
        b.table.Execute(Cmd::Redo);
        if (undo) state.ResumeTiming();
    }
}
void BM_UndoLinkAtFanHead(benchmark::State& state) { UndoLinkAtFanHead(state, true); }
void BM_RedoLinkAtFanHead(benchmark::State& state) { UndoLinkAtFanHead(state, false); }
BENCHMARK(BM_UndoLinkAtFanHead)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedoLinkAtFanHead)->Apply(SizeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
