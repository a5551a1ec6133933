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
    macroLibrary.Load(MacrosFolder(), names);
    if (frame) frame->BuildMacrosTab();
}

LibrarySaveResult CTellurixDoc::OnSaveToLibrary() {
    return SaveMacroToLibrary(selectedDevice, MacrosFolder(), dialogs.macroSaveFolder, GetUIServices());
}

Device* CTellurixDoc::ChooseLibraryMacro() {
    return dialogs.macroLoad ? dialogs.macroLoad(*this, MacrosFolder()) : nullptr;
}

} // namespace Tellurix
