#pragma once
// The Help buttons of the device dialogs: a device tag's page is "help/<tag>.html" in the
// program folder, opened with the external opener, or shown in a window of our own when no
// handler takes it. A tag without a page opens nothing and says so.
#include <string>

class QWidget;

namespace Tellurix {

// The page of a tag under `programFolder`; empty for a tag that cannot name a file.
std::string DeviceHelpPath(const std::string& programFolder, const std::string& tag);
// Opens the page of `tag` under the program folder of the core services with the desktop's
// handler; when none takes it (no browser), the page shows in a read-only window of our own.
// True when the page is shown; false, after a message naming the page, when there is no page
// or it could not be shown.
bool ShowDeviceHelp(const std::string& tag);
// A page shown in a small read-only window of the program's own (deleted when closed), or
// null when the file cannot be read.
QWidget* ShowHelpPage(const std::string& page);
// The object name of that window.
inline constexpr const char* kHelpWindowName = "HelpPageWindow";

} // namespace Tellurix
