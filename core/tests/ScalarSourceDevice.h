#pragma once
// A device that sends a scalar of its value on its only output, for linking to a parameter
// port in tests.
#include "core/device/Device.h"
#include "core/packet/ScalarPacket.h"
#include "core/world/BuildContext.h"

namespace coretest {

class ScalarSource : public Device {
public:
    explicit ScalarSource(float v) : value(v) {
        SetIdentity("TSCA", nullptr, nullptr);
        SetupPorts(0, 1, PACKET_SCALAR);
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "scalar source"; }
    const char* GetTypeName() const override { return "Scalar Source"; }
    int GetCategory() const override { return DC_SCALAR; }
    bool Activate(BuildContext& context) override {
        ScalarPacketRef s = ScalarPacket::Create();
        s->value = value;
        SetOutput(std::move(s), 0, context);
        return true;
    }
    float value;
};

} // namespace coretest
