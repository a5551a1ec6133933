#pragma once
// Secondary view windows as a model: how many may be open, where a new one goes, its title,
// its toolbar's commands, and the steps that move a view of the main frame into a window and
// back. The Qt window answers through SecondaryViewWindow; nothing here knows a widget.
#include <string>
#include <vector>

#include "app/frame/CommandRouter.h"
#include "app/frame/ViewKinds.h"

namespace Tellurix {

constexpr int kMaxSecondaryWindows = 2;

// The toolbar's commands, left to right, and the kinds they show.
namespace SecondaryCmd {
constexpr int ShowWorkview = 32887;
constexpr int ShowLayout = 32888;
constexpr int ShowExplorer = 32889;
constexpr int Show3D = 32890;
constexpr int Show2D = 32891;
} // namespace SecondaryCmd
constexpr int kSecondaryToolbarCommands[] = {SecondaryCmd::ShowWorkview, SecondaryCmd::ShowLayout,
                                             SecondaryCmd::ShowExplorer, SecondaryCmd::Show3D, SecondaryCmd::Show2D};
// The kind a toolbar command shows, 0 for other commands.
int SecondaryKindForCommand(int command);
int SecondaryCommandForKind(int kind);

// Whether the open-window command opens one while `open` windows are open.
inline bool CanOpenSecondaryWindow(int open) { return open < kMaxSecondaryWindows; }
// The index of the non-primary screen a new window takes with `open` windows open and
// `screens` non-primary screens: min(open, screens - 1), or -1 without such a screen.
int SecondaryScreenIndex(int open, int screens);
// "Tellurix Secondary Window %d" numbered open + 1.
std::string SecondaryWindowTitle(int open);

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};
// Without a second screen a new window covers the right half of the main window.
ScreenRect SecondaryFallbackRect(const ScreenRect& mainWindow);

// A window's rectangle (without its frame) moved and, where it must be, shrunk into the work
// area `area`, leaving `titleBar` pixels above it for the title bar.
ScreenRect ClampToArea(const ScreenRect& window, const ScreenRect& area, int titleBar);
// The size a main window that leaves the maximised state takes when it would otherwise cover
// the whole work area: four fifths of it, centred, the title bar inside the area.
ScreenRect RestoredMainRect(const ScreenRect& area, int titleBar);
// The kind a restored secondary window shows: the first in ascending order that the main pane
// does not show and no window hosts; 0 when none is free.
int FreeKindForWindow(int mainPaneKind, const ViewKindModel& kinds);
// The kind a window restored at start-up shows: the one it showed when the last run ended
// (`kept`), when the main pane does not show it and no window hosts it; else the free one.
int RestoredKindForWindow(int kept, int mainPaneKind, const ViewKindModel& kinds);
// Where a new window goes when an open one (`open`) already starts at `place`: `step` pixels
// further right and down, as much smaller, so that its title bar shows below the other's.
ScreenRect CascadedRect(const ScreenRect& place, const std::vector<ScreenRect>& open, int step);

// What the model asks of the window that shows a view.
class SecondaryViewWindow {
public:
    // The kind's view now lives in this window: reparent, lay out, show it.
    virtual void AdoptView(int kind) = 0;
    // The window has no view any more: it repaints itself empty.
    virtual void ViewGone() = 0;
protected:
    virtual ~SecondaryViewWindow() = default;
};

// One secondary window's borrowing of the main frame's views.
class SecondaryViewSlot : public ViewHost {
public:
    SecondaryViewSlot(ViewKindModel& kinds, SecondaryViewWindow& window) : kinds(kinds), window(window) {}
    ~SecondaryViewSlot() override { Close(); }

    // The kind shown (0: none).
    int HostedKind() const { return hosted; }
    // Returns the hosted view, takes the kind's view from wherever it is (switching the main
    // pane away from it when it is shown there) and hosts it. False when the kind has no view.
    bool ShowKind(int kind);
    // The hosted view goes back to the main frame, hidden; the main pane keeps what it shows.
    void Close();
    // The toolbar: its commands with the check mark on the hosted kind.
    void AddCommands(CommandTable& table);

    // ViewHost: another window or the main frame took the view.
    void ReleaseView(int kind) override;
    bool TakeView(int kind) override { return ShowKind(kind); }

private:
    ViewKindModel& kinds;
    SecondaryViewWindow& window;
    int hosted = 0;
};

} // namespace Tellurix
