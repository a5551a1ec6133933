// The threaded world builder: levels, worker start and leave rules, hand-out order, task
// states, failure flags and what failed, synchronous and asynchronous runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/TXThreadPool.h"
#include "core/builder/ThreadedWorldBuilder.h"
#include "core/tests/DeviceBuildTestDevices.h"
#include "core/tests/WaitUntil.h"

using namespace buildtest;
using namespace Tellurix;
using namespace std::chrono_literals;

namespace {

// Records what the builder reports, from any thread.
class Tracker : public BuildProgressFunctor {
public:
    // The builder is kept so that BuildEnding can read its count of active workers. It must
    // outlive the tracker, so the tests declare it first.
    explicit Tracker(ThreadedWorldBuilder& b) : builder(b) {}

    // Devices must be registered before the run; the table is read-only while it runs.
    void Register(Device* d) { slots.emplace(d, std::make_unique<Slot>()); }

    // A registered feeder that has not finished counts as a violation of the build order. An
    // unregistered d makes at() throw, while unregistered feeders are passed over.
    void DeviceStarting(Device* d) override {
        Slot& s = *slots.at(d);
        for (Device* f : GraphOps::Feeders(d))
            if (slots.count(f) && !slots.at(f)->finished) ++violations;
        ++s.started;
        int now = ++running;
        // Raises maxRunning to now without a lock. A failed exchange reloads seen: with now 3 and
        // seen 2, if another thread stores 4 first, seen becomes 4 and the loop ends with the
        // higher value kept.
        int seen = maxRunning.load();
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {}
    }
    // A failed device gets no such report, so its flag stays false and running is not lowered for
    // it.
    void DeviceFinished(Device* d) override {
        slots.at(d)->finished = true;
        ++finishedCount;
        --running;
    }
    void BuildStarting() override { ++starts; }
    // Takes snapshots at the moment of the call, since the count of active workers still falls to
    // 0 after it.
    void BuildEnding() override {
        ++endings;
        activeAtEnd = builder.activeWorkers.load();
        finishedAtEnd = finishedCount.load();
    }
    bool Finished(Device* d) const { return slots.at(d)->finished; }
    int Started(Device* d) const { return slots.at(d)->started; }

    struct Slot {
        std::atomic<bool> finished{false};
        std::atomic<int> started{0};
    };
    ThreadedWorldBuilder& builder;
    std::map<Device*, std::unique_ptr<Slot>> slots;
    std::atomic<int> violations{0};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> finishedCount{0};
    std::atomic<int> starts{0};
    std::atomic<int> endings{0};
    std::atomic<int> activeAtEnd{-1};
    std::atomic<int> finishedAtEnd{-1};
};

// Logs the order in which tasks are handed out.
class RecordingBuilder : public ThreadedWorldBuilder {
public:
    using ThreadedWorldBuilder::ThreadedWorldBuilder;
    // Holds the builder's own lock around both the hand-out and the log entry; otherwise two
    // workers could log their tasks in the opposite order. The mutex is recursive, so the base
    // method can lock it again. A null task is not logged.
    Task* NextTask(Worker& w) override {
        std::lock_guard<std::recursive_mutex> g(lock);
        Task* t = ThreadedWorldBuilder::NextTask(w);
        if (t) handedOut.push_back(t->index);
        return t;
    }
    std::vector<int32_t> HandedOut() {
        std::lock_guard<std::recursive_mutex> g(lock);
        return handedOut;
    }
    std::vector<int32_t> handedOut;   // guarded by lock
};

// Output 0 := 1 + the sum of the inputs (cell 0 of 2 x 2 fields), in input order.
bool SumPlusOne(Device& d, BuildContext& c) {
    // Each cell starts at 1 and gets the same cell of every input added: feeders holding 1 and 3
    // give 1 + 1 + 3 = 5. A missing input ends the work with false and no output.
    HFieldRef out = Field(c.area, 1.0f);
    for (int i = 0; i < d.InputCount(); ++i) {
        HFieldRef in = CastToHField(d.RetrieveInput(i, c));
        if (!in) return false;
        RequireSameGrid(out, in, "input");
        for (uint64_t k = 0; k < out->CellCount(); ++k) out->cells[k] += in->cells[k];
    }
    d.SetOutput(out, 0, c);
    return true;
}

struct BuilderFixture : buildtest::WorldFixture {
    // A run of the prepared builder; asynchronous runs wait for their workers.
    static void RunAsync(ThreadedWorldBuilder& b, BuildQueue& q, BuildContext& c) {
        {
            // The braces release the lock before Run and the wait: held by this thread, it would
            // keep the workers from taking tasks in NextTask.
            std::lock_guard<std::recursive_mutex> g(b.lock);
            b.currentContext = &c;
            b.PrepareTasks(q);
        }
        b.Run(true);
        // The queue and the context belong to the caller, so waiting here keeps them alive until
        // the last worker has left.
        b.WaitForWorkers();
    }
    // Pool threads hand their slot back just after our worker procedure returns.
    static void WaitPoolIdle(TXThreadPool& pool) {
        ASSERT_TRUE(txtest::WaitUntil([&] { return pool.IdleWorkers() == pool.GetWorkerCount(); }));
    }
    PlainProbe* Node(int inputs, Compute fn = SumPlusOne) { return Add<PlainProbe>(inputs, 1, std::move(fn)); }
    void NewWorld() { parts = std::make_unique<Parts>(); }
};

} // namespace

// Random graphs on pools of 0 to 32 workers with worker limits 1 to 32, synchronous and
// asynchronous, some with a failing device: dependencies, hand-out order, states, flags,
// results and the single BuildEnding are checked on every run.
TEST_F(BuilderFixture, RandomGraphs) {
    // The fixed seed repeats the same graphs, limits and pool sizes with the same standard
    // library, so a failure can be reproduced.
    std::mt19937 rng(20240611);
    std::vector<int> poolSizes = {0, 1, 32};
    for (int i = 0; i < 3; ++i) poolSizes.push_back(std::uniform_int_distribution<int>(2, 31)(rng));
    for (int poolSize : poolSizes) {
        TXThreadPoolImp pool;
        pool.Start(poolSize, TXThreadPool::kPriorityNormal);
        for (int run = 0; run < 8; ++run) {
            NewWorld();
            const bool async = run % 2 == 1;
            const int limit = std::uniform_int_distribution<int>(1, 32)(rng);
            const int count = std::uniform_int_distribution<int>(1, 40)(rng);
            // 0: none, 1: a TXException, 2: a foreign exception.
            const int failKind = run >= 6 ? run - 5 : 0;
            SCOPED_TRACE("pool " + std::to_string(poolSize) + " limit " + std::to_string(limit) + " devices " +
                         std::to_string(count) + (async ? " async" : " sync") + " fail " + std::to_string(failKind));

            std::vector<PlainProbe*> nodes;
            std::vector<std::vector<int>> feeds(static_cast<size_t>(count));
            for (int k = 0; k < count; ++k) {
                // Inputs are fed only by devices of a lower number, so the graph has no cycle.
                // Device 0 can have none, as the range 0 to k - 1 would be empty. One feeder may
                // be drawn twice and then counts twice.
                int inputs = k == 0 ? 0 : std::uniform_int_distribution<int>(0, 3)(rng);
                for (int i = 0; i < inputs; ++i) feeds[static_cast<size_t>(k)].push_back(std::uniform_int_distribution<int>(0, k - 1)(rng));
                PlainProbe* n = Node(inputs);
                n->SetName(("N" + std::to_string(k)).c_str());
                nodes.push_back(n);
                for (int i = 0; i < inputs; ++i) ASSERT_TRUE(Link(nodes[static_cast<size_t>(feeds[static_cast<size_t>(k)][static_cast<size_t>(i)])], 0, n, i));
            }
            int failing = failKind ? std::uniform_int_distribution<int>(0, count - 1)(rng) : -1;
            if (failing >= 0) {
                nodes[static_cast<size_t>(failing)]->compute = [failKind](Device&, BuildContext&) -> bool {
                    if (failKind == 1) throw TXException("planned failure");
                    throw std::runtime_error("planned foreign failure");
                };
            }

            RecordingBuilder b(&world());
            b.SetPool(&pool);
            b.workerLimit = limit;
            Tracker tracker(b);
            for (PlainProbe* n : nodes) tracker.Register(n);
            b.functor = &tracker;
            BuildContext ctx(&b, &set(0));
            ctx.area = Area(2, 2);
            BuildQueue q;
            ASSERT_TRUE(q.CollectWorld(world()));

            // A synchronous build passes a failure on as a BuildException. In an asynchronous run
            // it happens on a pool thread, so it is read from the builder's flags afterwards.
            bool threw = false;
            try {
                if (async) {
                    // Workers of the run before may still hold their slots. With all slots busy
                    // the pool would refuse the first worker, and the run would end as it does
                    // with an empty pool.
                    WaitPoolIdle(pool);
                    RunAsync(b, q, ctx);
                } else {
                    b.Build(q, ctx);
                }
            } catch (const BuildException& e) {
                threw = true;
                if (failing >= 0 && !async) {
                    EXPECT_NE(e.Detail().find("N" + std::to_string(failing) + " (Probe): "), std::string::npos) << e.Detail();
                }
            }

            if (async && poolSize == 0) {
                // No pool worker for the first worker: nothing runs, BuildEnding is not called.
                EXPECT_TRUE(threw);
                EXPECT_TRUE(b.otherFailed);
                EXPECT_EQ(tracker.starts, 1);
                EXPECT_EQ(tracker.endings, 0);
                EXPECT_TRUE(b.HandedOut().empty());
                continue;
            }
            EXPECT_EQ(threw, !async && failing >= 0);
            EXPECT_EQ(tracker.violations, 0);
            EXPECT_EQ(tracker.starts, 1);
            EXPECT_EQ(tracker.endings, 1);
            // The last worker reports the end while it still counts as active, so 1 is seen here,
            // and 0 once it has left.
            EXPECT_EQ(tracker.activeAtEnd, 1);
            EXPECT_EQ(tracker.finishedAtEnd, tracker.finishedCount.load());
            EXPECT_EQ(b.activeWorkers, 0);
            EXPECT_TRUE(b.workers.empty());
            EXPECT_TRUE(b.stopRequested);
            // At least one worker runs even without a pool, where the caller does the work. Pool
            // 20 with limit 7 gives 7; pool 0 with limit 12 gives 0, raised to 1.
            const int bound = std::max(1, std::min({poolSize, limit, 32}));
            EXPECT_LE(tracker.maxRunning, bound);
            // Counts the workers made over the whole run, not those present at one time: no more
            // than there are devices, with one more allowed when the caller takes part.
            EXPECT_LE(b.workerSerial, count + (async ? 0 : 1));

            // Hand-out: each task once at most, levels in order, queue order inside a level.
            std::vector<int32_t> order = b.HandedOut();
            std::set<int32_t> unique(order.begin(), order.end());
            EXPECT_EQ(unique.size(), order.size());
            // The order must rise strictly by level and then by index, where an index is the
            // task's position in b.tasks. The log can be trusted on this because each entry is
            // made under the lock of its hand-out.
            for (size_t i = 1; i < order.size(); ++i) {
                const auto& prev = b.tasks[static_cast<size_t>(order[i - 1])];
                const auto& cur = b.tasks[static_cast<size_t>(order[i])];
                EXPECT_TRUE(prev.level < cur.level || (prev.level == cur.level && prev.index < cur.index));
            }

            if (failing < 0) {
                EXPECT_FALSE(b.AnyFailure());
                EXPECT_EQ(b.GetFailureText(), "");
                EXPECT_EQ(order.size(), static_cast<size_t>(count));
                // The results are those of a build one device after another.
                std::vector<float> expected(static_cast<size_t>(count));
                // Feeders have lower numbers, so their values are ready when k is reached: device
                // 0 gives 1, and a device fed twice by it 1 + 1 + 1 = 3. The sum runs in input
                // order as in SumPlusOne, so rounding is the same and exact comparison works.
                for (int k = 0; k < count; ++k) {
                    float v = 1.0f;
                    for (int f : feeds[static_cast<size_t>(k)]) v += expected[static_cast<size_t>(f)];
                    expected[static_cast<size_t>(k)] = v;
                }
                for (const auto& t : b.tasks) {
                    EXPECT_EQ(t.state, TASK_BUILT);
                    EXPECT_EQ(t.percent, 100);
                    auto it = std::find(nodes.begin(), nodes.end(), t.device);
                    int k = static_cast<int>(it - nodes.begin());
                    EXPECT_EQ(Cell(set(0).doGetDevice(t.device).GetPacket(RESULT_SLOT_OUTPUT, 0)),
                              expected[static_cast<size_t>(k)]);
                }
                continue;
            }

            // A failure: its flag, its task failed, no later level reached, no finish report.
            EXPECT_EQ(b.memoryFailed.load(), failKind == 1);
            EXPECT_EQ(b.otherFailed.load(), failKind == 2);
            EXPECT_FALSE(b.fileFailed);
            PlainProbe* bad = nodes[static_cast<size_t>(failing)];
            EXPECT_EQ(b.GetFailedDevice(), bad);
            EXPECT_NE(b.GetFailureText().find(failKind == 1 ? "TXException: planned failure"
                                                            : "std::exception: planned foreign failure"),
                      std::string::npos) << b.GetFailureText();
            EXPECT_FALSE(tracker.Finished(bad));
            int failedLevel = -1;
            for (const auto& t : b.tasks) {
                if (t.device == bad) {
                    EXPECT_EQ(t.state, TASK_FAILED);
                    failedLevel = t.level;
                }
            }
            for (const auto& t : b.tasks) {
                if (t.level > failedLevel) {
                    EXPECT_EQ(t.state, TASK_WAITING);
                } else if (t.level == failedLevel && t.device != bad) {
                    // Whether a task of the same level was handed out before the failure depends
                    // on timing, so both states are right; one that had started still runs to its
                    // end.
                    EXPECT_TRUE(t.state == TASK_WAITING || t.state == TASK_BUILT) << t.state;
                }
            }
            // Inputs and masks pushed to devices that never ran must not stay in the records. This
            // is asked of Build only; RunAsync calls Run directly.
            if (!async) {
                set(0).ForEachRecord([](uint32_t, DeviceBuildResult& r) {
                    for (int i = 0; i < r.InputCount(); ++i) EXPECT_FALSE(r.GetPacket(RESULT_SLOT_INPUT, i));
                    EXPECT_FALSE(r.GetPacket(RESULT_SLOT_MASK, 0));
                });
            }
        }
    }
}

TEST_F(BuilderFixture, EmptyQueue) {
    TXThreadPoolImp pool;
    pool.Start(2, TXThreadPool::kPriorityNormal);
    for (bool async : {false, true}) {
        RecordingBuilder b(&world());
        b.SetPool(&pool);
        Tracker tracker(b);
        b.functor = &tracker;
        BuildContext ctx(&b, &set(0));
        // The queue stays empty: the run must still report its end exactly once, so that an owner
        // waiting for BuildEnding gets an answer.
        BuildQueue q;
        if (async) {
            WaitPoolIdle(pool);
            RunAsync(b, q, ctx);
        } else {
            EXPECT_NO_THROW(b.Build(q, ctx));
        }
        EXPECT_TRUE(b.stopRequested);
        EXPECT_EQ(tracker.endings, 1);
        EXPECT_EQ(b.taskCount, 0);
        EXPECT_FALSE(b.AnyFailure());
    }
}

TEST_F(BuilderFixture, WorkersAreAddedOnlyForWideLevels) {
    TXThreadPoolImp pool;
    pool.Start(8, TXThreadPool::kPriorityNormal);
    struct Row {
        int width;     // devices per level
        int depth;     // levels
        int limit;
        int workers;   // workers ever made (asynchronous)
    };
    // A chain of five has one task per level, so one worker is enough whatever the limit. Five
    // devices side by side under limit 2 bring a second worker, and under limit 1 the width
    // changes nothing.
    for (Row r : {Row{1, 5, 8, 1}, Row{5, 1, 2, 2}, Row{5, 2, 1, 1}}) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.depth) + " limit " + std::to_string(r.limit));
        NewWorld();
        std::atomic<int> running{0}, most{0};
        auto busy = [&](Device& d, BuildContext& c) {
            int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            // The pause makes devices overlap when more than one worker is there, so that going
            // over the limit would show in the highest count.
            std::this_thread::sleep_for(2ms);
            --running;
            return SumPlusOne(d, c);
        };
        std::vector<PlainProbe*> prev;
        for (int l = 0; l < r.depth; ++l) {
            std::vector<PlainProbe*> cur;
            for (int k = 0; k < r.width; ++k) {
                PlainProbe* n = Node(l == 0 ? 0 : 1, busy);
                // Each device hangs on the one in the same column of the level before, which makes
                // as many separate chains as the level is wide.
                if (l > 0) {
                    ASSERT_TRUE(Link(prev[static_cast<size_t>(k)], 0, n, 0));
                }
                cur.push_back(n);
            }
            prev = cur;
        }
        RecordingBuilder b(&world());
        b.SetPool(&pool);
        b.workerLimit = r.limit;
        BuildContext ctx(&b, &set(0));
        ctx.area = Area(2, 2);
        BuildQueue q;
        ASSERT_TRUE(q.CollectWorld(world()));
        WaitPoolIdle(pool);
        RunAsync(b, q, ctx);
        EXPECT_EQ(b.workerSerial, r.workers);
        EXPECT_LE(most, r.limit);
        std::vector<int32_t> order = b.HandedOut();
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int32_t>(i));   // queue order
        for (const auto& t : b.tasks) EXPECT_EQ(t.state, TASK_BUILT);
    }
}

// workerLimit is not set here: the test relies on the builder starting with a limit of one.
TEST_F(BuilderFixture, LimitOneRunsOnOneThread) {
    TXThreadPoolImp pool;
    pool.Start(4, TXThreadPool::kPriorityNormal);
    for (bool async : {false, true}) {
        NewWorld();
        std::mutex m;
        std::set<std::thread::id> threads;
        auto note = [&](Device& d, BuildContext& c) {
            {
                std::lock_guard<std::mutex> g(m);
                threads.insert(std::this_thread::get_id());
            }
            return SumPlusOne(d, c);
        };
        for (int k = 0; k < 4; ++k) Node(0, note);
        ThreadedWorldBuilder b(&world());
        b.SetPool(&pool);
        BuildContext ctx(&b, &set(0));
        ctx.area = Area(2, 2);
        BuildQueue q;
        ASSERT_TRUE(q.CollectWorld(world()));
        if (async) {
            WaitPoolIdle(pool);
            RunAsync(b, q, ctx);
        } else {
            b.Build(q, ctx);
        }
        ASSERT_EQ(threads.size(), 1u);
        // A synchronous build does the work on the calling thread, an asynchronous one on a pool
        // thread.
        EXPECT_EQ(*threads.begin() == std::this_thread::get_id(), !async);
        EXPECT_EQ(b.workerSerial, 1);
    }
}

TEST_F(BuilderFixture, FailureInTheFirstOfThreeLevels) {
    TXThreadPoolImp pool;
    pool.Start(4, TXThreadPool::kPriorityNormal);
    std::atomic<int> othersStarted{0};
    auto other = [&](Device& d, BuildContext& c) {
        ++othersStarted;
        return SumPlusOne(d, c);
    };
    PlainProbe* a = Node(0, [&](Device&, BuildContext&) -> bool {
        // Wait until the other devices of the level run, so that they finish too.
        txtest::WaitUntil([&] { return othersStarted.load() == 2; }, 5000ms);
        throw OutOfMemoryException(10, 20);
    });
    a->SetName("A");
    PlainProbe* b1 = Node(0, other);
    PlainProbe* c1 = Node(0, other);
    PlainProbe* d = Node(2);
    PlainProbe* e = Node(1);
    ASSERT_TRUE(Link(b1, 0, d, 0));
    ASSERT_TRUE(Link(c1, 0, d, 1));
    ASSERT_TRUE(Link(d, 0, e, 0));
    // A mask pushed to a later device is released with the inputs.
    ASSERT_TRUE(LinkPort(c1, 0, &Add<GeneratorProbe>(0, 1)->maskPort));

    ThreadedWorldBuilder b(&world());
    b.SetPool(&pool);
    // Device A waits until b1 and c1 have started, so three workers are needed at once; with
    // fewer, the wait would run out after 5 seconds and the others might never start.
    b.workerLimit = 3;
    Tracker tracker(b);
    // Takes in the unnamed device with the mask too, since the tracker throws for a device it does
    // not know.
    for (Device* dev : world().Devices()) tracker.Register(dev);
    b.functor = &tracker;
    BuildContext ctx(&b, &set(0));
    ctx.area = Area(2, 2);
    BuildQueue q;
    ASSERT_TRUE(q.CollectWorld(world()));
    try {
        b.Build(q, ctx);
        FAIL() << "no BuildException";
    } catch (const BuildException& ex) {
        // what() has only a general text; the device, the exception type and the reason are in
        // Detail().
        EXPECT_STREQ(ex.what(), "repackaged exception failure during build, or miscellaneous build failure.");
        EXPECT_EQ(ex.Detail(), "A (Probe): OutOfMemoryException: memory allocation failure");
    }
    EXPECT_TRUE(b.memoryFailed);
    EXPECT_FALSE(b.otherFailed);
    EXPECT_EQ(tracker.endings, 1);
    EXPECT_FALSE(tracker.Finished(a));
    EXPECT_TRUE(tracker.Finished(b1));
    EXPECT_TRUE(tracker.Finished(c1));
    for (const auto& t : b.tasks) {
        // Level 0 was fully handed out before A threw, so its other two devices are built; the
        // later levels were never reached.
        int want = t.device == a ? TASK_FAILED : t.level == 0 ? TASK_BUILT : TASK_WAITING;
        EXPECT_EQ(t.state, want) << "level " << t.level;
    }
    set(0).ForEachRecord([](uint32_t, DeviceBuildResult& r) {
        for (int i = 0; i < r.InputCount(); ++i) EXPECT_FALSE(r.GetPacket(RESULT_SLOT_INPUT, i));
        EXPECT_FALSE(r.GetPacket(RESULT_SLOT_MASK, 0));
    });
    // Outputs that were built stay.
    EXPECT_TRUE(set(0).doGetDevice(b1).GetPacket(RESULT_SLOT_OUTPUT, 0));
    // The context belongs to this test, so the builder must not keep a pointer to it after the
    // failed build.
    EXPECT_EQ(b.currentContext, nullptr);
}

TEST_F(BuilderFixture, DisabledAndBypassedTaskStates) {
    TXThreadPoolImp pool;
    pool.Start(2, TXThreadPool::kPriorityNormal);
    PlainProbe* src = Node(0);
    PlainProbe* off = Node(0);
    off->enabled = 0;
    PlainProbe* pass = Node(1);
    pass->bypassed = 1;
    PlainProbe* unfed = Node(0);   // bypassed without an input: not built
    unfed->bypassed = 1;
    ASSERT_TRUE(Link(src, 0, pass, 0));
    ThreadedWorldBuilder b(&world());
    b.SetPool(&pool);
    BuildContext ctx(&b, &set(0));
    ctx.area = Area(2, 2);
    BuildQueue q;
    ASSERT_TRUE(q.CollectWorld(world()));
    {
        // Looks at the states before a run: bypassed devices begin as skipped just like disabled
        // ones, and only the run decides about them.
        std::lock_guard<std::recursive_mutex> g(b.lock);
        b.PrepareTasks(q);
        for (const auto& t : b.tasks) {
            bool skipped = t.device == off || t.device == pass || t.device == unfed;
            EXPECT_EQ(t.state, skipped ? TASK_SKIPPED : TASK_WAITING);
        }
    }
    ASSERT_TRUE(q.CollectWorld(world()));
    b.Build(q, ctx);
    for (const auto& t : b.tasks) {
        // A bypassed device with a fed input ends as built, one without an input as not built, and
        // a disabled one stays skipped.
        int want = t.device == off ? TASK_SKIPPED : t.device == unfed ? TASK_NOT_BUILT : TASK_BUILT;
        EXPECT_EQ(t.state, want);
    }
}

TEST_F(BuilderFixture, CancelStopsHandingOut) {
    TXThreadPoolImp pool;
    pool.Start(4, TXThreadPool::kPriorityNormal);
    std::atomic<bool> inside{false}, release{false};
    PlainProbe* first = Node(0, [&](Device& d, BuildContext& c) {
        inside = true;
        txtest::WaitUntil([&] { return release.load(); });
        return SumPlusOne(d, c);
    });
    PlainProbe* second = Node(1);
    ASSERT_TRUE(Link(first, 0, second, 0));
    ThreadedWorldBuilder b(&world());
    b.SetPool(&pool);
    b.workerLimit = 4;
    Tracker tracker(b);
    tracker.Register(first);
    tracker.Register(second);
    b.functor = &tracker;
    BuildContext ctx(&b, &set(0));
    ctx.area = Area(2, 2);
    BuildQueue q;
    ASSERT_TRUE(q.CollectWorld(world()));
    {
        // The steps of RunAsync are done one by one, as it would wait for the workers before the
        // cancel can be given.
        std::lock_guard<std::recursive_mutex> g(b.lock);
        b.currentContext = &ctx;
        b.PrepareTasks(q);
    }
    WaitPoolIdle(pool);
    b.Run(true);
    ASSERT_TRUE(txtest::WaitUntil([&] { return inside.load(); }));
    EXPECT_EQ(b.CountBusyWorkers(), 1);
    // Set before release: the other way round, the worker could finish and fetch the next device
    // before it sees the request. The device already running completes its work, so it ends as
    // built.
    b.stopRequested = true;   // the owner cancels
    release = true;
    b.WaitForWorkers();
    b.ClearLevels();
    EXPECT_EQ(tracker.endings, 1);
    EXPECT_EQ(b.tasks[0].state, TASK_BUILT);
    EXPECT_EQ(b.tasks[1].state, TASK_WAITING);
    EXPECT_FALSE(b.AnyFailure());
    EXPECT_TRUE(b.levels.empty());
}

// A device that builds an inner world synchronously on its own thread, as a macro does: the
// inner failure says which inner device failed, through the outer build's record.
TEST_F(BuilderFixture, NestedSynchronousBuildReportsTheInnerFailure) {
    TXThreadPoolImp pool;
    pool.Start(4, TXThreadPool::kPriorityNormal);
    DeviceWorld inner;
    BuildResultSet innerSet;
    auto* innerGood = new PlainProbe(0, 1, SumPlusOne);
    // The parameter does not exist, so the lookup throws a ParameterException inside the inner
    // build.
    auto* innerBad = new PlainProbe(1, 1, [](Device& d, BuildContext&) -> bool { return d.GetIntParameter("Missing"); });
    innerBad->SetName("Inner");
    inner.AddDevice(innerGood);
    inner.AddDevice(innerBad);
    ASSERT_TRUE(inner.Connect(innerGood->outputs[0], innerBad->inputs[0], false));

    // The inner build shares the pool with the outer one, whose worker it occupies. It can go on
    // even when the pool has no idle worker, since a synchronous build works on the calling thread
    // too.
    PlainProbe* macro = Node(0, [&](Device&, BuildContext& outer) {
        ThreadedWorldBuilder innerBuilder(&inner);
        innerBuilder.SetPool(&pool);
        innerBuilder.workerLimit = 4;
        // The copy keeps the area of the outer build, but builder and results must be the inner
        // ones, or the records of the inner devices would land in the outer set.
        BuildContext c = outer;
        c.builder = &innerBuilder;
        c.results = &innerSet;
        innerBuilder.BuildWorld(c);   // throws BuildException
        return true;
    });
    macro->SetName("Macro");
    ThreadedWorldBuilder b(&world());
    b.SetPool(&pool);
    b.workerLimit = 2;
    BuildContext ctx(&b, &set(0));
    ctx.area = Area(2, 2);
    BuildQueue q;
    ASSERT_TRUE(q.CollectWorld(world()));
    try {
        b.Build(q, ctx);
        FAIL() << "no BuildException";
    } catch (const BuildException& e) {
        // Both devices must be named in the outer text: the macro with the BuildException that
        // passed through it, and the inner device with the exception that began it.
        EXPECT_NE(e.Detail().find("Macro (Probe): BuildException"), std::string::npos) << e.Detail();
        EXPECT_NE(e.Detail().find("Inner (Probe): ParameterException"), std::string::npos) << e.Detail();
    }
    innerSet.Clear();
}
