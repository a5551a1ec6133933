// The automation dialog running scripts made here through the script command, and the
// automation scalar dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

#include "desktop/MainFrame.h"
#include "desktop/QtUIServices.h"
#include "desktop/tests/OpenFileQueueUI.h"
#include "desktop/dialogs/AutomationDialog.h"
#include "desktop/dialogs/AutomationScalarDialog.h"
#include "desktop/tests/DesktopTestApp.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/frame/CommandIds.h"
#include "app/panel/DeviceTree.h"
#include "app/tests/AppTestSupport.h"
#include "buildengine/automation/AutomationEngine.h"
#include "buildengine/automation/AutomationScalar.h"
#include "core/io/BinaryStream.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// A device that saves as usual and runs out of memory when a world reads it.
class AutomationOutOfMemoryDevice : public AutomationScalar {
public:
    static constexpr const char* kTestTag = "TOOM";
    AutomationOutOfMemoryDevice() { SetIdentity(kTestTag, &Create, &Destroy); }
    static Device* Create() { return new AutomationOutOfMemoryDevice(); }
    static void Destroy(Device* device) { delete device; }
    bool Load(Tellurix::BinaryReader&) override { throw std::bad_alloc(); }
    bool Save(Tellurix::BinaryWriter& out) override {
        out.WriteTag(kTestTag);
        return SaveBase(out) && out.Ok();
    }
};

// File dialogs answered from a queue (empty: Cancel); message boxes answer No.
using AutomationWindowUI = desktoptest::OpenFileQueueUI<QtUIServices>;

// What the dialog showed when the run ended.
struct AutomationRunSeen {
    std::vector<std::string> lines;
    std::string selected;
    bool closeEnabled = false, stopEnabled = true, runEnabled = false, ended = false;
    bool heldWhileRunning = false, heldAtEnd = true;
    int builtAtEnd = 0;   // devices of the main world with results when the run ended
    std::vector<std::string> secondRun;   // the lines a second press of Run added (when asked)
};

int BuiltDeviceCount(const DeviceWorld& world) {
    return static_cast<int>(std::count_if(world.Devices().begin(), world.Devices().end(),
                                          [&](const Device* d) { return world.IsBuilt(d, 0); }));
}

class AutomationDialogTest : public desktoptest::MainFrameFixture<AutomationWindowUI> {
protected:
    std::string WriteAutomationScript(const std::string& name, const std::string& body) {
        const std::string path = scratch.path + name;
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<automation version=\"TXP2\">\n" << body << "</automation>\n";
        return path;
    }
    std::string CopyExampleWorld() {
        const std::string path = scratch.path + "hills.trd";
        fs::copy_file(apptest::BinFolder() + "Examples/Perlin Hills.trd", path, fs::copy_options::overwrite_existing);
        fs::create_directories(scratch.path + "output");   // where the example's outputs write
        return path;
    }
    // Runs the script command on the path: presses run in the dialog (and stop once running when
    // asked), waits for the end, keeps a picture and closes the dialog.
    AutomationRunSeen RunAutomationCommand(const std::string& script, const std::string& shot, bool pressStop = false,
                                           bool runTwice = false) {
        AutomationRunSeen seen;
        windowUI.files = {script};
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CAutomationDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Before the run, Escape and the close box leave the dialog open.
            QTest::keyClick(dialog, Qt::Key_Escape);
            dialog->close();
            EXPECT_TRUE(dialog->isVisible());
            dialog->findChild<QPushButton*>("id1016")->click();
            if (pressStop) {
                // The close box acts as stop while running and keeps the dialog open.
                EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->Model().GetState() == AutomationRunState::Running; }, 30000));
                dialog->close();
                EXPECT_TRUE(dialog->isVisible());
                EXPECT_TRUE(dialog->Model().StopRequested());
            }
            auto* close = dialog->findChild<QPushButton*>("id1");
            seen.ended = QTest::qWaitFor([&] {
                if (dialog->Model().GetState() == AutomationRunState::Running && doc->ScriptHoldsWorld())
                    seen.heldWhileRunning = true;
                return close->isEnabled();
            }, 120000);
            seen.heldAtEnd = doc->ScriptHoldsWorld();
            QTest::keyClick(dialog, Qt::Key_Escape);   // after the end: still open
            dialog->findChild<QPushButton*>("id2")->click();
            EXPECT_TRUE(dialog->isVisible());
            auto* list = dialog->findChild<QListWidget*>("id1080");
            for (int i = 0; i < list->count(); ++i) seen.lines.push_back(list->item(i)->text().toStdString());
            if (list->currentItem()) seen.selected = list->currentItem()->text().toStdString();
            seen.closeEnabled = close->isEnabled();
            seen.stopEnabled = dialog->findChild<QPushButton*>("id2")->isEnabled();
            auto* run = dialog->findChild<QPushButton*>("id1016");
            seen.runEnabled = run->isEnabled();
            seen.builtAtEnd = BuiltDeviceCount(doc->World());
            dialog->grab().save(QString::fromStdString(desktoptest::ShotFolder() + shot), "PNG");
            if (runTwice && run->isEnabled()) {
                const int before = list->count();
                run->click();
                EXPECT_FALSE(close->isEnabled());
                EXPECT_TRUE(QTest::qWaitFor([&] { return close->isEnabled(); }, 120000));
                for (int i = before; i < list->count(); ++i) seen.secondRun.push_back(list->item(i)->text().toStdString());
                seen.builtAtEnd = BuiltDeviceCount(doc->World());
            }
            close->click();
        });
        frame->findChild<QAction*>(QString("id%1").arg(Cmd::RunScript))->trigger();
        return seen;
    }
    size_t AutomationFileCount() {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(scratch.path))
            if (e.is_regular_file()) ++n;
        return n;
    }
};

TEST_F(AutomationDialogTest, AScriptLoadsBuildsAndWritesThenItsWorldIsANewProject) {
    const std::string world = CopyExampleWorld();
    const std::string script =
        WriteAutomationScript("run.trs", "<echo text=\"first\"/>\n<load file=\"" + world + "\"/>\n<build/>\n<output/>\n"
                                         "<echo text=\"last\"/>\n");
    const size_t before = AutomationFileCount();
    doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{0, 0});
    doc->MarkSaved();
    const AutomationRunSeen seen = RunAutomationCommand(script, "automation_run.png", false, true);
    ASSERT_TRUE(seen.ended);
    // The engine's lines in the order reported, the newest selected.
    auto first = std::find(seen.lines.begin(), seen.lines.end(), "first");
    auto loaded = std::find(first, seen.lines.end(), "Loaded world file: " + world);
    auto last = std::find(loaded, seen.lines.end(), "last");
    EXPECT_NE(last, seen.lines.end()) << ::testing::PrintToString(seen.lines);
    ASSERT_FALSE(seen.lines.empty());
    EXPECT_EQ(seen.selected, seen.lines.back());
    EXPECT_TRUE(seen.closeEnabled);
    EXPECT_FALSE(seen.stopEnabled);
    EXPECT_EQ(seen.lines.back(), " ** Automation script finished! **");
    // Run is there again after a run, and runs the script anew.
    EXPECT_TRUE(seen.runEnabled);
    EXPECT_NE(std::find(seen.secondRun.begin(), seen.secondRun.end(), "Loaded world file: " + world), seen.secondRun.end())
        << ::testing::PrintToString(seen.secondRun);
    ASSERT_FALSE(seen.secondRun.empty());
    EXPECT_EQ(seen.secondRun.back(), " ** Automation script finished! **");
    EXPECT_GT(AutomationFileCount(), before) << ::testing::PrintToString(seen.lines);   // the output files
    // The world the script built shows built: its results stay, in the side panel's lamps too.
    EXPECT_GT(seen.builtAtEnd, 0);
    EXPECT_EQ(BuiltDeviceCount(doc->World()), seen.builtAtEnd);
    for (const Device* d : doc->World().Devices())
        if (doc->World().IsBuilt(d, 0)) { EXPECT_EQ(DeviceTreeImages(doc->World(), d).first, 5) << d->GetName(); }
    EXPECT_EQ(doc->Title(), "New Project");
    // The world the script loaded, not the one before it.
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 6);
    EXPECT_TRUE(std::any_of(doc->WorldForTest().Devices().begin(), doc->WorldForTest().Devices().end(),
                            [](Device* d) { return std::string(d->GetName()) == "Hills"; }));
    // The closed dialog is no longer the engine's listener, and the world is the GUI's again.
    EXPECT_EQ(doc->GetAutomationEngine()->GetDocument(), doc);
    EXPECT_FALSE(doc->GetAutomationEngine()->HasMessageCallback());
    EXPECT_FALSE(seen.heldAtEnd);
    EXPECT_TRUE(seen.heldWhileRunning);
    EXPECT_FALSE(doc->ScriptHoldsWorld());
}

TEST_F(AutomationDialogTest, StopDuringARunCancelsAndAFailedLoadShowsAFatalError) {
    const std::string world = CopyExampleWorld();
    std::string builds;
    for (int i = 0; i < 40; ++i) builds += "<build/>\n";
    const std::string stopped =
        WriteAutomationScript("stop.trs", "<load file=\"" + world + "\"/>\n" + builds + "<echo text=\"never\"/>\n");
    AutomationRunSeen seen = RunAutomationCommand(stopped, "automation_stopped.png", true);
    ASSERT_TRUE(seen.ended);
    ASSERT_FALSE(seen.lines.empty());
    EXPECT_NE(std::find(seen.lines.begin(), seen.lines.end(), "Script File Cancelled by User Request"), seen.lines.end())
        << ::testing::PrintToString(seen.lines);
    EXPECT_EQ(std::find(seen.lines.begin(), seen.lines.end(), "never"), seen.lines.end());

    // A world read only in part ends the script with the engine's exception.
    const std::string cut = scratch.path + "cut.trd";
    {
        std::vector<char> whole = apptest::ReadBytes(world);
        whole.resize(whole.size() / 2);
        apptest::WriteBytes(cut, whole);
    }
    const std::string failing = WriteAutomationScript("cut.trs", "<load file=\"" + cut + "\"/>\n");
    seen = RunAutomationCommand(failing, "automation_fatal.png");
    ASSERT_TRUE(seen.ended);
    const bool fatal = std::any_of(seen.lines.begin(), seen.lines.end(),
                                   [](const std::string& l) { return l.rfind("Fatal error: ", 0) == 0; });
    EXPECT_TRUE(fatal) << ::testing::PrintToString(seen.lines);
    EXPECT_TRUE(seen.closeEnabled);

    // A failure the script reports ends the run with "failed" and the reason, not "finished".
    const std::string missing = WriteAutomationScript("missing.trs", "<load file=\"nothing.trd\"/>\n");
    seen = RunAutomationCommand(missing, "automation_failed.png");
    ASSERT_TRUE(seen.ended);
    ASSERT_FALSE(seen.lines.empty());
    const std::string reason =
        "FAILED loading world file: nothing.trd (cannot open " + scratch.path + "nothing.trd: " + std::strerror(ENOENT) + ")";
    EXPECT_EQ(seen.lines.back(), " ** Automation script failed: " + reason + " **") << ::testing::PrintToString(seen.lines);
    EXPECT_EQ(std::count(seen.lines.begin(), seen.lines.end(), " ** Automation script finished! **"), 0);
}

TEST_F(AutomationDialogTest, ADeviceThatRunsOutOfMemoryWhileLoadingEndsTheScriptWithAFatalError) {
    host.deviceImpl.RegisterType(AutomationOutOfMemoryDevice().identity);
    const std::string world = scratch.path + "oom.trd";
    {
        CTellurixDoc maker;
        maker.AddDevice(&maker.WorldForTest(), new AutomationOutOfMemoryDevice(), IntPoint{0, 0});
        ASSERT_TRUE(maker.SaveDocument(world));
        SetDocument(doc);
    }
    const std::string script = WriteAutomationScript("oom.trs", "<load file=\"" + world + "\"/>\n<build/>\n");
    const AutomationRunSeen seen = RunAutomationCommand(script, "automation_oom.png");
    ASSERT_TRUE(seen.ended);
    const bool fatal = std::any_of(seen.lines.begin(), seen.lines.end(),
                                   [](const std::string& l) { return l.rfind("Fatal error: ", 0) == 0; });
    EXPECT_TRUE(fatal) << ::testing::PrintToString(seen.lines);
    EXPECT_TRUE(seen.closeEnabled);
    EXPECT_EQ(doc->Title(), "New Project");
}

TEST_F(AutomationDialogTest, TheScalarDialogStoresAMovedSlidersStepAndRefusesALongName) {
    AutomationScalarDialogState state;
    state.name = "height";
    state.value = 0.5f;
    CAutomationScalarDlg dialog(state);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* slider = dialog.findChild<QSlider*>("id1024");
    auto* text = dialog.findChild<QLineEdit*>("id1022");
    auto* name = dialog.findChild<QLineEdit*>("id1021");
    ASSERT_TRUE(slider && text && name);
    EXPECT_EQ(slider->maximum(), 63);
    EXPECT_EQ(slider->value(), 31);
    EXPECT_EQ(text->text(), "0.500");
    widgettest::ExpectReadOnlyLook(text);
    dialog.grab().save(QString::fromStdString(desktoptest::ShotFolder() + "automation_scalar.png"), "PNG");
    // The slider where the value put it keeps the value itself.
    EXPECT_EQ(dialog.Accepted().value, 0.5f);
    text->setText("0.9");   // display only
    EXPECT_EQ(dialog.Accepted().value, 0.5f);
    slider->setValue(30);
    EXPECT_FLOAT_EQ(dialog.Accepted().value, 30.0f / 63.0f);
    slider->setValue(63);
    EXPECT_EQ(text->text(), "1.000");

    name->clear();
    QTest::keyClicks(name, QString(256, 'v'));
    EXPECT_EQ(name->text().size(), 255);
    EXPECT_EQ(dialog.Accepted().name, std::string(255, 'v'));
}

} // namespace
} // namespace Tellurix
