#pragma once
// The big tile chooser without a window: the numbers it shows for the tile under the mouse
// and the size its picker frame takes when the dialog is resized.
#include <string>

#include "core/world/Coord.h"
#include "core/world/RenderExtent.h"

namespace Tellurix {

struct TileNumberTexts {
    std::string x;
    std::string y;
};

// "%d" of the column and row plus the record's first tile numbers.
TileNumberTexts TileNumbersFor(Coord tile, const TiledCommonData& tiles);

struct ChooserFrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const ChooserFrameSize&) const = default;
};

// The frame (and the picker over it) keeps this margin to the right and bottom edges.
constexpr int kChooserFrameMargin = 12;

// The frame's size in a client of clientWidth x clientHeight, its top left at (left, top);
// never negative.
ChooserFrameSize ChooserFrameSizeFor(int clientWidth, int clientHeight, int left, int top);

} // namespace Tellurix
