/*
 * Checks in what order the devices of a linked world are queued for building and how walks along
 * their links behave. A test adds devices, links their ports, then collects them into a
 * BuildQueue, sends a visitor along the links or falsifies stored results. The shared fixture
 * turns a queue into a map of levels and checks its ordering, while a recording visitor keeps
 * devices in the order met, so whole sequences can be compared. A derived fixture nests a second
 * world in a container device to follow collection outwards. The last test runs a build and
 * compares its callbacks line by line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/tests/WorldTestDevices.h"
#include "core/world/DeviceWorldBuilder.h"

using namespace worldtest;
using Tellurix::DeviceSet;
namespace GraphOps = Tellurix::GraphOps;

namespace {

struct Traversal : worldtest::WorldFixture {
    // a feeds b and c, both feed d, d feeds e.
    bool LinkDiamond(Device* a, Device* b, Device* c, Device* d, Device* e) {
        // The links are made left to right and stop at the first failure. b takes input 0 of d and
        // c input 1, and the exact orders expected by the tests rest on this layout.
        return Link(a, 0, b, 0) && Link(a, 0, c, 0) && Link(b, 0, d, 0) && Link(c, 0, d, 1) && Link(d, 0, e, 0);
    }
    // Level and terminal flag of each device in a queue.
    static std::map<Device*, std::pair<int, bool>> Levels(const BuildQueue& q) {
        // Keyed by device, so a device queued twice would show up only once here; tests that care
        // about duplicates also compare the queue's size or its device list.
        std::map<Device*, std::pair<int, bool>> out;
        for (const BuildQueueEntry& e : q.GetEntries()) out[e.device] = {e.level, e.terminal};
        return out;
    }
    // The queue keeps its invariant: levels never decrease nor skip, feeders come first.
    static void ExpectOrdered(const BuildQueue& q) {
        auto entries = q.GetEntries();
        // Starting at 1 lets an empty or one-entry queue pass. Levels 0, 1, 1, 2 are accepted,
        // while 0, 2 fails the second check and 1, 0 the first. The level of the first entry is
        // not checked.
        for (size_t i = 1; i < entries.size(); ++i) {
            EXPECT_GE(entries[i].level, entries[i - 1].level);
            EXPECT_LE(entries[i].level, entries[i - 1].level + 1);
        }
        std::vector<Device*> seen;
        for (const BuildQueueEntry& e : entries) {
            for (Device* f : GraphOps::Feeders(e.device)) {
                // A feeder may rightly be absent, as when only part of a world is sorted or
                // collection leaves a container out, so only feeders that are in the queue must
                // come earlier.
                bool inQueue = false;
                for (const BuildQueueEntry& o : entries) inQueue = inQueue || o.device == f;
                if (inQueue) {
                    EXPECT_NE(std::find(seen.begin(), seen.end(), f), seen.end());
                }
            }
            // Added after the feeder check, so a device that feeds itself would be caught as out
            // of order.
            seen.push_back(e.device);
        }
    }
};

// Notes each device before answering, so the device it stops at is recorded too. With the default
// null stopAt it answers false for every real device, which lets a walk run to its end and also
// makes it usable as the receiver of a found path.
class Recorder : public GraphOps::GraphOpItr {
public:
    explicit Recorder(Device* stopAt = nullptr) : stopAt(stopAt) {}
    bool operator()(Device* d) override {
        seen.push_back(d);
        return d == stopAt;
    }
    Device* stopAt;
    std::vector<Device*> seen;
};

TEST_F(Traversal, DiamondLevelsAndTerminalFlags) {
    Source* a = Add<Source>();
    Filter1* b = Add<Filter1>();
    Filter1* c = Add<Filter1>();
    Merge2* d = Add<Merge2>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    ASSERT_TRUE(Link(a, 0, c, 0));
    ASSERT_TRUE(Link(b, 0, d, 0));
    ASSERT_TRUE(Link(c, 0, d, 1));
    BuildQueue q;
    ASSERT_TRUE(q.CollectWorld(world()));
    auto lv = Levels(q);
    EXPECT_EQ(lv[a], std::make_pair(0, false));
    EXPECT_EQ(lv[b], std::make_pair(1, false));
    EXPECT_EQ(lv[c], std::make_pair(1, false));
    EXPECT_EQ(lv[d], std::make_pair(2, true));   // it has an output, but nothing consumes it
    EXPECT_EQ(q.maxLevel, 2);
    // b and c share level 1, so the levels alone would allow either order; the list pins b before
    // c.
    EXPECT_EQ(q.GetDevices(), (std::vector<Device*>{a, b, c, d}));
    ExpectOrdered(q);
}

TEST_F(Traversal, FanOutAndSharedFeeder) {
    Source* a = Add<Source>();
    Sink* b = Add<Sink>();
    Sink* c = Add<Sink>();
    Merge2* twice = Add<Merge2>();   // both inputs from one device: in-count 2
    Sink* last = Add<Sink>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    ASSERT_TRUE(Link(a, 0, c, 0));
    // Both links must count when a is ordered: if only one of them lowered the in-count of 2, this
    // device would never become ready and `last` behind it would be lost as well.
    ASSERT_TRUE(Link(a, 0, twice, 0));
    ASSERT_TRUE(Link(a, 0, twice, 1));
    ASSERT_TRUE(Link(twice, 0, last, 0));
    BuildQueue q;
    ASSERT_TRUE(q.CollectWorld(world()));
    auto lv = Levels(q);
    EXPECT_EQ(lv[a], std::make_pair(0, false));
    EXPECT_EQ(lv[b], std::make_pair(1, true));
    EXPECT_EQ(lv[c], std::make_pair(1, true));
    EXPECT_EQ(lv[twice], std::make_pair(1, false));
    EXPECT_EQ(lv[last], std::make_pair(2, true));
    EXPECT_EQ(q.Size(), 5u);   // the doubly fed device once
    ExpectOrdered(q);
}

TEST_F(Traversal, PartialSetsAndLevelOffsets) {
    Source* a = Add<Source>();
    Filter1* b = Add<Filter1>();
    Sink* c = Add<Sink>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    ASSERT_TRUE(Link(b, 0, c, 0));
    DeviceSet set;
    // Inserted against the link direction on purpose: b must still come out before c, so the order
    // has to come from the links.
    set.Insert(c);
    set.Insert(b);
    BuildQueue q;
    ASSERT_TRUE(GraphOps::SortTopological(q, set));
    EXPECT_EQ(q.GetDevices(), (std::vector<Device*>{b, c}));   // a lies outside the set
    EXPECT_EQ(Levels(q)[b].first, 0);
    EXPECT_EQ(Levels(q)[c].first, 1);

    // A sort appends to the queue and starts one level above maxLevel. The first sort ended at
    // level 1; raising the value to 2 by hand makes the next device land on 3, which shows that
    // the field, not the last entry, sets the offset.
    q.maxLevel = 2;
    DeviceSet second;
    second.Insert(a);
    ASSERT_TRUE(GraphOps::SortTopological(q, second));
    EXPECT_EQ(q.entries.back().level, 3);
    EXPECT_TRUE(q.entries.back().terminal);   // its consumer is not in this set
    // An empty set makes the sort return false, whereas collecting an empty world counts as
    // success.
    EXPECT_FALSE(GraphOps::SortTopological(q, DeviceSet{}));
}

TEST_F(Traversal, CyclesAreReported) {
    BuildQueue empty;
    EXPECT_TRUE(empty.CollectWorld(world()));
    EXPECT_TRUE(empty.Empty());

    Filter1* a = Add<Filter1>();
    Filter1* b = Add<Filter1>();
    Sink* behind = Add<Sink>();
    Source* free = Add<Source>();
    ASSERT_TRUE(a->outputs[0]->Connect(b->inputs[0]));   // a ring, made by the ports
    ASSERT_TRUE(b->outputs[0]->Connect(a->inputs[0]));
    // This sink is not on the ring, but its only feeder is, so it can never become ready either.
    ASSERT_TRUE(b->outputs[0]->Connect(behind->inputs[0]));
    // A link is refused for the cycle it closes: one beside a loop that the ports made is made.
    Sink* fed = Add<Sink>();
    EXPECT_TRUE(Link(free, 0, fed, 0));
    BuildQueue q;
    // One ring fails the whole collection: even the orderable pair free and fed is dropped, and
    // the queue is left as if unused, with maxLevel at -1.
    EXPECT_FALSE(q.CollectWorld(world()));
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.maxLevel, -1);
    EXPECT_TRUE(world().HasFeedback());
    // The sort itself keeps what it could order.
    DeviceSet all;
    for (Device* d : world().Devices()) all.Insert(d);
    BuildQueue partial;
    // True here does not mean complete. Of the five devices only two are ordered, so a caller who
    // needs all of them has to compare the counts.
    ASSERT_TRUE(GraphOps::SortTopological(partial, all));
    EXPECT_EQ(partial.GetDevices(), (std::vector<Device*>{free, fed}));
}

TEST_F(Traversal, DownstreamWalksAndSearch) {
    Source* a = Add<Source>();
    Filter1* b = Add<Filter1>();
    Filter1* c = Add<Filter1>();
    Merge2* d = Add<Merge2>();
    Sink* e = Add<Sink>();
    ASSERT_TRUE(LinkDiamond(a, b, c, d, e));

    Recorder all;
    EXPECT_TRUE(GraphOps::WalkDownstream(a, all));
    EXPECT_EQ(all.seen, (std::vector<Device*>{a, b, c, d, e}));   // by distance, each once
    Recorder fromC;
    GraphOps::WalkDownstream(c, fromC);
    EXPECT_EQ(fromC.seen, (std::vector<Device*>{c, d, e}));

    // Accepts exactly one device, and so serves as the search condition for FindDownstream.
    struct Is : GraphOps::GraphOpItr {
        Device* target;
        explicit Is(Device* t) : target(t) {}
        bool operator()(Device* d) override { return d == target; }
    };
    Is isE(e);
    Recorder path;
    EXPECT_EQ(GraphOps::FindDownstream(a, isE, path), e);
    // d is reachable through b and c, but the path names only b, through which d was reached
    // first. It runs backwards from the found device to the start.
    EXPECT_EQ(path.seen, (std::vector<Device*>{e, d, b, a}));   // found device first
    Is isA(a);
    Recorder startOnly;
    // The start device is itself tested, so a search can succeed without following a link, and the
    // path then holds that one device.
    EXPECT_EQ(GraphOps::FindDownstream(a, isA, startOnly), a);
    EXPECT_EQ(startOnly.seen, std::vector<Device*>{a});
    Is isNone(nullptr);
    Recorder none;
    // a lies upstream of b, so the downstream search misses it and hands nothing to the path
    // receiver.
    EXPECT_EQ(GraphOps::FindDownstream(b, isA, none), nullptr);
    EXPECT_TRUE(none.seen.empty());
    // The condition would accept null, yet a null start still yields null.
    EXPECT_EQ(GraphOps::FindDownstream(nullptr, isNone, none), nullptr);
}

TEST_F(Traversal, UpstreamWalkStopsAtAcceptedDevicesAndVisitsOnce) {
    Source* a = Add<Source>();
    Shaped<2, 1, 1>* b = Add<Shaped<2, 1, 1>>();
    Source* p = Add<Source>();
    Source* m = Add<Source>();
    Filter1* top = Add<Filter1>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    ASSERT_TRUE(Link(a, 0, b, 1));   // fed twice by a
    ASSERT_TRUE(world().Connect(p->outputs[0], b->parameterPorts[0], false));
    ASSERT_TRUE(world().Connect(m->outputs[0], &b->maskPort, false));
    ASSERT_TRUE(Link(b, 0, top, 0));
    Recorder all;
    GraphOps::WalkUpstream(top, all);
    // Inputs are followed first, then the parameter port, then the mask port. a appears once
    // although two links lead to it.
    EXPECT_EQ(all.seen, (std::vector<Device*>{top, b, a, p, m}));
    Recorder stop(b);
    GraphOps::WalkUpstream(top, stop);
    // Accepting b ends the walk beyond it, not at it: b is recorded, but its feeders a, p and m
    // are not visited.
    EXPECT_EQ(stop.seen, (std::vector<Device*>{top, b}));
}

TEST_F(Traversal, FalsifyItrClearsEverySetAndTellsTheDevice) {
    Source* a = Add<Source>();
    for (int i = 0; i < 3; ++i) MarkBuilt(a, i);
    // The visitor takes up to three result sets, and a null slot is passed over, so set 1 must
    // keep its built record.
    Tellurix::FalsifyItr op(&set(0), nullptr, &set(2));
    EXPECT_TRUE(op(a));
    EXPECT_EQ(set(0).doGetDevice(a).GetState(), RESULT_NOT_BUILT);
    EXPECT_EQ(set(1).doGetDevice(a).GetState(), RESULT_BUILT);   // not held by the visitor
    EXPECT_EQ(set(2).doGetDevice(a).GetState(), RESULT_NOT_BUILT);
    // The device is told once per visit, not once per set cleared.
    EXPECT_EQ(a->resets, 1);
}

// Ids run against the walk order and lie far apart, devices are reached twice, one set has
// no record yet for a device below: exactly the downstream goes unbuilt, each once per set.
TEST_F(Traversal, FalsifyMarksExactlyTheDownstreamInEverySet) {
    std::vector<Device*> filler;
    auto Spaced = [&](auto* d) {
        // The argument is evaluated first, so the device is already added when its twelve fillers
        // follow. They separate it from the next device, and since e is added first and a last,
        // ids fall from e to a.
        for (int i = 0; i < 12; ++i) filler.push_back(Add<Source>());
        return d;
    };
    Sink* e = Spaced(Add<Sink>());
    Merge2* d = Spaced(Add<Merge2>());
    Filter1* c = Spaced(Add<Filter1>());
    Filter1* b = Spaced(Add<Filter1>());
    Source* a = Spaced(Add<Source>());
    Source* x = Add<Source>();
    Filter1* y = Add<Filter1>();
    ASSERT_TRUE(LinkDiamond(a, b, c, d, e));
    ASSERT_TRUE(Link(x, 0, y, 0));
    const std::vector<Device*> below{a, b, c, d, e}, apart{x, y}, all{a, b, c, d, e, x, y};
    for (int s = 0; s < 3; ++s) {
        for (Device* dev : all) MarkBuilt(dev, s);
        for (Device* dev : filler) MarkBuilt(dev, s);
    }
    set(2).RemoveDevice(e);
    // Set 1 is handed the address of this local map for the two walks and gets null afterwards,
    // before the map goes out of scope.
    BuildResultSet::KeptRecords kept;
    set(1).KeepDroppedIn(&kept);
    // The first walk covers b, d and e, the second a, b, c, d and e. That makes one reset for a
    // and two each for b, d and e, and the second walk meets records that are already unbuilt.
    world().Falsify(b);
    world().Falsify(a);
    set(1).KeepDroppedIn(nullptr);
    for (int s = 0; s < 3; ++s) {
        for (Device* dev : below)
            EXPECT_EQ(set(s).doGetDevice(dev).GetState(), RESULT_NOT_BUILT) << s << " " << dev->GetId();
        for (Device* dev : apart) EXPECT_EQ(set(s).doGetDevice(dev).GetState(), RESULT_BUILT) << s;
        for (Device* dev : filler) EXPECT_EQ(set(s).doGetDevice(dev).GetState(), RESULT_BUILT) << s;
    }
    std::vector<uint32_t> keptIds;
    for (const auto& [id, record] : kept) keptIds.push_back(id);
    std::vector<uint32_t> wanted;
    for (Device* dev : below) wanted.push_back(uint32_t(dev->GetId()));
    // `below` is in walk order, where ids fall, so it is sorted to match the ascending ids read
    // from the kept records.
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(keptIds, wanted);   // each built record once, though b..e went unbuilt twice
    EXPECT_EQ(a->resets, 1);
    EXPECT_EQ(b->resets, 2);
    EXPECT_EQ(d->resets, 2);   // reached through b and c, told once per walk
    EXPECT_EQ(e->resets, 2);
    EXPECT_EQ(x->resets + y->resets, 0);
}

TEST_F(Traversal, CollectForDeviceStopsAtBuiltDevices) {
    Source* a = Add<Source>();
    Source* b = Add<Source>();
    Merge2* c = Add<Merge2>();
    Sink* d = Add<Sink>();
    Source* unrelated = Add<Source>();
    ASSERT_TRUE(Link(a, 0, c, 0));
    ASSERT_TRUE(Link(b, 0, c, 1));
    ASSERT_TRUE(Link(c, 0, d, 0));
    MarkBuilt(a);
    MarkBuilt(b);
    BuildContext ctx(nullptr, &set(0));
    BuildQueue q;
    q.CollectForDevice(ctx, c);
    auto lv = Levels(q);
    // Built feeders are still queued; being built only stops the walk from going further up from
    // them.
    ASSERT_EQ(q.Size(), 3u);
    EXPECT_EQ(lv[a].first, 0);
    EXPECT_EQ(lv[b].first, 0);
    EXPECT_EQ(lv[c].first, 1);
    // Terminal is judged within the queue: d consumes c in the world but was not collected.
    EXPECT_TRUE(lv[c].second);
    // Absence is tested with count because indexing the map would insert a default entry and hide
    // it.
    EXPECT_EQ(lv.count(d), 0u);
    EXPECT_EQ(lv.count(unrelated), 0u);

    BuildQueue none;
    none.CollectForDevice(ctx, nullptr);
    EXPECT_TRUE(none.Empty());
    // A device record missing from the set is made by the walk.
    Sink* fresh = Add<Sink>();
    BuildQueue one;
    one.CollectForDevice(ctx, fresh);
    EXPECT_EQ(one.GetDevices(), std::vector<Device*>{fresh});
    EXPECT_NE(set(0).FindDevice(fresh), nullptr);
}

// Outer world: s -> macro -> after. Inner world of the macro: in -> f -> target, where `in`
// stands for the macro's input boundary device (no linked inputs).
struct NestedWorld : Traversal {
    Source* s = nullptr;
    Source* upstreamOfS = nullptr;
    FakeContainer* macro = nullptr;
    Source* in = nullptr;
    Filter1* f = nullptr;
    Sink* target = nullptr;
    // A failed ASSERT in here makes GoogleTest skip the test body, so the tests use these pointers
    // without checking them.
    void SetUp() override {
        Traversal::SetUp();
        s = Add<Source>();
        macro = Add<FakeContainer>();
        Sink* after = Add<Sink>();
        ASSERT_TRUE(Link(s, 0, macro, 0));
        ASSERT_TRUE(Link(macro, 0, after, 0));
        DeviceWorld& inner = macro->inner;
        // Inner and outer world share the same result sets, so one build context sees the state of
        // devices in both.
        for (int i = 0; i < 3; ++i) inner.SetResultSet(i, &set(i));
        in = new Source;
        f = new Filter1;
        target = new Sink;
        inner.AddDevice(in);
        inner.AddDevice(f);
        inner.AddDevice(target);
        ASSERT_TRUE(inner.Connect(in->outputs[0], f->inputs[0], false));
        ASSERT_TRUE(inner.Connect(f->outputs[0], target->inputs[0], false));
    }
};

TEST_F(NestedWorld, CollectionContinuesIntoTheEnclosingWorld) {
    BuildContext ctx(nullptr, &set(0));
    BuildQueue q;
    // The walk goes up from target to `in`, which is unbuilt and has no linked inputs, so it
    // carries on with the feeders of the macro. s takes level 0, and the inner devices are sorted
    // on top of it, from level 1 to 3.
    q.CollectForDevice(ctx, target);
    // The enclosing world's part first (without the macro itself), then the inner world.
    EXPECT_EQ(q.GetDevices(), (std::vector<Device*>{s, in, f, target}));
    auto lv = Levels(q);
    EXPECT_EQ(lv[s].first, 0);
    EXPECT_EQ(lv[in].first, 1);
    EXPECT_EQ(lv[f].first, 2);
    EXPECT_EQ(lv[target].first, 3);
    EXPECT_TRUE(lv[s].second);   // its consumer, the macro, is not in this build
    EXPECT_EQ(q.maxLevel, 3);
    ExpectOrdered(q);
}

TEST_F(NestedWorld, BuiltInnerInputNeedsNothingOutside) {
    // With a result for `in` at hand the walk ends there, so s is left out. `in` itself stays in
    // the queue.
    MarkBuilt(in);
    BuildContext ctx(nullptr, &set(0));
    BuildQueue q;
    q.CollectForDevice(ctx, target);
    EXPECT_EQ(q.GetDevices(), (std::vector<Device*>{in, f, target}));
}

TEST_F(NestedWorld, NestingTwoDeep) {
    // A macro inside the macro: its inner input needs the outer macro's feeders too.
    FakeContainer* deeper = new FakeContainer;
    macro->inner.AddDevice(deeper);
    ASSERT_TRUE(macro->inner.Connect(f->outputs[0], deeper->inputs[0], false));
    DeviceWorld& innermost = deeper->inner;
    // Only set 0 is needed here, as it is the one the context below builds with.
    innermost.SetResultSet(0, &set(0));
    Source* in2 = new Source;
    Sink* t2 = new Sink;
    innermost.AddDevice(in2);
    innermost.AddDevice(t2);
    ASSERT_TRUE(innermost.Connect(in2->outputs[0], t2->inputs[0], false));
    BuildContext ctx(nullptr, &set(0));
    BuildQueue q;
    q.CollectForDevice(ctx, t2);
    // The outermost part comes first: s, then in and f as the feeders of the inner macro, then in2
    // and t2. Neither container is queued, nor is the sink target, which t2 does not depend on.
    EXPECT_EQ(q.GetDevices(), (std::vector<Device*>{s, in, f, in2, t2}));
    ExpectOrdered(q);
}

// The sequential builder runs a queue in order and reports through its functor.
TEST_F(Traversal, SequentialBuilderRunsTheQueueInOrder) {
    // Writes each callback as one line of text, so a single comparison covers both the calls and
    // their order. Declared before the builder that points to it, it also outlives that builder.
    struct Log : BuildProgressFunctor {
        std::vector<std::string> lines;
        void DeviceStarting(Device* d) override { lines.push_back(std::string("start ") + d->GetTag()); }
        void DeviceFinished(Device* d) override { lines.push_back(std::string("done ") + d->GetTag()); }
        void BuildStarting() override { lines.push_back("begin"); }
        void BuildEnding() override { lines.push_back("end"); }
        bool Progress(Device*, int p) override {
            lines.push_back("progress " + std::to_string(p));
            return false;
        }
    } log;
    Source* a = Add<Source>();
    Sink* b = Add<Sink>();
    ASSERT_TRUE(Link(a, 0, b, 0));
    DeviceWorldBuilder builder(&world());
    builder.functor = &log;
    BuildContext ctx(&builder, &set(0));
    // Called before the build, so its line comes first in the log. 5 of 8 is 62.5 percent, which
    // arrives as 62, and the functor's false is what the context returns.
    EXPECT_FALSE(ctx.Progress(a, 5, 8));
    builder.BuildWorld(ctx);
    // Each device finishes before the next one starts, and the begin and end lines enclose them
    // all.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"progress 62", "begin", "start G010", "done G010",
                                                   "start G100", "done G100", "end"}));
    EXPECT_EQ(set(0).doGetDevice(a).GetState(), RESULT_BUILT);
    EXPECT_EQ(set(0).doGetDevice(b).GetState(), RESULT_BUILT);
}

} // namespace
