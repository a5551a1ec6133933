// The Pull-up: identity and ports, the override input winning over the reference input
// whatever their kinds, falling back when the override's source produced nothing, and its
// record.
#include <gtest/gtest.h>

#include <string>

#include "core/packet/BMPacket.h"
#include "plugins/standard/filters/PullUp.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// Hands out a one-colour bitmap at every build.
class GreyBitmapSource : public Device {
public:
    GreyBitmapSource() {
        SetIdentity("TBMP", nullptr, nullptr);
        SetupPorts(0, 1, PACKET_BITMAP);
    }
    bool Load(Tellurix::BinaryReader&) override { return false; }
    bool Save(Tellurix::BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "bitmap source"; }
    const char* GetTypeName() const override { return "Bitmap Source"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool Activate(BuildContext& context) override {
        BMPacketRef b = BMPacket::CreateWithArea(context.area);
        for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = {0.5f, 0.5f, 0.5f};
        SetOutput(std::move(b), 0, context);
        return true;
    }
};

struct PullUpFixture : WorldFixture {
    WorldArea area = Area(4, 4);
    PacketRef Out(Device* d) { return results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 0); }
};

TEST(PullUp, Identity) {
    PullUp p;
    EXPECT_STREQ(p.GetTag(), "PULL");
    EXPECT_STREQ(p.GetTypeName(), "Pull-up");
    EXPECT_EQ(p.GetColor(), 0x6699FF);
    EXPECT_EQ(p.GetCategory(), 7);
    EXPECT_FALSE(p.SupportsPresets());
    EXPECT_FALSE(p.HasMaskInput());
    EXPECT_EQ(p.ParameterCount(), 0);
    ASSERT_EQ(p.InputCount(), 2);
    EXPECT_EQ(p.Inputs()[0]->acceptedTypes, 0);
    EXPECT_EQ(p.Inputs()[1]->acceptedTypes, 0);
    EXPECT_EQ(p.Outputs()[0]->acceptedTypes, 0);
    EXPECT_EQ(p.Inputs()[1]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_STREQ(p.GetInputName(0), "Reference Input");
    EXPECT_STREQ(p.GetInputName(1), "Over-ride Input");
    EXPECT_STREQ(p.GetInputName(5), "Reference Input");
}

TEST_F(PullUpFixture, OverrideWinsWhenItDelivers) {
    PullUp* p = Add<PullUp>();
    std::string failure;
    ASSERT_TRUE(BuildWorld(area, false, &failure)) << failure;
    EXPECT_FALSE(Out(p));   // neither input: not built

    Link(Source(FieldOf(area, [](int, int) { return 0.25f; })), p, 0);
    ASSERT_TRUE(BuildWorld(area, false));
    HFieldRef reference = CastToHField(Out(p));
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->cells[0], 0.25f);

    // A bitmap at the override input replaces the heightfield.
    Link(Add<GreyBitmapSource>(), p, 1);
    ASSERT_TRUE(BuildWorld(area, false));
    BMPacketRef over = CastToBMPacket(Out(p));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->cells[5].g, 0.5f);

    // An override whose source produced nothing falls back to the reference.
    FieldSource* nothing = Source(HFieldRef());
    Link(nothing, p, 1);
    ASSERT_TRUE(BuildWorld(area, false));
    ASSERT_TRUE(CastToHField(Out(p)));
}

TEST(PullUp, Record) {
    PullUp p;
    const std::string bytes = SaveRecord(p);
    EXPECT_EQ(bytes.substr(0, 4), "PULL");
    EXPECT_EQ(bytes[4], 1);
    PullUp back;
    ASSERT_TRUE(LoadRecord(back, bytes));
    // The version is not examined.
    std::string other = bytes;
    other[4] = 9;
    ASSERT_TRUE(LoadRecord(back, other));
    EXPECT_FALSE(LoadRecord(back, "COLG" + bytes.substr(4)));
}

} // namespace
