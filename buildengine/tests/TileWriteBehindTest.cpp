// Tile packet files written behind the tile tasks: every queued file is written in full by one
// writer or several, a file that cannot be made is reported once with nothing left of it, and
// a limit smaller than one packet still lets every packet through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "buildengine/TileWriteBehind.h"
#include "buildengine/tests/ScratchFolderTest.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "core/packet/PacketCreation.h"

namespace {

struct TileWriteBehindTest : ScratchFolderTest {
    TileWriteBehindTest() : ScratchFolderTest("tile_write_behind_") {}
    HFieldRef Field(int side, float value) {
        WorldArea a;
        a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
        a.SetSize(side, side);
        HFieldRef h = HField::CreateWithArea(a);
        for (uint64_t i = 0; i < h->CellCount(); ++i) h->cells[i] = value + 0.001f * static_cast<float>(i % 97);
        return h;
    }
};

TEST_F(TileWriteBehindTest, WritesEveryFileAndReportsThoseItCannotMake) {
    // 64 KiB of room is less than one packet, so each waits for the one before; 64 MiB lets
    // every file wait at once for the writers.
    const struct {
        uint64_t limit;
        int writers;
    } cases[] = {{uint64_t(64) << 10, 4}, {uint64_t(64) << 20, 1}, {uint64_t(64) << 20, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " bytes, writers " + std::to_string(c.writers));
        std::mutex lock;
        std::vector<std::string> failed;
        std::vector<std::string> paths;
        {
            Tellurix::TileWriteBehind writer(c.limit, c.writers);
            for (int i = 0; i < 9; ++i) {
                paths.push_back(Path("tile" + std::to_string(i) + ".packet"));
                writer.Queue(PinnedPacketRef(Field(200, 0.1f * i)), paths.back(),
                             [&](const std::string& p, const std::string& why) {
                                 std::lock_guard<std::mutex> g(lock);
                                 failed.push_back(p + ": " + why);
                             });
            }
            // A folder where the file should be: the write fails and leaves nothing new.
            const std::string blocked = Path("blocked.packet");
            std::filesystem::create_directories(blocked);
            writer.Queue(PinnedPacketRef(Field(50, 0.5f)), blocked, [&](const std::string& p, const std::string& why) {
                std::lock_guard<std::mutex> g(lock);
                failed.push_back(p + ": " + why);
            });
            writer.Drain();
            EXPECT_EQ(writer.Written(), 10u);
            std::lock_guard<std::mutex> g(lock);
            EXPECT_EQ(failed, std::vector<std::string>{blocked + ": Is a directory"});   // the system's reason
        }
        for (int i = 0; i < 9; ++i) {
            HFieldRef back = CastToHField(Tellurix::CreatePacketOfType(PACKET_HEIGHTFIELD));
            std::ifstream in(paths[static_cast<size_t>(i)], std::ios::binary);
            ASSERT_TRUE(back && back->Load(in)) << i;
            HFieldRef expected = Field(200, 0.1f * i);
            ASSERT_EQ(back->CellCount(), expected->CellCount());
            EXPECT_EQ(std::memcmp(back->cells, expected->cells, expected->CellCount() * sizeof(float)), 0) << i;
            std::filesystem::remove(paths[static_cast<size_t>(i)]);
        }
    }
}

TEST_F(TileWriteBehindTest, EndingWritesWhatIsStillQueued) {
    const std::string path = Path("last.packet");
    {
        Tellurix::TileWriteBehind writer;
        writer.Queue(PinnedPacketRef(Field(300, 0.2f)), path, nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), uint64_t(300) * 300 * sizeof(float));
}

} // namespace
