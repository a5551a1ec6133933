// The graph editor's window on a sample world under xvfb: the frame grabbed into a PNG and a
// few pixels probed (background, grid, the outline of a selected device).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "editor/gui/WorkView.h"
#include "editor/tests/EditorDocFixture.h"
#include "editor/tests/EditorTestWorld.h"

using namespace Tellurix;
using editortest::EditorBox;

namespace {

// The application is built once, on the first call, and stays until the process ends. Shared
// contexts and the default surface format must be set before the QApplication exists, since the
// first window takes them from there, so the lambda does both first. argc and argv are static
// because QApplication keeps referring to them.
QApplication& WorkViewGLApplication() {
    static int argc = 1;
    static char name[] = "txeditor_gl_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QSurfaceFormat::setDefaultFormat(ViewSurfaceFormat(true));
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Each channel may be off by 2, which absorbs blending and rounding: 224 accepts 222 to 226. Alpha
// is not compared.
bool WorkViewGLNear(QRgb c, int r, int g, int b) {
    return std::abs(qRed(c) - r) <= 2 && std::abs(qGreen(c) - g) <= 2 && std::abs(qBlue(c) - b) <= 2;
}

class WorkViewGLTest : public editortest::EditorDocFixture {
protected:
    // The display test comes before the application is created, as QApplication aborts the process
    // when it can't reach a display. A skip leaves SetUp here, so no document is opened and the
    // test body does not run.
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
        WorkViewGLApplication();
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, std::string(TX_BIN_DIR "/"));
        OpenDocument();
    }
    // The view goes first: it holds a reference to the document and its destructor calls
    // ForgetShownDevices on it.
    void TearDown() override {
        view.reset();
        CloseDocument();
    }
    EditorBox* Add(IntPoint at, int params = 0) {
        auto* d = new EditorBox(1, 1, params);
        d->SetPosition(at);
        doc->WorldForTest().AddDevice(d);
        return d;
    }
    std::string ScreensFolder() {
        const std::string folder = std::string(TX_BIN_DIR "/../screens/");
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::unique_ptr<CWorkView> view;
    // Opened in the document by address, so it is a member and not a local of the test: it must
    // outlive CloseDocument.
    DeviceWorld macroWorld;
};

TEST_F(WorkViewGLTest, SampleWorldFrame) {
    DeviceWorld& w = doc->WorldForTest();
    // Colours are 0xRRGGBB. The opacity of 110 keeps the fills translucent, which the comparison
    // of the two images below depends on.
    auto group = [&](float x0, float y0, float x1, float y1, const char* name, const char* text, int32_t colour,
                     bool floating) {
        DeviceGroup g;
        g.x0 = x0, g.y0 = y0, g.x1 = x1, g.y1 = y1;
        g.name = name;
        g.description = text;
        g.colour = colour;
        g.opacity = 110;
        g.floating = floating;
        w.fields.groups.push_back(g);
    };
    group(-300, -170, -60, -40, "Sources", "Generators and their inputs, described in a few words", 0x68B12C, false);
    group(60, -170, 290, -60, "Floating", "", 0x3D72B0, true);
    group(-300, 40, -40, 170, "Plain", "", 0xCC3030, false);

    EditorBox* a = Add({-200, -100}, 3);
    EditorBox* b = Add({0, -100});
    EditorBox* c = Add({180, -110});
    EditorBox* off = Add({-180, 110});
    EditorBox* by = Add({40, 110});
    EditorBox* locked = Add({220, 110});
    a->SetName("Ridge");
    off->SetEnabled(false);
    by->SetBypassed(true);
    ASSERT_TRUE(editortest::EditorWorld::Link(a, 0, b, 0));
    ASSERT_TRUE(editortest::EditorWorld::Link(b, 0, c, 0));
    ASSERT_TRUE(editortest::EditorWorld::Link(b, 0, by, 0));
    w.resultSets[1]->doGetDevice(b).SetState(2);
    w.resultSets[0]->doGetDevice(b).SetState(2);
    w.resultSets[1]->doGetDevice(c).SetState(2);
    // A route point on the wire b -> by, and one in use that belongs to no route.
    w.routePoints.push_back({100, 20, 1});
    w.routePoints.push_back({-20, 20, 1});
    // The route's points are indices into routePoints: 0 is the point at (100, 20), pushed first.
    // Index 1 is named by no route.
    WireRoute route;
    route.portA = b->Outputs()[0];
    route.portB = by->Inputs()[0];
    route.points = {0};
    route.inUse = 1;
    w.routes.push_back(route);
    doc->SetPreviewLockedDevice(locked);

    macroWorld.SetName("Inner");
    doc->OpenWorld(&macroWorld);

    view = std::make_unique<CWorkView>(*doc);
    view->resize(640, 420);
    WorkViewModel& m = view->Model();
    // Back to the first world, which holds the devices probed below, before the selection is made
    // in it.
    m.OnTabSelChange(0);
    m.RebuildWorldTabs();
    m.AssignSelection({c});
    m.Refresh(true);
    // The sink must be in place before show(), because the view's showEvent is what calls
    // Help().Show().
    std::string shownHelp;
    m.Help().SetSink([&](const std::string& text) { shownHelp = text; });
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QImage image = view->grabFramebuffer();
    ASSERT_TRUE(view->ContextReady()) << view->ContextFailure();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(shownHelp, WorkViewModel::kDefaultHelp);
    EXPECT_TRUE(view->TabBar()->isVisible());
    EXPECT_EQ(view->TabBar()->count(), 2);
    EXPECT_FALSE(view->LastDrawList().items.empty());
    EXPECT_TRUE(image.save(QString::fromStdString(ScreensFolder() + "workview_sample.png"), "PNG"));
    // Unlike the framebuffer grab, this renders the whole widget with its tab bar, composed the
    // way the window shows it.
    const QImage composed = view->grab().toImage();
    EXPECT_TRUE(composed.save(QString::fromStdString(ScreensFolder() + "workview_sample_tabs.png"), "PNG"));

    const int top = m.TabHeight();
    ASSERT_EQ(top, WorkViewModel::kTabBarHeight);
    // GraphToPixel counts from below the tab bar while the image starts at the widget's top, so
    // the bar's height is added. Widget and image pixels agree at a device pixel ratio of 1.
    auto pixelOf = [&](int gx, int gy) {
        const FloatPoint p = m.GraphToPixel({float(gx), float(gy)});
        return QPoint(int(p.x), int(p.y) + top);
    };
    // Between grid lines, clear of everything: the background.
    const QPoint empty = pixelOf(12 + 24 * 0, 12 + 24 * 7);
    // Graph point (12, 180) is midway between the grid lines at 168 and 192, and past y = 170
    // where the lowest group ends.
    EXPECT_TRUE(WorkViewGLNear(image.pixel(empty), 224, 224, 224)) << std::hex << image.pixel(empty);
    // A vertical grid line at graph x = 24 there.
    bool grid = false;
    const QPoint line = pixelOf(24, 12 + 24 * 7);
    // Rounding can put the line one column to either side, so three columns are tried.
    for (int dx = -1; dx <= 1; ++dx) grid |= WorkViewGLNear(image.pixel(line.x() + dx, line.y()), 211, 211, 211);
    EXPECT_TRUE(grid);
    // The selected device's outline, 1 unit outside its left edge, 4 wide and stippled.
    const int left = c->GetPosition().x - c->GetWidth() / 2;
    bool outline = false;
    // A single probe could fall into a gap of the stipple, so up to 21 rows around the device's y
    // of -110 are scanned. Red and green of 222 would also pass as background; the blue of 206
    // against 224 tells the outline apart.
    for (int gy = -120; gy <= -100 && !outline; ++gy) {
        const QPoint p = pixelOf(left - 2, gy);
        outline |= WorkViewGLNear(image.pixel(p), 222, 222, 206);
    }
    EXPECT_TRUE(outline);
    // Translucent group fills leave the framebuffer opaque: the window shows them as drawn.
    const QPoint fill = pixelOf(-250, 140);
    // The point lies inside the "Plain" group. With an alpha below 1 in the framebuffer, composing
    // would mix in what is behind it and the two images would differ here.
    EXPECT_TRUE(WorkViewGLNear(composed.pixel(fill), qRed(image.pixel(fill)), qGreen(image.pixel(fill)),
                               qBlue(image.pixel(fill))))
        << std::hex << composed.pixel(fill) << " " << image.pixel(fill);

    // While a script holds the world only the background is drawn.
    const QPoint body = pixelOf(c->GetPosition().x, c->GetPosition().y);
    // First shows that the device covers this pixel in a normal frame; without it the background
    // found there later would prove nothing.
    EXPECT_FALSE(WorkViewGLNear(image.pixel(body), 224, 224, 224));
    // The grab paints at once, so the flag is needed only around it.
    doc->SetScriptHoldsWorld(true);
    const QImage held = view->grabFramebuffer();
    doc->SetScriptHoldsWorld(false);
    EXPECT_TRUE(WorkViewGLNear(held.pixel(body), 224, 224, 224)) << std::hex << held.pixel(body);
    EXPECT_TRUE(WorkViewGLNear(held.pixel(fill), 224, 224, 224));
}

} // namespace
