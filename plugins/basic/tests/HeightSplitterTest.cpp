// Height Splitter: the three clipping modes with their inclusive bands, the outputs that
// follow the band count through load, copy and edit, and the version-1 rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugins/basic/devices/HeightSplitter.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

struct HeightSplitterTest : WorldFixture {
    // Output i of a splitter with `bands` bands and `mode` over the values.
    std::vector<HFieldRef> Split(const std::vector<float>& values, int bands, int mode) {
        // A test may call this more than once, so the results of the previous splitter are cleared
        // first.
        ResetResults();
        // One cell per value in a single row, so cell i of every output answers for values[i].
        const WorldArea a = Area(static_cast<int>(values.size()), 1);
        PacketSource* src = Source(FieldOf(a, [&](uint64_t i) { return values[i]; }));
        auto* s = Add<HeightSplitter>();
        Param(*s, "Number of Bands")->value.i = bands;
        Param(*s, "Clipping Behavior")->value.i = mode;
        // Writing the count alone doesn't change the outputs; EditParameters makes them follow it.
        // It has to come before the outputs are counted and read.
        EXPECT_TRUE(s->EditParameters());
        EXPECT_EQ(s->OutputCount(), bands);
        EXPECT_TRUE(Link(src, 0, s, 0));
        BuildContext c = Context(a);
        EXPECT_EQ(BuildAll({src, s}, c), BUILD_DONE);
        std::vector<HFieldRef> out;
        for (int i = 0; i < bands; ++i) out.push_back(CastToHField(Output(s, i)));
        return out;
    }
};

} // namespace

TEST_F(HeightSplitterTest, IdentityAndRecord) {
    HeightSplitter s;
    EXPECT_STREQ(s.GetTag(), "HSPL");
    EXPECT_STREQ(s.GetTypeName(), "Height Splitter");
    EXPECT_EQ(s.GetCategory(), 4);
    EXPECT_TRUE(s.SupportsPresets());
    EXPECT_FALSE(s.HasMaskInput());
    EXPECT_EQ(s.InputCount(), 1);
    EXPECT_EQ(s.OutputCount(), 2);
    EXPECT_EQ(Param(s, "Number of Bands")->flags, PF_PORT_HIDDEN);
    EXPECT_EQ(SaveRecord(s).substr(0, 5), std::string("HSPL\x02", 5));
}

TEST_F(HeightSplitterTest, ReduceToZeroWithInclusiveBoundaries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 is the shared edge and is kept in both bands. 1.2 and -0.1 lie outside 0..1 and belong
    // to no band, so they become 0 in both outputs, and so does NaN.
    std::vector<HFieldRef> out = Split({0.3f, 0.5f, 1.2f, 0.8f, -0.1f, nan}, 2, SPLIT_REDUCE_TO_ZERO);
    ASSERT_TRUE(out[0] && out[1]);
    // Output 1 holds the lower band 0..0.5, output 0 the upper 0.5..1.
    const float lower[6] = {0.3f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float upper[6] = {0.0f, 0.5f, 0.0f, 0.8f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[1]->cells[i], lower[i]) << i;
        EXPECT_EQ(out[0]->cells[i], upper[i]) << i;
    }
    EXPECT_STREQ(out[1]->GetTag(), "Height Splitter: slot 1");
}

TEST_F(HeightSplitterTest, CoverageBandsCoverEveryValueAndMaintainClamps) {
    std::vector<float> values;
    // With four bands the inner edges are 0.25, 0.5 and 0.75, reached at i = 10, 20 and 30. These
    // quotients are exact in floating point, so the values fall right on the edges.
    for (int i = 0; i <= 40; ++i) values.push_back(i / 40.0f);
    std::vector<HFieldRef> masks = Split(values, 4, SPLIT_COVERAGE);
    for (size_t i = 0; i < values.size(); ++i) {
        int covered = 0;
        for (const HFieldRef& m : masks) {
            ASSERT_TRUE(m->cells[i] == 0.0f || m->cells[i] == 1.0f);
            covered += m->cells[i] == 1.0f;
        }
        // A value on an inner edge is counted by the bands on both sides. 0 and 1 are edges too,
        // but only one band touches each of them.
        const bool boundary = i % 10 == 0 && i != 0 && i != 40;
        EXPECT_EQ(covered, boundary ? 2 : 1) << values[i];
    }
    EXPECT_EQ(masks[3]->cells[0], 1.0f);    // 0 in the lowest band, the last output
    EXPECT_EQ(masks[0]->cells[40], 1.0f);   // 1 in the highest, output 0

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Bands run from the top down: output 0 covers 2/3 to 1, output 1 the middle and output 2
    // covers 0 to 1/3. Values outside a band move to its nearer edge, so 0.5 becomes 1/3 in output
    // 2 and 0.1 becomes 2/3 in output 0.
    std::vector<HFieldRef> kept = Split({0.1f, 0.5f, 0.9f, nan}, 3, SPLIT_MAINTAIN_HEIGHT);
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(kept[2]->cells[0], 0.1f);
    EXPECT_EQ(kept[2]->cells[1], third);
    EXPECT_EQ(kept[2]->cells[2], third);
    EXPECT_EQ(kept[0]->cells[0], third + third);
    EXPECT_EQ(kept[0]->cells[2], 0.9f);
    EXPECT_EQ(kept[1]->cells[1], 0.5f);
    // NaN passes through in this mode, whereas reducing to zero turns it into 0.
    for (const HFieldRef& k : kept) EXPECT_TRUE(std::isnan(k->cells[3]));
}

TEST_F(HeightSplitterTest, OutputsFollowTheBandCount) {
    auto* s = Add<HeightSplitter>();
    ui.edit = [](Device* d) { Param(*d, "Number of Bands")->value.i = 4; };
    ASSERT_TRUE(s->EditParameters());
    ASSERT_EQ(s->OutputCount(), 4);
    // With output 3 linked the dialog refuses fewer than 4 bands, and the link stays.
    auto* consumer = Add<HeightSplitter>();
    ASSERT_TRUE(Link(s, 3, consumer, 0));
    int minimumSeen = 0;
    ui.edit = [&](Device* d) {
        // Read while the dialog is open, when the minimum has already been raised to the highest
        // linked output plus one, 3 + 1 = 4. The 2 entered on the next line is then held to 4.
        minimumSeen = Param(*d, "Number of Bands")->minimum.i;
        Param(*d, "Number of Bands")->value.i = 2;
    };
    ASSERT_TRUE(s->EditParameters());
    EXPECT_EQ(minimumSeen, 4);
    EXPECT_EQ(s->OutputCount(), 4);
    EXPECT_EQ(consumer->Inputs()[0]->GetConnectedPort(), s->Outputs()[3]);
    ui.edit = [](Device* d) { Param(*d, "Number of Bands")->value.i = 6; };
    ASSERT_TRUE(s->EditParameters());
    EXPECT_EQ(s->OutputCount(), 6);
    // The same port object must survive the growth to six outputs: existing ports stay and new
    // ones are added after them, which keeps the link intact.
    EXPECT_EQ(consumer->Inputs()[0]->GetConnectedPort(), s->Outputs()[3]);

    // Load and copy build the stored count; a count past 12 gives 12 outputs.
    HeightSplitter loaded;
    ASSERT_TRUE(LoadRecord(loaded, SaveRecord(*s)));
    EXPECT_EQ(loaded.OutputCount(), 6);
    HeightSplitter copy;
    copy.CopyFrom(s);
    EXPECT_EQ(copy.OutputCount(), 6);
    EXPECT_EQ(Param(copy, "Number of Bands")->value.i, 6);
    // Set without EditParameters, so only the record carries 50. Loading must correct both the
    // parameter and the outputs to 12.
    Param(loaded, "Number of Bands")->value.i = 50;
    HeightSplitter big;
    ASSERT_TRUE(LoadRecord(big, RecordOf(loaded, "HSPL", 2)));
    EXPECT_EQ(big.OutputCount(), 12);
    EXPECT_EQ(Param(big, "Number of Bands")->value.i, 12);
}

TEST_F(HeightSplitterTest, VersionOneRecordsKnowNoCoverageBands) {
    HeightSplitter s;
    Param(s, "Clipping Behavior")->value.i = SPLIT_COVERAGE;
    HeightSplitter old, current;
    // The same settings are stored under both version numbers, so the different results come from
    // the version alone. Under version 1 the coverage mode is replaced by reducing to zero, while
    // the maintain mode below is kept.
    ASSERT_TRUE(LoadRecord(old, RecordOf(s, "HSPL", 1)));
    EXPECT_EQ(Param(old, "Clipping Behavior")->value.i, SPLIT_REDUCE_TO_ZERO);
    ASSERT_TRUE(LoadRecord(current, RecordOf(s, "HSPL", 2)));
    EXPECT_EQ(Param(current, "Clipping Behavior")->value.i, SPLIT_COVERAGE);
    Param(s, "Clipping Behavior")->value.i = SPLIT_MAINTAIN_HEIGHT;
    ASSERT_TRUE(LoadRecord(old, RecordOf(s, "HSPL", 1)));
    EXPECT_EQ(Param(old, "Clipping Behavior")->value.i, SPLIT_MAINTAIN_HEIGHT);
    // A foreign tag: false, nothing changed.
    EXPECT_FALSE(LoadRecord(old, RecordOf(s, "IVRT", 1)));
    EXPECT_EQ(old.OutputCount(), 2);
}
