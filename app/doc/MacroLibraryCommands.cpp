// The document's macro library: loading it for the parts bar, saving the selected macro into
// it and offering its load dialog.
#include "app/doc/TellurixDoc.h"

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/Paths.h"

namespace Tellurix {

std::string CTellurixDoc::MacrosFolder() const {
    GlobalAccess* ga = GetGlobalAccess();
    return ga && ga->app ? std::string(ga->app->GetMacrosFolder()) : std::string();
}

void CTellurixDoc::LoadMacroLibrary(const std::vector<std::string>& names) {
    GlobalAccess* ga = GetGlobalAccess();
    const char* program = ga && ga->app ? ga->app->GetProgramFolder() : nullptr;
    // The program's own macros are the library's defaults.
    macroLibrary.Load(MacrosFolder(), names, program && *program ? std::string(program) + "macros/" : std::string());
    if (frame) frame->BuildMacrosTab();
}

LibrarySaveResult CTellurixDoc::OnSaveToLibrary() {
    const std::string folder = MacrosFolder();
    std::string path;
    const LibrarySaveResult result = SaveMacroToLibrary(selection.primary, folder, dialogs.macroSaveFolder, GetUIServices(), &path);
    if (result != LibrarySaveResult::Saved) return result;
    // The saved macro is on the parts bar at once: appended to the library, or read again
    // where it replaced a file the library lists.
    std::string relative = Paths::MakeRelative(path, Paths::EnsureTrailingSeparator(folder));
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    std::vector<std::string> names;
    for (const MacroLibraryEntry& e : macroLibrary.Entries()) names.push_back(e.fileName);
    if (!macroLibrary.Contains(relative)) names.push_back(relative);
    LoadMacroLibrary(names);
    return result;
}

Device* CTellurixDoc::ChooseLibraryMacro() {
    return dialogs.macroLoad ? dialogs.macroLoad(*this, MacrosFolder()) : nullptr;
}

} // namespace Tellurix
