#pragma once
// The File menu's "Recent Sessions" entries (commands 34401 to 34408), filled from the
// document's recent-session list each time the File menu opens.
class QMenu;
class QString;

namespace Tellurix {

class CMainFrame;
class CTellurixDoc;

// Appends the submenu, titled `title`, to `file`; its entries run their commands in `frame`.
QMenu* AddRecentSessionMenu(QMenu& file, const QString& title, CMainFrame& frame, CTellurixDoc& doc);

} // namespace Tellurix
