/*
 * Places secondary view windows on the screen, picks the view kind each one shows, and moves views
 * between the main frame and a window. The rectangle functions are plain arithmetic on the values
 * passed in. A slot keeps the kind it hosts, while ViewKindModel keeps the matching host entry, so
 * both have to change together. The slot clears its own kind before it returns a view, and
 * registers itself as host before the window adopts one.
 */
#include "app/frame/SecondaryWindows.h"

#include <algorithm>

namespace Tellurix {

int SecondaryKindForCommand(int command) {
    switch (command) {
    case SecondaryCmd::ShowWorkview: return 1;
    case SecondaryCmd::Show3D: return 2;
    case SecondaryCmd::Show2D: return 3;
    case SecondaryCmd::ShowLayout: return 4;
    case SecondaryCmd::ShowExplorer: return 5;
    default: return 0;
    }
}

int SecondaryCommandForKind(int kind) {
    // Kind 0 and kinds outside 1 to 5 match no toolbar command and give 0.
    for (int command : kSecondaryToolbarCommands)
        if (SecondaryKindForCommand(command) == kind) return command;
    return 0;
}

int SecondaryScreenIndex(int open, int screens) {
    // With no screen the clamp's upper bound would lie below its lower one, which is undefined.
    if (screens < 1) return -1;
    return std::clamp(open, 0, screens - 1);
}

std::string SecondaryWindowTitle(int open) { return "Tellurix Secondary Window " + std::to_string(open + 1); }

ScreenRect SecondaryFallbackRect(const ScreenRect& main) {
    const int half = main.width / 2;
    // An odd width gives the extra pixel to the window: 1001 becomes 500 and 501, so the right
    // edges still meet.
    return {main.x + half, main.y, main.width - half, main.height};
}

ScreenRect ClampToArea(const ScreenRect& window, const ScreenRect& area, int titleBar) {
    // The title bar is cut to leave at least one row of the area. For an area 1080 high at y 0 and
    // a title bar of 30, the window starts at 30 or lower and is at most 1050 high.
    const int top = area.y + std::min(std::max(titleBar, 0), std::max(area.height - 1, 0));
    ScreenRect r = window;
    r.width = std::clamp(r.width, 1, std::max(area.width, 1));
    r.height = std::clamp(r.height, 1, std::max(area.y + area.height - top, 1));
    // The size is fitted first, because the limits of the position depend on it.
    r.x = std::clamp(r.x, area.x, area.x + area.width - r.width);
    r.y = std::clamp(r.y, top, std::max(top, area.y + area.height - r.height));
    return r;
}

ScreenRect RestoredMainRect(const ScreenRect& area, int titleBar) {
    // A 1920 x 1080 area at the origin gives 1536 x 864 at 192, 108.
    const ScreenRect r{area.x + area.width / 10, area.y + area.height / 10, area.width * 4 / 5, area.height * 4 / 5};
    return ClampToArea(r, area, titleBar);
}

int FreeKindForWindow(int mainPaneKind, const ViewKindModel& kinds) {
    for (int kind = kFirstViewKind; kind <= kLastViewKind; ++kind)
        if (kind != mainPaneKind && !kinds.HostOf(kind)) return kind;
    return 0;
}

int RestoredKindForWindow(int kept, int mainPaneKind, const ViewKindModel& kinds) {
    if (kept >= kFirstViewKind && kept <= kLastViewKind && kept != mainPaneKind && !kinds.HostOf(kept)) return kept;
    return FreeKindForWindow(mainPaneKind, kinds);
}

ScreenRect CascadedRect(const ScreenRect& place, const std::vector<ScreenRect>& open, int step) {
    ScreenRect r = place;
    step = std::max(step, 1);
    // Each step keeps the bottom-right corner: a window over the right half of the main
    // window stays inside it. At most one step per open window.
    for (size_t n = 0; n <= open.size(); ++n) {
        const bool taken = std::any_of(open.begin(), open.end(), [&](const ScreenRect& o) { return o.x == r.x && o.y == r.y; });
        if (!taken || r.width <= 2 * step || r.height <= 2 * step) break;
        // With step 30, a taken place of 960 x 1080 at 960, 0 becomes 930 x 1050 at 990, 30.
        r = {r.x + step, r.y + step, r.width - step, r.height - step};
    }
    return r;
}

bool SecondaryViewSlot::ShowKind(int kind) {
    // The old view goes back first, so asking for the kind already hosted finds it without a host
    // and simply adopts it again.
    if (hosted) {
        const int old = hosted;
        hosted = 0;
        kinds.ReturnView(old);
    }
    if (!kinds.ReclaimView(kind, false)) {
        window.ViewGone();
        return false;
    }
    kinds.SetHost(kind, this);
    hosted = kind;
    window.AdoptView(kind);
    return true;
}

void SecondaryViewSlot::Close() {
    if (!hosted) return;
    const int old = hosted;
    hosted = 0;
    kinds.ReturnView(old);
}

void SecondaryViewSlot::ReleaseView(int kind) {
    // A kind this slot does not host is ignored. The caller, ReclaimView, returns the view to the
    // splitter afterwards.
    if (kind != hosted) return;
    hosted = 0;
    window.ViewGone();
}

void SecondaryViewSlot::AddCommands(CommandTable& table) {
    for (int command : kSecondaryToolbarCommands)
        table.On(command, [this](int id) { ShowKind(SecondaryKindForCommand(id)); },
                 [this](int id, CommandState& s) { s.checked = hosted != 0 && SecondaryKindForCommand(id) == hosted; });
}

} // namespace Tellurix
