// The generic parameter dialog opened through Device::EditParameters, driven by control ids.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "desktop/QtUIServices.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/loader/DeviceCatalogue.h"
#include "app/tests/AppTestSupport.h"
#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroDev.h"
#include "buildengine/macro/MacroHooks.h"
#include "core/HeadlessDocument.h"
#include "core/io/BinaryStream.h"
#include "gui/ExternalOpener.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// Drives the generic parameter dialog through a sample device with one parameter of each kind, and
// through real devices and a macro made by tag. Each test first queues a callback, then calls
// EditParameters, which blocks in the dialog's own event loop; the callback runs there, finds
// controls by object name, edits them and closes the dialog. The test then reads the device, the
// recorded document calls and the pages the opener was given. Queueing has to come before
// EditParameters, and the callback has to end the dialog, or the call does not return. This
// counter is reset by the test that reads it.
int gGenericDlgGuiPresses = 0;
void PressGenericDlgGuiButton(Device*) { ++gGenericDlgGuiPresses; }
// Frees with delete, so it suits a device made with new. The fixture holds its sample as a plain
// member, which must not be passed here.
void DestroyGenericDlgGuiDevice(Device* d) { delete d; }

// One parameter of each type.
class GenericDlgGuiDevice : public Device {
public:
    // The order of these calls fixes the control ids the tests use. Row n, counted from 0, starts
    // at 4127 + 3n with its label, then its control, then its value box if it has one. Amount is
    // row 1, so its slider is 4131 and its box 4132; Seed is row 8, so its box is 4153. A
    // parameter put in anywhere but at the end shifts the ids after it.
    GenericDlgGuiDevice() {
        SetIdentity("GDGU", nullptr, &DestroyGenericDlgGuiDevice);
        SetName("Sample");
        AddParameter(Parameter::Integer("Count", 10, 0, 100, "how many"));
        AddParameter(Parameter::Float("Amount", 0.5f, 0.0f, 1.0f));
        AddParameter(Parameter::Boolean("Flag", false));
        AddParameter(Parameter::Button("Press", &PressGenericDlgGuiButton));
        AddParameter(Parameter::Choice("Mode", 0, {"one", "two", "three"}));
        AddParameter(Parameter::Text("Note", "first"));
        AddParameter(Parameter::Color("Tint", 0x3366CC));
        AddParameter(Parameter::Float("Size", 1.0f, 1.0f, 65536.0f));
        AddParameter(Parameter::Integer("Seed", 64, -100000000, 100000000));
    }
    // Reads in the order Save writes: the tag first, then the base data. A wrong tag stops the
    // load before LoadBase runs.
    bool Load(BinaryReader& in) override { return in.ExpectTag(GetTag()) && LoadBase(in); }
    bool Save(BinaryWriter& out) override {
        out.WriteTag(GetTag());
        return SaveBase(out);
    }
    const char* GetDescription() const override { return "generic dialog sample"; }
    const char* GetTypeName() const override { return "Sample"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool HasCoordinateInput() const override { return true; }
    bool Activate(BuildContext&) override { return true; }
    // The name has to be one the constructor added, because the result of Find is dereferenced at
    // once.
    Parameter& P(const char* name) { return *parameters.Find(name); }
};

// Runs `drive` on the dialog once it is up.
void DriveGenericDlg(std::function<void(QDialog*)> drive) {
    // The zero timer fires once an event loop runs, which here is the dialog's own. By then this
    // function has returned, so the callback is captured by value. A failed ASSERT in it leaves
    // just the lambda, not the test.
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(dialog);
    });
}

// Looks through all descendants for the object name "id" plus the number, such as id4128, and for
// type W as well. A control of another type therefore fails the expectation and comes back as
// null.
template <class W>
W* GenericDlgControl(QWidget* dialog, int id) {
    W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Renders the widget into a PNG in the screens folder beside the binaries' folder. Nothing is
// compared; the picture is for looking at, and just a failed save counts against the test.
void SaveGenericDlgShot(QWidget* dialog, const char* name) {
    const fs::path shots = fs::path(TX_BIN_DIR) / ".." / "screens";
    fs::create_directories(shots);
    EXPECT_TRUE(dialog->grab().save(QString::fromStdString((shots / name).string()), "PNG"));
}

// Sets the global access for as long as it lives. It is a member rather than a line in SetUp
// because the fixture's device is built before SetUp runs.
struct GenericDlgEarlyServices {
    explicit GenericDlgEarlyServices(GlobalAccess* access) { SetGlobalAccess(access); }
    ~GenericDlgEarlyServices() { SetGlobalAccess(nullptr); }
};

// Member order matters here. Members are built from top to bottom and destroyed in reverse, so the
// global access is set before the device is constructed and cleared after the device is gone.
class GenericDlgTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        // Comes first because Qt allows no widget before an application object exists.
        desktoptest::TestApplication();
        AppFixture::SetUp();
        // Set after the base SetUp, so that the recorder, the Qt dialogs and the recording opener
        // are the ones in force while the test runs.
        SetDocument(&recorder);
        SetUIServices(&qtUI);
        SetExternalOpener(&opener);
        // Presets go into the test's scratch folder, so the saved count starts at 0 and no test
        // finds another's presets.
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, scratch.path + "presets/");
    }
    void TearDown() override {
        SetExternalOpener(nullptr);
        AppFixture::TearDown();
        // The device member is destroyed after TearDown has ended, so the host is made the global
        // access again for that time; the early member clears it last.
        SetGlobalAccess(&host);
    }
    int Changes() {
        int n = 0;
        // rfind with position 0 matches at the start of the string alone, so this adds 1 for each
        // call that begins with the name, whatever arguments follow.
        for (const std::string& c : recorder.Calls()) n += c.rfind("OnDeviceChanged", 0) == 0;
        return n;
    }

    // Has to stay above the device, whose constructor runs with this access already set.
    GenericDlgEarlyServices early{&host};
    RecordingDocument recorder;
    QtUIServices qtUI;
    desktoptest::RecordingOpener opener;
    GenericDlgGuiDevice device;
};

// Goes through the rows from top to bottom and checks the device while the dialog is still open,
// which shows that edits reach it before OK. The first run ends with Cancel, the second with OK.
TEST_F(GenericDlgTest, EditsAreLiveAndCancelPutsThemBack) {
    gGenericDlgGuiPresses = 0;
    DriveGenericDlg([this](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Sample Properties");
        EXPECT_EQ(GenericDlgControl<QLabel>(d, 4127)->text(), "Count");
        EXPECT_EQ(GenericDlgControl<QLabel>(d, 4127)->toolTip(), "how many");
        EXPECT_EQ(GenericDlgControl<QComboBox>(d, 1014)->itemText(0), "(Starting Settings)");
        EXPECT_EQ(GenericDlgControl<QWidget>(d, 1025)->property("title").toString(),
                  "Presets... 0 saved presets available");
        EXPECT_EQ(GenericDlgControl<QWidget>(d, 1015)->toolTip(), "World");
        EXPECT_FALSE(GenericDlgControl<QWidget>(d, 1015)->isEnabled());

        // Integer slider: one key step is one step; the value box follows.
        auto* count = GenericDlgControl<QSlider>(d, 4128);
        QTest::keyClick(count, Qt::Key_Right);
        EXPECT_EQ(device.P("Count").value.i, 11);
        EXPECT_EQ(GenericDlgControl<QLineEdit>(d, 4129)->text(), "11");
        // A typed value outside the range is refused with a box when the box is left, and the
        // box shows the value again; one inside it is taken.
        auto* countBox = GenericDlgControl<QLineEdit>(d, 4129);
        EXPECT_EQ(widgettest::TypeIntoAnswering(countBox, "250"), "Please enter an integer between 0 and 100.");
        EXPECT_EQ(device.P("Count").value.i, 11);
        EXPECT_EQ(countBox->text(), "11");
        widgettest::TypeInto(countBox, "100");
        EXPECT_EQ(device.P("Count").value.i, 100);
        EXPECT_EQ(countBox->text(), "100");
        // Float slider over 0..64.
        auto* amount = GenericDlgControl<QSlider>(d, 4131);
        EXPECT_EQ(amount->maximum(), 64);
        EXPECT_EQ(amount->value(), 32);
        QTest::keyClick(amount, Qt::Key_Left);
        // The slider has 64 steps over 0 to 1, so 0.5 stands at 32 and one step left gives 31/64 =
        // 0.484375, which the box shows with five decimals as 0.48438.
        EXPECT_FLOAT_EQ(device.P("Amount").value.f, 31.0f / 64.0f);
        EXPECT_EQ(GenericDlgControl<QLineEdit>(d, 4132)->text(), "0.48438");
        // Check box, button (its label emptied), choice, text.
        GenericDlgControl<QCheckBox>(d, 4134)->click();
        EXPECT_EQ(device.P("Flag").value.b, 1);
        EXPECT_TRUE(GenericDlgControl<QLabel>(d, 4136)->text().isEmpty());
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 4137), Qt::LeftButton);
        EXPECT_EQ(gGenericDlgGuiPresses, 1);
        auto* mode = GenericDlgControl<QComboBox>(d, 4140);
        QTest::keyClick(mode, Qt::Key_Down);
        EXPECT_EQ(device.P("Mode").value.i, 1);
        auto* note = GenericDlgControl<QLineEdit>(d, 4143);
        EXPECT_EQ(note->text(), "first");
        widgettest::TypeInto(note, "second");
        EXPECT_STREQ(device.P("Note").GetText(), "second");
        EXPECT_NE(GenericDlgControl<QWidget>(d, 4146), nullptr);   // the colour swatch
        SaveGenericDlgShot(d, "generic-dialog-sample.png");
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 2), Qt::LeftButton);
    });
    EXPECT_FALSE(device.EditParameters());
    // Six values were changed: Count to 11 and then to 100, Amount, Flag, Mode and Note. The
    // refused 250 is not among them, and further notices are allowed.
    EXPECT_GE(Changes(), 6);
    // Cancel after edits: the parameter list as it was.
    EXPECT_EQ(device.P("Count").value.i, 10);
    EXPECT_FLOAT_EQ(device.P("Amount").value.f, 0.5f);
    EXPECT_EQ(device.P("Flag").value.b, 0);
    EXPECT_STREQ(device.P("Note").GetText(), "first");

    // OK after a move keeps it.
    DriveGenericDlg([](QDialog* d) {
        QTest::keyClick(GenericDlgControl<QSlider>(d, 4128), Qt::Key_Right);
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 1), Qt::LeftButton);
    });
    EXPECT_TRUE(device.EditParameters());
    EXPECT_EQ(device.P("Count").value.i, 11);
}

// Save takes what the boxes show, typed and not yet left; the preset gives it back after a
// Cancel.
TEST_F(GenericDlgTest, APresetSavedTakesTheValuesTypedAndNotYetLeft) {
    DriveGenericDlg([](QDialog* d) {
        for (auto [id, text] : {std::pair{4129, "42"}, std::pair{4143, "typed"}}) {
            auto* box = GenericDlgControl<QLineEdit>(d, id);
            // Selecting all first makes the typed keys replace the old text. No Enter is sent, so
            // the Note box still holds the focus when Save is clicked.
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, text);
        }
        GenericDlgControl<QComboBox>(d, 1014)->lineEdit()->setText("Typed");
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 1012), Qt::LeftButton);
        // Cancel brings Count back to 10, so the 42 found after the second run can come from
        // nowhere but the preset.
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 2), Qt::LeftButton);
    });
    EXPECT_FALSE(device.EditParameters());
    ASSERT_EQ(device.P("Count").value.i, 10);
    DriveGenericDlg([](QDialog* d) {
        auto* presets = GenericDlgControl<QComboBox>(d, 1014);
        const int row = presets->findText("Typed");
        ASSERT_GE(row, 0) << "the preset was saved";
        presets->setCurrentIndex(row);
        // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user,
        // so the test sends it itself.
        emit presets->activated(row);
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 1), Qt::LeftButton);
    });
    EXPECT_TRUE(device.EditParameters());
    EXPECT_EQ(device.P("Count").value.i, 42);
    EXPECT_STREQ(device.P("Note").GetText(), "typed");
}

TEST_F(GenericDlgTest, HelpOpensTheTagPageAndSetShowsTheDeviceInTheLayout) {
    // A program folder of the test's own with a single help page named after the sample's tag, so
    // the expected path does not depend on the real help files.
    const fs::path program = fs::path(scratch.path) / "program";
    fs::create_directories(program / "help");
    std::ofstream(program / "help" / "GDGU.html") << "<html></html>";
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Program, program.string());
    DriveGenericDlg([](QDialog* d) {
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 4126), Qt::LeftButton);
        EXPECT_TRUE(d->isVisible());   // Help leaves the dialog open
        EXPECT_FALSE(d->findChild<QWidget*>("id4125"));
        // No OK or Cancel follows: this click has to end the dialog itself for EditParameters to
        // return.
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 1017), Qt::LeftButton);
    });
    // Drops earlier calls, so a ShowDeviceInLayout found below belongs to this run.
    recorder.ClearCalls();
    device.EditParameters();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(fs::path(opener.opened[0]), program / "help" / "GDGU.html");
    bool shown = false;
    for (const std::string& c : recorder.Calls()) shown |= c.rfind("ShowDeviceInLayout", 0) == 0;
    EXPECT_TRUE(shown);
}

TEST_F(GenericDlgTest, ThermalWeatheringAndAMacro) {
    Device* thermal = Make("EWTH");
    ASSERT_NE(thermal, nullptr);
    DriveGenericDlg([](QDialog* d) {
        EXPECT_EQ(d->objectName(), "id104");
        EXPECT_NE(d->findChild<QSlider*>("id4128"), nullptr);
        SaveGenericDlgShot(d, "generic-dialog-thermal-weathering.png");
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 2), Qt::LeftButton);
    });
    thermal->EditParameters();
    // Devices made by tag belong to the test and are freed through their own destroy function, not
    // with delete.
    thermal->identity.destroy(thermal);

    auto* macro = dynamic_cast<MacroDev*>(Make("MACR"));
    ASSERT_NE(macro, nullptr);
    macro->SetName("Ridge Maker");
    // Gives the macro two rows of its own, so that its dialog has parameters to show.
    macro->GetParametersDevice()->ApplyParameterRows(
        {MacroParameterRow{Parameter::Float("Height", 0.5f, 0.0f, 1.0f), MACRO_ROW_NEW},
         MacroParameterRow{Parameter::Integer("Ridges", 4, 1, 12), MACRO_ROW_NEW}});
    ASSERT_TRUE(macro->AddPreset("low"));
    DriveGenericDlg([](QDialog* d) {
        auto* enter = GenericDlgControl<QWidget>(d, 4125);
        auto* ok = GenericDlgControl<QWidget>(d, 1);
        ASSERT_TRUE(enter && ok);
        // Both positions are mapped into the dialog's coordinates, since the buttons may have
        // different parents. The button with id 4125, absent for the sample device, has to stand
        // left of OK.
        EXPECT_LT(enter->mapTo(d, QPoint(0, 0)).x(), ok->mapTo(d, QPoint(0, 0)).x());
        auto* presets = GenericDlgControl<QComboBox>(d, 1014);
        // The macro's list holds just its own preset, without the "(Starting Settings)" entry the
        // sample device gets.
        ASSERT_EQ(presets->count(), 1);
        EXPECT_EQ(presets->itemText(0), "low");
        SaveGenericDlgShot(d, "generic-dialog-macro.png");
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 2), Qt::LeftButton);
    });
    macro->EditParameters();
    macro->identity.destroy(macro);
}

TEST_F(GenericDlgTest, ValueBoxesShowTheWidestValueOfTheRangeWhole) {
    // Set before the dialog opens, so the boxes start with the longest texts: the upper end for
    // Size, and the lower end for Seed, whose minus sign makes it longer than the upper one.
    device.P("Size").value.f = 65536.0f;
    device.P("Seed").value.i = -100000000;
    DriveGenericDlg([](QDialog* d) {
        for (auto [id, text] : {std::pair{4150, "65536.00000"}, std::pair{4153, "-100000000"}}) {
            auto* box = GenericDlgControl<QLineEdit>(d, id);
            EXPECT_EQ(box->text(), text);
            // The room for text inside the frame and QLineEdit's own margin of 2 on each side.
            const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
            const int room = box->contentsRect().width() - 2 * frame - 4;
            EXPECT_GE(room, box->fontMetrics().horizontalAdvance(box->text())) << id;
        }
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 2), Qt::LeftButton);
    });
    device.EditParameters();
}

// Opens each loaded type's dialog, presses Help where there is one, and collects the tags whose
// page is wrong, so that one run names them all.
TEST_F(GenericDlgTest, EveryDeviceWhoseDialogHasHelpHasItsPage) {
    std::vector<std::string> withHelp, missing;
    for (const LoadedDeviceType& type : catalogue.LoadedTypes()) {
        // The tag may fill all four characters with no terminating zero, so the length is bounded.
        const std::string tag(type.entry.tag, strnlen(type.entry.tag, 4));
        if (tag == "MACR") continue;   // a macro's Help shows the macro's own documentation
        Device* device = Make(tag.c_str());
        if (!device) continue;   // a type the program makes for itself, not by tag
        bool help = false;
        opener.opened.clear();
        {
            QObject driver;   // a dialog that never shows leaves no call pending for the next
            QTimer::singleShot(0, &driver, [&help] {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal) return;
                // Finds the button by its text with the shortcut mark removed, because its id
                // differs between dialogs.
                for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
                    if (b->text().remove('&') == "Help") {
                        help = true;
                        b->click();
                        break;
                    }
                // Asks for the active dialog again, as the click may have changed which one is on
                // top. Rejecting it lets EditParameters return.
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
            });
            device->EditParameters();
        }
        device->identity.destroy(device);
        if (!help) continue;
        withHelp.push_back(tag);
        const fs::path page = fs::path(apptest::BinFolder()) / "help" / (tag + ".html");
        // Exactly one page has to be opened and it has to be the tag's own; none, two or another
        // path all count as missing.
        if (opener.opened.size() != 1 || fs::path(opener.opened[0]) != page) missing.push_back(tag);
    }
    // Keeps the test from passing on an empty catalogue or on dialogs whose Help button was not
    // found.
    EXPECT_GE(withHelp.size(), 56u);   // the two plug-in libraries' devices
    std::string list;
    for (const std::string& t : missing) list += t + " ";
    EXPECT_TRUE(missing.empty()) << "no help page: " << list;
}

TEST_F(GenericDlgTest, NoParametersShowsTheNotice) {
    device.parameters.parameters.clear();
    DriveGenericDlg([](QDialog* d) {
        // The notice takes id 4127, which is the first row's label when there are parameters.
        EXPECT_EQ(GenericDlgControl<QLabel>(d, 4127)->text(), "There are no properties to set for this device");
        for (int id : {1, 2, 4126}) EXPECT_NE(d->findChild<QWidget*>(QStringLiteral("id%1").arg(id)), nullptr);
        auto* ok = GenericDlgControl<QPushButton>(d, 1);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(d->focusWidget(), ok);
        QTest::mouseClick(GenericDlgControl<QAbstractButton>(d, 1), Qt::LeftButton);
    });
    // Closed with OK, yet the result is false, since there was nothing to set.
    EXPECT_FALSE(device.EditParameters());
}

} // namespace
} // namespace Tellurix
