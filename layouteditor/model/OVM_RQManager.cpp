/*
 * Turns cursor rays and button events into edits of devices and render extents, according to the
 * current mode. RebuildHandles takes a snapshot of the handles the mode offers, PickHandle chooses
 * the one under the cursor as `current`, OnDrag moves it within one open edit, and OnButtonUp ends
 * that edit, rebuilds and picks again. `current` is an index into the snapshot, so a rebuild voids
 * it. The class is itself the client that serves the render extents' handles, five per extent.
 * Hints work as a stack, with pushes and pops paired across mode changes and picks.
 */
#include "layouteditor/model/OVM_RQManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/doc/DocumentEdit.h"
#include "app/doc/HeldDevice.h"
#include "app/doc/TellurixDoc.h"
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/platform/Numbers.h"
#include "core/world/DeviceWorld.h"
#include "core/world/RenderExtent.h"

namespace Tellurix {

OVM_RQManager::OVM_RQManager(CTellurixDoc& doc, LayoutViewWindow& view) : doc(doc), view(view) {
    hints.defaultText = kDefaultHint;
}

// ---- modes ----------------------------------------------------------------------------------

// The define-viewport hint belongs to its mode: pushed on entering it, popped on leaving it
// whichever way (the release, a right click, a mode command), so it never outlives the mode.
void OVM_RQManager::SetMode(HandleMode m) {
    // An edit still held from a drag is let go first, so that no drag in the new mode carries on
    // under it.
    dragEdit.reset();
    const bool leavingViewport = mode == HandleMode::DefineViewport && m != HandleMode::DefineViewport;
    const bool enteringViewport = m == HandleMode::DefineViewport && mode != HandleMode::DefineViewport;
    mode = m;
    // The mode is already set because the rebuild reads it. The rebuild also pops the hint of the
    // picked handle, so it must run before the two lines below: a viewport hint pushed earlier
    // would be popped in its place.
    RebuildHandles();
    if (leavingViewport) hints.Pop();
    if (enteringViewport) hints.Push(kDefineViewportHint);
}

void OVM_RQManager::StartDefineViewport() {
    // Passing through Navigate makes a repeated command a real exit and entry: the old hint is
    // popped and the second SetMode pushes it anew. Going straight from DefineViewport to
    // DefineViewport would push nothing.
    SetMode(HandleMode::Navigate);
    hints.Show();
    SetMode(HandleMode::DefineViewport);   // pushes the mode's hint, once
}

void OVM_RQManager::ResetEditState() {
    SetMode(HandleMode::Navigate);
    // Cleared before the last SetMode, whose rebuild reads it; cleared afterwards, the snapshot
    // would still hold the handles of all devices.
    showAllDevices = false;
    SetMode(HandleMode::DeviceEdit);
}

// ---- the snapshot ---------------------------------------------------------------------------

void OVM_RQManager::RebuildHandles() {
    clients.clear();
    handles.clear();
    // A picked handle has one hint on the stack, pushed by PickHandle. It goes together with the
    // index, which means nothing in the new list; callers that want a pick again call PickHandle
    // next.
    if (current != -1) hints.Pop();
    current = -1;
    if (mode == HandleMode::RenderExtents) {
        clients.push_back({this, nullptr, ClientEntry::Client});
        const int count = GetHandleCount();
        for (int i = 0; i < count; ++i) handles.push_back({GetHandle(i), this, nullptr, false});
    } else if (mode == HandleMode::DeviceEdit) {
        if (!showAllDevices) {
            // With no device selected the pointer is null, which AddDeviceHandles ignores, leaving
            // the snapshot empty.
            AddDeviceHandles(doc.GetSelectedDevice());
            return;
        }
        const DeviceWorld* world = nullptr;
        try {
            world = doc.GetActiveWorld();
        } catch (const TXException&) {
            return;   // no world open: no handles
        }
        for (const Device* d : world->Devices()) AddDeviceHandles(HeldDevice(d));
    }
}

// A device with its own layout client supplies its handles; the origin marker is used only for a
// device without one that has a coordinate input. A device with neither adds no handle but still
// gets a client entry.
void OVM_RQManager::AddDeviceHandles(Device* device) {
    if (!device) return;
    ClientEntry entry;
    if (LayoutUIClient* client = device->GetLayoutUIClient()) {
        const int count = client->GetHandleCount();
        for (int i = 0; i < count; ++i) handles.push_back({client->GetHandle(i), client, nullptr, false});
        entry = {client, nullptr, ClientEntry::Client};
    } else if (device->HasCoordinateInput()) {
        LayoutHandle h;
        h.kind = LayoutHandle::Point;
        // Not a client's handle number: origin entries are recognised by `isOrigin` and moved
        // through their device pointer.
        h.index = -1;
        const FloatPoint origin = device->GetCoordinateFromWorld();
        h.x = origin.x;
        h.y = origin.y;
        h.flags = LayoutHandle::kFlagMarker | LayoutHandle::kFlagAbsolute;
        handles.push_back({h, nullptr, device, true});
        entry = {nullptr, device, ClientEntry::Origin};
    }
    clients.push_back(entry);
}

// ---- mouse ----------------------------------------------------------------------------------

int OVM_RQManager::Modifiers(int flags) {
    return ((flags & kMouseShift) ? kModifierShift : 0) | ((flags & kMouseCtrl) ? kModifierCtrl : 0);
}

void OVM_RQManager::PickHandle(const CursorRay& ray) {
    // Half the side of the square hit box around a point. It grows with the zoom, so it covers the
    // same share of the view, and stops growing at zoom 8: zoom 5 gives 0.2 world units, zoom 8
    // and above 0.32.
    const float r = std::min(view.GetZoom(), 8.0f) * 0.04f;
    const int old = current;
    current = -1;
    int lastRect = -1;
    for (size_t i = 0; i < handles.size(); ++i) {
        const LayoutHandle& h = handles[i].handle;
        if (h.kind == LayoutHandle::Point) {
            if (std::fabs(ray.x - h.x) < r && std::fabs(ray.y - h.y) < r) {
                current = int(i);
                break;
            }
        } else if (h.kind == LayoutHandle::Rectangle) {
            // No break here: a later rectangle replaces an earlier one, and a point found further
            // on still beats them all. Among points the first hit wins.
            if (h.x0 <= ray.x && ray.x <= h.x1 && h.y0 <= ray.y && ray.y <= h.y1) lastRect = int(i);
        }
    }
    if (current == -1) current = lastRect;
    // The same handle keeps the hint it has. Past this line the pick has changed, so if nothing is
    // picked now, `old` was a handle and its hint is there to pop.
    if (current == old) return;
    if (current == -1) {
        hints.Pop();
        return;
    }
    if (old != -1) hints.Pop();
    const HandleEntry& e = handles[size_t(current)];
    if (e.isOrigin) {
        hints.Push(Numbers::Format(kOriginHint, e.device ? e.device->GetName() : ""));
    } else {
        const char* hint = e.client ? e.client->GetHandleHint(e.handle.index) : nullptr;
        // An empty hint is pushed even when the client has none, since a later pop is made for
        // every picked handle and would otherwise remove someone else's hint.
        hints.Push(hint ? hint : "");
    }
}

LayoutRect OVM_RQManager::ViewportRect(float px, float py, int modifiers) const {
    const FloatPoint press = view.GetPressPoint();
    float x0 = std::min(press.x, px);
    float y0 = std::min(press.y, py);
    float w = std::fabs(px - press.x);
    float h = std::fabs(py - press.y);
    if ((modifiers & kModifierShift) || !World().fields.settings.allowNonSquare) {
        const float s = std::max(w, h);
        // The pressed corner stays fixed when the rectangle is made square. Press (2, 2) with the
        // cursor at (5, 1) gives w 3, h 1 and s 3; y0 becomes 2 - 3 = -1, so the result is (2, -1)
        // to (5, 2).
        if (press.x > px) x0 = press.x - s;
        if (press.y > py) y0 = press.y - s;
        w = h = s;
    }
    return {x0, y0, x0 + w, y0 + h};
}

void OVM_RQManager::OnDrag(const CursorRay& ray, int flags) {
    const int modifiers = Modifiers(flags);
    switch (mode) {
    case HandleMode::Navigate: {
        // The grabbed point stays under the cursor.
        const FloatPoint press = view.GetPressPoint();
        FloatPoint camera = view.GetCamera();
        // With the camera at x 10, the press at 4 and the ray at 6, the camera goes to 8, which
        // brings ground point 4 back under the cursor. The press point itself is never updated
        // during the drag.
        camera.x -= ray.x - press.x;
        camera.y -= ray.y - press.y;
        view.SetCamera(camera);
        // A running fly-to would go on moving the camera against the drag.
        view.StopFlyTo();
        break;
    }
    case HandleMode::DeviceEdit:
    case HandleMode::RenderExtents: {
        if (current < 0 || size_t(current) >= handles.size()) return;
        // Opened only after the index check, so a drag that holds no handle opens no edit.
        BeginDragEdit();
        HandleEntry& e = handles[size_t(current)];
        if (e.isOrigin) {
            if (!e.device) return;
            e.device->originX = ray.x;
            e.device->originY = ray.y;
            e.handle.x = ray.x;   // the marker follows until the next rebuild
            e.handle.y = ray.y;
            changed = true;
            return;
        }
        const HandleEntry entry = e;   // the client may make the view rebuild the list
        if (!entry.client) return;
        // Absolute handles are told where the cursor is, the others how far it moved since the
        // previous mouse message. `changed` is accumulated with |=, so a last move that changes
        // nothing does not hide an earlier one that did.
        if (entry.handle.flags & LayoutHandle::kFlagAbsolute) {
            changed |= entry.client->MoveHandle(entry.handle.index, kEventMoveTo, ray.x, ray.y, modifiers);
        } else {
            const FloatPoint delta = view.GetCursorMovement();
            changed |= entry.client->MoveHandle(entry.handle.index, kEventDrag, delta.x, delta.y, modifiers);
        }
        break;
    }
    case HandleMode::DefineViewport: {
        BeginDragEdit();
        const LayoutRect r = ViewportRect(ray.x, ray.y, modifiers);
        // OnButtonUp takes the final rectangle from this copy, not from its own ray.
        view.SetExtentRect(r);
        DeviceWorld& world = dragEdit->World();
        RenderExtent& active = world.GetActiveExtent();
        active.x0 = r.x0;
        active.y0 = r.y0;
        active.x1 = r.x1;
        active.y1 = r.y1;
        world.InvalidateAll();
        break;
    }
    }
}

// The type test must come before the cast, which is unchecked. Null means the entry belongs to no
// device, as with the render extents.
Device* OVM_RQManager::ReportedDevice(const HandleEntry& entry) {
    if (entry.isOrigin) return entry.device;
    if (entry.client && entry.client->GetClientType() == kTypeDevice)
        return static_cast<DeviceLayoutUIClient*>(entry.client)->device;
    return nullptr;
}

void OVM_RQManager::OnButtonUp(const CursorRay& ray) {
    // The drag's edit ends here: what the moves changed is one step.
    std::unique_ptr<DocumentEdit> edit = std::move(dragEdit);
    // A release without a drag has no edit to take over, so one is made for the code below.
    if (!edit) edit = std::make_unique<DocumentEdit>(doc);
    switch (mode) {
    case HandleMode::DeviceEdit: {
        if (current < 0 || size_t(current) >= handles.size()) return;
        Device* device = ReportedDevice(handles[size_t(current)]);
        if (changed && device) {
            // The document falsifies a changed device only while a preview is locked: a
            // moved origin or rectangle would keep its old results as built.
            edit->DeviceChanged(device).Hint(ViewHint::ParametersEdited, device).End();
            doc.OnDeviceChanged(device);
        }
        changed = false;
        // Reads the handles afresh at their new places. Since the rebuild drops the pick, picking
        // with the release ray restores it and its hint without waiting for the next mouse move.
        RebuildHandles();
        PickHandle(ray);
        break;
    }
    case HandleMode::RenderExtents: {
        if (current < 0 || size_t(current) >= handles.size()) return;
        const LayoutUIClient* owner = handles[size_t(current)].client;
        if (changed && owner && owner->GetClientType() == kTypeRenderExtents) {
            edit->Hint(ViewHint::WorldSettingsChanged).End();
            doc.RefreshPreviews(true);
        }
        changed = false;
        RebuildHandles();
        PickHandle(ray);
        break;
    }
    case HandleMode::DefineViewport: {
        const LayoutRect r = view.GetExtentRect();
        RenderExtent& active = edit->World().GetActiveExtent();
        active.x0 = r.x0;
        active.y0 = r.y0;
        active.x1 = r.x1;
        active.y1 = r.y1;
        edit->Hint(ViewHint::WorldSettingsChanged).RestartPreviews().End();
        // Comes after the extent is written, so the rebuild inside shows the new rectangle. The
        // drag's edit was moved out and ended above, so the reset in SetMode does not touch it.
        SetMode(HandleMode::RenderExtents);   // pops the mode's hint
        break;
    }
    case HandleMode::Navigate:
        break;
    }
}

void OVM_RQManager::OnDoubleClick(const CursorRay& ray, int flags) {
    if (mode == HandleMode::Navigate) {
        // Keeps the current zoom unless it is below the minimum; a smaller value means closer in.
        view.FlyTo({ray.x, ray.y}, std::max(view.GetZoom(), CTellurixDoc::kMinLayoutZoom));
        return;
    }
    if (mode != HandleMode::DeviceEdit && mode != HandleMode::RenderExtents) return;
    if (current < 0 || size_t(current) >= handles.size()) return;
    const HandleEntry entry = handles[size_t(current)];   // the calls below may rebuild the list
    if (entry.isOrigin) {
        if (!entry.device) return;
        // A dialog may keep what it changed after Cancel: whatever changed is the edit.
        DocumentEdit edit(doc, entry.device);
        edit.Reported(entry.device->EditParameters());
        edit.Hint(ViewHint::ParametersEdited, entry.device);
        return;
    }
    if (!entry.client || (entry.handle.flags & LayoutHandle::kFlagAbsolute)) return;
    // Reported here and cleared: no release follows a double click, and a flag left set
    // would make the next drag report a change that did not happen.
    // A device's client may open the device's dialog, which may keep what it changed after
    // Cancel: its record tells whether it was edited.
    Device* device = ReportedDevice(entry);
    // Left empty until it is known whether the edit is to record a device.
    std::optional<DocumentEdit> edit;
    if (device) edit.emplace(doc, device);
    else edit.emplace(doc);
    changed = entry.client->MoveHandle(entry.handle.index, kEventDoubleClick, ray.x, ray.y, Modifiers(flags));
    edit->Reported(changed);
    if (device) edit->Hint(ViewHint::ParametersEdited, device);
    else if (!changed) edit->Drop();
    changed = false;
}

void OVM_RQManager::OnRightClick(const CursorRay& ray) {
    // Only a handle of the render extents opens the menu; a right click anywhere else, or in
    // another mode, returns to Navigate.
    if (mode != HandleMode::RenderExtents || current < 0 || size_t(current) >= handles.size() ||
        handles[size_t(current)].client != this) {
        SetMode(HandleMode::Navigate);
        return;
    }
    const int extent = ExtentOf(handles[size_t(current)].handle.index);
    const IntPoint at = view.GetCursorPixel();
    if (view.ShowMenu(ExtentMenu(extent), at.x, at.y, true) == kCommandLockExtent) {
        DocumentEdit edit(doc);
        // The helpers take handle numbers and divide by five again, so the extent's index is
        // turned back into its body handle. The XOR sets or clears the lock.
        EditedExtent(edit, extent * 5).flags ^= RenderExtent::kFlagLocked;
    }
    changed = false;
    RebuildHandles();
    PickHandle(ray);
}

ContextMenu OVM_RQManager::ExtentMenu(int extent) const {
    const RenderExtent& e = Extent(extent * 5);
    ContextMenu menu(2);
    // The name is a fixed array that may be full without a terminator, so its length is bounded by
    // the array's size.
    menu[0].text = Numbers::Format(kMenuTitle, std::string(e.name, strnlen(e.name, sizeof e.name)).c_str());
    menu[0].enabled = false;
    menu[1].text = kMenuLock;
    menu[1].id = kCommandLockExtent;
    menu[1].checked = (e.flags & RenderExtent::kFlagLocked) != 0;
    return menu;
}

// ---- the render-extent client ---------------------------------------------------------------

const DeviceWorld& OVM_RQManager::World() const { return doc.World(); }

// Handle to extent index, with 0 for whatever is out of range. With three extents, handle 7 gives
// 1, while 15 gives 3 and so falls back to 0.
int OVM_RQManager::ExtentOf(int handle) const {
    const int e = handle / 5;
    return e >= 0 && e < World().ExtentCount() ? e : 0;
}

const RenderExtent& OVM_RQManager::Extent(int handle) const {
    const DeviceWorld& world = World();
    // ExtentOf returns 0 for an empty list too, so this test must come before the indexing.
    if (world.fields.extents.empty()) return world.GetActiveExtent();
    return world.fields.extents[size_t(ExtentOf(handle))];
}

// The writable counterpart of Extent: it goes through the edit's world, so the change belongs to
// that edit.
RenderExtent& OVM_RQManager::EditedExtent(DocumentEdit& edit, int handle) const {
    DeviceWorld& world = edit.World();
    if (world.fields.extents.empty()) return world.GetActiveExtent();   // puts the main extent back
    return world.fields.extents[size_t(ExtentOf(handle))];
}

// Extent e owns handles 5e to 5e + 4: the first is its body, the other four its corners.
int OVM_RQManager::GetHandleCount() const { return 5 * World().ExtentCount(); }

const char* OVM_RQManager::GetHandleHint(int handle) const {
    if (handle % 5 != 0) return kCornerHint;
    return ExtentOf(handle) == World().fields.activeExtent ? kActiveBodyHint : kBodyHint;
}

LayoutHandle OVM_RQManager::GetHandle(int handle) const {
    const RenderExtent& e = Extent(handle);
    return LayoutRectHandle({e.x0, e.y0, e.x1, e.y1}, handle % 5, handle);
}

bool OVM_RQManager::MoveHandle(int handle, int event, float x, float y, int modifiers) {
    if (handle < 0) return false;
    // Tested before everything else, so a locked extent can neither be moved nor be made active by
    // a double click.
    if (Extent(handle).flags & RenderExtent::kFlagLocked) return false;
    const int part = handle % 5;
    // Part 0 is the body: handle 10 is the body of extent 2, and a double click on it makes that
    // extent the active one.
    if (part == 0 && event == kEventDoubleClick) {
        const int index = ExtentOf(handle);
        if (index == World().fields.activeExtent) return true;
        DocumentEdit edit(doc);
        edit.World().SetActiveExtent(index);
        edit.Hint(ViewHint::WorldSettingsChanged).RestartPreviews();
        return false;
    }
    // The same rule as in ViewportRect: Shift forces a square, and so does a world that does not
    // allow other shapes.
    const bool square = !World().fields.settings.allowNonSquare || (modifiers & kModifierShift);
    // A step of the edit the caller holds open (the drag's), or one of its own.
    DocumentEdit edit(doc);
    RenderExtent& e = EditedExtent(edit, handle);
    const LayoutRect r = MoveLayoutRect({e.x0, e.y0, e.x1, e.y1}, part, event, x, y, square);
    e.x0 = r.x0;
    e.y0 = r.y0;
    e.x1 = r.x1;
    e.y1 = r.y1;
    return true;
}

} // namespace Tellurix
