/*
 * Lets a test put together a small device graph and watch how it is built. Probe turns a device
 * base into a concrete type whose Activate runs a function object, and WorldFixture holds the
 * world in which probes are added, linked and built. HostFixture beneath it installs the global
 * services first, so that world and devices are made while those are in place. Area, Field and
 * Cell make and read the small height fields that the computations pass along.
 */
#pragma once
// Devices and fixtures of the build protocol and builder tests.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/device/DeviceBuild.h"
#include "core/device/RoleBases.h"
#include "core/packet/Packets.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/GraphTraversal.h"

namespace buildtest {

inline WorldArea Area(int w, int h) {
    WorldArea a;
    a.SetExtents(0, 0, 1, 1);
    a.SetSize(w, h);
    return a;
}

inline HFieldRef Field(const WorldArea& a, float v) {
    HFieldRef f = HField::CreateWithArea(a);
    for (uint64_t c = 0; c < f->CellCount(); ++c) f->cells[c] = v;
    return f;
}

// A packet that does not cast to a height field reads as -999, so the comparison fails in the test
// instead of dereferencing null. c must lie below CellCount().
inline float Cell(const PacketRef& p, int c = 0) {
    HFieldRef h = CastToHField(p);
    return h ? h->cells[c] : -999.0f;
}

using Compute = std::function<bool(Device&, BuildContext&)>;

// Fills in what every concrete device type supplies; the computation is a function object.
template <class Base>
class Probe : public Base {
public:
    using Compute = buildtest::Compute;

    Probe(int in, int out, Compute fn = {}, int types = PACKET_HEIGHTFIELD | PACKET_BITMAP) : compute(std::move(fn)) {
        this->SetIdentity("TPRB", &Create, &Destroy);
        this->SetupPorts(in, out, types);
    }
    static Device* Create() { return new Probe(1, 1); }
    static void Destroy(Device* d) { delete d; }

    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "probe"; }
    const char* GetTypeName() const override { return "Probe"; }
    // The count goes up before the computation runs, so a run that returns false is counted too.
    // Without a computation it succeeds and sets no output.
    bool Activate(BuildContext& c) override {
        ++activations;
        return compute ? compute(*this, c) : true;
    }
    bool HasMaskInput() const override { return maskInput || Base::HasMaskInput(); }

    Compute compute;
    bool maskInput = false;
    // Atomic, so the count stays right when activations come from several threads.
    std::atomic<int> activations{0};
};

// Not a role base: a plain device.
class PlainBase : public Device {
public:
    int GetCategory() const override { return DC_FILTER; }
};

using PlainProbe = Probe<PlainBase>;
using GeneratorProbe = Probe<Generator>;
using FilterProbe = Probe<Filter>;

// Output 0 := input 0 + add (a field of `add` over the build's area without an input).
inline bool AddConstant(Device& d, BuildContext& c, float add) {
    PacketRef in = d.RetrieveInput(0, c);
    HFieldRef h = CastToHField(in);
    // A cast that yields no field ends here: with add 3 over a 4 by 4 area, all 16 cells become 3.
    if (!h) h = Field(c.area, 0.0f);
    for (uint64_t i = 0; i < h->CellCount(); ++i) h->cells[i] += add;
    d.SetOutput(h, 0, c);
    return true;
}

struct HostFixture : ::testing::Test {
    HostGlobalAccess host;
    Tellurix::HeadlessDocument doc;
    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetDocument(&doc);
    }
    void TearDown() override {
        Tellurix::SetDocument(nullptr);
        Tellurix::SetGlobalAccess(nullptr);
    }
};

// A world with its three result sets; destroyed before the host services.
struct WorldFixture : HostFixture {
    struct Parts {
        // Declared before the world so that they outlive it: members are destroyed in reverse
        // order, and the world was given pointers to these sets.
        BuildResultSet sets[3];
        DeviceWorld world;
        Parts() {
            for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[i]);
        }
    };
    std::unique_ptr<Parts> parts;
    DeviceWorld& world() { return parts->world; }
    BuildResultSet& set(int i) { return parts->sets[i]; }

    void SetUp() override {
        HostFixture::SetUp();
        parts = std::make_unique<Parts>();
    }
    void TearDown() override {
        // The world goes while the services are still installed; left to the fixture's destructor,
        // it would go after the base TearDown had cleared them.
        parts.reset();
        HostFixture::TearDown();
    }
    template <class T, class... A>
    T* Add(A&&... args) {
        T* d = new T(std::forward<A>(args)...);
        world().AddDevice(d);
        return d;
    }
    // o and i are cast to size_t, so they must be valid, non-negative port indices.
    bool Link(Device* a, int o, Device* b, int i) {
        return world().Connect(a->Outputs()[static_cast<size_t>(o)], b->Inputs()[static_cast<size_t>(i)], false);
    }
    bool LinkPort(Device* a, int o, Port* p) { return world().Connect(a->Outputs()[static_cast<size_t>(o)], p, false); }
    // A context over set s with a small area.
    BuildContext Context(int s = 0, int w = 4, int h = 4) {
        BuildContext c(nullptr, &set(s));
        c.area = Area(w, h);
        return c;
    }
};

} // namespace buildtest
