// The session dialog on a scratch world: a save with its progress, the restore when the world
// is opened again, OK with the keep box clear and ticked, an abort, a failed save and a
// truncated session file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "desktop/MainFrame.h"
#include "desktop/dialogs/SessionDialog.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/tests/AppTestSupport.h"
#include "core/packet/Packets.h"
#include "core/world/BuildResultSet.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// Runs the session dialog on real files in a scratch folder and follows the built results as they
// move between the world and the session file. The fixture saves a world of three devices and
// gives them small results; a successful save confirmed with OK takes these out of the world, and
// a load puts them back. RunSessionDlg shows a dialog and waits for its work to end, after which
// the test reads the text and presses a button. The file on disk, the list of recent sessions and
// the number of built devices are then checked together. A second fixture opens a session through
// the main frame's File menu.
class SessionDialogTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed.
        desktoptest::TestApplication();
        DocFixture::SetUp();
        doc->startupFinished = true;
        worldPath = scratch.path + "a.trd";
        for (int i = 0; i < 3; ++i) doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{100 * i, 0});
        // The world gets its file first; its session lies beside it under the same name with
        // ".session" added.
        ASSERT_TRUE(doc->SaveDocument(worldPath));
        BuildSessionWorld();
    }
    // Every device built with a small heightfield.
    void BuildSessionWorld() {
        for (Device* d : doc->WorldForTest().Devices()) {
            WorldArea a;
            a.SetExtents(0, 0, 1, 1);
            // Sixteen samples per device keep the session tiny, which is why the dialog texts
            // report 0MB.
            a.SetSize(4, 4);
            DeviceBuildResult& r = doc->WorldForTest().GetResultSet(0)->doGetDevice(d);
            r.SetOutput(0, HField::CreateWithArea(a));
            // With this state set on the three devices, Built() answers 3.
            r.SetState(RESULT_BUILT);
        }
    }
    int Built() { return CountBuiltDevices(doc->WorldForTest()); }
    static std::string SessionDlgText(CSessionDlg& d) {
        return d.findChild<QPlainTextEdit*>("id1021")->toPlainText().toStdString();
    }
    static QPushButton* SessionDlgButton(CSessionDlg& d, int id) {
        return d.findChild<QPushButton*>(QString("id%1").arg(id));
    }
    // Runs the dialog shown until its work is over; answers its outcome text.
    std::string RunSessionDlg(CSessionDlg& d, const char* shot = nullptr) {
        // show() returns at once, unlike a modal run, so the test itself keeps the event loop
        // turning while it waits.
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        // The 20 seconds are an upper limit; the wait ends as soon as the work is done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.WorkDone(); }, 20000));
        if (shot) desktoptest::SaveShot(&d, shot);
        return SessionDlgText(d);
    }
    const std::vector<std::string>& Entries() { return doc->RecentSessions().Entries(); }
    std::string worldPath;
};

TEST_F(SessionDialogTest, SaveShowsProgressAndTheOpenedWorldRestoresIt) {
    {
        CSessionDlg save(*doc, false, worldPath);
        // The text is already there before the dialog is shown, as the work has not started yet.
        EXPECT_EQ(SessionDlgText(save), "Saving Session File...\n  " + worldPath + ".session");
        const std::string done = RunSessionDlg(save, "session_saved.png");
        // rfind with position 0 tests for a prefix only, so whatever follows the time may vary.
        EXPECT_EQ(done.rfind("Session Saved! 0MB in 0s.", 0), 0u) << done;
        // One step for each of the three devices.
        EXPECT_EQ(save.findChild<QProgressBar*>("id1010")->value(), 3);
        EXPECT_EQ(save.findChild<QProgressBar*>("id1010")->maximum(), 3);
        EXPECT_EQ(save.findChild<QGroupBox*>("id1090")->title(), "Please wait while we save your session state...");
        EXPECT_TRUE(save.findChild<QCheckBox*>("id1063")->isHidden());
        // Once the work is over the buttons have changed roles: OK can be pressed and Cancel no
        // longer can.
        EXPECT_TRUE(SessionDlgButton(save, 1)->isEnabled());
        EXPECT_FALSE(SessionDlgButton(save, 2)->isEnabled());
        SessionDlgButton(save, 1)->click();
        EXPECT_EQ(save.result(), QDialog::Accepted);
        EXPECT_EQ(save.Result(), 1);
    }
    EXPECT_TRUE(fs::exists(worldPath + ".session"));
    EXPECT_EQ(Entries(), std::vector<std::string>{worldPath});
    // The results left the world with the accepted save, so finding 3 after the world is opened
    // again proves they came from the file.
    EXPECT_EQ(Built(), 0);

    // Opening the world runs the modal dialog; OK with the box clear uses the session once.
    doc->dialogs.session = [](CTellurixDoc& d, bool loading, const std::string& path) {
        // The open call blocks in the modal dialog, so a repeating timer has to press OK. A single
        // shot could fire before the load is finished.
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll] {
            auto* dlg = dynamic_cast<CSessionDlg*>(QApplication::activeModalWidget());
            // Tries again at the next tick until the dialog is up and its work is done.
            if (!dlg || !dlg->WorkDone()) return;
            EXPECT_EQ(SessionDlgText(*dlg).rfind("Session Loaded. 0MB in ", 0), 0u) << SessionDlgText(*dlg);
            desktoptest::SaveShot(dlg, "session_loaded.png");
            // deleteLater, because the timer is still inside its own timeout signal here.
            poll->deleteLater();
            SessionDlgButton(*dlg, 1)->click();
        });
        poll->start(20);
        return CSessionDlg::Run(d, loading, path, nullptr);
    };
    ASSERT_TRUE(doc->OnOpenDocument(worldPath));
    EXPECT_EQ(Built(), 3);
    // The keep box was clear, so the load removed both the file and its entry in the list.
    EXPECT_FALSE(fs::exists(worldPath + ".session"));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SessionDialogTest, TheKeepBoxKeepsTheSessionAndAnAbortKeepsAnEarlierOne) {
    {
        CSessionDlg save(*doc, false, worldPath);
        RunSessionDlg(save);
        SessionDlgButton(save, 1)->click();
    }
    // Kept to show later that an aborted save did not touch this file.
    const auto size = fs::file_size(worldPath + ".session");
    {
        CSessionDlg load(*doc, true, worldPath);
        EXPECT_EQ(SessionDlgText(load), "Loading Session File (0MB)\n  " + worldPath + ".session");
        EXPECT_TRUE(load.DiscardAfterLoad());
        // The box starts clear, which means discard. It is ticked before the load runs, and
        // DiscardAfterLoad() follows it at once.
        load.findChild<QCheckBox*>("id1063")->click();
        EXPECT_FALSE(load.DiscardAfterLoad());
        RunSessionDlg(load, "session_load_keep.png");
        SessionDlgButton(load, 1)->click();
        EXPECT_EQ(load.Result(), 1);
    }
    EXPECT_TRUE(fs::exists(worldPath + ".session"));
    EXPECT_EQ(Entries(), std::vector<std::string>{worldPath});
    EXPECT_EQ(Built(), 3);

    // Cancel asked before the work starts: it stops after the first device.
    CSessionDlg abort(*doc, false, worldPath);
    SessionDlgButton(abort, 2)->click();
    EXPECT_EQ(SessionDlgText(abort), "Aborting...");
    // Shown directly and not through RunSessionDlg: the aborted dialog closes itself, with no
    // button pressed after the work.
    abort.show();
    QTRY_VERIFY_WITH_TIMEOUT(abort.WorkDone(), 20000);
    EXPECT_EQ(abort.result(), QDialog::Rejected);
    EXPECT_TRUE(abort.isHidden());
    // The earlier session still has its old size, so the abort did not replace it.
    EXPECT_EQ(fs::file_size(worldPath + ".session"), size);
    EXPECT_EQ(Entries(), std::vector<std::string>{worldPath});
    EXPECT_EQ(Built(), 3);
    // Only the world and its earlier session are in the folder; the aborted save left no partial
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 2);
}

TEST_F(SessionDialogTest, AFailedSaveAndATruncatedSessionShowTheirFailure) {
    {
        CSessionDlg save(*doc, false, worldPath);
        RunSessionDlg(save);
        SessionDlgButton(save, 1)->click();
    }
    // The save above emptied the world, so it is built again; the failed save must then leave
    // these 3 results in place.
    BuildSessionWorld();
    // A world path below a regular file cannot take a session file.
    const std::string below = worldPath + "/b.trd";
    {
        CSessionDlg save(*doc, false, below);
        const std::string failed = RunSessionDlg(save, "session_save_failed.png");
        EXPECT_EQ(failed.rfind("The session could not be saved.", 0), 0u) << failed;
        SessionDlgButton(save, 1)->click();
        // OK merely closes a dialog whose work failed: the answer is 0, where a success gives 1.
        EXPECT_EQ(save.Result(), 0);
    }
    EXPECT_EQ(Built(), 3);
    // The failed path is not added to the list, and the earlier entry stays.
    EXPECT_EQ(Entries(), std::vector<std::string>{worldPath});
    EXPECT_TRUE(fs::exists(worldPath + ".session"));

    // Cut the session short: the load fails and OK keeps the file.
    const std::string session = worldPath + ".session";
    // Half the length leaves a file that begins properly but ends too soon.
    fs::resize_file(session, fs::file_size(session) / 2);
    const auto cut = fs::file_size(session);
    {
        CSessionDlg load(*doc, true, worldPath);
        const std::string failed = RunSessionDlg(load, "session_load_failed.png");
        EXPECT_EQ(failed.rfind("The session could not be loaded.", 0), 0u) << failed;
        SessionDlgButton(load, 1)->click();
        // The keep box is clear here too, yet the file and its entry survive, because only a
        // successful load discards them.
        EXPECT_EQ(load.Result(), 0);
    }
    EXPECT_EQ(fs::file_size(session), cut);
    EXPECT_EQ(Entries(), std::vector<std::string>{worldPath});
}

} // namespace
} // namespace Tellurix

namespace Tellurix {
namespace {

// Puts a real main frame on the document so that the File menu can be used; it shares nothing with
// the fixture above.
class RecentSessionMenuTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        desktoptest::TestApplication();
        DocFixture::SetUp();
        doc->startupFinished = true;
        rawDoc = doc.get();
        frame = new CMainFrame(*doc, hooks, [] { return nullptr; }, [](const std::string&) {});
        doc->SetFrame(frame);
    }
    void TearDown() override {
        // The order matters: the document lets go of the frame, the frame is deleted, and only
        // then may the base fixture end the document the frame refers to.
        doc->SetFrame(nullptr);
        delete frame.data();
        DocFixture::TearDown();
    }
    MainThreadHooks hooks{host.appImpl, rawDoc};
    CTellurixDoc* rawDoc = nullptr;
    // A QPointer turns null when the frame is deleted, so it cannot be left pointing at a dead
    // window.
    QPointer<CMainFrame> frame;
};

TEST_F(RecentSessionMenuTest, TheFileMenuListsTheSessionsAndOpensOne) {
    auto* sessions = frame->findChild<QMenu*>("RecentSessions");
    ASSERT_NE(sessions, nullptr);
    // The submenu is disabled while there is no session to list.
    EXPECT_FALSE(sessions->menuAction()->isEnabled());
    const std::string path = scratch.path + "menu-world-with-a-long-name.trd";
    doc->AddDevice(&doc->WorldForTest(), Make("CHGT"), IntPoint{0, 0});
    ASSERT_TRUE(doc->SaveDocument(path));
    doc->WorldForTest().GetResultSet(0)->doGetDevice(doc->WorldForTest().Devices()[0]).SetState(RESULT_BUILT);
    // Writes the session without the dialog; the menu only needs the file and its entry in the
    // list.
    ASSERT_TRUE(doc->RecentSessions().SaveSession(path, nullptr));
    // Moves the document away from the saved world, so the path check at the end can only pass if
    // the menu opened it again. MarkSaved() then leaves no unsaved changes behind.
    doc->NewProject();
    doc->MarkSaved();

    // The signal is sent by hand in place of opening the menu; the list of sessions is brought up
    // to date at that moment.
    frame->menuBar()->actions().first()->menu()->aboutToShow();
    ASSERT_EQ(sessions->actions().size(), 1);
    EXPECT_TRUE(sessions->menuAction()->isEnabled());
    // The ampersand makes the digit the entry's key, and the text shows the file name without its
    // folder.
    EXPECT_EQ(sessions->actions()[0]->text().toStdString(), "&1 menu-world-with-a-long-name.trd");
    bool asked = false;
    // Stands in for the dialog and answers 1, as a successful load does. It notes whether it was
    // asked to load exactly this world.
    doc->dialogs.session = [&](CTellurixDoc&, bool loading, const std::string& p) {
        asked = loading && p == path;
        return 1;
    };
    sessions->actions()[0]->trigger();
    EXPECT_TRUE(asked);
    EXPECT_EQ(doc->DocumentPath(), path);
}

} // namespace
} // namespace Tellurix
