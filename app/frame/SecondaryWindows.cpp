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
    for (int command : kSecondaryToolbarCommands)
        if (SecondaryKindForCommand(command) == kind) return command;
    return 0;
}

int SecondaryScreenIndex(int open, int screens) {
    if (screens < 1) return -1;
    return std::clamp(open, 0, screens - 1);
}

std::string SecondaryWindowTitle(int open) { return "Tellurix Secondary Window " + std::to_string(open + 1); }

ScreenRect SecondaryFallbackRect(const ScreenRect& main) {
    const int half = main.width / 2;
    return {main.x + half, main.y, main.width - half, main.height};
}

bool SecondaryViewSlot::ShowKind(int kind) {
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
