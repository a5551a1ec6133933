#pragma once
// The Help buttons of the device dialogs: a device tag's page is "help/<tag>.html" in the
// program folder, opened with the external opener. A tag without a page opens nothing and
// shows nothing.
#include <string>

namespace Tellurix {

// The page of a tag under `programFolder`; empty for a tag that cannot name a file.
std::string DeviceHelpPath(const std::string& programFolder, const std::string& tag);
// Opens the page of `tag` under the program folder of the core services; false when there
// is no page (or nothing could open it).
bool ShowDeviceHelp(const std::string& tag);

} // namespace Tellurix
