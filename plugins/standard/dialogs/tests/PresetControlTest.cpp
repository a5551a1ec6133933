// The preset control inside a dialog, driven by its control ids, with scripted boxes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "core/GlobalAccess.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/tests/ScratchFolder.h"
#include "gui/TypedEdit.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "plugins/standard/dialogs/PresetControl.h"

using namespace Tellurix;

namespace {

namespace fs = std::filesystem;

// Tests the preset control on a device with a single float parameter, so that a saved or loaded
// preset shows up as one number. The fixture points the presets folder at a scratch directory and
// scripts the message boxes, and the tests then press the control's own buttons. Saving writes the
// device under a folder named by its tag, and selecting an entry reads it back into the same
// device. A test sets up the control in the order device, window, refresh, because the list
// depends on the device's tag.
void DestroyPresetControlDevice(Device* d) { delete d; }

class PresetControlDevice : public Device {
public:
    PresetControlDevice() {
        SetIdentity("PCTL", nullptr, &DestroyPresetControlDevice);
        AddParameter(Parameter::Float("Height", 0.5f, 0.0f, 1.0f));
    }
    // Reads in the order Save writes: the tag first, then the base data. A wrong tag stops the
    // load before any parameter is touched.
    bool Load(BinaryReader& in) override { return in.ExpectTag(GetTag()) && LoadBase(in); }
    bool Save(BinaryWriter& out) override {
        out.WriteTag(GetTag());
        return SaveBase(out);
    }
    const char* GetDescription() const override { return "preset control"; }
    const char* GetTypeName() const override { return "Preset Control Device"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
    // Returns a reference into the parameter list, so a test can change the value directly,
    // without the control taking part.
    float& Height() { return parameters.Find("Height")->value.f; }
};

// Registers the host for its own lifetime. The destructor body runs before the member is
// destroyed, so the global pointer is cleared while the host still exists.
struct PresetControlServices {
    PresetControlServices() { SetGlobalAccess(&host); }
    ~PresetControlServices() { SetGlobalAccess(nullptr); }
    HostGlobalAccess host;
};

class PresetControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        widgettest::TestApplication();
        SetUIServices(&ui);
        ASSERT_TRUE(services.host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, root.string()));
    }
    void TearDown() override {
        SetUIServices(nullptr);
    }
    template <class W>
    W* Child(QWidget* parent, int id) {
        W* w = parent->findChild<W*>(QString("id%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    // Declaration order matters: the services come first, so global access is set before the
    // device is built and cleared after it is gone, and root reads scratch, which must precede it.
    PresetControlServices services;
    ScriptedUI ui;
    coretest::ScratchFolder scratch{"tx_presetcontrol"};
    const fs::path root = scratch.Dir();
    PresetControlDevice device;
};

TEST_F(PresetControlTest, SaveSelectAndDeleteInADialog) {
    // As an owner dialog sets it up: device, window, refresh, callback.
    QDialog dialog;
    dialog.setWindowTitle("Owner");
    dialog.resize(400, 120);
    auto* control = new CPresetControl;
    control->SetDevice(&device);
    control->Create(&dialog, QRect(10, 0, 385, 52));
    control->Refresh();
    int callbacks = 0;
    // Attached after the first Refresh, so the counter covers only what the test does from here
    // on.
    control->SetChangeCallback([&] { ++callbacks; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(control->objectName(), "id1235");
    EXPECT_EQ(control->windowTitle(), "Preset Window");
    auto* combo = Child<QComboBox>(&dialog, 1040);
    auto* save = Child<QPushButton>(&dialog, 1041);
    auto* del = Child<QPushButton>(&dialog, 1042);
    auto* group = control->findChild<QGroupBox*>();
    ASSERT_TRUE(combo && save && del && group);
    EXPECT_EQ(group->title(), "Presets... 0 saved presets available");
    // The starting settings take entry 0 and are not counted in the title: one entry, zero saved
    // presets.
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), "(Starting Settings)");
    // The buttons keep their distance from the right edge.
    EXPECT_EQ(save->geometry(), QRect(385 - 86, 16, 36, 20));
    // With a width of 385, Save spans 299 to 335 and Delete 339 to 375, which leaves a gap of 4
    // and a margin of 10.
    EXPECT_EQ(del->geometry(), QRect(385 - 46, 16, 36, 20));

    // Save under a typed name: listed, and the selection is back on the starting settings.
    device.Height() = 0.25f;
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "Quarter");
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(fs::exists(root / "PCTL" / "Quarter.pre"));
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "Quarter");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(group->title(), "Presets... 1 saved presets available");
    // Saving under a new name asks nothing.
    EXPECT_TRUE(ui.boxTexts.empty());

    // Selecting the preset loads it and calls back; so does the starting settings entry.
    device.Height() = 0.9f;
    combo->setFocus();
    // A key press counts as a user's choice in Qt, so it sends the signal that setCurrentIndex
    // would not.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(device.Height(), 0.25f);
    EXPECT_EQ(callbacks, 1);
    // Moved away from 0.25 again, so that the value below can only come from a fresh load.
    device.Height() = 0.9f;
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(device.Height(), 0.25f);   // the snapshot of the refresh after the save
    EXPECT_EQ(callbacks, 2);

    // Typed text cannot be deleted; No keeps the preset; Yes deletes it.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "Unsaved");
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Deletion Error|This preset cannot be deleted, because it has not yet been saved.");
    QTest::keyClick(combo, Qt::Key_Down);   // back onto a list entry
    ASSERT_EQ(combo->currentText(), "Quarter");
    ui.boxAnswers = {TX_IDNO};
    // The second box. No leaves both the file and the list entry, so the same preset is still
    // selected for the next attempt.
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_TRUE(fs::exists(root / "PCTL" / "Quarter.pre"));
    EXPECT_EQ(combo->count(), 2);
    widgettest::SaveShot(&dialog, "preset-control.png");
    ui.boxAnswers = {TX_IDYES};
    QTest::mouseClick(del, Qt::LeftButton);
    // One refusal and two confirmations, so index 2 is the box answered with Yes.
    ASSERT_EQ(ui.boxTexts.size(), 3u);
    EXPECT_EQ(ui.boxTexts[2], "Deletion Confirmation|Are you SURE you want to delete the preset: Quarter");
    EXPECT_FALSE(fs::exists(root / "PCTL" / "Quarter.pre"));
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(group->title(), "Presets... 0 saved presets available");
}

TEST_F(PresetControlTest, FolderThatCannotBeMadeDisablesTheControls) {
    // An ordinary file stands where the presets folder should be, so no subfolder for the device
    // can be created below it.
    std::ofstream(root / "file") << "x";
    ASSERT_TRUE(services.host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, (root / "file").string()));
    QDialog dialog;
    auto* control = new CPresetControl;
    control->SetDevice(&device);
    control->Create(&dialog, QRect(0, 0, 300, 52));
    control->Refresh();
    for (int id : {1040, 1041, 1042}) {
        // Child has already recorded a missing control; the test only avoids using the null.
        if (QWidget* w = Child<QWidget>(&dialog, id)) {
            EXPECT_FALSE(w->isEnabled()) << id;
        }
    }
}

} // namespace

// The owner dialog's value box, typed into and not yet left when Save is pressed: the preset
// holds the typed value, as the box shows it.
TEST_F(PresetControlTest, SaveTakesAValueTypedInTheDialogAndNotYetLeft) {
    QDialog dialog;
    dialog.resize(400, 120);
    auto* control = new CPresetControl;
    control->SetDevice(&device);
    control->Create(&dialog, QRect(10, 0, 385, 52));
    control->Refresh();
    auto* box = new QLineEdit(&dialog);
    box->setGeometry(10, 60, 100, 24);
    // Stands in for an owner dialog's own handler: the typed text reaches the device only when
    // this callback runs.
    OnTyped(box, &dialog, [&] { device.Height() = box->text().toFloat(); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    box->setFocus();
    QTest::keyClicks(box, "0.75");
    auto* combo = Child<QComboBox>(&dialog, 1040);
    combo->lineEdit()->setText("Typed");
    // Neither setText nor click() takes the focus from the box, so the edit is still pending here
    // and the save itself has to bring it in.
    Child<QPushButton>(&dialog, 1041)->click();
    EXPECT_EQ(device.Height(), 0.75f);
    ASSERT_TRUE(fs::exists(root / "PCTL" / "Typed.pre"));
    // A different value, so that 0.75 afterwards proves the file was read. Like 0.25, it is exact
    // in binary, which allows a plain equality check.
    device.Height() = 0.1f;
    combo->setCurrentIndex(combo->findText("Typed"));
    // Called directly, because a change of index made by code does not count as a user's choice.
    control->OnSelChange(combo->currentIndex());
    EXPECT_EQ(device.Height(), 0.75f) << "the preset holds the typed value";
}
