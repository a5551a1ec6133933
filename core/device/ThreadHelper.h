#pragma once
// Row-parallel runner of device builds: N numbered work items (as a rule, the rows of a
// heightfield) run on the worker pool, with the calling build thread working too.
//
// Outcome of a run:
//  - every item done: Run answers true;
//  - stopped by the user (an item threw StopException, or Stop() was called): no further item
//    is handed out and Run answers false, so the device reports "not built";
//  - failed (an item threw any other exception, or answered false without a stop): no further
//    item is handed out and Run throws BuildException with the reason, so the device's build
//    fails instead of passing on half-done rows.
// Exceptions never escape a pool task.
#include <atomic>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

namespace Tellurix {

class TXThreadPool;

class ThreadHelper {
public:
    enum class Outcome { Completed, Stopped, Failed };

    explicit ThreadHelper(int itemCount = 0, bool threaded = false);
    ThreadHelper(const ThreadHelper&) = delete;
    ThreadHelper& operator=(const ThreadHelper&) = delete;

    // The item's work; false gives up (the run fails unless a stop was requested).
    virtual bool DoItem(int item) = 0;
    // Takes items until none remain; `wait` polls until every loop of the run has ended,
    // `spawn` asks the pool for idle workers (one per item left at most) at each item taken.
    virtual bool WorkLoop(bool wait, bool spawn);

    // Runs every item. True when all were done, false after a user stop; throws
    // BuildException when the run failed.
    bool Run();
    // Runs every item and answers how the run ended; never throws.
    Outcome Execute();

    // Requests a user stop: items not yet taken are skipped. Any thread may call it.
    void Stop() { stopped.store(true, std::memory_order_release); }
    bool Stopped() const { return stopped.load(std::memory_order_acquire); }
    bool Failed() const { return failed.load(std::memory_order_acquire); }
    // The reason of the first failure ("" when none).
    std::string FailureText();

    void SetItemCount(int count) { itemCount = count; }
    int GetItemCount() const { return itemCount; }
    void SetThreaded(bool on) { threaded = on; }
    int FinishedItems() const { return finishedItems.load(std::memory_order_acquire); }
    // The pool used when threaded; defaults to the one of GlobalAccess.
    void SetPool(TXThreadPool* p) { pool = p; }

    // The task function handed to the pool.
    static void WorkerEntry(void* helper);

protected:
    ~ThreadHelper();

    bool threaded = false;
    std::atomic<bool> failed{false};
    std::atomic<bool> stopped{false};
    int itemCount = 0;
    int nextItem = 0;                       // guarded by itemLock
    std::atomic<int> finishedItems{0};
    std::atomic<int> activeWorkers{0};      // accepted pool tasks plus the calling thread
    std::atomic<int> runningLoops{0};
    std::mutex itemLock;

private:
    bool TakeItem(int& item, int& left);
    void Recruit(int left);
    bool SubmitWorker();
    void RecordFailure(const std::string& reason);
    TXThreadPool* ResolvePool();

    TXThreadPool* pool = nullptr;
    std::mutex failureLock;
    std::string failureText;
};

// A ThreadHelper over a function object: F(item) -> bool, or F(item, helper) -> bool for
// functions that need to call helper.Stop().
template <class F>
class ThreadHelperWrapper final : public ThreadHelper {
public:
    ThreadHelperWrapper(F f, int itemCount = 0, bool threaded = false)
        : ThreadHelper(itemCount, threaded), fn(std::move(f)) {}
    bool DoItem(int item) override {
        if constexpr (std::is_invocable_r_v<bool, F&, int, ThreadHelper&>)
            return fn(item, static_cast<ThreadHelper&>(*this));
        else
            return fn(item);
    }
private:
    F fn;
};

// Runs `count` items of `fn` (see ThreadHelperWrapper); answers as ThreadHelper::Run.
template <class F>
bool RunItems(int count, bool threaded, F fn) {
    ThreadHelperWrapper<F> helper(std::move(fn), count, threaded);
    return helper.Run();
}

} // namespace Tellurix
