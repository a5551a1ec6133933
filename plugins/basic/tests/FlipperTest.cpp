// Flipper: both packet kinds, every flag combination, flipping twice, thin grids.
#include <gtest/gtest.h>

#include "plugins/basic/devices/Flipper.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using FlipperTest = WorldFixture;

// Both flags are written on each call, so a device reused for the next combination keeps nothing
// from the last one.
void SetFlags(Device& d, bool h, bool v) {
    Param(d, "Flip Horizontally")->value.b = h ? 1 : 0;
    Param(d, "Flip Vertically")->value.b = v ? 1 : 0;
}

} // namespace

TEST_F(FlipperTest, MirrorsHeightfieldsAndBitmaps) {
    // Cells run row by row, so cell i lies at x = i % 3, y = i / 3.
    const WorldArea a = Area(3, 2);
    // Cell values 0 1 2 / 3 4 5.
    PacketSource* hs = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i); }));
    // The offsets of 10 and 20 keep the three channels apart, so a channel that is swapped or left
    // unflipped shows up in the checks.
    PacketSource* bs = Source(BitmapOf(a, [](uint64_t i) {
        return rgb96_data_element{static_cast<float>(i), static_cast<float>(i) + 10, static_cast<float>(i) + 20};
    }));
    auto* hf = Add<Flipper>();
    auto* bf = Add<Flipper>();
    ASSERT_TRUE(Link(hs, 0, hf, 0));
    ASSERT_TRUE(Link(bs, 0, bf, 0));
    struct Row {
        bool h, v;
        // order[i] is the input cell expected at output cell i. With h alone, output cell 0 takes
        // input cell 2, the far end of the same row; with v alone it takes cell 3, the same column
        // in the other row.
        int order[6];
    } rows[] = {
        {false, false, {0, 1, 2, 3, 4, 5}},
        {true, false, {2, 1, 0, 5, 4, 3}},
        {false, true, {3, 4, 5, 0, 1, 2}},
        {true, true, {5, 4, 3, 2, 1, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "h " << r.h << " v " << r.v);
        SetFlags(*hf, r.h, r.v);
        SetFlags(*bf, r.h, r.v);
        ResetResults();
        BuildContext c = Context(a);
        ASSERT_EQ(BuildAll({hs, bs, hf, bf}, c), BUILD_DONE);
        HFieldRef h = CastToHField(Output(hf));
        BMPacketRef b = CastToBMPacket(Output(bf));
        ASSERT_TRUE(h && b);
        EXPECT_EQ(h->area, a);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(h->cells[i], static_cast<float>(r.order[i])) << i;
            EXPECT_EQ(b->cells[i].r, static_cast<float>(r.order[i])) << i;
            EXPECT_EQ(b->cells[i].g, static_cast<float>(r.order[i]) + 10) << i;
            EXPECT_EQ(b->cells[i].b, static_cast<float>(r.order[i]) + 20) << i;
        }
    }
}

TEST_F(FlipperTest, FlippingTwiceGivesBackTheInputAndThinGridsStay) {
    const WorldArea a = Area(17, 9);
    // 37 and 101 share no factor, so the first 101 values all differ and the pattern has no
    // symmetry. A flip both ways swaps cells 0 and 152, which hold 0 and 69.
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i * 37 % 101); }));
    auto* first = Add<Flipper>();
    auto* second = Add<Flipper>();
    SetFlags(*first, true, true);
    SetFlags(*second, true, true);
    ASSERT_TRUE(Link(src, 0, first, 0));
    ASSERT_TRUE(Link(first, 0, second, 0));
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({src, first, second}, c), BUILD_DONE);
    // Without this check a flipper that only copied its input would pass the next one.
    EXPECT_FALSE(SameCells(Output(first), src->packet));
    EXPECT_TRUE(SameCells(Output(second), src->packet));

    // With a width of 1 a horizontal flip maps the single column onto itself. The context still
    // has the 17 by 9 area, so the packet's grid differs from the context's here.
    PacketSource* column = Source(FieldOf(Area(1, 5), [](uint64_t i) { return static_cast<float>(i); }));
    auto* f = Add<Flipper>();
    SetFlags(*f, true, false);
    ASSERT_TRUE(Link(column, 0, f, 0));
    ASSERT_EQ(BuildAll({column, f}, c), BUILD_DONE);
    EXPECT_TRUE(SameCells(Output(f), column->packet));
}

TEST_F(FlipperTest, OnlyGridPacketsAreFlipped) {
    auto* f = Add<Flipper>();
    EXPECT_EQ(f->Inputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD | PACKET_BITMAP);
    EXPECT_FALSE(f->IsValid());
    EXPECT_FALSE(f->SupportsPresets());
    BuildContext c = Context(Area(2, 2));
    // An unlinked input counts as not built, not as a failure.
    EXPECT_EQ(f->Build(c), BUILD_NOT_BUILT);
}
