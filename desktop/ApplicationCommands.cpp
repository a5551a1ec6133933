/*
 * Registers handlers in the frame's command table; they run later, when their command is issued.
 * Documents go through OpenProgramFile, which checks the disk first, while web pages go straight
 * to OpenExternal.
 */
#include "desktop/ApplicationCommands.h"

#include <filesystem>
#include <system_error>

#include "desktop/MainFrame.h"
#include "desktop/dialogs/AboutDialog.h"
#include "desktop/dialogs/SystemInfoDialog.h"
#include "app/frame/CommandIds.h"
#include "core/GlobalAccess.h"
#include "core/platform/Paths.h"
#include "gui/ExternalOpener.h"

namespace Tellurix {

namespace {

// A file of the program folder, opened only when it is there.
void OpenProgramFile(const char* name) {
    AppCore* app = GetAppCore();
    if (!app || !app->GetProgramFolder()) return;
    const std::string path = Paths::EnsureTrailingSeparator(app->GetProgramFolder()) + name;
    // With an error code, a failed lookup yields false instead of throwing, and the command does
    // nothing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) OpenExternal(path);
}

} // namespace

void AddApplicationCommands(CMainFrame& frame, uint64_t physicalMemory) {
    CommandTable& table = frame.ApplicationCommands();
    // The handlers keep this pointer, so the frame must still exist whenever one runs.
    CMainFrame* owner = &frame;
    table.On(Cmd::AppAbout, [owner](int) {
        // Can live on the stack because exec returns only after the dialog closes.
        CAboutDlg about(owner);
        about.exec();
    });
    table.On(Cmd::UserGuide, [](int) { OpenProgramFile(AppPages::kUserGuideFile); });
    table.On(Cmd::DeviceReference, [](int) { OpenProgramFile(AppPages::kDeviceReferenceFile); });
    table.On(Cmd::PluginsPage, [](int) { OpenExternal(AppPages::kPlugins); });
    table.On(Cmd::MacrosPage, [](int) { OpenExternal(AppPages::kMacros); });
    table.On(Cmd::ForumPage, [](int) { OpenExternal(AppPages::kForum); });
    table.On(Cmd::WebSite, [](int) { OpenExternal(AppPages::kWebSite); });
    table.On(Cmd::SystemInfo, [owner, physicalMemory](int) {
        // Allocated on the heap because show returns at once and the dialog must outlast the
        // handler.
        auto* dialog = new CSysInfoDlg(physicalMemory, owner);
        dialog->show();
    });
}

} // namespace Tellurix
