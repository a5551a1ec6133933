// Terrace, Select Height and Select Slope at 1025 x 1025 and 4097 x 4097, built as a world
// builds them (the input cloned from the upstream result, the output stored), and their
// kernels alone, next to one pass over memory of the same bytes (a memcpy of a heightfield)
// as the floor to compare against. Reported as cells per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/DeviceBuild.h"
#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "plugins/standard/filters/HeightSelect.h"
#include "plugins/standard/filters/SlopeSelect.h"
#include "plugins/standard/filters/Terrace.h"

namespace {

int Workers() { return static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) - 1; }

// A device whose output the benchmark puts into the result set itself.
class HeldSource : public Device {
public:
    HeldSource() {
        SetIdentity("BSRC", nullptr, nullptr);
        SetupPorts(0, 1, PACKET_HEIGHTFIELD);
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "held source"; }
    const char* GetTypeName() const override { return "Held Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext&) override { return true; }
};

// Rolling heights over 0..1 with a few cells outside, so that every branch runs.
std::vector<float> Heights(int side) {
    std::vector<float> h(static_cast<size_t>(side) * side);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            h[static_cast<size_t>(j) * side + i] = 0.5f + 0.52f * std::sin(0.011f * i) * std::cos(0.019f * j);
    return h;
}

HFieldRef FieldOf(int side) {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(side, side);
    HFieldRef f = HField::CreateWithArea(a);
    const std::vector<float> h = Heights(side);
    std::memcpy(f->cells, h.data(), h.size() * sizeof(float));
    return f;
}

void SetCells(benchmark::State& state, double cells) {
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}

// One device of type D (made once the core is up: parameter texts live on its heap, and
// set by `configure`) fed by a held heightfield, built per iteration.
template <class D, class F>
void BuildFed(benchmark::State& state, bool threads, F configure) {
    const int side = static_cast<int>(state.range(0));
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(threads ? Workers() : 1, 0);
    {
        D device;
        configure(device);
        HeldSource source;
        source.id = 1;   // result records are keyed by device id
        device.id = 2;
        source.outputs[0]->Connect(device.inputs[0]);
        BuildResultSet results;
        HFieldRef input = FieldOf(side);
        const WorldArea area = input->area;
        results.doGetDevice(&source).SetOutput(0, input);
        for (auto _ : state) {
            BuildContext context(nullptr, &results);
            context.area = area;
            context.threadsAllowed = threads;
            context.terminal = true;
            results.doGetDevice(&device).SetState(RESULT_NOT_BUILT);
            if (device.Build(context) != BUILD_DONE) {
                state.SkipWithError(("build failed: " + Tellurix::LastDeviceBuildFailure()).c_str());
                break;
            }
            benchmark::DoNotOptimize(results.doGetDevice(&device).GetPacket(RESULT_SLOT_OUTPUT, 0).Get());
        }
        source.outputs[0]->Disconnect(nullptr);
    }
    SetCells(state, static_cast<double>(side) * side);
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}

void SetBand(Device& d, int falloffType) {
    d.GetParameterList().Find("Minimum")->value.f = 0.3f;
    d.GetParameterList().Find("Maximum")->value.f = 0.6f;
    d.GetParameterList().Find("Falloff")->value.f = 0.2f;
    d.GetParameterList().Find("Falloff type")->value.i = falloffType;
}

// Terrace device: range (side, method, threads), 7 terraces, 2 layers for the realism methods.
void BM_TerraceDevice(benchmark::State& state) {
    BuildFed<Terrace>(state, state.range(2) != 0, [&](Terrace& device) {
        device.GetParameterList().Find("Terrace Method")->value.i = static_cast<int>(state.range(1));
        device.GetParameterList().Find("Terrace Layering")->value.i = state.range(1) == 0 ? 1 : 2;
    });
}

// Select Height device: range (side, falloff type, threads).
void BM_HeightSelectDevice(benchmark::State& state) {
    BuildFed<HeightSelect>(state, state.range(2) != 0, [&](Device& d) { SetBand(d, static_cast<int>(state.range(1))); });
}

// Select Slope device: range (side, falloff type, threads).
void BM_SlopeSelectDevice(benchmark::State& state) {
    BuildFed<SlopeSelect>(state, state.range(2) != 0, [&](Device& d) { SetBand(d, static_cast<int>(state.range(1))); });
}

// Terrace kernel alone on one thread, rows in place over a fresh copy: range (side, method).
void BM_TerraceKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<float> h = Heights(side);
    std::vector<float> cells(h.size());
    Corvex::TerraceSettings s;
    s.method = static_cast<int>(state.range(1));
    s.layering = s.method == 0 ? 1 : 2;
    const Corvex::TerraceKernel kernel(s);
    const size_t w = static_cast<size_t>(side);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(cells.data(), h.data(), h.size() * sizeof(float));
        state.ResumeTiming();
        for (int row = 0; row < side; ++row) kernel.Row(cells.data() + row * w, nullptr, w);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    SetCells(state, static_cast<double>(h.size()));
}

// Band kernel alone (the Select Height pass): range (side, falloff type).
void BM_BandKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<float> h = Heights(side);
    std::vector<float> out(h.size());
    Corvex::BandRule r;
    r.minimum = 0.3f, r.maximum = 0.6f, r.falloff = 0.2f, r.falloffType = static_cast<int>(state.range(1));
    for (auto _ : state) {
        Corvex::SelectBand(h.data(), out.data(), h.size(), r);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetCells(state, static_cast<double>(h.size()));
}

// Slope measure alone (the first half of the Select Slope pass): range (side).
void BM_SlopeKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    HostGlobalAccess host;   // the field's cells come from the packet core
    Tellurix::SetGlobalAccess(&host);
    {
        HFieldRef f = FieldOf(side);
        std::vector<float> out(f->CellCount());
        for (auto _ : state) {
            Corvex::SlopeMeasure(*f, out.data());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        SetCells(state, static_cast<double>(out.size()));
    }
    Tellurix::SetGlobalAccess(nullptr);
}

// One pass over memory: a memcpy of a heightfield's bytes (4 per cell), reported per cell.
void BM_MemoryPass(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(side) * side * sizeof(float);
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetCells(state, static_cast<double>(side) * side);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

} // namespace

BENCHMARK(BM_TerraceDevice)->ArgsProduct({{1025, 4097}, {0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeightSelectDevice)->ArgsProduct({{1025, 4097}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlopeSelectDevice)->ArgsProduct({{1025, 4097}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerraceKernel)->ArgsProduct({{1025, 4097}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandKernel)->ArgsProduct({{1025, 4097}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlopeKernel)->ArgsProduct({{1025, 4097}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryPass)->ArgsProduct({{1025, 4097}})->Unit(benchmark::kMillisecond)->UseRealTime();
