// The layout view in the main frame as the program builds it (offscreen, without GL): F6 and
// the "L" button show it in place of the placeholder, its controls carry their ids, and the
// generic parameter dialog's Set on a Perlin Noise device shows the overview in device edit
// mode with the device selected. The view's keys come before its panels' controls; the mode
// buttons and the shape library show the current mode and tool; the first look frames the
// active extent.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "desktop/DesktopMain.h"
#include "desktop/dialogs/GenericDlg.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/frame/CommandIds.h"
#include "core/world/RenderExtent.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutPanels.h"
#include "layouteditor/gui/LayoutView.h"
#include "layout/shapes/BoxShape.h"
#include "layouteditor/model/LayoutFrameDrawing.h"

namespace Tellurix {
namespace {

class LayoutViewWindowTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    // A layout named "Roads" with a unit box at (x, y), edited in the layout view.
    LayoutGenerator* EditLayoutWithABox(float x = 0.0f, float y = 0.0f) {
        auto* layout = static_cast<LayoutGenerator*>(LayoutGenerator::Create());
        layout->SetName("Roads");
        doc->AddDevice(&doc->WorldForTest(), layout, IntPoint{300, 100});
        box = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
        box->SetPosition(x, y);
        box->size = {1.0f, 1.0f};
        layout->AddShape(box);
        doc->EditLayoutShapes(layout);
        return layout;
    }
    std::string StatusText() { return frame->StatusPane(Cmd::StatusTextPane)->text().toStdString(); }
    BoxShape* box = nullptr;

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
    // The offscreen platform composes widgets in raster only, a display at hand or not: a
    // plain widget stands in for the GL canvas.
    if (QGuiApplication::platformName() == "offscreen") {
        EXPECT_EQ(Layout()->Canvas(), nullptr);
    }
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
    doc->AddDevice(&doc->WorldForTest(), noise, IntPoint{100, 100});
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
    EXPECT_EQ(doc->GetSelectedDevice(), noise);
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
    doc->AddDevice(&doc->WorldForTest(), layout, IntPoint{300, 100});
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

// The view's typed keys and arrows come before the focused control inside it (here the shape
// library list) and go no further; the shape dialog, a window of its own, keeps its typing.
TEST_F(LayoutViewWindowTest, TheViewsKeysComeBeforeTheFocusedListInItsPanel) {
    EditLayoutWithABox();
    CLayoutView* v = Layout();
    ASSERT_EQ(v->Model().Page(), 1);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    auto* library = v->PropPanel()->findChild<QListWidget*>("id1080");
    ASSERT_NE(library, nullptr);
    library->setFocus();
    ASSERT_TRUE(library->hasFocus());
    QTest::keyClick(library, Qt::Key_QuoteLeft);
    QTest::keyClick(library, Qt::Key_F);
    QTest::keyClick(library, Qt::Key_G);
    EXPECT_TRUE(v->Model().statsOverlay);
    EXPECT_TRUE(v->Model().frozen);
    EXPECT_TRUE(v->Model().tileTreeDebug);
    const QListWidgetItem* current = library->currentItem();
    QTest::keyPress(library, Qt::Key_Down);
    EXPECT_EQ(v->Model().Keys() & LayoutViewModel::kKeyDown, LayoutViewModel::kKeyDown);
    QTest::keyRelease(library, Qt::Key_Down);
    EXPECT_EQ(v->Model().Keys() & LayoutViewModel::kMoveKeys, 0u);
    EXPECT_TRUE(library->selectedItems().isEmpty()) << "the list took the arrow";
    EXPECT_EQ(library->currentItem(), current);
    QTest::keyClick(library, Qt::Key_Space);
    EXPECT_EQ(v->Model().Page(), 0);
    EXPECT_EQ(v->findChild<QTabBar*>("id1008")->currentIndex(), 0);
    EXPECT_TRUE(library->selectedItems().isEmpty()) << "the list took the space";
    EXPECT_EQ(library->currentItem(), current);

    QTest::keyClick(v->findChild<QWidget*>("id1028"), Qt::Key_Space);
    ASSERT_EQ(v->Model().Page(), 1);
    v->Model().Editor().SelectOnly(box);
    ASSERT_TRUE(v->Model().Editor().ShowShapeDialog());
    QWidget* dialog = v->ShapeDialog();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto* name = dialog->findChild<QLineEdit*>("id1033");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, "f g`");
    EXPECT_EQ(name->text(), "f g`");
    EXPECT_TRUE(v->Model().frozen);
    EXPECT_TRUE(v->Model().statsOverlay);
}

// The mode toolbar is a set of radio buttons that follow the handle manager's mode, whichever
// way it changes; "Define Viewport" shows its hint until the drag ends; the shape library shows
// the armed shape type while the editor creates and no item once the tool is Idle again, and
// underlines the item under the mouse.
TEST_F(LayoutViewWindowTest, TheModeButtonsAndTheLibraryShowTheCurrentTool) {
    EditLayoutWithABox();
    CLayoutView* v = Layout();
    LayoutViewModel& m = v->Model();
    m.OnTabChange(0);
    v->findChild<QTabBar*>("id1008")->setCurrentIndex(0);
    ASSERT_EQ(m.Page(), 0);
    QAction* modes[3];
    const char* ids[3] = {"id32842", "id32843", "id32845"};   // Navigate, RenderExtents, DeviceEdit
    for (int i = 0; i < 3; ++i) {
        modes[i] = v->GeneralPanel()->findChild<QAction*>(ids[i]);
        ASSERT_NE(modes[i], nullptr) << ids[i];
        EXPECT_TRUE(modes[i]->isCheckable());
    }
    auto checked = [&] {
        std::string on;
        for (int i = 0; i < 3; ++i) on += modes[i]->isChecked() ? '1' : '0';
        return on;
    };
    EXPECT_EQ(checked(), "100");
    modes[2]->trigger();
    EXPECT_EQ(m.Manager().Mode(), HandleMode::DeviceEdit);
    EXPECT_EQ(checked(), "001");
    // A right click over nothing: back to Navigate, and the buttons follow at the next tick.
    m.OnRightDown(10, 10, 0);
    m.OnRightUp(10, 10, 0);
    ASSERT_EQ(m.Manager().Mode(), HandleMode::Navigate);
    QTRY_COMPARE(checked(), std::string("100"));

    // Define Viewport: RenderExtents shown pressed, the hint shown until the drag ends.
    v->GeneralPanel()->findChild<QAbstractButton*>("id1017")->click();
    EXPECT_EQ(m.Manager().Mode(), HandleMode::DefineViewport);
    EXPECT_EQ(checked(), "010");
    EXPECT_EQ(StatusText(), OVM_RQManager::kDefineViewportHint);
    m.OnLeftDown(100, 100, LayoutViewModel::kLeft);
    m.OnMouseMove(160, 140, LayoutViewModel::kLeft);
    m.OnLeftUp(160, 140, 0, true);
    EXPECT_EQ(m.Manager().Mode(), HandleMode::RenderExtents);
    EXPECT_EQ(m.Manager().hints.Size(), 0u);
    EXPECT_EQ(StatusText(), OVM_RQManager::kDefaultHint);
    EXPECT_EQ(checked(), "010");

    m.OnTabChange(1);
    ASSERT_EQ(m.Page(), 1);
    auto* library = v->PropPanel()->findChild<QListWidget*>("id1080");
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->selectedItems().isEmpty());
    QListWidgetItem* polygon = library->item(2);
    QTest::mouseClick(library->viewport(), Qt::LeftButton, {}, library->visualItemRect(polygon).center());
    ASSERT_EQ(m.Editor().Tool(), EditorTool::Creating);
    EXPECT_EQ(library->currentItem(), polygon);
    EXPECT_TRUE(polygon->isSelected());
    EXPECT_EQ(StatusText(), LayoutShapeEditor::kPolygonFirstHint);
    // The right click that leaves the tool: no item is chosen any more.
    m.OnRightDown(10, 10, 0);
    m.OnRightUp(10, 10, 0);
    ASSERT_EQ(m.Editor().Tool(), EditorTool::Idle);
    QTRY_VERIFY(library->selectedItems().isEmpty());
    EXPECT_EQ(StatusText(), LayoutShapeEditor::kDefaultHint);

    // The hot item's text is underlined: the item painted hovered differs from it painted plain.
    auto paint = [&](bool hovered) {
        QStyleOptionViewItem option;
        option.initFrom(library->viewport());
        option.rect = QRect(QPoint(0, 0), library->visualItemRect(polygon).size());
        option.state = QStyle::State_Enabled | (hovered ? QStyle::State_MouseOver : QStyle::State_None);
        option.decorationSize = library->iconSize();
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        library->itemDelegate()->paint(&painter, option, library->model()->index(2, 0));
        return image;
    };
    const QImage plain = paint(false), hot = paint(true);
    ASSERT_FALSE(plain.isNull());
    EXPECT_NE(plain, hot);
}

// With no camera stored by a view yet, the layout page first looks at the active render extent,
// and the extent's outline is drawn on layout pages too.
TEST_F(LayoutViewWindowTest, TheFirstLookFramesTheActiveExtentWithItsOutline) {
    RenderExtent& extent = doc->WorldForTest().GetActiveExtent();
    extent.x0 = 10.0f;
    extent.y0 = 20.0f;
    extent.x1 = 14.0f;
    extent.y1 = 22.0f;
    ASSERT_FALSE(doc->explorer.session.CameraStored());
    EditLayoutWithABox(12.0f, 21.0f);
    CLayoutView* v = Layout();
    ASSERT_TRUE(v->Model().Visible());
    ASSERT_EQ(v->Model().Page(), 1);
    const LayoutCamera& c = v->Model().camera;
    EXPECT_FLOAT_EQ(c.x, 12.0f);
    EXPECT_FLOAT_EQ(c.y, 21.0f);
    EXPECT_FLOAT_EQ(c.zoom, 0.65f * 4.0f);
    EXPECT_TRUE(v->findChild<QAbstractButton*>("id1064")->isChecked());
    LayoutDrawList list;
    LayoutFrameDrawing(v->Model()).Fill(list);
    bool outline = false;
    for (const LayoutDrawBatch& b : list.batches)
        outline |= b.primitive == LayoutPrimitive::LineLoop && b.vertices.size() == 4 && b.vertices[0].x == 10.0f &&
                   b.vertices[0].y == 20.0f && b.vertices[2].x == 14.0f && b.vertices[2].y == 22.0f;
    EXPECT_TRUE(outline);
    // A camera a view stored is taken as it is.
    frame->SwitchView(1);
    EXPECT_TRUE(doc->explorer.session.CameraStored());
    const float* stored = doc->explorer.session.Camera();
    doc->explorer.session.StoreCamera(3.0f, stored[1], stored[2], stored[3]);
    frame->SwitchView(4);
    EXPECT_FLOAT_EQ(v->Model().camera.x, 3.0f);
}

} // namespace
} // namespace Tellurix
