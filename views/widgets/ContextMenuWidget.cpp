/*
 * Turns a tree of menu entries into a QMenu, runs it, and maps the picked action back to its id.
 * ExecContextMenu fills a menu on its own stack through AddContextMenuItems, which recurses into
 * submenus, then blocks in exec. The id travels in the action's data, so no signals are connected.
 */
#include "views/widgets/ContextMenuWidget.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace Tellurix {

QIcon ContextMenuCheckIcon(bool marked) {
    QPixmap pixmap(13, 13);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(64, 64, 64), 1.0));
    p.setBrush(Qt::white);
    // Half-pixel offsets centre the 1-wide pen on pixels: edges at 0.5 and 12.5 fill columns 0 and
    // 12 of 13.
    p.drawRect(QRectF(0.5, 0.5, 12.0, 12.0));
    if (marked) {
        p.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[3] = {{3.0, 6.5}, {5.5, 9.0}, {10.0, 3.5}};
        p.drawPolyline(tick, 3);
    }
    p.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // Without this, Qt would derive a greyed pixmap for disabled entries.
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

void AddContextMenuItems(QMenu* menu, const ContextMenu& items) {
    for (const ContextMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
        } else if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            AddContextMenuItems(sub, item.submenu);
        } else {
            // Skipped while the menu is empty, so it never opens with a separator.
            if (item.columnBreak && !menu->actions().isEmpty()) menu->addSeparator();
            QAction* action = menu->addAction(QString::fromStdString(item.text));
            action->setData(item.id);
            action->setObjectName(QString("id%1").arg(item.id));
            action->setEnabled(item.enabled);
            if (item.id == 0 && !item.enabled) {
                // A title: bold, so the sections read as such.
                QFont font = action->font();
                font.setBold(true);
                action->setFont(font);
            }
            // A checked entry must be checkable too, or its mark would not show.
            action->setCheckable(item.checkable || item.checked);
            action->setChecked(item.checked);
            if (item.checkable) action->setIcon(ContextMenuCheckIcon(item.checked));
        }
    }
}

int ExecContextMenu(QWidget* parent, const ContextMenu& items, QPoint global, bool centred,
                    const char* objectName) {
    QMenu menu(parent);
    menu.setObjectName(objectName);
    AddContextMenuItems(&menu, items);
    if (centred) {
        // Needs the filled menu: 200x100 at (500, 400) opens at (400, 350).
        const QSize size = menu.sizeHint();
        global -= QPoint(size.width() / 2, size.height() / 2);
    }
    QAction* chosen = menu.exec(global);
    // Dismissal gives null, hence 0, the same answer as an entry whose id is 0.
    return chosen ? chosen->data().toInt() : 0;
}

} // namespace Tellurix
