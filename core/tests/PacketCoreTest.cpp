// Packet handles, casts, creation, paging and pinning.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/packet/PageFileFolders.h"
#include "core/platform/ProcessFiles.h"
#include "core/packet/Packets.h"

// POSIX leaves this declaration to the program; the child process started below gets a copy of
// these variables.
extern char** environ;

namespace fs = std::filesystem;
using namespace Tellurix;

namespace {

// Returns the path with a slash at the end, because callers append file names to it directly.
std::string NewTempFolder(const char* name) {
    fs::path p = fs::temp_directory_path() /
                 (std::string("txpackets-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string() + "/";
}

// Gives each test its own host and temporary folder, so page files and packet counts do not carry
// over from one test to the next.
struct PacketCoreFixture : ::testing::Test {
    HostGlobalAccess host;
    std::string temp;
    void SetUp() override {
        // Installed before the test body runs, since packets and page files reach the application
        // through this global pointer.
        SetGlobalAccess(&host);
        temp = NewTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, temp);
    }
    void TearDown() override {
        // The host is a member and dies with the fixture, so the global pointer must be cleared
        // first. Handles local to a test body are already gone by now.
        SetGlobalAccess(nullptr);
        std::error_code ec;
        // The error_code form does not throw when something in the folder cannot be removed.
        fs::remove_all(temp, ec);
    }
    int Count() { return host.packetImpl.GetPacketCount(); }

    // A heightfield with distinct bit patterns, NaN payloads and -0 included.
    HFieldRef MakeField(int w, int h) {
        WorldArea a;
        a.SetExtents(-1.5f, 2.0f, 3.25f, 7.0f);
        a.SetSize(w, h);
        a.mode = 2;
        a.elevationBase = -100.0f;
        a.elevationRange = 2500.0f;
        HFieldRef f = HField::CreateWithArea(a);
        for (uint64_t i = 0; i < f->CellCount(); ++i) {
            // The product wraps at 32 bits, and % binds tighter than +, so the bits run from
            // 0x3F000000 to 0x3FFFFFFE: ordinary floats from 0.5 to just below 2.
            uint32_t bits = 0x3F000000u + static_cast<uint32_t>(i) * 2654435761u % 0x00FFFFFFu;
            if (i == 1) bits = 0x7FC01234u;  // NaN with payload
            if (i == 2) bits = 0x80000000u;  // -0
            // Copies the bits as they are, so the NaN payload does not pass through a float
            // conversion. A field needs at least 3 cells to hold both special values.
            std::memcpy(&f->cells[i], &bits, 4);
        }
        return f;
    }
};

// Records the tag a packet has when it is destroyed, and re-enters release from its destructor.
struct ProbePacket : TXPacket {
    // Static, because the tests look after the packet is gone; atomic, because the last release
    // can happen on any thread.
    static inline std::atomic<int> destroyed{0};
    static inline char lastTag[32];
    ~ProbePacket() override {
        // Copies all 32 bytes, so the packet's tag must be at least as long as lastTag.
        std::memcpy(lastTag, tag, sizeof lastTag);
        // A handle taken and dropped while the packet is being killed must not kill it again.
        PacketRef again = PacketRef::Share(this);
        again.Reset();
        destroyed.fetch_add(1);
    }
    PacketRef Clone() const override { return PacketRef(); }
    void Clear() override {}
    // A borrowed code: a probe is no ScalarPacket and must not be cast to one.
    int GetType() const override { return PACKET_SCALAR; }
    const char* GetTypeName() const override { return "Probe"; }
    bool IsSerializable() const override { return false; }
    bool Load(std::istream&) override { return false; }
    bool Save(std::ostream&) const override { return false; }
    int GetColor() const override { return 0; }
    uint64_t GetDataSize() const override { return 0; }
    void FreeData() override {}
};

// Attach takes over the new packet's first reference instead of adding one, so dropping the last
// handle destroys the probe.
PacketRef NewProbe() {
    PacketRef r;
    r.Attach(new ProbePacket);
    return r;
}

} // namespace

// ---- references -----------------------------------------------------------------------------

TEST_F(PacketCoreFixture, LastReleaseKillsOnceAndCountsDown) {
    // Counts are compared with this starting value, not with zero.
    int before = Count();
    HFieldRef a = HField::Create();
    EXPECT_EQ(Count(), before + 1);
    EXPECT_STREQ(a->tag, "UnTagged");
    EXPECT_EQ(a->GetRefCount(), 1);
    PacketRef b = a;
    EXPECT_EQ(a->GetRefCount(), 2);
    b.Reset();
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(Count(), before + 1);
    a.Reset();
    EXPECT_EQ(Count(), before);

    // The counter is shared by the tests that use probes, so each one resets it first.
    ProbePacket::destroyed = 0;
    PacketRef p = NewProbe();
    PacketRef q = p;
    PacketRef moved = std::move(q);
    // The move passed on q's reference, which leaves p and moved as the two holders.
    EXPECT_TRUE(q.IsNull());
    p.Reset();
    EXPECT_EQ(ProbePacket::destroyed.load(), 0);
    moved = nullptr;
    EXPECT_EQ(ProbePacket::destroyed.load(), 1);
    // The tag was changed before the destructor ran, so a stale pointer in a debugger shows a
    // killed packet.
    EXPECT_STREQ(ProbePacket::lastTag, "Killed");
}

TEST_F(PacketCoreFixture, ReferencesAcrossThreads) {
    ProbePacket::destroyed = 0;
    PacketRef shared = NewProbe();
    constexpr int kThreads = 8;
    // Eight copies plus shared make 9 references at the start.
    std::vector<PacketRef> handles(kThreads, shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&handles, t] {
            // Each thread empties its own slot only, so the vector needs no lock.
            PacketRef mine = std::move(handles[t]);
            // Every round adds two references and drops two, leaving the count as it was while the
            // threads compete for it.
            for (int i = 0; i < 20000; ++i) {
                PacketRef copy = mine;
                PacketRef other = copy;
                copy.Reset();
            }
            // Each thread drops its last handle; only one of them may kill the packet.
        });
    }
    // Dropped while the workers may still be running, so the last release can fall to any of the
    // threads.
    shared.Reset();
    for (auto& th : threads) th.join();
    EXPECT_EQ(ProbePacket::destroyed.load(), 1);

    // Heightfields released last on worker threads leave the live set consistent.
    int before = Count();
    std::vector<HFieldRef> fields;
    for (int i = 0; i < 64; ++i) fields.push_back(HField::CreateWithArea([] { WorldArea a; a.SetSize(8, 8); return a; }()));
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&fields, t] {
            // Thread t takes fields t, t + 8, t + 16 and so on: 8 fields each, none shared.
            for (size_t i = t; i < fields.size(); i += kThreads) fields[i].Reset();
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(Count(), before);
}

TEST_F(PacketCoreFixture, IsTypeAndCasts) {
    struct Row { int type; bool area; };
    // Each row is a type code and whether packets of that type also count as PACKET_AREA.
    for (Row r : {Row{2, false}, Row{4, true}, Row{8, true}, Row{32, true}, Row{64, false}, Row{128, true}, Row{256, true}}) {
        PacketRef p;
        host.packetImpl.CreatePacket(p, r.type);
        ASSERT_TRUE(p) << r.type;
        EXPECT_EQ(p->GetType(), r.type);
        EXPECT_TRUE(p->IsType(r.type));
        EXPECT_EQ(p->IsType(PACKET_AREA), r.area) << r.type;
        // From here to the end of the loop, each cast must give a packet for its own type and null
        // for every other row.
        EXPECT_EQ(static_cast<bool>(CastToHField(p)), r.type == 4);
        EXPECT_EQ(static_cast<bool>(CastToBMPacket(p)), r.type == 8);
        EXPECT_EQ(static_cast<bool>(CastToCoordPacket(p)), r.type == 32);
        EXPECT_EQ(static_cast<bool>(CastToTextPacket(p)), r.type == 64);
        EXPECT_EQ(static_cast<bool>(CastToTerrainComboPacket(p)), r.type == 128);
        EXPECT_EQ(static_cast<bool>(PacketCast<ScalarPacket>(p)), r.type == 2);
    }
    EXPECT_TRUE(CastToHField(PacketRef()).IsNull());

    // A cast adds a reference; the mesh cast moves an rvalue and copies an lvalue.
    PacketRef m;
    host.packetImpl.CreatePacket(m, PACKET_MESH);
    HFieldRef none = CastToHField(m);
    EXPECT_TRUE(none.IsNull());
    MeshPacketRef copy = CastToMeshPacket(m);
    EXPECT_FALSE(m.IsNull());
    // The failed heightfield cast left no reference behind: the two are m and copy.
    EXPECT_EQ(m->GetRefCount(), 2);
    MeshPacketRef moved = CastToMeshPacket(std::move(m));
    EXPECT_TRUE(m.IsNull());
    // Still 2, since the cast took over m's reference; copy and moved hold it now.
    EXPECT_EQ(moved->GetRefCount(), 2);
}

TEST_F(PacketCoreFixture, CreatePacketRefusesUnknownTypes) {
    int before = Count();
    // The codes lie below, between and above the valid ones; 3 has two bits set, and -1 has all of
    // them.
    for (int type : {0, 3, 16, 512, -1, 1 << 20}) {
        PacketRef p = HField::Create();  // the old content of out is released
        host.packetImpl.CreatePacket(p, type);
        EXPECT_TRUE(p.IsNull()) << type;
    }
    EXPECT_EQ(Count(), before);
}

// ---- paging ---------------------------------------------------------------------------------

TEST_F(PacketCoreFixture, PageOutAndInBitExact) {
    HFieldRef f = MakeField(7, 5);
    // Taken before paging, because PageOut frees the cells.
    std::vector<float> original(f->cells, f->cells + f->CellCount());
    WorldArea area = f->area;

    // PageOut reports a refusal by returning false; the reasons tried here are not pageable,
    // pinned and already paged out.
    EXPECT_FALSE(f->PageOut()) << "not pageable yet";
    EXPECT_TRUE(f->SetPageable(true));
    {
        PinnedPacketRef pin(f);
        EXPECT_EQ(f->GetPinCount(), 1);
        EXPECT_FALSE(f->PageOut()) << "pinned";
    }
    EXPECT_EQ(f->GetPinCount(), 0);
    ASSERT_TRUE(f->PageOut());
    EXPECT_FALSE(f->PageOut()) << "already paged out";
    EXPECT_TRUE(f->IsPagedOut());
    EXPECT_EQ(f->cells, nullptr);
    EXPECT_EQ(f->GetDataSize(), 0u);

    char name[32];
    // The name comes from the packet's address, so two live packets in one process cannot share a
    // page file.
    std::snprintf(name, sizeof name, "packet%p.tmp", static_cast<void*>(f.Get()));
    EXPECT_STREQ(f->GetPageFileName(), name);
    std::string path = f->GetPageFilePath();
    EXPECT_EQ(path, PageFileFolder() + name);
    // rfind at position 0 tests that the path starts with the temporary folder.
    EXPECT_EQ(path.rfind(temp, 0), 0u) << "under the application's temporary folder";
    EXPECT_NE(path.find(std::to_string(::getpid())), std::string::npos) << "per-process folder";
    EXPECT_TRUE(fs::exists(path));

    ASSERT_TRUE(f->PageIn());
    EXPECT_FALSE(f->PageIn()) << "not paged out";
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(f->IsPagedOut());
    ASSERT_NE(f->cells, nullptr);
    // Compared as bytes: as floats, NaN differs from itself and -0 equals 0, so a wrong bit could
    // pass or a right one fail.
    EXPECT_EQ(std::memcmp(f->cells, original.data(), original.size() * 4), 0);
    EXPECT_EQ(f->area, area);

    // Destroying a paged-out packet removes its page file.
    ASSERT_TRUE(f->PageOut());
    path = f->GetPageFilePath();
    EXPECT_TRUE(fs::exists(path));
    f.Reset();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PacketCoreFixture, BitmapKeepsItsAreaThroughPaging) {
    WorldArea a;
    a.SetExtents(10.0f, 20.0f, 12.0f, 21.0f);
    a.SetSize(3, 2);
    a.elevationBase = 5.0f;
    a.elevationRange = 7.0f;
    a.mode = 2;
    BMPacketRef b = BMPacket::CreateWithArea(a);
    // 1e30 lies far outside a colour's usual range, so clamping on the way to the file or back
    // would show.
    for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = {i * 0.5f, -1.0f * i, 1e30f};
    std::vector<rgb96_data_element> original(b->cells, b->cells + 6);
    b->SetPageable(true);
    ASSERT_TRUE(b->PageOut());
    ASSERT_TRUE(b->PageIn());
    // The comparison covers the extents, size, elevation values and mode set above, which the page
    // file has to carry along with the cells.
    EXPECT_EQ(b->area, a);
    EXPECT_EQ(std::memcmp(b->cells, original.data(), sizeof(rgb96_data_element) * 6), 0);
}

TEST_F(PacketCoreFixture, SetPageableRules) {
    ScalarPacketRef s = ScalarPacket::Create();
    // Scalar and text packets refuse paging, so the result is the state after the call and not
    // whether the call was understood.
    EXPECT_FALSE(s->SetPageable(true));
    EXPECT_FALSE(s->PageOut());
    TextPacketRef t = TextPacket::Create();
    EXPECT_FALSE(t->SetPageable(true));

    HFieldRef f = MakeField(4, 4);
    std::vector<float> original(f->cells, f->cells + 16);
    f->SetPageable(true);
    ASSERT_TRUE(f->PageOut());
    // Turning paging off brings the data back first; otherwise the packet would be left with its
    // cells on disk. The false is the new state, not a failure.
    EXPECT_FALSE(f->SetPageable(false));  // pages it back in
    EXPECT_FALSE(f->IsPagedOut());
    ASSERT_NE(f->cells, nullptr);
    EXPECT_EQ(std::memcmp(f->cells, original.data(), 64), 0);
    EXPECT_FALSE(f->PageOut());
}

TEST_F(PacketCoreFixture, NewAreaOverAPagedOutPacketDropsTheOldPageFile) {
    HFieldRef f = MakeField(4, 4);
    f->SetPageable(true);
    ASSERT_TRUE(f->PageOut());
    std::string path = f->GetPageFilePath();
    WorldArea a;
    a.SetSize(2, 2);
    // The area changes while the old cells are still on disk, and those no longer fit it; Clear
    // then gives the packet fresh zeroed cells.
    f->SetArea(a);
    f->Clear();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(f->IsPagedOut());
    EXPECT_TRUE(f->GetPageable());
    // Bringing the old 16 cells back would overrun or replace the new 2 x 2 field.
    EXPECT_FALSE(f->PageIn()) << "nothing old to bring back";
    EXPECT_EQ(f->area.width, 2);
    EXPECT_EQ(f->cells[3], 0.0f);
}

namespace {
// A heightfield whose record writer fails after writing part of it.
struct FailingSaveField : HField {
    // Writes 4 bytes before failing, so a partly written page file exists that PageOut has to
    // remove.
    bool Save(std::ostream& out) const override {
        out.write("LFHD", 4);
        return false;
    }
};
} // namespace

TEST_F(PacketCoreFixture, FailedPageOutKeepsTheData) {
    // The record writer fails: the exception carries the path, nothing is freed or left.
    {
        HFieldRef f;
        f = HFieldRef::FromChecked([] { PacketRef r; r.Attach(new FailingSaveField); return r; }());
        WorldArea a;
        a.SetSize(2, 2);
        f->SetArea(a);
        f->Clear();
        f->SetPageable(true);
        std::string path;
        // Caught by hand and not with EXPECT_THROW, because the path is read from the exception's
        // detail.
        try {
            f->PageOut();
            ADD_FAILURE() << "no exception";
        } catch (const FileAccessException& e) {
            path = e.Detail();
            EXPECT_STREQ(e.what(), "The filename specified could not be accessed.");
        }
        EXPECT_NE(path.find("packet"), std::string::npos);
        // The path comes from the exception, so this shows that the partial file itself was
        // removed.
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(f->IsPagedOut());
        EXPECT_NE(f->cells, nullptr);
    }
    // The page folder cannot be made (its parent is a file).
    {
        // A regular file cannot have a subfolder, so making "blocker/sub" fails whatever rights
        // the user has.
        std::ofstream(temp + "blocker") << "x";
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, temp + "blocker/sub");
        HFieldRef f = MakeField(3, 3);
        f->SetPageable(true);
        EXPECT_THROW(f->PageOut(), FileAccessException);
        EXPECT_FALSE(f->IsPagedOut());
        ASSERT_NE(f->cells, nullptr);
        // 3 x 3 cells of 4 bytes: the data is still in memory.
        EXPECT_EQ(f->GetDataSize(), 36u);
    }
}

TEST_F(PacketCoreFixture, DamagedPageFileCanBeRetried) {
    HFieldRef f = MakeField(5, 3);
    std::vector<float> original(f->cells, f->cells + 15);
    f->SetPageable(true);
    ASSERT_TRUE(f->PageOut());
    std::string path = f->GetPageFilePath();
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Half a record is a read that starts well and then runs out. The full bytes were saved above
    // for the repair.
    fs::resize_file(path, bytes.size() / 2);

    // A failed PageIn must change nothing: with the cells freed, the page file is the one copy
    // left.
    EXPECT_THROW(f->PageIn(), FileAccessException);
    EXPECT_TRUE(f->IsPagedOut());
    EXPECT_EQ(f->cells, nullptr);
    EXPECT_TRUE(fs::exists(path));
    // Pinning a packet that cannot be paged in throws and leaves no pin behind.
    int refs = f->GetRefCount();
    // The destructor does not run for a constructor that throws, so the constructor has to give
    // back both its pin and its reference.
    EXPECT_THROW(PinnedPacketRef pin(f), FileAccessException);
    EXPECT_EQ(f->GetPinCount(), 0);
    EXPECT_EQ(f->GetRefCount(), refs);

    // The temporary stream is closed at the end of the statement, so the repaired file is complete
    // before the pin reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    PinnedPacketRef pin(f);
    EXPECT_FALSE(f->IsPagedOut());
    // 5 x 3 cells of 4 bytes make 60.
    EXPECT_EQ(std::memcmp(f->cells, original.data(), 60), 0);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PacketCoreFixture, PinnedHandleOperations) {
    HFieldRef f = MakeField(4, 4);
    HFieldRef g = MakeField(2, 2);
    f->SetPageable(true);
    ASSERT_TRUE(f->PageOut());

    PinnedPacketRef p(f);  // pins and pages in
    EXPECT_EQ(f->GetPinCount(), 1);
    EXPECT_FALSE(f->IsPagedOut());
    // A pinned handle is also a reference: f and p make 2.
    EXPECT_EQ(f->GetRefCount(), 2);
    HFieldRef viaCast = CastToHField(p);
    EXPECT_EQ(viaCast.Get(), f.Get());
    viaCast.Reset();

    PinnedPacketRef q = p;  // a copy pins again
    EXPECT_EQ(f->GetPinCount(), 2);
    q = g;  // unpins f, pins g
    EXPECT_EQ(f->GetPinCount(), 1);
    EXPECT_EQ(g->GetPinCount(), 1);
    // Before this p pins f and q pins g; afterwards q alone pins f, and g is left with its plain
    // handle.
    q = std::move(p);  // takes p's pin on f, drops its own on g
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(f->GetPinCount(), 1);
    EXPECT_EQ(g->GetPinCount(), 0);
    EXPECT_EQ(g->GetRefCount(), 1);
    // A self-move must not drop the pin it is about to take.
    q = std::move(q);
    EXPECT_EQ(f->GetPinCount(), 1);
    q.Reset();
    EXPECT_EQ(f->GetPinCount(), 0);
    EXPECT_EQ(f->GetRefCount(), 1);
    // With round brackets this line would declare a function and not an object.
    PinnedPacketRef empty{PacketRef()};
    EXPECT_TRUE(empty.IsNull());
}

TEST_F(PacketCoreFixture, PagingUnderLockWhileReadersPin) {
    // A result set's lock serialises paging; readers pin and find the data in memory.
    std::recursive_mutex setLock;
    HFieldRef f = MakeField(64, 64);
    std::vector<float> original(f->cells, f->cells + f->CellCount());
    f->SetPageable(true);
    // The packet now shares the pager's lock. The mutex is recursive, so code that takes it again
    // on a thread already holding it does not block itself.
    f->SetPagingLock(&setLock);
    std::atomic<bool> stop{false};
    std::atomic<int> pageOuts{0}, mismatches{0};

    std::thread pager([&] {
        while (!stop.load()) {
            // Held over both the pin check and PageOut; without it a reader could pin in between
            // and lose its cells while reading.
            std::lock_guard<std::recursive_mutex> g(setLock);
            if (f->GetPinCount() == 0 && !f->IsPagedOut() && f->PageOut()) pageOuts.fetch_add(1);
        }
    });
    std::vector<std::thread> readers;
    // Each reader pins at least 200 times, then goes on until 20 page-outs have happened or it
    // reaches 100000 rounds.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            // Until the pager has had its turns (bounded, so a stuck pager fails below).
            for (int i = 0; i < 100000 && (i < 200 || pageOuts.load() < 20); ++i) {
                std::this_thread::yield();
                // The pin brings the data back if needed and keeps it in memory until the end of
                // the round, so the comparison runs without the lock.
                PinnedPacketRef pin(f);
                const HField* h = static_cast<const HField*>(pin.Get());
                if (!h->cells || std::memcmp(h->cells, original.data(), original.size() * 4) != 0)
                    mismatches.fetch_add(1);
            }
        });
    for (auto& r : readers) r.join();
    // Set after the readers have finished, so the pager keeps working against them to the end.
    stop = true;
    pager.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Without a single page-out the readers would have proved nothing.
    EXPECT_GT(pageOuts.load(), 0);
    f->SetPagingLock(nullptr);
}

// Run in a separate process by the test below: pages a packet out and exits with it alive.
TEST(PacketPagingChild, PagesOutAndExits) {
    const char* folder = std::getenv("TX_PACKET_CHILD_TEMP");
    // The variable is set by the parent test alone, so an ordinary run of the whole program skips
    // this one.
    if (!folder) GTEST_SKIP() << "runs only as the child of PageFilesArePerProcess";
    static HostGlobalAccess host;  // lives until exit, like the application's
    SetGlobalAccess(&host);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, folder);
    WorldArea a;
    a.SetSize(4, 4);
    HFieldRef f = HField::CreateWithArea(a);
    f->Clear();
    f->SetPageable(true);
    ASSERT_TRUE(f->PageOut());
    // Tells the parent the folder's name, which it could not work out for another process.
    std::ofstream(std::string(folder) + "child-folder.txt") << PageFileFolder();
    // Detach gives up the handle without releasing the packet, so no destructor removes the page
    // file and the cleanup at exit has to do it.
    static TXPacket* keptAlive = f.Detach();  // reachable, still paged out when the process ends
    EXPECT_TRUE(keptAlive->IsPagedOut());
}

TEST_F(PacketCoreFixture, PageFilesArePerProcessAndRemovedAtExit) {
    HFieldRef f = MakeField(3, 3);
    f->SetPageable(true);
    ASSERT_TRUE(f->PageOut());
    std::string mine = PageFileFolder();

    // Starts this same test program again, so the child needs no binary of its own.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=PacketPagingChild.PagesOutAndExits";
    std::string env = "TX_PACKET_CHILD_TEMP=" + temp;
    std::vector<char*> argv = {exe.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    // The child gets the full environment plus the one extra variable; both arrays must end in a
    // null pointer.
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A skipped test also exits with 0; the empty folder name checked below would give that away.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string childFolder;
    std::ifstream(temp + "child-folder.txt") >> childFolder;
    ASSERT_FALSE(childFolder.empty());
    EXPECT_NE(childFolder, mine);
    EXPECT_FALSE(fs::exists(childFolder)) << "the child's page folder is removed at exit";
    EXPECT_TRUE(fs::exists(f->GetPageFilePath())) << "ours is untouched";
    ASSERT_TRUE(f->PageIn());
}

// A killed run leaves its page-file folder; the next start removes exactly those folders whose
// owner is gone: nobody holds the folder's owner file, whatever the process id says.
TEST_F(PacketCoreFixture, PageFileFoldersOfEndedProcessesAreSweptAndNothingElse) {
    const pid_t child = ::fork();
    // Ends at once without running the parent's exit handlers, which could remove this process's
    // own page folder.
    if (child == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child), self = std::to_string(::getpid()),
                      parent = std::to_string(::getppid());
    const std::string stale = temp + "tellurix-" + dead + "/";
    // The nested folder shows that a stale folder is removed with everything in it.
    fs::create_directories(stale + "deeper");
    std::ofstream(stale + "packet0x1.tmp") << "page";
    std::ofstream(stale + "deeper/out0_input0_tile_0_0.packet") << "tile";
    std::ofstream(stale + ".owner").flush();   // its owner's lock went with it
    // These either name a live process or break the name pattern, except the last two: "-1" has no
    // owner file at all, and "-2" gets one that is held.
    const std::string keptFolders[] = {"tellurix-" + self, "tellurix-" + parent, "tellurix-" + dead + "-1",
                                       "tellurix-" + dead + ".old", "Tellurix-" + dead, "tellurix-x" + dead,
                                       "tellurix-", "other-" + dead, "tellurix-" + dead + "-2"};
    for (const std::string& name : keptFolders) fs::create_directories(temp + name);
    // "-2": a live owner whose id this process cannot see (another PID namespace) holds it.
    Tellurix::Paths::OwnerLock live;
    std::string why;
    ASSERT_TRUE(live.Create(temp + "tellurix-" + dead + "-2/.owner", why)) << why;
    ASSERT_TRUE(live.Held());
    // Plain files stay, even where the name begins like a page folder's.
    std::ofstream(temp + "tellurix-" + std::to_string(child + 100000) + ".txt") << "a file";
    const std::string notAFolder = "tellurix-crash-" + dead + ".txt";
    std::ofstream(temp + notAFolder) << "";

    // The result is the number of folders removed: the stale one alone.
    EXPECT_EQ(SweepStalePageFileFolders(temp), 1);
    EXPECT_FALSE(fs::exists(stale));
    for (const std::string& name : keptFolders) EXPECT_TRUE(fs::is_directory(temp + name)) << name;
    EXPECT_TRUE(fs::exists(temp + notAFolder));
    // Once that owner is gone, its folder goes too.
    live.Release();
    // With the lock released, "-2" is like any ended owner's folder. Still 1, so "-1", which never
    // had an owner file, stays.
    EXPECT_EQ(SweepStalePageFileFolders(temp), 1);
    EXPECT_FALSE(fs::exists(temp + "tellurix-" + dead + "-2"));
    // Without a folder: the one PageFileFolder uses (the application core's temporary folder).
    fs::create_directories(stale);
    // The folder is made anew with an owner file that nobody holds, which is what a killed run
    // leaves.
    std::ofstream(stale + ".owner").flush();
    // SetUp pointed the application's temporary folder at temp, so the call without an argument
    // sweeps the same place.
    EXPECT_EQ(SweepStalePageFileFolders(), 1);
    EXPECT_FALSE(fs::exists(stale));
}
