// The drawn routes and the device groups of the world record, as the graph canvas shows them.
#include "core/device/Device.h"
#include "core/world/WorldRecordParts.h"

namespace Tellurix::WorldRecordIO {

// Adds to what the world already holds: stored device numbers count from deviceOffset and stored
// point numbers from the first point appended here, so both are shifted as they are read.
void WorldReader::ReadRoutes() {
    // Versions 24 and later: route points, then the routes that use them.
    uint32_t pointCount = Get<uint32_t>(in, "route points");
    // A point is three 4-byte values, hence 12 bytes; the count is tested before the loop appends
    // anything.
    if (!in.Fits(pointCount, 12)) Damaged(in, "route point count larger than the record");
    // With 5 points already in the world, the record's point 2 is found at 7.
    const size_t pointOffset = world.routePoints.size();
    for (uint32_t i = 0; i < pointCount; ++i) {
        RoutePoint p;
        p.x = Get<int32_t>(in, "route points");
        p.y = Get<int32_t>(in, "route points");
        p.inUse = Get<int32_t>(in, "route points");
        world.routePoints.push_back(p);
    }
    uint32_t routeCount = Get<uint32_t>(in, "routes");
    // The shortest route takes 10 bytes: two ends of 4 (device 2, index 1, kind 1) and a 2-byte
    // point count.
    if (!in.Fits(routeCount, 10)) Damaged(in, "route count larger than the record");
    // Routes take the first free entries, as DeviceWorld::AllocateRoute gives them; nothing
    // frees one while they are read, so the search goes on from the last one taken.
    auto nextFree = world.routes.begin();
    auto allocate = [&]() -> WireRoute& {
        while (nextFree != world.routes.end() && nextFree->inUse) ++nextFree;
        if (nextFree == world.routes.end()) return world.routes.emplace_back();
        return *nextFree;
    };
    for (uint32_t r = 0; r < routeCount; ++r) {
        Port* ends[2] = {nullptr, nullptr};
        for (Port*& end : ends) {
            uint16_t device = Get<uint16_t>(in, "routes");
            uint8_t index = Get<uint8_t>(in, "routes");
            uint8_t kind = Get<uint8_t>(in, "routes");
            size_t d = deviceOffset + device;
            // An end that cannot be found stays null and reading goes on, since the rest of the
            // route must still be consumed.
            end = d < world.devices.size() ? RecordPort(world.devices[d], index, kind) : nullptr;
        }
        uint16_t count = Get<uint16_t>(in, "routes");
        if (!in.Fits(count, 4)) Damaged(in, "route longer than the record");
        std::vector<int32_t> points;
        points.reserve(count);
        for (uint16_t k = 0; k < count; ++k) {
            // Added in 64 bits, so that a large stored number plus the offset cannot overflow
            // before the range test.
            int64_t p = int64_t(Get<int32_t>(in, "routes")) + int64_t(pointOffset);
            // Indices outside the point list would be followed by every route edit.
            if (p >= 0 && p < int64_t(world.routePoints.size())) points.push_back(int32_t(p));
        }
        // Skipped only after its last byte is read, which leaves the stream at the next route, and
        // before allocate(), so no entry is taken for it.
        if (!ends[0] || !ends[1] || points.empty()) continue;
        WireRoute& route = allocate();
        route.portA = ends[0];
        route.portB = ends[1];
        route.points = std::move(points);
        // The search in allocate() steps past a reused entry only because of this mark.
        route.inUse = 1;
    }
    // Left until every route is read: the shift by pointOffset relies on the points staying where
    // they were appended.
    world.PruneRoutePoints();
}

void WorldReader::ReadGroups() {
    // Versions 11 and later; description and floating from 15, opacity from 25.
    uint32_t count = Get<uint32_t>(in, "groups");
    // 24 bytes is the smallest group of any version: colour, four corners and the length of an
    // empty name. Later versions only add to it.
    if (!in.Fits(count, 24)) Damaged(in, "group count larger than the record");
    for (uint32_t i = 0; i < count; ++i) {
        DeviceGroup g;
        g.colour = Get<int32_t>(in, "groups");
        g.x0 = Get<float>(in, "groups");
        g.y0 = Get<float>(in, "groups");
        g.x1 = Get<float>(in, "groups");
        g.y1 = Get<float>(in, "groups");
        g.name = ReadText32(in, "group name");
        // Fields that an older version lacks keep the defaults of DeviceGroup: no description, not
        // floating, opacity 128.
        if (version >= 15) {
            g.description = ReadText32(in, "group description");
            g.floating = Get<uint8_t>(in, "groups") != 0;
        }
        if (version >= 25) g.opacity = Get<int32_t>(in, "groups");
        world.fields.groups.push_back(std::move(g));
    }
}

// Fills `routes`, which WriteRoutesAndGroups then counts and writes, so it has to run first.
// Returns false with the reason in `why` when a route does not fit the record's fields.
bool WorldWriter::CollectRoutes(std::string& why) {
    for (const WireRoute& r : world.routes) {
        if (!r.inUse) continue;
        // Points at the route's own list instead of copying it, so the world's routes must stay
        // unchanged until they are written.
        RouteEntry s{{}, {}, &r.points};
        if (!Locate(r.portA, s.a) || !Locate(r.portB, s.b))
            continue;   // a route whose ports left the world cannot be named in the record
        // The record has one byte for a port index and two for the point count; without this test
        // the casts on writing would turn index 256 into 0.
        if (s.a.index > 0xFF || s.b.index > 0xFF || r.points.size() > 0xFFFF) {
            why = "A wire route of this world cannot be stored in a world record.";
            return false;
        }
        routes.push_back(s);
    }
    return true;
}

void WorldWriter::WriteRoutesAndGroups() {
    // Points not in use are written too: routes name points by position, and leaving one out would
    // shift all that follow it.
    out.Write<uint32_t>(static_cast<uint32_t>(world.routePoints.size()));
    for (const RoutePoint& p : world.routePoints) {
        out.Write<int32_t>(p.x);
        out.Write<int32_t>(p.y);
        out.Write<int32_t>(p.inUse);
    }
    out.Write<uint32_t>(static_cast<uint32_t>(routes.size()));
    for (const RouteEntry& r : routes) {
        for (const PortPlace& e : {r.a, r.b}) {
            out.Write<uint16_t>(static_cast<uint16_t>(e.device));
            out.Write<uint8_t>(static_cast<uint8_t>(e.index));
            out.Write<uint8_t>(static_cast<uint8_t>(e.kind));
        }
        out.Write<uint16_t>(static_cast<uint16_t>(r.points->size()));
        for (int32_t p : *r.points) out.Write<int32_t>(p);
    }

    // Every field is written unconditionally, in the order ReadGroups takes them from version 25
    // on.
    out.Write<uint32_t>(static_cast<uint32_t>(world.fields.groups.size()));
    for (const DeviceGroup& g : world.fields.groups) {
        out.Write<int32_t>(g.colour);
        out.Write<float>(g.x0);
        out.Write<float>(g.y0);
        out.Write<float>(g.x1);
        out.Write<float>(g.y1);
        out.Write<uint32_t>(static_cast<uint32_t>(g.name.size()));
        out.WriteBytes(g.name.data(), g.name.size());
        out.Write<uint32_t>(static_cast<uint32_t>(g.description.size()));
        out.WriteBytes(g.description.data(), g.description.size());
        out.Write<uint8_t>(g.floating ? 1 : 0);
        out.Write<int32_t>(g.opacity);
    }
}

} // namespace Tellurix::WorldRecordIO
