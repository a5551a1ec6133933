#pragma once
// The one application object of the desktop test programs, made on first use under a
// comma-decimal locale (as a user's environment may set it), and the helpers the desktop
// tests share: a recording opener and the screenshot saver of the widget tests.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "desktop/DesktopApplication.h"
#include "gui/ExternalOpener.h"
#include "gui/widgettests/WidgetTestSupport.h"

namespace Tellurix::desktoptest {

inline DesktopApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "txdesktop_tests";
    static char* argv[] = {name, nullptr};
    // Left to the end of the process: an application object destroyed with the other
    // statics would outlive the Qt state it needs.
    static DesktopApplication* app = [] {
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        return DesktopApplication::Create(argc, argv).release();
    }();
    return *app;
}

using widgettest::RecordingOpener;
using widgettest::SaveShot;
using widgettest::ShotFolder;

// Runs `drive` on the modal dialog once it shows; a dialog's control by its id.
using widgettest::DialogControl;
using widgettest::DriveModalDialog;
inline void DriveDeviceDialog(std::function<void(QDialog*)> drive) { DriveModalDialog(std::move(drive)); }
template <class W>
W* DeviceDialogControl(QWidget* dialog, int id) {
    return DialogControl<W>(dialog, id);
}

inline void ClickDeviceDialogControl(QWidget* dialog, int id) {
    if (auto* b = DeviceDialogControl<QAbstractButton>(dialog, id)) b->click();
}

} // namespace Tellurix::desktoptest
