// The Coverage Maker at 1025 x 1025 with four mask inputs, built as a world builds it (inputs
// read from held upstream results, the bitmap allocated and stored), in both output types:
// reported as cells per second and as passes over the memory floor.
#include <chrono>

#include "bench/FilterBench.h"
#include "bench/MemoryFloor.h"
#include "plugins/tiled/devices/CoverageMaker.h"

namespace {

using namespace FilterBench;

// range (side, output type).
void BM_CoverageMaker(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(1, 0);
    double seconds = 0;
    {
        CoverageMaker device;
        device.SetId(10);
        device.Parameters().Find("Output Type")->value.i = static_cast<int>(state.range(1));
        // Four entries on the base, the first with two children, each with some breakup.
        CoverageEntry* base = device.Base();
        for (int i = 0; i < 4; ++i) {
            CoverageEntry* e = base->AddChild();
            e->inputIndex = i;
            e->color = 0x203040 * (i + 1);
            e->strength = 0.6f + 0.2f * static_cast<float>(i);
            e->breakup = 0.3f;
            if (i == 0)
                for (int k = 1; k < 3; ++k) {
                    CoverageEntry* c = e->AddChild();
                    c->inputIndex = k;
                    c->breakup = 0.2f;
                }
        }
        HeldSource sources[4];
        BuildResultSet results;
        HFieldRef input = FieldOf(side);
        for (int i = 0; i < 4; ++i) {
            sources[i].SetId(i + 1);
            sources[i].Outputs()[0]->Connect(device.Inputs()[static_cast<size_t>(i)]);
            results.doGetDevice(&sources[i]).SetOutput(0, input);
        }
        const WorldArea area = input->area;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            BuildContext context(nullptr, &results);
            context.area = area;
            context.terminal = true;
            results.doGetDevice(&device).SetState(RESULT_NOT_BUILT);
            if (device.Build(context) != BUILD_DONE) {
                state.SkipWithError(("build failed: " + Tellurix::LastDeviceBuildFailure()).c_str());
                break;
            }
            benchmark::DoNotOptimize(results.doGetDevice(&device).GetPacket(RESULT_SLOT_OUTPUT, 0).Get());
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        for (HeldSource& s : sources) s.Outputs()[0]->Disconnect(nullptr);
    }
    SetCells(state, static_cast<double>(side) * side);
    BenchFloor::ReportFloors(state, seconds);
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}

} // namespace

BENCHMARK(BM_CoverageMaker)->ArgsProduct({{1025}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
