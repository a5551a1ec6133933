#pragma once
// The threaded world builder: turns a build queue into tasks grouped by dependency level,
// runs the levels one after another and the tasks of one level in parallel on workers that
// run on the worker pool.
//
// A run is synchronous (Build: the calling thread works too and the call returns when the
// build is over; failures throw Tellurix::BuildException) or asynchronous (Run(true): one
// pool worker is started and the call returns at once; the owner polls the state).
//
// Workers are added lazily: a worker that takes a task from a level that still holds tasks
// may start one more, up to the smallest of the pool's worker count, workerLimit and 32. A
// level starts only when every task of the level before it has finished and one worker
// remains; idle workers leave rather than wait, so no worker ever polls. Deciding to leave
// and leaving happen under one hold of the lock, so the last worker always sees itself alone,
// carries the build on, and calls BuildEnding exactly once.
//
// Locking: `lock` guards the worker list, tasks, levels and every hand-out, retire, start and
// leave decision; it is taken before the pool's lock. Device builds run without it. Fields
// that the owner or the status dialog poll while workers run (task states and percentages,
// the flags, the counters) are atomics.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/world/DeviceWorldBuilder.h"

namespace Tellurix {

class TXThreadPool;

// A value written by workers and read by pollers without the builder's lock.
template <class T>
class PolledValue {
public:
    PolledValue(T v = T()) : value(v) {}
    PolledValue(const PolledValue& o) : value(o.load()) {}
    PolledValue& operator=(const PolledValue& o) {
        store(o.load());
        return *this;
    }
    PolledValue& operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return value.load(std::memory_order_acquire); }
    void store(T v) { value.store(v, std::memory_order_release); }

private:
    std::atomic<T> value;
};

// An auto-reset event: Signal wakes one waiter, or the next one to wait.
class AutoResetEvent {
public:
    void Signal();
    void Wait();

private:
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
};

} // namespace Tellurix

class ThreadedWorldBuilder;

// Task states.
enum BuildTaskState : int32_t {
    TASK_WAITING = 0,
    TASK_BUILT = 1,
    TASK_ALREADY_BUILT = 2,
    TASK_SKIPPED = 3,       // disabled or bypassed when made; disabled when run
    TASK_NOT_BUILT = 4,
    TASK_RUNNING = 5,
    TASK_FAILED = 9,
};

struct BuildTask {
    static constexpr int32_t kDeviceTask = 0;   // the build engine adds kinds of its own

    int32_t kind = kDeviceTask;
    Device* device = nullptr;
    int32_t index = 0;             // own position in the builder's tasks
    int32_t level = 0;
    bool terminal = false;         // from the queue entry
    Tellurix::PolledValue<int32_t> state{TASK_WAITING};
    Tellurix::PolledValue<uint32_t> startTick{0};
    Tellurix::PolledValue<uint32_t> endTick{0};
    Tellurix::PolledValue<int32_t> percent{0};
};

// One worker; every field is guarded by the builder's lock.
struct BuildWorker {
    int32_t serial = 0;
    ThreadedWorldBuilder* builder = nullptr;
    int32_t taskIndex = -1;        // -1 before the first task, the task running, -2 after one
    bool idle = true;
    bool failed = false;           // an exception reached it
    bool startedByPool = true;     // false for the calling thread of a synchronous run
};

struct BuildLevel {
    int32_t number = 0;
    std::vector<int32_t> indices;  // the task queued first is at the back, handed out first
};

class ThreadedWorldBuilder : public DeviceWorldBuilder {
public:
    using Task = ::BuildTask;
    using Worker = ::BuildWorker;
    static constexpr int kMaxWorkers = 32;

    explicit ThreadedWorldBuilder(DeviceWorld* world = nullptr);
    // The owner destroys the builder only when no worker is active.
    ~ThreadedWorldBuilder() override;

    // ---- virtual operations, continuing DeviceWorldBuilder's slot order ----
    // The synchronous run: PrepareTasks, Run(false). A failed build releases the input and
    // mask packets of every record of the context's result set and throws
    // Tellurix::BuildException, whose detail says what failed.
    void Build(BuildQueue& queue, BuildContext& context) override;
    // Under the lock: the next task for the worker, or null (the worker is then idle).
    virtual Task* NextTask(Worker& worker);
    // Runs one task on a copy of *currentContext. A device that fails (result 2) marks its
    // task failed and throws a Tellurix::TXException.
    virtual void BuildTask(Worker& worker, Task& task);
    virtual void TaskFinished(Worker& worker, Task& task);

    // Turns the queue (consumed) into tasks and levels. The caller holds `lock`.
    void PrepareTasks(BuildQueue& queue);
    // Starts a run of the prepared tasks; the caller has set currentContext. Asynchronous:
    // returns once the first worker is on the pool, or sets otherFailed and throws
    // Tellurix::BuildException when the pool has no idle worker. Synchronous: returns when
    // the build is over and throws Tellurix::BuildException when a failure flag is set.
    void Run(bool asynchronous);
    // One more pool worker while fewer than effectiveWorkerLimit exist; a refusal is no error.
    bool TryStartWorker();
    int CountBusyWorkers();
    void ClearLevels();

    // Blocks until no worker is active (for owners of asynchronous runs; no polling).
    void WaitForWorkers();
    // The same, for at most `limit`; answers whether no worker is active.
    bool WaitForWorkersFor(std::chrono::milliseconds limit);
    // The pool to run on; null (the default) takes GlobalAccess's.
    void SetPool(Tellurix::TXThreadPool* p) { pool = p; }
    Tellurix::TXThreadPool* GetPool() const;
    bool AnyFailure() const { return memoryFailed || fileFailed || otherFailed; }

    // What failed in the last run: "<device>: <exception class>: <text>" of the first
    // failure, "" when nothing failed. For the status dialog and the command line.
    std::string GetFailureText() const;
    Device* GetFailedDevice() const;
    // Keeps the first failure of a run (later ones are dropped); tiled builds call it too.
    void RecordFailure(Device* device, const std::string& text);

    // ---- fields ----
    std::atomic<int32_t> tasksChanged{0};
    std::atomic<bool> memoryFailed{false};   // a Tellurix::TXException reached a worker
    std::atomic<bool> fileFailed{false};     // set only by tiled builds
    std::atomic<bool> otherFailed{false};    // any other exception, or no pool worker at start
    // The failure refused the run before its first device or tile: nothing was built or written.
    std::atomic<bool> refusedBeforeStart{false};
    int32_t taskCount = 0;
    std::list<Worker> workers;               // newest first
    std::atomic<int32_t> workerSerial{0};
    std::atomic<int32_t> activeWorkers{0};
    std::vector<Task> tasks;                 // queue order; unchanged while workers run
    std::deque<BuildLevel> levels;           // still to run, lowest first
    std::atomic<bool> stopRequested{false};
    int32_t workerLimit = 1;
    int32_t effectiveWorkerLimit = 0;
    BuildContext* currentContext = nullptr;  // not owned; valid while workers are active
    std::recursive_mutex lock;
    Tellurix::AutoResetEvent wakeEvent;      // signalled each time a worker ends

protected:
    // Starts a pool worker under the lock; false (nothing left behind) when refused.
    bool StartWorker();
    // The worker procedure: pool workers and the calling thread of a synchronous run.
    void WorkerProcedure(Worker& worker);
    static void WorkerEntry(void* worker);
    // Records an exception that reached a worker: the worker fails, the build stops.
    void WorkerFailed(Worker& worker, const std::exception* e, bool txFamily);
    // Forgets the last run's failure text and device.
    void ClearFailure();
    std::condition_variable_any workersGone;   // with `lock`: a worker left

private:

    Tellurix::TXThreadPool* pool = nullptr;
    mutable std::mutex failureLock;
    std::string failureText;
    Device* failedDevice = nullptr;
    // The document's state as the run found it (DocumentInterface::PinBuildState), held from
    // Run to the last worker's end; under `lock`.
    std::shared_ptr<const void> documentState;
};
