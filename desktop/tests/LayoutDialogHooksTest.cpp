// The curve editor and the layout dialogs as the program's start-up wires them: the user-
// interface core's curve dialog (a dialog with a window, none headless), and the line shapes'
// lofting curve and precise vertex reaching their dialogs through the hooks that
// InstallDesktopDialogHooks fills.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "desktop/DesktopMain.h"
#include "desktop/QtUIServices.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/tests/AppTestSupport.h"
#include "core/CurvesInterface.h"
#include "core/GlobalAccess.h"
#include "layout/LayoutGenerator.h"
#include "layout/LayoutHooks.h"
#include "layouteditor/gui/LayoutCurveEditor.h"
#include "layout/shapes/LineNetwork.h"

namespace Tellurix {
namespace {

// Runs the curve editor and the vertex dialog through the same hooks the program installs at
// start-up. SetUp puts in the Qt services and the hooks, and TearDown empties the hooks again. The
// tests build a three-vertex line, queue a callback that works the modal dialog, and then call the
// menu item or dialog that opens it. Afterwards they check the return value and the line's
// vertices, for OK and, in the curve tests, for Cancel too.
class LayoutDialogHooksTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        desktoptest::TestApplication();
        DocFixture::SetUp();
        SetUIServices(&qtUI);
        InstallDesktopDialogHooks();
    }
    void TearDown() override {
        // The hooks are global and would otherwise stay filled for tests that run after this one.
        SetLayoutDialogHooks({});
        DocFixture::TearDown();
    }
    // A line network of three vertices along x in a layout of the main world.
    LineNetwork* Line() {
        auto* layout = new LayoutGenerator;
        doc->WorldForTest().AddDevice(layout);
        // The cast is unchecked and relies on kShapeLines making a LineNetwork.
        auto* line = static_cast<LineNetwork*>(layout->CreateShape(kShapeLines));
        for (float x : {0.0f, 30.0f, 40.0f}) {
            line->vertices.push_back({x, 0.0f, 0.2f, 1});
            // One handle per vertex: the two lists are kept at the same length.
            line->handles.push_back({});
        }
        // Runs once all three vertices are in and before the shape joins the layout.
        line->UpdateVertexValues();
        layout->AddShape(line);
        return line;
    }
    QtUIServices qtUI;
};

TEST_F(LayoutDialogHooksTest, CurveDialogWithAWindowAndNoneHeadless) {
    CurvesInterface* dialog = GetUICore()->CreateCurveDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Configure(nullptr);
    EXPECT_TRUE(dialog->Update());
    desktoptest::DriveModalDialog([](QDialog* d) {
        EXPECT_NE(dynamic_cast<LayoutCurveEditor*>(d), nullptr);
        desktoptest::DialogControl<QPushButton>(d, 1)->click();
    });
    EXPECT_TRUE(dialog->DoModal());
    // The same dialog object is run a second time, now closed with Cancel, so the result has to
    // follow the latest run and not the earlier OK.
    desktoptest::DriveModalDialog([](QDialog* d) { desktoptest::DialogControl<QPushButton>(d, 2)->click(); });
    EXPECT_FALSE(dialog->DoModal());
    // Given back through Release, as it was made by the user-interface core and not by the test.
    dialog->Release();

    HeadlessUI headless;
    SetUIServices(&headless);
    EXPECT_EQ(GetUICore()->CreateCurveDialog(), nullptr);
}

// Opens the editor from the shape's menu item, checks how the line set it up, draws a stroke and
// looks for the result in the vertices.
TEST_F(LayoutDialogHooksTest, LoftingCurveReachesTheEditorAndOKAppliesIt) {
    LineNetwork* line = Line();
    bool reached = false;
    desktoptest::DriveModalDialog([&](QDialog* d) {
        auto* editor = dynamic_cast<LayoutCurveEditor*>(d);
        ASSERT_NE(editor, nullptr);
        const CurveEditorModel& m = editor->Model();
        EXPECT_FALSE(m.presetsEnabled);
        EXPECT_FALSE(m.fixedEndPoints);
        EXPECT_TRUE(m.unitLabels);
        EXPECT_TRUE(m.profileShown);
        // The curve's length is the line's: the vertices at 0, 30 and 40 give 40, with one curve
        // point for each vertex.
        EXPECT_FLOAT_EQ(m.xScale, 40.0f);
        EXPECT_EQ(m.Mode(), CurveEditorModel::kDrawMode);
        ASSERT_EQ(m.curve.points.size(), 3u);
        // A stroke at 0.75 over the whole plot sets all three values.
        QWidget* plot = editor->Plot();
        QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(0, 96));
        QTest::mouseMove(plot, QPoint(300, 96));
        // Moves beyond the release point at 575, so that the stroke also takes in the last point,
        // at the right end.
        QTest::mouseMove(plot, QPoint(600, 96));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(575, 96));
        reached = true;
        desktoptest::DialogControl<QPushButton>(d, 1)->click();
    });
    EXPECT_TRUE(line->RunShapeMenuItem(LineNetwork::SM_LOFTING));
    // An ASSERT inside the callback leaves just the callback, so this is what stops the test if
    // the editor was not reached.
    ASSERT_TRUE(reached);
    for (const ShapeVertex& v : line->vertices) {
        EXPECT_FLOAT_EQ(v.value, 0.75f);
        EXPECT_EQ(v.key, 1);
    }

    // Cancel leaves the vertices alone.
    desktoptest::DriveModalDialog([](QDialog* d) {
        // A press and release at another height would give other values if they were applied; the
        // vertices have to keep the 0.75 from the run before.
        QTest::mousePress(static_cast<LayoutCurveEditor*>(d)->Plot(), Qt::LeftButton, {}, QPoint(0, 300));
        QTest::mouseRelease(static_cast<LayoutCurveEditor*>(d)->Plot(), Qt::LeftButton, {}, QPoint(575, 300));
        desktoptest::DialogControl<QPushButton>(d, 2)->click();
    });
    EXPECT_FALSE(line->EditLoftingCurve());
    EXPECT_FLOAT_EQ(line->vertices[1].value, 0.75f);
}

TEST_F(LayoutDialogHooksTest, PreciseVertexTakesTypedUnits) {
    LineNetwork* line = Line();
    // Takes the key mark off the middle vertex, so that the 1 checked at the end can come from
    // nothing but the dialog.
    line->vertices[1].key = 0;
    line->UpdateVertexValues();
    desktoptest::DriveModalDialog([](QDialog* d) {
        auto* x = desktoptest::DialogControl<QLineEdit>(d, 1021);
        auto* value = desktoptest::DialogControl<QLineEdit>(d, 1022);
        EXPECT_FALSE(x->text().isEmpty());
        for (auto [edit, text] : {std::pair{x, "12w"}, std::pair{value, "0.5"}}) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
            // Typed keys alone do not send editingFinished, so it is sent by hand for each box
            // before OK.
            emit edit->editingFinished();
        }
        desktoptest::DialogControl<QPushButton>(d, 1)->click();
    });
    EXPECT_TRUE(line->RunVertexMenuItem(1, LineBasedShape::VM_PRECISE));
    // The text "12w" arrives as 12, in the same units as the vertex's x, which was 30 before.
    EXPECT_FLOAT_EQ(line->vertices[1].x, 12.0f);
    EXPECT_FLOAT_EQ(line->vertices[1].value, 0.5f);
    EXPECT_EQ(line->vertices[1].key, 1) << "a typed value makes the vertex a key point";
}

} // namespace
} // namespace Tellurix
