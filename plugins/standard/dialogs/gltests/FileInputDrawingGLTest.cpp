// The file input's layout drawing in an offscreen frame buffer as the layout view draws.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "gui/widgettests/TopDownGLFrame.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/dialogs/FileInputDrawing.h"

namespace {

// Places one device, draws it once through the registered hook, and then reads single pixels back
// at the edges, the inside and the background. The inner scope ends the device and the frame while
// the host access is still set.
TEST(FileInputDrawingGL, OutlineAndTranslucentFillInWorldUnits) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
    Tellurix::widgettest::TestApplication();
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    {
        constexpr int kSize = 100;
        Tellurix::widgettest::TopDownGLFrame frame(kSize);
        ASSERT_TRUE(frame.Ready());
        // Starts from 1 so that the width of 3 read back below can only come from the drawing.
        glLineWidth(1.0f);

        // Edges through pixel centres: columns 20 and 70, rows 30 and 70.
        FileInput device;
        // Position plus size gives the far edges: 20.5 + 50 = 70.5 and 30.5 + 40 = 70.5.
        device.SetPlacement(20.5f, 30.5f, 50.0f, 40.0f);
        RegisterFileInputDrawing();
        EXPECT_TRUE(device.layoutClient.Draw(LayoutDrawState{}));
        // The hook is static, so it is cleared here and does not stay set for later tests.
        FileInputLayout::SetDrawHook(nullptr);
        GLfloat width = 0.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, 3.0f);   // left for the markers drawn next
        frame.Finish();
        const std::string shot = Tellurix::widgettest::ShotFolder() + "file-input-drawing.png";
        frame.Image().scaled(300, 300).save(QString::fromStdString(shot), "PNG");

        auto grey = [&](int column, int row) { return qRed(frame.Pixel(column, row)); };
        // 153 is 0.6 of full white, 0.6 x 255. The samples keep five pixels away from the corners,
        // so a three pixel line of the other direction cannot reach them.
        for (int row : {35, 50, 65}) {
            EXPECT_NEAR(grey(20, row), 153, 2) << "left edge, row " << row;
            EXPECT_NEAR(grey(70, row), 153, 2) << "right edge, row " << row;
        }
        for (int column : {25, 45, 65}) {
            EXPECT_NEAR(grey(column, 30), 153, 2) << "bottom edge, column " << column;
            EXPECT_NEAR(grey(column, 70), 153, 2) << "top edge, column " << column;
        }
        // Inside: 0.4 at a quarter over the white background; outside untouched.
        for (int column : {25, 45, 65}) EXPECT_NEAR(grey(column, 50), 217, 2) << "inside, column " << column;
        // Exact comparison, since nothing may be drawn left of column 20 or above row 70.
        EXPECT_EQ(grey(10, 50), 255);
        EXPECT_EQ(grey(45, 80), 255);
        EXPECT_EQ(qRed(frame.Pixel(45, 50)), qBlue(frame.Pixel(45, 50)));   // grey, not tinted
    }
    Tellurix::SetGlobalAccess(nullptr);
}

} // namespace
