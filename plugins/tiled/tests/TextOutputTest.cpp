// The Text Output: writes into the project folder on builds and on the command, one file per
// tile in tiled builds with the tile name before the extension of the last path component,
// and failed writes reported with the old file left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "buildengine/tests/EngineTestSupport.h"
#include "core/packet/PacketCreation.h"
#include "core/packet/TextPacket.h"
#include "core/platform/Paths.h"
#include "plugins/tiled/devices/TextOutput.h"

using namespace enginetest;

namespace {

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own project folder and a small graph in which a text source feeds the Text
// Output under test. The helpers set parameters, run builds and list the files that result.
struct TextOutputTest : EngineFixture {
    std::filesystem::path dir;
    TextOutput* out = nullptr;

    void SetUp() override {
        EngineFixture::SetUp();
        // The test name and process id keep tests that run at the same time out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() /
              ("tx_text_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        world().fields.pathFolder = dir.string() + "/";
        // The source puts the width of the build area into its text, so a test can tell from the
        // file's contents which build size produced it.
        Plain* text = Add<Plain>("Notes", 0, 1, [](Plain& d, BuildContext& c) {
            TextPacketRef t = CastToTextPacket(Tellurix::CreatePacketOfType(PACKET_TEXT));
            const std::string body = "notes of " + std::to_string(c.area.width) + "\n";
            t->SetText(body.c_str());
            d.SetOutput(t, 0, c);
            return true;
        });
        text->SetOutputType(0, PACKET_TEXT);
        out = Add<TextOutput>();
        ASSERT_TRUE(Link(text, out, 0));
    }
    void TearDown() override {
        // The forced failure is static state. Clearing it here keeps it from reaching the next
        // test, even when a test stops early at an ASSERT.
        Tellurix::Paths::FileReplacer::FailFlushForTests(0);
        EngineFixture::TearDown();
        // With an error code, remove_all reports a failed cleanup through ec and does not throw
        // out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Writes the parameter values directly and does not call Changed(). A test that needs the
    // device told of the edit does that itself.
    void Set(const char* fileName, bool everyBuild) {
        out->GetParameterList().Find("File Name")->SetText(fileName);
        out->GetParameterList().Find("Output File on every Build")->value.b = everyBuild ? 1 : 0;
    }
    void SetTiles(int nx, int ny) {
        auto& t = world().fields.extents[0].tiledData;
        t.tilesX = nx;
        t.tilesY = ny;
        t.tileResolution = 16;
        t.blend = 2;
        t.options = Tellurix::TiledCommonData::kOptionZeroPad;
        // The selection grid has to have the same size as the tile counts set above.
        t.selection.Resize(nx, ny);
    }
    // A failed ASSERT in here returns from this helper only; the calling test goes on with its
    // next line.
    void TiledBuildAndWait() {
        engine().StartTiledBuild(&world(), nullptr);
        engine().WaitForWorkers();
        ASSERT_TRUE(engine().IsFinished());
        ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    }
    // Lists one folder without descending, and skips subfolders, so out.d never counts among the
    // project folder's files.
    std::set<std::string> Files(const std::filesystem::path& folder) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.is_regular_file()) names.insert(e.path().filename().string());
        return names;
    }
    // The loops are fixed at 2 x 2, so this fits only builds set up with SetTiles(2, 2).
    std::set<std::string> TileFiles(const std::string& stem, const std::string& ext) {
        std::set<std::string> want;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) want.insert(stem + engine().GetTileName(Coord{x, y}) + ext);
        return want;
    }
};

TEST_F(TextOutputTest, ParametersAndAnswers) {
    const char* names[] = {"Specify Output File...", "File Name", "Output File on every Build",
                           "Participate in Tiled Builds", "Write output to disk!"};
    ASSERT_EQ(out->ParameterCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(out->GetParameterList().GetParameter(i)->name, names[i]);
    EXPECT_STREQ(out->GetInputName(0), "Text Input");
    EXPECT_STREQ(out->GetCommandName(0), "Output Text Data to Disk");
    EXPECT_FALSE(out->BlendAcrossTiles());
    EXPECT_FALSE(out->RandomizeSeed(0));
    EXPECT_TRUE(out->ShouldWrite(0));
    out->GetParameterList().Find("Participate in Tiled Builds")->value.b = 0;
    // Opting out of tiled builds turns down a write for a single tile, whereas the call above asks
    // without that flag.
    EXPECT_FALSE(out->ShouldWrite(PacketList::OneTile));
}

TEST_F(TextOutputTest, WritesIntoTheProjectFolderOnBuildsWhenAskedAndOnTheCommand) {
    Set("result.txt", false);
    BuildAndWait();
    EXPECT_FALSE(std::filesystem::exists(dir / "result.txt"));
    EXPECT_EQ(out->writeEveryBuild, 0);

    Set("result.txt", true);
    // Set changed the parameter behind the device's back, so the device is told before the next
    // build.
    out->Changed();
    BuildAndWait();
    ASSERT_FALSE(engine().AnyFailure()) << engine().GetFailureText();
    EXPECT_EQ(ReadFile(dir / "result.txt"), "notes of " + std::to_string(world().fields.extents[0].resolution) + "\n");
    // The setting is read, never copied into the base's flag.
    EXPECT_EQ(out->writeEveryBuild, 0);

    // With the built file gone and writing on builds switched off, a file found below can only
    // come from the command.
    std::filesystem::remove(dir / "result.txt");
    Set("result.txt", false);
    out->RunCommand(0);
    ASSERT_FALSE(ui.boxTexts.empty());
    EXPECT_NE(ui.boxTexts.back().find("written successfully!"), std::string::npos) << ui.boxTexts.back();
    EXPECT_TRUE(std::filesystem::exists(dir / "result.txt"));
}

TEST_F(TextOutputTest, TiledBuildsWriteOneFilePerTileInTheNamedFolder) {
    SetTiles(2, 2);
    // Tiled builds write even though "Output File on every Build" is off.
    Set("notes.txt", false);
    TiledBuildAndWait();
    // Comparing whole sets catches stray files as well as missing ones.
    EXPECT_EQ(Files(dir), TileFiles("notes", ".txt"));

    // A dotted folder keeps the files; a last component without an extension writes nothing.
    std::filesystem::create_directories(dir / "out.d");
    // The dot in the folder name must not be taken for the start of the extension; the tile name
    // belongs before ".txt".
    Set("out.d/notes.txt", false);
    TiledBuildAndWait();
    EXPECT_EQ(Files(dir / "out.d"), TileFiles("notes", ".txt"));
    std::filesystem::remove_all(dir / "out.d");
    std::filesystem::create_directories(dir / "out.d");
    Set("out.d/notes", false);
    // Started directly because TiledBuildAndWait asserts that nothing failed, and this test only
    // looks at the files.
    engine().StartTiledBuild(&world(), nullptr);
    engine().WaitForWorkers();
    EXPECT_TRUE(Files(dir / "out.d").empty());
    // These are the four files of the first build, so the name without an extension left nothing
    // beside them.
    EXPECT_EQ(Files(dir).size(), 4u);
}

TEST_F(TextOutputTest, AFailedFlushIsReportedAndKeepsTheOldFile) {
    Set("result.txt", false);
    BuildAndWait();
    { std::ofstream(dir / "result.txt") << "old"; }
    Tellurix::Paths::FileReplacer::FailFlushForTests(1);
    out->RunCommand(0);
    ASSERT_FALSE(ui.boxTexts.empty());
    // A box must still appear, but without the success text.
    EXPECT_EQ(ui.boxTexts.back().find("written successfully!"), std::string::npos) << ui.boxTexts.back();
    EXPECT_EQ(ReadFile(dir / "result.txt"), "old");
    EXPECT_EQ(Files(dir).size(), 1u);   // no temporary file left
}

} // namespace
