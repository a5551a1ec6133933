/*
 * Implements the services a running program reaches through one global record: a counted heap, a
 * device-type registry, application and dialog calls, and paging. Most application and dialog
 * calls pass straight to the current document or UI object, with built-in headless ones standing
 * in when none is set. The heap recycles large mapped blocks under a byte limit and asks the
 * virtual PageOut for room before going over it. Functions posted for later wait in a queue until
 * ProcessRunFunctions finds the build engine finished. Heap, registry, log and queue state sit
 * behind locks, which are mostly dropped before slow or foreign code runs.
 */
#include "core/HostGlobalAccess.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/HeadlessDocument.h"
#include "core/TXException.h"
#include "core/platform/LargeBlocks.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"

namespace Tellurix {

namespace {
// Built on first use, so a program that sets its own document before any lookup never constructs
// it.
HeadlessDocument& DefaultDocument() {
    static HeadlessDocument doc;
    return doc;
}
HeadlessUI& DefaultUI() {
    static HeadlessUI ui;
    return ui;
}
// Null means the default object. The release store pairs with the acquire load, so a thread that
// sees the pointer also sees the object as it was set up before the store.
std::atomic<DocumentInterface*> gDocument{nullptr};
std::atomic<UIServices*> gUI{nullptr};
} // namespace

DocumentInterface* GetDocument() {
    DocumentInterface* d = gDocument.load(std::memory_order_acquire);
    return d ? d : &DefaultDocument();
}
void SetDocument(DocumentInterface* doc) { gDocument.store(doc, std::memory_order_release); }
UIServices* GetUIServices() {
    UIServices* u = gUI.load(std::memory_order_acquire);
    return u ? u : &DefaultUI();
}
void SetUIServices(UIServices* ui) { gUI.store(ui, std::memory_order_release); }

namespace SimpleCoreImplementation {

// ---- shared heap -------------------------------------------------------------------------

PacketImpl::PacketImpl() = default;

PacketImpl::~PacketImpl() {
    // Live blocks stay as they are (packets still alive are not destroyed); kept ones go.
    for (auto& [capacity, block] : pooled) UnmapLargeBlock(block, capacity);
}

namespace {
void UnmapAll(const std::vector<std::pair<uint64_t, void*>>& blocks) {
    for (const auto& [capacity, block] : blocks) UnmapLargeBlock(block, capacity);
}
} // namespace

// Needs the lock held. For example, with limit 100, 60 in use, blocks of 30 and 10 kept and room
// 20, the sum is 120; dropping the 30 gives 90 and the 10 stays. If live bytes alone exceed the
// limit, the loop ends with the pool empty.
void PacketImpl::EvictPooled(uint64_t room, std::vector<std::pair<uint64_t, void*>>& drop) {
    while (!pooled.empty() && bytesInUse + pooledBytes + room > limit) {
        auto largest = std::prev(pooled.end());
        pooledBytes -= largest->first;
        drop.emplace_back(largest->first, largest->second);
        pooled.erase(largest);
    }
}

void* PacketImpl::AllocateLarge(uint64_t size, std::unique_lock<std::recursive_mutex>& g) {
    const uint64_t capacity = LargeBlockCapacity(size);
    void* block = nullptr;
    uint64_t got = 0;
    // Best fit among the kept blocks, wasting at most a quarter of the request.
    auto fit = pooled.lower_bound(capacity);
    // The subtraction cannot wrap, as lower_bound yields a key no smaller than capacity. A request
    // of 40 units takes a kept block of up to 50; one of 51 is left alone and a new mapping is
    // made.
    if (fit != pooled.end() && fit->first - capacity <= capacity / 4) {
        got = fit->first;
        block = fit->second;
        pooledBytes -= got;
        pooled.erase(fit);
    } else {
        ++poolMisses;
        std::vector<std::pair<uint64_t, void*>> drop;
        EvictPooled(capacity, drop);
        // A new mapping gives back as many kept bytes as it takes, largest first, so that
        // kept blocks of other sizes never add to what the process holds.
        uint64_t returned = 0;
        // Blocks already evicted for the limit count towards the exchange. With capacity 20,
        // nothing evicted and 12, 12 and 5 kept, both 12s go and the 5 stays.
        for (const auto& d : drop) returned += d.first;
        while (returned < capacity && !pooled.empty()) {
            auto largest = std::prev(pooled.end());
            returned += largest->first;
            pooledBytes -= largest->first;
            drop.emplace_back(largest->first, largest->second);
            pooled.erase(largest);
        }
        // Mapping and unmapping run without the lock so that other threads can use the heap
        // meanwhile. They may change the pool in that time, so it must be looked at afresh after
        // relocking.
        g.unlock();
        UnmapAll(drop);
        block = MapLargeBlock(capacity);
        g.lock();
        if (!block && !pooled.empty()) {
            // The system refused: give back every kept block and try once more.
            drop.assign(pooled.begin(), pooled.end());
            pooled.clear();
            pooledBytes = 0;
            g.unlock();
            UnmapAll(drop);
            block = MapLargeBlock(capacity);
            g.lock();
        }
        got = capacity;
    }
    // This entry is what marks the block as mapped: Allocate reads its counted size here, and Free
    // uses it to tell mapped blocks from malloc ones.
    if (block) largeLive.emplace(block, got);
    return block;
}

// The limit is soft: going over it triggers a page-out whose result is ignored, and the allocation
// is tried anyway. Only a failed attempt, repeated after a second page-out if allowed, ends in
// OutOfMemoryException, so callers never receive null.
void* PacketImpl::Allocate(uint64_t size, bool allowPageOut) {
    std::unique_lock<std::recursive_mutex> g(lock);
    if (allowPageOut && bytesInUse + size > limit) {
        // With limit 100, 90 in use and a request of 30, the excess to page out is 20.
        uint64_t excess = bytesInUse + size - limit;
        // PageOut runs unlocked, because an override may spend time in the document's store and
        // call a listener while other threads need the heap.
        g.unlock();
        PageOut(excess);
        g.lock();
    }
    const bool large = size >= kLargeBlockThreshold;
    auto attempt = [&]() -> void* {
        if (large) return size <= kLargeBlockMaximum ? AllocateLarge(size, g) : nullptr;
        // Zero bytes become one, since malloc(0) may return null and that would be taken for a
        // failure.
        return size <= SIZE_MAX ? std::malloc(static_cast<size_t>(size ? size : 1)) : nullptr;
    };
    void* block = attempt();
    if (!block && allowPageOut) {
        g.unlock();
        PageOut(size);
        g.lock();
        block = attempt();
    }
    if (!block) throw OutOfMemoryException(size, bytesInUse);
    // Counts the real size of the block, not the requested one, so that Free can subtract the same
    // figure without the caller passing a size.
    bytesInUse += large ? largeLive[block] : malloc_usable_size(block);
    if (peakBytes < bytesInUse) peakBytes = bytesInUse;
    ++allocationCount;
    return block;
}

void PacketImpl::Free(void* block) {
    if (!block) return;
    std::unique_lock<std::recursive_mutex> g(lock);
    // The lookup must come first: malloc_usable_size and free are valid only for malloc blocks,
    // not for mapped ones.
    auto live = largeLive.find(block);
    if (live == largeLive.end()) {
        bytesInUse -= malloc_usable_size(block);
        std::free(block);
        return;
    }
    const uint64_t capacity = live->second;
    // The entry goes before the block is kept or unmapped. A stale one would make a later emplace
    // for the same address do nothing and leave the old capacity in force.
    largeLive.erase(live);
    bytesInUse -= capacity;
    // The block has already left bytesInUse. With limit 100, 50 still in use and 25 kept, a block
    // of 20 makes 95 and is kept; with 35 kept it would make 105 and is unmapped.
    if (bytesInUse + pooledBytes + capacity <= limit) {
        pooled.emplace(capacity, block);   // resident pages for the next request that fits
        pooledBytes += capacity;
        return;
    }
    g.unlock();
    UnmapLargeBlock(block, capacity);
}

uint64_t PacketImpl::GetPooledBytes() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return pooledBytes;
}

size_t PacketImpl::GetPooledCount() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return pooled.size();
}

uint64_t PacketImpl::GetPoolMisses() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return poolMisses;
}

void PacketImpl::TrimPool() {
    std::vector<std::pair<uint64_t, void*>> drop;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        drop.assign(pooled.begin(), pooled.end());
        pooled.clear();
        pooledBytes = 0;
    }
    UnmapAll(drop);
}

int PacketImpl::GetPacketCount() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return static_cast<int>(live.size());
}

// The plain heap has nothing to page out; Allocate then just goes on with its attempt.
bool PacketImpl::PageOut(uint64_t) { return false; }

uint64_t PacketImpl::GetBytesInUse() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return bytesInUse;
}
uint64_t PacketImpl::GetPeakBytes() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return peakBytes;
}
// Allocate only ever raises the peak, so this is the way to start a new measurement from a lower
// value.
void PacketImpl::SetPeakBytes(uint64_t v) {
    std::lock_guard<std::recursive_mutex> g(lock);
    peakBytes = v;
}
uint64_t PacketImpl::GetLimit() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return limit;
}
void PacketImpl::SetLimit(uint64_t v) {
    std::vector<std::pair<uint64_t, void*>> drop;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        limit = v;
        // Room 0 trims the pool to the new limit. Live blocks are untouched, so bytesInUse may
        // stay above it.
        EvictPooled(0, drop);
    }
    UnmapAll(drop);
}
uint64_t PacketImpl::GetAllocationCount() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return allocationCount;
}
namespace {
// Listener calls running on this thread (a listener that replaces itself must not wait for
// its own call).
thread_local int tListenerDepth = 0;
}

void PacketImpl::SetPageOutListener(std::function<void(uint64_t)> listener) {
    std::function<void(uint64_t)> old;
    std::unique_lock<std::mutex> g(listenerLock);
    // The swap comes before the wait, so calls starting from now on find the new listener and only
    // older ones remain to be waited for.
    old.swap(pageOutListener);
    pageOutListener = std::move(listener);
    // Calls on this thread are excused. With one running here and one elsewhere, listenerCalls is
    // 2 and the depth 1, so the wait ends when the other call finishes. Waiting releases
    // listenerLock, which the finishing call needs.
    listenerIdle.wait(g, [this] { return listenerCalls <= tListenerDepth; });
    g.unlock();
    // The old function object (and what it holds) goes outside the lock.
}

void PacketImpl::CallPageOutListener(uint64_t released) {
    std::function<void(uint64_t)> l;
    {
        std::lock_guard<std::mutex> g(listenerLock);
        if (!pageOutListener) return;
        // Copying and counting under one lock leaves no gap: a replacement either sees this call
        // counted or has already changed the listener it copies.
        l = pageOutListener;
        ++listenerCalls;
    }
    // Ends the call on every way out: the copy goes first, then the count.
    struct CallEnd {
        PacketImpl* self;
        std::function<void(uint64_t)>& fn;
        ~CallEnd() {
            // Whatever the listener captured must be released before the count drops, as the
            // waiting thread may then destroy the things it refers to.
            fn = nullptr;
            --tListenerDepth;
            std::lock_guard<std::mutex> g(self->listenerLock);
            --self->listenerCalls;
            self->listenerIdle.notify_all();
        }
    };
    ++tListenerDepth;
    // Declared after the copy, so its destructor runs while the copy still exists, also when the
    // listener throws.
    CallEnd end{this, l};
    l(released);
}

// ---- device-type registry ----------------------------------------------------------------

namespace {
// Shared by all registries; the first caller gets 1, as fetch_add returns the value before the
// increase.
std::atomic<unsigned int> gNextDeviceId{1};
}

// The caller must hold the lock and keep it while using the result, since a later push_back can
// move the entries. At most four characters count, so "ABCDE" finds "ABCD".
const DeviceTypeEntry* DeviceImpl::Find(const char* tag) const {
    if (!tag) return nullptr;
    for (const DeviceTypeEntry& e : types)
        if (std::strncmp(e.tag, tag, 4) == 0) return &e;
    return nullptr;
}

// Only the creation pointer is read under the lock. The call comes after it, so a device's
// creation may use the registry itself without blocking on this non-recursive mutex. An unknown
// tag gives null.
Device* DeviceImpl::CreateDevice(const char* tag) {
    Device* (*create)() = nullptr;
    {
        std::lock_guard<std::mutex> g(lock);
        if (const DeviceTypeEntry* e = Find(tag)) create = e->create;
    }
    return create ? create() : nullptr;
}

unsigned int DeviceImpl::NextDeviceId() { return gNextDeviceId.fetch_add(1); }

bool DeviceImpl::RegisterType(const DeviceTypeEntry& entry) {
    std::lock_guard<std::mutex> g(lock);
    // The entry's tag need not be terminated: four bytes are copied into a zeroed buffer of five.
    // A tag already present is refused and the first registration stands.
    char tag[5] = {};
    std::memcpy(tag, entry.tag, 4);
    if (Find(tag)) return false;
    DeviceTypeEntry copy = entry;
    copy.tag[4] = 0;
    types.push_back(copy);
    return true;
}

// Hands back a copy in out, never a reference into the list, so it stays valid after the lock is
// gone. An unknown tag gives an empty tag and null pointers.
DeviceTypeEntry& DeviceImpl::FindType(DeviceTypeEntry& out, const char* tag) {
    std::lock_guard<std::mutex> g(lock);
    if (const DeviceTypeEntry* e = Find(tag)) out = *e;
    else out = DeviceTypeEntry{{0, 0, 0, 0, 0}, nullptr, nullptr};
    return out;
}

void DeviceImpl::Clear() {
    std::lock_guard<std::mutex> g(lock);
    types.clear();
}

std::vector<DeviceTypeEntry> DeviceImpl::Types() {
    std::lock_guard<std::mutex> g(lock);
    return types;
}

PacketImpl* InstalledPackets() {
    GlobalAccess* ga = GetGlobalAccess();
    return ga ? dynamic_cast<PacketImpl*>(ga->packets) : nullptr;
}

} // namespace SimpleCoreImplementation
} // namespace Tellurix

namespace TXAppCore {

using namespace Tellurix;

TXAppImpl::TXAppImpl() = default;

TXAppImpl::~TXAppImpl() {
    // Pending functions are dropped unrun; pending log lines are not written.
    for (auto& [owner, fn] : runFunctions) fn->Release();
}

// The added separator and the terminator must both fit, so the longest stored text is 2047
// characters: a path of 2047 without a final slash grows to 2048 and is refused, leaving the old
// folder in place. An empty path stays empty.
bool TXAppImpl::SetFolder(Folder which, const std::string& path) {
    std::string p = path;
    if (!p.empty() && p.back() != '/') p += '/';
    if (p.size() >= kFolderSize) return false;
    std::memcpy(folders[which], p.c_str(), p.size() + 1);
    return true;
}

float TXAppImpl::ParseDistance(const char* text, int mode) { return GetDocument()->ParseDistance(text, mode); }
float TXAppImpl::ParseElevation(const char* text) { return GetDocument()->ParseElevation(text); }
bool TXAppImpl::ReadDistance(const char* text, int mode, float& out) {
    return GetDocument()->ReadDistance(text, mode, out);
}
bool TXAppImpl::ReadElevation(const char* text, float& out) { return GetDocument()->ReadElevation(text, out); }
CoreString TXAppImpl::FormatDistance(float v, int type) {
    std::string s = GetDocument()->FormatDistance(v, type);
    return CoreString(s.begin(), s.end());
}
CoreString TXAppImpl::FormatElevation(float v, int type) {
    std::string s = GetDocument()->FormatElevation(v, type);
    return CoreString(s.begin(), s.end());
}
bool TXAppImpl::IsBuildEngineBusy() { return !GetDocument()->IsBuildEngineFinished(); }
void TXAppImpl::ShowDeviceInLayout(Device* device) { GetDocument()->ShowDeviceInLayout(device); }

bool TXAppImpl::RefreshPreviews() {
    DocumentInterface* doc = GetDocument();
    doc->RequestPreviewRebuild();
    doc->UpdateAllViews(31, nullptr);
    return true;
}

bool TXAppImpl::BuildWorld() {
    GetDocument()->BuildWorld(nullptr, true);
    return true;
}

bool TXAppImpl::OnDeviceChanged(Device* device) {
    if (!device) return false;
    GetDocument()->OnDeviceChanged(device);
    return true;
}

// Either output may be null, and the document is asked only when the ramp is wanted.
void TXAppImpl::GetColorRamp(const uint32_t** ramp, int* count) {
    if (ramp) *ramp = GetDocument()->GetColorRampRow();
    if (count) *count = 4096;
}

// The stream stays the caller's to close and must remain open while set; null goes back to
// standard output.
void TXAppImpl::SetLogStream(FILE* stream) {
    std::lock_guard<std::recursive_mutex> g(lock);
    logStream = stream;
}

void TXAppImpl::DiscardLog(bool discard) {
    std::lock_guard<std::recursive_mutex> g(lock);
    logDiscarded = discard;
}

bool TXAppImpl::LogDiscarded() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return logDiscarded;
}

// Takes the lock and then FlushLog takes it again, which works because the mutex is recursive.
// Null text is logged as an empty line.
void TXAppImpl::Log(int, const char* text) {
    std::lock_guard<std::recursive_mutex> g(lock);
    logQueue.emplace_back(text ? text : "");
    FlushLog();
}

void TXAppImpl::FlushLog() {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (logDiscarded) {
        logQueue.clear();
        return;
    }
    FILE* out = logStream ? logStream : stdout;
    for (const std::string& line : logQueue) std::fprintf(out, "%s\n", line.c_str());
    logQueue.clear();
    std::fflush(out);
}

// From here the queue owes the function one Release, paid after it runs, when its owner's entries
// are cleared, or at destruction.
void TXAppImpl::PostRunFunction(Device* owner, RunFunctionInterface* fn) {
    if (!fn) return;
    std::lock_guard<std::recursive_mutex> g(lock);
    Log(0, "Post new run function");
    runFunctions.emplace(owner, fn);  // after any entries of the same owner
    GetDocument()->PostRunFunctionMessage();
}

void TXAppImpl::ClearRunFunction(Device* owner) {
    std::vector<RunFunctionInterface*> removed;
    std::lock_guard<std::recursive_mutex> g(lock);
    auto [first, last] = runFunctions.equal_range(owner);
    for (auto it = first; it != last; ++it) removed.push_back(it->second);
    // Entries leave the map before any Release, so a Release that comes back into this object on
    // the same thread meets no entry for a dead function.
    runFunctions.erase(first, last);
    for (RunFunctionInterface* fn : removed) fn->Release();
    if (!removed.empty())
        Log(0, Numbers::Format("Cleared %d pending functions for device %p",
                               static_cast<int>(removed.size()), static_cast<void*>(owner)).c_str());
}

size_t TXAppImpl::PendingRunFunctions() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return runFunctions.size();
}

void TXAppImpl::ProcessRunFunctions() {
    // While a build is running nothing is taken, and the functions wait for a later call.
    if (!GetDocument()->IsBuildEngineFinished()) return;
    std::vector<RunFunctionInterface*> list;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        if (runFunctions.empty()) return;
        Log(0, "Processing pending Run Functions...");
        // The order is by owner address, then by posting order within one owner; between owners it
        // does not follow posting time. Running from this copy without the lock lets a function
        // post another, which waits for the next call.
        for (auto& [owner, fn] : runFunctions) list.push_back(fn);
        runFunctions.clear();
    }
    for (RunFunctionInterface* fn : list) {
        // A failing function must neither escape the pump nor keep the rest from running.
        try {
            fn->Run();
        } catch (const std::exception& e) {
            Log(0, ("Run function failed: " + DescribeException(e)).c_str());
        } catch (...) {
            Log(0, "Run function failed: unknown exception");
        }
        fn->Release();
    }
}

// ---- user interface ----------------------------------------------------------------------

int TXUIImpl::EditParameters(Device* device) {
    bool changed = false;
    int result = GetUIServices()->RunGenericDialog(device, &changed);
    // Gives 0 when nothing changed, whichever button closed the dialog; otherwise 1 for OK and -1
    // for any other ending.
    if (!changed) return 0;
    return result == TX_IDOK ? 1 : -1;
}

int TXUIImpl::MessageBox(const char* text) { return GetUIServices()->ShowMessageBox(text, "Tellurix", TX_MB_OK); }

int TXUIImpl::MessageBox(const char* text, unsigned flags) {
    return GetUIServices()->ShowMessageBox(text, "Tellurix", flags);
}

CurvesInterface* TXUIImpl::CreateCurveDialog() { return GetUIServices()->CreateCurveDialog(); }

// ---- paging through the document's results -------------------------------------------------

bool TXPacketImpl::PageOut(uint64_t bytes) {
    // Returns false when no page-out was attempted. True means only that the store was asked, as
    // it may have released nothing; the listener receives the amount either way.
    PageableStore* store = GetDocument()->GetPagingStore();
    if (!pagingEnabled || !store) return false;
    uint64_t released = store->PageOutBytes(bytes);
    CallPageOutListener(released);
    return true;
}

} // namespace TXAppCore

HostGlobalAccess::HostGlobalAccess() {
    // The pointers lead to members of this object, so they are valid only as long as it lives and
    // must not be deleted through the record.
    app = &appImpl;
    packets = &packetImpl;
    devices = &deviceImpl;
    ui = &uiImpl;
    pool = &poolImpl;
    owns = false;
}

HostGlobalAccess::~HostGlobalAccess() {
    // Runs before the members are destroyed, so the global pointer is cleared while the services
    // still exist. A different record installed since is left alone.
    if (Tellurix::GetGlobalAccess() == this) Tellurix::SetGlobalAccess(nullptr);
}
