#pragma once
// Runs one device's computation as a queue of work items on the worker pool while the device
// builds. The building thread and the pool workers it obtains take items in queue order and
// compute them at the same time; results are committed, by default, strictly in queue order,
// so a threaded run writes exactly what an unthreaded one writes.
//
// Outcome of a run:
//  - every item computed and committed: Run answers true;
//  - progress answered false (stop), or a Tellurix::TXException escaped from Setup, an item,
//    a commit or progress: no further item is handed out and Run answers false;
//  - any other exception: no further item is handed out, and once every loop of the run has
//    ended Run rethrows the first one on the calling thread, wherever it was raised.
// In every case Run returns only after all its pool loops have ended, and every item not
// committed has been given back through ReleaseItem exactly once.
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

class Device;
class BuildContext;

// The head of every work item; the subclass owns the record. The sequence number is the
// item's position in the queue (0 for the first), set by QueueItem.
struct DeviceThreadItem {
    int32_t sequence = 0;
};

class DeviceThreadHelper {
public:
    // Receives (device, done, total) after each commit; false asks the run to stop.
    using ProgressFunction = std::function<bool(Device* device, int done, int total)>;

    // threadsAllowed: whether pool workers may help; progress may be empty (no reports).
    DeviceThreadHelper(Device* device, bool threadsAllowed, ProgressFunction progress = {});
    // A device build's helper: progress goes to the context (BuildContext::Progress), whose
    // threadsAllowed flag, as it is now, decides whether pool workers help. The context must
    // outlive the helper.
    DeviceThreadHelper(Device* device, BuildContext& context);
    virtual ~DeviceThreadHelper();
    DeviceThreadHelper(const DeviceThreadHelper&) = delete;
    DeviceThreadHelper& operator=(const DeviceThreadHelper&) = delete;

    // Runs the whole computation on the calling thread and on pool workers. See the header
    // comment for what it answers.
    bool Run();

    // Fills and numbers the queue (through QueueItem); the base sets total and returns it.
    virtual int Setup();
    // Gives an item back; the base does nothing. Must not throw.
    virtual void ReleaseItem(DeviceThreadItem* item);
    // Whether items wait in the queue.
    virtual bool HasWork();
    // Computes one item, without the lock and on several threads at once; false drops the
    // item (released, never committed; in in-order mode the items after it still commit).
    virtual bool DoItem(DeviceThreadItem* item, void* threadState) = 0;
    // Writes an item's result into the output; runs under the lock, one at a time.
    virtual void CommitItem(DeviceThreadItem* item, void* threadState) = 0;
    // Per-loop state (scratch buffers); the base gives null.
    virtual void* ThreadSetup();
    virtual void ThreadCleanup(void* threadState);
    // Reports done of total to the build; false sets cancelled.
    virtual bool Progress();
    // One work loop. isCaller: the loop of Run's own thread, which waits for every other loop
    // before it returns; mayAddWorkers: offer the pool one more loop per item taken.
    virtual bool WorkLoop(bool isCaller, bool mayAddWorkers);

    // Appends an item to the queue, numbered with the queue's length. For Setup.
    void QueueItem(DeviceThreadItem* item);

    Device* device;
    bool threadsAllowed;
    ProgressFunction progress;
    bool progressOff = false;       // commits report no progress
    uint32_t total = 1;             // items of this run
    std::atomic<bool> cancelled{false};
    std::atomic<bool> failed{false};
    uint32_t done = 0;              // items through the commit step (guarded by lock)
    std::deque<DeviceThreadItem*> queue;    // not yet taken (guarded by lock)
    bool inOrder = true;
    std::atomic<int32_t> outstanding{0};    // loops handed out and not yet ended
    std::atomic<int32_t> running{0};        // loops between their start and end
    std::recursive_mutex lock;
    std::vector<DeviceThreadItem*> finished; // computed, waiting for their turn (guarded)
    int32_t nextCommit = 0;         // guarded by lock

private:
    static void PoolLoop(void* helper);
    bool OfferLoop();
    static bool PoolMayHaveIdleWorker();
    DeviceThreadItem* TakeNext();
    // Takes over the item (item is null afterwards) and answers the progress.
    bool Commit(DeviceThreadItem*& item, void* threadState);
    // Releases a dropped item and lets the items after it commit.
    void Drop(DeviceThreadItem*& item, void* threadState);
    void CommitReady(void* threadState);
    void RecordFailure(std::exception_ptr error);
    void ReleaseUncommitted();

    std::vector<int32_t> dropped;   // sequence numbers that will never commit (guarded)
    std::exception_ptr firstForeignError; // first exception outside the TXException family
};
