// Channel Combiner and Channel Splitter: RGB and HSB conversions, splitting and combining
// through builds, port names that follow "Channel Type", mismatched inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/device/DeviceBuild.h"
#include "plugins/basic/devices/ChannelCombiner.h"
#include "plugins/basic/devices/ChannelSplitter.h"
#include "core/image/ColorConversion.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using ChannelDevicesTest = WorldFixture;

// Compares the names of ports 0 to 2 of the given kind by their text, not by pointer. The device
// must have at least three such ports.
void ExpectNames(Device& d, int kind, const char* a, const char* b, const char* c) {
    EXPECT_STREQ(d.GetPort(0, kind)->GetName(), a);
    EXPECT_STREQ(d.GetPort(1, kind)->GetName(), b);
    EXPECT_STREQ(d.GetPort(2, kind)->GetName(), c);
}

// Splits src's bitmap, feeds the three masks to a combiner with the same type.
struct SplitCombine {
    PacketSource* src;
    ChannelSplitter* split;
    ChannelCombiner* combine;
};

// Returns a value, so it checks with EXPECT. It only sets up and links the devices; the caller
// builds them, in the order source, splitter, combiner.
SplitCombine Chain(WorldFixture& f, BMPacketRef bitmap, int type) {
    SplitCombine s{f.Source(std::move(bitmap)), f.Add<ChannelSplitter>(), f.Add<ChannelCombiner>()};
    Param(*s.split, "Channel Type")->value.i = type;
    Param(*s.combine, "Channel Type")->value.i = type;
    EXPECT_TRUE(f.Link(s.src, 0, s.split, 0));
    // Output k goes to input k, so the mask order of the splitter must be the one the combiner
    // expects.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(f.Link(s.split, k, s.combine, k));
    return s;
}

} // namespace

TEST_F(ChannelDevicesTest, HsbConversionsAndTheSectorFiveExample) {
    // Hue 1 lands just below 6 sectors: red 1, green 0, blue about 0.0017.
    rgb96_data_element c = HsbToRgb(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    // 359.9 / 60 is about 5.9983, so the hue lies in sector 5 with a fraction of 0.9983, and blue,
    // which falls across that sector, is 1 - 0.9983.
    EXPECT_NEAR(c.b, 1.0f - 359.9f / 60.0f + 5.0f, 1e-6f);
    EXPECT_NEAR(c.b, 0.0017f, 1e-4f);

    struct Row {
        // Input colour first, then the expected hue, saturation and brightness. For (0.5, 0.25,
        // 0.25) the brightness is the maximum 0.5 and the saturation (0.5 - 0.25) / 0.5 = 0.5.
        float r, g, b, h, s, v;
    } rows[] = {
        {1, 0, 0, 0, 1, 1},          {0, 1, 0, 1.0f / 3, 1, 1},     {0, 0, 1, 2.0f / 3, 1, 1},
        {1, 1, 0, 1.0f / 6, 1, 1},   {1, 0, 1, 5.0f / 6, 1, 1},     {0.5f, 0.25f, 0.25f, 0, 0.5f, 0.5f},
        {0.4f, 0.4f, 0.4f, 0, 0, 0.4f}, {0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.r << " " << r.g << " " << r.b);
        HsbColor hsb = RgbToHsb(r.r, r.g, r.b);
        // The grey and black rows have no defined hue, and black would also divide by a zero
        // maximum; both must give exactly usable zeros instead of NaN, which would fail this
        // comparison.
        EXPECT_NEAR(hsb.h, r.h, 1e-6f);
        EXPECT_NEAR(hsb.s, r.s, 1e-6f);
        // Here hsb.b is the brightness, not blue.
        EXPECT_NEAR(hsb.b, r.v, 1e-6f);
    }
    // Hue is wrapped into 0..1 (a NaN hue counts as 0), so every hue gets a colour.
    auto same = [](rgb96_data_element a, rgb96_data_element b) {
        // Comparisons with NaN are false, so a NaN in either colour counts as different and can't
        // slip through.
        return std::fabs(a.r - b.r) < 1e-5f && std::fabs(a.g - b.g) < 1e-5f && std::fabs(a.b - b.b) < 1e-5f;
    };
    EXPECT_TRUE(same(HsbToRgb(-0.25f, 0.8f, 0.9f), HsbToRgb(0.75f, 0.8f, 0.9f)));
    EXPECT_TRUE(same(HsbToRgb(1.5f, 0.8f, 0.9f), HsbToRgb(0.5f, 0.8f, 0.9f)));
    EXPECT_TRUE(same(HsbToRgb(-3.0f, 0.8f, 0.9f), HsbToRgb(0.0f, 0.8f, 0.9f)));
    EXPECT_TRUE(same(HsbToRgb(std::numeric_limits<float>::quiet_NaN(), 0.8f, 0.9f), HsbToRgb(0.0f, 0.8f, 0.9f)));
    // An infinite hue has no fractional part to wrap to, so it counts as 0 like NaN.
    EXPECT_TRUE(same(HsbToRgb(std::numeric_limits<float>::infinity(), 0.8f, 0.9f), HsbToRgb(0.0f, 0.8f, 0.9f)));
}

TEST_F(ChannelDevicesTest, RgbSplitsAndRecombinesExactly) {
    const WorldArea a = Area(7, 5);
    BMPacketRef bitmap = BitmapOf(a, [](uint64_t i) {
        // The values leave 0..1 on both sides (red starts at -0.2, blue reaches 1.2), so clamping
        // anywhere along the chain would show in the exact comparison.
        return rgb96_data_element{static_cast<float>(i) * 0.031f - 0.2f, 1.0f - static_cast<float>(i) * 0.017f,
                                  static_cast<float>(i % 3) * 0.6f};
    });
    SplitCombine s = Chain(*this, bitmap, CHANNELS_RGB);
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({s.src, s.split, s.combine}, c), BUILD_DONE);
    for (int k = 0; k < 3; ++k) {
        HFieldRef mask = CastToHField(Output(s.split, k));
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->displayHint, 1);
        EXPECT_EQ(mask->area, bitmap->area);
    }
    // The round trip alone would not notice two channels swapped in both devices, since the swaps
    // cancel out. This cell ties output 1 to green.
    EXPECT_EQ(CastToHField(Output(s.split, 1))->cells[4], bitmap->cells[4].g);
    EXPECT_TRUE(SameCells(Output(s.combine), bitmap));
}

TEST_F(ChannelDevicesTest, HsbSplitsAndRecombinesWithinTheHueScale) {
    const WorldArea a = Area(16, 16);
    BMPacketRef bitmap = BitmapOf(a, [](uint64_t i) {
        return rgb96_data_element{static_cast<float>(i % 16) / 15.0f, static_cast<float>(i / 16) / 15.0f,
                                  static_cast<float>((i * 7) % 11) / 10.0f};
    });
    SplitCombine s = Chain(*this, bitmap, CHANNELS_HSB);
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({s.src, s.split, s.combine}, c), BUILD_DONE);
    BMPacketRef back = CastToBMPacket(Output(s.combine));
    ASSERT_TRUE(back);
    HFieldRef hue = CastToHField(Output(s.split, 0));
    for (uint64_t i = 0; i < a.CellCount(); ++i) {
        // The sector uses 359.9 degrees for a full turn: a hue h comes back short by up to
        // h · 0.1 / 60 of a sector.
        const float tolerance = 1e-3f + hue->cells[i] * (0.1f / 60.0f);
        // The allowance grows with the hue: at 0.5 it is 0.001 + 0.00083. ASSERT stops at the
        // first bad cell rather than reporting all of them.
        ASSERT_NEAR(back->cells[i].r, bitmap->cells[i].r, tolerance) << i;
        ASSERT_NEAR(back->cells[i].g, bitmap->cells[i].g, tolerance) << i;
        ASSERT_NEAR(back->cells[i].b, bitmap->cells[i].b, tolerance) << i;
    }
    // Colours of small hue come back within 1e-3.
    for (const rgb96_data_element& col : {rgb96_data_element{0.9f, 0.3f, 0.1f}, rgb96_data_element{0.2f, 0.8f, 0.4f},
                                          rgb96_data_element{0.5f, 0.5f, 0.5f}}) {
        // The largest hue in this list is about 0.39, for (0.2, 0.8, 0.4), which gives a shortfall
        // near 0.00065 and so stays inside the fixed 1e-3.
        HsbColor h = RgbToHsb(col.r, col.g, col.b);
        rgb96_data_element r = HsbToRgb(h.h, h.s, h.b);
        EXPECT_NEAR(r.r, col.r, 1e-3f);
        EXPECT_NEAR(r.g, col.g, 1e-3f);
        EXPECT_NEAR(r.b, col.b, 1e-3f);
    }
    // A grey bitmap splits into hue 0, saturation 0 and its brightness.
    BMPacketRef grey = BitmapOf(Area(3, 1), [](uint64_t i) {
        float v = 0.3f * static_cast<float>(i);
        return rgb96_data_element{v, v, v};
    });
    std::vector<float> h(3), sat(3), v(3);
    // Called directly on plain arrays, without devices or builds. Each output array must hold as
    // many elements as the count passed, here 3.
    SplitChannels(grey->cells, h.data(), sat.data(), v.data(), 3, CHANNELS_HSB);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h[i], 0.0f);
        EXPECT_EQ(sat[i], 0.0f);
        // Exact, because the brightness of a grey is the channel value itself and is computed here
        // by the same expression as above.
        EXPECT_EQ(v[i], 0.3f * static_cast<float>(i));
    }
}

TEST_F(ChannelDevicesTest, CombinerTakesInputZerosAreaAndRefusesOtherGrids) {
    const WorldArea a = Area(6, 4, 2.0f, 3.0f, 5.0f, 9.0f);
    PacketSource* r = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i); }));
    PacketSource* g = Source(FieldOf(a, [](uint64_t) { return 0.5f; }));
    PacketSource* b = Source(FieldOf(a, [](uint64_t) { return 1.5f; }));   // unclamped
    auto* d = Add<ChannelCombiner>();
    ASSERT_TRUE(Link(r, 0, d, 0));
    ASSERT_TRUE(Link(g, 0, d, 1));
    // The context's 2 x 2 area differs from the inputs' on purpose: the output can match a only if
    // the combiner takes its size from input 0.
    BuildContext c = Context(Area(2, 2));
    ASSERT_EQ(BuildAll({r, g, b}, c), BUILD_DONE);
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);   // input 2 missing
    ASSERT_TRUE(Link(b, 0, d, 2));
    // Clears the results so that the sources and the combiner, now with all three inputs linked,
    // are built anew.
    ResetResults();
    ASSERT_EQ(BuildAll({r, g, b, d}, c), BUILD_DONE);
    BMPacketRef out = CastToBMPacket(Output(d));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->area, a);
    // Cell 23 is the last of 6 x 4, so this also shows that the whole grid was filled.
    EXPECT_EQ(out->cells[23].r, 23.0f);
    EXPECT_EQ(out->cells[23].b, 1.5f);

    // An input of another grid would be read past its end.
    g->packet = FieldOf(Area(3, 4), [](uint64_t) { return 0.5f; });
    ResetResults();
    ASSERT_EQ(BuildAll({r, g, b}, c), BUILD_DONE);
    // A mismatched grid is a failure with a message, unlike an unlinked input, which only leaves
    // the device not built. The message must name the input by its index, 1 for green.
    EXPECT_EQ(d->Build(c), BUILD_FAILED);
    EXPECT_NE(Tellurix::LastDeviceBuildFailure().find("input 1"), std::string::npos);
}

TEST_F(ChannelDevicesTest, SplitterWithoutBitmapIsNotBuilt) {
    auto* d = Add<ChannelSplitter>();
    BuildContext c = Context(Area(4, 4));
    // An unlinked input is an ordinary state of a device, so it gives BUILD_NOT_BUILT and not
    // BUILD_FAILED.
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
}

TEST_F(ChannelDevicesTest, PortNamesFollowTheChannelType) {
    auto* combine = Add<ChannelCombiner>();
    auto* split = Add<ChannelSplitter>();
    ExpectNames(*combine, PK_INPUT, "Red", "Green", "Blue");
    ExpectNames(*split, PK_OUTPUT, "Red", "Green", "Blue");
    EXPECT_EQ(combine->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_EQ(split->Inputs()[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_EQ(combine->Inputs()[2]->acceptedTypes, PACKET_HEIGHTFIELD);
    EXPECT_STREQ(Param(*combine, "Channel Type")->GetChoiceLabel(1), "Hue / Saturation / Brightness");

    // Stands in for the user: the hook sets the type to HSB for whichever device is edited, so it
    // serves the combiner and the splitter alike.
    ui.edit = [](Device* d) { Param(*d, "Channel Type")->value.i = CHANNELS_HSB; };
    // Only one answer is queued, and it cancels the first edit. The later edits run without a
    // queued answer and are accepted.
    ui.dialogAnswers.push_back({Tellurix::TX_IDCANCEL, true});
    EXPECT_FALSE(combine->EditParameters());
    // Cancelling must leave the old names in place; the ports are renamed only after an accepted
    // edit.
    ExpectNames(*combine, PK_INPUT, "Red", "Green", "Blue");
    EXPECT_TRUE(combine->EditParameters());
    ExpectNames(*combine, PK_INPUT, "Hue", "Saturation", "Brightness");
    EXPECT_TRUE(split->EditParameters());
    ExpectNames(*split, PK_OUTPUT, "Hue", "Saturation", "Brightness");

    // A record names the ports after its stored type; a foreign one leaves them.
    std::string record = SaveRecord(*split);
    EXPECT_EQ(record.substr(0, 5), std::string("PRCS\x01", 5));
    // Starts with the default RGB names, so finding the HSB names after the load proves that
    // loading renames the ports.
    ChannelSplitter loaded;
    ASSERT_TRUE(LoadRecord(loaded, record));
    ExpectNames(loaded, PK_OUTPUT, "Hue", "Saturation", "Brightness");
    ChannelCombiner other;
    // The splitter's record carries another tag than the combiner's, so it is refused before
    // anything of the combiner changes.
    EXPECT_FALSE(LoadRecord(other, record));
    ExpectNames(other, PK_INPUT, "Red", "Green", "Blue");
    // Loading into the same combiner that just refused a record shows that a refusal doesn't block
    // a later valid load.
    ASSERT_TRUE(LoadRecord(other, SaveRecord(*combine)));
    ExpectNames(other, PK_INPUT, "Hue", "Saturation", "Brightness");
}
