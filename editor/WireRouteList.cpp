/*
 * Turns the connections between device ports into polylines and keeps them up to date, marked and
 * hit-testable. A wire runs from the source port's anchor to a stub, through 45-degree bends past
 * group borders and route points, to the target's stub and anchor. Rebuild walks the world's
 * connections in order and reuses the previous wires, guarded by edit stamps, group corners, the
 * routes print and the build records, so that points are computed again only where something that
 * places them changed. Selection and built marks are flags that can be refreshed without routing.
 * Wires hold plain pointers to ports, so the list has to be rebuilt after connections change.
 */
#include "editor/WireRouteList.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "core/device/Device.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

namespace {

struct GroupBox {
    int32_t left, top, width, height;
};

GroupBox BoxOf(const DeviceGroup& g) {
    // The width is truncated from the difference, not taken between truncated corners. With x0 =
    // 10.6 and x1 = 20.5 the box starts at 10 and is 9 wide, so its right side is 19.
    return {int32_t(g.x0), int32_t(g.y0), int32_t(g.x1 - g.x0), int32_t(g.y1 - g.y0)};
}

IntPoint PortAnchor(const Port* port) {
    const Device* device = port ? port->GetOwner() : nullptr;
    // A null port or one without an owner is placed at the origin, so callers need no test of
    // their own.
    if (!device) return {0, 0};
    const IntPoint at = device->GetPosition();
    const IntPoint offset = device->GetPortPositionOf(port);
    return {at.x + offset.x, at.y + offset.y};
}

// The anchor pushed away from its device by the port's kind and index; the kind goes out
// (-1 for a port its device does not know).
IntPoint PortStub(IntPoint p, const Port* port, int& kind) {
    int index = 0;
    kind = -1;
    const Device* device = port ? port->GetOwner() : nullptr;
    if (!device || !device->FindPort(port, &index, &kind)) {
        // The lookup was given the address of kind, so it is set back whatever a failed search
        // left in it.
        kind = -1;
        return p;
    }
    // The distance grows with the index so that neighbouring wires bend in different places.
    // Outputs 0 and 1 get stubs 16 and 24 to the right, inputs 0 and 1 get 16 and 24 to the left,
    // and parameters 0 and 1 get 8 and 12 above.
    switch (kind) {
    case PK_OUTPUT: return {p.x + 16 + 8 * index, p.y};
    case PK_INPUT: return {p.x - 8 * (index + 2), p.y};
    case PK_PARAMETER: return {p.x, p.y - 4 * (index + 2)};
    case PK_MASK: return {p.x, p.y + 24};
    default: return p;
    }
}

// The boundary point of a group nearest to a route point inside it.
IntPoint NearestSide(const GroupBox& g, IntPoint p) {
    const int32_t toLeft = std::abs(p.x - g.left), toRight = std::abs(g.left + g.width - p.x);
    const int32_t toTop = std::abs(p.y - g.top), toBottom = std::abs(g.top + g.height - p.y);
    // For a box from (0, 0) to (100, 50) and the point (10, 20), the left side is 10 away and the
    // top 20, so the result is (-2, 20), two units outside. A tie between the directions goes to
    // top or bottom, and a tie within one goes to the right or the bottom.
    if (std::min(toLeft, toRight) < std::min(toTop, toBottom))
        return {toLeft < toRight ? g.left - 2 : g.left + g.width + 2, p.y};
    return {p.x, toTop < toBottom ? g.top - 2 : g.top + g.height + 2};
}

// The role decides where a leg crosses a group's border: ports have a fixed side, route points
// take the nearest.
enum class LegEnd { SourcePort, TargetPort, RoutePoint };

// One end of a leg, with the index of the group that contains it, or -1 outside all groups.
struct LegPoint {
    IntPoint p;
    int group = -1;
    LegEnd role = LegEnd::RoutePoint;
};

void AddLeg(std::vector<RouteNode>& nodes, const DeviceWorld* world, const LegPoint& a, const LegPoint& b,
            int targetKind, int32_t leg) {
    std::vector<IntPoint> chain{a.p};
    // A leg whose ends share a group, or have none, runs directly. Otherwise it leaves one box and
    // enters the other through a point just outside each border.
    if (world && a.group != b.group) {
        if (a.group >= 0) {
            const GroupBox g = BoxOf(world->fields.groups[size_t(a.group)]);
            // A source port leaves through the right side at its stub's height, since outputs face
            // right.
            chain.push_back(a.role == LegEnd::SourcePort ? IntPoint{g.left + g.width + 2, a.p.y} : NearestSide(g, a.p));
        }
        if (b.group >= 0) {
            const GroupBox g = BoxOf(world->fields.groups[size_t(b.group)]);
            IntPoint entry = NearestSide(g, b.p);
            if (b.role == LegEnd::TargetPort) {
                // Parameter wires come in from above and the others from the left. For a mask the
                // entry lies 8 units below the stub's height.
                if (targetKind == PK_PARAMETER || targetKind == PK_COORDINATE)
                    entry = {b.p.x, g.top - 2};
                else
                    entry = {g.left - 2, b.p.y + (targetKind == PK_MASK ? 8 : 0)};
            }
            chain.push_back(entry);
        }
    }
    chain.push_back(b.p);
    // Each pair adds its first three bend nodes; the leg's end starts the next leg.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        // The fourth node is the first of the next pair, so adding it would double the point. A
        // chain of two points yields three nodes and one of four yields nine; the caller adds the
        // closing point.
        const std::vector<IntPoint> bend = BendNodes(chain[i], chain[i + 1]);
        for (size_t k = 0; k < 3; ++k) nodes.push_back({bend[k].x, bend[k].y, leg});
    }
}

} // namespace

std::vector<IntPoint> RoutePointsOf(const DeviceWorld* world, const WireRoute* route) {
    std::vector<IntPoint> via;
    // Indices outside the world's table are skipped. A leg number therefore counts the points that
    // exist, and differs from the position in the route's own list when one was skipped.
    if (world && route)
        for (int32_t index : route->points)
            if (index >= 0 && size_t(index) < world->routePoints.size())
                via.push_back({world->routePoints[size_t(index)].x, world->routePoints[size_t(index)].y});
    return via;
}

// Joins two points by three segments, the diagonal ones at 45 degrees up to integer rounding, and
// returns both ends with the two bends. The direction and the steeper axis pick one of four
// shapes.
std::vector<IntPoint> BendNodes(IntPoint a, IntPoint b) {
    const int32_t dx = b.x - a.x, dy = b.y - a.y;
    const int32_t mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    const int32_t halfDx = std::abs(dx / 2), halfDy = std::abs(dy / 2);
    const bool down = b.y > a.y;
    IntPoint p1, p2;
    if (b.x > a.x) {
        if (std::abs(dy) <= std::abs(dx)) {
            // Rightwards and flat, the diagonal is in the middle: (0, 0) to (100, 40) bends at
            // (30, 0) and (70, 40).
            p1 = {mx - halfDy, a.y};
            p2 = {mx + halfDy, b.y};
        } else {
            // Rightwards and steep, the diagonals are at the ends around a vertical: (0, 0) to
            // (40, 100) bends at (20, 20) and (20, 80).
            p1 = {mx, down ? a.y + halfDx : a.y - halfDx};
            p2 = {mx, down ? b.y - halfDx : b.y + halfDx};
        }
    } else if (std::abs(dy) > std::abs(dx)) {
        // Leftwards and steep, the diagonal lies between two verticals: (40, 0) to (0, 100) bends
        // at (40, 30) and (0, 70). Points straight above each other also come here and give a
        // straight line.
        p1 = {a.x, down ? my - halfDx : my + halfDx};
        p2 = {b.x, down ? my + halfDx : my - halfDx};
    } else {
        // Leftwards and flat, a horizontal run at half height joins two diagonals: (100, 0) to (0,
        // 40) bends at (80, 20) and (20, 20). Two equal points give four equal nodes.
        p1 = {a.x - std::abs(dy) / 2, my};
        p2 = {b.x + std::abs(dy) / 2, my};
    }
    return {a, p1, p2, b};
}

void WireShape::Route(const DeviceWorld* world, bool withRoutePoints) {
    RouteVia(world, world && withRoutePoints ? world->FindRoute(source, target) : nullptr);
}

// Gathers what routing needs to know about one port. Rebuild compares these values to tell whether
// an end really moved, so anything new that places a wire's end belongs in here.
WireEnd WireEnd::Of(const DeviceWorld* world, const Port* port) {
    WireEnd end;
    end.anchor = PortAnchor(port);
    int kind = -1;
    end.stub = PortStub(end.anchor, port, kind);
    end.kind = kind;
    end.group = world && port ? world->FindGroupForDevice(port->GetOwner()) : -1;
    return end;
}

void WireShape::RouteVia(const DeviceWorld* world, const WireRoute* route) {
    RouteBetween(world, WireEnd::Of(world, source), WireEnd::Of(world, target), route);
}

void WireShape::RouteBetween(const DeviceWorld* world, const WireEnd& start, const WireEnd& end, const WireRoute* route) {
    points.clear();
    // The ends are kept with the points so that a later rebuild can compare against them.
    from = start;
    to = end;
    const IntPoint s = start.anchor, t = end.anchor, tStub = end.stub;
    const int targetKind = end.kind;
    const LegPoint first{start.stub, start.group, LegEnd::SourcePort};
    const LegPoint last{tStub, end.group, LegEnd::TargetPort};

    // A route listing no points that exist routes as no route.
    via = RoutePointsOf(world, route);

    // The first node carries leg -1, so the straight piece from the port to its stub belongs to no
    // leg. Without groups or route points a wire has six nodes: anchor, three from the leg, stub
    // and anchor.
    points.push_back({s.x, s.y, -1});
    if (via.empty()) {
        AddLeg(points, world, first, last, targetKind, -1);
        points.push_back({tStub.x, tStub.y, -1});
    } else {
        LegPoint a = first;
        for (size_t k = 0; k < via.size(); ++k) {
            // The world is not null here, because RoutePointsOf gives no points without one.
            const LegPoint b{via[k], world->FindGroupAt(via[k]), LegEnd::RoutePoint};
            AddLeg(points, world, a, b, targetKind, int32_t(k));
            a = b;
        }
        AddLeg(points, world, a, last, targetKind, int32_t(via.size()));
        // A segment takes the leg of its first node, so this also assigns the last piece, from
        // stub to port, to the final leg. With n route points the legs run from 0 to n.
        points.push_back({tStub.x, tStub.y, int32_t(via.size())});
    }
    points.push_back({t.x, t.y, -1});
}

// The wire has no ports, stubs or groups, only the bend between the two given points, and it is
// flagged as hovered from the start.
WireShape WireShape::RubberLink(IntPoint outputEnd, IntPoint inputEnd, int32_t mask) {
    WireShape wire;
    wire.packetMask = mask;
    wire.flags = kHovered;
    for (IntPoint p : BendNodes(outputEnd, inputEnd)) wire.points.push_back({p.x, p.y, -1});
    return wire;
}

// ---- the list ----

void WireRouteList::Clear() {
    wires.clear();
    // Forgetting the world makes the next Rebuild start afresh, even for the same world.
    world = nullptr;
}

void WireRouteList::ReadBuilt(WireShape& wire) const {
    Device* device = wire.source ? wire.source->GetOwner() : nullptr;
    // Only the source device counts. Without a world or a device the mark is cleared.
    const bool unbuilt = world && device && !world->IsBuilt(device, 1);
    wire.flags = unbuilt ? wire.flags | WireShape::kUnbuilt : wire.flags & ~WireShape::kUnbuilt;
}

namespace {

// The corners are compared as a whole between rebuilds, because moving a group can change where
// wires cross its border while the devices keep their stamps.
std::vector<float> GroupCorners(const DeviceWorld& world) {
    std::vector<float> corners;
    corners.reserve(world.fields.groups.size() * 4);
    for (const DeviceGroup& g : world.fields.groups) corners.insert(corners.end(), {g.x0, g.y0, g.x1, g.y1});
    return corners;
}

uint64_t StampOf(const Port* port) {
    const Device* device = port ? port->GetOwner() : nullptr;
    return device ? device->EditStamp() : 0;
}

} // namespace

namespace {

using PortPair = std::pair<const Port*, const Port*>;

struct PortPairHash {
    size_t operator()(const PortPair& p) const {
        return std::hash<const Port*>()(p.first) * 31 + std::hash<const Port*>()(p.second);
    }
};

// Walks the route's points with the same skipping of bad indices as RoutePointsOf, but without
// building a list. The final test catches a route that has become shorter than the stored one.
bool SameRoutePoints(const DeviceWorld& world, const WireRoute& route, const std::vector<IntPoint>& via) {
    size_t k = 0;
    for (int32_t index : route.points) {
        if (index < 0 || size_t(index) >= world.routePoints.size()) continue;
        const RoutePoint& p = world.routePoints[size_t(index)];
        if (k >= via.size() || via[k].x != p.x || via[k].y != p.y) return false;
        ++k;
    }
    return k == via.size();
}

// The route DeviceWorld::FindRoute gives for a pair (the first in use that joins it): a few
// are searched for, past that all are put in a map once.
class RouteFinder {
public:
    explicit RouteFinder(const DeviceWorld& w) : world(w) {
        // Routes that list no points route as none: with no other, none is looked up.
        anyPoints = std::any_of(world.routes.begin(), world.routes.end(),
                                [](const WireRoute& r) { return r.inUse && !r.points.empty(); });
    }

    const WireRoute* Find(const Port* a, const Port* b) {
        if (!anyPoints) return nullptr;
        // The first eight searches go through the world, and the ninth fills the map. As anyPoints
        // is set, at least one route is in use, so the map is not empty afterwards and is built
        // once.
        if (map.empty() && ++searches <= 8) return world.FindRoute(a, b);
        if (map.empty())
            for (const WireRoute& r : world.routes)
                if (r.inUse) map.emplace(Ordered(r.portA, r.portB), &r);
        // For a pair with several routes emplace kept the first, which matches the search in the
        // world.
        const auto found = map.find(Ordered(a, b));
        return found == map.end() ? nullptr : found->second;
    }

private:
    static PortPair Ordered(const Port* a, const Port* b) {
        // A route joins its ports in either direction, so both orders map to one key. std::less
        // gives a total order even for pointers to unrelated objects.
        return std::less<const Port*>()(a, b) ? PortPair{a, b} : PortPair{b, a};
    }

    const DeviceWorld& world;
    bool anyPoints = false;
    int searches = 0;
    std::unordered_map<PortPair, const WireRoute*, PortPairHash> map;
};

struct Connection {
    const Device* device;
    OutputPort* output;
    Port* target;
};

} // namespace

// Works in three stages. Wires that still match in order are updated in place. If a mismatch turns
// up, the matching run at the end is updated as well, and only the connections between the two
// runs are looked up among the old wires or made new. The resulting order is that of devices,
// outputs and fan-out.
void WireRouteList::Rebuild(const DeviceWorld* w, const std::function<bool(const Device*)>& selected) {
    const bool sameWorld = w && w == world;
    world = w;
    if (!world) {
        wires.clear();
        return;
    }
    std::vector<float> corners = GroupCorners(*world);
    // A different world or any changed group box drops all wires, since each of them may have to
    // be routed anew.
    const bool keep = sameWorld && corners == groupBoxes;
    groupBoxes = std::move(corners);
    if (!keep) wires.clear();
    // While the routes and the built records stand, a wire whose devices kept their stamps
    // keeps its points and its built mark: nothing of it is looked up.
    const uint64_t print = world->RoutesPrint();
    const bool sameRoutes = keep && print == routesPrint;
    routesPrint = print;
    const uint64_t built = DeviceBuildResult::BuiltChanges();   // read before the set
    const void* set = world->GetResultSet(1);
    const bool sameBuilt = keep && built == builtChanges && set == builtSet;
    builtChanges = built;
    builtSet = set;
    RouteFinder routes(*world);

    // Brings the wire before for a connection (`known`), or a new one, to the connection: its
    // points are routed again only when an end's device moved on or its route changed.
    // The wires of one output come one after the other: one look at its device for them all.
    const Device* lastSource = nullptr;
    // An unbuilt value of -1 means the device has not been asked yet. The question is put off
    // until a wire needs it, as the quick path below does not.
    int32_t lastSelected = 0, lastUnbuilt = -1;
    const OutputPort* lastOutput = nullptr;
    WireEnd sourceEnd;
    auto update = [&](WireShape& wire, bool known, const Connection& c) {
        if (c.device != lastSource) {
            lastSource = c.device;
            lastSelected = selected && selected(c.device) ? WireShape::kSelected : 0;
            lastUnbuilt = -1;
        }
        const uint64_t sourceStamp = c.device->EditStamp(), targetStamp = StampOf(c.target);
        // A wire before of these two ports, routed.
        const bool kept = known && wire.source == c.output && wire.target == c.target && !wire.points.empty();
        // A device's stamp moves with whatever places its ports (its position, its port lists).
        const bool sameEnds = kept && wire.sourceStamp == sourceStamp && wire.targetStamp == targetStamp;
        // With ends and routes unchanged the points stand. If the build records are unchanged too,
        // only the selection is set again and other marks, such as hovering, are dropped; if not,
        // control goes on to the flags below without routing.
        if (sameEnds && sameRoutes) {
            if (sameBuilt) {
                wire.flags = (wire.flags & WireShape::kUnbuilt) | lastSelected;
                return;
            }
        } else {
            const WireRoute* route = routes.Find(c.output, c.target);
            const bool viaRoute = route && !route->points.empty();
            const bool sameVia =
                kept && wire.viaRoute == viaRoute && (!viaRoute || SameRoutePoints(*world, *route, wire.via));
            // A stamp that moved with what does not place the ports (a value) leaves the ends
            // where they were: the points stand.
            if (c.output != lastOutput) {
                // The source end is worked out once per output and shared by the wires that fan
                // out from it.
                lastOutput = c.output;
                sourceEnd = WireEnd::Of(world, c.output);
            }
            const WireEnd targetEnd = kept && wire.targetStamp == targetStamp ? wire.to : WireEnd::Of(world, c.target);
            // Equal stamps prove that an end stayed put. Differing ones only suggest a move, so
            // then the ends themselves are compared.
            const bool same = sameVia && (sameEnds || (wire.from == sourceEnd && wire.to == targetEnd));
            wire.source = c.output;
            wire.target = c.target;
            // Stamps are stored even when the points stand, so that the next rebuild can take the
            // quick path.
            wire.sourceStamp = sourceStamp;
            wire.targetStamp = targetStamp;
            wire.viaRoute = viaRoute;
            if (!same) wire.RouteBetween(world, sourceEnd, targetEnd, viaRoute ? route : nullptr);
        }
        wire.packetMask = c.output->acceptedTypes;
        if (lastUnbuilt < 0) lastUnbuilt = world->IsBuilt(c.device, 1) ? 0 : WireShape::kUnbuilt;
        wire.flags = lastUnbuilt | lastSelected;
    };

    // Most edits leave the connections as they were: each wire in its place.
    size_t count = 0;
    // Stops at the first wire that does not match and leaves in count the length of the matching
    // run, whose wires are by then up to date.
    auto inPlace = [&] {
        for (const Device* device : world->Devices())
            for (OutputPort* output : device->Outputs())
                for (Port* target : output->FanOut()) {
                    if (count >= wires.size() || wires[count].source != output || wires[count].target != target)
                        return false;
                    update(wires[count++], true, {device, output, target});
                }
        return true;
    };
    if (inPlace()) {
        // All connections matched, so any wires left over belonged to connections that have gone
        // from the end.
        wires.erase(wires.begin() + std::ptrdiff_t(count), wires.end());
        return;
    }

    // Else the connections that changed lie between a first and a last run of wires in their
    // places: only the wires between are matched and made.
    std::vector<Connection> now;
    now.reserve(wires.size() + 16);
    for (const Device* device : world->Devices())
        for (OutputPort* output : device->Outputs())
            for (Port* target : output->FanOut()) now.push_back({device, output, target});
    const size_t head = count;
    size_t tail = 0;
    // Subtracting the head from both lengths keeps the two runs from overlapping. With wires A B C
    // D and connections A X C D, the head is 1 and the tail 2, which leaves B to be replaced by X.
    while (tail < now.size() - head && tail < wires.size() - head) {
        const WireShape& wire = wires[wires.size() - 1 - tail];
        const Connection& c = now[now.size() - 1 - tail];
        if (wire.source != c.output || wire.target != c.target) break;
        ++tail;
    }
    // The tail is updated before the middle changes size, while positions counted from the end
    // still fit both lists.
    for (size_t i = 0; i < tail; ++i) update(wires[wires.size() - 1 - i], true, now[now.size() - 1 - i]);

    // Between them, the wire before for a connection: most often the next one in order, or a
    // few further on past removed wires; past many misses, found by its ports (the ports of a
    // wire before are compared, never read).
    const size_t oldEnd = wires.size() - tail, newEnd = now.size() - tail;
    size_t next = head, misses = 0;
    std::unordered_map<PortPair, size_t, PortPairHash> placeBefore;
    auto wireBefore = [&](const Port* source, const Port* target) -> WireShape* {
        // The window of 16 starts after the last match, so a short run of removed wires is skipped
        // cheaply.
        for (size_t i = next; i < oldEnd && i < next + 16; ++i)
            if (wires[i].source == source && wires[i].target == target) {
                next = i + 1;
                return &wires[i];
            }
        // The first 63 misses are taken as new connections and the 64th builds the map. A wire
        // missed this way is merely routed again.
        if (oldEnd == head || ++misses < 64) return nullptr;
        if (placeBefore.empty())
            for (size_t i = head; i < oldEnd; ++i) placeBefore.emplace(PortPair{wires[i].source, wires[i].target}, i);
        const auto found = placeBefore.find(PortPair{source, target});
        if (found == placeBefore.end()) return nullptr;
        next = found->second + 1;
        return &wires[found->second];
    };
    std::vector<WireShape> between;
    between.reserve(newEnd - head);
    for (size_t i = head; i < newEnd; ++i) {
        WireShape wire;
        WireShape* old = wireBefore(now[i].output, now[i].target);
        // Moving the old wire keeps its points and stamps, from which update can tell that nothing
        // needs routing. Its slot is overwritten or erased below.
        if (old) wire = std::move(*old);
        update(wire, old != nullptr, now[i]);
        between.push_back(std::move(wire));
    }
    const auto first = wires.begin() + std::ptrdiff_t(head);
    // Slots are reused first, so the tail moves at most once. Three new wires for one old slot
    // mean one assignment and two inserts; one new wire for three slots means one assignment and
    // two erased.
    const size_t common = std::min(between.size(), oldEnd - head);
    std::move(between.begin(), between.begin() + std::ptrdiff_t(common), first);
    if (between.size() > common)
        wires.insert(first + std::ptrdiff_t(common), std::make_move_iterator(between.begin() + std::ptrdiff_t(common)),
                     std::make_move_iterator(between.end()));
    else
        wires.erase(first + std::ptrdiff_t(common), wires.begin() + std::ptrdiff_t(oldEnd));
}

void WireRouteList::Mark(Device* device, bool selected) {
    for (WireShape& wire : wires) {
        // A wire follows the selection of its source device alone; wires that end at the device
        // are left as they are.
        if (!wire.source || wire.source->GetOwner() != device) continue;
        wire.flags = selected ? wire.flags | WireShape::kSelected : wire.flags & ~WireShape::kSelected;
        ReadBuilt(wire);
    }
}

void WireRouteList::MarkAll(const std::function<bool(const Device*)>& selected, bool readBuilt) {
    const Device* last = nullptr;
    bool lastSelected = false, lastUnbuilt = false;
    for (WireShape& wire : wires) {
        Device* device = wire.source ? wire.source->GetOwner() : nullptr;
        // Neighbouring wires mostly share a source device, so both questions are asked once per
        // run of them.
        if (device != last || !device) {
            last = device;
            lastSelected = device && selected && selected(device);
            lastUnbuilt = readBuilt && world && device && !world->IsBuilt(device, 1);
        }
        wire.flags = lastSelected ? wire.flags | WireShape::kSelected : wire.flags & ~WireShape::kSelected;
        if (readBuilt)
            wire.flags = lastUnbuilt ? wire.flags | WireShape::kUnbuilt : wire.flags & ~WireShape::kUnbuilt;
    }
}

WireShape* WireRouteList::Find(const Port* source, const Port* target) {
    // The cast only restores access that the caller already has, as this object is not const here.
    return const_cast<WireShape*>(std::as_const(*this).Find(source, target));
}

const WireShape* WireRouteList::Find(const Port* source, const Port* target) const {
    for (const WireShape& wire : wires)
        if (wire.source == source && wire.target == target) return &wire;
    return nullptr;
}

namespace {

// The leg index of the wire's first segment within the tolerance, or false.
bool FirstSegmentHit(const WireShape& wire, IntPoint p, float tolerance, int32_t& leg) {
    for (size_t i = 0; i + 1 < wire.points.size(); ++i)
        if (IsPointNearSegment(wire.points[i].Point(), wire.points[i + 1].Point(), p, tolerance)) {
            // The leg belongs to the segment's starting node, which is how the nodes were numbered
            // when routed.
            leg = wire.points[i].leg;
            return true;
        }
    return false;
}

} // namespace

// The first wire in list order wins. The leg is written only on a hit, and may be -1 there, for a
// wire without route points or for the piece next to the source port.
WireShape* WireRouteList::HitTest(IntPoint p, int32_t* leg, float tolerance) {
    for (WireShape& wire : wires) {
        int32_t found = -1;
        if (FirstSegmentHit(wire, p, tolerance, found)) {
            if (leg) *leg = found;
            return &wire;
        }
    }
    return nullptr;
}

bool WireRouteList::HitTestAll(IntPoint p, std::vector<Hit>& hits, float tolerance) {
    bool any = false;
    for (WireShape& wire : wires) {
        int32_t found = -1;
        if (FirstSegmentHit(wire, p, tolerance, found)) {
            // Hits are added to what the caller passes in, at most one per wire. They point into
            // the list and hold only until it changes.
            hits.push_back({&wire, found});
            any = true;
        }
    }
    return any;
}

} // namespace Tellurix
