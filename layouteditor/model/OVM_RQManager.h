#pragma once
// The layout view's handle manager in its overview page: it knows the editing mode, collects
// the handles of the clients that the mode asks for (device clients, device origins, or the
// world's render extents), finds the handle under the cursor, routes drags, double clicks and
// right clicks to the handle's owner, tells the document what changed and keeps the status
// bar's hint. It is itself the client of the main world's render extents.
//
// The handle list is a snapshot: it is rebuilt after every release, right click, mode change,
// world change and selection change (the view calls RebuildHandles on those hints), so a
// client may change its handle count between rebuilds. Everything runs on the GUI thread.
// Qt-free and without OpenGL: the overlay drawing is the view's.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/doc/DocumentEdit.h"
#include "app/frame/ContextMenu.h"
#include "app/frame/StatusHintStack.h"
#include "core/device/LayoutUIClient.h"
#include "layouteditor/model/LayoutOverlayDrawing.h"
#include "layouteditor/model/LayoutViewWindow.h"
#include "layout/shapes/CursorRay.h"

class Device;
class DeviceWorld;
class LayoutDrawList;

namespace Tellurix {

class CTellurixDoc;
struct RenderExtent;

enum class HandleMode : int32_t {
    Navigate = 0,         // a drag pans the camera; a double click flies to the point
    DeviceEdit = 1,       // drags device origins and device client handles
    RenderExtents = 2,    // drags, resizes and activates render extents
    DefineViewport = 4,   // a drag defines the active render extent
};

class OVM_RQManager : public LayoutUIClient {
public:
    static constexpr const char* kDefaultHint =
        "Drag in view to pan; Drag with M or (L+R) buttons to zoom and/or rotate heading; +CTRL to tilt.";
    static constexpr const char* kOriginHint =
        "%s: Drag to adjust the origin, Ctrl+Click to select for viewing, or Double Click to set properties.";
    static constexpr const char* kDefineViewportHint = "Drag inside view to define a new viewport.";
    static constexpr const char* kCornerHint = "Drag manipulator to adjust extents. +SHIFT constrains to square";
    static constexpr const char* kActiveBodyHint = "Drag to move render extents";
    static constexpr const char* kBodyHint = "Drag to move, or Double-Click to set as active render extents";
    static constexpr const char* kMenuTitle = "-- Render Extent %s --";
    static constexpr const char* kMenuLock = "Lock Render Extents";
    // The command of the lock item in the extent menu.
    static constexpr int kCommandLockExtent = 1;
    // Key flags of the mouse messages the view hands on.
    static constexpr int kMouseShift = 4;
    static constexpr int kMouseCtrl = 8;

    // What contributes handles: nothing, a device origin (device), a client (client).
    struct ClientEntry {
        enum Kind : int32_t { Nothing = 0, Origin = 1, Client = 2 };
        LayoutUIClient* client = nullptr;
        Device* device = nullptr;
        int32_t kind = Nothing;
    };
    // One handle of the snapshot with its owner: the client, or the device of an origin handle.
    struct HandleEntry {
        LayoutHandle handle;
        LayoutUIClient* client = nullptr;
        Device* device = nullptr;
        bool isOrigin = false;
    };

    OVM_RQManager(CTellurixDoc& doc, LayoutViewWindow& view);
    OVM_RQManager(const OVM_RQManager&) = delete;
    OVM_RQManager& operator=(const OVM_RQManager&) = delete;

    // ---- modes (each change rebuilds the handles) ----
    HandleMode Mode() const { return mode; }
    void SetMode(HandleMode m);
    // The panel's define-viewport command: Navigate with its hint shown, then DefineViewport
    // with the mode's hint (popped when the mode is left).
    void StartDefineViewport();
    // The document's show-device-in-layout: Navigate, then DeviceEdit for the selected device
    // alone.
    void ResetEditState();

    // ---- the snapshot ----
    // Rebuilds clients and handles for the current mode; no handle is current afterwards.
    void RebuildHandles();
    // Adds one device's handles: its client's when it has one, else its origin when it has a
    // coordinate input (a null device adds nothing).
    void AddDeviceHandles(Device* device);
    const std::vector<ClientEntry>& Clients() const { return clients; }
    const std::vector<HandleEntry>& Handles() const { return handles; }
    // The index into Handles of the handle under the cursor or being dragged; -1 none.
    int Current() const { return current; }

    // ---- mouse (the view's snapped cursor ray; flags with Shift 4 and Ctrl 8) ----
    // Hover: the handle under the cursor becomes current, and its hint shows.
    void PickHandle(const CursorRay& ray);
    // A mouse move with the left button held after the drag started.
    void OnDrag(const CursorRay& ray, int flags);
    // The left button released after a drag.
    void OnButtonUp(const CursorRay& ray);
    void OnDoubleClick(const CursorRay& ray, int flags);
    // The right button released without a right drag.
    void OnRightClick(const CursorRay& ray);

    // The context menu of an extent: its greyed title and the lock item (checked when locked).
    ContextMenu ExtentMenu(int extent) const;

    // ---- drawing (into the overview page's frame, after the grid) ----
    // The mode's graphics: Navigate the elevation under the cursor and its cross; DeviceEdit
    // each client's own drawing (a client item) with its marker crosses at the width it leaves
    // and the state restored after them, and each device origin's name and cross;
    // RenderExtents and DefineViewport the render extents (DrawExtents), the current handle's
    // extent marked when it is one of them.
    void DrawOverlay(LayoutDrawList& list, const LayoutOverlayCursor& cursor, float heading) const;
    // The render-extent client's drawing: each extent's box at the active area's height scale
    // + 0.125 in its colours, its name on the top edge, and the crosses of the corner handles.
    void DrawExtents(LayoutDrawList& list, const LayoutDrawState& state) const;

    // ---- the render-extent client: extent e has the handles 5e .. 5e + 4 ----
    uint32_t GetClientType() const override { return kTypeRenderExtents; }
    int GetHandleCount() const override;
    const char* GetHandleHint(int handle) const override;
    LayoutHandle GetHandle(int handle) const override;
    // A locked extent refuses (false). The body's double click activates another extent
    // (false); a drag moves it; a corner resizes it, square with SHIFT or in a world without
    // non-square extents. The stored rectangle stays normalised.
    bool MoveHandle(int handle, int event, float x, float y, int modifiers) override;

    // The view reads and writes these directly.
    bool showAllDevices = false;   // DeviceEdit: every device of the active world, else the selected one
    bool changed = false;          // set when a device drag starts and by every move that changed something
    StatusHintStack hints;

private:
    // The edit a handle drag makes, open from its first move to the button's release (or a
    // change of mode).
    std::unique_ptr<DocumentEdit> dragEdit;
    void BeginDragEdit() {
        if (!dragEdit) dragEdit = std::make_unique<DocumentEdit>(doc);
    }
    const DeviceWorld& World() const;
    // The extent of a handle number (an extent index beyond the list means extent 0).
    int ExtentOf(int handle) const;
    const RenderExtent& Extent(int handle) const;
    // The same extent, to change in the open edit.
    RenderExtent& EditedExtent(DocumentEdit& edit, int handle) const;
    static int Modifiers(int flags);
    // The device a release or double click reports: the origin's device, or the owner of a
    // device client.
    static Device* ReportedDevice(const HandleEntry& entry);
    // The rectangle of a viewport drag from the press point to p.
    LayoutRect ViewportRect(float px, float py, int modifiers) const;

    CTellurixDoc& doc;
    LayoutViewWindow& view;
    HandleMode mode = HandleMode::Navigate;
    std::vector<ClientEntry> clients;
    std::vector<HandleEntry> handles;
    int current = -1;
};

} // namespace Tellurix
