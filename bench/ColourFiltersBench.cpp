// Clamp and the Colorizer at 1025 x 1025 and 4097 x 4097, built as a world builds them (the
// input cloned from the upstream result, the output stored), and their kernels alone, next
// to one pass over memory of the same bytes (memcpy) as the floor to compare against.
// Reported as cells per second.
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
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "plugins/standard/filters/Clamp.h"
#include "plugins/standard/filters/Colorizer.h"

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

// Heights over 0..1 with some cells outside, so that every branch of the kernels runs.
std::vector<float> Heights(int side) {
    std::vector<float> h(static_cast<size_t>(side) * side);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            h[static_cast<size_t>(j) * side + i] = 0.5f + 0.55f * std::sin(0.013f * i) * std::cos(0.017f * j);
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

// One device fed by a held heightfield, built per iteration.
template <class D>
void BuildFed(benchmark::State& state, D& device, bool threads) {
    const int side = static_cast<int>(state.range(0));
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(threads ? Workers() : 1, 0);
    {
        HeldSource source;
        // Result records are keyed by device id.
        source.id = 1;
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
            // Built before: the build would answer "already built".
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

// Clamp device: range (side, style).
void BM_ClampDevice(benchmark::State& state) {
    Clamp device;
    device.GetParameterList().Find("Range1")->value.f = 0.7f;
    device.GetParameterList().Find("Range2")->value.f = 0.2f;
    device.GetParameterList().Find("Type")->value.i = static_cast<int>(state.range(1));
    BuildFed(state, device, false);
}

// Clamp kernel alone, in place over the same cells each iteration: range (side, style).
void BM_ClampKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    std::vector<float> cells = Heights(side);
    const int style = static_cast<int>(state.range(1));
    for (auto _ : state) {
        ClampKernels::ApplyStyle(style, cells.data(), cells.size(), 0.2f, 0.7f);
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    SetCells(state, static_cast<double>(cells.size()));
}

// Colorizer device: range (side, method, threads).
void BM_ColorizerDevice(benchmark::State& state) {
    Colorizer device;
    device.GetParameterList().Find("Method")->value.i = static_cast<int>(state.range(1));
    device.gradient.add(0.3f, {0.9f, 0.1f, 0.4f});
    device.gradient.add(0.55f, {0.2f, 0.8f, 0.3f});
    device.gradient.add(0.8f, {0.6f, 0.6f, 0.9f});
    BuildFed(state, device, state.range(2) != 0);
}

// Colorizer kernels alone, row by row into one bitmap: range (side, method).
void BM_ColorizerKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<float> h = Heights(side);
    std::vector<rgb96_data_element> out(h.size());
    ColorGradient g;
    g.add(0.0f, {0, 0, 0});
    g.add(0.3f, {0.9f, 0.1f, 0.4f});
    g.add(0.55f, {0.2f, 0.8f, 0.3f});
    g.add(0.8f, {0.6f, 0.6f, 0.9f});
    g.add(1.0f, {1, 1, 1});
    const GradientLookup<rgb96_data_element> lookup(g);
    std::vector<uint32_t> ramp(4096);
    for (uint32_t i = 0; i < 4096; ++i) ramp[i] = (i & 255) << 16 | (i >> 4) << 8 | (255 - (i & 255));
    const std::vector<rgb96_data_element> table = ColorizerKernels::TableColors(ramp.data(), 4096);
    const std::vector<rgb96_data_element> imported = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1}};
    const int method = static_cast<int>(state.range(1));
    const size_t w = static_cast<size_t>(side);
    for (auto _ : state) {
        for (int row = 0; row < side; ++row) {
            const float* in = h.data() + row * w;
            rgb96_data_element* o = out.data() + row * w;
            if (method == 0) ColorizerKernels::GradientRow(lookup, in, o, w);
            else if (method == 1) ColorizerKernels::TableRow(table.data(), table.size(), in, o, w);
            else ColorizerKernels::ImportedRow(imported.data(), imported.size(), in, o, w);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetCells(state, static_cast<double>(h.size()));
}

// One pass over memory: a memcpy of range(1) bytes per cell (4: a heightfield, as Clamp reads
// and writes; 12: a bitmap, as the Colorizer writes), reported per cell.
void BM_MemoryPass(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(side) * side * static_cast<size_t>(state.range(1));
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

BENCHMARK(BM_ClampDevice)->ArgsProduct({{1025, 4097}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClampKernel)->ArgsProduct({{1025, 4097}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorizerDevice)
    ->ArgsProduct({{1025, 4097}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ColorizerKernel)->ArgsProduct({{1025, 4097}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryPass)->ArgsProduct({{1025, 4097}, {4, 12}})->Unit(benchmark::kMillisecond)->UseRealTime();
