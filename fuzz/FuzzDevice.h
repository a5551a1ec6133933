#pragma once
// The device type of the preset fuzz seeds: the fuzz target reads presets bound to it, and the
// test that writes the corpus makes its seeds with it, so both use this one definition.
#include <cstdint>

#include "core/device/Device.h"
#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"

namespace FuzzSeeds {

inline void DestroyFuzzDevice(Device* d) { delete d; }

// Two parameters, as the preset seeds were made with.
class FuzzDevice : public Device {
public:
    FuzzDevice() {
        SetIdentity("FUZZ", nullptr, &DestroyFuzzDevice);
        AddParameter(Parameter::Float("Height", 0.5f, 0.0f, 1.0f));
        AddParameter(Parameter::Integer("Seed", 7, 0, 100));
    }
    bool Load(Tellurix::BinaryReader& in) override {
        uint8_t version = 0;
        if (!in.ExpectTag("FUZZ") || !in.Read(version)) return false;
        return LoadBase(in);
    }
    bool Save(Tellurix::BinaryWriter& out) override {
        out.WriteTag("FUZZ");
        out.Write<uint8_t>(1);
        return SaveBase(out);
    }
    const char* GetDescription() const override { return "fuzz"; }
    const char* GetTypeName() const override { return "Fuzz Device"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
};

} // namespace FuzzSeeds
