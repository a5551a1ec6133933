/*
 * Checks extents in memory: their default values, the grid of selected tiles, and the cell grid
 * that BuildContext derives from an extent. The selection tests change a grid by single tiles,
 * ranges and resizing, and then compare counts and positions. The context tests pass a rectangle,
 * a resolution and sometimes a file's own grid to SetupFromExtent and read the result from
 * ctx.area.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/world/BuildContext.h"
#include "core/world/RenderExtent.h"
#include "core/world/WorldSettings.h"

using Tellurix::RenderExtent;
using Tellurix::TileRect;
using Tellurix::TileSelectionContainer;
using Tellurix::TiledBuildData;

namespace {

TEST(Extent, Defaults) {
    RenderExtent e;
    EXPECT_EQ(e.resolution, 512);
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(e.x1, 1.0f);
    RenderExtent main = RenderExtent::MainExtent();
    EXPECT_STREQ(main.name, "Main Extents");
    const TiledBuildData& t = main.tiledData;
    EXPECT_EQ(t.tilesX, 2);
    EXPECT_EQ(t.tilesY, 2);
    EXPECT_EQ(t.tileResolution, 256);
    EXPECT_EQ(t.blend, 2);
    EXPECT_EQ(t.options, 0x04);
    EXPECT_STREQ(t.namingPattern, "_x%x_y%y");
    EXPECT_EQ(t.selection.CountX(), 0);
    EXPECT_EQ(t.selection.BitCount(), 0u);

    // The name is cut to 31 characters, which leaves room for its ending zero.
    e.SetName("a name that is far longer than thirty-one characters");
    EXPECT_EQ(std::strlen(e.name), 31u);
    TiledBuildData copy;
    copy.selection.Resize(3, 3);
    copy.selection.Toggle(1, 2);
    TiledBuildData assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.selection.IsSelected(1, 2));
    EXPECT_EQ(assigned, copy);
}

TEST(Extent, SelectionResizeKeepsTilesInsideTheOldBounds) {
    TileSelectionContainer s(4, 4);
    s.Toggle(3, 3);
    // Works on copies so that shrinking and growing both start from the same 4 x 4 grid with (3,
    // 3) set.
    TileSelectionContainer smaller = s;
    smaller.Resize(3, 3);
    EXPECT_EQ(smaller.CountSelected(), 0);
    EXPECT_EQ(smaller.BitCount(), 9u);
    TileSelectionContainer larger = s;
    larger.Resize(5, 5);
    EXPECT_TRUE(larger.IsSelected(3, 3));
    EXPECT_EQ(larger.CountSelected(), 1);
    EXPECT_EQ(larger.BitCount(), 25u);

    // Tiles keep their (x, y) across a change of row length.
    TileSelectionContainer wide(4, 2);
    wide.Set(1, 1, true);
    wide.Set(2, 0, true);
    // With rows of 4, tile (1, 1) is cell 5; with rows of 3 it is cell 4. Resize has to move it,
    // since keeping cell 5 would select (2, 1) instead.
    wide.Resize(3, 3);
    EXPECT_TRUE(wide.IsSelected(1, 1));
    EXPECT_TRUE(wide.IsSelected(2, 0));
    EXPECT_EQ(wide.CountSelected(), 2);

    TileSelectionContainer negative(2, 2);
    // A negative count becomes 0 while the other count is kept, so the grid is 0 x 5 and has no
    // bits.
    negative.Resize(-1, 5);
    EXPECT_EQ(negative.CountX(), 0);
    EXPECT_EQ(negative.BitCount(), 0u);
    // The product is 2^32, which would wrap to 0 in 32 bits, so it has to be refused and not
    // merely computed.
    EXPECT_THROW(negative.Resize(1 << 16, 1 << 16), std::length_error);
    EXPECT_EQ(negative.CountY(), 5);   // unchanged by the refused resize
}

TEST(Extent, SelectionBoundsRangesAndEdges) {
    TileSelectionContainer s(4, 2);
    EXPECT_EQ(s.GetSelectedBounds(), (TileRect{0, 0, 3, 1}));   // none selected: the grid
    s.Toggle(2, 1);
    s.Toggle(1, 0);
    EXPECT_EQ(s.GetSelectedBounds(), (TileRect{1, 0, 2, 1}));
    s.Toggle(2, 1);
    EXPECT_FALSE(s.IsSelected(2, 1));
    // One tile beyond each side. Without a check on x, (4, 0) would land on (0, 1) in this grid of
    // four columns; the count of 1 afterwards shows that nothing changed.
    for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{-1, 0}, {0, -1}, {4, 0}, {0, 2}}) {
        EXPECT_FALSE(s.IsSelected(x, y));
        s.Toggle(x, y);   // outside: nothing
    }
    EXPECT_EQ(s.CountSelected(), 1);
    s.Clear();
    EXPECT_EQ(s.CountSelected(), 0);

    TileSelectionContainer g(3, 3);
    g.SetRange({-2, -2, 10, 10}, true);
    EXPECT_EQ(g.CountSelected(), 9);
    // Range ends are inclusive and clamped to the grid: rows 1 to 5 of column 1 become rows 1 and
    // 2, so 9 - 2 = 7 tiles stay selected.
    g.SetRange({1, 1, 1, 5}, false);
    EXPECT_FALSE(g.IsSelected(1, 1));
    EXPECT_FALSE(g.IsSelected(1, 2));
    EXPECT_EQ(g.CountSelected(), 7);

    TileSelectionContainer source(2, 2);
    source.SetRange({0, 0, 1, 1}, true);
    TileSelectionContainer target(3, 3);
    target.CopyRange({0, 0, 2, 2}, source);   // only the part inside the source grid
    EXPECT_EQ(target.CountSelected(), 4);
    EXPECT_FALSE(target.IsSelected(2, 2));
}

TEST(Extent, ContextAreaFromExtent) {
    struct Case {
        float x1, y1;
        int resolution, width, height;
    };
    // The longer side gets the resolution and the shorter one its share: 1000 x 500 at 513 gives
    // 256.5, rounded to 257. At 10 x 0.01 the share would be 0.064, so the minimum of two applies.
    const Case cases[] = {
        {1000, 500, 513, 513, 257},
        {10, 0.01f, 64, 64, 2},   // at least two cells
        {1, 1, 512, 512, 512},
        {1, 2, 100, 50, 100},
    };
    WorldSettings settings;
    settings.elevationBase = 0.25f;
    settings.elevationRange = 3.0f;
    for (const Case& c : cases) {
        BuildContext ctx;
        ctx.SetupFromExtent(RenderExtent("E", 0, 0, c.x1, c.y1, c.resolution), settings);
        EXPECT_EQ(ctx.area.width, c.width) << c.x1 << "x" << c.y1;
        EXPECT_EQ(ctx.area.height, c.height) << c.x1 << "x" << c.y1;
        // The divisor is the number of steps between cells, one less than the cells. The minimum
        // of two cells keeps it from becoming zero.
        EXPECT_FLOAT_EQ(ctx.area.invWidth, 1.0f / float(c.width - 1));
        EXPECT_FLOAT_EQ(ctx.area.invDx, 1.0f / c.x1);
        EXPECT_FLOAT_EQ(ctx.area.elevationBase, 0.25f);
        EXPECT_FLOAT_EQ(ctx.area.elevationRange, 3.0f);
    }
}

// A file's grid is the build grid while the rule would round to it within a cell: a
// georeferenced 2:1 or 4:1 grid, whose rule lands a cell short, keeps its own counts; another
// resolution or a reshaped rectangle gives the rule back.
TEST(Extent, FileGridHoldsWhileTheRuleRoundsToIt) {
    struct Case {
        float x1, y1;
        int fileW, fileH, resolution, width, height;
    };
    // In the 4:1 case the rule computes 513 / 4 = 128.25 and rounds to 128, one short of the
    // file's 129, so the file's count wins. The square rectangle gives 513 by the rule, far from
    // 129, so there the rule wins.
    const Case cases[] = {
        {1024 * 0.00375f, 512 * 0.00375f, 1025, 513, 1025, 1025, 513},   // 30 m cells at 8 km
        {512, 128, 513, 129, 513, 513, 129},                              // 4:1: the rule gives 128
        {128, 256, 129, 257, 257, 129, 257},
        {512, 128, 513, 129, 1024, 1024, 256},                            // resolution changed
        {1, 1, 513, 129, 513, 513, 513},                                  // rectangle made square
    };
    for (const Case& c : cases) {
        RenderExtent e("E", 0, 0, c.x1, c.y1, 0);
        e.SetFileGrid(c.fileW, c.fileH);
        // Set after SetFileGrid, which writes a resolution of its own and would overwrite the
        // case's value.
        e.resolution = c.resolution;
        BuildContext ctx;
        ctx.SetupFromExtent(e, WorldSettings());
        EXPECT_EQ(ctx.area.width, c.width) << c.fileW << "x" << c.fileH << " at " << c.resolution;
        EXPECT_EQ(ctx.area.height, c.height) << c.fileW << "x" << c.fileH << " at " << c.resolution;
        EXPECT_FLOAT_EQ(ctx.area.invHeight, 1.0f / float(c.height - 1));
    }
}

// A context can be used without a builder: progress calls answer true so that work goes on, and
// the packet calls answer false because there is nobody to take or supply a packet.
TEST(Extent, NewContextIsEmpty) {
    BuildContext ctx;
    EXPECT_EQ(ctx.area.width, 0);
    EXPECT_EQ(ctx.area.x1, 1.0f);
    EXPECT_EQ(ctx.area.elevationRange, 0.0f);
    EXPECT_EQ(ctx.area.invDy, 1.0f);
    EXPECT_FALSE(ctx.tiled || ctx.threadsAllowed || ctx.keepBuiltMacros || ctx.finalBuild ||
                 ctx.handOnOutputs || ctx.reserved || ctx.terminal);
    EXPECT_TRUE(ctx.Progress(nullptr, 5, 8));   // no builder: go on
    EXPECT_TRUE(ctx.ProgressRaw(nullptr, 50, 0));
    EXPECT_FALSE(ctx.SetPreviewPacket(nullptr, PacketRef()));
    EXPECT_FALSE(ctx.GetCoordinatePacket(nullptr));
}

} // namespace
