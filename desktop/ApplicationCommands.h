#pragma once
// The application's own commands in the main frame's application table: the about box, the
// user guide and device reference (files in the program folder, opened when they exist), the
// maker's web pages and the system information dialog.
#include <cstdint>
#include <string>

namespace Tellurix {

class CMainFrame;

namespace AppPages {
constexpr const char* kPlugins = "https://library.tellurix.example/plugins.html";
constexpr const char* kMacros = "https://library.tellurix.example/macros.html";
constexpr const char* kForum = "https://forum.tellurix.example/";
constexpr const char* kWebSite = "https://tellurix.example/";
constexpr const char* kUserGuideFile = "TX2 User Guide.pdf";
constexpr const char* kDeviceReferenceFile = "help/DeviceRef.html";
} // namespace AppPages

// `physicalMemory` (bytes, measured at start-up) goes to the system information dialogs.
void AddApplicationCommands(CMainFrame& frame, uint64_t physicalMemory);

} // namespace Tellurix
