// The layout view in the main frame as the program builds it (offscreen, without GL): F6 and
// the "L" button show it in place of the placeholder, its controls carry their ids, and the
// generic parameter dialog's Set on a Perlin Noise device shows the overview in device edit
// mode with the device selected.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include "app/desktop/DesktopMain.h"
#include "app/desktop/dialogs/GenericDlg.h"
#include "app/desktop/tests/MainFrameFixture.h"
#include "app/frame/CommandIds.h"
#include "layout/LayoutGenerator.h"
#include "layout/gui/LayoutView.h"
#include "layout/shapes/BoxShape.h"
#include "layout/model/LayoutFrameDrawing.h"

namespace Tellurix {
namespace {

class LayoutViewWindowTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void BeforeFrame() override { RegisterLayoutView(); }
    void BeforeFrameGoes() override { ClearMainFrameViews(); }
    CLayoutView* Layout() { return dynamic_cast<CLayoutView*>(frame->GetViewWindow(4)); }
    QWidget* Shown() {
        auto* stack = frame->findChild<QStackedWidget*>();
        return stack ? stack->currentWidget() : nullptr;
    }
};

TEST_F(LayoutViewWindowTest, F6AndTheLButtonShowTheViewWithItsControls) {
    ASSERT_NE(Layout(), nullptr);
    EXPECT_EQ(frame->findChild<QWidget*>("PlaceholderView4"), nullptr);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QTest::keyClick(frame, Qt::Key_F6);
    EXPECT_EQ(frame->ViewKinds().CurrentKind(), 4);
    EXPECT_TRUE(Layout()->isVisible());
    EXPECT_TRUE(Layout()->Model().Visible());
    for (const char* id : {"id1008", "id1028", "id1037", "id1006", "id1017", "id1018", "id1064", "id1065", "id1077",
                           "id1063"})
        EXPECT_NE(Layout()->findChild<QWidget*>(id), nullptr) << id;
    EXPECT_TRUE(Layout()->findChild<QWidget*>("id1063")->isHidden());
    EXPECT_EQ(Layout()->findChild<QTabBar*>("id1008")->tabText(0), "Overview");
    EXPECT_TRUE(Layout()->findChild<QAbstractButton*>("id1017")->isChecked());
    // Back to the graph editor and on with the command bar's "L".
    frame->SwitchView(1);
    EXPECT_FALSE(Layout()->Model().Visible());
    frame->ActionFor(Cmd::ViewLayout)->trigger();
    EXPECT_EQ(frame->ViewKinds().CurrentKind(), 4);
    EXPECT_TRUE(Layout()->Model().Visible());
    // The view is the router's active view: its grid command toggles the page's setting.
    EXPECT_TRUE(frame->ExecuteCommand(1017));
    EXPECT_EQ(doc->prefs.layoutShowGrid[0], 0);
    EXPECT_FALSE(Layout()->findChild<QAbstractButton*>("id1017")->isChecked());
}

TEST_F(LayoutViewWindowTest, TheGenericDialogsSetShowsTheOverviewInDeviceEditMode) {
    Device* noise = host.devices->CreateDevice("BPRL");   // Perlin Noise
    ASSERT_NE(noise, nullptr);
    doc->AddDevice(&doc->mainWorld, noise, IntPoint{100, 100});
    // The generic parameter dialog's Set closes it and shows the device in the layout view.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* set = dialog->findChild<QAbstractButton*>("id1017");
        ASSERT_NE(set, nullptr);
        set->click();
    });
    GenericDlg::Run(noise, nullptr, frame);
    ASSERT_NE(Layout(), nullptr);
    EXPECT_EQ(frame->ViewKinds().CurrentKind(), 4);
    EXPECT_EQ(doc->selectedDevice, noise);
    EXPECT_EQ(Layout()->Model().Page(), 0);
    EXPECT_EQ(Layout()->Model().Manager().Mode(), HandleMode::DeviceEdit);
    LayoutDrawList list;
    LayoutFrameDrawing(Layout()->Model()).Fill(list);
    bool mode = false;
    for (const LayoutDrawBatch* b : list.ItemsOf(LayoutItemKind::PixelText)) mode |= b->text == "Device Edit Mode";
    EXPECT_TRUE(mode);
    EXPECT_TRUE(Layout()->Model().flyTo.active);
}

// The keys a user presses on the shown view: Ctrl+A and R, S, T from the frame's accelerator
// table, the typed space and "`" the view's own.
TEST_F(LayoutViewWindowTest, TheLayoutKeysReachTheShownView) {
    auto* layout = static_cast<LayoutGenerator*>(LayoutGenerator::Create());
    layout->SetName("Roads");
    doc->AddDevice(&doc->mainWorld, layout, IntPoint{300, 100});
    auto* box = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
    box->size = {1.0f, 1.0f};
    layout->AddShape(box);
    doc->EditLayoutShapes(layout);
    ASSERT_EQ(frame->ViewKinds().CurrentKind(), 4);
    CLayoutView* v = Layout();
    ASSERT_EQ(v->Model().Page(), 1);
    EXPECT_EQ(v->findChild<QTabBar*>("id1008")->currentIndex(), 1);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QWidget* canvas = v->findChild<QWidget*>("id1028");
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(v->Model().Editor().Selection().size(), 1u);
    const std::pair<Qt::Key, EditorTool> tools[] = {
        {Qt::Key_R, EditorTool::Rotating}, {Qt::Key_S, EditorTool::Scaling}, {Qt::Key_T, EditorTool::Translating}};
    for (const auto& [key, tool] : tools) {
        QTest::keyClick(canvas, key);
        EXPECT_EQ(v->Model().Editor().Tool(), tool) << char(key);
        v->Model().Editor().Transition(ToolEvent::DragEnd);
    }
    QTest::keyClick(canvas, Qt::Key_QuoteLeft);
    EXPECT_TRUE(v->Model().statsOverlay);
    QTest::keyClick(canvas, Qt::Key_Space);
    EXPECT_EQ(v->Model().Page(), 0);
    EXPECT_EQ(v->findChild<QTabBar*>("id1008")->currentIndex(), 0);
    QTest::keyClick(canvas, Qt::Key_Space);
    EXPECT_EQ(v->Model().Page(), 1);
}

} // namespace
} // namespace Tellurix
