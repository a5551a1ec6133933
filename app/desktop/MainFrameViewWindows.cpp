// The main frame's secondary view windows and the document's calls on its views.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <cstring>

#include "app/desktop/MainFrame.h"
#include "app/desktop/ViewWindow.h"
#include "app/desktop/partsbar/WorkViewFrame.h"
#include "app/desktop/viewframes/OpenGLFrame.h"
#include "app/frame/CommandIds.h"
#include "views/view2d/View2D.h"
#include "views/view3d/OpenGLView.h"

namespace Tellurix {

CViewWindow* CMainFrame::OpenViewWindow() {
    const int open = int(viewWindows.size());
    if (!CanOpenSecondaryWindow(open)) return nullptr;
    // The work areas of the screens other than the primary one, in Qt's order.
    std::vector<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) areas.push_back(screen->availableGeometry());
    QRect place;
    const int index = SecondaryScreenIndex(open, int(areas.size()));
    if (index >= 0) {
        place = areas[size_t(index)];
    } else {
        const QRect main = geometry();
        const ScreenRect r = SecondaryFallbackRect({main.x(), main.y(), main.width(), main.height()});
        place = QRect(r.x, r.y, r.width, r.height);
    }
    auto* window = new CViewWindow(*this, open);
    window->setGeometry(place);
    viewWindows.push_back(window);
    window->lower();
    window->show();
    ++doc.secondaryWindows;
    return window;
}

void CMainFrame::ViewWindowClosed(CViewWindow* window) {
    auto it = std::find(viewWindows.begin(), viewWindows.end(), window);
    if (it == viewWindows.end()) return;
    viewWindows.erase(it);
    --doc.secondaryWindows;
}

void CMainFrame::CloseViewWindows() {
    // Closing leaves the set: work on a copy.
    const std::vector<CViewWindow*> open = viewWindows;
    for (CViewWindow* window : open) {
        window->ReturnView();
        ViewWindowClosed(window);
        delete window;
    }
}

StatusHintStack::Sink CMainFrame::StatusHintSink() {
    QPointer<CMainFrame> self(this);
    return [self](const std::string& text) {
        if (self) self->SetStatusText(Cmd::StatusTextPane, text);
    };
}

void CMainFrame::SaveViewImage(int kind) {
    // The graphical views save through their own classes; a placeholder saves nothing.
    QWidget* shown = GetViewWindow(kind);
    if (auto* view2D = dynamic_cast<View2D*>(shown)) view2D->OnSaveViewAsBitmap();
    else if (auto* frame3D = dynamic_cast<OpenGLFrame*>(shown); frame3D && frame3D->View()) frame3D->View()->OnSaveViewAsBitmap();
}

void CMainFrame::NoteRecentDevice(const char* tag) {
    if (auto* work = dynamic_cast<CWorkViewFrame*>(GetViewWindow(1)); work && tag)
        work->NoteRecentDevice(std::string(tag, strnlen(tag, 4)));
}

void CMainFrame::BuildMacrosTab() {
    if (auto* work = dynamic_cast<CWorkViewFrame*>(GetViewWindow(1))) work->BuildMacrosTab();
}

LayoutViewOperations* CMainFrame::GetLayoutView() { return dynamic_cast<LayoutViewOperations*>(GetViewWindow(4)); }

} // namespace Tellurix
