/*
 * Drives a real main frame with key clicks, menu actions and idle passes, then reads back the page
 * in the right pane, the status panes, the splitter sizes and the recorded hints and boxes. The
 * fixture makes the document but no frame, so a test can register views, fill the catalogue or
 * supply a profile before it calls Open() or builds a window itself. Registered views sit in a
 * registry outside the frame, which is why teardown empties it. Work posted from other threads
 * arrives through the Qt event loop, so those tests wait in it before they check.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "desktop/MainFrame.h"
#include "desktop/MultiViewSplitter.h"
#include "desktop/QtAppWindow.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/frame/CommandIds.h"
#include "app/profile/Profile.h"
#include "app/tests/AppTestSupport.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// A document and its hooks with the main frame shown offscreen, the user folder in scratch.
class MainFrameWindowTest : public apptest::AppFixture {
protected:
    // The application object must exist before any widget is made. No frame is built here, because
    // its views are made along with it and a test may want to register its own first.
    void SetUp() override {
        desktoptest::TestApplication();
        AppFixture::SetUp();
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::User, scratch.path);
        doc = new CTellurixDoc();
        SetDocument(doc);
        doc->AddObserver(&hints);
    }
    void TearDown() override {
        // The frame works on a reference to the document, so it goes first. In a test that never
        // set the pointer it is null and the delete does nothing.
        delete frame.data();
        delete doc;
        doc = nullptr;
        // The registry outlives this fixture object; a view left in it would turn up in the frame
        // of a later test.
        ClearMainFrameViews();
        AppFixture::TearDown();
    }
    // Call it once per test: a second call would overwrite the pointer to the first frame, and
    // teardown would not delete that one. The frame gets a null profile and an empty recent-file
    // callback.
    CMainFrame& Open() {
        frame = new CMainFrame(*doc, hooks, [] { return nullptr; }, {});
        doc->SetFrame(frame);
        frame->show();
        // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and cannot stand
        // in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        return *frame;
    }
    // Gives the object name of the page on top. A missing pane or page gives an empty string, so
    // the comparison in the test fails instead of a null pointer being followed.
    QString Shown() const {
        auto* pane = frame->Splitter()->findChild<QStackedWidget*>("RightPane");
        return pane && pane->currentWidget() ? pane->currentWidget()->objectName() : QString();
    }
    QString PaneText(int id) const { return frame->StatusPane(id)->text(); }

    CTellurixDoc* doc = nullptr;
    // Members are initialised in the order they are declared, so doc is already null when it is
    // passed here; SetUp assigns the document afterwards.
    MainThreadHooks hooks{host.appImpl, doc};
    // A member, so it is destroyed after TearDown has deleted the document that notifies it.
    apptest::RecordingObserver hints;
    // Becomes null by itself when the window is destroyed elsewhere, so teardown cannot delete it
    // twice.
    QPointer<CMainFrame> frame;
};

TEST_F(MainFrameWindowTest, TheFrameHasItsBarsPanesAndFiveViews) {
    CMainFrame& f = Open();
    QToolBar* bar = f.CommandBar();
    EXPECT_EQ(bar->windowTitle(), "Command Bar");
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    std::vector<int> layout;
    // Separators are written as 0, so one list checks both the order of the commands and their
    // grouping: the first group is four commands long, then comes a 0.
    for (QAction* a : bar->actions()) layout.push_back(a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(layout, (std::vector<int>{57600, 57601, 57603, 32873, 0, 32792, 32795, 0, 32809, 0, 143, 161, 160, 145,
                                        144, 0, 32786, 32800, 219}));
    for (QAction* a : bar->actions())
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().pixmap(32, 32, QIcon::Active).isNull());
        }
    EXPECT_EQ(PaneText(Cmd::StatusMemoryPane), "0MB used");
    EXPECT_EQ(f.StatusPane(Cmd::StatusViewPane)->width(), 124);
    EXPECT_EQ(f.Splitter()->sizes().value(0), 178);
    // The views are made in the order 1, 4, 5, 2, 3: the last one made is shown.
    EXPECT_EQ(Shown(), "PlaceholderView3");
    for (int kind = 1; kind <= 5; ++kind) {
        ASSERT_TRUE(f.SwitchView(kind));
        EXPECT_EQ(Shown(), QString("PlaceholderView%1").arg(kind));
        EXPECT_EQ(PaneText(Cmd::StatusViewPane), ViewKindName(kind));
        f.UpdateCommandStates();
        EXPECT_TRUE(f.ActionFor(ViewKindCommand(kind))->isChecked());
        // One neighbour stands for the views not shown: kind % 5 + 1 gives 2 for kind 1 and wraps
        // to 1 for kind 5.
        EXPECT_FALSE(f.ActionFor(ViewKindCommand(kind % 5 + 1))->isChecked());
    }
    // Idle puts the packet core's bytes into the first pane.
    f.OnFrameworkIdle();
    // The text of a fresh frame, "0MB used", does not end in "MB", so this also proves that the
    // idle pass rewrote the pane.
    EXPECT_TRUE(PaneText(Cmd::StatusMemoryPane).endsWith("MB"));
    EXPECT_FALSE(PaneText(Cmd::StatusMemoryPane).contains(","));
    // Blocks the packet core keeps for reuse are part of it.
    auto* packets = SimpleCoreImplementation::InstalledPackets();
    ASSERT_NE(packets, nullptr);
    const uint64_t before = f.MemoryFigureBytes();
    // Allocated and freed at once, the 64 MB (67108864 bytes) are in use by nobody but stay in the
    // pool, and the figure has to grow by at least that much.
    packets->Free(packets->Allocate(64ull << 20, false));
    ASSERT_GE(packets->GetPooledBytes(), 64ull << 20);
    EXPECT_GE(f.MemoryFigureBytes(), before + (64ull << 20));
    f.OnFrameworkIdle();
    EXPECT_GE(PaneText(Cmd::StatusMemoryPane).chopped(2).toDouble(), 64.0);
    packets->TrimPool();
}

TEST_F(MainFrameWindowTest, CtrlTabSwitchesTheRightPaneAndTabMovesTheFocusInEveryWindow) {
    CMainFrame& f = Open();
    f.SwitchView(1);
    QTest::keyClick(&f, Qt::Key_Tab, Qt::ControlModifier);   // backwards, wrapping
    EXPECT_EQ(Shown(), "PlaceholderView5");
    EXPECT_EQ(PaneText(Cmd::StatusViewPane), ViewKindName(5));
    // Qt reports Shift+Tab as Key_Backtab, so that is the key sent, with the Shift modifier still
    // set.
    QTest::keyClick(&f, Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier);   // forwards, wrapping
    EXPECT_EQ(Shown(), "PlaceholderView1");
    QTest::keyClick(&f, Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(Shown(), "PlaceholderView2");
    EXPECT_EQ(PaneText(Cmd::StatusViewPane), "3D View");
    // Without Ctrl, neither direction may change the page: view 2 is still up afterwards.
    QTest::keyClick(&f, Qt::Key_Tab);
    QTest::keyClick(&f, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Shown(), "PlaceholderView2");

    // A modeless window (as the shape properties) and a modal dialog: Tab and Shift+Tab go
    // from box to box, Ctrl+Tab stays theirs.
    for (bool modal : {false, true}) {
        QDialog dialog(&f);
        // Set before show(), because Qt ignores a change of modality on a visible window.
        dialog.setModal(modal);
        auto* layout = new QVBoxLayout(&dialog);
        auto* first = new QLineEdit(&dialog);
        auto* second = new QLineEdit(&dialog);
        layout->addWidget(first);
        layout->addWidget(second);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        first->setFocus();
        // Focus follows window activation, which arrives through the event loop. Without the wait
        // focusWidget() could still be null or belong to the frame when the keys are sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }, 2000)) << modal;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), second) << modal;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), first) << modal;
        // Sent to the box with the focus. If the frame took this key too, the pane would step back
        // from view 2.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(Shown(), "PlaceholderView2") << modal;
    }
}

TEST_F(MainFrameWindowTest, ViewKeysOfTheAcceleratorTableSwitchTheRightPane) {
    CMainFrame& f = Open();
    f.activateWindow();
    // Qt matches window shortcuts in the active window, so activation has to be complete before
    // the first key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // The order makes each key change the page: a fresh frame shows 3, then come 4, 5, 2, 3 and 1.
    // A key that does nothing therefore shows up as a mismatch.
    const std::pair<Qt::Key, const char*> keys[] = {
        {Qt::Key_F6, "PlaceholderView4"}, {Qt::Key_F7, "PlaceholderView5"}, {Qt::Key_F8, "PlaceholderView2"},
        {Qt::Key_F9, "PlaceholderView3"}, {Qt::Key_F5, "PlaceholderView1"},
    };
    for (const auto& [key, view] : keys) {
        QTest::keyClick(&f, key);
        EXPECT_EQ(Shown(), view);
    }
}

// The recent-file list of a profile kept in memory.
class MainFrameMemoryProfile : public Profile {
public:
    std::vector<std::string> RecentFiles() const override { return recent.Entries(); }
    void AddRecentFile(const std::string& path) override { recent.Add(path); }
    void RemoveRecentFile(const std::string& path) override { recent.Remove(path); }
    RecentFileList recent;
};

TEST_F(MainFrameWindowTest, TheFileMenuShowsTheRecentFilesAndOpensThem) {
    MainFrameMemoryProfile profile;
    const std::string world = apptest::BinFolder() + "Examples/Perlin Hills.trd";
    // Added before the frame is built, because the menu is read straight after construction
    // without being opened.
    profile.AddRecentFile(world);
    std::vector<std::string> opened;
    // Open() passes a null profile, so this test builds its own frame. It is not shown: the menu
    // actions exist without that.
    frame = new CMainFrame(*doc, hooks, [&] { return &profile; }, [&](const std::string& p) { opened.push_back(p); });
    doc->SetFrame(frame);
    QMenu* file = frame->menuBar()->actions().at(0)->menu();
    ASSERT_TRUE(file);
    QAction* entry = nullptr;
    for (QAction* a : file->actions())
        if (a->data().toInt() == Cmd::RecentFileFirst) entry = a;
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->text().endsWith("Perlin Hills.trd"));
    // Triggering the entry must do two things: open the world in the document and hand its path to
    // the callback once.
    entry->trigger();
    EXPECT_EQ(doc->DocumentPath(), world);
    EXPECT_EQ(opened, (std::vector<std::string>{world}));
}

TEST_F(MainFrameWindowTest, TheSidePanelCommandRestoresItsWidthAfterADrag) {
    CMainFrame& f = Open();
    // Stands in for a drag. 300 differs from the 178 of a fresh frame, so the last size check can
    // tell which of the two widths comes back: it is 178, not the dragged one.
    f.Splitter()->setSizes({300, f.Splitter()->width() - 300});
    f.ActionFor(Cmd::ToggleLeftPane)->trigger();
    EXPECT_EQ(f.Splitter()->sizes().value(0), 0);
    EXPECT_FALSE(f.CommandStateOf(Cmd::ToggleLeftPane).checked);
    EXPECT_FALSE(f.ActionFor(Cmd::ToggleLeftPane)->isChecked());
    f.ActionFor(Cmd::ToggleLeftPane)->trigger();
    EXPECT_EQ(f.Splitter()->sizes().value(0), 178);
    EXPECT_TRUE(f.ActionFor(Cmd::ToggleLeftPane)->isChecked());
}

TEST_F(MainFrameWindowTest, AKindWhoseViewCannotBeMadeHasNoWindow) {
    // Both registrations come before Open(), which makes the views. Kind 3 would be the last one
    // made; as it throws, kind 2 is the last that succeeds and stays on top.
    RegisterMainFrameView(3, [](CTellurixDoc&, QWidget*) -> QWidget* { throw std::runtime_error("no GL"); });
    RegisterMainFrameView(2, [](CTellurixDoc&, QWidget* parent) -> QWidget* {
        auto* view = new QLabel("own view", parent);
        view->setObjectName("Own3DView");
        return view;
    });
    CMainFrame& f = Open();
    EXPECT_EQ(f.GetViewWindow(3), nullptr);
    EXPECT_FALSE(f.HasViewWindow(3));
    EXPECT_EQ(Shown(), "Own3DView");   // the last view made
    f.SwitchView(5);
    // A failed switch leaves the page of kind 5 up, yet the kind record moves on: 3 becomes the
    // current kind and 5 the previous one.
    EXPECT_FALSE(f.SwitchView(3));
    EXPECT_EQ(Shown(), "PlaceholderView5");
    EXPECT_EQ(f.ViewKinds().CurrentKind(), 3);
    EXPECT_EQ(f.ViewKinds().PreviousKind(), 5);
}

TEST_F(MainFrameWindowTest, PostedCallsRunOnTheGuiThreadAndGiveTheirHints) {
    Open();
    std::thread::id ranOn;
    std::thread worker([&] {
        host.appImpl.PostRunFunction(nullptr, MakeRunFunction([&] { ranOn = std::this_thread::get_id(); }));
    });
    // The GUI thread is blocked in join() here, so posting must not wait for the call to run. The
    // call runs later, inside qWaitFor; until then ranOn keeps the default id, which belongs to no
    // thread.
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOn != std::thread::id(); }, 2000));
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    Device* selected = Make(catalogue.Records().at(3).tag);
    // Same device type as the first, so only the selection tells the two apart.
    Device* other = Make(catalogue.Records().at(3).tag);
    ASSERT_TRUE(selected && other);
    doc->AddDevice(&doc->WorldForTest(), selected, {0, 0});
    doc->AddDevice(&doc->WorldForTest(), other, {100, 0});
    doc->SetSelectedDevice(selected);
    // Adding and selecting devices may give hints as well; they are dropped so that the exact list
    // below holds just the posted ones.
    hints.hints.clear();
    std::thread preview([&] {
        doc->window.previewStatusPoster(other);      // not the selected one: consumed, nothing sent
        doc->window.previewStatusPoster(selected);
        frame->PostPreviewStatus(1, nullptr);
    });
    preview.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hints.hints.size() >= 2; }, 2000));
    // The wait above ends at the second hint. These 20 ms give a surplus third one time to arrive
    // and break the exact comparison.
    QTest::qWait(20);
    ASSERT_EQ(hints.Codes(), (std::vector<int>{32, 31}));
    EXPECT_EQ(hints.hints[0].device, selected);
}

TEST_F(MainFrameWindowTest, AThrowingCommandLeavesTheWindowRunning) {
    CMainFrame& f = Open();
    // The exception must not travel back through Qt's signal delivery; it has to end as one
    // message box that carries its text.
    f.FrameCommands().On(40001, [](int) { throw std::runtime_error("handler failed"); });
    f.ActionFor(40001)->trigger();
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("handler failed"), std::string::npos);
    EXPECT_TRUE(frame && f.isVisible());
    f.ActionFor(Cmd::View2D)->trigger();
    EXPECT_EQ(Shown(), "PlaceholderView3");
    // Nothing handles it: enabled, and triggering it does nothing.
    f.UpdateCommandStates();
    EXPECT_TRUE(f.ActionFor(Cmd::SystemInfo)->isEnabled());
    EXPECT_FALSE(f.ExecuteCommand(Cmd::SystemInfo));
}

// Compares the raw title, with the & of its mnemonic, and gives null when no top menu has it.
QMenu* MainFrameTopMenu(CMainFrame& f, const QString& title) {
    for (QAction* a : f.menuBar()->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}

TEST_F(MainFrameWindowTest, TheDeviceMenusFillOnTheStartUpHint) {
    // The types are in the catalogue before the frame is made, so the placeholder found below
    // shows that the menus wait for the hint, not for the types.
    for (const DevPluginRecord& r : catalogue.Records()) doc->catalogue.AddType(r, nullptr, 0);
    CMainFrame& f = Open();
    QMenu* devices = MainFrameTopMenu(f, "&Devices");
    ASSERT_TRUE(devices);
    QMenu* generators = devices->actions().at(0)->menu();
    ASSERT_TRUE(generators);
    EXPECT_EQ(generators->actions().size(), 1);
    EXPECT_EQ(generators->actions().at(0)->text(), kDeviceMenuPlaceholder);

    doc->UpdateAllViews(nullptr, ViewHint::StartUp);
    // Looked up again, since filling the menus may replace the ones found before the hint.
    devices = MainFrameTopMenu(f, "&Devices");
    generators = devices->actions().at(0)->menu();
    ASSERT_GT(generators->actions().size(), 1);
    for (QAction* a : generators->actions()) {
        EXPECT_NE(a->text(), kDeviceMenuPlaceholder);
        EXPECT_GE(a->data().toInt(), kFirstDeviceTypeCommand);
    }
}

TEST_F(MainFrameWindowTest, ClosingClearsIdleCallbacksThenWritesWorldIni) {
    CMainFrame& f = Open();
    fs::create_directories(scratch.path + "macros");
    // The callback does nothing; what counts is that an entry is registered when the window
    // closes.
    hooks.idleCallbacks.Add(this, [](void*) {});
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(hooks.idleCallbacks.Empty());
    EXPECT_TRUE(fs::exists(scratch.path + "world.ini"));
    EXPECT_TRUE(fs::exists(scratch.path + "macros/favorites.ini"));
    // gtest evaluates the streamed part only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();
}

TEST_F(MainFrameWindowTest, AWorldIniThatCannotBeWrittenIsReportedAndTheWindowCloses) {
    CMainFrame& f = Open();
    // Changed after Open(), so it is the writing on close that meets a folder which does not
    // exist. One box is expected, and the window closes all the same.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::User, scratch.path + "missing/folder/");
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isVisible());
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("could not save its preferences"), std::string::npos);
}

TEST_F(MainFrameWindowTest, IdlePassesKeepComingWhileCallbacksAreRegistered) {
    QtAppWindow window(hooks);
    ASSERT_TRUE(window.CreateMainFrame(*doc));
    window.StartRunFunctionTimer(hooks);
    int passes = 0;
    // The callback refers to a local, while hooks lives on in the fixture; the Clear() below
    // removes it before the test body ends.
    hooks.idleCallbacks.Add(&passes, [&](void*) { ++passes; });
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    // More than 20 passes in 200 ms means less than 10 ms between them on average, which needs
    // idle passes that go on without user input.
    EXPECT_GT(passes, 20);
    EXPECT_TRUE(window.IdleTimerActive());
    hooks.idleCallbacks.Clear();
    // With no callback left the timer has to stop by itself; 50 ms of event loop give it the
    // chance to notice.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(window.IdleTimerActive());
    window.StopRunFunctionTimer();
    window.DestroyMainFrame();
}

} // namespace
} // namespace Tellurix
