// Peak packet memory of a 4097 x 4097 world built at once and built tiled in 4 x 4 tiles of
// 1025 cells with shared edges (overlap a quarter tile, merged tile by tile). The world is a
// generator, two smoothing filters, a combiner and an output that takes part in tiled builds.
// Reported per run: peak_MB (the packet core's peak of bytes in use) and cells per second.
//
// Beside it, what the process holds at its peak (hwm_MB: the rise of VmHWM over the run, the
// peak reset before it) in two tiled builds the memory limit must cover: the same 4 x 4 tiles
// merged into one OBJ mesh in metres by the Mesh Output, and chains of many small devices
// (KB_per_device), whose tiles hold what each device needs while it builds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "buildengine/BuildEngine.h"
#include "buildengine/EngineDocument.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/Output.h"
#include "core/packet/HField.h"
#include "core/platform/Numbers.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "plugins/standard/devices/MeshOutput.h"
#include "plugins/standard/filters/Clamp.h"

namespace {

constexpr int kSide = 4097;
constexpr int kTiles = 4;
constexpr int kTileResolution = 1025;

// Per-row kernels over plain arrays.
void TerrainRow(float* out, int n, float x0, float step, float y) {
    for (int i = 0; i < n; ++i) {
        const float x = x0 + static_cast<float>(i) * step;
        out[i] = 0.5f + 0.25f * std::sin(7.0f * x + 1.3f * y) * std::cos(5.0f * y - 0.7f * x);
    }
}

void SmoothRow(const float* up, const float* in, const float* down, float* out, int n) {
    out[0] = in[0];
    for (int i = 1; i + 1 < n; ++i) out[i] = 0.5f * in[i] + 0.125f * (in[i - 1] + in[i + 1] + up[i] + down[i]);
    out[n - 1] = in[n - 1];
}

class BenchDevice : public Device {
public:
    explicit BenchDevice(int inputs) { SetupPorts(inputs, 1, PACKET_HEIGHTFIELD); }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "bench"; }
    const char* GetTypeName() const override { return "Bench"; }
    int GetCategory() const override { return DC_FILTER; }

    bool Activate(BuildContext& c) override {
        HFieldRef out = HField::CreateWithArea(c.area);
        const int w = out->Width(), h = out->Height();
        const WorldArea& a = c.area;
        if (inputs.empty()) {
            const float sx = (a.x1 - a.x0) * a.invWidth, sy = (a.y1 - a.y0) * a.invHeight;
            for (int y = 0; y < h; ++y) TerrainRow(&out->At(0, y), w, a.x0, sx, a.y0 + static_cast<float>(y) * sy);
        } else if (inputs.size() == 1) {
            HFieldRef in = CastToHField(RetrieveInput(0, c));
            if (!in) return false;
            for (int y = 0; y < h; ++y)
                SmoothRow(&in->At(0, y > 0 ? y - 1 : y), &in->At(0, y), &in->At(0, y + 1 < h ? y + 1 : y),
                          &out->At(0, y), w);
        } else {
            HFieldRef p = CastToHField(RetrieveInput(0, c)), q = CastToHField(RetrieveInput(1, c));
            if (!p || !q) return false;
            for (uint64_t i = 0; i < out->CellCount(); ++i) out->cells[i] = 0.5f * (p->cells[i] + q->cells[i]);
        }
        SetOutput(out, 0, c);
        return true;
    }
};

// Takes part in tiled builds; its write only touches the packets.
class BenchOutput : public Output {
public:
    BenchOutput() {
        SetupPorts(1, 0, PACKET_HEIGHTFIELD);
        tiledBuilds = 1;
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "bench output"; }
    const char* GetTypeName() const override { return "BenchOutput"; }
    bool Write(PacketList& list) override {
        HFieldRef h = CastToHField(list.Get(0));
        if (h && h->HasCells()) benchmark::DoNotOptimize(h->cells[h->CellCount() / 2]);
        ++writes;
        return true;
    }
    bool ShouldWrite(int) const override { return true; }
    int writes = 0;
};

struct BenchWorld {
    BuildResultSet sets[3];
    DeviceWorld world;
    BenchOutput* output = nullptr;
    BenchWorld() {
        for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[i]);
        auto* gen = new BenchDevice(0);
        auto* a = new BenchDevice(1);
        auto* b = new BenchDevice(1);
        auto* mix = new BenchDevice(2);
        output = new BenchOutput();
        for (Device* d : std::vector<Device*>{gen, a, b, mix, output}) world.AddDevice(d);
        world.Connect(gen->outputs[0], a->inputs[0], false);
        world.Connect(a->outputs[0], b->inputs[0], false);
        world.Connect(gen->outputs[0], mix->inputs[0], false);
        world.Connect(b->outputs[0], mix->inputs[1], false);
        world.Connect(mix->outputs[0], output->inputs[0], false);
        world.fields.saveMemory = 1;   // hand outputs on, as a memory-conscious normal build does

        Tellurix::RenderExtent& e = world.fields.extents[0];
        e.resolution = kSide;
        e.tiledData.tilesX = e.tiledData.tilesY = kTiles;
        e.tiledData.tileResolution = kTileResolution;
        e.tiledData.sharedEdges = 1;
        e.tiledData.blend = 2;
        e.tiledData.options = Tellurix::TiledCommonData::kOptionZeroPad;
    }
};

void RunBuild(benchmark::State& state, bool tiled, int workers) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(8, 0);
    {
        BenchWorld w;
        BuildEngine engine;
        engine.workerLimit = workers;
        uint64_t peak = 0;
        for (auto _ : state) {
            w.sets[0].Clear();
            host.packetImpl.SetPeakBytes(host.packetImpl.GetBytesInUse());
            const uint64_t base = host.packetImpl.GetBytesInUse();
            if (tiled) engine.StartTiledBuild(&w.world, nullptr);
            else engine.StartBuild(&w.world, nullptr, nullptr);
            engine.WaitForWorkers();
            host.appImpl.ProcessRunFunctions();
            if (engine.AnyFailure()) {
                state.SkipWithError(engine.GetFailureText().c_str());
                break;
            }
            peak = std::max(peak, host.packetImpl.GetPeakBytes() - base);
        }
        w.sets[0].Clear();
        state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
        state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide * state.iterations(),
                                                       benchmark::Counter::kIsRate);
        std::printf("%s build of %d x %d, %d workers: peak packet memory %.1f MB\n",
                    tiled ? "tiled (4 x 4 x 1025)" : "normal", kSide, kSide, workers,
                    static_cast<double>(peak) / (1024.0 * 1024.0));
    }
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}

// A figure of the process's status in bytes: "VmHWM:" its peak resident bytes, "VmRSS:" what
// it holds now.
uint64_t StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream words(line);
        std::string name, kilobytes;
        long long value = 0;
        if (words >> name >> kilobytes && name == key &&
            Tellurix::Numbers::ReadInteger(kilobytes.c_str(), 0LL, LLONG_MAX / 1024, value) == Tellurix::Numbers::WholeRead::Ok)
            return uint64_t(value) * 1024;
    }
    return 0;
}

// The rise of the process's peak over what it held when made (the peak reset to that).
struct ProcessPeak {
    uint64_t base = 0;
    ProcessPeak() {
        std::ofstream("/proc/self/clear_refs") << "5";
        base = StatusBytes("VmRSS:");
    }
    double RiseMB() const { return static_cast<double>(StatusBytes("VmHWM:") - base) / (1024.0 * 1024.0); }
};

// Runs one tiled build of the world and reports the peaks; false (the run skipped) when it failed.
bool TiledBuildPeaks(benchmark::State& state, HostGlobalAccess& host, DeviceWorld& world, BuildResultSet& first,
                     double& packetPeakMB, double& processPeakMB) {
    BuildEngine engine;
    engine.workerLimit = 4;
    first.Clear();
    host.packetImpl.TrimPool();
    host.packetImpl.SetPeakBytes(host.packetImpl.GetBytesInUse());
    const uint64_t base = host.packetImpl.GetBytesInUse();
    ProcessPeak peak;
    engine.StartTiledBuild(&world, nullptr);
    engine.WaitForWorkers();
    host.appImpl.ProcessRunFunctions();
    if (engine.AnyFailure()) {
        state.SkipWithError(engine.GetFailureText().c_str());
        return false;
    }
    packetPeakMB = std::max(packetPeakMB, static_cast<double>(host.packetImpl.GetPeakBytes() - base) / (1024.0 * 1024.0));
    processPeakMB = std::max(processPeakMB, peak.RiseMB());
    return true;
}

// 4 x 4 tiles of 1025 cells merged into one OBJ mesh in metres (argument 1) or into nothing
// but the bench output (argument 0): the mesh's vertices and faces are part of the build.
void BM_TiledMergedMesh4097(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(8, 0);
    const std::string folder = std::filesystem::temp_directory_path().string() + "/tiledbench-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    {
        BenchWorld w;
        w.world.fields.extents[0].tiledData.options |= Tellurix::TiledCommonData::kOptionMerge;
        MeshOutput* mesh = nullptr;
        if (state.range(0) == 1) {
            mesh = new MeshOutput();
            w.world.AddDevice(mesh);
            w.world.Connect(w.output->inputs[0]->GetConnectedPort(), mesh->inputs[0], false);
            w.world.DisconnectPort(w.output, 0, 0);
            mesh->parameters.Find("Coordinate System")->value.i = 3;   // metres
            mesh->parameters.Find("File Name")->SetText((folder + "/merged.obj").c_str());
        }
        double packetPeak = 0.0, processPeak = 0.0;
        for (auto _ : state)
            if (!TiledBuildPeaks(state, host, w.world, w.sets[0], packetPeak, processPeak)) break;
        std::error_code ec;
        const double fileMB = static_cast<double>(std::filesystem::file_size(folder + "/merged.obj", ec)) / (1024.0 * 1024.0);
        state.counters["peak_MB"] = packetPeak;
        state.counters["hwm_MB"] = processPeak;
        std::printf("tiled 4 x 4 x 1025 merged into %s: peak packet memory %.1f MB, process peak %.1f MB%s\n",
                    mesh ? "an OBJ mesh" : "one packet", packetPeak, processPeak,
                    mesh ? Tellurix::Numbers::Format(", file %.0f MB", ec ? 0.0 : fileMB).c_str() : "");
    }
    std::filesystem::remove_all(folder);
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}

// A script's tiled build (`<build mode="tiled"/>`, run headless by the automation engine) of a
// chain of `state.range(0)` Clamps after the generator, 2 x 2 tiles of 33 cells: what the run
// holds per device of the world, whatever the tile size.
void BM_TiledChain(benchmark::State& state) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(8, 0);
    const int devices = static_cast<int>(state.range(0));
    const std::string script =
        std::filesystem::temp_directory_path().string() + "/tiledbench-" + std::to_string(getpid()) + ".trs";
    std::ofstream(script) << "<automation version=\"TXP2\"><build mode=\"tiled\"/></automation>\n";
    {
        BuildResultSet sets[3];
        DeviceWorld world;
        for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[i]);
        Device* last = new BenchDevice(0);
        world.AddDevice(last);
        for (int i = 0; i < devices; ++i) {
            Device* next = new Clamp();
            world.AddDevice(next);
            world.Connect(last->outputs[0], next->inputs[0], false);
            last = next;
        }
        auto* output = new BenchOutput();
        world.AddDevice(output);
        world.Connect(last->outputs[0], output->inputs[0], false);
        Tellurix::RenderExtent& e = world.fields.extents[0];
        e.resolution = 65;
        e.tiledData.tilesX = e.tiledData.tilesY = 2;
        e.tiledData.tileResolution = 33;
        e.tiledData.sharedEdges = 1;
        e.tiledData.blend = 2;
        Tellurix::EngineDocument doc(&world);
        double packetPeak = 0.0, processPeak = 0.0;
        for (auto _ : state) {
            for (BuildResultSet& set : sets) set.Clear();
            host.packetImpl.TrimPool();
            host.packetImpl.SetPeakBytes(host.packetImpl.GetBytesInUse());
            const uint64_t base = host.packetImpl.GetBytesInUse();
            ProcessPeak peak;
            if (doc.automation.RunScriptFile(script.c_str()) || doc.automation.HadErrors()) {
                state.SkipWithError(doc.engine.GetFailureText().c_str());
                break;
            }
            packetPeak = std::max(packetPeak, static_cast<double>(host.packetImpl.GetPeakBytes() - base) / (1024.0 * 1024.0));
            processPeak = std::max(processPeak, peak.RiseMB());
        }
        for (BuildResultSet& set : sets) set.Clear();
        state.counters["peak_MB"] = packetPeak;
        state.counters["hwm_MB"] = processPeak;
        state.counters["KB_per_device"] = processPeak * 1024.0 / devices;
        std::printf("script tiled build 2 x 2 x 33, a chain of %d devices: peak packet memory %.1f MB, process peak "
                    "%.1f MB (%.1f KB a device)\n",
                    devices, packetPeak, processPeak, processPeak * 1024.0 / devices);
    }
    std::filesystem::remove(script);
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}

BENCHMARK(BM_TiledMergedMesh4097)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TiledChain)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Argument: the engine's worker limit (tiles building at once).
void BM_NormalBuild4097(benchmark::State& state) { RunBuild(state, false, static_cast<int>(state.range(0))); }
void BM_TiledBuild4097(benchmark::State& state) { RunBuild(state, true, static_cast<int>(state.range(0))); }

BENCHMARK(BM_NormalBuild4097)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TiledBuild4097)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
