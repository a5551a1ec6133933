// Scripts run from the shown main window while other threads keep posting to it, and a verbose
// build after the automation dialog closed. These also run under ThreadSanitizer and
// AddressSanitizer (tools/run-tests.sh), which is where their faults show.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "desktop/MainFrame.h"
#include "desktop/QtUIServices.h"
#include "desktop/tests/OpenFileQueueUI.h"
#include "desktop/dialogs/AutomationDialog.h"
#include "desktop/tests/DesktopTestApp.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/frame/CommandIds.h"
#include "app/tests/AppTestSupport.h"
#include "buildengine/automation/AutomationEngine.h"
#include "buildengine/automation/AutomationScalar.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// File dialogs answered from a queue (empty: Cancel); message boxes answer No.
using ScriptWindowUI = desktoptest::OpenFileQueueUI<QtUIServices>;

// What the window thread saw of the hold, sampled on every turn of its loop.
struct ScriptWindowSeen {
    bool ended = false;
    bool heldBeforeRun = false, releasedWhileRunning = false, heldAfterEnd = true;
    int runningSamples = 0;
    std::vector<std::string> lines;
};

class ScriptWindowTest : public desktoptest::MainFrameFixture<ScriptWindowUI> {
protected:
    std::string WriteScriptWindowScript(const std::string& body) {
        const std::string path = scratch.path + "window.trs";
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<automation version=\"TXP2\">\n" << body << "</automation>\n";
        return path;
    }
    // An example world copied into the scratch folder, whose outputs write below it.
    std::string CopyScriptWindowWorld(const std::string& name) {
        fs::create_directories(scratch.path + "output");
        fs::copy_file(apptest::BinFolder() + "Examples/" + name, scratch.path + name,
                      fs::copy_options::overwrite_existing);
        return scratch.path + name;
    }
    // The script command on the path: presses run, calls `whileRunning` on every turn of the
    // window thread's loop until close is enabled, then closes the dialog.
    ScriptWindowSeen RunScriptCommand(const std::string& script, const std::function<void()>& whileRunning) {
        ScriptWindowSeen seen;
        windowUI.files = {script};
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CAutomationDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen.heldBeforeRun = doc->ScriptHoldsWorld();
            dialog->findChild<QPushButton*>("id1016")->click();
            auto* close = dialog->findChild<QPushButton*>("id1");
            seen.ended = QTest::qWaitFor([&] {
                if (dialog->Model().GetState() == AutomationRunState::Running) {
                    ++seen.runningSamples;
                    if (!doc->ScriptHoldsWorld()) seen.releasedWhileRunning = true;
                }
                if (whileRunning) whileRunning();
                return close->isEnabled();
            }, 300000);
            seen.heldAfterEnd = doc->ScriptHoldsWorld();
            auto* list = dialog->findChild<QListWidget*>("id1080");
            for (int i = 0; i < list->count(); ++i) seen.lines.push_back(list->item(i)->text().toStdString());
            close->click();
        });
        doc->GetAutomationEngine()->pollInterval = std::chrono::milliseconds(20);
        frame->findChild<QAction*>(QString("id%1").arg(Cmd::RunScript))->trigger();
        return seen;
    }
};

TEST_F(ScriptWindowTest, TwoWorldsBuildWhileTheWindowKeepsTakingPostedCallsAndHoldsThemUntilTheEnd) {
    const std::string hills = CopyScriptWindowWorld("Perlin Hills.trd");
    const std::string dunes = CopyScriptWindowWorld("Tiled Dunes.trd");
    const std::string script = WriteScriptWindowScript("<load file=\"" + hills + "\"/>\n<build/>\n<load file=\"" + dunes +
                                                       "\"/>\n<build mode=\"tiled\"/>\n<echo text=\"both built\"/>\n");
    // A device outside every world stands for a preview that finished: the status call for it
    // compares it with the selected device, which the script's loads write.
    std::unique_ptr<Device> finished(Make("CHGT"));

    // Run functions as the build threads post them, each noting whether the world was held
    // when it ran; preview-status calls from another thread and from the window thread.
    std::atomic<int> posted{0}, ran{0}, ranWhileHeld{0};
    std::atomic<bool> posting{true};
    auto postOne = [&] {
        ++posted;
        host.app->PostRunFunction(nullptr, MakeRunFunction([&] {
            ++ran;
            if (doc->ScriptHoldsWorld()) ++ranWhileHeld;
        }));
        doc->window.previewStatusPoster(finished.get());
    };
    std::thread poster;
    const ScriptWindowSeen seen = RunScriptCommand(script, [&] {
        if (!poster.joinable()) poster = std::thread([&] {
            while (posting.load()) {
                postOne();
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        frame->PostPreviewStatus(1, nullptr);
        frame->PostPreviewStatus(0, finished.get());
    });
    posting = false;
    poster.join();
    ASSERT_TRUE(seen.ended);
    EXPECT_NE(std::find(seen.lines.begin(), seen.lines.end(), "both built"), seen.lines.end())
        << ::testing::PrintToString(seen.lines);
    for (const std::string& line : seen.lines) EXPECT_EQ(line.rfind("Fatal error", 0), std::string::npos) << line;
    EXPECT_FALSE(seen.heldBeforeRun);
    EXPECT_GT(seen.runningSamples, 0);
    EXPECT_FALSE(seen.releasedWhileRunning);
    EXPECT_FALSE(seen.heldAfterEnd);
    EXPECT_FALSE(doc->ScriptHoldsWorld());

    // Everything posted during the run waited for its end, and ran after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.appImpl.PendingRunFunctions() == 0; }, 30000));
    EXPECT_GT(posted.load(), 0);
    EXPECT_EQ(ran.load(), posted.load());
    EXPECT_EQ(ranWhileHeld.load(), 0);
    EXPECT_EQ(doc->Title(), "New Project");
}

TEST_F(ScriptWindowTest, AVerboseBuildAfterTheDialogClosedReachesNoDialog) {
    const std::string script =
        WriteScriptWindowScript("<verbose value=\"1\"/>\n<echo text=\"verbose from here\"/>\n");
    const ScriptWindowSeen seen = RunScriptCommand(script, nullptr);
    ASSERT_TRUE(seen.ended);
    EXPECT_FALSE(doc->GetAutomationEngine()->HasMessageCallback());
    ASSERT_TRUE(doc->GetAutomationEngine()->IsVerbose());

    // A build of the window's own that reads a script variable: the verbose engine reports
    // the read from a build thread, to whatever listener it still has.
    auto* scalar = static_cast<AutomationScalar*>(Make(AutomationScalar::kTag));
    scalar->variableName = "height";
    doc->AddDevice(&doc->WorldForTest(), scalar, IntPoint{0, 0});
    doc->GetAutomationEngine()->SetVariable("height", 0.75f);
    doc->OnBuild();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->GetBuildEngine()->IsFinished(); }, 30000));
    EXPECT_TRUE(doc->WorldForTest().IsBuilt(scalar, 0));
    EXPECT_FLOAT_EQ(scalar->CurrentValue(), 0.75f);
    doc->GetAutomationEngine()->ClearVariables();
}

} // namespace
} // namespace Tellurix
