// The graph editor's pointer: presses, drags, releases and moves in each drag mode, hovering,
// linking ports with the feedback check, route points, and devices dropped onto wires.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/doc/DocumentEdit.h"
#include "core/DocumentInterface.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "app/doc/HeldDevice.h"
#include "editor/WorkViewDrawing.h"
#include "editor/WorkViewModel.h"

namespace Tellurix {

namespace {

// Runs the graph editor's pointer as a set of modes in dragMode: TrackMouse follows plain moves,
// PressAt, BeginDrag, DragTo and EndDrag carry a drag, and ClickAt takes a press released in
// place. UpdateHover finds the device, port, wire and route point that these steps then act on. A
// drag keeps its DocumentEdit in dragEdit from start to end. A link starts in BeginLink, is
// checked by LinkRefusal and made by ConnectLink. Wires to be split are first named by their
// ports, because changes to the graph can rebuild the wire shapes.
constexpr const char* kFeedbackText =
    "These devices cannot be connected; you may not introduce feedback into the device connection system.";
constexpr const char* kFeedbackTitle = "Device Connection Error";

// Worked out in 64 bits because squares soon outgrow 32: a distance of 50000 gives 2500000000,
// above the signed limit.
int64_t DistanceSquared(IntPoint a, const RoutePoint& b) {
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

// The output end of a route.
Port* RouteOutput(const WireRoute& route) { return IsOutputPort(route.portA) ? route.portA : route.portB; }

} // namespace

// `limit` is a squared distance. The first point by index within it is returned, not the nearest,
// and -1 when there is none. `except` leaves one point out, so a point being moved does not find
// itself.
int WorkViewModel::RoutePointNear(const DeviceWorld& world, IntPoint at, float limit, int except) {
    for (size_t i = 0; i < world.routePoints.size(); ++i)
        if (int(i) != except && world.routePoints[i].inUse && float(DistanceSquared(at, world.routePoints[i])) < limit)
            return int(i);
    return -1;
}

// ---- selection ----

void WorkViewModel::TellDocumentSelected(Device* device) {
    // The document's hint 20 comes back to this view and would replace its selection.
    const std::vector<Device*> kept = selection;
    // Compared before SetSelectedDevice, after which the two would no longer differ.
    const bool changed = device != doc.GetSelectedDevice();
    doc.SetSelectedDevice(device);
    // A device the last preview build did not reach is built for the previews now.
    if (changed) doc.PreviewSelectedDevice();
    // Put back last, after both document calls. A caller that wants another selection must
    // therefore set it after this method returns.
    selection = kept;
}

// A device that is already selected leaves the selection as it is, so pressing one of several can
// drag them all. Null empties it, and the document is told in either case.
void WorkViewModel::SelectOnly(Device* device) {
    if (!device) {
        selection.clear();
    } else if (!IsSelected(device)) {
        selection.assign(1, device);
    }
    TellDocumentSelected(device);
}

void WorkViewModel::AddToSelection(Device* device) {
    // Null and repeated devices are passed over. The document is not told here; EndDrag names its
    // one selected device beforehand.
    if (device && !IsSelected(device)) selection.push_back(device);
}

void WorkViewModel::BeginLink(Device* device, int index, int kind) {
    Port* port = device ? device->GetPort(index, kind) : nullptr;
    // Without such a port nothing is touched, so the values of an earlier link stay.
    if (!port) return;
    linkSource = port;
    linkSourceDevice = device;
    linkSourceIndex = index;
    linkSourceKind = kind;
    linkTarget = nullptr;
    const IntPoint at = device->GetPosition(), offset = device->GetPortPosition(index, kind);
    linkAnchor = {at.x + offset.x, at.y + offset.y};
    // The types the link carries, against which UpdateHover and LinkRefusal test the other end.
    linkPacketMask = port->acceptedTypes;
    // Emptied for every new link. A caller that carries route points must assign them after this
    // call, as ClickAt does.
    carriedRoutePoints.clear();
}

// ---- snapping ----

IntPoint WorkViewModel::SnapPoint(IntPoint p) const {
    if (!doc.prefs.snapToGrid) return p;
    // The grid has steps of 24 counted from snapOrigin and pulls within 6 units. With the origin
    // at 0, (29, 50) becomes (24, 48).
    const int32_t dx = p.x - snapOrigin.x, dy = p.y - snapOrigin.y;
    // std::lround takes halves away from zero.
    const int32_t gx = int32_t(std::lround(double(dx) / 24.0)) * 24;
    const int32_t gy = int32_t(std::lround(double(dy) / 24.0)) * 24;
    // Both axes must be near, or neither is moved: (31, 50) stays, since 31 is 7 away from 24.
    if (std::abs(dx - gx) <= 6 && std::abs(dy - gy) <= 6) return {snapOrigin.x + gx, snapOrigin.y + gy};
    return p;
}

// ---- hovering ----

void WorkViewModel::UpdateHover(IntPoint p, bool trackPort) {
    const DeviceWorld* world = ActiveWorld();
    Device* const oldDevice = hoveredDevice;
    const int oldIndex = hoveredPortIndex, oldKind = hoveredPortKind;
    Device* const at = HeldDevice(world->DeviceAt(p));
    // Without trackPort the hovered device and port stay as they were, as when devices are
    // dragged; the wire and route point are looked for either way.
    if (trackPort) {
        hoveredDevice = at;
        int kind = -1;
        int index = at ? at->PortAtPoint(p, &kind) : -1;
        if (index >= 0) {
            const Port* port = at->GetPort(index, kind);
            // During a link, a port whose types do not fit counts as not hovered. Parameters of
            // unselected devices are held to the same mask outside a link too.
            const bool checked = dragMode == DragMode::Linking || (kind == PK_PARAMETER && !IsSelected(at));
            if (!port || (checked && !MasksCompatible(port->acceptedTypes, linkPacketMask))) index = -1;
        }
        hoveredPortIndex = index;
        hoveredPortKind = index >= 0 ? kind : -1;
    }

    WireShape* const oldWire = hoveredWire;
    int32_t leg = -1;
    hoveredWire = wires.HitTest(p, &leg, WireTolerance());
    hoveredSegment = hoveredWire ? leg : -1;

    // The limit is squared, hence zoom twice: at zoom 1 the radius is about 5.7 graph units, at
    // zoom 2 about 11.3, the same distance on the screen.
    hoveredRoutePoint = RoutePointNear(*world, p, 32.0f * zoom * zoom);

    if (hoveredWire) Refresh(false);
    // A device hides the wires beneath it, but not during a drag: the dragged device is itself
    // under the pointer, and EndDrag needs the wire below to insert it there.
    if (at && !dragging) {
        hoveredWire = nullptr;
        hoveredSegment = -1;
    }
    if (hoveredWire != oldWire) {
        if (oldWire) oldWire->flags &= ~WireShape::kHovered;
        if (hoveredWire) hoveredWire->flags |= WireShape::kHovered;
        Invalidate();
    }
    if (hoveredDevice != oldDevice || hoveredPortIndex != oldIndex || hoveredPortKind != oldKind) {
        // Marks or unmarks all wires that leave an output port; for other kinds of port it does
        // nothing.
        auto mark = [this](Device* d, int index, int kind, bool on) {
            if (!d || kind != PK_OUTPUT || index < 0) return;
            const Port* out = d->GetPort(index, kind);
            for (WireShape& wire : wires.Wires())
                if (wire.source == out) wire.flags = on ? wire.flags | WireShape::kHovered : wire.flags & ~WireShape::kHovered;
        };
        mark(oldDevice, oldIndex, oldKind, false);
        mark(hoveredDevice, hoveredPortIndex, hoveredPortKind, true);
        Refresh(false);
    }
}

void WorkViewModel::PointerLeft() {
    // A drag still acts on the hovered wire and route point, so they must outlast the pointer's
    // leaving the window.
    if (dragging) return;
    for (WireShape& wire : wires.Wires()) wire.flags &= ~WireShape::kHovered;
    hoveredDevice = nullptr;
    hoveredPortIndex = -1;
    hoveredPortKind = -1;
    hoveredWire = nullptr;
    hoveredSegment = -1;
    hoveredRoutePoint = -1;
    Refresh(false);
}

void WorkViewModel::TrackMouse(IntPoint p) {
    pointer = p;
    switch (dragMode) {
    case DragMode::Idle: UpdateHover(p, true); break;
    case DragMode::Linking:
        UpdateHover(p, true);
        Refresh(false);
        break;
    case DragMode::MovingRoutePoint: Invalidate(); break;
    case DragMode::PlacingDevice:
        // The pending device shows over free ground only; pressing on a device gives up the
        // placement instead.
        pendingVisible = ActiveWorld()->DeviceAt(p) == nullptr;
        if (pendingDevice) pendingDevice->SetPosition(p);
        Invalidate();
        UpdateHover(p, true);
        break;
    case DragMode::GroupSelected: {
        const DeviceWorld* world = ActiveWorld();
        if (selectedGroup >= 0 && size_t(selectedGroup) < world->fields.groups.size()) {
            const int handle = GroupCornerAt(world->fields.groups[size_t(selectedGroup)], p);
            // Reported on a change alone, so moves within one corner do not set the cursor anew.
            if (handle != groupHandle) {
                groupHandle = handle;
                if (cursorChanged) cursorChanged(dragMode);
            }
        }
        UpdateHover(p, true);
        break;
    }
    default: break;
    }
}

// ---- press, drag, release ----

void WorkViewModel::PressAt(IntPoint p, int keys) {
    // A drag whose release never came ends here.
    dragEdit.reset();
    // A drop mark whose release never arrived must not swallow the release of this press.
    pressDropped = false;
    const DeviceWorld* world = ActiveWorld();
    Device* d = HeldDevice(world->DeviceAt(p));
    if (dragMode == DragMode::PlacingDevice) {
        // Pressing on an existing device ends the placement and selects that device; nothing is
        // added.
        if (d) {
            CancelPlacement();
            SelectOnly(d);
            SetDragMode(DragMode::Idle);
            Invalidate();
        } else if (pendingFactory) {
            // Adding the device rebuilds the wires: the wires hit are named by their ports first.
            std::vector<WireRouteList::Hit> hits;
            if (hoveredWire) wires.HitTestAll(p, hits, WireTolerance());
            const std::vector<WireSplit> splits = SplitsOf(hits);
            if (Device* device = pendingFactory()) {
                DocumentEdit placing(doc);   // one step with the wires it splits
                DeviceWorld* edited = placing.ActiveWorld();
                doc.AddDevice(edited, device, p);
                if (!splits.empty()) InsertDeviceIntoWires(*edited, device, splits);
                // SelectOnly keeps a selection that already holds the device. Emptied first, it
                // ends with the new device alone, whatever AddDevice did to it.
                selection.clear();
                SelectOnly(device);
                placing.Graph().End();
                Refresh(true);
            }
        }
    } else if ((dragMode == DragMode::Idle || dragMode == DragMode::GroupSelected) && d) {
        // Shift or Ctrl puts the device into the selection or takes it out, without telling the
        // document.
        if (keys & (kKeyShift | kKeyCtrl)) {
            auto it = std::find(selection.begin(), selection.end(), d);
            if (it != selection.end())
                selection.erase(it);
            else
                selection.push_back(d);
        } else {
            SelectOnly(d);
        }
        if (!selection.empty()) {
            const Device* first = selection.front();
            // Set so that the first selected device lands on the grid, not the pointer. With the
            // device at x 100 and the press at 130 the origin is 30; the pointer at 151 snaps to
            // 150 and the device goes to 120. In y it lands on a multiple of 24 plus half its
            // height less 10.
            snapOrigin = {p.x - first->GetPosition().x, p.y - first->GetPosition().y + first->GetHeight() / 2 - 10};
        }
        Refresh(false);
        SetDragMode(DragMode::Idle);
    }
    leftButtonDown = true;
    dragging = false;
    // lastDragPoint starts at the press, so the first drag step covers the whole way from there.
    pressPoint = lastDragPoint = pointer = p;
}

void WorkViewModel::BeginDrag(IntPoint p) {
    dragging = true;
    dragEdit = std::make_unique<DocumentEdit>(doc);
    DeviceWorld* world = dragEdit->ActiveWorld();
    // Takes hold of the route point under the pointer, or makes a new one in the hovered wire
    // where it was pressed. Without a hovered route point it needs hoveredWire to be set, which
    // both callers check.
    auto moveRoutePoint = [&] {
        SetDragMode(DragMode::MovingRoutePoint);
        // Route points snap to the grid counted from the graph's zero, not from a device.
        snapOrigin = {0, 0};
        if (HoveredRoutePoint() >= 0) return;
        OutputPort* source = hoveredWire->source;
        Port* target = hoveredWire->target;
        const int32_t r = world->AddRoutePoint(p);
        world->InsertRoutePoint(source, target, r, hoveredSegment);
        // Other wires of the same output that run under the pointer get the same point, so they
        // are moved together. No Refresh has run yet, so the legs found still fit those wires'
        // routes.
        std::vector<WireRouteList::Hit> hits;
        wires.HitTestAll(p, hits, WireTolerance());
        for (const WireRouteList::Hit& hit : hits)
            if (hit.wire->source == source && hit.wire->target != target)
                world->InsertRoutePoint(source, hit.wire->target, r, hit.leg);
        hoveredRoutePoint = r;
    };
    auto startBand = [&] {
        rubberBandFrom = rubberBandTo = p;
        rubberBandSet.clear();
        SetDragMode(DragMode::RubberBand);
    };
    // On a device, UpdateHover has cleared hoveredWire, so neither branch applies: the mode stays
    // Idle and DragTo moves the selection.
    if (dragMode == DragMode::Idle) {
        if (hoveredWire)
            moveRoutePoint();
        else if (!world->DeviceAt(p))
            startBand();
    } else if (dragMode == DragMode::GroupSelected) {
        const bool hadGroup = selectedGroup >= 0 && size_t(selectedGroup) < world->fields.groups.size();
        // A corner comes before a wire, and a wire before the inside of the group.
        groupHandle = hadGroup ? GroupCornerAt(world->fields.groups[size_t(selectedGroup)], p) : -1;
        if (groupHandle != -1) {
            SetDragMode(DragMode::ResizingGroup);
            snapOrigin = {0, 0};
        } else if (hoveredWire) {
            moveRoutePoint();
        } else if (hadGroup) {
            // The press may lie in another group, which then becomes the selected one, or in none,
            // which starts a band.
            selectedGroup = GroupAt(p);
            if (selectedGroup < 0) {
                startBand();
            } else {
                const DeviceGroup& g = world->fields.groups[size_t(selectedGroup)];
                // The group holds two corners, the rectangle a corner and a size: x0 = 10 and x1 =
                // 50 give a width of 40.
                const IntRect rect{int32_t(g.x0), int32_t(g.y0), int32_t(g.x1 - g.x0), int32_t(g.y1 - g.y0)};
                groupDevices = world->DevicesInRect(rect);
                groupRoutePoints = RoutePointsIn(rect);
            }
        }
    }
}

void WorkViewModel::DragTo(IntPoint p, int keys) {
    // Whatever the drag moves is part of its edit, opened when it began.
    if (!dragEdit) dragEdit = std::make_unique<DocumentEdit>(doc);
    DeviceWorld* world = dragEdit->ActiveWorld();
    pointer = p;
    switch (dragMode) {
    case DragMode::Idle: {
        if (selection.empty()) break;
        const IntPoint s = SnapPoint(p);
        // Measured between snapped points, not raw ones, so the steps add up to the last snapped
        // point less the press and no rounding builds up.
        const int32_t dx = s.x - lastDragPoint.x, dy = s.y - lastDragPoint.y;
        for (Device* d : selection) d->SetPosition({d->GetPosition().x + dx, d->GetPosition().y + dy});
        // Several wires may share a route point. This list has each one moved once; otherwise a
        // point on two routes would go twice as far.
        std::vector<int32_t> moved;
        for (const WireRoute& route : world->routes) {
            if (!route.inUse || !route.portA || !route.portB) continue;
            // A wire's points go along when both its ends move; with one end left behind they
            // stay.
            if (!IsSelected(route.portA->owner) || !IsSelected(route.portB->owner)) continue;
            for (int32_t i : route.points)
                if (i >= 0 && size_t(i) < world->routePoints.size() &&
                    std::find(moved.begin(), moved.end(), i) == moved.end()) {
                    moved.push_back(i);
                    world->routePoints[size_t(i)].x += dx;
                    world->routePoints[size_t(i)].y += dy;
                }
        }
        lastDragPoint = s;
        Refresh(true);
        // After the Refresh, so the wire found belongs to the refreshed list. EndDrag uses it to
        // insert a device dropped on a wire.
        UpdateHover(s, false);
        break;
    }
    case DragMode::RubberBand: {
        rubberBandTo = p;
        // The corner and size are taken from the smaller coordinates and the distances, so the
        // band may be drawn in any direction.
        const IntRect band{std::min(rubberBandFrom.x, p.x), std::min(rubberBandFrom.y, p.y),
                           std::abs(p.x - rubberBandFrom.x), std::abs(p.y - rubberBandFrom.y)};
        rubberBandSet = world->DevicesInRect(band);
        Refresh(false);
        break;
    }
    case DragMode::MovingRoutePoint: {
        const int r = HoveredRoutePoint();
        if (r < 0) break;
        const IntPoint s = SnapPoint(p);
        world->routePoints[size_t(r)].x = s.x;
        world->routePoints[size_t(r)].y = s.y;
        // Refresh(true) can replace the wire shapes, so the wire is remembered by its ports and
        // looked up again; the route point and segment are put back by index.
        OutputPort* source = hoveredWire ? hoveredWire->source : nullptr;
        Port* target = hoveredWire ? hoveredWire->target : nullptr;
        const int segment = hoveredSegment;
        Refresh(true);
        hoveredRoutePoint = r;
        hoveredWire = wires.Find(source, target);
        hoveredSegment = hoveredWire ? segment : -1;
        break;
    }
    case DragMode::GroupSelected:
    case DragMode::ResizingGroup: MoveGroupDrag(*world, p, keys); break;
    case DragMode::DrawingGroup: Invalidate(); break;
    default: break;
    }
}

void WorkViewModel::EndDrag(IntPoint p, int keys) {
    // The whole drag is one edit, ended here (a drag that moved nothing records nothing).
    std::unique_ptr<DocumentEdit> edit = std::move(dragEdit);
    if (!edit) edit = std::make_unique<DocumentEdit>(doc);
    DeviceWorld* world = edit->ActiveWorld();
    Device* d = world->DeviceAt(p);
    switch (dragMode) {
    case DragMode::Idle:
        // Only a device without any links is put into the wire it is dropped on; one already
        // linked has just been moved.
        if (d && hoveredWire && d->CountConnectedInputs() == 0 && d->CountConnectedOutputs() == 0) {
            std::vector<WireRouteList::Hit> hits;
            wires.HitTestAll(p, hits, WireTolerance());
            InsertDeviceIntoWires(*world, d, SplitsOf(hits));
            Refresh(true);
            edit->Graph();
        }
        edit->Hint(ViewHint::GroupsChanged);
        break;
    case DragMode::RubberBand: {
        bool groupPicked = false;
        if (keys & (kKeyShift | kKeyCtrl)) {
            // The band's first device becomes the document's one selected device; then the whole
            // band joins the selection, which this call leaves as it was.
            if (!rubberBandSet.empty()) TellDocumentSelected(rubberBandSet.front());
            for (Device* device : rubberBandSet) AddToSelection(device);
        } else {
            const std::vector<Device*> band = rubberBandSet;
            const int g = GroupAt(pressPoint);
            // An empty band that moved less than 3 units on both axes, within one group, counts as
            // a click on that group.
            if (band.empty() && g >= 0 && g == GroupAt(p) &&
                std::max(std::abs(p.x - pressPoint.x), std::abs(p.y - pressPoint.y)) < 3) {
                selectedGroup = g;
                groupPicked = true;
                SetDragMode(DragMode::GroupSelected);
            } else if (!band.empty()) {
                TellDocumentSelected(band.front());
            }
            // Comes after TellDocumentSelected, which puts the old selection back. An empty band
            // clears the selection here.
            selection = band;
        }
        if (!groupPicked) SetDragMode(DragMode::Idle);
        rubberBandSet.clear();
        Refresh(false);
        break;
    }
    case DragMode::MovingRoutePoint:
        EndRoutePointMove(*world);
        break;
    case DragMode::GroupSelected:
        groupDevices.clear();
        groupRoutePoints.clear();
        Refresh(true);
        edit->Hint(ViewHint::GroupsChanged);
        break;
    case DragMode::DrawingGroup:
        if (selectedGroup < 0) {
            DeviceGroup g;
            // The corners are put in order, so x0 is not above x1 whichever way the group was
            // drawn.
            g.x0 = float(std::min(pressPoint.x, p.x));
            g.y0 = float(std::min(pressPoint.y, p.y));
            g.x1 = float(std::max(pressPoint.x, p.x));
            g.y1 = float(std::max(pressPoint.y, p.y));
            g.name = "New Group";
            g.colour = int32_t(0x7F7F7F7F);
            g.opacity = 127;
            g.floating = true;
            world->fields.groups.push_back(g);
            edit->Hint(ViewHint::GroupsChanged);
            SetDragMode(DragMode::Idle);
            Refresh(true);
        }
        break;
    case DragMode::ResizingGroup:
        if (selectedGroup >= 0 && size_t(selectedGroup) < world->fields.groups.size()) {
            world->fields.groups[size_t(selectedGroup)].Normalize();
            edit->Hint(ViewHint::GroupsChanged);
            SetDragMode(DragMode::GroupSelected);
            Refresh(true);
        }
        break;
    default: break;
    }
    leftButtonDown = false;
    dragging = false;
    // Last, after all changes and hints of the drag have gone into the edit.
    edit->End();
}

void WorkViewModel::EndRoutePointMove(DeviceWorld& edited) {
    DeviceWorld* world = &edited;
    const int r = HoveredRoutePoint();
    if (r >= 0 && hoveredWire) {
        OutputPort* source = hoveredWire->source;
        Port* target = hoveredWire->target;
        const IntPoint at{world->routePoints[size_t(r)].x, world->routePoints[size_t(r)].y};
        // The radius is 4 graph units at zoom 1, closer than the 5.7 for hovering. `r` is left
        // out, as it lies at distance zero from itself.
        const int q = RoutePointNear(*world, at, 16.0f * zoom * zoom, r);
        if (q >= 0) {
            const WireRoute* own = world->FindRoute(source, target);
            if (own && own->HasPoint(r) && own->HasPoint(q)) {
                // A loop: the span between the two is cut out of every route.
                for (WireRoute& route : world->routes)
                    if (route.inUse) world->RemoveRouteSpan(route, q, r, true);
            } else {
                // Otherwise the moved point takes the place of q, but only in routes from the same
                // output as the route that holds r; wires of other outputs keep q.
                const Port* start = nullptr;
                for (const WireRoute& route : world->routes)
                    if (route.inUse && route.HasPoint(r)) {
                        start = RouteOutput(route);
                        break;
                    }
                for (WireRoute& route : world->routes)
                    if (route.inUse && route.HasPoint(q) && RouteOutput(route) == start)
                        world->ReplaceRoutePoint(route.points, q, r);
            }
        }
        Refresh(true);
        hoveredWire = wires.Find(source, target);
    }
    SetDragMode(DragMode::Idle);
}

// ---- clicks and links ----

void WorkViewModel::ClickAt(IntPoint p, int keys) {
    const DeviceWorld* world = ActiveWorld();
    Device* d = HeldDevice(world->DeviceAt(p));
    const int g = GroupAt(p);
    leftButtonDown = false;
    dragging = false;
    switch (dragMode) {
    case DragMode::Idle:
        // The port was found by the last hover, so it counts only if that hover was over the
        // device now clicked.
        if (d && hoveredDevice == d && hoveredPortIndex >= 0) {
            const int index = hoveredPortIndex, kind = hoveredPortKind;
            if (d->IsPortConnected(index, kind)) {
                // A linked input or parameter gives up its link and the new one starts there. An
                // output can feed several ports and keeps its links unless Ctrl is held.
                if (kind != PK_OUTPUT || (keys & kKeyCtrl)) {
                    DocumentEdit edit(doc);
                    edit.Graph();
                    edit.ActiveWorld()->DisconnectPort(d, index, kind);
                }
            }
            BeginLink(d, index, kind);
            SetDragMode(DragMode::Linking);
            Refresh(true);
        } else if (d) {
            const int free = d->FirstFreePort(PK_OUTPUT);
            // Ctrl on the body of a device starts a link from its first free output.
            if ((keys & kKeyCtrl) && free >= 0) {
                BeginLink(d, free, PK_OUTPUT);
                SetDragMode(DragMode::Linking);
            }
        } else if (hoveredWire) {
            const int r = HoveredRoutePoint();
            if (r < 0) break;
            OutputPort* source = hoveredWire->source;
            Device* owner = source->owner;
            const auto found = owner ? std::find(owner->outputs.begin(), owner->outputs.end(), source)
                                     : std::vector<OutputPort*>::iterator{};
            // Without an owner `found` belongs to no list and must not be compared, so the owner
            // is tested first.
            if (!owner || found == owner->outputs.end()) break;
            const int index = int(found - owner->outputs.begin());
            std::vector<int32_t> carried;
            if (const WireRoute* route = world->FindRoute(source, hoveredWire->target)) {
                auto end = std::find(route->points.begin(), route->points.end(), r);
                // The branch takes the route up to and including r: from points 5, 8, 2 with r = 8
                // it carries 5 and 8.
                if (end != route->points.end()) carried.assign(route->points.begin(), end + 1);
            }
            BeginLink(owner, index, PK_OUTPUT);
            // Assigned after BeginLink, which empties the list. The anchor below likewise replaces
            // the port's position, so the link is drawn from the route point.
            carriedRoutePoints = carried;
            linkAnchor = {world->routePoints[size_t(r)].x, world->routePoints[size_t(r)].y};
            SetDragMode(DragMode::Linking);
        } else {
            ClearSelectionState();
            if (g >= 0) {
                selectedGroup = g;
                SetDragMode(DragMode::GroupSelected);
            }
            Refresh(false);
        }
        break;
    case DragMode::GroupSelected: {
        const int before = selectedGroup;
        selectedGroup = g;
        // A click on the same group again, or on no group, ends the mode; a click on another group
        // moves the choice there.
        if (g < 0 || g == before) SetDragMode(DragMode::Idle);
        Refresh(false);
        break;
    }
    case DragMode::Linking: {
        if (!linkSource) break;
        const bool fromOutput = IsOutputPort(linkSource);
        if (d && d != linkSourceDevice) {
            int kind = -1;
            int index = d->PortAtPoint(p, &kind);
            // A click on the device but on no port takes its first free port of the opposite kind.
            // If none is free the index stays negative and LinkRefusal says so.
            if (index < 0) {
                kind = fromOutput ? PK_INPUT : PK_OUTPUT;
                index = d->FirstFreePort(kind);
            }
            Port* port = index >= 0 ? d->GetPort(index, kind) : nullptr;
            const std::string refusal = LinkRefusal(d, port, index, kind);
            if (!refusal.empty()) {
                // The earlier refusal is taken off first, so they do not pile up. The mode stays
                // Linking and another port can be tried.
                if (linkRefusalShown) help.Pop();
                help.Push(refusal);
                linkRefusalShown = true;
                break;
            }
            linkTarget = port;
            ConnectLink(keys);
            break;
        }
        const int r = HoveredRoutePoint();
        if (r >= 0) {
            if (!fromOutput) {
                // From an input, the first route through the point gives the output to link to,
                // and the new wire follows that route up to r.
                for (const WireRoute& route : world->routes) {
                    if (!route.inUse || !route.HasPoint(r)) continue;
                    Port* output = RouteOutput(route);
                    if (!output) break;
                    auto end = std::find(route.points.begin(), route.points.end(), r);
                    carriedRoutePoints.assign(route.points.begin(), end + 1);
                    linkTarget = output;
                    ConnectLink(keys);
                    break;
                }
            } else {
                // From an output, the wires at this place are handed over to it instead.
                HandWiresTo(p);
            }
        } else if (hoveredWire) {
            snapOrigin = {0, 0};
            if (!fromOutput) {
                // A wire with other types is passed over and the link stays open.
                if (!MasksCompatible(hoveredWire->source->acceptedTypes, linkSource->acceptedTypes)) break;
                linkTarget = hoveredWire->source;
                ConnectLink(keys);
            } else {
                HandWiresTo(p);
            }
        } else {
            SetDragMode(DragMode::Idle);
            Refresh(false);
        }
        break;
    }
    default: break;
    }
}

// An empty result means the link may be made. A missing port is tested first, then the direction,
// then the types, so the later tests can rely on a port. Loops are not looked for here;
// ConnectLink finds them.
std::string WorkViewModel::LinkRefusal(const Device* device, const Port* port, int index, int kind) const {
    const bool fromOutput = IsOutputPort(linkSource);
    const std::string name = WorkViewDrawing::NameLine(device);
    if (!port)
        return name + (fromOutput ? " has no free input for this link." : " has no free output for this link.");
    // Exactly one end of a link is an output.
    if (kind == linkSourceKind || IsOutputPort(port) == fromOutput)
        return fromOutput ? "A link runs from an output to an input: click an input of another device."
                          : "A link runs from an output to an input: click an output of another device.";
    if (MasksCompatible(port->acceptedTypes, linkPacketMask)) return {};
    std::string what;
    switch (kind) {
    case PK_INPUT: what = std::string("The input \"") + device->GetInputName(index) + "\""; break;
    case PK_OUTPUT: what = std::string("The output \"") + device->GetOutputName(index) + "\""; break;
    case PK_PARAMETER: {
        const Parameter* p = device->GetParameterList().GetParameter(index);
        what = std::string("The parameter \"") + (p ? p->GetName() : "") + "\"";
        break;
    }
    default: what = "This port"; break;
    }
    const auto word = [](int32_t mask) {
        // Words longer than two characters lose their first and last one; shorter words stay
        // whole.
        std::string w = PacketMaskWord(mask);
        return w.size() > 2 ? w.substr(1, w.size() - 2) : w;
    };
    return what + " of " + name + " takes " + word(port->acceptedTypes) + " data; the link carries " +
           word(linkPacketMask) + " data.";
}

bool WorkViewModel::DropLinkOrBand() {
    if (dragMode != DragMode::Linking && dragMode != DragMode::RubberBand && dragMode != DragMode::DrawingGroup)
        return false;
    rubberBandSet.clear();
    carriedRoutePoints.clear();
    // The drag's edit changed nothing yet: dropping it records nothing.
    dragEdit.reset();
    // The button is still down, so its release is to come. The mark keeps OnLeftUp from taking it
    // for a click.
    if (leftButtonDown) pressDropped = true;
    dragging = false;
    SetDragMode(DragMode::Idle);
    Refresh(false);
    return true;
}

void WorkViewModel::AppendToRoute(DeviceWorld& edited, Port* a, Port* b, const std::vector<int32_t>& points) {
    if (points.empty()) return;
    DeviceWorld* world = &edited;
    for (int32_t i : points) {
        // A point freed when its old wire went is taken up again.
        if (i >= 0 && size_t(i) < world->routePoints.size()) world->routePoints[size_t(i)].inUse = 1;
        // Each point is passed with the index -1 and in list order, so a copied route keeps its
        // sequence.
        world->InsertRoutePoint(a, b, i, -1);
    }
}

// Makes the link between linkSource and linkTarget, both of which ClickAt has set. The target's
// old link is taken off first, and a refused or loop-closing link is undone and the old one tried
// again.
void WorkViewModel::ConnectLink(int keys) {
    DocumentEdit edit(doc);
    edit.Graph();
    DeviceWorld* world = edit.ActiveWorld();
    Port* source = linkSource;
    Port* target = linkTarget;
    Device* targetDevice = target->owner;

    // The target's link and route, given back when the new link is refused.
    Port* previous = nullptr;
    std::vector<int32_t> previousRoute;
    // An input holds one link, so the old one must go first; an output can keep its others. The
    // route is copied before the disconnection, which may give it up.
    if (!IsOutputPort(target)) {
        previous = target->GetConnectedPort();
        if (previous)
            if (const WireRoute* route = world->FindRoute(previous, target)) previousRoute = route->points;
        int index = 0, kind = -1;
        // Recorded with the new link below; a refused link gives the old one back.
        if (targetDevice && targetDevice->FindPort(target, &index, &kind))
            world->DisconnectPort(targetDevice, index, kind);
    }
    Port* output = source;
    Port* input = target;
    // The link may have been drawn from either end, but the calls below take the output first.
    if (!IsOutputPort(source)) std::swap(output, input);

    bool made = output->Connect(input);
    // The loop test needs the link in place, so it is made first and taken back if it closes one.
    if (made && world->ClosesCycle(output, input)) {
        output->Disconnect(input);
        made = false;
    }
    if (!made) {
        // The old link given back leaves nothing changed; one that could not be made again is the edit.
        if (previous && previous->Connect(target)) AppendToRoute(*world, previous, target, previousRoute);
        // The edit is closed before the box, which waits for the user.
        edit.End();
        GetUIServices()->ShowMessageBox(kFeedbackText, kFeedbackTitle, TX_MB_OK);
        Refresh(true);
        return;
    }
    world->Falsify(input->owner);
    AppendToRoute(*world, output, input, carriedRoutePoints);
    carriedRoutePoints.clear();

    const int next = targetDevice ? targetDevice->FirstFreePort(PK_OUTPUT) : -1;
    // With Ctrl a chain can be linked click by click: the next link starts at once from the target
    // device's first free output.
    if ((keys & kKeyCtrl) && next >= 0) {
        BeginLink(targetDevice, next, PK_OUTPUT);
        SetDragMode(DragMode::Linking);
    } else {
        SetDragMode(DragMode::Idle);
    }
}

void WorkViewModel::HandWiresTo(IntPoint p) {
    DocumentEdit edit(doc);
    edit.Graph();
    // If the source is no output the cast gives null, and SpliceTarget then leaves every wire
    // alone.
    auto* from = dynamic_cast<OutputPort*>(linkSource);
    std::vector<WireRouteList::Hit> hits;
    wires.HitTestAll(p, hits, WireTolerance());
    // The splits are copied out before the first splice, so the loop no longer needs the wire
    // shapes.
    for (const WireSplit& wire : SplitsOf(hits)) SpliceTarget(*edit.ActiveWorld(), from, wire);
    edit.End();
    Refresh(true);
    SetDragMode(DragMode::Idle);
}

// ---- devices on wires ----

std::vector<WireSplit> WorkViewModel::SplitsOf(const std::vector<WireRouteList::Hit>& hits) const {
    // Takes the ports and the leg out of the wire shapes, so the list stays usable when those are
    // rebuilt.
    std::vector<WireSplit> list;
    for (const WireRouteList::Hit& hit : hits)
        if (hit.wire) list.push_back({hit.wire->source, hit.wire->target, hit.leg});
    return list;
}

// The wire's target moves over to `from`, with the wire's route points from the split on;
// nothing changes when that link would close a loop.
bool WorkViewModel::SpliceTarget(DeviceWorld& edited, OutputPort* from, const WireSplit& wire) {
    DeviceWorld* world = &edited;
    Port* target = wire.target;
    // A wire that already starts at `from`, or a target it already feeds, needs no change.
    if (!from || !target || !target->owner || from == wire.source || from->Feeds(target)) return false;
    // If the target's device already leads to that of `from`, the link would close a loop. This is
    // tested before the old link is touched.
    if (world->LeadsTo(target->owner, from->owner)) return false;
    std::vector<int32_t> after;
    if (const WireRoute* route = world->FindRoute(wire.source, target))
        if (wire.split >= 0 && size_t(wire.split) <= route->points.size())
            after.assign(route->points.begin() + wire.split, route->points.end());
    world->Falsify(target->owner);
    if (wire.source) wire.source->Disconnect(target);
    if (!from->Connect(target)) return false;
    if (world->ClosesCycle(from, target)) {
        from->Disconnect(target);
        return false;
    }
    world->Falsify(target->owner);
    AppendToRoute(edited, from, target, after);
    return true;
}

// D goes in front of every target of the wires: the first wire's source feeds D's input 0
// (when D has one and that closes no loop) and D's output 0 feeds each target. A wire whose
// target D cannot feed (no output, or a loop) keeps its link and route.
void WorkViewModel::InsertDeviceIntoWires(DeviceWorld& edited, Device* device, const std::vector<WireSplit>& list) {
    DeviceWorld* world = &edited;
    if (!device) return;
    OutputPort* out0 = device->outputs.empty() ? nullptr : device->outputs.front();
    Port* in0 = device->inputs.empty() ? nullptr : device->inputs.front();
    bool first = true;
    for (const WireSplit& wire : list) {
        const bool isFirst = first;
        // Spent even when the first wire is skipped below, so input 0 is never fed from a later
        // wire.
        first = false;
        if (!out0 || !wire.target || !wire.target->owner || world->LeadsTo(wire.target->owner, device)) continue;
        if (isFirst && in0 && wire.source) {
            std::vector<int32_t> before;
            // The points ahead of the split go to the wire into the device, and SpliceTarget takes
            // the rest: 5, 8, 2 with split 1 become 5 before it and 8, 2 after. This must be read
            // while the old link still has its route.
            if (const WireRoute* route = world->FindRoute(wire.source, wire.target))
                if (wire.split >= 0 && size_t(wire.split) <= route->points.size())
                    before.assign(route->points.begin(), route->points.begin() + wire.split);
            if (wire.source->Connect(in0)) {
                // As in ConnectLink, the loop is looked for with the link in place. When this one
                // is taken back, output 0 still takes over the target below.
                if (world->ClosesCycle(wire.source, in0)) {
                    wire.source->Disconnect(in0);
                } else {
                    world->Falsify(device);
                    AppendToRoute(edited, wire.source, in0, before);
                }
            }
        }
        SpliceTarget(edited, out0, wire);
    }
}

} // namespace Tellurix
