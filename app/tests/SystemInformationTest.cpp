/*
 * Checks the figures gathered from a thread pool and a packet manager, and the two text lists made
 * from them: packet rows and report rows. The fixture installs a fresh host as the global access,
 * so packets created in a test are counted by that host's own manager. Gather() takes a snapshot,
 * and the row functions turn it into strings that the tests compare literally. The OpenGL figures
 * come in separately, through SetViewOpenGLFigures.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/sysinfo/SystemInformation.h"
#include "core/packet/HField.h"
#include "core/packet/Packets.h"

namespace Tellurix {
namespace {

// The program's core services with a pool of three workers and nothing alive.
class SystemInformationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before a test creates a packet, or host.packetImpl would not count it.
        SetGlobalAccess(&host);
        host.poolImpl.Start(3, TXThreadPool::kPriorityNormal);
        // These figures live outside the host, so a value set by one test would otherwise reach
        // the next.
        SetViewOpenGLFigures({});
    }
    void TearDown() override {
        host.poolImpl.Stop();
        // The host dies with the fixture; a global pointer left behind would dangle.
        SetGlobalAccess(nullptr);
    }
    // The last argument is the available memory in bytes: 8 GiB, which the report shows as 8 *
    // 1024 * 1024 = 8388608 KB.
    SystemFigures Gather() { return GatherSystemFigures(&host.poolImpl, &host.packetImpl, 8ull << 30); }
    HostGlobalAccess host;
};

TEST_F(SystemInformationTest, SmallPacketsAreFilteredButCountedAndTypesAreNamed) {
    ScalarPacketRef scalar = ScalarPacket::Create();
    scalar->SetTag("Height Scale");
    TerrainComboRef combo = TerrainComboPacket::Create();
    combo->SetTag("Combined");
    combo->SetHeightfield(HField::Create());   // a part, alive as a packet of its own
    SystemFigures figures = Gather();
    EXPECT_EQ(figures.packetCount, 3);
    // With true, only packets large enough for the filter get a row. packetCount ignores the
    // filter and stays 3.
    EXPECT_TRUE(PacketListRows(figures.packets, true).empty());

    // The rows come from the copies: the packets may go before the list is filled.
    scalar.Reset();
    combo.Reset();
    ASSERT_EQ(host.packetImpl.GetPacketCount(), 0);
    std::vector<PacketListRow> rows = PacketListRows(figures.packets, false);
    ASSERT_EQ(rows.size(), 3u);
    // Looked up by name, so the test does not depend on the order of the rows. The count() checks
    // come first because operator[] would insert an empty row for a missing name.
    std::map<std::string, PacketListRow> byName;
    for (const PacketListRow& r : rows) byName[r.packet] = r;
    ASSERT_TRUE(byName.count("Data: Height Scale"));
    EXPECT_EQ(byName["Data: Height Scale"].type, "Param");
    EXPECT_EQ(byName["Data: Height Scale"].refs, "1");
    EXPECT_EQ(byName["Data: Height Scale"].pagable, "NoPaging");
    ASSERT_TRUE(byName.count("Data: Combined"));
    EXPECT_EQ(byName["Data: Combined"].type, "Overlay");
    ASSERT_TRUE(byName.count("Data: TCP HF"));
    EXPECT_EQ(byName["Data: TCP HF"].type, "HField");
    // The one reference is the combo's; the temporary returned by Create() was gone before the
    // figures were gathered.
    EXPECT_EQ(byName["Data: TCP HF"].refs, "1");

    const std::vector<SystemReportRow> report = SystemReportRows(figures);
    ASSERT_EQ(report.size(), 10u);
    EXPECT_EQ(report[6].label, "Packets in Use");
    EXPECT_EQ(report[6].value, "3");
}

TEST_F(SystemInformationTest, ALargePacketIsListedWithItsSizeAndPaging) {
    WorldArea area;
    area.SetExtents(0, 0, 1, 1);
    area.SetSize(512, 512);   // exactly 1 MiB of cells
    HFieldRef field = HField::CreateWithArea(area);
    field->SetTag("Mountain");
    field->SetPageable(true);
    // Alive but too small for the filter, so the list below still has one row.
    HFieldRef below = HField::CreateWithArea(WorldArea());
    std::vector<PacketListRow> rows = PacketListRows(Gather().packets, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].packet, "Data: Mountain");
    EXPECT_EQ(rows[0].type, "HField");
    EXPECT_EQ(rows[0].kb, "1024KB");
    EXPECT_EQ(rows[0].paged, "isNormal");
    EXPECT_EQ(rows[0].pagable, "CanPage");
    {
        // A pin overrides the pageable flag: the same packet reads NoPaging while this scope holds
        // it.
        PinnedPacketRef pinned(field);
        rows = PacketListRows(Gather().packets, true);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].pagable, "NoPaging");
    }
    HFieldRef second = field;
    EXPECT_EQ(PacketListRows(Gather().packets, true).at(0).refs, "2");
}

TEST_F(SystemInformationTest, ReportRowsAndTypeNames) {
    SetViewOpenGLFigures({8192, true});
    std::vector<SystemReportRow> rows = SystemReportRows(Gather());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {" ( Threading ) ", ""}, {"Thread Pool Size", "3"},        {"Thread Pool Used", "0"},
        {" ( Memory ) ", ""},    {"Memory Available", "8388608 KB"}, {"Memory Used", "0 KB"},
        {"Packets in Use", "0"}, {" ( OpenGL ) ", ""},              {"Max Texture Resolution", "8192"},
        {"Vertex Buffers Enabled", "1"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, expected[i].first) << i;
        EXPECT_EQ(rows[i].value, expected[i].second) << i;
    }
    SetViewOpenGLFigures({});
    EXPECT_EQ(SystemReportRows(Gather())[9].value, "0");
    // Null services are accepted, and the pool size then reads 0.
    EXPECT_EQ(SystemReportRows(GatherSystemFigures(nullptr, nullptr, 0))[1].value, "0");

    // Each named type is a single bit, and 1 and 2 share a label. Other values, 0 included, get
    // the fallback text.
    const std::pair<int, const char*> types[] = {{1, "Param"}, {2, "Param"}, {4, "HField"}, {8, "Bitmap"},
                                                 {32, "Coord"}, {128, "Overlay"}, {64, "Unknwn"}, {256, "Unknwn"},
                                                 {0, "Unknwn"}};
    for (const auto& [type, name] : types) EXPECT_STREQ(PacketTypeLabel(type), name) << type;
}

} // namespace
} // namespace Tellurix
