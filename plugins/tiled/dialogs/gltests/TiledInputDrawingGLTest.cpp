// The Tiled File Input's layout drawing in an offscreen frame buffer as the layout view draws.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "gui/widgettests/TopDownGLFrame.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/tiled/dialogs/TiledInputDrawing.h"
#include "plugins/tiled/tests/TiledTestSupport.h"

namespace {

struct TiledInputDrawingGL : TiledTest::TiledWorld {};

TEST_F(TiledInputDrawingGL, OutlineFillAndInnerTileLines) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
    Tellurix::widgettest::TestApplication();
    // A 3 x 2 tileset.
    WriteTileset("g_%d_%d.png", 3, 2, 5, 5, false, TiledTest::Ramp);
    TiledFileInput* device = Input("g_%d_%d.png");
    ASSERT_EQ(device->DetectTileset(false), 1);
    // Edges through pixel centres: columns 20 and 80, rows 30 and 70; tile lines at x 40 and
    // 60, y 50.
    device->SetExtents(20.5f, 30.5f, 60.0f, 40.0f);

    {
        constexpr int kSize = 100;
        Tellurix::widgettest::TopDownGLFrame frame(kSize);
        ASSERT_TRUE(frame.Ready());
        glLineWidth(3.0f);   // what the view's markers left: the tile lines are drawn at 1

        RegisterTiledInputDrawing();
        EXPECT_TRUE(device->layoutClient.Draw(LayoutDrawState{}));
        TiledInputLayout::SetDrawHook(nullptr);
        frame.Finish();
        frame.Image().scaled(300, 300).save(
            QString::fromStdString(Tellurix::widgettest::ShotFolder() + "tiled-input-drawing.png"), "PNG");

        auto at = [&](int column, int row) { return frame.Pixel(column, row); };
        auto isGrid = [&](int column, int row) {
            const QRgb p = at(column, row);
            return std::abs(qRed(p) - 178) <= 2 && std::abs(qGreen(p) - 178) <= 2 && std::abs(qBlue(p) - 102) <= 2;
        };
        // The outline grey over the whole border (the grid lines meet it, so corners aside).
        for (int row : {35, 45, 65}) EXPECT_NEAR(qRed(at(20, row)), 153, 2) << "left edge, row " << row;
        for (int column : {25, 55, 75}) EXPECT_NEAR(qRed(at(column, 70)), 153, 2) << "top edge, column " << column;
        // Two vertical lines and one horizontal line, one pixel wide, in (0.7, 0.7, 0.4).
        for (int row : {35, 45, 60, 65}) {
            EXPECT_TRUE(isGrid(40, row)) << "x 40, row " << row;
            EXPECT_TRUE(isGrid(60, row)) << "x 60, row " << row;
            EXPECT_FALSE(isGrid(41, row));
            EXPECT_FALSE(isGrid(39, row));
        }
        for (int column : {25, 50, 75}) {
            EXPECT_TRUE(isGrid(column, 50)) << "y 50, column " << column;
            EXPECT_FALSE(isGrid(column, 51));
        }
        // Inside the tiles: the fill at a quarter over white; outside untouched.
        for (int column : {30, 50, 70}) EXPECT_NEAR(qRed(at(column, 40)), 217, 2) << "inside, column " << column;
        EXPECT_EQ(qRed(at(10, 50)), 255);
        EXPECT_EQ(qRed(at(50, 85)), 255);
        EXPECT_EQ(qBlue(at(50, 85)), 255);
    }

    // Without a detected tileset nothing is drawn.
    TiledFileInput blank;
    EXPECT_FALSE(blank.layoutClient.Draw(LayoutDrawState{}));
}

} // namespace
