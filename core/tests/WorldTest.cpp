/*
 * Exercises DeviceWorld as a graph of devices: linking and cutting, wire routes, extents, copying,
 * clearing, and the marking of results as not built. A typical test builds a small graph through
 * the fixture's Add and Link, calls MarkBuilt where result states matter, performs one operation,
 * and then compares links, routes, states and the counters kept by the test devices. The fixture's
 * world has three result sets, reached through set(0) to set(2), and many checks depend on what
 * happens to their records. Tests that build several graphs in the fixture's world call Clear
 * between them, so they also rely on Clear leaving nothing behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/device/DeviceEditScope.h"
#include "core/packet/HField.h"
#include "core/tests/WorldTestDevices.h"
#include "core/world/WorldImage.h"

using namespace worldtest;
using Tellurix::RenderExtent;

namespace {

// Names the suite, and gives the case builders further down a type through which they can reach
// the running test's world.
struct WorldGraph : worldtest::WorldFixture {};

// Supplies a small heightfield packet of resolution 8 for tests that need an output slot filled;
// they check only whether the packet is there, not its contents.
PacketRef SomePacket() {
    WorldArea a;
    a.SetExtents(0, 0, 1, 1);
    a.SetResolution(8);
    return HField::CreateWithArea(a);
}

TEST_F(WorldGraph, NewWorldDefaults) {
    DeviceWorld w;
    EXPECT_STREQ(w.GetName(), "Generic World");
    // Only the low 32 bits are compared, so the test makes no demand on the high half of the id.
    EXPECT_EQ(w.worldId & 0xFFFFFFFFu, 1u);
    EXPECT_EQ(w.GetOwner(), nullptr);
    ASSERT_EQ(w.fields.extents.size(), 1u);
    EXPECT_STREQ(w.fields.extents[0].name, "Main Extents");
    EXPECT_FLOAT_EQ(w.fields.waterLevel, 0.1f);
    EXPECT_FLOAT_EQ(w.fields.settings.elevationRange, 1.0f);
    EXPECT_EQ(w.fields.settings.integerRatiosOnly, 1);
    EXPECT_TRUE(w.fields.useWorldFileFolder);
    EXPECT_EQ(w.fields.formatWord, 1);
    EXPECT_FLOAT_EQ(w.fields.lightDirection[2], 1.0f);
    // A world made directly has no result sets attached, unlike the fixture's world, whose sets
    // are used in the other tests.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.GetResultSet(i), nullptr);
}

TEST_F(WorldGraph, ClearRestoresDefaultsAndKeepsSettings) {
    DeviceWorld& w = world();
    Source* a = Add<Source>();
    Filter1* b = Add<Filter1>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    set(0).doGetDevice(a).SetOutput(0, SomePacket());
    set(1).doGetDevice(b);
    int32_t p = w.AddRoutePoint({5, 5});
    w.InsertRoutePoint(a->outputs[0], b->inputs[0], p, -1);
    w.fields.groups.push_back(DeviceGroup{});
    w.AddExtent(RenderExtent("Second", 0, 0, 2, 2, 256));
    w.fields.activeExtent = 1;
    w.fields.waterLevel = 0.4f;
    w.fields.settings.elevationRange = 3.0f;
    w.fields.settings.unitSystem = 1;
    w.fields.showWater = w.fields.autoSaveSession = w.fields.showInfoOnOpen = true;
    w.fields.useWorldFileFolder = false;
    w.fields.pathFolder = "/data/";
    w.fields.author = "me";
    w.fields.description = "text";
    w.fields.saveMemory = 1;
    w.fields.formatWord = 7;
    std::vector<int> notesA;
    // The counter is static and may already hold devices destroyed by earlier tests, so only the
    // difference across Clear means anything.
    int destroyedBefore = GraphDevice::destroyed;
    // The hooks run while the devices are alive; their records are read from the sets after.
    struct Probe : Source {
        // Points to a vector owned by the test, because Clear destroys the device and a vector
        // inside it would be gone before the check.
        std::vector<int>* notes;
        // Packs both arguments into one number so a single comparison covers them: 7 and 9 become
        // 79.
        void Notify(int c, int s) override { notes->push_back(c * 10 + s); }
    };
    Probe* probe = new Probe;
    probe->notes = &notesA;
    // The world takes the device over: the test never deletes it, and it is the third of the three
    // destructions counted after Clear.
    w.AddDevice(probe);

    w.Clear();

    EXPECT_EQ(GraphDevice::destroyed - destroyedBefore, 3);
    EXPECT_TRUE(w.Devices().empty());
    EXPECT_TRUE(w.fields.groups.empty());
    EXPECT_TRUE(w.routes.empty());
    EXPECT_TRUE(w.routePoints.empty());
    ASSERT_EQ(w.fields.extents.size(), 1u);
    const RenderExtent& e = w.fields.extents[0];
    EXPECT_STREQ(e.name, "Main Extents");
    EXPECT_EQ(e.x0, 0.0f);
    EXPECT_EQ(e.y0, 0.0f);
    EXPECT_EQ(e.x1, 1.0f);
    EXPECT_EQ(e.y1, 1.0f);
    EXPECT_EQ(e.resolution, 512);
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.tiledData, Tellurix::TiledBuildData{});
    EXPECT_EQ(w.fields.activeExtent, 0);
    EXPECT_TRUE(w.fields.useWorldFileFolder);
    EXPECT_FALSE(w.fields.showWater);
    EXPECT_FALSE(w.fields.autoSaveSession);
    EXPECT_FALSE(w.fields.showInfoOnOpen);
    EXPECT_TRUE(w.fields.pathFolder.empty() && w.fields.author.empty() && w.fields.description.empty());
    EXPECT_EQ(w.fields.saveMemory, 0);
    EXPECT_EQ(w.fields.formatWord, 1);
    // Left alone by Clear.
    EXPECT_FLOAT_EQ(w.fields.waterLevel, 0.4f);
    EXPECT_FLOAT_EQ(w.fields.settings.elevationRange, 3.0f);
    EXPECT_EQ(w.fields.settings.unitSystem, 1);
    // The sets stay attached to the world; only the records inside them go.
    EXPECT_EQ(w.GetResultSet(0), &set(0));
    // Results were dropped in every set, each device told once for all sets.
    EXPECT_EQ(notesA, std::vector<int>{79});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set(i).RecordCount(), 0u);
}

TEST_F(WorldGraph, ClearCallsHooksInOrder) {
    Filter1* a = Add<Filter1>();
    EXPECT_EQ(a->added, std::vector<bool>{false});
    struct Watch : Filter1 {
        // The log lives outside the device, since its last entry is written while the device is on
        // its way to being deleted.
        std::vector<std::string>* log;
        void OnWorldCleared() override { log->push_back("cleared"); }
        void OnDelete() override { log->push_back("delete"); }
        void Notify(int, int) override { log->push_back("notify"); }
    };
    std::vector<std::string> log;
    Watch* w = new Watch;
    w->log = &log;
    world().AddDevice(w);
    world().Clear();
    // Results are dropped between the two other hooks, so a device hears of the clearing first and
    // can still be notified before OnDelete runs.
    EXPECT_EQ(log, (std::vector<std::string>{"cleared", "notify", "delete"}));
}

TEST_F(WorldGraph, ActiveExtentIsClampedAndDropsResults) {
    DeviceWorld& w = world();
    Source* a = Add<Source>();
    // Only the source is tied to the extent here. The filter has to be reset because it lies below
    // the source, not because of a mask of its own.
    a->dependsMask = DeviceWorld::kAspectExtent;
    Filter1* b = Add<Filter1>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    MarkBuilt(a);
    MarkBuilt(b);
    // A negative index is clamped to 0. The results go even though the only extent there is
    // remains the active one.
    w.SetActiveExtent(-3);
    EXPECT_EQ(w.fields.activeExtent, 0);
    EXPECT_GE(a->resets, 1);
    EXPECT_GE(b->resets, 1);   // downstream of the extent-dependent device
    EXPECT_EQ(set(0).RecordCount(), 0u);
    EXPECT_EQ(a->notes.back(), 79);

    w.AddExtent(RenderExtent("Other", 0, 0, 4, 2, 100));
    // With two extents, 99 is clamped to the last index, 1.
    w.SetActiveExtent(99);
    EXPECT_EQ(w.fields.activeExtent, 1);
    EXPECT_STREQ(w.GetActiveExtent().name, "Other");
    w.fields.activeExtent = 7;   // out of range, as a record may leave it
    // Reading treats a bad index differently from setting it: 7 falls back to the first extent
    // instead of the last, and no index outside the list is used.
    EXPECT_STREQ(w.GetActiveExtent().name, "Main Extents");
}

TEST_F(WorldGraph, RemoveExtentKeepsTheListNonEmpty) {
    struct Case {
        // The active index is not shifted down when an earlier extent goes. In the first row the
        // extent at index 2 would move to 1, yet the selection becomes 0.
        int count, active, remove;
        bool result;
        int activeAfter, countAfter;
    };
    const Case cases[] = {
        {3, 2, 0, true, 0, 2},    // removing an extent before the active one falls back to 0
        {4, 1, 3, true, 1, 3},    // removing one after it keeps it
        {3, 1, 1, true, 0, 2},    // removing the active one selects 0
        {2, 0, 2, false, 0, 2},   // past the end
        {2, 0, -1, false, 0, 2},  // negative, taken unsigned
        {1, 0, 0, false, 0, 1},   // the last extent stays
    };
    for (const Case& c : cases) {
        // A new world already holds one extent, so a count of 3 needs two additions and a count of
        // 1 needs none.
        DeviceWorld w;
        while (w.ExtentCount() < c.count) w.AddExtent(RenderExtent("E", 0, 0, 1, 1, 64));
        // Set directly so that the row's index is in place without going through SetActiveExtent.
        w.fields.activeExtent = c.active;
        EXPECT_EQ(w.RemoveExtent(c.remove), c.result) << c.count << " " << c.remove;
        EXPECT_EQ(w.fields.activeExtent, c.activeAfter) << c.count << " " << c.remove;
        EXPECT_EQ(w.ExtentCount(), c.countAfter);
    }
}

TEST_F(WorldGraph, ConnectionClosingACycleIsUndone) {
    Filter1* a = Add<Filter1>();
    Filter1* b = Add<Filter1>();
    Source* s = Add<Source>();
    ASSERT_TRUE(Link(s, 0, a, 0));
    ASSERT_TRUE(Link(a, 0, b, 0));
    // This link would both close the loop a, b, a and replace the source feeding a. Refusing it
    // must therefore restore the old link as well as leave no entry in b's fan-out.
    EXPECT_FALSE(Link(b, 0, a, 0));
    EXPECT_TRUE(b->outputs[0]->fanOut.empty());
    // The input keeps the link it had before the refused one.
    EXPECT_EQ(a->inputs[0]->GetConnectedPort(), s->outputs[0]);
    EXPECT_FALSE(world().HasFeedback());

    // The shortest possible cycle, on an input that had no link, so the state to return to is an
    // empty input.
    Filter1* self = Add<Filter1>();
    EXPECT_FALSE(Link(self, 0, self, 0));
    EXPECT_EQ(self->inputs[0]->GetConnectedPort(), nullptr);
}

// Each case links `from` into `to` in a world it builds; a link closing a cycle is refused and
// the input keeps what it had, any other is made.
TEST_F(WorldGraph, ConnectRefusesExactlyTheLinksThatCloseACycle) {
    struct Case {
        const char* what;
        bool refused;
        // Returns the output port first and the input port second. Both belong to devices in the
        // fixture's world, so they are valid only until the next Clear.
        std::function<std::pair<Port*, Port*>(WorldGraph&)> build;   // the link to try
    };
    // Builds one Source followed by n - 1 Filter1 devices joined through port 0, so c[0] is the
    // source and c[1] the first filter.
    auto chain = [](WorldGraph& f, int n) {
        std::vector<Device*> c{f.Add<Source>()};
        for (int i = 1; i < n; ++i) {
            c.push_back(f.Add<Filter1>());
            EXPECT_TRUE(f.Link(c[size_t(i) - 1], 0, c.back(), 0));
        }
        return c;
    };
    const Case cases[] = {
        {"back along a chain of 300 to its second device", true,
         [&](WorldGraph& f) {
             // The input of c[1] is already fed by c[0], so the refusal must also bring that link
             // back. The loop would run through 299 devices, which makes the check follow a long
             // path.
             auto c = chain(f, 300);
             return std::pair<Port*, Port*>{c.back()->outputs[0], c[1]->inputs[0]};
         }},
        {"into a parameter port of a device upstream", true,
         [&](WorldGraph& f) {
             auto c = chain(f, 4);
             auto* p = f.Add<Shaped<1, 1, 1>>();
             // Makes c[1] feed p through a parameter port, so the link from p back to c[1] is a
             // cycle only if parameter links count as dependencies like ordinary inputs.
             EXPECT_TRUE(f.world().Connect(c[1]->outputs[0], p->parameterPorts[0], false));
             return std::pair<Port*, Port*>{p->outputs[0], c[1]->inputs[0]};
         }},
        {"back through a macro-like device", true,
         [&](WorldGraph& f) {
             auto c = chain(f, 3);
             auto* m = f.Add<FakeContainer>();
             // The loop would be c[1], c[2], m and back to c[1]; the container has to count as
             // passing its input on to its output.
             EXPECT_TRUE(f.Link(c[2], 0, m, 0));
             return std::pair<Port*, Port*>{m->outputs[0], c[1]->inputs[0]};
         }},
        {"a diamond's second branch", false,
         [&](WorldGraph& f) {
             auto c = chain(f, 3);
             auto* b = f.Add<Filter1>();
             auto* m = f.Add<Merge2>();
             // Two paths leave c[0] and meet in m, one through c[1] and c[2], the other through b.
             // Meeting again is not a cycle, so a check that merely finds a shared ancestor would
             // be wrong.
             EXPECT_TRUE(f.Link(c[0], 0, b, 0));
             EXPECT_TRUE(f.Link(c[2], 0, m, 0));
             return std::pair<Port*, Port*>{b->outputs[0], m->inputs[1]};
         }},
        {"from the end of a chain into a device beside it", false,
         [&](WorldGraph& f) {
             // The source end has a long chain above it, but the spare device leads nowhere, so
             // the length alone must not cause a refusal.
             auto c = chain(f, 300);
             auto* spare = f.Add<Filter1>();
             return std::pair<Port*, Port*>{c.back()->outputs[0], spare->inputs[0]};
         }},
        {"forward along a chain, skipping devices", false,
         [&](WorldGraph& f) {
             auto c = chain(f, 50);
             // The input of c[40] is already fed by c[39]; the accepted link replaces that one,
             // and the loop below expects to find c[3]'s output there.
             return std::pair<Port*, Port*>{c[3]->outputs[0], c[40]->inputs[0]};
         }},
    };
    for (const Case& c : cases) {
        // Each case needs an empty world, or devices from the previous one would take part in the
        // HasFeedback check.
        world().Clear();
        auto [from, to] = c.build(*this);
        // Read after the build and before the attempt. It is null for the spare device and an
        // existing link for the chain cases.
        Port* before = to->GetConnectedPort();
        EXPECT_EQ(world().Connect(from, to, true), !c.refused) << c.what;
        EXPECT_EQ(to->GetConnectedPort(), c.refused ? before : from) << c.what;
        EXPECT_FALSE(world().HasFeedback()) << c.what;
    }
}

// A macro's inner world refuses a cycle among its own devices; the outer world does not see them.
TEST_F(WorldGraph, InnerWorldRefusesItsOwnCycles) {
    auto* m = Add<FakeContainer>();
    DeviceWorld& inner = m->inner;
    auto* a = new Filter1();
    auto* b = new Filter1();
    inner.AddDevice(a);
    inner.AddDevice(b);
    ASSERT_TRUE(inner.Connect(a->outputs[0], b->inputs[0], false));
    EXPECT_FALSE(inner.Connect(b->outputs[0], a->inputs[0], false));
    EXPECT_EQ(a->inputs[0]->GetConnectedPort(), nullptr);
    // LeadsTo answers only for devices in the world it is called on, so the outer world says no
    // although the two are linked in the inner one.
    EXPECT_FALSE(world().LeadsTo(a, b));   // not devices of the outer world
    EXPECT_TRUE(inner.LeadsTo(a, b));
    EXPECT_FALSE(inner.LeadsTo(b, a));
}

TEST_F(WorldGraph, ConnectFalsifiesTheConsumerWhenAsked) {
    Source* a = Add<Source>();
    Filter1* b = Add<Filter1>();
    MarkBuilt(b);
    // With true as the last argument the consumer's results are falsified along with the new link,
    // and the device is told exactly once.
    ASSERT_TRUE(world().Connect(a->outputs[0], b->inputs[0], true));
    EXPECT_EQ(set(0).doGetDevice(b).GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(b->resets, 1);
}

TEST_F(WorldGraph, DetachRewiresThroughTheDeviceWithItsRoutes) {
    DeviceWorld& w = world();
    Filter1* a = Add<Filter1>();
    Filter1* d = Add<Filter1>();
    Sink* b = Add<Sink>();
    Sink* c = Add<Sink>();
    // The graph is a into d, and d into both b and c, so d sits between one source and two
    // consumers.
    ASSERT_TRUE(Link(a, 0, d, 0));
    ASSERT_TRUE(Link(d, 0, b, 0));
    ASSERT_TRUE(Link(d, 0, c, 0));
    // A wire back into a's own input, made by the ports themselves (the world refuses it):
    // after the detach it would close a loop and is left out.
    ASSERT_TRUE(d->outputs[0]->Connect(a->inputs[0]));

    int32_t p0 = w.AddRoutePoint({1, 1});
    int32_t p1 = w.AddRoutePoint({2, 2});
    int32_t p2 = w.AddRoutePoint({3, 3});
    // Each of the three wires gets one bend: p0 on the way into d, p1 and p2 on the two ways out.
    // The joined routes can then be told apart by their points.
    w.InsertRoutePoint(a->outputs[0], d->inputs[0], p0, -1);
    w.InsertRoutePoint(b->inputs[0], d->outputs[0], p1, -1);   // either order of ports
    w.InsertRoutePoint(d->outputs[0], c->inputs[0], p2, -1);
    MarkBuilt(b);

    // Each consumer of d is now fed by what fed d's input 0. Its route is the points into d
    // followed by the points out of d, in that order.
    ASSERT_TRUE(w.DetachDevice(d));

    EXPECT_EQ(b->inputs[0]->GetConnectedPort(), a->outputs[0]);
    EXPECT_EQ(c->inputs[0]->GetConnectedPort(), a->outputs[0]);
    EXPECT_EQ(a->inputs[0]->GetConnectedPort(), nullptr);
    EXPECT_EQ(d->CountConnectedInputs() + d->CountConnectedOutputs(), 0);
    EXPECT_EQ(a->outputs[0]->fanOut.size(), 2u);

    WireRoute* rb = w.FindRoute(a->outputs[0], b->inputs[0]);
    // The ports are passed input first here and output first in the call above; FindRoute accepts
    // both orders.
    WireRoute* rc = w.FindRoute(c->inputs[0], a->outputs[0]);
    ASSERT_NE(rb, nullptr);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rb->points, (std::vector<int32_t>{p0, p1}));
    EXPECT_EQ(rc->points, (std::vector<int32_t>{p0, p2}));
    EXPECT_EQ(w.FindRoute(a->outputs[0], d->inputs[0]), nullptr);
    EXPECT_EQ(w.FindRoute(d->outputs[0], a->inputs[0]), nullptr);
    // p0 now lies on two routes and still reads 1, so inUse is a mark and not a count of the
    // routes using the point.
    for (int32_t p : {p0, p1, p2}) EXPECT_EQ(w.routePoints[static_cast<size_t>(p)].inUse, 1);
    EXPECT_EQ(set(0).doGetDevice(b).GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(w.IndexOf(d), 1);   // the caller decides what happens to it
}

TEST_F(WorldGraph, DetachEdgeCases) {
    EXPECT_FALSE(world().DetachDevice(nullptr));
    Source* s = Add<Source>();
    Sink* k = Add<Sink>();
    Filter1* lone = Add<Filter1>();
    ASSERT_TRUE(Link(s, 0, k, 0));
    EXPECT_TRUE(world().DetachDevice(k));   // no outputs: simply cut loose
    EXPECT_TRUE(s->outputs[0]->fanOut.empty());
    Sink* k2 = Add<Sink>();
    // There is no upstream port to hand over, so the consumer ends up without a link, and the call
    // still reports success.
    ASSERT_TRUE(Link(lone, 0, k2, 0));
    EXPECT_TRUE(world().DetachDevice(lone));   // nothing feeds input 0
    EXPECT_EQ(k2->inputs[0]->GetConnectedPort(), nullptr);
}

TEST_F(WorldGraph, CopyKeepsIdsLinksAndRoutes) {
    DeviceWorld& w = world();
    Source* a = Add<Source>({10, 10});
    Merge2* b = Add<Merge2>({100, 10});
    // Links to input 1 and leaves input 0 empty, so a copy that lost the port index would show up
    // in the checks below.
    ASSERT_TRUE(Link(a, 0, b, 1));
    int32_t unused = w.AddRoutePoint({0, 0});
    w.ReleaseRoutePoint(unused, false);
    int32_t p = w.AddRoutePoint({50, 20});
    EXPECT_EQ(p, unused);   // free entries are reused
    w.InsertRoutePoint(a->outputs[0], b->inputs[1], p, -1);
    w.SetName("Source World");
    w.fields.settings.elevationRange = 2.0f;
    w.AddExtent(RenderExtent("Two", 1, 1, 2, 2, 128));
    w.fields.activeExtent = 1;
    w.rootFlag = true;
    w.fields.author = "someone";
    w.fields.groups.push_back(DeviceGroup{0, 0, 5, 5, "g", "d", 0x112233, 90, true});

    DeviceWorld copy;
    copy.CopyFrom(w);
    ASSERT_EQ(copy.Devices().size(), 2u);
    Device* ca = copy.Devices()[0];
    Device* cb = copy.Devices()[1];
    EXPECT_NE(ca, a);
    EXPECT_EQ(ca->GetId(), a->GetId());
    EXPECT_EQ(cb->GetId(), b->GetId());
    EXPECT_EQ(ca->GetWorld(), &copy);
    EXPECT_EQ(cb->GetPosition(), b->GetPosition());
    // The link must join the two copies to each other; a copied pointer would still lead to the
    // source world's device.
    EXPECT_EQ(cb->inputs[1]->GetConnectedPort(), ca->outputs[0]);
    EXPECT_EQ(cb->inputs[0]->GetConnectedPort(), nullptr);
    WireRoute* r = copy.FindRoute(ca->outputs[0], cb->inputs[1]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->points, std::vector<int32_t>{p});
    // Routes name their points by index into this list, so the copy needs the same layout for p to
    // mean the same point.
    EXPECT_EQ(copy.routePoints.size(), w.routePoints.size());
    EXPECT_FALSE(copy.rootFlag);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy.GetResultSet(i), nullptr);
    // The active index is not carried over, although both extents are: the source world had 1
    // selected and the copy starts at 0.
    EXPECT_EQ(copy.fields.activeExtent, 0);
    EXPECT_EQ(copy.ExtentCount(), 2);
    EXPECT_STREQ(copy.GetName(), "Source World");
    EXPECT_EQ(copy.worldId, w.worldId);
    EXPECT_EQ(copy.fields.author, "someone");
    EXPECT_FLOAT_EQ(copy.fields.settings.elevationRange, 2.0f);
    ASSERT_EQ(copy.fields.groups.size(), 1u);
    EXPECT_EQ(copy.fields.groups[0].opacity, 90);
}

TEST_F(WorldGraph, CloneDevicesDropsLinksLeavingTheList) {
    Source* a = Add<Source>();
    Filter1* b = Add<Filter1>();
    Sink* c = Add<Sink>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    ASSERT_TRUE(Link(b, 0, c, 0));
    std::vector<Device*> clones;
    // Device a is left out of the list, so b's clone loses its input, while the link from b to c
    // is rebuilt between the clones.
    DeviceWorld::CloneDevices({b, c}, clones);
    ASSERT_EQ(clones.size(), 2u);
    EXPECT_EQ(clones[0]->inputs[0]->GetConnectedPort(), nullptr);
    EXPECT_EQ(clones[1]->inputs[0]->GetConnectedPort(), clones[0]->outputs[0]);
    EXPECT_EQ(clones[0]->GetId(), b->GetId());
    // These clones were not added to a world's list, so the test has to dispose of them. Links are
    // cut first because the second clone is still fed by the first.
    for (Device* d : clones) {
        d->DisconnectAll();
        d->SetWorld(nullptr);
        d->DeleteSelf();
    }
}

TEST_F(WorldGraph, InsertAsFourth) {
    DeviceWorld& w = world();
    std::vector<Device*> five;
    for (int i = 0; i < 5; ++i) five.push_back(Add<Source>());
    Filter1* d = new Filter1;
    EXPECT_EQ(w.InsertAsFourth(d, {7, 8}), 3);
    ASSERT_EQ(w.Devices().size(), 6u);
    EXPECT_EQ(w.Devices()[3], d);
    // The device that stood at index 3 moves to the end instead of shifting by one place, so it is
    // found at index 5 and not 4.
    EXPECT_EQ(w.Devices()[5], five[3]);
    EXPECT_EQ(d->GetWorld(), &w);
    EXPECT_NE(d->GetId(), 0);
    EXPECT_EQ(d->GetPosition(), (IntPoint{7, 8}));
    EXPECT_EQ(d->added, std::vector<bool>{false});
    EXPECT_EQ(w.InsertAsFourth(nullptr, {}), -1);

    // With fewer than three devices there is no fourth place, and in an empty world the device
    // lands at index 0.
    DeviceWorld small;
    Filter1* e = new Filter1;
    EXPECT_EQ(small.InsertAsFourth(e, {}), 0);
}

TEST_F(WorldGraph, HitTestsUseBoxesWithEdges) {
    // 64 x 24 boxes: the first spans (-32, -12)-(32, 12).
    Source* first = Add<Source>({0, 0});
    // This box spans x from -12 to 52, so the two overlap between -12 and 32, and the point (10,
    // 0) lies in both.
    Source* second = Add<Source>({20, 0});
    EXPECT_EQ(world().DeviceAt({10, 0}), second);   // overlapping: the later device
    EXPECT_EQ(world().DeviceAt({-32, -12}), first);  // edges belong to the box
    EXPECT_EQ(world().DeviceAt({-33, 0}), nullptr);
    // Taken as x, y, width and height, the rectangle runs from (-20, 12) to (20, 22) and shares
    // only the line y = 12 with the boxes.
    auto in = world().DevicesInRect({-20, 12, 40, 10});
    EXPECT_EQ(in, (std::vector<Device*>{first, second}));   // touching the bottom edge
    EXPECT_TRUE(world().DevicesInRect({60, 0, 5, 5}).empty());
}

TEST_F(WorldGraph, OutputDevicesAndIdSearchThroughInnerWorlds) {
    Source* a = Add<Source>();
    Sink* out = Add<Sink>();
    out->category = DC_OUTPUT;
    FakeContainer* macro = Add<FakeContainer>();
    Filter1* inside = new Filter1;
    macro->inner.AddDevice(inside);
    Sink* after = Add<Sink>();
    // The other sink is not listed, so the category decides this and not the lack of outputs.
    EXPECT_EQ(world().GetOutputDevices(), std::vector<Device*>{out});
    EXPECT_EQ(world().FindDeviceById(inside->GetId()), inside);
    // This device comes after the container in the list, so the search has to go on in the outer
    // world once the inner one has given no match.
    EXPECT_EQ(world().FindDeviceById(after->GetId()), after);
    EXPECT_EQ(world().FindDeviceById(a->GetId()), a);
    EXPECT_EQ(world().FindDeviceById(-5), nullptr);
    // The root flag is that of the outermost world.
    world().SetRootFlag(true);
    EXPECT_TRUE(macro->inner.GetRootFlag());
    EXPECT_EQ(macro->inner.GetOuterWorld(), &world());
}

TEST_F(WorldGraph, DisconnectFalsifiesWhatLosesItsInput) {
    Source* a = Add<Source>();
    Filter1* b = Add<Filter1>();
    Filter1* c = Add<Filter1>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    ASSERT_TRUE(Link(a, 0, c, 0));
    MarkBuilt(a);
    MarkBuilt(b);
    MarkBuilt(c);
    EXPECT_FALSE(world().Disconnect(nullptr, nullptr));
    // Cutting every link of an output: each consumer is no longer built, the source still is.
    EXPECT_TRUE(world().Disconnect(a->outputs[0], nullptr));
    EXPECT_TRUE(a->outputs[0]->fanOut.empty());
    EXPECT_EQ(set(0).doGetDevice(a).GetState(), RESULT_BUILT);
    EXPECT_EQ(set(0).doGetDevice(b).GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(set(0).doGetDevice(c).GetState(), RESULT_NOT_BUILT);

    ASSERT_TRUE(Link(a, 0, b, 0));
    // Marked after linking, so the state checked below can only have been changed by
    // DisconnectPort.
    MarkBuilt(b);
    // The earlier cut removed c's only link, and a port with nothing to cut reports false.
    EXPECT_FALSE(world().DisconnectPort(c, 0, PK_INPUT));   // not linked
    EXPECT_FALSE(world().DisconnectPort(nullptr, 0, PK_INPUT));
    EXPECT_TRUE(world().DisconnectPort(b, 0, PK_INPUT));
    EXPECT_EQ(set(0).doGetDevice(b).GetState(), RESULT_NOT_BUILT);
    // Falsifying runs downstream only: the source keeps its results when a consumer is cut off.
    EXPECT_EQ(set(0).doGetDevice(a).GetState(), RESULT_BUILT);
}

TEST_F(WorldGraph, CutExternalLinksRecordsAndCutsWiresLeavingTheSet) {
    DeviceWorld& w = world();
    Source* a = Add<Source>();
    Shaped<1, 1, 1>* b = Add<Shaped<1, 1, 1>>();
    Sink* c = Add<Sink>();
    Source* s = Add<Source>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    ASSERT_TRUE(Link(b, 0, c, 0));
    ASSERT_TRUE(w.Connect(s->outputs[0], b->parameterPorts[0], false));
    int32_t p = w.AddRoutePoint({0, 0});
    w.InsertRoutePoint(a->outputs[0], b->inputs[0], p, -1);

    // The set holds b alone, so all three wires leave it: one into its input, one into its
    // parameter port and one from its output.
    std::vector<ExternalLink> links = w.CutExternalLinks({b});
    ASSERT_EQ(links.size(), 3u);
    // Inputs, then parameter ports, then outputs.
    EXPECT_EQ(links[0].direction, 0);
    // Direction 0 is a wire entering the set, with the outside device upstream. Direction 1 is one
    // leaving it, with the outside device downstream.
    EXPECT_EQ(links[0].upstream, a);
    EXPECT_EQ(links[0].downstream, b);
    EXPECT_EQ(links[0].downstreamKind, PK_INPUT);
    EXPECT_EQ(links[0].typeMask, 4);
    EXPECT_EQ(links[1].upstream, s);
    EXPECT_EQ(links[1].downstreamKind, PK_PARAMETER);
    EXPECT_EQ(links[1].typeMask, 3);
    EXPECT_EQ(links[2].direction, 1);
    EXPECT_EQ(links[2].upstream, b);
    EXPECT_EQ(links[2].downstream, c);
    EXPECT_EQ(links[2].upstreamIndex, 0);
    EXPECT_EQ(links[2].downstreamKind, PK_INPUT);
    EXPECT_EQ(b->CountConnectedInputs() + b->CountConnectedOutputs() + b->CountConnectedParameterPorts(), 0);
    EXPECT_EQ(w.FindRoute(a->outputs[0], b->inputs[0]), nullptr);
    // No other route used the point, so cutting the wire frees it together with the route.
    EXPECT_EQ(w.routePoints[static_cast<size_t>(p)].inUse, 0);
}

TEST_F(WorldGraph, MemoryPerPacketFollowsTheActiveArea) {
    DeviceWorld& w = world();   // 512 x 512: a = 256
    // For 4, 8, 128 and 256 the results are 4, 12, 16 and 36 times that 256. The value 12 has the
    // bits of both 4 and 8 set and gives the figure for 4, not the sum.
    EXPECT_EQ(w.MemoryPerPacket(4), 1024u);
    EXPECT_EQ(w.MemoryPerPacket(8), 3072u);
    EXPECT_EQ(w.MemoryPerPacket(128), 4096u);
    EXPECT_EQ(w.MemoryPerPacket(256), 9216u);
    EXPECT_EQ(w.MemoryPerPacket(12), 1024u);
    WorldArea area = w.GetActiveArea();
    EXPECT_EQ(area.width, 512);
    EXPECT_FLOAT_EQ(area.elevationRange, 1.0f);
}

TEST_F(WorldGraph, RandomizeSeedsByPositionAndDropsResults) {
    Source* a = Add<Source>();
    Source* b = Add<Source>();
    MarkBuilt(a);
    world().Randomize();
    ASSERT_GE(a->seed, 0);
    // The second device gets twice the first one's seed modulo 65536: if the first got 40000, the
    // second gets 80000 - 65536 = 14464.
    EXPECT_EQ(b->seed, (2 * a->seed) % 65536);
    EXPECT_EQ(set(0).RecordCount(), 0u);
    EXPECT_EQ(a->resets, 0);   // dropped, not falsified
}

TEST_F(WorldGraph, DeviceHooksReachTheWorld) {
    Source* a = Add<Source>();
    Filter1* b = Add<Filter1>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    // The reference is read again after Changed, so falsifying has to alter this record in place
    // and not remove it.
    DeviceBuildResult& ra = set(0).doGetDevice(a);
    ra.SetOutput(0, SomePacket());
    ra.SetState(RESULT_BUILT);
    // Marks b in the second set and not the first, to show that a change reaches sets other than
    // the one holding a's results.
    MarkBuilt(b, 1);
    a->Changed();   // falsifies a and everything downstream in every set
    EXPECT_EQ(ra.GetState(), RESULT_NOT_BUILT);
    // Falsifying also lets go of the packet; a state change alone would leave the old heightfield
    // within reach.
    EXPECT_FALSE(ra.GetPacket(RESULT_SLOT_OUTPUT, 0));
    EXPECT_EQ(set(1).doGetDevice(b).GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(a->resets, 1);
    EXPECT_EQ(b->resets, 1);
    // A port added to a device sizes its records in every set.
    b->AddPort(PK_INPUT, 4, -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set(i).doGetDevice(b).InputCount(), 2);
    EXPECT_FALSE(world().IsBuilt(b, 0));
    MarkBuilt(b, 2);
    EXPECT_TRUE(world().IsBuilt(b, 2));
    // There are only three sets, and an index beyond them counts as not built.
    EXPECT_FALSE(world().IsBuilt(b, 5));
}

// A source whose record is its parameters, as real devices write theirs.
struct RecordedSource : worldtest::Shaped<0, 1, 1> {
    // Writes the parameters alone, so changing "P0" is enough to make the record differ from the
    // one before.
    bool Save(Tellurix::BinaryWriter& out) override { return parameters.Save(out); }
};

// While an edit of a device is open, its change reports unbuild only when its record changed
// since the edit opened or the last report; outside an edit every report unbuilds.
TEST_F(WorldGraph, ChangeReportsDuringAnEditCountOnlyWhenTheRecordChanged) {
    RecordedSource* a = Add<RecordedSource>();
    Filter1* b = Add<Filter1>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    auto built = [&] { return world().IsBuilt(a, 0) && world().IsBuilt(b, 0); };
    auto build = [&] {
        MarkBuilt(a);
        MarkBuilt(b);
    };
    build();
    {
        Tellurix::DeviceEditScope edit(a);
        a->Changed();   // OK with nothing changed
        EXPECT_TRUE(built());
        a->GetFloatParameter("P0") = 0.25f;
        a->Changed();
        EXPECT_FALSE(built());
        build();
        // The comparison is with the record at the last report, when "P0" was already 0.25, and
        // not with the one at the opening of the edit.
        a->Changed();   // the same record again: nothing new
        EXPECT_TRUE(built());
        a->GetFloatParameter("P0") = 0.5f;   // put back: a change since the last report
        a->Changed();
        EXPECT_FALSE(built());
        build();
        // Another device's reports are not held by this edit.
        b->Changed();
        EXPECT_FALSE(world().IsBuilt(b, 0));
        EXPECT_TRUE(world().IsBuilt(a, 0));
    }
    build();
    // Nothing has changed here either, but the scope has ended, so the report is taken at its
    // word.
    a->Changed();
    EXPECT_FALSE(built());
    // A device whose record cannot be written reports every change.
    build();
    {
        // Without a record there is nothing to compare, so a report inside the edit has to count
        // as a change; ignoring it could leave outdated results marked as built.
        Tellurix::DeviceEditScope edit(b);
        b->Changed();
        EXPECT_FALSE(world().IsBuilt(b, 0));
    }
}

TEST_F(WorldGraph, RouteEditing) {
    DeviceWorld& w = world();
    Source* a = Add<Source>();
    Sink* b = Add<Sink>();
    Sink* c = Add<Sink>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    ASSERT_TRUE(Link(a, 0, c, 0));
    int32_t shared = w.AddRoutePoint({1, 1});
    int32_t own = w.AddRoutePoint({2, 2});
    w.InsertRoutePoint(a->outputs[0], b->inputs[0], shared, -1);
    // Position 0 inserts before the existing point, while -1 appends, which gives the order own,
    // shared.
    w.InsertRoutePoint(a->outputs[0], b->inputs[0], own, 0);
    w.InsertRoutePoint(a->outputs[0], c->inputs[0], shared, -1);
    EXPECT_EQ(w.FindRoute(b->inputs[0], a->outputs[0])->points, (std::vector<int32_t>{own, shared}));
    EXPECT_EQ(w.FindRoute(nullptr, a->outputs[0]), nullptr);

    // A point shared by two routes survives the removal of one of them.
    EXPECT_TRUE(w.RemoveRoute(a->outputs[0], b->inputs[0]));
    // The route has already gone, so a second removal finds nothing and returns false.
    EXPECT_FALSE(w.RemoveRoute(a->outputs[0], b->inputs[0]));
    EXPECT_EQ(w.routePoints[static_cast<size_t>(shared)].inUse, 1);
    EXPECT_EQ(w.routePoints[static_cast<size_t>(own)].inUse, 0);

    // A span between two points, closing end kept.
    int32_t p1 = w.AddRoutePoint({3, 3});
    int32_t p2 = w.AddRoutePoint({4, 4});
    int32_t p3 = w.AddRoutePoint({5, 5});
    // The route already holds `shared`, so after these three calls its points are shared, p1, p2,
    // p3. The later inserts extend this same route, which is why r can be used afterwards.
    WireRoute& r = w.InsertRoutePoint(a->outputs[0], c->inputs[0], p1, -1);
    w.InsertRoutePoint(a->outputs[0], c->inputs[0], p2, -1);
    w.InsertRoutePoint(a->outputs[0], c->inputs[0], p3, -1);
    // The ends are given in reverse and sorted out by their place on the route. p1 and p2 go, and
    // the last argument keeps p3.
    EXPECT_TRUE(w.RemoveRouteSpan(r, p3, p1, true));   // p1 opens, p3 closes
    EXPECT_EQ(r.points, (std::vector<int32_t>{shared, p3}));
    EXPECT_EQ(w.routePoints[static_cast<size_t>(p1)].inUse, 0);
    EXPECT_EQ(w.routePoints[static_cast<size_t>(p3)].inUse, 1);
    // A span needs both ends on the route, and 99 is not a point of it.
    EXPECT_FALSE(w.RemoveRouteSpan(r, p3, 99, false));

    // Erasing a point everywhere frees a route left without points.
    w.ReleaseRoutePoint(p3, true);
    w.ReleaseRoutePoint(shared, true);
    EXPECT_EQ(w.FindRoute(a->outputs[0], c->inputs[0]), nullptr);
    w.ReleaseRoutePoint(-1, true);   // outside the list: nothing
    w.ReleaseRoutePoint(1000, false);

    int32_t q1 = w.AddRoutePoint({0, 0});
    int32_t q2 = w.AddRoutePoint({0, 1});
    WireRoute& r2 = w.InsertRoutePoint(a->outputs[0], b->inputs[0], q1, -1);
    // Puts q2 where q1 stood and frees q1, as no route holds it any more. The repeat below fails
    // because q1 is no longer in the list.
    EXPECT_TRUE(w.ReplaceRoutePoint(r2.points, q1, q2));
    EXPECT_EQ(w.routePoints[static_cast<size_t>(q1)].inUse, 0);
    EXPECT_FALSE(w.ReplaceRoutePoint(r2.points, q1, q2));
    // Leaves a mark on a point that no route uses. PruneRoutePoints has to work out from the
    // routes what is really in use, clearing q1 and keeping q2.
    w.routePoints[static_cast<size_t>(q1)].inUse = 1;
    w.PruneRoutePoints();
    EXPECT_EQ(w.routePoints[static_cast<size_t>(q1)].inUse, 0);
    EXPECT_EQ(w.routePoints[static_cast<size_t>(q2)].inUse, 1);
}

TEST_F(WorldGraph, GroupsAndPaths) {
    DeviceWorld& w = world();
    // The corners are given larger first, and Normalize swaps them: x0 becomes -10 and x1 becomes
    // 10.7.
    DeviceGroup g{10.7f, 10.2f, -10.0f, -10.0f, "g", "", 0, 128, false};
    g.Normalize();
    EXPECT_EQ(g.x0, -10.0f);
    EXPECT_EQ(g.x1, 10.7f);
    w.fields.groups.push_back(g);
    Source* near = Add<Source>({40, 0});    // box from 8 to 72 meets the group up to 10
    Source* far = Add<Source>({200, 0});
    EXPECT_EQ(w.FindGroupForDevice(near), 0);
    EXPECT_EQ(w.FindGroupForDevice(far), -1);
    // A point on the left edge still belongs to the group, whereas x = 11 lies just past 10.7.
    EXPECT_EQ(w.FindGroupAt({-10, 10}), 0);
    EXPECT_EQ(w.FindGroupAt({11, 0}), -1);

    w.fields.pathFolder = "/projects/island/";
    EXPECT_EQ(w.MakeAbsolutePath("maps/h.ter"), "/projects/island/maps/h.ter");
    EXPECT_EQ(w.MakeAbsolutePath("maps\\h.ter"), "/projects/island/maps/h.ter");
    EXPECT_EQ(w.MakeAbsolutePath("/abs/h.ter"), "/abs/h.ter");
    EXPECT_EQ(w.MakeRelativePath("/projects/island/maps/h.ter"), "maps/h.ter");
    // A path outside the folder cannot be shortened and comes back unchanged.
    EXPECT_EQ(w.MakeRelativePath("/elsewhere/h.ter"), "/elsewhere/h.ter");
}

// Random graphs of two-input devices (each input fed by an earlier device or by none) and
// random sets of devices in them: marking the set, or detaching it, marks exactly what lay
// below any device of the set before, each device told once.
TEST_F(WorldGraph, MarkingOrDetachingManyDevicesMarksWhatLayBelowAnyOfThemOnce) {
    // Fixed seeds make each graph repeatable, and the trace names the seed of a failing one. The
    // generator runs on between the two passes, so marking and detaching are tried on different
    // graphs.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto chance = [&](int percent) { return int(random() % 100) < percent; };
        for (int detach = 0; detach < 2; ++detach) {
            world().Clear();
            std::vector<Merge2*> all;
            for (int i = 0; i < 30; ++i) {
                Merge2* d = Add<Merge2>();
                // The first device has no earlier one to link to; without the i > 0 test the
                // modulo below would divide by zero.
                for (int k = 0; k < 2 && i > 0; ++k)
                    if (chance(70)) {
                        // The new device joins `all` only after its links are made, so sources are
                        // earlier devices and no link can close a cycle.
                        ASSERT_TRUE(Link(all[random() % all.size()], 0, d, k));
                    }
                all.push_back(d);
            }
            std::vector<Device*> chosen;
            for (Merge2* d : all)
                if (chance(15)) chosen.push_back(d);
            // Collected before the operation, because detaching rewires the graph and would change
            // the answer. As a set it holds a device once even when it lies below several chosen
            // ones.
            std::set<Device*> below;
            for (Device* d : chosen)
                for (Device* b : Tellurix::GraphOps::Downstream(d)) below.insert(b);
            for (Merge2* d : all) {
                MarkBuilt(d);
                // Building the graph may already have reset devices, so the counter starts again
                // from zero for the operation under test.
                d->resets = 0;
            }
            if (detach) world().DetachDevices(chosen);
            else world().Falsify(chosen);
            for (Merge2* d : all) {
                const bool marked = below.count(d) != 0;
                EXPECT_EQ(set(0).doGetDevice(d).GetState() == RESULT_BUILT, !marked) << world().IndexOf(d);
                EXPECT_EQ(d->resets, marked ? 1 : 0) << world().IndexOf(d);
            }
            if (detach) {
                for (Device* d : chosen) EXPECT_EQ(d->CountConnectedInputs() + d->CountConnectedOutputs(), 0);
            }
        }
    }
}

// A device whose output is a bitmap when either input is fed one, as a Chooser's is.
class TypeFollower : public GraphDevice {
public:
    TypeFollower() : GraphDevice("GTYP", &Create, 2, 1, 0) { outputs[0]->acceptedTypes = PACKET_HEIGHTFIELD; }
    static Device* Create() { return new TypeFollower(); }
    void OnPortLinkChanged(int, int kind, bool connected) override {
        // Ignoring disconnections keeps them out of `heard`, so the test can cut a link without
        // disturbing its counts.
        if (!connected || kind != PK_INPUT) return;
        ++heard;
        // The type is worked out afresh from both inputs and not only from the one reported, since
        // the other may still be fed a bitmap.
        bool bitmap = false;
        for (Port* in : inputs)
            if (const Port* source = in->GetConnectedPort()) bitmap = bitmap || source->acceptedTypes == PACKET_BITMAP;
        // Handing on the new type is what notifies the devices below. When the type is the same as
        // before, the spread has to stop here.
        SetOutputType(0, bitmap ? PACKET_BITMAP : PACKET_HEIGHTFIELD);
    }
    int heard = 0;
};

// In a ladder of 40 such devices, each fed at both inputs by the one before, a type change at
// the top reaches each device once along each of its two links, never along every path; a
// type that stays tells nothing below.
TEST_F(WorldGraph, AnOutputTypeTravelsEachLinkOnceAndOnlyWhenItChanges) {
    Source* bitmap = Add<Source>();
    bitmap->outputs[0]->acceptedTypes = PACKET_BITMAP;
    Source* heightfield = Add<Source>();
    heightfield->outputs[0]->acceptedTypes = PACKET_HEIGHTFIELD;
    std::vector<TypeFollower*> ladder;
    // With two links between neighbours there are 2 to the power 39 paths from the first device to
    // the last, so spreading along every path would never finish in practice.
    for (int i = 0; i < 40; ++i) {
        auto* d = Add<TypeFollower>();
        if (!ladder.empty()) {
            ASSERT_TRUE(Link(ladder.back(), 0, d, 0));
            ASSERT_TRUE(Link(ladder.back(), 0, d, 1));
        }
        ladder.push_back(d);
    }
    // Returns the counts and sets them back to zero, so each call covers only what happened since
    // the one before.
    auto heard = [&] {
        std::vector<int> counts;
        for (TypeFollower* d : ladder) {
            counts.push_back(d->heard);
            d->heard = 0;
        }
        return counts;
    };
    // Throws away the notices caused by building the ladder itself.
    heard();
    struct Case {
        Source* source;
        int32_t type;
        int belowTheFirst;   // what each Chooser below the first hears
    };
    // The first two rows change the type, so devices below the first hear it once per link. Both
    // inputs read the same port, so the first notice already settles the new type and the second
    // passes nothing on. The last row links the same source again and changes nothing.
    for (const Case& c : {Case{bitmap, PACKET_BITMAP, 2}, Case{heightfield, PACKET_HEIGHTFIELD, 2},
                          Case{heightfield, PACKET_HEIGHTFIELD, 0}}) {
        if (c.belowTheFirst == 0) {
            // The input still holds this link from the row before, so it is cut first to make the
            // next one a new connection.
            ASSERT_TRUE(world().Disconnect(ladder[0]->inputs[0], nullptr));
        }
        ASSERT_TRUE(Link(c.source, 0, ladder[0], 0));
        std::vector<int> want(ladder.size(), c.belowTheFirst);
        // The first device has only the one new link, so it hears once in each row, even when its
        // type stays as it was.
        want[0] = 1;
        EXPECT_EQ(heard(), want);
        for (TypeFollower* d : ladder) EXPECT_EQ(d->outputs[0]->acceptedTypes, c.type);
    }
}

} // namespace
