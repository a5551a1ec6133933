#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <xcb/xcb.h>

#include "desktop/QtAppWindow.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/SettingsProfile.h"
#include "desktop/ViewWindow.h"
#include "desktop/viewframes/OpenGLFrame.h"
#include "views/model/View3DModel.h"
#include "views/view3d/OpenGLView.h"
#include "desktop/tests/DesktopTestApp.h"
#include "desktop/tests/OpenFileQueueUI.h"
#include "app/frame/CommandIds.h"
#include "app/tests/AppTestSupport.h"
#include "app/userfolder/UserFolder.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

TEST_F(MainWindowStartTest, WithoutArgumentsTheMainWindowShowsMaximized) {
    CTellurixApp app;
    QtAppWindow window(app.Hooks());
    ASSERT_TRUE(Start(app, window, {})) << (ui.boxTexts.empty() ? "" : ui.boxTexts.front());
    EXPECT_FALSE(app.IsFirstStart());
    EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();
    QPointer<CMainFrame> main = window.MainWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(app.GetDocument()->GetFrame(), main.data());
    EXPECT_TRUE(app.GetDocument()->window.previewsEnabled);
    EXPECT_TRUE(window.TimerActive());
    EXPECT_TRUE(main->acceptDrops());
    // A run function posted from a build thread runs on the GUI thread through the queued
    // run-function message, with the timer stopped.
    window.StopRunFunctionTimer();
    std::thread::id ranOn;
    std::thread worker([&] {
        app.Host().appImpl.PostRunFunction(nullptr, MakeRunFunction([&] { ranOn = std::this_thread::get_id(); }));
    });
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOn != std::thread::id(); }, 2000));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    window.StartRunFunctionTimer(app.Hooks());
    QTest::qWait(300);   // a turn of the timer and the idle pass

    // The device menus hold the types of the plug-in libraries, without placeholders; the
    // letters of every menu's items are unique.
    const DeviceCatalogue& catalogue = app.GetDocument()->catalogue;
    std::set<int> menuCommands;
    auto uniqueLetters = [](const QList<QAction*>& actions) {
        std::map<QChar, QString> letters;
        for (QAction* a : actions) {
            const QString text = QString(a->text()).replace("&&", "");
            const qsizetype amp = text.indexOf('&');
            if (amp < 0 || amp + 1 >= text.size()) continue;
            const QChar letter = text[amp + 1].toLower();
            EXPECT_FALSE(letters.count(letter)) << a->text().toStdString() << " and " << letters[letter].toStdString();
            letters[letter] = a->text();
        }
    };
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        uniqueLetters(menu->actions());
        for (QAction* a : menu->actions()) {
            EXPECT_NE(a->text(), kDeviceMenuPlaceholder);
            if (a->menu()) collect(a->menu());
            else menuCommands.insert(a->data().toInt());
        }
    };
    uniqueLetters(main->menuBar()->actions());
    for (QAction* a : main->menuBar()->actions())
        if (a->menu()) collect(a->menu());
    int libraries = 0;
    for (size_t i = 0; i < catalogue.LoadedTypes().size(); ++i) {
        if (!catalogue.LoadedTypes()[i].module) continue;
        ++libraries;
        EXPECT_TRUE(catalogue.Records()[i].hidden || menuCommands.count(kFirstDeviceTypeCommand + int(i)))
            << catalogue.Records()[i].name;
    }
    // Every plug-in library the build lays out.
    int built = 0;
    for (const auto& entry : fs::directory_iterator(apptest::BinFolder() + "plugins/devices"))
        built += entry.path().extension() == ".so";
    EXPECT_EQ(libraries, built);
    EXPECT_GE(libraries, 2);
    EXPECT_GT(menuCommands.size(), catalogue.MenuItems().size() / 2);
    for (const DeviceMenuItem& item : catalogue.MenuItems()) EXPECT_TRUE(menuCommands.count(item.command)) << item.name;
    EXPECT_EQ(main->StatusPane(Cmd::StatusViewPane)->text(), "Device Workview");

    const QString shot = QString::fromStdString(desktoptest::ShotFolder() + "main-window.png");
    ASSERT_TRUE(main->grab().save(shot, "PNG"));
    EXPECT_GT(fs::file_size(shot.toStdString()), 0u);
    // The generators submenu, shown for review.
    for (QAction* a : main->menuBar()->actions()) {
        if (a->text() != "&Devices" || !a->menu()) continue;
        QMenu* generators = a->menu()->actions().at(0)->menu();
        ASSERT_TRUE(generators);
        generators->popup(main->mapToGlobal(QPoint(200, 80)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(generators));
        EXPECT_TRUE(generators->grab().save(QString::fromStdString(desktoptest::ShotFolder() + "device-menu.png"), "PNG"));
        generators->hide();
    }

    // Closing the window writes the user's "world.ini" again.
    // (with the macros folder that the first-run set-up would have made).
    fs::remove(userFolder() + "world.ini");
    fs::create_directories(app.Host().appImpl.GetMacrosFolder());
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(fs::exists(userFolder() + "world.ini"));
    EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();

    app.ExitInstance();
    EXPECT_FALSE(main);   // the main window went with shutdown
    EXPECT_FALSE(window.TimerActive());
}

TEST_F(MainWindowStartTest, AWorldOnTheCommandLineOrDroppedOpensAndBecomesRecent) {
    const std::string world = scratch.path + "hills.trd";
    const std::string dropped = scratch.path + "dropped.trd";
    {
        CTellurixApp app;
        QtAppWindow window(app.Hooks());
        ASSERT_TRUE(Start(app, window, {world}));
        CTellurixDoc* doc = app.GetDocument();
        EXPECT_EQ(doc->DocumentPath(), world);
        EXPECT_GT(doc->WorldForTest().DeviceCount(), 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.MainWindow()));

        // A file dropped on the main window opens as the world.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
        const QPoint at = window.MainWindow()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.MainWindow(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.MainWindow(), &drop);
        EXPECT_EQ(doc->DocumentPath(), dropped);
        EXPECT_EQ(app.GetProfile()->RecentFiles(), (std::vector<std::string>{dropped, world}));
        app.ExitInstance();
    }
    // The profile is an INI file in the user folder, read again by the next start.
    SettingsProfile again(userFolder());
    EXPECT_EQ(again.FilePath(), userFolder() + SettingsProfile::kFileName);
    EXPECT_EQ(again.RecentFiles(), (std::vector<std::string>{dropped, world}));
}

TEST_F(MainWindowStartTest, AWorldThatCannotBeOpenedEndsStartUpWithOne) {
    CTellurixApp app;
    QtAppWindow window(app.Hooks());
    EXPECT_FALSE(Start(app, window, {scratch.path + "missing.trd"}));
    EXPECT_EQ(app.ExitCode(), 1);
    EXPECT_EQ(app.ExitInstance(), 1);
    EXPECT_FALSE(window.MainWindow());
}

TEST_F(MainWindowStartTest, EveryExampleOpensOnItsResultAndF9ShowsIt) {
    const std::pair<const char*, const char*> examples[] = {
        {"Perlin Hills.trd", "Soften"},          {"Island.trd", "Beaches"},
        {"Macro Ridges.trd", "Smooth and Spread"}, {"Eroded Valley.trd", "Full Range"},
        {"Terraced Mesa.trd", "Full Range"},     {"Tiled Dunes.trd", "Dunes"},
        {"Layout Shapes.trd", "Layout"},
    };
    // The program folder's examples as the build made them.
    fs::create_directory_symlink(apptest::BinFolder() + "Examples", program() + "Examples");
    desktoptest::OpenFileQueueUI<ScriptedUI> opening;
    SetUIServices(&opening);
    CTellurixApp app;
    QtAppWindow window(app.Hooks());
    ASSERT_TRUE(Start(app, window, {}));
    CMainFrame* main = window.MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    CTellurixDoc* doc = app.GetDocument();
    // The documents folder's copies, which the command makes.
    const std::string copies = std::string(Tellurix::GetAppCore()->GetDocumentsFolder()) + "Examples/";
    for (const auto& [file, result] : examples) {
        opening.files.push_back(copies + file);
        main->ActionFor(Cmd::OpenExample)->trigger();
        ASSERT_EQ(doc->DocumentPath(), copies + file);
        QTest::keyClick(main, Qt::Key_F5);
        ASSERT_TRUE(doc->GetSelectedDevice()) << file;
        EXPECT_STREQ(doc->GetSelectedDevice()->GetName(), result) << file;
        QTest::keyClick(main, Qt::Key_F9);
        EXPECT_EQ(main->CurrentViewKind(), 3) << file;
        ASSERT_TRUE(doc->GetPreviewedDevice()) << file;
        EXPECT_STREQ(doc->GetPreviewedDevice()->GetName(), result) << file;
        // Nothing is locked: selecting another device shows that one.
        doc->SetSelectedDevice(doc->WorldForTest().Devices().back());
        EXPECT_EQ(doc->GetPreviewedDevice(), doc->WorldForTest().Devices().back()) << file;
    }
    app.ExitInstance();
}

// A start whose preferences reopen one secondary window.
class SecondaryWindowStartTest : public MainWindowStartTest {
protected:
    void SetUp() override {
        iniLines["Multiple Monitors Enabled"] = "1";
        MainWindowStartTest::SetUp();
    }
    void TearDown() override {
        window.reset();
        app.reset();
        MainWindowStartTest::TearDown();
    }
    // The start after a run that kept one window at (60, 80), 500 x 360: the main window and
    // that window (`kept`) shown.
    void StartWithAKeptWindow() {
        SettingsProfile(userFolder()).WriteList(CMainFrame::kViewWindowSection, "Window%d", {"60,80,500,360"});
        app = std::make_unique<CTellurixApp>();
        window = std::make_unique<QtAppWindow>(app->Hooks());
        ASSERT_TRUE(Start(*app, *window, {}));
        main = window->MainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        ASSERT_EQ(main->ViewWindows().size(), 1u);
        kept = main->ViewWindows().front();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(kept));
    }
    std::unique_ptr<CTellurixApp> app;
    std::unique_ptr<QtAppWindow> window;
    CMainFrame* main = nullptr;
    CViewWindow* kept = nullptr;
};

TEST_F(SecondaryWindowStartTest, ASecondaryWindowOfTheLastRunComesBackAtItsPlaceAndSize) {
    ASSERT_NO_FATAL_FAILURE(StartWithAKeptWindow());
    CViewWindow* second = kept;
    EXPECT_EQ(second->geometry().size(), QSize(500, 360));
    EXPECT_EQ(second->geometry().topLeft(), QPoint(60, 80));
    // Moved and closed with the main window: the next start finds it where it was left.
    second->setGeometry(90, 100, 420, 300);
    const std::string kind = std::to_string(second->HostedKind());
    EXPECT_NE(kind, "0");
    EXPECT_TRUE(main->close());
    app->ExitInstance();
    EXPECT_EQ(SettingsProfile(userFolder()).ReadList(CMainFrame::kViewWindowSection, "Window%d", 1),
              std::vector<std::string>{"90,100,420,300," + kind});
}

// The top-level windows bottom first, and the owner the window system knows for a window (the
// display has no window manager: the windows are the root's children).
std::vector<xcb_window_t> StackedWindows(xcb_connection_t* connection) {
    xcb_flush(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::vector<xcb_window_t> order;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        order.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return order;
}
int StackLevel(xcb_connection_t* connection, QWidget* w) {
    const std::vector<xcb_window_t> order = StackedWindows(connection);
    const auto it = std::find(order.begin(), order.end(), xcb_window_t(w->winId()));
    return it == order.end() ? -1 : int(it - order.begin());
}
xcb_window_t OwnerOf(xcb_connection_t* connection, QWidget* w) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, xcb_window_t(w->winId()), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
    xcb_window_t owner = 0;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (xcb_get_property_value_length(reply) >= int(sizeof owner))
            owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
    }
    return owner;
}

// The window that WM_TRANSIENT_FOR names as a window's owner (0 for none).
xcb_window_t RootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// A window of the last run comes back above the maximised main window, a transient of the
// program's window group (the root as its owner) rather than of the main window, so that the
// window manager keeps it above the main window but minimises it on its own; View > New View
// Window with two open brings them to the front.
TEST_F(SecondaryWindowStartTest, AReopenedWindowStandsAboveTheMainWindowAndNewViewWindowBringsThemBack) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) GTEST_SKIP() << "needs an X display";
    xcb_connection_t* connection = x11->connection();
    ASSERT_NO_FATAL_FAILURE(StartWithAKeptWindow());
    CViewWindow* first = kept;
    if (StackLevel(connection, main) < 0 || StackLevel(connection, first) < 0)
        GTEST_SKIP() << "the windows are not the root's children (a window manager runs)";
    QApplication::processEvents();
    EXPECT_EQ(OwnerOf(connection, first), RootOf(connection));
    EXPECT_GT(StackLevel(connection, first), StackLevel(connection, main));

    // The main window in front: the command brings the open window back and opens a second one
    // over the main window, a title bar below the first place; with two open it only brings
    // them back.
    for (size_t open : {2u, 2u}) {
        main->raise();
        ASSERT_LT(StackLevel(connection, first), StackLevel(connection, main));
        ASSERT_TRUE(main->ExecuteCommand(Cmd::NewViewWindow));
        ASSERT_EQ(main->ViewWindows().size(), open);
        for (CViewWindow* w : main->ViewWindows()) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            QApplication::processEvents();
            EXPECT_EQ(OwnerOf(connection, w), RootOf(connection));
            EXPECT_GT(StackLevel(connection, w), StackLevel(connection, main)) << w->windowTitle().toStdString();
        }
    }
    EXPECT_TRUE(main->close());
    app->ExitInstance();
}

// Text drawn with Qt's painter in a context of its own, as the 3D view draws its status line.
class PainterTextProbe : public QOpenGLWidget {
public:
    explicit PainterTextProbe(QString text) : text(std::move(text)) {}
    QString text;

protected:
    void paintGL() override {
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(224 / 255.0f, 224 / 255.0f, 224 / 255.0f, 1.0f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(0, painter.fontMetrics().ascent()), text);
    }
};

// Pixels that differ between the two images' top-left w x h.
int DifferingPixels(const QImage& a, const QImage& b, int w, int h) {
    if (a.width() < w || a.height() < h || b.width() < w || b.height() < h) return w * h;
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// Two windows of the last run, the 2D view in the first and the 3D view in the second.
class TwoSecondaryWindowsStartTest : public MainWindowStartTest {
protected:
    void SetUp() override {
        iniLines["Multiple Monitors Enabled"] = "2";
        MainWindowStartTest::SetUp();
    }
    void TearDown() override {
        window.reset();
        app.reset();
        MainWindowStartTest::TearDown();
    }
    std::unique_ptr<CTellurixApp> app;
    std::unique_ptr<QtAppWindow> window;
    CMainFrame* main = nullptr;
};

TEST_F(TwoSecondaryWindowsStartTest, TheyComeBackWithTheirKindsAndThe3DViewsTextDrawsCleanly) {
    SettingsProfile(userFolder()).WriteList(CMainFrame::kViewWindowSection, "Window%d",
                                            {"700,80,500,360,3", "60,80,500,360,2"});
    app = std::make_unique<CTellurixApp>();
    window = std::make_unique<QtAppWindow>(app->Hooks());
    ASSERT_TRUE(Start(*app, *window, {}));
    main = window->MainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    ASSERT_EQ(main->ViewWindows().size(), 2u);
    CViewWindow* first = main->ViewWindows()[0];
    CViewWindow* second = main->ViewWindows()[1];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    EXPECT_EQ(first->HostedKind(), 3);
    EXPECT_EQ(second->HostedKind(), 2);

    auto* frame3D = dynamic_cast<OpenGLFrame*>(main->GetViewWindow(2));
    if (!frame3D || !frame3D->View()) GTEST_SKIP() << "no OpenGL for the 3D view";
    OpenGLView* view = frame3D->View();
    const QString line = View3DModel::kNoPacketText;
    const int width = QFontMetrics(view->font()).horizontalAdvance(line) + 4, height = 14;
    // The text drawn in a context of its own at the view's size.
    auto clean = [&] {
        PainterTextProbe probe(line);
        probe.resize(view->size());
        probe.show();
        return QTest::qWaitForWindowExposed(&probe) ? probe.grabFramebuffer() : QImage();
    };
    desktoptest::SaveShot(second, "secondary_3d_text.png");
    // Every view's context keeps the default pixel alignments that Qt's painter draws its
    // glyphs with, whichever of them loaded the shared textures.
    QList<QOpenGLWidget*> views = main->findChildren<QOpenGLWidget*>();
    for (CViewWindow* w : {first, second})
        for (QOpenGLWidget* v : w->findChildren<QOpenGLWidget*>()) views.push_back(v);
    for (QOpenGLWidget* v : views) {
        if (!v->context()) continue;
        v->makeCurrent();
        GLint unpack = 0, pack = 0;
        v->context()->functions()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        v->context()->functions()->glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        v->doneCurrent();
        EXPECT_EQ(unpack, 4) << v->objectName().toStdString();
        EXPECT_EQ(pack, 4) << v->objectName().toStdString();
    }
    // In the secondary window, and in the main window after F8 took it back: the text as
    // drawn in a fresh context, not sheared by an alignment the view's set-up left behind.
    EXPECT_LE(DifferingPixels(view->grabFramebuffer(), clean(), width, height), width * height / 50);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_F8);
    QApplication::processEvents();
    ASSERT_TRUE(main->isAncestorOf(view));
    // The window gave the 3D view up for the one the main pane showed.
    EXPECT_EQ(second->HostedKind(), 1);
    desktoptest::SaveShot(main, "main_3d_text.png");
    EXPECT_LE(DifferingPixels(view->grabFramebuffer(), clean(), width, height), width * height / 50);

    // Closed with their new kinds, they come back so the next time.
    EXPECT_TRUE(main->close());
    app->ExitInstance();
    EXPECT_EQ(SettingsProfile(userFolder()).ReadList(CMainFrame::kViewWindowSection, "Window%d", 2),
              (std::vector<std::string>{"700,80,500,360,3", "60,80,500,360,1"}));
}

} // namespace
} // namespace Tellurix
