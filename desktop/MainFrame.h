#pragma once
// The program's main window: the command bar, the status bar of three panes, the splitter
// with the side panel on the left and the five views on the right, the menus, and the
// document's frame. The view kinds, commands, menus and closing steps are plain models
// (app/frame); this class holds the widgets and forwards events to them.
#include <QMainWindow>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandRouter.h"
#include "app/frame/MainMenu.h"
#include "app/frame/StatusHintStack.h"
#include "app/frame/ViewKinds.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;

namespace Tellurix {

class CViewWindow;
class MainThreadHooks;
class MultiViewSplitter;
class Profile;

// Makes the right pane's view of a kind; null (or a throw) leaves the kind without a window.
using MainFrameViewFactory = std::function<QWidget*(CTellurixDoc& doc, QWidget* parent)>;
// The views by kind, filled by the view classes; a kind without one gets a placeholder.
void RegisterMainFrameView(int kind, MainFrameViewFactory make);
void ClearMainFrameViews();

class CMainFrame : public QMainWindow, public DocumentFrame, public DocumentObserver, private ViewPane {
public:
    static constexpr int kLeftPaneWidth = 178;
    static constexpr int kViewPaneWidth = 124;
    static constexpr const char* kDownloadPage = "https://tellurix.example/download";

    // `profile` answers the profile in use (it may change at first-run set-up); `opened` is
    // told each world that a drop or a recent-file entry opened.
    CMainFrame(CTellurixDoc& doc, MainThreadHooks& hooks, std::function<Profile*()> profile,
               std::function<void(const std::string&)> opened);
    ~CMainFrame() override;

    // ---- DocumentFrame ----
    void ShowView(int kind) override { SwitchView(kind); }
    // The work-view frame's parts bar lists the device among the recent ones.
    void NoteRecentDevice(const char* tag) override;
    void BuildMacrosTab() override;
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string& title) override;
    bool ChooseOpenFile(const char* defaultExtension, const char* fileName, const char* filter,
                        std::string& chosen) override;
    // The graph editor of the work-view frame; null without OpenGL.
    GraphEditorView* GetGraphEditor() override;
    bool HasViewWindow(int kind) override { return GetViewWindow(kind) != nullptr; }
    void SetStatusText(int pane, const std::string& text) override;
    void AddRecentFile(const std::string& path) override;
    void RepaintGraphEditor() override;
    int CurrentViewKind() override { return views.CurrentKind(); }
    void SaveViewImage(int kind) override;
    LayoutViewOperations* GetLayoutView() override;
    bool ExecuteFrameCommand(int id) override { return ExecuteCommand(id); }

    // ---- DocumentObserver ----
    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;

    // ---- the right pane ----
    bool SwitchView(int kind) { return views.SwitchView(kind); }
    bool CycleView(bool backwards) { return views.CycleView(backwards); }
    QWidget* GetViewWindow(int kind) const;
    const ViewKindModel& ViewKinds() const { return views; }
    MultiViewSplitter* Splitter() const { return splitter; }
    bool LeftPaneShown() const { return leftShown; }

    // ---- commands ----
    // Offers the command to the targets in routing order; exceptions stop at this boundary.
    bool ExecuteCommand(int id);
    // The same with `view` (a view of the frame's, wherever it is hosted) as the active view.
    bool ExecuteCommandFor(QWidget* view, int id);
    CommandState CommandStateOf(int id) const { return router.Update(id); }
    // The action of a command (made on first use), shared by menus, command bar and keys.
    QAction* ActionFor(int id);
    CommandTable& FrameCommands() { return frameCommands; }
    CommandTable& DocumentCommands() { return documentCommands; }
    CommandTable& ApplicationCommands() { return applicationCommands; }
    // The update step of every action.
    void UpdateCommandStates();
    QToolBar* CommandBar() const { return commandBar; }
    QLabel* StatusPane(int id) const;

    // The framework part of an idle pass: command states and the memory pane.
    void OnFrameworkIdle();
    // The memory pane's figure: the packet core's blocks in use and kept for reuse, the
    // explorer's mesh buffers, the meshes' OpenGL objects and the undo history's items.
    uint64_t MemoryFigureBytes() const;
    // Preview status from any thread: 1 refreshes every view, else a finished device.
    void PostPreviewStatus(int refresh, Device* device);
    // Tab, Shift+Tab and Ctrl+Tab switching the views; true when consumed.
    bool HandleTabKey(QKeyEvent* event);

    // ---- secondary view windows ----
    // A new window, at most two (null when two are open): shown at once when the main window is,
    // else with it (RaiseViewWindows).
    CViewWindow* OpenViewWindow();
    // The open windows shown (a minimised one again) in front of the main window: when the
    // main window is shown at start-up, and by command 32886 (which then opens a new one while
    // fewer than two are open).
    void RaiseViewWindows();
    // Raises and activates a top-level window, again once the window manager has mapped it.
    static void BringToFront(QWidget* window);
    // A closing window has returned its view: it leaves the set, the count drops.
    void ViewWindowClosed(CViewWindow* window);
    const std::vector<CViewWindow*>& ViewWindows() const { return viewWindows; }
    // Every window gives its view back and closes (before the frame's children go).
    void CloseViewWindows();
    // The places of the open secondary windows, kept in the profile when the frame closes, and
    // the one kept for window `index` (empty when none).
    void KeepViewWindowRects();
    QRect KeptViewWindowRect(int index) const;
    // The kind window `index` showed when the last run ended (0 when none was kept).
    int KeptViewWindowKind(int index) const;
    static constexpr const char* kViewWindowSection = "Secondary Windows";
    // Windows restored empty at start-up take the kind each showed in the last run, else the
    // first kind that is neither shown nor hosted.
    void GiveViewsToEmptyWindows();
    // What the windows borrow views through.
    ViewKindModel& HostingModel() { return views; }
    // Where the views' hint stacks write: the third status pane, while `owner` (the view of
    // the stack) shows in the main window; the hints of a hidden view, or of one lent to a
    // secondary window, would stand over those of the view shown.
    StatusHintStack::Sink StatusHintSink(const QWidget* owner);
    // The GUI thread's hooks (the views' idle drawing list).
    MainThreadHooks& Hooks() const { return hooks; }

    // After a world is replaced, the views that draw with OpenGL and are hidden are made anew
    // once their context has been made: what the driver keeps for a context (buffers,
    // framebuffers, compiled state, sized to the old world) goes with it. The layout view and
    // the explorer share the explorer's OpenGL names: they are made anew together, while
    // neither shows.
    void RemakeHiddenGLViews();

    // The local files of a drop, in order; the first that opens as a world is opened.
    bool OpenDroppedFiles(const std::vector<std::string>& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // ViewPane
    bool HasView(int kind) const override { return GetViewWindow(kind) != nullptr; }
    bool IsShownInPane(int kind) const override;
    void ShowInPane(int kind) override;
    void ReturnToSplitter(int kind) override;
    void ClearStatusText() override;

    int TitleBarHeight() const;
    // A kept window's numbers: its rectangle and, from newer profiles, its kind.
    static std::vector<int> KeptViewWindowFields(const std::string& text);
    void CreateCommandBar();
    void CreateStatusBar();
    void CreateClient();
    void CreateCommands();
    void BuildMenuBar();
    void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items);
    void RefreshRecentFiles();
    void ToggleLeftPane();
    void RouteActiveView();
    bool OpenWorld(const std::string& path);

    CTellurixDoc& doc;
    MainThreadHooks& hooks;
    std::function<Profile*()> profile;
    std::function<void(const std::string&)> opened;

    ViewKindModel views{*this};
    std::map<int, int> viewIdOfKind;          // view kind -> splitter view id
    MultiViewSplitter* splitter = nullptr;
    QWidget* sidePanel = nullptr;
    QToolBar* commandBar = nullptr;
    std::map<int, QLabel*> statusPanes;       // pane id -> pane
    int leftWidth = kLeftPaneWidth;
    bool leftShown = true;
    bool remakeQueued = false;   // RemakeHiddenGLViews is queued
    // The taskbar button has no counterpart here: it stays null and every step that would
    // report build progress on it is skipped.
    void* taskbarList = nullptr;

    CommandTable frameCommands;
    CommandTable documentCommands;
    CommandTable applicationCommands;
    CommandRouter router;
    std::map<int, QAction*> actions;
    std::vector<MenuItem> menuData;
    std::vector<QMenu*> menus;
    QMenu* fileMenu = nullptr;
    QAction* recentAnchor = nullptr;
    std::vector<QAction*> recentActions;
    std::vector<std::string> recentPaths;
    QObject* tabFilter = nullptr;
    std::vector<CViewWindow*> viewWindows;
};

} // namespace Tellurix
