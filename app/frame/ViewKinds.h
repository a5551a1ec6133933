#pragma once
// The main frame's right pane as a model: which of the five view kinds is shown, the kinds
// remembered for Tab and the build-finished handling, and which views a secondary window has
// borrowed. The window answers through ViewPane; nothing here knows a widget.
#include <map>

namespace Tellurix {

// 1 graph editor, 2 3D view, 3 2D view, 4 layout view, 5 explorer.
constexpr int kFirstViewKind = 1;
constexpr int kLastViewKind = 5;
// The order in which the right pane's views are made (ids 1 to 5).
constexpr int kViewCreationOrder[] = {1, 4, 5, 2, 3};

// The status bar's name of a kind ("" for other kinds).
const char* ViewKindName(int kind);
// The check-marked menu command of a kind (0 for other kinds).
int ViewKindCommand(int kind);
// The kind a view-switching command shows (0 when the command switches no view).
int ViewKindForCommand(int command);

// What the model asks of the window.
class ViewPane {
public:
    // Whether the kind has a view window at all.
    virtual bool HasView(int kind) const = 0;
    // Whether the kind's view is the one shown in the right pane.
    virtual bool IsShownInPane(int kind) const = 0;
    // Shows the kind's view in the right pane, names it in the status bar and activates it.
    virtual void ShowInPane(int kind) = 0;
    // The view comes back from a secondary window: hidden, parented to the splitter again.
    virtual void ReturnToSplitter(int kind) = 0;
    virtual void ClearStatusText() = 0;
protected:
    virtual ~ViewPane() = default;
};

// A secondary window that can host a view.
class ViewHost {
public:
    // Gives the view up: its hosted view and kind are cleared and it repaints itself empty.
    virtual void ReleaseView(int kind) = 0;
    // Shows the kind's view in place of the one it gave up; false when it cannot.
    virtual bool TakeView(int kind) = 0;
protected:
    virtual ~ViewHost() = default;
};

class ViewKindModel {
public:
    explicit ViewKindModel(ViewPane& pane) : pane(pane) {}

    // 0 switches to the previous kind. The remembered kinds change even when the kind has
    // no view; false then, and nothing else happens. A secondary window whose view the pane
    // takes gets the view the pane showed before, when no other window holds it.
    bool SwitchView(int kind);
    // Brings the kind's view back from a secondary window; when it is the one shown and
    // `keepMainPane` is false, the pane switches to the first other kind no window hosts.
    // False when the kind has no view.
    bool ReclaimView(int kind, bool keepMainPane);
    // The next kind in ascending order after the current one (backwards: the one before),
    // wrapping between 5 and 1.
    bool CycleView(bool backwards);

    // A secondary window now shows the kind's view (null: none does).
    void SetHost(int kind, ViewHost* host);
    ViewHost* HostOf(int kind) const;
    // The view leaves its host for the splitter again.
    void ReturnView(int kind);

    int PreviousKind() const { return previous; }
    int CurrentKind() const { return current; }
    int LastGraphicalKind() const { return lastGraphical; }
    // After the right pane's views are made: previous 2, current 1.
    void ResetKinds() { previous = 2; current = 1; }

private:
    ViewPane& pane;
    std::map<int, ViewHost*> hosts;
    int previous = 2;
    int current = 1;
    // Nothing changes it after construction: the build-finished handling shows kind 2.
    int lastGraphical = 2;
};

} // namespace Tellurix
