// The layout dialogs' wiring: the curve editor's preset controls and messages, its plot under
// the mouse; the shape properties window's edits, enabling and compact size, its curve button;
// the shape list; the breakup dialog over a layout in a world.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <filesystem>

#include "app/doc/DocumentEdit.h"
#include "app/tests/AppTestSupport.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/PresetCombo.h"
#include "desktop/tests/DesktopTestApp.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutBreakup.h"
#include "layouteditor/gui/LayoutCurveEditor.h"
#include "layouteditor/gui/ShapeDialogs.h"

namespace Tellurix {
namespace {

using widgettest::DialogControl;
using widgettest::DriveModalDialog;
using widgettest::SaveShot;

// Drives real dialog windows through their numbered controls, then checks the model or state
// behind them together with what the widgets show. Small recording targets stand in for the layout
// view, so a test can count and inspect the calls a dialog makes. Message boxes do not block:
// their title and text land in ui.boxTexts, joined by "|", and ui.boxAnswers supplies the replies.
// Control ids belong to one dialog each, so 1017 is Clear in the curve editor but the curve button
// in the shape window.
class LayoutDialogsTest : public apptest::DocFixture {
protected:
    // Qt needs its application object before the first widget exists, so that comes first. The
    // base SetUp must precede the preset lines, which use its scratch folder and host. The path
    // keeps its trailing slash because tests append "LCRV/..." directly to it.
    void SetUp() override {
        desktoptest::TestApplication();
        DocFixture::SetUp();
        presets = scratch.path + "presets/";
        std::filesystem::create_directories(presets);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, presets);
    }
    // Types the name into the preset box and presses Save.
    static void SaveAs(QDialog* d, const char* name) {
        // Setting the edit text selects no row, so the save goes by the typed name alone, whether
        // it is new, already saved or empty.
        DialogControl<QComboBox>(d, 1014)->setEditText(name);
        DialogControl<QPushButton>(d, 1012)->click();
    }
    // Returns the entries in the order shown, so comparisons with it check sorting as well as
    // content.
    static QStringList Rows(QDialog* d) {
        QStringList rows;
        auto* combo = DialogControl<QComboBox>(d, 1014);
        for (int i = 0; i < combo->count(); ++i) rows << combo->itemText(i);
        return rows;
    }
    std::string presets;
};

TEST_F(LayoutDialogsTest, CurvePresetsSaveReplaceDeleteAndTheirMessages) {
    LayoutCurveEditor editor;
    editor.show();
    auto* group = DialogControl<QGroupBox>(&editor, 1025);
    auto* del = DialogControl<QPushButton>(&editor, 1013);
    EXPECT_EQ(group->title(), "Curve Presets... 0 available");
    EXPECT_TRUE(DialogControl<QRadioButton>(&editor, 1015)->isChecked());
    EXPECT_FALSE(del->isEnabled());
    for (int id : {1033, 1024, 1077, 1063}) EXPECT_FALSE(DialogControl<QWidget>(&editor, id)->isVisible()) << id;
    // The mouse tests use fixed pixel positions in the plot and depend on this exact size.
    EXPECT_EQ(editor.Plot()->size(), QSize(576, 384));

    // No name: the save error, nothing written.
    SaveAs(&editor, "");
    // The count is asserted first because indexing an empty list on the next line would be
    // undefined.
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Save Error|You must give this preset a name before you can save");

    // A reference to the editor's live model: changing a point here changes the curve that the
    // next Save writes.
    CurveEditorModel& m = editor.Model();
    m.curve.points[1].y = 0.5f;
    SaveAs(&editor, "Ramp");
    SaveAs(&editor, "Flat");
    // Flat was saved last but is listed first, so the list is in name order and not in order of
    // saving.
    EXPECT_EQ(Rows(&editor), (QStringList{"Flat", "Ramp"}));
    EXPECT_EQ(group->title(), "Curve Presets... 2 available");
    // Saved again under its name: replaced, still one entry.
    m.curve.points[1].y = 0.25f;
    SaveAs(&editor, "Ramp");
    EXPECT_EQ(Rows(&editor), (QStringList{"Flat", "Ramp"}));
    auto* combo = DialogControl<QComboBox>(&editor, 1014);
    // Clears the curve held in memory, so the 0.25 checked below can only have come from the
    // stored preset.
    m.OnClear();
    combo->setCurrentIndex(1);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it itself to trigger the load. Index 1 is Ramp in the list Flat, Ramp.
    emit combo->activated(1);
    ASSERT_EQ(m.curve.points.size(), 2u);
    EXPECT_FLOAT_EQ(m.curve.points[1].y, 0.25f) << "the replacing save's curve";
    EXPECT_TRUE(del->isEnabled()) << "a saved preset is selected";

    // Delete: the question, No keeps it, Yes deletes it and refreshes the list.
    ui.boxAnswers = {TX_IDNO};
    del->click();
    EXPECT_EQ(ui.boxTexts.back(), "Deletion Confirmation|Are you SURE you want to delete the preset: Ramp");
    EXPECT_TRUE(std::filesystem::exists(presets + "LCRV/Ramp.pre"));
    // Row 1 is picked again so that the second deletion is certain to be about Ramp, whatever the
    // refused one left selected.
    combo->setCurrentIndex(1);
    ui.boxAnswers = {TX_IDYES};
    del->click();
    EXPECT_FALSE(std::filesystem::exists(presets + "LCRV/Ramp.pre"));
    EXPECT_EQ(Rows(&editor), QStringList{"Flat"});
    EXPECT_EQ(group->title(), "Curve Presets... 1 available");
    EXPECT_FALSE(del->isEnabled()) << "nothing selected after the refresh";

    // Typed text is no saved preset: the deletion error (the model answers for the button).
    combo->setEditText("typed");
    // Goes to the model directly, since click() on a disabled button does nothing and would never
    // reach this refusal.
    EXPECT_EQ(m.OnDeletePreset(PresetComboRow(combo)), PresetListModel::Outcome::Refused);
    EXPECT_EQ(ui.boxTexts.back(), "Deletion Error|This preset cannot be deleted, because it has not yet been saved.");
}

TEST_F(LayoutDialogsTest, CurvePlotTakesTheMouseAndShowsAProfile) {
    LayoutCurveEditor editor;
    CurveEditorModel& m = editor.Model();
    // The model is set up before show(), and the checks after it read how the controls took these
    // values.
    m.presetsEnabled = false;
    m.fixedEndPoints = false;
    m.unitLabels = true;
    m.xScale = 40.0f;
    m.profileShown = true;
    // One height for each pixel column. The two waves add at most 0.3 either way to the base of
    // 0.3, so the profile stays between 0 and 0.6.
    for (int i = 0; i < CurveEditorModel::kWidth; ++i)
        m.profile[size_t(i)] = 0.3f + 0.2f * std::sin(float(i) / 60.0f) + 0.1f * std::sin(float(i) / 13.0f);
    m.curve.points.clear();
    for (float x : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        CurvePoint p;
        p.x = x;
        p.y = 0.4f + 0.2f * x;
        // Only the middle point, index 2, starts with set at 0. The stroke passing over it must
        // turn that into 1, which is checked below.
        p.set = x == 0.5f ? 0 : 1;
        m.curve.points.push_back(p);
    }
    editor.show();
    // Mouse events need a window that is really on screen and laid out, so the test stops here if
    // it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_TRUE(DialogControl<QRadioButton>(&editor, 1016)->isChecked()) << "draw mode without presets";
    EXPECT_FALSE(DialogControl<QRadioButton>(&editor, 1015)->isEnabled());
    EXPECT_FALSE(DialogControl<QComboBox>(&editor, 1014)->isEnabled());
    // 576 is the plot's full width, so the label there must read the whole x scale of 40.
    EXPECT_EQ(m.HorizontalLabel(576), doc->FormatDistance(40.0f, 0)) << "distance labels over the x scale";

    // A stroke across the plot, with the real mouse events.
    QWidget* plot = editor.Plot();
    QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(0, 100));
    // Integer division gives 100 + 575 / 10 = 157 at the last step, which is where the button is
    // released. The steps are 25 pixels apart, so points between two mouse positions must be
    // caught too.
    for (int x = 0; x <= 575; x += 25) QTest::mouseMove(plot, QPoint(x, 100 + x / 10));
    QTest::mouseMove(plot, QPoint(575, 157));
    // Taken with the button still down, so the picture shows the stroke in progress.
    SaveShot(&editor, "layout-curve-editor.png");
    QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(575, 157));
    // The point started at 0.4. Pixel row 100 of 384, counted from the top, is about 1 - 100 / 384
    // = 0.74, hence the bound of 0.7. This needs fixedEndPoints off.
    EXPECT_GT(m.curve.points[0].y, 0.7f) << "the free first point takes the stroke";
    EXPECT_EQ(m.curve.points[2].set, 1);
    DialogControl<QPushButton>(&editor, 1017)->click();
    EXPECT_EQ(m.curve.points[2].y, 1.0f) << "Clear without presets";
}

ShapeDialogContent BoxContent() {
    ShapeDialogContent c;
    c.singleShape = true;
    c.name = "Box 3";
    c.current = {0.6f, 1.0f, 0.5f, 0.5f, 0, 1, 3, 1.0f};
    // With the reference equal to the current values, every field starts out matching it, and only
    // an edit can make one differ.
    c.reference = c.current;
    return c;
}

// Keeps every applied set of properties in order, so tests can count the calls, but only the
// latest curve and name.
class RecordingShapeTarget : public ShapeDialogTarget {
public:
    bool HasCurrentLayout() const override { return true; }
    void ApplyProperties(const ShapeProperties& p, const LayoutCurve& c) override {
        applied.push_back(p);
        curve = c;
    }
    bool RenameFirstSelected(const std::string& n) override {
        name = n;
        return true;
    }
    void RefreshShapeList() override {}
    std::vector<ShapeProperties> applied;
    LayoutCurve curve;
    std::string name;
};

// Types the text into the edit box and leaves it.
void TypeAndLeave(QDialog* d, int id, const QString& text) {
    auto* edit = DialogControl<QLineEdit>(d, id);
    edit->setFocus();
    // Selecting everything makes the typed keys replace the old text instead of adding to it.
    // Return then ends the editing, with no need for another widget to take the focus.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST_F(LayoutDialogsTest, ShapeDialogEditsMaskAndCompactSize) {
    RecordingShapeTarget target;
    LayoutShapeDlg dlg(&target, [] { return false; });
    dlg.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Shown but not yet filled: the name is a placeholder and the slider is off until Fill brings
    // a selection.
    EXPECT_EQ(DialogControl<QLineEdit>(&dlg, 1033)->text(), "--");
    EXPECT_FALSE(DialogControl<QSlider>(&dlg, 1024)->isEnabled());
    dlg.Fill(BoxContent());
    EXPECT_EQ(DialogControl<QLineEdit>(&dlg, 1033)->text(), "Box 3");
    for (int id : {1032, 1034}) EXPECT_FALSE(DialogControl<QWidget>(&dlg, id)->isVisible()) << id;
    EXPECT_FALSE(DialogControl<QWidget>(&dlg, 1)->isVisible());
    EXPECT_TRUE(DialogControl<QPushButton>(&dlg, 1015)->isChecked());

    TypeAndLeave(&dlg, 1023, "40w");
    EXPECT_EQ(dlg.State().Current().falloff, 32.0f);
    ASSERT_FALSE(target.applied.empty());
    // The dialog's own state and the properties handed to the target are checked separately, since
    // an edit has to reach both.
    EXPECT_EQ(target.applied.back().falloff, 32.0f);
    EXPECT_EQ(DialogControl<QSlider>(&dlg, 1025)->value(), 64);

    TypeAndLeave(&dlg, 1027, "250");
    // This field's percentage runs to 200% at a breakup of 1.0, so 250 would mean 1.25 and is held
    // at the top. The text is rewritten to show the value actually kept.
    EXPECT_EQ(dlg.State().Current().breakup, 1.0f);
    EXPECT_EQ(DialogControl<QLineEdit>(&dlg, 1027)->text(), "200%");

    TypeAndLeave(&dlg, 1031, "150");
    EXPECT_FLOAT_EQ(dlg.State().Current().opacity, 1.5f);
    auto* opacity = DialogControl<QSlider>(&dlg, 1030);
    // Opacity uses a plain percentage, 150 giving 1.5. The slider stops at its maximum, but that
    // must not pull the typed value back down.
    EXPECT_EQ(opacity->value(), opacity->maximum());
    EXPECT_EQ(DialogControl<QLineEdit>(&dlg, 1031)->text(), "150%");
    // Changed values leave the reference green; the unchanged strength keeps it.
    const QColor green(20, 150, 0);
    EXPECT_EQ(DialogControl<QLineEdit>(&dlg, 1022)->palette().color(QPalette::Text), green);
    EXPECT_NE(DialogControl<QLineEdit>(&dlg, 1031)->palette().color(QPalette::Text), green);

    // A slider step applies at once.
    const size_t before = target.applied.size();
    DialogControl<QSlider>(&dlg, 1024)->setValue(50);
    // Exactly one more call for one move. Were the slider already at 50, setValue would emit
    // nothing and the count would stay the same.
    EXPECT_EQ(target.applied.size(), before + 1);
    EXPECT_EQ(target.applied.back().strength, 1.0f);
    SaveShot(&dlg, "layout-shape-dialog.png");

    // Two shapes: "--" and no name box.
    ShapeDialogContent two = BoxContent();
    // The content still carries the name "Box 3", so it is this flag, not an empty name, that
    // brings the placeholder.
    two.singleShape = false;
    dlg.Fill(two);
    EXPECT_EQ(DialogControl<QLineEdit>(&dlg, 1033)->text(), "--");
    EXPECT_FALSE(DialogControl<QLineEdit>(&dlg, 1033)->isEnabled());
    // A line network: falloff type 1 (1020) disabled.
    ShapeDialogContent line = BoxContent();
    // Nothing but the mask differs from BoxContent, so the mask alone decides which of the two
    // buttons is off.
    line.propertyMask = 123;
    dlg.Fill(line);
    EXPECT_FALSE(DialogControl<QPushButton>(&dlg, 1020)->isEnabled());
    EXPECT_TRUE(DialogControl<QPushButton>(&dlg, 1021)->isEnabled());

    // Compact and back.
    const int full = dlg.height();
    DialogControl<QPushButton>(&dlg, 1063)->click();
    EXPECT_EQ(dlg.height(), 272);
    DialogControl<QPushButton>(&dlg, 1063)->click();
    EXPECT_EQ(dlg.height(), full);

    // Closing hides and deactivates.
    dlg.close();
    // Window visibility, the shown flag and the active state are separate things, and closing has
    // to bring all three down together.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsShown());
    EXPECT_FALSE(dlg.State().IsActive());
}

TEST_F(LayoutDialogsTest, ShapeDialogCurveButtonOpensTheEditorOnItsFalloff) {
    RecordingShapeTarget target;
    LayoutShapeDlg dlg(&target, [] { return false; });
    dlg.Show();
    dlg.Fill(BoxContent());
    bool driven = false;
    // Has to be set up before the click below, because the modal editor blocks inside click()
    // until something closes it.
    DriveModalDialog([&](QDialog* d) {
        auto* editor = dynamic_cast<LayoutCurveEditor*>(d);
        // A failed assertion here leaves only the lambda, not the test. The driven flag carries
        // that outcome to the outer ASSERT_TRUE.
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->Model().unitLabels);
        EXPECT_EQ(editor->Model().xScale, 0.5f) << "the falloff";
        // A point dragged up in the middle, then OK.
        QWidget* plot = editor->Plot();
        // The press is at the centre of the 576 by 384 plot, between the two end points, and so
        // adds a third point. Dragged to row 40, it ends near 1 - 40 / 384 = 0.9, above the 0.8
        // checked later.
        QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(288, 192));
        QTest::mouseMove(plot, QPoint(288, 40));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(288, 40));
        driven = true;
        DialogControl<QPushButton>(d, 1)->click();
    });
    DialogControl<QPushButton>(&dlg, 1017)->click();
    ASSERT_TRUE(driven);
    EXPECT_EQ(dlg.State().Current().falloff_curve, 4);
    EXPECT_TRUE(DialogControl<QPushButton>(&dlg, 1016)->isChecked());
    ASSERT_EQ(target.curve.points.size(), 3u);
    EXPECT_GT(target.curve.points[1].y, 0.8f);
}

// Starts without a layout and records each call by pointer, owning none of the shapes.
class ListTarget : public ShapeListTarget {
public:
    LayoutGenerator* EditedLayout() const override { return layout; }
    void SelectOnly(LayoutShape* s) override { selected.push_back(s); }
    void CentreOn(const LayoutShape& s) override { centred.push_back(&s); }
    LayoutGenerator* layout = nullptr;
    std::vector<LayoutShape*> selected;
    std::vector<const LayoutShape*> centred;
};

TEST_F(LayoutDialogsTest, ShapeListSelectsAndCentres) {
    auto* layout = new LayoutGenerator;
    doc->WorldForTest().AddDevice(layout);
    LayoutShape* a = layout->CreateShape(kShapeBox);
    LayoutShape* b = layout->CreateShape(kShapeCircle);
    layout->AddShape(a);
    layout->AddShape(b);
    ListTarget target;
    ShapeListDlg list(&target);
    list.Refresh();
    EXPECT_EQ(list.Tree()->topLevelItemCount(), 0) << "nothing without a layout";
    target.layout = layout;
    list.Refresh();
    ASSERT_EQ(list.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(list.Tree()->topLevelItem(1)->text(0).toStdString(), std::string(b->name));
    // Filling a tree can change its current item, and that must not be passed on as a user's
    // selection.
    EXPECT_TRUE(target.selected.empty()) << "a refresh selects nothing";
    list.Tree()->setCurrentItem(list.Tree()->topLevelItem(1));
    EXPECT_EQ(target.selected, std::vector<LayoutShape*>{b});
    // Emitted by hand, so the current row stays on b and no selection is added to the one already
    // recorded.
    emit list.Tree()->itemDoubleClicked(list.Tree()->topLevelItem(0), 0);
    EXPECT_EQ(target.centred, std::vector<const LayoutShape*>{a});
    // A row whose shape went is ignored until the next refresh.
    layout->RemoveShape(a);
    delete a;
    // Row 1 was current, so this is a real change of row. The count stays at 1, from b, because
    // the row no longer leads to a shape in the layout.
    list.Tree()->setCurrentItem(list.Tree()->topLevelItem(0));
    EXPECT_EQ(target.selected.size(), 1u);
}

// Marks the layout changed through an edit of its own, as the layout view does through the
// dialog's.
struct ResyncView : LayoutResyncView {
    ResyncView(CTellurixDoc& doc, const Device* layout) : doc(doc), layout(layout) {}
    void ArmDeferredResync() override { ++armed; }
    // The temporary edit lasts for this one statement. It is what takes the layout's result out of
    // the built state in the test below.
    void TargetEdited() override { DocumentEdit(doc).DeviceChanged(layout); }
    void RequestUpdate() override { ++updates; }
    CTellurixDoc& doc;
    const Device* layout;
    int armed = 0, updates = 0;
};

TEST_F(LayoutDialogsTest, BreakupDialogOpensTruncatedAndMarksTheLayoutChanged) {
    auto* layout = new LayoutGenerator;
    doc->WorldForTest().AddDevice(layout);
    layout->parameters.Find("Shape Breakup")->value.f = 0.99f;
    ResyncView view(*doc, layout);

    // A dialog without a layout must ignore its sliders: the text stays, the view hears nothing,
    // and the real layout in the world keeps its 0.99.
    CLayoutBreakup none(nullptr, &view);
    auto* text = DialogControl<QLineEdit>(&none, 1041);
    const QString before = text->text();
    DialogControl<QSlider>(&none, 1075)->setValue(5);
    EXPECT_EQ(text->text(), before);
    EXPECT_EQ(view.armed, 0);
    EXPECT_FLOAT_EQ(layout->parameters.Find("Shape Breakup")->value.f, 0.99f);

    CLayoutBreakup dialog(layout, &view);
    // At 24 steps to 1.0, 0.99 falls on 23.76, and the slider shows 23 because the position is cut
    // and not rounded. The text still gives the exact value, so opening the dialog loses nothing.
    EXPECT_EQ(DialogControl<QSlider>(&dialog, 1075)->value(), 23);
    EXPECT_EQ(DialogControl<QLineEdit>(&dialog, 1041)->text(), "0.99");
    EXPECT_EQ(DialogControl<QSlider>(&dialog, 1078)->minimum(), 1);
    EXPECT_EQ(DialogControl<QSlider>(&dialog, 1078)->maximum(), 6);
    dialog.show();
    SaveShot(&dialog, "layout-breakup-dialog.png");
    // Marked as built first, so that the slider move below has a state to knock out.
    doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).SetState(RESULT_BUILT);
    DialogControl<QSlider>(&dialog, 1076)->setValue(12);
    // 12 of 24 steps gives 0.5.
    EXPECT_FLOAT_EQ(layout->parameters.Find("Shape Frequency")->value.f, 0.5f);
    EXPECT_NE(doc->WorldForTest().GetResultSet(0)->doGetDevice(layout).GetState(), RESULT_BUILT);
    // Both dialogs share this view, so a count of 1 also confirms that the one without a layout
    // added nothing.
    EXPECT_EQ(view.armed, 1);
    EXPECT_EQ(DialogControl<QLineEdit>(&dialog, 1043)->text().toStdString(), doc->FormatDistance(0.5f, 0));
}

} // namespace
} // namespace Tellurix
