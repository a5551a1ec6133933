/*
 * Carries one float between scalar ports. The value lives inside the packet object, so there is no
 * separate block to count or free, and Load and Save answer false.
 */
#pragma once
// A single number on scalar ports.
#include "core/packet/TXPacket.h"

class ScalarPacket : public TXPacket {
public:
    static constexpr int kPacketType = PACKET_SCALAR;

    static ScalarPacketRef Create();

    PacketRef Clone() const override;  // same value; the tag is not copied
    // Leaves value as it is; assign the field to reset it.
    void Clear() override {}
    int GetType() const override { return PACKET_SCALAR; }
    const char* GetTypeName() const override { return "Scalar"; }
    bool IsSerializable() const override { return false; }
    bool Load(std::istream&) override { return false; }
    bool Save(std::ostream&) const override { return false; }
    int GetColor() const override { return 0x770000; }
    uint64_t GetDataSize() const override { return 0; }
    void FreeData() override {}

    float value = 0.0f;
};
