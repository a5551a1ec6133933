// The file input's layout drawing in an offscreen frame buffer under a top-down orthographic
// projection, one world unit per pixel, depth-tested and blended as the layout view draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/devices/FileInput.h"
#include "plugins/standard/dialogs/FileInputDrawing.h"

namespace {

TEST(FileInputDrawingGL, OutlineAndTranslucentFillInWorldUnits) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
    Tellurix::widgettest::TestApplication();
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    {
        constexpr int kSize = 100;
        QOpenGLFramebufferObject fbo(kSize, kSize, QOpenGLFramebufferObject::Depth);
        ASSERT_TRUE(fbo.bind());
        glViewport(0, 0, kSize, kSize);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);   // heights towards the viewer
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(1.0f);

        // Edges through pixel centres: columns 20 and 70, rows 30 and 70.
        FileInput device;
        device.SetPlacement(20.5f, 30.5f, 50.0f, 40.0f);
        RegisterFileInputDrawing();
        EXPECT_TRUE(device.layoutClient.Draw(LayoutDrawState{}));
        FileInputLayout::SetDrawHook(nullptr);
        GLfloat width = 0.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, 3.0f);   // left for the markers drawn next
        glFinish();
        const QImage image = fbo.toImage();
        fbo.release();
        const std::string shot = Tellurix::widgettest::ShotFolder() + "file-input-drawing.png";
        image.scaled(300, 300).save(QString::fromStdString(shot), "PNG");

        // toImage is top row first: GL row r is image row kSize - 1 - r.
        auto grey = [&](int column, int row) { return qRed(image.pixel(column, kSize - 1 - row)); };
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
        EXPECT_EQ(grey(10, 50), 255);
        EXPECT_EQ(grey(45, 80), 255);
        EXPECT_EQ(qRed(image.pixel(45, 49)), qBlue(image.pixel(45, 49)));   // grey, not tinted
    }
    context.doneCurrent();
    Tellurix::SetGlobalAccess(nullptr);
}

} // namespace
