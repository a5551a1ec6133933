#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/TXThreadPool.h"
#include "core/tests/WaitUntil.h"

using namespace Tellurix;
using namespace std::chrono_literals;

namespace {

// A task that blocks until released, and records which worker slot ran it.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

void GateTask(void* p) {
    auto* g = static_cast<Gate*>(p);
    g->started++;
    while (!g->open) std::this_thread::sleep_for(1ms);
    g->finished++;
}

// Declared after the pool, opens its gates when a test leaves (also by a failed ASSERT), so
// that the pool's stop, which waits for its tasks, can end. The gates themselves are declared
// before the pool: its workers touch them until they are joined.
struct GateRelease {
    std::vector<Gate*> gates;
    ~GateRelease() {
        for (Gate* g : gates) g->open = true;
    }
};

void ThrowingTask(void*) { throw std::runtime_error("boom"); }

void CountTask(void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }

} // namespace

TEST(ThreadPool, WorkerCountIsCappedAndZeroRefuses) {
    TXThreadPoolImp pool;
    EXPECT_EQ(pool.GetWorkerCount(), 0);
    std::atomic<int> n{0};
    EXPECT_FALSE(pool.RunTask(&CountTask, &n));  // never started

    pool.Start(40, TXThreadPool::kPriorityNormal);
    EXPECT_EQ(pool.GetWorkerCount(), 32);
    EXPECT_EQ(pool.IdleWorkers(), 32);

    for (int count : {0, -3}) {
        pool.Start(count, TXThreadPool::kPriorityNormal);
        EXPECT_EQ(pool.GetWorkerCount(), 0);
        EXPECT_FALSE(pool.RunTask(&CountTask, &n));
    }
    EXPECT_EQ(n.load(), 0);
}

TEST(ThreadPool, RefusesWhenAllBusyAndAcceptsAgainAfterATaskEnds) {
    Gate gate;
    TXThreadPoolImp pool;
    GateRelease release{{&gate}};
    pool.Start(4, TXThreadPool::kPriorityNormal);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.RunTask(&GateTask, &gate));
    EXPECT_FALSE(pool.RunTask(&GateTask, &gate));
    ASSERT_TRUE(txtest::WaitUntil([&] { return gate.started == 4; }));
    gate.open = true;
    ASSERT_TRUE(txtest::WaitUntil([&] { return pool.IdleWorkers() > 0; }));
    std::atomic<int> n{0};
    EXPECT_TRUE(pool.RunTask(&CountTask, &n));
    EXPECT_TRUE(txtest::WaitUntil([&] { return n == 1; }));
}

TEST(ThreadPool, FirstIdleSlotWins) {
    Gate g0, g1, g2;
    TXThreadPoolImp pool;
    GateRelease release{{&g0, &g1, &g2}};
    pool.Start(3, TXThreadPool::kPriorityNormal);
    ASSERT_TRUE(pool.RunTask(&GateTask, &g0));  // slot 0
    ASSERT_TRUE(pool.RunTask(&GateTask, &g1));  // slot 1
    g0.open = true;                              // slot 0 idle again, slot 1 busy, slot 2 idle
    ASSERT_TRUE(txtest::WaitUntil([&] { return pool.IdleWorkers() == 2; }));
    pool.Lock();
    EXPECT_TRUE(pool.RunTask(&GateTask, &g2));  // no ASSERT while the pool is locked
    EXPECT_EQ(pool.workers[0].taskArg, &g2);
    pool.Unlock();
    g1.open = true;
    g2.open = true;
}

TEST(ThreadPool, ThrowingTaskLeavesWorkerUsable) {
    TXThreadPoolImp pool;
    pool.Start(1, TXThreadPool::kPriorityNormal);
    ASSERT_TRUE(pool.RunTask(&ThrowingTask, nullptr));
    ASSERT_TRUE(txtest::WaitUntil([&] { return pool.IdleWorkers() == 1; }));
    std::atomic<int> n{0};
    ASSERT_TRUE(pool.RunTask(&CountTask, &n));
    EXPECT_TRUE(txtest::WaitUntil([&] { return n == 1; }));
}

TEST(ThreadPool, StopWaitsForRunningTasks) {
    Gate gate;
    TXThreadPoolImp pool;
    GateRelease release{{&gate}};
    pool.Start(3, TXThreadPool::kPriorityNormal);
    ASSERT_TRUE(pool.RunTask(&GateTask, &gate));
    ASSERT_TRUE(pool.RunTask(&GateTask, &gate));
    ASSERT_TRUE(txtest::WaitUntil([&] { return gate.started == 2; }));
    std::thread opener([&] {
        std::this_thread::sleep_for(300ms);
        gate.open = true;
    });
    EXPECT_TRUE(pool.Stop());
    EXPECT_EQ(gate.finished.load(), 2);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(pool.workers[i].running);
    opener.join();
    EXPECT_FALSE(pool.Stop());  // nothing left to wait for
}

TEST(ThreadPool, StartTwiceReplacesTheThreads) {
    TXThreadPoolImp pool;
    pool.Start(2, TXThreadPool::kPriorityBelowNormal);
    std::thread::id first = pool.workers[0].thread.get_id();
    pool.Start(2, TXThreadPool::kPriorityNormal);
    EXPECT_NE(pool.workers[0].thread.get_id(), first);
    EXPECT_EQ(pool.IdleWorkers(), 2);
    std::atomic<int> n{0};
    for (int i = 0; i < 100; ++i)
        while (!pool.RunTask(&CountTask, &n)) std::this_thread::yield();
    EXPECT_TRUE(txtest::WaitUntil([&] { return n == 100; }));
}
