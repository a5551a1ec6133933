// Where the outputs of a world go, in the main window as the program builds it: relative names
// follow the world's folder from the moment of Save As, also over an undo of an edit made
// before it, and an output whose folder is missing makes it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>

#include "desktop/MultiViewSplitter.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/panel/LeftSideNew.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/frame/CommandIds.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// The save dialog answered with the path given.
class SaveAsUI : public ScriptedUI {
public:
    bool ChooseSaveFile(const char*, const char*, const char*, bool, std::string& chosen) override {
        if (saveAs.empty()) return false;
        chosen = saveAs;
        return true;
    }
    std::string saveAs;
};

class MainWindowOutputFolderTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        iniLines["Show_report_after"] = "0";
        iniLines["PostBuild_Action"] = "0";
        MainWindowStartTest::SetUp();
        SetUIServices(&saveUI);
    }
    void TearDown() override {
        MainWindowOnWorldTest::TearDown();
        SetUIServices(nullptr);
    }
    // Export All in the output manager (Export Terrains...); its box's text.
    std::string ExportAll() {
        saveUI.boxTexts.clear();
        desktoptest::DriveModalDialog([](QDialog* d) {
            desktoptest::DialogControl<QPushButton>(d, 1017)->click();
            d->accept();
        });
        main->ExecuteFrameCommand(Cmd::OutputManager);
        return saveUI.boxTexts.empty() ? std::string() : saveUI.boxTexts.back();
    }
    // Ctrl and the key, pressed in the graph editor after the idle pass that enables commands.
    void Key(Qt::Key key) {
        main->OnFrameworkIdle();
        QApplication::setActiveWindow(main);
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 2000));
        QTest::keyClick(view, key, Qt::ControlModifier);
    }
    SaveAsUI saveUI;
};

TEST_F(MainWindowOutputFolderTest, AfterSaveAsAndAnUndoExportAllWritesBesideTheNewFileMakingItsOutputFolder) {
    StartOnExample("Perlin Hills");
    if (IsSkipped()) return;
    Key(Qt::Key_B);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->IsBuildEngineFinished(); }, 20000));
    for (Device* d : doc->WorldForTest().Devices()) ASSERT_TRUE(doc->WorldForTest().IsBuilt(d, 0)) << d->GetName();

    // An edit (the side panel's water box), then Save As into another folder, then its undo.
    auto* panel = dynamic_cast<LeftSideNew*>(main->Splitter()->widget(0));
    ASSERT_TRUE(panel);
    auto* water = panel->findChild<QAbstractButton*>("id1038");
    ASSERT_TRUE(water);
    water->click();
    ASSERT_EQ(doc->UndoStepCount(), 1u);
    const std::string elsewhere = scratch.path + "elsewhere/";
    fs::create_directories(elsewhere);
    saveUI.saveAs = elsewhere + "hills.trd";
    main->ExecuteFrameCommand(Cmd::FileSaveAs);
    ASSERT_EQ(doc->DocumentPath(), saveUI.saveAs);
    ASSERT_FALSE(fs::exists(elsewhere + "output"));
    ASSERT_FALSE(doc->IsModified());
    Key(Qt::Key_Z);
    ASSERT_EQ(doc->UndoPosition(), 1);
    EXPECT_EQ(doc->WorldForTest().fields.pathFolder, elsewhere);

    const std::string box = ExportAll();
    EXPECT_TRUE(fs::exists(elsewhere + "output/perlin_hills_height.png")) << box;
    EXPECT_FALSE(fs::exists(scratch.path + "output/perlin_hills_height.png")) << "nothing beside the old file";
    EXPECT_NE(box.find(elsewhere + "output/"), std::string::npos) << box;
}

} // namespace
} // namespace Tellurix
