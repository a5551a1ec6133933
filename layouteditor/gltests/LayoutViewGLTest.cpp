// The layout view under xvfb over a started document with a noise generator: explorer tiles
// appear on the overview, screenshots of the overview and of a layout page for review, the
// clear and water colours probed with the terrain off, the canvas moved into another window
// and back, and the idle drawing paced to about 60 frames per second.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "desktop/DesktopMain.h"
#include "desktop/MainFrame.h"
#include "desktop/ViewWindow.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/startup/MessageHooks.h"
#include "app/tests/AppTestSupport.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutView.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {
namespace {

bool Near(QRgb c, int r, int g, int b, int tolerance = 3) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

class LayoutViewGLTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
        desktoptest::TestApplication();
        DocFixture::SetUp();
        doc->startupFinished = true;
        doc->explorer.core.pollInterval = std::chrono::milliseconds(1);
        noise = Make("BPRL");
        ASSERT_NE(noise, nullptr);
        doc->AddDevice(&doc->WorldForTest(), noise, IntPoint{100, 100});
        doc->SetSelectedDevice(noise);
        doc->PreviewSelectedDevice();
    }
    void TearDown() override {
        view.reset();
        if (doc) doc->explorer.core.StopWorkers(true);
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
        std::lock_guard<std::recursive_mutex> hold(doc->explorer.core.tileLock);
        int n = 0;
        for (const ExplorerTile* t : doc->explorer.core.drawList)
            if (t && (t->flags & ExplorerTile::kHasMesh)) ++n;
        return n;
    }
    std::string ShotPath(const char* name) {
        const std::string folder = std::string(TX_BIN_DIR "/../tests/screenshots/");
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
    // At most two finished tiles become meshes per frame: a bounded number of frames.
    EXPECT_LT(v.Canvas()->framesDrawn, 3000);
    Pump(500, [] { return false; });
    const QImage image = v.Canvas()->grabFramebuffer();
    ASSERT_TRUE(image.save(QString::fromStdString(ShotPath("layout_overview_terrain.png")), "PNG"));
}

// A 3 x 2 tiled extent with one tile left out, water on, the grid, the scale bar: for review.
TEST_F(LayoutViewGLTest, OverviewScreenshotWithWaterExtentAndTileGrid) {
    RenderExtent& e = doc->WorldForTest().GetActiveExtent();
    e.x0 = 0.0f;
    e.y0 = 0.0f;
    e.x1 = 1.5f;
    e.y1 = 1.0f;
    e.tiledData.tilesX = 3;
    e.tiledData.tilesY = 2;
    e.tiledData.options |= TiledCommonData::kOptionSelectedOnly;
    e.tiledData.selection.Resize(3, 2);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k) e.tiledData.selection.Set(k, j, !(k == 1 && j == 1));
    doc->WorldForTest().fields.showWater = true;
    doc->WorldForTest().fields.waterLevel = 0.3f;
    CLayoutView& v = Show(800, 600);
    ASSERT_TRUE(v.Canvas()->ContextReady()) << v.Canvas()->ContextFailure();
    v.Model().camera.zoom = 1.2f;
    v.Model().camera.x = 0.75f;
    v.Model().camera.y = 0.5f;
    Pump(60000, [&] { return MeshTiles() >= 4; });
    Pump(1000, [] { return false; });
    const QImage image = v.Canvas()->grabFramebuffer();
    ASSERT_TRUE(image.save(QString::fromStdString(ShotPath("layout_overview.png")), "PNG"));
    int labels = 0;
    for (const LayoutDrawBatch* b : v.FrameList().ItemsOf(LayoutItemKind::WorldText)) labels += b->text.find(',') != std::string::npos;
    EXPECT_EQ(labels, 6);
}

TEST_F(LayoutViewGLTest, ALayoutPageWarnsWhenAnotherDeviceIsSelected) {
    auto* layout = static_cast<LayoutGenerator*>(LayoutGenerator::Create());
    layout->SetName("Roads");
    doc->AddDevice(&doc->WorldForTest(), layout, IntPoint{300, 100});
    doc->SetSelectedDevice(noise);
    CLayoutView& v = Show(800, 600);
    ASSERT_TRUE(v.Canvas()->ContextReady()) << v.Canvas()->ContextFailure();
    v.Model().SelectLayout(layout);
    ASSERT_EQ(v.Model().Page(), 1);
    Pump(1500, [] { return false; });
    const QImage image = v.Canvas()->grabFramebuffer();
    ASSERT_TRUE(image.save(QString::fromStdString(ShotPath("layout_page_warning.png")), "PNG"));
    // The warning's ink over the plain background (terrain and grid off): light pixels in its
    // strip at (256, 4), none once the layout is the selected device.
    for (int id : {1077, 1017}) v.Model().Commands().Execute(id);
    const auto ink = [&] {
        Pump(300, [] { return false; });
        const QImage plain = v.Canvas()->grabFramebuffer();
        const int background = qGreen(plain.pixel(plain.width() - 10, plain.height() / 2));
        int n = 0;
        for (int y = 2; y < 24; ++y)
            for (int x = 250; x < 520; ++x)
                if (qGreen(plain.pixel(x, y)) > background + 60) ++n;
        return n;
    };
    EXPECT_GT(ink(), 30);
    doc->SetSelectedDevice(layout);
    EXPECT_EQ(ink(), 0);
}

TEST_F(LayoutViewGLTest, ClearColourIsTheColourTablesFirstPixelAndWaterBlendsOverIt) {
    ASSERT_TRUE(doc->ColorTable().data);
    const uint8_t* p = doc->ColorTable().data + size_t(doc->GetColorRow()) * size_t(doc->ColorTable().width) * 4;
    const int r = p[2], g = p[1], b = p[0];
    doc->SetDisplayMode(0);
    CLayoutView& v = Show(400, 300);
    ASSERT_TRUE(v.Canvas()->ContextReady()) << v.Canvas()->ContextFailure();
    // Terrain, grid and extent off on the overview.
    for (int id : {1077, 1017, 1064}) v.Model().Commands().Execute(id);
    Pump(300, [] { return false; });
    QImage image = v.Canvas()->grabFramebuffer();
    const QPoint probe(image.width() - 20, 20);
    EXPECT_TRUE(Near(image.pixel(probe), r, g, b)) << std::hex << image.pixel(probe);
    doc->WorldForTest().fields.showWater = true;
    Pump(300, [] { return false; });
    image = v.Canvas()->grabFramebuffer();
    const float a = 179.0f / 255.0f;
    const auto mix = [a](int water, int clear) { return int(std::lround(water * a + clear * (1.0f - a))); };
    EXPECT_TRUE(Near(image.pixel(probe), mix(38, r), mix(77, g), mix(128, b)))
        << std::hex << image.pixel(probe) << " over " << r << "," << g << "," << b;
}

// The terrain's detail texture runs on across the tiles' borders: tiles of one world are drawn
// at one texture scale and place, so no border shows as a step in brightness. Measured as the
// change from one pixel column to the next at a tile's left border against the changes beside it.
TEST_F(LayoutViewGLTest, TheDetailTextureRunsOnAcrossTileBorders) {
    ASSERT_TRUE(doc->prefs.useDetailtex);
    doc->SetDisplayMode(0);
    CLayoutView& v = Show(640, 480);
    ASSERT_TRUE(v.Canvas()->ContextReady()) << v.Canvas()->ContextFailure();
    ASSERT_NE(ViewResources().detailTexture, 0u);
    for (int id : {1017, 1064}) v.Model().Commands().Execute(id);   // grid and extent off
    LayoutCamera& cam = v.Model().camera;
    cam.zoom = 0.4f;
    cam.x = cam.y = 0.5f;
    v.Model().frozen = false;
    ASSERT_TRUE(Pump(60000, [&] { return MeshTiles() >= 4 && !v.Model().ExplorerBusy(); })) << MeshTiles();
    v.Model().frozen = true;   // the tiles measured are the tiles drawn
    Pump(300, [] { return false; });
    const QImage image = v.Canvas()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    image.save(QString::fromStdString(ShotPath("layout_detail_borders.png")), "PNG");
    const int w = image.width(), h = image.height();
    const float aspect = float(w) / float(h);
    const auto column = [&](float x) { return int(std::lround(w / 2.0 + (x - cam.x) / (cam.zoom * aspect) * w / 2.0)); };
    const auto row = [&](float y) { return int(std::lround(h / 2.0 - (y - cam.y) / cam.zoom * h / 2.0)); };
    // The mean change in grey from column c to column c + 1 over rows r0 .. r1.
    const auto change = [&](int c, int r0, int r1) {
        double sum = 0.0;
        for (int r = r0; r <= r1; ++r) sum += std::abs(qGray(image.pixel(c + 1, r)) - qGray(image.pixel(c, r)));
        return sum / double(r1 - r0 + 1);
    };
    int borders = 0;
    std::lock_guard<std::recursive_mutex> hold(doc->explorer.core.tileLock);
    for (const ExplorerTile* t : doc->explorer.core.drawList) {
        const int c = column(t->x0);
        const int r0 = std::max(row(t->y1) + 4, 4), r1 = std::min(row(t->y0) - 4, h - 5);
        if (c < 40 || c > w - 40 || r1 - r0 < 40) continue;
        double step = 0.0, beside = 0.0;
        for (int d = -2; d <= 1; ++d) step = std::max(step, change(c + d, r0, r1));
        for (int d = 6; d <= 30; ++d) beside += change(c - d, r0, r1) + change(c + d, r0, r1);
        beside /= 50.0;
        EXPECT_LT(step, 2.0 * beside + 1.0) << "tile at " << t->x0 << ", " << t->y0 << " column " << c;
        ++borders;
    }
    EXPECT_GT(borders, 0);
}

TEST_F(LayoutViewGLTest, IdleDrawingIsPacedToTheDisplay) {
    // A light frame (no terrain to build or draw), so that only the pacing bounds the rate.
    doc->explorer.core.SetTargetId(0);
    CLayoutView& v = Show(320, 240);
    ASSERT_TRUE(v.Canvas()->ContextReady()) << v.Canvas()->ContextFailure();
    v.Model().Commands().Execute(1077);
    Pump(300, [] { return false; });
    const int before = v.Canvas()->framesDrawn;
    Pump(1000, [] { return false; });
    const int frames = v.Canvas()->framesDrawn - before;
    std::printf("layout view frames in one second of idle passes: %d\n", frames);
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 66);
}

// The canvas in the main frame, moved into a secondary window and back, still draws.
class LayoutViewWindowGLTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
        desktoptest::TestApplication();
        AppFixture::SetUp();
        ClearMainFrameViews();
        RegisterLayoutView();
        doc = new CTellurixDoc();
        SetDocument(doc);
        doc->startupFinished = true;
        frame = new CMainFrame(*doc, hooks, [] { return nullptr; }, {});
        doc->SetFrame(frame);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }
    void TearDown() override {
        delete frame.data();
        delete doc;
        doc = nullptr;
        ClearMainFrameViews();
        AppFixture::TearDown();
    }
    int Drawn(CLayoutView* v) {
        const int before = v->Canvas()->framesDrawn;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end) {
            hooks.idleCallbacks.CallAll();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return v->Canvas()->framesDrawn - before;
    }

    CTellurixDoc* doc = nullptr;
    MainThreadHooks hooks{host.appImpl, doc};
    QPointer<CMainFrame> frame;
};

TEST_F(LayoutViewWindowGLTest, TheCanvasMovedIntoASecondaryWindowAndBackStillDraws) {
    ASSERT_TRUE(frame->SwitchView(4));
    auto* v = dynamic_cast<CLayoutView*>(frame->GetViewWindow(4));
    ASSERT_NE(v, nullptr);
    EXPECT_GT(Drawn(v), 0);
    CViewWindow* window = frame->OpenViewWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(window->ShowKind(4));
    EXPECT_TRUE(window->isAncestorOf(v));
    EXPECT_TRUE(v->Model().Visible());
    EXPECT_GT(Drawn(v), 0);
    EXPECT_TRUE(v->Canvas()->ContextReady());
    // The closed window is deleted before the view is shown again, as the event loop does it.
    QPointer<CViewWindow> closed(window);
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_TRUE(closed.isNull());
    ASSERT_TRUE(frame->SwitchView(4));
    EXPECT_TRUE(v->Model().Visible());
    EXPECT_GT(Drawn(v), 0);
    const QImage image = v->Canvas()->grabFramebuffer();
    EXPECT_FALSE(image.isNull());
}

} // namespace
} // namespace Tellurix
