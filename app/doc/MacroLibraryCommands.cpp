// The document's macro library: loading it for the parts bar, saving the selected macro into
// it and offering its load dialog.
#include "app/doc/TellurixDoc.h"

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"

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
    return SaveMacroToLibrary(selectedDevice, MacrosFolder(), dialogs.macroSaveFolder, GetUIServices());
}

Device* CTellurixDoc::ChooseLibraryMacro() {
    return dialogs.macroLoad ? dialogs.macroLoad(*this, MacrosFolder()) : nullptr;
}

} // namespace Tellurix
