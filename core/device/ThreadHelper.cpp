#include "core/device/ThreadHelper.h"

#include <chrono>
#include <exception>
#include <thread>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/TXThreadPool.h"
#include "core/threading/WaitUntil.h"

namespace Tellurix {

namespace {
constexpr auto kWaitPoll = std::chrono::milliseconds(5);
}

ThreadHelper::ThreadHelper(int count, bool threadedRun) : threaded(threadedRun), itemCount(count) {}

ThreadHelper::~ThreadHelper() = default;

TXThreadPool* ThreadHelper::ResolvePool() {
    if (pool) return pool;
    GlobalAccess* ga = GetGlobalAccess();
    return ga ? ga->pool : nullptr;
}

std::string ThreadHelper::FailureText() {
    std::lock_guard<std::mutex> g(failureLock);
    return failureText;
}

void ThreadHelper::RecordFailure(const std::string& reason) {
    {
        std::lock_guard<std::mutex> g(failureLock);
        if (failureText.empty()) failureText = reason;
    }
    failed.store(true, std::memory_order_release);
}

bool ThreadHelper::TakeItem(int& item, int& left) {
    std::lock_guard<std::mutex> g(itemLock);
    // Once the run has failed or been stopped, the remaining items are not worth doing.
    if (failed.load(std::memory_order_acquire) || stopped.load(std::memory_order_acquire)) return false;
    if (static_cast<unsigned>(nextItem) >= static_cast<unsigned>(itemCount)) return false;
    item = nextItem++;
    left = itemCount - nextItem;
    return true;
}

void ThreadHelper::Recruit(int left) {
    // The pool has no queue: a worker that went idle (its own run ended) is only used if a
    // loop still holding items asks for it, so every loop asks, up to one worker per item left.
    TXThreadPool* p = ResolvePool();
    while (p && left-- > 0 && p->MayHaveIdleWorker())
        if (!SubmitWorker()) break;
}

bool ThreadHelper::SubmitWorker() {
    TXThreadPool* p = ResolvePool();
    if (!p) return false;
    // Counted before the task can start, so that the waiting thread never sees the task
    // finish (and the count drop) before it was counted.
    activeWorkers.fetch_add(1, std::memory_order_acq_rel);
    if (p->RunTask(&ThreadHelper::WorkerEntry, this)) return true;
    activeWorkers.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

void ThreadHelper::WorkerEntry(void* helper) {
    // WorkLoop catches everything an item throws; nothing must escape into the pool.
    try {
        static_cast<ThreadHelper*>(helper)->WorkLoop(false, true);
    } catch (...) {
    }
}

bool ThreadHelper::WorkLoop(bool wait, bool spawn) {
    runningLoops.fetch_add(1, std::memory_order_acq_rel);
    bool ok = true;
    int item = 0, left = 0;
    while (TakeItem(item, left)) {
        if (spawn) Recruit(left);
        bool done = false;
        try {
            done = DoItem(item);
            if (!done && !Stopped()) RecordFailure("A work item of the device could not be completed.");
        } catch (const StopException&) {
            Stop();
        } catch (const std::exception& e) {
            RecordFailure(DescribeException(e));
        } catch (...) {
            RecordFailure("Unknown exception in a work item.");
        }
        if (!done) {
            ok = false;
            break;
        }
        finishedItems.fetch_add(1, std::memory_order_acq_rel);
    }
    runningLoops.fetch_sub(1, std::memory_order_acq_rel);
    // A pool task must not touch the helper after this: the waiting thread may return and
    // destroy it as soon as both counts reach zero.
    activeWorkers.fetch_sub(1, std::memory_order_acq_rel);
    if (wait)
        Tellurix::WaitUntil([this] { return activeWorkers.load(std::memory_order_acquire) <= 0 &&
                                            runningLoops.load(std::memory_order_acquire) <= 0; },
                            kWaitPoll);
    return ok;
}

ThreadHelper::Outcome ThreadHelper::Execute() {
    failed.store(false, std::memory_order_release);
    stopped.store(false, std::memory_order_release);
    activeWorkers.store(0, std::memory_order_release);
    runningLoops.store(0, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(failureLock);
        failureText.clear();
    }
    try {
        TXThreadPool* p = threaded ? ResolvePool() : nullptr;
        if (p) {
            for (int k = 0; k < itemCount; ++k)
                if (!SubmitWorker()) break;
            activeWorkers.fetch_add(1, std::memory_order_acq_rel);
            WorkLoop(true, true);
        } else {
            activeWorkers.store(1, std::memory_order_release);
            WorkLoop(true, false);
        }
    } catch (const std::exception& e) {
        RecordFailure(DescribeException(e));
    } catch (...) {
        RecordFailure("Unknown exception while running work items.");
    }
    if (Failed()) return Outcome::Failed;
    if (Stopped()) return Outcome::Stopped;
    return Outcome::Completed;
}

bool ThreadHelper::Run() {
    switch (Execute()) {
    case Outcome::Completed: return true;
    case Outcome::Stopped: return false;
    case Outcome::Failed: break;
    }
    throw BuildException(FailureText());
}

} // namespace Tellurix
