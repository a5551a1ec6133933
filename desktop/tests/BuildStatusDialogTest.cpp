// The build status dialog around real builds: Ctrl+B closes it by itself after a short build,
// a failing device leaves its text with OK enabled and the report saved as the engine writes
// it, Cancel asks only after 30 seconds, and a picture of a running build.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "desktop/MainFrame.h"
#include "desktop/QtUIServices.h"
#include "desktop/buildstatus/BuildStatusDialog.h"
#include "desktop/tests/DesktopTestApp.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/tests/AppTestSupport.h"
#include "core/device/Output.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// A device that may hold its worker, or fail.
class StatusDialogDevice : public Device {
public:
    explicit StatusDialogDevice(const char* name) {
        SetIdentity("TSDG", &Create, &Destroy);
        SetupPorts(0, 0, PACKET_HEIGHTFIELD);
        SetName(name);
    }
    static Device* Create() { return new StatusDialogDevice(""); }
    // Matches the plain new used in Create and in AddStatusDevice, so a device goes back to the
    // heap it came from.
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "status test"; }
    const char* GetTypeName() const override { return "StatusTest"; }
    int GetCategory() const override { return DC_FILTER; }
    // Waits in 2 ms naps while hold is set, then throws or succeeds according to fail. The build
    // that called it cannot end before a test clears hold, so each test that sets it also clears
    // it while the dialog is up.
    bool Activate(BuildContext&) override {
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (fail) throw std::runtime_error("the test device broke");
        return true;
    }
    // Atomic because the test clears it while the build's worker is polling it in Activate.
    std::atomic<bool> hold{false};
    // A plain bool is enough here: the one test that sets it does so before the build starts.
    bool fail = false;
};

// An output that reports success without touching the disk. Tiled build tests add it so that the
// build has outputs to list in its question and in its outcome text.
class StatusDialogOutput : public Output {
public:
    StatusDialogOutput() {
        SetIdentity("TSDO", &Create, &Destroy);
        SetupPorts(1, 0, PACKET_HEIGHTFIELD);
        SetName("Terrain");
    }
    static Device* Create() { return new StatusDialogOutput(); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "status test output"; }
    const char* GetTypeName() const override { return "StatusTestOutput"; }
    bool Write(PacketList&) override { return true; }
    bool ShouldWrite(int) const override { return true; }
};

// Stands in for the save file chooser: no dialog shows, the offered name is kept for the test, and
// file is handed back as the choice. An empty file returns false, as if no path had been picked.
class StatusDialogUI : public QtUIServices {
public:
    bool ChooseSaveFile(const char*, const char* name, const char*, bool, std::string& chosen) override {
        offered = name ? name : "";
        chosen = file;
        return !file.empty();
    }
    std::string offered, file;
};

// Common ground for the build tests. The runner calls its opened hook while the build call is
// still running with the dialog up, so a test does its clicking and reading inside that hook,
// copies the results into locals, and checks them after the call has returned.
class BuildStatusDialogTest : public desktoptest::MainFrameFixture<StatusDialogUI> {
protected:
    void BeforeFrame() override { doc->AddObserver(&views); }
    void BeforeShow() override { runner = &InstallBuildStatusRunner(*doc, frame); }
    // Undoes the two hooks above before the frame goes. The opened callback is dropped first,
    // while runner still refers to the installed runner, then the frame is taken out of the
    // document's runner, and views, a member of this fixture, stops observing.
    void BeforeFrameGoes() override {
        runner->opened = nullptr;
        InstallBuildStatusRunner(*doc, nullptr);
        doc->RemoveObserver(&views);
    }
    // The pointer is handed to the document and also returned, so a test can flip hold or fail on
    // the device afterwards.
    StatusDialogDevice* AddStatusDevice(const char* name, int x) {
        auto* d = new StatusDialogDevice(name);
        doc->AddDevice(&doc->WorldForTest(), d, IntPoint{x, 0});
        return d;
    }
    // Answers the next message box with that button once it shows, keeping its text.
    void AnswerStatusBox(QMessageBox::StandardButton button) {
        // Must be called before the action that brings up the box: a modal box blocks its caller,
        // and only its own event loop lets this timer fire.
        auto* poll = new QTimer(frame);
        // Shared with the lambda because it has to outlive this function, which returns before the
        // first tick.
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, [this, poll, button, tries] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Gives up on the 500th empty tick: at 20 ms each that is about 10 seconds. The code
            // then stops the timer and leaves boxTexts without an entry, which the size checks in
            // the tests notice.
            if (!box && ++*tries < 500) return;
            poll->stop();
            poll->deleteLater();
            if (!box) return;
            // The text is taken before the click, while the box is certainly still there.
            boxTexts.push_back(box->text().toStdString());
            box->button(button)->click();
        });
        poll->start(20);
    }
    // Finds a label by its object name, so 1074 looks up "id1074". A label that does not exist
    // gives "<missing>", which keeps it apart from one that is there but empty.
    static std::string StatusText(CBuildStatNew& d, int id) {
        auto* w = d.findChild<QLabel*>(QString("id%1").arg(id));
        return w ? w->text().toStdString() : "<missing>";
    }

    // Set in BeforeShow, so it is ready when a test body starts.
    QtBuildStatusRunner* runner = nullptr;
    apptest::RecordingObserver views;
    // One entry for each box answered, in order, so its size also tells how many questions were
    // asked.
    std::vector<std::string> boxTexts;
};

TEST_F(BuildStatusDialogTest, CtrlBBuildsASmallWorldAndTheDialogClosesByItself) {
    AddStatusDevice("first", 0);
    AddStatusDevice("second", 100);
    bool sawDialog = false;
    runner->opened = [&](CBuildStatNew& d) {
        // Two devices were added, so the list must already hold two rows when the hook runs.
        sawDialog = d.objectName() == "id209" && d.findChild<QTreeWidget*>("id1080") &&
                    d.findChild<QTreeWidget*>("id1080")->topLevelItemCount() == 2;
    };
    // Nothing in the hook presses OK, so this call can only come back once the dialog has closed
    // by itself. The checks below rely on that.
    QTest::keyClick(frame, Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const std::vector<int> codes = views.Codes();
    // Other hints may come before or after, so the code is searched for anywhere in the recorded
    // list.
    EXPECT_NE(std::find(codes.begin(), codes.end(), int(ViewHint::BuildDone)), codes.end());
    EXPECT_TRUE(doc->GetBuildEngine()->IsFinished());
}

TEST_F(BuildStatusDialogTest, AFailedBuildShowsItsTextEnablesOkAndSavesTheReport) {
    AddStatusDevice("fine", 0);
    // The first device succeeds and only this one throws, which lets the saved report be checked
    // for the name of the one that failed.
    AddStatusDevice("broken", 100)->fail = true;
    const std::string reportPath = scratch.path + "report.txt";
    windowUI.file = reportPath;
    std::string outcome, title;
    // Both start at the opposite of what is expected, so a hook that never ran cannot pass.
    bool okEnabled = false, cancelEnabled = true;
    std::string written;
    runner->opened = [&](CBuildStatNew& d) {
        // Armed before the waits below, because the failure message is modal and would otherwise
        // stay up with nobody to answer it.
        AnswerStatusBox(QMessageBox::Ok);
        // Keeps the event loop running while it waits, so the dialog can notice the end of the
        // build and enable OK.
        QTRY_VERIFY_WITH_TIMEOUT(d.findChild<QPushButton*>("id1")->isEnabled(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(boxTexts.size(), size_t(1), 5000);
        outcome = StatusText(d, 1074);
        title = d.windowTitle().toStdString();
        okEnabled = d.findChild<QPushButton*>("id1")->isEnabled();
        cancelEnabled = d.findChild<QPushButton*>("id2")->isEnabled();
        // Saves through windowUI, which answers with reportPath. The engine then writes its own
        // report to a string at once, so that the two differ at most in the date line.
        d.findChild<QPushButton*>("id1016")->click();
        std::ostringstream expected;
        doc->GetBuildEngine()->WriteReport(expected);
        written = expected.str();
        d.findChild<QPushButton*>("id1")->click();
    };
    doc->OnBuild();
    EXPECT_EQ(outcome, doc->GetBuildEngine()->GetOutcome().status);
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_NE(boxTexts[0].find("the test device broke"), std::string::npos);
    EXPECT_TRUE(okEnabled);
    EXPECT_FALSE(cancelEnabled);
    // rfind with position 0 can match only at the start, so a result of 0 means the title begins
    // with this text.
    EXPECT_EQ(title.rfind("Normal Build : ", 0), 0u);
    EXPECT_EQ(windowUI.offered, "buildlog.txt");
    std::ifstream in(reportPath);
    std::stringstream saved;
    saved << in.rdbuf();
    // The date line may differ by the second the two were written.
    auto dropDate = [](const std::string& text) {
        std::istringstream lines(text);
        std::string out, line;
        // Lines count from 0, so index 2 leaves out the third line. The others are joined again
        // with a newline each.
        for (int i = 0; std::getline(lines, line); ++i)
            if (i != 2) out += line + "\n";
        return out;
    };
    EXPECT_EQ(dropDate(saved.str()), dropDate(written));
    EXPECT_NE(saved.str().find("broken"), std::string::npos);
}

TEST_F(BuildStatusDialogTest, CancelAsksOnlyAfterThirtySecondsAndNoKeepsTheBuild) {
    StatusDialogDevice* slow = AddStatusDevice("slow", 0);
    slow->hold = true;
    uint32_t now = 0;
    // Replaces the clock with a local variable in milliseconds, so the test can move time without
    // waiting. It is 0 when the build starts.
    runner->ticks = [&] { return now; };
    bool keptAfterNo = false;
    std::string cancelledOutcome;
    runner->opened = [&](CBuildStatNew& d) {
        // 31000 ms after a start at 0 is past the 30 second limit and gives the "31 seconds"
        // expected in the question below.
        now = 31000;
        AnswerStatusBox(QMessageBox::No);
        // The question is modal, so click returns only after the armed timer has answered No. The
        // next line therefore sees the state after the answer.
        d.findChild<QPushButton*>("id2")->click();
        keptAfterNo = d.isVisible() && !doc->GetBuildEngine()->IsFinished();
        // Screenshot of the running build with its rows.
        now = 2500;
        // Called by hand so that the dialog takes up the new time before the picture is made.
        d.OnTimer();
        d.grab().save(QString::fromStdString(desktoptest::ShotFolder() + "build_status_running.png"), "PNG");
        // Back under 30 seconds: Cancel asks nothing. The dialog stays with what the cancel left.
        now = 10000;
        d.findChild<QPushButton*>("id2")->click();
        // Let go only after Cancel was clicked. Released earlier, the build could finish normally
        // and there would be nothing left to cancel.
        slow->hold = false;
        QTRY_VERIFY_WITH_TIMEOUT(d.findChild<QPushButton*>("id1")->isEnabled(), 10000);
        cancelledOutcome = StatusText(d, 1074);
        d.findChild<QPushButton*>("id1")->click();
    };
    doc->OnBuild();
    // The callback refers to the local now, so it is removed before that variable goes out of
    // scope.
    runner->ticks = nullptr;
    EXPECT_TRUE(keptAfterNo);
    EXPECT_EQ(cancelledOutcome, CBuildStatNew::kCancelledText);
    // Cancel was clicked twice but only one box was answered: the click at 10 seconds asked
    // nothing.
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_NE(boxTexts[0].find("in progress for 31 seconds"), std::string::npos);
    const std::vector<int> codes = views.Codes();
    // A cancelled build is finished for the engine, but it must not announce BuildDone to the
    // views.
    EXPECT_EQ(std::find(codes.begin(), codes.end(), int(ViewHint::BuildDone)), codes.end());
    EXPECT_TRUE(doc->GetBuildEngine()->IsFinished());
}

TEST_F(BuildStatusDialogTest, ABuildThatEndsUnderTheCancelQuestionEndsAsFinished) {
    StatusDialogDevice* slow = AddStatusDevice("slow", 0);
    slow->hold = true;
    uint32_t now = 0;
    runner->ticks = [&] { return now; };
    std::string busyWhileHeld, okEnabled, outcome;
    runner->opened = [&](CBuildStatNew& d) {
        now = 1000;
        // Sleeping does not run the event loop, so the dialog is refreshed by calling OnTimer
        // directly. The loop ends as soon as the label has text, or after 100 rounds of 5 ms,
        // about half a second.
        for (int i = 0; i < 100 && StatusText(d, 1026).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            d.OnTimer();
        }
        busyWhileHeld = StatusText(d, 1026);
        now = 31000;
        // While the question is up the build ends and the timer ticks on; then Yes.
        auto* poll = new QTimer(frame);
        // Works over several ticks. The first one that finds the box releases the device, later
        // ones leave the question open until the engine has finished, and only then is Yes
        // clicked. The answer thus always arrives after the end of the build.
        QObject::connect(poll, &QTimer::timeout, [this, poll, slow] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            slow->hold = false;
            if (!doc->GetBuildEngine()->IsFinished()) return;
            poll->stop();
            poll->deleteLater();
            boxTexts.push_back(box->text().toStdString());
            box->button(QMessageBox::Yes)->click();
        });
        poll->start(20);
        // Blocks in the question's own event loop, where poll keeps ticking, until Yes is clicked.
        d.findChild<QPushButton*>("id2")->click();
        // The condition takes in both tests, as && binds tighter than ?:. The dialog must still be
        // open and OK must be usable.
        okEnabled = d.isVisible() && d.findChild<QPushButton*>("id1")->isEnabled() ? "yes" : "no";
        outcome = StatusText(d, 1074);
        for (int id : {1075, 1079, 1078, 1027}) EXPECT_FALSE(StatusText(d, id).empty()) << id;
        d.findChild<QPushButton*>("id1")->click();
    };
    doc->OnBuild();
    runner->ticks = nullptr;
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_FALSE(busyWhileHeld.empty());
    EXPECT_EQ(okEnabled, "yes");
    // Yes came too late to cancel anything, so the outcome is that of a normal end and BuildDone
    // is announced.
    EXPECT_EQ(outcome, "Build completed successfully.");
    const std::vector<int> codes = views.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), int(ViewHint::BuildDone)), codes.end());
}

TEST_F(BuildStatusDialogTest, ATiledBuildListsItsTilesWhileASlowDeviceHoldsThem) {
    StatusDialogDevice* slow = AddStatusDevice("slow", 0);
    slow->hold = true;
    doc->AddDevice(&doc->WorldForTest(), new StatusDialogOutput, IntPoint{100, 0});
    std::vector<std::string> names, states;
    std::string group, title, cancelledOutcome;
    runner->opened = [&](CBuildStatNew& d) {
        auto* list = d.findChild<QTreeWidget*>("id1080");
        // True once any row has left "Unbuilt", which shows that the workers have picked up a
        // tile.
        auto started = [list] {
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(1) != "Unbuilt") return true;
            return false;
        };
        // qWait runs the event loop between looks, so the rows can be refreshed. It gives up after
        // 150 waits of 20 ms, about 3 seconds.
        for (int i = 0; i < 150 && !started(); ++i) QTest::qWait(20);
        // The states are read first, right after the wait, while the held device keeps its tile in
        // "BUILDING".
        for (int i = 0; i < list->topLevelItemCount(); ++i) states.push_back(list->topLevelItem(i)->text(1).toStdString());
        for (int i = 0; i < list->topLevelItemCount(); ++i) names.push_back(list->topLevelItem(i)->text(0).toStdString());
        group = d.findChild<QGroupBox*>("id1031")->title().toStdString();
        title = d.windowTitle().toStdString();
        d.grab().save(QString::fromStdString(desktoptest::ShotFolder() + "build_status_tiled.png"), "PNG");
        d.findChild<QPushButton*>("id2")->click();
        // As in the other cancel test, the device is freed after the click so that the cancel
        // meets a running build.
        slow->hold = false;
        QTRY_VERIFY_WITH_TIMEOUT(d.findChild<QPushButton*>("id1")->isEnabled(), 10000);
        cancelledOutcome = StatusText(d, 1074);
        d.findChild<QPushButton*>("id1")->click();
    };
    // Armed before the call, since OnTiledBuild does not return until the build and its dialog are
    // over. Yes answers the question that lists the outputs.
    AnswerStatusBox(QMessageBox::Yes);
    doc->OnTiledBuild();
    // The one box is the question about the outputs. Cancel came well within 30 seconds and added
    // none.
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_NE(boxTexts[0].find("    Terrain  (StatusTestOutput)"), std::string::npos);
    EXPECT_EQ(group, "Tile Progress");
    EXPECT_EQ(title.rfind("Tiled Build : ", 0), 0u);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0].rfind("Tile ", 0), 0u);
    EXPECT_NE(std::find(states.begin(), states.end(), "BUILDING"), states.end());
    // Cancelled before any tile was written: every output was kept as it was.
    EXPECT_EQ(cancelledOutcome, "Tiled build cancelled: written: none; left as they were: Terrain (StatusTestOutput)");
}

// A cancel of a tiled build with many outputs: the outcome names them all and shows whole, no
// worker is said to be busy once the build stopped, and the bar stays where the cancel found it.
TEST_F(BuildStatusDialogTest, ACancelledBuildsOutcomeShowsWholeWithNoBusyWorkerAndTheBarKept) {
    StatusDialogDevice* slow = AddStatusDevice("slow", 0);
    slow->hold = true;
    std::vector<std::string> names;
    // Eight long names make an outcome text that needs several lines, which is what the label's
    // layout is tested with.
    for (int i = 0; i < 8; ++i) {
        auto* out = new StatusDialogOutput;
        names.push_back("North valley " + std::to_string(i + 1));
        out->SetName(names.back().c_str());
        doc->AddDevice(&doc->WorldForTest(), out, IntPoint{100, 60 * i});
    }
    std::string outcome, busy;
    // The two start at different values, so the final comparison fails if the hook never filled
    // them in.
    int barAtCancel = -1, barAfter = -2;
    bool whole = false;
    runner->opened = [&](CBuildStatNew& d) {
        auto* list = d.findChild<QTreeWidget*>("id1080");
        // Stricter than in the test before: a row must read "BUILDING", not merely something other
        // than "Unbuilt".
        auto started = [list] {
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(1) == "BUILDING") return true;
            return false;
        };
        // Under load the held device may take a while to start: the cancel must meet it running.
        for (int i = 0; i < 1500 && (!started() || StatusText(d, 1026).empty()); ++i) QTest::qWait(20);
        ASSERT_TRUE(started());
        auto* bar = d.findChild<QProgressBar*>("id1010");
        // Read just before the click, as the value the bar has to keep.
        barAtCancel = bar->value();
        // Cancelled while the device still holds its worker, which then lets go.
        d.findChild<QPushButton*>("id2")->click();
        slow->hold = false;
        QTRY_VERIFY_WITH_TIMEOUT(d.findChild<QPushButton*>("id1")->isEnabled(), 10000);
        // Leaves time for further timer ticks, which could still move the bar or change the busy
        // text after OK was enabled.
        QTest::qWait(50);
        barAfter = bar->value();
        outcome = StatusText(d, 1074);
        busy = StatusText(d, 1026);
        auto* label = d.findChild<QLabel*>("id1074");
        // Whole means three things: the label wraps, it is at least as high as its text needs at
        // its present width, and its lower edge lies inside the dialog.
        whole = label->wordWrap() && label->height() >= label->heightForWidth(label->width()) &&
                label->geometry().bottom() <= d.height();
        d.grab().save(QString::fromStdString(desktoptest::ShotFolder() + "build_status_cancelled_outputs.png"), "PNG");
        d.findChild<QPushButton*>("id1")->click();
    };
    AnswerStatusBox(QMessageBox::Yes);
    doc->OnTiledBuild();
    for (const std::string& n : names) EXPECT_NE(outcome.find(n), std::string::npos) << n << " in " << outcome;
    EXPECT_TRUE(whole) << outcome;
    // The text must begin with a count of 0, so no worker is shown as busy after the stop.
    EXPECT_EQ(busy.rfind("0  (", 0), 0u) << busy;
    EXPECT_EQ(barAfter, barAtCancel);
}

} // namespace
} // namespace Tellurix
