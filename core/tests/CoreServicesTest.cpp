/*
 * Tests the services that the rest of the program reaches through the global access object: the
 * shared heap with its soft limit and pool of kept blocks, paging, the device registry, queued run
 * functions, calls passed on to the document, dialogs and exception texts. The heap tests use a
 * heap of their own that records page-out requests. The others install a host core, a recording
 * document and a scripted user interface, then check what those were asked to do. All three are
 * held by plain pointers, so they are registered before a test body and taken out after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/platform/MessageBoxCodes.h"

using namespace Tellurix;

namespace {

// Captures log lines written through the application core.
class LogCapture {
public:
    // From here on the core writes its log to a temporary file. Lines logged before the capture
    // was made are not in it.
    LogCapture(TXAppCore::TXAppImpl& app) : app(app) {
        file = std::tmpfile();
        app.SetLogStream(file);
    }
    ~LogCapture() {
        // The core must let go of the stream before it is closed, or its next log line would go to
        // a closed file.
        app.SetLogStream(nullptr);
        std::fclose(file);
    }
    std::vector<std::string> Lines() {
        // Flushed first so that lines still in the buffer are read too. Reading stops at the end
        // of the file, so later log lines are added behind the ones already there.
        std::fflush(file);
        std::rewind(file);
        std::vector<std::string> lines;
        // A line longer than 511 characters comes back as several entries.
        char buf[512];
        while (std::fgets(buf, sizeof buf, file)) {
            std::string s(buf);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            lines.push_back(s);
        }
        return lines;
    }
private:
    TXAppCore::TXAppImpl& app;
    FILE* file;
};

struct CoreFixture : ::testing::Test {
    HostGlobalAccess host;
    RecordingDocument doc;
    ScriptedUI ui;
    void SetUp() override {
        SetGlobalAccess(&host);
        SetDocument(&doc);
        SetUIServices(&ui);
    }
    void TearDown() override {
        SetDocument(nullptr);
        SetUIServices(nullptr);
        SetGlobalAccess(nullptr);
    }
};

// Heap whose PageOut calls are recorded.
class RecordingHeap : public SimpleCoreImplementation::PacketImpl {
public:
    // Answers that nothing was freed, so a test sees what the heap does when paging gives no help.
    bool PageOut(uint64_t bytes) override {
        requests.push_back(bytes);
        return false;
    }
    std::vector<uint64_t> requests;
};

class CountingFunction : public RunFunctionInterface {
public:
    // Keeps a reference to the event list, which must outlive the function object.
    CountingFunction(std::vector<std::string>& log, std::string name, bool throws = false)
        : log(log), name(std::move(name)), throws(throws) {}
    void Run() override {
        log.push_back("run " + name);
        // The run is noted before the throw, so a failed call still shows in the order of events.
        if (throws) throw std::runtime_error("failed " + name);
    }
    void Release() override {
        log.push_back("release " + name);
        // The object frees itself, so it has to come from new and must not be touched after
        // Release.
        delete this;
    }
private:
    std::vector<std::string>& log;
    std::string name;
    bool throws;
};

// Made-up addresses that serve only as identities. Code reached with them may compare or print
// them, but following one would crash.
Device* const kDeviceA = reinterpret_cast<Device*>(0x1000);
Device* const kDeviceB = reinterpret_cast<Device*>(0x2000);

Device* CreateFirst() { return kDeviceA; }
Device* CreateSecond() { return kDeviceB; }

} // namespace

TEST(SharedHeap, SoftLimitAsksForTheExcessOnlyWhenAllowed) {
    RecordingHeap heap;
    heap.SetLimit(100);
    void* filler = heap.Allocate(40, false);
    // The allocator may hand out more than the 40 bytes asked for, so the new limit is worked out
    // from the measured figure.
    uint64_t inUse = heap.GetBytesInUse();  // usable size, at least 40
    ASSERT_GE(inUse, 40u);
    heap.SetLimit(inUse + 40);              // 40 bytes of room left

    void* b = heap.Allocate(50, true);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(heap.requests.size(), 1u);
    // 50 bytes wanted with 40 left: only the missing 10 are asked for, not the whole block.
    EXPECT_EQ(heap.requests[0], 10u);  // the block is returned even though nothing was paged

    heap.requests.clear();
    // Over the limit again, but the second argument forbids paging, so the block is given without
    // a request.
    void* c = heap.Allocate(50, false);
    EXPECT_TRUE(heap.requests.empty());

    EXPECT_EQ(heap.GetAllocationCount(), 3u);
    EXPECT_GE(heap.GetPeakBytes(), heap.GetBytesInUse());
    heap.Free(b);
    heap.Free(c);
    heap.Free(filler);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
    heap.Free(nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
    // The count is a running total of allocations; freeing does not lower it.
    EXPECT_EQ(heap.GetAllocationCount(), 3u);
}

TEST(SharedHeap, HeapFailureThrowsOutOfMemoryWithSizes) {
    RecordingHeap heap;
    // Half of the 64-bit range, which no heap can supply, so the system allocation itself fails
    // and not just the soft limit.
    const uint64_t huge = ~0ull / 2;
    try {
        heap.Allocate(huge, true);
        FAIL() << "no exception";
    } catch (const OutOfMemoryException& e) {
        EXPECT_EQ(e.requestedSize, huge);
        EXPECT_STREQ(e.what(), "memory allocation failure");
    }
    // over the limit: first the excess, then the full size after the heap failed
    ASSERT_EQ(heap.requests.size(), 2u);
    EXPECT_EQ(heap.requests[1], huge);
}

TEST(SharedHeap, LargeBlocksAreAlignedKeptAndReusedWithExactAccounting) {
    RecordingHeap heap;
    heap.SetLimit(64ull << 20);
    // The smallest whole number of 2 MiB steps that holds this is 6 MiB. The accounting uses that
    // rounded capacity, not the requested size.
    const uint64_t size = (5ull << 20) + 12345;   // not a whole number of 2 MiB steps
    void* a = heap.Allocate(size, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (2u << 20), 0u);
    const uint64_t capacity = heap.GetBytesInUse();
    EXPECT_GE(capacity, size);
    EXPECT_EQ(capacity % (2u << 20), 0u);
    // Writes the whole requested length, to show that the block really is that large.
    std::memset(a, 7, size);

    heap.Free(a);   // kept: its bytes leave bytesInUse and move to the pool
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
    EXPECT_EQ(heap.GetPooledBytes(), capacity);

    void* b = heap.Allocate(size - 4096, true);   // fits the kept block
    EXPECT_EQ(b, a);
    // Reuse counts the full capacity again, although 4096 bytes fewer were asked for.
    EXPECT_EQ(heap.GetBytesInUse(), capacity);
    EXPECT_EQ(heap.GetPooledBytes(), 0u);

    void* small = heap.Allocate(100, true);        // not from the pool
    void* spare = heap.Allocate(4ull << 20, true);
    heap.Free(spare);
    EXPECT_EQ(heap.GetPooledBytes(), 4ull << 20);
    // 6 + 4 + 20 MiB would stay below the limit of 64, so the kept 4 MiB block goes because it
    // doesn't fit the request, not for lack of room.
    void* other = heap.Allocate(20ull << 20, true); // too large for a kept block: a new one,
    EXPECT_NE(other, b);
    EXPECT_EQ(heap.GetPooledBytes(), 0u);           // which gives the kept bytes back
    EXPECT_TRUE(heap.requests.empty());
    heap.Free(other);
    heap.Free(b);
    heap.Free(small);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
    // The blocks kept at this moment, those of `other` and `b`; the 4 MiB one was given back
    // earlier.
    EXPECT_EQ(heap.GetPooledCount(), 2u);
    // Five calls to Allocate, with the one served from the pool included.
    EXPECT_EQ(heap.GetAllocationCount(), 5u);
    // `b` and `other` were in use at the same time, so the peak covers both.
    EXPECT_GE(heap.GetPeakBytes(), capacity + (20ull << 20));

    heap.TrimPool();
    EXPECT_EQ(heap.GetPooledBytes(), 0u);
}

TEST(SharedHeap, PoolStaysWithinTheSoftLimit) {
    RecordingHeap heap;
    heap.SetLimit(10ull << 20);
    void* a = heap.Allocate(6ull << 20, true);
    void* b = heap.Allocate(6ull << 20, false);   // over the limit: allowed, no page-out asked
    EXPECT_TRUE(heap.requests.empty());
    heap.Free(a);   // 6 in use + 6 kept > 10: not kept
    EXPECT_EQ(heap.GetPooledBytes(), 0u);
    heap.Free(b);   // 0 in use + 6 kept: kept
    EXPECT_EQ(heap.GetPooledBytes(), 6ull << 20);

    // A request the kept block does not fit evicts it before the new block goes over.
    void* c = heap.Allocate(8ull << 20, true);
    // Keeping the old block would make 6 + 8 = 14 MiB against a limit of 10.
    EXPECT_EQ(heap.GetPooledBytes(), 0u);
    EXPECT_EQ(heap.GetBytesInUse(), 8ull << 20);
    heap.Free(c);
    // The 8 MiB block freed just before was kept under the old limit and is dropped as soon as the
    // limit is lowered.
    heap.SetLimit(1ull << 20);   // a lower limit trims what no longer fits
    EXPECT_EQ(heap.GetPooledBytes(), 0u);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);

    // Over the limit with page-out allowed, the excess is asked for as before.
    void* d = heap.Allocate(4ull << 20, true);
    ASSERT_EQ(heap.requests.size(), 1u);
    // 4 MiB wanted with a limit of 1 and nothing in use leaves 3 to ask for.
    EXPECT_EQ(heap.requests[0], 3ull << 20);
    heap.Free(d);
}

TEST(SharedHeap, BasePageOutAnswersFalse) {
    SimpleCoreImplementation::PacketImpl heap;
    EXPECT_FALSE(heap.PageOut(1000));
    EXPECT_EQ(heap.GetPacketCount(), 0);
}

TEST_F(CoreFixture, PagingGoesToTheDocumentStoreAndTheListener) {
    struct Store : PageableStore {
        // Reports five bytes more than asked, so the test can tell which of the two numbers
        // reaches the listener: it hears 15, the bytes freed.
        uint64_t PageOutBytes(uint64_t b) override { asked = b; return b + 5; }
        uint64_t asked = 0;
    } store;
    EXPECT_FALSE(host.packets->PageOut(10));  // the document has no result set
    doc.pagingStore = &store;
    uint64_t heard = 0;
    host.packetImpl.SetPageOutListener([&](uint64_t n) { heard = n; });
    EXPECT_TRUE(host.packets->PageOut(10));
    EXPECT_EQ(store.asked, 10u);
    EXPECT_EQ(heard, 15u);
    // With paging switched off the answer is false even though the document still has a store.
    host.packetImpl.pagingEnabled = false;
    EXPECT_FALSE(host.packets->PageOut(10));
    // The store is local to this test while the document outlives it, so the pointer is cleared
    // before the store goes.
    doc.pagingStore = nullptr;
}

// A worker is inside the listener when its owner removes it: the removal returns only once
// the call is over, so the owner may go at once. A listener may also remove itself.
TEST_F(CoreFixture, RemovingThePageOutListenerWaitsForARunningCall) {
    struct Store : PageableStore {
        uint64_t PageOutBytes(uint64_t b) override { return b; }
    } store;
    doc.pagingStore = &store;
    struct ListenerOwner {
        std::atomic<bool> removing{false};
        uint64_t heard = 0;
        bool callEnded = false;
    };
    // Held on the heap so that it can be destroyed in the middle of the test, while the worker
    // thread may still be finishing PageOut.
    auto owner = std::make_unique<ListenerOwner>();
    std::atomic<bool> inCall{false};
    ListenerOwner* o = owner.get();
    // The listener reports that it has started and then holds on until the removal is about to
    // begin, which guarantees that the two overlap.
    host.packetImpl.SetPageOutListener([o, &inCall](uint64_t n) {
        inCall = true;
        while (!o->removing) std::this_thread::yield();
        // Long enough for a removal that does not wait to return and the owner to go.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        o->heard = n;
        o->callEnded = true;
    });
    std::thread worker([&] { host.packets->PageOut(10); });
    while (!inCall) std::this_thread::yield();
    // Must be set before the removal. The listener spins until it sees this flag and the removal
    // waits for the listener, so the other order would hang.
    owner->removing = true;
    host.packetImpl.SetPageOutListener(nullptr);
    // This flag and `heard` are plain fields written by the worker. Reading them here relies on
    // the removal having waited for the call to end.
    EXPECT_TRUE(owner->callEnded);
    EXPECT_EQ(owner->heard, 10u);
    owner.reset();
    worker.join();

    int calls = 0;
    host.packetImpl.SetPageOutListener([&](uint64_t) {
        ++calls;
        // Waiting for the running call here would mean waiting for itself. The second PageOut
        // still succeeds but finds no listener, so the count stays at 1.
        host.packetImpl.SetPageOutListener(nullptr);
    });
    EXPECT_TRUE(host.packets->PageOut(10));
    EXPECT_TRUE(host.packets->PageOut(10));
    EXPECT_EQ(calls, 1);
    doc.pagingStore = nullptr;
}

TEST_F(CoreFixture, CoreStringUsesTheSharedHeap) {
    uint64_t before = host.packetImpl.GetAllocationCount();
    {
        // 200 characters are too many for the space inside a string object, so the text must come
        // from the heap. The inner scope ends the string before the bytes are checked again.
        CoreString s(200, 'x');
        EXPECT_GT(host.packetImpl.GetAllocationCount(), before);
        EXPECT_GT(host.packetImpl.GetBytesInUse(), 200u);
    }
    EXPECT_EQ(host.packetImpl.GetBytesInUse(), 0u);
}

TEST_F(CoreFixture, DeviceRegistryFirstRegistrationWinsAndFourCharactersCount) {
    DeviceTypeEntry first{{'S', 'W', 'C', 'H', 0}, &CreateFirst, nullptr};
    DeviceTypeEntry second{{'S', 'W', 'C', 'H', 0}, &CreateSecond, nullptr};
    EXPECT_TRUE(host.devices->RegisterType(first));
    EXPECT_FALSE(host.devices->RegisterType(second));
    EXPECT_EQ(host.devices->CreateDevice("SWCH"), kDeviceA);
    // Only the first four characters are compared, so a longer tag finds the same type, while the
    // three characters below match nothing.
    EXPECT_EQ(host.devices->CreateDevice("SWCHX"), kDeviceA);
    EXPECT_EQ(host.devices->CreateDevice("SWC"), nullptr);
    EXPECT_EQ(host.devices->CreateDevice(nullptr), nullptr);

    // Filled with other values beforehand, to show that a failed search clears the entry instead
    // of leaving it alone.
    DeviceTypeEntry out{{'x', 'x', 'x', 'x', 'x'}, &CreateSecond, nullptr};
    host.devices->FindType(out, "NONE");
    EXPECT_EQ(out.tag[0], 0);
    EXPECT_EQ(out.create, nullptr);
    host.devices->FindType(out, "SWCH");
    EXPECT_EQ(out.create, &CreateFirst);

    // A type without a create function can be registered, but asking for such a device gives null.
    DeviceTypeEntry noCreate{{'N', 'U', 'L', 'L', 0}, nullptr, nullptr};
    EXPECT_TRUE(host.devices->RegisterType(noCreate));
    EXPECT_EQ(host.devices->CreateDevice("NULL"), nullptr);
    host.devices->Clear();
    EXPECT_EQ(host.devices->CreateDevice("SWCH"), nullptr);
}

TEST_F(CoreFixture, DeviceIdsCountUpAcrossThreads) {
    unsigned first = host.devices->NextDeviceId();
    // Each thread writes only its own 250 slots, so the list needs no lock.
    std::vector<unsigned> ids(4 * 250);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) ids[t * 250 + i] = host.devices->NextDeviceId();
        });
    for (auto& th : threads) th.join();
    std::sort(ids.begin(), ids.end());
    // Once sorted, the 1000 ids must follow `first` with no gap and no repeat; a lost update in
    // the counter would show as a duplicate.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], first + 1 + i);
}

TEST_F(CoreFixture, RunFunctionsRunInOwnerOrderAndClearingDropsThem) {
    LogCapture logs(host.appImpl);
    std::vector<std::string> events;
    // Picks the owners by address, so `lo` is the one that sorts first.
    Device* lo = kDeviceA < kDeviceB ? kDeviceA : kDeviceB;
    Device* hi = lo == kDeviceA ? kDeviceB : kDeviceA;
    host.app->PostRunFunction(hi, new CountingFunction(events, "hi1"));
    host.app->PostRunFunction(lo, new CountingFunction(events, "lo1"));
    host.app->PostRunFunction(hi, new CountingFunction(events, "hi2"));
    host.app->PostRunFunction(lo, nullptr);  // ignored
    EXPECT_EQ(host.appImpl.PendingRunFunctions(), 3u);

    host.app->ClearRunFunction(hi);
    // Clearing releases the functions without running them, in the order they were posted, and
    // leaves the other owner's function in the queue.
    EXPECT_EQ((std::vector<std::string>{"release hi1", "release hi2"}), events);
    host.app->ClearRunFunction(hi);  // nothing left: no log line
    events.clear();

    host.app->ProcessRunFunctions();
    EXPECT_EQ((std::vector<std::string>{"run lo1", "release lo1"}), events);

    char cleared[128];
    // Formatted here with the same %p because the printed form of a pointer differs between
    // platforms.
    std::snprintf(cleared, sizeof cleared, "Cleared %d pending functions for device %p", 2,
                  static_cast<void*>(hi));
    // Three post lines: neither the null function nor the second clearing leaves a line.
    EXPECT_EQ((std::vector<std::string>{"Post new run function", "Post new run function",
                                        "Post new run function", cleared,
                                        "Processing pending Run Functions..."}),
              logs.Lines());
    int posts = 0;
    // Each accepted post also sends the document one message, and the ignored null sends none.
    for (auto& c : doc.Calls()) posts += c == "PostRunFunctionMessage";
    EXPECT_EQ(posts, 3);
}

TEST_F(CoreFixture, RunFunctionsWaitWhileABuildRuns) {
    LogCapture logs(host.appImpl);
    std::vector<std::string> events;
    host.app->PostRunFunction(kDeviceA, new CountingFunction(events, "a"));
    doc.buildFinished = false;
    // While the build is unfinished the call returns with the queue untouched; nothing is run or
    // dropped, and the same function runs on the next call.
    host.app->ProcessRunFunctions();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(host.appImpl.PendingRunFunctions(), 1u);
    doc.buildFinished = true;
    host.app->ProcessRunFunctions();
    EXPECT_EQ((std::vector<std::string>{"run a", "release a"}), events);
}

TEST_F(CoreFixture, ThrowingRunFunctionIsLoggedAndTheRestStillRun) {
    LogCapture logs(host.appImpl);
    std::vector<std::string> events;
    host.app->PostRunFunction(kDeviceA, new CountingFunction(events, "bad", true));
    host.app->PostRunFunction(kDeviceA, new CountingFunction(events, "good"));
    // The exception stays inside the loop: the failed function is still released, the failure goes
    // to the log and the next one runs.
    EXPECT_NO_THROW(host.app->ProcessRunFunctions());
    EXPECT_EQ((std::vector<std::string>{"run bad", "release bad", "run good", "release good"}), events);
    bool logged = false;
    for (auto& l : logs.Lines()) logged |= l.find("Run function failed") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(host.appImpl.PendingRunFunctions(), 0u);
}

TEST_F(CoreFixture, ApplicationCoreForwardsToTheDocument) {
    // A null device is turned away before the document hears of it, which is why only four calls
    // are recorded below.
    EXPECT_FALSE(host.app->OnDeviceChanged(nullptr));
    EXPECT_TRUE(host.app->OnDeviceChanged(kDeviceA));
    EXPECT_TRUE(host.app->RefreshPreviews());
    EXPECT_TRUE(host.app->BuildWorld());
    auto calls = doc.Calls();
    ASSERT_EQ(calls.size(), 4u);
    // A search from position 0 that answers 0 is a test of the beginning only; the rest of the
    // entry is left open.
    EXPECT_EQ(calls[0].rfind("OnDeviceChanged", 0), 0u);
    EXPECT_EQ(calls[1], "RequestPreviewRebuild");
    EXPECT_EQ(calls[2], "UpdateAllViews 31");
    EXPECT_EQ(calls[3].rfind("BuildWorld", 0), 0u);
    EXPECT_NE(calls[3].find("stay"), std::string::npos);

    // Starts as a non-null value so that the null result proves the call wrote to it. The count is
    // 4096 even without a ramp.
    const uint32_t* ramp = reinterpret_cast<const uint32_t*>(1);
    int count = 0;
    host.app->GetColorRamp(&ramp, &count);
    EXPECT_EQ(ramp, nullptr);
    EXPECT_EQ(count, 4096);
    EXPECT_EQ(host.app->GetVersionCode(), 2049);
    EXPECT_FLOAT_EQ(host.app->GetKmPerWorldUnit(), 8.0f);
    EXPECT_FALSE(host.app->IsBuildEngineBusy());
    doc.buildFinished = false;
    EXPECT_TRUE(host.app->IsBuildEngineBusy());
    EXPECT_STREQ(host.app->GetTempFolder(), "");
    EXPECT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, "/tmp/tx"));
    // The stored folder gets a closing slash, so a file name can be put straight after it.
    EXPECT_STREQ(host.app->GetTempFolder(), "/tmp/tx/");
    EXPECT_FALSE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, std::string(3000, 'a')));
}

TEST_F(CoreFixture, EditParametersMapsTheDialogAnswer) {
    struct Case { int result; bool changed; int expected; };
    // Without a change the answer is 0 whichever button was pressed. With one, OK gives 1 and
    // Cancel gives -1, so callers can tell an undone edit from an untouched one.
    for (Case c : {Case{TX_IDOK, false, 0}, Case{TX_IDCANCEL, false, 0}, Case{TX_IDOK, true, 1},
                   Case{TX_IDCANCEL, true, -1}}) {
        ui.dialogAnswers.push_back({c.result, c.changed});
        EXPECT_EQ(host.ui->EditParameters(kDeviceA), c.expected) << c.result << " " << c.changed;
    }
    ui.boxAnswers.push_back(TX_IDNO);
    EXPECT_EQ(host.ui->MessageBox("Overwrite?", TX_MB_YESNO), TX_IDNO);
    // The one scripted answer is used up by now, so the box falls back to its default button. The
    // second of Yes and No is No, and a plain box gives OK.
    EXPECT_EQ(host.ui->MessageBox("Again?", TX_MB_YESNO | TX_MB_DEFBUTTON2), TX_IDNO);
    EXPECT_EQ(host.ui->MessageBox("Plain"), TX_IDOK);
    // Boxes are recorded as caption, bar, text; the caption was not given, so the default one
    // appears.
    EXPECT_EQ(ui.boxTexts.back(), "Tellurix|Plain");
}

TEST(Exceptions, TextsAndDescriptions) {
    EXPECT_STREQ(TXException().what(), "Unknown exception");
    EXPECT_STREQ(TXException("x").what(), "x");
    EXPECT_STREQ(FileAccessException("/nope").what(), "The filename specified could not be accessed.");
    EXPECT_STREQ(ParameterException().what(), "Parameter specified does not exist!");
    EXPECT_STREQ(StopException().what(), "Stop requested while processing.");
    EXPECT_STREQ(BuildException().what(),
                 "repackaged exception failure during build, or miscellaneous build failure.");
    // The full description is the class name, the text and the detail in brackets. An exception
    // from outside the program's own classes is labelled std::exception.
    EXPECT_EQ(DescribeException(FileAccessException("/nope")),
              "FileAccessException: The filename specified could not be accessed. (/nope)");
    EXPECT_EQ(DescribeException(std::runtime_error("plain")), "std::exception: plain");
    // The same text and detail without the class name; with no detail, as below, the brackets are
    // left out too.
    EXPECT_EQ(ExceptionText(BuildException("no tiles")),
              "repackaged exception failure during build, or miscellaneous build failure. (no tiles)");
    EXPECT_EQ(ExceptionText(TXException("x")), "x");
    ComponentInputVersionException v;
    // Asked through the base class, the name must still be that of the actual type, so ClassName
    // has to be virtual.
    const ComponentIOException& base = v;
    EXPECT_STREQ(base.ClassName(), "ComponentInputVersionException");
}
