/*
 * Builds the main frame around a document, ties dialogs, profile and build status to it, and takes
 * it down again. The main window is held by a guarded pointer that turns null when the window
 * dies. The profile is only borrowed: OpenProfile returns the owner and keeps a raw pointer for
 * the frame's callbacks. Two timers and an event-dispatcher connection drive periodic work and
 * idle passes; the destructor stops these before it destroys the frame.
 */
#include "desktop/QtAppWindow.h"
#include "desktop/dialogs/SessionDialog.h"
#include "desktop/dialogs/MacroLibraryDialogs.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "desktop/ApplicationCommands.h"
#include "desktop/DesktopApplication.h"
#include "desktop/QtUIServices.h"
#include "desktop/buildstatus/BuildStatusDialog.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "desktop/viewframes/ExplorerFrame.h"
#include "desktop/viewframes/OpenGLFrame.h"
#include "desktop/SettingsProfile.h"
#include "app/prefs/Preferences.h"
#include "app/frame/CommandIds.h"
#include "core/HostGlobalAccess.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {

// ---- window steps ----

QtAppWindow::QtAppWindow(MainThreadHooks& hooks, QtUIServices* ui) : hooks(hooks), ui(ui) {}

QtAppWindow::~QtAppWindow() {
    StopRunFunctionTimer();
    DestroyMainFrame();
}

bool QtAppWindow::CreateMainFrame(CTellurixDoc& d) {
    doc = &d;
    RegisterWorkViewFrame();
    RegisterOpenGLFrame();
    RegisterExplorerFrame();
    // Both callbacks read the profile member when they run, not now, so a profile opened after the
    // frame is still found; the first answers null until then.
    mainWindow = new CMainFrame(
        d, hooks, [this] { return profile; },
        [this](const std::string& path) {
            if (profile) profile->AddRecentFile(path);
        });
    if (ui) ui->SetOwner(mainWindow);
    d.SetFrame(mainWindow);
    // The main window destroyed from outside: closed as by its close button, so that the views
    // let go of their GL resources and the explorer's workers stop before the contexts go.
    goneWatch = std::make_unique<WindowGoneWatch>(*mainWindow, [this] {
        if (mainWindow) mainWindow->close();
    });
    d.dialogs.session = [this](CTellurixDoc& doc, bool loading, const std::string& path) {
        return CSessionDlg::Run(doc, loading, path, mainWindow);
    };
    d.dialogs.macroSaveFolder = [this](const std::string& root, std::string& name, std::string& folder) {
        return CMacroSaveDlg::Choose(root, name, folder, mainWindow);
    };
    d.dialogs.macroLoad = [this](CTellurixDoc& doc, const std::string& folder) {
        return CMacroLoadDlg::Run(doc, folder, mainWindow);
    };
    InstallBuildStatusRunner(d, mainWindow);
    AddApplicationCommands(*mainWindow, TotalPhysicalMemory());
    d.window.previewsEnabled = true;
    return true;
}

// Also runs from the destructor, so a second call must do no harm: doc is null by then, and so is
// the guarded window pointer. The document lets go of the frame before the frame is deleted.
void QtAppWindow::DestroyMainFrame() {
    if (doc) {
        doc->SetFrame(nullptr);
        InstallBuildStatusRunner(*doc, nullptr);
        doc->window.previewsEnabled = false;
        doc = nullptr;
    }
    if (ui) ui->SetOwner(nullptr);
    // Dropped before the delete, so that this deletion is not taken for one from outside.
    goneWatch.reset();
    delete mainWindow.data();
    profile = nullptr;
}

std::unique_ptr<Profile> QtAppWindow::OpenProfile(const std::string& userFolder) {
    auto opened = std::make_unique<SettingsProfile>(userFolder);
    profile = opened.get();
    return opened;
}

// Each turn runs a nested event loop that a timer ends at the deadline. The clock is read again
// afterwards, so a loop that ends early only starts another turn.
void QtAppWindow::WaitWithEvents(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        QEventLoop loop;
        // Rounded up: with 0.4 ms left the timer is set to 1 ms, not 0, which would spin through
        // empty loops until the deadline.
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(until - now), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

UpdateCheck::Dialog* QtAppWindow::GetUpdateCheckDialog() {
    updateDialog.parent = mainWindow.data();
    return &updateDialog;
}

void QtAppWindow::OpenWebAddress(const std::string& address) { OpenExternal(address); }

void QtAppWindow::SetUpdateCommand(std::function<void()> checkNow) {
    if (mainWindow) mainWindow->ApplicationCommands().On(Cmd::CheckForUpdates, [checkNow](int) { checkNow(); });
}

void QtAppWindow::HideMainWindow() {
    if (mainWindow) mainWindow->hide();
}

void QtAppWindow::ShowMainWindowMaximized() {
    if (!mainWindow) return;
    // The screen's work area first, for a desktop without a window manager to maximise it.
    if (QScreen* screen = mainWindow->screen()) mainWindow->setGeometry(screen->availableGeometry());
    mainWindow->showMaximized();
    // Secondary windows reopened from the preferences came up before the main window.
    mainWindow->RaiseViewWindows();
    mainWindow->update();
}

// A restart drops the earlier timers and connection first, so ticks and idle passes do not double.
// The hooks are held by plain pointer and must last until StopRunFunctionTimer.
void QtAppWindow::StartRunFunctionTimer(MainThreadHooks& h) {
    StopRunFunctionTimer();
    MainThreadHooks* target = &h;
    timer = std::make_unique<QTimer>();
    timer->setInterval(kRunFunctionTimerMs);
    QObject::connect(timer.get(), &QTimer::timeout, [target] { target->OnRunFunctionTimer(); });
    timer->start();
    // The idle pass, each time the loop is about to wait for events: the frame's command
    // states and memory pane, then the hooks' log and idle callbacks.
    idleTimer = std::make_unique<QTimer>();
    // Nothing is connected to this timer's timeout; its expiry alone brings the loop round to
    // another idle pass.
    idleTimer->setInterval(0);
    QTimer* again = idleTimer.get();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        idleConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this, target, again] {
            RunAtEventLoopBoundary("idle processing", [this, target] {
                if (mainWindow) mainWindow->OnFrameworkIdle();
                target->OnIdle(false);
            });
            // Worked out again on each pass: with no idle callbacks left the zero timer stops, and
            // the loop can sleep until a real event.
            const bool wanted = !target->idleCallbacks.Empty();
            if (wanted && !again->isActive()) again->start();
            if (!wanted && again->isActive()) again->stop();
        });
    }
}

void QtAppWindow::StopRunFunctionTimer() {
    if (timer) timer->stop();
    timer.reset();
    idleTimer.reset();
    // The connection hangs on the dispatcher, not on a timer, so it has to be cut by hand; its
    // handler holds a raw pointer to the idle timer just deleted.
    if (idleConnection) QObject::disconnect(idleConnection);
    idleConnection = {};
}

} // namespace Tellurix
