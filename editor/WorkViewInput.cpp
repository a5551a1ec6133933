// The graph editor's mouse and keys: when the model's press, drag, click and hover steps
// run, zoom and pan, double-clicks, the port preview under Ctrl, Tab through the open worlds,
// the cursor, and the right-click dispatch with the three context menus.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/doc/DocumentEdit.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "app/doc/HeldDevice.h"
#include "editor/WorkViewController.h"

namespace Tellurix {

// Turns window mouse and key events into steps of the view model. Pointer positions go through
// MapPointer first, then to PressAt, BeginDrag, DragTo, EndDrag, ClickAt or TrackMouse. A left
// press becomes a drag at the first mapped move, and its release ends the drag, counts as a click,
// or does nothing when the drag was dropped meanwhile. The right button has its own count in
// rightState: up, pressed, panning; a release without a move opens a context menu. ShowMenu
// returns only with a choice, so the wire and route point menus keep ports, not wire shapes, while
// it is up.
int WorkViewController::previousX = 0;
int WorkViewController::previousY = 0;
// Set while the Ctrl preview of a port is shown. It keeps repeated key-downs from sending the hint
// again and tells the key's release whether there is a preview to end.
bool WorkViewController::portPreview = false;
bool WorkViewController::menuOpen = false;
Device* WorkViewController::macroPrototype = nullptr;
int WorkViewController::liveControllers = 0;

namespace {

// The model gets Shift and Ctrl alone; the button bits that come in the same flags are masked off.
constexpr int kKeyFlags = kKeyShift | kKeyCtrl;

// Keeps the shared menu flag set while a menu is shown.
struct WorkViewMenuScope {
    // Each use sits in a block of its own, so the flag drops as soon as ShowMenu returns, before
    // the chosen command runs.
    explicit WorkViewMenuScope(bool& flag) : flag(flag) { flag = true; }
    ~WorkViewMenuScope() { flag = false; }
    bool& flag;
};

// A wire of a route: its output end first.
struct RouteEnds {
    Port* output = nullptr;
    Port* input = nullptr;
};

// A route may hold its ports in either order. When portA is not an output, portB is taken for it
// unchecked; callers leave out routes with a null port first.
RouteEnds EndsOf(const WireRoute& route) {
    if (IsOutputPort(route.portA)) return {route.portA, route.portB};
    return {route.portB, route.portA};
}

} // namespace

// ---- mouse ----

void WorkViewController::OnLeftDown(int x, int y, int flags) {
    // The mouse is not captured here but in OnMouseMove, once the press has turned into a drag.
    view.PressAt(view.MapPointer(x, y), flags & kKeyFlags);
    EndPlacingHint();
}

void WorkViewController::OnLeftUp(int x, int y, int flags) {
    const IntPoint p = view.MapPointer(x, y);
    // Read and cleared in one step, so a dropped drag swallows a single release: no click follows
    // and the capture is given back.
    if (std::exchange(view.pressDropped, false)) {
        window.ReleaseMouse();
    } else if (view.dragging) {
        view.EndDrag(p, flags & kKeyFlags);
        window.ReleaseMouse();
    } else {
        view.ClickAt(p, flags & kKeyFlags);
    }
    // DropLinkOrBand leaves leftButtonDown set, so the dropped path needs this; EndDrag and
    // ClickAt have cleared both flags themselves.
    view.leftButtonDown = false;
    view.dragging = false;
    EndPlacingHint();
}

void WorkViewController::OnMouseMove(int x, int y, int flags) {
    const IntPoint p = view.MapPointer(x, y);
    view.pointer = p;
    // Any move after a right press makes it a pan, so the release will open no menu. Taking the
    // present position as the previous one makes the first pan step zero.
    if (rightState == 1) {
        window.CaptureMouse();
        rightState = 2;
        previousX = x;
        previousY = y;
    }
    if (view.leftButtonDown && !view.dragging && !view.pressDropped &&
        (std::abs(p.x - view.pressPoint.x) >= 1 || std::abs(p.y - view.pressPoint.y) >= 1)) {
        view.dragging = true;
        window.CaptureMouse();
        // The drag begins where the button went down, not where the pointer is now, so a band or a
        // new route point starts at the press.
        view.BeginDrag(view.pressPoint);
    }
    if (((flags & kButtonLeft) && (flags & kButtonRight)) || (flags & kButtonMiddle)) {
        // Tested before panning, since left and right together would match that too. Moving down
        // 100 pixels adds 0.5 to the zoom, before the clamp.
        view.zoom = std::clamp(view.zoom + float(y - previousY) * 0.005f, kMinZoom, kMaxZoom);
        Zoomed();
    } else if (rightState == 2 && (flags & kButtonRight)) {
        // The pan runs against the pointer, scaled by the zoom and cut toward zero: 3 pixels to
        // the right at zoom 1.5 take 4 from pan.x, not 4.5.
        view.pan.x -= int32_t(std::trunc(float(x - previousX) * view.zoom));
        view.pan.y -= int32_t(std::trunc(float(y - previousY) * view.zoom));
        view.Refresh(false);
    } else if (view.dragging) {
        view.DragTo(p, flags & kKeyFlags);
    } else {
        view.TrackMouse(p);
    }
    // Set last and on every path: the zoom and pan branches need the old position, and the next
    // move must measure from this one.
    previousX = x;
    previousY = y;
}

void WorkViewController::OnWheel(int delta) {
    // The step is in proportion to the present zoom: a delta of 120 at zoom 2 takes off 0.24 and
    // leaves 1.76, if the limits allow it.
    view.zoom = std::clamp(view.zoom - view.zoom * 0.001f * float(delta), kMinZoom, kMaxZoom);
    Zoomed();
}

void WorkViewController::Zoomed() {
    view.OnSize(view.windowWidth, view.windowHeight);
    view.Refresh(false);
}

void WorkViewController::OnRightDown(int x, int y) {
    rightState = 1;
    view.pressPoint = view.MapPointer(x, y);
}

void WorkViewController::OnRightUp(int x, int y) {
    // State 2 means the press became a pan and took the capture. In any other state the release
    // asks for a menu.
    if (rightState == 2)
        window.ReleaseMouse();
    else
        ContextAt(x, y);
    rightState = 0;
    EndPlacingHint();
}

void WorkViewController::OnMiddleDown(int x, int y) { view.pressPoint = view.MapPointer(x, y); }

void WorkViewController::OnLeftDoubleClick(int x, int y, int flags, bool altDown) {
    const IntPoint p = view.MapPointer(x, y);
    if (const Device* shown = view.ActiveWorld()->DeviceAt(p)) {
        DocumentEdit edit(doc, shown);
        // The dialogs work on what Writable returns; `shown` is const and serves to find the
        // device.
        Device* d = edit.Writable(shown);
        if ((flags & kKeyFlags) || altDown) {
            edit.Reported(GetUICore()->RenameDialog(d)).Hint(ViewHint::DeviceRenamed);
        } else {
            // A dialog may keep what it changed after Cancel: whatever changed is the edit.
            edit.Reported(d->EditParameters());
            edit.Hint(ViewHint::ParametersEdited, nullptr, &view).RestartPreviews();
        }
        edit.End();
        // The first click of the pair may already have begun a link through ClickAt; going back to
        // Idle ends that mode.
        view.SetDragMode(DragMode::Idle);
        view.dragging = false;
        EndPlacingHint();
        return;
    }
    // GroupAt gives a negative index when no group is there. The mode is set even so, which is why
    // its users check selectedGroup before indexing.
    view.selectedGroup = view.GroupAt(p);
    view.SetDragMode(DragMode::GroupSelected);
    if (view.selectedGroup >= 0) {
        window.Repaint();
        window.EditGroup(view.selectedGroup);
    }
}

// ---- keys ----

void WorkViewController::OnKeyDown(WorkViewKey key, bool) {
    if (key != WorkViewKey::Ctrl || portPreview) return;
    Device* d = view.hoveredDevice;
    const int index = view.hoveredPortIndex, kind = view.hoveredPortKind;
    if (!d || index < 0 || !d->GetPort(index, kind)) return;
    // An output can be previewed as it is; an input or parameter must have a link.
    if (kind != PK_OUTPUT && !d->IsPortConnected(index, kind)) return;
    HintObject object;
    object.device = d;
    object.portIndex = index;
    object.portKind = kind;
    doc.UpdateAllViews(&view, ViewHint::ShowPortPacket, &object);
    portPreview = true;
}

void WorkViewController::OnKeyUp(WorkViewKey key, bool shift) {
    if (key == WorkViewKey::Ctrl) {
        if (portPreview) {
            HintObject none;
            doc.UpdateAllViews(&view, ViewHint::DeviceChanged, &none);
        }
        portPreview = false;
    } else if (key == WorkViewKey::Tab) {
        const int count = int(doc.WorldStack().size());
        if (count <= 1) return;
        // Adding count - 1 steps back without going negative: with three worlds and index 0, Shift
        // gives (0 + 2) % 3 = 2.
        doc.SelectWorld((doc.ActiveWorldIndex() + (shift ? count - 1 : 1)) % count);
    }
}

WorkViewCursor WorkViewController::CursorNow() const {
    const DragMode mode = view.GetDragMode();
    if (mode == DragMode::PlacingDevice) return WorkViewCursor::Placing;
    if (mode == DragMode::GroupSelected || mode == DragMode::ResizingGroup) {
        // Handles 0 and 3 share one diagonal, 1 and 2 the other. Any other value, such as the -1
        // for no corner, falls through to the arrow.
        if (view.groupHandle == 0 || view.groupHandle == 3) return WorkViewCursor::SizeNwse;
        if (view.groupHandle == 1 || view.groupHandle == 2) return WorkViewCursor::SizeNesw;
    }
    return WorkViewCursor::Arrow;
}

// ---- context menus ----

WorkViewMenu WorkViewController::DeviceMenu(Device* d) const {
    WorkViewMenu menu;
    menu.push_back(MenuEntry("View output...", 32808));
    menu.push_back(MenuEntry("Lock preview on device\tF", 176));
    WorkViewMenuItem hints = MenuEntry("Set device display hint", 0);
    // The ids are 198 plus the displayHint value, though the entry for 2 is listed before the one
    // for 1.
    hints.submenu = {MenuEntry("Normal", 198, true, d->displayHint == 0), MenuEntry("Terrain", 200, true, d->displayHint == 2),
                     MenuEntry("Mask", 199, true, d->displayHint == 1)};
    menu.push_back(hints);
    menu.push_back(MenuSeparator());
    menu.push_back(MenuEntry("Get device description", 207));
    menu.push_back(MenuEntry("Set name", 203));
    menu.push_back(MenuEntry("Set properties", 202));
    menu.push_back(MenuEntry("Disconnect device\tX", 205));
    menu.push_back(MenuEntry(d->IsEnabled() ? "Disable device\tD" : "Enable device\tD", 173, !d->IsPermanent()));
    menu.push_back(MenuEntry(d->IsBypassed() ? "Bypass device (remove)\tB" : "Bypass device\tB", 206));
    menu.push_back(MenuEntry("Delete device!", 32805));
    menu.push_back(MenuSeparator());
    const int count = d->GetCommandCount();
    for (int i = 0; i < count; ++i) {
        const char* name = d->GetCommandName(i);
        // Ids follow the command index, so command 2 is 34002. A command without a name still gets
        // its entry.
        menu.push_back(MenuEntry(name ? name : "", 34000 + i));
    }
    if (count > 0) menu.push_back(MenuSeparator());
    menu.push_back(MenuEntry("Convert selected devices into macro", 193));
    menu.push_back(MenuEntry("Group selected devices", 831));
    return menu;
}

WorkViewMenu WorkViewController::WireMenu() {
    // The ids 1 and 2 mean something to RunWireMenu alone; they never go to the command dispatch
    // as those of DeviceMenu do.
    return {MenuEntry("Wire Menu", 0, false), MenuSeparator(), MenuEntry("Clear route points", 1), MenuEntry("Delete wire!", 2)};
}

WorkViewMenu WorkViewController::RoutePointMenu(int r) const {
    WorkViewMenu menu{MenuEntry("Route Point Menu", 0, false), MenuSeparator(), MenuEntry("Remove route point", 1),
                      MenuEntry("Disconnect wires", 2)};
    std::vector<RouteEnds> through;
    // RunRoutePointMenu collects its wires with this same filter and order, so id 10 + j names the
    // same wire in both. Change the two together.
    for (const WireRoute& route : view.ActiveWorld()->routes)
        if (route.inUse && route.portA && route.portB && route.HasPoint(r)) through.push_back(EndsOf(route));
    // With fewer than two wires on the point there is nothing to tell apart, so no release entries
    // are offered.
    if (through.size() < 2) return menu;
    menu.push_back(MenuSeparator());
    for (size_t j = 0; j < through.size(); ++j) {
        char text[512];
        std::snprintf(text, sizeof text, "Release from routing: %s to %s", through[j].output->owner->GetName(),
                      through[j].input->owner->GetName());
        menu.push_back(MenuEntry(text, 10 + int(j)));
    }
    return menu;
}

void WorkViewController::ContextForSelected() {
    Device* d = doc.GetSelectedDevice();
    // ContextAt finds the device again by its position in the active world, so one selected in
    // another world is passed over.
    if (!d || d->GetWorld() != view.ActiveWorld()) return;
    const IntPoint at = d->GetPosition();
    const FloatPoint pixel = view.GraphToPixel({float(at.x), float(at.y)});
    ContextAt(int(pixel.x), int(pixel.y));
}

void WorkViewController::ContextAt(int x, int y) {
    const IntPoint p = view.MapPointer(x, y);
    const DeviceWorld* world = view.ActiveWorld();
    // A device under the point comes first, then the route point and the wire of the last hover,
    // then empty ground.
    if (Device* d = HeldDevice(world->DeviceAt(p))) {
        if (view.GetDragMode() != DragMode::Idle) {
            view.CancelPlacement();
            view.SetDragMode(DragMode::Idle);
            view.dragging = false;
        }
        // If d is already one of several selected devices the selection stays whole, so the
        // commands for selected devices can find them all.
        view.SelectOnly(d);
        int chosen = 0;
        {
            WorkViewMenuScope open(menuOpen);
            chosen = window.ShowMenu(DeviceMenu(d), x, y, false);
        }
        window.Repaint();
        if (chosen > 0) {
            // sendCommand has the first say; the command is executed here when it is unset or
            // returns false.
            if (!sendCommand || !sendCommand(chosen)) commands.Execute(chosen);
        }
        return;
    }
    const int r = view.HoveredRoutePoint();
    if (r >= 0) {
        RunRoutePointMenu(x, y, r);
        return;
    }
    if (view.hoveredWire) {
        RunWireMenu(x, y);
        return;
    }
    const DragMode mode = view.GetDragMode();
    if (mode == DragMode::Idle && !menuOpen) {
        if (DocumentFrame* frame = doc.GetFrame()) frame->ShowView(0);
        return;
    }
    if (mode == DragMode::GroupSelected && !menuOpen) {
        view.selectedGroup = view.GroupAt(p);
    } else {
        CancelMode();
    }
    view.Refresh(false);
}

void WorkViewController::CancelMode() {
    view.CancelPlacement();
    view.SetDragMode(DragMode::Idle);
    view.selection.clear();
    view.leftButtonDown = false;
    view.dragging = false;
}

void WorkViewController::RunWireMenu(int x, int y) {
    // A build ending while the menu is open rebuilds the wire list: the wire is kept by its ports.
    OutputPort* source = view.hoveredWire->source;
    Port* target = view.hoveredWire->target;
    int chosen = 0;
    {
        WorkViewMenuScope open(menuOpen);
        chosen = window.ShowMenu(WireMenu(), x, y, true);
    }
    // Looked up again by its ports: if the wire went while the menu was open, no edit is begun.
    if (chosen > 0 && view.wires.Find(source, target)) {
        DocumentEdit edit(doc);
        if (chosen == 1) {
            edit.ActiveWorld()->RemoveRoute(source, target);
        } else if (chosen == 2) {
            edit.Graph();
            edit.ActiveWorld()->Disconnect(source, target);
        }
    }
    view.hoveredWire = nullptr;
    view.hoveredRoutePoint = -1;
    view.Refresh(true);
}

void WorkViewController::RunRoutePointMenu(int x, int y, int r) {
    // Collected before the menu opens, and as ports, so the list does not point into the routes.
    std::vector<RouteEnds> through;
    for (const WireRoute& route : view.ActiveWorld()->routes)
        if (route.inUse && route.portA && route.portB && route.HasPoint(r)) through.push_back(EndsOf(route));
    int chosen = 0;
    {
        WorkViewMenuScope open(menuOpen);
        chosen = window.ShowMenu(RoutePointMenu(r), x, y, true);
    }
    DocumentEdit edit(doc);
    DeviceWorld* world = edit.ActiveWorld();
    if (chosen == 1) {
        world->ReleaseRoutePoint(r, true);
    } else if (chosen == 2) {
        bool any = false;
        // Disconnect stands first so that it runs for every wire; after `any ||` it would be
        // skipped once one had succeeded.
        for (const RouteEnds& wire : through) any = world->Disconnect(wire.output, wire.input) || any;
        if (any) edit.Graph();
    } else if (chosen >= 10 && size_t(chosen - 10) < through.size()) {
        const RouteEnds& wire = through[size_t(chosen - 10)];
        if (WireRoute* route = world->FindRoute(wire.output, wire.input)) {
            route->points.erase(std::remove(route->points.begin(), route->points.end(), r), route->points.end());
            // A route left without points is given up: not in use and with null ports, which is
            // what the filters here skip.
            if (route->points.empty()) {
                route->inUse = 0;
                route->portA = route->portB = nullptr;
            }
            world->ReleaseRoutePoint(r, false);
        }
    }
    edit.End();
    view.hoveredRoutePoint = -1;
    view.Refresh(true);
}

} // namespace Tellurix
