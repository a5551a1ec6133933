/*
 * Checks the helper that runs numbered items on the calling thread and, when asked, on pool
 * workers too. The tests run items through RunItems or a ThreadHelperWrapper and expect the same
 * outcome from threaded and unthreaded runs. Three endings are told apart: all items done gives
 * true, a user stop gives false, and a failure throws BuildException from Run, while Execute
 * returns it as an outcome. The pool is reached through the global access, which the fixture
 * installs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/device/ThreadHelper.h"

using namespace Tellurix;
using namespace std::chrono_literals;

namespace {

struct ThreadHelperFixture : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { SetGlobalAccess(&host); }
    void TearDown() override {
        // Stopped while the global access is still installed, so that no worker is left running
        // when it goes away.
        host.poolImpl.Stop();
        SetGlobalAccess(nullptr);
    }
    void StartPool(int workers) { host.poolImpl.Start(workers, TXThreadPool::kPriorityNormal); }
};

// Counts how often each item ran and on how many threads.
struct ItemLog {
    // The counters are made once in the right number, because atomics can be neither copied nor
    // moved and the vector could not grow.
    explicit ItemLog(int n) : runs(static_cast<size_t>(n)) {}
    std::vector<std::atomic<int>> runs;
    std::mutex lock;
    std::vector<std::thread::id> threads;
    void Ran(int item) {
        runs[static_cast<size_t>(item)].fetch_add(1);
        // The count is atomic, but the thread list is searched and extended in one step under the
        // lock, or two threads could change it at once.
        std::lock_guard<std::mutex> g(lock);
        if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
            threads.push_back(std::this_thread::get_id());
    }
    bool EachOnce() const {
        for (const auto& r : runs)
            if (r.load() != 1) return false;
        return true;
    }
};

} // namespace

TEST_F(ThreadHelperFixture, NoItems) {
    StartPool(2);
    int calls = 0;
    EXPECT_TRUE(RunItems(0, true, [&](int) { ++calls; return true; }));
    EXPECT_TRUE(RunItems(0, false, [&](int) { ++calls; return true; }));
    EXPECT_EQ(calls, 0);
}

TEST_F(ThreadHelperFixture, UnthreadedRunsInOrderOnTheCallingThread) {
    // Workers stand ready but must not be used; the plain vector and bool below have no lock and
    // rely on that.
    StartPool(4);
    std::vector<int> order;
    std::thread::id caller = std::this_thread::get_id();
    bool sameThread = true;
    EXPECT_TRUE(RunItems(10, false, [&](int i) {
        order.push_back(i);
        sameThread = sameThread && std::this_thread::get_id() == caller;
        return true;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(sameThread);
}

TEST_F(ThreadHelperFixture, MoreItemsThanWorkers) {
    StartPool(2);
    for (int n : {4, 257}) {
        ItemLog log(n);
        ThreadHelperWrapper helper([&](int i) {
            // The pause gives the workers time to take items before the caller has run them all.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            log.Ran(i);
            return true;
        }, n, true);
        EXPECT_TRUE(helper.Run());
        EXPECT_TRUE(log.EachOnce()) << n;
        EXPECT_EQ(helper.FinishedItems(), n);
        EXPECT_LE(log.threads.size(), 3u);  // two workers and the caller
    }
    // Every pool worker becomes free again.
    auto end = std::chrono::steady_clock::now() + 5s;
    while (host.poolImpl.IdleWorkers() != 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(host.poolImpl.IdleWorkers(), 2);
}

TEST_F(ThreadHelperFixture, ThreadedWithoutAPoolRunsOnTheCaller) {
    ItemLog log(5);
    // Takes away the way to the pool; the run must fall back to the caller instead of failing.
    SetGlobalAccess(nullptr);
    EXPECT_TRUE(RunItems(5, true, [&](int i) { log.Ran(i); return true; }));
    EXPECT_TRUE(log.EachOnce());
    EXPECT_EQ(log.threads.size(), 1u);
}

TEST_F(ThreadHelperFixture, AUserStopLeavesTheWorkNotDone) {
    StartPool(3);
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        std::atomic<int> after{0};
        // Stop by exception.
        ThreadHelperWrapper byThrow([&](int i) {
            if (i == 5) throw StopException();
            if (i > 100) after++;
            return true;
        }, 200, threaded);
        // A StopException is the user's stop: Run answers false and does not throw, and Failed
        // stays false.
        EXPECT_FALSE(byThrow.Run());
        EXPECT_TRUE(byThrow.Stopped());
        EXPECT_FALSE(byThrow.Failed());
        // Stop by request from inside an item: a false answer after Stop is a stop, not a failure.
        ThreadHelperWrapper byRequest([&](int i, ThreadHelper& h) {
            if (i == 3) {
                h.Stop();
                return false;
            }
            return true;
        }, 200, threaded);
        EXPECT_FALSE(byRequest.Run());
        EXPECT_FALSE(byRequest.Failed());
        EXPECT_LT(after.load(), 100);
        // Item 3 never finishes, so the count stays below 200 however the threads are timed.
        EXPECT_LT(byRequest.FinishedItems(), 200);
    }
}

TEST_F(ThreadHelperFixture, FailuresFailTheRun) {
    StartPool(3);
    struct Case {
        const char* what;
        int kind;  // 0 TXException, 1 std::exception, 2 anything else, 3 an item that gives up
    };
    for (bool threaded : {false, true}) {
        for (Case c : {Case{"tx", 0}, Case{"std", 1}, Case{"other", 2}, Case{"gives up", 3}}) {
            SCOPED_TRACE(std::string(c.what) + (threaded ? " threaded" : ""));
            std::atomic<int> ran{0};
            ThreadHelperWrapper helper([&](int i) -> bool {
                ran++;
                if (i == 7) {
                    switch (c.kind) {
                    case 0: throw OutOfMemoryException(1, 2);
                    case 1: throw std::runtime_error("row broke");
                    case 2: throw 17;
                    // Returning false without a call to Stop counts as a failure, unlike the stop
                    // by request in the test above.
                    default: return false;
                    }
                }
                return true;
            }, 100, threaded);
            EXPECT_THROW(helper.Run(), BuildException);
            EXPECT_TRUE(helper.Failed());
            EXPECT_FALSE(helper.FailureText().empty());
            EXPECT_LT(helper.FinishedItems(), 100);
        }
    }
    // The reason is kept for the build report.
    ThreadHelperWrapper helper([](int) -> bool { throw std::runtime_error("row broke"); }, 3, false);
    EXPECT_EQ(helper.Execute(), ThreadHelper::Outcome::Failed);
    EXPECT_NE(helper.FailureText().find("row broke"), std::string::npos);
}

TEST_F(ThreadHelperFixture, ThreadedAndUnthreadedGiveTheSameRows) {
    StartPool(4);
    const int rows = 64, width = 100;
    auto fill = [&](bool threaded) {
        std::vector<float> cells(rows * width);
        EXPECT_TRUE(RunItems(rows, threaded, [&](int y) {
            // Each item writes only its own row, item 2 the cells 200 to 299, so the threads need
            // no lock and the order of the items cannot show in the result.
            for (int x = 0; x < width; ++x) cells[static_cast<size_t>(y * width + x)] = static_cast<float>(x * y) * 0.25f;
            return true;
        }));
        return cells;
    };
    EXPECT_EQ(fill(true), fill(false));
}
