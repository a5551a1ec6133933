// The replay of the layout draw list under a real (software) context: blending over an opaque
// framebuffer, the depth state per batch, transforms balanced by the end, and texts (world
// texts y up, pixel texts y down, centred by their measured size).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "desktop/tests/DesktopTestApp.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "layout/LayoutGenerator.h"
#include "layout/draw/LayoutDrawList.h"
#include "layout/files/ShapeFiles.h"
#include "layouteditor/gui/LayoutDrawReplay.h"
#include "layout/shapes/PolyShape.h"
#include "viewengine/text/FontRenderer.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {
namespace {

// Clears to (0, 0, 255), sets a pixel projection (y up, origin bottom-left, depth -10..10)
// and replays the list.
class ReplayView : public ViewGLWidget {
public:
    ReplayView() : ViewGLWidget(false) { resize(200, 100); }
    LayoutDrawList list;
    std::function<void(QOpenGLFunctions_2_1*)> before;
    GLint depthAfter = 0;
    GLint matrixDepthBefore = 0, matrixDepthAfter = 0;

protected:
    void PaintView() override {
        auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(QOpenGLContext::currentContext());
        gl->glClearColor(0, 0, 1, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        gl->glOrtho(0, width(), 0, height(), -10, 10);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        if (before) before(gl);
        gl->glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matrixDepthBefore);
        ReplayLayoutDrawList(gl, list);
        gl->glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &matrixDepthAfter);
    }
};

class LayoutDrawReplayGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
        desktoptest::TestApplication();
        host.appImpl.SetLogStream(std::tmpfile());
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, std::string(TX_BIN_DIR "/"));
        SetGlobalAccess(&host);
    }
    void TearDown() override { SetGlobalAccess(nullptr); }
    QImage Drawn(ReplayView& view) {
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        return view.grabFramebuffer();
    }
    static void Quad(LayoutDrawList& list, float x0, float y0, float x1, float y1, float z, uint32_t argb) {
        list.Begin(LayoutPrimitive::Quads);
        list.Vertex(x0, y0, z, argb);
        list.Vertex(x1, y0, z, argb);
        list.Vertex(x1, y1, z, argb);
        list.Vertex(x0, y1, z, argb);
    }
    static bool Near(QRgb c, int r, int g, int b) {
        return std::abs(qRed(c) - r) <= 3 && std::abs(qGreen(c) - g) <= 3 && std::abs(qBlue(c) - b) <= 3;
    }
    HostGlobalAccess host;
};

TEST_F(LayoutDrawReplayGLTest, BlendsTransformsAndKeepsTheMatrixStack) {
    ReplayView view;
    // Half-transparent red over the blue clear; a pushed translation that the list leaves
    // open; an opaque green quad moved by it.
    Quad(view.list, 10, 10, 40, 40, 0, PackArgb(255, 0, 0, 128));
    view.list.PushMatrix();
    view.list.Translate(100, 0, 0);
    view.list.Rotate(0, 0, 0, 1);
    Quad(view.list, 10, 10, 40, 40, 0, PackArgb(0, 255, 0));
    const QImage image = Drawn(view);
    ASSERT_TRUE(view.ContextReady()) << view.ContextFailure();
    EXPECT_TRUE(Near(image.pixel(25, 75), 128, 0, 127)) << std::hex << image.pixel(25, 75);
    EXPECT_TRUE(Near(image.pixel(125, 75), 0, 255, 0)) << std::hex << image.pixel(125, 75);
    EXPECT_TRUE(Near(image.pixel(75, 75), 0, 0, 255));
    // The framebuffer's alpha stays opaque under blending, and the open push is popped.
    EXPECT_EQ(qAlpha(image.pixel(25, 75)), 255);
    EXPECT_EQ(view.matrixDepthAfter, view.matrixDepthBefore);
}

// A square donut read from an SVG is one polygon whose outline runs along a cut to its hole:
// drawn, its ring is filled whole, its hole shows the clear colour, and no line runs along
// the cut.
TEST_F(LayoutDrawReplayGLTest, APolygonCutToItsHoleIsFilledRoundItAndDrawsNoCut) {
    LayoutGenerator layout;
    ShapeFileContext context;
    context.layout = &layout;
    ASSERT_TRUE(ReadSvgText(context, "<svg><path d=\"M 10,10 H 90 V 90 H 10 Z M 30,30 V 70 H 70 V 30 Z\"/></svg>", false));
    ASSERT_EQ(layout.shapes.size(), 1u);
    ReplayView view;
    view.resize(100, 100);
    view.before = [](QOpenGLFunctions_2_1* gl) { gl->glTranslatef(0, 100, 0); };   // the file's y down is the shape's y up
    ShapeDrawStyle style;
    style.fillColour = PackArgb(0, 255, 0);
    style.outlineColour1 = PackArgb(255, 0, 0);
    layout.shapes[0]->DrawGL(style, view.list);
    const QImage image = Drawn(view);
    const std::string folder = std::string(TX_BIN_DIR "/../tests/screenshots/");
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString(folder + "layout_cut_donut.png"), "PNG");
    ASSERT_TRUE(view.ContextReady()) << view.ContextFailure();
    EXPECT_TRUE(Near(image.pixel(20, 50), 0, 255, 0)) << std::hex << image.pixel(20, 50);   // the ring, left of the hole
    EXPECT_TRUE(Near(image.pixel(80, 50), 0, 255, 0)) << std::hex << image.pixel(80, 50);   // and right, where the cut runs
    EXPECT_TRUE(Near(image.pixel(50, 50), 0, 0, 255)) << std::hex << image.pixel(50, 50);   // the hole
    // Along the cut (from the hole's corner to the outline's, left of the hole or right of it)
    // no outline colour.
    int red = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool edge = (x >= 8 && x <= 12) || (x >= 88 && x <= 92) || (y >= 8 && y <= 12) || (y >= 88 && y <= 92) ||
                              (((x >= 28 && x <= 32) || (x >= 68 && x <= 72)) && y >= 28 && y <= 72) ||
                              (((y >= 28 && y <= 32) || (y >= 68 && y <= 72)) && x >= 28 && x <= 72);
            red += !edge && Near(image.pixel(x, y), 255, 0, 0);
        }
    EXPECT_EQ(red, 0);
}

TEST_F(LayoutDrawReplayGLTest, DepthStatePerBatch) {
    ReplayView view;
    // A grey quad writes depth at z = 0 (nearer at larger z in this projection: -z is depth).
    LayoutDrawList& list = view.list;
    list.depth = {true, LayoutDepthFunc::Always, true};
    Quad(list, 0, 0, 200, 100, 0, PackArgb(128, 128, 128));
    // Behind it (greater depth) with the ordinary test: hidden; with the test "greater": shown.
    list.depth = {true, LayoutDepthFunc::LessEqual, false};
    Quad(list, 10, 10, 40, 40, -1, PackArgb(255, 0, 0));
    list.depth = {true, LayoutDepthFunc::Greater, false};
    Quad(list, 60, 10, 90, 40, -1, PackArgb(0, 255, 0));
    // Without depth test: shown whatever its depth.
    list.depth = {};
    Quad(list, 110, 10, 140, 40, -1, PackArgb(255, 255, 0));
    const QImage image = Drawn(view);
    ASSERT_TRUE(view.ContextReady()) << view.ContextFailure();
    EXPECT_TRUE(Near(image.pixel(25, 75), 128, 128, 128)) << std::hex << image.pixel(25, 75);
    EXPECT_TRUE(Near(image.pixel(75, 75), 0, 255, 0)) << std::hex << image.pixel(75, 75);
    EXPECT_TRUE(Near(image.pixel(125, 75), 255, 255, 0)) << std::hex << image.pixel(125, 75);
}

TEST_F(LayoutDrawReplayGLTest, WorldAndPixelTexts) {
    ReplayView view;
    // White texts on blue: a pixel text near the top-left (y down) and a world text centred
    // on (150, 50) (y up).
    view.list.PixelText(4, 4, "Device Edit Mode", PackArgb(255, 255, 255));
    view.list.WorldText(150, 30, 0, "8,8", 1.0f, PackArgb(255, 255, 255), 0.5f, 0.5f);
    const QImage image = Drawn(view);
    ASSERT_TRUE(view.ContextReady()) << view.ContextFailure();
    ASSERT_GE(LFontRenderer::Global().FontCount(), 1u);
    const auto inked = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qRed(image.pixel(x, y)) > 128) ++n;
        return n;
    };
    EXPECT_GT(inked(0, 0, 100, 24), 20);        // the pixel text, at the top
    EXPECT_EQ(inked(0, 40, 100, 100), 0);
    EXPECT_GT(inked(130, 55, 170, 85), 5);      // the world text around (150, 70) from the top
    EXPECT_EQ(inked(100, 0, 200, 40), 0);
}

// A plug-in client as the view meets it: its Draw spoils the drawing state (width 3 left set,
// as the file input leaves it, stipple on, blending off) or records the state it starts from.
class StateClient : public LayoutUIClient {
public:
    bool spoil = false;
    GLfloat startWidth = 0.0f;
    GLboolean startStipple = GL_TRUE, startBlend = GL_FALSE;
    int draws = 0;
    bool Draw(const LayoutDrawState&) override {
        auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(QOpenGLContext::currentContext());
        ++draws;
        gl->glGetFloatv(GL_LINE_WIDTH, &startWidth);
        startStipple = gl->glIsEnabled(GL_LINE_STIPPLE);
        startBlend = gl->glIsEnabled(GL_BLEND);
        if (spoil) {
            gl->glLineWidth(3.0f);
            gl->glEnable(GL_LINE_STIPPLE);
            gl->glDisable(GL_BLEND);
            gl->glMatrixMode(GL_MODELVIEW);
            gl->glPushMatrix();   // and a push it never pops
            gl->glScalef(1.0f, 1.0f, 1.0f);
        }
        return true;
    }
};

TEST_F(LayoutDrawReplayGLTest, ClientCrossesTakeTheClientsWidthAndTheNextClientTheRestoredState) {
    ReplayView view;
    StateClient first, second;
    first.spoil = true;
    LayoutDrawList& list = view.list;
    list.lineWidth = 1.0f;
    list.ClientDraw(first, {0, 1.0f, -1});
    // Its marker cross: a horizontal line at row 30 from the bottom, at the width in force.
    list.lineWidth = kLayoutKeepLineWidth;
    list.Line(20, 30.5f, 0, 80, 30.5f, 0, PackArgb(255, 255, 255));
    list.lineWidth = 1.0f;
    list.RestoreState();
    list.ClientDraw(second, {0, 1.0f, -1});
    list.RestoreState();
    // After the restore the frame's own lines are at their own width.
    list.Line(120, 30.5f, 0, 180, 30.5f, 0, PackArgb(255, 255, 255));
    view.before = [](QOpenGLFunctions_2_1* gl) { gl->glLineWidth(1.0f); };
    const QImage image = Drawn(view);
    ASSERT_TRUE(view.ContextReady()) << view.ContextFailure();
    ASSERT_GE(first.draws, 1);
    ASSERT_GE(second.draws, 1);
    EXPECT_EQ(first.startWidth, 1.0f);
    EXPECT_EQ(second.startWidth, 1.0f) << "the first client's width leaked into the second";
    EXPECT_EQ(second.startStipple, GL_FALSE);
    EXPECT_EQ(second.startBlend, GL_TRUE);
    EXPECT_EQ(view.matrixDepthAfter, view.matrixDepthBefore);
    // Rows lit in a column through a line (image rows from the top: row 30.5 up is 69.5 down).
    const auto thickness = [&](int x) {
        int n = 0;
        for (int y = 60; y < 80; ++y)
            if (qRed(image.pixel(x, y)) > 128) ++n;
        return n;
    };
    EXPECT_EQ(thickness(50), 3) << "the cross is drawn at the width 3 the client left";
    EXPECT_EQ(thickness(150), 1) << "the frame's line after the restore";
}

} // namespace
} // namespace Tellurix
