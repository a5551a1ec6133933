#pragma once
// Pieces shared by the tests of the selector, terrace, transform, bank, splitter and old
// combiner devices: sources of any packet and of integer parameters, random fields, and the
// expectation of one device's parameter table.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "core/device/Parameter.h"
#include "core/packet/BMPacket.h"
#include "core/packet/ParamPacket.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

namespace SelectorsSupport {

using namespace NoiseTest;

// Hands out a clone of its packet (of any type) on output 0.
class PacketSource : public Device {
public:
    explicit PacketSource(PacketRef p) : packet(std::move(p)) {
        SetIdentity("TPKT", nullptr, nullptr);
        SetupPorts(0, 1, 0);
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

// Sends an integer parameter packet of its value.
class IntegerSource : public Device {
public:
    explicit IntegerSource(int v) : value(v) {
        SetIdentity("TINT", nullptr, nullptr);
        SetupPorts(0, 1, PACKET_PARAMETER);
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "integer source"; }
    const char* GetTypeName() const override { return "Integer Source"; }
    int GetCategory() const override { return DC_PARAMETER; }
    bool Activate(BuildContext& context) override {
        ParamPacketRef p = ParamPacket::Create();
        p->parameter.type = PT_INTEGER;
        p->parameter.value = ParameterValue::Int(value);
        SetOutput(std::move(p), 0, context);
        return true;
    }
    int value;
};

// Cells uniform in lo..hi from a fixed seed.
inline HFieldRef RandomField(const WorldArea& a, uint32_t seed, float lo = 0.0f, float hi = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    return FieldOf(a, [&](int, int) { return u(rng); });
}

struct ParameterRow {
    const char* name;
    int type;
    double value, minimum, maximum;
    int flags;
};

// The device's parameters in order, with type, default, range and flag word.
inline void ExpectParameters(Device& d, const std::vector<ParameterRow>& rows) {
    ASSERT_EQ(d.ParameterCount(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Parameter& p = d.Parameters().parameters[i];
        const ParameterRow& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(p.name, r.name);
        EXPECT_EQ(p.type, r.type);
        EXPECT_EQ(p.flags, r.flags);
        if (p.type == PT_FLOAT) {
            EXPECT_FLOAT_EQ(p.value.f, static_cast<float>(r.value));
            EXPECT_FLOAT_EQ(p.minimum.f, static_cast<float>(r.minimum));
            EXPECT_FLOAT_EQ(p.maximum.f, static_cast<float>(r.maximum));
        } else if (p.type == PT_BOOLEAN) {
            EXPECT_EQ(p.value.b, static_cast<int>(r.value));
        } else {
            EXPECT_EQ(p.value.i, static_cast<int>(r.value));
            EXPECT_EQ(p.minimum.i, static_cast<int>(r.minimum));
            EXPECT_EQ(p.maximum.i, static_cast<int>(r.maximum));
        }
    }
    EXPECT_EQ(d.ParameterPorts().size(), rows.size());
}

inline bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

} // namespace SelectorsSupport
