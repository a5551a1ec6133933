// Normal builds through the build engine: whole world, up to one device, already built
// targets, empty worlds, hand-out order, failures with their causes, Stop while running, the
// posted end of a build, and tasks of other kinds.
#include <algorithm>
#include <climits>

#include "buildengine/tests/EngineTestSupport.h"
#include "core/world/ContainerDeviceInterface.h"

using namespace enginetest;
using namespace Tellurix;

namespace {

struct BuildEngineTest : EngineFixture {};

// A device holding an inner world, as a macro does.
class Container : public Plain, public ContainerDeviceInterface {
public:
    Container() : Plain("Container", 1, 1), inner(this) {}
    void* GetInterface(int id) override {
        return id == kContainerInterfaceId ? static_cast<ContainerDeviceInterface*>(this) : nullptr;
    }
    Device* GetContainerDevice() override { return this; }
    DeviceWorld* GetOuterWorld() override { return GetWorldForCoreWrite(); }
    DeviceWorld* GetInnerWorld() override { return &inner; }
    DeviceWorld inner;
};

// Index of the first log line equal to `line`, -1 when none.
int LineIndex(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

} // namespace

TEST_F(BuildEngineTest, WholeWorldBuildsEveryDeviceAndPostsItsEnd) {
    Plain* a = Add<Plain>("A", 1, 1);
    Plain* b = Add<Plain>("B", 1, 1);
    Plain* c = Add<Plain>("C", 1, 1);
    Plain* lone = Add<Plain>("Lone", 0, 1);
    ASSERT_TRUE(Link(a, b));
    ASSERT_TRUE(Link(b, c));

    BuildAndWait();
    EXPECT_EQ(engine().taskCount, 4);
    for (Plain* d : {a, b, c, lone}) {
        EXPECT_EQ(StateOf(d), TASK_BUILT) << d->GetName();
        EXPECT_EQ(d->activations, 1);
        EXPECT_TRUE(world().IsBuilt(d, 0));
        EXPECT_EQ(d->starting, 1);
        EXPECT_FALSE(d->startingTiled);
    }
    EXPECT_FALSE(engine().AnyFailure());
    EXPECT_FALSE(host.appImpl.IsBuildEngineBusy());
    // The chain reached C: 1 + 1 + 1 at every cell, at the active extent's resolution.
    HFieldRef out = CastToHField(c->GetOutputPacket(0, 0));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width(), 8);
    EXPECT_FLOAT_EQ(out->cells[0], 3.0f);

    // The end is posted to the GUI thread, not run by the worker.
    EXPECT_EQ(log->Count("Build Starting"), 1);
    EXPECT_EQ(log->Count("Build Ending"), 0);
    EXPECT_EQ(a->ending, 0);
    EXPECT_EQ(host.appImpl.PendingRunFunctions(), 1u);
    host.appImpl.ProcessRunFunctions();
    std::vector<std::string> lines = log->Lines();
    ASSERT_GE(LineIndex(lines, "Build Ending"), 0);
    EXPECT_LT(LineIndex(lines, "Build Starting"), LineIndex(lines, "Build Ending"));
    for (Plain* d : {a, b, c, lone}) {
        EXPECT_EQ(d->ending, 1);
        EXPECT_FALSE(d->endingTiled);
    }
    EXPECT_EQ(engine().GetOutcome().status, "Build completed successfully.");
    EXPECT_FALSE(engine().GetOutcome().failed);
    EXPECT_FALSE(engine().Stop());   // nothing running: no wait
    EXPECT_EQ(engine().tasks.size(), 4u);   // tasks stay for the dialog and the report
}

TEST_F(BuildEngineTest, TargetBuildsOnlyWhatItNeedsAndAnAlreadyBuiltTargetAlone) {
    Plain* a = Add<Plain>("A", 1, 1);
    Plain* b = Add<Plain>("B", 1, 1);
    Plain* c = Add<Plain>("C", 1, 1);
    Plain* other = Add<Plain>("Other", 0, 1);
    ASSERT_TRUE(Link(a, b));
    ASSERT_TRUE(Link(b, c));

    BuildAndWait(b);
    EXPECT_EQ(engine().taskCount, 2);
    EXPECT_EQ(StateOf(a), TASK_BUILT);
    EXPECT_EQ(StateOf(b), TASK_BUILT);
    EXPECT_EQ(StateOf(c), -100);
    EXPECT_EQ(c->activations + other->activations, 0);
    EXPECT_FALSE(world().IsBuilt(c, 0));

    // Built already: exactly the target is queued and answers "already built".
    BuildAndWait(b);
    ASSERT_EQ(engine().tasks.size(), 1u);
    EXPECT_EQ(engine().tasks[0].device, b);
    EXPECT_EQ(engine().tasks[0].state, TASK_ALREADY_BUILT);
    EXPECT_EQ(a->activations, 1);
    EXPECT_EQ(b->activations, 1);

    // Up to C: the walk upstream stops at the built B, which answers "already built".
    BuildAndWait(c);
    ASSERT_EQ(engine().tasks.size(), 2u);
    EXPECT_EQ(StateOf(b), TASK_ALREADY_BUILT);
    EXPECT_EQ(StateOf(c), TASK_BUILT);
    EXPECT_EQ(a->activations, 1);
    engine().Stop();
}

TEST_F(BuildEngineTest, TargetInsideAContainerBuildsWhatFeedsItOutside) {
    Plain* feed = Add<Plain>("Feed", 0, 1);
    Container* box = Add<Container>();
    Plain* unrelated = Add<Plain>("Unrelated", 0, 1);
    ASSERT_TRUE(Link(feed, box));
    Plain* inside = new Plain("Inside", 1, 1);
    box->inner.AddDevice(inside);

    BuildAndWait(inside);
    ASSERT_EQ(engine().tasks.size(), 2u);
    EXPECT_EQ(engine().tasks[0].device, feed);
    EXPECT_EQ(engine().tasks[1].device, inside);
    EXPECT_EQ(StateOf(inside), TASK_BUILT);
    EXPECT_EQ(box->activations + unrelated->activations, 0);
    // The inner device's results live in the build's set: the outer world's first set.
    EXPECT_EQ(set(0).doGetDevice(inside).GetState(), RESULT_BUILT);
    engine().Stop();
}

TEST_F(BuildEngineTest, EmptyWorldStartsAndEnds) {
    BuildAndWait();
    EXPECT_EQ(engine().taskCount, 0);
    EXPECT_TRUE(engine().stopRequested);
    EXPECT_EQ(log->Count("Build Starting"), 1);
    host.appImpl.ProcessRunFunctions();
    EXPECT_EQ(log->Count("Build Ending"), 1);
}

TEST_F(BuildEngineTest, OneWorkerRunsALevelInQueueOrder) {
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](Plain& d, BuildContext& c) {
        {
            std::lock_guard<std::mutex> g(m);
            order.push_back(d.GetName());
        }
        return d.AddOne(c);
    };
    Add<Plain>("First", 0, 1, note);
    Add<Plain>("Second", 0, 1, note);
    Add<Plain>("Third", 0, 1, note);
    engine().workerLimit = 1;
    BuildAndWait();
    EXPECT_EQ(order, (std::vector<std::string>{"First", "Second", "Third"}));
}

TEST_F(BuildEngineTest, ProgressSetsTheTaskPercentAndTellsDevicesToStop) {
    std::atomic<int> answer{-1};
    Plain* a = Add<Plain>("A", 0, 1, [&](Plain& d, BuildContext& c) {
        answer = c.ProgressRaw(&d, 40, 0) ? 1 : 0;
        return d.AddOne(c);
    });
    BuildAndWait();
    EXPECT_EQ(answer, 1);
    // Built devices end at 100; a device without a task changes nothing.
    EXPECT_EQ(engine().tasks[0].percent, 100);
    Plain stranger("Stranger", 0, 1);
    engine().tasksChanged = 0;
    engine().stopRequested = false;
    EXPECT_TRUE(engine().buildEngineProgress.Progress(&stranger, 30));
    EXPECT_EQ(engine().tasksChanged, 0);
    EXPECT_TRUE(engine().buildEngineProgress.Progress(a, 30));
    EXPECT_EQ(engine().tasks[0].percent, 30);
    EXPECT_EQ(engine().tasksChanged, 1);
    engine().stopRequested = true;
    EXPECT_FALSE(engine().buildEngineProgress.Progress(&stranger, 30));
}

// A device of level 0 fails while another one of level 0 still runs. Failures other than
// running out of memory are reported with their cause.
TEST_F(BuildEngineTest, FailingDeviceStopsTheBuildAndNamesItsCause) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool memory;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"tx", [] { throw TXException("the river ran dry"); }, false, "Breaker (TestDevice): TXException: the river ran dry"},
        {"parameter", [] { throw ParameterException("Height"); }, false, "ParameterException"},
        {"memory", [] { throw OutOfMemoryException(1 << 20, 0); }, true, "OutOfMemoryException"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, true, "OutOfMemoryException: std::bad_alloc"},
        {"foreign", [] { throw std::runtime_error("not ours"); }, false, "std::exception: not ours"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        world().Clear();
        std::atomic<bool> slowRunning{false};
        std::atomic<bool> release{false};
        Plain* slow = Add<Plain>("Slow", 0, 1, [&](Plain& d, BuildContext& c) {
            slowRunning = true;
            while (!release) std::this_thread::sleep_for(1ms);
            return d.AddOne(c);
        });
        Plain* breaker = Add<Plain>("Breaker", 0, 1, [&](Plain&, BuildContext&) -> bool {
            WaitFor([&] { return slowRunning.load(); });
            k.fail();
            return true;
        });
        Plain* next = Add<Plain>("Next", 1, 1);
        ASSERT_TRUE(Link(slow, next));

        engine().StartBuild(&world(), nullptr, nullptr);
        ASSERT_TRUE(WaitFor([&] { return engine().AnyFailure(); }));
        EXPECT_TRUE(engine().stopRequested);
        EXPECT_FALSE(engine().IsFinished());   // Slow's worker is still there
        EXPECT_TRUE(host.appImpl.IsBuildEngineBusy());
        release = true;
        ASSERT_TRUE(WaitFor([&] { return engine().IsFinished(); }));
        engine().WaitForWorkers();

        EXPECT_EQ(StateOf(breaker), TASK_FAILED);
        EXPECT_EQ(StateOf(slow), TASK_BUILT);
        EXPECT_EQ(StateOf(next), TASK_WAITING);
        EXPECT_EQ(next->activations, 0);
        EXPECT_EQ(engine().memoryFailed.load(), k.memory);
        EXPECT_EQ(engine().otherFailed.load(), !k.memory);
        EXPECT_NE(engine().GetFailureText().find(k.cause), std::string::npos) << engine().GetFailureText();
        BuildOutcome o = engine().GetOutcome();
        EXPECT_TRUE(o.failed);
        if (k.memory) {
            EXPECT_EQ(o.boxText.rfind("Tellurix ran out of memory trying to build the current world.\n\n", 0), 0u);
            EXPECT_NE(o.boxText.find(engine().GetFailureText()), std::string::npos) << o.boxText;
            EXPECT_EQ(o.status, "Out of Memory Error during Build!");
        } else {
            EXPECT_EQ(o.boxTitle, "Build Error");
            EXPECT_NE(o.boxText.find(k.cause), std::string::npos) << o.boxText;
        }
        engine().Stop();
        host.appImpl.ProcessRunFunctions();   // the failed build still ends
    }
    EXPECT_EQ(log->Count("Build Ending"), static_cast<int>(cases.size()));
}

// Two devices run when Stop comes: it waits until both have finished (they are told to stop
// through Progress), frees the context, and nothing more is handed out.
TEST_F(BuildEngineTest, StopWhileRunningWaitsForBusyWorkersAndHandsOutNothingMore) {
    std::atomic<int> running{0};
    auto spin = [&](Plain& d, BuildContext& c) {
        ++running;
        while (c.ProgressRaw(&d, 10, 0)) std::this_thread::sleep_for(1ms);
        return d.AddOne(c);
    };
    Plain* a = Add<Plain>("A", 0, 1, spin);
    Plain* b = Add<Plain>("B", 0, 1, spin);
    Plain* after = Add<Plain>("After", 1, 1);
    ASSERT_TRUE(Link(a, after));

    engine().StartBuild(&world(), nullptr, nullptr);
    ASSERT_TRUE(WaitFor([&] { return running.load() == 2; }));
    EXPECT_TRUE(host.appImpl.IsBuildEngineBusy());
    host.appImpl.ProcessRunFunctions();   // nothing runs while the build runs
    EXPECT_EQ(log->Count("Build Ending"), 0);

    EXPECT_TRUE(engine().Stop());
    EXPECT_EQ(engine().currentContext, nullptr);
    EXPECT_TRUE(engine().levels.empty());
    EXPECT_EQ(StateOf(a), TASK_BUILT);
    EXPECT_EQ(StateOf(b), TASK_BUILT);
    EXPECT_EQ(StateOf(after), TASK_WAITING);
    ASSERT_TRUE(WaitFor([&] { return engine().IsFinished(); }));
    engine().WaitForWorkers();
    EXPECT_EQ(after->activations, 0);
    EXPECT_FALSE(engine().AnyFailure());
    host.appImpl.ProcessRunFunctions();
    EXPECT_EQ(log->Count("Build Ending"), 1);
}

// Stop wakes as the busy workers leave, not at the next poll.
TEST_F(BuildEngineTest, StopOfARunningBuildEndsWhenTheWorkersLeave) {
    std::atomic<int> running{0};
    for (const char* name : {"A", "B"})
        Add<Plain>(name, 0, 1, [&](Plain& d, BuildContext& c) {
            ++running;
            while (c.ProgressRaw(&d, 10, 0)) std::this_thread::sleep_for(1ms);
            return d.AddOne(c);
        });
    engine().stopPoll = std::chrono::seconds(30);
    engine().StartBuild(&world(), nullptr, nullptr);
    ASSERT_TRUE(WaitFor([&] { return running.load() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine().Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, engine().stopPoll);
    EXPECT_EQ(engine().CountBusyWorkers(), 0);
    engine().WaitForWorkers();
}

// Repeated stops racing the hand-out of many small devices: no worker may copy the context
// after Stop has freed it (checked by the sanitizer builds).
TEST_F(BuildEngineTest, StopRacingHandOutsNeverReusesTheFreedContext) {
    for (int i = 0; i < 24; ++i) Add<Plain>("Leaf", 0, 1);
    for (int round = 0; round < 20; ++round) {
        world().InvalidateAll();
        engine().StartBuild(&world(), nullptr, nullptr);
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        engine().Stop();
        engine().WaitForWorkers();
        EXPECT_TRUE(engine().IsFinished());
        for (const BuildTask& t : engine().tasks)
            EXPECT_TRUE(t.state == TASK_WAITING || t.state == TASK_BUILT) << t.state;
    }
}

TEST_F(BuildEngineTest, RefusedStartsLeaveAFinishedEngine) {
    // A second start while the first build runs.
    std::atomic<bool> release{false};
    Add<Plain>("Hold", 0, 1, [&](Plain& d, BuildContext& c) {
        while (!release) std::this_thread::sleep_for(1ms);
        return d.AddOne(c);
    });
    engine().StartBuild(&world(), nullptr, nullptr);
    EXPECT_THROW(engine().StartBuild(&world(), nullptr, nullptr), BuildException);
    release = true;
    engine().WaitForWorkers();
    engine().Stop();
    EXPECT_FALSE(engine().AnyFailure());

    // No idle worker in the pool for the first worker.
    world().InvalidateAll();
    host.poolImpl.Stop();
    EXPECT_THROW(engine().StartBuild(&world(), nullptr, nullptr), BuildException);
    EXPECT_TRUE(engine().otherFailed);
    EXPECT_TRUE(engine().IsFinished());
    EXPECT_EQ(engine().tasks[0].state, TASK_WAITING);
    EXPECT_EQ(engine().GetOutcome().boxTitle, "Build Error");
    engine().Stop();
}

// A world that one device cannot build within the memory limit (its output and the inputs it
// reads at once) fails before any device runs, as running out of memory; the devices here
// allocate nothing, so a check that lets them through costs no memory.
TEST_F(BuildEngineTest, BuildThatCannotFitTheMemoryLimitFailsBeforeAnyDeviceRuns) {
    const uint64_t machine70 = (24ull << 30) / 100 * 70;   // "Memory_Percentage" 70 of 24 GiB
    const uint64_t layer1025 = 1025ull * 1025ull * 4ull;
    struct Case {
        const char* what;
        int resolution;
        uint64_t limit;
        bool chain;            // generator -> filter, else the generator alone
        int32_t outputTypes;   // of the generator
        const char* blamed;    // null: the build runs
    };
    const Case cases[] = {
        {"65537, one layer fits", 65537, machine70, false, PACKET_HEIGHTFIELD, nullptr},
        {"65537, input and output", 65537, machine70, true, PACKET_HEIGHTFIELD, "Filter"},
        {"65537, one bitmap", 65537, machine70, false, PACKET_BITMAP, "Gen"},
        {"65537, maybe a scalar", 65537, machine70, false, PACKET_HEIGHTFIELD | PACKET_SCALAR, nullptr},
        {"1025, exactly two layers", 1025, 2 * layer1025, true, PACKET_HEIGHTFIELD, nullptr},
        {"1025, a byte short", 1025, 2 * layer1025 - 1, true, PACKET_HEIGHTFIELD, "Filter"},
        {"2^30 cells a side", 1 << 30, machine70, false, PACKET_HEIGHTFIELD, "Gen"},
    };
    auto idle = [](Plain&, BuildContext&) { return true; };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        world().Clear();
        world().fields.extents[0].resolution = k.resolution;
        host.packetImpl.SetLimit(k.limit);
        Plain* gen = Add<Plain>("Gen", 0, 1, idle);
        gen->outputs[0]->acceptedTypes = k.outputTypes;
        Plain* filter = k.chain ? Add<Plain>("Filter", 1, 1, idle) : nullptr;
        if (filter) {
            ASSERT_TRUE(Link(gen, filter));
        }

        engine().StartBuild(&world(), nullptr, nullptr);
        if (k.blamed) {
            EXPECT_TRUE(engine().IsFinished());   // at once: no worker was started
        }
        engine().WaitForWorkers();
        ASSERT_TRUE(engine().IsFinished());
        if (!k.blamed) {
            EXPECT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
            EXPECT_EQ(gen->activations, 1);
        } else {
            EXPECT_TRUE(engine().memoryFailed);
            EXPECT_EQ(gen->activations, 0);
            if (filter) {
                EXPECT_EQ(filter->activations, 0);
            }
            const std::string cause = engine().GetFailureText();
            EXPECT_EQ(cause.rfind(std::string(k.blamed) + " (TestDevice): OutOfMemoryException", 0), 0u) << cause;
            // Refused before the first device: nothing ran out of memory.
            EXPECT_EQ(engine().GetOutcome().status, "Build refused: not enough memory!");
            EXPECT_EQ(engine().GetOutcome().boxText,
                      "The build was refused before it started: nothing was built and no file was written.\n\n" + cause);
        }
        EXPECT_LT(host.packetImpl.GetPeakBytes(), 1ull << 20);
        engine().Stop();
        host.appImpl.ProcessRunFunctions();
    }

    // The devices inside a macro are held to the same limit: the macro's own ports fit, the
    // chain in its inner world does not.
    world().Clear();
    world().fields.extents[0].resolution = 1025;
    host.packetImpl.SetLimit(2 * layer1025 - 1);
    Container* box = Add<Container>();
    Plain* gen = new Plain("Gen", 0, 1, idle);
    Plain* filter = new Plain("Filter", 1, 1, idle);
    box->inner.AddDevice(gen);
    box->inner.AddDevice(filter);
    ASSERT_TRUE(box->inner.Connect(gen->outputs[0], filter->inputs[0], false));
    engine().StartBuild(&world(), nullptr, nullptr);
    EXPECT_TRUE(engine().IsFinished());
    engine().WaitForWorkers();
    EXPECT_TRUE(engine().memoryFailed);
    EXPECT_EQ(box->activations + gen->activations + filter->activations, 0);
    EXPECT_EQ(engine().GetFailureText().rfind("Container (TestDevice) > Filter (TestDevice): OutOfMemoryException", 0), 0u) << engine().GetFailureText();
    engine().Stop();
    host.appImpl.ProcessRunFunctions();
}

// A resolution of 0 or below builds at the smallest area, and says so.
TEST_F(BuildEngineTest, ResolutionBelowOneBuildsTheSmallestAreaWithAWarning) {
    Plain* gen = Add<Plain>("Gen", 0, 1);
    world().fields.extents[0].SetName("Main Extents");
    const std::string warning = "Warning: render extent Main Extents has an invalid resolution";
    for (int resolution : {0, -5, INT_MIN, 1}) {
        SCOPED_TRACE(resolution);
        world().InvalidateAll();
        world().fields.extents[0].resolution = resolution;
        const int before = static_cast<int>(log->Lines().size());
        BuildAndWait();
        EXPECT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
        HFieldRef out = CastToHField(gen->GetOutputPacket(0, 0));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Width(), 2);
        EXPECT_EQ(out->Height(), 2);
        const std::vector<std::string> lines = log->Lines();
        const std::string expected = warning + " (" + std::to_string(resolution) +
                                     "). Building it at the smallest size, 2 x 2 cells.";
        const int warned = static_cast<int>(
            std::count(lines.begin() + before, lines.end(), expected));
        EXPECT_EQ(warned, resolution < 1 ? 1 : 0);
        engine().Stop();
        host.appImpl.ProcessRunFunctions();
    }
}

TEST_F(BuildEngineTest, DisabledAndBypassedDevicesAndSaveMemoryHandOn) {
    Plain* a = Add<Plain>("A", 0, 1);
    Plain* off = Add<Plain>("Off", 1, 1);
    Plain* by = Add<Plain>("By", 1, 1);
    Plain* end = Add<Plain>("End", 1, 1);
    ASSERT_TRUE(Link(a, by));
    ASSERT_TRUE(Link(by, end));
    ASSERT_TRUE(Link(a, off));
    off->enabled = 0;
    by->bypassed = 1;
    world().fields.saveMemory = 1;
    BuildAndWait();
    EXPECT_EQ(StateOf(off), TASK_SKIPPED);
    EXPECT_EQ(StateOf(by), TASK_BUILT);   // a bypassed device passes its input on
    EXPECT_EQ(by->activations, 0);
    EXPECT_EQ(StateOf(end), TASK_BUILT);
    // Saving memory: outputs consumed inside the build move on; the terminal device keeps its.
    EXPECT_EQ(set(0).doGetDevice(a).GetState(), RESULT_HANDED_ON);
    EXPECT_EQ(set(0).doGetDevice(end).GetState(), RESULT_BUILT);
    HFieldRef h = CastToHField(end->GetOutputPacket(0, 0));
    ASSERT_TRUE(h);
    EXPECT_FLOAT_EQ(h->cells[0], 2.0f);
    engine().Stop();
}

TEST_F(BuildEngineTest, TasksOfOtherKindsDoNothing) {
    Plain* a = Add<Plain>("A", 0, 1);
    BuildTask task;
    task.device = a;
    BuildWorker worker;
    engine().tiledBuild = 1;
    engine().BuildTask(worker, task);   // a device task in a tiled build
    task.kind = 5;
    engine().BuildTask(worker, task);
    engine().tiledBuild = 0;
    EXPECT_EQ(a->activations, 0);
    EXPECT_EQ(task.state, TASK_WAITING);
    EXPECT_EQ(engine().mergeTask.kind, BuildEngine::kMergeTask);
    EXPECT_EQ(engine().mergeTask.index, -1);
    EXPECT_EQ(engine().mergeTask.state, BuildEngine::kTaskBlending);
    EXPECT_TRUE(engine().mergeTask.terminal);
}

TEST_F(BuildEngineTest, EndFunctionPostedBeforeTheEngineWentAwayDoesNothing) {
    Plain* a = Add<Plain>("A", 0, 1);
    BuildAndWait();
    engine().Stop();
    Tellurix::SetDocument(nullptr);
    doc.reset();   // the engine goes with its document
    host.appImpl.ProcessRunFunctions();
    EXPECT_EQ(log->Count("Build Ending"), 0);
    EXPECT_EQ(a->ending, 0);
}

TEST_F(BuildEngineTest, HeadlessDocumentBuildRunsToTheEnd) {
    Plain* a = Add<Plain>("A", 0, 1);
    Plain* b = Add<Plain>("B", 1, 1);
    ASSERT_TRUE(Link(a, b));
    host.appImpl.BuildWorld();   // through the application core, as device commands do
    EXPECT_TRUE(world().IsBuilt(b, 0));
    EXPECT_EQ(log->Count("Build Ending"), 1);
    EXPECT_EQ(b->ending, 1);
    EXPECT_TRUE(doc->lastBuildFailure.empty());

    Add<Plain>("Bad", 0, 1, [](Plain&, BuildContext&) -> bool { throw TXException("no rock"); });
    doc->BuildWorld(nullptr, true);
    EXPECT_NE(doc->lastBuildFailure.find("Bad (TestDevice): TXException: no rock"), std::string::npos);
    EXPECT_TRUE(log->Contains("Error during Build! Bad (TestDevice): TXException: no rock"));
    EXPECT_EQ(log->Count("Build Ending"), 2);
}
