/*
 * Builds a queue of devices level by level on several workers. PrepareTasks turns the queue into
 * tasks grouped by level, and Run starts the first worker, either on a pool thread or as the
 * calling thread. Each worker loops through NextTask, BuildTask and TaskFinished, and a hand-out
 * that leaves tasks in the level tries to start one more worker. A level is retired only when a
 * single worker remains, so no device starts before the levels below it are done. The recursive
 * lock guards tasks, levels and worker records; the failure text has its own mutex.
 */
#include "core/builder/ThreadedWorldBuilder.h"
#include "core/world/DeviceNaming.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/TXThreadPool.h"
#include "core/device/Device.h"
#include "core/device/DeviceBuild.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/GraphTraversal.h"


namespace Tellurix {

// The signal is kept until a Wait consumes it, so one sent before the wait begins is not lost.
// Several signals before a Wait count as one.
void AutoResetEvent::Signal() {
    std::lock_guard<std::mutex> g(m);
    signalled = true;
    cv.notify_one();
}

void AutoResetEvent::Wait() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [this] { return signalled; });
    signalled = false;
}

} // namespace Tellurix

ThreadedWorldBuilder::ThreadedWorldBuilder(DeviceWorld* w) : DeviceWorldBuilder(w) {}

ThreadedWorldBuilder::~ThreadedWorldBuilder() {
    // The last worker lets the lock go as its very last touch of this object; taking it once
    // here makes sure it has.
    std::lock_guard<std::recursive_mutex> g(lock);
}

Tellurix::TXThreadPool* ThreadedWorldBuilder::GetPool() const {
    // A pool set on the builder comes before the global one. The result can be null, and callers
    // check for it.
    if (pool) return pool;
    GlobalAccess* ga = Tellurix::GetGlobalAccess();
    return ga ? ga->pool : nullptr;
}

std::string ThreadedWorldBuilder::GetFailureText() const {
    std::lock_guard<std::mutex> g(failureLock);
    return failureText;
}

Device* ThreadedWorldBuilder::GetFailedDevice() const {
    std::lock_guard<std::mutex> g(failureLock);
    return failedDevice;
}

void ThreadedWorldBuilder::RecordFailure(Device* device, const std::string& text) {
    std::lock_guard<std::mutex> g(failureLock);
    // The first failure wins. BuildTask relies on this: it records the device's own text and then
    // throws a general exception, which WorkerFailed tries to record as well. An empty text is
    // replaced below because a non-empty failureText is the mark that a failure exists.
    if (!failureText.empty()) return;
    const std::string what = text.empty() ? std::string("unknown failure") : text;
    failedDevice = device;
    failureText = device ? Tellurix::DeviceFailureLabel(device) + ": " + what : what;
}

void ThreadedWorldBuilder::ClearFailure() {
    std::lock_guard<std::mutex> g(failureLock);
    failureText.clear();
    failedDevice = nullptr;
}

// ---- preparing and starting ----------------------------------------------------------------

void ThreadedWorldBuilder::PrepareTasks(BuildQueue& queue) {
    levels.clear();
    taskCount = 0;
    tasks.clear();
    // NextTask hands out pointers into this container, so tasks may be added only here, before any
    // worker runs.
    tasks.reserve(queue.entries.size());
    int32_t current = 0;
    std::vector<int32_t> pending;
    const uint32_t now = Tellurix::TickCount();
    while (!queue.entries.empty()) {
        BuildQueueEntry entry = queue.entries.front();
        queue.entries.pop_front();
        ++taskCount;
        // A queue's levels step by one; a gap still closes one level per step, so that the
        // tasks of one queue level always share a build level.
        while (entry.level > current) {
            levels.push_back(BuildLevel{current, std::move(pending)});
            pending.clear();
            ++current;
        }
        Task t;
        t.kind = Task::kDeviceTask;
        t.device = entry.device;
        t.index = static_cast<int32_t>(tasks.size());
        t.level = current;
        t.terminal = entry.terminal;
        // This sets only the state shown at first. The task still enters its level, and the answer
        // of the device's Build decides the final state.
        bool skipped = entry.device && (!entry.device->IsEnabled() || entry.device->IsBypassed());
        t.state = skipped ? TASK_SKIPPED : TASK_WAITING;
        t.startTick = now;
        t.endTick = now;
        t.percent = 0;
        // NextTask takes from the back, so inserting at the front keeps queue order: tasks 0, 1, 2
        // are stored as 2, 1, 0 and 0 is handed out first.
        pending.insert(pending.begin(), t.index);
        tasks.push_back(t);
    }
    queue.maxLevel = -1;
    if (!pending.empty()) levels.push_back(BuildLevel{current, std::move(pending)});
}

void ThreadedWorldBuilder::Run(bool asynchronous) {
    Tellurix::TXThreadPool* p = GetPool();
    int poolCount = p ? p->GetWorkerCount() : 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // The tightest limit counts: 8 pool threads with workerLimit 4 give at most 4. Without a
        // pool it is 0, TryStartWorker refuses, and a synchronous build runs wholly on the calling
        // thread.
        effectiveWorkerLimit = std::min({poolCount, workerLimit, kMaxWorkers});
        workers.clear();
        workerSerial = 0;
        activeWorkers = 0;
        memoryFailed = false;
        fileFailed = false;
        otherFailed = false;
        refusedBeforeStart = false;
        stopRequested = false;
    }
    ClearFailure();
    {
        std::shared_ptr<const void> pin = Tellurix::GetDocument()->PinBuildState();
        std::lock_guard<std::recursive_mutex> g(lock);
        // Held for the whole run; the last worker to leave drops it after BuildEnding.
        documentState = std::move(pin);
    }
    BuildStarting();

    if (asynchronous) {
        // The pool thread that ended the previous build may not be idle again yet: give it a
        // moment before the build fails for want of a worker.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            {
                std::lock_guard<std::recursive_mutex> g(lock);
                // StartWorker rather than TryStartWorker: the first worker is not subject to the
                // worker limit. The lock is let go between attempts.
                if (StartWorker()) return;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::recursive_mutex> g(lock);
        // No worker has started, so the usual release at the end of WorkerProcedure will not
        // happen and the pin must be dropped here.
        documentState.reset();
        otherFailed = true;
        RecordFailure(nullptr, "BuildException: no idle worker in the pool to start the build");
        throw Tellurix::BuildException(GetFailureText());
    }

    Worker* self;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // The calling thread gets a record like any pool worker, so it counts towards the worker
        // limit and in the test for the last worker.
        ++activeWorkers;
        workers.emplace_front();
        self = &workers.front();
        self->serial = workerSerial.fetch_add(1);
        self->builder = this;
        self->startedByPool = false;
    }
    WorkerProcedure(*self);   // removes the record before it returns
    // The calling thread leaves only once it is the sole worker, so by now the failures of all the
    // others have been recorded too.
    if (AnyFailure()) throw Tellurix::BuildException(GetFailureText());
}

void ThreadedWorldBuilder::Build(BuildQueue& queue, BuildContext& context) {
    elapsedMs = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        PrepareTasks(queue);
        // Only borrowed: the caller's context must outlive the run, and both ways out of this
        // method clear the pointer.
        currentContext = &context;
    }
    try {
        Run(false);
    } catch (...) {   // a functor may throw anything; the context must not stay behind
        {
            std::lock_guard<std::recursive_mutex> g(lock);
            currentContext = nullptr;
        }
        if (context.results) context.results->ReleaseInputsAndMasks();
        throw;
    }
    std::lock_guard<std::recursive_mutex> g(lock);
    currentContext = nullptr;
}

bool ThreadedWorldBuilder::StartWorker() {
    std::lock_guard<std::recursive_mutex> g(lock);
    Tellurix::TXThreadPool* p = GetPool();
    if (!p) return false;
    // The record must be complete before RunTask, since the pool thread may enter WorkerEntry at
    // once with its address. When the pool refuses, the record and the count are taken back, or
    // WaitForWorkers would wait for a worker that never ran.
    workers.emplace_front();
    Worker& w = workers.front();
    w.serial = workerSerial.fetch_add(1);
    w.builder = this;
    w.startedByPool = true;
    ++activeWorkers;
    if (p->RunTask(&ThreadedWorldBuilder::WorkerEntry, &w)) return true;
    workers.pop_front();
    --activeWorkers;
    return false;
}

bool ThreadedWorldBuilder::TryStartWorker() {
    std::lock_guard<std::recursive_mutex> g(lock);
    // Counts every record, idle ones and the calling thread included.
    if (static_cast<int>(workers.size()) >= effectiveWorkerLimit) return false;
    return StartWorker();
}

int ThreadedWorldBuilder::CountBusyWorkers() {
    std::lock_guard<std::recursive_mutex> g(lock);
    int n = 0;
    for (const Worker& w : workers)
        if (!w.idle) ++n;
    return n;
}

void ThreadedWorldBuilder::ClearLevels() {
    std::lock_guard<std::recursive_mutex> g(lock);
    // Running devices finish normally. The next call of NextTask then finds nothing left and
    // requests the stop.
    levels.clear();
}

void ThreadedWorldBuilder::WaitForWorkers() {
    std::unique_lock<std::recursive_mutex> g(lock);
    // The wait gives up one hold of the recursive lock, so the caller must not already hold it:
    // workers could then not leave. A worker must not call this either, as it would wait for
    // itself.
    workersGone.wait(g, [this] { return activeWorkers.load() == 0; });
}

bool ThreadedWorldBuilder::WaitForWorkersFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::recursive_mutex> g(lock);
    // False means that workers were still active when the limit ran out; nothing is stopped by
    // that.
    return workersGone.wait_for(g, limit, [this] { return activeWorkers.load() == 0; });
}

// ---- the workers ---------------------------------------------------------------------------

void ThreadedWorldBuilder::WorkerEntry(void* arg) {
    // The pool takes a plain function and one pointer, so the worker record carries the builder
    // along.
    Worker* w = static_cast<Worker*>(arg);
    w->builder->WorkerProcedure(*w);
}

void ThreadedWorldBuilder::WorkerFailed(Worker& worker, const std::exception* e, bool txFamily) {
    std::lock_guard<std::recursive_mutex> g(lock);
    Device* device = nullptr;
    // TaskFinished sets the index to -2 before its callback, so a failure there is recorded
    // without a device.
    if (worker.taskIndex >= 0 && static_cast<size_t>(worker.taskIndex) < tasks.size()) {
        Task& t = tasks[static_cast<size_t>(worker.taskIndex)];
        device = t.device;
        // Something other than the device's build failed (a functor, a foreign exception
        // from the device): its task would otherwise show "running" for good.
        if (t.state == TASK_RUNNING) {
            t.state = TASK_FAILED;
            t.percent = 0;
            tasksChanged.exchange(1);
        }
    }
    RecordFailure(device, e ? Tellurix::DescribeException(*e) : std::string("unknown exception"));
    worker.idle = true;
    worker.failed = true;
    // Other workers complete the device they are on and get no further task. The failed worker
    // itself goes back to its loop and leaves by the usual rules.
    stopRequested = true;
    if (txFamily) memoryFailed = true;
    else otherFailed = true;
}

void ThreadedWorldBuilder::WorkerProcedure(Worker& worker) {
    std::unique_lock<std::recursive_mutex> g(lock, std::defer_lock);
    for (;;) {
        try {
            Task* t = nullptr;
            {
                // The stop flag is read in the same hold of the lock as the hand-out: a
                // failure on another worker may otherwise retire the level in between and
                // let this worker start the next one.
                std::lock_guard<std::recursive_mutex> hold(lock);
                if (!stopRequested) t = NextTask(worker);
            }
            if (t) {
                BuildTask(worker, *t);
                TaskFinished(worker, *t);
                continue;
            }
        } catch (const Tellurix::TXException& e) {
            WorkerFailed(worker, &e, true);
            continue;
        } catch (const std::exception& e) {
            WorkerFailed(worker, &e, false);
            continue;
        } catch (...) {
            WorkerFailed(worker, nullptr, false);
            continue;
        }

        g.lock();
        // A pool worker leaves on a stop, or when idle while others remain, which gives its thread
        // back to the pool. The calling thread stays until it is alone and the work is done or
        // stopped, because Run returns through it. Deciding and removing the record in one hold
        // keeps two workers from each leaving on the strength of the other.
        const bool others = workers.size() > 1;
        bool leave;
        if (worker.startedByPool) leave = stopRequested || (worker.idle && others);
        else leave = !others && (levels.empty() || stopRequested);
        if (leave) break;   // leaving happens in this same hold of the lock
        g.unlock();
        // Reached by a worker that must outlast others. Each leaving worker signals, and the loop
        // then asks NextTask again, which may now retire the level.
        wakeEvent.Wait();
    }

    // The count still includes this worker, so 1 means the last one. BuildEnding runs before the
    // count reaches 0, hence before WaitForWorkers can return.
    if (activeWorkers.load() == 1) {
        try {
            BuildEnding();
        } catch (const std::exception& e) {
            // The end must still be reached: record it and go on leaving.
            RecordFailure(nullptr, Tellurix::DescribeException(e));
            otherFailed = true;
        } catch (...) {
            RecordFailure(nullptr, "unknown exception in BuildEnding");
            otherFailed = true;
        }
        documentState.reset();   // no device of this run reads the document any more
    }
    for (auto it = workers.begin(); it != workers.end(); ++it)
        if (&*it == &worker) {
            workers.erase(it);   // `worker` is gone from here on
            break;
        }
    --activeWorkers;
    workersGone.notify_all();
    wakeEvent.Signal();
    g.unlock();   // the last touch of this object
}

ThreadedWorldBuilder::Task* ThreadedWorldBuilder::NextTask(Worker& worker) {
    std::lock_guard<std::recursive_mutex> g(lock);
    // An empty level may still have devices running. It is retired only when this worker is alone
    // and idle, so the next level finds all its inputs finished.
    const bool mayRetire = CountBusyWorkers() == 0 && workers.size() == 1;
    if (!levels.empty() && levels.front().indices.empty() && mayRetire) levels.pop_front();
    if (!levels.empty()) {
        BuildLevel& front = levels.front();
        if (front.indices.empty()) {   // other workers still run this level's devices
            worker.idle = true;
            return nullptr;
        }
        int32_t index = front.indices.back();
        front.indices.pop_back();
        worker.taskIndex = index;
        // Workers start in a chain, one per hand-out: with four tasks and a limit of 3, the first
        // worker takes a task and starts the second, which takes one and starts the third.
        if (!front.indices.empty()) TryStartWorker();
        worker.idle = false;
        return &tasks[static_cast<size_t>(index)];
    }
    // No levels are left, so the run is over; the same flag that reports a failure also sends the
    // remaining workers home.
    stopRequested = true;
    worker.idle = true;
    return nullptr;
}

void ThreadedWorldBuilder::BuildTask(Worker&, Task& task) {
    task.state = TASK_RUNNING;
    task.startTick = Tellurix::TickCount();
    tasksChanged.exchange(1);
    // Called without the builder's lock, so several workers can be inside the functor at once.
    functor->DeviceStarting(task.device);
    if (!currentContext) throw Tellurix::TXException("No build context for the running build");
    BuildContext context = *currentContext;   // each device its own copy: `terminal` differs
    context.terminal = task.terminal;
    int result = task.device ? task.device->Build(context) : BUILD_NOT_BUILT;
    switch (result) {
    case BUILD_DONE:
        task.percent = 100;
        task.state = TASK_BUILT;
        break;
    case BUILD_ALREADY:
        task.percent = 100;
        task.state = TASK_ALREADY_BUILT;
        break;
    case BUILD_DISABLED: task.state = TASK_SKIPPED; break;
    case BUILD_NOT_BUILT: task.state = TASK_NOT_BUILT; break;
    case BUILD_FAILED:
        task.state = TASK_FAILED;
        task.percent = 0;
        task.endTick = Tellurix::TickCount();
        tasksChanged.exchange(1);
        // Recorded before the throw, while the device and its own failure text are at hand; the
        // exception carries neither.
        RecordFailure(task.device, Tellurix::LastDeviceBuildFailure());
        throw Tellurix::TXException("Propagating exception during build");
    default: break;   // any other answer leaves the task running
    }
    task.endTick = Tellurix::TickCount();
}

void ThreadedWorldBuilder::TaskFinished(Worker& worker, Task& task) {
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // From here on the device is done: should the callback below throw, WorkerFailed must not
        // blame this task.
        worker.taskIndex = -2;
    }
    functor->DeviceFinished(task.device);
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // Set only after the callback has returned, so CountBusyWorkers still counts this worker
        // during it and the level cannot be retired too early.
        worker.idle = true;
    }
    tasksChanged.exchange(1);
}
