// Route Picker: the port invariant after creation, load, copy and edit, the picked packet
// object, and the clamping of stored counts and choices.
#include <gtest/gtest.h>

#include "plugins/basic/devices/RoutePicker.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using RoutePickerTest = WorldFixture;

// Holds three things together: the count parameter, the number of input ports and the upper limit
// of the zero-based choice, which is the count minus 1. The tests change the count by dialog,
// record or copy and then call this check, before any link or build that relies on the new ports.
// Dialog edits are simulated by ui.edit, which EditParameters runs on the device. The fatal checks
// on the port counts come before the indexing, but they leave just this helper, so the calling
// test goes on.
void ExpectInvariant(MultiChooser& r, int n) {
    EXPECT_EQ(Param(r, "Number of Inputs")->value.i, n);
    ASSERT_EQ(r.InputCount(), n);
    ASSERT_EQ(r.OutputCount(), 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(r.Inputs()[static_cast<size_t>(i)]->style, PORT_STYLE_HIGHLIGHT);
        EXPECT_EQ(r.Inputs()[static_cast<size_t>(i)]->acceptedTypes, 0);
        EXPECT_STREQ(r.GetInputName(i), "Choice Input");
    }
    EXPECT_EQ(Param(r, "Input Choice")->maximum.i, n - 1);
}

} // namespace

TEST_F(RoutePickerTest, NewPickerAndEdits) {
    auto* r = Add<MultiChooser>();
    EXPECT_STREQ(r->GetTag(), "U_MC");
    EXPECT_STREQ(r->GetTypeName(), "Route Picker");
    EXPECT_EQ(r->GetCategory(), 7);
    EXPECT_FALSE(r->SupportsPresets());
    ExpectInvariant(*r, 2);
    EXPECT_STREQ(r->GetOutputName(0), "Primary Output");

    // Changing the value alone adds no ports; they follow once EditParameters accepts the edit.
    ui.edit = [](Device* d) { Param(*d, "Number of Inputs")->value.i = 5; };
    ASSERT_TRUE(r->EditParameters());
    ExpectInvariant(*r, 5);

    // Input 3 linked: the dialog's minimum is 4, and lowering the count keeps the link.
    const WorldArea a = Area(2, 2);
    PacketSource* src = Source(FieldOf(a, [](uint64_t) { return 0.5f; }));
    ASSERT_TRUE(Link(src, 0, r, 3));
    int minimumSeen = 0;
    // The minimum is read inside the callback because the dialog's limit depends on the links at
    // that moment: input 3 is the fourth port, so 4 inputs must remain. Choice 4 is one past the
    // end for 4 inputs and comes back as 3.
    ui.edit = [&](Device* d) {
        minimumSeen = Param(*d, "Number of Inputs")->minimum.i;
        Param(*d, "Number of Inputs")->value.i = 4;
        Param(*d, "Input Choice")->value.i = 4;
    };
    ASSERT_TRUE(r->EditParameters());
    EXPECT_EQ(minimumSeen, 4);
    ExpectInvariant(*r, 4);
    EXPECT_EQ(Param(*r, "Input Choice")->value.i, 3);
    EXPECT_EQ(r->Inputs()[3]->GetConnectedPort(), src->Outputs()[0]);
}

// The two sources give different packet types, a height field on input 0 and a bitmap on input 2,
// so the type of the output also tells which input was picked. Input 1 stays unlinked for the last
// case.
TEST_F(RoutePickerTest, PassesThePickedPacketObject) {
    const WorldArea a = Area(3, 2);
    PacketSource* s0 = Source(FieldOf(a, [](uint64_t) { return 0.1f; }));
    PacketSource* s2 = Source(BitmapOf(a, [](uint64_t) { return rgb96_data_element{0.3f, 0.6f, 0.9f}; }));
    auto* r = Add<MultiChooser>();
    Param(*r, "Number of Inputs")->value.i = 3;
    // Must precede the links, since a new picker has two inputs and input 2 does not exist until
    // the ports are rebuilt.
    ASSERT_TRUE(r->EditParameters());   // OK with no edit: ports follow the count
    ExpectInvariant(*r, 3);
    ASSERT_TRUE(Link(s0, 0, r, 0));
    ASSERT_TRUE(Link(s2, 0, r, 2));
    Param(*r, "Input Choice")->value.i = 2;
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({s0, s2}, c), BUILD_DONE);
    PacketRef arrived = results().doGetDevice(r).GetPacket(RESULT_SLOT_INPUT, 2);
    ASSERT_EQ(r->Build(c), BUILD_DONE);
    // Equal pointers mean that the packet is handed on and not copied, so a later device shares it
    // with the source.
    EXPECT_EQ(Output(r).Get(), arrived.Get());
    EXPECT_EQ(Output(r)->GetType(), PACKET_BITMAP);

    // An unlinked choice: not built.
    ResetResults();
    // Inputs 0 and 2 receive packets again here, so the result shows that an empty choice does not
    // fall back to a filled input.
    Param(*r, "Input Choice")->value.i = 1;
    ASSERT_EQ(BuildAll({s0, s2}, c), BUILD_DONE);
    EXPECT_EQ(r->Build(c), BUILD_NOT_BUILT);
}

// The stored device gets its values directly, with no edit run on it, so the seven ports of the
// loaded one must come from the count in the record.
TEST_F(RoutePickerTest, LoadBuildsTheStoredInputsBeforeLinksAndClampsDamage) {
    MultiChooser stored;
    Param(stored, "Number of Inputs")->value.i = 7;
    Param(stored, "Input Choice")->maximum.i = 6;
    Param(stored, "Input Choice")->value.i = 6;
    MultiChooser loaded;
    ASSERT_TRUE(LoadRecord(loaded, SaveRecord(stored)));
    ExpectInvariant(loaded, 7);
    EXPECT_EQ(Param(loaded, "Input Choice")->value.i, 6);

    // The copy keeps its own ports and adds or removes inputs at the end.
    auto* copy = Add<MultiChooser>();
    const WorldArea a = Area(2, 2);
    PacketSource* src = Source(FieldOf(a, [](uint64_t) { return 0.5f; }));
    // Linked before the copy, on a port the new picker already has: growing from 2 to 7 inputs
    // must leave that port and its link in place.
    ASSERT_TRUE(Link(src, 0, copy, 1));
    copy->CopyFrom(&loaded);
    ExpectInvariant(*copy, 7);
    EXPECT_EQ(copy->Inputs()[1]->GetConnectedPort(), src->Outputs()[0]);

    // The count is limited to 1..16 first and the choice then to 0..count - 1: 99 and 50 become 16
    // and 15, while 0 and 3 become 1 and 0.
    struct Case {
        int count, choice, ports, choiceAfter;
    } cases[] = {{99, 50, 16, 15}, {0, 3, 1, 0}, {4, 12, 4, 3}};
    for (const Case& c : cases) {
        Param(stored, "Number of Inputs")->value.i = c.count;
        Param(stored, "Input Choice")->value.i = c.choice;
        MultiChooser r;
        ASSERT_TRUE(LoadRecord(r, RecordOf(stored, "U_MC", 1)));
        ExpectInvariant(r, c.ports);
        EXPECT_EQ(Param(r, "Input Choice")->value.i, c.choiceAfter);
    }
}
