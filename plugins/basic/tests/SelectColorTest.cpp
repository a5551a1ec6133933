// Select Color: colour distance, hue with its wrap, saturation and value, the colour rules and
// a bitmap build.
#include <gtest/gtest.h>

#include "plugins/basic/devices/SelectColor.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using SelectColorTest = WorldFixture;

// Supplies fully saturated test colours whose hue reads back from RgbToHsv as the number passed
// in; the factor 360 / 359 makes up for the different hue scales of the two conversions. The tests
// then go from plain colours through SelectionDistance to SelectionWeight, on to the rules that
// link the parameters, and finally to a mask built from a bitmap. Distance and weight are separate
// steps: the selection type decides what is compared, and the weight turns the distance into 1 for
// a match and 0 for a colour too far away.
rgb96_data_element OfHue(float h) { return HsvToRgb(h * 360.0f / 359.0f, 1.0f, 1.0f); }

} // namespace

TEST_F(SelectColorTest, DistancesAndWeights) {
    ColorSelection red;
    red.type = 0;
    red.color = {1.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(SelectionWeight(red, SelectionDistance(red, {1.0f, 0.0f, 0.0f})), 1.0f);
    // The distance is 0.05 and gives half weight; in the next check 0.2 gives none.
    EXPECT_NEAR(SelectionWeight(red, SelectionDistance(red, {0.95f, 0.0f, 0.0f})), 0.5f, 1e-5f);
    EXPECT_EQ(SelectionWeight(red, SelectionDistance(red, {0.8f, 0.0f, 0.0f})), 0.0f);

    ColorSelection hue;
    hue.type = 1;
    hue.target = 0.9f;
    EXPECT_NEAR(RgbToHsv(OfHue(0.85f).r, OfHue(0.85f).g, OfHue(0.85f).b).h, 0.85f, 1e-4f);
    EXPECT_NEAR(SelectionWeight(hue, SelectionDistance(hue, OfHue(0.85f))), 0.5f, 1e-3f);
    // Even the short way round, 0.9 to 0.05 is 0.15, which is too far for any weight.
    EXPECT_EQ(SelectionWeight(hue, SelectionDistance(hue, OfHue(0.05f))), 0.0f);
    // The wrap works both ways: target 0.05 finds hue 0.98.
    hue.target = 0.05f;
    // Across the end of the hue circle the distance is 0.02 + 0.05 = 0.07, where plain subtraction
    // would give 0.93.
    EXPECT_NEAR(SelectionDistance(hue, OfHue(0.98f)), 0.07f, 1e-3f);
    EXPECT_GT(SelectionWeight(hue, SelectionDistance(hue, OfHue(0.98f))), 0.0f);

    ColorSelection sat;
    sat.type = 2;
    sat.color = {1.0f, 0.5f, 0.5f};   // saturation 0.5
    // Both colours have saturation 0.5, so their different brightness must not count.
    EXPECT_NEAR(SelectionDistance(sat, {0.2f, 0.1f, 0.1f}), 0.0f, 1e-6f);
    ColorSelection val;
    val.type = 3;
    val.color = {0.5f, 0.2f, 0.0f};
    // Value is the largest channel: 0.5 against 0.45 gives 0.05, although the hues differ.
    EXPECT_NEAR(SelectionDistance(val, {0.0f, 0.0f, 0.45f}), 0.05f, 1e-6f);
    ColorSelection other;
    other.type = 9;
    // An unknown type reports the distance 1 and so selects nothing by accident.
    EXPECT_EQ(SelectionDistance(other, {0.0f, 0.0f, 0.0f}), 1.0f);
}

TEST_F(SelectColorTest, RulesFollowTheSelection) {
    SelectColor d;
    ParameterList& list = d.Parameters();
    Param(d, "Selection Type")->value.i = 1;
    Param(d, "Target")->value.f = 0.5f;
    // Rules run for the parameter named here: those of "Target" recolour the swatch, those of
    // "Selection Type" switch which of the two parameters is enabled.
    list.ApplyRules(list.IndexOf("Target"));
    EXPECT_EQ(d.GetColorParameter("Color"), 0x00FFFC);
    list.ApplyRules(list.IndexOf("Selection Type"));
    EXPECT_TRUE(Param(d, "Color")->flags & PF_SHOW_DISABLED);
    EXPECT_FALSE(Param(d, "Target")->flags & PF_RULE_DISABLED);

    Param(d, "Selection Type")->value.i = 0;
    list.ApplyRules(list.IndexOf("Selection Type"));
    EXPECT_FALSE(Param(d, "Color")->flags & (PF_SHOW_DISABLED | PF_RULE_DISABLED));
    EXPECT_TRUE(Param(d, "Target")->flags & PF_RULE_DISABLED);
    Param(d, "Target")->value.f = 0.2f;
    list.ApplyRules(list.IndexOf("Target"));
    EXPECT_EQ(d.GetColorParameter("Color"), 0x00FFFC);   // colour selection: swatch left alone

    Param(d, "Selection Type")->value.i = 3;
    Param(d, "Target")->value.f = 0.5f;
    // The rules of "Selection Type" are not run after the change to 3, so the "Target" rule has to
    // read the type itself. Value 0.5 becomes the grey 127 per channel, as 127.5 is cut down.
    list.ApplyRules(list.IndexOf("Target"));
    EXPECT_EQ(d.GetColorParameter("Color"), 0x7F7F7F);
}

TEST_F(SelectColorTest, BuildsAMaskFromABitmap) {
    const WorldArea a = Area(3, 1);
    const rgb96_data_element px[3] = {{1.0f, 0.0f, 0.0f}, {0.95f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    PacketSource* src = Source(BitmapOf(a, [&](uint64_t i) { return px[i]; }));
    auto* d = Add<SelectColor>();
    // "Color" keeps its default, which must be red for the first cell to reach 1.
    Param(*d, "Selection Type")->value.i = 0;
    ASSERT_TRUE(Link(src, 0, d, 0));
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
    HFieldRef out = CastToHField(Output(d));
    ASSERT_TRUE(out);
    EXPECT_FLOAT_EQ(out->cells[0], 1.0f);
    EXPECT_NEAR(out->cells[1], 0.5f, 1e-5f);
    EXPECT_EQ(out->cells[2], 0.0f);
    EXPECT_EQ(out->displayHint, 1);

    auto* lone = Add<SelectColor>();
    EXPECT_EQ(lone->Build(c), BUILD_NOT_BUILT);
    EXPECT_EQ(lone->Inputs()[0]->acceptedTypes, PACKET_BITMAP);
}
