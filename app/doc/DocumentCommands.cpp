// The document's file commands, the save question, opening and closing hooks and the small
// display commands.
#include "app/doc/TellurixDoc.h"
#include "app/doc/DocumentEdit.h"
#include "app/userfolder/UserFolder.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {

bool CTellurixDoc::SaveModified() {
    if (IsModified()) {
        // One question: a world saved keeps its session with it, one not saved has none (a
        // session of results the file on disk does not make would not match it).
        const bool session = SessionWorthOffering();
        const std::string name = !documentPath.empty() ? documentPath : !title.empty() ? title : "Untitled";
        const std::string text = "Save changes to " + name + "?" + (session ? std::string("\n\n") + kSessionWithSave : "");
        const int answer = ShowBox(text, "Tellurix", TX_MB_YESNOCANCEL | TX_MB_ICONWARNING);
        if (answer == TX_IDCANCEL) return false;
        if (answer == TX_IDYES && !OnFileSave()) return false;
        if (answer == TX_IDYES && session) dialogs.session(*this, false, documentPath);
        return true;
    }
    OfferSession();
    return true;
}

bool CTellurixDoc::OnOpenDocument(const std::string& path, const std::vector<char>* checked) {
    // A world that failed to load was replaced by a new project without a path.
    const bool opened = checked ? OpenCheckedDocument(path, *checked) : OpenDocument(path);
    if (!opened || documentPath != path) return false;
    if (mainWorld.fields.showInfoOnOpen && prefs.showStartInfo && dialogs.worldInfo) {
        bool again = true;
        dialogs.worldInfo(mainWorld.fields.author, mainWorld.fields.description, "(none)", again);
        prefs.showStartInfo = again;
    }
    RequestPreviewRebuild();
    UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
    if (dialogs.session && RecentSessions().SessionExists(path)) {
        const int result = dialogs.session(*this, true, path);
        if (frame) frame->SetStatusText(2, "Restored previous session!");
        if (result == -1) ShowBox(kSessionStampWarning, "Tellurix", TX_MB_OK | TX_MB_ICONWARNING);
        UpdateAllViews(nullptr, ViewHint::BuildDone);
    }
    return true;
}

void CTellurixDoc::OnCloseDocument() {
    if (!startupFinished) return;
    DropAllResults();
}

// ---- files ----

void CTellurixDoc::OnFileNew() {
    if (SaveModified()) OnNewDocument();
}

bool CTellurixDoc::OpenWorldFile(const std::string& path) {
    // A file that cannot be opened is refused before the open world's save question.
    std::vector<char> data;
    if (!ReadWholeWorld(path, data)) {
        if (frame) frame->ShowView(1);
        return false;
    }
    if (!SaveModified()) return false;
    const bool loaded = OnOpenDocument(path, &data);
    if (frame) {
        if (loaded) frame->AddRecentFile(path);
        frame->ShowView(1);
    }
    return loaded;
}

void CTellurixDoc::OnFileOpen() {
    // No name filled in (an open dialog offering a file that is not there cannot open): the
    // dialog starts empty, in the last folder used.
    std::string chosen;
    if (GetUIServices()->ChooseOpenFile(".trd", "", kWorldFilter, true, chosen)) OpenWorldFile(chosen);
}

void CTellurixDoc::OnOpenExample() {
    // The user's copies, made or completed from the program folder's: what an example
    // writes by relative names then lands in the documents folder, never the program's.
    std::string why;
    const std::string examples = UserFolder::UserExamplesFolder(ProgramFolder(), DocumentsFolder(), why);
    if (examples.empty()) {
        ShowBox("Cannot open the examples: " + why + ".", "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
        return;
    }
    std::string chosen;
    if (GetUIServices()->ChooseOpenFile(".trd", examples.c_str(), kWorldFilter, true, chosen)) OpenWorldFile(chosen);
}

bool CTellurixDoc::SaveTo(const std::string& path) {
    // Another writer (a script, another window) may have replaced the open file since.
    if (diskStamp.ChangedOnDisk(path)) {
        std::vector<char> text(std::strlen(kChangedOnDiskQuestion) + path.size() + 1);
        std::snprintf(text.data(), text.size(), kChangedOnDiskQuestion, path.c_str());
        if (ShowBox(text.data(), "Tellurix", TX_MB_YESNO | TX_MB_ICONWARNING | TX_MB_DEFBUTTON2) != TX_IDYES) return false;
    }
    std::string why;
    if (!SaveDocument(path, &why)) {
        ShowBox(why, "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
        return false;
    }
    if (frame) {
        frame->SetTitle(title);
        frame->AddRecentFile(documentPath);
    }
    return true;
}

bool CTellurixDoc::ChooseSavePath(const std::string& initial) {
    std::string chosen;
    if (!GetUIServices()->ChooseSaveFile(".trd", initial.c_str(), kWorldFilter, true, chosen)) return false;
    return SaveTo(chosen);
}

bool CTellurixDoc::OnFileSave() {
    return documentPath.empty() ? ChooseSavePath("project.trd") : SaveTo(documentPath);
}

bool CTellurixDoc::OnFileSaveAs() {
    return ChooseSavePath(documentPath.empty() ? std::string("New Project.trd") : documentPath);
}

// ---- small commands ----

void CTellurixDoc::OnRandomize(bool shiftHeld) {
    if (!shiftHeld && ShowBox(kRandomizeQuestion, "Tellurix", TX_MB_YESNO | TX_MB_ICONWARNING) != TX_IDYES) return;
    DocumentEdit edit(*this);
    mainWorld.Randomize();
    edit.Hint(ViewHint::ParametersEdited).RestartPreviews();
}

void CTellurixDoc::OnColorTable() {
    // The chooser's live picks and its answer are one edit: the terrain row is stored with
    // the world.
    DocumentEdit edit(*this);
    const int32_t terrainBefore = colorRow, maskBefore = maskColorRow;
    int32_t terrain = colorRow, mask = maskColorRow;
    const bool ok = dialogs.colorTable && dialogs.colorTable(*this, terrain, mask);
    SetColorRows(ok ? terrain : terrainBefore, ok ? mask : maskBefore);
    edit.End();
    UpdateAllViews(nullptr, ViewHint::ColorTableChanged);
}

void CTellurixDoc::OnTogglePreviewType() {
    prefs.previewType = prefs.previewType == 0 ? 1 : 0;
    if (frame) frame->ShowView(0);
}

void CTellurixDoc::OnToggleParamPorts() {
    GlobalAccess* ga = GetGlobalAccess();
    auto* impl = ga ? dynamic_cast<TXAppCore::TXAppImpl*>(ga->app) : nullptr;
    const bool show = !(impl ? impl->showParamPorts : prefs.showParamPorts);
    if (impl) impl->showParamPorts = show;
    prefs.showParamPorts = show;
    if (frame) frame->RepaintGraphEditor();
}

} // namespace Tellurix
