/*
 * Drives the layout view: it turns mouse, key and command input into camera motion or into calls
 * on the overview's manager (page 0) and the shape editor (page 1). Pixels become ground points
 * and rays through the camera, and the cursor kept from the last mouse event feeds both pages.
 * Tick advances zoom inertia, flights and held keys before it updates the tiles. Document hints
 * either act at once while the view is visible or clear a flag that makes OnShow catch up.
 * InitialUpdate has to run first, as showing, hiding and hints are ignored until then.
 */
#include "layouteditor/model/LayoutViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/GlobalAccess.h"
#include "core/world/RenderExtent.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutGeneralState.h"

namespace Tellurix {

namespace {

constexpr float kRadians = 3.14159265358979323846f / 180.0f;

// Command ids of the view.
enum : int {
    kCmdNavigate = 32842, kCmdDeviceEdit = 32845, kCmdRenderExtents = 32843,
    kCmdNewLayout = 1037, kCmdSelect = 1006, kCmdGrid = 1017, kCmdSnap = 1018, kCmdOrtho = 1063,
    kCmdTerrain = 1077, kCmdTiles = 1065, kCmdExtents = 1064,
    kCmdCut = 57635, kCmdCopy = 57634, kCmdPaste = 57637, kCmdDelete = 32805, kCmdSelectAll = 180,
    kCmdRotate = 249, kCmdScale = 250, kCmdTranslate = 251,
};

// One axis of the snap: X is twice the coordinate, so the lattice is the integers.
float SnapAxis(float X, float tolerance) {
    // Returns the nearer integer if it lies within the tolerance, else X unchanged. With a
    // tolerance of 0.1, 2.96 becomes 3 and 2.8 stays 2.8. An exact half is measured against the
    // lower integer.
    const float lo = std::floor(X), hi = std::ceil(X);
    if (X - lo > hi - X) return tolerance > hi - X ? hi : X;
    return tolerance > X - lo ? lo : X;
}

} // namespace

// The editor is given *explorer, so the explorer has to be built before it; members are built in
// the order the class declares them, not the order written here. The manager and the editor get a
// view that is still under construction.
LayoutViewModel::LayoutViewModel(CTellurixDoc& doc, LayoutViewHost& host)
    : doc(doc),
      host(host),
      explorer(std::make_unique<DocumentLayoutExplorer>(
          doc.explorer.core, [&doc](bool clearTiles) { doc.explorer.session.Sync(clearTiles); })),
      manager(std::make_unique<OVM_RQManager>(doc, *this)),
      editor(std::make_unique<LayoutShapeEditor>(doc, *this, *explorer)) {
    AddCommands();
}

LayoutViewModel::~LayoutViewModel() = default;

void LayoutViewModel::InitialUpdate() {
    if (initialised) return;
    initialised = true;
    RefreshTabs();
    UpdatePanels();
    rotating = false;
}

// ---- camera and cursor ------------------------------------------------------------------------

void LayoutViewModel::OnSize(int w, int h) {
    // A size of zero, as a collapsed window can have, would divide by zero in the aspect here and
    // in ScreenToGround.
    width = std::max(1, w);
    height = std::max(1, h);
    aspect = float(width) / float(height);
}

// Finds where a pixel meets the plane at height z. Untilted, zoom is half the visible height in
// world units: in an 800 by 400 window at zoom 2, pixel column 600 lies 2 * 2 * 0.5 = 2 units
// right of the centre. Tilt stretches the vertical axis by 1 / cos and shifts it by z * tan, then
// the heading turns the offset around the camera.
FloatPoint LayoutViewModel::ScreenToGround(float px, float py, float z) const {
    const float t = camera.tilt * kRadians, h = camera.heading * kRadians;
    const float sx = camera.zoom * aspect * (2.0f * px / float(width) - 1.0f);
    const float sy = camera.zoom * (1.0f - 2.0f * py / float(height)) / std::cos(t) - z * std::tan(t);
    return {camera.x + sx * std::cos(h) - sy * std::sin(h), camera.y + sx * std::sin(h) + sy * std::cos(h)};
}

// The projection is parallel: the direction depends on tilt and heading alone and only the origin
// differs from pixel to pixel. The origin lies on the plane z = 0, and following the direction up
// to z gives the same point as ScreenToGround with that z.
CursorRay LayoutViewModel::GetCursorRay(float px, float py) const {
    const float t = camera.tilt * kRadians, h = camera.heading * kRadians;
    CursorRay r;
    r.dx = std::sin(t) * std::sin(h);
    r.dy = -std::sin(t) * std::cos(h);
    r.dz = std::cos(t);
    const float n = std::sqrt(r.dx * r.dx + r.dy * r.dy + r.dz * r.dz);
    r.dx /= n;
    r.dy /= n;
    r.dz /= n;
    const FloatPoint g = ScreenToGround(px, py, 0.0f);
    r.x = g.x;
    r.y = g.y;
    return r;
}

CursorRay LayoutViewModel::SnapCursorRay(const CursorRay& ray) const {
    CursorRay r = ray;
    if (SnapGrid()) {
        // The tolerance grows with the zoom, so the pull covers the same distance on screen at any
        // zoom. It applies to the doubled coordinate: at zoom 2 it is 0.084 there, or 0.042 world
        // units around each half unit.
        const float tolerance = 0.042f * camera.zoom;
        r.x = SnapAxis(2.0f * ray.x, tolerance) / 2.0f;
        r.y = SnapAxis(2.0f * ray.y, tolerance) / 2.0f;
    }
    const float n = std::sqrt(r.dx * r.dx + r.dy * r.dy + r.dz * r.dz);
    if (n > 0.0f) {
        r.dx /= n;
        r.dy /= n;
        r.dz /= n;
    }
    return r;
}

// The position is taken on the plane z = 0 and the terrain height is looked up there, so in a
// tilted view this is not the point where the ray meets the terrain.
LayoutPoint3 LayoutViewModel::GetCursorPoint3D(float px, float py) const {
    const FloatPoint g = ScreenToGround(px, py, 0.0f);
    const float at[2] = {g.x, g.y};
    const WorldArea area = doc.World().GetActiveArea();
    return {g.x, g.y, doc.explorer.core.GetHeightAt(at) * area.elevationRange + area.elevationBase};
}

void LayoutViewModel::SetHeading(float degrees) {
    float h = degrees;
    // Headings near a quarter turn lock onto it: 91.5 becomes 90. Leaving 0 takes at least 2.25
    // degrees in one call, which at the mouse's 0.4 degrees a pixel means six pixels in a single
    // move.
    if (std::fabs(h) < 2.25f) h = 0.0f;
    for (float snap : {90.0f, 180.0f, 270.0f})
        if (std::fabs(h - snap) < 2.0f) h = snap;
    // Wraps by one turn at most, so -5 becomes 355 and 365 becomes 5. Callers must not pass a
    // heading further out than that.
    if (h < 0.0f) h += 360.0f;
    if (h > 360.0f) h -= 360.0f;
    camera.heading = h;
}

// At either limit the velocity is cleared too, otherwise the inertia would keep pushing against
// the limit on the following ticks.
void LayoutViewModel::ClampZoom() {
    if (camera.zoom < kMinZoom) {
        camera.zoom = kMinZoom;
        camera.zoomVelocity = 0.0f;
    } else if (camera.zoom > kMaxZoom) {
        camera.zoom = kMaxZoom;
        camera.zoomVelocity = 0.0f;
    }
}

// Only sets the target; Tick moves the camera. A negative zoom means keep the current one. A new
// call during a flight starts its easing again from the present camera position.
void LayoutViewModel::FlyTo(FloatPoint target, float zoom) {
    flyTo.active = true;
    flyTo.step = 0;
    flyTo.x = target.x;
    flyTo.y = target.y;
    flyTo.zoom = std::max(zoom < 0.0f ? camera.zoom : zoom, kMinZoom);
}

void LayoutViewModel::UpdateTiles() {
    // A script thread changes the world meanwhile: the tiles stay as they are.
    if (doc.ScriptHoldsWorld()) return;
    // The third component is the zoom, not a height.
    const float centre[3] = {camera.x, camera.y, camera.zoom};
    const float angles[2] = {camera.tilt, camera.heading};
    cellSize = doc.explorer.core.UpdateLayoutViewTiles(centre, angles, doc.prefs.layoutDetailMax, aspect);
}

// ---- the tick ---------------------------------------------------------------------------------

bool LayoutViewModel::Tick(Clock::time_point now) {
    // A hidden view advances nothing, and this is the only case that returns false.
    if (!visible) return false;
    // Counted in ticks, not in time: one cycle takes about 60 calls.
    animationPhase += 1.0f / 60.0f;
    if (animationPhase > 1.0f) animationPhase = 0.0f;

    // The velocity shrinks to 85 percent before each step, so a push v moves the zoom by about
    // 0.85 / 0.15 = 5.7 times v in total. A wheel delta of 120 pushes by 0.036 of the zoom and so
    // changes it by roughly a fifth.
    if (std::fabs(camera.zoomVelocity) > kInertiaFloor) {
        camera.zoomVelocity *= 0.85f;
        if (std::fabs(camera.zoomVelocity) < kInertiaFloor) camera.zoomVelocity = 0.0f;
        camera.zoom += camera.zoomVelocity;
        ClampZoom();
    }

    if (flyTo.active) {
        // The share of the remaining way covered per tick eases in: 0.075 at step 0, 0.1625 at
        // step 40 and 0.25 from step 80 on.
        const float f = 0.25f - 0.175f * std::max(0.0f, 1.0f - 0.0125f * float(flyTo.step));
        ++flyTo.step;
        camera.x += f * (flyTo.x - camera.x);
        camera.y += f * (flyTo.y - camera.y);
        camera.zoom += f * (flyTo.zoom - camera.zoom);
        // An approach by shares never quite arrives, so the end is set exactly. The position alone
        // decides; what is left of the zoom is taken in this one step.
        if (std::fabs(flyTo.x - camera.x) < kFlyToEnd && std::fabs(flyTo.y - camera.y) < kFlyToEnd) {
            camera.x = flyTo.x;
            camera.y = flyTo.y;
            camera.zoom = flyTo.zoom;
            flyTo.active = false;
        }
    }

    // The window tracks the keys only while its top-level window is the active one.
    if (keys & kMoveKeys) {
        // The step is one percent of the zoom, three with Shift, which keeps the speed on screen
        // the same at any zoom. It follows the world's axes, whatever the heading.
        const float step = camera.zoom * 0.01f * ((keys & kKeyShift) ? 3.0f : 1.0f);
        if (keys & kKeyUp) camera.y += step;
        if (keys & kKeyDown) camera.y -= step;
        if (keys & kKeyLeft) camera.x -= step;
        if (keys & kKeyRight) camera.x += step;
        const bool ctrl = keys & kKeyCtrl;
        // Zooming only adds velocity, which the inertia above turns into motion from the next tick
        // on, while tilting takes effect at once.
        if (keys & kKeyPadPlus) {
            if (ctrl) SetTilt(camera.tilt + 1.5f);
            else camera.zoomVelocity += camera.zoom * 0.005f;
        }
        if (keys & kKeyPadMinus) {
            if (ctrl) SetTilt(camera.tilt - 1.5f);
            else camera.zoomVelocity -= camera.zoom * 0.005f;
        }
        // Held keys take over from a flight, which would otherwise pull the camera back to its
        // target on the next tick.
        flyTo.active = false;
    }

    // A pending resync waits until more than kResyncDelayMs have passed since its stamp, and the
    // tiles are not updated meanwhile. It then runs even if the view is suspended or frozen.
    if (deferredResync) {
        if (now - resyncStamp <= std::chrono::milliseconds(kResyncDelayMs)) return true;
        deferredResync = false;
        doc.explorer.session.Sync(true);
        UpdateTiles();
    } else if (!suspended && !frozen) {
        UpdateTiles();
    }
    return true;
}

// ---- mouse ------------------------------------------------------------------------------------

void LayoutViewModel::UpdateCursor(int px, int py) {
    // The old position has to be read before the ray is replaced. The movement is the difference
    // of two snapped positions, so it is zero while the cursor stays caught by one grid point.
    const FloatPoint before{cursor.ray.x, cursor.ray.y};
    cursor.point = GetCursorPoint3D(float(px), float(py));
    cursor.ray = SnapCursorRay(GetCursorRay(float(px), float(py)));
    cursor.movement = {cursor.ray.x - before.x, cursor.ray.y - before.y};
    cursor.pixel = {px, py};
}

void LayoutViewModel::StartDrag(int keys) {
    if (page == 1) editor->OnDragStart(cursor.ray, keys);
    else if (manager->Mode() == HandleMode::DeviceEdit) manager->changed = true;
    dragging = true;
}

void LayoutViewModel::OnMouseMove(int px, int py, int flags) {
    // The middle button, or left and right together, steers the camera: up and down changes the
    // zoom or, with Ctrl, the tilt, and sideways turns the heading.
    const bool middle = flags & kMiddle;
    const bool both = (flags & kLeft) && (flags & kRight);
    if (middle || both) {
        const int dy = cursor.pixel.y - py, dx = px - cursor.pixel.x;
        if (flags & kCtrl) SetTilt(camera.tilt - 0.1f * float(dy));
        else camera.zoomVelocity -= camera.zoom * 0.001f * float(dy);
        SetHeading(camera.heading + 0.4f * float(dx));
        // The release that follows then only ends the rotation. The button states are cleared as
        // well, so a button still held does not go on as a drag.
        rotating = true;
        leftDown = rightDown = dragging = rightDragged = false;
        // This branch skips UpdateCursor, so the pixel is stored by hand; the next move measures
        // its offsets from it.
        cursor.pixel = {px, py};
        return;
    }
    // A move event without a change of pixel must not count, as it would turn a plain click into a
    // drag.
    if (px == cursor.pixel.x && py == cursor.pixel.y) return;
    UpdateCursor(px, py);
    const int keysOnly = flags & (kShift | kCtrl);
    // A drag starts with the first real move after the press, not with the press itself. That is
    // how OnLeftUp tells a click from a drag.
    if (leftDown && !suspended && !dragging) StartDrag(keysOnly);
    if (rightDown && !suspended) {
        rightDragged = true;
        if (page == 1 && editor->ValueDragArmed()) {
            // The value drag: the armed vertex's value from the right press row.
            const int dy = py - rightPressPixel.y;
            const auto& handles = editor->Handles();
            const int v = editor->ValueDragVertex();
            // A vertex that has its own value follows at once; others need more than 3 pixels, so
            // a shaky right click does not give them one. SetValueDragValue sets SH_KEY, after
            // which the threshold no longer applies.
            const bool ownValue = v >= 0 && size_t(v) < handles.size() && (handles[size_t(v)].flags & SH_KEY);
            // 150 pixels span the whole range and upward raises the value: from 0.5, 30 pixels up
            // give 0.7.
            if (ownValue || std::abs(dy) > 3) editor->SetValueDragValue(editor->ValueDragStart() - float(dy) / 150.0f);
        } else {
            // Shifts the camera so that the ground point pressed returns under the cursor. The
            // cursor's ray was computed before this shift; the next move uses the shifted camera,
            // so the pan does not accumulate twice.
            camera.x += rightPressRay.x - cursor.ray.x;
            camera.y += rightPressRay.y - cursor.ray.y;
            rightPanned = true;
            flyTo.active = false;
        }
    }
    if (page == 0) {
        const HandleMode m = manager->Mode();
        if (dragging) manager->OnDrag(cursor.ray, keysOnly);
        else if (!rightDragged && (m == HandleMode::DeviceEdit || m == HandleMode::RenderExtents))
            manager->PickHandle(cursor.ray);
    } else {
        // A running drag comes first, and a right drag suspends hovering. Hover tests run only in
        // the Idle tool, so the transform tools keep the hovered shape they started with.
        if (dragging) editor->OnDrag(cursor.ray, keysOnly);
        else if (!rightDragged && editor->Layout() && editor->Tool() == EditorTool::Idle) editor->OnHover(cursor.ray);
        else if (!rightDragged && editor->Tool() == EditorTool::Creating) editor->TrackCreation(cursor.ray);
    }
    RefreshCursor();
}

void LayoutViewModel::OnLeftDown(int px, int py, int flags) {
    leftDown = true;
    pressPixel = {px, py};
    // The cursor must be moved to the press before pressRay copies it. The movement is then
    // cleared, so that the way the mouse came does not enter the drag.
    UpdateCursor(px, py);
    pressRay = cursor.ray;
    cursor.movement = {0.0f, 0.0f};
    // The flag is cleared on the press and set again by StartDrag, so after the release it tells
    // whether a drag took place.
    if (page == 1) editor->OnButtonDown(flags & (kShift | kCtrl));
    else if (manager->Mode() == HandleMode::DeviceEdit) manager->changed = false;
}

void LayoutViewModel::OnLeftUp(int /*px*/, int /*py*/, int flags, bool inside) {
    if (rotating) {
        rotating = false;
        leftDown = dragging = false;
        return;
    }
    if (!inside) {
        leftDown = dragging = false;
        return;
    }
    // A release without a press seen here does nothing. This includes the one after a double
    // click, as OnLeftDoubleClick does not set leftDown.
    const bool wasDown = leftDown;
    const int keysOnly = flags & (kShift | kCtrl);
    if (wasDown) {
        if (page == 1) {
            if (dragging) editor->OnDragEnd(cursor.ray, keysOnly);
            else editor->OnClick(cursor.ray, keysOnly);
        } else if (dragging) {
            manager->OnButtonUp(cursor.ray);
        } else if (manager->Mode() == HandleMode::DeviceEdit && (flags & kCtrl)) {
            // A Ctrl click, as opposed to a drag, on the origin handle of a device selects that
            // device in the document.
            const int c = manager->Current();
            if (c >= 0 && size_t(c) < manager->Handles().size()) {
                const OVM_RQManager::HandleEntry& e = manager->Handles()[size_t(c)];
                if (e.isOrigin && e.device) doc.SetSelectedDevice(e.device);
            }
        }
    }
    leftDown = dragging = false;
    RefreshCursor();
}

void LayoutViewModel::OnLeftDoubleClick(int px, int py, int flags) {
    UpdateCursor(px, py);
    if (page == 0) manager->OnDoubleClick(cursor.ray, flags & (kShift | kCtrl));
    else if (!editor->Selection().empty()) editor->ShowShapeDialog();
}

void LayoutViewModel::OnRightDown(int px, int py, int /*flags*/) {
    rightDown = true;
    rightPressPixel = {px, py};
    UpdateCursor(px, py);
    rightPressRay = GetCursorRay(float(px), float(py));
    // Arming only succeeds over a vertex. Whether the press becomes a value drag, a pan or a
    // context menu is settled by the moves that follow.
    if (page == 1 && editor->Tool() == EditorTool::Idle) editor->ArmValueDrag();
    if (!suspended) rightPanned = false;
}

void LayoutViewModel::OnRightUp(int /*px*/, int /*py*/, int /*flags*/) {
    if (rotating) {
        rotating = false;
        rightDown = rightDragged = false;
        return;
    }
    if (page == 1) {
        // Called after a pan too; the editor returns at once unless the ValueDrag tool is active.
        if (rightDragged) editor->OnValueDragEnd();
        else editor->OnContextMenu();
    } else if (!rightDragged) {
        manager->OnRightClick(cursor.ray);
    }
    rightDown = rightDragged = false;
    RefreshCursor();
}

void LayoutViewModel::OnMiddleDown(int px, int py) {
    // Gives OnMouseMove the start of the rotation, so its first offsets do not include the way the
    // mouse came.
    cursor.pixel = {px, py};
}

void LayoutViewModel::OnMiddleUp() {
    rotating = false;
}

void LayoutViewModel::OnMiddleDoubleClick() {
    camera.heading = 0.0f;
    rotating = false;
}

void LayoutViewModel::OnWheel(int delta, int flags) {
    // Both effects scale with the delta: 120 lowers the tilt by 3.6 degrees, or pushes the zoom
    // inward by 3.6 percent of itself.
    if (flags & kCtrl) SetTilt(camera.tilt - 0.03f * float(delta));
    else camera.zoomVelocity -= camera.zoom * 0.0003f * float(delta);
}

LayoutCursor LayoutViewModel::CursorFor() const {
    // The order sets the priority: an active transform tool hides what is hovered, a vertex beats
    // the shape it belongs to, and the creation cursor shows only over free ground.
    if (page == 1) {
        switch (editor->Tool()) {
        case EditorTool::Scaling:
        case EditorTool::Rotating: return LayoutCursor::NorthSouth;
        case EditorTool::Translating: return LayoutCursor::FourWay;
        default: break;
        }
        if (editor->HoveredVertex() >= 0) return LayoutCursor::Cross;
        if (editor->Hovered()) return LayoutCursor::FourWay;
        if (editor->Tool() == EditorTool::Creating) return LayoutCursor::Program;
        return LayoutCursor::Arrow;
    }
    return manager->Current() >= 0 ? LayoutCursor::FourWay : LayoutCursor::Arrow;
}

// ---- typed keys -------------------------------------------------------------------------------

bool LayoutViewModel::OnChar(char c) {
    switch (c) {
    case ' ':
        // The space key switches between the overview and the current layout. SelectLayoutAt
        // refreshes tabs, hints and panels itself, hence the early return; with no current layout
        // the key is still taken.
        if (page == 1) {
            // The page is the tab's: the overview tab is selected with it.
            OverviewPage();
            SyncTabStrip(0);
        } else if (editor->CurrentIndex() >= 0) {
            SelectLayoutAt(editor->CurrentIndex());
            return true;
        } else {
            return true;
        }
        ShowPageHints();
        UpdatePanels();
        RefreshCursor();
        return true;
    case '`': statsOverlay = !statsOverlay; return true;
    case 'f': frozen = !frozen; return true;
    case 'g': tileTreeDebug = !tileTreeDebug; return true;
    default: return false;
    }
}

// ---- pages, tabs and layouts ------------------------------------------------------------------

void LayoutViewModel::SetPage(int p) {
    // The page also indexes the per-page settings, so anything but 1 is forced to 0.
    page = p == 1 ? 1 : 0;
    // Only the shown page's stack writes to the status bar.
    manager->hints.active = page == 0;
    editor->hints.active = page == 1;
}

void LayoutViewModel::ShowPageHints() {
    if (page == 0) manager->hints.Show();
    else editor->hints.Show();
}

void LayoutViewModel::ShapeEditingPage() {
    SetPage(1);
    editor->Transition(ToolEvent::MakeCurrent);
    ShowPageHints();
}

void LayoutViewModel::OverviewPage() {
    SetPage(0);
    manager->SetMode(HandleMode::Navigate);
}

// Tab 0 is the overview and layout i is tab i + 1; the names passed are those of the layouts
// alone. A null layout gets an empty name, which keeps the numbering in step.
void LayoutViewModel::SyncTabStrip(int selected) {
    std::vector<std::string> names;
    for (LayoutGenerator* l : editor->Layouts()) names.emplace_back(l ? l->GetName() : "");
    host.SyncTabs(names, selected);
}

void LayoutViewModel::RefreshTabs(bool keepPage) {
    // The list must be renewed first, since the current index and the names below are read from
    // it.
    editor->RefreshLayouts();
    // The current layout's page, or with `keepPage` the page shown: the overview with its
    // mode, or the edited layout while it is left.
    const bool layoutPage = editor->CurrentIndex() >= 0 && (!keepPage || page == 1);
    SyncTabStrip(layoutPage ? editor->CurrentIndex() + 1 : 0);
    if (layoutPage) {
        SetPage(1);
        editor->MakeCurrent(editor->CurrentIndex());
    } else if (!keepPage || page == 1) {
        OverviewPage();
    }
    ShowPageHints();
    UpdatePanels();
}

// Takes an index into the layouts, not a tab number. An index outside the list changes nothing.
void LayoutViewModel::SelectLayoutAt(int index) {
    if (index < 0 || size_t(index) >= editor->Layouts().size()) return;
    // MakeCurrent drops the shape under creation and the selection and sets the tool Idle.
    editor->MakeCurrent(index);
    host.RefreshShapeList();
    SyncTabStrip(index + 1);
    SetPage(1);
    ShowPageHints();
    UpdatePanels();
    RefreshCursor();
}

// The cast pointer is only compared with the list, never followed, so a device that is no layout
// is simply not found.
void LayoutViewModel::SelectLayout(Device* layout) {
    const auto& list = editor->Layouts();
    const auto it = std::find(list.begin(), list.end(), static_cast<LayoutGenerator*>(layout));
    if (!layout || it == list.end()) return;
    SelectLayoutAt(int(it - list.begin()));
}

void LayoutViewModel::OnTabChange(int tab) {
    if (tab <= 0) {
        OverviewPage();
        manager->hints.Show();
    } else {
        SelectLayoutAt(tab - 1);
    }
    UpdatePanels();
}

void LayoutViewModel::NewLayout() {
    GlobalAccess* ga = GetGlobalAccess();
    Device* device = ga && ga->devices ? ga->devices->CreateDevice(LayoutGenerator::kTag) : nullptr;
    if (!device) return;
    // The count before adding serves three times: as the number in the name, for the position, and
    // as the index selected at the end. The positions step with it: the first layout goes to 256,
    // 256 and the second to 272, 320.
    const int n = int(editor->Layouts().size());
    char name[32];
    std::snprintf(name, sizeof name, kNewLayoutName, n);
    device->SetName(name);
    DocumentEdit edit(doc);
    if (!doc.AddDevice(edit.ActiveWorld(), device, IntPoint{(n + 16) * 16, (n + 4) * 64})) {
        // A refused device must leave no edit behind, so the edit is dropped instead of ended.
        edit.Drop();
        return;
    }
    edit.End();
    doc.SetSelectedDevice(device);   // hint 20 when it changed
    doc.GetPreviewEngine()->SetTarget(device);
    HintObject object;
    object.device = device;
    doc.UpdateAllViews(nullptr, ViewHint::DeviceChanged, &object);
    // The list has to hold the new layout before it can be selected; SelectLayoutAt ignores an
    // index past the end.
    RefreshTabs();
    SelectLayoutAt(n);
}

void LayoutViewModel::ResetEditState() {
    SetPage(0);
    SyncTabStrip(0);
    // Making the same layout current again is the way to abandon an unfinished creation or
    // transform. An Idle editor is left alone and keeps its selection.
    if (editor->Tool() != EditorTool::Idle) editor->MakeCurrent(editor->CurrentIndex());
    manager->ResetEditState();
    manager->hints.Show();
    UpdatePanels();
}

// ---- settings ---------------------------------------------------------------------------------

int LayoutViewModel::ShowGrid() const { return doc.prefs.layoutShowGrid[page]; }
bool LayoutViewModel::SnapGrid() const { return doc.prefs.layoutSnapGrid[page]; }
bool LayoutViewModel::Ortho() const { return doc.prefs.layoutOrtho[page]; }
bool LayoutViewModel::ShowTiles() const { return doc.prefs.layoutOutput[page]; }
int LayoutViewModel::ShowExtents() const { return doc.prefs.layoutShowExtents[page]; }

void LayoutViewModel::AddCommands() {
    // The handlers are stored and run long after this function returns, so they hold the mode by
    // value.
    const auto mode = [this](HandleMode m) {
        return [this, m](int) {
            manager->SetMode(m);
        };
    };
    commands.On(kCmdNavigate, mode(HandleMode::Navigate),
                [this](int, CommandState& s) { s.checked = manager->Mode() == HandleMode::Navigate; });
    commands.On(kCmdDeviceEdit, mode(HandleMode::DeviceEdit),
                [this](int, CommandState& s) { s.checked = manager->Mode() == HandleMode::DeviceEdit; });
    commands.On(kCmdRenderExtents, mode(HandleMode::RenderExtents), [this](int, CommandState& s) {
        // Defining a viewport keeps the render extents command checked, as it has no command of
        // its own here.
        s.checked = manager->Mode() == HandleMode::RenderExtents || manager->Mode() == HandleMode::DefineViewport;
    });
    commands.On(kCmdNewLayout, [this](int) { NewLayout(); });
    commands.On(kCmdSelect, [this](int) {
        if (LayoutGenerator* l = editor->Layout()) doc.SetSelectedDevice(l);
    });
    commands.On(kCmdGrid, [this](int) {
        int& g = doc.prefs.layoutShowGrid[page];
        g = (g & 1) == 0 ? 1 : 0;
        UpdatePanels();
    });
    // The pointer to the pair is stored, but the page is read when the command runs, so the shown
    // page's entry is switched. The array must live as long as the command table.
    const auto toggle = [this](bool* pair) {
        return [this, pair](int) {
            pair[page] = !pair[page];
            UpdatePanels();
        };
    };
    commands.On(kCmdSnap, toggle(doc.prefs.layoutSnapGrid));
    commands.On(kCmdOrtho, toggle(doc.prefs.layoutOrtho));
    commands.On(kCmdTerrain, toggle(showTerrain));
    commands.On(kCmdTiles, toggle(doc.prefs.layoutOutput));
    commands.On(kCmdExtents, [this](int) {
        int& e = doc.prefs.layoutShowExtents[page];
        // Alternates between 0 and 1; a larger stored value goes back to 0.
        e = e + 1 >= 2 ? 0 : e + 1;
        UpdatePanels();
    });
    // The page is tested again when the command runs, so it has no effect on the overview even if
    // it is invoked without its enabled state being checked.
    const auto onPage1 = [this](std::function<void()> run) {
        return [this, run](int) {
            if (page == 1) run();
        };
    };
    const CommandTable::Update page1Only = [this](int, CommandState& s) { s.enabled = page == 1; };
    commands.On(kCmdCut, onPage1([this] { editor->Cut(); }), page1Only);
    commands.On(kCmdCopy, onPage1([this] { editor->Copy(); }), page1Only);
    commands.On(kCmdPaste, onPage1([this] {
        editor->Paste();
        host.Repaint();
    }), page1Only);
    commands.On(kCmdDelete, onPage1([this] { editor->DeleteSelection(); }), page1Only);
    commands.On(kCmdSelectAll, onPage1([this] {
        editor->SelectAll();
        host.Repaint();
    }), page1Only);
    const auto tool = [this](EditorTool which) {
        return [this, which](int) {
            if (page != 1 || editor->Selection().empty()) return;
            editor->StartTransformTool(which);
            RefreshCursor();
        };
    };
    const CommandTable::Update withSelection = [this](int, CommandState& s) {
        s.enabled = page == 1 && !editor->Selection().empty();
    };
    commands.On(kCmdRotate, tool(EditorTool::Rotating), withSelection);
    commands.On(kCmdScale, tool(EditorTool::Scaling), withSelection);
    commands.On(kCmdTranslate, tool(EditorTool::Translating), withSelection);
}

// ---- the document -----------------------------------------------------------------------------

void LayoutViewModel::CopyActiveExtent() {
    try {
        const RenderExtent& e = doc.GetActiveWorld()->GetActiveExtent();
        extentRect = {e.x0, e.y0, e.x1, e.y1};
    } catch (const std::exception&) {
        // no active world: the rectangle stays
    }
}

// The selection is dropped before the rebuild, so no handles of the former selection remain.
void LayoutViewModel::ShowPreviewedDevice() {
    // The explorer session cleared the tiles when the device they show changed.
    editor->SelectOnly(nullptr);
    UpdateTiles();
    Rebuild();
}

void LayoutViewModel::RemakeIndexBuffer() {
    // The buffer can only be made with a graphics context. If the host cannot provide one now, the
    // request stays pending until OnContextReady carries it out.
    const bool done = host.WithContext([this] { doc.explorer.core.RecreateIndexBuffer(); });
    indexBufferPending = !done;
}

void LayoutViewModel::OnContextReady() {
    if (!indexBufferPending) return;
    indexBufferPending = false;
    doc.explorer.core.RecreateIndexBuffer();
}

void LayoutViewModel::OnUpdate(ViewHint hint, const HintObject* object) {
    if (!initialised) return;
    if (hint == ViewHint::PreferencesRead) {
        RemakeIndexBuffer();
        return;
    }
    // The shapes an undo restores are made anew: the selection is kept by place.
    if (hint == ViewHint::UndoApplying) {
        keptSelection = editor->SelectionByPlace();
        return;
    }
    if (visible) {
        // A false result means the call was not run, so the hint is then applied without the
        // context instead of being lost.
        if (!host.WithContext([&] { ApplyHint(hint, object); })) ApplyHint(hint, object);
        return;
    }
    // A hidden view mostly just notes that it is out of date and leaves the work to OnShow. What
    // cannot wait is letting go of pointers to devices or shapes that may no longer exist.
    switch (hint) {
    case ViewHint::WorldLoaded:
    case ViewHint::DevicesAdded:
    case ViewHint::UndoApplied:
        // Devices may be gone: nothing kept names them, hidden or not.
        editor->RefreshLayouts();
        Rebuild();
        upToDate = false;
        break;
    case ViewHint::GraphEdited:
    case ViewHint::WorldSettingsChanged:
    case ViewHint::SelectionChanged:
    case ViewHint::ParametersEdited:
        upToDate = false;
        break;
    case ViewHint::DeviceRenamed:
    case ViewHint::ColorTableChanged:
        upToDate = false;
        break;
    case ViewHint::PreviewLockChanged:
        editor->SelectOnly(nullptr);
        upToDate = false;
        break;
    default:
        break;
    }
}

// The world copy, the tiles and the meshes are the explorer session's, which took the hint
// before the view.
void LayoutViewModel::ApplyHint(ViewHint hint, const HintObject* /*object*/) {
    switch (hint) {
    case ViewHint::WorldLoaded:
        OverviewPage();
        manager->hints.Show();
        RefreshTabs();
        Rebuild();
        host.Repaint();
        break;
    case ViewHint::DevicesAdded:
    case ViewHint::GraphEdited:
    case ViewHint::UndoApplied:
        // Only an undo keeps the page shown; after the other two hints the view goes to the
        // current layout if there is one.
        RefreshTabs(hint == ViewHint::UndoApplied);
        // This has to follow RefreshTabs, where making the layout current drops the selection. The
        // places are cleared afterwards, so a later undo cannot bring back an old selection.
        if (hint == ViewHint::UndoApplied) editor->SelectByPlace(keptSelection);
        keptSelection = {};
        Rebuild();
        host.Repaint();
        break;
    case ViewHint::WorldSettingsChanged:
        CopyActiveExtent();
        if (page == 0) Rebuild();
        break;
    case ViewHint::SelectionChanged:
        // The document must choose its preview target first, as the tiles requested next are those
        // of that target.
        doc.PreviewSelectedDevice();
        ShowPreviewedDevice();
        break;
    case ViewHint::DeviceRenamed:
        RefreshTabs();
        break;
    case ViewHint::PreviewLockChanged:
        // The document's target is the locked device, else the selected one.
        ShowPreviewedDevice();
        break;
    case ViewHint::LightChanged:
    case ViewHint::ColorTableChanged:
        host.Repaint();
        break;
    case ViewHint::WorldTabsChanged:
        RefreshTabs();
        Rebuild();
        break;
    default:
        break;
    }
}

void LayoutViewModel::OnShow() {
    if (!initialised) return;
    visible = true;
    ExplorerSession& session = doc.explorer.session;
    session.Show(ExplorerSession::kLayoutView);
    // Catches up on the hints that arrived while the view was hidden, in one pass however many
    // there were.
    if (!upToDate) {
        RefreshTabs();
        Rebuild();
        editor->SelectOnly(nullptr);
        upToDate = true;
    }
    CopyActiveExtent();
    if (session.CameraStored()) {
        const float* shared = session.Camera();
        camera.x = shared[0];
        camera.y = shared[1];
        // The shared camera holds twice this view's zoom; OnHide multiplies by 2 where this
        // halves. A zoom of 3 is stored as 6 and read back as 3. Values stored by others may lie
        // outside this view's range, hence the clamp.
        camera.zoom = Clamp(shared[2] / 2.0f, kMinZoom, kMaxZoom);
    } else {
        // No view has stored a camera yet: the first look is at the active extent, framed as
        // the general panel's zoom to extent frames it.
        RenderExtent e;
        e.x0 = extentRect.x0;
        e.y0 = extentRect.y0;
        e.x1 = extentRect.x1;
        e.y1 = extentRect.y1;
        const FlyTarget t = LayoutGeneralState::ZoomToExtent(e, camera.zoom);
        camera.x = t.centre.x;
        camera.y = t.centre.y;
        camera.zoom = Clamp(t.zoom, kMinZoom, kMaxZoom);
    }
    host.SetIdleDrawing(true);
    ShowPageHints();
    if (page == 1) host.ShowEditorWindows(true);
}

void LayoutViewModel::OnHide() {
    // A second call does nothing, so the camera is stored once for each time the view was shown.
    if (!initialised || !visible) return;
    visible = false;
    doc.GetPreviewEngine()->RequestRebuild();
    doc.UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
    doc.explorer.session.StoreCamera(camera.x, camera.y, camera.zoom * 2.0f, 0.0f);
    host.SetIdleDrawing(false);
    doc.explorer.session.Hide(ExplorerSession::kLayoutView);
    host.ShowEditorWindows(false);
    // The release of a key held now may never reach the hidden view, and the camera would drift
    // when it is shown again.
    keys = 0;
}

void LayoutViewModel::OnDeactivate() {
    // The view still counts as visible, so hints are applied at once and the camera is not stored.
    host.SetIdleDrawing(false);
}

// ---- per frame --------------------------------------------------------------------------------

void LayoutViewModel::PrepareFrame() {
    doc.explorer.session.BeforeFrame();
    doc.explorer.core.ProcessFinishedTiles(doc.ViewEngine().Settings(false));
    const float at[2] = {camera.x, camera.y};
    const WorldArea area = doc.World().GetActiveArea();
    // The terrain height at the view's centre, scaled from the normalised value to world elevation
    // as in GetCursorPoint3D.
    centreElevation = doc.explorer.core.GetHeightAt(at) * area.elevationRange + area.elevationBase;
}

void LayoutViewModel::CountFrame(Clock::time_point now) {
    ++frames;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - secondStart).count();
    if (elapsed >= 1000) {
        // The rate is an average over the time really passed, rounded down: 62 frames in 1040 ms
        // give 59. The product is formed in 64 bits so that it cannot overflow.
        fps = int(int64_t(frames) * 1000 / elapsed);
        secondStart = now;
        frames = 0;
    }
}

bool LayoutViewModel::ExplorerBusy() const {
    const ExplorerCore& core = doc.explorer.core;
    for (int i = 0; i < core.GetWorkerCount() && i < ExplorerCore::kMaxWorkers; ++i) {
        const ExplorerWorker& w = core.workers[size_t(i)];
        // A worker that runs but waits for work does not count as busy. The two flags are read one
        // after the other while the workers go on, so the answer is a snapshot that may already
        // have changed.
        if (w.running.load(std::memory_order_acquire) && !w.waiting.load(std::memory_order_acquire)) return true;
    }
    return false;
}

} // namespace Tellurix
