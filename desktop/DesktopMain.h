#pragma once
// The program's run with a window: the Qt application, the desktop's dialogs, start-up
// through the Qt window steps, the event loop and shutdown.
#include <functional>
#include <string>

namespace Tellurix {

class CTellurixApp;

// Fills the dialog hooks of the built-in device types (macro set-up dialogs, the automation
// scalar) with their headless answers; each dialog, once built, puts its own in their place.
void InstallDesktopDialogHooks();
// The desktop entry, the world MIME type and the icon in the user's data folder (a window start).
void RegisterShellFileTypes();

// The layout view as the main frame's view kind 4, with the frame's idle list and hint pane.
void RegisterLayoutView();
// What a run sets up before its window starts: the dialog hooks, and the 2D view and the
// layout view among the main frame's view kinds.
void PrepareDesktopWindowParts();

// A run driven from outside the program (the session soak under bench/): the program folder
// (empty: the executable's) and a function that the event loop calls once start-up is done.
struct DesktopRunOptions {
    std::string programFolder;
    std::function<void(CTellurixApp&)> started;
};

// Answers the process's exit status.
int RunDesktop(int argc, char** argv, const DesktopRunOptions& run = {});

// The crash reporter's run with a display: its boxes and the crash page through the opener.
int RunDesktopCrashReporter(int argc, char** argv);

} // namespace Tellurix
