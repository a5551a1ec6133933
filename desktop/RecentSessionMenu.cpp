/*
 * Fills a submenu with numbered entries that each run one command id in the frame, and rebuilds it
 * whenever the parent menu is about to show.
 */
#include "desktop/RecentSessionMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "desktop/MainFrame.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"

namespace Tellurix {

QMenu* AddRecentSessionMenu(QMenu& file, const QString& title, CMainFrame& frame, CTellurixDoc& doc) {
    QMenu* sessions = file.addMenu(title);
    sessions->setObjectName("RecentSessions");
    QPointer<CMainFrame> owner(&frame);
    // The document is captured by reference and must outlive the submenu; the frame is guarded, so
    // an entry triggered after its end does nothing.
    auto refresh = [sessions, owner, &doc] {
        sessions->clear();
        const std::vector<std::string>& entries = doc.RecentSessions().Entries();
        // With ids 34401 to 34408 this caps the menu at 8 entries.
        const int count = std::min<int>(int(entries.size()), Cmd::RecentSessionLast - Cmd::RecentSessionFirst + 1);
        for (int i = 0; i < count; ++i) {
            const int id = Cmd::RecentSessionFirst + i;
            const QString text = QString::fromStdString(SessionMenuText(entries[size_t(i)], RecentSessionList::kDisplayLength));
            // The ampersand makes the digit the entry's mnemonic. The text goes in last, so a %1
            // inside it is left alone.
            QAction* action = sessions->addAction(QString("&%1 %2").arg(i + 1).arg(text));
            action->setObjectName(QString("id%1").arg(id));
            action->setData(id);
            QObject::connect(action, &QAction::triggered, sessions, [owner, id] {
                if (owner) owner->ExecuteCommand(id);
            });
        }
        sessions->menuAction()->setEnabled(count > 0);
    };
    QObject::connect(&file, &QMenu::aboutToShow, sessions, refresh);
    // Filled once now, so the submenu's enabled state is right before the parent menu first opens.
    refresh();
    return sessions;
}

} // namespace Tellurix
