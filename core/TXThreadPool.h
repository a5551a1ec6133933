#pragma once
// The worker pool shared by every deliverable: at most 32 workers, one task each, no
// queue. RunTask fails at once when no worker is idle; callers keep the rest of their work.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Tellurix {

using TaskFunction = void (*)(void* arg);

class TXThreadPool;

struct ThreadPoolWorker {
    TXThreadPool* owner = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> idle{0};
    TaskFunction task = nullptr;
    void* taskArg = nullptr;
    // The wake event: auto-reset, signalled by RunTask.
    std::mutex wakeMutex;
    std::condition_variable wakeCond;
    bool wakeSignalled = false;
    bool hasEvent = false;
    std::thread thread;
};

class TXThreadPool {
public:
    static constexpr int kMaxWorkers = 32;
    static constexpr int kPriorityNormal = 0;
    static constexpr int kPriorityBelowNormal = -1;

    TXThreadPool();
    virtual ~TXThreadPool();
    TXThreadPool(const TXThreadPool&) = delete;
    TXThreadPool& operator=(const TXThreadPool&) = delete;

    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;
    virtual bool RunTask(TaskFunction task, void* arg) = 0;
    virtual void CreateWorkerThread(ThreadPoolWorker* worker, int priority) = 0;

    // (Re)starts the pool with min(count, 32) workers; returns once they are waiting.
    void Start(int count, int priority);
    // Ends every worker; true when it had to wait for at least one.
    bool Stop();

    int GetWorkerCount() const { return workerCount.load(std::memory_order_acquire); }
    // Workers that are running and idle, for tests and diagnostics.
    int IdleWorkers();
    // Whether some worker looked idle just now (no lock taken): a cheap test before RunTask,
    // which alone says for sure.
    bool MayHaveIdleWorker() const;

    std::atomic<int> workerCount{0};
    ThreadPoolWorker workers[kMaxWorkers];

protected:
    static void WorkerProc(ThreadPoolWorker* worker);
    bool StopSignalled() const { return stopEvent.load(std::memory_order_acquire); }
    std::atomic<bool> stopEvent{false};
};

class TXThreadPoolImp : public TXThreadPool {
public:
    ~TXThreadPoolImp() override;
    bool Lock() override;
    bool Unlock() override;
    bool RunTask(TaskFunction task, void* arg) override;
    void CreateWorkerThread(ThreadPoolWorker* worker, int priority) override;
private:
    std::recursive_mutex lock;
};

} // namespace Tellurix
