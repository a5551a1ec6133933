// The erosion devices' dialogs of Corvex64 on devices of a world, opened through
// EditParameters as a double-click does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "desktop/tests/DeviceDialogFixture.h"
#include "app/doc/TellurixDoc.h"
#include "app/tests/AppTestSupport.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

using desktoptest::ClickDeviceDialogControl;
using desktoptest::DeviceDialogControl;
using desktoptest::DriveDeviceDialog;

// Opens the dialogs of an "ERD2" and an "EROD" device and checks what OK and Cancel do to the
// device's parameters. BuiltBehindGenerator first gives each test a device that is connected and
// built, so that a later IsBuilt of false shows that OK made the old result stale. EditParameters
// blocks while its modal dialog is open, so the steps to perform in it are handed to
// DriveDeviceDialog beforehand. In these tests EditParameters returns true after an OK with
// changes and false after Cancel.
class ErosionDeviceDialogsTest : public desktoptest::DeviceDialogFixture {
protected:
    // A generator feeding a device of `tag`, built.
    Device* BuiltBehindGenerator(const char* tag, IntPoint at) {
        // The generator stands 200 units to the left: for a device at {200, 0} it is placed at {0,
        // 0}.
        Device* gen = Place("BPRL", {at.x - 200, at.y});
        Device* d = Place(tag, at);
        // Place has already recorded the failure; the null return keeps the lines below from using
        // a missing device, and the callers assert on it.
        if (!gen || !d) return nullptr;
        EXPECT_TRUE(doc->WorldForTest().Connect(gen->outputs[0], d->inputs[0], false));
        doc->BuildWorld(nullptr, false);
        EXPECT_TRUE(doc->WorldForTest().IsBuilt(d, 0)) << tag;
        return d;
    }
};

TEST_F(ErosionDeviceDialogsTest, FluvialChanneledHelpOkAndCancel) {
    Device* erosion = BuiltBehindGenerator("ERD2", {200, 0});
    ASSERT_NE(erosion, nullptr);
    const int depth = erosion->GetParameterList().IndexOf("River Depth");
    // Stops the test here if the parameter has no such name, before its value is compared below.
    ASSERT_GE(depth, 0);

    DriveDeviceDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Stochastic Fluvial Erosion Simulation");
        // The depth slider is disabled until entry 1 of the method list is chosen.
        EXPECT_FALSE(DeviceDialogControl<QSlider>(d, 1025)->isEnabled());
        DeviceDialogControl<QComboBox>(d, 1033)->setCurrentIndex(1);
        EXPECT_TRUE(DeviceDialogControl<QSlider>(d, 1025)->isEnabled());
        EXPECT_TRUE(DeviceDialogControl<QSlider>(d, 1027)->isEnabled());
        DeviceDialogControl<QSlider>(d, 1025)->setValue(40);
        ClickDeviceDialogControl(d, 9);
        desktoptest::SaveShot(d, "erosion2-dialog-world.png");
        ClickDeviceDialogControl(d, 1);
    });
    EXPECT_TRUE(erosion->EditParameters());
    EXPECT_EQ(erosion->GetIntParameter("Method"), 1);
    // Slider position 40 is stored as 40 * 0.125 / 63, about 0.079; by the same formula position
    // 63 would give 0.125.
    EXPECT_FLOAT_EQ(erosion->GetFloatParameter("River Depth"), 40 * 0.125f / 63);
    EXPECT_FALSE(doc->WorldForTest().IsBuilt(erosion, 0));
    // The one recorded page comes from the click on control 9; the file must also exist on disk.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(fs::path(opener.opened[0]).filename(), "ERD2.html");
    EXPECT_EQ(fs::path(opener.opened[0]).parent_path().filename(), "help");
    EXPECT_TRUE(fs::exists(opener.opened[0]));

    // Reopened on the channeled device: the sliders are enabled; Cancel after an edit
    // puts the settings back.
    DriveDeviceDialog([](QDialog* d) {
        EXPECT_TRUE(DeviceDialogControl<QSlider>(d, 1025)->isEnabled());
        DeviceDialogControl<QComboBox>(d, 1033)->setCurrentIndex(0);
        EXPECT_FALSE(DeviceDialogControl<QSlider>(d, 1027)->isEnabled());
        ClickDeviceDialogControl(d, 2);
    });
    EXPECT_FALSE(erosion->EditParameters());
    // The dialog had switched to entry 0 before Cancel, so a 1 here shows that the edit was
    // undone.
    EXPECT_EQ(erosion->GetIntParameter("Method"), 1);
}

TEST_F(ErosionDeviceDialogsTest, LegacyOkAndCancel) {
    Device* erosion = BuiltBehindGenerator("EROD", {200, 0});
    ASSERT_NE(erosion, nullptr);
    DriveDeviceDialog([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Monte-Carlo Water Erosion");
        ClickDeviceDialogControl(d, 1014);
        DeviceDialogControl<QSpinBox>(d, 1034)->setValue(3);
        // Position 5 reads "50%" in the field beside it and is stored as an Amount of 50, which is
        // checked after OK.
        DeviceDialogControl<QSlider>(d, 1023)->setValue(5);
        EXPECT_EQ(DeviceDialogControl<QLineEdit>(d, 1021)->text(), "50%");
        desktoptest::SaveShot(d, "legacy-erosion-dialog-world.png");
        ClickDeviceDialogControl(d, 1);
    });
    EXPECT_TRUE(erosion->EditParameters());
    EXPECT_EQ(erosion->GetIntParameter("Method"), 1);
    EXPECT_EQ(erosion->GetIntParameter("River Iterations"), 3);
    EXPECT_EQ(erosion->GetIntParameter("Amount"), 50);
    EXPECT_FALSE(doc->WorldForTest().IsBuilt(erosion, 0));

    // Clicks another control and cancels: Method must keep the 1 that the OK above stored.
    DriveDeviceDialog([](QDialog* d) {
        ClickDeviceDialogControl(d, 1012);
        ClickDeviceDialogControl(d, 2);
    });
    EXPECT_FALSE(erosion->EditParameters());
    EXPECT_EQ(erosion->GetIntParameter("Method"), 1);
}

} // namespace
} // namespace Tellurix
