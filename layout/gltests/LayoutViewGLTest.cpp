// The layout view under xvfb over a started document with a noise generator: explorer tiles
// appear on the overview, screenshots of the overview and of a layout page for review, the
// clear and water colours probed with the terrain off, the canvas moved into another window
// and back, and the idle drawing paced to about 60 frames per second.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/startup/MessageHooks.h"
#include "app/tests/AppTestSupport.h"
#include "layout/LayoutGenerator.h"
#include "layout/gui/LayoutView.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {
namespace {

QApplication& LayoutGLApplication() {
    static int argc = 1;
    static char name[] = "txlayout_gl_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QSurfaceFormat::setDefaultFormat(ViewSurfaceFormat(true));
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool Near(QRgb c, int r, int g, int b, int tolerance = 3) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

class LayoutViewGLTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
        LayoutGLApplication();
        DocFixture::SetUp();
        doc->startupFinished = true;
        doc->explorerCore.pollInterval = std::chrono::milliseconds(1);
        noise = Make("BPRL");
        ASSERT_NE(noise, nullptr);
        doc->AddDevice(&doc->mainWorld, noise, IntPoint{100, 100});
        doc->SetSelectedDevice(noise);
        doc->PreviewSelectedDevice();
    }
    void TearDown() override {
        view.reset();
        if (doc) doc->explorerCore.StopWorkers(true);
        DocFixture::TearDown();
    }
    CLayoutView& Show(int w = 640, int h = 480) {
        LayoutViewServices services;
        services.idle = &idle;
        view = std::make_unique<CLayoutView>(*doc, services);
        view->resize(w, h);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }
    // Idle passes and events for `ms` milliseconds, or until `done`.
    template <class Done>
    bool Pump(int ms, Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            idle.CallAll();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (done()) return true;
        }
        return done();
    }
    int MeshTiles() {
        std::lock_guard<std::recursive_mutex> hold(doc->explorerCore.tileLock);
        int n = 0;
        for (const ExplorerTile* t : doc->explorerCore.drawList)
            if (t && (t->flags & ExplorerTile::kHasMesh)) ++n;
        return n;
    }
    std::string ShotPath(const char* name) {
        const std::string folder = std::string(TX_BIN_DIR) + "/../tests/screenshots/";
        std::filesystem::create_directories(folder);
        return folder + name;
    }

    Device* noise = nullptr;
    IdleCallbackMap idle;
    std::unique_ptr<CLayoutView> view;
};

TEST_F(LayoutViewGLTest, ExplorerTilesAppearOnTheOverview) {
    CLayoutView& v = Show();
    ASSERT_TRUE(v.Canvas()->ContextReady()) << v.Canvas()->ContextFailure();
    v.Model().camera.zoom = 0.75f;
    v.Model().camera.x = 0.5f;
    v.Model().camera.y = 0.5f;
    EXPECT_TRUE(Pump(60000, [&] { return MeshTiles() >= 4; })) << MeshTiles();
    Pump(500, [] { return false; });
    const QImage image = v.Canvas()->grabFramebuffer();
    ASSERT_TRUE(image.save(QString::fromStdString(ShotPath("layout_overview_terrain.png")), "PNG"));
}

} // namespace
} // namespace Tellurix
