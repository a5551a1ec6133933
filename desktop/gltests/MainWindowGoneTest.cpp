// The main window destroyed by the window system from outside (a window manager's forced close)
// after the 3D view and the explorer were shown: the program closes in order, as by its close
// button, instead of painting into the gone window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include "desktop/MainFrame.h"
#include "desktop/gltests/MainWindowFixture.h"

namespace Tellurix {
namespace {

TEST_F(HillsMainWindowTest, DestroyedFromOutsideAfterThe3DViewAndTheExplorerItClosesInOrder) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) GTEST_SKIP() << "needs an X display";
    QApplication::setActiveWindow(main);
    for (Qt::Key key : {Qt::Key_F8, Qt::Key_F7}) {
        QWidget* focus = main->focusWidget() ? main->focusWidget() : main.data();
        QTest::keyClick(focus, key);
        QTest::qWait(1500);
    }
    ASSERT_EQ(main->CurrentViewKind(), 5);
    ASSERT_GT(doc->explorer.core.GetWorkerCount(), 0);

    xcb_connection_t* connection = x11->connection();
    xcb_destroy_window(connection, xcb_window_t(main->winId()));
    xcb_flush(connection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main || !main->isVisible(); }, 10000)) << "the frame closed";
    QTest::qWait(500);   // frames the views would still have drawn
    for (int i = 0; i < doc->explorer.core.GetWorkerCount(); ++i)
        EXPECT_FALSE(doc->explorer.core.IsWorkerRunning(i)) << "explorer worker " << i;
}

} // namespace
} // namespace Tellurix
