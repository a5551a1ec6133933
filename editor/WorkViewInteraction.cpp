// The graph editor's pointer: presses, drags, releases and moves handed to the active tool,
// hovering, linking ports with the feedback check, and devices dropped onto wires.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/doc/DocumentEdit.h"
#include "app/doc/HeldDevice.h"
#include "core/DocumentInterface.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "editor/WorkViewDrawing.h"
#include "editor/WorkViewTools.h"

namespace Tellurix {

namespace {

constexpr const char* kFeedbackText =
    "These devices cannot be connected; you may not introduce feedback into the device connection system.";
constexpr const char* kFeedbackTitle = "Device Connection Error";

int64_t DistanceSquared(IntPoint a, const RoutePoint& b) {
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

} // namespace

int WorkViewModel::RoutePointNear(const DeviceWorld& world, IntPoint at, float limit, int except) {
    for (size_t i = 0; i < world.routePoints.size(); ++i)
        if (int(i) != except && world.routePoints[i].inUse && float(DistanceSquared(at, world.routePoints[i])) < limit)
            return int(i);
    return -1;
}

// ---- selection ----

void WorkViewModel::TellDocumentSelected(Device* device) {
    // A device the last preview build did not reach is built for the previews now.
    if (doc.SetPrimaryDevice(device)) doc.PreviewSelectedDevice();
}

void WorkViewModel::SelectOnly(Device* device) {
    if (!device) {
        EditSelection().Clear();
    } else if (!IsSelected(device)) {
        EditSelection().Assign({device});
    }
    TellDocumentSelected(device);
}

void WorkViewModel::AddToSelection(Device* device) {
    EditSelection().Add(device);
}

void WorkViewModel::BeginLink(Device* device, int index, int kind) {
    linkTool->Begin(device, index, kind);
    SetDragMode(DragMode::Linking);
}

// ---- snapping ----

IntPoint WorkViewModel::SnapPoint(IntPoint p) const {
    if (!doc.prefs.snapToGrid) return p;
    const int32_t dx = p.x - snapOrigin.x, dy = p.y - snapOrigin.y;
    // std::lround takes halves away from zero.
    const int32_t gx = int32_t(std::lround(double(dx) / 24.0)) * 24;
    const int32_t gy = int32_t(std::lround(double(dy) / 24.0)) * 24;
    if (std::abs(dx - gx) <= 6 && std::abs(dy - gy) <= 6) return {snapOrigin.x + gx, snapOrigin.y + gy};
    return p;
}

// ---- hovering ----

void WorkViewModel::UpdateHover(IntPoint p, bool trackPort) {
    const DeviceWorld* world = ActiveWorld();
    Device* const oldDevice = hover.device;
    const int oldIndex = hover.portIndex, oldKind = hover.portKind;
    Device* const at = HeldDevice(world->DeviceAt(p));
    if (trackPort) {
        hover.device = at;
        int kind = -1;
        int index = at ? at->PortAtPoint(p, &kind) : -1;
        if (index >= 0) {
            const Port* port = at->GetPort(index, kind);
            const bool checked = dragMode == DragMode::Linking || (kind == PK_PARAMETER && !IsSelected(at));
            if (!port || (checked && !MasksCompatible(port->acceptedTypes, linkTool->State().packetMask))) index = -1;
        }
        hover.portIndex = index;
        hover.portKind = index >= 0 ? kind : -1;
    }

    WireShape* const oldWire = hover.wire;
    int32_t leg = -1;
    hover.wire = wires.HitTest(p, &leg, WireTolerance());
    hover.segment = hover.wire ? leg : -1;

    hover.routePoint = RoutePointNear(*world, p, 32.0f * zoom * zoom);

    if (hover.wire) Refresh(false);
    if (at && !press.dragging) {
        hover.wire = nullptr;
        hover.segment = -1;
    }
    if (hover.wire != oldWire) {
        if (oldWire) oldWire->flags &= ~WireShape::kHovered;
        if (hover.wire) hover.wire->flags |= WireShape::kHovered;
        Invalidate();
    }
    if (hover.device != oldDevice || hover.portIndex != oldIndex || hover.portKind != oldKind) {
        auto mark = [this](Device* d, int index, int kind, bool on) {
            if (!d || kind != PK_OUTPUT || index < 0) return;
            const Port* out = d->GetPort(index, kind);
            for (WireShape& wire : wires.Wires())
                if (wire.source == out) wire.flags = on ? wire.flags | WireShape::kHovered : wire.flags & ~WireShape::kHovered;
        };
        mark(oldDevice, oldIndex, oldKind, false);
        mark(hover.device, hover.portIndex, hover.portKind, true);
        Refresh(false);
    }
}

void WorkViewModel::PointerLeft() {
    if (press.dragging) return;
    for (WireShape& wire : wires.Wires()) wire.flags &= ~WireShape::kHovered;
    ForgetHover();
    Refresh(false);
}

void WorkViewModel::ForgetHover() {
    hover.device = nullptr;
    hover.portIndex = -1;
    hover.portKind = -1;
    hover.wire = nullptr;
    hover.segment = -1;
    hover.routePoint = -1;
}

void WorkViewModel::TrackMouse(IntPoint p) {
    press.pointer = p;
    ActiveTool().Track(p);
}

// ---- press, drag, release: to the active tool ----

void WorkViewModel::PressAt(IntPoint p, int keys) {
    // A drag whose release never came ends here.
    dragEdit.reset();
    press.dropped = false;
    ActiveTool().Press(p, keys);
    press.buttonDown = true;
    press.dragging = false;
    press.point = press.lastDrag = press.pointer = p;
}

void WorkViewModel::PressDevice(Device* d, IntPoint p, int keys) {
    if (keys & (kKeyShift | kKeyCtrl))
        EditSelection().Toggle(d);
    else
        SelectOnly(d);
    if (!Selection().empty()) {
        const Device* first = Selection().front();
        snapOrigin = {p.x - first->GetPosition().x, p.y - first->GetPosition().y + first->GetHeight() / 2 - 10};
    }
    Refresh(false);
    SetDragMode(DragMode::Idle);
}

void WorkViewModel::BeginDrag(IntPoint p) {
    press.dragging = true;
    dragEdit = std::make_unique<DocumentEdit>(doc);
    ActiveTool().BeginDrag(*dragEdit->ActiveWorld(), p);
}

void WorkViewModel::DragTo(IntPoint p, int keys) {
    // Whatever the drag moves is part of its edit, opened when it began.
    if (!dragEdit) dragEdit = std::make_unique<DocumentEdit>(doc);
    DeviceWorld* world = dragEdit->ActiveWorld();
    press.pointer = p;
    ActiveTool().Drag(*world, p, keys);
}

void WorkViewModel::EndDrag(IntPoint p, int keys) {
    // The whole drag is one edit, ended here (a drag that moved nothing records nothing).
    std::unique_ptr<DocumentEdit> edit = std::move(dragEdit);
    if (!edit) edit = std::make_unique<DocumentEdit>(doc);
    ActiveTool().EndDrag(*edit, p, keys);
    press.buttonDown = false;
    press.dragging = false;
    edit->End();
}

void WorkViewModel::ClickAt(IntPoint p, int keys) {
    press.buttonDown = false;
    press.dragging = false;
    ActiveTool().Click(p, keys);
}

bool WorkViewModel::MoveStartsDrag(IntPoint p) {
    press.pointer = p;
    if (!press.buttonDown || press.dragging || press.dropped) return false;
    if (std::abs(p.x - press.point.x) < 1 && std::abs(p.y - press.point.y) < 1) return false;
    BeginDrag(press.point);
    return true;
}

bool WorkViewModel::ReleaseAt(IntPoint p, int keys) {
    bool captured = false;
    if (std::exchange(press.dropped, false)) {
        captured = true;
    } else if (press.dragging) {
        EndDrag(p, keys);
        captured = true;
    } else {
        ClickAt(p, keys);
    }
    press.buttonDown = false;
    press.dragging = false;
    return captured;
}

std::string WorkViewModel::LinkRefusal(const Device* device, const Port* port, int index, int kind) const {
    const GraphLink& link = Link();
    const bool fromOutput = IsOutputPort(link.source);
    const std::string name = WorkViewDrawing::NameLine(device);
    if (!port)
        return name + (fromOutput ? " has no free input for this link." : " has no free output for this link.");
    // Exactly one end of a link is an output.
    if (kind == link.sourceKind || IsOutputPort(port) == fromOutput)
        return fromOutput ? "A link runs from an output to an input: click an input of another device."
                          : "A link runs from an output to an input: click an output of another device.";
    if (MasksCompatible(port->acceptedTypes, link.packetMask)) return {};
    std::string what;
    switch (kind) {
    case PK_INPUT: what = std::string("The input \"") + device->GetInputName(index) + "\""; break;
    case PK_OUTPUT: what = std::string("The output \"") + device->GetOutputName(index) + "\""; break;
    case PK_PARAMETER: {
        const Parameter* p = device->Parameters().GetParameter(index);
        what = std::string("The parameter \"") + (p ? p->GetName() : "") + "\"";
        break;
    }
    default: what = "This port"; break;
    }
    const auto word = [](int32_t mask) {
        std::string w = PacketMaskWord(mask);
        return w.size() > 2 ? w.substr(1, w.size() - 2) : w;
    };
    return what + " of " + name + " takes " + word(port->acceptedTypes) + " data; the link carries " +
           word(link.packetMask) + " data.";
}

bool WorkViewModel::DropLinkOrBand() {
    if (!ActiveTool().Droppable()) return false;
    bandTool->Clear();
    linkTool->DropCarried();
    // The drag's edit changed nothing yet: dropping it records nothing.
    dragEdit.reset();
    if (press.buttonDown) press.dropped = true;
    press.dragging = false;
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
        world->InsertRoutePoint(a, b, i, -1);
    }
}

void GraphLinkTool::Connect(int keys) {
    DocumentEdit edit(view.doc);
    edit.Graph();
    DeviceWorld* world = edit.ActiveWorld();
    Port* source = link.source;
    Port* target = link.target;
    Device* targetDevice = target->owner;

    // The target's link and route, given back when the new link is refused.
    Port* previous = nullptr;
    std::vector<int32_t> previousRoute;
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
    if (!IsOutputPort(source)) std::swap(output, input);

    bool made = output->Connect(input);
    if (made && world->ClosesCycle(output, input)) {
        output->Disconnect(input);
        made = false;
    }
    if (!made) {
        // The old link given back leaves nothing changed; one that could not be made again is the edit.
        if (previous && previous->Connect(target)) view.AppendToRoute(*world, previous, target, previousRoute);
        edit.End();
        GetUIServices()->ShowMessageBox(kFeedbackText, kFeedbackTitle, TX_MB_OK);
        view.Refresh(true);
        return;
    }
    world->Falsify(input->owner);
    view.AppendToRoute(*world, output, input, link.carriedRoutePoints);
    link.carriedRoutePoints.clear();

    const int next = targetDevice ? targetDevice->FirstFreePort(PK_OUTPUT) : -1;
    if ((keys & kKeyCtrl) && next >= 0)
        view.BeginLink(targetDevice, next, PK_OUTPUT);
    else
        view.SetDragMode(DragMode::Idle);
}

void WorkViewModel::HandWiresTo(IntPoint p) {
    DocumentEdit edit(doc);
    edit.Graph();
    auto* from = dynamic_cast<OutputPort*>(Link().source);
    std::vector<WireRouteList::Hit> hits;
    wires.HitTestAll(p, hits, WireTolerance());
    for (const WireSplit& wire : SplitsOf(hits)) SpliceTarget(*edit.ActiveWorld(), from, wire);
    edit.End();
    Refresh(true);
    SetDragMode(DragMode::Idle);
}

// ---- devices on wires ----

std::vector<WireSplit> WorkViewModel::SplitsOf(const std::vector<WireRouteList::Hit>& hits) const {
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
    if (!from || !target || !target->owner || from == wire.source || from->Feeds(target)) return false;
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
    OutputPort* out0 = device->Outputs().empty() ? nullptr : device->Outputs().front();
    Port* in0 = device->Inputs().empty() ? nullptr : device->Inputs().front();
    bool first = true;
    for (const WireSplit& wire : list) {
        const bool isFirst = first;
        first = false;
        if (!out0 || !wire.target || !wire.target->owner || world->LeadsTo(wire.target->owner, device)) continue;
        if (isFirst && in0 && wire.source) {
            std::vector<int32_t> before;
            if (const WireRoute* route = world->FindRoute(wire.source, wire.target))
                if (wire.split >= 0 && size_t(wire.split) <= route->points.size())
                    before.assign(route->points.begin(), route->points.begin() + wire.split);
            if (wire.source->Connect(in0)) {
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
