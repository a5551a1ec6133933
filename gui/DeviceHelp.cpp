#include "gui/DeviceHelp.h"

#include <filesystem>
#include <system_error>

#include "core/GlobalAccess.h"
#include "core/platform/Paths.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {

std::string DeviceHelpPath(const std::string& programFolder, const std::string& tag) {
    // A tag is a file name inside "help/", never a path of its own.
    if (tag.empty() || tag == "." || tag == ".." || tag.find_first_of("/\\") != std::string::npos ||
        tag.find('\0') != std::string::npos || programFolder.empty())
        return {};
    return Paths::Join(Paths::Join(Paths::Normalize(programFolder), "help"), tag + ".html");
}

bool ShowDeviceHelp(const std::string& tag) {
    AppCore* app = GetAppCore();
    if (!app) return false;
    const char* folder = app->GetProgramFolder();
    const std::string page = DeviceHelpPath(folder ? folder : "", tag);
    std::error_code ec;
    if (page.empty() || !std::filesystem::is_regular_file(page, ec)) return false;
    return OpenExternal(page);
}

} // namespace Tellurix
