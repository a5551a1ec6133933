#pragma once
// Small device types for world-record and session tests (and the world-record fuzz target):
// each has its own record "<tag>", version 1, int32 value, followed by the base record.
#include <cstring>
#include <sstream>
#include <string>

#include "core/CoreInterfaces.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"

namespace txtest {

struct TestDeviceType {
    const char* tag;
    int inputs;
    int outputs;
    int parameters;
    bool mask;
};

// TGEN generator with one parameter; TFLT filter; TCMB two in, two out; MTRN and TRCE the
// types whose old input links the world reader rewrites.
inline constexpr TestDeviceType kTestTypes[] = {
    {"TGEN", 0, 1, 1, true},
    {"TFLT", 1, 1, 0, false},
    {"TCMB", 2, 2, 0, false},
    {"MTRN", 1, 1, 0, true},    // its input 1 of old records is its mask port now
    {"TRCE", 2, 1, 0, false},   // its input 2 of old records is gone
};

class TestDevice : public Device {
public:
    explicit TestDevice(const TestDeviceType& t, Device* (*create)(), void (*destroy)(Device*)) : type(t) {
        SetIdentity(t.tag, create, destroy);
        SetupPorts(t.inputs, t.outputs, 4);
        for (int i = 0; i < t.parameters; ++i) AddParameter(Parameter::Float("Height", 0.5f, 0.0f, 1.0f));
    }
    bool Load(Tellurix::BinaryReader& in) override {
        if (!in.ExpectTag(type.tag)) return false;
        uint8_t version = 0;
        if (!in.Read(version)) return false;
        if (version > 1) throw Tellurix::ComponentInputVersionException("TestDevice::Load", version);
        if (!in.Read(value)) return false;
        return LoadBase(in);
    }
    bool Save(Tellurix::BinaryWriter& out) override {
        out.WriteTag(type.tag);
        out.Write<uint8_t>(1);
        out.Write<int32_t>(value);
        return SaveBase(out) && out.Ok();
    }
    const char* GetDescription() const override { return "test device"; }
    const char* GetTypeName() const override { return type.tag; }
    int GetCategory() const override { return type.outputs ? DC_FILTER : DC_OUTPUT; }
    bool Activate(BuildContext&) override { return true; }
    bool HasMaskInput() const override { return type.mask; }
    void OnAddedToWorld(bool loaded) override { (loaded ? addedLoaded : addedInserted)++; }

    TestDeviceType type;
    int32_t value = 0;
    int addedLoaded = 0;
    int addedInserted = 0;
};

template <int N>
Device* CreateTestDevice();
inline void DestroyTestDevice(Device* d) { delete d; }
template <int N>
Device* CreateTestDevice() {
    return new TestDevice(kTestTypes[N], &CreateTestDevice<N>, &DestroyTestDevice);
}

inline void RegisterTestDevices(Tellurix::DeviceCore& core) {
    Device* (*creators[])() = {&CreateTestDevice<0>, &CreateTestDevice<1>, &CreateTestDevice<2>,
                               &CreateTestDevice<3>, &CreateTestDevice<4>};
    for (size_t i = 0; i < sizeof creators / sizeof creators[0]; ++i) {
        DeviceTypeEntry e{};
        std::memcpy(e.tag, kTestTypes[i].tag, 4);
        e.create = creators[i];
        e.destroy = &DestroyTestDevice;
        core.RegisterType(e);
    }
}

inline TestDevice* MakeTestDevice(Tellurix::DeviceCore& core, const char* tag, int32_t value = 0) {
    auto* d = static_cast<TestDevice*>(core.CreateDevice(tag));
    if (d) d->value = value;
    return d;
}

// The bytes of one device record, as a world record holds it.
inline std::string DeviceRecord(Device& d) {
    std::ostringstream os(std::ios::binary);
    Tellurix::BinaryWriter w(os);
    d.Save(w);
    return os.str();
}

} // namespace txtest
