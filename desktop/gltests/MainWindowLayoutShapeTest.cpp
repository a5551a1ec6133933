// The program on "Layout Shapes": in the layout view of its generator a click on a box
// selects it and a double-click shows the shape dialog; the dialog's curve button opens the
// curve editor, and a point dragged there and OK give the box the custom profile, the layout
// marked for rebuilding. The generator's tab shows the property panel, whose file menu exports
// the layout to an SVG that rsvg-convert renders and adds it back as further shapes. Each kind
// of layout edit marks the world modified and is one undo step that Ctrl+Z reverts and Ctrl+Y
// repeats, with the layout view bound to the generator the undo gave back.
// F6 frames the active extent; a polygon placed by clicks closes on its first vertex. F7 then
// F6 shows the ground the explorer looked at, and F7 again stands where the explorer stood.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "desktop/DesktopMain.h"
#include "desktop/MainFrame.h"
#include "desktop/MultiViewSplitter.h"
#include "desktop/panel/LeftSideNew.h"
#include "desktop/panel/PanelPreviewArea.h"
#include "app/frame/CommandIds.h"
#include "core/world/RenderExtent.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/viewframes/ExplorerFrame.h"
#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/world/BuildResultSet.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutCurveEditor.h"
#include "layouteditor/gui/LayoutIODialog.h"
#include "layouteditor/gui/LayoutPanels.h"
#include "layouteditor/gui/LayoutView.h"
#include "layouteditor/gui/ShapeDialogs.h"
#include "layouteditor/guitests/LayoutFileTestSupport.h"
#include "layouteditor/model/LayoutFrameDrawing.h"
#include "layouteditor/model/OVM_RQManager.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineBasedShape.h"
#include "layout/shapes/PolyShape.h"
#include "views/explorerview/ExplorerView.h"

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
        StartOnExample("Layout Shapes");
    }
    void TearDown() override {
        MainWindowOnWorldTest::TearDown();
        SetLayoutDialogHooks({});
        ClearMainFrameViews();
    }
    LayoutGenerator* Layout() {
        for (Device* d : doc->WorldForTest().Devices())
            if (auto* l = dynamic_cast<LayoutGenerator*>(d)) return l;
        return nullptr;
    }
    // The generator's page in the layout view, the camera over its first shape.
    CLayoutView* OpenLayoutPage() {
        LayoutGenerator* layout = Layout();
        if (!layout || layout->Shapes().empty()) return nullptr;
        layout->EditParameters();
        auto* view = dynamic_cast<CLayoutView*>(main->GetViewWindow(4));
        if (!view || view->Model().Page() != 1 || !view->Canvas()) return view;
        LayoutViewModel& m = view->Model();
        m.StopFlyTo();
        m.SetCamera(layout->Shapes().front()->position);
        m.camera.zoom = 0.5f;
        QTest::qWait(300);
        return view;
    }
    // A key pressed on the canvas as a user does: the window's shortcuts see it first.
    void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        main->OnFrameworkIdle();   // the idle pass enables the commands between keys
        QApplication::setActiveWindow(to->window());
        to->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return to->hasFocus(); }, 2000));
        QTest::keyClick(to, key, mods);
    }
    // A left-button drag on the canvas in steps, the button held on each move.
    static void Drag(QWidget* canvas, QPoint from, QPoint to) {
        QTest::mouseMove(canvas, from);
        QTest::qWait(50);
        SendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 8; ++i) {
            SendMouse(canvas, QEvent::MouseMove, from + (to - from) * i / 8, Qt::NoButton);
            QTest::qWait(10);
        }
        SendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton);
    }
    // What an undo step must give back: the generator's flags and each shape's place, extent,
    // name and properties.
    std::string LayoutRecord() {
        LayoutGenerator* l = Layout();
        std::ostringstream text;
        text << int(l->invertOutput) << int(l->plainMask) << " " << l->Shapes().size() << ":";
        for (const LayoutShape* shape : l->Shapes()) {
            const ShapeBounds b = shape->GetBounds();
            const ShapeProperties p = shape->GetProperties();
            text << " [" << shape->name << " " << int(shape->enabled) << " " << b.x0 << "," << b.y0 << ","
                 << b.x1 << "," << b.y1 << " " << p.strength << " " << p.opacity << " " << p.op << "]";
        }
        return text.str();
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

    doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).SetState(RESULT_BUILT);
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
    EXPECT_NE(doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).GetState(), RESULT_BUILT);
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
    // OK before a file is chosen says what it waits for, in the import's words.
    ui.boxTexts.clear();
    ASSERT_TRUE(layouttest::DriveFileMenu(*panel, LayoutPropState::kAdd, [&](CLayoutIODlg& d) {
        desktoptest::DialogControl<QPushButton>(&d, 1)->click();
        d.reject();
    }));
    ASSERT_FALSE(ui.boxTexts.empty());
    EXPECT_NE(ui.boxTexts.back().find("You must select a filename before you can import Layout Shapes."), std::string::npos)
        << ui.boxTexts.back();
    EXPECT_EQ(layout->Shapes().size(), shapes);

    // Turned boxes and ellipses go out and come back as they are.
    int turned = 0;
    for (LayoutShape* s : layout->Shapes()) {
        if (auto* box = dynamic_cast<BoxShape*>(s)) box->angle = 30.0f, ++turned;
        if (auto* circle = dynamic_cast<CircleShape*>(s)) {
            circle->aspect = 0.5f;
            circle->angle = 20.0f;
            ++turned;
        }
    }
    ASSERT_GT(turned, 0);
    const std::string svg = scratch.path + "shapes.svg";
    ASSERT_TRUE(fileCommand(LayoutPropState::kExport, svg));
    ASSERT_FALSE(layouttest::RendersWithItsShapes(svg, "layout-shapes-exported.png").empty());

    ASSERT_TRUE(fileCommand(LayoutPropState::kAdd, svg));
    ASSERT_EQ(layout->Shapes().size(), 2 * shapes);
    for (LayoutShape* s : layout->Shapes()) EXPECT_EQ(s->owner, layout);
    // The import dialog centres the file: the shapes come back where they were, moved as one.
    const ShapeBounds all = layout->GetShapesBounds();
    const float tolerance = 1e-5f * std::max(all.x1 - all.x0, all.y1 - all.y0);
    const FloatPoint first = layout->Shapes()[0]->GetPosition(), again = layout->Shapes()[shapes]->GetPosition();
    const float dx = again.x - first.x, dy = again.y - first.y;
    for (size_t i = 0; i < shapes; ++i) {
        const LayoutShape* a = layout->Shapes()[i];
        const LayoutShape* b = layout->Shapes()[i + shapes];
        ASSERT_EQ(a->GetTypeId(), b->GetTypeId()) << i;
        EXPECT_STREQ(b->name, a->name);
        if (const auto* la = dynamic_cast<const LineBasedShape*>(a)) {
            // Lines by their vertices and heights (the ridge keyed from 0.2 to 0.9): an open
            // line's outer handles draw nothing and stay home.
            const auto* lb = static_cast<const LineBasedShape*>(b);
            ASSERT_EQ(la->vertices.size(), lb->vertices.size()) << a->name;
            for (size_t k = 0; k < la->vertices.size(); ++k) {
                EXPECT_NEAR(lb->vertices[k].x - dx, la->vertices[k].x, tolerance) << a->name << " " << k;
                EXPECT_NEAR(lb->vertices[k].y - dy, la->vertices[k].y, tolerance) << a->name << " " << k;
                EXPECT_EQ(lb->vertices[k].value, la->vertices[k].value) << a->name << " " << k;
                EXPECT_EQ(lb->vertices[k].key, la->vertices[k].key) << a->name << " " << k;
            }
            continue;
        }
        if (const auto* ba = dynamic_cast<const BoxShape*>(a)) {
            const auto* bb = static_cast<const BoxShape*>(b);
            EXPECT_NEAR(bb->size.x, ba->size.x, tolerance) << a->name;
            EXPECT_NEAR(bb->size.y, ba->size.y, tolerance) << a->name;
            EXPECT_NEAR(std::remainder(bb->angle - ba->angle, 180.0f), 0.0f, 1e-3f) << a->name;
        }
        if (const auto* ca = dynamic_cast<const CircleShape*>(a)) {
            const auto* cb = static_cast<const CircleShape*>(b);
            EXPECT_NEAR(cb->radius, ca->radius, tolerance) << a->name;
            EXPECT_NEAR(cb->aspect, ca->aspect, 1e-5f) << a->name;
            EXPECT_NEAR(std::remainder(cb->angle - ca->angle, 180.0f), 0.0f, 1e-3f) << a->name;
        }
        const ShapeBounds p = a->GetBounds(), q = b->GetBounds();
        EXPECT_NEAR(q.x0 - dx, p.x0, tolerance) << a->name;
        EXPECT_NEAR(q.y0 - dy, p.y0, tolerance) << a->name;
        EXPECT_NEAR(q.x1 - dx, p.x1, tolerance) << a->name;
        EXPECT_NEAR(q.y1 - dy, p.y1, tolerance) << a->name;
    }
    QTest::qWait(1500);
    desktoptest::SaveShot(main, "layout-shapes-added-main-window.png");
}

TEST_F(LayoutShapesMainWindowTest, EveryLayoutEditIsMarkedAndOneUndoStep) {
    CLayoutView* view = OpenLayoutPage();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Model().Page(), 1);
    QWidget* canvas = view->Canvas();
    if (!canvas) GTEST_SKIP() << "no OpenGL for the layout view";
    LayoutViewModel& m = view->Model();
    LayoutPropDialog* panel = view->PropPanel();
    ASSERT_NE(panel, nullptr);
    const QPoint centre = canvas->rect().center();
    const std::string svg = scratch.path + "edit.svg";
    ASSERT_TRUE(layouttest::DriveFileMenu(*panel, LayoutPropState::kExport,
                                          [&](CLayoutIODlg& d) { layouttest::ChooseAndAccept(d, svg); }));
    auto selectFirst = [&] {
        QTest::mouseMove(canvas, centre);
        QTest::qWait(50);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, centre);
        ASSERT_EQ(m.Editor().Selection().size(), 1u);
    };

    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"select all and delete", [&] {
             Key(canvas, Qt::Key_A, Qt::ControlModifier);
             Key(canvas, Qt::Key_Delete);
             EXPECT_TRUE(Layout()->Shapes().empty());
         }},
        {"move a shape", [&] {
             selectFirst();
             Drag(canvas, centre, centre + QPoint(60, 40));
         }},
        {"draw a box", [&] {
             auto* library = panel->findChild<QListWidget*>("id1080");
             ASSERT_NE(library, nullptr);
             QListWidgetItem* box = library->item(0);
             QTest::mouseClick(library->viewport(), Qt::LeftButton, {}, library->visualItemRect(box).center());
             ASSERT_EQ(m.Editor().Tool(), EditorTool::Creating);
             Drag(canvas, centre + QPoint(-150, -120), centre + QPoint(-90, -70));
         }},
        {"add shapes from a file", [&] {
             ASSERT_TRUE(layouttest::DriveFileMenu(*panel, LayoutPropState::kAdd,
                                                   [&](CLayoutIODlg& d) { layouttest::ChooseAndAccept(d, svg); }));
         }},
        {"shape properties window", [&] {
             selectFirst();
             QTest::mouseDClick(canvas, Qt::LeftButton, {}, centre);
             LayoutShapeDlg* dialog = view->ShapeDialog();
             ASSERT_TRUE(dialog && dialog->isVisible());
             auto* strength = dialog->findChild<QSlider*>("id1024");
             ASSERT_NE(strength, nullptr);
             // Live changes while the window is worked in: one step.
             for (int v : {10, 20, 30}) strength->setValue(v);
             dialog->hide();
         }},
        {"property panel flag", [&] {
             auto* invert = panel->findChild<QCheckBox*>("id1038");
             ASSERT_NE(invert, nullptr);
             invert->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc->MarkSaved();
        main->OnFrameworkIdle();
        ASSERT_FALSE(main->isWindowModified());
        const std::string before = LayoutRecord();
        // Without the state the last edit left, an edit opened only after its change would
        // take the changed layout as its before-state and record nothing.
        doc->ForgetPresentForTest();
        c.edit();
        if (HasFatalFailure()) return;
        const std::string after = LayoutRecord();
        EXPECT_NE(after, before);
        EXPECT_EQ(doc->UndoPosition(), 0);
        main->OnFrameworkIdle();
        EXPECT_TRUE(main->isWindowModified());
        EXPECT_TRUE(main->windowTitle().contains("[*]"));

        Key(canvas, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(LayoutRecord(), before);
        // The page stays on the generator, which stays selected (the view shows its terrain,
        // not the line that the selected device is another).
        EXPECT_EQ(m.Editor().Layout(), Layout());
        EXPECT_EQ(m.Page(), 1);
        EXPECT_EQ(doc->GetSelectedDevice(), Layout());
        // The side preview shows the generator again, built from the shapes given back.
        auto* side = dynamic_cast<LeftSideNew*>(main->Splitter()->widget(0));
        ASSERT_NE(side, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return side->Preview().StatusText() == ""; }, 5000))
            << side->Preview().StatusText();
        Key(canvas, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(LayoutRecord(), after);
        EXPECT_EQ(m.Editor().Layout(), Layout());
        Key(canvas, Qt::Key_Z, Qt::ControlModifier);   // the next case starts from the file's shapes
        EXPECT_EQ(LayoutRecord(), before);
    }
    // Undo on the Overview page stays there.
    m.OnTabChange(0);
    ASSERT_EQ(m.Page(), 0);
    apptest::EditTheWorld(*doc);
    Key(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m.Page(), 0);
    Key(canvas, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(m.Page(), 0);
    desktoptest::SaveShot(main, "layout-edits-undone-main-window.png");
}

// Ctrl+Z and Ctrl+Y pressed while the Shape Properties window has the focus undo and redo
// the main window's last step.
TEST_F(LayoutShapesMainWindowTest, TheShapePropertiesWindowTakesCtrlZAndCtrlY) {
    CLayoutView* view = OpenLayoutPage();
    ASSERT_NE(view, nullptr);
    QWidget* canvas = view->Canvas();
    if (!canvas) GTEST_SKIP() << "no OpenGL for the layout view";
    const QPoint centre = canvas->rect().center();
    QTest::mouseMove(canvas, centre);
    QTest::qWait(50);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, centre);
    ASSERT_EQ(view->Model().Editor().Selection().size(), 1u);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, centre);
    LayoutShapeDlg* dialog = view->ShapeDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    auto* strength = dialog->findChild<QSlider*>("id1024");
    ASSERT_NE(strength, nullptr);
    auto* strengthText = dialog->findChild<QLineEdit*>("id1022");
    ASSERT_NE(strengthText, nullptr);
    const std::string before = LayoutRecord();
    const QString textBefore = strengthText->text();
    strength->setValue(strength->value() > 50 ? 10 : 90);
    const std::string after = LayoutRecord();
    const QString textAfter = strengthText->text();
    ASSERT_NE(after, before);
    ASSERT_NE(textAfter, textBefore);

    // The keys on a button of the window (a text box keeps Ctrl+Z for its own text).
    auto* button = dialog->findChild<QPushButton*>("id1063");
    ASSERT_NE(button, nullptr);
    Key(button, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(QApplication::activeWindow(), dialog);
    EXPECT_EQ(LayoutRecord(), before);
    EXPECT_EQ(doc->UndoPosition(), 1);
    ASSERT_TRUE(dialog->isVisible());
    // The window keeps its shape: the one restored, with its value, still editable.
    EXPECT_EQ(view->Model().Editor().Selection().size(), 1u);
    EXPECT_TRUE(strength->isEnabled());
    EXPECT_EQ(strengthText->text(), textBefore);
    Key(button, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(LayoutRecord(), after);
    EXPECT_EQ(doc->UndoPosition(), 0);
    EXPECT_EQ(view->Model().Editor().Selection().size(), 1u);
    EXPECT_TRUE(strength->isEnabled());
    EXPECT_EQ(strengthText->text(), textAfter);
}

// The layout view (F6) draws the explorer's copy of the world: after an edit that sent it no
// world hint (the side panel's water box) and a build (Ctrl+B), the copy is the world as it is,
// record for record, as the 2D view shows the build.
TEST_F(LayoutShapesMainWindowTest, TheLayoutViewTakesTheWorldAsItIsAfterAnEditAndABuild) {
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_F6);
    ASSERT_EQ(main->ViewKinds().CurrentKind(), 4);
    auto* panel = dynamic_cast<LeftSideNew*>(main->Splitter()->widget(0));
    ASSERT_NE(panel, nullptr);
    auto* water = panel->findChild<QAbstractButton*>("id1038");
    ASSERT_NE(water, nullptr);
    const bool waterWas = doc->World().fields.showWater;
    water->click();
    ASSERT_NE(doc->World().fields.showWater, waterWas);
    main->OnFrameworkIdle();
    QTest::keyClick(main, Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->IsBuildEngineFinished(); }, 20000));
    QTest::qWait(100);
    ASSERT_EQ(main->ViewKinds().CurrentKind(), 4) << "the layout view stays";
    std::lock_guard<std::recursive_mutex> hold(doc->explorer.core.worldLock);
    DeviceWorld& copy = doc->explorer.core.world;
    EXPECT_EQ(copy.fields.showWater, doc->World().fields.showWater);
    ASSERT_EQ(copy.Devices().size(), doc->World().Devices().size());
    for (size_t i = 0; i < copy.Devices().size(); ++i)
        EXPECT_EQ(CTellurixDoc::SaveDeviceRecord(copy.Devices()[i]), CTellurixDoc::SaveDeviceRecord(doc->WorldForTest().Devices()[i]))
            << copy.Devices()[i]->GetName();
}

// F6 on the example: the layout's tab frames the active extent with its outline and every
// shape in view. A polygon placed click by click shows its edges while the points are placed
// and the status bar says how to finish; a click on its first vertex closes it without a
// duplicate vertex and leaves the tool, the shape library showing no item.
TEST_F(LayoutShapesMainWindowTest, F6FramesTheExtentAndAPolygonClosesOnItsFirstVertex) {
    LayoutGenerator* layout = Layout();
    ASSERT_NE(layout, nullptr);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_F6);
    auto* view = dynamic_cast<CLayoutView*>(main->GetViewWindow(4));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(main->ViewKinds().CurrentKind(), 4);
    LayoutViewModel& m = view->Model();
    ASSERT_EQ(m.Page(), 1);
    EXPECT_EQ(m.Editor().Layout(), layout);
    if (!view->Canvas()) GTEST_SKIP() << "no OpenGL for the layout view";
    const RenderExtent& extent = doc->WorldForTest().GetActiveExtent();
    EXPECT_FLOAT_EQ(m.camera.x, (extent.x0 + extent.x1) / 2.0f);
    EXPECT_FLOAT_EQ(m.camera.y, (extent.y0 + extent.y1) / 2.0f);
    EXPECT_FLOAT_EQ(m.camera.zoom, 0.65f * std::max(extent.Width(), extent.Height()));
    for (LayoutShape* s : layout->Shapes()) {
        const FloatPoint p = s->GetPosition();
        EXPECT_LT(std::fabs(p.x - m.camera.x), m.camera.zoom * m.Aspect()) << s->name;
        EXPECT_LT(std::fabs(p.y - m.camera.y), m.camera.zoom) << s->name;
    }
    auto frame = [&] {
        LayoutDrawList list;
        LayoutFrameDrawing(m).Fill(list);
        return list;
    };
    auto outlineOf = [](const LayoutDrawList& list, size_t corners, float x0, float y0) {
        for (const LayoutDrawBatch& b : list.batches)
            if (b.primitive == LayoutPrimitive::LineLoop && b.vertices.size() == corners &&
                std::fabs(b.vertices[0].x - x0) < 1e-4f && std::fabs(b.vertices[0].y - y0) < 1e-4f)
                return true;
        return false;
    };
    EXPECT_TRUE(outlineOf(frame(), 4, extent.x0, extent.y0)) << "the extent's outline";
    QTest::qWait(1000);
    desktoptest::SaveShot(main, "layout-shapes-first-look.png");

    // The polygon tool, and three points in an empty part of the extent.
    auto* library = view->PropPanel()->findChild<QListWidget*>("id1080");
    ASSERT_NE(library, nullptr);
    QTest::mouseClick(library->viewport(), Qt::LeftButton, {}, library->visualItemRect(library->item(2)).center());
    ASSERT_EQ(m.Editor().Tool(), EditorTool::Creating);
    QWidget* canvas = view->Canvas();
    auto pixel = [&](float x, float y) {
        const float perUnit = float(m.Height()) / (2.0f * m.camera.zoom);
        return QPoint(int(float(m.Width()) / 2.0f + (x - m.camera.x) * perUnit),
                      int(float(m.Height()) / 2.0f - (y - m.camera.y) * perUnit));
    };
    const float w = extent.Width(), h = extent.Height();
    const QPoint a = pixel(extent.x0 + 0.45f * w, extent.y0 + 0.95f * h), b = pixel(extent.x0 + 0.55f * w, extent.y0 + 0.8f * h),
                 c = pixel(extent.x0 + 0.4f * w, extent.y0 + 0.78f * h);
    const size_t before = layout->Shapes().size();
    for (QPoint p : {a, b}) {
        QTest::mouseMove(canvas, p);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, p);
    }
    QTest::mouseMove(canvas, c);
    QTest::qWait(50);
    EXPECT_EQ(main->StatusPane(Cmd::StatusTextPane)->text().toStdString(), LayoutShapeEditor::kPolygonNextHint);
    auto* placing = dynamic_cast<LineBasedShape*>(m.Editor().ShapeUnderCreation());
    ASSERT_NE(placing, nullptr);
    ASSERT_EQ(placing->vertices.size(), 2u);
    EXPECT_TRUE(outlineOf(frame(), 3, placing->vertices[0].x, placing->vertices[0].y)) << "the edges being placed";
    QTest::qWait(300);
    desktoptest::SaveShot(main, "layout-polygon-placing.png");
    QTest::mouseClick(canvas, Qt::LeftButton, {}, c);
    QTest::mouseMove(canvas, a);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, a);
    ASSERT_EQ(layout->Shapes().size(), before + 1);
    const auto* polygon = dynamic_cast<const PolyShape*>(layout->Shapes().back());
    ASSERT_NE(polygon, nullptr);
    EXPECT_EQ(polygon->vertices.size(), 3u);
    EXPECT_EQ(polygon->triangles.size(), 3u);
    EXPECT_EQ(m.Editor().Tool(), EditorTool::Idle);
    EXPECT_EQ(main->StatusPane(Cmd::StatusTextPane)->text().toStdString(), LayoutShapeEditor::kDefaultHint);
    QTRY_VERIFY(library->selectedItems().isEmpty());
    // The next click starts no shape.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pixel(extent.x0 + 0.47f * w, extent.y0 + 0.86f * h));
    EXPECT_EQ(layout->Shapes().size(), before + 1);
    QTest::qWait(1000);
    desktoptest::SaveShot(main, "layout-polygon-closed.png");
}

// F7 looks at the active extent from the south, tilted; F6 then centres on the extent, every
// shape in view over built terrain; F7 again stands where the explorer stood.
TEST_F(LayoutShapesMainWindowTest, F7ThenF6ShowsTheGroundTheExplorerLookedAt) {
    LayoutGenerator* layout = Layout();
    ASSERT_NE(layout, nullptr);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main, Qt::Key_F7);
    ASSERT_EQ(main->ViewKinds().CurrentKind(), 5);
    auto* explorer = dynamic_cast<CExplorerFrame*>(main->GetViewWindow(5));
    ASSERT_TRUE(explorer && explorer->View());
    const RenderExtent& extent = doc->WorldForTest().GetActiveExtent();
    const ExplorerCamera eye = explorer->View()->Model().camera;
    ASSERT_FLOAT_EQ(eye.x, (extent.x0 + extent.x1) / 2.0f);
    ASSERT_LT(eye.y, extent.y0);   // the eye of the look at the extent stands south of it
    QTest::qWait(500);

    main->OnFrameworkIdle();
    QTest::keyClick(main, Qt::Key_F6);
    ASSERT_EQ(main->ViewKinds().CurrentKind(), 4);
    auto* view = dynamic_cast<CLayoutView*>(main->GetViewWindow(4));
    ASSERT_NE(view, nullptr);
    if (!view->Canvas()) GTEST_SKIP() << "no OpenGL for the layout view";
    LayoutViewModel& m = view->Model();
    EXPECT_NEAR(m.camera.x, (extent.x0 + extent.x1) / 2.0f, 1e-4f);
    EXPECT_NEAR(m.camera.y, (extent.y0 + extent.y1) / 2.0f, 1e-4f);
    for (LayoutShape* s : layout->Shapes()) {
        const FloatPoint p = s->GetPosition();
        EXPECT_LT(std::fabs(p.x - m.camera.x), m.camera.zoom * m.Aspect()) << s->name;
        EXPECT_LT(std::fabs(p.y - m.camera.y), m.camera.zoom) << s->name;
    }
    // Terrain is built and drawn under the centre.
    const auto terrainAtCentre = [&] {
        std::lock_guard<std::recursive_mutex> hold(doc->explorer.core.tileLock);
        for (const ExplorerTile* t : doc->explorer.core.drawList)
            if (t && (t->flags & ExplorerTile::kHasMesh) && t->x0 <= m.camera.x && m.camera.x <= t->x1 &&
                t->y0 <= m.camera.y && m.camera.y <= t->y1)
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(terrainAtCentre, 30000));
    QTest::qWait(500);
    desktoptest::SaveShot(main, "layout-after-explorer.png");

    main->OnFrameworkIdle();
    QTest::keyClick(main, Qt::Key_F7);
    ASSERT_EQ(main->ViewKinds().CurrentKind(), 5);
    const ExplorerCamera& back = explorer->View()->Model().camera;
    EXPECT_NEAR(back.x, eye.x, 1e-4f);
    EXPECT_NEAR(back.y, eye.y, 1e-4f);
    EXPECT_FLOAT_EQ(back.z, eye.z);
    EXPECT_EQ(back.heading, eye.heading);
}


// On the Overview page, a double click on another extent's body makes it active: one edit,
// opened before the change, marked and undone in one step.
TEST_F(LayoutShapesMainWindowTest, ADoubleClickedExtentBecomesActiveInOneUndoStep) {
    CLayoutView* view = OpenLayoutPage();
    ASSERT_NE(view, nullptr);
    QWidget* canvas = view->Canvas();
    if (!canvas) GTEST_SKIP() << "no OpenGL for the layout view";
    LayoutViewModel& m = view->Model();
    {
        // A second extent beside the first, as the project settings would add it.
        DocumentEdit edit(*doc);
        RenderExtent second = doc->World().GetActiveExtent();
        const float width = second.x1 - second.x0;
        second.x0 += 2.0f * width;
        second.x1 += 2.0f * width;
        second.SetName("Second");
        edit.World().AddExtent(second);
    }
    ASSERT_EQ(doc->World().fields.activeExtent, 0);
    view->findChild<QTabBar*>("id1008")->setCurrentIndex(0);
    ASSERT_EQ(m.Page(), 0);
    QAction* extents = view->GeneralPanel()->findChild<QAction*>("id32843");
    ASSERT_NE(extents, nullptr);
    extents->trigger();
    ASSERT_EQ(m.Manager().Mode(), HandleMode::RenderExtents);
    const RenderExtent& target = doc->World().fields.extents[1];
    m.StopFlyTo();
    m.SetCamera({(target.x0 + target.x1) / 2.0f, (target.y0 + target.y1) / 2.0f});
    QTest::qWait(300);

    doc->MarkSaved();
    const size_t steps = doc->UndoStepCount();
    doc->ForgetPresentForTest();
    const QPoint centre = canvas->rect().center();
    QTest::mouseMove(canvas, centre);
    QTest::qWait(50);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, centre);
    ASSERT_EQ(doc->World().fields.activeExtent, 1);
    EXPECT_EQ(doc->UndoStepCount(), steps + 1);
    main->OnFrameworkIdle();
    EXPECT_TRUE(main->isWindowModified());
    Key(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc->World().fields.activeExtent, 0);
    EXPECT_FALSE(doc->IsModified());
}

} // namespace
} // namespace Tellurix
