// Router: the port invariant after creation, load, copy and edit, the routed packet object,
// and the clamping of stored counts and choices.
#include <gtest/gtest.h>

#include "plugins/basic/devices/Router.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using RouterTest = WorldFixture;

// Ties the count parameter, the number of output ports and the upper limit of the choice together,
// with one input throughout, and accepts any packet type through an accepted-types value of 0.
// Tests put a count into the device by dialog, record or copy, call this check, and then look at
// the choice or the links, which have to survive the port change. In the delivery test the source
// is built before the router, so that its packet waits in the input slot.
void ExpectInvariant(MultiSwitch& r, int n) {
    EXPECT_EQ(Param(r, "Number of Outputs")->value.i, n);
    ASSERT_EQ(r.InputCount(), 1);
    ASSERT_EQ(r.OutputCount(), n);
    for (OutputPort* p : r.Outputs()) {
        EXPECT_EQ(p->style, PORT_STYLE_HIGHLIGHT);
        EXPECT_EQ(p->acceptedTypes, 0);
        EXPECT_STREQ(p->GetName(), "Primary Output");
    }
    EXPECT_EQ(r.Inputs()[0]->acceptedTypes, 0);
    EXPECT_EQ(Param(r, "Output Choice")->maximum.i, n - 1);
}

} // namespace

TEST_F(RouterTest, NewRouter) {
    MultiSwitch r;
    EXPECT_STREQ(r.GetTag(), "MSWC");
    EXPECT_STREQ(r.GetTypeName(), "Router");
    EXPECT_EQ(r.GetCategory(), 7);
    EXPECT_FALSE(r.SupportsPresets());
    ExpectInvariant(r, 2);
    EXPECT_STREQ(r.GetInputName(0), "Primary Input");
    EXPECT_EQ(Param(r, "Number of Outputs")->flags, PF_NO_PORT);
    // A single output is valid in the parameter and in a record, although the dialog raises its
    // own minimum to 2 for a router without links.
    EXPECT_EQ(Param(r, "Number of Outputs")->minimum.i, 1);
    EXPECT_EQ(Param(r, "Number of Outputs")->maximum.i, 16);
    EXPECT_STREQ(Param(r, "Output Choice")->GetText(), "Selects which output port should recieve the input data.");
}

TEST_F(RouterTest, DeliversTheInputObjectToTheChosenOutputOnly) {
    const WorldArea a = Area(3, 3);
    PacketSource* src = Source(BitmapOf(a, [](uint64_t i) { return rgb96_data_element{0.1f, 0.2f, 0.01f * i}; }));
    auto* r = Add<MultiSwitch>();
    // The count is set before the dialog and the choice inside it. Accepting the dialog has to
    // apply both: choice 2 is in range once there are 3 outputs, but not with the original 2.
    Param(*r, "Number of Outputs")->value.i = 3;
    ui.edit = [](Device* d) { Param(*d, "Output Choice")->value.i = 2; };
    ASSERT_TRUE(r->EditParameters());
    ExpectInvariant(*r, 3);
    ASSERT_TRUE(Link(src, 0, r, 0));
    BuildContext c = Context(a);
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    PacketRef arrived = results().doGetDevice(r).GetPacket(RESULT_SLOT_INPUT, 0);
    ASSERT_EQ(r->Build(c), BUILD_DONE);
    // The outputs that were not chosen hold no packet at all, so a device linked there finds its
    // input missing.
    EXPECT_FALSE(Output(r, 0));
    EXPECT_FALSE(Output(r, 1));
    EXPECT_EQ(Output(r, 2).Get(), arrived.Get());
    // The label is read from the same object that arrived, so whoever else holds that packet sees
    // this tag too.
    EXPECT_STREQ(Output(r, 2)->GetTag(), "Router: slot 2");

    // No input packet: not built.
    auto* lonely = Add<MultiSwitch>();
    EXPECT_EQ(lonely->Build(c), BUILD_NOT_BUILT);
}

// One router passes through a series of edits, and each step starts from the count and choice that
// the previous one left.
TEST_F(RouterTest, EditKeepsLinkedOutputsAndLowersTheChoice) {
    const WorldArea a = Area(2, 2);
    auto* r = Add<MultiSwitch>();
    ui.edit = [](Device* d) {
        Param(*d, "Number of Outputs")->value.i = 4;
        Param(*d, "Output Choice")->value.i = 3;
    };
    ASSERT_TRUE(r->EditParameters());
    ExpectInvariant(*r, 4);
    EXPECT_EQ(Param(*r, "Output Choice")->value.i, 3);

    // 4 -> 2 while the choice is 3: the choice becomes 1.
    ui.edit = [](Device* d) { Param(*d, "Number of Outputs")->value.i = 2; };
    ASSERT_TRUE(r->EditParameters());
    ExpectInvariant(*r, 2);
    EXPECT_EQ(Param(*r, "Output Choice")->value.i, 1);

    // With output 2 of 3 linked, the dialog cannot go below 3, and the link stays.
    ui.edit = [](Device* d) { Param(*d, "Number of Outputs")->value.i = 3; };
    ASSERT_TRUE(r->EditParameters());
    auto* consumer = Add<MultiSwitch>();
    // Output 2 is the third port, so the dialog minimum becomes 2 + 1 = 3.
    ASSERT_TRUE(Link(r, 2, consumer, 0));
    int minimumSeen = 0;
    ui.edit = [&](Device* d) {
        minimumSeen = Param(*d, "Number of Outputs")->minimum.i;
        // The callback writes past the minimum, as a plain assignment is not limited; the count is
        // corrected after the edit.
        Param(*d, "Number of Outputs")->value.i = 1;   // below the minimum: held at 3
    };
    ASSERT_TRUE(r->EditParameters());
    EXPECT_EQ(minimumSeen, 3);
    ExpectInvariant(*r, 3);
    // Checked from the consumer's side: its input must still point to the router's present port
    // object, which would fail if the ports had been recreated.
    EXPECT_EQ(consumer->Inputs()[0]->GetConnectedPort(), r->Outputs()[2]);
    // Nothing linked: the minimum is 2.
    auto* free = Add<MultiSwitch>();
    ui.edit = [&](Device* d) { minimumSeen = Param(*d, "Number of Outputs")->minimum.i; };
    ASSERT_TRUE(free->EditParameters());
    EXPECT_EQ(minimumSeen, 2);

    // A cancelled dialog changes nothing.
    ui.edit = [](Device* d) { Param(*d, "Number of Outputs")->value.i = 7; };
    // The queued answer makes the next dialog end in cancel, so EditParameters returns false and
    // the edit to 7 leaves the count at 3.
    ui.dialogAnswers.push_back({Tellurix::TX_IDCANCEL, true});
    EXPECT_FALSE(r->EditParameters());
    ExpectInvariant(*r, 3);
    (void)a;
}

// The maximum of the choice is raised by hand along with its value, because no edit runs on the
// stored device to derive it from the count.
TEST_F(RouterTest, LoadAndCopyRebuildPortsFromTheStoredCount) {
    MultiSwitch stored;
    Param(stored, "Number of Outputs")->value.i = 5;
    Param(stored, "Output Choice")->maximum.i = 4;
    Param(stored, "Output Choice")->value.i = 4;
    const std::string record = SaveRecord(stored);

    MultiSwitch loaded;
    ASSERT_TRUE(LoadRecord(loaded, record));
    ExpectInvariant(loaded, 5);
    EXPECT_EQ(Param(loaded, "Output Choice")->value.i, 4);   // kept, though the new device's range was 0..1

    MultiSwitch copy;
    copy.CopyFrom(&loaded);
    ExpectInvariant(copy, 5);
    EXPECT_EQ(Param(copy, "Output Choice")->value.i, 4);

    // A foreign record leaves the device as it was.
    EXPECT_FALSE(LoadRecord(copy, std::string("U_MC\x01", 5) + record.substr(5)));
    ExpectInvariant(copy, 5);
}

// The choice is limited against the corrected count, not the stored one: 40 and 30 give 16 outputs
// and choice 15, and a count of -3 gives one output, which leaves 0 as the sole choice. Negative
// choices rise to 0.
TEST_F(RouterTest, StoredCountAndChoiceOutsideTheirRangesAreClamped) {
    MultiSwitch proto;
    struct Case {
        int count, choice, ports, choiceAfter;
    } cases[] = {{40, 30, 16, 15}, {0, 0, 1, 0}, {-3, 7, 1, 0}, {3, 9, 3, 2}, {3, -2, 3, 0}};
    for (const Case& c : cases) {
        // The record of an older or damaged writer: values outside every range.
        Parameter* count = Param(proto, "Number of Outputs");
        Parameter* choice = Param(proto, "Output Choice");
        count->value.i = c.count;
        choice->value.i = c.choice;
        const std::string record = RecordOf(proto, "MSWC", 1);
        // A new router for each row, so no ports or limits carry over from the row before.
        MultiSwitch r;
        ASSERT_TRUE(LoadRecord(r, record)) << c.count;
        ExpectInvariant(r, c.ports);
        EXPECT_EQ(Param(r, "Output Choice")->value.i, c.choiceAfter) << c.count << " " << c.choice;
    }
}
