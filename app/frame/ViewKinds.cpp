/*
 * Tracks which view kind the main pane shows and which host has borrowed each of the others. A
 * switch records the kinds, has ReclaimView fetch the view from its host, and only then shows it
 * in the pane. A kind missing from the host map is with the main frame; the map's pointers are not
 * owned.
 */
#include "app/frame/ViewKinds.h"

#include "app/frame/CommandIds.h"

namespace Tellurix {

const char* ViewKindName(int kind) {
    switch (kind) {
    case 1: return "Device Workview";
    case 2: return "3D View";
    case 3: return "2D View";
    case 4: return "Layout View";
    case 5: return "Explorer View";
    default: return "";
    }
}

int ViewKindCommand(int kind) {
    switch (kind) {
    case 1: return Cmd::ViewWorkview;
    case 2: return Cmd::View3D;
    case 3: return Cmd::View2D;
    case 4: return Cmd::ViewLayout;
    case 5: return Cmd::ViewExplorer;
    default: return 0;
    }
}

int ViewKindForCommand(int command) {
    switch (command) {
    case Cmd::ViewWorkview: return 1;
    case Cmd::View3D: return 2;
    case Cmd::View2D: return 3;
    case Cmd::ViewLayout:
    case Cmd::ViewLayoutKey: return 4;
    case Cmd::ViewExplorer:
    case Cmd::ViewExplorerAlt: return 5;
    default: return 0;
    }
}

bool ViewKindModel::SwitchView(int kind) {
    pane.ClearStatusText();
    // From previous 2 and current 1, a switch to 0 shows kind 2 and leaves previous 1, so
    // repeating it toggles between the two.
    if (kind == 0) kind = previous;
    previous = current;
    current = kind;
    // The lender is looked up before ReclaimView, which erases its entry.
    ViewHost* lender = HostOf(kind);
    if (!ReclaimView(kind, true)) return false;
    pane.ShowInPane(kind);
    // The two trade places: the window is not left empty.
    if (lender && previous != kind && !HostOf(previous) && pane.HasView(previous)) lender->TakeView(previous);
    return true;
}

bool ViewKindModel::ReclaimView(int kind, bool keepMainPane) {
    if (!pane.HasView(kind)) return false;
    if (ViewHost* host = HostOf(kind)) {
        // The host lets go while its entry still stands; ReturnView then erases the entry and
        // moves the view.
        host->ReleaseView(kind);
        ReturnView(kind);
    } else if (pane.IsShownInPane(kind) && !keepMainPane) {
        // The kind chosen here has no host, so the nested switch reclaims nothing and does not
        // come back to this loop.
        for (int other = kFirstViewKind; other <= kLastViewKind; ++other) {
            if (other == kind || HostOf(other)) continue;
            SwitchView(other);
            break;
        }
    }
    return true;
}

bool ViewKindModel::CycleView(bool backwards) {
    const int span = kLastViewKind - kFirstViewKind + 1;
    const int from = current - kFirstViewKind;
    const int step = backwards ? span - 1 : 1;
    // A current kind outside the range (never set so) still lands on a valid one.
    const int next = ((from % span + span) % span + step) % span + kFirstViewKind;
    return SwitchView(next);
}

void ViewKindModel::SetHost(int kind, ViewHost* host) {
    if (host) hosts[kind] = host;
    else hosts.erase(kind);
}

ViewHost* ViewKindModel::HostOf(int kind) const {
    auto it = hosts.find(kind);
    return it == hosts.end() ? nullptr : it->second;
}

void ViewKindModel::ReturnView(int kind) {
    hosts.erase(kind);
    pane.ReturnToSplitter(kind);
}

} // namespace Tellurix
