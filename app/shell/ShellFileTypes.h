#pragma once
// The program's file types in the desktop's shell, the freedesktop way: a desktop entry for
// the program that opens worlds, the MIME type of ".trd" worlds and the program's icon, in the
// user's data folder. Written at a window start only when missing or naming another program;
// the desktop's caches are refreshed with their tools when those are installed. Nothing here
// ever fails the start: what could not be done is reported back.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Tellurix::ShellFileTypes {

// The template's shell file-type identifier, and the MIME type named after it.
constexpr const char* kFileTypeId = "Tellurix.Document";
constexpr const char* kMimeType = "application/x-tellurix.document";
constexpr const char* kDesktopFile = "applications/tellurix.desktop";
constexpr const char* kMimeFile = "mime/packages/Tellurix.Document.xml";
constexpr const char* kIconName = "tellurix";
constexpr int kIconSize = 64;
constexpr const char* kIconFile = "icons/hicolor/64x64/apps/tellurix.png";

// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share; "" without either. Ends in '/'.
std::string DataHome();

// The desktop entry's text: Exec names `program` (quoted for the desktop-entry format) with %f.
std::string DesktopEntry(const std::string& program);
// The shared-mime-info package for worlds (glob "*.trd").
std::string MimePackage();

// Runs a tool (argv[0] looked up on PATH); answers its exit status, -1 when it cannot run.
using ToolRunner = std::function<int(const std::vector<std::string>& argv)>;
// Runs the tool and waits for it; -1 when it is not installed or did not exit normally.
int RunTool(const std::vector<std::string>& argv);
// Whether a program of that name is on PATH.
bool ToolInstalled(const std::string& name);

struct Outcome {
    std::vector<std::string> written;   // the files written, data-folder relative
    std::vector<std::string> ran;       // the tools run
    std::string error;                  // the first thing that failed ("" when none)
};

// Registers `program` under `dataHome` (a folder text ending in '/'); `icon` is the PNG of
// the program's icon. Files already right are left alone; the caches are updated only after
// a write, with the tools that `installed` finds.
Outcome Register(const std::string& dataHome, const std::string& program, const std::vector<uint8_t>& icon,
                 const ToolRunner& run = RunTool, const std::function<bool(const std::string&)>& installed = ToolInstalled);

} // namespace Tellurix::ShellFileTypes
