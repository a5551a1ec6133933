// The status bar's third pane belongs to the view shown in the main window: after the explorer
// (clicked into, its mode changed) every way back to the graph editor shows the editor's help,
// a tip left up by a command-bar button goes with the switch, and a hidden view or one lent to a
// secondary window writes nothing there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "desktop/MainFrame.h"
#include "desktop/ViewWindow.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/viewframes/ExplorerFrame.h"
#include "app/frame/CommandIds.h"
#include "editor/WorkViewModel.h"
#include "layouteditor/model/OVM_RQManager.h"

namespace Tellurix {
namespace {

class MainWindowStatusPaneTest : public HillsMainWindowTest {
protected:
    QString Pane() const { return main->StatusPane(Cmd::StatusTextPane)->text(); }
    QString Tip() const { return main->statusBar()->currentMessage(); }
    // The explorer shown, clicked into, its flying mode chosen on its toolbar.
    void UseTheExplorer() {
        QTest::keyClick(main, Qt::Key_F7);
        ASSERT_EQ(main->ViewKinds().CurrentKind(), 5);
        auto* explorer = dynamic_cast<CExplorerFrame*>(main->GetViewWindow(5));
        ASSERT_TRUE(explorer);
        QTest::mouseClick(explorer, Qt::LeftButton, {}, explorer->rect().center());
        auto* fly = explorer->findChild<QToolButton*>("id32796");
        ASSERT_TRUE(fly);
        QTest::mouseClick(fly, Qt::LeftButton);
        QApplication::processEvents();
    }
    // A command-bar button's tip up, as when the pointer rests on it.
    void HoverCommandBarButton(int command) {
        QWidget* button = main->CommandBar()->widgetForAction(main->ActionFor(command));
        ASSERT_TRUE(button);
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(button, &enter);
    }
};

TEST_F(MainWindowStatusPaneTest, EveryWayBackFromTheExplorerShowsTheEditorsHelp) {
    const QString help = WorkViewModel::kDefaultHelp;
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    EXPECT_EQ(Pane(), help);
    QTest::keyClick(main, Qt::Key_F6);
    EXPECT_EQ(Pane(), OVM_RQManager::kDefaultHint);

    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"F5", [&] { QTest::keyClick(main, Qt::Key_F5); }},
        {"Ctrl+Tab", [&] {
             for (int i = 0; i < 5 && main->ViewKinds().CurrentKind() != 1; ++i)
                 QTest::keyClick(main, Qt::Key_Tab, Qt::ControlModifier);
         }},
        {"command bar G", [&] {
             QWidget* g = main->CommandBar()->widgetForAction(main->ActionFor(Cmd::ViewWorkview));
             ASSERT_TRUE(g);
             QTest::mouseClick(g, Qt::LeftButton);
         }},
        {"F5 under a command-bar tip", [&] {
             HoverCommandBarButton(Cmd::Build);
             EXPECT_FALSE(Tip().isEmpty());
             QTest::keyClick(main, Qt::Key_F5);
         }},
    };
    for (const auto& [name, back] : ways) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(UseTheExplorer());
        EXPECT_EQ(Pane(), "");
        back();
        QApplication::processEvents();
        ASSERT_EQ(main->ViewKinds().CurrentKind(), 1);
        EXPECT_EQ(Pane(), help);
        EXPECT_EQ(Tip(), "");
        EXPECT_TRUE(main->StatusPane(Cmd::StatusTextPane)->isVisible());
    }

    // A world dropped while the editor shows: the hidden layout view takes the new world too,
    // and writes nothing over the editor's help.
    ASSERT_TRUE(main->OpenDroppedFiles({scratch.path + "dropped.trd"}));
    QApplication::processEvents();
    EXPECT_EQ(main->ViewKinds().CurrentKind(), 1);
    EXPECT_EQ(Pane(), help);

    // The editor lent to a secondary window: its help stays out of the main window's pane,
    // which the view shown there (the 3D view, without hints) leaves empty.
    CViewWindow* window = main->OpenViewWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->ShowKind(1));
    QApplication::processEvents();
    ASSERT_NE(main->ViewKinds().CurrentKind(), 1);
    QTest::keyClick(main, Qt::Key_F8);
    QApplication::processEvents();
    EXPECT_EQ(window->HostedKind(), 1);
    EXPECT_EQ(Pane(), "");
    // Taken back by F5, it writes its help again.
    QTest::keyClick(main, Qt::Key_F5);
    EXPECT_EQ(Pane(), help);
}

} // namespace
} // namespace Tellurix
