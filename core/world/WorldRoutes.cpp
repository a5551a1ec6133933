// The drawn routes of a world's wires: route entries and the points they list, both reused
// once freed.
#include "core/world/DeviceWorld.h"

#include <algorithm>
#include <cstdint>

namespace {

// The shifted copies of h enter the sum, so the result depends on the order of the values as well
// as on the values themselves.
uint64_t Mix(uint64_t h, uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

uint64_t PointerBits(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

} // namespace

// Hashes both tables into one number, so that two calls can be compared to see whether routes or
// points changed. Ports go in by address, which makes the value meaningful only within one run of
// the program. A freed route adds just its zero flag, while a freed point still adds its old
// coordinates.
uint64_t DeviceWorld::RoutesPrint() const {
    uint64_t h = Mix(routes.size(), routePoints.size());
    for (const WireRoute& r : routes) {
        h = Mix(h, uint64_t(r.inUse));
        if (!r.inUse) continue;
        h = Mix(Mix(h, PointerBits(r.portA)), PointerBits(r.portB));
        h = Mix(h, r.points.size());
        for (int32_t i : r.points) h = Mix(h, uint32_t(i));
    }
    for (const RoutePoint& p : routePoints) h = Mix(Mix(Mix(h, uint32_t(p.x)), uint32_t(p.y)), uint32_t(p.inUse));
    return h;
}

bool DeviceWorld::IsPointListed(int32_t index) const {
    for (const WireRoute& r : routes)
        if (r.inUse && r.HasPoint(index)) return true;
    return false;
}

// Takes the first free slot before growing the table. The route comes back in use but without
// ports or points, which InsertRoutePoint then fills in.
WireRoute& DeviceWorld::AllocateRoute() {
    for (WireRoute& r : routes)
        if (!r.inUse) {
            r.portA = r.portB = nullptr;
            r.points.clear();
            r.inUse = 1;
            return r;
        }
    routes.emplace_back();
    routes.back().inUse = 1;
    return routes.back();
}

WireRoute* DeviceWorld::FindRoute(const Port* a, const Port* b) {
    // Freed routes hold null ports, so a null argument must never reach the comparison.
    if (!a || !b) return nullptr;
    for (WireRoute& r : routes)
        if (r.inUse && r.Joins(a, b)) return &r;
    return nullptr;
}

const WireRoute* DeviceWorld::FindRoute(const Port* a, const Port* b) const {
    return const_cast<DeviceWorld*>(this)->FindRoute(a, b);
}

// Creates the route on the first point between two ports. With three points listed, position 1
// puts the new one second, while -1 or 4 appends it.
WireRoute& DeviceWorld::InsertRoutePoint(Port* a, Port* b, int32_t pointIndex, int position) {
    WireRoute* r = FindRoute(a, b);
    if (!r) {
        r = &AllocateRoute();
        r->portA = a;
        r->portB = b;
    }
    if (position < 0 || static_cast<size_t>(position) > r->points.size())
        r->points.push_back(pointIndex);
    else
        r->points.insert(r->points.begin() + position, pointIndex);
    return *r;
}

// Returns the slot number that routes store as the point's index. Until a route lists it,
// PruneRoutePoints would free the point again.
int32_t DeviceWorld::AddRoutePoint(IntPoint position) {
    for (size_t i = 0; i < routePoints.size(); ++i)
        if (!routePoints[i].inUse) {
            routePoints[i] = RoutePoint{position.x, position.y, 1};
            return static_cast<int32_t>(i);
        }
    routePoints.push_back(RoutePoint{position.x, position.y, 1});
    return static_cast<int32_t>(routePoints.size()) - 1;
}

// With erase, the point is taken out of every route and freed, and routes left empty are freed
// too. Without it, the point is freed only if no route lists it.
void DeviceWorld::ReleaseRoutePoint(int32_t index, bool erase) {
    if (index < 0 || static_cast<size_t>(index) >= routePoints.size()) return;
    if (erase) {
        for (WireRoute& r : routes) {
            if (!r.inUse) continue;
            r.points.erase(std::remove(r.points.begin(), r.points.end(), index), r.points.end());
            if (r.points.empty()) {
                r.inUse = 0;
                r.portA = r.portB = nullptr;
            }
        }
        routePoints[static_cast<size_t>(index)].inUse = 0;
    } else if (!IsPointListed(index)) {
        routePoints[static_cast<size_t>(index)].inUse = 0;
    }
}

bool DeviceWorld::ReplaceRoutePoint(std::vector<int32_t>& points, int32_t oldIndex, int32_t newIndex) {
    auto it = std::find(points.begin(), points.end(), oldIndex);
    if (it == points.end()) return false;
    *it = newIndex;
    // Tested after the swap, so the replaced entry no longer counts. Only the first match was
    // replaced, and a second one in a route in use keeps the old point alive.
    if (oldIndex >= 0 && static_cast<size_t>(oldIndex) < routePoints.size() && !IsPointListed(oldIndex))
        routePoints[static_cast<size_t>(oldIndex)].inUse = 0;
    return true;
}

// Cuts the stretch between two listed points, given in either order. For points 3, 5, 8, 9 with a
// = 8 and b = 3, the span is 3, 5, 8: keepEnd leaves 8, 9, otherwise only 9 stays. Nothing changes
// if either end is not found.
bool DeviceWorld::RemoveRouteSpan(WireRoute& route, int32_t a, int32_t b, bool keepEnd) {
    std::vector<int32_t>& pts = route.points;
    auto open = std::find_if(pts.begin(), pts.end(), [&](int32_t v) { return v == a || v == b; });
    if (open == pts.end()) return false;
    int32_t closing = *open == a ? b : a;
    auto close = std::find(open + 1, pts.end(), closing);
    if (close == pts.end()) return false;
    // Copied before the erase, which destroys the entries and invalidates both iterators. A kept
    // end is copied too, but IsPointListed protects it below.
    std::vector<int32_t> collected(open, close + 1);
    pts.erase(open, keepEnd ? close : close + 1);
    if (pts.empty()) {
        route.inUse = 0;
        route.portA = route.portB = nullptr;
    }
    for (int32_t i : collected)
        if (i >= 0 && static_cast<size_t>(i) < routePoints.size() && !IsPointListed(i))
            routePoints[static_cast<size_t>(i)].inUse = 0;
    return true;
}

void DeviceWorld::PruneRoutePoints() {
    // One pass over the routes marks what they list; then every point is looked at once.
    std::vector<bool> listed(routePoints.size(), false);
    for (const WireRoute& r : routes)
        if (r.inUse)
            for (int32_t i : r.points)
                if (i >= 0 && static_cast<size_t>(i) < listed.size()) listed[static_cast<size_t>(i)] = true;
    // Only the flag is cleared; slots stay in place so that the indices held by routes remain
    // valid.
    for (size_t i = 0; i < routePoints.size(); ++i)
        if (routePoints[i].inUse && !listed[i]) routePoints[i].inUse = 0;
}
