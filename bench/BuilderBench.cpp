// The threaded world builder over a 50-device world at 1025 x 1025: ten generators, then
// four levels of ten filters and combiners each, built with one worker and with every
// worker of the pool. Reported in cells per second (cells of every device's output).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/builder/ThreadedWorldBuilder.h"
#include "core/device/Device.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/GraphTraversal.h"

namespace {

// Measures how fast a layered device graph builds on the thread pool. BenchWorld links each level
// of devices to the one before, BM_BuildWorld queues that graph and hands it to the builder in
// every iteration, and each BenchDevice reads its inputs through the build context, runs one row
// kernel and stores a heightfield. Result set 0 carries the packets between devices and is emptied
// before each build.
constexpr int kSide = 1025;
constexpr int kWidth = 10;    // devices per level
constexpr int kLevels = 5;    // 50 devices

// Per-row kernels, plain functions over arrays.
void GradientRow(float* out, int n, float y, float phase) {
    // Needs n of at least 2, as n - 1 divides. With phase 1.9, the last cell of the last row is
    // 0.5 * (1 + 1) * 1.9 = 1.9.
    for (int i = 0; i < n; ++i) out[i] = 0.5f * (static_cast<float>(i) / static_cast<float>(n - 1) + y) * phase;
}

// The end cells lack a neighbour and are copied. in and out must differ, since in[i - 1] is read
// after out[i - 1] is written.
void SmoothRow(const float* in, float* out, int n) {
    out[0] = in[0];
    for (int i = 1; i + 1 < n; ++i) out[i] = 0.25f * in[i - 1] + 0.5f * in[i] + 0.25f * in[i + 1];
    out[n - 1] = in[n - 1];
}

void AverageRow(const float* a, const float* b, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0.5f * (a[i] + b[i]);
}

class BenchDevice : public Device {
public:
    BenchDevice(int inputs, float phase) : phase(phase) { SetupPorts(inputs, 1, PACKET_HEIGHTFIELD); }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "bench"; }
    const char* GetTypeName() const override { return "Bench"; }
    int GetCategory() const override { return DC_FILTER; }

    bool Activate(BuildContext& c) override {
        HFieldRef out = HField::CreateWithArea(c.area);
        const int w = out->Width(), h = out->Height();
        // The number of input ports picks the kernel: none generates, one smooths, two average.
        if (inputs.empty()) {
            for (int y = 0; y < h; ++y)
                GradientRow(&out->At(0, y), w, static_cast<float>(y) / static_cast<float>(h - 1), phase);
        } else if (inputs.size() == 1) {
            // Rows are walked with the output's width and height, so an input must cover the same
            // grid.
            HFieldRef in = CastToHField(RetrieveInput(0, c));
            if (!in) return false;
            for (int y = 0; y < h; ++y) SmoothRow(&in->At(0, y), &out->At(0, y), w);
        } else {
            HFieldRef a = CastToHField(RetrieveInput(0, c));
            HFieldRef b = CastToHField(RetrieveInput(1, c));
            if (!a || !b) return false;
            for (int y = 0; y < h; ++y) AverageRow(&a->At(0, y), &b->At(0, y), &out->At(0, y), w);
        }
        SetOutput(out, 0, c);
        return true;
    }

    float phase;
};

struct BenchWorld {
    // Declared before world, which is given pointers to these sets, so they are destroyed after
    // it.
    BuildResultSet sets[3];
    DeviceWorld world;
    BenchWorld() {
        for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[i]);
        std::vector<Device*> previous;
        for (int level = 0; level < kLevels; ++level) {
            std::vector<Device*> current;
            for (int k = 0; k < kWidth; ++k) {
                // Columns 0, 3, 6 and 9 combine two inputs, the other six filter one.
                const int inputs = level == 0 ? 0 : (k % 3 == 0 ? 2 : 1);
                auto* d = new BenchDevice(inputs, 1.0f + 0.1f * static_cast<float>(k));
                world.AddDevice(d);
                // Input i comes from column (k + i) % 10 of the level above, so column 9 reads 9
                // and 0.
                for (int i = 0; i < inputs; ++i)
                    world.Connect(previous[static_cast<size_t>((k + i) % kWidth)]->Outputs()[0], d->Inputs()[static_cast<size_t>(i)],
                                  false);
                current.push_back(d);
            }
            previous = current;
        }
    }
};

int AllWorkers() {
    int n = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0, which the clamp raises to 1.
    return std::clamp(n, 1, Tellurix::TXThreadPool::kMaxWorkers);
}

void BM_BuildWorld(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    host.poolImpl.Start(workers, Tellurix::TXThreadPool::kPriorityNormal);
    {
        // This scope destroys world, builder and context before the pool stops and global access
        // is reset.
        auto bench = std::make_unique<BenchWorld>();
        ThreadedWorldBuilder builder(&bench->world);
        builder.workerLimit = workers;
        BuildContext context(&builder, &bench->sets[0]);
        context.area.SetExtents(0, 0, 1, 1);
        context.area.SetSize(kSide, kSide);
        for (auto _ : state) {
            bench->sets[0].Clear();
            BuildQueue queue;
            queue.CollectWorld(bench->world);
            builder.Build(queue, context);
        }
        // One iteration counts 1025 * 1025 * 50 = 52,531,250 cells.
        state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide * kWidth * kLevels,
                                                       benchmark::Counter::kIsIterationInvariantRate);
        state.counters["workers"] = workers;
        bench->sets[0].Clear();
    }
    host.poolImpl.Stop();
    Tellurix::SetGlobalAccess(nullptr);
}
// Wall time is used because pool threads' work would not show in the calling thread's CPU time.
BENCHMARK(BM_BuildWorld)->Arg(1)->Arg(AllWorkers())->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
