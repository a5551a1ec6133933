// The graph editor's tools: Idle, Linking, the rubber band, the route point drag, placing a
// device and drawing a group (the group tool is in WorkViewGroups.cpp).
#include "editor/WorkViewTools.h"

#include <algorithm>
#include <cstdlib>

#include "app/doc/DocumentEdit.h"
#include "app/doc/HeldDevice.h"
#include "core/device/Device.h"

namespace Tellurix {

namespace {

// The output end of a route.
Port* RouteOutput(const WireRoute& route) { return IsOutputPort(route.portA) ? route.portA : route.portB; }

} // namespace

// ---- Idle ----

void GraphIdleTool::Press(IntPoint p, int keys) {
    // A press on empty ground does nothing yet: whether a wire, a route point or a group lies
    // there is settled in BeginDrag or Click.
    if (Device* d = HeldDevice(view.ActiveWorld()->DeviceAt(p))) view.PressDevice(d, p, keys);
}

// A hovered wire goes before a device under the point. With a device and no wire neither tool
// starts, the mode stays as it is, and the following Drag steps move the selection. Otherwise the
// started tool sets its own mode and receives the rest of the drag.
void GraphIdleTool::BeginDrag(DeviceWorld& world, IntPoint p) {
    if (view.hover.wire)
        view.routePointTool->Start(world, p);
    else if (!world.DeviceAt(p))
        view.bandTool->Start(p);
}

void GraphIdleTool::Drag(DeviceWorld& world, IntPoint p, int) {
    const std::vector<Device*>& selection = view.Selection();
    if (selection.empty()) return;
    // The step runs from the last snapped point to this one. With lastDrag at (32, 20) and s at
    // (40, 20), each selected device moves by (8, 0); a pointer move that snaps to the same point
    // moves nothing.
    const IntPoint s = view.SnapPoint(p);
    const int32_t dx = s.x - view.press.lastDrag.x, dy = s.y - view.press.lastDrag.y;
    for (Device* d : selection) d->SetPosition({d->GetPosition().x + dx, d->GetPosition().y + dy});
    // Routes can share a route point, so the indexes already moved are kept here. Without the
    // list, a point on two routes would move twice as far as the devices.
    std::vector<int32_t> moved;
    for (const WireRoute& route : world.routes) {
        if (!route.inUse || !route.portA || !route.portB) continue;
        // Route points go along only when both ends of the route are selected; a wire with one
        // fixed end keeps its bends where they are.
        if (!view.IsSelected(route.portA->owner) || !view.IsSelected(route.portB->owner)) continue;
        for (int32_t i : route.points)
            if (i >= 0 && size_t(i) < world.routePoints.size() &&
                std::find(moved.begin(), moved.end(), i) == moved.end()) {
                moved.push_back(i);
                world.routePoints[size_t(i)].x += dx;
                world.routePoints[size_t(i)].y += dy;
            }
    }
    view.press.lastDrag = s;
    // The order matters: rebuilding the wires clears the hovered wire, so the hover is taken again
    // afterwards. EndDrag relies on it to know whether the devices were dropped on a wire.
    view.Refresh(true);
    view.UpdateHover(s, false);
}

void GraphIdleTool::EndDrag(DocumentEdit& edit, IntPoint p, int) {
    DeviceWorld& world = *edit.ActiveWorld();
    Device* d = world.DeviceAt(p);
    // Only a device without any connection is spliced, and into all the wires hit at the drop
    // point, not just the hovered one. A device that is already linked is simply left where it was
    // dropped.
    if (d && view.hover.wire && d->CountConnectedInputs() == 0 && d->CountConnectedOutputs() == 0) {
        std::vector<WireRouteList::Hit> hits;
        view.wires.HitTestAll(p, hits, view.WireTolerance());
        view.InsertDeviceIntoWires(world, d, view.SplitsOf(hits));
        view.Refresh(true);
        edit.Graph();
    }
    edit.Hint(ViewHint::GroupsChanged);
}

void GraphIdleTool::Click(IntPoint p, int keys) {
    const DeviceWorld* world = view.ActiveWorld();
    Device* d = HeldDevice(world->DeviceAt(p));
    const GraphHover& hover = view.hover;
    if (d && hover.device == d && hover.portIndex >= 0) {
        const int index = hover.portIndex, kind = hover.portKind;
        if (d->IsPortConnected(index, kind)) {
            // An output may feed several links, so a plain click on a connected output keeps them
            // and starts another. A connected input, or any connected port under Ctrl, is
            // disconnected first and the new link starts from the freed port. The edit closes with
            // this block, before BeginLink runs.
            if (kind != PK_OUTPUT || (keys & kKeyCtrl)) {
                DocumentEdit edit(view.doc);
                edit.Graph();
                edit.ActiveWorld()->DisconnectPort(d, index, kind);
            }
        }
        view.BeginLink(d, index, kind);
        view.Refresh(true);
    } else if (d) {
        // Away from a port, only Ctrl starts a link, from the first free output. A plain click has
        // nothing left to do, because the press already handled the selection.
        const int free = d->FirstFreePort(PK_OUTPUT);
        if ((keys & kKeyCtrl) && free >= 0) view.BeginLink(d, free, PK_OUTPUT);
    } else if (hover.wire) {
        // On a wire only a route point reacts to a click: it starts a new link that branches off
        // there.
        const int r = view.HoveredRoutePoint();
        if (r < 0) return;
        OutputPort* source = hover.wire->source;
        Device* owner = source->owner;
        // The link tool takes a port by its index, so the source is looked up among its owner's
        // outputs. An output without an owner, or not listed by it, starts no link.
        const auto found = owner ? std::find(owner->Outputs().begin(), owner->Outputs().end(), source)
                                 : std::vector<OutputPort*>::iterator{};
        if (!owner || found == owner->Outputs().end()) return;
        const int index = int(found - owner->Outputs().begin());
        std::vector<int32_t> carried;
        if (const WireRoute* route = world->FindRoute(source, hover.wire->target)) {
            // The branch takes the route from its start up to and including the clicked point. For
            // points 4, 7, 9 and a click on 7 it carries 4, 7.
            auto end = std::find(route->points.begin(), route->points.end(), r);
            if (end != route->points.end()) carried.assign(route->points.begin(), end + 1);
        }
        view.linkTool->Begin(owner, index, PK_OUTPUT);
        // This must follow Begin, which empties the carried points and puts the anchor on the
        // port. Here the rubber link has to start at the clicked route point instead.
        view.linkTool->CarryRoute(std::move(carried), {world->routePoints[size_t(r)].x, world->routePoints[size_t(r)].y});
        view.SetDragMode(DragMode::Linking);
    } else {
        const int g = view.GroupAt(p);
        // The selection state is cleared before the group found is stored, so that the new choice
        // is what remains.
        view.ClearSelectionState();
        if (g >= 0) {
            view.selectedGroup = g;
            view.SetDragMode(DragMode::GroupSelected);
        }
        view.Refresh(false);
    }
}

void GraphIdleTool::Track(IntPoint p) { view.UpdateHover(p, true); }

// ---- Linking ----

bool GraphLinkTool::Begin(Device* device, int index, int kind) {
    // Without a device or such a port the answer is false and the link held so far is left
    // untouched.
    Port* port = device ? device->GetPort(index, kind) : nullptr;
    if (!port) return false;
    link.source = port;
    link.sourceDevice = device;
    link.sourceIndex = index;
    link.sourceKind = kind;
    link.target = nullptr;
    const IntPoint at = device->GetPosition(), offset = device->GetPortPosition(index, kind);
    // Port positions are relative to the device: a device at (100, 50) with a port at (0, 12)
    // gives the anchor (100, 62).
    link.anchor = {at.x + offset.x, at.y + offset.y};
    link.packetMask = port->acceptedTypes;
    link.carriedRoutePoints.clear();
    return true;
}

void GraphLinkTool::CarryRoute(std::vector<int32_t> points, IntPoint anchor) {
    link.carriedRoutePoints = std::move(points);
    link.anchor = anchor;
}

// A null source is what marks that no link is being drawn. The other fields may keep old values,
// since Begin sets them all again.
void GraphLinkTool::Clear() {
    link.source = link.target = nullptr;
    link.sourceDevice = nullptr;
}

// The link holds plain pointers, so it is dropped when its source device goes, and the mode
// returns to Idle only if linking was still active.
void GraphLinkTool::Forget(const GoneTest& gone) {
    if (!link.sourceDevice || !gone(link.sourceDevice)) return;
    Clear();
    if (view.GetDragMode() == DragMode::Linking) view.SetDragMode(DragMode::Idle);
}

void GraphLinkTool::Track(IntPoint p) {
    view.UpdateHover(p, true);
    // The redraw makes the rubber link follow the pointer; the wires themselves have not changed.
    view.Refresh(false);
}

void GraphLinkTool::Click(IntPoint p, int keys) {
    if (!link.source) return;
    const DeviceWorld* world = view.ActiveWorld();
    Device* d = HeldDevice(world->DeviceAt(p));
    const bool fromOutput = IsOutputPort(link.source);
    // A click on the source device itself is not a target; it falls through to the wire and
    // empty-ground cases below.
    if (d && d != link.sourceDevice) {
        int kind = -1;
        int index = d->PortAtPoint(p, &kind);
        // A click beside the ports takes the first free port of the opposite direction. If there
        // is none the port is null, and LinkRefusal supplies the reason.
        if (index < 0) {
            kind = fromOutput ? PK_INPUT : PK_OUTPUT;
            index = d->FirstFreePort(kind);
        }
        Port* port = index >= 0 ? d->GetPort(index, kind) : nullptr;
        const std::string refusal = view.LinkRefusal(d, port, index, kind);
        if (!refusal.empty()) {
            // The previous refusal is popped first, so repeated failed clicks do not pile up on
            // the help stack. The link stays active for another try.
            if (view.linkRefusalShown) view.help.Pop();
            view.help.Push(refusal);
            view.linkRefusalShown = true;
            return;
        }
        link.target = port;
        Connect(keys);
        return;
    }
    const WireShape* wire = view.hover.wire;
    const int r = view.HoveredRoutePoint();
    if (r >= 0) {
        // A link drawn from an input needs an output: it takes the output of the first route in
        // use through this point, along with that route's points up to it. A link drawn from an
        // output takes over wires instead.
        if (!fromOutput) {
            for (const WireRoute& route : world->routes) {
                if (!route.inUse || !route.HasPoint(r)) continue;
                Port* output = RouteOutput(route);
                if (!output) break;
                auto end = std::find(route.points.begin(), route.points.end(), r);
                link.carriedRoutePoints.assign(route.points.begin(), end + 1);
                link.target = output;
                Connect(keys);
                // The loop stops right after Connect, so it does not go on walking routes that
                // connecting may have changed.
                break;
            }
        } else {
            view.HandWiresTo(p);
        }
    } else if (wire) {
        view.snapOrigin = {0, 0};
        if (!fromOutput) {
            // A mask of 0 fits anything; otherwise the two need a common bit. Masks 4 and 6 fit, 4
            // and 3 do not, and then the link simply stays open.
            if (!WorkViewModel::MasksCompatible(wire->source->acceptedTypes, link.source->acceptedTypes)) return;
            link.target = wire->source;
            Connect(keys);
        } else {
            view.HandWiresTo(p);
        }
    } else {
        // A click on empty ground, or on the source device with no wire hovered, gives the link
        // up.
        view.SetDragMode(DragMode::Idle);
        view.Refresh(false);
    }
}

// ---- the rubber band ----

void GraphRubberBandTool::Start(IntPoint p) {
    band.from = band.to = p;
    band.devices.clear();
    view.SetDragMode(DragMode::RubberBand);
}

void GraphRubberBandTool::Forget(const GoneTest& gone) { std::erase_if(band.devices, gone); }

void GraphRubberBandTool::Drag(DeviceWorld& world, IntPoint p, int) {
    band.to = p;
    // The rectangle is a corner with width and height, normalised for any drag direction: from
    // (50, 40) to (20, 70) gives corner (20, 40), size 30 by 30. The devices are collected anew
    // each step, so shrinking the band lets devices go.
    const IntRect rect{std::min(band.from.x, p.x), std::min(band.from.y, p.y), std::abs(p.x - band.from.x),
                       std::abs(p.y - band.from.y)};
    band.devices = world.DevicesInRect(rect);
    view.Refresh(false);
}

void GraphRubberBandTool::EndDrag(DocumentEdit&, IntPoint p, int keys) {
    bool groupPicked = false;
    // With Shift or Ctrl the band adds to the selection; without them it replaces it, and an empty
    // band therefore clears it.
    if (keys & (kKeyShift | kKeyCtrl)) {
        if (!band.devices.empty()) view.TellDocumentSelected(band.devices.front());
        for (Device* device : band.devices) view.AddToSelection(device);
    } else {
        const std::vector<Device*> inside = band.devices;
        const IntPoint from = view.press.point;
        const int g = view.GroupAt(from);
        // An empty band that moved less than 3 units on both axes within one group counts as a
        // click on that group. From (10, 10) to (12, 11) the larger move is 2, so the group is
        // picked.
        if (inside.empty() && g >= 0 && g == view.GroupAt(p) &&
            std::max(std::abs(p.x - from.x), std::abs(p.y - from.y)) < 3) {
            view.selectedGroup = g;
            groupPicked = true;
            view.SetDragMode(DragMode::GroupSelected);
        } else if (!inside.empty()) {
            view.TellDocumentSelected(inside.front());
        }
        view.EditSelection().Assign(inside);
    }
    if (!groupPicked) view.SetDragMode(DragMode::Idle);
    band.devices.clear();
    view.Refresh(false);
}

// ---- moving a route point ----

void GraphRoutePointTool::Start(DeviceWorld& world, IntPoint p) {
    view.SetDragMode(DragMode::MovingRoutePoint);
    view.snapOrigin = {0, 0};
    // An existing route point is dragged as it is. Otherwise a new one is made, which needs a
    // hovered wire.
    if (view.HoveredRoutePoint() >= 0) return;
    WireShape* wire = view.hover.wire;
    OutputPort* source = wire->source;
    Port* target = wire->target;
    const int32_t r = world.AddRoutePoint(p);
    world.InsertRoutePoint(source, target, r, view.hover.segment);
    std::vector<WireRouteList::Hit> hits;
    view.wires.HitTestAll(p, hits, view.WireTolerance());
    // Other wires from the same output that run through this spot get the same route point, so the
    // bundle bends together. The hovered wire is left out because it already has the point.
    for (const WireRouteList::Hit& hit : hits)
        if (hit.wire->source == source && hit.wire->target != target)
            world.InsertRoutePoint(source, hit.wire->target, r, hit.leg);
    // Drag finds the point to move through the hover, so the new one has to be stored there.
    view.hover.routePoint = r;
}

// The hover is deliberately not updated: it names the point being dragged, and another one passed
// on the way would take its place.
void GraphRoutePointTool::Track(IntPoint) { view.Invalidate(); }

void GraphRoutePointTool::Drag(DeviceWorld& world, IntPoint p, int) {
    const int r = view.HoveredRoutePoint();
    if (r < 0) return;
    const IntPoint s = view.SnapPoint(p);
    world.routePoints[size_t(r)].x = s.x;
    world.routePoints[size_t(r)].y = s.y;
    GraphHover& hover = view.hover;
    // The rebuild below replaces the wire shapes and clears the hover, so the wire is remembered
    // by its ports and found again afterwards. The index of the route point survives the rebuild.
    OutputPort* source = hover.wire ? hover.wire->source : nullptr;
    Port* target = hover.wire ? hover.wire->target : nullptr;
    const int segment = hover.segment;
    view.Refresh(true);
    hover.routePoint = r;
    hover.wire = view.wires.Find(source, target);
    hover.segment = hover.wire ? segment : -1;
}

void GraphRoutePointTool::EndDrag(DocumentEdit& edit, IntPoint, int) {
    DeviceWorld* world = edit.ActiveWorld();
    const int r = view.HoveredRoutePoint();
    GraphHover& hover = view.hover;
    if (r >= 0 && hover.wire) {
        OutputPort* source = hover.wire->source;
        Port* target = hover.wire->target;
        const IntPoint at{world->routePoints[size_t(r)].x, world->routePoints[size_t(r)].y};
        // The limit is a squared distance of 4 pixels in graph units. At zoom 2 that is 8 units,
        // squared 64, which is 16 * 2 * 2.
        const int q = WorkViewModel::RoutePointNear(*world, at, 16.0f * view.zoom * view.zoom, r);
        if (q >= 0) {
            const WireRoute* own = world->FindRoute(source, target);
            if (own && own->HasPoint(r) && own->HasPoint(q)) {
                // A loop: the span between the two is cut out of every route.
                for (WireRoute& route : world->routes)
                    if (route.inUse) world->RemoveRouteSpan(route, q, r, true);
            } else {
                // The nearby point lies on another route: routes with the same output as the
                // dropped point swap it for the dropped one and so join there. Routes from other
                // outputs keep theirs, since different sources must not share a path.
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
        view.Refresh(true);
        hover.wire = view.wires.Find(source, target);
    }
    view.SetDragMode(DragMode::Idle);
}

// ---- placing a device ----

GraphPlacingTool::~GraphPlacingTool() {
    // The preview device belongs to this tool and is in no world, so it has to be released here.
    if (pending) pending->DeleteSelf();
}

void GraphPlacingTool::Begin(std::function<Device*()> make, int32_t id) {
    // Cancel comes first because it resets the factory and command set below, and it frees an
    // earlier preview and its button.
    Cancel();
    factory = std::move(make);
    command = id;
    pending = factory ? factory() : nullptr;
    visible = false;
    view.SetDragMode(DragMode::PlacingDevice);
}

void GraphPlacingTool::Cancel() {
    if (pending) pending->DeleteSelf();
    pending = nullptr;
    visible = false;
    // Read before the factory is dropped: the button is released only if a placement was pending,
    // so a second Cancel does nothing. The drag mode is left to the caller.
    const bool had = bool(factory);
    factory = nullptr;
    if (had && view.partsBar) view.partsBar->UncheckButton(command);
    command = 0;
}

void GraphPlacingTool::Track(IntPoint p) {
    // The preview hides over an existing device, where a press would select that device instead of
    // placing one.
    visible = view.ActiveWorld()->DeviceAt(p) == nullptr;
    if (pending) pending->SetPosition(p);
    view.Invalidate();
    view.UpdateHover(p, true);
}

void GraphPlacingTool::Press(IntPoint p, int) {
    if (Device* d = HeldDevice(view.ActiveWorld()->DeviceAt(p))) {
        Cancel();
        view.SelectOnly(d);
        view.SetDragMode(DragMode::Idle);
        view.Invalidate();
        return;
    }
    if (!factory) return;
    // Adding the device rebuilds the wires: the wires hit are named by their ports first.
    std::vector<WireRouteList::Hit> hits;
    if (view.hover.wire) view.wires.HitTestAll(p, hits, view.WireTolerance());
    const std::vector<WireSplit> splits = view.SplitsOf(hits);
    // The preview is not the device placed: each press makes a new one from the factory. The
    // factory is kept, so further presses can place more.
    if (Device* device = factory()) {
        DocumentEdit placing(view.doc);   // one step with the wires it splits
        DeviceWorld* edited = placing.ActiveWorld();
        view.doc.AddDevice(edited, device, p);
        // The device must be in the world before wires can be joined to it.
        if (!splits.empty()) view.InsertDeviceIntoWires(*edited, device, splits);
        view.EditSelection().Clear();
        view.SelectOnly(device);
        // The edit is ended before the refresh, so the wires are rebuilt from the finished change.
        placing.Graph().End();
        view.Refresh(true);
    }
}

// ---- drawing a group ----

void GraphGroupDrawTool::Drag(DeviceWorld&, IntPoint, int) { view.Invalidate(); }

void GraphGroupDrawTool::EndDrag(DocumentEdit& edit, IntPoint p, int) {
    if (view.selectedGroup >= 0) return;
    const IntPoint from = view.press.point;
    DeviceGroup g;
    // The corners are sorted so that x0, y0 is the smaller one whatever the drag direction: from
    // (80, 60) to (20, 90) gives 20, 60, 80, 90.
    g.x0 = float(std::min(from.x, p.x));
    g.y0 = float(std::min(from.y, p.y));
    g.x1 = float(std::max(from.x, p.x));
    g.y1 = float(std::max(from.y, p.y));
    g.name = "New Group";
    g.colour = int32_t(0x7F7F7F7F);
    g.opacity = 127;
    g.floating = true;
    // Appending leaves the indexes of the existing groups as they were.
    edit.ActiveWorld()->fields.groups.push_back(g);
    edit.Hint(ViewHint::GroupsChanged);
    view.SetDragMode(DragMode::Idle);
    view.Refresh(true);
}

} // namespace Tellurix
