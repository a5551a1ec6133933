// The document's two settings sheets: the preferences (command 32795, also asked for by the
// tiled build) and the project settings (command 32792). The sheets themselves are windows
// that the window layer hands in through the dialog hooks.
#include "app/doc/TellurixDoc.h"
#include "app/doc/DocumentEdit.h"
#include "app/userfolder/UserFolder.h"
#include "core/CoreInterfaces.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/GlobalAccess.h"
#include "core/platform/Numbers.h"

namespace Tellurix {

namespace {

// The document's side of the preferences' OK.
class DocumentSheetTargets : public PreferencesSheetTargets {
public:
    explicit DocumentSheetTargets(CTellurixDoc& doc) : doc(doc) {}
    void SetBuildThreadLimit(int limit) override { doc.SetBuildThreadLimit(limit); }
    void SetDeviceThreading(bool on) override { doc.SetDeviceThreading(on); }
    void SendViewHint(int hint) override { doc.SendViewHint(hint); }
    void ClearExplorerTiles() override {
        if (doc.explorer.workers) doc.explorer.workers->ClearTiles();
    }
    void SyncExplorerWorld(bool clearTiles) override { doc.explorer.session.Sync(clearTiles); }
    void RefreshPreviewResults(bool dropResults) override { doc.RefreshPreviews(dropResults); }
    bool WritePreferenceFile(std::string& why) override { return doc.WriteUserPreferences(why); }
    CTellurixDoc& doc;
};

} // namespace

bool CTellurixDoc::WriteUserPreferences(std::string& why) {
    AppCore* app = GetAppCore();
    const std::string user = app && app->GetUserFolder() ? app->GetUserFolder() : "";
    // Without a user folder there is no file of the user's to write.
    if (user.empty()) return true;
    prefs.error.clear();
    if (WritePreferences(UserFolder::GetUserIniPath(user))) return true;
    why = prefs.error.empty() ? "The macro favourites could not be written." : prefs.error;
    return false;
}

void CTellurixDoc::ShowPreferences(int page) {
    if (!dialogs.preferencesSheet || !preferenceHost) return;
    const int stopped = StopBackgroundWork();
    PreferencesSheetState state(prefs, sessionDisplay, totalPhysicalMemory);
    CaptureFolders(state.values, *preferenceHost);
    state.page = page < 0 ? preferencesPage : page;
    const bool ok = dialogs.preferencesSheet(*this, state);
    // The sheet remembers its page for the session, whichever way it closed.
    preferencesPage = state.page;
    if (ok) {
        PreferencesSheetFacts facts;
        facts.totalPhysicalMemory = totalPhysicalMemory;
        facts.previewAsynchSupported = previewEngine.workerRunning;
        facts.vertexBuffersAvailable = VertexBuffersAvailable();
        DocumentSheetTargets targets(*this);
        const PreferencesSheetOutcome out =
            ApplyPreferencesSheet(prefs, state, *preferenceHost, facts, explorer.core.settings, sessionDisplay, targets);
        previewEngine.SetAsynchronous(prefs.previewAsynch);
        // The settings stay in effect for the session even when the file could not be written.
        if (!out.written)
            ShowBox(Numbers::Format(kPreferencesWriteFailed, out.writeError.c_str()), "Tellurix",
                    TX_MB_OK | TX_MB_ICONERROR);
    }
    if ((stopped & 1) && explorer.workers) explorer.workers->StartThreads();
}

void CTellurixDoc::OnProjectSettings() {
    if (!dialogs.projectSettings) return;
    const std::string baseFolder = ProjectBaseFolder(documentPath, DocumentsFolder());
    // The pages change the world while the sheet is open: the edit is open from its start.
    DocumentEdit edit(*this);
    DeviceWorld& world = edit.World();
    ProjectSettingsSession session(world);
    ProjectSettingsReports pages;
    const bool ok = dialogs.projectSettings(*this, world, baseFolder, pages);
    if (ok) {
        session.Commit(pages);
        edit.Hint(ViewHint::WorldSettingsChanged).End();
        RefreshPreviews(true);
    } else if (session.AnyChanged(pages)) {
        const WorldSettings edited = world.fields.settings;
        session.Restore();
        edit.Drop();
        // The ramps follow the elevation span and base, which the pages may have moved.
        const WorldSettings& now = world.fields.settings;
        if (edited.elevationRange != now.elevationRange || edited.elevationBase != now.elevationBase)
            BuildColorRamps();
        RefreshPreviews(true);
    } else {
        edit.Drop();
    }
}

} // namespace Tellurix
