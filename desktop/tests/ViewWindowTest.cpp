// Secondary view windows borrowing the main frame's views, and the name dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include "desktop/ClientFrame.h"
#include "desktop/MainFrame.h"
#include "desktop/MultiViewSplitter.h"
#include "desktop/QtUIServices.h"
#include "desktop/ViewWindow.h"
#include "desktop/dialogs/SetNameDialog.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/frame/CommandIds.h"
#include "app/tests/AppTestSupport.h"

namespace Tellurix {
namespace {

class ViewWindowFrameTest : public apptest::AppFixture {
protected:
    // The user folder is pointed at the scratch path before the document is made, and the document
    // exists before the frame, which takes a reference to it.
    void SetUp() override {
        desktoptest::TestApplication();
        AppFixture::SetUp();
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::User, scratch.path);
        doc = new CTellurixDoc();
        SetDocument(doc);
        frame = new CMainFrame(*doc, hooks, [] { return nullptr; }, {});
        doc->SetFrame(frame);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
    }
    // The frame goes before the document it refers to. A test may already have destroyed the
    // frame; the QPointer is then null and the delete does nothing.
    void TearDown() override {
        delete frame.data();
        delete doc;
        doc = nullptr;
        AppFixture::TearDown();
    }
    // Gives the object name of the page on top in the right pane, or an empty string if there is
    // no pane or no page.
    QString PaneShows() const {
        auto* pane = frame->Splitter()->findChild<QStackedWidget*>("RightPane");
        return pane && pane->currentWidget() ? pane->currentWidget()->objectName() : QString();
    }
    QWidget* View(int kind) const { return frame->GetViewWindow(kind); }
    // A failed assertion leaves only this helper, not the test that called it, so the test goes on
    // after a missing action.
    static void Press(CViewWindow* w, int command) {
        QAction* a = w->findChild<QAction*>(QString("id%1").arg(command));
        ASSERT_TRUE(a) << command;
        a->trigger();
    }
    // There is no null check here, so pass only commands that are on the window's toolbar.
    static bool Checked(CViewWindow* w, int command) {
        return w->findChild<QAction*>(QString("id%1").arg(command))->isChecked();
    }

    CTellurixDoc* doc = nullptr;
    // Members are initialised in declaration order, so doc has to stay above hooks, which is built
    // from it.
    MainThreadHooks hooks{host.appImpl, doc};
    QPointer<CMainFrame> frame;
};

TEST_F(ViewWindowFrameTest, TwoWindowsBorrowViewsWithTheirToolbarsAndGiveThemBack) {
    // The preferences' count of 4 opens two.
    for (int i = 0; i < 4; ++i) doc->OpenSecondaryViewWindow();
    // Four requests leave two windows: the calls past the limit add nothing.
    ASSERT_EQ(frame->ViewWindows().size(), 2u);
    EXPECT_EQ(doc->SecondaryWindows(), 2);
    CViewWindow* one = frame->ViewWindows()[0];
    CViewWindow* two = frame->ViewWindows()[1];
    EXPECT_EQ(two->windowTitle(), "Tellurix Secondary Window 2");
    std::vector<int> buttons;
    for (QAction* a : one->Toolbar()->actions()) buttons.push_back(a->data().toInt());
    EXPECT_EQ(buttons, (std::vector<int>{32887, 32888, 32889, 32890, 32891}));
    EXPECT_EQ(one->Toolbar()->objectName(), "id315");

    // The main pane's kind moves; the pane takes the first free kind.
    frame->SwitchView(1);
    // View 1 is on show in the main pane when the window takes it, so the pane has to move on,
    // here to view 2.
    Press(one, 32887);
    EXPECT_TRUE(one->isAncestorOf(View(1)));
    EXPECT_TRUE(View(1)->isVisible());
    EXPECT_TRUE(Checked(one, 32887));
    EXPECT_EQ(PaneShows(), "PlaceholderView2");
    // The other window takes it: the first is left empty.
    Press(two, 32887);
    EXPECT_TRUE(two->isAncestorOf(View(1)));
    // Kind 0 means that the window hosts nothing.
    EXPECT_EQ(one->HostedKind(), 0);
    EXPECT_FALSE(Checked(one, 32887));
    // The 3D view shown in the main pane: the pane goes to the first kind no window holds.
    Press(two, 32890);
    EXPECT_TRUE(two->isAncestorOf(View(2)));
    // Window two gives up view 1 as it takes view 2, and the pane lands on view 1. The release
    // must come before the pane chooses: with view 1 still held, the first free kind would be 3.
    EXPECT_EQ(PaneShows(), "PlaceholderView1");
    EXPECT_EQ(two->HostedKind(), 2);
    // The main frame's keys work in a secondary window.
    one->activateWindow();
    // Shortcuts are matched against the active window, so the key press has to wait until
    // activation has really happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(one));
    QTest::keyClick(one, Qt::Key_F9);
    EXPECT_EQ(PaneShows(), "PlaceholderView3");

    Press(one, 32888);
    desktoptest::SaveShot(one, "view_window_hosting.png");
    desktoptest::SaveShot(two, "view_window_hosting_3d.png");
    Press(two, 32888);   // takes the layout view: window one is grey
    Press(one, 32889);
    // Window two again takes what window one has just been given, which leaves one empty for the
    // screenshot and the pixel check.
    Press(two, 32889);
    EXPECT_EQ(one->HostedKind(), 0);
    desktoptest::SaveShot(one, "view_window_empty.png");
    // Samples a point halfway across and five pixels above the bottom edge, where an empty window
    // shows its grey background.
    EXPECT_EQ(one->grab().toImage().pixelColor(one->width() / 2, one->height() - 5), QColor(127, 127, 127));

    // Closing returns the view hidden; the main pane keeps what it shows.
    const QString before = PaneShows();
    // A QPointer turns null if the view is destroyed along with its window, so the assertion below
    // fails cleanly where a plain pointer would dangle.
    QPointer<QWidget> explorer = View(5);
    two->close();
    QApplication::processEvents();
    ASSERT_EQ(frame->ViewWindows().size(), 1u);
    EXPECT_EQ(doc->SecondaryWindows(), 1);
    ASSERT_TRUE(explorer);
    EXPECT_TRUE(frame->isAncestorOf(explorer));
    EXPECT_TRUE(explorer->isHidden());
    EXPECT_EQ(PaneShows(), before);
    frame->ExecuteCommand(Cmd::NewViewWindow);
    // The closed window no longer counts toward the limit: one is left, so another may open.
    EXPECT_EQ(frame->ViewWindows().size(), 2u);
}

TEST_F(ViewWindowFrameTest, ASecondWindowOpensATitleBarBelowTheFirstAndNeitherIsOwnedByTheMainWindow) {
    CViewWindow* one = frame->OpenViewWindow();
    // The command only reports success, so the new window is read from the end of the list. A
    // refusal gives null, which the next assertion catches.
    CViewWindow* two = frame->ExecuteCommand(Cmd::NewViewWindow) ? frame->ViewWindows().back() : nullptr;
    ASSERT_TRUE(one && two && one != two);
    const QRect a = one->geometry(), b = two->geometry();
    EXPECT_GT(b.top(), a.top());
    EXPECT_GT(b.left(), a.left());
    // The top left corner moves in while the bottom right stays put, so the second window is
    // smaller than the first and not merely shifted.
    EXPECT_EQ(b.bottomRight(), a.bottomRight());
    // Top-levels of their own: minimised without the main window.
    for (CViewWindow* w : {one, two}) {
        EXPECT_EQ(w->parentWidget(), nullptr);
        // windowHandle is null until the native window exists, so it is tested before its
        // transient parent is asked for.
        EXPECT_TRUE(w->windowHandle() && !w->windowHandle()->transientParent());
    }
}

TEST_F(ViewWindowFrameTest, TheFrameTakesItsViewsBackBeforeItsWindowsGo) {
    CViewWindow* window = frame->OpenViewWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->ShowKind(4));
    QPointer<QWidget> layout = View(4);
    QPointer<CViewWindow> watched = window;
    frame->CloseViewWindows();
    // No events are processed after CloseViewWindows, so the window must already be destroyed when
    // the call returns; a deferred delete would fail here.
    EXPECT_FALSE(watched);
    ASSERT_TRUE(layout);
    EXPECT_TRUE(frame->isAncestorOf(layout));
    EXPECT_EQ(doc->SecondaryWindows(), 0);
    // Destroying the frame with a hosting window open destroys each view once.
    ASSERT_TRUE(frame->OpenViewWindow()->ShowKind(3));
    // View 4 is back in the frame and is destroyed with it, while view 3 is still out in a window.
    // TearDown then finds the frame pointer null.
    delete frame.data();
    EXPECT_FALSE(layout);
}

TEST_F(ViewWindowFrameTest, AHintStackWritesTheThirdStatusPaneWhileItsViewShows) {
    // The sink writes only while its own view is on show, so view 3 is brought up before anything
    // is pushed.
    ASSERT_TRUE(frame->SwitchView(3));
    StatusHintStack stack(frame->StatusHintSink(View(3)));
    // This text is what the pane falls back to once the last hint is popped.
    stack.defaultText = "Ready";
    stack.Push("Drag to move the shape");
    EXPECT_EQ(frame->StatusPane(Cmd::StatusTextPane)->text(), "Drag to move the shape");
    stack.Pop();
    EXPECT_EQ(frame->StatusPane(Cmd::StatusTextPane)->text(), "Ready");
    // Hidden, its view writes nothing over the pane of the view shown.
    ASSERT_TRUE(frame->SwitchView(2));
    // Puts a known text in the pane after the switch, so that a write from the hidden view 3, by
    // Push or by Show, would be noticed.
    frame->SetStatusText(Cmd::StatusTextPane, "shown view's help");
    stack.Push("a hidden view's hint");
    stack.Show();
    EXPECT_EQ(frame->StatusPane(Cmd::StatusTextPane)->text(), "shown view's help");
}

TEST_F(ViewWindowFrameTest, ViewCommandsReachTheDocument) {
    frame->SwitchView(4);
    frame->ExecuteCommand(Cmd::SaveViewImage);
    // The command is refused with a single message box, and its text is matched only in part.
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("You cannot save the workview"), std::string::npos);
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->ActionFor(Cmd::Undo)->isEnabled());
    EXPECT_FALSE(frame->ActionFor(Cmd::Redo)->isEnabled());
}

// A client view with a table of its own and a sunken edge.
class ClientFrameViewFake : public QFrame, public CommandReceiver {
public:
    explicit ClientFrameViewFake(QWidget* parent) : QFrame(parent) {
        // This edge is what makes the frame drop its own border when the view is created in it.
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // Only 500 is handled here, so the other commands have to travel on to the frame or the
        // application.
        table.On(500, [this](int) { calls.push_back("view 500"); });
    }
    const CommandTable* Commands() const override { return &table; }
    CommandTable table;
    std::vector<std::string> calls;
};

TEST(ClientFrameTest, CommandsGoToTheViewThenTheFrameThenTheApplication) {
    desktoptest::TestApplication();
    std::vector<std::string> calls;
    CommandTable application;
    // Command 500 is registered at all three levels, 501 only in the frame and 502 only in the
    // application, so the logs show exactly how far each one travelled.
    application.On(500, [&](int) { calls.push_back("app 500"); });
    application.On(502, [&](int) { calls.push_back("app 502"); });
    CClientFrame frame(&application);
    // With no client yet, the frame still draws a border of its own.
    EXPECT_NE(frame.frameShape(), QFrame::NoFrame);
    frame.OwnCommands().On(500, [&](int) { calls.push_back("frame 500"); });
    frame.OwnCommands().On(501, [&](int) { calls.push_back("frame 501"); });
    // The cast is valid because the factory passed in creates exactly this type.
    auto* view = static_cast<ClientFrameViewFake*>(
        frame.CreateClientView([](QWidget* parent) { return new ClientFrameViewFake(parent); }));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), &frame);
    EXPECT_EQ(frame.frameShape(), QFrame::NoFrame);   // the client's sunken edge is enough
    for (int id : {500, 501, 502}) EXPECT_TRUE(frame.ExecuteCommand(id));
    EXPECT_FALSE(frame.ExecuteCommand(503));
    EXPECT_EQ(view->calls, (std::vector<std::string>{"view 500"}));
    // Neither "frame 500" nor "app 500" appears: the first level that handles a command ends the
    // search. Command 503 has no handler anywhere, hence the false above.
    EXPECT_EQ(calls, (std::vector<std::string>{"frame 501", "app 502"}));
    // A factory that yields nothing makes CreateClientView return null, and the caller has to
    // check for it.
    EXPECT_EQ(frame.CreateClientView([](QWidget*) { return nullptr; }), nullptr);

    QObject control;
    // The tip is looked up from the number in the object name: 32786 has one, while 1 has none and
    // gives an empty string.
    control.setObjectName("id32786");
    EXPECT_EQ(CClientFrame::ToolTipFor(&control), "Build");
    control.setObjectName("id1");
    EXPECT_EQ(CClientFrame::ToolTipFor(&control), "");
}

class NameDialogWindowTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        desktoptest::TestApplication();
        AppFixture::SetUp();
        // Installed after the base set-up, so nothing done there can replace the Qt services these
        // tests rely on.
        SetUIServices(&services);
    }
    // Types into the dialog when it opens, then presses OK or Cancel.
    void AnswerNameDialog(const QString& typed, bool ok) {
        // Call this before the code that opens the dialog, since that code blocks until the dialog
        // ends. Both arguments are captured by value because this function has returned by the
        // time the timer fires.
        QTimer::singleShot(0, [typed, ok] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            auto* edit = dialog->findChild<QLineEdit*>("id1021");
            // The dialog may open with the present name in the field, and typing would otherwise
            // add to it.
            edit->clear();
            QTest::keyClicks(edit, typed);
            dialog->findChild<QPushButton*>(ok ? "id1" : "id2")->click();
        });
    }
    QtUIServices services;
};

TEST_F(NameDialogWindowTest, TheEditRefusesATwentyThirdByteAndModesShowTheirTexts) {
    CSetName dialog(NameDialogState{});
    // The limit is 22 bytes, so the last of the 23 typed characters is dropped and the rest stay.
    QTest::keyClicks(dialog.Edit(), QString(23, 'x'));
    EXPECT_EQ(dialog.Edit()->text(), QString(22, 'x'));
    dialog.Edit()->clear();
    // A two-byte character after 21 bytes does not fit; after 20 it does.
    QTest::keyClicks(dialog.Edit(), QString(21, 'x'));
    // The event carries the accented letter as its text. It takes two bytes in UTF-8, so 21 + 2 =
    // 23 is refused and, after the backspace, 20 + 2 = 22 is accepted.
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
    QApplication::sendEvent(dialog.Edit(), &accented);
    EXPECT_EQ(dialog.Edit()->text(), QString(21, 'x'));
    QTest::keyClick(dialog.Edit(), Qt::Key_Backspace);
    QApplication::sendEvent(dialog.Edit(), &accented);
    EXPECT_EQ(dialog.Edit()->text(), QString(20, 'x') + QString::fromUtf8("\xC3\xA9"));
    // The size is counted in bytes: the field now holds 21 characters but 22 bytes.
    EXPECT_EQ(dialog.Name().size(), 22u);

    const std::pair<int, const char*> modes[] = {{1, "Set Group Name"}, {2, "Set Render Extent Name"}};
    for (const auto& [mode, title] : modes) {
        NameDialogState state;
        state.mode = mode;
        CSetName named(state);
        EXPECT_EQ(named.windowTitle(), title);
        // The label is compared with the state's own prompt, so the wording is kept in one place.
        EXPECT_EQ(named.findChild<QLabel*>("id1049")->text(), state.Prompt());
        if (mode == 1) {
            named.show();
            desktoptest::SaveShot(&named, "name_dialog_group.png");
        }
    }
}

TEST_F(NameDialogWindowTest, ADeviceIsRenamedOnlyOnOk) {
    // The device is never added to a world, so the test owns it and frees it through the
    // unique_ptr.
    std::unique_ptr<Device> device(Make("CHGT"));
    ASSERT_TRUE(device);
    device->SetName("Old");
    // Each answer serves one dialog, so a new one is queued before each RenameDialog call.
    AnswerNameDialog("Cancelled", false);
    EXPECT_FALSE(host.uiImpl.RenameDialog(device.get()));
    EXPECT_STREQ(device->GetName(), "Old");
    AnswerNameDialog("Ridge", true);
    EXPECT_TRUE(host.uiImpl.RenameDialog(device.get()));
    EXPECT_STREQ(device->GetName(), "Ridge");
}

} // namespace
} // namespace Tellurix
