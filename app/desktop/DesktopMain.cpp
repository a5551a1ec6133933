/*
 * Starts the desktop program and takes it down again: RunDesktop creates the Qt application,
 * publishes the UI services and dialog hooks, then enters the event loop only if InitInstance
 * succeeds. ExitInstance runs either way and supplies the exit status.
 */
#include "app/desktop/DesktopMain.h"

#include <cstdio>

#include "app/desktop/DesktopApplication.h"
#include "app/desktop/MainFrame.h"
#include "app/desktop/QtAppWindow.h"
#include "app/desktop/QtUIServices.h"
#include "app/desktop/dialogs/AutomationScalarDialog.h"
#include "app/startup/TellurixApp.h"
#include "build/automation/AutomationScalar.h"
#include "build/dialogs/MacroDocDialog.h"
#include "build/dialogs/MacroSetupDialogs.h"
#include "build/macro/MacroHooks.h"
#include "core/HostGlobalAccess.h"
#include "views/view2d/View2D.h"

namespace Tellurix {

void InstallDesktopDialogHooks() {
    MacroDialogHooks hooks;
    FillMacroSetupDialogHooks(hooks);
    hooks.editDocumentation = &MacroDocDlg::Edit;
    SetMacroDialogHooks(hooks);
    AutomationScalar::editHook = &CAutomationScalarDlg::Edit;
}

int RunDesktop(int argc, char** argv) {
    std::unique_ptr<DesktopApplication> qt = DesktopApplication::Create(argc, argv);
    QtUIServices ui;
    SetUIServices(&ui);
    InstallDesktopDialogHooks();
    RegisterMainFrameView(3, [](CTellurixDoc& d, QWidget* parent) -> QWidget* { return new View2D(d, parent); });
    int status = 0;
    {
        CTellurixApp app;
        // Declared after app, whose hooks it refers to, so that it is destroyed first.
        QtAppWindow window(app.Hooks(), &ui);
        if (app.InitInstance(argc, argv, window)) {
            qt->exec();
        }
        status = app.ExitInstance();
    }
    // ui is a local, so the global pointer is cleared before it goes out of scope.
    SetUIServices(nullptr);
    std::fflush(stdout);
    return status;
}

} // namespace Tellurix
