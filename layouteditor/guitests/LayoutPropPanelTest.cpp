// The layout view's property panel in the main frame: made at the first show in its place and
// shown on a layout's page; its controls act on the edited layout (quality, flags, background,
// the shape library's tool, the brush taken and given), its buttons open the shape list, the
// breakup dialog and the shape dialog; its file menu exports the layout to an SVG that
// rsvg-convert renders, adds it back and replaces the layout from it, and a damaged file keeps
// the old shapes and says so.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include <fstream>
#include <functional>

#include "desktop/DesktopMain.h"
#include "desktop/tests/MainFrameFixture.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutBreakup.h"
#include "layouteditor/gui/LayoutIODialog.h"
#include "layouteditor/gui/LayoutPanels.h"
#include "layouteditor/gui/LayoutView.h"
#include "layouteditor/gui/ShapeDialogs.h"
#include "layouteditor/guitests/LayoutFileTestSupport.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"

namespace Tellurix {
namespace {

using widgettest::DialogControl;

class LayoutPropPanelTest : public desktoptest::MainFrameFixture<desktoptest::BoxRecordingUI> {
protected:
    void BeforeFrame() override { RegisterLayoutView(); }
    void BeforeFrameGoes() override { ClearMainFrameViews(); }
    CLayoutView* View() { return dynamic_cast<CLayoutView*>(frame->GetViewWindow(4)); }
    LayoutPropDialog* Panel() { return View()->PropPanel(); }
    template <class W = QAbstractButton>
    W* Control(int id) {
        return DialogControl<W>(Panel(), id);
    }

    // A layout with a box and a circle, edited in the layout view.
    void EditLayout() {
        layout = static_cast<LayoutGenerator*>(host.devices->CreateDevice(LayoutGenerator::kTag));
        ASSERT_NE(layout, nullptr);
        doc->AddDevice(&doc->WorldForTest(), layout, IntPoint{100, 100});
        std::lock_guard<std::recursive_mutex> g(layout->Lock());
        box = static_cast<BoxShape*>(layout->CreateShape(kShapeBox));
        box->position = {0.5f, 0.5f};
        box->size = {0.4f, 0.4f};
        layout->AddShape(box);
        auto* circle = static_cast<CircleShape*>(layout->CreateShape(kShapeCircle));
        circle->SetPosition(1.5f, 0.5f);
        circle->radius = 0.25f;
        layout->AddShape(circle);
        doc->EditLayoutShapes(layout);
        ASSERT_NE(View(), nullptr);
        ASSERT_TRUE(View()->isVisible());
        ASSERT_EQ(View()->Model().Page(), 1);
        ASSERT_NE(Panel(), nullptr);
    }
    std::string Write(const char* name, const std::string& text) {
        const std::string path = scratch.path + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The file menu's entry `choice`, the dialog handed to `drive`; the menu's texts kept and,
    // with `menuShot`, its picture.
    void AnswerFileMenu(int choice, std::function<void(CLayoutIODlg&)> drive, const char* menuShot = nullptr) {
        menuTexts.clear();
        driven = layouttest::DriveFileMenu(*Panel(), choice, std::move(drive), [this, menuShot](QMenu* menu) {
            for (QAction* a : menu->actions()) menuTexts << a->text();
            if (menuShot) widgettest::SaveShot(menu, menuShot);
        });
    }

    LayoutGenerator* layout = nullptr;
    BoxShape* box = nullptr;
    QStringList menuTexts;
    bool driven = false;
};

TEST_F(LayoutPropPanelTest, ShownOnTheLayoutPageItsControlsActOnTheEditedLayout) {
    EditLayout();
    EXPECT_TRUE(View()->Panel(0)->isVisible());
    EXPECT_FALSE(View()->Panel(1)->isVisible());
    EXPECT_TRUE(Panel()->isVisible());
    EXPECT_EQ(View()->Panel(0)->pos(), QPoint(0, 60));
    for (int id : {1039, 1063, 1018, 1038, 1005, 1003, 1016, 1025, 1017}) EXPECT_NE(Control(id), nullptr) << id;
    EXPECT_FALSE(Control<QSlider>(1024)->isVisible());
    EXPECT_FALSE(Control<QLineEdit>(1021)->isVisible());
    // Nothing selected: take and give are disabled, 1025 is the brush's.
    EXPECT_FALSE(Control(1016)->isEnabled());
    EXPECT_FALSE(Control(1017)->isEnabled());
    EXPECT_EQ(Control(1016)->toolTip(), "Acquire from Selected");
    EXPECT_EQ(Control(1017)->toolTip(), "Give to Selected");
    EXPECT_EQ(Control(1025)->toolTip(), "Brush Properties");
    // Their tips show after a quarter second.
    QTest::mouseMove(Control(1025), Control(1025)->rect().center());
    QTest::qWait(450);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Brush Properties");
    QToolTip::hideText();

    auto* quality = Control<QComboBox>(1047);
    ASSERT_EQ(quality->count(), 4);
    EXPECT_EQ(quality->itemText(3), "Ultrasmooth");
    EXPECT_EQ(quality->currentIndex(), 1);
    quality->setCurrentIndex(2);
    EXPECT_EQ(layout->GetIntParameter("Quality"), 2);
    Control(1038)->click();
    EXPECT_EQ(layout->invertOutput, 1);
    Control(1039)->click();
    EXPECT_EQ(layout->plainMask, 1);
    EXPECT_TRUE(Control(1039)->isChecked());
    Control(1063)->click();
    EXPECT_EQ(layout->GetBoolParameter("Breakup Enable"), 1);
    Control<QSlider>(1024)->setValue(16);
    EXPECT_FLOAT_EQ(layout->GetFloatParameter("Background Value"), 0.5f);
    // Refresh reads the layout again.
    layout->invertOutput = 0;
    View()->Model().UpdatePanels();
    EXPECT_FALSE(Control(1038)->isChecked());

    // The library: a click on "Polygon" makes it the type to create.
    auto* library = Control<QListWidget>(1080);
    ASSERT_EQ(library->count(), 4);
    QListWidgetItem* polygon = library->item(2);
    EXPECT_EQ(polygon->text(), "Polygon");
    EXPECT_FALSE(polygon->icon().isNull());
    LayoutShapeEditor& editor = View()->Model().Editor();
    editor.SelectOnly(box);
    QTest::mouseClick(library->viewport(), Qt::LeftButton, {}, library->visualItemRect(polygon).center());
    EXPECT_EQ(editor.Tool(), EditorTool::Creating);
    EXPECT_EQ(editor.creationType, kShapePolygon);
    EXPECT_TRUE(editor.Selection().empty());

    // A selected shape: the brush takes from it and gives to another.
    box->strength = 0.25f;
    editor.SelectOnly(box);
    EXPECT_TRUE(Control(1016)->isEnabled());
    EXPECT_EQ(Control(1025)->toolTip(), "Shape Properties");
    widgettest::SaveShot(Panel(), "layout_property_panel.png");
    Control(1016)->click();
    EXPECT_FLOAT_EQ(editor.brush.strength, 0.25f);
    LayoutShape* circle = layout->Shapes().at(1);
    editor.SelectOnly(circle);
    Control(1017)->click();
    EXPECT_FLOAT_EQ(circle->strength, 0.25f);
    editor.ClearSelection();
    EXPECT_FALSE(Control(1017)->isEnabled());

    // The buttons of the view's windows.
    Control(1005)->click();
    EXPECT_TRUE(View()->ShapeList()->isVisible());
    Control(1025)->click();
    EXPECT_TRUE(View()->ShapeDialog()->isVisible());
    bool breakupShown = false;
    widgettest::DriveModalDialog([&](QDialog* d) {
        breakupShown = dynamic_cast<CLayoutBreakup*>(d) != nullptr;
        d->reject();
    });
    Control(1018)->click();
    EXPECT_TRUE(breakupShown);

    // The overview: the general panel in its place.
    View()->Model().OnTabChange(0);
    EXPECT_FALSE(View()->Panel(0)->isVisible());
    EXPECT_TRUE(View()->Panel(1)->isVisible());
}

TEST_F(LayoutPropPanelTest, FileMenuExportsAddsAndReplacesThroughTheDialog) {
    EditLayout();
    // Export: an SVG that carries only a view box and renders with the shapes.
    const std::string svg = scratch.path + "layout.svg";
    AnswerFileMenu(LayoutPropState::kExport, [&](CLayoutIODlg& d) {
        EXPECT_EQ(d.windowTitle(), "Layout Shape Export");
        layouttest::ChooseAndAccept(d, svg);
    }, "layout_file_menu.png");
    ASSERT_TRUE(driven);
    EXPECT_EQ(menuTexts, (QStringList{"Replace Layout from file...", "Add Layout from file...", "Export Layout to file..."}));
    const std::string written = layouttest::RendersWithItsShapes(svg, "layout_panel_export.png");
    ASSERT_FALSE(written.empty());

    // Add: the file's shapes come as further shapes, owned by the edited layout.
    AnswerFileMenu(LayoutPropState::kAdd, [&](CLayoutIODlg& d) {
        EXPECT_EQ(d.windowTitle(), "Layout Shape Import");
        d.ChooseFile(svg);
        widgettest::SaveShot(&d, "layout_panel_import_dialog.png");
        DialogControl<QPushButton>(&d, 1)->click();
    });
    ASSERT_TRUE(driven);
    ASSERT_EQ(layout->Shapes().size(), 4u);
    for (LayoutShape* s : layout->Shapes()) EXPECT_EQ(s->owner, layout);
    EXPECT_TRUE(View()->Model().flyTo.active);

    // Replace with a file damaged after it was chosen: the shapes stay and the panel says why.
    const std::string damaged = Write("damaged.svg", written);
    windowUI.boxes.clear();
    AnswerFileMenu(LayoutPropState::kReplace, [&](CLayoutIODlg& d) {
        d.ChooseFile(damaged);
        Write("damaged.svg", "<svg><rect");
        DialogControl<QPushButton>(&d, 1)->click();
    });
    ASSERT_TRUE(driven);
    EXPECT_EQ(layout->Shapes().size(), 4u);
    ASSERT_EQ(windowUI.boxes.size(), 1u);
    EXPECT_NE(windowUI.boxes[0].find("Could not read layout shapes from damaged.svg"), std::string::npos)
        << windowUI.boxes[0];

    // Replace with the good file: only its shapes remain.
    View()->Model().Editor().SelectOnly(box);
    AnswerFileMenu(LayoutPropState::kReplace, [&](CLayoutIODlg& d) { layouttest::ChooseAndAccept(d, svg); });
    ASSERT_TRUE(driven);
    EXPECT_EQ(layout->Shapes().size(), 2u);
    EXPECT_TRUE(View()->Model().Editor().Selection().empty());
    for (LayoutShape* s : layout->Shapes()) EXPECT_EQ(s->owner, layout);
    // The imported layout exported again.
    AnswerFileMenu(LayoutPropState::kExport, [&](CLayoutIODlg& d) { layouttest::ChooseAndAccept(d, scratch.path + "again.svg"); });
    EXPECT_FALSE(layouttest::RendersWithItsShapes(scratch.path + "again.svg", "layout_panel_export_again.png").empty());

    // An export to a name no writer takes writes nothing and says so.
    windowUI.boxes.clear();
    AnswerFileMenu(LayoutPropState::kExport, [&](CLayoutIODlg& d) { layouttest::ChooseAndAccept(d, scratch.path + "x.SVG"); });
    EXPECT_FALSE(std::ifstream(scratch.path + "x.SVG").good());
    ASSERT_EQ(windowUI.boxes.size(), 1u);
    EXPECT_NE(windowUI.boxes[0].find("nothing was written to x.SVG"), std::string::npos) << windowUI.boxes[0];
}

} // namespace
} // namespace Tellurix
