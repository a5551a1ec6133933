// The graph editor's window driven by QTest under xvfb: linking two ports with the pointer,
// Tab through the world tabs keeping the focus, a rubber band, Ctrl+A and Delete, and the
// device menu a right click opens, and the program's cursor while placing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "buildengine/macro/MacroDev.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "editor/gui/WorkView.h"
#include "editor/tests/EditorDocFixture.h"
#include "editor/tests/EditorTestWorld.h"
#include "gui/AppCursors.h"

using namespace Tellurix;

namespace {

// Qt allows one application object per process, so one that another test has already made is
// reused. Otherwise the attribute and the surface format are set before the constructor runs, as
// they must be, and the static argc and argv live as long as the application that refers to them.
QApplication& WorkViewInputApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static int argc = 1;
    static char name[] = "txeditor_gl_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat::setDefaultFormat(ViewSurfaceFormat(true));
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class WorkViewInputGLTest : public editortest::EditorDocFixture {
protected:
    // Skips before any QApplication is made, because creating one without a display ends the whole
    // test process.
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run";
        WorkViewInputApplication();
        OpenDocument();
        doc->prefs.snapToGrid = false;
        // The Delete test expects exactly one box text, so the list has to start empty.
        ui.boxTexts.clear();   // the document's own start (no colour table here)
    }
    // The window owns the line edit and the view as children, so resetting it destroys the view
    // while the document it refers to is still open.
    void TearDown() override {
        window.reset();
        CloseDocument();
    }
    // The view under a line edit that could take the focus.
    void Show() {
        // Everything below is parented to the window. The members edit and view are plain pointers
        // that end with it.
        window = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(window.get());
        edit = new QLineEdit(window.get());
        view = new CWorkView(*doc, window.get());
        box->addWidget(edit);
        box->addWidget(view);
        window->resize(640, 520);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // A widget has the focus only in an active window, so setFocus() below would not show in
        // hasFocus() without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // A known zoom and pan, set once the window is up, make the distances in the tests the
        // same on each run.
        view->Model().zoom = 1.0f;
        view->Model().pan = {0, 0};
        view->Refresh(true);
        view->setFocus();
        QApplication::processEvents();
    }
    editortest::EditorBox* Add(IntPoint at) {
        auto* d = new editortest::EditorBox(1, 1, 0);
        d->SetPosition(at);
        doc->WorldForTest().AddDevice(d);
        return d;
    }
    // The inverse of what the view's mouse handlers do: they subtract the tab bar's height from y,
    // so it is added here.
    QPoint At(IntPoint g) {
        const FloatPoint p = view->Model().GraphToPixel({float(g.x), float(g.y)});
        return {int(p.x), int(p.y) + view->Model().tabHeight};
    }
    // A move with no button held, as the window system sends it under mouse tracking.
    void Hover(QPoint at) {
        // The first NoButton is the button that changed, the second the buttons held. sendEvent
        // delivers at once, so the model's hover is up to date when this returns.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    // The position of port 0 of that kind is relative to the device, so the device's own position
    // is added.
    QPoint PortAt(const Device* d, int kind) {
        const IntPoint o = d->GetPortPosition(0, kind);
        return At({d->GetPosition().x + o.x, d->GetPosition().y + o.y});
    }

    std::unique_ptr<QWidget> window;
    QLineEdit* edit = nullptr;
    CWorkView* view = nullptr;
};

// The pointer is moved onto a port before each click, as a real one would be, so that the model
// knows the hovered device and port kind when the press comes. A click without movement is no
// drag: the first starts the link, the second ends it.
TEST_F(WorkViewInputGLTest, ThePointerLinksAnOutputToAnInput) {
    Device* a = Add({-120, 0});
    Device* b = Add({120, 0});
    Show();
    Hover(PortAt(a, PK_OUTPUT));
    ASSERT_EQ(view->Model().hoveredDevice, a);
    ASSERT_EQ(view->Model().hoveredPortKind, PK_OUTPUT);
    QTest::mouseClick(view, Qt::LeftButton, {}, PortAt(a, PK_OUTPUT));
    ASSERT_EQ(view->Model().GetDragMode(), DragMode::Linking);
    Hover(PortAt(b, PK_INPUT));
    QTest::mouseClick(view, Qt::LeftButton, {}, PortAt(b, PK_INPUT));
    EXPECT_TRUE(a->outputs[0]->Feeds(b->inputs[0]));
    EXPECT_EQ(view->Model().GetDragMode(), DragMode::Idle);
}

TEST_F(WorkViewInputGLTest, TabSwitchesTheWorldTabAndTheViewKeepsTheFocus) {
    // The macro's inner world gives the document a second tab. World 0 is selected again before
    // the view is made, so the first Tab goes from 0 to 1 and the second wraps back to 0.
    auto* macro = new MacroDev();
    doc->WorldForTest().AddDevice(macro);
    doc->OpenWorld(macro->GetInnerWorld());
    doc->SelectWorld(0);
    Show();
    ASSERT_TRUE(view->hasFocus());
    // keyClick sends a press and a release. The view takes the press to keep Qt from moving the
    // focus to the line edit, and switches the tab on the release.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(doc->ActiveWorldIndex(), 1);
    EXPECT_EQ(view->TabBar()->currentIndex(), 1);
    EXPECT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(doc->ActiveWorldIndex(), 0);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_FALSE(edit->hasFocus());
}

TEST_F(WorkViewInputGLTest, ARubberBandSelectsTwoDevices) {
    Device* a = Add({-60, 0});
    Device* b = Add({60, 0});
    Add({200, 150});
    Show();
    // The first short move turns the press into a drag, the second stretches the band to x
    // -150..150 and y -80..60. That holds the devices at (-60, 0) and (60, 0) but not the one at
    // (200, 150).
    QTest::mousePress(view, Qt::LeftButton, {}, At({-150, -80}));
    QTest::mouseMove(view, At({-100, -40}));
    QTest::mouseMove(view, At({150, 60}));
    QTest::mouseRelease(view, Qt::LeftButton, {}, At({150, 60}));
    // The vectors are compared in order, so this also fixes the order of the selection.
    EXPECT_EQ(view->Model().selection, (std::vector<Device*>{a, b}));
}

TEST_F(WorkViewInputGLTest, CtrlAAndDeleteWithYesEmptyTheWorld) {
    Add({-60, 0});
    Add({60, 0});
    Show();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->Model().selection.size(), 2u);
    // The answer is queued before the key, because the question is asked and answered while
    // keyClick is still running.
    ui.boxAnswers.push_back(TX_IDYES);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    // rfind from position 0 gives 0 only when the text begins with this prefix; the rest of the
    // message is left open.
    EXPECT_EQ(ui.boxTexts[0].rfind("Deletion Warning|", 0), 0u);
}

TEST_F(WorkViewInputGLTest, ARightClickOnADeviceShowsItsMenu) {
    Device* d = Add({0, 0});
    d->enabled = 0;
    Show();
    QStringList texts;
    bool menuShown = false;
    // The menu runs its own event loop inside the mouseClick below, which returns only when the
    // menu closes. The timer is therefore started first, fires within that loop and must close the
    // menu, or the test would hang. Without a popup it returns early and menuShown stays false.
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
        const std::string folder = std::string(TX_BIN_DIR "/../tests/screenshots/");
        std::filesystem::create_directories(folder);
        menu->grab().save(QString::fromStdString(folder + "WorkViewDeviceMenu.png"));
        menuShown = !menu->actions().isEmpty();
        menu->close();
    });
    Hover(At({0, 0}));
    QTest::mouseClick(view, Qt::RightButton, {}, At({0, 0}));
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(doc->GetSelectedDevice(), d);
    // The part after \t is the shortcut shown at the right. The device was disabled above, so the
    // entry reads "Enable device".
    EXPECT_EQ(texts, (QStringList{"View output...", "Lock preview on device\tF", "Set device display hint", "-",
                                  "Get device description", "Set name", "Set properties", "Disconnect device\tX",
                                  "Enable device\tD", "Bypass device\tB", "Delete device!", "-",
                                  "Convert selected devices into macro", "Group selected devices"}));
}

TEST_F(WorkViewInputGLTest, PlacingShowsTheProgramCursorUntilThePlacementEnds) {
    Device* d = Add({0, 0});
    Show();
    view->Model().BeginPlacing([] { return new editortest::EditorBox(1, 1, 0); }, 32900);
    // A second set of cursors to compare with. The cursors come from separate objects, so shape,
    // hot spot and pixels are compared.
    const AppCursors program;
    const QCursor shown = view->cursor();
    EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
    EXPECT_EQ(shown.hotSpot(), program.Program().hotSpot());
    EXPECT_EQ(shown.pixmap().toImage(), program.Program().pixmap().toImage());
    Hover(At({200, 100}));
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
    // A press on a device cancels the placement: back to the arrow.
    Hover(At({0, 0}));
    // The placing tool ends on the press and selects the device under it.
    QTest::mouseClick(view, Qt::LeftButton, {}, At({0, 0}));
    ASSERT_EQ(view->Model().GetDragMode(), DragMode::Idle);
    EXPECT_EQ(doc->GetSelectedDevice(), d);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
