// The legacy erosion device's droplet pass (one thread, as the device runs it) at 1025 x 1025
// with a tenth of the default droplets, in droplets per second.
// Thermal weathering passes at 1025 x 1025 and 2049 x 2049, classic and two-phase, on 1 .. N
// threads (the calling thread and N - 1 pool workers), in cell passes per second. A pass runs
// as the device runs it: 16 row bands that refresh the border with their rows, then the
// buffer swap. Before
// timing, each thread count's result after a few passes is checked bit for bit against the
// single thread's; a difference fails the benchmark.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "core/world/BuildContext.h"
#include "plugins/standard/erosion/LegacyErosion.h"
#include "plugins/standard/erosion/ThermalWeathering.h"

namespace {

using namespace Thermal;

WorldArea Square(int side) {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(side, side);
    return a;
}

HFieldRef Terrain(int side) {
    HFieldRef h = HField::CreateWithArea(Square(side));
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            h->At(i, j) = 0.5f + 0.3f * std::sin(i * 0.031f) * std::cos(j * 0.027f) +
                          ((i * 7 + j * 13) % 11 == 0 ? 0.02f : 0.0f);
    return h;
}

// One pass of either method over the padded buffers, in the device's 16 bands.
class Pass : public PassBands {
public:
    Pass(bool threads, int style, int32_t paddedHeight) : PassBands(threads, paddedHeight), style(style) {}
    bool DoBand(const Band& band, void*) override {
        if (style == 0) ClassicRows(classic, band.first, band.last, *src, *dst, depth, age, pass);
        else TalusRows(talus, band.first, band.last, *talusSrc, *talusDst, age);
        return true;
    }

    int style;
    ClassicSettings classic;
    TalusSettings talus;
    const PaddedField* src = nullptr;
    PaddedField* dst = nullptr;
    const TalusState* talusSrc = nullptr;
    TalusState* talusDst = nullptr;
    float* depth = nullptr;
    float* age = nullptr;
    int32_t pass = 0;
};

struct Run {
    int side, style;
    HFieldRef depth, age;
    PaddedField a, b;
    TalusState ta, tb;
    int32_t passes = 0;

    Run(const HField& input, int style) : side(input.Width()), style(style) {
        depth = HField::CreateWithArea(input.area);
        age = HField::CreateWithArea(input.area);
        depth->Clear();
        age->Clear();
        if (style == 0) {
            a = PaddedField::FromInput(input);
            b = PaddedField::FromInput(input);
        } else {
            ta = TalusState::FromInput(input);
            tb = TalusState::FromInput(input);
        }
    }
    // The default thresholds of a 1-unit-wide build at this resolution.
    void Step(bool threads) {
        const float d = static_cast<float>(side + 2);
        Pass p(threads, style, style == 0 ? a.height : ta.rock.height);
        p.classic.threshold = 1.25f * (0.013f * 256.0f / d);
        p.classic.strength = 1.0f / 9.0f;
        p.classic.massBalance = 0.5f;
        p.talus.rockThreshold = 0.013f * 256.0f / d;
        p.talus.talusThreshold = 0.0005f * 256.0f / d;
        p.talus.strength = 1.0f / 9.0f;
        p.talus.massBalance = 0.5f;
        p.src = &a;
        p.dst = &b;
        p.talusSrc = &ta;
        p.talusDst = &tb;
        p.depth = depth->cells;
        p.age = age->cells;
        p.pass = passes++;
        p.Run();
        if (style == 0) std::swap(a, b);
        else std::swap(ta, tb);
    }
    std::vector<float> Result() const {
        const PaddedField& f = style == 0 ? a : ta.talus;
        std::vector<float> v(f.field->cells, f.field->cells + f.field->CellCount());
        if (style == 1) v.insert(v.end(), ta.rock.field->cells, ta.rock.field->cells + ta.rock.field->CellCount());
        v.insert(v.end(), age->cells, age->cells + age->CellCount());
        return v;
    }
};

HostGlobalAccess& Host() {
    static HostGlobalAccess host;
    return host;
}

// Starts the pool with `workers` workers (none for 0), replacing the one before.
void UsePool(int workers) {
    static int running = -1;
    if (running == workers) return;
    HostGlobalAccess& host = Host();
    Tellurix::SetGlobalAccess(&host);
    if (running > 0) host.poolImpl.Stop();
    if (workers > 0) host.poolImpl.Start(workers, 0);
    running = workers;
}

constexpr int kCheckPasses = 3;

// The single thread's result after kCheckPasses passes, per side and style.
const std::vector<float>& SingleThreadResult(const HField& input, int style) {
    static std::map<std::pair<int, int>, std::vector<float>> results;
    auto key = std::make_pair(input.Width(), style);
    auto it = results.find(key);
    if (it != results.end()) return it->second;
    Run run(input, style);
    for (int i = 0; i < kCheckPasses; ++i) run.Step(false);
    return results[key] = run.Result();
}

const HField& Input(int side) {
    static std::map<int, HFieldRef> inputs;
    HFieldRef& h = inputs[side];
    if (!h) h = Terrain(side);
    return *h;
}

void BM_ThermalPass(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int style = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    UsePool(threads - 1);
    const HField& input = Input(side);

    Run check(input, style);
    for (int i = 0; i < kCheckPasses; ++i) check.Step(threads > 1);
    const std::vector<float>& single = SingleThreadResult(input, style);
    const std::vector<float> mine = check.Result();
    if (mine.size() != single.size() || std::memcmp(mine.data(), single.data(), mine.size() * sizeof(float)) != 0) {
        state.SkipWithError("threaded result differs from the single thread's");
        return;
    }

    Run run(input, style);
    for (auto _ : state) {
        run.Step(threads > 1);
        benchmark::ClobberMemory();
    }
    state.counters["cell passes/s"] = benchmark::Counter(static_cast<double>(side) * side,
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

void Arguments(benchmark::internal::Benchmark* b) {
    const int n = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int side : {1025, 2049})
        for (int style : {0, 1})
            for (int t = 1; t <= n; ++t) b->Args({side, style, t});
}

BENCHMARK(BM_ThermalPass)->Apply(Arguments)->ArgNames({"side", "style", "threads"})->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LegacyDropletPass(benchmark::State& state) {
    UsePool(0);
    const int side = static_cast<int>(state.range(0));
    const HField& input = Input(side);
    LegacyErosion::DropletSettings s;
    s.variant = LegacyErosion::Smoothed;
    s.amount = 10;
    BuildContext context;
    for (auto _ : state) {
        state.PauseTiming();
        HFieldRef H = CastToHField(input.Clone());
        HFieldRef F = HField::CreateWithArea(input.area), Wr = HField::CreateWithArea(input.area),
                  D = HField::CreateWithArea(input.area);
        F->Clear();
        Wr->Clear();
        D->Clear();
        Tellurix::ClassicSrand(1);
        state.ResumeTiming();
        LegacyErosion::RunDroplets(*H, *F, *Wr, *D, 100, s, context, nullptr);
        benchmark::DoNotOptimize(H->cells);
    }
    state.counters["droplets/s"] =
        benchmark::Counter(static_cast<double>(LegacyErosion::DropletCount(side, side, 100, s.amount)),
                           benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_LegacyDropletPass)->Arg(1025)->ArgName("side")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
