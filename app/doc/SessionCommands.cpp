// The document's build sessions: the offer on close and the recent-session commands.
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"
#include "core/platform/MessageBoxCodes.h"

using namespace Tellurix;

void CTellurixDoc::AttachSessionProfile(Profile* profile) {
    // The old list is destroyed before its successor is built, so two lists never work on the
    // profile at once.
    recentSessions.reset();
    recentSessions = std::make_unique<RecentSessionList>(mainWorld, profile);
}

RecentSessionList& CTellurixDoc::RecentSessions() {
    // Without an attached profile a list with a null one is made on first use. A later
    // AttachSessionProfile replaces it, which ends references returned from here.
    if (!recentSessions) recentSessions = std::make_unique<RecentSessionList>(mainWorld, nullptr);
    return *recentSessions;
}

bool CTellurixDoc::SessionWorthOffering() {
    return dialogs.session && !documentPath.empty() &&
           ShouldOfferSession(documentPath, mainWorld.DeviceCount(), CountBuiltDevices(mainWorld));
}

void CTellurixDoc::OfferSession() {
    if (!SessionWorthOffering()) return;
    // With autoSaveSession set the question is skipped and the session dialog opens directly.
    if (!mainWorld.fields.autoSaveSession &&
        ShowBox(kSessionQuestion, "Tellurix", TX_MB_YESNO | TX_MB_ICONQUESTION) != TX_IDYES)
        return;
    dialogs.session(*this, false, documentPath);
}

void CTellurixDoc::OnRecentSession(int id) {
    RecentSessionList& sessions = RecentSessions();
    const int index = id - Cmd::RecentSessionFirst;
    if (index < 0 || size_t(index) >= sessions.Entries().size()) return;
    // The path is copied because removing the entry or opening the document may change the list it
    // comes from.
    const std::string path = sessions.Entries()[size_t(index)];
    if (!sessions.SessionExists(path)) {
        sessions.Remove(path);
        return;
    }
    if (!SaveModified()) return;
    if (!OnOpenDocument(path)) {
        // After a failed open the document has no path or disk stamp, and the entry leaves the
        // list.
        documentPath.clear();
        diskStamp = {};
        sessions.Remove(path);
        return;
    }
    if (frame) {
        frame->AddRecentFile(path);
        frame->ShowView(1);
    }
}
