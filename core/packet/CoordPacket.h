#pragma once
// A position in world units on coordinate ports.
#include <cstdint>

#include "core/packet/TXPacket.h"

class CoordPacket : public TXAreaPacket {
public:
    static constexpr int kPacketType = PACKET_COORDINATE;

    static CoordPacketRef Create();

    PacketRef Clone() const override;  // area, tag, display hint, x, y and reserved bytes
    void Clear() override {}
    int GetType() const override { return PACKET_COORDINATE; }
    const char* GetTypeName() const override { return "Coordinate"; }
    bool IsSerializable() const override { return false; }
    bool Load(std::istream&) override { return false; }
    bool Save(std::ostream&) const override { return false; }
    int GetColor() const override { return 0xFFFF00; }
    uint64_t GetDataSize() const override { return 0; }
    void FreeData() override {}

    float x = 0.0f;
    float y = 0.0f;
    uint8_t reserved[8] = {};  // travels with the coordinate; nothing in the core reads it
};
