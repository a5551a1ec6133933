// The Colorizer dialog's plain steps: the HSL conversions, the channel bars, spacing and
// mirroring keys, colour table and image rows, and the comparison that tells an edit.
#include <gtest/gtest.h>

#include <cstring>

#include "core/image/Bitmap.h"
#include "core/packet/BMPacket.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/filters/ColorizerDialogModel.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace Corvex;

namespace {

using Color = rgb96_data_element;

// Compares each channel within tol; what names the table row or key in the failure text, since
// many cases share these three lines.
void ExpectColor(const Color& c, const Color& want, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(c.r, want.r, tol) << what;
    EXPECT_NEAR(c.g, want.g, tol) << what;
    EXPECT_NEAR(c.b, want.b, tol) << what;
}

// Hue is a fraction of a full turn, so green is 1/3 and blue 2/3. In the g < b case the raw hue is
// -30 degrees, which must wrap to 330, or 1 - 30/360.
TEST(ColorizerDialogModel, HslConversions) {
    const struct {
        const char* what;
        Color rgb, hsv;
    } cases[] = {
        {"black", {0, 0, 0}, {0, 0, 0}},
        {"grey", {0.4f, 0.4f, 0.4f}, {0, 0, 0.4f}},
        {"red", {1, 0, 0}, {0, 1, 1}},
        {"green", {0, 1, 0}, {1.0f / 3.0f, 1, 1}},
        {"blue", {0, 0, 1}, {2.0f / 3.0f, 1, 1}},
        {"magenta side of red (g < b)", {1, 0, 0.5f}, {1.0f - 30.0f / 360.0f, 1, 1}},
        {"dim orange", {0.5f, 0.25f, 0}, {30.0f / 360.0f, 1, 0.5f}},
        {"pale", {1, 0.5f, 0.5f}, {0, 0.5f, 1}},
    };
    for (const auto& c : cases) {
        // The way back needs the wider tolerance: 330/360 on the 359.9 scale is 329.91 degrees,
        // which puts blue at about 0.5015 instead of 0.5. Green and blue drift less.
        ExpectColor(RGBToHSV(c.rgb), c.hsv, c.what);
        // Back again, through the 359.9 degree scale.
        ExpectColor(HSVToRGB(c.hsv), c.rgb, c.what, 2e-3f);
    }
    // h = 1 lies in sector 5: almost pure red with a trace of blue, not sector 0.
    const Color top = HSVToRGB({1, 1, 1});
    // On that scale h = 1 is 359.9 degrees, or 5.998 sectors, which leaves blue at about 0.0017.
    EXPECT_FLOAT_EQ(top.r, 1.0f);
    EXPECT_FLOAT_EQ(top.g, 0.0f);
    EXPECT_GT(top.b, 0.0f);
    EXPECT_LT(top.b, 0.01f);
}

TEST(ColorizerDialogModel, ChannelBars) {
    ColorGradient bars[3];
    // A key left from earlier use: the counts of 2 keys and a next id of 3 below hold only if
    // building a bar starts it afresh.
    bars[0].add(0.3f, {1, 1, 1});
    BuildChannelBars(RgbChannels, {0.2f, 0.4f, 0.6f}, bars);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(bars[i].keys.size(), 2u);
        EXPECT_EQ(bars[i].nextId, 3);
    }
    // Each bar runs its own channel from 0 to 1 and holds the other two at the current colour.
    ExpectColor(bars[0].keys[0].value, {0, 0.4f, 0.6f}, "red bar at 0");
    ExpectColor(bars[1].keys[1].value, {0.2f, 1, 0.6f}, "green bar at 1");
    ExpectColor(bars[2].keys[0].value, {0.2f, 0.4f, 0}, "blue bar at 0");

    // The same bars are used again with another channel set. The hue bar has seven keys, one for
    // each sixth of the turn and both ends, so key 3 lies at 3/6. The current colour is pure red,
    // which gives white at no saturation and red at full value.
    BuildChannelBars(HslChannels, {0, 1, 1}, bars);
    ASSERT_EQ(bars[0].keys.size(), 7u);
    EXPECT_FLOAT_EQ(bars[0].keys[3].location, 0.5f);
    ExpectColor(bars[0].keys[0].value, {1, 0, 0}, "hue 0");
    ExpectColor(bars[0].keys[3].value, HSVToRGB({0.5f, 1, 1}), "hue 1/2");
    ExpectColor(bars[1].keys[0].value, {1, 1, 1}, "no saturation");
    ExpectColor(bars[2].keys[0].value, {0, 0, 0}, "no value");
    ExpectColor(bars[2].keys[1].value, {1, 0, 0}, "full value");
}

// Packets come from the host's packet core.
struct ColorizerDialogRows : NoiseTest::WorldFixture {};

TEST_F(ColorizerDialogRows, RowsOfTablesAndImages) {
    Bitmap table;
    table.Create(2, 2);
    // Four bytes a pixel: blue, green, red and one that is not read. The last pixel, 255 128 0, is
    // therefore red 0, green 128/255, blue 1.
    const uint8_t pixels[] = {10, 20, 30, 0, 40, 50, 60, 0, 1, 2, 3, 0, 255, 128, 0, 0};
    std::memcpy(table.data, pixels, sizeof pixels);
    // One odd entry to begin with. Refused rows must leave it alone, while an accepted row
    // replaces it, so the size becomes 2 and not 3.
    std::vector<Color> colors{{9, 9, 9}};
    EXPECT_FALSE(ColorTableRow(table, 2, colors));
    EXPECT_FALSE(ColorTableRow(table, -1, colors));
    EXPECT_EQ(colors.size(), 1u);
    ASSERT_TRUE(ColorTableRow(table, 1, colors));
    ASSERT_EQ(colors.size(), 2u);
    ExpectColor(colors[1], {0, 128 / 255.0f, 1}, "blue, green, red bytes");

    WorldArea a;
    a.SetExtents(0, 0, 1, 1);
    a.SetSize(2, 3);
    BMPacketRef image = BMPacket::CreateWithArea(a);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) image->At(x, y) = {float(y), float(x), 0.5f};
    // Valid rows are 0 to 2. Each cell stores its own y and x as red and green, so the colour read
    // back tells which cell it came from.
    EXPECT_FALSE(ImageRow(*image, 3, colors));
    ASSERT_TRUE(ImageRow(*image, 0, colors));
    ExpectColor(colors[1], {2, 1, 0.5f}, "row 0 is the packet's last row");
}

TEST(ColorizerDialogModel, AnEditIsToldFromTheOpeningState) {
    Colorizer c;
    // A snapshot taken as the dialog opens; later states are compared with it, not with the
    // device's defaults.
    const ColorizerEdits opened = ColorizerEdits::Of(c);
    EXPECT_TRUE(opened.Same(ColorizerEdits::Of(c)));
    const int64_t id = c.gradient.add(0.5f, {1, 0, 0});
    EXPECT_FALSE(opened.Same(ColorizerEdits::Of(c)));
    c.gradient.remove(id);
    // Adding a key used up an id, so the counter is put back by hand to make the state equal to
    // the opening one again.
    c.gradient.nextId = opened.nextId;
    EXPECT_TRUE(opened.Same(ColorizerEdits::Of(c)));
    // -0.0f == 0.0f holds for floats, so only a comparison of the bits can tell this change.
    c.gradient.keys[0].location = -0.0f;   // another bit pattern
    EXPECT_FALSE(opened.Same(ColorizerEdits::Of(c)));
    c.gradient.keys[0].location = 0.0f;
    c.importRow = 3;
    EXPECT_FALSE(opened.Same(ColorizerEdits::Of(c)));
    c.importRow = 0;
    c.GetIntParameter("Method") = 2;
    EXPECT_FALSE(opened.Same(ColorizerEdits::Of(c)));
}

TEST(ColorizerDialogModel, SpaceEvenlyAndReverseKeepTheKeyOrder) {
    ColorGradient g;
    // With no keys there is nothing to space, and the call must simply return.
    SpaceKeysEvenly(g);
    const int64_t a = g.add(0.1f, {1, 0, 0}), b = g.add(0.3f, {0, 1, 0});
    // Almost on top of the key before it, yet a distinct location, so the order stays settled.
    // Three keys spaced evenly go to 0, 0.5 and 1.
    g.add(0.3f + 1e-6f, {0, 0, 1});
    SpaceKeysEvenly(g);
    EXPECT_EQ(g.keys[0].id, a);
    EXPECT_FLOAT_EQ(g.keys[1].location, 0.5f);
    EXPECT_FLOAT_EQ(g.keys[2].location, 1.0f);
    // Two keys at one location keep their order when mirrored.
    g.keys[0].location = 0.5f;
    // Before the call a and b both sit at 0.5 and the third key at 1. Mirroring sends the third to
    // 0 and leaves the pair at 0.5, where a must still come before b.
    ReverseKeys(g);
    EXPECT_FLOAT_EQ(g.keys[0].location, 0.0f);
    EXPECT_EQ(g.keys[1].id, a);
    EXPECT_EQ(g.keys[2].id, b);
}

} // namespace
