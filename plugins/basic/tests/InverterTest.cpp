// Inverter: heights and colours turned upside down without clipping; other kinds.
#include <gtest/gtest.h>

#include "core/packet/ScalarPacket.h"
#include "plugins/basic/devices/Inverter.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {
using InverterTest = WorldFixture;
} // namespace

TEST_F(InverterTest, IdentityAndRecord) {
    Inverter v;
    EXPECT_STREQ(v.GetTag(), "IVRT");
    EXPECT_STREQ(v.GetTypeName(), "Inverter");
    EXPECT_EQ(v.GetCategory(), 4);
    EXPECT_EQ(v.GetColor(), 0xD5935E);
    EXPECT_FALSE(v.SupportsPresets());
    EXPECT_TRUE(v.HasMaskInput());
    EXPECT_EQ(v.Inputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD | PACKET_BITMAP);
    EXPECT_EQ(v.ParameterCount(), 0);
    const std::string record = SaveRecord(v);
    EXPECT_EQ(record.substr(0, 5), std::string("IVRT\x01", 5));
    Inverter back;
    EXPECT_TRUE(LoadRecord(back, record));
    // The four tag letters are replaced and the rest of the record stays as saved, so it is the
    // tag that makes loading fail.
    EXPECT_FALSE(LoadRecord(back, std::string("RAMP") + record.substr(4)));
}

// Four inverters cover a heightfield, a bitmap, a scalar packet and an input with no link; the
// last two must report not built instead of failing.
TEST_F(InverterTest, HeightsAndColours) {
    const WorldArea a = Area(3, 1);
    // Two heights lie outside 0..1 on purpose. One minus the height gives -0.5, 0.75 and 1.5,
    // where a clamp would give 0, 0.75 and 1.
    const float heights[3] = {1.5f, 0.25f, -0.5f};
    PacketSource* hs = Source(FieldOf(a, [&](uint64_t i) { return heights[i]; }));
    PacketSource* bs = Source(BitmapOf(a, [](uint64_t) { return rgb96_data_element{0.2f, 0.4f, 1.0f}; }));
    PacketSource* other = Source(ScalarPacket::Create());
    auto* hv = Add<Inverter>();
    auto* bv = Add<Inverter>();
    auto* ov = Add<Inverter>();
    auto* none = Add<Inverter>();
    ASSERT_TRUE(Link(hs, 0, hv, 0));
    ASSERT_TRUE(Link(bs, 0, bv, 0));
    ASSERT_TRUE(Link(other, 0, ov, 0));
    BuildContext c = Context(a);
    // The sources are built first and the inverters one at a time afterwards, because their
    // results differ and the arriving packet has to be noted before hv builds.
    ASSERT_EQ(BuildAll({hs, bs, other}, c), BUILD_DONE);
    PacketRef arrived = results().doGetDevice(hv).GetPacket(RESULT_SLOT_INPUT, 0);
    ASSERT_EQ(hv->Build(c), BUILD_DONE);
    ASSERT_EQ(bv->Build(c), BUILD_DONE);
    EXPECT_EQ(ov->Build(c), BUILD_NOT_BUILT);
    EXPECT_EQ(none->Build(c), BUILD_NOT_BUILT);

    HFieldRef h = CastToHField(Output(hv));
    EXPECT_NE(h.Get(), arrived.Get());   // shared with the source: written to a new field
    EXPECT_FLOAT_EQ(h->cells[0], -0.5f);
    EXPECT_FLOAT_EQ(h->cells[1], 0.75f);
    EXPECT_FLOAT_EQ(h->cells[2], 1.5f);
    BMPacketRef b = CastToBMPacket(Output(bv));
    ASSERT_TRUE(b);
    // The same rule holds per channel: 1 - 0.2 = 0.8, 1 - 0.4 = 0.6 and 1 - 1 = 0.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(b->cells[i].r, 0.8f);
        EXPECT_FLOAT_EQ(b->cells[i].g, 0.6f);
        EXPECT_FLOAT_EQ(b->cells[i].b, 0.0f);
    }
}
