#pragma once
// The graph editor view's input and commands without a window: mouse and key events in
// graph-area pixels turned into the model's press, drag, click and hover steps, zoom and pan,
// the cursor of each mode, the editing commands with their update step, and the context menus
// as item lists the window shows. The window forwards its events here. Qt-free.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/CommandRouter.h"
#include "app/frame/ContextMenu.h"
#include "editor/WorkViewModel.h"

namespace Tellurix {

// Mouse-message flags besides Shift (4) and Ctrl (8).
constexpr int kButtonLeft = 1;
constexpr int kButtonRight = 2;
constexpr int kButtonMiddle = 0x10;

enum class WorkViewCursor { Arrow = 0, SizeNwse, SizeNesw, Placing = 1010 };

enum class WorkViewKey { Ctrl, Tab, Other };

using WorkViewMenuItem = ContextMenuItem;
using WorkViewMenu = ContextMenu;

// What the controller asks of the window around it. The device menu's choice of ShowMenu is
// sent as a command by the caller.
class WorkViewWindow : public ContextMenuPresenter {
public:
    virtual ~WorkViewWindow() = default;
    virtual void CaptureMouse() {}
    virtual void ReleaseMouse() {}
    virtual void Repaint() {}
    virtual void SetCursor(WorkViewCursor) {}
    // The group dialog on that group.
    virtual void EditGroup(int /*group*/) {}
    virtual bool IsVisibleAndFocused() const { return true; }
    // The parts bar of the frame: layout 0 by data type, 1 by device kind (the document's
    // filter takes it, every tab is rebuilt); the favourites dialog.
    virtual void SetPartsBarLayout(int /*layout*/) {}
    virtual void CustomizePartsBar() {}
};

class WorkViewController {
public:
    static constexpr float kMinZoom = 0.5f;
    static constexpr float kMaxZoom = 16.0f;

    WorkViewController(WorkViewModel& view, CTellurixDoc& doc, WorkViewWindow& window);
    ~WorkViewController();
    WorkViewController(const WorkViewController&) = delete;
    WorkViewController& operator=(const WorkViewController&) = delete;

    // ---- mouse (graph-area pixels; flags: buttons held and Shift / Ctrl) ----
    void OnLeftDown(int x, int y, int flags);
    void OnLeftUp(int x, int y, int flags);
    void OnMouseMove(int x, int y, int flags);
    void OnLeftDoubleClick(int x, int y, int flags, bool altDown);
    void OnRightDown(int x, int y);
    void OnRightUp(int x, int y);
    void OnMiddleDown(int x, int y);
    void OnWheel(int delta);
    // ---- keys ----
    void OnKeyDown(WorkViewKey key, bool shift);
    void OnKeyUp(WorkViewKey key, bool shift);
    WorkViewCursor CursorNow() const;

    // ---- commands ----
    // The view's command table (the main frame routes the editing commands here).
    const CommandTable& Commands() const { return commands; }
    bool Execute(int id) { return commands.Execute(id); }
    // The update step as the main menu sees it (193 and 831 only with a selection).
    CommandState MainMenuState(int id) const;

    // ---- context menus ----
    WorkViewMenu DeviceMenu(Device* device) const;
    static WorkViewMenu WireMenu();
    WorkViewMenu RoutePointMenu(int routePoint) const;
    // The right-button release dispatch at a graph-area pixel.
    void ContextAt(int x, int y);
    // The selected device's menu at its box (the Menu key, Shift+F10); nothing without one in
    // the world shown.
    void ContextForSelected();

    // ---- the commands themselves ----
    void SelectAll();                       // 180
    void ToggleEnabled();                   // 173
    void DisconnectSelected();              // 205
    void ToggleBypass();                    // 206
    void EditSelected();                    // 202
    void RenameSelected();                  // 203
    void DescribeSelected();                // 207
    void DeleteWithQuestion();              // 32805
    void DeleteSelection();                 // 32799
    void Cut();                             // 57635
    void Copy();                            // 57634
    void Paste();                           // 57637
    void ConvertToMacro();                  // 193
    void PlaceFromCommand(int id);          // 32900 + n, 33501 + n
    void PlaceMacroFromFile();              // 197
    void RunDeviceCommand(int id);          // 34000 + i

    const std::vector<Device*>& Clipboard() const { return clipboard; }
    static bool MenuOpen() { return menuOpen; }
    // Destroys the shared macro prototype (the last view going, or a test ending).
    static void DropPrototype();

    // Shared by all graph editor views.
    static int previousX, previousY;
    static bool portPreview;
    static Device* macroPrototype;          // owned

    int rightState = 0;                     // 0 up, 1 pressed, 2 panning
    // Where the device menu's choice goes (the main frame's router): true when handled;
    // unset or false, the view's own table runs it.
    std::function<bool(int id)> sendCommand;

private:
    void BuildCommands();
    void RestartPreview();
    void Hint(ViewHint hint, DocumentObserver* sender = nullptr);
    // Clears every reference the document, the views and the world tabs hold to the devices
    // (and to what lies inside macros among them), closing their inner worlds' tabs.
    void ForgetDevices(const std::vector<Device*>& devices);
    void DropClipboard();
    void CancelMode();
    void SetPrototype(Device* macro);
    void RunWireMenu(int x, int y);
    void RunRoutePointMenu(int x, int y, int routePoint);
    // The status bar says how to place the device being placed; the text goes when placing ends.
    void ShowPlacingHint();
    void EndPlacingHint();

    WorkViewModel& view;
    CTellurixDoc& doc;
    WorkViewWindow& window;
    CommandTable commands;
    std::vector<Device*> clipboard;         // owned, in no world
    bool placingHint = false;               // the status bar shows the placing hint
    static bool menuOpen;
    static int liveControllers;             // GUI thread only
};

} // namespace Tellurix
