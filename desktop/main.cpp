// Tellurix64 entry point. A script (".trs", ".xml") or macro install (".dev") named on the
// command line runs headless with its exit status and never makes a window; every other run
// opens the main window. Without a display, a world file (".trd") is opened and checked.
#include <cstdio>

#include "app/cmdline/CommandLine.h"
#include "app/crash/CrashReport.h"
#include "app/doc/TellurixDoc.h"
#include "app/loader/LibraryProbe.h"
#include "app/startup/TellurixApp.h"
#include "core/platform/Paths.h"
#ifdef TX_HAVE_DESKTOP
#include "desktop/DesktopMain.h"
#endif

int main(int argc, char** argv) {
    // A plug-in library's test process (app/loader/LibraryProbe.h): nothing of the program runs.
    if (Tellurix::IsLibraryProbeRun(argc, argv)) return Tellurix::RunLibraryProbe(argc, argv);
    // The run after a crash: no crash handler of its own, so a crash while reporting ends it.
    if (Tellurix::crash::IsCrashReporterRun(argc, argv)) {
#ifdef TX_HAVE_DESKTOP
        if (Tellurix::DisplayAvailable()) return Tellurix::RunDesktopCrashReporter(argc, argv);
#endif
        return Tellurix::crash::RunCrashReporter(argc, argv, Tellurix::crash::ConsoleCrashReporterUI());
    }
#ifdef TX_HAVE_DESKTOP
    if (Tellurix::TakesWindowPath(Tellurix::CommandLineInfo(argc, argv), Tellurix::DisplayAvailable()))
        return Tellurix::RunDesktop(argc, argv);
#endif
    Tellurix::HeadlessAppWindow window;
    int status = 0;
    {
        Tellurix::CTellurixApp app;
        Tellurix::StartupOptions options;
        options.crashHandler = true;
        if (app.InitInstance(argc, argv, window, options)) {
            // Without a window there is no event loop: a world named on the command line has
            // been opened; say what it holds and end.
            Tellurix::CTellurixDoc* doc = app.GetDocument();
            const Tellurix::CommandLineInfo& cl = app.CommandLine();
            if (cl.GetShellCommand() == Tellurix::CommandLineInfo::ShellCommand::FileOpen) {
                // A world that did not open has said why (its reason line and box) and left a
                // new project, whose devices are not the file's.
                if (doc->DocumentPath().empty()) {
                    status = 1;
                } else {
                    std::printf("%s: %d devices%s%s\n", Tellurix::Paths::Printable(cl.FileName()).c_str(),
                                doc->World().DeviceCount(), doc->GetLastOpen().message.empty() ? "" : "; ",
                                doc->GetLastOpen().message.c_str());
                }
            } else {
                std::fprintf(stderr,
                             "usage: Tellurix64 [-log <file>] [-console] [-once] [--] [file.trs | file.xml | file.dev | "
                             "file.trd]\nWithout a display there is no window: give a script to run, a macro to "
                             "install or a world to check.\n");
                status = 2;
            }
            app.Hooks().Pump();
        }
        if (status == 0) status = app.ExitInstance();
        else app.ExitInstance();
    }
    // Lines the log lost fail the run, said where the user still reads.
    if (std::string why; !Tellurix::LogWritten(&why)) {
        Tellurix::ReportBesideLog("Tellurix64: " + why);
        if (status == 0) status = 1;
    }
    std::fflush(stdout);
    return status;
}
