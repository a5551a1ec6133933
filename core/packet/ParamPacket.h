#pragma once
// A parameter value travelling to a parameter port: one whole Parameter.
#include "core/device/Parameter.h"
#include "core/packet/TXPacket.h"

class ParamPacket : public TXPacket {
public:
    static constexpr int kPacketType = PACKET_PARAMETER;

    // An integer parameter "UNINIT-PARAM", value and range 0, no flags, labels or text.
    ParamPacket();
    // A new parameter packet from the packet core.
    static ParamPacketRef Create();

    // A new packet holding a copy of the parameter (text and labels duplicated); the tag is
    // not copied.
    PacketRef Clone() const override;
    void Clear() override {}
    int GetType() const override { return PACKET_PARAMETER; }
    const char* GetTypeName() const override { return "Parameter"; }
    bool IsSerializable() const override { return false; }
    bool Load(std::istream&) override { return false; }
    bool Save(std::ostream&) const override { return false; }
    int GetColor() const override { return 0xFF0000; }
    uint64_t GetDataSize() const override { return 0; }
    void FreeData() override {}

    Parameter parameter;
};
