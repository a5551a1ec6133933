// The filter devices' dialogs run through the devices' edit convention, driven by control ids.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/dialogs/CorvexDialogs.h"
#include "plugins/standard/filters/Chooser.h"
#include "plugins/standard/filters/Clamp.h"
#include "plugins/standard/filters/Combiner.h"
#include "plugins/standard/filters/HeightSelect.h"
#include "plugins/standard/filters/MathTransform.h"
#include "plugins/standard/filters/ParamBank.h"
#include "plugins/standard/filters/SlopeSelect.h"
#include "plugins/standard/tests/SelectorsTestSupport.h"

using namespace Tellurix;
using namespace SelectorsSupport;

namespace {

// Adds the application and the registered dialogs to a world in which devices can be linked and
// built. A test queues its steps with Drive and then calls EditParameters. Most checks inside the
// steps look at live edits; those after the call look at what OK kept or Cancel put back.
class FilterDialogsTest : public WorldFixture {
protected:
    void SetUp() override {
        widgettest::TestApplication();
        WorldFixture::SetUp();
        RegisterCorvexDialogs();
    }
    // Runs `drive` on the dialog once it is shown; `close` then ends it with OK or Cancel.
    void Drive(std::function<void(QDialog*)> drive, bool ok) {
        // Fires inside the dialog's own event loop, which EditParameters starts, so Drive has to
        // come before that call. The function and the flag are copied, as both are used after
        // Drive has returned.
        QTimer::singleShot(0, [this, drive, ok] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Kept only to show that a dialog came up. It may be gone once EditParameters has
            // returned, so the tests compare the pointer with null and do not use it.
            shown = dialog;
            drive(dialog);
            // The dialog is ended here, so the steps must not close it themselves.
            if (ok) dialog->accept();
            else dialog->reject();
        });
    }
    template <class W>
    static W* Control(QWidget* dialog, int id) {
        // Widgets are named "id" plus the control number and must also be of class W.
        W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QDialog* shown = nullptr;
};

// The radios 1012 to 1014 stand for methods 0 to 2. A click writes the method straight into the
// device, so Cancel has to put the old one back.
TEST_F(FilterDialogsTest, ChooserRadiosStoreAtOnceAndCancelRestores) {
    Chooser chooser;
    chooser.GetIntParameter("Method") = 1;
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Chooser");
        EXPECT_TRUE(Control<QAbstractButton>(d, 1013)->isChecked());
        Control<QAbstractButton>(d, 1014)->click();
        EXPECT_EQ(chooser.GetIntParameter("Method"), 2);
        widgettest::SaveShot(d, "chooser-dialog.png");
    }, false);
    EXPECT_FALSE(chooser.EditParameters());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(chooser.GetIntParameter("Method"), 1);

    Drive([&](QDialog* d) { Control<QAbstractButton>(d, 1012)->click(); }, true);
    EXPECT_TRUE(chooser.EditParameters());
    EXPECT_EQ(chooser.GetIntParameter("Method"), 0);
}

// The sliders work in tenths. 0.35 x 10 = 3.5 is shown as 3, and position 7 stores 0.7.
TEST_F(FilterDialogsTest, TransformSlidersStoreTenthsAndIntensityText) {
    MathTransform transform;
    transform.GetFloatParameter("Glaciate") = 0.35f;
    transform.GetIntParameter("Intensity") = 2;
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Simple Height Transforms");
        EXPECT_EQ(Control<QSlider>(d, 1097)->value(), 3);
        EXPECT_EQ(Control<QSlider>(d, 1022)->value(), 2);
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), "x2 intensity");
        Control<QSlider>(d, 1098)->setValue(7);
        Control<QSlider>(d, 1022)->setValue(5);
        EXPECT_FLOAT_EQ(transform.GetFloatParameter("Canyonize"), 0.7f);
        // The sliders not moved keep their values off the grid.
        EXPECT_EQ(transform.GetFloatParameter("Glaciate"), 0.35f);
        EXPECT_EQ(transform.GetIntParameter("Intensity"), 5);
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), "x5 intensity");
        widgettest::SaveShot(d, "transform-dialog.png");
    }, false);
    EXPECT_FALSE(transform.EditParameters());
    EXPECT_FLOAT_EQ(transform.GetFloatParameter("Canyonize"), 0.0f);
    EXPECT_FLOAT_EQ(transform.GetFloatParameter("Glaciate"), 0.35f);
    EXPECT_EQ(transform.GetIntParameter("Intensity"), 2);

    Drive([&](QDialog* d) { Control<QSlider>(d, 1100)->setValue(10); }, true);
    EXPECT_TRUE(transform.EditParameters());
    EXPECT_FLOAT_EQ(transform.GetFloatParameter("Smooth HV"), 1.0f);
}

TEST_F(FilterDialogsTest, ClampTypedBoundsSwapPercentagesButKeepValues) {
    auto* clamp = Add<Clamp>();
    clamp->GetFloatParameter("Range1") = 0.2f;
    clamp->GetFloatParameter("Range2") = 0.5f;
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Clamp Heights");
        auto* from = Control<QSlider>(d, 1024);
        auto* to = Control<QSlider>(d, 1026);
        EXPECT_EQ(from->value(), 80);
        EXPECT_EQ(to->value(), 50);
        auto* edit = Control<QLineEdit>(d, 1021);
        // Range1 is now the larger bound. The parameters stay as typed, but the sliders show the
        // bounds in order: the lower, 0.5, at 50 and the upper, 0.7, at 30.
        widgettest::TypeInto(edit, "0.7");
        EXPECT_FLOAT_EQ(clamp->GetFloatParameter("Range1"), 0.7f);
        EXPECT_FLOAT_EQ(clamp->GetFloatParameter("Range2"), 0.5f);
        EXPECT_EQ(from->value(), 50);
        EXPECT_EQ(to->value(), 30);
        Control<QAbstractButton>(d, 1013)->click();
        EXPECT_EQ(clamp->GetIntParameter("Type"), Clamp::ClipStyle);
        widgettest::SaveShot(d, "clamp-dialog.png");
    }, true);
    EXPECT_TRUE(clamp->EditParameters());
    const WorldArea a = Area(4, 1);
    // The input is 0, 0.25, 0.5 and 0.75. Clipping to 0.5 and 0.7 gives 0.5 for the first cell,
    // leaves the third and lowers the last to 0.7, although Range1 holds the upper bound.
    ASSERT_TRUE(Link(Source(FieldOf(a, [](int x, int) { return 0.25f * x; })), clamp, 0));
    ASSERT_TRUE(BuildWorld(a, false));
    HFieldRef out = Output(clamp);
    ASSERT_TRUE(out);
    EXPECT_FLOAT_EQ(out->cells[0], 0.5f);
    EXPECT_FLOAT_EQ(out->cells[2], 0.5f);
    EXPECT_FLOAT_EQ(out->cells[3], 0.7f);
}

// Button 1016 reads the lowest and highest height of the input. Without an input it shows a
// message and leaves the type alone.
TEST_F(FilterDialogsTest, ClampFindExtentsTakesTheBuiltInputOrTells) {
    auto* clamp = Add<Clamp>();
    Drive([&](QDialog* d) {
        Control<QAbstractButton>(d, 1016)->click();
        EXPECT_EQ(clamp->GetIntParameter("Type"), Clamp::ClampStyle);
    }, false);
    EXPECT_FALSE(clamp->EditParameters());
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("To use this function, the clamp device must have an input connected."), std::string::npos);

    const WorldArea a = Area(3, 1);
    // The extremes are in the first two cells and a middle value comes last, so taking the end
    // cells would give the wrong range.
    const float cells[] = {0.12f, 0.83f, 0.5f};
    ASSERT_TRUE(Link(Source(FieldOf(a, [&](int i, int) { return cells[i]; })), clamp, 0));
    // The button works on the built input, so the link alone would not be enough.
    ASSERT_TRUE(BuildWorld(a, false));
    Drive([&](QDialog* d) {
        Control<QAbstractButton>(d, 1016)->click();
        EXPECT_EQ(Control<QSlider>(d, 1024)->value(), 100 - 12);
        EXPECT_EQ(Control<QSlider>(d, 1026)->value(), 100 - 83);
        // Finding the extents also switches the device to the expand style.
        EXPECT_TRUE(Control<QRadioButton>(d, 1014)->isChecked());
        widgettest::SaveShot(d, "clamp-dialog-extents.png");
    }, true);
    EXPECT_TRUE(clamp->EditParameters());
    // Still the one message from the first run.
    EXPECT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_FLOAT_EQ(clamp->GetFloatParameter("Range1"), 0.12f);
    EXPECT_FLOAT_EQ(clamp->GetFloatParameter("Range2"), 0.83f);
    EXPECT_EQ(clamp->GetIntParameter("Type"), Clamp::ExpandStyle);
}

// Positions run from the top in 96 steps: 96 x (1 - 0.5) = 48 for the maximum and 96 x (1 - 0.25)
// = 72 for the minimum.
TEST_F(FilterDialogsTest, HeightSelectorLowerSliderAboveTheUpperSetsMaximum) {
    auto* sel = Add<HeightSelect>();
    sel->GetFloatParameter("Minimum") = 0.25f;
    sel->GetFloatParameter("Maximum") = 0.5f;
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Height Selector");
        auto* upper = Control<QSlider>(d, 1024);
        auto* lower = Control<QSlider>(d, 1026);
        EXPECT_EQ(upper->value(), 48);
        EXPECT_EQ(lower->value(), 72);
        // Position 24 is 1 - 24 / 96 = 0.75, above the upper slider's 0.5. The larger value goes
        // into Maximum, and Minimum keeps its 0.25.
        lower->setValue(24);
        EXPECT_FLOAT_EQ(sel->GetFloatParameter("Maximum"), 0.75f);
        EXPECT_FLOAT_EQ(sel->GetFloatParameter("Minimum"), 0.25f);
        // The falloff slider has a scale of its own: 64 / 128 = 0.5.
        Control<QSlider>(d, 1025)->setValue(64);
        EXPECT_FLOAT_EQ(sel->GetFloatParameter("Falloff"), 0.5f);
        EXPECT_EQ(Control<QLineEdit>(d, 1023)->text(), "0.500");
        widgettest::SaveShot(d, "height-selector-dialog.png");
    }, false);
    EXPECT_FALSE(sel->EditParameters());
    EXPECT_FLOAT_EQ(sel->GetFloatParameter("Maximum"), 0.5f);
    EXPECT_FLOAT_EQ(sel->GetFloatParameter("Falloff"), 0.3f);
}

// Uses a minimum that lies between two slider steps. 0.123 falls at 84.2 of 96, and position 84
// would store 0.125, so any write back on opening shows in the exact comparisons.
TEST_F(FilterDialogsTest, SlopeSelectorShowsAnglesAndCancelKeepsValuesExactly) {
    auto* sel = Add<SlopeSelect>();
    sel->GetFloatParameter("Minimum") = 0.123f;
    sel->GetFloatParameter("Maximum") = 1.0f;
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Slope Selector");
        EXPECT_EQ(Control<QLineEdit>(d, 1022)->text(), "1.00 (90deg)");
        EXPECT_TRUE(Control<QLineEdit>(d, 1022)->isReadOnly());
        // Opening reads the sliders back: a value between their steps stays as it is.
        EXPECT_EQ(sel->GetFloatParameter("Minimum"), 0.123f);
        widgettest::SaveShot(d, "slope-selector-dialog.png");
        // Up moves a handle up (position 0 is drawn at the top), towards the steeper slopes.
        auto* lower = Control<QSlider>(d, 1026);
        // With an inverted appearance Qt draws the smallest position of a vertical slider at the
        // top, so moving up has to lower the number.
        ASSERT_TRUE(lower->invertedAppearance());
        lower->setFocus();
        const int at = lower->value();
        QTest::keyClick(lower, Qt::Key_Up);
        EXPECT_EQ(lower->value(), at - 1);
        // The page key goes one position here, the same as the arrow key.
        QTest::keyClick(lower, Qt::Key_PageUp);
        EXPECT_EQ(lower->value(), at - 2);
        QTest::keyClick(lower, Qt::Key_Down);
        EXPECT_EQ(lower->value(), at - 1);
        // From position 84, for example, one step up gives 1 - 83 / 96 = 0.135.
        EXPECT_FLOAT_EQ(sel->GetFloatParameter("Minimum"), 1.0f - float(at - 1) / 96.0f);
    }, false);
    EXPECT_FALSE(sel->EditParameters());
    // Compared exactly, as Cancel has to bring back the stored number and not one worked out from
    // a slider.
    EXPECT_EQ(sel->GetFloatParameter("Minimum"), 0.123f);
    EXPECT_EQ(sel->GetFloatParameter("Maximum"), 1.0f);
    EXPECT_EQ(sel->GetFloatParameter("Falloff"), 0.3f);
}

// The strength is shown in whole percent, cut and not rounded: 0.257 gives 25. Once the Strength
// port is connected, the slider is off.
TEST_F(FilterDialogsTest, CombinerStrengthTextAndConnectedPort) {
    auto* comb = Add<Combiner>();
    comb->GetFloatParameter("Strength") = 0.257f;
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Terrain Combiner");
        EXPECT_EQ(Control<QSlider>(d, 1024)->value(), 25);
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), "25%");
        EXPECT_TRUE(Control<QSlider>(d, 1024)->isEnabled());
        // Button 1018 selects method 6.
        Control<QAbstractButton>(d, 1018)->click();
        EXPECT_EQ(comb->GetIntParameter("Method"), 6);
        Control<QSlider>(d, 1024)->setValue(80);
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), "80%");
        widgettest::SaveShot(d, "combiner-dialog.png");
    }, true);
    EXPECT_TRUE(comb->EditParameters());
    EXPECT_FLOAT_EQ(comb->GetFloatParameter("Strength"), 0.8f);

    auto* src = Add<IntegerSource>(1);
    // Parameter ports are numbered like the parameters, so the index of the name also finds the
    // port.
    const int strength = comb->Parameters().IndexOf("Strength");
    ASSERT_TRUE(world().Connect(src->Outputs()[0], comb->ParameterPorts()[static_cast<size_t>(strength)], false));
    Drive([&](QDialog* d) { EXPECT_FALSE(Control<QSlider>(d, 1024)->isEnabled()); }, false);
    EXPECT_FALSE(comb->EditParameters());
}

float BankSent(BuildResultSet& results, Device* d, int i) {
    // A missing packet gives NaN, which equals nothing, so a comparison with any expected number
    // fails instead of passing by chance.
    ParamPacketRef p = PacketCast<ParamPacket>(results.doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, i));
    return p ? p->parameter.value.f : std::nanf("");
}

// Begins with an empty table. Adding a variable also makes the first bank, since a variable needs
// one to hold its value, and after OK the device has an output for it.
TEST_F(FilterDialogsTest, BankFirstVariableAddsABankAndOkGivesItsOutput) {
    auto* bank = Add<ParamBank>();
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Bank Selector");
        EXPECT_EQ(Control<QTabWidget>(d, 1083)->count(), 0);
        // Button 1203 pastes a bank and stays off until one has been copied.
        EXPECT_FALSE(Control<QWidget>(d, 1203)->isEnabled());
        // The selection is shown counting from 1, while the parameter counts from 0.
        EXPECT_EQ(Control<QLineEdit>(d, 1022)->text(), "1");
        Control<QAbstractButton>(d, 1017)->click();
        auto* tabs = Control<QTabWidget>(d, 1083);
        ASSERT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0), "1");
        EXPECT_EQ(Control<QLineEdit>(d, 4127)->text(), "Default");
        // The slider has positions 0 to 63, and 0.5 x 63 = 31.5 is shown as 32. The text field
        // still gives the exact 0.5.
        EXPECT_EQ(Control<QSlider>(d, 4128)->value(), 32);
        EXPECT_EQ(Control<QLineEdit>(d, 4129)->text(), "0.500000");
        EXPECT_TRUE(Control<QWidget>(d, 4128)->isVisible());
    }, true);
    EXPECT_TRUE(bank->EditParameters());
    ASSERT_EQ(bank->OutputCount(), 1);
    EXPECT_STREQ(bank->GetOutputName(0), "Default");
    ASSERT_TRUE(BuildWorld(Area(2, 2), false));
    // 0.5 and not 32 / 63: opening the dialog and OK do not force the value onto the slider's
    // grid.
    EXPECT_FLOAT_EQ(BankSent(results(), bank, 0), 0.5f);

    // A slider moved to 32 stores 32/63; a key step goes one position further than the
    // control; the typed name is kept.
    auto* consumer = Add<ParamBank>();
    // Gives the bank something downstream for the previews to run through.
    ASSERT_TRUE(world().Connect(bank->Outputs()[0], consumer->ParameterPorts()[0], false));
    doc.ClearCalls();
    Drive([&](QDialog* d) {
        auto* slider = Control<QSlider>(d, 4128);
        EXPECT_EQ(slider->value(), 32);   // 0.5
        // The slider already stands at 32, and setting the same position again changes nothing, so
        // it first has to move away.
        slider->setSliderPosition(20);     // thumb moves
        EXPECT_FLOAT_EQ(bank->table.Value(0, 0), 20.0f / 63.0f);
        slider->setSliderPosition(32);
        EXPECT_FLOAT_EQ(bank->table.Value(0, 0), 32.0f / 63.0f);
        EXPECT_EQ(Control<QLineEdit>(d, 4129)->text(), "0.507937");
        slider->setFocus();
        // One key press moves two positions, from 32 to 34, and the two presses to the left then
        // lead to 30.
        QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_EQ(slider->value(), 34);
        QTest::keyClick(slider, Qt::Key_Left);
        QTest::keyClick(slider, Qt::Key_Left);
        EXPECT_EQ(slider->value(), 30);
        // Back to 32, so that the value after OK is known: 32 / 63.
        slider->setValue(32);
        Control<QLineEdit>(d, 4127)->setText("Height");
        widgettest::SaveShot(d, "bank-selector-dialog.png");
    }, true);
    EXPECT_TRUE(bank->EditParameters());
    EXPECT_FLOAT_EQ(bank->table.Value(0, 0), 32.0f / 63.0f);
    EXPECT_STREQ(bank->GetOutputName(0), "Height");
    // Each slider move previewed the bank through the consumer downstream.
    int previews = 0;
    // The comparison counts as 1 or 0 when added.
    for (const std::string& call : doc.Calls()) previews += call.rfind("OnDeviceChanged", 0) == 0;
    EXPECT_GE(previews, 4);
    EXPECT_EQ(bank->GetIntParameter("Current Selection"), 0);
    // The override serves the previews and must be off again once the dialog has closed.
    EXPECT_FALSE(bank->previewOverride.load());
}

// Three runs on one device: edits to the table undone by Cancel, a selection that outlives Cancel,
// and a connected selection port that turns the typed selection off.
TEST_F(FilterDialogsTest, BankCancelRestoresTheTableAndReportsASelectionChange) {
    auto* bank = Add<ParamBank>();
    bank->table.AddBank("1");
    bank->table.AddVariable("Depth");
    // The table was filled by hand, so the ports and the selection's range have to be brought in
    // line with it: no inputs and one output for the one variable.
    bank->SetupPorts(0, 1, PACKET_PARAMETER);
    bank->UpdateSelectionRange();
    // A full copy, so that the check after Cancel covers banks, names and values at once.
    const ParamBankTable before = bank->table;
    Drive([&](QDialog* d) {
        // Button 1016 adds a bank and 1017 a variable, so there are now three banks with two
        // variables each.
        Control<QAbstractButton>(d, 1016)->click();
        Control<QAbstractButton>(d, 1016)->click();
        Control<QAbstractButton>(d, 1017)->click();
        auto* tabs = Control<QTabWidget>(d, 1083);
        EXPECT_EQ(tabs->count(), 3);
        // Copy bank 1 with a changed value, paste it into bank 3.
        Control<QSlider>(d, 4128)->setValue(10);
        // Copying bank 1 is what enables the paste button.
        Control<QAbstractButton>(d, 1018)->click();
        EXPECT_TRUE(Control<QWidget>(d, 1203)->isEnabled());
        tabs->setCurrentIndex(2);
        // A new bank starts at the default 0.5, shown as 32, so the 10 after the paste can only
        // come from the copy.
        EXPECT_EQ(Control<QSlider>(d, 4128)->value(), 32);
        Control<QAbstractButton>(d, 1203)->click();
        EXPECT_EQ(Control<QSlider>(d, 4128)->value(), 10);
        EXPECT_FLOAT_EQ(bank->table.Value(2, 0), 10.0f / 63.0f);
        // The controls of the second variable follow three ids further on, so 4131 is its slider.
        // Its value was not changed before the copy and stays at the default.
        EXPECT_EQ(Control<QSlider>(d, 4131)->value(), 32);
        widgettest::SaveShot(d, "bank-selector-dialog-tabs.png");
    }, false);
    EXPECT_FALSE(bank->EditParameters());
    EXPECT_TRUE(bank->table == before);
    // The variable added in the dialog is gone too, and with it a second output.
    EXPECT_EQ(bank->OutputCount(), 1);

    // Three banks after an OK; a typed selection, then Cancel: the selection stays, the device
    // is marked changed and reported.
    Drive([&](QDialog* d) {
        Control<QAbstractButton>(d, 1016)->click();
        Control<QAbstractButton>(d, 1016)->click();
    }, true);
    EXPECT_TRUE(bank->EditParameters());
    ASSERT_TRUE(BuildWorld(Area(2, 2), false));
    // The bank has to be built here, or the check for a stale result after Cancel would prove
    // nothing.
    ASSERT_TRUE(world().IsBuilt(bank, 0));
    doc.ClearCalls();
    Drive([&](QDialog* d) {
        auto* typed = Control<QLineEdit>(d, 1022);
        // The field is emptied first and then typed into with key events, so the dialog sees it as
        // the user's input.
        typed->clear();
        QTest::keyClicks(typed, "9");   // beyond the banks: the last one
        // 9 is limited to the three banks, the field is rewritten to 3, and the tab with index 2
        // comes to the front.
        EXPECT_EQ(typed->text(), "3");
        EXPECT_EQ(Control<QTabWidget>(d, 1083)->currentIndex(), 2);
    }, false);
    EXPECT_FALSE(bank->EditParameters());
    // Cancel restores the table but not the selection. As the output now comes from another bank,
    // the old result is stale and one report goes out.
    EXPECT_EQ(bank->GetIntParameter("Current Selection"), 2);
    EXPECT_FALSE(world().IsBuilt(bank, 0));
    int reports = 0;
    for (const std::string& call : doc.Calls()) reports += call.rfind("OnDeviceChanged", 0) == 0;
    EXPECT_EQ(reports, 1);

    // A connected selection port: the typed selection is off.
    auto* src = Add<IntegerSource>(1);
    ASSERT_TRUE(world().Connect(src->Outputs()[0], bank->ParameterPorts()[0], false));
    Drive([&](QDialog* d) {
        EXPECT_FALSE(Control<QLineEdit>(d, 1022)->isEnabled());
        // The dialog still opens on the bank of the stored selection.
        EXPECT_EQ(Control<QTabWidget>(d, 1083)->currentIndex(), 2);
    }, false);
    EXPECT_FALSE(bank->EditParameters());
}

} // namespace
