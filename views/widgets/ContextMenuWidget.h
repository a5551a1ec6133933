#pragma once
// Context menus from their data (app/frame/ContextMenu.h) as QMenus: actions carry the command
// id as data and "id<n>" as object name; a greyed title that starts a column starts a titled
// section of the one menu (Qt menus have no column break); check-box entries show check marks
// of our own.
#include <QIcon>
#include <QPoint>

#include "app/frame/ContextMenu.h"

class QMenu;
class QWidget;

namespace Tellurix {

// The check-mark box, marked or not, as drawn for check-box entries.
QIcon ContextMenuCheckIcon(bool marked);
// Adds the entries (and their sub-menus) to the menu.
void AddContextMenuItems(QMenu* menu, const ContextMenu& items);
// Shows the menu over the parent at the global point (its top-left corner there, or centred on
// it); answers the chosen id or 0. The QMenu is named `objectName`.
int ExecContextMenu(QWidget* parent, const ContextMenu& items, QPoint global, bool centred,
                    const char* objectName);

} // namespace Tellurix
