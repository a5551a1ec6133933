// Height Chooser: the port rule, the guided blend with its gain, the masks (the terrain
// packets themselves for heightfields), bitmaps, guides outside 0..1, failures, threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/device/DeviceBuild.h"
#include "plugins/basic/devices/HeightChooser.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

struct HeightChooserTest : WorldFixture {
    // A chooser with n terrains linked from sources, the guide from `guide`.
    HeightCombiner* Chooser(int n, float contrast, PacketRef guide, const std::vector<PacketRef>& terrains) {
        auto* h = Add<HeightCombiner>();
        Param(*h, "Number of Inputs")->value.i = n;
        Param(*h, "Transition Contrast")->value.f = contrast;
        // The rule has to run after the count is set and before anything is linked, because it
        // gives the chooser its terrain inputs and mask outputs.
        h->ApplyPortRule();
        EXPECT_TRUE(Link(Source(guide), 0, h, 0));
        // Input 0 is the guide, so terrain q goes to input q + 1. A list shorter than n leaves the
        // last inputs unlinked.
        for (size_t q = 0; q < terrains.size(); ++q)
            EXPECT_TRUE(Link(Source(terrains[q]), 0, h, static_cast<int>(q) + 1));
        return h;
    }
    // Builds every source, then the chooser.
    int BuildChooser(HeightCombiner* h, BuildContext& c) {
        // An unlinked port has no device and is skipped, so this also works for choosers with
        // missing inputs. The sources' own return codes are dropped; a test sees only the
        // chooser's result.
        for (Port* p : h->Inputs())
            if (Device* d = p->GetConnectedDevice()) d->Build(c);
        return h->Build(c);
    }
};

// With a terrain that is the same everywhere, the blended value in a cell depends on the guide
// alone.
HFieldRef Constant(const WorldArea& a, float v) { return FieldOf(a, [v](uint64_t) { return v; }); }

std::vector<std::string> InputNames(const Device& d) {
    std::vector<std::string> names;
    for (int i = 0; i < d.InputCount(); ++i) names.push_back(d.GetInputName(i));
    return names;
}
std::vector<std::string> OutputNames(const Device& d) {
    std::vector<std::string> names;
    for (int i = 0; i < d.OutputCount(); ++i) names.push_back(d.GetOutputName(i));
    return names;
}

} // namespace

TEST_F(HeightChooserTest, PortRuleNamesKindsAndOptionalMasks) {
    auto* h = Add<HeightCombiner>();
    EXPECT_STREQ(h->GetTag(), "HCMB");
    EXPECT_STREQ(h->GetTypeName(), "Height Chooser");
    EXPECT_EQ(h->GetCategory(), 3);
    EXPECT_FALSE(h->SupportsPresets());
    EXPECT_FALSE(h->HasMaskInput());
    using V = std::vector<std::string>;
    // The starting count is three terrains: the guide plus three inputs, and the primary output
    // plus one mask per terrain. The first and last terrains have fixed names, and only those
    // between are numbered, from 1.
    EXPECT_EQ(InputNames(*h), (V{"Guide Input", "Lowest Values", "Middle 1 Values", "Highest Values"}));
    EXPECT_EQ(OutputNames(*h), (V{"Primary Output", "Mask from Lowest", "Mask from 1", "Mask from Highest"}));

    // ui.edit plays the user's part while the dialog is open. The ports are expected to follow the
    // new count by the time EditParameters returns, with no separate call to the rule.
    ui.edit = [](Device* d) { Param(*d, "Number of Inputs")->value.i = 5; };
    ASSERT_TRUE(h->EditParameters());
    EXPECT_EQ(InputNames(*h), (V{"Guide Input", "Lowest Values", "Middle 1 Values", "Middle 2 Values", "Middle 3 Values",
                                 "Highest Values"}));
    EXPECT_EQ(OutputNames(*h), (V{"Primary Output", "Mask from Lowest", "Mask from 1", "Mask from 2", "Mask from 3",
                                  "Mask from Highest"}));
    EXPECT_EQ(h->Inputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    // Input j and output j belong to the same terrain. A terrain may be either kind of packet, but
    // its mask is a heightfield in both cases.
    for (int j = 1; j <= 5; ++j) {
        EXPECT_EQ(h->Inputs()[static_cast<size_t>(j)]->acceptedTypes, PACKET_HEIGHTFIELD | PACKET_BITMAP);
        EXPECT_EQ(h->Outputs()[static_cast<size_t>(j)]->style, PORT_STYLE_HIGHLIGHT);
        EXPECT_EQ(h->Outputs()[static_cast<size_t>(j)]->acceptedTypes, PACKET_HEIGHTFIELD);
    }
    EXPECT_EQ(h->Outputs()[0]->style, PORT_STYLE_NORMAL);

    // Loading and copying apply the rule; a stored count beyond 16 gives 16 terrains.
    HeightCombiner loaded;
    ASSERT_TRUE(LoadRecord(loaded, SaveRecord(*h)));
    EXPECT_EQ(loaded.InputCount(), 6);
    EXPECT_EQ(OutputNames(loaded), OutputNames(*h));
    HeightCombiner copy;
    copy.CopyFrom(h);
    EXPECT_EQ(InputNames(copy), InputNames(*h));
    // The value is written straight into the parameter without applying the rule, so this device
    // keeps its five terrain inputs and only the record made from it carries 40.
    Param(*h, "Number of Inputs")->value.i = 40;
    HeightCombiner big;
    ASSERT_TRUE(LoadRecord(big, RecordOf(*h, "HCMB", 1)));
    // The parameter itself is brought down to 16, not just the ports, so the stored count and the
    // ports agree. Each side then has 17 ports, with the guide or the primary output in front.
    // Input 1 is the lowest terrain, so input j is Middle j - 1 and input 15 is Middle 14.
    EXPECT_EQ(Param(big, "Number of Inputs")->value.i, 16);
    EXPECT_EQ(big.InputCount(), 17);
    EXPECT_EQ(big.OutputCount(), 17);
    EXPECT_STREQ(big.GetInputName(15), "Middle 14 Values");
}

TEST_F(HeightChooserTest, LinearBlendOfTwoWithMasks) {
    const WorldArea a = Area(5, 1);
    const float g[5] = {0.0f, 0.25f, 0.5f, 0.8f, 1.0f};
    HFieldRef low = FieldOf(a, [](uint64_t i) { return 0.1f * static_cast<float>(i); });
    HFieldRef high = Constant(a, 0.9f);
    // The expected values use a copy taken before the build, so they don't depend on what the
    // terrain packet holds afterwards.
    std::vector<float> lowCells(low->cells, low->cells + 5);
    auto* h = Chooser(2, 0.0f, FieldOf(a, [&](uint64_t i) { return g[i]; }), {low, high});
    BuildContext c = Context(a);
    ASSERT_EQ(BuildChooser(h, c), BUILD_DONE);
    HFieldRef out = CastToHField(Output(h, 0));
    HFieldRef m1 = CastToHField(Output(h, 1));
    HFieldRef m2 = CastToHField(Output(h, 2));
    ASSERT_TRUE(out && m1 && m2);
    for (int i = 0; i < 5; ++i) {
        // At i = 1 the low terrain is 0.1 and the guide 0.25, so the result is 0.1 + 0.8 * 0.25 =
        // 0.3. At contrast 0 the guide is the blend weight itself, and the masks hold the two
        // weights, 0.75 and 0.25 in that cell.
        EXPECT_NEAR(out->cells[i], lowCells[i] + (0.9f - lowCells[i]) * g[i], 1e-6f) << i;
        EXPECT_NEAR(m1->cells[i], 1.0f - g[i], 1e-6f) << i;
        EXPECT_NEAR(m2->cells[i], g[i], 1e-6f) << i;
    }
    EXPECT_STREQ(out->GetTag(), "Height Chooser: slot 0");
    EXPECT_STREQ(m2->GetTag(), "Height Chooser: slot 2");
}

TEST_F(HeightChooserTest, GuidePicksTerrainsExactlyAndContrastSharpens) {
    const WorldArea a = Area(4, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // g = 0.5 of three: terrain 2 exactly; g = 1: terrain 3 alone; outside 0..1 and NaN held
    // to the ends (NaN as 1).
    const float g[4] = {0.5f, 1.0f, -3.0f, nan};
    auto* h = Chooser(3, 0.5f, FieldOf(a, [&](uint64_t i) { return g[i]; }),
                      {Constant(a, 0.2f), Constant(a, 0.3333f), Constant(a, 0.8f)});
    BuildContext c = Context(a);
    ASSERT_EQ(BuildChooser(h, c), BUILD_DONE);
    HFieldRef out = CastToHField(Output(h, 0));
    ASSERT_TRUE(out);
    const float expected[4] = {0.3333f, 0.8f, 0.2f, 0.8f};
    // One row per cell, one column per terrain. Each row has a single 1, because every guide value
    // here ends up exactly on one terrain.
    const float masks[4][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        // Compared exactly: a guide value that lands on a terrain must return that terrain's
        // number, not a blend that is off by a rounding error.
        EXPECT_EQ(out->cells[i], expected[i]) << i;
        for (int q = 0; q < 3; ++q) EXPECT_EQ(CastToHField(Output(h, q + 1))->cells[i], masks[i][q]) << i << " " << q;
    }

    // Contrast 0.9: k = ln(0.05) / ln(0.5); a quarter of the way gives a small step, three
    // quarters a large one; contrast 0 stays linear.
    const float k = ChooserExponent(0.9f);
    EXPECT_NEAR(k, std::log(0.05) / std::log(0.5), 1e-5);
    EXPECT_EQ(ChooserExponent(0.0f), 1.0f);
    EXPECT_NEAR(ChooserGain(0.25f, k), std::pow(0.5f, k) / 2.0f, 1e-6f);
    EXPECT_LT(ChooserGain(0.25f, k), 0.03f);
    EXPECT_GT(ChooserGain(0.75f, k), 0.97f);
    EXPECT_FLOAT_EQ(ChooserGain(0.5f, k), 0.5f);
    for (float t : {0.0f, 0.1f, 0.4f, 0.6f, 1.0f}) EXPECT_NEAR(ChooserGain(t, 1.0f), t, 1e-6f);
    // A contrast past its range (a damaged record) is held to 0.999.
    EXPECT_TRUE(std::isfinite(ChooserExponent(1.0f)));
    EXPECT_EQ(ChooserExponent(1.0f), ChooserExponent(0.999f));
}

TEST_F(HeightChooserTest, HeightfieldMasksAreTheTerrainPacketsBitmapsGetNewOnes) {
    const WorldArea a = Area(3, 3);
    // Dividing by 8 spreads the nine cells evenly over 0..1 with both ends included. Each call
    // makes a new packet, so the two choosers don't share a guide.
    auto guide = [&] { return FieldOf(a, [](uint64_t i) { return static_cast<float>(i) / 8.0f; }); };
    auto* hf = Chooser(2, 0.3f, guide(), {Constant(a, 0.1f), Constant(a, 0.6f)});
    auto* bm = Chooser(2, 0.3f, guide(),
                       {BitmapOf(a, [](uint64_t) { return rgb96_data_element{0.0f, 0.5f, 1.0f}; }),
                        BitmapOf(a, [](uint64_t) { return rgb96_data_element{1.0f, 0.5f, 0.0f}; })});
    BuildContext c = Context(a);
    // Only the sources are built here, so the terrain packets can be picked up from the chooser's
    // input slots before it runs. BuildChooser would run both steps in one go.
    for (Port* p : hf->Inputs()) p->GetConnectedDevice()->Build(c);
    PacketRef terrain1 = results().doGetDevice(hf).GetPacket(RESULT_SLOT_INPUT, 1);
    PacketRef terrain2 = results().doGetDevice(hf).GetPacket(RESULT_SLOT_INPUT, 2);
    ASSERT_EQ(hf->Build(c), BUILD_DONE);
    // The terrains are shared with their sources: the masks are copies, the terrains intact.
    EXPECT_NE(Output(hf, 1).Get(), terrain1.Get());
    EXPECT_NE(Output(hf, 2).Get(), terrain2.Get());
    // The source must still hold the very packet it handed out. The condition only avoids a lookup
    // when no terrain packet arrived.
    EXPECT_EQ(Output(terrain1.Get() ? hf->Inputs()[1]->GetConnectedDevice() : nullptr, 0).Get(), terrain1.Get());

    // Red goes from 0 to 1 between the two terrains, green is 0.5 in both and blue goes from 1 to
    // 0. The result therefore has the blend weight h in red, a constant in green and 1 - h in
    // blue.
    ASSERT_EQ(BuildChooser(bm, c), BUILD_DONE);
    BMPacketRef result = CastToBMPacket(Output(bm, 0));
    ASSERT_TRUE(result);
    HFieldRef m1 = CastToHField(Output(bm, 1));
    HFieldRef m2 = CastToHField(Output(bm, 2));
    ASSERT_TRUE(m1 && m2);
    const float k = ChooserExponent(0.3f);
    for (int i = 0; i < 9; ++i) {
        // With two terrains there is a single span, so the guide value goes straight into the
        // gain, and the second mask must equal the outcome.
        const float h = ChooserGain(static_cast<float>(i) / 8.0f, k);
        EXPECT_NEAR(result->cells[i].r, h, 1e-6f) << i;
        EXPECT_NEAR(result->cells[i].g, 0.5f, 1e-6f) << i;
        EXPECT_NEAR(result->cells[i].b, 1.0f - h, 1e-6f) << i;
        EXPECT_NEAR(m1->cells[i] + m2->cells[i], 1.0f, 1e-6f) << i;
        EXPECT_NEAR(m2->cells[i], h, 1e-6f) << i;
    }
}

TEST_F(HeightChooserTest, MissingMixedOrMismatchedInputs) {
    const WorldArea a = Area(4, 4);
    BuildContext c = Context(a);
    // A terrain input without a packet.
    auto* missing = Add<HeightCombiner>();
    // Two terrains are asked for but only input 1 is linked, so input 2 has nothing to read. The
    // build then ends as not built, without counting as a failure.
    Param(*missing, "Number of Inputs")->value.i = 2;
    missing->ApplyPortRule();
    ASSERT_TRUE(Link(Source(Constant(a, 0.5f)), 0, missing, 0));
    ASSERT_TRUE(Link(Source(Constant(a, 0.5f)), 0, missing, 1));
    EXPECT_EQ(BuildChooser(missing, c), BUILD_NOT_BUILT);
    // No guide.
    auto* noGuide = Add<HeightCombiner>();
    EXPECT_EQ(noGuide->Build(c), BUILD_NOT_BUILT);
    // Mixed kinds.
    auto* mixed = Chooser(2, 0.5f, Constant(a, 0.5f),
                          {Constant(a, 0.1f), BitmapOf(a, [](uint64_t) { return rgb96_data_element{}; })});
    // Heightfield and bitmap terrains can't be blended with each other. Each kind is accepted by
    // itself, so this is found only when the packets are compared during the build.
    EXPECT_EQ(BuildChooser(mixed, c), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(mixed));
    // A terrain or a guide of another grid: failed.
    auto* terrainGrid = Chooser(2, 0.5f, Constant(a, 0.5f), {Constant(a, 0.1f), Constant(Area(2, 2), 0.2f)});
    EXPECT_EQ(BuildChooser(terrainGrid, c), BUILD_FAILED);
    // The message counts input ports with the guide as 0, so input 2 is the second terrain, the
    // one with the 2 by 2 grid.
    EXPECT_NE(Tellurix::LastDeviceBuildFailure().find("input 2"), std::string::npos);
    // The guide and both terrains agree on 8 by 8, yet the build fails: the grid they have to
    // match is the context's 4 by 4, not just each other's.
    auto* guideGrid = Chooser(2, 0.5f, Constant(Area(8, 8), 0.5f), {Constant(Area(8, 8), 0.1f), Constant(Area(8, 8), 0.2f)});
    EXPECT_EQ(BuildChooser(guideGrid, c), BUILD_FAILED);
    EXPECT_FALSE(Output(guideGrid));
    // An empty build grid.
    BuildContext empty = Context(Area(0, 0));
    auto* onEmpty = Chooser(2, 0.5f, Constant(a, 0.5f), {Constant(a, 0.1f), Constant(a, 0.2f)});
    EXPECT_EQ(BuildChooser(onEmpty, empty), BUILD_FAILED);
    EXPECT_NE(Tellurix::LastDeviceBuildFailure().find("Instantiated with empty packet"), std::string::npos);
}

TEST_F(HeightChooserTest, ThreadedEqualsUnthreadedAndStopLeavesItNotBuilt) {
    const WorldArea a = Area(67, 45);
    auto make = [&] {
        // The guide runs from -0.1 to just under 1.1, so cells below 0 and above 1 are included as
        // well as all three spans between the four terrains.
        return Chooser(4, 0.7f, FieldOf(a, [](uint64_t i) { return std::fmod(static_cast<float>(i) * 0.013f, 1.2f) - 0.1f; }),
                       {Constant(a, 0.1f), FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 13) / 13.0f; }),
                        Constant(a, 0.6f), Constant(a, 0.95f)});
    };
    // Each chooser gets its own sources and packets, so the threaded build can't be affected by
    // what the first one did. The results are not reset in between, since both sets of outputs are
    // compared afterwards.
    auto* one = make();
    auto* many = make();
    BuildContext single = Context(a, false);
    BuildContext threaded = Context(a, true);
    ASSERT_EQ(BuildChooser(one, single), BUILD_DONE);
    ASSERT_EQ(BuildChooser(many, threaded), BUILD_DONE);
    // The five outputs are the blend and the four masks.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(SameCells(Output(one, i), Output(many, i))) << i;

    RecordingBuilder stopper;
    // Stops the build part of the way through. A stopped build has to leave no output behind, so
    // that nothing downstream picks up a half-filled field.
    stopper.stopAfter = 3;
    BuildContext stopping = Context(a, false, &stopper);
    auto* stopped = make();
    EXPECT_EQ(BuildChooser(stopped, stopping), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(stopped));
}
