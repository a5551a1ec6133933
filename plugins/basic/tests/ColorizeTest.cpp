// Colorize: the ramp between the two colours, extrapolation, the colour parameters.
#include <gtest/gtest.h>

#include "plugins/basic/devices/Colorize.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using ColorizeTest = WorldFixture;

// Runs one build over a single row with one cell per height and returns the bitmap, so cell i
// belongs to heights[i]. The checks are EXPECT ones because the fatal ASSERT macros cannot be used
// in a function that returns a value; a caller should test the result before reading cells.
BMPacketRef Colorize(WorldFixture& f, uint32_t c1, uint32_t c2, std::initializer_list<float> heights) {
    std::vector<float> h(heights);
    const WorldArea a = Area(static_cast<int>(h.size()), 1);
    PacketSource* src = f.Source(FieldOf(a, [&](uint64_t i) { return h[i]; }));
    auto* d = f.Add<ColorGradient>();
    Param(*d, "Color #1")->value.color = c1;
    Param(*d, "Color #2")->value.color = c2;
    EXPECT_TRUE(f.Link(src, 0, d, 0));
    f.ResetResults();
    BuildContext c = f.Context(a);
    EXPECT_EQ(f.BuildAll({src, d}, c), BUILD_DONE);
    return CastToBMPacket(f.Output(d));
}

} // namespace

TEST_F(ColorizeTest, RampBetweenTheColours) {
    // Defaults black to white: grey, extrapolated beyond 1 without a clamp.
    ColorGradient fresh;
    EXPECT_EQ(Param(fresh, "Color #1")->value.color, 0x000000u);
    EXPECT_EQ(Param(fresh, "Color #2")->value.color, 0xFFFFFFu);
    EXPECT_EQ(Param(fresh, "Color #1")->type, PT_COLOR);
    // From black to white every channel equals the height itself, so 1.5 and -0.5 must come out
    // unchanged at both ends.
    BMPacketRef grey = Colorize(*this, 0x000000, 0xFFFFFF, {0.0f, 0.25f, 1.0f, 1.5f, -0.5f});
    ASSERT_TRUE(grey);
    const float expected[] = {0.0f, 0.25f, 1.0f, 1.5f, -0.5f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(grey->cells[i].r, expected[i]);
        EXPECT_EQ(grey->cells[i].g, expected[i]);
        EXPECT_EQ(grey->cells[i].b, expected[i]);
    }
    // Red to blue: half way is (0.5, 0, 0.5).
    BMPacketRef mix = Colorize(*this, 0xFF0000, 0x0000FF, {0.5f});
    // Red sits in the high byte of the colour. Red falls from 1 to 0 and blue rises from 0 to 1,
    // so both are 0.5 at this height.
    EXPECT_EQ(mix->cells[0].r, 0.5f);
    EXPECT_EQ(mix->cells[0].g, 0.0f);
    EXPECT_EQ(mix->cells[0].b, 0.5f);
    // Equal colours: that colour whatever the height.
    BMPacketRef flat = Colorize(*this, 0x336699, 0x336699, {0.0f, 0.7f, 3.0f});
    for (int i = 0; i < 3; ++i) {
        // 0x33 is 51, and 51 / 255 = 0.2; the other channels give 0.4 and 0.6. The height 3.0
        // would magnify even a small difference between the two ends.
        EXPECT_FLOAT_EQ(flat->cells[i].r, 0x33 / 255.0f);
        EXPECT_FLOAT_EQ(flat->cells[i].g, 0x66 / 255.0f);
        EXPECT_FLOAT_EQ(flat->cells[i].b, 0x99 / 255.0f);
    }
}

TEST_F(ColorizeTest, PortsAndMissingInput) {
    auto* d = Add<ColorGradient>();
    EXPECT_EQ(d->Inputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    EXPECT_EQ(d->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_FALSE(d->HasMaskInput());
    BuildContext c = Context(Area(4, 4));
    // Without a heightfield there is nothing to colour, and the build says so instead of giving an
    // empty bitmap.
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
}
