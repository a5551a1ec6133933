// The script command: a script run from the window, in the automation dialog, on a main world
// cleared when it starts; the world it left afterwards.
#include "app/doc/TellurixDoc.h"
#include "core/HostGlobalAccess.h"

namespace Tellurix {

void CTellurixDoc::OnRunScript() {
    std::string chosen;
    if (!GetUIServices()->ChooseOpenFile(".trs", "", kScriptFilter, true, chosen)) return;
    // A script replaces the world: the user may keep the edits first, or end here.
    if (!SaveModified()) return;
    // Scripts build through the build engine directly, on the pool the tile workers hold.
    const int stopped = StopBackgroundWork();
    automation.SetDocument(this);
    scriptRan = false;
    if (dialogs.automation) dialogs.automation(*this, chosen);
    if (scriptRan) {
        // The world the script left is shown, as a new project (unmodified: the script made it).
        ForgetDocumentFile();
        if (frame) frame->SetTitle(title);
        storedView.stored = false;
        PublishLight();
        UpdateAllViews(nullptr, ViewHint::WorldLoaded);
        SetSelectedDevice(mainWorld.Devices().empty() ? nullptr : mainWorld.Devices().front());
        // What the script built stays built: the views show its results.
        RefreshPreviews(false);
        if (frame) frame->ShowView(1);
        MarkSaved();
        StartUndoHistory();
    }
    if ((stopped & 1) && explorer.workers) explorer.workers->StartThreads();
}

void CTellurixDoc::HoldWorldForScript(bool held) {
    if (held) {
        ClearWorld();
        UpdateAllViews(nullptr, ViewHint::WorldLoaded);
        scriptRan = true;
    }
    SetScriptHoldsWorld(held);
}

} // namespace Tellurix
