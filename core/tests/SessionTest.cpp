/*
 * Checks that a world's build results survive a round trip through a session, and what remains of
 * them after bad input, a cancel or a write error. The fixture fills the results of three devices
 * by hand and runs no build; the tests then save to a string, clear the result set and load again,
 * or assemble the session bytes themselves. A load answers 1 for restored, -1 for restored into a
 * world edited since, and 0 for refused. The file tests add a folder on disk, where results may be
 * dropped only after the file is complete.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/io/BinaryStream.h"
#include "core/packet/Packets.h"
#include "core/tests/WorldRecordTestBytes.h"
#include "core/tests/WorldRecordTestDevices.h"
#include "core/world/BuildResultSet.h"
#include "core/world/BuildSession.h"
#include "core/world/DeviceWorld.h"

using namespace Tellurix;
using txtest::Bytes;

namespace {

// Answering true asks the running save or load to stop. Reports start at 1, so an n of -1 never
// cancels and the object just records the calls.
struct CancelAt : ProgressFunctor {
    explicit CancelAt(int n) : n(n) {}
    bool operator()(int done) override {
        calls.push_back(done);
        return done == n;
    }
    int n;
    std::vector<int> calls;
};

// The world is given the address of set0, so set0 is declared first and outlives it. TearDown
// empties both while the global access their devices and packets came from is still installed.
struct SessionFixture : ::testing::Test {
    HostGlobalAccess host;
    ScriptedUI ui;
    BuildResultSet set0;
    DeviceWorld world;
    Device* gen = nullptr;    // one heightfield output
    Device* cmb = nullptr;    // two outputs: nothing on 0, a heightfield on 1, its own preview
    Device* flt = nullptr;    // a scalar output only: not serializable

    void SetUp() override {
        SetGlobalAccess(&host);
        SetUIServices(&ui);
        txtest::RegisterTestDevices(host.deviceImpl);
        gen = txtest::MakeTestDevice(host.deviceImpl, "TGEN");
        cmb = txtest::MakeTestDevice(host.deviceImpl, "TCMB");
        flt = txtest::MakeTestDevice(host.deviceImpl, "TFLT");
        world.AddDevice(gen);
        world.AddDevice(cmb);
        world.AddDevice(flt);
        world.SetResultSet(0, &set0);
        world.worldId = 0x5151515100000004ull;
    }
    void TearDown() override {
        world.Clear();
        set0.Clear();
        SetUIServices(nullptr);
        SetGlobalAccess(nullptr);
    }

    // Each cell holds base + x + y * w, so one value proves both position and content: in a field
    // 4 wide with base 0, cell (3, 2) is 3 + 2 * 4 = 11.
    static HFieldRef Field(int w, int h, float base) {
        WorldArea a;
        a.SetExtents(0, 0, 2, 1);
        a.SetSize(w, h);
        HFieldRef f = HField::CreateWithArea(a);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f->At(x, y) = base + float(x + y * w);
        return f;
    }
    static float Cell(const PacketRef& p, int x, int y) {
        HFieldRef f = CastToHField(p);
        return f ? f->At(x, y) : -1.0f;
    }
    // Sets up three different shapes of record: gen shows its own output as preview, cmb has an
    // empty output 0 and a preview of its own, and flt holds just a scalar.
    void Fill() {
        set0.doGetDevice(gen).SetOutput(0, Field(4, 3, 0.0f));
        set0.doGetDevice(gen).SetPreviewPacket(set0.doGetDevice(gen).GetPacket(RESULT_SLOT_OUTPUT, 0));
        set0.doGetDevice(gen).SetState(RESULT_BUILT);
        set0.doGetDevice(cmb).SetOutput(1, Field(2, 2, 100.0f));
        set0.doGetDevice(cmb).SetPreviewPacket(Field(3, 3, 50.0f));
        set0.doGetDevice(cmb).SetState(RESULT_BUILT);
        ScalarPacketRef s = PacketCast<ScalarPacket>(MakePacket(PACKET_SCALAR));
        set0.doGetDevice(flt).SetOutput(0, s);
        set0.doGetDevice(flt).SetState(RESULT_BUILT);
    }
    static PacketRef MakePacket(int type) {
        PacketRef p;
        GetGlobalAccess()->packets->CreatePacket(p, type);
        return p;
    }
    std::string Save(ProgressFunctor* progress = nullptr) {
        std::ostringstream os(std::ios::binary);
        BinaryWriter out(os);
        EXPECT_TRUE(world.SaveSession(out, progress)) << world.GetRecordError();
        return os.str();
    }
    // The stream is given a pointer into the caller's string, which must live until the load
    // returns; a temporary passed in the call does.
    int Load(const std::string& bytes, ProgressFunctor* progress = nullptr) {
        MemoryInputStream is(bytes.data(), bytes.size());
        BinaryReader in(is);
        return world.LoadSession(in, progress);
    }
    int State(Device* d) { return set0.doGetDevice(d).GetState(); }
};

TEST_F(SessionFixture, SavedSessionLoadsBackIntoTheSameWorld) {
    Fill();
    CancelAt never(-1);
    const std::string bytes = Save(&never);
    EXPECT_EQ(never.calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bytes.substr(0, 11), std::string("TRDSESSION\x01", 11));
    // The offsets follow from the header: 10 letters and one byte make 11, the 8-byte world id
    // ends at 19, the 4-byte device count at 23, and the 5 bytes that open a device record at 28.
    EXPECT_EQ(txtest::U64At(bytes, 11), world.worldId);
    EXPECT_EQ(txtest::U32At(bytes, 19), 3u);
    EXPECT_EQ(bytes.substr(23, 5), std::string("DSES\x02", 5));
    EXPECT_EQ(txtest::U32At(bytes, 28), uint32_t(gen->GetId()));
    // The stream save keeps the results: only a completed session file frees them.
    EXPECT_EQ(State(gen), RESULT_BUILT);

    set0.Clear();
    CancelAt loadProgress(-1);
    FILE* log = std::tmpfile();
    host.appImpl.SetLogStream(log);
    EXPECT_EQ(Load(bytes, &loadProgress), 1) << world.GetRecordError();
    host.appImpl.SetLogStream(nullptr);
    std::string logged(4096, '\0');
    // pread takes the bytes from offset 0 whatever the stream's position is. The buffer was filled
    // with zeros, so strlen finds the end of the text; an empty or failed read leaves an empty
    // string.
    logged.resize(pread(fileno(log), logged.data(), logged.size(), 0) > 0 ? std::strlen(logged.c_str()) : 0);
    std::fclose(log);
    EXPECT_EQ(loadProgress.calls, (std::vector<int>{1, 2, 3}));
    DeviceBuildResult& g = set0.doGetDevice(gen);
    EXPECT_EQ(g.GetState(), RESULT_BUILT);
    EXPECT_EQ(Cell(g.GetPacket(RESULT_SLOT_OUTPUT, 0), 3, 2), 11.0f);
    HFieldRef gf = CastToHField(g.GetPacket(RESULT_SLOT_OUTPUT, 0));
    EXPECT_EQ(gf->area.x1, 2.0f);
    EXPECT_TRUE(gf->GetPageable());
    EXPECT_EQ(Cell(g.GetPacket(RESULT_SLOT_PREVIEW, 0), 3, 2), 11.0f);
    DeviceBuildResult& c = set0.doGetDevice(cmb);
    EXPECT_EQ(c.GetState(), RESULT_BUILT);
    EXPECT_TRUE(c.GetPacket(RESULT_SLOT_OUTPUT, 0).IsNull());
    // Field(2, 2, 100) has 100 + 1 + 1 * 2 = 103 at (1, 1), and the preview Field(3, 3, 50) has 50
    // + 2 + 2 * 3 = 58 at (2, 2), so the two were not exchanged.
    EXPECT_EQ(Cell(c.GetPacket(RESULT_SLOT_OUTPUT, 1), 1, 1), 103.0f);
    EXPECT_EQ(Cell(c.GetPacket(RESULT_SLOT_PREVIEW, 0), 2, 2), 58.0f);
    // a scalar output is written as "OUTN": the device is left to build, and the log says so
    EXPECT_EQ(State(flt), RESULT_NOT_BUILT);
    EXPECT_EQ(logged, std::string(flt->GetName()) +
                          ": not restored from the session (a session keeps no result of it); it is built again "
                          "with the next build\n");
}

TEST_F(SessionFixture, EditedWorldAnswersMinusOneAndOtherWorldZero) {
    Fill();
    const std::string bytes = Save();
    set0.Clear();
    world.worldId += 1;   // one edit since the session was saved
    // The id now ends in 5 instead of 4. The load reports this with -1 but still restores the
    // results, as the next check shows.
    EXPECT_EQ(Load(bytes), -1);
    EXPECT_EQ(Cell(set0.doGetDevice(gen).GetPacket(RESULT_SLOT_OUTPUT, 0), 1, 0), 1.0f);

    set0.Clear();
    // Here the low half equals the saved one and the high half differs, which makes it another
    // world: nothing is restored.
    world.worldId = 0x6161616100000004ull;
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_EQ(world.GetRecordError(), "The session belongs to another world.");
    EXPECT_EQ(State(gen), RESULT_NOT_BUILT);

    DeviceWorld noResults;
    noResults.worldId = 0x5151515100000004ull;
    MemoryInputStream is(bytes.data(), bytes.size());
    BinaryReader in(is);
    EXPECT_EQ(noResults.LoadSession(in, nullptr), 0);
    std::ostringstream os;
    BinaryWriter out(os);
    EXPECT_FALSE(noResults.SaveSession(out, nullptr));
}

TEST_F(SessionFixture, ChangedOutputCountStopsWithEarlierDevicesRestored) {
    Fill();
    const std::string bytes = Save();
    set0.Clear();
    // The saved record of cmb holds two outputs, which no longer fits the device. The load does
    // not roll back: gen, read before it, stays restored, and the error counts devices from 1.
    cmb->ResizePorts(2, 3, 4);
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_NE(world.GetRecordError().find("device 2"), std::string::npos) << world.GetRecordError();
    EXPECT_EQ(State(gen), RESULT_BUILT);
    EXPECT_EQ(State(cmb), RESULT_NOT_BUILT);
}

// The records are built by hand: after the device id and the output count comes one entry for each
// output, then one for the preview. "OUTN" marks an empty entry; "OUTY" is followed by the packet
// type and its data.
TEST_F(SessionFixture, RecordWithoutPreviewTakesOutputZero) {
    std::ostringstream field(std::ios::binary);
    Field(2, 2, 7.0f)->Save(field);
    Bytes b;
    b.raw("TRDSESSION").u8(1).u64(world.worldId).u32(1);
    // The result lands in gen, the first device, although the record carries the id 999: the
    // record's place decides. One record is accepted in a world of three devices.
    b.raw("DSES").u8(2).u32(999).u8(1).raw("OUTY").u32(PACKET_HEIGHTFIELD).raw(field.str()).raw("OUTN");
    EXPECT_EQ(Load(b.data), 1) << world.GetRecordError();
    DeviceBuildResult& g = set0.doGetDevice(gen);
    EXPECT_EQ(g.GetState(), RESULT_BUILT);
    EXPECT_EQ(g.GetPacket(RESULT_SLOT_PREVIEW, 0), g.GetPacket(RESULT_SLOT_OUTPUT, 0));
    EXPECT_EQ(Cell(g.GetPacket(RESULT_SLOT_PREVIEW, 0), 1, 1), 10.0f);

    // Only a preview packet: built, its output left as it was.
    Bytes p;
    p.raw("TRDSESSION").u8(1).u64(world.worldId).u32(3);
    p.raw("DSES").u8(2).u32(1).u8(1).raw("OUTN").raw("OUTN");
    // Two outputs and a preview make three entries for cmb. A record with nothing but "OUTN"
    // leaves its device not built, while a filled preview alone is enough for flt to count as
    // built.
    p.raw("DSES").u8(2).u32(2).u8(2).raw("OUTN").raw("OUTN").raw("OUTN");
    p.raw("DSES").u8(2).u32(3).u8(1).raw("OUTN").raw("OUTY").u32(PACKET_HEIGHTFIELD).raw(field.str());
    set0.Clear();
    EXPECT_EQ(Load(p.data), 1) << world.GetRecordError();
    EXPECT_EQ(State(gen), RESULT_NOT_BUILT);
    EXPECT_EQ(State(cmb), RESULT_NOT_BUILT);
    EXPECT_EQ(State(flt), RESULT_BUILT);
    EXPECT_TRUE(set0.doGetDevice(flt).GetPacket(RESULT_SLOT_OUTPUT, 0).IsNull());
}

TEST_F(SessionFixture, DamagedPacketRecordNeverMarksADeviceBuilt) {
    std::ostringstream field(std::ios::binary);
    Field(2, 2, 7.0f)->Save(field);
    std::string broken = field.str();
    broken[0] = 'X';   // "LFHD" tag destroyed
    struct Case { const char* what; std::string entry; };
    // Each entry stands in the place of gen's output 0. The type bytes are given with an explicit
    // length, since a zero byte would end a plain literal; they are least significant first, so E7
    // 03 00 00 is 0x03E7 = 999.
    const Case cases[] = {
        {"damaged heightfield", std::string("OUTY") + std::string("\x04\0\0\0", 4) + broken},
        {"cut heightfield", std::string("OUTY") + std::string("\x04\0\0\0", 4) + field.str().substr(0, 40)},
        {"scalar entry", std::string("OUTY") + std::string("\x02\0\0\0", 4) + "0000"},
        {"unknown type", std::string("OUTY") + std::string("\xE7\x03\0\0", 4)},
        {"neither tag", std::string("OUTX")},
    };
    for (const Case& c : cases) {
        Bytes b;
        b.raw("TRDSESSION").u8(1).u64(world.worldId).u32(1);
        b.raw("DSES").u8(2).u32(1).u8(1).raw(c.entry).raw("OUTN");
        set0.Clear();
        EXPECT_EQ(Load(b.data), 0) << c.what;
        EXPECT_EQ(State(gen), RESULT_NOT_BUILT) << c.what;
        EXPECT_TRUE(set0.doGetDevice(gen).GetPacket(RESULT_SLOT_OUTPUT, 0).IsNull()) << c.what;
        EXPECT_FALSE(world.GetRecordError().empty()) << c.what;
    }
}

TEST_F(SessionFixture, EveryTruncationAnswersZero) {
    Fill();
    const std::string bytes = Save();
    // Tries each prefix from 0 bytes to one byte short of the whole. The start value 7 is no
    // answer of the loader, so it cannot pass for a refusal.
    for (size_t n = 0; n < bytes.size(); ++n) {
        set0.Clear();
        int answer = 7;
        try {
            answer = Load(bytes.substr(0, n));
        } catch (const TXException&) {
            answer = 0;   // packet records may raise their own failures; never a crash
        }
        EXPECT_EQ(answer, 0) << n;
    }
    set0.Clear();
    EXPECT_EQ(Load(bytes), 1);
}

TEST_F(SessionFixture, CancelledSaveDropsNothing) {
    Fill();
    // The save stops at the second report, before the third device is reported. The results must
    // still be there, so that the save can be repeated, as is done below.
    CancelAt cancel(2);
    std::ostringstream os(std::ios::binary);
    BinaryWriter out(os);
    EXPECT_FALSE(world.SaveSession(out, &cancel));
    EXPECT_EQ(cancel.calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(State(gen), RESULT_BUILT);
    EXPECT_EQ(State(cmb), RESULT_BUILT);
    EXPECT_FALSE(set0.doGetDevice(gen).GetPacket(RESULT_SLOT_OUTPUT, 0).IsNull());

    CancelAt cancelLoad(1);
    const std::string bytes = Save();
    set0.Clear();
    EXPECT_EQ(Load(bytes, &cancelLoad), 0);
}

// The process id in the folder name keeps concurrent runs apart. Tests in one process reuse the
// name, so TearDown has to remove the folder.
struct SessionFileFixture : SessionFixture {
    std::filesystem::path folder;
    void SetUp() override {
        SessionFixture::SetUp();
        folder = std::filesystem::temp_directory_path() / ("tx-session-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ec;
        // UnwritableFolderKeepsTheResults takes the write permission away, and without it the
        // folder's entries could not be deleted. Errors go into ec, as a throw here would skip the
        // base teardown.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(folder, ec);
        SessionFixture::TearDown();
    }
    size_t FilesIn(const std::filesystem::path& p) {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(p)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
};

TEST_F(SessionFileFixture, FileSaveDropsResultsOnlyWhenComplete) {
    Fill();
    const std::string worldPath = (folder / "a.trd").string();
    const std::string path = SessionFilePath(worldPath);
    EXPECT_EQ(path, worldPath + ".session");
    {
        std::ofstream old(path, std::ios::binary);
        old << "previous session";
    }
    // Cancels at the last of the three reports. The old file must keep its content even then, so
    // the new session cannot be written straight over it.
    CancelAt cancel(3);
    std::string error;
    EXPECT_FALSE(SaveSessionFile(world, path, &cancel, &error));
    EXPECT_EQ(error, "Saving the session was cancelled.");
    EXPECT_EQ(State(gen), RESULT_BUILT);
    EXPECT_EQ(FilesIn(folder), 1u);   // the old file, no temporary one
    std::ifstream keep(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keep), {}), "previous session");

    ASSERT_TRUE(SaveSessionFile(world, path, nullptr, &error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(FilesIn(folder), 1u);
    EXPECT_EQ(set0.RecordCount(), 0u);   // dropped once the file was complete
    EXPECT_EQ(LoadSessionFile(world, path, nullptr, &error), 1) << error;
    EXPECT_EQ(Cell(set0.doGetDevice(cmb).GetPacket(RESULT_SLOT_OUTPUT, 1), 0, 1), 102.0f);
    EXPECT_EQ(LoadSessionFile(world, path + ".missing", nullptr, &error), 0);
    EXPECT_NE(error.find("cannot be opened"), std::string::npos);
}

TEST_F(SessionFileFixture, UnwritableFolderKeepsTheResults) {
    if (::geteuid() == 0) {
        // root writes into read-only folders: use a folder that does not exist instead
        std::string error;
        Fill();
        EXPECT_FALSE(SaveSessionFile(world, (folder / "missing" / "a.trd.session").string(), nullptr, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(State(gen), RESULT_BUILT);
        return;
    }
    Fill();
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(SaveSessionFile(world, (folder / "a.trd.session").string(), nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(State(gen), RESULT_BUILT);
}

TEST_F(SessionFileFixture, FullDiskKeepsTheResults) {
    // /dev/full takes the open and refuses the bytes; the session must not count as saved.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Fill();
    std::ofstream os("/dev/full", std::ios::binary);
    BinaryWriter out(os);
    // The bytes may still sit in the stream's buffer when SaveSession returns true; then the
    // refusal shows only when close flushes them. So a save counts only if both the answer and the
    // closed stream are good.
    bool saved = world.SaveSession(out, nullptr);
    os.close();
    EXPECT_FALSE(saved && !os.fail());
    EXPECT_EQ(State(gen), RESULT_BUILT);
}

} // namespace
