// The main frame's secondary view windows and the document's calls on its views.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <cstring>

#include "app/desktop/MainFrame.h"
#include "app/desktop/ViewWindow.h"
#include "app/profile/Profile.h"
#include "app/desktop/partsbar/WorkViewClient.h"
#include "app/desktop/partsbar/WorkViewFrame.h"
#include "app/desktop/viewframes/ExplorerFrame.h"
#include "views/explorerview/ExplorerView.h"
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
    // On a screen, with its title bar: a window restored at start-up goes where the main
    // window has not been placed yet.
    QScreen* screen = QGuiApplication::screenAt(place.center());
    if (!screen) screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const ScreenRect r = ClampToArea({place.x(), place.y(), place.width(), place.height()},
                                         {area.x(), area.y(), area.width(), area.height()}, TitleBarHeight());
        place = QRect(r.x, r.y, r.width, r.height);
    }
    // The window of the last run with this number comes back at its place and size.
    const QRect kept = KeptViewWindowRect(open);
    const bool restored = !kept.isEmpty() && QGuiApplication::screenAt(kept.center());
    auto* window = new CViewWindow(*this, open);
    window->setGeometry(restored ? kept : place);
    viewWindows.push_back(window);
    ++doc.secondaryWindows;
    // Owned by the main window, which the window system keeps it above. At start-up the main
    // window is not shown yet: the window appears with it (RaiseViewWindows), once the window
    // system knows its owner.
    if (isVisible()) {
        OwnViewWindow(window);
        window->show();
    }
    return window;
}

void CMainFrame::OwnViewWindow(CViewWindow* window) {
    QWindow* owner = windowHandle();
    QWindow* own = window->windowHandle();
    if (owner && own && own->transientParent() != owner) own->setTransientParent(owner);
}

void CMainFrame::RaiseViewWindows() {
    for (CViewWindow* window : viewWindows) {
        OwnViewWindow(window);
        if (!window->isVisible()) window->show();
        window->raise();
    }
}

QRect CMainFrame::KeptViewWindowRect(int index) const {
    Profile* p = profile ? profile() : nullptr;
    const std::vector<std::string> kept = p ? p->ReadList(kViewWindowSection, "Window%d", 2) : std::vector<std::string>();
    if (index < 0 || size_t(index) >= kept.size()) return {};
    const QStringList parts = QString::fromStdString(kept[size_t(index)]).split(',');
    if (parts.size() != 4) return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return {};
    }
    return v[2] > 0 && v[3] > 0 ? QRect(v[0], v[1], v[2], v[3]) : QRect();
}

void CMainFrame::KeepViewWindowRects() {
    Profile* p = profile ? profile() : nullptr;
    if (!p) return;
    std::vector<std::string> rects;
    for (const CViewWindow* window : viewWindows) {
        const QRect r = window->geometry();
        rects.push_back(QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString());
    }
    p->WriteList(kViewWindowSection, "Window%d", rects);
}

int CMainFrame::TitleBarHeight() const { return style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this); }

void CMainFrame::GiveViewsToEmptyWindows() {
    for (CViewWindow* window : viewWindows)
        if (window->HostedKind() == 0)
            if (const int kind = FreeKindForWindow(views.CurrentKind(), views)) window->ShowKind(kind);
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const bool wasMaximized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMaximized;
    if (!wasMaximized || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) return;
    // Out of the maximised state the window keeps the work area's size where it was set so
    // before maximising (a desktop without a window manager): it takes a smaller one, once the
    // window system has answered the state change.
    QPointer<CMainFrame> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->windowState() != Qt::WindowNoState || !self->screen()) return;
        const QRect area = self->screen()->availableGeometry();
        const QRect now = self->geometry();
        if (now.width() < area.width() && now.height() + self->TitleBarHeight() < area.height() && now.top() >= area.top())
            return;
        const ScreenRect r = RestoredMainRect({area.x(), area.y(), area.width(), area.height()}, self->TitleBarHeight());
        self->setGeometry(r.x, r.y, r.width, r.height);
    });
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
    else if (auto* explorer = dynamic_cast<CExplorerFrame*>(shown); explorer && explorer->View())
        explorer->View()->OnSaveViewAsBitmap();
}

void CMainFrame::NoteRecentDevice(const char* tag) {
    if (auto* work = dynamic_cast<CWorkViewFrame*>(GetViewWindow(1)); work && tag)
        work->NoteRecentDevice(std::string(tag, strnlen(tag, 4)));
}

void CMainFrame::BuildMacrosTab() {
    if (auto* work = dynamic_cast<CWorkViewFrame*>(GetViewWindow(1))) work->BuildMacrosTab();
}

GraphEditorView* CMainFrame::GetGraphEditor() {
    auto* work = dynamic_cast<CWorkViewFrame*>(GetViewWindow(1));
    CWorkViewClient* client = work ? work->Client() : nullptr;
    CWorkView* view = client ? client->View() : nullptr;
    return view ? &view->Model() : nullptr;
}

LayoutViewOperations* CMainFrame::GetLayoutView() { return dynamic_cast<LayoutViewOperations*>(GetViewWindow(4)); }

} // namespace Tellurix
