// The group dialog's swatch colours, opacity steps and custom colours.
#include <gtest/gtest.h>

#include "editor/GroupEditState.h"

using namespace Tellurix;

namespace {

TEST(GroupEditState, SwatchOverWhiteAndBlack) {
    // Red 44, green 177, blue 104 at opacity 128.
    const GroupSwatchColours s = SwatchColours(0x2CB168, 128);
    EXPECT_EQ(s.plain, 0x2CB168);
    // The background is weighted by 255 - opacity but the sum is divided by 256, rounding down:
    // red gives (5632 + 32385) / 256 = 148.
    EXPECT_EQ(s.overWhite, ((128 * 44 + 127 * 255) / 256) << 16 | ((128 * 177 + 127 * 255) / 256) << 8 |
                               ((128 * 104 + 127 * 255) / 256));
    EXPECT_EQ(s.overBlack, (22 << 16) | (88 << 8) | 52);
    // Even full opacity loses one: 255 * 255 / 256 = 254, or 0xFE.
    EXPECT_EQ(SwatchColours(0xFFFFFF, 255).overBlack, 0xFEFEFE);
    EXPECT_EQ(SwatchColours(0x000000, 0).overWhite, 0xFEFEFE);
}

TEST(GroupEditState, OpacityStepsClamp) {
    GroupEditState g;
    g.opacity = 127;
    // Steps of 32 from 127; the fourth lands on 255 exactly and the fifth is held there.
    const int up[] = {159, 191, 223, 255, 255};
    for (int want : up) {
        g.StepOpacity(-1);
        EXPECT_EQ(g.opacity, want);
    }
    // Seven steps down from 255 leave 31, so the eighth has to clamp at 0.
    for (int i = 0; i < 8; ++i) g.StepOpacity(1);
    EXPECT_EQ(g.opacity, 0);
    g.StepOpacity(3);
    EXPECT_EQ(g.opacity, 0);
}

TEST(GroupEditState, CustomColoursAndRoundTrip) {
    const auto& c = GroupEditCustomColours();
    ASSERT_EQ(c.size(), 16u);
    EXPECT_EQ(c[1], 0x68B12Cu);
    // The table has blue in the high byte, as the chooser expects, while group colours have red
    // there.
    EXPECT_EQ(SwapRedBlue(int32_t(c[1])), 0x2CB168);   // red 44, green 177, blue 104
    EXPECT_EQ(c[10], 0xDFF2F7u);
    EXPECT_EQ(c[11], 0xFFFFFFu);
    EXPECT_EQ(c[15], 0xFFFFFFu);
    DeviceGroup group;
    // Filled by position, so this depends on the field order of GroupEditState.
    GroupEditState s{"n", "d", 0x123456, 40, true};
    s.CopyInto(group);
    const GroupEditState back = GroupEditState::Of(group);
    EXPECT_EQ(back.name, "n");
    EXPECT_EQ(back.description, "d");
    EXPECT_EQ(back.colour, 0x123456);
    EXPECT_EQ(back.opacity, 40);
    EXPECT_TRUE(back.floating);
}

} // namespace
