#pragma once
// The window steps of start-up on the desktop: the main frame as the document's frame,
// message-box ownership, the profile, the run-function timer and the idle pass.
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "desktop/MainFrame.h"
#include "desktop/SplashWindow.h"
#include "desktop/WindowGoneWatch.h"
#include "desktop/dialogs/FirstRunWizard.h"
#include "desktop/dialogs/UpdateCheckerDialog.h"
#include "app/doc/TellurixDoc.h"
#include "app/startup/TellurixApp.h"
#include "gui/AppCursors.h"

namespace Tellurix {

class QtUIServices;

class QtAppWindow : public AppWindow {
public:
    // Message boxes go through `ui` (when given), owned by the main window once it exists.
    QtAppWindow(MainThreadHooks& hooks, QtUIServices* ui = nullptr);
    ~QtAppWindow() override;

    bool CreateMainFrame(CTellurixDoc& doc) override;
    void DestroyMainFrame() override;
    std::unique_ptr<Profile> OpenProfile(const std::string& userFolder) override;
    void StartSplash() override { splash.Start(); }
    void EndSplash() override { splash.End(mainWindow.data()); }
    // Runs the event loop for `span`: the splash paints and follows a drag meanwhile.
    void WaitWithEvents(std::chrono::milliseconds span) override;
    void HideMainWindow() override;
    void ShowMainWindowMaximized() override;
    void StartRunFunctionTimer(MainThreadHooks& hooks) override;
    void StopRunFunctionTimer() override;
    UserFolder::FirstRunWizard* GetFirstRunWizard() override { return &firstRunWizard; }
    bool HasDisplay() const override { return true; }
    bool ChecksForUpdates() const override { return true; }
    UpdateCheck::Dialog* GetUpdateCheckDialog() override;
    void OpenWebAddress(const std::string& address) override;
    void SetUpdateCommand(std::function<void()> checkNow) override;

    CMainFrame* MainWindow() const { return mainWindow.data(); }
    SplashScreen& Splash() { return splash; }
    QtFirstRunWizard& FirstRunWizard() { return firstRunWizard; }
    const AppCursors& Cursors() const { return cursors; }
    bool TimerActive() const { return timer && timer->isActive(); }
    bool IdleTimerActive() const { return idleTimer && idleTimer->isActive(); }

private:
    MainThreadHooks& hooks;
    QtUIServices* ui;
    AppCursors cursors;
    CTellurixDoc* doc = nullptr;
    QPointer<CMainFrame> mainWindow;
    std::unique_ptr<WindowGoneWatch> goneWatch;
    SplashScreen splash;
    QtFirstRunWizard firstRunWizard;
    QtUpdateCheckDialog updateDialog;
    Profile* profile = nullptr;   // owned by the application object
    std::unique_ptr<QTimer> timer;
    // Keeps idle passes coming while idle callbacks are registered.
    std::unique_ptr<QTimer> idleTimer;
    QMetaObject::Connection idleConnection;
};

} // namespace Tellurix
