/*
 * Adds a submenu to the frame's first menu and gives it one refresh routine, which rebuilds the
 * entries from the document. A click passes the entry's command id to the frame, so picking a
 * session takes the same path as any other command.
 */
#include "app/desktop/RecentSessionMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/desktop/MainFrame.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"

namespace Tellurix {

void InstallRecentSessionMenu(CMainFrame& frame, CTellurixDoc& doc) {
    const QList<QAction*> top = frame.menuBar()->actions();
    QMenu* file = top.isEmpty() ? nullptr : top.first()->menu();
    if (!file) return;
    // Before the separator above Exit.
    QAction* before = nullptr;
    const QList<QAction*> items = file->actions();
    // Searched from the end, so the last separator wins; without one `before` stays null and the
    // submenu is appended.
    for (int i = int(items.size()) - 1; i >= 0 && !before; --i)
        if (items[i]->isSeparator()) before = items[i];
    auto* sessions = new QMenu("Recent Sessions", file);
    sessions->setObjectName("RecentSessions");
    file->insertMenu(before, sessions);
    QPointer<CMainFrame> owner(&frame);
    auto refresh = [sessions, owner, &doc] {
        sessions->clear();
        const std::vector<std::string>& entries = doc.RecentSessions().Entries();
        // Entries beyond the command range are left out: 34401 to 34408 gives ids for eight.
        const int count = std::min<int>(int(entries.size()), Cmd::RecentSessionLast - Cmd::RecentSessionFirst + 1);
        for (int i = 0; i < count; ++i) {
            const int id = Cmd::RecentSessionFirst + i;
            const QString text = QString::fromStdString(SessionMenuText(entries[size_t(i)], RecentSessionList::kDisplayLength));
            // The number is filled in first, so a "%1" within the session text is not replaced.
            QAction* action = sessions->addAction(QString("&%1 %2").arg(i + 1).arg(text));
            action->setObjectName(QString("id%1").arg(id));
            action->setData(id);
            QObject::connect(action, &QAction::triggered, sessions, [owner, id] {
                if (owner) owner->ExecuteCommand(id);
            });
        }
        sessions->menuAction()->setEnabled(count > 0);
    };
    QObject::connect(file, &QMenu::aboutToShow, sessions, refresh);
    // Sets the entries and the enabled state before the menu is first opened.
    refresh();
}

} // namespace Tellurix
