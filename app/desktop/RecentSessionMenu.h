#pragma once
// The File menu's "Recent Sessions" entries (commands 34401 to 34408), filled from the
// document's recent-session list each time the menu opens.
namespace Tellurix {

class CMainFrame;
class CTellurixDoc;

void InstallRecentSessionMenu(CMainFrame& frame, CTellurixDoc& doc);

} // namespace Tellurix
