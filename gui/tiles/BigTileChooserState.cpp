/*
 * Works out the chooser's numbers and frame size by plain arithmetic, with no widgets involved.
 */
#include "gui/tiles/BigTileChooserState.h"

#include <algorithm>

namespace Tellurix {

TileNumberTexts TileNumbersFor(Coord tile, const TiledCommonData& tiles) {
    // 64-bit sums: start numbers come from world files.
    return {std::to_string(int64_t(tile.x) + tiles.startNumberX), std::to_string(int64_t(tile.y) + tiles.startNumberY)};
}

// For example 640 - 88 - 12 = 540, while 90 - 88 - 12 = -10 becomes 0.
ChooserFrameSize ChooserFrameSizeFor(int clientWidth, int clientHeight, int left, int top) {
    return {std::max(clientWidth - left - kChooserFrameMargin, 0), std::max(clientHeight - top - kChooserFrameMargin, 0)};
}

} // namespace Tellurix
