// Switch: port names and optional input, the choice between the two inputs, the very packet
// passed on whatever its kind, and the not-built answers.
#include <gtest/gtest.h>

#include "core/packet/ScalarPacket.h"
#include "plugins/basic/devices/Switch.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using SwitchTest = WorldFixture;

// Fetches the packet that was delivered to input i of the device, which lets a test compare what
// arrived with what the device passed on.
PacketRef InputSlot(BuildResultSet& r, Device* d, int i) { return r.doGetDevice(d).GetPacket(RESULT_SLOT_INPUT, i); }

} // namespace

TEST_F(SwitchTest, PortsNamesAndIdentity) {
    Switch s;
    EXPECT_STREQ(s.GetTag(), "SWCH");
    EXPECT_STREQ(s.GetTypeName(), "Switch");
    EXPECT_EQ(s.GetCategory(), 7);
    EXPECT_EQ(s.GetColor(), 0x6699FF);
    EXPECT_FALSE(s.SupportsPresets());
    EXPECT_FALSE(s.HasMaskInput());
    ASSERT_EQ(s.InputCount(), 2);
    ASSERT_EQ(s.OutputCount(), 1);
    // A mask of 0 leaves the port open to every kind of packet. The packet test below links
    // heightfield, bitmap and scalar sources to these same ports.
    EXPECT_EQ(s.Inputs()[0]->acceptedTypes, 0);
    EXPECT_EQ(s.Outputs()[0]->acceptedTypes, 0);
    EXPECT_EQ(s.Inputs()[0]->style, PORT_STYLE_NORMAL);
    EXPECT_EQ(s.Inputs()[1]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_STREQ(s.GetInputName(0), "Primary Input");
    EXPECT_STREQ(s.GetInputName(1), "Optional input");
    // Only index 1 has the optional name; an index past the last port falls back to the primary
    // one.
    EXPECT_STREQ(s.GetInputName(5), "Primary Input");
    EXPECT_STREQ(s.GetOutputName(0), "Primary Output");
    Parameter* choice = Param(s, "Input choice");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->type, PT_BOOLEAN);
    EXPECT_EQ(choice->value.b, 0);
    EXPECT_STREQ(choice->GetText(), "If enabled, passes the optional input along instead of the primary input.");

    const std::string record = SaveRecord(s);
    // Guards the reads below: four tag characters followed by the version byte.
    ASSERT_GE(record.size(), 5u);
    EXPECT_EQ(record.substr(0, 4), "SWCH");
    EXPECT_EQ(record[4], 1);
    Switch back;
    // Set after the first record was taken and saved again below. A new Switch starts at 0, so the
    // 1 found in back can only come from the record.
    Param(s, "Input choice")->value.b = 1;
    ASSERT_TRUE(LoadRecord(back, SaveRecord(s)));
    EXPECT_EQ(Param(back, "Input choice")->value.b, 1);
}

TEST_F(SwitchTest, PassesTheChosenPacketObjectOfAnyKind) {
    const WorldArea a = Area(3, 2);
    ScalarPacketRef scalar = ScalarPacket::Create();
    scalar->value = 0.25f;
    // Each row pairs two different kinds of packet, so passing on the wrong input also shows as a
    // wrong type.
    struct Case {
        PacketRef primary;
        PacketRef optional;
        bool choice;
    } cases[] = {
        {FieldOf(a, [](uint64_t i) { return 0.1f * static_cast<float>(i); }), BitmapOf(a, [](uint64_t) {
             return rgb96_data_element{0.2f, 0.4f, 1.0f};
         }), false},
        {FieldOf(a, [](uint64_t) { return 0.5f; }), BitmapOf(a, [](uint64_t) {
             return rgb96_data_element{0.2f, 0.4f, 1.0f};
         }), true},
        {scalar, FieldOf(a, [](uint64_t) { return 0.7f; }), false},
    };
    for (const Case& c : cases) {
        ResetResults();
        PacketSource* p0 = Source(c.primary);
        PacketSource* p1 = Source(c.optional);
        auto* s = Add<Switch>();
        ASSERT_TRUE(Link(p0, 0, s, 0));
        ASSERT_TRUE(Link(p1, 0, s, 1));
        Param(*s, "Input choice")->value.b = c.choice ? 1 : 0;
        BuildContext ctx = Context(a);
        ASSERT_EQ(BuildAll({p0, p1}, ctx), BUILD_DONE);
        // Read after the sources are built, since their builds fill the input slots. The identity
        // check uses this packet and not the one in the table, so it doesn't depend on how a
        // source hands over its packet.
        PacketRef arrived = InputSlot(results(), s, c.choice ? 1 : 0);
        ASSERT_TRUE(arrived);
        ASSERT_EQ(s->Build(ctx), BUILD_DONE);
        PacketRef out = Output(s);
        EXPECT_EQ(out.Get(), arrived.Get());   // the very object, not a copy
        EXPECT_EQ(out->GetType(), (c.choice ? c.optional : c.primary)->GetType());
        // The output is the same object as the input, so this tag is also what a reader of the
        // input slot now sees.
        EXPECT_STREQ(out->GetTag(), "Switch: slot 0");
    }
}

TEST_F(SwitchTest, ChosenInputMissingIsNotBuilt) {
    const WorldArea a = Area(2, 2);
    PacketSource* p1 = Source(FieldOf(a, [](uint64_t) { return 0.3f; }));
    auto* s = Add<Switch>();
    // Only the optional input gets a link, which lets the same setup serve both choices.
    ASSERT_TRUE(Link(p1, 0, s, 1));
    BuildContext ctx = Context(a);
    ASSERT_EQ(p1->Build(ctx), BUILD_DONE);
    // Input 0 is chosen and unlinked: not built, even though input 1 has a packet.
    EXPECT_EQ(s->Build(ctx), BUILD_NOT_BUILT);
    // The device must not fall back to the input that does have a packet, so its output slot stays
    // empty.
    EXPECT_FALSE(Output(s));
    // With the optional input chosen it passes that one.
    Param(*s, "Input choice")->value.b = 1;
    // Clears the results of the refused build. That also drops the packet p1 delivered, so p1 has
    // to be built again, ahead of s.
    ResetResults();
    ASSERT_EQ(BuildAll({p1, s}, ctx), BUILD_DONE);
    EXPECT_TRUE(Output(s));
}
