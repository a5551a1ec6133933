/*
 * Gives macro tests a small device graph whose results can be worked out by hand. Registering the
 * types lets devices be created by tag; a test then links them, may fold some into a macro, builds
 * the world into a result set and reads the cells back as plain floats to compare. The devices
 * share one base for identity, ports and record format. The fixture sets the global services
 * before anything that uses them and clears them last, so worlds and devices should live between
 * its SetUp and TearDown.
 */
#pragma once
// Small device types and fixtures of the macro and device-file tests (and the device-file
// fuzz target): a generator whose cells depend on the build's area, an adder with a
// parameter, a mixer of two inputs and a scalar source, each with a plain record.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroDev.h"
#include "buildengine/macro/MacroTypes.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/builder/ThreadedWorldBuilder.h"
#include "core/io/BinaryStream.h"
#include "core/packet/Packets.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace macrotest {

class TestDevice : public Device {
public:
    TestDevice(const char* tag, Device* (*create)(), int in, int out, int types, int category)
        : category(category) {
        SetIdentity(tag, create, &Destroy);
        SetupPorts(in, out, types);
    }
    // Pairs with the plain new in each Create. The same function is given to SetIdentity and to
    // the registered type entry.
    static void Destroy(Device* d) { delete d; }

    // Mirrors Save step by step: tag, one version byte, then the base data. A wrong tag, a short
    // read or a version other than 1 returns false before LoadBase runs, so a change to the layout
    // has to be made in both methods.
    bool Load(Tellurix::BinaryReader& in) override {
        if (!in.ExpectTag(GetTag())) return false;
        uint8_t version = 0;
        if (!in.Read(version) || version != 1) return false;
        return LoadBase(in);
    }
    bool Save(Tellurix::BinaryWriter& out) override {
        out.WriteTag(GetTag());
        out.Write<uint8_t>(1);
        return SaveBase(out);
    }
    const char* GetDescription() const override { return "macro test device"; }
    const char* GetTypeName() const override { return GetTag(); }
    int GetCategory() const override { return category; }
    void CopyFrom(Device* other) override {
        if (!other || other == this) return;
        // Takes over the source's port counts before the base copies the rest. The accepted types
        // come from the source's first output, or are 4 when it has no outputs.
        SetupPorts(other->InputCount(), other->OutputCount(), other->OutputCount() ? other->outputs[0]->acceptedTypes : 4);
        Device::CopyFrom(other);
    }

    int category;
};

inline HFieldRef InputField(Device& d, int i, BuildContext& c) { return CastToHField(d.RetrieveInput(i, c)); }

// "MTGN": cells = Height + x / 8 + y / 64 in world units, so tiles differ.
class TestGenerator : public TestDevice {
public:
    TestGenerator() : TestDevice("MTGN", &Create, 0, 1, 4, DC_GENERATOR) {
        AddParameter(Parameter::Float("Height", 0.25f, 0.0f, 1.0f));
    }
    static Device* Create() { return new TestGenerator(); }
    // Cell values follow world position and not cell index, so the same point gets the same value
    // whichever area is built. With Height 0.25, the point (1, 2) gives 0.25 + 0.125 + 0.03125 =
    // 0.40625.
    bool Activate(BuildContext& c) override {
        float base = GetFloatParameter("Height");
        HFieldRef h = HField::CreateWithArea(c.area);
        const WorldArea& a = c.area;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                float wx = a.x0 + (a.x1 - a.x0) * float(x) * a.invWidth;
                float wy = a.y0 + (a.y1 - a.y0) * float(y) * a.invHeight;
                h->cells[size_t(y) * size_t(a.width) + size_t(x)] = base + wx / 8.0f + wy / 64.0f;
            }
        SetOutput(h, 0, c);
        return true;
    }
};

// "MTAD": input 0 plus the parameter Offset; not built without an input.
class TestAdder : public TestDevice {
public:
    TestAdder() : TestDevice("MTAD", &Create, 1, 1, 4, DC_FILTER) {
        AddParameter(Parameter::Float("Offset", 0.1f, 0.0f, 1.0f));
    }
    static Device* Create() { return new TestAdder(); }
    bool Activate(BuildContext& c) override {
        // Counted before the input check, so an attempt that fails for lack of input counts too.
        ++activations;
        HFieldRef in = InputField(*this, 0, c);
        if (!in) return false;
        float offset = GetFloatParameter("Offset");
        // Adds in place and hands on the retrieved field itself instead of making a new one.
        for (uint64_t k = 0; k < in->CellCount(); ++k) in->cells[k] += offset;
        SetOutput(in, 0, c);
        return true;
    }
    // Shared by every adder, including those inside macros, and not reset here, so a test should
    // compare the count before and after. Atomic because a build may use several threads.
    static inline std::atomic<int> activations{0};
};

// "MTMX": 0.75 x input 0 + 0.25 x input 1 (input 1 optional).
class TestMixer : public TestDevice {
public:
    TestMixer() : TestDevice("MTMX", &Create, 2, 1, 4, DC_COMBINER) {}
    static Device* Create() { return new TestMixer(); }
    bool Activate(BuildContext& c) override {
        HFieldRef a = InputField(*this, 0, c);
        HFieldRef b = InputField(*this, 1, c);
        // Only input 0 is required. Without input 1 the result is just 0.75 of input 0; with cells
        // 0.8 and 0.4 it is 0.6 + 0.1 = 0.7.
        if (!a) return false;
        // The loop runs over the cells of input 0, so a connected input 1 must have at least as
        // many.
        for (uint64_t k = 0; k < a->CellCount(); ++k) a->cells[k] = 0.75f * a->cells[k] + 0.25f * (b ? b->cells[k] : 0.0f);
        SetOutput(a, 0, c);
        return true;
    }
};

// "MTSC": a scalar of the parameter Value.
class TestScalar : public TestDevice {
public:
    TestScalar() : TestDevice("MTSC", &Create, 0, 1, 2, DC_SCALAR) {
        AddParameter(Parameter::Float("Value", 0.5f, 0.0f, 1.0f));
    }
    static Device* Create() { return new TestScalar(); }
    // Ignores the build's area, so every tile gets the same value.
    bool Activate(BuildContext& c) override {
        ScalarPacketRef s = ScalarPacket::Create();
        s->value = GetFloatParameter("Value");
        SetOutput(s, 0, c);
        return true;
    }
};

inline void RegisterMacroTestTypes(Tellurix::DeviceCore& core) {
    RegisterMacroTypes(&core);
    const struct {
        const char* tag;
        Device* (*create)();
    } types[] = {{"MTGN", &TestGenerator::Create},
                 {"MTAD", &TestAdder::Create},
                 {"MTMX", &TestMixer::Create},
                 {"MTSC", &TestScalar::Create}};
    for (const auto& t : types) {
        DeviceTypeEntry e{};
        // Copies the four tag characters without the terminating zero; a tag must therefore have
        // at least four.
        std::memcpy(e.tag, t.tag, 4);
        e.create = t.create;
        e.destroy = &TestDevice::Destroy;
        core.RegisterType(e);
    }
}

// The cell count is the same in both directions whatever the extents: Area(0, 0, 2, 1, 64) has
// cells 1/32 wide and 1/64 high.
inline WorldArea Area(float x0, float y0, float x1, float y1, int cells) {
    WorldArea a;
    a.SetExtents(x0, y0, x1, y1);
    a.SetSize(cells, cells);
    return a;
}

// Builds a whole world into `set` over `area`, the way a normal (keepBuilt) or preview build
// does; `workers` > 1 lets the builder and the macros use the pool.
inline void BuildInto(DeviceWorld& world, BuildResultSet& set, const WorldArea& area, bool keepBuilt = true,
                      int workers = 1) {
    ThreadedWorldBuilder builder(&world);
    builder.workerLimit = workers;
    // The results go to the caller's set, which outlives the local builder and context.
    BuildContext context(&builder, &set);
    context.area = area;
    context.keepBuiltMacros = keepBuilt;
    // Context and builder get the same answer; with the default of one worker both flags are
    // false.
    context.threadsAllowed = workers > 1;
    builder.threadsAllowed = workers > 1;
    builder.BuildWorld(context);
}

// Returns a copy, so the values stay usable after the set is cleared or rebuilt. An empty vector
// means no record, no packet or a packet that is not a height field.
inline std::vector<float> OutputCells(BuildResultSet& set, Device* d, int output = 0) {
    DeviceBuildResult* r = set.FindDevice(d);
    if (!r) return {};
    PinnedPacketRef p = r->GetOutput(output);
    HFieldRef h = p ? CastToHField(p.Ref()) : HFieldRef();
    if (!h) return {};
    return std::vector<float>(h->cells, h->cells + h->CellCount());
}

// Host services with the test types, and a world with its three result sets.
struct MacroFixture : ::testing::Test {
    HostGlobalAccess host;
    Tellurix::HeadlessDocument doc;
    Tellurix::ScriptedUI ui;
    // Raw pointers, so that TearDown can delete both while the services are still set; plain
    // members would be destroyed only after it.
    BuildResultSet* sets = nullptr;
    DeviceWorld* world = nullptr;

    void SetUp() override {
        Tellurix::SetGlobalAccess(&host);
        Tellurix::SetDocument(&doc);
        Tellurix::SetUIServices(&ui);
        RegisterMacroTestTypes(host.deviceImpl);
        sets = new BuildResultSet[3];
        world = new DeviceWorld();
        for (int i = 0; i < 3; ++i) world->SetResultSet(i, &sets[i]);
    }
    void TearDown() override {
        // The world goes first because it was given pointers to the sets.
        delete world;
        delete[] sets;
        host.poolImpl.Stop();
        Tellurix::SetUIServices(nullptr);
        Tellurix::SetDocument(nullptr);
        Tellurix::SetGlobalAccess(nullptr);
    }

    // The tag must already be registered, since the created device is used unchecked. A null world
    // means the fixture's own.
    Device* Add(const char* tag, IntPoint at = {}, DeviceWorld* w = nullptr) {
        Device* d = host.deviceImpl.CreateDevice(tag);
        d->SetPosition(at);
        (w ? w : world)->AddDevice(d);
        return d;
    }
    static bool Link(Device* a, int o, Device* b, int i, int kind = PK_INPUT) {
        return a->outputs[size_t(o)]->Connect(b->GetPort(i, kind));
    }

    // What the editor's command does to turn a selection into a macro.
    static MacroDev* Collapse(DeviceWorld& w, const std::vector<Device*>& selection) {
        // The links to devices outside the selection are cut and kept before any device is
        // removed; BuildFromDevices needs them below.
        std::vector<ExternalLink> links = w.CutExternalLinks(selection);
        IntPoint centre{};
        for (Device* d : selection) {
            w.RemoveDevice(d);
            // Each share is divided as an integer, so the centre can fall short of the true mean:
            // x of 10, 20 and 31 gives 3 + 6 + 10 = 19, not 20. An empty selection never reaches
            // the division.
            centre.x += d->GetPosition().x / int(selection.size());
            centre.y += d->GetPosition().y / int(selection.size());
        }
        auto* macro = static_cast<MacroDev*>(CreateMacroDev());
        macro->SetPosition(centre);
        w.AddDevice(macro);
        // The inner world takes the outer world's settings before the devices move in.
        macro->innerWorld.fields.settings = w.fields.settings;
        macro->BuildFromDevices(selection, links);
        macro->identifier = Tellurix::NewMacroGuid();
        return macro;
    }
};

// Owns a device made outside a world.
struct DeviceDeleter {
    void operator()(Device* d) const {
        if (d) d->DeleteSelf();
    }
};
using DevicePtr = std::unique_ptr<Device, DeviceDeleter>;

} // namespace macrotest
