#pragma once
// Small devices and fixtures for the world, traversal and result-set tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"
#include "core/world/GraphTraversal.h"

namespace worldtest {

// A device of a fixed shape (In inputs, Out outputs, Params float parameters) that records
// the hooks the world calls.
class GraphDevice : public Device {
public:
    GraphDevice(const char* tag, Device* (*create)(), int in, int out, int params) {
        SetIdentity(tag, create, &Destroy);
        SetupPorts(in, out, 4);
        for (int i = 0; i < params; ++i)
            AddParameter(Parameter::Float(("P" + std::to_string(i)).c_str(), 0.5f, 0.0f, 1.0f));
    }
    static void Destroy(Device* d) {
        ++destroyed;
        delete d;
    }

    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "graph test device"; }
    const char* GetTypeName() const override { return "Graph Device"; }
    int GetCategory() const override { return category; }
    bool Activate(BuildContext&) override { return true; }
    bool RandomizeSeed(int s) override {
        seed = s;
        return true;
    }
    void OnResultsReset() override { ++resets; }
    void Notify(int code, int set) override { notes.push_back(code * 10 + set); }
    void OnWorldCleared() override { ++cleared; }
    void OnDelete() override { ++deleted; }
    void OnAddedToWorld(bool loaded) override { added.push_back(loaded); }
    bool DependsOn(int aspect) const override { return (dependsMask & aspect) != 0; }

    int category = DC_FILTER;
    int dependsMask = 0;
    int seed = -1;
    int resets = 0;
    int cleared = 0;
    int deleted = 0;
    std::vector<bool> added;
    std::vector<int> notes;
    static inline int destroyed = 0;
};

template <int In, int Out, int Params = 0>
class Shaped : public GraphDevice {
public:
    Shaped() : GraphDevice(Tag(), &Create, In, Out, Params) {}
    static Device* Create() { return new Shaped(); }
    static const char* Tag() {
        static char tag[5] = {'G', char('0' + In), char('0' + Out), char('0' + Params), 0};
        return tag;
    }
};

using Source = Shaped<0, 1>;     // a generator
using Filter1 = Shaped<1, 1>;    // one in, one out
using Merge2 = Shaped<2, 1>;     // two in, one out
using Sink = Shaped<1, 0>;       // one in, no out

// The host services, a document whose paging store is a world's result set 0.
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

// A world with its three result sets, destroyed before the host.
struct WorldFixture : HostFixture {
    struct Parts {
        BuildResultSet sets[3];
        DeviceWorld world;
        Parts() {
            for (int i = 0; i < 3; ++i) world.SetResultSet(i, &sets[i]);
        }
    };
    Parts* parts = nullptr;
    DeviceWorld& world() { return parts->world; }
    BuildResultSet& set(int i) { return parts->sets[i]; }

    void SetUp() override {
        HostFixture::SetUp();
        parts = new Parts;
    }
    void TearDown() override {
        delete parts;
        HostFixture::TearDown();
    }
    template <class T>
    T* Add(IntPoint at = {}) {
        T* d = new T();
        world().AddDevice(d);
        d->SetPosition(at);
        return d;
    }
    // Links output o of a to input i of b through the world.
    bool Link(Device* a, int o, Device* b, int i) {
        return world().Connect(a->Outputs()[static_cast<size_t>(o)], b->Inputs()[static_cast<size_t>(i)], false);
    }
    // Marks a device built in a set, with a packet in output 0 when it has one.
    void MarkBuilt(Device* d, int s = 0) {
        DeviceBuildResult& r = set(s).doGetDevice(d);
        r.SetState(RESULT_BUILT);
    }
};

// A device that holds an inner world, as a macro does.
class FakeContainer : public GraphDevice, public Tellurix::ContainerDeviceInterface {
public:
    FakeContainer() : GraphDevice("FMAC", &Create, 1, 1, 0), inner(this) {}
    static Device* Create() { return new FakeContainer(); }
    void* GetInterface(int id) override {
        return id == Tellurix::kContainerInterfaceId ? static_cast<Tellurix::ContainerDeviceInterface*>(this)
                                                     : nullptr;
    }
    Device* GetContainerDevice() override { return this; }
    DeviceWorld* GetOuterWorld() override { return GetWorldForCoreWrite(); }
    DeviceWorld* GetInnerWorld() override { return &inner; }
    void OnWorldCleared() override {
        GraphDevice::OnWorldCleared();
        inner.Clear();
    }

    DeviceWorld inner;
};

} // namespace worldtest
