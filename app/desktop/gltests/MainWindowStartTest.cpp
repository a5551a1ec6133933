/*
 * Runs the application's start-up and shutdown against a real display, once without arguments,
 * once with a world and once with a path that does not exist. The fixture builds a program folder
 * and a user folder inside a scratch folder, and Start() hands them to InitInstance() through the
 * options. Message boxes go to a scripted UI whose recorded texts show whether start-up
 * complained. Each test creates the application first, because the window is built from its hooks,
 * and calls ExitInstance() before both go out of scope.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "app/desktop/QtAppWindow.h"
#include "app/desktop/SettingsProfile.h"
#include "app/desktop/tests/DesktopTestApp.h"
#include "app/frame/CommandIds.h"
#include "app/tests/AppTestSupport.h"
#include "app/userfolder/UserFolder.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// Start-up with the window steps on the display, in a program folder of its own (the build's
// colour tables and plug-ins) and a user folder prepared so that this is no first start and
// no update check is due.
class MainWindowStartTest : public ::testing::Test {
protected:
    // The folders have to be complete before Start() is called, since the options only name them.
    // A skip returns before anything is created, and TearDown() still runs after it.
    void SetUp() override {
        if (!DisplayAvailable()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        desktoptest::TestApplication();
        const std::string bin = apptest::BinFolder();
        fs::create_directories(program() + "resources");
        fs::copy_file(bin + "resources/colors.tga", program() + "resources/colors.tga");
        fs::create_directories(program() + "plugins");
        // Linked rather than copied; the parent folder has to exist before the link can be made in
        // it.
        fs::create_directory_symlink(bin + "plugins/devices", program() + "plugins/devices");
        fs::copy_file(bin + "startup.trd", program() + "startup.trd");
        fs::copy_file(bin + "world.ini", program() + "world.ini");
        fs::create_directories(userFolder());
        std::ifstream shipped(bin + "world.ini");
        std::stringstream ini;
        for (std::string line; std::getline(shipped, line);) {
            // rfind() with position 0 matches only at the start of the line, so "First Run=1"
            // becomes "First Run=0" and lines without one of the three prefixes pass through
            // unchanged.
            if (line.rfind("Upgrade_check=", 0) == 0) line = "Upgrade_check=0";
            if (line.rfind("First Run=", 0) == 0) line = "First Run=0";
            if (line.rfind("System_thread_max=", 0) == 0) line = "System_thread_max=2";
            ini << line << "\n";
        }
        // Only the user folder gets the edited settings; the program folder keeps the shipped
        // ones.
        std::ofstream(userFolder() + "world.ini") << ini.str();
        fs::copy_file(bin + "Examples/Perlin Hills.trd", scratch.path + "hills.trd");
        fs::copy_file(bin + "Examples/Perlin Hills.trd", scratch.path + "dropped.trd");
        options.programFolder = program();
        options.appDataFolder = scratch.path + "appdata/";
        fs::create_directories(scratch.path + "run");
        options.runtimeFolder = scratch.path + "run/";
        options.splashMinimum = std::chrono::milliseconds(0);
        SetUIServices(&ui);
        // Remembered so that a change of the current folder during a test does not carry over into
        // the next one.
        startFolder = fs::current_path();
    }
    void TearDown() override {
        SetUIServices(nullptr);
        // Empty when SetUp() skipped, in which case there is no folder to go back to.
        if (!startFolder.empty()) fs::current_path(startFolder);
    }
    std::string program() const { return scratch.path + "program/"; }
    // Has to be the application data folder from the options plus the user folder's name, or
    // start-up would not find the prepared settings.
    std::string userFolder() const { return scratch.path + "appdata/" + UserFolder::kUserFolderName + "/"; }
    // Builds a command line with a program name in front, so an empty `params` gives an argc of 1.
    // The pointers refer to strings in `params` and are valid only until this returns.
    bool Start(CTellurixApp& app, QtAppWindow& window, std::vector<std::string> params) {
        std::vector<const char*> argv{"Tellurix64"};
        for (const std::string& p : params) argv.push_back(p.c_str());
        return app.InitInstance(static_cast<int>(argv.size()), argv.data(), window, options);
    }

    apptest::ScratchFolder scratch{"mainwindow"};
    fs::path startFolder;
    StartupOptions options;
    ScriptedUI ui;
};

TEST_F(MainWindowStartTest, WithoutArgumentsTheMainWindowShowsMaximized) {
    CTellurixApp app;
    QtAppWindow window(app.Hooks());
    ASSERT_TRUE(Start(app, window, {})) << (ui.boxTexts.empty() ? "" : ui.boxTexts.front());
    EXPECT_FALSE(app.IsFirstStart());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();
    // A guarded pointer, which turns null when the window is deleted; the check after
    // ExitInstance() relies on that.
    QPointer<CMainFrame> main = window.MainWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(app.GetDocument()->GetFrame(), main.data());
    EXPECT_TRUE(app.GetDocument()->previewsEnabled);
    EXPECT_TRUE(window.TimerActive());
    EXPECT_TRUE(main->acceptDrops());
    // A run function posted from a build thread runs on the GUI thread through the queued
    // run-function message, with the timer stopped.
    window.StopRunFunctionTimer();
    // A default-constructed id stands for no thread, which lets the wait below tell when the
    // function has run.
    std::thread::id ranOn;
    std::thread worker([&] {
        app.Host().appImpl.PostRunFunction(nullptr, MakeRunFunction([&] { ranOn = std::this_thread::get_id(); }));
    });
    // Joining blocks the GUI thread, so the post has to return without waiting for its function to
    // run.
    worker.join();
    // Processes events for up to two seconds; the queued message is delivered in here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOn != std::thread::id(); }, 2000));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Running again, so that the inactive timer at the end of the test is the work of shutdown and
    // not of the stop above.
    window.StartRunFunctionTimer(app.Hooks());
    QTest::qWait(300);   // a turn of the timer and the idle pass

    // The device menus hold the types of both plug-in libraries, without placeholders.
    const DeviceCatalogue& catalogue = app.GetDocument()->catalogue;
    std::set<int> menuCommands;
    // Walks the submenus recursively and gathers the command ids of the leaves. Separators and
    // other entries without data contribute 0.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            EXPECT_NE(a->text(), kDeviceMenuPlaceholder);
            if (a->menu()) collect(a->menu());
            else menuCommands.insert(a->data().toInt());
        }
    };
    for (QAction* a : main->menuBar()->actions())
        if (a->menu()) collect(a->menu());
    int libraries = 0;
    for (size_t i = 0; i < catalogue.LoadedTypes().size(); ++i) {
        // Counts the types that come from a module. The same index serves the loaded types, the
        // records and the command: the type at index 3 has kFirstDeviceTypeCommand + 3. Hidden
        // types need no menu entry.
        if (!catalogue.LoadedTypes()[i].module) continue;
        ++libraries;
        EXPECT_TRUE(catalogue.Records()[i].hidden || menuCommands.count(kFirstDeviceTypeCommand + int(i)))
            << catalogue.Records()[i].name;
    }
    EXPECT_EQ(libraries, 2);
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
        // popup() returns at once, unlike exec(), so the test can go on to grab the open menu.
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
    // The file was deleted just before, so finding it here shows that it was written anew on
    // closing.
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
        // The inner block destroys the window and the application before the profile is read back
        // from disk.
        CTellurixApp app;
        QtAppWindow window(app.Hooks());
        ASSERT_TRUE(Start(app, window, {world}));
        CTellurixDoc* doc = app.GetDocument();
        EXPECT_EQ(doc->documentPath, world);
        EXPECT_GT(doc->mainWorld.DeviceCount(), 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.MainWindow()));

        // A file dropped on the main window opens as the world.
        QMimeData data;
        // The mime data stays owned by the test and has to outlive both events, which only point
        // to it.
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
        const QPoint at = window.MainWindow()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.MainWindow(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers synchronously, so the new world can be checked on the next line.
        QApplication::sendEvent(window.MainWindow(), &drop);
        EXPECT_EQ(doc->documentPath, dropped);
        // Newest first: the world from the command line was opened before the dropped one.
        EXPECT_EQ(app.GetProfile()->RecentFiles(), (std::vector<std::string>{dropped, world}));
        app.ExitInstance();
    }
    // The profile is an INI file in the user folder, read again by the next start.
    SettingsProfile again(userFolder());
    EXPECT_EQ(again.FilePath(), userFolder() + SettingsProfile::kFileName);
    EXPECT_EQ(again.RecentFiles(), (std::vector<std::string>{dropped, world}));
}

// A failed start still goes through ExitInstance(), which returns the same code of 1 and leaves no
// main window behind.
TEST_F(MainWindowStartTest, AWorldThatCannotBeOpenedEndsStartUpWithOne) {
    CTellurixApp app;
    QtAppWindow window(app.Hooks());
    EXPECT_FALSE(Start(app, window, {scratch.path + "missing.trd"}));
    EXPECT_EQ(app.ExitCode(), 1);
    EXPECT_EQ(app.ExitInstance(), 1);
    EXPECT_FALSE(window.MainWindow());
}

} // namespace
} // namespace Tellurix
