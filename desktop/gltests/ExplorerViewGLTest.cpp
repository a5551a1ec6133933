// The explorer view in the program's main window over "Perlin Hills" (no layout view made):
// F7 shows it with its toolbar, tiles are built around the camera and drawn under the sky with
// the display, "`" shows the tiles' debug quads, 32792 is the explorer's while it is shown,
// View > Save View Image writes a 32-bit BMP, the view moved into a secondary window and back
// still draws, and the frame as it stands shows no cracks where tiles of two levels meet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

#include "desktop/ViewWindow.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/viewframes/ExplorerFrame.h"
#include "core/device/Device.h"
#include "gui/widgettests/ShownGLFrame.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "viewengine/explorer/ExplorerCore.h"
#include "views/explorerview/ExplorerView.h"

namespace Tellurix {
namespace explorergltest {

// Turns of a real event loop, which waits for events and so runs the idle passes (the idle
// callbacks draw the explorer's frames), until `done` or `ms` have passed.
// True once `done` has been seen true: the workers may take new work right after.
bool Pump(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done()) return true;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

bool Near(const QColor& c, int r, int g, int b, int tolerance) {
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

// The sky, or the ground disc's grey fogged towards it: what shows through a crack.
bool Background(const QColor& c) {
    const double t = std::clamp((c.blue() - 128) / double(255 - 128), 0.0, 1.0);
    return Near(c, int(128 + 34 * t), int(128 + 66 * t), int(128 + 127 * t), 10);
}

// Pixels of the lower half that are neither the sky nor the ground disc's grey (0.5, unlit),
// fogged towards the sky by any amount.
int TerrainPixels(const QImage& image) {
    int count = 0;
    for (int y = image.height() / 2; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (!Background(image.pixelColor(x, y))) ++count;
    return count;
}

// White text over the sky at the display's top left.
int DisplayTextPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 220; ++x)
            if (Near(image.pixelColor(x, y), 240, 240, 240, 16)) ++count;
    return count;
}

// Pixels in one of the draw list's debug colours (0x00RRGGBB).
int DebugColourPixels(const QImage& image, const std::vector<uint32_t>& colours) {
    int count = 0;
    for (int y = image.height() / 2; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            for (uint32_t d : colours)
                if (Near(c, int(d >> 16), int((d >> 8) & 0xFF), int(d & 0xFF), 4)) {
                    ++count;
                    break;
                }
        }
    return count;
}

class SaveAnswerUI : public ScriptedUI {
public:
    bool ChooseSaveFile(const char* ext, const char* name, const char*, bool overwrite, std::string& chosen) override {
        asked = std::string(ext) + "|" + name + "|" + (overwrite ? "1" : "0");
        chosen = path;
        return !path.empty();
    }
    std::string asked, path;
};

class ExplorerViewGLTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        MainWindowStartTest::SetUp();
        if (IsSkipped()) return;
        // The display's fonts beside the colour tables.
        for (const char* font : {"tahoma10.fnt", "arial10b.fnt"})
            std::filesystem::copy_file(apptest::BinFolder() + "resources/" + font, program() + "resources/" + font);
        StartOn(scratch.path + "hills.trd");
        if (IsSkipped() || HasFatalFailure()) return;
        for (Device* d : doc->WorldForTest().Devices())
            if (std::string(d->GetTag()) == "BPRL") noise = d;
        ASSERT_TRUE(noise);
        doc->SetSelectedDevice(noise);
        doc->SetDisplayMode(0);   // the colour table on the meshes, no lighting
        main->resize(1200, 860);
    }
    CExplorerView* Explorer() {
        auto* f = dynamic_cast<CExplorerFrame*>(main->GetViewWindow(5));
        return f ? f->View() : nullptr;
    }
    // Frames from the idle loop until tiles are drawn and the terrain shows (30 s at most).
    bool TerrainShown(CExplorerView* view, QImage& shot) {
        return Pump(
            [&] {
                if (view->TilesDrawnLastFrame() == 0) return false;
                shot = view->grabFramebuffer();
                return TerrainPixels(shot) > shot.width() * shot.height() / 400;
            },
            30000);
    }
    Device* noise = nullptr;
};

TEST_F(ExplorerViewGLTest, F7ShowsTheExplorerBuildingTilesUnderTheSkyWithTheDisplay) {
    // F7 in the active window, as a user presses it.
    QApplication::setActiveWindow(main);
    QWidget* editor = main->focusWidget() ? main->focusWidget() : main;
    QTest::keyClick(editor, Qt::Key_F7);
    ASSERT_EQ(main->CurrentViewKind(), 5);
    auto* frame = dynamic_cast<CExplorerFrame*>(main->GetViewWindow(5));
    ASSERT_TRUE(frame);
    CExplorerView* view = frame->View();
    ASSERT_TRUE(view);
    ASSERT_TRUE(frame->Toolbar());
    EXPECT_EQ(frame->Toolbar()->objectName(), "Explorer ToolBar");
    EXPECT_EQ(CClientFrame::ToolTipFor(frame->findChild<QWidget*>("id32798")), "Walking Mode");
    EXPECT_EQ(main->findChild<QWidget*>("PlaceholderView5"), nullptr);
    EXPECT_EQ(frame->findChild<QWidget*>("LayoutView"), nullptr);
    // Focus is unreliable under Xvfb without a window manager: given explicitly.
    view->setFocus(Qt::OtherFocusReason);
    view->Model().SetFocused(true);
    ASSERT_TRUE(view->Model().IdleEntry());
    EXPECT_FALSE(app.Hooks().idleCallbacks.Empty());
    ASSERT_TRUE(view->ContextReady()) << view->ContextFailure();
    EXPECT_NE(doc->explorer.core.IndexBuffer() | uintptr_t(doc->explorer.core.IndexMemory()), 0u);

    QImage shot;
    const bool shown = TerrainShown(view, shot);
    shot.save(QString::fromStdString(widgettest::ShotFolder() + "explorer-view.png"));
    ASSERT_TRUE(shown) << "tiles drawn: " << view->TilesDrawnLastFrame() << ", frames " << view->FramesDrawn()
                       << " focused " << view->Model().Focused() << " entry " << view->Model().IdleEntry()
                       << " map " << app.Hooks().idleCallbacks.Size() << " draw list " << doc->explorer.core.drawList.size()
                       << " workers " << doc->explorer.core.GetWorkerCount() << " target " << doc->explorer.core.GetTargetId();
    EXPECT_GT(DisplayTextPixels(shot), 20);
    // The idle loop draws frames by itself.
    const int frames = view->FramesDrawn();
    Pump([&] { return view->FramesDrawn() > frames + 5; }, 5000);
    EXPECT_GT(view->FramesDrawn(), frames + 5);

    // "`": the tiles' debug quads in their colours.
    view->Model().frozen = true;   // the same tiles in both pictures
    shot = view->grabFramebuffer();
    std::vector<uint32_t> colours;
    {
        std::lock_guard<std::recursive_mutex> hold(doc->explorer.core.tileLock);
        for (const ExplorerTile* t : doc->explorer.core.drawList) colours.push_back(t->debugColour);
    }
    ASSERT_FALSE(colours.empty());
    const int before = DebugColourPixels(shot, colours);
    QTest::keyClick(view, '`');
    EXPECT_TRUE(view->Model().debugDisplay);
    const QImage debug = view->grabFramebuffer();
    debug.save(QString::fromStdString(widgettest::ShotFolder() + "explorer-view-debug.png"));
    EXPECT_GT(DebugColourPixels(debug, colours), before + debug.width() * debug.height() / 100);
    view->Model().frozen = false;
    QTest::keyClick(view, '`');

    // 32792 is the explorer's while it is shown: the camera looks at the viewport rectangle.
    view->Model().camera.z = 5.0f;
    view->Model().camera.SetMode(ExplorerCamera::kFlying);
    ASSERT_TRUE(main->ExecuteCommand(32792));
    EXPECT_FLOAT_EQ(view->Model().camera.z, 2.0f);
    EXPECT_EQ(view->Model().camera.mode, ExplorerCamera::kLayoutNavigation);
    // Flying forward with Up held on the timer.
    ASSERT_TRUE(main->ExecuteCommand(32796));
    const float y0 = view->Model().camera.y;
    QTest::keyPress(view, Qt::Key_Up);
    for (int i = 0; i < 20; ++i) view->OnTimer();
    QTest::keyRelease(view, Qt::Key_Up);
    EXPECT_GT(view->Model().camera.y, y0);

    // Hidden: no idle entry, the camera kept by the document as the ground point looked at.
    ASSERT_TRUE(main->SwitchView(1));
    EXPECT_FALSE(view->Model().IdleEntry());
    float at[2];
    view->Model().camera.LookPoint(at);
    EXPECT_FLOAT_EQ(doc->explorer.session.Camera()[1], at[1]);
    EXPECT_FLOAT_EQ(doc->explorer.session.Camera()[2], view->Model().camera.z);
}

TEST_F(ExplorerViewGLTest, SaveViewImageWritesA32BitBmpOfTheClientArea) {
    ASSERT_TRUE(main->SwitchView(5));
    CExplorerView* view = Explorer();
    ASSERT_TRUE(view);
    view->Model().SetFocused(true);
    Pump([&] { return view->FramesDrawn() > 2; }, 10000);
    SaveAnswerUI save;
    save.path = scratch.path + "Explorer View.bmp";
    SetUIServices(&save);
    main->SaveViewImage(5);
    SetUIServices(&ui);
    EXPECT_EQ(save.asked, ".bmp|Explorer View.bmp|1");
    EXPECT_TRUE(save.boxTexts.empty()) << save.boxTexts.front();
    const std::vector<char> b = apptest::ReadBytes(save.path);
    ASSERT_EQ(b.size(), 54u + size_t(view->width()) * size_t(view->height()) * 4u);
    EXPECT_EQ(b[28], 32);
    // The first pixel is the bottom-left one: the ground or terrain, never the sky's alpha.
    EXPECT_EQ(b[57], 0);
    QProcess identify;
    identify.start("identify", {"-format", "%w %h %m", QString::fromStdString(save.path)});
    if (!identify.waitForFinished(10000) || identify.exitCode() != 0) GTEST_SKIP() << "no ImageMagick identify";
    const std::string out = QString::fromUtf8(identify.readAllStandardOutput()).trimmed().toStdString();
    EXPECT_EQ(out.rfind(std::to_string(view->width()) + " " + std::to_string(view->height()) + " BMP", 0), 0u) << out;
}

TEST_F(ExplorerViewGLTest, TheViewMovedIntoASecondaryWindowAndBackStillDraws) {
    ASSERT_TRUE(main->SwitchView(5));
    CExplorerView* view = Explorer();
    ASSERT_TRUE(view);
    view->Model().SetFocused(true);
    QImage shot;
    ASSERT_TRUE(TerrainShown(view, shot));
    CViewWindow* window = main->OpenViewWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(window->ShowKind(5));
    EXPECT_TRUE(window->isAncestorOf(view));
    view->Model().SetFocused(true);
    const bool moved = TerrainShown(view, shot);
    shot.save(QString::fromStdString(widgettest::ShotFolder() + "explorer-view-window.png"));
    ASSERT_TRUE(moved) << "tiles drawn: " << view->TilesDrawnLastFrame() << ", frames " << view->FramesDrawn()
                       << ", terrain " << TerrainPixels(shot);
    EXPECT_EQ(view->contextSetUps, view->contextReleases + 1);
    EXPECT_NE(doc->explorer.core.IndexBuffer() | uintptr_t(doc->explorer.core.IndexMemory()), 0u);

    window->close();
    QApplication::processEvents();
    ASSERT_TRUE(main->SwitchView(5));
    view->Model().SetFocused(true);
    ASSERT_TRUE(TerrainShown(view, shot));
    EXPECT_EQ(view->contextSetUps, view->contextReleases + 1);
}


TEST_F(ExplorerViewGLTest, TheShownFrameHasNoCracksWhereTilesOfTwoLevelsMeet) {
    // Terrain in the colours of "Heat", which the grey ground and the sky seen through a crack
    // never match.
    doc->SetColorRows(10, doc->GetMaskColorRow());
    ASSERT_TRUE(main->SwitchView(5));
    CExplorerView* view = Explorer();
    ASSERT_TRUE(view);
    view->setFocus(Qt::OtherFocusReason);
    view->Model().SetFocused(true);
    // Only the idle loop draws here: no grab repaints before the frame is read.
    ASSERT_TRUE(Pump([&] { return view->TilesDrawnLastFrame() > 0; }, 30000));
    // Every tile of the selection built and meshed; then the selection is held.
    ExplorerCore& core = doc->explorer.core;
    auto settled = [&] {
        std::lock_guard<std::recursive_mutex> queue(core.queueLock);
        std::lock_guard<std::recursive_mutex> tiles(core.tileLock);
        if (!core.buildQueue.empty() || !core.finishedQueue.empty()) return false;
        for (int i = 0; i < core.GetWorkerCount(); ++i)
            if (!core.workers[size_t(i)].waiting) return false;
        return !core.drawList.empty();
    };
    ASSERT_TRUE(Pump(settled, 60000));
    view->Model().frozen = true;
    const int frames = view->FramesDrawn();
    ASSERT_TRUE(Pump([&] { return view->FramesDrawn() > frames + 3 && settled(); }, 10000));

    // The drawn regions: each draw-list tile's patches (the whole tile for mask 511), by level.
    struct Region {
        float x0, y0, x1, y1;
    };
    std::vector<Region> regions;
    std::set<int> levels;
    {
        std::lock_guard<std::recursive_mutex> hold(core.tileLock);
        for (const ExplorerTile* t : core.drawList) {
            int level = 0;
            for (const ExplorerTile* p = t->parent; p; p = p->parent) ++level;
            levels.insert(level);
            const float w = (t->x1 - t->x0) / 3.0f, h = (t->y1 - t->y0) / 3.0f;
            if (t->patchMask == ExplorerTile::kWholeTile) regions.push_back({t->x0, t->y0, t->x1, t->y1});
            else
                for (int k = 0; k < 9; ++k)
                    if (t->patchMask & (1 << k))
                        regions.push_back({t->x0 + w * float(k % 3), t->y0 + h * float(k / 3), t->x0 + w * float(k % 3 + 1),
                                           t->y0 + h * float(k / 3 + 1)});
        }
    }
    ASSERT_GE(levels.size(), 2u) << "the view must show tiles of two levels";

    // The frame as the program drew it, and the matrices it drew the tiles with.
    const QImage frame = widgettest::ShownGLFrame(*view);
    frame.save(QString::fromStdString(widgettest::ShotFolder() + "explorer-view-levels.png"));
    view->makeCurrent();
    float projection[16];
    QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(view->context())->glGetFloatv(GL_PROJECTION_MATRIX, projection);
    view->doneCurrent();
    const ExplorerCamera& cam = view->Model().camera;
    QMatrix4x4 transform = QMatrix4x4(projection).transposed();
    transform.rotate(-cam.pitch, 1, 0, 0);
    transform.rotate(cam.roll, 0, 1, 0);
    transform.rotate(cam.heading, 0, 0, 1);
    transform.translate(-cam.x, -cam.y, -cam.z);
    const float scale = doc->WorldForTest().GetActiveArea().elevationRange;

    // Along every side of every drawn region: a pixel showing the background between terrain
    // on opposite sides, or far brighter or darker than all the terrain around it, is a crack.
    auto brightness = [](const QColor& c) { return (c.red() + c.green() + c.blue()) / 3; };
    std::set<std::pair<int, int>> cracks;
    int looked = 0;
    for (const Region& r : regions) {
        const float corners[5][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0}};
        for (int side = 0; side < 4; ++side) {
            for (int k = 0; k <= 32; ++k) {
                const float u = float(k) / 32.0f;
                const float point[2] = {corners[side][0] + u * (corners[side + 1][0] - corners[side][0]),
                                        corners[side][1] + u * (corners[side + 1][1] - corners[side][1])};
                const QVector4D clip = transform * QVector4D(point[0], point[1], core.GetHeightAt(point) * scale, 1.0f);
                if (clip.w() <= 0.0f) continue;
                const int px = int(std::lround((clip.x() / clip.w() + 1.0) * 0.5 * frame.width()));
                const int py = int(std::lround((1.0 - clip.y() / clip.w()) * 0.5 * frame.height()));
                if (px < 6 || py < 40 || px >= frame.width() - 6 || py >= frame.height() - 6) continue;
                ++looked;
                for (int y = py - 2; y <= py + 2; ++y)
                    for (int x = px - 2; x <= px + 2; ++x) {
                        const QColor c = frame.pixelColor(x, y);
                        // Background between terrain on opposite sides.
                        for (auto [dx, dy] : {std::pair{0, 4}, std::pair{4, 0}})
                            if (Background(c) && !Background(frame.pixelColor(x - dx, y - dy)) &&
                                !Background(frame.pixelColor(x + dx, y + dy)))
                                cracks.insert({x, y});
                        // Out of the range of the terrain around it.
                        int lo = 255, hi = 0, around = 0;
                        for (int dy = -4; dy <= 4; dy += 4)
                            for (int dx = -4; dx <= 4; dx += 4) {
                                const QColor a = frame.pixelColor(x + dx, y + dy);
                                if ((dx || dy) && !Background(a)) {
                                    lo = std::min(lo, brightness(a)), hi = std::max(hi, brightness(a));
                                    ++around;
                                }
                            }
                        if (around == 8 && (brightness(c) < lo - 40 || brightness(c) > hi + 40)) cracks.insert({x, y});
                    }
            }
        }
    }
    if (!cracks.empty()) {
        QImage marked = frame;
        for (auto [x, y] : cracks) marked.setPixelColor(x, y, QColor(0, 255, 0));
        marked.save(QString::fromStdString(widgettest::ShotFolder() + "explorer-view-cracks.png"));
    }
    EXPECT_GT(looked, 200);
    EXPECT_EQ(cracks.size(), 0u) << "crack pixels along the borders of " << regions.size() << " drawn regions, e.g. at "
                                 << (cracks.empty() ? 0 : cracks.begin()->first) << ", "
                                 << (cracks.empty() ? 0 : cracks.begin()->second);
}

} // namespace explorergltest
} // namespace Tellurix
