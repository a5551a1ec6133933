/*
 * Fills the crash reporter's three callbacks with Qt message boxes and the external opener.
 */
#include "desktop/CrashReporterUI.h"

#include <QMessageBox>
#include <QString>

#include "gui/ExternalOpener.h"

namespace Tellurix {

crash::CrashReporterUI DesktopCrashReporterUI() {
    crash::CrashReporterUI ui;
    const QString title = QString::fromUtf8(crash::kCrashTitle);
    // The title is captured by value because the callbacks are used after this function has
    // returned. Closing the box without Yes counts as no.
    ui.ask = [title](const std::string& question) {
        return QMessageBox::question(nullptr, title, QString::fromStdString(question),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    ui.show = [title](const std::string& text) {
        QMessageBox::information(nullptr, title, QString::fromStdString(text), QMessageBox::Ok);
    };
    ui.open = [](const std::string& url) { OpenExternal(url); };
    return ui;
}

} // namespace Tellurix
