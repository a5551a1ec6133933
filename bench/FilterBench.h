#pragma once
// What the filter benchmarks share: a held source feeding one device built as a world builds
// it (the input read from the held upstream result, copied only by devices that change it in
// place; the output stored), test heights, and one pass over memory as the floor to compare
// against. Reported as cells per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

namespace FilterBench {

inline int Workers() { return static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) - 1; }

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
inline std::vector<float> Heights(int side) {
    std::vector<float> h(static_cast<size_t>(side) * side);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            h[static_cast<size_t>(j) * side + i] = 0.5f + 0.52f * std::sin(0.011f * i) * std::cos(0.019f * j);
    return h;
}

inline HFieldRef FieldOf(int side) {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(side, side);
    HFieldRef f = HField::CreateWithArea(a);
    const std::vector<float> h = Heights(side);
    std::memcpy(f->cells, h.data(), h.size() * sizeof(float));
    return f;
}

inline void SetCells(benchmark::State& state, double cells) {
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}

// One device of type D (made once the core is up: parameter texts live on its heap, and
// set by `configure`) fed by a held heightfield, built per iteration. `loopSeconds`, when
// given, receives the time of the timed loop alone; `warmUps` untimed builds first leave the
// packet pool holding resident blocks, as it does after a world's first build, so that the
// loop does not count the first touch of fresh pages.
template <class D, class F>
void BuildFed(benchmark::State& state, bool threads, F configure, double* loopSeconds = nullptr, int warmUps = 0) {
    const int side = static_cast<int>(state.range(0));
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(threads ? Workers() : 1, 0);
    {
        D device;
        configure(device);
        HeldSource source;
        source.SetId(1);   // result records are keyed by device id
        device.SetId(2);
        source.Outputs()[0]->Connect(device.Inputs()[0]);
        BuildResultSet results;
        HFieldRef input = FieldOf(side);
        const WorldArea area = input->area;
        results.doGetDevice(&source).SetOutput(0, input);
        const auto build = [&] {
            BuildContext context(nullptr, &results);
            context.area = area;
            context.threadsAllowed = threads;
            context.terminal = true;
            results.doGetDevice(&device).SetState(RESULT_NOT_BUILT);
            return device.Build(context) == BUILD_DONE;
        };
        for (int w = 0; w < warmUps; ++w) build();
        const auto loopStart = std::chrono::steady_clock::now();
        for (auto _ : state) {
            if (!build()) {
                state.SkipWithError(("build failed: " + Tellurix::LastDeviceBuildFailure()).c_str());
                break;
            }
            benchmark::DoNotOptimize(results.doGetDevice(&device).GetPacket(RESULT_SLOT_OUTPUT, 0).Get());
        }
        if (loopSeconds)
            *loopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
        source.Outputs()[0]->Disconnect(nullptr);
    }
    SetCells(state, static_cast<double>(side) * side);
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}

// One pass over memory: a memcpy of `bytesPerCell` bytes per cell (4: a heightfield; 12: a
// bitmap), reported per cell, as the floor to compare a device against.
inline void MemoryPass(benchmark::State& state, size_t bytesPerCell) {
    const int side = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(side) * side * bytesPerCell;
    std::vector<char> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetCells(state, static_cast<double>(side) * side);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

} // namespace FilterBench
