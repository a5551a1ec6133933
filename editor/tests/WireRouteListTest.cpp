// Wire routing on small worlds: the bend rule, port stubs, legs through route points, group
// boundaries; the hit tolerance, first and all hits, and the flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "editor/WireRouteList.h"
#include "editor/tests/EditorTestWorld.h"

using namespace Tellurix;
using editortest::EditorWorld;

namespace {

std::vector<IntPoint> WirePoints(const WireShape& w) {
    std::vector<IntPoint> p;
    for (const RouteNode& n : w.points) p.push_back(n.Point());
    return p;
}

std::vector<int32_t> WireLegs(const WireShape& w) {
    std::vector<int32_t> legs;
    for (const RouteNode& n : w.points) legs.push_back(n.leg);
    return legs;
}

IntPoint Plus(IntPoint a, int dx, int dy) { return {a.x + dx, a.y + dy}; }

// The anchor of a port: its device's position plus the port's offset.
IntPoint WireAnchor(Device* d, int index, int kind) {
    return Plus(d->GetPosition(), d->GetPortPosition(index, kind).x, d->GetPortPosition(index, kind).y);
}

} // namespace

TEST(WireBend, FourCasesWithHalvesTruncatedTowardZero) {
    const struct {
        IntPoint a, b, p1, p2;
    } cases[] = {
        {{0, 0}, {100, 20}, {40, 0}, {60, 20}},          // right, flat: horizontal, 45, horizontal
        {{-101, 0}, {0, 7}, {-53, 0}, {-47, 7}},         // mid -50, |7/2| = 3
        {{0, 0}, {20, 100}, {10, 10}, {10, 90}},         // right, steep, down
        {{0, 100}, {20, 0}, {10, 90}, {10, 10}},         // right, steep, up
        {{0, 0}, {-20, 100}, {0, 40}, {-20, 60}},        // back, steep, down
        {{0, 100}, {-20, 0}, {0, 60}, {-20, 40}},        // back, steep, up
        {{0, 0}, {-100, 30}, {-15, 15}, {-85, 15}},      // back, flat: 45, backwards, 45
        {{0, 0}, {-101, -31}, {-15, -15}, {-86, -15}},   // mid -15 and |31| / 2 = 15
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}},                // one point: back, flat
    };
    for (const auto& c : cases) {
        const std::vector<IntPoint> nodes = BendNodes(c.a, c.b);
        ASSERT_EQ(nodes.size(), 4u);
        EXPECT_TRUE(nodes[0] == c.a);
        EXPECT_TRUE(nodes[1] == c.p1) << c.b.x << "," << c.b.y << ": " << nodes[1].x << "," << nodes[1].y;
        EXPECT_TRUE(nodes[2] == c.p2) << c.b.x << "," << c.b.y << ": " << nodes[2].x << "," << nodes[2].y;
        EXPECT_TRUE(nodes[3] == c.b);
    }
}

class WireRouting : public ::testing::Test {
protected:
    EditorWorld w;
    WireRouteList list;
};

TEST_F(WireRouting, StubsByPortKindAndIndex) {
    Device* a = w.Box({0, 0}, 0, 2);
    Device* b = w.Box({300, 40}, 2, 0, 2);
    ASSERT_TRUE(EditorWorld::Link(a, 0, b, 0));
    ASSERT_TRUE(EditorWorld::Link(a, 0, b, 1));
    ASSERT_TRUE(EditorWorld::Link(a, 1, b, 0, PK_MASK));
    ASSERT_TRUE(EditorWorld::Link(a, 1, b, 1, PK_PARAMETER));
    list.Rebuild(&w.world);
    ASSERT_EQ(list.Wires().size(), 4u);
    const struct {
        int input, kind;
        int outDx;              // output stub
        int inDx, inDy;         // target stub
    } cases[] = {
        {0, PK_INPUT, 16, -16, 0},
        {1, PK_INPUT, 16, -24, 0},
        {0, PK_MASK, 24, 0, 24},
        {1, PK_PARAMETER, 24, 0, -12},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const WireShape& wire = list.Wires()[i];
        const IntPoint s = WireAnchor(a, i < 2 ? 0 : 1, PK_OUTPUT);
        const IntPoint t = WireAnchor(b, cases[i].input, cases[i].kind);
        const std::vector<IntPoint> p = WirePoints(wire);
        ASSERT_EQ(p.size(), 6u) << i;   // S, S', two bend nodes, T', T
        EXPECT_TRUE(p[0] == s) << i;
        EXPECT_TRUE(p[1] == Plus(s, cases[i].outDx, 0)) << i;
        EXPECT_TRUE(p[4] == Plus(t, cases[i].inDx, cases[i].inDy)) << i;
        EXPECT_TRUE(p[5] == t) << i;
        EXPECT_EQ(WireLegs(wire), std::vector<int32_t>(6, -1)) << i;
        EXPECT_EQ(wire.packetMask, 4);
    }
    EXPECT_EQ(list.Find(a->Outputs()[1], b->GetPort(0, PK_MASK)), &list.Wires()[2]);
    EXPECT_EQ(list.Find(a->Outputs()[0], b->GetPort(0, PK_MASK)), nullptr);
}

TEST_F(WireRouting, LegsThroughRoutePointsAndAnEmptyRoute) {
    Device* a = w.Box({0, 0});
    Device* b = w.Box({400, 0});
    ASSERT_TRUE(EditorWorld::Link(a, 0, b, 0));
    Port* out = a->Outputs()[0];
    Port* in = b->Inputs()[0];
    // A route in use that lists no points routes as none.
    WireRoute& empty = w.world.AllocateRoute();
    empty.portA = in;
    empty.portB = out;
    list.Rebuild(&w.world);
    const std::vector<IntPoint> plain = WirePoints(list.Wires()[0]);
    ASSERT_EQ(plain.size(), 6u);

    const IntPoint r0{150, 100}, r1{250, -60};
    w.world.InsertRoutePoint(in, out, w.world.AddRoutePoint(r0), -1);
    w.world.InsertRoutePoint(in, out, w.world.AddRoutePoint(r1), -1);
    list.Rebuild(&w.world);
    const WireShape& wire = list.Wires()[0];
    const std::vector<IntPoint> p = WirePoints(wire);
    ASSERT_EQ(p.size(), 12u);
    EXPECT_TRUE(p[1] == plain[1]);
    EXPECT_TRUE(p[4] == r0);
    EXPECT_TRUE(p[7] == r1);
    EXPECT_TRUE(p[10] == plain[4]);
    EXPECT_EQ(WireLegs(wire), (std::vector<int32_t>{-1, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, -1}));
    const std::vector<IntPoint> bend = BendNodes(r0, r1);
    EXPECT_TRUE(p[5] == bend[1]);
    EXPECT_TRUE(p[6] == bend[2]);

    // The rubber link: two points joined by the bend rule alone.
    const WireShape rubber = WireShape::RubberLink({0, 0}, {100, 20}, 4);
    EXPECT_EQ(WirePoints(rubber), BendNodes({0, 0}, {100, 20}));
    EXPECT_EQ(WireLegs(rubber), std::vector<int32_t>(4, -1));
    EXPECT_EQ(rubber.flags, WireShape::kHovered);
}

TEST_F(WireRouting, GroupExitAndEntryPoints) {
    // Source group at 0..200 x -100..100; target group at 400..700 x -100..200.
    w.Group(-100.f, -100.f, 100.9f, 100.f);
    w.Group(400.f, -100.f, 700.f, 200.f);
    Device* a = w.Box({0, 0}, 0, 1);
    Device* b = w.Box({600, 50}, 1, 0, 2);
    Device* c = w.Box({900, 0}, 1, 0);
    ASSERT_TRUE(EditorWorld::Link(a, 0, b, 0));
    ASSERT_TRUE(EditorWorld::Link(a, 0, b, 0, PK_MASK));
    ASSERT_TRUE(EditorWorld::Link(a, 0, b, 1, PK_PARAMETER));
    ASSERT_TRUE(EditorWorld::Link(a, 0, c, 0));
    list.Rebuild(&w.world);
    ASSERT_EQ(list.Wires().size(), 4u);
    // S, S', 2, exit, 2, entry, 2, T', T; the exit leaves to the right at the stub's height.
    const IntPoint sStub = Plus(WireAnchor(a, 0, PK_OUTPUT), 16, 0);
    const IntPoint exit{-100 + 200 + 2, sStub.y};
    const struct {
        size_t wire;
        size_t nodes;
        IntPoint entry;   // relative to T'
        bool entryBesideX;
    } cases[] = {
        {0, 12, {398, 0}, true},    // input: x = left - 2, y of T'
        {1, 12, {398, 8}, true},    // mask: y of T' + 8
        {2, 12, {0, -102}, false},  // parameter: y = top - 2, x of T'
        {3, 9, {0, 0}, true},       // no target group: exit only
    };
    for (const auto& c : cases) {
        const std::vector<IntPoint> p = WirePoints(list.Wires()[c.wire]);
        ASSERT_EQ(p.size(), c.nodes) << c.wire;
        EXPECT_TRUE(p[1] == sStub);
        EXPECT_TRUE(p[4] == exit) << c.wire << ": " << p[4].x << "," << p[4].y;
        if (c.nodes == 12) {
            const IntPoint tStub = p[10];
            const IntPoint entry = c.entryBesideX ? IntPoint{c.entry.x, tStub.y + c.entry.y} : IntPoint{tStub.x, c.entry.y};
            EXPECT_TRUE(p[7] == entry) << c.wire << ": " << p[7].x << "," << p[7].y;
        }
    }

    // A route point inside the target group: the leg enters at its nearest side (left, 10
    // units from x = 400) and leaves the same way towards the source outside.
    Device* d = w.Box({-400, 300}, 0, 1);
    Device* e = w.Box({-100, 400}, 1, 0);
    ASSERT_TRUE(EditorWorld::Link(d, 0, e, 0));
    w.world.InsertRoutePoint(d->Outputs()[0], e->Inputs()[0], w.world.AddRoutePoint({410, 150}), -1);
    list.Rebuild(&w.world);
    const std::vector<IntPoint> p = WirePoints(*list.Find(d->Outputs()[0], e->Inputs()[0]));
    // S, S', 2, entry, 2, r, 2, exit, 2, T', T
    ASSERT_EQ(p.size(), 15u);
    EXPECT_TRUE(p[4] == IntPoint({398, 150}));
    EXPECT_TRUE(p[7] == IntPoint({410, 150}));
    EXPECT_TRUE(p[10] == IntPoint({398, 150}));
    // Nearer the bottom than any side: y = top + height + 2.
    w.world.routePoints.back().x = 550;
    w.world.routePoints.back().y = 195;
    list.Rebuild(&w.world);
    const std::vector<IntPoint> q = WirePoints(*list.Find(d->Outputs()[0], e->Inputs()[0]));
    ASSERT_EQ(q.size(), 15u);
    EXPECT_TRUE(q[4] == IntPoint({550, 202}));

    // Both ends in one group: no boundary points.
    EditorWorld one;
    one.Group(-200.f, -200.f, 600.f, 200.f);
    Device* f = one.Box({0, 0}, 0, 1);
    Device* g = one.Box({300, 0}, 1, 0);
    ASSERT_TRUE(EditorWorld::Link(f, 0, g, 0));
    WireRouteList inside;
    inside.Rebuild(&one.world);
    EXPECT_EQ(inside.Wires()[0].points.size(), 6u);
}

TEST_F(WireRouting, HitToleranceFirstAndAllHits) {
    auto& wires = list.Wires();
    auto shape = [](std::vector<IntPoint> pts) {
        WireShape s;
        for (size_t i = 0; i < pts.size(); ++i) s.points.push_back({pts[i].x, pts[i].y, int32_t(i) - 1});
        return s;
    };
    wires.push_back(shape({{0, 0}, {100, 0}, {100, 100}, {200, 200}}));   // horizontal, vertical, 45
    for (float zoom : {0.5f, 1.0f, 4.0f, 16.0f}) {
        const float tol = zoom + 8.0f;
        const int t = int(tol);
        const bool whole = float(t) == tol;
        int32_t leg = 99;
        EXPECT_EQ(list.HitTest({50, 0}, &leg, tol), &wires[0]) << zoom;   // on the horizontal
        EXPECT_EQ(leg, -1);
        // Beside the vertical segment by exactly the tolerance: hit (the box is inclusive).
        if (whole) {
            EXPECT_EQ(list.HitTest({100 + t, 50}, &leg, tol), &wires[0]) << zoom;
        }
        EXPECT_EQ(list.HitTest({100 + t + 1, 50}, nullptr, tol), nullptr) << zoom;
        // Above the horizontal and the 45-degree segment: strictly below the tolerance.
        if (whole) {
            EXPECT_EQ(list.HitTest({50, -t}, nullptr, tol), nullptr) << zoom;
            EXPECT_EQ(list.HitTest({150, 150 - t}, nullptr, tol), nullptr) << zoom;
        }
        EXPECT_EQ(list.HitTest({50, -(t - 1)}, nullptr, tol), &wires[0]) << zoom;
        EXPECT_EQ(list.HitTest({150, 150 - (t - 1)}, &leg, tol), &wires[0]) << zoom;
        EXPECT_EQ(leg, 1);
    }
    // A second wire over the vertical part: the first wire wins, all hits name both with
    // the leg of each one's first hit segment.
    wires.push_back(shape({{100, 200}, {100, -50}, {300, -50}}));
    int32_t leg = 99;
    EXPECT_EQ(list.HitTest({100, 60}, &leg, 9.0f), &wires[0]);
    EXPECT_EQ(leg, 0);
    std::vector<WireRouteList::Hit> hits;
    EXPECT_TRUE(list.HitTestAll({100, 60}, hits, 9.0f));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].wire, &wires[0]);
    EXPECT_EQ(hits[0].leg, 0);
    EXPECT_EQ(hits[1].wire, &wires[1]);
    EXPECT_EQ(hits[1].leg, -1);
    hits.clear();
    EXPECT_FALSE(list.HitTestAll({500, 500}, hits, 9.0f));
    EXPECT_TRUE(hits.empty());
}

TEST_F(WireRouting, FlagsAfterMarkingAndRebuilding) {
    Device* a = w.Box({0, 0});
    Device* b = w.Box({200, 0});
    Device* c = w.Box({400, 0});
    ASSERT_TRUE(EditorWorld::Link(a, 0, b, 0));
    ASSERT_TRUE(EditorWorld::Link(b, 0, c, 0));
    list.Rebuild(&w.world);
    ASSERT_EQ(list.Wires().size(), 2u);
    EXPECT_EQ(list.Wires()[0].flags, WireShape::kUnbuilt);
    EXPECT_EQ(list.Wires()[1].flags, WireShape::kUnbuilt);

    w.world.GetResultSet(1)->doGetDevice(a).SetState(RESULT_BUILT);
    list.Mark(a, true);
    EXPECT_EQ(list.Wires()[0].flags, WireShape::kSelected);
    EXPECT_EQ(list.Wires()[1].flags, WireShape::kUnbuilt);
    list.Wires()[0].flags |= WireShape::kHovered;
    list.Mark(a, false);
    EXPECT_EQ(list.Wires()[0].flags, WireShape::kHovered);
    // A rebuild starts every wire afresh: only the built state.
    list.Mark(b, true);
    list.Rebuild(&w.world);
    EXPECT_EQ(list.Wires()[0].flags, 0);
    EXPECT_EQ(list.Wires()[1].flags, WireShape::kUnbuilt);
}

// A list rebuilt after each change keeps the points of the wires the change did not touch;
// after every step it matches a list built afresh, wire for wire.
TEST_F(WireRouting, ARebuildAfterAChangeMatchesAFreshList) {
    Device* a = w.Box({0, 0});
    Device* b = w.Box({200, 40});
    Device* c = w.Box({400, -40});
    Device* d = w.Box({600, 0}, 2);
    ASSERT_TRUE(EditorWorld::Link(a, 0, b, 0));
    ASSERT_TRUE(EditorWorld::Link(b, 0, c, 0));
    ASSERT_TRUE(EditorWorld::Link(c, 0, d, 0));
    // A route without points, as a world file gives every link one.
    WireRoute& empty = w.world.AllocateRoute();
    empty.portA = b->Outputs()[0];
    empty.portB = c->Inputs()[0];
    list.Rebuild(&w.world);
    int32_t point = -1;
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"move", [&] { b->SetPosition({220, 90}); }},
        {"link", [&] { ASSERT_TRUE(EditorWorld::Link(a, 0, d, 1)); }},
        {"unlink", [&] { w.world.Disconnect(b->Outputs()[0], c->Inputs()[0]); }},
        {"group", [&] { w.Group(150.f, 0.f, 300.f, 200.f); }},
        {"route point", [&] { w.world.InsertRoutePoint(d->Inputs()[1], a->Outputs()[0], point = w.world.AddRoutePoint({300, 300}), -1); }},
        {"unchanged", [] {}},
        {"route point moved", [&] { w.world.routePoints[size_t(point)].y = 340; }},
        {"route point gone", [&] { w.world.routes.clear(); }},
        {"move into the group", [&] { c->SetPosition({200, 100}); }},
    };
    for (const auto& [name, change] : steps) {
        change();
        list.Rebuild(&w.world);
        WireRouteList fresh;
        fresh.Rebuild(&w.world);
        ASSERT_EQ(list.Wires().size(), fresh.Wires().size()) << name;
        for (size_t i = 0; i < fresh.Wires().size(); ++i) {
            EXPECT_EQ(list.Wires()[i].source, fresh.Wires()[i].source) << name;
            EXPECT_EQ(list.Wires()[i].target, fresh.Wires()[i].target) << name;
            EXPECT_EQ(list.Wires()[i].points, fresh.Wires()[i].points) << name << ", wire " << i;
            EXPECT_EQ(list.Wires()[i].flags, fresh.Wires()[i].flags) << name;
        }
    }
}

// Seeded runs of random edits (moves, links and unlinks, devices added and removed, route
// points, groups, values, built records, the selection), the list rebuilt after each: it matches a
// list built afresh and marked.
TEST_F(WireRouting, RandomEditsKeepTheListAsAFreshOne) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        EditorWorld world;
        WireRouteList kept;
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return size_t(rng() % uint32_t(n)); };
        std::vector<Device*> boxes;
        for (int i = 0; i < 24; ++i) boxes.push_back(world.Box({int32_t(pick(1200)), int32_t(pick(800))}, 2, 2, 1));
        auto any = [&] { return boxes[pick(boxes.size())]; };
        for (int step = 0; step < 120; ++step) {
            const size_t op = pick(10);
            if (op <= 2) {
                Device* from = any();
                Device* to = any();
                if (from != to) EditorWorld::Link(from, int(pick(2)), to, int(pick(2)), pick(4) == 0 ? PK_PARAMETER : PK_INPUT);
            } else if (op == 3) {
                Device* d = any();
                if (!d->Inputs().empty() && d->Inputs()[0]->GetConnectedPort())
                    world.world.Disconnect(d->Inputs()[0]->GetConnectedPort(), d->Inputs()[0]);
            } else if (op == 4) {
                any()->SetPosition({int32_t(pick(1200)), int32_t(pick(800))});
            } else if (op == 5 && boxes.size() > 8) {
                const size_t i = pick(boxes.size());
                world.world.DetachDevice(boxes[i]);
                world.world.RemoveDevice(boxes[i]);
                delete boxes[i];
                boxes.erase(boxes.begin() + std::ptrdiff_t(i));
            } else if (op == 5) {
                boxes.push_back(world.Box({int32_t(pick(1200)), int32_t(pick(800))}, 2, 2, 1));
            } else if (op == 6) {
                Device* d = any();
                if (OutputPort* out = d->Outputs()[0]; !out->FanOut().empty())
                    world.world.InsertRoutePoint(out, out->FanOut()[0],
                                                 world.world.AddRoutePoint({int32_t(pick(1200)), int32_t(pick(800))}), -1);
                else if (!world.world.routePoints.empty())
                    world.world.routePoints[pick(world.world.routePoints.size())].y += 40;
            } else if (op == 7) {
                if (world.world.fields.groups.size() < 3 && pick(2))
                    world.Group(float(pick(600)), float(pick(400)), float(600 + pick(600)), float(400 + pick(400)));
                else if (!world.world.fields.groups.empty())
                    world.world.fields.groups.pop_back();
            } else if (op == 9) {
                any()->Touch();   // a value edited: the stamp moves, the ports stay
            } else {
                DeviceBuildResult& r = world.world.GetResultSet(1)->doGetDevice(any());
                r.SetState(r.GetState() == RESULT_BUILT ? RESULT_NOT_BUILT : RESULT_BUILT);
            }
            // A selection of a few devices, none at times.
            std::vector<const Device*> chosen;
            for (size_t k = pick(3); k-- > 0;) chosen.push_back(any());
            const auto selected = [&chosen](const Device* d) {
                return std::find(chosen.begin(), chosen.end(), d) != chosen.end();
            };
            kept.Rebuild(&world.world, chosen.empty() ? std::function<bool(const Device*)>() : selected);
            WireRouteList fresh;
            fresh.Rebuild(&world.world);
            fresh.MarkAll(selected, false);
            ASSERT_EQ(kept.Wires().size(), fresh.Wires().size()) << "seed " << seed << " step " << step;
            for (size_t i = 0; i < fresh.Wires().size(); ++i) {
                const WireShape &a = kept.Wires()[i], &b = fresh.Wires()[i];
                ASSERT_TRUE(a.source == b.source && a.target == b.target && a.points == b.points &&
                            a.flags == b.flags && a.packetMask == b.packetMask)
                    << "seed " << seed << " step " << step << " op " << op << " wire " << i;
            }
        }
    }
}
