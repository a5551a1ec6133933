#pragma once
// The program started with its window steps on the display (QtAppWindow with CMainFrame, as
// the program builds them), in a program folder of its own (the build's colour tables and
// plug-ins) and a user folder prepared so that this is no first start and no update check is
// due. `iniLines` replaces lines of the user's "world.ini" by their key.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QLabel>
#include <QPointer>

#include <memory>

#include "desktop/DesktopMain.h"
#include "desktop/MainFrame.h"
#include "desktop/QtAppWindow.h"
#include "desktop/partsbar/WorkViewClient.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "app/params/GenericDialogModel.h"
#include "editor/gui/WorkView.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/tests/AppTestSupport.h"
#include "app/userfolder/UserFolder.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

// Start-up with the window steps on the display, in a program folder of its own (the build's
// colour tables and plug-ins) and a user folder prepared so that this is no first start and
// no update check is due.
class MainWindowStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        if (!DisplayAvailable()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        desktoptest::TestApplication();
        const std::string bin = apptest::BinFolder();
        fs::create_directories(program() + "resources");
        fs::copy_file(bin + "resources/colors.tga", program() + "resources/colors.tga");
        fs::create_directories(program() + "plugins");
        fs::create_directory_symlink(bin + "plugins/devices", program() + "plugins/devices");
        fs::copy_file(bin + "startup.trd", program() + "startup.trd");
        fs::copy_file(bin + "world.ini", program() + "world.ini");
        fs::create_directories(userFolder());
        std::ifstream shipped(bin + "world.ini");
        std::stringstream ini;
        for (std::string line; std::getline(shipped, line);) {
            if (line.rfind("Upgrade_check=", 0) == 0) line = "Upgrade_check=0";
            if (line.rfind("First Run=", 0) == 0) line = "First Run=0";
            if (line.rfind("System_thread_max=", 0) == 0) line = "System_thread_max=2";
            for (const auto& [key, value] : iniLines)
                if (line.rfind(key + "=", 0) == 0) line = key + "=" + value;
            ini << line << "\n";
        }
        std::ofstream(userFolder() + "world.ini") << ini.str();
        fs::copy_file(bin + "Examples/Perlin Hills.trd", scratch.path + "hills.trd");
        fs::copy_file(bin + "Examples/Perlin Hills.trd", scratch.path + "dropped.trd");
        options.programFolder = program();
        options.appDataFolder = scratch.path + "appdata/";
        fs::create_directories(scratch.path + "run");
        options.runtimeFolder = scratch.path + "run/";
        options.splashMinimum = std::chrono::milliseconds(0);
        SetUIServices(&ui);
        PrepareDesktopWindowParts();
        CTellurixDoc::checkEditStamps = true;
        startFolder = fs::current_path();
    }
    void TearDown() override {
        SetUIServices(nullptr);
        if (!startFolder.empty()) std::filesystem::current_path(startFolder);
    }
    std::string program() const { return scratch.path + "program/"; }
    std::string userFolder() const { return scratch.path + "appdata/" + UserFolder::kUserFolderName + "/"; }
    bool Start(CTellurixApp& app, QtAppWindow& window, std::vector<std::string> params) {
        std::vector<const char*> argv{"Tellurix64"};
        for (const std::string& p : params) argv.push_back(p.c_str());
        return app.InitInstance(static_cast<int>(argv.size()), argv.data(), window, options);
    }

    apptest::ScratchFolder scratch{"mainwindow"};
    std::filesystem::path startFolder;
    std::map<std::string, std::string> iniLines;
    StartupOptions options;
    ScriptedUI ui;
};

// The program started on a world given on the command line (or on the start-up project), its
// graph editor in the main pane.
// A subclass's SetUp calls MainWindowStartTest::SetUp, then StartOn, and returns when skipped.
class MainWindowOnWorldTest : public MainWindowStartTest {
protected:
    // An empty world: the start-up project.
    void StartOn(const std::string& world) {
        window = std::make_unique<QtAppWindow>(app.Hooks());
        std::vector<std::string> params;
        if (!world.empty()) params.push_back(world);
        ASSERT_TRUE(Start(app, *window, params)) << (ui.boxTexts.empty() ? "" : ui.boxTexts.front());
        main = window->MainWindow();
        ASSERT_TRUE(main);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        doc = app.GetDocument();
        auto* work = dynamic_cast<CWorkViewFrame*>(main->GetViewWindow(1));
        ASSERT_TRUE(work && work->Client());
        view = work->Client()->View();
        if (!view) GTEST_SKIP() << "no OpenGL for the graph editor";
        QTest::qWait(100);
    }
    // A copy of an example world in the scratch folder, so the test may save over it.
    void StartOnExample(const std::string& name) {
        const std::string copy = scratch.path + name + ".trd";
        std::filesystem::copy_file(apptest::BinFolder() + "Examples/" + name + ".trd", copy);
        StartOn(copy);
    }
    // The main world's device of that name (null when none has it).
    Device* Named(const std::string& name) const {
        for (Device* d : doc->WorldForTest().Devices())
            if (name == d->GetName()) return d;
        return nullptr;
    }
    // Where the device's place shows in the graph editor, in the view's pixels.
    QPoint PixelOf(const Device* d) const {
        const FloatPoint at = view->Model().GraphToPixel({float(d->GetPosition().x), float(d->GetPosition().y)});
        return QPoint(int(at.x), int(at.y) + view->Model().tabHeight);
    }
    void TearDown() override {
        if (main) app.ExitInstance();
        window.reset();
        MainWindowStartTest::TearDown();
    }

    CTellurixApp app;
    std::unique_ptr<QtAppWindow> window;
    QPointer<CMainFrame> main;
    CTellurixDoc* doc = nullptr;
    CWorkView* view = nullptr;
};

// The program started on a copy of "Perlin Hills".
class HillsMainWindowTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        MainWindowStartTest::SetUp();
        if (IsSkipped()) return;
        StartOn(scratch.path + "hills.trd");
    }
};

// The generic dialog's row controls of a parameter, found by the row's label: its control
// (+1) and value box (+2).
template <class W>
inline W* RowControl(QWidget* dialog, const char* parameter, int offset) {
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        const QString id = label->objectName();
        if (!id.startsWith("id") || label->text() != parameter) continue;
        const int row = id.mid(2).toInt();
        if (row < GenericDialogModel::kFirstRowId) continue;
        return dialog->findChild<W*>(QStringLiteral("id%1").arg(row + offset));
    }
    return nullptr;
}

} // namespace Tellurix
