#pragma once
// Context menus as data, shared by every view that pops one up: the model builds the items,
// the window shows them through a presenter and answers the chosen id. Qt-free.
#include <string>
#include <vector>

namespace Tellurix {

// One entry of a context menu: a separator, a command (id > 0), a greyed title or a sub-menu.
struct ContextMenuItem {
    std::string text;
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    std::vector<ContextMenuItem> submenu;
};
using ContextMenu = std::vector<ContextMenuItem>;

// What shows a context menu (the view's window).
class ContextMenuPresenter {
public:
    // Shows the menu at the client point (its top-left corner there, or centred on it);
    // answers the chosen id or 0.
    virtual int ShowMenu(const ContextMenu& menu, int x, int y, bool centred) = 0;
protected:
    virtual ~ContextMenuPresenter() = default;
};

} // namespace Tellurix
