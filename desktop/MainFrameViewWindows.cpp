// The main frame's secondary view windows and the document's calls on its views.
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <climits>
#include <cstring>

#include "desktop/MainFrame.h"
#include "desktop/ViewWindow.h"
#include "core/platform/Numbers.h"
#include "app/profile/Profile.h"
#include "desktop/partsbar/WorkViewClient.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "desktop/viewframes/ExplorerFrame.h"
#include "views/explorerview/ExplorerView.h"
#include "desktop/viewframes/OpenGLFrame.h"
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
    // Not over an open one: a title bar lower, so that both show.
    std::vector<ScreenRect> taken;
    for (const CViewWindow* w : viewWindows) {
        const QRect g = w->geometry();
        taken.push_back({g.x(), g.y(), g.width(), g.height()});
    }
    const ScreenRect cascaded = CascadedRect({place.x(), place.y(), place.width(), place.height()}, taken, TitleBarHeight());
    place = QRect(cascaded.x, cascaded.y, cascaded.width, cascaded.height);
    // The window of the last run with this number comes back at its place and size.
    const QRect kept = KeptViewWindowRect(open);
    const bool restored = !kept.isEmpty() && QGuiApplication::screenAt(kept.center());
    auto* window = new CViewWindow(*this, open);
    window->setGeometry(restored ? kept : place);
    viewWindows.push_back(window);
    doc.NoteSecondaryWindow(true);
    // At start-up the main window is not shown yet: the window appears with it, in front of it
    // (RaiseViewWindows).
    if (isVisible()) {
        window->show();
        BringToFront(window);
    }
    return window;
}

void CMainFrame::BringToFront(QWidget* window) {
    window->raise();
    window->activateWindow();
    // A window manager stacks a window that is not mapped yet by its own rule (a new window
    // of an application that has the focus may go below the active one): once it is on the
    // screen it is raised again, so that the window asked for is the one in front. The focus
    // is left to whatever the user has chosen since.
    QTimer::singleShot(0, window, [window] { window->raise(); });
}

void CMainFrame::RaiseViewWindows() {
    for (CViewWindow* window : viewWindows) {
        if (!window->isVisible()) window->show();
        // A minimised one comes back too: the command asks for the windows.
        if (window->isMinimized()) window->showNormal();
        BringToFront(window);
    }
}

QRect CMainFrame::KeptViewWindowRect(int index) const {
    Profile* p = profile ? profile() : nullptr;
    const std::vector<std::string> kept = p ? p->ReadList(kViewWindowSection, "Window%d", 2) : std::vector<std::string>();
    if (index < 0 || size_t(index) >= kept.size()) return {};
    const std::vector<int> v = KeptViewWindowFields(kept[size_t(index)]);
    return v.size() >= 4 && v[2] > 0 && v[3] > 0 ? QRect(v[0], v[1], v[2], v[3]) : QRect();
}

int CMainFrame::KeptViewWindowKind(int index) const {
    Profile* p = profile ? profile() : nullptr;
    const std::vector<std::string> kept = p ? p->ReadList(kViewWindowSection, "Window%d", 2) : std::vector<std::string>();
    if (index < 0 || size_t(index) >= kept.size()) return 0;
    const std::vector<int> v = KeptViewWindowFields(kept[size_t(index)]);
    return v.size() == 5 ? v[4] : 0;
}

std::vector<int> CMainFrame::KeptViewWindowFields(const std::string& text) {
    // "x,y,width,height" and the kind shown, which older profiles do not have.
    const QStringList parts = QString::fromStdString(text).split(',');
    if (parts.size() != 4 && parts.size() != 5) return {};
    std::vector<int> v;
    for (const QString& part : parts) {
        int n = 0;
        if (Numbers::ReadInteger(part.toStdString().c_str(), INT_MIN, INT_MAX, n) != Numbers::WholeRead::Ok) return {};
        v.push_back(n);
    }
    return v;
}

void CMainFrame::KeepViewWindowRects() {
    Profile* p = profile ? profile() : nullptr;
    if (!p) return;
    std::vector<std::string> rects;
    for (const CViewWindow* window : viewWindows) {
        const QRect r = window->geometry();
        rects.push_back(QString("%1,%2,%3,%4,%5")
                            .arg(r.x())
                            .arg(r.y())
                            .arg(r.width())
                            .arg(r.height())
                            .arg(window->HostedKind())
                            .toStdString());
    }
    p->WriteList(kViewWindowSection, "Window%d", rects);
}

int CMainFrame::TitleBarHeight() const { return style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this); }

void CMainFrame::GiveViewsToEmptyWindows() {
    // Each window's kind of the last run first, so that an earlier window's free kind cannot
    // take a later one's; then the free kinds.
    for (size_t i = 0; i < viewWindows.size(); ++i) {
        const int kept = KeptViewWindowKind(int(i));
        if (viewWindows[i]->HostedKind() == 0 && kept && RestoredKindForWindow(kept, views.CurrentKind(), views) == kept)
            viewWindows[i]->ShowKind(kept);
    }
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
    doc.NoteSecondaryWindow(false);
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

StatusHintStack::Sink CMainFrame::StatusHintSink(const QWidget* owner) {
    QPointer<CMainFrame> self(this);
    QPointer<const QWidget> view(owner);
    return [self, view](const std::string& text) {
        if (self && view && view->isVisible() && view->window() == self) self->SetStatusText(Cmd::StatusTextPane, text);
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
