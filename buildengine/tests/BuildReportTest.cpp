// The build report: its layout byte for byte, tile rows, failed streams and report files.
#include <filesystem>
#include <fstream>

#include "buildengine/tests/EngineTestSupport.h"

using namespace enginetest;
using namespace Tellurix;

namespace {

// Fills the engine's task list by hand, or through a real build, and compares the text that
// WriteReport produces with literal expected strings. Task() makes entries with chosen tick
// values, Noon() supplies a fixed date for the heading, and Report() joins the two by writing into
// a string stream. The tests share the engine and world of the fixture, so the order in which
// tasks are pushed decides the rows of the report. The last test turns to SaveReport and checks
// what is left on disk.
struct BuildReportTest : EngineFixture {
    std::tm Noon() {
        std::tm t{};
        t.tm_year = 2024 - 1900;
        // tm_mon counts from 0, so 2 is March, while tm_mday counts from 1.
        t.tm_mon = 2;    // March
        t.tm_mday = 5;
        t.tm_wday = 2;   // Tuesday
        t.tm_hour = 14;
        t.tm_min = 7;
        t.tm_sec = 9;
        return t;
    }
    BuildTask Task(int kind, Device* device, uint32_t start, uint32_t end) {
        BuildTask t;
        t.kind = kind;
        t.device = device;
        // The index is the position the task will get, because the size is read before the
        // caller's push_back runs. Build a task and push it at once, or the index no longer
        // matches its place.
        t.index = static_cast<int32_t>(engine().tasks.size());
        t.startTick = start;
        t.endTick = end;
        return t;
    }
    std::string Report() {
        std::ostringstream out;
        EXPECT_TRUE(engine().WriteReport(out, Noon()));
        return out.str();
    }
};

const char kRule[] = "-------------------------------------------------------------\n";

} // namespace

TEST_F(BuildReportTest, NormalBuildLayout) {
    Plain* a = Add<Plain>("Perlin", 0, 1);
    Plain* b = Add<Plain>("Erosion of the north", 1, 1);
    engine().world = &world();
    engine().tasks.push_back(Task(BuildTask::kDeviceTask, a, 1000, 1250));
    // The tick counter wrapped during this device's build.
    engine().tasks.push_back(Task(BuildTask::kDeviceTask, b, 0xFFFFFF00u, 0x00000A8Cu));
    engine().elapsedMs = 3160;

    const std::string expected = std::string("Tellurix 2.3.7 Ultrane 64bit\n") +
        "Build Results Log\n"
        "for Tuesday, March 05, 2024 at 14:07:09\n" + kRule +
        "                 Device Name               Build Time(s)\n"
        "                      Perlin                        0.25s\n"
        "        Erosion of the north                        2.96s\n" + kRule +
        "Total Build Time elapsed: 3.16s\n";
    EXPECT_EQ(Report(), expected);
}

TEST_F(BuildReportTest, TileRowsCountFromTheStartNumbers) {
    engine().world = &world();
    world().fields.extents[0].tiledData.startNumberX = 1;
    world().fields.extents[0].tiledData.startNumberY = 1;
    engine().tasks.push_back(Task(BuildEngine::kTileTask, nullptr, 0, 12340));
    // The tile task has index 0 and so takes this first entry. Adding the start numbers 1 and 1 to
    // the tile 0, 1 gives the printed (1, 2).
    engine().taskTiles = {Coord{0, 1}};
    engine().tasks.push_back(Task(BuildEngine::kMergeTask, nullptr, 0, 5));   // not listed
    engine().elapsedMs = 0;
    const std::string expected = std::string("Tellurix 2.3.7 Ultrane 64bit\n") +
        "Build Results Log\n"
        "for Tuesday, March 05, 2024 at 14:07:09\n" + kRule +
        "                 Device Name               Build Time(s)\n"
        "Tile (  1,  2)                       12.34s\n" + kRule +
        "Total Build Time elapsed: 0.00s\n";
    EXPECT_EQ(Report(), expected);
}

TEST_F(BuildReportTest, ReportOfARealBuildListsItsTasks) {
    Add<Plain>("One", 0, 1);
    Add<Plain>("Two", 0, 1);
    BuildAndWait();
    engine().Stop();
    std::string text = Report();
    // Names are right-aligned in 28 columns, so a name of three letters follows 25 spaces.
    EXPECT_NE(text.find(std::string(28 - 3, ' ') + "One"), std::string::npos);
    EXPECT_NE(text.find(std::string(28 - 3, ' ') + "Two"), std::string::npos);
    EXPECT_NE(text.find("Total Build Time elapsed: "), std::string::npos);
}

TEST_F(BuildReportTest, FailedStreamGetsNothingAndFilesAreReplacedWhole) {
    std::ostringstream bad;
    // The stream has failed before the first write, so the call must return false and leave the
    // buffer empty.
    bad.setstate(std::ios::failbit);
    EXPECT_FALSE(engine().WriteReport(bad, Noon()));
    EXPECT_TRUE(bad.str().empty());

    EXPECT_EQ(BuildEngine::DefaultReportName(""), "buildlog.txt");
    // The suffix is added to the whole project name, and .trd stays in place.
    EXPECT_EQ(BuildEngine::DefaultReportName("/home/me/a.trd"), "/home/me/a.trd.txt");

    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("txreport_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "buildlog.txt";
    {
        // The inner block closes this stream, so the old text is on disk before SaveReport
        // replaces it.
        std::ofstream old(file);
        old << "old report";
    }
    std::string error;
    ASSERT_TRUE(engine().SaveReport(file.string(), &error)) << error;
    std::ifstream in(file);
    std::string first;
    // SaveReport takes no time argument, so the date line varies and just the first line is
    // compared.
    std::getline(in, first);
    EXPECT_EQ(first, "Tellurix 2.3.7 Ultrane 64bit");
    // A single directory entry shows that no temporary file stays beside the report.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    EXPECT_FALSE(engine().SaveReport((dir / "missing" / "r.txt").string(), &error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(dir);
}
