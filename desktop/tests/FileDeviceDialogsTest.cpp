// The file devices' dialogs of Corvex64, opened through EditParameters as a user would.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <vector>

#include "desktop/tests/DeviceDialogFixture.h"
#include "app/doc/TellurixDoc.h"
#include "app/tests/AppTestSupport.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/ExternalOpener.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

using desktoptest::ClickDeviceDialogControl;
using desktoptest::DeviceDialogControl;
using desktoptest::DriveDeviceDialog;

// Drives the dialogs of the "OUTP" and "FILI" devices and checks the files they write or read, the
// names and formats they keep, and the messages they raise. Each drive function is queued before
// EditParameters, which blocks until the dialog closes, so every drive has to end in an OK that is
// accepted or in Cancel. Settings are mostly checked by opening the dialog again, because the
// device classes are not visible here. Messages go to the fixture's scripted `ui`, which answers
// them from a list and records their texts.
class FileDeviceDialogsTest : public desktoptest::DeviceDialogFixture {};

// The device classes stay inside the plug-in: the test sees them only as Device and
// through their dialog.
TEST_F(FileDeviceDialogsTest, HeightOutputFormatWriteCancelAndHelp) {
    Device* gen = Place("BPRL", {0, 0});
    Device* out = Place("OUTP", {200, 0});
    ASSERT_TRUE(gen && out);
    ASSERT_TRUE(doc->WorldForTest().Connect(gen->outputs[0], out->inputs[0], false));
    doc->BuildWorld(nullptr, false);
    // The device is built before its dialog opens, since the dialog is later asked to write the
    // height image to disk.
    ASSERT_TRUE(doc->WorldForTest().IsBuilt(out, 0));
    // Has no extension; the steps below add ".ter", ".png" and ".r16" to follow how the dialog
    // changes it with the format.
    const QString stem = QString::fromStdString(scratch.path + "dialog-out");

    // Absolute names, a typed name, PNG, Help, then OK: the name takes ".png".
    DriveDeviceDialog([stem](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Heightfield File Output");
        ClickDeviceDialogControl(d, 1039);
        ClickDeviceDialogControl(d, 1029);
        auto* edit = DeviceDialogControl<QLineEdit>(d, 1011);
        edit->setText(stem + ".ter");
        edit->clearFocus();
        // Choosing PNG again after typing must replace the extension and not append to it:
        // "dialog-out.ter" becomes "dialog-out.png".
        ClickDeviceDialogControl(d, 1029);
        EXPECT_EQ(edit->text().toStdString(), (stem + ".png").toStdString());
        ClickDeviceDialogControl(d, 9);
        desktoptest::SaveShot(d, "height-output-dialog.png");
        ClickDeviceDialogControl(d, 1);
    });
    // False although the dialog was left by OK, as it is after Cancel below, so the return value
    // does not tell the two apart for this device. Whether the settings were kept shows when the
    // dialog is reopened.
    EXPECT_FALSE(out->EditParameters());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(fs::path(opener.opened[0]).filename(), "OUTP.html");

    // Reopened: PNG and the name; write it now, then Cancel.
    DriveDeviceDialog([stem](QDialog* d) {
        EXPECT_TRUE(DeviceDialogControl<QAbstractButton>(d, 1029)->isChecked());
        EXPECT_EQ(DeviceDialogControl<QLineEdit>(d, 1011)->text().toStdString(), (stem + ".png").toStdString());
        // A trip to RAW16 and back must restore the ".png" name, because the write that follows is
        // looked for under that name.
        ClickDeviceDialogControl(d, 1032);   // RAW16
        ClickDeviceDialogControl(d, 1029);   // back to PNG
        ClickDeviceDialogControl(d, 1025);
        ClickDeviceDialogControl(d, 2);
    });
    EXPECT_FALSE(out->EditParameters());
    // Loading the file back proves that the write happened despite the Cancel after it; a missing
    // or unreadable file would give a null image.
    QImage written(stem + ".png");
    ASSERT_FALSE(written.isNull());
    EXPECT_GT(written.width(), 1);
    EXPECT_EQ(written.width(), written.height());

    // Write, then Cancel after choosing RAW16: the written format and name stay.
    DriveDeviceDialog([](QDialog* d) {
        ClickDeviceDialogControl(d, 1032);
        // Writing makes the chosen format and name permanent, so the Cancel on the next line no
        // longer takes them back.
        ClickDeviceDialogControl(d, 1025);
        ClickDeviceDialogControl(d, 2);
    });
    EXPECT_FALSE(out->EditParameters());
    EXPECT_TRUE(fs::exists((stem + ".r16").toStdString()));
    // Opened once more only to read the settings: RAW16 and the ".r16" name must have outlived the
    // Cancel.
    DriveDeviceDialog([stem](QDialog* d) {
        EXPECT_TRUE(DeviceDialogControl<QAbstractButton>(d, 1032)->isChecked());
        EXPECT_EQ(DeviceDialogControl<QLineEdit>(d, 1011)->text().toStdString(), (stem + ".r16").toStdString());
        ClickDeviceDialogControl(d, 2);
    });
    EXPECT_FALSE(out->EditParameters());
}

TEST_F(FileDeviceDialogsTest, HeightOutputRefusesANameTooLongForItsField) {
    Device* out = Place("OUTP", {0, 0});
    ASSERT_NE(out, nullptr);
    // 2048 characters with the leading slash, which is already too long to be accepted.
    const QString longName = "/" + QString(2047, 'n');
    DriveDeviceDialog([longName](QDialog* d) {
        ClickDeviceDialogControl(d, 1035);   // PGM
        // A short name is stored first, so that the last dialog can show that neither refused name
        // replaced it.
        DeviceDialogControl<QLineEdit>(d, 1011)->setText("kept.pgm");
        ClickDeviceDialogControl(d, 1);
    });
    EXPECT_FALSE(out->EditParameters());
    DriveDeviceDialog([longName](QDialog* d) {
        DeviceDialogControl<QLineEdit>(d, 1011)->setText(longName);
        ClickDeviceDialogControl(d, 1);   // refused: the dialog stays open
        // A refused OK leaves the dialog open, so the same drive function can go on to the next
        // name.
        EXPECT_TRUE(d->isVisible());
        DeviceDialogControl<QLineEdit>(d, 1011)->setText(QString(2046, 'k') + ".pgm");
        ClickDeviceDialogControl(d, 1);   // 2050 bytes with the extension: refused as well
        EXPECT_TRUE(d->isVisible());
        // Both names were refused, so Cancel is needed to close the dialog and let EditParameters
        // return.
        ClickDeviceDialogControl(d, 2);
    });
    EXPECT_FALSE(out->EditParameters());
    DriveDeviceDialog([](QDialog* d) {
        EXPECT_EQ(DeviceDialogControl<QLineEdit>(d, 1011)->text().toStdString(), "kept.pgm");
        ClickDeviceDialogControl(d, 2);
    });
    EXPECT_FALSE(out->EditParameters());
    // Asserted first because back() on an empty list is undefined.
    ASSERT_FALSE(ui.boxTexts.empty());
    EXPECT_NE(ui.boxTexts.back().find("too long"), std::string::npos);
}

TEST_F(FileDeviceDialogsTest, FileInputLoadsAPngAndCreatesAnExtentFromIt) {
    const QString png = QString::fromStdString(scratch.path + "ridge.png");
    QImage image(200, 100, QImage::Format_Grayscale8);
    // Each pixel's gray is its column, 0 to 199, which fits in the 8 bits of the format.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) image.setPixel(x, y, qRgb(x, x, x));
    ASSERT_TRUE(image.save(png, "PNG"));
    Device* in = Place("FILI", {0, 0});
    ASSERT_NE(in, nullptr);
    doc->SetSelectedDevice(in);
    // The preview rebuild at a change runs at once, reading the file.
    doc->window.previewsEnabled = true;
    doc->GetPreviewEngine()->asynchronous = false;

    // Answers are used in the order the boxes appear: OK for the message that no file is loaded,
    // then Yes for the question about a new Render Extent.
    ui.boxAnswers = {TX_IDOK, TX_IDYES};
    DriveDeviceDialog([png, this](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "File Input");
        EXPECT_EQ(DeviceDialogControl<QLabel>(d, 1073)->text(), "");
        ClickDeviceDialogControl(d, 1020);   // no file yet: only the message
        ClickDeviceDialogControl(d, 1039);   // absolute names
        // The click on 1016 blocks while the file chooser is open, so its answer is queued first
        // and runs in the chooser's own event loop.
        QTimer::singleShot(0, [png] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Inside a lambda this leaves only the lambda, not the test.
            ASSERT_NE(chooser, nullptr);
            chooser->selectFile(png);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object system.
            QMetaObject::invokeMethod(chooser, "accept");
        });
        ClickDeviceDialogControl(d, 1016);
        EXPECT_EQ(DeviceDialogControl<QLineEdit>(d, 1011)->text(), png);
        EXPECT_EQ(DeviceDialogControl<QLabel>(d, 1073)->text().toStdString(), "Original size: 200 by 100");

        // Quick Scaling with the aspect kept (the default), then typed Widths.
        EXPECT_TRUE(DeviceDialogControl<QCheckBox>(d, 1063)->isChecked());
        // The image is 200 by 100, so with the aspect kept the height is half the width: position
        // 30 gives 2 by 1.
        DeviceDialogControl<QSlider>(d, 1024)->setValue(30);
        auto* width = DeviceDialogControl<QLineEdit>(d, 1021);
        auto* height = DeviceDialogControl<QLineEdit>(d, 1026);
        EXPECT_FLOAT_EQ(width->text().toFloat(), 2.0f);
        EXPECT_FLOAT_EQ(height->text().toFloat(), 1.0f);
        // Typing a width updates both the height and the slider: 4 gives a height of 2 and moves
        // the slider from 30 to 36.
        widgettest::TypeInto(width, "4");
        EXPECT_FLOAT_EQ(height->text().toFloat(), 2.0f);
        EXPECT_EQ(DeviceDialogControl<QSlider>(d, 1024)->value(), 36);
        // A width of zero is raised to 0.05 and the slider goes to 1.
        widgettest::TypeInto(width, "0");
        EXPECT_FLOAT_EQ(width->text().toFloat(), 0.05f);
        EXPECT_EQ(DeviceDialogControl<QSlider>(d, 1024)->value(), 1);
        widgettest::TypeInto(width, "1");
        // One spin step up moves the origin back by an eighth.
        auto* x = DeviceDialogControl<QLineEdit>(d, 1022);
        // Read before the step, so the check depends on the change and not on where the device
        // starts.
        const float x0 = x->text().toFloat();
        DeviceDialogControl<QSpinBox>(d, 1034)->stepUp();
        EXPECT_FLOAT_EQ(x->text().toFloat(), x0 - 0.125f);
        // The same button as at the start, but now a file is loaded, so it asks about the extent
        // and gets the Yes.
        ClickDeviceDialogControl(d, 1020);
        // Help has the id 3 in this dialog, where the output dialog uses 9.
        ClickDeviceDialogControl(d, 3);
        desktoptest::SaveShot(d, "file-input-dialog.png");
        ClickDeviceDialogControl(d, 1);
    });
    EXPECT_TRUE(in->EditParameters());
    // Exactly two boxes: loading the file and editing the sizes must not have raised one of their
    // own.
    ASSERT_EQ(ui.boxTexts.size(), 2u);
    EXPECT_NE(ui.boxTexts[0].find("You must first load a file"), std::string::npos);
    EXPECT_NE(ui.boxTexts[1].find("create a new Render Extent"), std::string::npos);
    // The extent made from the file is named after it, and the world allows its 2:1 shape.
    EXPECT_EQ(std::string(doc->WorldForTest().GetActiveExtent().name).rfind("File Extent: ", 0) == 0 ||
                  std::string(doc->WorldForTest().GetActiveExtent().name).rfind("NewExtent: ", 0) == 0,
              true)
        << doc->WorldForTest().GetActiveExtent().name;
    EXPECT_EQ(doc->WorldForTest().fields.settings.allowNonSquare, 1);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(fs::path(opener.opened[0]).filename(), "FILI.html");
}

} // namespace
} // namespace Tellurix
