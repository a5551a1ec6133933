#include <gtest/gtest.h>

#include "gui/tiles/BigTileChooserState.h"

namespace Tellurix {
namespace {

TEST(BigTileChooserState, TileNumbersAddTheFirstTileNumbers) {
    TiledCommonData tiles;
    tiles.startNumberX = 1;
    tiles.startNumberY = 1;
    const TileNumberTexts shown = TileNumbersFor({3, 2}, tiles);
    EXPECT_EQ(shown.x, "4");
    EXPECT_EQ(shown.y, "3");
    tiles.startNumberX = -5;
    tiles.startNumberY = 0;
    EXPECT_EQ(TileNumbersFor({2, 7}, tiles).x, "-3");
    EXPECT_EQ(TileNumbersFor({2, 7}, tiles).y, "7");
}

TEST(BigTileChooserState, FrameKeepsItsRightAndBottomMargins) {
    EXPECT_EQ(ChooserFrameSizeFor(640, 440, 88, 12), (ChooserFrameSize{540, 416}));
    EXPECT_EQ(ChooserFrameSizeFor(740, 490, 88, 12), (ChooserFrameSize{640, 466}));
    // A client smaller than the frame's corner and margins leaves no frame, not a negative one.
    EXPECT_EQ(ChooserFrameSizeFor(90, 20, 88, 12), (ChooserFrameSize{0, 0}));
}

} // namespace
} // namespace Tellurix
