// The script command: a script run from the window, in the automation dialog, on a cleared
// main world; a new project afterwards.
#include "app/doc/TellurixDoc.h"
#include "core/HostGlobalAccess.h"

namespace Tellurix {

void CTellurixDoc::OnRunScript() {
    std::string chosen;
    if (!GetUIServices()->ChooseOpenFile(".trs", "", kScriptFilter, true, chosen)) return;
    // The script replaces the world: the user may keep the edits first, or end here.
    if (!SaveModified()) return;
    // Scripts build through the build engine directly, on the pool the tile workers hold.
    const int stopped = StopBackgroundWork();
    ClearSelection();
    ClearPreviewLock();
    activeWorld = 0;
    mainWorld.Clear();
    ResetWorldStack();
    UpdateAllViews(nullptr, ViewHint::WorldLoaded);
    automation.SetDocument(this);
    if (dialogs.automation) dialogs.automation(*this, chosen);
    NewProject();
    RefreshPreviews(true);
    UpdateAllViews(nullptr, ViewHint::WorldLoaded);
    if ((stopped & 1) && explorer) explorer->StartThreads();
}

} // namespace Tellurix
