/*
 * Builds and runs the main window around a document. Menus, command bar and keys share one action
 * per command id; a trigger goes through ExecuteCommand to the router, which holds the tables of
 * the active view, the frame, the document and the application. The views sit in a splitter that
 * shows one of them at a time, and the router's view targets follow it. The idle pass refreshes
 * command states, title mark and memory figure. The constructor puts callbacks into the document,
 * and the destructor takes them out again.
 */
#include "desktop/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QOpenGLWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <cstdio>

#include "desktop/ClientFrame.h"
#include "desktop/CommandIcons.h"
#include "desktop/DesktopApplication.h"
#include "desktop/MultiViewSplitter.h"
#include "gui/QueuedCall.h"
#include "desktop/RecentSessionMenu.h"
#include "desktop/panel/LeftSideNew.h"
#include "desktop/viewframes/OpenGLFrame.h"
#include "editor/gui/WorkView.h"
#include "views/view3d/OpenGLView.h"
#include "app/frame/CommandIds.h"
#include "app/doc/DocumentCommandTable.h"
#include "desktop/dialogs/AutomationDialog.h"
#include "desktop/dialogs/OutputManagerDialog.h"
#include "desktop/DesktopClipboard.h"
#include "desktop/dialogs/PreferencesSheet.h"
#include "desktop/dialogs/WorldInfoPopup.h"
#include "app/frame/CommandPrompts.h"
#include "app/frame/FrameClosing.h"
#include "app/profile/Profile.h"
#include "app/startup/MessageHooks.h"
#include "app/userfolder/UserFolder.h"
#include "core/GlobalAccess.h"
#include "viewengine/mesh/GLMeshCache.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/ExternalOpener.h"
#include "views/gl/ViewGL.h"
#include "views/dialogs/ColorSelect.h"

namespace Tellurix {

namespace {

// A static inside the function exists from its first use, so views can be registered before any
// frame is made. CreateClient reads the map once; a later registration counts only for frames
// constructed after it.
std::map<int, MainFrameViewFactory>& ViewFactories() {
    static std::map<int, MainFrameViewFactory> factories;
    return factories;
}

// Stands in for a view kind whose class does not exist yet, naming itself.
QWidget* MakePlaceholderView(int kind, QWidget* parent) {
    auto* label = new QLabel(QString("%1\n(not available yet)").arg(ViewKindName(kind)), parent);
    label->setObjectName(QString("PlaceholderView%1").arg(kind));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setAutoFillBackground(true);
    return label;
}

// Commands whose menu item greys with an empty selection while their key and context-menu
// item stay active (the command then refuses in its own words).
bool KeyStaysActive(int id) { return id == Cmd::EditorMakeMacro || id == Cmd::EditorGroupSelection; }

// Tab goes to the main frame before any widget's focus handling sees it.
class TabKeyFilter : public QObject {
public:
    TabKeyFilter(CMainFrame* frame) : QObject(frame), frame(frame) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        // True stops the key press here; false lets it go on to its receiver. The filter sits on
        // the application object, so it sees key presses for all widgets of the GUI thread.
        return frame->HandleTabKey(static_cast<QKeyEvent*>(event));
    }

private:
    CMainFrame* frame;
};

// The command bar: command ids in order, 0 for a separator.
constexpr int kCommandBarLayout[] = {
    Cmd::FileNew, Cmd::FileOpen, Cmd::FileSave, Cmd::OutputManager, 0,
    Cmd::ProjectSettings, Cmd::Preferences, 0,
    Cmd::Randomize, 0,
    Cmd::ViewWorkview, Cmd::ViewLayout, Cmd::ViewExplorer, Cmd::View3D, Cmd::View2D, 0,
    Cmd::Build, Cmd::BuildToDevice, Cmd::TiledBuild,
};

const char* CommandBarTip(int command) {
    switch (command) {
    case Cmd::FileNew: return "New Project";
    case Cmd::FileOpen: return "Open";
    case Cmd::FileSave: return "Save";
    case Cmd::OutputManager: return "Export Terrain";
    case Cmd::ProjectSettings: return "Project Settings";
    case Cmd::Preferences: return "Preferences";
    case Cmd::Randomize: return "Randomize";
    case Cmd::Build: return "Build";
    case Cmd::BuildToDevice: return "Build to Selected Device";
    case Cmd::TiledBuild: return "Tiled Build";
    // Everything without a case is taken for a view command and named after its view kind. A new
    // bar command that is not a view needs a case of its own.
    default: return ViewKindName(ViewKindForCommand(command));
    }
}

} // namespace

// A second registration of the same kind replaces the first.
void RegisterMainFrameView(int kind, MainFrameViewFactory make) { ViewFactories()[kind] = std::move(make); }

void ClearMainFrameViews() { ViewFactories().clear(); }

CMainFrame::CMainFrame(CTellurixDoc& doc, MainThreadHooks& hooks, std::function<Profile*()> profile,
                       std::function<void(const std::string&)> opened)
    : doc(doc), hooks(hooks), profile(std::move(profile)), opened(std::move(opened)) {
    setObjectName("MainFrame");
    setWindowTitle("Tellurix");
    setAcceptDrops(true);
    resize(1024, 768);
    // The commands come first because ActionFor asks the router and the frame's table whether an
    // action is checkable. Actions are cached, so one made before its update handler was added
    // would keep the wrong answer.
    CreateCommands();
    // The accelerator table's keys work whether or not a menu shows their command.
    for (const Accelerator& a : MainAccelerators()) ActionFor(a.command);
    CreateStatusBar();
    CreateCommandBar();
    CreateClient();
    menuData = BuildMainMenu();
    BuildMenuBar();
    doc.AddObserver(this);

    // Posted from build threads: queued calls on the GUI thread, addressed to the frame so that
    // calls still queued when it is destroyed are dropped with it.
    QCoreApplication* app = QCoreApplication::instance();
    MainThreadHooks* h = &hooks;
    doc.window.runFunctionPoster = [this, h] { PostQueuedCall(this, [h] { h->OnRunFunctionMessage(); }); };
    doc.window.previewStatusPoster = [this, h](Device* device) {
        PostQueuedCall(this, [h, device] { h->OnPreviewStatus(0, device); });
    };
    // Through these callbacks the document opens dialogs without knowing the window classes.
    // Several capture the frame, so each one set here must also be cleared in the destructor.
    doc.dialogs.automation = [this](CTellurixDoc& d, const std::string& path) { CAutomationDlg::Run(d, path, this); };
    doc.dialogs.outputManager = [this](CTellurixDoc& d) { COutputManagerDlg::Run(d.World(), this, &d); };
    doc.dialogs.colorTable = [this](CTellurixDoc& d, int32_t& terrain, int32_t& mask) {
        return ColorSelect::Run(d, terrain, mask, this);
    };
    doc.dialogs.clipboard = PlaceOnClipboard;
    doc.dialogs.preferences = [d = &doc](int page) { d->ShowPreferences(page); };
    doc.dialogs.preferencesSheet = [this](CTellurixDoc&, PreferencesSheetState& s) {
        return RunPreferencesSheet(s, this);
    };
    doc.dialogs.projectSettings = [this](CTellurixDoc& d, DeviceWorld& world, const std::string& folder,
                                         ProjectSettingsReports& pages) {
        return RunProjectSettingsSheet(d, world, folder, pages, this);
    };
    doc.dialogs.worldInfo = [this](const std::string& author, const std::string& description,
                                   const std::string& stamp, bool& again) {
        CWorldInfoPopup::Run(author, description, stamp, again, this);
    };
    // The filter is the frame's child, yet the destructor removes it from the application
    // explicitly: children are deleted only in the base class destructor, and a key arriving until
    // then would reach a frame already partly destroyed.
    tabFilter = new TabKeyFilter(this);
    app->installEventFilter(tabFilter);
}

CMainFrame::~CMainFrame() {
    // A borrowed view goes home before Qt's ownership could destroy it with its window.
    CloseViewWindows();
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(tabFilter);
    doc.RemoveObserver(this);
    // The document is only referenced here and can live on after the frame; a callback left in
    // place would use a destroyed window.
    doc.window.runFunctionPoster = nullptr;
    doc.window.previewStatusPoster = nullptr;
    doc.dialogs.automation = nullptr;
    doc.dialogs.outputManager = nullptr;
    doc.dialogs.colorTable = nullptr;
    doc.dialogs.clipboard = nullptr;
    doc.dialogs.preferences = nullptr;
    doc.dialogs.preferencesSheet = nullptr;
    doc.dialogs.projectSettings = nullptr;
    doc.dialogs.worldInfo = nullptr;
}

// ---- creation ----

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    // Makes a label and files it under its pane id, which is how SetStatusText, ShowInPane and
    // ClearStatusText find it later.
    auto pane = [&](int id, const char* text) {
        auto* label = new QLabel(text, bar);
        label->setObjectName(QString("pane%1").arg(id));
        statusPanes[id] = label;
        return label;
    };
    bar->addWidget(pane(Cmd::StatusMemoryPane, "0MB used"));
    QLabel* view = pane(Cmd::StatusViewPane, "");
    view->setFixedWidth(kViewPaneWidth);
    bar->addWidget(view);
    // The stretch of 1 gives this pane all the width that the other two leave.
    bar->addWidget(pane(Cmd::StatusTextPane, ""), 1);
}

void CMainFrame::CreateCommandBar() {
    commandBar = new QToolBar("Command Bar", this);
    commandBar->setObjectName("CommandBar");
    commandBar->setIconSize(QSize(kCommandIconSize, kCommandIconSize));
    commandBar->setMovable(true);   // with its gripper
    for (int command : kCommandBarLayout) {
        if (command == 0) {
            commandBar->addSeparator();
            continue;
        }
        QAction* action = ActionFor(command);
        action->setIcon(CommandBarIcon(command));
        // An action without a tooltip answers with its text, so both tests mean that none was set.
        // An explicit tip here also keeps the menu texts, set later on the same action, from
        // appearing as tooltips.
        if (action->toolTip().isEmpty() || action->toolTip() == action->text()) action->setToolTip(CommandBarTip(command));
        commandBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, commandBar);
}

void CMainFrame::CreateClient() {
    splitter = new MultiViewSplitter(this);
    auto* panel = new LeftSideNew(doc, [this] { SwitchView(0); });
    sidePanel = panel;
    splitter->SetSidePanel(panel);
    leftShown = true;

    // Kinds and splitter ids are separate numbers: AddView gives the id, and viewIdOfKind leads
    // from kind to id. A kind whose id is not positive is left out, and GetViewWindow then answers
    // null for it.
    for (int kind : kViewCreationOrder) {
        auto it = ViewFactories().find(kind);
        CTellurixDoc* d = &doc;
        std::function<QWidget*(QWidget*)> make;
        if (it != ViewFactories().end()) {
            // The factory is copied into the closure, so the view can still be made after
            // ClearMainFrameViews has emptied the map.
            MainFrameViewFactory factory = it->second;
            make = [factory, d](QWidget* parent) { return factory(*d, parent); };
        } else {
            make = [kind](QWidget* parent) { return MakePlaceholderView(kind, parent); };
        }
        const int id = splitter->AddView(make);
        if (id > 0) viewIdOfKind[kind] = id;
    }
    // The right pane gets what the left one leaves of the window's width, but at least one pixel
    // in a very narrow window.
    splitter->setSizes({kLeftPaneWidth, std::max(1, width() - kLeftPaneWidth)});
    views.ResetKinds();
    setCentralWidget(splitter);
    panel->OnInitialUpdate();
    // The router's view targets can be filled only now that the splitter has its views.
    RouteActiveView();
}

void CMainFrame::CreateCommands() {
    frameCommands.On(Cmd::ToggleLeftPane, [this](int) { ToggleLeftPane(); },
                     [this](int, CommandState& s) { s.checked = leftShown; });
    // One rule serves all view commands: a command is checked when it belongs to the current kind.
    // The marks follow the shown view without being stored anywhere.
    for (int kind = kFirstViewKind; kind <= kLastViewKind; ++kind)
        frameCommands.OnUpdate(ViewKindCommand(kind), [this](int id, CommandState& s) {
            s.checked = ViewKindCommand(views.CurrentKind()) == id;
        });
    // The mere presence of an update handler makes ActionFor create a checkable action. A click
    // then toggles it, and this handler takes the mark off again.
    const CommandTable::Update neverChecked = [](int, CommandState& s) { s.checked = false; };
    frameCommands.OnUpdate(Cmd::TiledBuild, neverChecked);
    frameCommands.OnUpdate(Cmd::NewViewWindow, neverChecked);
    frameCommands.On(Cmd::DownloadPage, [](int) { OpenExternal(kDownloadPage); });
    // The open windows come to the front first; a new one opens while fewer than two are open.
    frameCommands.On(Cmd::NewViewWindow, [this](int) {
        RaiseViewWindows();
        OpenViewWindow();
    });
    doc.AddViewCommands(documentCommands);

    // The document's view switching; its other commands come with the document's table.
    for (int id : {Cmd::ViewWorkview, Cmd::View3D, Cmd::View2D, Cmd::ViewLayout, Cmd::ViewLayoutKey, Cmd::ViewExplorer,
                   Cmd::ViewExplorerAlt})
        documentCommands.On(id, [this](int command) { SwitchView(ViewKindForCommand(command)); });
    const CommandTable::Update disabled = [](int, CommandState& s) { s.enabled = false; };
    documentCommands.OnUpdate(Cmd::FileClose, disabled);
    // The Shift test is handed over as a function, so the keyboard can be read at the moment of
    // the call and not while the table is being built.
    AddDocumentCommands(documentCommands, doc,
                        [] { return bool(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier); });

    applicationCommands.On(Cmd::FileNew, [this](int) { doc.OnFileNew(); });
    applicationCommands.On(Cmd::AppExit, [this](int) { close(); });
    // The offset from the first id is the index: RecentFileFirst + 2 opens recentPaths[2], the
    // third entry. An id past the end of the list does nothing. The list is the one
    // RefreshRecentFiles read last, so the numbers agree with the menu on show.
    applicationCommands.OnRange(Cmd::RecentFileFirst, Cmd::RecentFileLast, [this](int id) {
        const size_t index = size_t(id - Cmd::RecentFileFirst);
        if (index < recentPaths.size()) OpenWorld(recentPaths[index]);
    });

    // The router is given the addresses of member tables. The targets for the active view and its
    // frame are missing here; RouteActiveView sets them.
    router.SetTable(CommandTarget::MainFrame, &frameCommands);
    router.SetTable(CommandTarget::Document, &documentCommands);
    router.SetTable(CommandTarget::Application, &applicationCommands);
}

// ---- menus ----

void CMainFrame::BuildMenuBar() {
    QMenuBar* bar = menuBar();
    bar->clear();
    // Command actions are children of the frame, so they survive the deletion of the menus and are
    // added again below with their keys and states. The anchor separator belongs to a menu, which
    // is why its pointer is reset.
    for (QMenu* m : menus) delete m;
    menus.clear();
    fileMenu = nullptr;
    recentAnchor = nullptr;
    recentActions.clear();
    for (const MenuItem& item : menuData) {
        if (item.kind == MenuItem::Submenu) {
            auto* menu = new QMenu(QString::fromStdString(item.text), bar);
            menus.push_back(menu);
            // The first submenu counts as the file menu. RefreshRecentFiles inserts its entries
            // there before the anchor, so the recent-files item has to stand in that menu.
            if (!fileMenu) fileMenu = menu;
            AddMenuItems(menu, item.items);
            bar->addMenu(menu);
        } else if (item.kind == MenuItem::Command) {
            QAction* action = ActionFor(item.command);
            action->setText(QString::fromStdString(item.text));
            bar->addAction(action);
        }
    }
    if (fileMenu) QObject::connect(fileMenu, &QMenu::aboutToShow, this, [this] { RefreshRecentFiles(); });
    RefreshRecentFiles();
}

void CMainFrame::AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items) {
    // States are asked for each time the menu opens, so its items are right even if no idle pass
    // has run since the last change.
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* action : menu->actions()) {
            bool ok = false;
            const int id = action->data().toInt(&ok);
            // Separators and submenus carry no command id in their data and are passed over.
            if (!ok || id == 0) continue;
            const CommandState state = router.Update(id);
            action->setEnabled(state.enabled);
            action->setChecked(state.checked);
        }
    });
    // The menu greys an item whose key stays active: the key comes back when the menu closes.
    QObject::connect(menu, &QMenu::aboutToHide, this, [menu] {
        for (QAction* action : menu->actions())
            if (KeyStaysActive(action->data().toInt())) action->setEnabled(true);
    });
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Separator: menu->addSeparator(); break;
        case MenuItem::Placeholder: menu->addAction(QString::fromStdString(item.text))->setEnabled(false); break;
        // The separator stays hidden until there are recent files; until then it only marks their
        // place.
        case MenuItem::RecentFiles: recentAnchor = menu->addSeparator(); recentAnchor->setVisible(false); break;
        case MenuItem::RecentSessions: AddRecentSessionMenu(*menu, QString::fromStdString(item.text), *this, doc); break;
        case MenuItem::Submenu: {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            // The recursion gives each submenu its own show and hide handling.
            AddMenuItems(sub, item.items);
            break;
        }
        case MenuItem::Command: {
            QAction* action = ActionFor(item.command);
            const std::string& text = item.text;
            const size_t tab = text.find('\t');
            // A key that the accelerator table gives the action shows by itself.
            const bool hasKey = !action->shortcut().isEmpty();
            // With a shortcut of its own, "Save\tCtrl+S" is cut to "Save", or the key part would
            // hide the action's real one. Without a shortcut the text stays whole, and Qt shows
            // the part after the tab in the key column.
            action->setText(QString::fromStdString(hasKey && tab != std::string::npos ? text.substr(0, tab) : text));
            menu->addAction(action);
            break;
        }
        }
    }
}

void CMainFrame::RefreshRecentFiles() {
    if (!fileMenu || !recentAnchor) return;
    // The old entries are taken out first, as this runs again whenever the file menu opens.
    for (QAction* a : recentActions) {
        fileMenu->removeAction(a);
        delete a;
    }
    recentActions.clear();
    Profile* p = profile ? profile() : nullptr;
    recentPaths = p ? p->RecentFiles() : std::vector<std::string>();
    // The list is cut to the ids reserved for it: if RecentFileLast were RecentFileFirst + 3, four
    // entries would fit, and a list of six would show its first four.
    const int count = std::min<int>(int(recentPaths.size()), Cmd::RecentFileLast - Cmd::RecentFileFirst + 1);
    for (int i = 0; i < count; ++i) {
        auto* action = new QAction(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(recentPaths[size_t(i)])), this);
        action->setData(Cmd::RecentFileFirst + i);
        // The action carries the index and not the path, so a click takes the same way through the
        // router as any other command.
        QObject::connect(action, &QAction::triggered, this, [this, i] { ExecuteCommand(Cmd::RecentFileFirst + i); });
        fileMenu->insertAction(recentAnchor, action);
        recentActions.push_back(action);
    }
    recentAnchor->setVisible(count > 0);
}

QAction* CMainFrame::ActionFor(int id) {
    // An id has one action, made at the first request and returned afterwards. Menu, command bar
    // and shortcut therefore share their enabled and checked state.
    auto it = actions.find(id);
    if (it != actions.end()) return it->second;
    auto* action = new QAction(this);
    action->setData(id);
    action->setObjectName(QString("id%1").arg(id));
    if (const char* prompt = CommandPrompt(id)) action->setStatusTip(QString::fromStdString(PromptStatusText(prompt)));
    for (const Accelerator& a : MainAccelerators())
        if (a.command == id) action->setShortcut(QKeySequence(QString::fromLatin1(a.keys)));
    // Every checkable look is decided by the update step; unchecked commands show no mark.
    action->setCheckable(router.Update(id).checked || frameCommands.HasUpdate(id));
    QObject::connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
    addAction(action);   // its keys work while the window has focus
    actions[id] = action;
    return action;
}

bool CMainFrame::ExecuteCommand(int id) {
    bool handled = false;
    // If the command throws, the boundary reports it and handled stays false, because the
    // assignment never takes place. The check mark is put right in that case too.
    RunAtEventLoopBoundary("a command", [&] { handled = router.Dispatch(id); });
    // A checkable action toggles itself when triggered: the update step puts it right.
    if (auto it = actions.find(id); it != actions.end()) {
        const CommandState state = router.Update(id);
        it->second->setChecked(state.checked);
    }
    return handled;
}

void CMainFrame::UpdateCommandStates() {
    for (auto& [id, action] : actions) {
        const CommandState state = router.Update(id);
        // A disabled action also loses its shortcut, so the commands named by KeyStaysActive
        // remain enabled here and are greyed only by an opening menu.
        action->setEnabled(state.enabled || KeyStaysActive(id));
        if (action->isCheckable()) action->setChecked(state.checked);
    }
}

// ---- the right pane and the left pane ----

QWidget* CMainFrame::GetViewWindow(int kind) const {
    auto it = viewIdOfKind.find(kind);
    return it == viewIdOfKind.end() ? nullptr : splitter->GetView(it->second);
}

bool CMainFrame::IsShownInPane(int kind) const {
    auto it = viewIdOfKind.find(kind);
    return it != viewIdOfKind.end() && splitter->ShownView() == it->second;
}

void CMainFrame::ShowInPane(int kind) {
    // Unlike the lookups above, at() throws for a kind without an id, so callers must pass a kind
    // that the splitter holds.
    const int id = viewIdOfKind.at(kind);
    splitter->ShowView(id);
    statusPanes[Cmd::StatusViewPane]->setText(ViewKindName(kind));
    // The third pane is the shown view's: a tip still up from a button under the mouse goes,
    // and the view writes its hints (a view without any leaves the pane empty).
    statusBar()->clearMessage();
    if (QWidget* view = splitter->GetView(id)) {
        view->setFocus();
        if (auto* owner = dynamic_cast<StatusHintOwner*>(view)) owner->ShowStatusHints();
    }
    // This must follow ShowView, since it asks the splitter which view is shown.
    RouteActiveView();
    if (sidePanel) sidePanel->update();
}

void CMainFrame::ReturnToSplitter(int kind) {
    auto it = viewIdOfKind.find(kind);
    if (it != viewIdOfKind.end()) splitter->TakeBack(it->second);
}

void CMainFrame::ClearStatusText() { statusPanes[Cmd::StatusTextPane]->clear(); }

void CMainFrame::RouteActiveView() {
    // Has to run again whenever another view is shown: until then the router still has the tables
    // of the previous one. Before the splitter exists, null clears both view targets.
    CClientFrame::RouteView(router, splitter ? splitter->GetView(splitter->ShownView()) : nullptr);
}

bool CMainFrame::ExecuteCommandFor(QWidget* view, int id) {
    // Works on a copy of the router with only the view targets exchanged. A command for a view in
    // another window thus leaves the main pane's routing as it is, even if it starts further
    // commands.
    CommandRouter route = router;
    CClientFrame::RouteView(route, view);
    bool handled = false;
    RunAtEventLoopBoundary("a command", [&] { handled = route.Dispatch(id); });
    return handled;
}

void CMainFrame::ToggleLeftPane() {
    QList<int> sizes = splitter->sizes();
    // The total is kept while the split moves: with 1000 pixels and a leftWidth of 200, hiding
    // gives 0 and 1000, showing gives 200 and 800.
    const int total = sizes.value(0) + sizes.value(1);
    leftShown = !leftShown;
    const int left = leftShown ? leftWidth : 0;
    splitter->setSizes({left, std::max(0, total - left)});
}

// ---- status, idle, posted calls, keys ----

QLabel* CMainFrame::StatusPane(int id) const {
    auto it = statusPanes.find(id);
    return it == statusPanes.end() ? nullptr : it->second;
}

void CMainFrame::SetStatusText(int pane, const std::string& text) {
    // An unknown pane id is ignored.
    if (QLabel* label = StatusPane(pane)) label->setText(QString::fromStdString(text));
}

void CMainFrame::OnFrameworkIdle() {
    UpdateCommandStates();
    // Only a change: each call sets the window system's title again, which wakes the loop.
    if (isWindowModified() != doc.IsModified()) setWindowModified(doc.IsModified());
    if (SimpleCoreImplementation::InstalledPackets()) {
        char text[32];
        // One decimal of a mebibyte: 52428800 bytes become "50.0MB". The pane keeps its old text
        // while no packet allocator is installed.
        std::snprintf(text, sizeof text, "%.1fMB", double(MemoryFigureBytes()) / 1048576.0);
        SetStatusText(Cmd::StatusMemoryPane, text);
    }
}

uint64_t CMainFrame::MemoryFigureBytes() const {
    // The figure adds up what the program counts itself: packets in use and pooled, undo history,
    // the explorer's video bytes and the mesh cache. It is not the memory of the whole process.
    uint64_t bytes = 0;
    if (auto* packets = SimpleCoreImplementation::InstalledPackets())
        bytes += packets->GetBytesInUse() + packets->GetPooledBytes();
    bytes += doc.UndoBytes();   // the history's items, held to kUndoMaxBytes
    return bytes + doc.explorer.core.videoBytes + GLMeshCache::Instance().Bytes();
}

void CMainFrame::PostPreviewStatus(int refresh, Device* device) {
    MainThreadHooks* h = &hooks;
    // The hook runs later from the event loop and not inside the caller, so the caller cannot rely
    // on its effects when this returns.
    PostQueuedCall(this, [h, refresh, device] { h->OnPreviewStatus(refresh, device); });
}

bool CMainFrame::HandleTabKey(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
    // A modal dialog keeps its Tab.
    if (!isEnabled() || QApplication::activeModalWidget()) return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Qt usually delivers Shift+Tab as a key of its own, Backtab; either form counts as shift.
    const bool shift = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
    const TabKeyAction action = TabKeyActionFor(shift, mods & Qt::ControlModifier);
    // Tab and Shift+Tab move the focus (the graph editor with the focus cycles its world tabs
    // while more than one is open); a modeless dialog keeps Ctrl+Tab for its own tabs.
    if (action == TabKeyAction::MoveFocus) return false;
    if (QWidget* focus = QApplication::focusWidget(); focus && qobject_cast<QDialog*>(focus->window())) return false;
    RunAtEventLoopBoundary("the Tab key", [&] { CycleView(action == TabKeyAction::PreviousView); });
    // The key is used up even if changing the view failed, so it does not move the focus as well.
    return true;
}

void CMainFrame::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject*) {
    // The preferences reopened the secondary windows of the last run: each shows a view.
    if (hint == ViewHint::PreferencesRead) GiveViewsToEmptyWindows();
    // After every view has been told of the new world, outside the telling.
    if (hint == ViewHint::WorldLoaded && !remakeQueued) {
        // Several worlds loaded before the queue is served lead to one remake. The flag is dropped
        // before the work starts, so a load during the remake can queue the next one.
        remakeQueued = true;
        PostQueuedCall(this, [this] {
            remakeQueued = false;
            RemakeHiddenGLViews();
        });
    }
    // Loading has ended by the start-up hint: the device menus take the catalogue.
    if (hint != ViewHint::StartUp) return;
    // The preferences are read: every view's context set-up takes "Duplicate sharelist".
    SetViewDuplicateSharelist(doc.prefs.duplicateSharelist);
    // The menu tree is built afresh before the devices go in, so entries from an earlier fill are
    // not carried over.
    menuData = BuildMainMenu();
    FillDeviceMenus(menuData, doc.catalogue);
    BuildMenuBar();
}

void CMainFrame::RemakeHiddenGLViews() {
    // A valid QOpenGLWidget, the view itself or one inside it, means that a context has been
    // created. A view without one has nothing to give back and is not remade on its own account.
    const auto holdsContext = [](const QWidget* view) {
        if (!view) return false;
        if (auto* gl = qobject_cast<const QOpenGLWidget*>(view); gl && gl->isValid()) return true;
        for (const QOpenGLWidget* gl : view->findChildren<QOpenGLWidget*>())
            if (gl->isValid()) return true;
        return false;
    };
    const auto remake = [this](int kind) {
        auto it = viewIdOfKind.find(kind);
        if (it != viewIdOfKind.end()) splitter->RemakeView(it->second);
    };
    if (QWidget* view3d = GetViewWindow(2); view3d && !view3d->isVisible() && holdsContext(view3d)) {
        // The camera and the range display are the user's, not the world's: the new view takes them.
        const auto* oldFrame = dynamic_cast<OpenGLFrame*>(view3d);
        const OpenGLView* old = oldFrame ? oldFrame->View() : nullptr;
        // Camera and range display are copied before the remake, because the old view must not be
        // read after it; from then on `old` serves only as a sign that there was something to
        // copy.
        const View3DCamera camera = old ? old->model.camera : View3DCamera{};
        const bool showRange = old && old->model.showRange;
        remake(2);
        auto* fresh = dynamic_cast<OpenGLFrame*>(GetViewWindow(2));
        // The same pointer again would mean that the view was not replaced, and then its settings
        // need no restoring.
        if (old && fresh && fresh != view3d && fresh->View()) {
            fresh->View()->model.camera = camera;
            fresh->View()->model.showRange = showRange;
        }
    }
    QWidget* layout = GetViewWindow(4);
    QWidget* explorer = GetViewWindow(5);
    // Kinds 4 and 5 are handled as a pair: if either is visible both stay, and if both are hidden,
    // a context in one is enough to remake the two.
    const bool pairHidden = (!layout || !layout->isVisible()) && (!explorer || !explorer->isVisible());
    if (pairHidden && (holdsContext(layout) || holdsContext(explorer))) {
        remake(5);
        remake(4);
    }
    // Placed after the remakes, and reached as well when no view was replaced.
    CTellurixDoc::ReturnFreeHeap();
}

// ---- title, files, closing ----

void CMainFrame::SetTitle(const std::string& title) {
    // "[*]" is where the platform marks a modified world (the idle pass sets the mark).
    setWindowTitle(QString::fromStdString(title.empty() ? std::string("Tellurix") : title + "[*] - Tellurix"));
    setWindowModified(doc.IsModified());
}

bool CMainFrame::ChooseOpenFile(const char* defaultExtension, const char* fileName, const char* filter,
                                std::string& chosen) {
    return GetUIServices()->ChooseOpenFile(defaultExtension, fileName, filter, true, chosen);
}

bool CMainFrame::OpenWorld(const std::string& path) { return doc.OpenWorldFile(path); }

void CMainFrame::AddRecentFile(const std::string& path) {
    if (opened) opened(path);
}

void CMainFrame::RepaintGraphEditor() {
    // Kind 1 may have no view, and then nothing is repainted.
    if (QWidget* view = GetViewWindow(1)) view->update();
}

bool CMainFrame::OpenDroppedFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        // Only the first path that is not empty is opened, and its result is the answer; further
        // files of the same drop are ignored.
        return OpenWorld(path);
    }
    return false;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL is let in here; whether it is a local file is decided only at the drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // Without a local file the drop is left unaccepted, so the source is not told that it was
    // taken.
    if (paths.empty()) return;
    event->acceptProposedAction();
    OpenDroppedFiles(paths);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // RunFrameClose is given the closing as separate steps and decides which of them run. The last
    // one holds the event's address, so the steps must run within this call.
    FrameCloseSteps steps;
    steps.saveModified = [this] { return doc.SaveModified(); };
    steps.clearIdleCallbacks = [this] { hooks.idleCallbacks.Clear(); };
    steps.writePreferences = [this](std::string& why) { return doc.WriteUserPreferences(why); };
    steps.reportFailure = [](const std::string& text) {
        GetUIServices()->ShowMessageBox(text.c_str(), "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
    };
    steps.closeFrame = [this, event] {
        // The window rectangles are noted while the windows still exist. The windows then close
        // before the document does, so no secondary window is left showing a closed document.
        KeepViewWindowRects();
        CloseViewWindows();
        doc.OnCloseDocument();
        event->accept();
    };
    // A false answer, such as after a refused save, keeps the window open.
    if (!RunFrameClose(steps)) event->ignore();
}

} // namespace Tellurix
