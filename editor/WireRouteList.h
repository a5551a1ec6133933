#pragma once
// The graph editor's wires: one routed polyline per connection of a world, through the
// wire's route points and out of and into device groups, with segments that are horizontal,
// vertical or at 45 degrees; and the hit tests the pointer uses. Qt-free.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/device/Port.h"

class Device;
class DeviceWorld;
struct DeviceGroup;
struct WireRoute;

namespace Tellurix {

// A node of a wire's polyline: graph coordinates and the leg index, the position in the
// wire's route at which a route point inserted on the segment starting here belongs (-1 for
// the two port nodes and for every node of a wire without route points).
struct RouteNode {
    int32_t x = 0;
    int32_t y = 0;
    int32_t leg = -1;
    IntPoint Point() const { return {x, y}; }
    bool operator==(const RouteNode&) const = default;
};

// Where a wire leaves or enters a device, as its routing reads it: the port's anchor and stub,
// the port's kind (-1 for a port its device does not know) and the device's group (-1: none).
struct WireEnd {
    IntPoint anchor, stub;
    int32_t kind = -1;
    int32_t group = -1;
    bool operator==(const WireEnd&) const = default;
    static WireEnd Of(const DeviceWorld* world, const Port* port);
};

struct WireShape {
    enum Flag : int32_t { kUnbuilt = 1, kSelected = 2, kHovered = 4 };

    int32_t packetMask = 0;           // accepted PacketType bits of the source port
    std::vector<RouteNode> points;    // from the source port to the target port
    OutputPort* source = nullptr;
    Port* target = nullptr;
    int32_t flags = 0;
    // What the list routed it from: the edit stamps of its two devices, whether through a
    // route, and the route's points that exist (the same from the same stamps give the same
    // points).
    uint64_t sourceStamp = 0, targetStamp = 0;
    bool viaRoute = true;
    std::vector<IntPoint> via;
    WireEnd from, to;   // the ends it was routed between

    // Routes the wire from its ports: through the world's route for the pair (when
    // `withRoutePoints`) and the groups of the world (null: none).
    void Route(const DeviceWorld* world, bool withRoutePoints = true);
    // The same with the pair's route given (null: none), as a caller that looked it up has it.
    void RouteVia(const DeviceWorld* world, const WireRoute* route);
    // The same with its ends given, as a caller that read them has them.
    void RouteBetween(const DeviceWorld* world, const WireEnd& from, const WireEnd& to, const WireRoute* route);
    // The rubber link between two points (the output side first): no stubs, no route
    // points, no groups, leg -1.
    static WireShape RubberLink(IntPoint outputEnd, IntPoint inputEnd, int32_t packetMask);
};

// The positions of the route's points that exist, in its order (none for no route).
std::vector<IntPoint> RoutePointsOf(const DeviceWorld* world, const WireRoute* route);

// The four bend nodes A, P1, P2, B joining A to B.
std::vector<IntPoint> BendNodes(IntPoint a, IntPoint b);

class WireRouteList {
public:
    struct Hit {
        WireShape* wire = nullptr;
        int32_t leg = -1;
    };

    // Empties the list, then one routed wire per connection: devices in list order, outputs in
    // order, targets in connection order. A wire of the list before whose ends lie where they
    // lay (its devices kept their edit stamps, or the ports sit as they sat), with its route
    // points and the groups as they were, keeps its points: an edit reroutes the wires it
    // touched. Each wire's flags are its built state and,
    // when `selected` says so of its source device, flag 2.
    void Rebuild(const DeviceWorld* world, const std::function<bool(const Device*)>& selected = {});
    void Clear();
    // Flag 2 set or cleared on the wires leaving the device, flag 1 read again.
    void Mark(Device* device, bool selected);
    // Mark for every wire at once: flag 2 from its source device (empty `selected`: none),
    // flag 1 read again unless `readBuilt` is false (a rebuild just read it).
    void MarkAll(const std::function<bool(const Device*)>& selected, bool readBuilt = true);
    WireShape* Find(const Port* source, const Port* target);
    const WireShape* Find(const Port* source, const Port* target) const;
    // The first wire with a segment within the tolerance; its first such segment's leg index
    // goes to `leg`.
    WireShape* HitTest(IntPoint p, int32_t* leg, float tolerance);
    // Every wire hit, each with the leg index of its first segment hit; true when any.
    bool HitTestAll(IntPoint p, std::vector<Hit>& hits, float tolerance);

    std::vector<WireShape>& Wires() { return wires; }
    const std::vector<WireShape>& Wires() const { return wires; }
    const DeviceWorld* World() const { return world; }

private:
    void ReadBuilt(WireShape& wire) const;

    const DeviceWorld* world = nullptr;
    std::vector<WireShape> wires;
    std::vector<float> groupBoxes;   // the world's group corners the wires were routed with
    uint64_t routesPrint = 0;         // the fingerprint of the routes they were routed through
    uint64_t builtChanges = 0;        // the built-record count their marks were read at
    const void* builtSet = nullptr;   // from this result set
};

} // namespace Tellurix
