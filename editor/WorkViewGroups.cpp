// The graph editor's groups (hit tests, moving with the push of neighbours, resizing, the
// grouping commands) and the placing of new devices.
#include <algorithm>
#include <cmath>
#include <exception>

#include "app/doc/DocumentEdit.h"
#include "buildengine/macro/DeviceFile.h"
#include "core/DocumentInterface.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "editor/WorkViewModel.h"

namespace Tellurix {

namespace {

// The casts cut toward zero and the size is cut from the difference, not from the cut corners: x0
// 10.6 and x1 20.4 give x 10 and width 9, so the right edge lands on 19. Reversed corners give a
// negative size.
IntRect TruncatedRect(const DeviceGroup& g) {
    return {int32_t(g.x0), int32_t(g.y0), int32_t(g.x1 - g.x0), int32_t(g.y1 - g.y0)};
}

// Corners may come in either order, since min and max sort them on each axis. Touching edges count
// as overlap: spans 0 to 100 and 100 to 200 meet.
bool Overlap(const DeviceGroup& a, const DeviceGroup& b) {
    return std::min(a.x0, a.x1) <= std::max(b.x0, b.x1) && std::min(b.x0, b.x1) <= std::max(a.x0, a.x1) &&
           std::min(a.y0, a.y1) <= std::max(b.y0, b.y1) && std::min(b.y0, b.y1) <= std::max(a.y0, a.y1);
}

} // namespace

int WorkViewModel::GroupAt(IntPoint p) const { return doc.GetActiveWorld()->FindGroupAt(p); }

// In the returned index the low bit picks the right edge and the next bit the bottom one, which
// MoveGroupDrag relies on when it resizes. The limit is strict, so 4 units away hits and 5 misses;
// on a tiny group the lowest index wins.
int WorkViewModel::GroupCornerAt(const DeviceGroup& g, IntPoint p) {
    const float corners[4][2] = {{g.x0, g.y0}, {g.x1, g.y0}, {g.x0, g.y1}, {g.x1, g.y1}};
    for (int i = 0; i < 4; ++i)
        if (std::fabs(float(p.x) - corners[i][0]) < 5.0f && std::fabs(float(p.y) - corners[i][1]) < 5.0f) return i;
    return -1;
}

// Appends to `out` without clearing it, so callers pass an empty list if they want only this
// result.
bool WorkViewModel::GroupsOverlapping(const DeviceGroup& rect, int skip, std::vector<int>& out) const {
    const std::vector<DeviceGroup>& groups = doc.GetActiveWorld()->fields.groups;
    bool any = false;
    for (size_t i = 0; i < groups.size(); ++i)
        if (int(i) != skip && Overlap(rect, groups[i])) {
            out.push_back(int(i));
            any = true;
        }
    return any;
}

// Edges are inclusive. The indexes refer to the active world, and MoveGroup applies them to the
// world it is given, so both must hold the same route points in the same order.
std::vector<int32_t> WorkViewModel::RoutePointsIn(const IntRect& rect) const {
    const DeviceWorld* world = doc.GetActiveWorld();
    std::vector<int32_t> inside;
    for (size_t i = 0; i < world->routePoints.size(); ++i) {
        const RoutePoint& r = world->routePoints[i];
        if (r.inUse && r.x >= rect.x && r.x <= rect.x + rect.width && r.y >= rect.y && r.y <= rect.y + rect.height)
            inside.push_back(int32_t(i));
    }
    return inside;
}

// Contents are found by the rectangle the group had before the move, so that rectangle is taken
// first and the group's own corners are shifted last.
void WorkViewModel::MoveGroup(DeviceWorld& edited, int group, IntPoint offset) {
    DeviceWorld* world = &edited;
    if (group < 0 || size_t(group) >= world->fields.groups.size()) return;
    DeviceGroup& g = world->fields.groups[size_t(group)];
    const IntRect rect = TruncatedRect(g);
    for (Device* d : world->DevicesInRect(rect))
        d->SetPosition({d->GetPosition().x + offset.x, d->GetPosition().y + offset.y});
    for (int32_t i : RoutePointsIn(rect)) {
        world->routePoints[size_t(i)].x += offset.x;
        world->routePoints[size_t(i)].y += offset.y;
    }
    g.x0 += float(offset.x);
    g.x1 += float(offset.x);
    g.y0 += float(offset.y);
    g.y1 += float(offset.y);
}

// With no usable font the width is 0, which leaves MoveGroupDrag a minimum group width of 12.
float WorkViewModel::TitleWidth(const DeviceGroup& group) const {
    if (!titleFont) return 0.0f;
    try {
        return titleFont->GetStringWidth(group.name);
    } catch (const std::exception&) {
        // No font loaded yet.
        return 0.0f;
    }
}

void WorkViewModel::MoveGroupDrag(DeviceWorld& edited, IntPoint p, int keys) {
    DeviceWorld* world = &edited;
    if (selectedGroup < 0 || size_t(selectedGroup) >= world->fields.groups.size()) return;
    // Only resizing snaps. The snapped point is also what is stored at the end, so the next step
    // is measured from it.
    if (dragMode == DragMode::ResizingGroup) p = SnapPoint(p);
    const int32_t dx = p.x - lastDragPoint.x, dy = p.y - lastDragPoint.y;
    DeviceGroup& g = world->fields.groups[size_t(selectedGroup)];
    if (dragMode == DragMode::ResizingGroup) {
        const float w = TitleWidth(g);
        const bool left = groupHandle == 0 || groupHandle == 2, top = groupHandle == 0 || groupHandle == 1;
        if (groupHandle >= 0 && groupHandle <= 3) {
            // The dragged edge stops where the title still fits and the opposite edge stays put:
            // with x1 at 200 and a title 50 wide, x0 can't pass 138. Vertically the minimum is 16.
            if (left)
                g.x0 = std::min(g.x0 + float(dx), g.x1 - w - 12.0f);
            else
                g.x1 = std::max(g.x1 + float(dx), g.x0 + w + 12.0f);
            if (top)
                g.y0 = std::min(g.y0 + float(dy), g.y1 - 16.0f);
            else
                g.y1 = std::max(g.y1 + float(dy), g.y0 + 16.0f);
        }
    } else {
        g.x0 += float(dx);
        g.x1 += float(dx);
        g.y0 += float(dy);
        g.y1 += float(dy);
        // The dragged group carries the members listed in groupDevices and groupRoutePoints
        // instead of searching its rectangle as MoveGroup does, so devices it passes over are not
        // picked up.
        for (Device* d : groupDevices) d->SetPosition({d->GetPosition().x + dx, d->GetPosition().y + dy});
        for (int32_t i : groupRoutePoints)
            if (size_t(i) < world->routePoints.size() && world->routePoints[size_t(i)].inUse) {
                world->routePoints[size_t(i)].x += dx;
                world->routePoints[size_t(i)].y += dy;
            }
    }
    if (!g.floating && !(keys & (kKeyShift | kKeyCtrl))) {
        // Each group moves once per step; the ones it meets move on in turn.
        std::vector<int> moved{selectedGroup}, pending{selectedGroup};
        // Spreads the push: if the dragged group meets B, B shifts by the same step and is then
        // tested at its new place, where it may push C. `moved` keeps two overlapping groups from
        // pushing each other forever.
        while (!pending.empty()) {
            const int from = pending.back();
            pending.pop_back();
            std::vector<int> met;
            GroupsOverlapping(world->fields.groups[size_t(from)], from, met);
            for (int other : met) {
                // A floating group stays where it is and passes no push on.
                if (world->fields.groups[size_t(other)].floating) continue;
                if (std::find(moved.begin(), moved.end(), other) != moved.end()) continue;
                MoveGroup(edited, other, {dx, dy});
                moved.push_back(other);
                pending.push_back(other);
            }
        }
    }
    lastDragPoint = p;
    Refresh(true);
}

// ---- grouping commands ----

void WorkViewModel::GroupSelection() {
    if (selection.empty()) return;
    // The bounds come from device positions alone, without their sizes. Positions 100 and 300 on
    // an axis give a group from 36 to 364.
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const Device* d : selection) {
        minX = std::min(minX, float(d->GetPosition().x));
        minY = std::min(minY, float(d->GetPosition().y));
        maxX = std::max(maxX, float(d->GetPosition().x));
        maxY = std::max(maxY, float(d->GetPosition().y));
    }
    DeviceGroup g;
    g.x0 = minX - 64;
    g.y0 = minY - 64;
    g.x1 = maxX + 64;
    g.y1 = maxY + 64;
    g.name = "New Group";
    g.colour = int32_t(0x7F7F7F7F);
    g.opacity = 127;
    // Floating, so the new group neither pushes others nor is pushed by them.
    g.floating = true;
    DocumentEdit edit(doc);
    edit.ActiveWorld()->fields.groups.push_back(g);
    edit.Hint(ViewHint::GroupsChanged);
}

void WorkViewModel::StartGroupingTool() {
    SetDragMode(DragMode::DrawingGroup);
    selectedGroup = -1;
}

void WorkViewModel::GroupSelectionOrTool() {
    if (!selection.empty())
        GroupSelection();
    else
        StartGroupingTool();
}

void WorkViewModel::RenameSelectedGroup() {
    const DeviceWorld* world = ActiveWorld();
    if (selectedGroup < 0 || size_t(selectedGroup) >= world->fields.groups.size()) return;
    std::string name = world->fields.groups[size_t(selectedGroup)].name;
    if (!GetUIServices()->RunNameDialog(name)) return;
    // The edit opens only after the dialog is accepted; cancelling leaves the document untouched.
    DocumentEdit edit(doc);
    edit.ActiveWorld()->fields.groups[size_t(selectedGroup)].name = name;
    edit.Hint(ViewHint::GroupsChanged);
}

void WorkViewModel::ColourSelectedGroup() {
    const DeviceWorld* world = ActiveWorld();
    if (!colourChooser || selectedGroup < 0 || size_t(selectedGroup) >= world->fields.groups.size()) return;
    int32_t colour = world->fields.groups[size_t(selectedGroup)].colour;
    if (!colourChooser->ChooseColour(colour, GroupCustomColours())) return;
    DocumentEdit edit(doc);
    edit.ActiveWorld()->fields.groups[size_t(selectedGroup)].colour = colour;
    // Ended explicitly so that the refresh runs after the edit, not inside it.
    edit.End();
    Refresh(false);
}

// ---- placing ----

void WorkViewModel::BeginPlacing(std::function<Device*()> factory, int32_t command) {
    // Must come before the new values are stored: it deletes the previous pending device and
    // unchecks the button of the previous command, and both would be lost once overwritten.
    CancelPlacement();
    pendingFactory = std::move(factory);
    pendingCommand = command;
    pendingDevice = pendingFactory ? pendingFactory() : nullptr;
    pendingVisible = false;
    SetDragMode(DragMode::PlacingDevice);
}

void WorkViewModel::CancelPlacement() {
    if (pendingDevice) pendingDevice->DeleteSelf();
    pendingDevice = nullptr;
    pendingVisible = false;
    // Remembered before the factory is cleared, because the button is unchecked only if a
    // placement was under way.
    const bool had = bool(pendingFactory);
    pendingFactory = nullptr;
    if (had && partsBar) partsBar->UncheckButton(pendingCommand);
    pendingCommand = 0;
}

// Macros are looked up before the catalogue, so they win for a shared command. An unknown command
// gives an empty function, which BeginPlacing turns into a null device. The returned functions
// hold plain pointers to the macro's device or the document's catalogue, so these must outlive
// them.
std::function<Device*()> WorkViewModel::FactoryFor(CTellurixDoc& doc, int32_t command) {
    if (const MacroLibraryEntry* entry = doc.macroLibrary.FindCommand(command)) {
        Device* macro = entry->device;
        return [macro]() -> Device* {
            std::vector<Device*> copies;
            DeviceWorld::CloneDevices({macro}, copies);
            return copies.empty() ? nullptr : copies.front();
        };
    }
    const DeviceCatalogue* catalogue = &doc.catalogue;
    if (!catalogue->TypeForCommand(command)) return nullptr;
    return [catalogue, command] { return catalogue->CreateDevice(command); };
}

} // namespace Tellurix
