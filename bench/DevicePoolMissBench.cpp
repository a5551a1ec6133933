// Fresh large buffers per build, for every device of both plug-in libraries (loaded as the
// program loads them): each device is built over 1025² or 4097² cells from linked sources,
// twice to warm the packet pool, then measured. "pool misses" counts large packet-heap requests that
// no kept block served (fresh pages the build clears), "heap blocks" blocks of 1 MiB and more
// taken with operator new outside the packet heap, both per build; 0 and 0 is the aim ("first
// build misses" counts both in the first build, whose blocks are fresh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench/PluginHost.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace {
std::atomic<uint64_t> gLargeNews{0};
constexpr std::size_t kLargeNew = std::size_t(1) << 20;
} // namespace

// Counts large blocks for the whole process (the plug-ins' operator new comes here too).
void* operator new(std::size_t n) {
    if (n >= kLargeNew) gLargeNews.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// The replaced operator new takes its blocks from malloc: free is their match, which GCC cannot
// see through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

struct Host : benchhost::PluginHost {
    std::vector<DevPluginRecord> records;
    std::vector<std::string> libraries;
    Host() : benchhost::PluginHost({"Brisel64.so", "Corvex64.so"}) {
        // Outputs write files; the rest build from their inputs.
        for (const Loaded& l : loaded)
            if (l.record.category != DC_OUTPUT) records.push_back(l.record), libraries.push_back(l.library);
    }
};

Host& TheHost() {
    static Host host;
    return host;
}

WorldArea Square(int side) {
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(side, side);
    return a;
}

PacketRef Input(const WorldArea& a, bool bitmap) {
    if (bitmap) {
        BMPacketRef b = BMPacket::CreateWithArea(a);
        for (uint64_t i = 0; i < b->CellCount(); ++i)
            b->cells[i] = {static_cast<float>(i % 255) / 254.0f, static_cast<float>(i % 127) / 126.0f, 0.5f};
        return b;
    }
    HFieldRef h = HField::CreateWithArea(a);
    for (uint64_t i = 0; i < h->CellCount(); ++i)
        h->cells[i] = 0.5f + 0.4f * std::sin(static_cast<float>(i % 1025) * 0.01f) * std::cos(static_cast<float>(i / 1025) * 0.013f);
    return h;
}

// Hands out a copy of its packet at every build.
class Source : public Device {
public:
    explicit Source(PacketRef p) : packet(std::move(p)) {
        SetIdentity("PSRC", nullptr, nullptr);
        SetupPorts(0, 1, packet->GetType());
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "source"; }
    const char* GetTypeName() const override { return "Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext& c) override {
        SetOutput(packet->Clone(), 0, c);
        return true;
    }
    PacketRef packet;
};

void BM_DevicePoolMisses(benchmark::State& state) {
    Host& host = TheHost();
    if (static_cast<size_t>(state.range(0)) >= host.records.size()) {
        state.SkipWithError("no such device (plug-in library not built?)");
        return;
    }
    const DevPluginRecord& record = host.records[static_cast<size_t>(state.range(0))];
    state.SetLabel(std::string(record.tag) + " " + record.name);
    const WorldArea area = Square(static_cast<int>(state.range(1)));
    BuildResultSet results;
    DeviceWorld world;
    world.SetResultSet(0, &results);
    Device* device = record.create();
    if (!device) {
        state.SkipWithError("cannot make the device");
        return;
    }
    world.AddDevice(device);
    std::vector<Device*> sources;
    for (int i = 0; i < device->InputCount(); ++i) {
        const int accepted = device->Inputs()[static_cast<size_t>(i)]->acceptedTypes;
        if (accepted != 0 && !(accepted & (PACKET_HEIGHTFIELD | PACKET_BITMAP))) continue;
        auto* s = new Source(Input(area, accepted != 0 && !(accepted & PACKET_HEIGHTFIELD)));
        world.AddDevice(s);
        world.Connect(s->Outputs()[0], device->Inputs()[static_cast<size_t>(i)], false);
        sources.push_back(s);
    }
    BuildContext context(nullptr, &results);
    context.area = area;
    context.threadsAllowed = true;
    context.terminal = true;
    auto build = [&] {
        results.Clear();
        for (Device* s : sources) s->Build(context);
        return device->Build(context);
    };
    // The first build takes its blocks fresh (the pool holds none of this size yet).
    const uint64_t firstMisses = host.access.packetImpl.GetPoolMisses(), firstNews = gLargeNews.load();
    build();
    state.counters["first build misses"] =
        static_cast<double>(host.access.packetImpl.GetPoolMisses() - firstMisses + gLargeNews.load() - firstNews);
    build();
    uint64_t misses = 0, news = 0;
    for (auto _ : state) {
        const uint64_t missesBefore = host.access.packetImpl.GetPoolMisses();
        const uint64_t newsBefore = gLargeNews.load();
        benchmark::DoNotOptimize(build());
        misses += host.access.packetImpl.GetPoolMisses() - missesBefore;
        news += gLargeNews.load() - newsBefore;
    }
    results.Clear();
    const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["pool misses"] = static_cast<double>(misses) / n;
    state.counters["heap blocks"] = static_cast<double>(news) / n;
}

void Devices(benchmark::internal::Benchmark* b) {
    for (int side : {1025, 4097})
        for (size_t i = 0; i < TheHost().records.size(); ++i) b->Args({static_cast<int64_t>(i), side});
    b->ArgNames({"device", "side"});
}
BENCHMARK(BM_DevicePoolMisses)->Apply(Devices)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
