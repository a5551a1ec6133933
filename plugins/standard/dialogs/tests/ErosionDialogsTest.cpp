// The two erosion dialogs through their devices' EditParameters, driven by control ids.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>

#include "core/GlobalAccess.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/Numbers.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/dialogs/Erosion2Dialog.h"
#include "plugins/standard/dialogs/LegacyErosionDialog.h"
#include "plugins/standard/erosion/Erosion2.h"
#include "plugins/standard/erosion/LegacyErosion.h"

using namespace Tellurix;

namespace {

// Sets the global access for as long as the object lives. The host is a member, so it exists
// before the constructor's body runs and is still there when the destructor clears the pointer.
struct ErosionDialogServices {
    ErosionDialogServices() { SetGlobalAccess(&host); }
    ~ErosionDialogServices() { SetGlobalAccess(nullptr); }
    HostGlobalAccess host;
};

// Hooks both dialogs up to their devices' tags and records what the devices report to the
// document. A test queues its steps with Drive and then calls EditParameters, which reaches the
// dialog through the hook and blocks until the steps click OK or Cancel.
class ErosionDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        widgettest::TestApplication();
        SetUIServices(&ui);
        SetDocument(&doc);
        // The hooks are found by device tag: Erosion2 names its own as a constant, while the older
        // device's is written out here.
        Corvex::SetDialogHook(Erosion2::kTag, &CErosionDlg2::RunHook);
        Corvex::SetDialogHook("EROD", &CErosionDlg::RunHook);
    }
    void TearDown() override {
        // The hooks and the two global pointers are cleared before the members they refer to are
        // destroyed.
        Corvex::SetDialogHook(Erosion2::kTag, nullptr);
        Corvex::SetDialogHook("EROD", nullptr);
        SetDocument(nullptr);
        SetUIServices(nullptr);
    }
    // Runs `drive` on the modal dialog once it shows.
    static void Drive(std::function<void(QDialog*)> drive) {
        // The zero timer cannot fire before an event loop runs, and that is the dialog's own loop
        // inside EditParameters. Drive therefore has to be called first. The steps must close the
        // dialog themselves with button 1 or 2, or the call does not return.
        QTimer::singleShot(0, [drive] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            drive(dialog);
        });
    }
    template <class W>
    static W* Control(QWidget* dialog, int id) {
        // The dialogs name their widgets "id" plus the control number, so 1029 is found as
        // "id1029". A child of another class is not found, even if the number fits.
        W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static void Click(QWidget* dialog, int id) {
        if (auto* b = Control<QAbstractButton>(dialog, id)) b->click();
    }
    // Counts the recorded calls that begin with OnDeviceChanged, since the last ClearCalls.
    size_t Notifications() {
        const auto calls = doc.Calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("OnDeviceChanged", 0) == 0; });
    }

    // Declared first, so the global access is set before the two members below are made and
    // cleared only after they are gone.
    ErosionDialogServices services;
    ScriptedUI ui;
    RecordingDocument doc;
};

// OK keeps the edits and answers true; Cancel after an edit puts the parameters back and
// notifies; Cancel without one leaves them.
TEST_F(ErosionDialogsTest, EditParametersEndsOfBothDialogs) {
    struct Case {
        Device* device;
        int slider;
        const char* parameter;
    };
    Erosion2 fluvial;
    Erosion legacy;
    // Both devices go through the same three runs. Only the slider's number differs, as each
    // dialog has its own id for Hardness.
    for (const Case c : {Case{&fluvial, 1029, "Hardness"}, Case{&legacy, 1025, "Hardness"}}) {
        SCOPED_TRACE(c.device->GetTag());
        // A reference into the device's parameters, so each later check reads the value as it is
        // stored then.
        float& value = c.device->GetFloatParameter(c.parameter);
        const float before = value;

        Drive([c](QDialog* d) {
            Control<QSlider>(d, c.slider)->setValue(6);
            Click(d, 2);
        });
        EXPECT_FALSE(c.device->EditParameters());
        EXPECT_FLOAT_EQ(value, before);
        EXPECT_EQ(Notifications(), 2u);   // the live edit, then the restored snapshot

        doc.ClearCalls();
        // Cancel without an edit has nothing to put back, so there is not a single report.
        Drive([](QDialog* d) { Click(d, 2); });
        EXPECT_FALSE(c.device->EditParameters());
        EXPECT_FLOAT_EQ(value, before);
        EXPECT_EQ(Notifications(), 0u);

        Drive([c](QDialog* d) {
            Control<QSlider>(d, c.slider)->setValue(6);
            Click(d, 1);
        });
        EXPECT_TRUE(c.device->EditParameters());
        EXPECT_NE(value, before);
        // Drops the reports of the OK run, so the next device starts its count at zero.
        doc.ClearCalls();
    }
}

// Drives the dialog by id and checks that each edit reaches the device while the dialog is still
// open. Slider 1025 has a use only in method 1 and is off until that is chosen.
TEST_F(ErosionDialogsTest, FluvialControlsByIdAndStepKeys) {
    Erosion2 device;
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Stochastic Fluvial Erosion Simulation");
        auto* method = Control<QComboBox>(d, 1033);
        EXPECT_EQ(method->itemText(1), "Channeled Erosion");
        EXPECT_FALSE(Control<QSlider>(d, 1025)->isEnabled());
        method->setCurrentIndex(1);
        EXPECT_TRUE(Control<QSlider>(d, 1025)->isEnabled());
        EXPECT_TRUE(Control<QSlider>(d, 1027)->isEnabled());
        EXPECT_EQ(Control<QLineEdit>(d, 1022)->text(), "0.050");   // quantised: 25 / 504

        auto* power = Control<QSlider>(d, 1026);
        EXPECT_EQ(power->value(), 15);
        power->setFocus();
        // The page key and the arrow key both move by one position here: 15, 16, 17.
        QTest::keyClick(power, Qt::Key_PageUp);
        EXPECT_EQ(power->value(), 16);
        QTest::keyClick(power, Qt::Key_Right);
        EXPECT_EQ(power->value(), 17);
        EXPECT_EQ(Control<QLineEdit>(d, 1023)->text().toStdString(),
                  std::string(Tellurix::Numbers::Format("%1.3f", device.GetFloatParameter("Multiscale Bias"))));

        Click(d, 1064);
        EXPECT_TRUE(Control<QCheckBox>(d, 1064)->isChecked());
        // This button sets a new seed, which cannot be foretold. The test therefore checks only
        // its upper limit and that field 1006 shows the stored number.
        Click(d, 1007);
        const int seed = device.GetIntParameter("Seed");
        EXPECT_LE(seed, 32767);
        EXPECT_EQ(Control<QLineEdit>(d, 1006)->text().toInt(), seed);
        auto* seedEdit = Control<QLineEdit>(d, 1006);
        widgettest::TypeInto(seedEdit, "4242");
        EXPECT_EQ(device.GetIntParameter("Seed"), 4242);
        Control<QSlider>(d, 1027)->setValue(3);
        EXPECT_EQ(Control<QLineEdit>(d, 1028)->text(), "15% Post");
        widgettest::SaveShot(d, "erosion2-dialog.png");
        Click(d, 1);
    });
    EXPECT_TRUE(device.EditParameters());
    EXPECT_EQ(device.GetIntParameter("Method"), 1);
    EXPECT_TRUE(device.GetBoolParameter("Multiscale Enable"));
    EXPECT_EQ(device.GetIntParameter("Seed"), 4242);
    // Counts the method, two power keys, the check box, the seed button, the typed seed and the
    // last slider: seven. It is a lower bound because typing four digits may report more than
    // once.
    EXPECT_GE(Notifications(), 7u);
}

// The older dialog differs in its steps: a page key moves the amount by ten, from 100% to 90%, and
// the strength slider stores hundredths, so 50 becomes 0.5.
TEST_F(ErosionDialogsTest, LegacyControlsByIdAndStepKeys) {
    Erosion device;
    Drive([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Monte-Carlo Water Erosion");
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), "100%");
        EXPECT_EQ(Control<QLineEdit>(d, 1026)->text(), "100.0%");
        auto* spin = Control<QSpinBox>(d, 1034);
        EXPECT_EQ(spin->maximum(), 5);
        EXPECT_NE(Control<QLineEdit>(d, 1022), nullptr);
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_Up);
        EXPECT_EQ(device.GetIntParameter("River Iterations"), 2);
        // Button 1014 selects method 1 and button 1017 filter type 2, as checked after OK.
        Click(d, 1014);
        Click(d, 1017);
        auto* amount = Control<QSlider>(d, 1023);
        amount->setFocus();
        QTest::keyClick(amount, Qt::Key_PageDown);
        EXPECT_EQ(Control<QLineEdit>(d, 1021)->text(), "90%");
        Control<QSlider>(d, 1024)->setValue(50);
        widgettest::SaveShot(d, "legacy-erosion-dialog.png");
        Click(d, 1);
    });
    EXPECT_TRUE(device.EditParameters());
    EXPECT_EQ(device.GetIntParameter("Method"), 1);
    EXPECT_EQ(device.GetIntParameter("Filter Type"), 2);
    EXPECT_EQ(device.GetIntParameter("Amount"), 90);
    EXPECT_FLOAT_EQ(device.GetFloatParameter("River Strength"), 0.5f);
    // One report for each edit: the spin box, the two buttons, the amount and the strength.
    EXPECT_EQ(Notifications(), 5u);
}

} // namespace
