// The shape windows of the layout view in the main frame as the program builds it: made at the
// view's first show and hidden; a click on a box selects it and a double-click shows the
// shape dialog with the box's values (the gl tests click the real canvas); its curve button opens the curve editor, whose OK gives
// the box the custom profile and marks the layout for rebuilding; the shape list follows the
// layout and centres the view; the breakup dialog opens on the edited layout.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "desktop/DesktopMain.h"
#include "desktop/tests/MainFrameFixture.h"
#include "core/world/BuildResultSet.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutBreakup.h"
#include "layouteditor/gui/LayoutCurveEditor.h"
#include "layouteditor/gui/LayoutView.h"
#include "layouteditor/gui/ShapeDialogs.h"
#include "layout/shapes/BoxShape.h"

namespace Tellurix {
namespace {

using desktoptest::DialogControl;
using desktoptest::DriveModalDialog;

class LayoutShapeWindowsTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void BeforeFrame() override { RegisterLayoutView(); }
    void BeforeFrameGoes() override { ClearMainFrameViews(); }
    CLayoutView* View() { return dynamic_cast<CLayoutView*>(frame->GetViewWindow(4)); }

    // A layout with two boxes in the main world, edited in the layout view, the camera on the
    // first box.
    void EditBoxes() {
        layout = static_cast<LayoutGenerator*>(host.devices->CreateDevice(LayoutGenerator::kTag));
        ASSERT_NE(layout, nullptr);
        doc->AddDevice(&doc->WorldForTest(), layout, IntPoint{100, 100});
        for (float x : {2.0f, 6.0f}) {
            auto* box = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
            box->position = {x, 2.0f};
            box->size = {2.0f, 2.0f};
            layout->AddShape(box);
            boxes.push_back(box);
        }
        doc->EditLayoutShapes(layout);
        ASSERT_NE(View(), nullptr);
        ASSERT_EQ(View()->Model().Page(), 1);
        LayoutViewModel& m = View()->Model();
        m.StopFlyTo();
        m.SetCamera(boxes[0]->position);
    }
    // A click and a double-click at the canvas centre, through the model's mouse routing (the
    // offscreen canvas is a plain widget; the gl tests click the real one).
    void ClickCentre(bool twice) {
        LayoutViewModel& m = View()->Model();
        const int x = m.Width() / 2, y = m.Height() / 2;
        m.OnMouseMove(x, y, 0);
        m.OnLeftDown(x, y, LayoutViewModel::kLeft);
        m.OnLeftUp(x, y, 0, true);
        if (twice) m.OnLeftDoubleClick(x, y, LayoutViewModel::kLeft);
    }

    LayoutGenerator* layout = nullptr;
    std::vector<BoxShape*> boxes;
};

TEST_F(LayoutShapeWindowsTest, DoubleClickOnABoxShowsItsDialogAndTheCurveEditorGivesItACustomProfile) {
    EditBoxes();
    LayoutShapeDlg* dlg = View()->ShapeDialog();
    ASSERT_NE(dlg, nullptr) << "made at the view's first show";
    ASSERT_NE(View()->ShapeList(), nullptr);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(View()->ShapeList()->isVisible());

    ClickCentre(false);
    ASSERT_EQ(View()->Model().Editor().Selection().size(), 1u);
    EXPECT_EQ(View()->Model().Editor().Selection()[0], boxes[0]);
    EXPECT_FALSE(dlg->isVisible());
    ClickCentre(true);
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(DialogControl<QLineEdit>(dlg, 1033)->text().toStdString(), std::string(boxes[0]->name));

    doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).SetState(RESULT_BUILT);
    bool edited = false;
    DriveModalDialog([&](QDialog* d) {
        auto* editor = dynamic_cast<LayoutCurveEditor*>(d);
        ASSERT_NE(editor, nullptr);
        QWidget* plot = editor->Plot();
        QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(200, 300));
        QTest::mouseMove(plot, QPoint(200, 60));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(200, 60));
        edited = true;
        DialogControl<QPushButton>(d, 1)->click();
    });
    DialogControl<QPushButton>(dlg, 1017)->click();
    ASSERT_TRUE(edited);
    EXPECT_EQ(boxes[0]->falloff_curve, 4);
    ASSERT_EQ(boxes[0]->curve.points.size(), 3u);
    EXPECT_GT(boxes[0]->curve.points[1].y, 0.8f);
    EXPECT_EQ(boxes[1]->falloff_curve, 3) << "only the selection";
    EXPECT_TRUE(DialogControl<QPushButton>(dlg, 1016)->isChecked());
    EXPECT_NE(doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).GetState(), RESULT_BUILT);
    desktoptest::SaveShot(frame, "layout-shape-dialog-window.png");

    // The overview hides it, the layout page brings it back; closing hides it for good.
    frame->findChild<QTabBar*>("id1008")->setCurrentIndex(0);
    EXPECT_FALSE(dlg->isVisible());
    frame->findChild<QTabBar*>("id1008")->setCurrentIndex(1);
    EXPECT_TRUE(dlg->isVisible());
    dlg->close();
    EXPECT_FALSE(dlg->IsShown());
    frame->findChild<QTabBar*>("id1008")->setCurrentIndex(0);
    frame->findChild<QTabBar*>("id1008")->setCurrentIndex(1);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(LayoutShapeWindowsTest, ShapeListSelectsAndCentresAndBreakupEditsTheLayout) {
    EditBoxes();
    View()->ShowShapeList();
    ShapeListDlg* list = View()->ShapeList();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->Tree()->topLevelItemCount(), 2);
    list->Tree()->setCurrentItem(list->Tree()->topLevelItem(1));
    ASSERT_EQ(View()->Model().Editor().Selection().size(), 1u);
    EXPECT_EQ(View()->Model().Editor().Selection()[0], boxes[1]);
    const float zoom = View()->Model().GetZoom();
    emit list->Tree()->itemDoubleClicked(list->Tree()->topLevelItem(1), 0);
    EXPECT_TRUE(View()->Model().flyTo.active);
    for (int i = 0; i < 400 && View()->Model().flyTo.active; ++i) View()->Model().Tick();
    EXPECT_NEAR(View()->Model().GetCamera().x, 6.0f, 0.01f);
    EXPECT_NEAR(View()->Model().GetZoom(), zoom, zoom * 0.01f) << "the zoom is kept";

    layout->parameters.Find("Shape Breakup")->value.f = 0.99f;
    doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).SetState(RESULT_BUILT);
    DriveModalDialog([&](QDialog* d) {
        EXPECT_NE(dynamic_cast<CLayoutBreakup*>(d), nullptr);
        auto* slider = DialogControl<QSlider>(d, 1075);
        EXPECT_EQ(slider->value(), 23);
        slider->setValue(12);
        desktoptest::SaveShot(d, "layout-breakup-window.png");
        d->accept();
    });
    View()->RunBreakupDialog();
    EXPECT_FLOAT_EQ(layout->parameters.Find("Shape Breakup")->value.f, 0.5f);
    EXPECT_NE(doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).GetState(), RESULT_BUILT);
}

} // namespace
} // namespace Tellurix
