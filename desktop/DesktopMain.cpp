/*
 * Runs the program with a window, from the Qt application to the exit status. RunDesktop creates
 * Qt, installs the message services, dialog hooks and view factories, and only then starts the
 * application and its event loop; objects die in the reverse order. While the loop runs, a timer
 * and the idle list together write the crash backup. The crash reporter has a smaller run of its
 * own, with a Qt application but no main window.
 */
#include "desktop/DesktopMain.h"

#include <malloc.h>

#include <cstdio>

#include <QApplication>
#include <QBuffer>
#include <QTimer>

#include "desktop/AppPictures.h"
#include "desktop/DesktopApplication.h"
#include "desktop/MainFrame.h"
#include "desktop/QtAppWindow.h"
#include "desktop/CrashReporterUI.h"
#include "desktop/QtUIServices.h"
#include "app/crash/CrashHandler.h"
#include "app/crash/CrashReport.h"
#include "app/doc/TellurixDoc.h"
#include "desktop/dialogs/AutomationScalarDialog.h"
#include "app/shell/ShellFileTypes.h"
#include "app/startup/TellurixApp.h"
#include "buildengine/automation/AutomationScalar.h"
#include "desktop/builddialogs/MacroDocDialog.h"
#include "desktop/builddialogs/MacroSetupDialogs.h"
#include "buildengine/macro/MacroHooks.h"
#include "core/HostGlobalAccess.h"
#include "desktop/dialogs/SetNameDialog.h"
#include "app/frame/NameDialogState.h"
#include "gui/DialogParent.h"
#include "layout/LayoutHooks.h"
#include "layouteditor/gui/LayoutCurveEditor.h"
#include "layouteditor/gui/LayoutView.h"
#include "views/view2d/View2D.h"

namespace Tellurix {

namespace {
constexpr int kOwnMappingBytes = 1 << 20;
} // namespace

void RegisterLayoutView() {
    RegisterMainFrameView(4, [](CTellurixDoc& d, QWidget* parent) -> QWidget* {
        LayoutViewServices services;
        // The parent's top-level window is looked up because the view sits deeper inside the
        // frame. Under another window the cast gives null, and the view works without idle list
        // and hint sink.
        auto* frame = dynamic_cast<CMainFrame*>(parent ? parent->window() : nullptr);
        if (frame) services.idle = &frame->Hooks().idleCallbacks;
        auto* view = new CLayoutView(d, std::move(services), parent);
        // Its hints reach the pane only while it shows.
        if (frame) view->SetHintSink(frame->StatusHintSink(view));
        return view;
    });
}

void InstallDesktopDialogHooks() {
    MacroDialogHooks hooks;
    FillMacroSetupDialogHooks(hooks);
    hooks.editDocumentation = &MacroDocDlg::Edit;
    SetMacroDialogHooks(hooks);
    AutomationScalar::editHook = &CAutomationScalarDlg::Edit;
    // The present hooks are read first and written back whole, so entries not replaced here keep
    // their values.
    LayoutDialogHooks layout = GetLayoutDialogHooks();
    FillLayoutDialogHooks(layout);
    layout.nameRenderExtent = [](std::string& name) {
        NameDialogState state;
        state.mode = NameDialogState::RenderExtentName;
        state.name = name;
        // The caller's name changes only when the dialog is accepted; a cancel answers false and
        // leaves it alone.
        if (!CSetName::Run(state, CurrentDialogParent())) return false;
        name = state.name;
        return true;
    };
    SetLayoutDialogHooks(layout);
}

void RegisterShellFileTypes() {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The icon is encoded to PNG in memory, since the registration takes bytes and not a picture.
    AppPicture(kProgramIcon).save(&buffer, "PNG");
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    const ShellFileTypes::Outcome outcome =
        ShellFileTypes::Register(ShellFileTypes::DataHome(), program, std::vector<uint8_t>(png.begin(), png.end()));
    // A failure is only logged: the program runs without the registration.
    if (!outcome.error.empty()) {
        if (AppCore* app = GetAppCore()) app->Log(0, ("File types not registered: " + outcome.error).c_str());
    }
}

void PrepareDesktopWindowParts() {
    InstallDesktopDialogHooks();
    RegisterMainFrameView(3, [](CTellurixDoc& d, QWidget* parent) -> QWidget* { return new View2D(d, parent); });
    RegisterLayoutView();
}

int RunDesktop(int argc, char** argv, const DesktopRunOptions& run) {
    // Blocks of 1 MB and more get mappings of their own, returned when freed: left to grow,
    // the allocator's threshold takes the views' and the driver's large buffers into the heap,
    // whose free holes a long session never gives back.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // Declared first and so destroyed last: widgets and the services below need the Qt application
    // during their whole life.
    std::unique_ptr<DesktopApplication> qt = DesktopApplication::Create(argc, argv);
    QtUIServices ui;
    SetUIServices(&ui);
    PrepareDesktopWindowParts();
    int status = 0;
    {
        // The inner block destroys the window and then the application while the message services
        // are still installed; they are withdrawn only after it.
        CTellurixApp app;
        QtAppWindow window(app.Hooks(), &ui);
        StartupOptions options;
        options.crashHandler = true;
        options.programFolder = run.programFolder;
        // A failed start skips the event loop but still goes through ExitInstance, which gives the
        // status.
        if (app.InitInstance(argc, argv, window, options)) {
            qt->setWindowIcon(AppPicture(kProgramIcon));
            RegisterShellFileTypes();
            // The world backup for the crash handler, written on an idle pass once due, while
            // no modal dialog (build, script, session) has other threads on the world.
            CTellurixDoc& doc = *app.GetDocument();
            crash::CrashBackupWriter backup(doc, [&doc] {
                return crash::WorldFreeOfWorkers(doc) && !QApplication::activeModalWidget();
            });
            MainThreadHooks& hooks = app.Hooks();
            QTimer backupTimer;
            // The timer asks once a second whether a backup is due; the writing is left to an idle
            // callback that removes itself after one run. The backup's address is the key for
            // adding and removing it.
            QObject::connect(&backupTimer, &QTimer::timeout, [&backup, &hooks] {
                if (!backup.Tick()) return;
                hooks.idleCallbacks.Add(&backup, [&backup, &hooks](void*) {
                    backup.OnIdle();
                    hooks.idleCallbacks.Remove(&backup);
                });
            });
            backupTimer.start(1000);
            // A zero delay puts the call in the event queue, so it runs once exec has started.
            if (run.started) QTimer::singleShot(0, [&run, &app] { run.started(app); });
            qt->exec();
            // A callback still waiting refers to the backup, which goes out of scope just below,
            // so it has to leave the list first.
            hooks.idleCallbacks.Remove(&backup);
        }
        status = app.ExitInstance();
    }
    SetUIServices(nullptr);
    std::fflush(stdout);
    return status;
}

int RunDesktopCrashReporter(int argc, char** argv) {
    // The message boxes need a Qt application, so it is kept in a local until the reporter has
    // returned.
    std::unique_ptr<DesktopApplication> qt = DesktopApplication::Create(argc, argv);
    return crash::RunCrashReporter(argc, argv, DesktopCrashReporterUI());
}

} // namespace Tellurix
