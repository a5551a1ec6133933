// Opening and linking large worlds of the plug-in libraries' devices. The worlds are made here
// and written as world records at the start: a chain (a Constant Height generator feeding
// N - 1 Inverters one after the other) and a fan (one generator feeding N - 1 Inverters) of
// 5,000, 20,000 and 65,535 devices, the largest a world record holds; every fourth wire has a
// route point.
//   BM_OpenWorld   reads a record into a cleared world (DeviceWorld::Load: devices, links and
//                  the check that no link closes a cycle).
//   BM_Link        one link made by hand in a 20,000-device chain: to a free input (nothing
//                  below it), replacing the link into the chain's middle device (10,000
//                  devices below it marked unbuilt), and one that would close a cycle through
//                  the whole chain (refused).
// With TX_WORLD_BENCH_DIR set, the world files are also written into that folder
// ("chain-5000.trd", "fan-65535.trd", ...), and chains with a few groups over parts of the
// grid ("groups-chain-65535.trd": the side panel's tree modes 1 and 2), for timing the
// program's own open and edits:
//   time taskset -c 0 bin/Tellurix64 DIR/chain-65535.trd
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "bench/PluginHost.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace {

enum Shape { kChain = 0, kFan = 1 };
constexpr int kLargest = 65535;

benchhost::PluginHost& Host() {
    static benchhost::PluginHost host({"Brisel64.so", "Corvex64.so"});
    return host;
}

Device* Make(const char* tag) { return Tellurix::GetGlobalAccess()->devices->CreateDevice(tag); }

// Devices on a grid of 100 columns, every one after the first an Inverter fed as the shape says.
bool Populate(DeviceWorld& world, Shape shape, int count) {
    for (int i = 0; i < count; ++i) {
        Device* d = Make(i == 0 ? "CHGT" : "IVRT");
        if (!d) return false;
        d->SetPosition({(i % 100) * 160, (i / 100) * 80});
        world.AddDevice(d);
    }
    for (int i = 1; i < count; ++i) {
        Device* from = world.Devices()[size_t(shape == kChain ? i - 1 : 0)];
        Device* to = world.Devices()[size_t(i)];
        if (!from->Outputs()[0]->Connect(to->Inputs()[0])) return false;
        // Every fourth wire is drawn through a point of its own.
        if (i % 4 == 0) {
            const IntPoint at = to->GetPosition();
            world.routePoints.push_back({at.x - 60, at.y + 30, 1});
            WireRoute& route = world.routes.emplace_back();
            route.portA = from->Outputs()[0];
            route.portB = to->Inputs()[0];
            route.points = {int32_t(world.routePoints.size() - 1)};
            route.inUse = 1;
        }
    }
    return true;
}

// Groups over parts of the grid: the first rows (the chain's head), a band of columns that
// overlaps them, a block about the middle device, the last rows, and one over no device.
void AddGroups(DeviceWorld& world) {
    const struct {
        const char* name;
        float x0, y0, x1, y1;
    } groups[] = {
        {"Head", -100, -100, 16000, 7960},   {"West", -100, 4000, 4900, 30000},
        {"Middle", 8000, 24000, 12000, 28000}, {"Tail", -100, 48000, 16000, 60000},
        {"Empty", 20000, 0, 21000, 1000},
    };
    for (const auto& g : groups) {
        DeviceGroup& group = world.fields.groups.emplace_back();
        group.name = g.name;
        group.x0 = g.x0;
        group.y0 = g.y0;
        group.x1 = g.x1;
        group.y1 = g.y1;
    }
}

// The record of a world of that shape and size, made once.
const std::string& Record(Shape shape, int count, bool grouped = false) {
    static std::map<std::tuple<int, int, bool>, std::string> made;
    std::string& bytes = made[{shape, count, grouped}];
    if (bytes.empty()) {
        Host();
        DeviceWorld world;
        if (!Populate(world, shape, count)) return bytes;
        if (grouped) AddGroups(world);
        std::ostringstream out(std::ios::binary);
        Tellurix::BinaryWriter writer(out);
        if (world.Save(writer)) bytes = out.str();
    }
    return bytes;
}

void WriteWorldFiles() {
    const char* dir = std::getenv("TX_WORLD_BENCH_DIR");
    if (!dir || !*dir) return;
    for (Shape shape : {kChain, kFan})
        for (int count : {5000, 20000, kLargest}) {
            const std::string path =
                std::string(dir) + "/" + (shape == kChain ? "chain-" : "fan-") + std::to_string(count) + ".trd";
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << Record(shape, count);
            if (shape != kChain) continue;
            std::ofstream groups(std::string(dir) + "/groups-chain-" + std::to_string(count) + ".trd",
                                 std::ios::binary | std::ios::trunc);
            groups << Record(shape, count, true);
        }
}

void BM_OpenWorld(benchmark::State& state) {
    const Shape shape = static_cast<Shape>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::string& bytes = Record(shape, count);
    if (bytes.empty()) {
        state.SkipWithError("the world could not be made (plug-in libraries not built?)");
        return;
    }
    state.SetLabel(shape == kChain ? "chain" : "fan");
    DeviceWorld world;
    for (auto _ : state) {
        state.PauseTiming();
        world.Clear();
        Tellurix::MemoryInputStream stream(bytes.data(), bytes.size());
        Tellurix::BinaryReader reader(stream);
        state.ResumeTiming();
        if (!world.Load(reader) || world.DeviceCount() != count) {
            state.SkipWithError("the world did not open whole");
            return;
        }
    }
    state.counters["devices/s"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void OpenCases(benchmark::internal::Benchmark* b) {
    WriteWorldFiles();
    for (int shape : {kChain, kFan})
        for (int count : {5000, 20000, kLargest}) b->Args({shape, count});
    b->ArgNames({"shape", "devices"});
}
BENCHMARK(BM_OpenWorld)->Apply(OpenCases)->Unit(benchmark::kMillisecond);

enum LinkCase { kToFreeInput = 0, kReplaceMidChain = 1, kClosesCycle = 2 };

void BM_Link(benchmark::State& state) {
    constexpr int kDevices = 20000;
    const auto what = static_cast<LinkCase>(state.range(0));
    Host();
    BuildResultSet sets[DeviceWorld::kResultSets];
    DeviceWorld world;
    for (int i = 0; i < DeviceWorld::kResultSets; ++i) world.SetResultSet(i, &sets[i]);
    // The chain's last device stays free: its input is the free one.
    if (!Populate(world, kChain, kDevices - 1) || !world.AddDevice(Make("IVRT"))) {
        state.SkipWithError("the world could not be made (plug-in libraries not built?)");
        return;
    }
    for (Device* d : world.Devices())
        for (BuildResultSet& s : sets) s.doGetDevice(d);
    const auto at = [&](int i) { return world.Devices()[size_t(i)]; };
    const char* labels[] = {"to a free input", "replacing a link mid-chain", "closing a cycle (refused)"};
    state.SetLabel(labels[what]);
    for (auto _ : state) {
        bool made = false;
        switch (what) {
        case kToFreeInput: made = world.Connect(at(kDevices / 2)->Outputs()[0], at(kDevices - 1)->Inputs()[0], true); break;
        case kReplaceMidChain: made = world.Connect(at(0)->Outputs()[0], at(kDevices / 2)->Inputs()[0], true); break;
        case kClosesCycle: made = !world.Connect(at(kDevices - 2)->Outputs()[0], at(1)->Inputs()[0], true); break;
        }
        if (!made) {
            state.SkipWithError("the link was not made as expected");
            return;
        }
        state.PauseTiming();
        if (what == kToFreeInput) at(kDevices - 1)->Inputs()[0]->Disconnect(nullptr);
        if (what == kReplaceMidChain) at(kDevices / 2 - 1)->Outputs()[0]->Connect(at(kDevices / 2)->Inputs()[0]);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Link)->DenseRange(kToFreeInput, kClosesCycle)->ArgName("case")->Unit(benchmark::kMillisecond);

} // namespace
