/*
 * Drives a macro's port and parameter setup dialogs through their controls and checks what they
 * leave in the macro. EditParameters blocks in a modal dialog, so each test first queues a driver
 * that runs inside that dialog's event loop; a dialog opened from another one gets its driver
 * queued from within the first. The fixture installs the hooks that lead from EditParameters to
 * the dialogs and clears them afterwards. Rows are addressed by control ids that rise by a fixed
 * step, three per port and five per parameter.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "desktop/tests/DesktopTestApp.h"
#include "desktop/builddialogs/MacroSetupDialogs.h"
#include "buildengine/tests/MacroTestDevices.h"

namespace Tellurix {
namespace {

using namespace macrotest;

// Runs `drive` on the next modal dialog once its event loop turns.
void DriveNextSetupDialog(std::function<void(QDialog*)> drive) {
    QTimer::singleShot(0, [drive] {
        // The active modal widget is the innermost one, so a driver queued from inside another
        // driver gets the nested dialog.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(dialog);
    });
}

// W may be a base class such as QWidget when a test only asks whether the control is enabled. A
// miss is reported here and returned as null.
template <class W>
W* SetupControl(QWidget* dialog, int id) {
    W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Sends real mouse events, which a disabled button ignores, unlike a direct call of its slot.
// QAbstractButton covers push buttons and check boxes alike.
void ClickSetupControl(QWidget* dialog, int id) {
    if (auto* b = SetupControl<QAbstractButton>(dialog, id)) QTest::mouseClick(b, Qt::LeftButton);
}

// The macro and gen stand in the outer world and inner in the macro's own, so links can be tested
// on both sides of a port.
struct MacroSetupDialogs : MacroFixture {
    MacroDev* m = nullptr;
    Device* inner = nullptr;
    Device* gen = nullptr;

    void SetUp() override {
        desktoptest::TestApplication();
        MacroFixture::SetUp();
        MacroDialogHooks hooks;
        // Without these hooks EditParameters would have no dialog to open and the queued drivers
        // would find none.
        FillMacroSetupDialogHooks(hooks);
        SetMacroDialogHooks(hooks);
        m = static_cast<MacroDev*>(Add("MACR", {200, 0}));
        m->SetName("Ridge");
        inner = Add("MTAD", {300, 256}, &m->innerWorld);
        gen = Add("MTGN");
    }
    void TearDown() override {
        // The hooks are shared beyond this fixture, so they must not stay set for later tests.
        SetMacroDialogHooks(MacroDialogHooks{});
        MacroFixture::TearDown();
    }
};

TEST_F(MacroSetupDialogs, PressingAndReleasingDeleteKeepsThePortAndItsLinks) {
    // Port 0 is then linked on both sides, from gen outside and to inner inside. Rebuilding the
    // port instead of keeping it would lose these links.
    m->GetInputsDevice()->ApplyPortRows({MacroPortRow{"Height", 0, 4, MACRO_ROW_NEW}});
    ASSERT_TRUE(Link(m->GetInputsDevice(), 0, inner, 0));
    ASSERT_TRUE(Link(gen, 0, m, 0));

    bool sawDisabled = false;
    QString caption;
    DriveNextSetupDialog([&](QDialog* d) {
        caption = d->windowTitle();
        // The button is a toggle: the first press marks the row for deletion and greys its other
        // controls, the second takes the mark back. Nothing reaches the macro before OK.
        ClickSetupControl(d, 4129);
        sawDisabled = !SetupControl<QLineEdit>(d, 4127)->isEnabled() && !SetupControl<QWidget>(d, 4128)->isEnabled();
        ClickSetupControl(d, 4129);
        EXPECT_TRUE(SetupControl<QLineEdit>(d, 4127)->isEnabled());
        ClickSetupControl(d, kSetupOkId);
    });
    EXPECT_TRUE(m->GetInputsDevice()->EditParameters());
    EXPECT_EQ(caption, "Ridge In Port Configuration");
    EXPECT_TRUE(sawDisabled);
    ASSERT_EQ(m->InputCount(), 1);
    EXPECT_EQ(m->GetPort(0, PK_INPUT)->GetConnectedDevice(), gen);
    EXPECT_EQ(inner->GetPort(0, PK_INPUT)->GetConnectedDevice(), m->GetInputsDevice());
}

TEST_F(MacroSetupDialogs, PortSettingsKeepAMaskOutsideTheList) {
    m->GetInputsDevice()->ApplyPortRows({MacroPortRow{"Mesh", 0, 32, MACRO_ROW_NEW}});
    // Stays -1 if the inner driver does not run, which the check below then catches.
    int listRow = -1;
    DriveNextSetupDialog([&](QDialog* d) {
        // Queued before the click on 4128, as that click does not return until the settings dialog
        // has closed.
        DriveNextSetupDialog([&](QDialog* settings) {
            listRow = SetupControl<QComboBox>(settings, 1033)->currentIndex();
            ClickSetupControl(settings, 1063);
            ClickSetupControl(settings, kSetupOkId);
        });
        ClickSetupControl(d, 4128);
        ClickSetupControl(d, kSetupOkId);
    });
    EXPECT_TRUE(m->GetInputsDevice()->EditParameters());
    EXPECT_EQ(listRow, 3);
    // The list showed row 3 for the mask 32, but since nobody touched the list, OK must leave the
    // mask alone while the style change goes through.
    EXPECT_EQ(m->GetPort(0, PK_INPUT)->acceptedTypes, 32);
    EXPECT_EQ(m->GetPort(0, PK_INPUT)->style, 1);
}

TEST_F(MacroSetupDialogs, AMovedIntegerSliderChangesTheMacroAtOnceAndCancelKeepsIt) {
    MacroParam* params = m->GetParametersDevice();
    // One parameter of each kind, so that the five rows show five different controls. Row r starts
    // at 4127 + 5 * r: the slider of Gain is 4133 and the colour button of Tint 4148.
    params->ApplyParameterRows({MacroParameterRow{Parameter::Integer("Steps", 2, 0, 8), MACRO_ROW_NEW},
                                MacroParameterRow{Parameter::Float("Gain", 1.0f, 0, 1), MACRO_ROW_NEW},
                                MacroParameterRow{Parameter::Choice("Mode", 1, {"flat", "steep"}), MACRO_ROW_NEW},
                                MacroParameterRow{Parameter::Boolean("Wrap", true), MACRO_ROW_NEW},
                                MacroParameterRow{Parameter::Color("Tint", 0xC04020), MACRO_ROW_NEW}});
    int whileOpen = -1;
    DriveNextSetupDialog([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Ridge Params Configuration");
        auto* slider = SetupControl<QSlider>(d, 4128);
        // The value goes from 2 to 3, up to 4, then down twice to 2. Were the end actions real
        // jumps, it would finish at 0.
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // Home and End step one position, as the line buttons do.
        slider->triggerAction(QAbstractSlider::SliderToMaximum);
        slider->triggerAction(QAbstractSlider::SliderToMinimum);
        slider->triggerAction(QAbstractSlider::SliderToMinimum);
        EXPECT_EQ(slider->value(), 2);
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // Read while the dialog is still open, which proves that the slider writes to the macro
        // without waiting for OK.
        whileOpen = m->parameters.parameters[0].value.i;
        EXPECT_EQ(slider->value(), 3);
        EXPECT_EQ(SetupControl<QLineEdit>(d, 4129)->text(), "3");
        // A float slider has its last position at 63, so 1.0 in the range 0 to 1 puts it there.
        EXPECT_EQ(SetupControl<QSlider>(d, 4133)->value(), 63);
        EXPECT_EQ(SetupControl<QLineEdit>(d, 4134)->text(), "1.000000");
        EXPECT_EQ(SetupControl<QComboBox>(d, 4138)->currentText(), "steep");
        EXPECT_TRUE(SetupControl<QCheckBox>(d, 4143)->isChecked());
        EXPECT_EQ(d->findChild<QWidget*>("id4139"), nullptr);   // a choice row has no value box
        desktoptest::SaveShot(d, "macro-parameter-setup.png");
        DriveNextSetupDialog([&](QDialog* colours) {
            auto* picker = qobject_cast<QColorDialog*>(colours);
            ASSERT_NE(picker, nullptr);
            // The stored number 0xC04020 holds red, green and blue from the highest byte down.
            EXPECT_EQ(picker->currentColor(), QColor(0xC0, 0x40, 0x20));
            picker->setCurrentColor(QColor(0x11, 0x22, 0x33));
            picker->accept();
        });
        ClickSetupControl(d, 4148);
        ClickSetupControl(d, kSetupCancelId);
    });
    // The values kept by the Cancel are a change its caller hears of.
    EXPECT_TRUE(params->EditParameters());
    // Cancel closes the dialog but does not undo the slider or the colour.
    EXPECT_EQ(whileOpen, 3);
    EXPECT_EQ(m->parameters.parameters[0].value.i, 3);
    EXPECT_EQ(m->parameters.parameters[4].value.color, 0x112233u);
}

TEST_F(MacroSetupDialogs, ConfigEditsTheRowsWorkingCopyAndItsControlsFollow) {
    MacroParam* params = m->GetParametersDevice();
    params->ApplyParameterRows({MacroParameterRow{Parameter::Choice("Mode", 1, {"flat", "steep"}), MACRO_ROW_NEW}});
    int listed = -1;
    DriveNextSetupDialog([&](QDialog* d) {
        DriveNextSetupDialog([&](QDialog* edit) {
            EXPECT_FALSE(SetupControl<QWidget>(edit, 1021)->isEnabled());
            auto* list = SetupControl<QListWidget>(edit, 1080);
            ASSERT_EQ(list->count(), 2);
            // Row 0 is removed twice, because the second choice moves up into its place after the
            // first removal.
            for (int k = 0; k < 2; ++k) {
                list->setCurrentRow(0);
                ClickSetupControl(edit, 1003);
            }
            EXPECT_EQ(list->count(), 0);
            SetupControl<QPlainTextEdit>(edit, 1026)->setPlainText("How steep");
            ClickSetupControl(edit, kSetupOkId);
        });
        ClickSetupControl(d, 4130);
        // Read in the parameter dialog after the edit dialog closed, so it checks that the row's
        // combo box was refilled from the edited copy.
        listed = SetupControl<QComboBox>(d, 4128)->count();
        ClickSetupControl(d, kSetupOkId);
    });
    ASSERT_TRUE(params->EditParameters());
    EXPECT_EQ(listed, 0);
    const Parameter& mode = m->parameters.parameters[0];
    // The maximum of a choice is its last index, count - 1: it was 1 for two choices and is -1 for
    // none.
    EXPECT_EQ(mode.maximum.i, -1);
    EXPECT_EQ(mode.GetChoiceCount(), 0);
    EXPECT_STREQ(mode.GetText(), "How steep");
}

TEST_F(MacroSetupDialogs, EditParamKeepsTheDialogOpenOnAnOutOfRangeMaximum) {
    Parameter p = Parameter::Integer("Steps", 2, 0, 8);
    std::string description;
    EditParamDlg dialog(p, description);
    // Shown without blocking, so this test needs no driver and works on the dialog directly.
    dialog.show();
    EXPECT_FALSE(SetupControl<QWidget>(&dialog, 1080)->isEnabled());
    SetupControl<QLineEdit>(&dialog, 1023)->setText("70000");
    ClickSetupControl(&dialog, kSetupOkId);
    EXPECT_TRUE(dialog.isVisible());
    // The refused value is not written through the reference: p keeps 8 until an OK succeeds.
    EXPECT_EQ(p.maximum.i, 8);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("between 0 and 65535"), std::string::npos);
    SetupControl<QLineEdit>(&dialog, 1023)->setText("12");
    ClickSetupControl(&dialog, kSetupOkId);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(p.maximum.i, 12);
}

TEST_F(MacroSetupDialogs, AddedAndRenamedPortsAndParameterReachTheMacroAndItsBuild) {
    DriveNextSetupDialog([&](QDialog* d) {
        const int empty = d->height();
        ClickSetupControl(d, kSetupAddId);
        EXPECT_GT(d->height(), empty);
        SetupControl<QLineEdit>(d, 4127)->setText("Elevation");
        EXPECT_TRUE(SetupControl<QLineEdit>(d, 4127)->isVisible());
        ClickSetupControl(d, kSetupAddId);   // added and deleted again: nothing
        // The second row starts at 4127 + 3 = 4130, so its delete button is 4132.
        ClickSetupControl(d, 4132);
        desktoptest::SaveShot(d, "macro-port-setup.png");
        ClickSetupControl(d, kSetupOkId);
    });
    ASSERT_TRUE(m->GetInputsDevice()->EditParameters());
    DriveNextSetupDialog([&](QDialog* d) {
        ClickSetupControl(d, kSetupAddId);
        SetupControl<QLineEdit>(d, 4127)->setText("Shaped");
        ClickSetupControl(d, kSetupOkId);
    });
    ASSERT_TRUE(m->GetOutputsDevice()->EditParameters());
    DriveNextSetupDialog([&](QDialog* d) {
        // Add first asks for the kind of parameter in a dialog of its own, so its driver is queued
        // before the click. Cancel there must add no row.
        DriveNextSetupDialog([](QDialog* ask) { ClickSetupControl(ask, kSetupCancelId); });
        ClickSetupControl(d, kSetupAddId);
        EXPECT_EQ(d->findChild<QWidget*>("id4127"), nullptr);
        DriveNextSetupDialog([](QDialog* ask) { ClickSetupControl(ask, kSetupOkId); });   // scalar
        ClickSetupControl(d, kSetupAddId);
        auto* name = SetupControl<QLineEdit>(d, 4127);
        EXPECT_TRUE(name->isVisible());
        EXPECT_EQ(name->text(), "New Parameter 0");
        name->setText("Lift");
        SetupControl<QSlider>(d, 4128)->setSliderPosition(63);
        EXPECT_EQ(SetupControl<QLineEdit>(d, 4129)->text(), "1.000000");
        // A slider changes existing parameters at once, but this one is not in the macro yet.
        EXPECT_EQ(m->ParameterCount(), 0);   // a new row waits for OK
        ClickSetupControl(d, kSetupOkId);
    });
    ASSERT_TRUE(m->GetParametersDevice()->EditParameters());

    // Exactly one input: the row that was added and deleted before OK left nothing behind.
    ASSERT_EQ(m->InputCount(), 1);
    ASSERT_EQ(m->OutputCount(), 1);
    EXPECT_STREQ(m->GetInputName(0), "Elevation");
    EXPECT_STREQ(m->GetOutputName(0), "Shaped");
    ASSERT_EQ(m->ParameterCount(), 1);
    EXPECT_STREQ(m->parameters.parameters[0].name, "Lift");
    // The parameters device offers one output per parameter, which the link below uses.
    EXPECT_STREQ(m->GetParametersDevice()->GetOutputName(0), "Lift");

    ASSERT_TRUE(Link(m->GetInputsDevice(), 0, inner, 0));
    ASSERT_TRUE(Link(inner, 0, m->GetOutputsDevice(), 0));
    ASSERT_TRUE(Link(m->GetParametersDevice(), 0, inner, 0, PK_PARAMETER));
    ASSERT_TRUE(Link(gen, 0, m, 0));
    BuildResultSet set;
    BuildInto(*world, set, Area(0, 0, 1, 1, 3));
    std::vector<float> cells = OutputCells(set, m);
    ASSERT_EQ(cells.size(), 9u);
    // The grid is 3 by 3, hence nine cells. The 1.0 is the value set for Lift with the slider, so
    // a sum of 1.25 shows that both the input and the parameter reached inner.
    EXPECT_FLOAT_EQ(cells[0], 0.25f + 1.0f);
}

} // namespace
} // namespace Tellurix
