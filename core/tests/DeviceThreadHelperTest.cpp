/*
 * Runs DeviceThreadHelper against a real worker pool and checks what reaches its callbacks.
 * RecordingHelper logs how items pass from Setup through DoItem and CommitItem to ReleaseItem, and
 * its work and setupHook functions let a test delay, drop or fail a chosen item. NoiseRows does
 * real computation instead, to compare a threaded run with an unthreaded one bit for bit. The
 * fixture installs a host with four idle workers before each test body, and a test that needs
 * another pool size calls StartPool again first. Helpers live on the test's stack, so no pool loop
 * may still use one after Run has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/noise/PerlinNoise.h"
#include "core/threading/DeviceThreadHelper.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorldBuilder.h"

using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture object for each test, so the host and its pool are not shared
// between tests.
class DeviceThreadHelperTest : public ::testing::Test {
protected:
    // May be called again on a running pool: SetUp has already started four workers when a test
    // asks for 2 or 0, and the assertion at the end expects the new count.
    void StartPool(int workers)
    {
        Tellurix::SetGlobalAccess(&host);
        host.poolImpl.Start(workers, 0);
        // Start returns once the workers run; each marks itself idle a moment later.
        const auto limit = std::chrono::steady_clock::now() + 5s;
        // The deadline turns a pool that never becomes idle into a failed assertion instead of a
        // hang. With 0 workers the condition is false at once.
        while (host.poolImpl.IdleWorkers() < workers && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        // When this fails inside SetUp, GoogleTest skips the test body.
        ASSERT_EQ(host.poolImpl.IdleWorkers(), workers);
    }
    void SetUp() override { StartPool(4); }
    HostGlobalAccess host;
};

// Items numbered 0..count-1 that record what the helper does with them.
class RecordingHelper : public DeviceThreadHelper {
public:
    // Both vectors get their final size here. The queue holds pointers into items, and atomics can
    // be neither copied nor moved, so neither vector may be resized later.
    RecordingHelper(int count, bool threads, ProgressFunction progress = {})
        : DeviceThreadHelper(nullptr, threads, std::move(progress)), items(count), releases(count)
    {
    }

    RecordingHelper(int count, BuildContext& context)
        : DeviceThreadHelper(nullptr, context), items(count), releases(count)
    {
    }

    int Setup() override
    {
        // The hook runs before the loop below, so a hook that throws leaves queued just what it
        // queued itself.
        if (setupHook)
            setupHook(*this);
        // Nothing in this class sets item->sequence. The callbacks rely on the helper having
        // numbered the items from 0 in queue order.
        for (auto& item : items)
            QueueItem(&item);
        return DeviceThreadHelper::Setup();
    }
    bool DoItem(DeviceThreadItem* item, void*) override
    {
        // Counted before work is called, so an item that throws shows up in computed but not in
        // completion.
        computed.fetch_add(1);
        if (std::this_thread::get_id() != callerThread)
            onPool.fetch_add(1);
        // False drops the item: it is to be released but not committed. Without a work function
        // each item is kept.
        const bool keep = work ? work(item->sequence) : true;
        // Taken only after work has returned, because work may call WaitForCompleted, which locks
        // the same mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> g(orderLock);
        completion.push_back(item->sequence);
        completionChanged.notify_all();
        return keep;
    }
    void CommitItem(DeviceThreadItem* item, void*) override { committed.push_back(item->sequence); }
    // Runs for items that were never computed as well, so a count of 0 means an item leaked and 2
    // means it was released twice.
    void ReleaseItem(DeviceThreadItem* item) override { releases[item->sequence].fetch_add(1); }
    // Called once for each loop that takes part in a run, which makes loops the number of
    // participating loops. There is no per-thread state, hence the null result.
    void* ThreadSetup() override
    {
        loops.fetch_add(1);
        return nullptr;
    }

    bool RunOnThisThread()
    {
        // Must be stored before Run, since DoItem on the pool threads compares its own id with it.
        callerThread = std::this_thread::get_id();
        return Run();
    }
    // Blocks (at most 10 s) until `n` items have finished DoItem.
    void WaitForCompleted(size_t n)
    {
        std::unique_lock<std::mutex> g(orderLock);
        // A timeout returns quietly, so a broken run shows up in the assertions that follow and
        // not as a stuck test.
        completionChanged.wait_for(g, 10s, [&] { return completion.size() >= n; });
    }
    bool ReleasedOnceEach() const
    {
        for (const auto& r : releases)
            if (r.load() != 1)
                return false;
        return true;
    }

    std::vector<DeviceThreadItem> items;
    std::vector<std::atomic<int>> releases;
    std::function<bool(int)> work;
    std::function<void(RecordingHelper&)> setupHook;
    std::vector<int> committed;     // written under the helper's lock
    std::atomic<int> computed{0};
    std::atomic<int> onPool{0};
    std::atomic<int> loops{0};
    std::thread::id callerThread;
    std::mutex orderLock;
    std::condition_variable completionChanged;
    // Order in which DoItem finished, dropped items included; guarded by orderLock. It may differ
    // from committed when several loops run.
    std::vector<int> completion;
};

const std::vector<int> kAllFive = {0, 1, 2, 3, 4};

TEST_F(DeviceThreadHelperTest, CommitsInQueueOrderWhenItemsFinishOutOfOrder)
{
    StartPool(2);
    RecordingHelper helper(5, true);
    // Item 0 finishes only after another item has: completion is out of order.
    helper.work = [&](int seq) {
        if (seq == 0)
            helper.WaitForCompleted(1);
        return true;
    };
    EXPECT_TRUE(helper.RunOnThisThread());
    // The caller's loop plus the offers the two workers accepted. Offers come at the start
    // (one per item after the first) and with each item taken while work is left; a worker
    // whose loop found the queue empty can take a later one, so at most 1 + 2 * (5 - 1).
    EXPECT_GE(helper.loops.load(), 2);
    EXPECT_LE(helper.loops.load(), 9);
    // If item 1 finishes while item 0 still waits, completion starts with 1, yet its commit has to
    // be held back until 0 has been committed.
    EXPECT_EQ(helper.committed, kAllFive);
    ASSERT_EQ(helper.completion.size(), 5u);
    EXPECT_NE(helper.completion.front(), 0);
    EXPECT_TRUE(helper.ReleasedOnceEach());
    EXPECT_EQ(helper.done, 5u);
    // Both counters must be back at zero when Run returns, because a pool loop that was still
    // active would use a helper about to be destroyed.
    EXPECT_EQ(helper.outstanding.load(), 0);
    EXPECT_EQ(helper.running.load(), 0);
}

TEST_F(DeviceThreadHelperTest, UnthreadedRunUsesOneLoopOnTheCallerAndReportsEachCommit)
{
    std::vector<std::pair<int, int>> reports;
    // Progress is reported after each commit with the number done so far and the total, from (1,
    // 5) to (5, 5). Returning true lets the run go on.
    RecordingHelper helper(5, false, [&](Device*, int done, int total) {
        reports.emplace_back(done, total);
        return true;
    });
    EXPECT_TRUE(helper.RunOnThisThread());
    EXPECT_EQ(helper.loops.load(), 1);
    EXPECT_EQ(helper.onPool.load(), 0);
    EXPECT_EQ(helper.committed, kAllFive);
    EXPECT_EQ(helper.completion, kAllFive);
    const std::vector<std::pair<int, int>> expected = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(reports, expected);
}

TEST_F(DeviceThreadHelperTest, PoolThatRefusesEverythingLeavesTheWorkToTheCaller)
{
    // Replaces the four workers from SetUp by none, so the caller's own loop has to finish the
    // queue without help.
    StartPool(0);
    RecordingHelper helper(5, true);
    EXPECT_TRUE(helper.RunOnThisThread());
    EXPECT_EQ(helper.loops.load(), 1);
    EXPECT_EQ(helper.committed, kAllFive);
}

TEST_F(DeviceThreadHelperTest, EmptyQueueSucceedsWithoutWork)
{
    // With no items there is no last commit to wait for, so Run must notice the empty queue by
    // itself in both modes.
    for (bool threads : {false, true}) {
        RecordingHelper helper(0, threads);
        EXPECT_TRUE(helper.RunOnThisThread());
        EXPECT_EQ(helper.total, 0u);
        EXPECT_EQ(helper.computed.load(), 0);
    }
}

TEST_F(DeviceThreadHelperTest, UnorderedCommitsEveryItemOnce)
{
    RecordingHelper helper(40, true);
    helper.inOrder = false;
    EXPECT_TRUE(helper.RunOnThisThread());
    // Counts commits per item, because the order is not fixed here. Forty ones rule out both a
    // lost and a repeated commit.
    std::vector<int> seen(40, 0);
    for (int s : helper.committed)
        seen[s]++;
    EXPECT_EQ(seen, std::vector<int>(40, 1));
    EXPECT_TRUE(helper.ReleasedOnceEach());
}

TEST_F(DeviceThreadHelperTest, TXExceptionInAnItemFailsTheRunAndReleasesEveryItemOnce)
{
    for (bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "threaded" : "unthreaded");
        RecordingHelper helper(5, threads);
        // Items 0 and 1 come before the failure and must still be committed, even if item 2 throws
        // first on another thread. Items 3 and 4 may have been computed already, but they are
        // released without a commit.
        helper.work = [](int seq) {
            if (seq == 2)
                throw Tellurix::OutOfMemoryException(1, 2);
            return true;
        };
        // A Tellurix exception becomes a false result, whereas a foreign one is thrown on to the
        // caller, as later tests check.
        EXPECT_FALSE(helper.RunOnThisThread());
        EXPECT_TRUE(helper.failed.load());
        EXPECT_EQ(helper.committed, (std::vector<int>{0, 1}));
        EXPECT_TRUE(helper.ReleasedOnceEach());
        EXPECT_TRUE(helper.queue.empty());
        EXPECT_TRUE(helper.finished.empty());
    }
}

TEST_F(DeviceThreadHelperTest, TXExceptionFromSetupOrCommitFailsTheRun)
{
    RecordingHelper fromSetup(3, true);
    // The hook queues the three items itself and then throws, so Setup never reaches its own loop.
    // Items that were queued but not computed must still be released.
    fromSetup.setupHook = [](RecordingHelper& h) {
        for (auto& item : h.items)
            h.QueueItem(&item);
        throw Tellurix::ParameterException("setup");
    };
    EXPECT_FALSE(fromSetup.RunOnThisThread());
    EXPECT_EQ(fromSetup.computed.load(), 0);
    EXPECT_TRUE(fromSetup.ReleasedOnceEach());

    class ThrowingCommit : public RecordingHelper {
    public:
        using RecordingHelper::RecordingHelper;
        void CommitItem(DeviceThreadItem* item, void* s) override
        {
            // Throws before the base class records the item, so committed stays {0}. Items 2 to 5
            // must not be committed past the failed one.
            if (item->sequence == 1)
                throw Tellurix::BuildException("commit");
            RecordingHelper::CommitItem(item, s);
        }
    };
    for (bool threads : {false, true}) {
        ThrowingCommit helper(6, threads);
        EXPECT_FALSE(helper.RunOnThisThread());
        EXPECT_EQ(helper.committed, std::vector<int>{0});
        EXPECT_TRUE(helper.ReleasedOnceEach());
    }
}

// A foreign exception on a pool thread: the pool would swallow it and the caller would wait
// for that loop forever; instead the run ends and the caller gets the exception.
TEST_F(DeviceThreadHelperTest, ForeignExceptionOnAPoolThreadEndsTheRunAndReachesTheCaller)
{
    RecordingHelper helper(8, true);
    std::atomic<bool> thrown{false};
    helper.work = [&](int) -> bool {
        if (std::this_thread::get_id() != helper.callerThread) {
            thrown = true;
            throw std::runtime_error("pool item failed");
        }
        // Keeps the caller busy for up to 2000 * 5 ms = 10 s until a pool thread has thrown.
        // Otherwise the caller could work through all eight items before a worker got one.
        for (int i = 0; i < 2000 && !thrown; ++i)
            std::this_thread::sleep_for(5ms);
        return true;
    };
    EXPECT_THROW(helper.RunOnThisThread(), std::runtime_error);
    EXPECT_TRUE(thrown.load());
    EXPECT_TRUE(helper.failed.load());
    EXPECT_TRUE(helper.ReleasedOnceEach());
    // The pool loops must have ended before the exception leaves Run, since work captures locals
    // of this test by reference.
    EXPECT_EQ(helper.outstanding.load(), 0);
    EXPECT_EQ(helper.running.load(), 0);
}

TEST_F(DeviceThreadHelperTest, ForeignExceptionOnTheCallerReleasesItemsBeforeItLeaves)
{
    RecordingHelper helper(4, false);
    // Item 0 is committed, item 1 throws, and items 2 and 3 are never computed. Release has to
    // happen before the exception leaves Run.
    helper.work = [](int seq) -> bool {
        if (seq == 1)
            throw std::logic_error("caller item failed");
        return true;
    };
    EXPECT_THROW(helper.RunOnThisThread(), std::logic_error);
    EXPECT_EQ(helper.committed, std::vector<int>{0});
    EXPECT_TRUE(helper.ReleasedOnceEach());
}

TEST_F(DeviceThreadHelperTest, ProgressStopEndsTheRun)
{
    for (bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "threaded" : "unthreaded");
        // Answers true after the first commit and false after the second, so the run stops at done
        // == 2.
        RecordingHelper helper(50, threads, [](Device*, int done, int) { return done < 2; });
        EXPECT_FALSE(helper.RunOnThisThread());
        EXPECT_TRUE(helper.cancelled.load());
        // Other loops may still commit a few items after the stop, so a threaded run is held to a
        // minimum of two and to an unbroken sequence from 0. The unthreaded run must stop at
        // exactly two.
        ASSERT_GE(helper.committed.size(), 2u);
        for (size_t i = 0; i < helper.committed.size(); ++i)
            EXPECT_EQ(helper.committed[i], static_cast<int>(i));
        EXPECT_LT(helper.computed.load(), 50);
        EXPECT_TRUE(helper.ReleasedOnceEach());
        if (!threads) {
            EXPECT_EQ(helper.committed.size(), 2u);
        }
    }
}

TEST_F(DeviceThreadHelperTest, ProgressOffReportsNothingButCountsCommits)
{
    int calls = 0;
    // This callback would cancel the run at the first commit if it were called, so a true result
    // also shows that it was not.
    RecordingHelper helper(5, true, [&](Device*, int, int) {
        ++calls;
        return false;
    });
    helper.progressOff = true;
    EXPECT_TRUE(helper.RunOnThisThread());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(helper.done, 5u);
}

TEST_F(DeviceThreadHelperTest, BuildContextCarriesTheThreadFlagAndTheProgress)
{
    struct Recorder : BuildProgressFunctor {
        bool Progress(Device*, int percent) override
        {
            percents.push_back(percent);
            // Five items make 20 percent each. With stopAt at 40 the first report passes (20 < 40)
            // and the second stops the run, which leaves items 0 and 1 committed.
            return percent < stopAt;
        }
        std::vector<int> percents;
        int stopAt = 1000;
    } recorder;
    DeviceWorldBuilder builder;
    builder.functor = &recorder;
    BuildContext context(&builder);

    context.threadsAllowed = true;
    RecordingHelper threaded(5, context);
    EXPECT_TRUE(threaded.threadsAllowed);
    EXPECT_TRUE(threaded.RunOnThisThread());
    EXPECT_EQ(recorder.percents, (std::vector<int>{20, 40, 60, 80, 100}));

    context.threadsAllowed = false;
    recorder.percents.clear();
    recorder.stopAt = 40;
    RecordingHelper stopped(5, context);
    EXPECT_FALSE(stopped.RunOnThisThread());
    EXPECT_EQ(stopped.loops.load(), 1);
    EXPECT_EQ(stopped.committed, (std::vector<int>{0, 1}));
    EXPECT_TRUE(stopped.ReleasedOnceEach());
}

// A dropped item in in-order mode used to hold back every later item for good (they were
// neither committed nor released, and the run still answered true).
TEST_F(DeviceThreadHelperTest, DroppedItemDoesNotHoldBackLaterCommits)
{
    for (bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "threaded" : "unthreaded");
        RecordingHelper helper(5, threads);
        // Item 1 is dropped, so the in-order commit has to step over the gap from 0 to 2. A drop
        // is no failure: Run still answers true.
        helper.work = [](int seq) { return seq != 1; };
        EXPECT_TRUE(helper.RunOnThisThread());
        EXPECT_EQ(helper.committed, (std::vector<int>{0, 2, 3, 4}));
        EXPECT_TRUE(helper.ReleasedOnceEach());
        EXPECT_TRUE(helper.finished.empty());
    }
}

// Rows of fractal noise, committed into one output and folded into an order-sensitive hash.
class NoiseRows : public DeviceThreadHelper {
public:
    static constexpr int kWidth = 257;
    static constexpr int kRows = 97;
    // Each row carries its own cells, so threads computing different rows never write to the same
    // memory.
    struct Row : DeviceThreadItem {
        float cells[kWidth];
    };

    explicit NoiseRows(bool threads) : DeviceThreadHelper(nullptr, threads), output(kWidth * kRows)
    {
        noise.offsetX = 41.5f;
        noise.offsetY = 7.25f;
    }
    int Setup() override
    {
        // A new set of rows is allocated for each run and deleted in ReleaseItem, which is what
        // lets the same object run twice.
        for (int j = 0; j < kRows; ++j)
            QueueItem(new Row);
        return DeviceThreadHelper::Setup();
    }
    bool DoItem(DeviceThreadItem* item, void*) override
    {
        Row* row = static_cast<Row*>(item);
        for (int i = 0; i < kWidth; ++i) {
            const float p[2] = {i * 0.0371f, row->sequence * 0.0459f};
            // The noise object is shared by the loops, so evaluating it must not change its state.
            row->cells[i] = noise.Fractal2D(p, 0.55f, 2.0323532f, 9);
        }
        return true;
    }
    void CommitItem(DeviceThreadItem* item, void*) override
    {
        Row* row = static_cast<Row*>(item);
        // Each row has a fixed place given by its sequence: row 2 starts at cell 2 * 257 = 514.
        // The output is therefore the same in whatever order rows arrive.
        std::memcpy(&output[static_cast<size_t>(row->sequence) * kWidth], row->cells, sizeof row->cells);
        uint32_t bits;
        std::memcpy(&bits, &row->cells[kWidth / 2], sizeof bits);
        // Multiplying before adding makes the order count: a then b gives a * 1000003 + b, not b *
        // 1000003 + a. This catches rows committed out of order, which the output array cannot
        // show. Unsigned overflow wraps and is harmless.
        orderHash = orderHash * 1000003u + bits;
    }
    void ReleaseItem(DeviceThreadItem* item) override { delete static_cast<Row*>(item); }

    PerlinNoise noise;
    std::vector<float> output;
    uint64_t orderHash = 0;
};

TEST_F(DeviceThreadHelperTest, ThreadedAndUnthreadedRunsAreBitIdentical)
{
    NoiseRows plain(false);
    ASSERT_TRUE(plain.Run());

    NoiseRows threaded(true);
    for (int pass = 0; pass < 2; ++pass) {  // a second run starts from fresh counters
        // The hash would otherwise carry on from the first pass, and clearing the output keeps old
        // rows from hiding one that was not written.
        threaded.orderHash = 0;
        std::fill(threaded.output.begin(), threaded.output.end(), 0.0f);
        ASSERT_TRUE(threaded.Run());
        EXPECT_EQ(threaded.done, static_cast<uint32_t>(NoiseRows::kRows));
        EXPECT_EQ(threaded.orderHash, plain.orderHash);
        // Compares bytes, not float values, so even 0.0 against -0.0 counts as a difference.
        EXPECT_EQ(std::memcmp(threaded.output.data(), plain.output.data(),
                              plain.output.size() * sizeof(float)), 0);
    }
}

} // namespace
