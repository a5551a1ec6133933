/*
 * Connects the application's main-thread hooks to Qt. CreateMainFrame builds the window and gives
 * the document its frame and two posters that queue calls onto the GUI thread;
 * StartRunFunctionTimer drives the periodic and idle hooks, and the destructor undoes both, timer
 * first. Files dropped on the window go through the document's own open call and then to the
 * recent list. The hooks are reached by pointer and not owned, so they must outlive the timer and
 * the queued calls.
 */
#include "app/desktop/QtAppWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "app/desktop/DesktopApplication.h"
#include "app/desktop/QtUIServices.h"
#include "app/desktop/SettingsProfile.h"
#include "core/HostGlobalAccess.h"

namespace Tellurix {

// ---- main window ----

TellurixMainWindow::TellurixMainWindow(CTellurixDoc& doc, std::function<void(const std::string&)> opened)
    : doc(doc), opened(std::move(opened)) {
    setObjectName("MainFrame");
    setWindowTitle("Tellurix");
    setAcceptDrops(true);
    resize(1024, 768);
}

void TellurixMainWindow::SetTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title.empty() ? std::string("Tellurix") : title + " - Tellurix"));
}

bool TellurixMainWindow::ChooseOpenFile(const char* defaultExtension, const char* fileName, const char* filter,
                                        std::string& chosen) {
    return GetUIServices()->ChooseOpenFile(defaultExtension, fileName, filter, true, chosen);
}

// Opens just the first non-empty path: given "", a and b, it tries a and returns that result,
// leaving b alone.
bool TellurixMainWindow::OpenDroppedFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        if (!doc.OpenDocument(path)) return false;
        // The document's own path is passed on rather than the dropped one, and an empty one is
        // not reported.
        if (opened && !doc.documentPath.empty()) opened(doc.documentPath);
        return true;
    }
    return false;
}

void TellurixMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TellurixMainWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    // dragEnterEvent accepts any URL, so those that are not local files are filtered out here.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    if (paths.empty()) return;
    event->acceptProposedAction();
    OpenDroppedFiles(paths);
}

// ---- window steps ----

QtAppWindow::QtAppWindow(MainThreadHooks& hooks, QtUIServices* ui) : hooks(hooks), ui(ui) {}

QtAppWindow::~QtAppWindow() {
    StopRunFunctionTimer();
    DestroyMainFrame();
}

bool QtAppWindow::CreateMainFrame(CTellurixDoc& d) {
    doc = &d;
    // The callback reads profile when a file is opened, not now, so a profile set by a later
    // OpenProfile is used.
    mainWindow = new TellurixMainWindow(d, [this](const std::string& path) {
        if (profile) profile->AddRecentFile(path);
    });
    if (ui) ui->SetOwner(mainWindow);
    d.SetFrame(mainWindow);
    d.previewsEnabled = true;
    // Both may be posted from build threads: they run as queued calls on the GUI thread.
    QCoreApplication* app = QCoreApplication::instance();
    MainThreadHooks* h = &hooks;
    d.runFunctionPoster = [app, h] {
        QMetaObject::invokeMethod(app, [h] { h->OnRunFunctionMessage(); }, Qt::QueuedConnection);
    };
    d.previewStatusPoster = [app, h](Device* device) {
        QMetaObject::invokeMethod(app, [h, device] { h->OnPreviewStatus(0, device); }, Qt::QueuedConnection);
    };
    return true;
}

void QtAppWindow::DestroyMainFrame() {
    if (doc) {
        // The document is detached before the window is deleted, so it keeps no pointer to a dead
        // frame. With doc cleared, a repeated call skips this part.
        doc->SetFrame(nullptr);
        doc->runFunctionPoster = nullptr;
        doc->previewStatusPoster = nullptr;
        doc->previewsEnabled = false;
        doc = nullptr;
    }
    if (ui) ui->SetOwner(nullptr);
    delete mainWindow.data();
    profile = nullptr;
}

std::unique_ptr<Profile> QtAppWindow::OpenProfile(const std::string& userFolder) {
    auto opened = std::make_unique<SettingsProfile>(userFolder);
    // The caller owns the profile; this raw pointer is only borrowed for the recent list and must
    // not be used once the caller has freed it.
    profile = opened.get();
    return opened;
}

void QtAppWindow::HideMainWindow() {
    if (mainWindow) mainWindow->hide();
}

void QtAppWindow::ShowMainWindowMaximized() {
    if (!mainWindow) return;
    // The screen's work area first, for a desktop without a window manager to maximise it.
    if (QScreen* screen = mainWindow->screen()) mainWindow->setGeometry(screen->availableGeometry());
    mainWindow->showMaximized();
    mainWindow->update();
}

void QtAppWindow::StartRunFunctionTimer(MainThreadHooks& h) {
    // Starting again replaces the old timer and idle connection, so the hooks are not called twice
    // per event.
    StopRunFunctionTimer();
    MainThreadHooks* target = &h;
    timer = std::make_unique<QTimer>();
    timer->setInterval(kRunFunctionTimerMs);
    QObject::connect(timer.get(), &QTimer::timeout, [target] { target->OnRunFunctionTimer(); });
    timer->start();
    // The idle pass: once each time the loop is about to wait for events.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // No receiver object limits the life of this connection, so its handle is kept for
        // StopRunFunctionTimer to disconnect.
        idleConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [target] {
            RunAtEventLoopBoundary("idle processing", [target] { target->OnIdle(false); });
        });
    }
}

void QtAppWindow::StopRunFunctionTimer() {
    if (timer) timer->stop();
    timer.reset();
    if (idleConnection) QObject::disconnect(idleConnection);
    idleConnection = {};
}

} // namespace Tellurix
