#pragma once
// What the widget test programs share: their one application object, the screenshot saver and
// a recording opener.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/ExternalOpener.h"

namespace Tellurix::widgettest {

// The one application object of a widget test program, made on first use and left to the end
// of the process.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "tx_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The folder of the test screenshots (made if missing), ending with '/'.
inline std::string ShotFolder() {
    const std::string folder = std::string(TX_BIN_DIR) + "/../tests/screenshots/";
    std::filesystem::create_directories(folder);
    return folder;
}

// Grabs `widget` into the PNG `name` in the screenshot folder.
inline void SaveShot(QWidget* widget, const std::string& name) {
    EXPECT_TRUE(widget->grab().save(QString::fromStdString(ShotFolder() + name), "PNG")) << name;
}

// Runs `drive` on the modal dialog once it shows (set up before the call that runs one).
inline void DriveModalDialog(std::function<void(QDialog*)> drive) {
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(dialog);
    });
}

// A dialog's control by its id (object name "id<id>").
template <class W>
W* DialogControl(QWidget* dialog, int id) {
    W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// An opener that records the local paths it is given and opens nothing; web addresses fail.
class RecordingOpener : public ExternalOpener {
public:
    bool OpenLocal(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    bool OpenWeb(const std::string&) override { return false; }
    std::vector<std::string> opened;
};

} // namespace Tellurix::widgettest
