// The basic library's devices at 1025 x 1025 and 4097 x 4097, in cells per second: every
// device built through its build protocol from linked sources, and the kernels on their own
// (the cell visitor with the bias/gain curve, Voronoi, Add Noise).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/MemoryFloor.h"

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "plugins/basic/devices/AddNoise.h"
#include "plugins/basic/devices/ArithmeticCombiner.h"
#include "plugins/basic/devices/BiasGain.h"
#include "plugins/basic/devices/Blur.h"
#include "plugins/basic/devices/ChannelCombiner.h"
#include "plugins/basic/devices/ChannelSplitter.h"
#include "plugins/basic/devices/Checkpoint.h"
#include "plugins/basic/devices/CoastErosion.h"
#include "plugins/basic/devices/Colorize.h"
#include "plugins/basic/devices/Combiner.h"
#include "plugins/basic/devices/Constant.h"
#include "plugins/basic/devices/Equalizer.h"
#include "plugins/basic/devices/Expander.h"
#include "plugins/basic/devices/Flipper.h"
#include "plugins/basic/devices/Gradient.h"
#include "plugins/basic/devices/HeightChooser.h"
#include "plugins/basic/devices/HeightSplitter.h"
#include "plugins/basic/devices/Inverter.h"
#include "plugins/basic/devices/PacketVisitor.h"
#include "plugins/basic/devices/Probability.h"
#include "plugins/basic/devices/RadialGrad.h"
#include "plugins/basic/devices/Ramp.h"
#include "plugins/basic/devices/RoutePicker.h"
#include "plugins/basic/devices/Router.h"
#include "plugins/basic/devices/SelectConvexity.h"
#include "plugins/basic/devices/SimpleDisplacement.h"
#include "plugins/basic/devices/Switch.h"
#include "plugins/basic/devices/Voronoi.h"

namespace {

// The core services and a running pool for the whole run.
struct Host {
    HostGlobalAccess access;
    Tellurix::HeadlessDocument doc;
    // The services and the document are registered before the pool starts, so its threads never
    // run without them. The thread count is held between 2 and 32; hardware_concurrency may answer
    // 0 when it does not know, which gives 2.
    Host() {
        Tellurix::SetGlobalAccess(&access);
        Tellurix::SetDocument(&doc);
        access.poolImpl.Start(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 32u)), 0);
    }
};

// One host, and so one pool, serves every benchmark and is made at the first call. Benchmarks call
// this before they create packets or devices, which need the registered services.
Host& TheHost() {
    static Host host;
    return host;
}

// A unit square of side x side cells, whatever the side: 1025 gives 1050625 cells.
WorldArea Square(int side) {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(side, side);
    return a;
}

// Fills the field with a sawtooth in storage order: cell 0 is 0, cell 4098 is 1 and cell 4099 is 0
// again. The period of 4099 differs from both sides in use, so rows do not repeat; at 4097 each
// row starts two steps further back in the cycle. Inside this namespace the function hides the
// device class of the same name, which is why the table writes ::Ramp.
HFieldRef Ramp(const WorldArea& a) {
    HFieldRef h = HField::CreateWithArea(a);
    const uint64_t n = h->CellCount();
    for (uint64_t i = 0; i < n; ++i) h->cells[i] = static_cast<float>(i % 4099) / 4098.0f;
    return h;
}

// Red repeats every 255 cells and green every 127, both running from 0 to 1, while blue stays at
// 0.5; the result is the same at every run.
BMPacketRef Colours(const WorldArea& a) {
    BMPacketRef b = BMPacket::CreateWithArea(a);
    const uint64_t n = b->CellCount();
    for (uint64_t i = 0; i < n; ++i)
        b->cells[i] = {static_cast<float>(i % 255) / 254.0f, static_cast<float>(i % 127) / 126.0f, 0.5f};
    return b;
}

// Hands out a copy of its packet at every build.
class Source : public Device {
public:
    // `p` has been moved from by the time the body runs, so the port type is read from the member.
    // The packet must not be null. There are no inputs and one output of the packet's own type.
    explicit Source(PacketRef p) : packet(std::move(p)) {
        SetIdentity("BSRC", nullptr, nullptr);
        SetupPorts(0, 1, packet->GetType());
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "source"; }
    const char* GetTypeName() const override { return "Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    // Passing on a clone keeps `packet` itself untouched, so a device that works in place on its
    // input still meets the same data at the next build.
    bool Activate(BuildContext& c) override {
        SetOutput(packet->Clone(), 0, c);
        return true;
    }
    PacketRef packet;
};

// A row's position in the table is the "device" number in the benchmark arguments, so inserting or
// moving a row renumbers the runs after it; the tag in the label still identifies them.
struct DeviceRow {
    const char* tag;
    Device* (*create)();
};

// The library's devices that build from heightfields, bitmaps or nothing.
const DeviceRow kDevices[] = {
    {"CHGT", &Brisel::CreateDevice<ConstantHeight>}, {"ANOI", &Brisel::CreateDevice<AddNoise>},
    {"BIGA", &Brisel::CreateDevice<BiasGain>},       {"CGRD", &Brisel::CreateDevice<CircularGrad>},
    {"FLIP", &Brisel::CreateDevice<Flipper>},        {"COGR", &Brisel::CreateDevice<ColorGradient>},
    {"PRCS", &Brisel::CreateDevice<ChannelSplitter>}, {"PRCC", &Brisel::CreateDevice<ChannelCombiner>},
    {"CELL", &Brisel::CreateDevice<CellularTex>},    {"CHKP", &Brisel::CreateDevice<CheckPoint>},
    {"GRAD", &Brisel::CreateDevice<GradGen>},        {"IVRT", &Brisel::CreateDevice<Inverter>},
    {"TCMB", &Brisel::CreateDevice<TrueCombiner>},   {"RAMP", &Brisel::CreateDevice<::Ramp>},
    {"HSPL", &Brisel::CreateDevice<HeightSplitter>}, {"MSWC", &Brisel::CreateDevice<MultiSwitch>},
    {"U_MC", &Brisel::CreateDevice<MultiChooser>},   {"PROB", &Brisel::CreateDevice<ProbScatter>},
    {"SWCH", &Brisel::CreateDevice<Switch>},         {"HCMB", &Brisel::CreateDevice<HeightCombiner>},
    {"WARP", &Brisel::CreateDevice<Displacement>},   {"EQUA", &Brisel::CreateDevice<Equalizer>},
    {"CMB2", &Brisel::CreateDevice<Combiner2>},      {"SELC", &Brisel::CreateDevice<ConvexSelector>},
    {"BLUR", &Brisel::CreateDevice<GaussBlur>},      {"EXPA", &Brisel::CreateDevice<Expander>},
    {"COER", &Brisel::CreateDevice<CoastalErosion>},
};

// One device of the table built at side² cells, threads allowed; each input linked to a
// source of the first kind it accepts (heightfield before bitmap).
void BM_BasicDevice(benchmark::State& state) {
    TheHost();
    const DeviceRow& row = kDevices[state.range(0)];
    const WorldArea area = Square(static_cast<int>(state.range(1)));
    state.SetLabel(row.tag);
    // Declared before the world, which holds a pointer to it, so that it is destroyed after the
    // world.
    BuildResultSet results;
    DeviceWorld world;
    world.SetResultSet(0, &results);
    Device* device = row.create();
    world.AddDevice(device);
    std::vector<Device*> sources;
    for (int i = 0; i < device->InputCount(); ++i) {
        // A mask of 0 is taken as no restriction and gets a heightfield, as does a mask that names
        // both kinds. Only a non-zero mask without the heightfield bit gets a bitmap.
        const int accepted = device->Inputs()[static_cast<size_t>(i)]->acceptedTypes;
        PacketRef packet = (accepted == 0 || (accepted & PACKET_HEIGHTFIELD)) ? PacketRef(Ramp(area))
                                                                              : PacketRef(Colours(area));
        auto* s = new Source(std::move(packet));
        world.AddDevice(s);
        // Each input has a source of its own, so a device with two inputs reads two separate
        // packets.
        world.Connect(s->Outputs()[0], device->Inputs()[static_cast<size_t>(i)], false);
        sources.push_back(s);
    }
    BuildContext context(nullptr, &results);
    context.area = area;
    context.threadsAllowed = true;
    context.terminal = true;
    for (auto _ : state) {
        // Clearing the old results and cloning the source packets are kept out of the timing. The
        // order matters: clear first, then build the sources through the same context, then the
        // device that reads them.
        state.PauseTiming();
        results.Clear();
        for (Device* s : sources) s->Build(context);
        state.ResumeTiming();
        benchmark::DoNotOptimize(device->Build(context));
    }
    // The library multiplies this figure by the number of iterations and divides by the measured
    // time, so the cells of a single build are what belongs here.
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(area.CellCount()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// The devices that were slow beside the floor, at 4097² on one thread (threads not allowed)
// and on the pool: range(0) the row of kDevices, range(1) 1 for the pool. "floors" counts the
// device's build alone (its sources are built untimed), inputs and outputs included, once the
// packet pool is warm.
void BM_SlowDevice(benchmark::State& state) {
    TheHost();
    const DeviceRow& row = kDevices[state.range(0)];
    const WorldArea area = Square(4097);
    state.SetLabel(std::string(row.tag) + (state.range(1) ? " pool" : " one thread"));
    BuildResultSet results;
    DeviceWorld world;
    world.SetResultSet(0, &results);
    Device* device = row.create();
    world.AddDevice(device);
    // The tag is compared as a std::string because comparing the char pointers would compare
    // addresses. Only the blur has its settings changed; the other devices run with their
    // defaults.
    if (std::string(row.tag) == "BLUR") {
        device->Parameters().Find("Blur radius")->value.i = 1;
        // Parameters are looked up by name, so the spelling here has to match the device's own
        // letter for letter.
        device->Parameters().Find("Scale-independant")->value.b = 0;
    }
    std::vector<Device*> sources;
    for (int i = 0; i < device->InputCount(); ++i) {
        const int accepted = device->Inputs()[static_cast<size_t>(i)]->acceptedTypes;
        // Leaves the loop at the second input, so this device has one source, on input 0, and its
        // other inputs stay unlinked.
        if (i > 0 && std::string(row.tag) == "EQUA") break;   // own histogram
        PacketRef packet = (accepted == 0 || (accepted & PACKET_HEIGHTFIELD)) ? PacketRef(Ramp(area))
                                                                              : PacketRef(Colours(area));
        auto* s = new Source(std::move(packet));
        world.AddDevice(s);
        world.Connect(s->Outputs()[0], device->Inputs()[static_cast<size_t>(i)], false);
        sources.push_back(s);
    }
    BuildContext context(nullptr, &results);
    context.area = area;
    context.threadsAllowed = state.range(1) != 0;
    context.terminal = true;
    // One build first, as the program's later builds find the packet pool warm: "first build
    // floors" is that build (its output pages fresh), "floors" the builds after it.
    double first = 0;
    {
        results.Clear();
        // The sources are built before the clock is read, so `first` covers the device's build
        // alone.
        for (Device* s : sources) s->Build(context);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(device->Build(context));
        first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double seconds = 0;
    uint64_t misses = 0;
    // The timing is not paused here, so the library's own time column also includes the clearing
    // and the source builds. The floors come from `seconds`, which adds up only the spans around
    // the device's build.
    for (auto _ : state) {
        results.Clear();
        for (Device* s : sources) s->Build(context);
        // The miss counter runs on across builds, so it is read before and after and the
        // difference is added. Reading it once the sources are built leaves their misses out.
        const uint64_t before = TheHost().access.packetImpl.GetPoolMisses();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(device->Build(context));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        misses += TheHost().access.packetImpl.GetPoolMisses() - before;
    }
    BenchFloor::ReportFloors(state, seconds);
    // A ratio of times: a first build of 0.06 s against a floor of 0.02 s would show as 3.
    state.counters["first build floors"] = first / BenchFloor::MemoryFloorSeconds();
    // Large blocks the build took fresh (their pages cleared in the build): 0 once the pool is warm.
    state.counters["pool misses"] = static_cast<double>(misses) / static_cast<double>(state.iterations());
}

// Finds the row by its tag, so the argument lists need no fixed numbers and survive a reordering
// of the table. An unknown tag answers 0, the row of "CHGT", without any error, so a tag renamed
// in the table must be renamed in the callers too.
int RowOf(const char* tag) {
    for (int i = 0; i < static_cast<int>(std::size(kDevices)); ++i)
        if (std::string(kDevices[i].tag) == tag) return i;
    return 0;
}

void SlowDeviceArgs(benchmark::internal::Benchmark* b) {
    // Gives six runs; each device runs first on one thread and then on the pool, so the two
    // figures stand side by side.
    for (const char* tag : {"EQUA", "BIGA", "BLUR"})
        for (int pool : {0, 1}) b->Args({RowOf(tag), pool});
    b->ArgNames({"device", "pool"});
}
// The iteration count is fixed at five, so the floors and the misses are taken over five builds
// after the warm-up build.
BENCHMARK(BM_SlowDevice)->Apply(SlowDeviceArgs)->Unit(benchmark::kMillisecond)->Iterations(5);

void DeviceArgs(benchmark::internal::Benchmark* b) {
    // All 27 devices run at 1025 before the first runs at 4097, 54 runs in all. A row added to the
    // table is picked up here by itself.
    for (int side : {1025, 4097})
        for (int i = 0; i < static_cast<int>(std::size(kDevices)); ++i) b->Args({i, side});
    b->ArgNames({"device", "side"});
}
// Wall-clock time is used because the devices may work on pool threads, whose time the CPU time of
// the calling thread would not show.
BENCHMARK(BM_BasicDevice)->Apply(DeviceArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cell visitor alone: the bias/gain curve over every cell, on 1 thread or the pool.
void BM_VisitorBiasGain(benchmark::State& state) {
    TheHost();
    const WorldArea area = Square(static_cast<int>(state.range(0)));
    HFieldRef field = Ramp(area);
    const BiasGainCurve curve = BiasGainCurve::From(0.35f, 0.7f);
    for (auto _ : state) {
        // The visitor is made anew for each pass, so setting it up is part of the measured time.
        Tellurix::PacketVisitor<HField> visitor(field);
        visitor.AddPacket(field);
        visitor.SetThreadsAllowed(state.range(1) != 0);
        // The curve is applied in place and the field is not refilled, so the second pass bends
        // the values the first one left; the number of cells stays the same. The function may run
        // on several threads at once, which works because it only reads the shared curve and
        // writes its own cell.
        visitor.Visit([&curve](const Tellurix::VisitCursor<float>& c) {
            float* v = c.Cell(0);
            *v = curve(*v);
        });
        benchmark::DoNotOptimize(field->cells);
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(area.CellCount()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// Four runs: each side with threads 0 and 1. The wall clock makes the gain from the pool visible.
BENCHMARK(BM_VisitorBiasGain)->ArgsProduct({{1025, 4097}, {0, 1}})->ArgNames({"side", "threads"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The Voronoi kernel row by row on one thread (F2 - F1, Euclidean and Alternate #2).
void BM_VoronoiKernel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    VoronoiSampler sampler;
    // Comes to 20, and stays the same at both sides, so a larger side samples the same pattern
    // more finely.
    sampler.s = 1.0f / 0.05f;
    sampler.style = 4;
    sampler.distance = static_cast<int>(state.range(1));
    sampler.seed = 1234;
    std::vector<float> row(static_cast<size_t>(side));
    // Dividing by side - 1 puts the first sample at 0 and the last at 1: at 1025 the step is
    // 1/1024 and cell 1024 lands on 1. The side must therefore be at least 2.
    const float step = 1.0f / static_cast<float>(side - 1);
    for (auto _ : state) {
        for (int r = 0; r < side; ++r) {
            // One row buffer is overwritten for every row. The call after it makes the compiler
            // treat the row as used, so the work cannot be dropped.
            VoronoiRow(sampler, 0.0f, step, static_cast<float>(r) * step, r, side, row.data());
            benchmark::DoNotOptimize(row.data());
        }
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(side) * side,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// No wall clock is asked for, as the rows run on the calling thread and its CPU time covers the
// work.
BENCHMARK(BM_VoronoiKernel)->ArgsProduct({{1025, 4097}, {CELL_EUCLIDEAN, CELL_ALTERNATE2}})
    ->ArgNames({"side", "distance"})->Unit(benchmark::kMillisecond);

// Add Noise's generator over every cell (it runs in storage order on one thread).
void BM_AddNoiseKernel(benchmark::State& state) {
    TheHost();
    const WorldArea area = Square(static_cast<int>(state.range(0)));
    HFieldRef field = Ramp(area);
    for (auto _ : state) {
        // The same arguments go in at every pass, but the field is not refilled, so each pass
        // starts from the values the last one left.
        benchmark::DoNotOptimize(AddParkMillerNoise(field->cells, field->CellCount(), 4321, 0.01f, true));
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(area.CellCount()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AddNoiseKernel)->Arg(1025)->Arg(4097)->ArgName("side")->Unit(benchmark::kMillisecond);

// ---- Blur, Expander and Combiner with chosen settings -----------------------------------------

// Builds the device (already set up) at side² cells with threads allowed, each input fed by
// a source of `packetType`, and reports cells per second.
void RunSetDevice(benchmark::State& state, Device* device, const WorldArea& area, int packetType) {
    TheHost();
    BuildResultSet results;
    DeviceWorld world;
    world.SetResultSet(0, &results);
    // The device joins a world that ends with this call, so callers create a new device for each
    // run and do not use it afterwards.
    world.AddDevice(device);
    std::vector<Device*> sources;
    for (int i = 0; i < device->InputCount(); ++i) {
        // The caller chooses the packet kind and the inputs' accepted types are not consulted
        // here, so `packetType` has to suit all of the device's inputs. Anything other than
        // PACKET_BITMAP gives heightfields.
        auto* s = new Source(packetType == PACKET_BITMAP ? PacketRef(Colours(area)) : PacketRef(Ramp(area)));
        world.AddDevice(s);
        world.Connect(s->Outputs()[0], device->Inputs()[static_cast<size_t>(i)], false);
        sources.push_back(s);
    }
    BuildContext context(nullptr, &results);
    context.area = area;
    context.threadsAllowed = true;
    context.terminal = true;
    for (auto _ : state) {
        // As in BM_BasicDevice, only the device's own build is timed; the sources are cloned
        // afresh beforehand, so each pass starts from equal inputs.
        state.PauseTiming();
        results.Clear();
        for (Device* s : sources) s->Build(context);
        state.ResumeTiming();
        benchmark::DoNotOptimize(device->Build(context));
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(area.CellCount()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// Each blur type at an effective radius of 1 and 64 cells (scale independence off).
void BM_Blur(benchmark::State& state) {
    // RunSetDevice calls this too, but the device is constructed before that, so the services have
    // to be registered here already.
    TheHost();
    auto* blur = new GaussBlur;
    blur->Parameters().Find("Blur type")->value.i = static_cast<int32_t>(state.range(0));
    blur->Parameters().Find("Blur radius")->value.i = static_cast<int32_t>(state.range(1));
    // With this off the radius is counted in cells, so a radius of 64 means 64 cells at 1025 and
    // at 4097 alike, and the rates of the two sides can be compared.
    blur->Parameters().Find("Scale-independant")->value.b = 0;
    // Set for all three types, so the runs differ only in type, radius and side.
    blur->Parameters().Find("Direction")->value.f = 30.0f;
    RunSetDevice(state, blur, Square(static_cast<int>(state.range(2))), PACKET_HEIGHTFIELD);
}
// Three types, two radii and two sides make twelve runs.
BENCHMARK(BM_Blur)->ArgsProduct({{0, 1, 2}, {1, 64}, {1025, 4097}})->ArgNames({"type", "radius", "side"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// "Max" over each neighbourhood at 8 cells (scale independence off).
void BM_Expander(benchmark::State& state) {
    TheHost();
    auto* expander = new Expander;
    expander->Parameters().Find("Action")->value.i = Brisel::EXPAND_MAX;
    expander->Parameters().Find("Filter type")->value.i = static_cast<int32_t>(state.range(0));
    // The distance is the same 8 cells at both sides, because scale independence is switched off
    // below.
    expander->Parameters().Find("Distance")->value.i = 8;
    expander->Parameters().Find("Scale-independant")->value.b = 0;
    RunSetDevice(state, expander, Square(static_cast<int>(state.range(1))), PACKET_HEIGHTFIELD);
}
// The shapes are passed as their enumeration values, so the run names show numbers; three shapes
// at two sides make six runs.
BENCHMARK(BM_Expander)->ArgsProduct({{Brisel::EXPAND_SQUARE, Brisel::EXPAND_DISC, Brisel::EXPAND_HYBRID}, {1025, 4097}})
    ->ArgNames({"shape", "side"})->Unit(benchmark::kMillisecond)->UseRealTime();

// "Screen" on two heightfields and on two bitmaps.
void BM_Combiner(benchmark::State& state) {
    TheHost();
    auto* combiner = new Combiner2;
    combiner->Parameters().Find("Method")->value.i = Brisel::COMBINE_SCREEN;
    // Any non-zero first argument selects bitmaps. The kind goes to all inputs together, so a
    // heightfield is never combined with a bitmap here.
    const int type = state.range(0) ? PACKET_BITMAP : PACKET_HEIGHTFIELD;
    RunSetDevice(state, combiner, Square(static_cast<int>(state.range(1))), type);
}
// Four runs: heightfields and bitmaps, each at both sides.
BENCHMARK(BM_Combiner)->ArgsProduct({{0, 1}, {1025, 4097}})->ArgNames({"bitmap", "side"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
