/*
 * Runs tasks on a set of threads, each bound to one slot in workers. RunTask, under the pool lock,
 * puts a task in the first free slot and signals its wake event; WorkerProc picks it up on its own
 * thread, runs it and frees the slot under the same lock. Stop sets a shared flag, wakes the
 * workers and joins them. Start begins with a Stop, so a restart does not overlap the old threads.
 */
#include "core/TXThreadPool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "core/threading/ThreadStartHook.h"

namespace Tellurix {

namespace {
constexpr auto kIdleWake = std::chrono::milliseconds(4000);
}

TXThreadPool::TXThreadPool() = default;

TXThreadPool::~TXThreadPool() = default;

int TXThreadPool::IdleWorkers() {
    Lock();
    int n = 0;
    for (int i = 0; i < GetWorkerCount(); ++i)
        if (workers[i].running && workers[i].idle && !workers[i].task) ++n;
    Unlock();
    return n;
}

bool TXThreadPool::MayHaveIdleWorker() const {
    const int n = GetWorkerCount();
    for (int i = 0; i < n; ++i)
        if (workers[i].idle.load(std::memory_order_relaxed) && workers[i].running.load(std::memory_order_relaxed))
            return true;
    return false;
}

void TXThreadPool::Start(int count, int priority) {
    Stop();
    stopEvent.store(false, std::memory_order_release);
    // Clamped to the slots there are: 40 gives 32 workers, -1 gives none.
    int n = count < kMaxWorkers ? count : kMaxWorkers;
    if (n < 0) n = 0;
    workerCount.store(n, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
        ThreadPoolWorker& w = workers[i];
        if (w.running) continue;
        w.running = false;
        w.idle = 0;
        w.owner = this;
        {
            std::lock_guard<std::mutex> g(w.wakeMutex);
            w.wakeSignalled = false;
            w.hasEvent = true;
        }
        CreateWorkerThread(&w, priority);
    }
    // Wait (bounded) until the new threads wait for work, so that a build started right
    // after Start finds idle workers.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < n; ++i) {
        // A slot whose thread could not be created is not joinable and is passed over. The
        // deadline is shared: two seconds for all slots together, not for each.
        while (workers[i].thread.joinable() && !workers[i].running &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool TXThreadPool::Stop() {
    stopEvent.store(true, std::memory_order_release);
    int n = GetWorkerCount();
    for (int i = 0; i < n; ++i) {
        // Taking the worker's mutex after setting the flag closes the gap between its check and
        // its wait: it either sees the flag or is already waiting for this notify.
        std::lock_guard<std::mutex> g(workers[i].wakeMutex);
        workers[i].wakeCond.notify_all();
    }
    // Joining waits for each worker's exit; a worker still running counts as waited for.
    bool waited = false;
    for (int i = 0; i < n; ++i)
        if (workers[i].running) waited = true;
    for (int i = 0; i < n; ++i) {
        ThreadPoolWorker& w = workers[i];
        if (w.thread.joinable()) w.thread.join();
        std::lock_guard<std::mutex> g(w.wakeMutex);
        w.hasEvent = false;
        w.wakeSignalled = false;
    }
    return waited;
}

void TXThreadPool::WorkerProc(ThreadPoolWorker* w) {
    TXThreadPool* pool = w->owner;
    // Idle is set before running because Start waits for running alone and counts on idle workers
    // by then.
    w->idle.store(1);
    w->running.store(true);
    for (;;) {
        std::unique_lock<std::mutex> lk(w->wakeMutex);
        bool woken = w->wakeCond.wait_for(lk, kIdleWake, [&] {
            return pool->StopSignalled() || w->wakeSignalled;
        });
        if (pool->StopSignalled()) {  // the stop event has priority
            lk.unlock();
            w->idle.store(0);
            w->running.store(false);
            return;
        }
        if (!woken) continue;  // time-out: wait again
        w->wakeSignalled = false;  // auto-reset
        TaskFunction task = w->task;
        void* arg = w->taskArg;
        lk.unlock();
        if (!task) continue;  // spurious wake
        w->idle.store(0);
        try {
            task(arg);
        } catch (...) {
            // Tasks report their own failures; the worker stays usable.
        }
        // The slot opens again only here, with the task cleared and idle set in one hold of the
        // lock, so RunTask cannot fill it in between and have the new task wiped.
        pool->Lock();
        w->taskArg = nullptr;
        w->task = nullptr;
        w->idle.exchange(1);
        pool->Unlock();
    }
}

// The stop belongs here, not in the base destructor: workers call the virtual Lock and Unlock
// after a task, and those need this class's mutex.
TXThreadPoolImp::~TXThreadPoolImp() { Stop(); }

bool TXThreadPoolImp::Lock() {
    lock.lock();
    return true;
}

bool TXThreadPoolImp::Unlock() {
    lock.unlock();
    return true;
}

bool TXThreadPoolImp::RunTask(TaskFunction task, void* arg) {
    std::lock_guard<std::recursive_mutex> g(lock);
    int n = GetWorkerCount();
    for (int i = 0; i < n; ++i) {
        ThreadPoolWorker& w = workers[i];
        if (w.idle && w.running && !w.task) {
            std::lock_guard<std::mutex> wg(w.wakeMutex);
            w.taskArg = arg;
            w.task = task;
            // Cleared by the caller, before the worker even wakes, so idle checks stop counting
            // this slot at once.
            w.idle = 0;
            w.wakeSignalled = true;
            w.wakeCond.notify_one();
            return true;
        }
    }
    return false;
}

void TXThreadPoolImp::CreateWorkerThread(ThreadPoolWorker* worker, int priority) {
    try {
        worker->thread = std::thread([worker, priority] {
            // On Linux, PRIO_PROCESS with a thread id changes that one thread, so the rest of the
            // process keeps its priority.
            if (priority < 0) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
            RunThreadStartHook();
            WorkerProc(worker);
        });
    } catch (const std::system_error&) {
        // The slot stays not running; RunTask skips it.
    }
}

} // namespace Tellurix
