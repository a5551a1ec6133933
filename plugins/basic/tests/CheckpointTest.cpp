// Checkpoint: packets passed through, output kinds that follow the links, the port count in
// the dialog, copies and records (with counts outside the range).
#include <gtest/gtest.h>

#include "plugins/basic/devices/Checkpoint.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using CheckpointTest = WorldFixture;

// Gives a 2 x 2 field whose four cells all hold v; the cell index handed to the lambda is ignored.
HFieldRef Flat(float v) { return FieldOf(Area(2, 2), [v](uint64_t) { return v; }); }

} // namespace

// Inputs and outputs are paired by index. Input 1 is left unlinked on purpose: if the device
// matched packets by link order, the bitmap of b would turn up at output 1 instead of output 2.
TEST_F(CheckpointTest, PassesEachInputToItsOutput) {
    auto* d = Add<CheckPoint>();
    ASSERT_EQ(d->InputCount(), 3);
    ASSERT_EQ(d->OutputCount(), 3);
    EXPECT_EQ(Param(*d, "Number of Ports")->flags, PF_NO_PORT);
    PacketSource* a = Source(Flat(0.25f));
    PacketSource* b = Source(BitmapOf(Area(2, 2), [](uint64_t) { return rgb96_data_element{0.1f, 0.2f, 0.3f}; }));
    ASSERT_TRUE(Link(a, 0, d, 0));
    ASSERT_TRUE(Link(b, 0, d, 2));
    BuildContext c = Context(Area(2, 2));
    ASSERT_EQ(BuildAll({a, b, d}, c), BUILD_DONE);
    EXPECT_TRUE(SameCells(Output(d, 0), a->packet));
    EXPECT_FALSE(Output(d, 1));
    EXPECT_TRUE(SameCells(Output(d, 2), b->packet));

    // Nothing linked: built, with empty outputs.
    auto* empty = Add<CheckPoint>();
    // A missing input is no error for this device: the build still counts as done and the output
    // stays without a packet.
    EXPECT_EQ(empty->Build(c), BUILD_DONE);
    EXPECT_FALSE(Output(empty, 0));
}

TEST_F(CheckpointTest, OutputKindsFollowTheInputs) {
    auto* d = Add<CheckPoint>();
    // Only links are checked here and nothing is built, so a bitmap packet without cells is
    // enough; the kind is passed to the source explicitly.
    PacketSource* bitmaps = Source(BMPacket::Create(), PACKET_BITMAP);
    EXPECT_EQ(d->Outputs()[2]->acceptedTypes, 0);
    ASSERT_TRUE(Link(bitmaps, 0, d, 2));
    EXPECT_EQ(d->Outputs()[2]->acceptedTypes, PACKET_BITMAP);
    EXPECT_EQ(d->Outputs()[0]->acceptedTypes, 0);
    // An output gives up its kind as soon as its input is unlinked and goes back to 0, the same as
    // before the first link.
    world().Disconnect(d->Inputs()[2], nullptr);
    EXPECT_EQ(d->Outputs()[2]->acceptedTypes, 0);
}

TEST_F(CheckpointTest, DialogResizesAtTheEndAndKeepsLinkedInputs) {
    auto* d = Add<CheckPoint>();
    PacketSource* s0 = Source(Flat(0.0f));
    PacketSource* s1 = Source(Flat(0.1f));
    ASSERT_TRUE(Link(s0, 0, d, 0));
    ASSERT_TRUE(Link(s1, 0, d, 2));
    int asked = 0;
    // Stands in for the user typing a port count. It captures asked by reference, so each later
    // assignment to asked changes what the next dialog enters.
    ui.edit = [&](Device* dev) {
        Param(*dev, "Number of Ports")->value.i = asked;
    };
    asked = 5;
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(d->InputCount(), 5);
    EXPECT_EQ(d->OutputCount(), 5);
    EXPECT_EQ(d->Inputs()[0]->GetConnectedDevice(), s0);
    EXPECT_EQ(d->Inputs()[2]->GetConnectedDevice(), s1);
    // The two new pairs are added behind the old ones, as indices 3 and 4, so the links at 0 and 2
    // stay where they were.
    EXPECT_FALSE(d->Inputs()[4]->GetConnectedPort());

    // Inputs 0 and 4 linked: nothing below 5 is offered or accepted.
    PacketSource* s4 = Source(Flat(0.4f));
    ASSERT_TRUE(Link(s4, 0, d, 4));
    asked = 2;
    d->EditParameters();
    // The lower limit is the highest linked index plus one, here 4 + 1 = 5. Inputs 1 to 3 are free
    // but do not count, and the 2 that was asked for ends up as 5 in the parameter too.
    EXPECT_EQ(Param(*d, "Number of Ports")->minimum.i, 5);
    EXPECT_EQ(d->InputCount(), 5);
    EXPECT_EQ(Param(*d, "Number of Ports")->value.i, 5);

    // Lowering removes pairs from the end.
    world().Disconnect(d->Inputs()[4], nullptr);
    asked = 3;
    EXPECT_TRUE(d->EditParameters());
    // With input 4 free again the highest linked index is 2, so the limit falls to 3 and the
    // requested 3 is just allowed.
    EXPECT_EQ(Param(*d, "Number of Ports")->minimum.i, 3);
    EXPECT_EQ(d->InputCount(), 3);
    EXPECT_EQ(d->OutputCount(), 3);
    EXPECT_EQ(d->Inputs()[2]->GetConnectedDevice(), s1);

    // A cancelled dialog keeps the ports.
    asked = 7;
    ui.dialogAnswers.push_back({Tellurix::TX_IDCANCEL, true});
    EXPECT_FALSE(d->EditParameters());
    EXPECT_EQ(d->InputCount(), 3);
    EXPECT_EQ(Param(*d, "Number of Ports")->value.i, 3);
}

TEST_F(CheckpointTest, CopiesHaveFreshPortsAndRecordsRebuildThem) {
    auto* d = Add<CheckPoint>();
    Param(*d, "Number of Ports")->value.i = 7;
    // The parameter is written without the dialog, so the ports are resized by hand to agree with
    // it.
    d->ResizePorts(7, 7, 0);
    PacketSource* s = Source(Flat(0.0f));
    ASSERT_TRUE(Link(s, 0, d, 1));
    CheckPoint copy;
    copy.CopyFrom(d);
    EXPECT_EQ(copy.InputCount(), 7);
    EXPECT_EQ(copy.OutputCount(), 7);
    // A copy takes over the port count but no links, although input 1 of the original is linked.
    for (Port* p : copy.Inputs()) EXPECT_FALSE(p->GetConnectedPort());

    std::string record = SaveRecord(*d);
    EXPECT_EQ(record.substr(0, 5), std::string("CHKP\x02", 5));
    CheckPoint loaded;
    ASSERT_TRUE(LoadRecord(loaded, record));
    EXPECT_EQ(loaded.InputCount(), 7);
    EXPECT_EQ(loaded.OutputCount(), 7);

    // Counts outside 1..32 in a record are clamped before any port is made.
    for (auto [stored, ports] : {std::pair{100000, 32}, std::pair{0, 1}, std::pair{-5, 1}, std::pair{32, 32}}) {
        CheckPoint source;
        // Puts a number into the record that the dialog would not give. On loading, 100000 becomes
        // 32, 0 and -5 become 1, and 32 stays; the parameter is corrected together with the ports,
        // so the two cannot disagree afterwards.
        Param(source, "Number of Ports")->value.i = stored;
        CheckPoint target;
        ASSERT_TRUE(LoadRecord(target, SaveRecord(source)));
        EXPECT_EQ(target.InputCount(), ports) << stored;
        EXPECT_EQ(target.OutputCount(), ports) << stored;
        EXPECT_EQ(Param(target, "Number of Ports")->value.i, ports) << stored;
    }
}
