/*
 * Carries queued work items through compute and commit, on the calling thread and on whatever pool
 * threads accept a loop. Run resets the state of the last run, lets Setup fill the queue, offers
 * loops to the pool and then works through the queue itself. WorkLoop takes an item, computes it
 * without the lock, and commits or drops it under the lock. The flags failed and cancelled stop
 * further items from being handed out, and Run waits for the loop counts to fall to zero before it
 * judges the result and releases what is left.
 */
#include "core/threading/DeviceThreadHelper.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/TXThreadPool.h"
#include "core/threading/WaitUntil.h"
#include "core/world/BuildContext.h"

DeviceThreadHelper::DeviceThreadHelper(Device* device, bool threadsAllowed, ProgressFunction progress)
    : device(device), threadsAllowed(threadsAllowed), progress(std::move(progress))
{
}

DeviceThreadHelper::DeviceThreadHelper(Device* device, BuildContext& context)
    : DeviceThreadHelper(device, context.threadsAllowed,
                         [ctx = &context](Device* d, int done, int total) { return ctx->Progress(d, done, total); })
{
}

DeviceThreadHelper::~DeviceThreadHelper() = default;

int DeviceThreadHelper::Setup()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    total = static_cast<uint32_t>(queue.size());
    return static_cast<int>(total);
}

void DeviceThreadHelper::ReleaseItem(DeviceThreadItem*) {}

bool DeviceThreadHelper::HasWork()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return !queue.empty();
}

void* DeviceThreadHelper::ThreadSetup() { return nullptr; }

void DeviceThreadHelper::ThreadCleanup(void*) {}

// An empty progress function means go on. Commit calls this with the lock held, so reports arrive
// one at a time.
bool DeviceThreadHelper::Progress()
{
    const bool goOn = progress ? progress(device, static_cast<int>(done), static_cast<int>(total)) : true;
    if (!goOn)
        cancelled.store(true, std::memory_order_release);
    return goOn;
}

void DeviceThreadHelper::QueueItem(DeviceThreadItem* item)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Taken before the push, so the third item gets 2. Numbers stay unique only while no item has
    // been taken: with 0 and 1 queued and 0 taken, a new item would get 1 again.
    item->sequence = static_cast<int32_t>(queue.size());
    queue.push_back(item);
}

bool DeviceThreadHelper::Run()
{
    cancelled.store(false);
    failed.store(false);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Must match the first sequence number, and leftover dropped numbers would make
        // CommitReady skip items of this run.
        nextCommit = 0;
        dropped.clear();
        firstForeignError = nullptr;
    }

    bool started = false;
    try {
        Setup();
        started = true;
    } catch (const Tellurix::TXException&) {
        // With started still false no loop runs, and the release step below returns the items
        // queued so far.
        failed.store(true);
    } catch (...) {
        // Nothing runs yet: give the queued items back and let the caller see the error.
        ReleaseUncommitted();
        throw;
    }

    bool callerOk = false;
    if (started) {
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            // Counted again here because an override of Setup need not call the base.
            total = static_cast<uint32_t>(queue.size());
            done = 0;
        }
        outstanding.store(0);
        running.store(0);
        if (threadsAllowed) {
            // Starts at 1 because the calling thread is a loop too: four items lead to at most
            // three offers here, and the first refusal ends them.
            for (uint32_t i = 1; i < total; ++i)
                if (!OfferLoop())
                    break;
        }
        // WorkLoop lowers this count when it ends, so the caller's loop must be counted as well.
        // With one pool loop accepted the count is 2, and the caller's end leaves 1 to wait for.
        outstanding.fetch_add(1);
        callerOk = WorkLoop(true, threadsAllowed);
    }

    std::exception_ptr foreign;
    bool complete;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        foreign = std::exchange(firstForeignError, nullptr);
        // An item still parked in finished was computed but never written, so the run is not
        // complete.
        complete = queue.empty() && finished.empty();
    }
    const bool ok = callerOk && complete && !failed.load() && !cancelled.load();
    if (!ok)
        ReleaseUncommitted();
    if (foreign)
        std::rethrow_exception(foreign);
    return ok;
}

void DeviceThreadHelper::PoolLoop(void* helper)
{
    // Never lets an exception reach the pool: WorkLoop records every failure itself. Pool
    // loops ask for workers too: the pool has no queue, so a worker that went idle during the
    // run is only used if a loop holding items asks for it.
    static_cast<DeviceThreadHelper*>(helper)->WorkLoop(false, true);
}

bool DeviceThreadHelper::PoolMayHaveIdleWorker()
{
    GlobalAccess* access = Tellurix::GetGlobalAccess();
    return access && access->pool && access->pool->MayHaveIdleWorker();
}

bool DeviceThreadHelper::OfferLoop()
{
    GlobalAccess* access = Tellurix::GetGlobalAccess();
    Tellurix::TXThreadPool* pool = access ? access->pool : nullptr;
    if (!pool)
        return false;
    // Counted before the offer, so that the count never drops to zero while an accepted
    // loop is still to end.
    outstanding.fetch_add(1);
    bool accepted = false;
    try {
        accepted = pool->RunTask(&DeviceThreadHelper::PoolLoop, this);
    } catch (...) {
        RecordFailure(std::current_exception());
    }
    if (!accepted)
        outstanding.fetch_sub(1);
    return accepted;
}

DeviceThreadItem* DeviceThreadHelper::TakeNext()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // A failed or stopped run hands out nothing more: its result is thrown away anyway.
    if (queue.empty() || failed.load() || cancelled.load())
        return nullptr;
    DeviceThreadItem* item = queue.front();
    queue.pop_front();
    return item;
}

bool DeviceThreadHelper::WorkLoop(bool isCaller, bool mayAddWorkers)
{
    running.fetch_add(1);
    bool ok = true;
    DeviceThreadItem* item = nullptr;
    void* state = nullptr;
    // A null state is valid, so this flag, not the pointer, tells whether ThreadSetup succeeded
    // and needs its cleanup.
    bool haveState = false;
    try {
        state = ThreadSetup();
        haveState = true;
        while ((item = TakeNext()) != nullptr) {
            if (mayAddWorkers && PoolMayHaveIdleWorker() && HasWork())
                OfferLoop();
            if (!DoItem(item, state)) {
                Drop(item, state);
                continue;
            }
            if (!Commit(item, state)) {
                // PoolLoop discards this result; a stop seen on a pool thread reaches Run through
                // the cancelled flag that Progress sets.
                ok = false;
                break;
            }
        }
    } catch (...) {
        ok = false;
        RecordFailure(std::current_exception());
        // The item in hand is in neither the queue nor the finished list.
        if (item) {
            // Commit and Drop null the item once they take it over, so it is not released a second
            // time here.
            DeviceThreadItem* lost = std::exchange(item, nullptr);
            ReleaseItem(lost);
        }
    }
    if (haveState) {
        try {
            ThreadCleanup(state);
        } catch (...) {
            ok = false;
            RecordFailure(std::current_exception());
        }
    }
    running.fetch_sub(1);
    // For a pool loop this is the last touch of the object: the caller may destroy it as soon
    // as the count reaches zero.
    outstanding.fetch_sub(1);
    if (isCaller)
        Tellurix::WaitUntil([this] { return outstanding.load() <= 0 && running.load() <= 0; },
                            std::chrono::milliseconds(5));
    return ok;
}

bool DeviceThreadHelper::Commit(DeviceThreadItem*& item, void* threadState)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (inOrder) {
        finished.push_back(item);
        // From here the finished list owns the item; if a commit throws, WorkLoop must not release
        // it too.
        item = nullptr;
        CommitReady(threadState);
    } else {
        CommitItem(item, threadState);
        ReleaseItem(std::exchange(item, nullptr));
    }
    // Counts parked items too: if item 2 is computed first, done becomes 1 although nothing has
    // been written.
    ++done;
    if (progressOff)
        return true;
    return Progress();
}

void DeviceThreadHelper::Drop(DeviceThreadItem*& item, void* threadState)
{
    // Read first, because ReleaseItem may delete the item.
    const int32_t sequence = item->sequence;
    ReleaseItem(std::exchange(item, nullptr));
    if (!inOrder)
        return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    dropped.push_back(sequence);
    CommitReady(threadState);
}

// Needs the lock held. With nextCommit 0, dropped {0} and finished {2, 1}, it skips 0, commits 1
// and 2, and returns at 3. The thread state passed on belongs to the loop that got here, not
// necessarily to the one that computed the item.
void DeviceThreadHelper::CommitReady(void* threadState)
{
    for (;;) {
        auto skip = std::find(dropped.begin(), dropped.end(), nextCommit);
        if (skip != dropped.end()) {
            dropped.erase(skip);
            ++nextCommit;
            continue;
        }
        auto next = std::find_if(finished.begin(), finished.end(),
                                 [this](const DeviceThreadItem* it) { return it->sequence == nextCommit; });
        if (next == finished.end())
            return;
        DeviceThreadItem* ready = *next;
        // A commit that throws leaves the item in the list, to be released by Run.
        CommitItem(ready, threadState);
        finished.erase(next);
        ++nextCommit;
        ReleaseItem(ready);
    }
}

void DeviceThreadHelper::RecordFailure(std::exception_ptr error)
{
    // Set before the error is sorted by type, so other loops stop taking items at once.
    failed.store(true);
    try {
        std::rethrow_exception(error);
    } catch (const Tellurix::TXException&) {
        // Reported as a failed run.
    } catch (...) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (!firstForeignError)
            firstForeignError = error;
    }
}

void DeviceThreadHelper::ReleaseUncommitted()
{
    std::deque<DeviceThreadItem*> waiting;
    std::vector<DeviceThreadItem*> parked;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Swapping empties the shared lists under the lock, so ReleaseItem runs outside it and a
        // repeated call finds nothing to release twice.
        waiting.swap(queue);
        parked.swap(finished);
        dropped.clear();
    }
    for (DeviceThreadItem* item : waiting)
        ReleaseItem(item);
    for (DeviceThreadItem* item : parked)
        ReleaseItem(item);
}
