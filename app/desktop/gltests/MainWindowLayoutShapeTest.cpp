// The program on "Layout Shapes": in the layout view of its generator a click on a box
// selects it and a double-click shows the shape dialog; the dialog's curve button opens the
// curve editor, and a point dragged there and OK give the box the custom profile, the layout
// marked for rebuilding. The generator's tab shows the property panel, whose file menu exports
// the layout to an SVG that rsvg-convert renders and adds it back as further shapes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <filesystem>

#include "app/desktop/DesktopMain.h"
#include "app/desktop/MainFrame.h"
#include "app/desktop/gltests/MainWindowFixture.h"
#include "core/world/BuildResultSet.h"
#include "layout/LayoutGenerator.h"
#include "layout/gui/LayoutCurveEditor.h"
#include "layout/gui/LayoutIODialog.h"
#include "layout/gui/LayoutPanels.h"
#include "layout/gui/LayoutView.h"
#include "layout/gui/ShapeDialogs.h"
#include "layout/guitests/LayoutFileTestSupport.h"
#include "layout/shapes/BoxShape.h"

namespace Tellurix {
namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

class LayoutShapesMainWindowTest : public MainWindowOnWorldTest {
protected:
    void SetUp() override {
        MainWindowStartTest::SetUp();
        if (IsSkipped()) return;
        // As RunDesktop does before the window starts.
        RegisterLayoutView();
        InstallDesktopDialogHooks();
        std::filesystem::copy_file(apptest::BinFolder() + "Examples/Layout Shapes.trd", scratch.path + "shapes.trd");
        StartOn(scratch.path + "shapes.trd");
    }
    void TearDown() override {
        MainWindowOnWorldTest::TearDown();
        SetLayoutDialogHooks({});
        ClearMainFrameViews();
    }
    LayoutGenerator* Layout() {
        for (Device* d : doc->mainWorld.devices)
            if (auto* l = dynamic_cast<LayoutGenerator*>(d)) return l;
        return nullptr;
    }
};

TEST_F(LayoutShapesMainWindowTest, DoubleClickedBoxGetsACustomProfileFromTheCurveEditor) {
    LayoutGenerator* layout = Layout();
    ASSERT_NE(layout, nullptr);
    auto* box = dynamic_cast<BoxShape*>(layout->Shapes().at(0));
    ASSERT_NE(box, nullptr);

    // The generator's double-click: its layout's tab in the layout view.
    layout->EditParameters();
    auto* view = dynamic_cast<CLayoutView*>(main->GetViewWindow(4));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(main->ViewKinds().CurrentKind(), 4);
    ASSERT_EQ(view->Model().Page(), 1);
    if (!view->Canvas()) GTEST_SKIP() << "no OpenGL for the layout view";
    LayoutViewModel& m = view->Model();
    m.StopFlyTo();
    m.SetCamera(box->position);
    m.camera.zoom = 0.5f;
    QTest::qWait(1000);
    desktoptest::SaveShot(main, "layout-shapes-main-window.png");

    LayoutShapeDlg* dlg = view->ShapeDialog();
    ASSERT_NE(dlg, nullptr);
    QWidget* canvas = view->Canvas();
    const QPoint centre = canvas->rect().center();
    QTest::mouseMove(canvas, centre);
    QTest::qWait(50);   // the move reaches the widget through the window system
    QTest::mousePress(canvas, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre);
    ASSERT_EQ(m.Editor().Selection().size(), 1u);
    EXPECT_EQ(m.Editor().Selection()[0], box);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->findChild<QLineEdit*>("id1033")->text().toStdString(), std::string(box->name));

    doc->mainWorld.GetResultSet(0)->doGetDevice(layout).SetState(RESULT_BUILT);
    bool edited = false;
    desktoptest::DriveModalDialog([&](QDialog* d) {
        auto* editor = dynamic_cast<LayoutCurveEditor*>(d);
        ASSERT_NE(editor, nullptr);
        // Sent straight to the plot: inside the modal loop the window system's moves would
        // race the drag.
        QWidget* plot = editor->Plot();
        SendMouse(plot, QEvent::MouseButtonPress, {300, 250}, Qt::LeftButton);
        SendMouse(plot, QEvent::MouseMove, {300, 120}, Qt::NoButton);
        SendMouse(plot, QEvent::MouseMove, {300, 40}, Qt::NoButton);
        desktoptest::SaveShot(d, "layout-curve-editor-window.png");
        SendMouse(plot, QEvent::MouseButtonRelease, {300, 40}, Qt::LeftButton);
        edited = true;
        desktoptest::DialogControl<QPushButton>(d, 1)->click();
    });
    desktoptest::DialogControl<QPushButton>(dlg, 1017)->click();
    ASSERT_TRUE(edited);
    EXPECT_EQ(box->falloff_curve, 4);
    ASSERT_EQ(box->curve.points.size(), 3u);
    EXPECT_GT(box->curve.points[1].y, 0.85f);
    EXPECT_TRUE(desktoptest::DialogControl<QPushButton>(dlg, 1016)->isChecked());
    EXPECT_NE(doc->mainWorld.GetResultSet(0)->doGetDevice(layout).GetState(), RESULT_BUILT);
    QTest::qWait(1500);
    desktoptest::SaveShot(main, "layout-shape-dialog-main-window.png");
}

TEST_F(LayoutShapesMainWindowTest, PropertyPanelExportsTheLayoutAndAddsItBack) {
    LayoutGenerator* layout = Layout();
    ASSERT_NE(layout, nullptr);
    const size_t shapes = layout->Shapes().size();
    ASSERT_GT(shapes, 0u);
    layout->EditParameters();
    auto* view = dynamic_cast<CLayoutView*>(main->GetViewWindow(4));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Model().Page(), 1);
    LayoutPropDialog* panel = view->PropPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(view->GeneralPanel()->isVisible());
    QTest::qWait(500);
    desktoptest::SaveShot(main, "layout-property-panel-main-window.png");

    // The file menu's entry, the dialog's file and OK.
    auto fileCommand = [&](int choice, const std::string& path) {
        return layouttest::DriveFileMenu(*panel, choice, [&](CLayoutIODlg& d) { layouttest::ChooseAndAccept(d, path); });
    };
    const std::string svg = scratch.path + "shapes.svg";
    ASSERT_TRUE(fileCommand(LayoutPropState::kExport, svg));
    ASSERT_FALSE(layouttest::RendersWithItsShapes(svg, "layout-shapes-exported.png").empty());

    ASSERT_TRUE(fileCommand(LayoutPropState::kAdd, svg));
    EXPECT_EQ(layout->Shapes().size(), 2 * shapes);
    for (LayoutShape* s : layout->Shapes()) EXPECT_EQ(s->owner, layout);
    QTest::qWait(1500);
    desktoptest::SaveShot(main, "layout-shapes-added-main-window.png");
}

} // namespace
} // namespace Tellurix
