/*
 * Tests the tile picker without a window: pixel to tile geometry, painting, and mouse handling. A
 * test builds a tiled record, gives the model a pointer to it, feeds it mouse positions together
 * with the window size, and then looks at the record, the painted scene and the logged callbacks.
 * The model reads and edits the record in place, so a test can change the selection between two
 * paints without setting it again. Most windows are 100 x 100 with 4 x 4 tiles, so a tile is 25
 * pixels wide and high.
 */
#include <gtest/gtest.h>

#include "gui/tiles/TilePickerModel.h"

namespace Tellurix {
namespace {

namespace colours = TilePickerColours;

// A tiled record with an nx x ny selection; `inUse` sets the selected-only flag.
TiledCommonData PickerTiles(int nx, int ny, bool inUse) {
    TiledCommonData data;
    data.tilesX = nx;
    data.tilesY = ny;
    // The selection has to match the grid's size. It starts with nothing selected, which the later
    // counts rely on.
    data.selection.Resize(nx, ny);
    if (inUse) data.options |= TiledCommonData::kOptionSelectedOnly;
    return data;
}

// Counts the callbacks of a model.
struct PickerCallbackLog {
    int changes = 0;
    std::vector<Coord> hovers;
    // Both callbacks keep a pointer to this log, so it must stay in place for as long as the model
    // may call them.
    void Attach(TilePickerModel& model) {
        model.changeCallback = [this] { ++changes; };
        model.hoverCallback = [this](Coord c) { hovers.push_back(c); };
    }
};

// Rows count upwards while pixels count downwards. The expected tiles fit (100 - py) / 25: py 74
// gives 26 / 25, row 1, and py 75 gives 25 / 25, still row 1. At py 0 the quotient is 4, which is
// clamped to row 3.
TEST(TilePickerGeometry, PointsMapToTilesWithRowZeroAtTheBottomAndClamp) {
    const TileGridGeometry grid(4, 4, 100, 100);
    struct {
        int px, py;
        Coord tile;
    } cases[] = {
        {99, 99, {3, 0}}, {0, 0, {0, 3}}, {24, 74, {0, 1}}, {25, 75, {1, 1}}, {50, 50, {2, 2}},
        // Outside the window: the nearest border tile.
        {-40, 250, {0, 0}}, {400, -3, {3, 3}}, {100, 100, {3, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(grid.TileAt(c.px, c.py), c.tile) << c.px << "," << c.py;

    EXPECT_EQ(grid.TileCell(0, 0), (PickerRect{0, 75, 25, 100}));
    EXPECT_EQ(grid.TileCell(3, 3), (PickerRect{75, 0, 100, 25}));
    // Tile sizes are floats; each edge is truncated.
    const TileGridGeometry thirds(3, 3, 100, 100);
    // A tile is 33.33 pixels here. The left edge 66.67 becomes 66, and the vertical edges are
    // truncated as distances from the bottom: 100 - 66 = 34 and 100 - 33 = 67. The right edge is
    // 99, one short of the window's.
    EXPECT_EQ(thirds.TileCell(2, 1), (PickerRect{66, 34, 99, 67}));
    // The corners may come in any order and outside the grid: {-2, 9} and {7, -1} clamp to {0, 3}
    // and {3, 0}, then sort into the whole grid.
    EXPECT_EQ(grid.Between({3, 0}, {1, 2}), (TileRect{1, 0, 3, 2}));
    EXPECT_EQ(grid.Between({-2, 9}, {7, -1}), (TileRect{0, 0, 3, 3}));
}

TEST(TilePickerGeometry, GridLinesOnlyForTilesOfThreePixelsOrMore) {
    const TileGridGeometry grid(4, 4, 100, 100);
    // Four tiles need five lines each way. The horizontal ones come first, from the bottom up,
    // then the vertical ones from left to right; the comparison depends on that order.
    const std::vector<PickerLine> expected{
        {0, 100, 100, 100}, {0, 75, 100, 75}, {0, 50, 100, 50}, {0, 25, 100, 25}, {0, 0, 100, 0},
        {0, 0, 0, 100},     {25, 0, 25, 100}, {50, 0, 50, 100}, {75, 0, 75, 100}, {100, 0, 100, 100},
    };
    EXPECT_EQ(grid.GridLines(), expected);

    // One side below three pixels is enough to drop the lines of both directions.
    EXPECT_TRUE(TileGridGeometry(200, 4, 300, 100).GridLines().empty());   // 1.5 pixels wide
    EXPECT_TRUE(TileGridGeometry(4, 50, 100, 100).GridLines().empty());    // 2 pixels high
    EXPECT_FALSE(TileGridGeometry(100, 4, 300, 100).GridLines().empty());  // exactly 3 wide
}

TEST(TilePickerPainting, CellColoursWithAndWithoutAReference) {
    TiledCommonData data = PickerTiles(2, 1, true);
    TileSelectionContainer reference(2, 1);
    reference.Set(0, 0, true);   // (0, 0) in the reference, (1, 0) not
    TilePickerModel model;
    model.SetTileData(&data);
    const uint32_t given = 0x123456;
    struct {
        bool active;
        const TileSelectionContainer* reference;
        int x;
        // The given colour comes through only for an active tile that the reference, if there is
        // one, also holds. An inactive tile that the reference holds gets no fill, the same as
        // without a reference.
        std::optional<uint32_t> colour;
    } cases[] = {
        {true, nullptr, 0, given},
        {false, nullptr, 0, std::nullopt},
        {true, &reference, 0, given},
        {true, &reference, 1, colours::kMissingInReference},
        {false, &reference, 0, std::nullopt},
        {false, &reference, 1, colours::kInactiveUnreferenced},
    };
    for (const auto& c : cases) {
        data.selection.Set(c.x, 0, c.active);
        model.SetReferenceSelection(c.reference);
        EXPECT_EQ(model.PaintTile({c.x, 0}, given), c.colour)
            << c.active << " " << (c.reference != nullptr) << " " << c.x;
    }
}

TEST(TilePickerPainting, SceneDrawsActiveTilesOverTheBackground) {
    TiledCommonData data = PickerTiles(2, 2, false);
    data.selection.Set(1, 0, true);
    TilePickerModel model;
    model.SetTileData(&data);

    // Without the selection flag every tile is active.
    TilePickerScene scene = model.Paint(40, 40);
    EXPECT_EQ(scene.client, (PickerRect{0, 0, 40, 40}));
    EXPECT_EQ(scene.background, colours::kBackground);
    ASSERT_EQ(scene.fills.size(), 4u);
    for (const TilePickerScene::Fill& f : scene.fills) EXPECT_EQ(f.colour, colours::kActive);
    // Two tiles each way give three lines each way.
    EXPECT_EQ(scene.lines.size(), 6u);

    // With it only the enabled tile is drawn; a reference holding (0, 1) and (1, 0) marks
    // the two inactive tiles it lacks dark grey.
    data.options |= TiledCommonData::kOptionSelectedOnly;
    scene = model.Paint(40, 40);
    // Tile (1, 0) is the bottom right one, hence the rectangle from (20, 20) to (40, 40).
    EXPECT_EQ(scene.fills, (std::vector<TilePickerScene::Fill>{{{20, 20, 40, 40}, colours::kActive}}));
    TileSelectionContainer reference(2, 2);
    reference.Set(0, 1, true);
    reference.Set(1, 0, true);
    model.SetReferenceSelection(&reference);
    scene = model.Paint(40, 40);
    // Fills run along the bottom row first, then upwards. (0, 1) is inactive but in the reference,
    // so it leaves no entry between the second and the third.
    EXPECT_EQ(scene.fills, (std::vector<TilePickerScene::Fill>{{{0, 20, 20, 40}, colours::kInactiveUnreferenced},
                                                               {{20, 20, 40, 40}, colours::kActive},
                                                               {{20, 0, 40, 20}, colours::kInactiveUnreferenced}}));
    // An active tile that the reference lacks is muted red.
    data.selection.Set(1, 1, true);
    // (1, 1) is the last tile in paint order, so its fill is at the back.
    EXPECT_EQ(model.Paint(40, 40).fills.back(), (TilePickerScene::Fill{{20, 0, 40, 20}, colours::kMissingInReference}));
}

TEST(TilePickerMouse, DraggedRectangleTakesTheOppositeOfTheStartTile) {
    for (bool startEnabled : {true, false}) {
        SCOPED_TRACE(startEnabled);
        TiledCommonData data = PickerTiles(4, 4, true);
        data.selection.SetRange({0, 0, 3, 3}, startEnabled);
        // If each tile were toggled by itself, this one would end up unlike its neighbours. The
        // drag sets one value for the whole rectangle, so it must end the same as the rest.
        data.selection.Set(2, 1, !startEnabled);   // inside the rectangle, set either way
        TilePickerModel model;
        model.SetTileData(&data);
        PickerCallbackLog log;
        log.Attach(model);

        // From tile (0, 1) to tile (2, 0): columns 0..2, rows 0..1.
        EXPECT_TRUE(model.Press(10, 60, 100, 100).repaint);
        EXPECT_TRUE(model.ButtonDown());
        // The movement is 2 across and 1 down, 3 in all, which is enough to turn the press into a
        // drag.
        EXPECT_FALSE(model.Move(12, 61, 100, 100).repaint);   // 3 pixels: the drag starts unpainted
        EXPECT_TRUE(model.RectangleDrag());
        EXPECT_TRUE(model.Move(60, 90, 100, 100).repaint);
        const TilePickerScene scene = model.Paint(100, 100);
        // The highlight tells the state of the start tile before the edit, not the state the tiles
        // will get.
        const uint32_t highlight = startEnabled ? colours::kPressOn : colours::kPressOff;
        EXPECT_EQ(std::count_if(scene.fills.begin(), scene.fills.end(),
                                [&](const TilePickerScene::Fill& f) { return f.colour == highlight; }),
                  6);
        // Moving only previews the rectangle; the change is reported once, on release.
        EXPECT_EQ(log.changes, 0);

        EXPECT_TRUE(model.Release(60, 90, 100, 100).repaint);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(data.selection.IsSelected(x, y), (x <= 2 && y <= 1) ? !startEnabled : startEnabled)
                    << x << "," << y;
        EXPECT_EQ(log.changes, 1);
        EXPECT_TRUE(model.Changed());
        EXPECT_FALSE(model.ButtonDown());
        EXPECT_FALSE(model.RectangleDrag());
        // Hover tiles along the way: the start's, then the end's.
        EXPECT_EQ(log.hovers, (std::vector<Coord>{{0, 1}, {2, 0}}));
    }
}

TEST(TilePickerMouse, APressMovedTwoPixelsIsAClickOnTheReleaseTile) {
    TiledCommonData data = PickerTiles(4, 4, true);
    TilePickerModel model;
    model.SetTileData(&data);
    PickerCallbackLog log;
    log.Attach(model);

    model.Press(24, 74, 100, 100);   // tile (0, 1)
    // Nothing is selected yet, so the pressed tile shows the colour for a tile that was off.
    EXPECT_EQ(model.Paint(100, 100).fills.back(), (TilePickerScene::Fill{{0, 50, 25, 75}, colours::kPressOff}));
    model.Move(25, 75, 100, 100);    // 1 right, 1 down: tile (1, 1)
    // 1 + 1 = 2 pixels stays below the drag threshold, although the pointer has crossed into
    // another tile.
    EXPECT_FALSE(model.RectangleDrag());
    model.Release(25, 75, 100, 100);
    EXPECT_TRUE(data.selection.IsSelected(1, 1));
    EXPECT_EQ(data.selection.CountSelected(), 1);
    EXPECT_EQ(log.changes, 1);

    // Toggling again clears it; the owner clears the changed flag in between.
    model.ClearChanged();
    // (30, 70) lies in tile (1, 1) again: 30 / 25 and (100 - 70) / 25 both give 1.
    model.Press(30, 70, 100, 100);
    model.Release(30, 70, 100, 100);
    EXPECT_EQ(data.selection.CountSelected(), 0);
    EXPECT_TRUE(model.Changed());
    EXPECT_EQ(log.changes, 2);

    // A release without a press does nothing.
    model.ClearChanged();
    EXPECT_FALSE(model.Release(30, 70, 100, 100).repaint);
    EXPECT_EQ(data.selection.CountSelected(), 0);
    EXPECT_FALSE(model.Changed());
    EXPECT_EQ(log.changes, 2);
}

TEST(TilePickerMouse, WithoutTheSelectionFlagOnlyHoverArrives) {
    TiledCommonData data = PickerTiles(4, 4, false);
    TilePickerModel model;
    model.SetTileData(&data);
    PickerCallbackLog log;
    log.Attach(model);

    // The press is at tile (0, 3), which is missing from the hovers expected below: here only
    // moves report a tile.
    EXPECT_FALSE(model.Press(10, 10, 100, 100).repaint);
    model.Move(40, 40, 100, 100);
    model.Release(40, 40, 100, 100);
    EXPECT_EQ(data.selection.CountSelected(), 0);
    EXPECT_FALSE(model.Changed());
    EXPECT_EQ(log.changes, 0);
    // The selection is empty, yet all tiles are painted active, as it does not count without the
    // flag.
    for (const TilePickerScene::Fill& f : model.Paint(100, 100).fills) EXPECT_EQ(f.colour, colours::kActive);

    // One callback per change of tile, none for moves inside the same tile.
    model.Move(41, 42, 100, 100);
    model.Move(99, 99, 100, 100);
    // (40, 40) and (41, 42) both lie in tile (1, 2) and report once; (99, 99) is tile (3, 0).
    EXPECT_EQ(log.hovers, (std::vector<Coord>{{1, 2}, {3, 0}}));
    EXPECT_TRUE(model.HoverValid());
    EXPECT_EQ(model.LastHover(), (Coord{3, 0}));
}

TEST(TilePickerMouse, AnEmptyGridOrWindowDrawsTheBackgroundOnlyAndIgnoresTheMouse) {
    TiledCommonData none = PickerTiles(0, 0, true);
    TiledCommonData some = PickerTiles(4, 4, true);
    struct {
        TiledCommonData* data;
        // Each case leaves the model without a usable tile size: no tiles, no width, no height, or
        // no record at all.
        int width, height;
    } cases[] = {{&none, 100, 100}, {&some, 0, 100}, {&some, 100, 0}, {nullptr, 100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.data == &none) << " " << c.width << "x" << c.height);
        TilePickerModel model;
        model.SetTileData(c.data);
        PickerCallbackLog log;
        log.Attach(model);
        const TilePickerScene scene = model.Paint(c.width, c.height);
        EXPECT_EQ(scene.client, (PickerRect{0, 0, c.width, c.height}));
        EXPECT_TRUE(scene.fills.empty());
        EXPECT_TRUE(scene.lines.empty());
        model.Press(10, 10, c.width, c.height);
        model.Move(50, 50, c.width, c.height);
        model.Release(50, 50, c.width, c.height);
        EXPECT_TRUE(log.hovers.empty());
        EXPECT_EQ(log.changes, 0);
        EXPECT_FALSE(model.Changed());
        EXPECT_EQ(some.selection.CountSelected(), 0);
    }

    // A window that loses its area during a press ends the press without an edit.
    TilePickerModel model;
    model.SetTileData(&some);
    model.Press(10, 10, 100, 100);
    // The release must still end the press when no tile can be found for it, or the model would go
    // on treating the button as held.
    model.Release(10, 10, 0, 0);
    EXPECT_FALSE(model.ButtonDown());
    EXPECT_FALSE(model.Changed());
    EXPECT_EQ(some.selection.CountSelected(), 0);
}

} // namespace
} // namespace Tellurix
