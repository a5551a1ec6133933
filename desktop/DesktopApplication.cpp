/*
 * Keeps exceptions from passing through Qt's event loop. The overridden notify wraps event
 * delivery, and RunAtEventLoopBoundary does the same for a single function; both hand the
 * exception to one reporter, which writes to standard error, then to the log and a message box.
 */
#include "desktop/DesktopApplication.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/platform/MessageBoxCodes.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {

namespace {

// A report that throws or a box whose own events throw must not recurse.
thread_local int reportDepth = 0;

// Call this only inside a catch block: the bare throw raises the current exception again to find
// its type, and without one the program would terminate.
void ReportCurrentException(const char* where) {
    std::string what;
    try {
        throw;
    } catch (const std::exception& e) {
        what = DescribeException(e);
    } catch (...) {
        what = "unknown exception";
    }
    const std::string text = std::string("An error occurred in ") + where + ": " + what +
                             "\n\nTellurix goes on; save your work under a new name if something looks wrong.";
    std::fprintf(stderr, "Tellurix: exception in %s: %s\n", where, what.c_str());
    std::fflush(stderr);
    // Standard error is already written here, so a nested report still leaves a trace but opens no
    // second box.
    if (reportDepth > 0) return;
    ++reportDepth;
    try {
        if (AppCore* app = GetAppCore()) app->Log(0, ("Exception in " + std::string(where) + ": " + what).c_str());
        GetUIServices()->ShowMessageBox(text.c_str(), "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
    } catch (...) {
        std::fprintf(stderr, "Tellurix: the error report failed too\n");
    }
    --reportDepth;
}

} // namespace

std::unique_ptr<DesktopApplication> DesktopApplication::Create(int& argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Every context made afterwards (the global share context first) has the views' format.
    QSurfaceFormat::setDefaultFormat(ViewSurfaceFormat(true));
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<DesktopApplication> app(new DesktopApplication(argc, argv));
    // Numbers in files and texts are read and written in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    return app;
}

// QApplication keeps the reference to argc, so the caller's variable has to live as long as this
// object.
DesktopApplication::DesktopApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("Tellurix");
    setOrganizationName("Quellmark Software");
}

bool DesktopApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException("an event handler");
        // False tells Qt that the receiver did not handle the event.
        return false;
    }
}

bool RunAtEventLoopBoundary(const char* where, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        ReportCurrentException(where);
        return false;
    }
}

} // namespace Tellurix
