#pragma once
// A small world for the basic devices' tests: the core services, a running worker pool,
// a world with its result sets, packet sources to link from, scripted parameter dialogs and
// a builder that records (and can refuse) progress.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/RoleBases.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/DeviceWorldBuilder.h"
#include "BasicTestSupport.h"

namespace BasicWorld {

inline WorldArea Area(int w, int h, float x0 = 0.0f, float y0 = 0.0f, float x1 = 1.0f, float y1 = 1.0f) {
    WorldArea a;
    a.SetExtents(x0, y0, x1, y1);
    a.SetSize(w, h);
    return a;
}

// Heights span one world unit, so gradients are in world units.
inline WorldArea Sloped(int w, int h) {
    WorldArea a = Area(w, h);
    a.elevationRange = 1.0f;
    return a;
}

// A heightfield whose cell i is f(i).
inline HFieldRef FieldOf(const WorldArea& a, const std::function<float(uint64_t)>& f) {
    HFieldRef h = HField::CreateWithArea(a);
    for (uint64_t i = 0; i < h->CellCount(); ++i) h->cells[i] = f(i);
    return h;
}

inline BMPacketRef BitmapOf(const WorldArea& a, const std::function<rgb96_data_element(uint64_t)>& f) {
    BMPacketRef b = BMPacket::CreateWithArea(a);
    for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = f(i);
    return b;
}

// Whether two grid packets hold the same cells, bit for bit.
inline bool SameCells(const PacketRef& a, const PacketRef& b) {
    if (!a || !b || a->GetType() != b->GetType()) return false;
    if (a->GetType() == PACKET_HEIGHTFIELD) {
        auto* x = static_cast<const HField*>(a.Get());
        auto* y = static_cast<const HField*>(b.Get());
        return x->Width() == y->Width() && x->Height() == y->Height() &&
               std::memcmp(x->cells, y->cells, x->CellCount() * sizeof(float)) == 0;
    }
    if (a->GetType() == PACKET_BITMAP) {
        auto* x = static_cast<const BMPacket*>(a.Get());
        auto* y = static_cast<const BMPacket*>(b.Get());
        return x->Width() == y->Width() && x->Height() == y->Height() &&
               std::memcmp(x->cells, y->cells, x->CellCount() * sizeof(rgb96_data_element)) == 0;
    }
    return false;
}

// Hands out a copy of its packet on output 0 at every build; its output accepts the
// packet's kind (or `types`).
class PacketSource : public Device {
public:
    explicit PacketSource(PacketRef p, int types = 0) : packet(std::move(p)) {
        SetIdentity("TSRC", nullptr, nullptr);
        SetupPorts(0, 1, types ? types : (packet ? packet->GetType() : PACKET_HEIGHTFIELD));
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "packet source"; }
    const char* GetTypeName() const override { return "Packet Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext& context) override {
        if (!packet) return false;
        SetOutput(packet->Clone(), 0, context);
        return true;
    }
    PacketRef packet;
};

// The generic dialog, scripted: `edit` changes the device as the user would, then the
// queued answer (or OK with a change) is given.
class EditingUI : public Tellurix::ScriptedUI {
public:
    int RunGenericDialog(Device* device, bool* changed) override {
        if (edit) edit(device);
        if (dialogAnswers.empty()) {
            if (changed) *changed = true;
            return Tellurix::TX_IDOK;
        }
        return ScriptedUI::RunGenericDialog(device, changed);
    }
    std::function<void(Device*)> edit;
};

// Records every progress report; answers false from the (stopAfter + 1)-th on when
// stopAfter is not negative.
class RecordingBuilder : public DeviceWorldBuilder {
public:
    bool Progress(Device*, int percent, int extra) override {
        std::lock_guard<std::mutex> g(lock);
        reports.emplace_back(percent, extra);
        return stopAfter < 0 || static_cast<int>(reports.size()) <= stopAfter;
    }
    std::vector<std::pair<int, int>> Reports() {
        std::lock_guard<std::mutex> g(lock);
        return reports;
    }
    int stopAfter = -1;

private:
    std::mutex lock;
    std::vector<std::pair<int, int>> reports;
};

struct WorldFixture : ::testing::Test {
    static constexpr int kWorkers = 4;

    HostGlobalAccess host;
    Tellurix::HeadlessDocument doc;
    EditingUI ui;
    struct Parts {
        BuildResultSet sets[3];
        DeviceWorld world;
        Parts() {
            for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[i]);
        }
    };
    std::unique_ptr<Parts> parts;

    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetDocument(&doc);
        Tellurix::SetUIServices(&ui);
        parts = std::make_unique<Parts>();
    }
    void TearDown() override {
        parts.reset();
        if (poolStarted) host.poolImpl.Stop();
        Tellurix::SetUIServices(nullptr);
        Tellurix::SetDocument(nullptr);
        Tellurix::SetGlobalAccess(nullptr);
    }

    // The pool is started only by tests that run threads (stopping it takes a while).
    void StartPool() {
        if (!poolStarted) host.poolImpl.Start(kWorkers, 0);
        poolStarted = true;
    }
    bool poolStarted = false;

    DeviceWorld& world() { return parts->world; }
    BuildResultSet& results() { return parts->sets[0]; }

    // The device joins the world, which deletes it.
    template <class T, class... A>
    T* Add(A&&... args) {
        T* d = new T(std::forward<A>(args)...);
        world().AddDevice(d);
        return d;
    }
    PacketSource* Source(PacketRef p, int types = 0) { return Add<PacketSource>(std::move(p), types); }
    bool Link(Device* a, int o, Device* b, int i) {
        return world().Connect(a->Outputs()[static_cast<size_t>(o)], b->Inputs()[static_cast<size_t>(i)], false);
    }

    BuildContext Context(const WorldArea& a, bool threads = false, DeviceWorldBuilder* builder = nullptr) {
        BuildContext c(builder, &results());
        c.area = a;
        c.threadsAllowed = threads;
        if (threads) StartPool();
        return c;
    }
    // Builds the devices in order in one context (sources first) and answers the last code.
    int BuildAll(std::initializer_list<Device*> devices, BuildContext& c) {
        int code = BUILD_NOT_BUILT;
        for (Device* d : devices) code = d->Build(c);
        return code;
    }
    // Forgets every result, so that a device can be built again.
    void ResetResults() {
        for (auto& s : parts->sets) s.Clear();
    }
    PacketRef Output(Device* d, int i = 0) { return results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, i); }
};

using BasicTest::LoadRecord;
using BasicTest::SaveRecord;

// tag | version | extra | the device's own base record: what an older program wrote.
inline std::string RecordOf(Device& device, const char* tag, uint8_t version, const std::string& extra = "") {
    std::ostringstream out;
    Tellurix::BinaryWriter writer(out);
    writer.WriteBytes(tag, 4);
    writer.Write<uint8_t>(version);
    writer.WriteBytes(extra.data(), extra.size());
    EXPECT_TRUE(device.SaveBase(writer));
    return out.str();
}

inline Parameter* Param(Device& d, const char* name) { return d.Parameters().Find(name); }

} // namespace BasicWorld
