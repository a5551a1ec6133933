// A script that builds a world with a Tiled File Input over bad tilesets: the build fails with
// a line naming the device, the file or pattern and the reason, and the script has errors (the
// program then exits 1). Single missing tiles build, and the log names them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "buildengine/automation/AutomationEngine.h"
#include "buildengine/tests/EngineTestSupport.h"
#include "plugins/tiled/tests/TiledTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace enginetest;

struct TiledInputScript : EngineFixture {
    fs::path dir;
    std::mutex lineLock;
    std::vector<std::string> lines;
    TiledFileInput* input = nullptr;

    static bool Callback(void* user, const char* text) {
        auto* self = static_cast<TiledInputScript*>(user);
        std::lock_guard<std::mutex> g(self->lineLock);
        self->lines.push_back(text);
        return false;
    }
    void SetUp() override {
        EngineFixture::SetUp();
        dir = fs::temp_directory_path() /
              ("tx_tiled_script_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        doc->automation.SetMessageCallback(&Callback, this);
        doc->automation.pollInterval = std::chrono::milliseconds(2);
    }
    void TearDown() override {
        EngineFixture::TearDown();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Path(const std::string& leaf) const { return (dir / leaf).string(); }
    void Tile(const std::string& leaf, int w, int h) {
        TiledTest::WriteTile(Path(leaf), TiledTest::FieldOf(TiledTest::Area(w, h), [](int i, int j) {
                                 return float(i + j) / 64.0f;
                             }));
    }
    // A world of "Tiles" (over the specifier, detected as loading does) into "Out", built
    // and exported by a script; the lines it reported.
    std::vector<std::string> Run(const std::string& specifier) {
        if (!input) {
            input = Add<TiledFileInput>();
            input->SetName("Tiles");
            EXPECT_TRUE(Link(input, Add<TestOutput>("Out")));
        }
        input->SetSpecifier(specifier.c_str());
        input->DetectTileset(false);
        world().InvalidateResultSet(-1);
        const std::string script = Path("run.trs");
        std::ofstream(script) << "<automation version=\"TXP2\"><build/><output/></automation>\n";
        lines.clear();
        doc->automation.RunScriptFile(script);
        std::lock_guard<std::mutex> g(lineLock);
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& part) {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

} // namespace

TEST_F(TiledInputScript, ABadTilesetFailsTheBuildSayingWhy) {
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "odd");
    Tile("odd/t0_0.png", 9, 9);
    Tile("odd/t1_0.png", 9, 9);
    Tile("odd/t0_1.png", 9, 9);
    Tile("odd/t1_1.png", 17, 17);   // whichever is the sample, some tile has another size
    fs::create_directories(dir / "text");
    std::ofstream(Path("text/t0_0.png")) << "not an image";
    fs::create_directories(dir / "kind");
    std::ofstream(Path("kind/t0_0.xyz")) << "x";
    struct Case {
        std::string specifier;
        std::string reason;
    } cases[] = {
        {Path("none/t%d_%d.png"), "no file matches the tileset \"" + Path("none/t%d_%d.png") + "\""},
        {Path("empty/t%d_%d.png"), "no file matches the tileset \"" + Path("empty/t%d_%d.png") + "\""},
        {Path("odd/t%s_%d.png"), "the specifier \"" + Path("odd/t%s_%d.png") + "\" names no tiles"},
        {Path("odd/t%d.png"), "the specifier \"" + Path("odd/t%d.png") + "\" names no tiles"},
        {Path("odd/t%d_%d.png"), "the tile \"" + Path("odd/t")},   // one tile of another size
        {Path("text/t%d_%d.png"), "the tile \"" + Path("text/t0_0.png") + "\" could not be read"},
        {Path("kind/t%d_%d.xyz"), "the extension of \"" + Path("kind/t0_0.xyz") + "\" names no tile format"},
        {"", "no tileset is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specifier);
        const std::vector<std::string> out = Run(c.specifier);
        std::string failed;
        for (const std::string& l : out)
            if (l.rfind("Build FAILED: ", 0) == 0) failed = l;
        EXPECT_NE(failed.find("(Tiles (Tiled File Input): TXException: " + c.reason), std::string::npos) << failed;
        EXPECT_TRUE(doc->automation.HadErrors());
        EXPECT_FALSE(Has(out, "Built device Tiles"));
        EXPECT_TRUE(Has(out, "Output Out not exported: nothing was built at its input."));
    }
}

// A missing tile is named; one that is a dangling or looping link says so.
TEST_F(TiledInputScript, MissingTilesBuildAndAreNamedInTheLog) {
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (x + y != 1 && x + y != 3) Tile("m" + std::to_string(x) + "_" + std::to_string(y) + ".png", 9, 9);
    fs::create_symlink(Path("gone.png"), Path("m2_1.png"));
    fs::create_symlink(Path("m1_2.png"), Path("m1_2.png"));
    const std::vector<std::string> out = Run(Path("m%d_%d.png"));
    EXPECT_FALSE(doc->automation.HadErrors());
    EXPECT_TRUE(Has(out, "Output Out exported successfully."));
    EXPECT_EQ(log->Count("Tiles: 4 tiles are missing or unreadable and left 0 with mask 0: " + Path("m1_0.png") +
                         ", " + Path("m0_1.png") + ", " + Path("m2_1.png") +
                         " (it is a link to a file that does not exist), " + Path("m1_2.png") +
                         " (it is a link that loops back on itself)"),
              1)
        << ::testing::PrintToString(log->Lines());
}

TEST_F(TiledInputScript, UnreadableTilesBuildAsZeroAndAreNamedWithTheirReasonWhereverTheyLie) {
    // Of six tiles two read: text where an image should be, a folder, and a missing file. The
    // build takes a tile that reads for its sample whichever the listing gives last.
    std::ofstream(Path("u0_0.png")) << "not an image";
    fs::create_directories(dir / "u2_0.png");
    std::ofstream(Path("u0_1.png")) << "neither";
    Tile("u1_1.png", 9, 9);
    Tile("u2_1.png", 9, 9);
    const std::vector<std::string> out = Run(Path("u%d_%d.png"));
    EXPECT_FALSE(doc->automation.HadErrors()) << ::testing::PrintToString(out);
    EXPECT_TRUE(Has(out, "Output Out exported successfully."));
    std::string line;
    for (const std::string& l : log->Lines())
        if (l.rfind("Tiles: 4 tiles are missing or unreadable and left 0 with mask 0: ", 0) == 0) line = l;
    ASSERT_FALSE(line.empty()) << ::testing::PrintToString(log->Lines());
    // The unreadable ones first, in rows, each with its reason; then the missing one.
    size_t at = 0;
    for (const std::string& part : {"the tile \"" + Path("u0_0.png") + "\" could not be read",
                                    "the tile \"" + Path("u2_0.png") + "\" could not be read",
                                    "the tile \"" + Path("u0_1.png") + "\" could not be read", ", " + Path("u1_0.png")}) {
        at = line.find(part, at);
        ASSERT_NE(at, std::string::npos) << part << " in " << line;
    }
    EXPECT_EQ(line.substr(line.size() - Path("u1_0.png").size()), Path("u1_0.png"));
}
