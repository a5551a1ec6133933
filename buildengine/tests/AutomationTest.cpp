// Automation scripts: every command and its report lines, stop requests at each level, the
// error texts with their lines, script builds with variables, and the automation scalar.
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "buildengine/automation/AutomationEngine.h"
#include "buildengine/automation/AutomationScalar.h"
#include "buildengine/tests/EngineTestSupport.h"
#include "core/io/BinaryStream.h"
#include "core/packet/ParamPacket.h"

using namespace enginetest;
using namespace Tellurix;

namespace {

namespace fs = std::filesystem;

// A heightfield of the parameter value that arrives at its input (0 without one).
class ValueField : public Generator {
public:
    // The accepted types of the input are replaced with parameter and scalar packets, which lets
    // the tests link the output of an AutomationScalar straight to it.
    explicit ValueField(const char* name) {
        SetIdentity("TVAL", &Create, &Destroy);
        SetupPorts(1, 1, PACKET_HEIGHTFIELD);
        inputs[0]->acceptedTypes = PACKET_PARAMETER | PACKET_SCALAR;
        SetName(name);
    }
    static Device* Create() { return new ValueField(""); }
    static void Destroy(Device* d) { delete d; }
    // This device has no record of its own, so a test that saves its world must not hold one.
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "value field"; }
    const char* GetTypeName() const override { return "ValueField"; }
    // Writes the received value into every cell, so one cell of the result tells which value a
    // build used. The value is taken without clamping: 1.75 arrives as 1.75.
    bool Activate(BuildContext& c) override {
        float v = 0.0f;
        // The packet reference lives until the end of the if statement, so it is still held while
        // the value is read. A packet of any other type leaves v at 0, just as an unlinked input
        // does.
        if (PacketRef in = RetrieveInput(0, c); in && in->GetType() == PACKET_PARAMETER)
            v = static_cast<const ParamPacket*>(in.Get())->parameter.value.f;
        HFieldRef h = HField::CreateWithArea(c.area);
        for (uint64_t i = 0; i < h->CellCount(); ++i) h->cells[i] = v;
        SetOutput(h, 0, c);
        return true;
    }
};

// An output that keeps the first cell of every heightfield it writes.
class ValueOutput : public TestOutput {
public:
    explicit ValueOutput(const char* name) : TestOutput(name) {}
    // Records first and then hands the list to TestOutput::Write, whose answer is returned. The
    // lock covers the two push_back calls and is released before the base call. Both vectors grow
    // together, so the same index in each belongs to the same write; a list without a heightfield,
    // or with an empty one, adds to neither.
    bool Write(PacketList& list) override {
        if (HFieldRef h = CastToHField(list.Get(0)); h && h->CellCount() > 0) {
            std::lock_guard<std::mutex> g(m);
            values.push_back(h->cells[0]);
            tiles.push_back(list.mode);
        }
        return TestOutput::Write(list);
    }
    // Returns a copy made under the lock, so a caller can compare it while another thread goes on
    // writing.
    std::vector<float> Values() {
        std::lock_guard<std::mutex> g(m);
        return values;
    }
    std::vector<int> Modes() {
        std::lock_guard<std::mutex> g(m);
        return tiles;
    }

private:
    std::mutex m;
    std::vector<float> values;
    std::vector<int> tiles;
};

struct AutomationTest : EngineFixture {
    // A generator linked to an output that builds tiled, over the first extent in 2 x 2 tiles
    // of 8 cells; null when the link fails.
    Plain* TiledGeneratorAndOutput() {
        Plain* g = Add<Plain>("Gen", 0, 1);
        ValueOutput* o = Add<ValueOutput>("Out");
        // Without this a tiled script build would have no output set up for tiles.
        o->tiledBuilds = 1;
        if (!Link(g, o)) return nullptr;
        TiledBuildData& t = world().fields.extents[0].tiledData;
        t.tilesX = t.tilesY = 2;
        t.tileResolution = 8;
        // The selection is a grid with its own size, so it is sized to match the two tile counts
        // set above.
        t.selection.Resize(2, 2);
        return g;
    }
    fs::path folder;
    fs::path startDir;
    // Guards lines and stopped, because Callback can run on a build worker while the test thread
    // reads. Tests that clear or read lines directly do so between script runs.
    std::mutex lineLock;
    std::vector<std::string> lines;
    std::string stopOn;   // the callback answers true for lines that start with this
    bool sticky = true;   // once it answered true it goes on answering true, as a stop button does
    bool stopped = false;

    // Keeps each line and answers whether the script should stop. The match is on the beginning of
    // the line, so a stopOn of "Build completed in" matches "Build completed in 0m 1s" whatever
    // the time was.
    static bool Callback(void* user, const char* text) {
        auto* self = static_cast<AutomationTest*>(user);
        std::lock_guard<std::mutex> g(self->lineLock);
        self->lines.push_back(text);
        // The test for an empty stopOn is needed because rfind of an empty string at position 0
        // matches every line, which would stop each script at its first report.
        const bool hit = !self->stopOn.empty() && std::string(text).rfind(self->stopOn, 0) == 0;
        if (hit && self->sticky) self->stopped = true;
        return hit || self->stopped;
    }

    // The base fixture is set up first, since the host and the document used below come from it.
    // The current directory is remembered because a script run moves the process into the script's
    // folder.
    void SetUp() override {
        EngineFixture::SetUp();
        startDir = fs::current_path();
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        folder = fs::temp_directory_path() /
                 ("tx_automation_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder of the same name may be left from an earlier
        // run; its files would upset the tests that expect a file not to exist.
        fs::remove_all(folder);
        fs::create_directories(folder);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, folder.string());
        auto_().SetMessageCallback(&Callback, this);
        auto_().pollInterval = std::chrono::milliseconds(2);
    }
    // Leaves the temporary folder before deleting it, since the last script made it the current
    // directory. The base fixture ends in between, so the document is done with the files. The
    // error_code form of remove_all keeps a failed deletion from throwing out of the teardown.
    void TearDown() override {
        fs::current_path(startDir);
        EngineFixture::TearDown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Each call reaches the document's one engine, so its verbose setting carries over from one
    // script to the next within a test.
    AutomationEngine& auto_() { return doc->automation; }

    // Writes the text byte for byte and replaces a file of the same name. The stream closes as the
    // function returns, so the file is complete when the caller receives its full path.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream out(folder / name, std::ios::binary);
        out << text;
        return (folder / name).string();
    }
    // A script of the given body inside <automation version="TXP2">.
    std::string Script(const std::string& body, const std::string& name = "script.trs") {
        return Write(name, "<automation version=\"TXP2\">\n" + body + "</automation>\n");
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(lineLock);
        return lines;
    }
    // The lines between the begin and end lines of a script run (finished, or failed with its reason).
    std::vector<std::string> Body() {
        // Works on a copy, so it can be called again after a run. When the run ended in an
        // exception there is no closing line, and the last line reported stays in the result.
        std::vector<std::string> all = Lines();
        if (!all.empty() && all.front().rfind(" ** Beginning script file", 0) == 0) all.erase(all.begin());
        // Emptiness is tested again because removing the begin line may have taken the only entry.
        // A failure reason is also reported on its own just before the closing line, and that one
        // stays as the last entry.
        if (!all.empty() && (all.back() == " ** Automation script finished! **" ||
                             all.back().rfind(" ** Automation script failed: ", 0) == 0))
            all.pop_back();
        return all;
    }
    // Gives the text of the TXException a run ends with. The fallback text makes a run that did
    // not throw show up as a plain mismatch in the comparison; exceptions of other types pass
    // through and fail the test.
    std::string ExceptionOf(const std::string& path) {
        try {
            auto_().RunScriptFile(path);
        } catch (const TXException& e) {
            return e.what();
        }
        return "(no exception)";
    }
    using V = std::vector<std::string>;
};

// The line a block reports when it ends on a stop request. Nested blocks each add one, so the
// number of these lines tells how many blocks were left.
const char kCancel[] = "Script File Cancelled by User Request";

} // namespace

TEST_F(AutomationTest, CommandsReportTheirLinesInOrder) {
    // A second extent is needed because the script makes extent 1 active with use_extents='1'
    // while it edits extent 0 by index.
    world().fields.extents.push_back(RenderExtent("Second", 0, 0, 2, 2, 64));
    Plain* d = Add<Plain>("Hill", 0, 1);
    const std::string path = Script(
        "<echo text='hello'/>\n"
        "<ECHO/>\n"
        "<section name='on'><echo text='inside'/></section>\n"
        "<section name='off' enable='no'><echo text='never'/></section>\n"
        "<Section enable='FALSE'><echo text='capitals run'/></Section>\n"
        "<verbose value='0'/>\n"
        "<variables><var name='a' value='0.5'/></variables>\n"
        "<modify><disable device='Hill'/></modify>\n"
        "<verbose value='1'/>\n"
        "<variables><VAR name='a' value='2.25'/><var name='b'/></variables>\n"
        "<modify>\n"
        "  <enable device='Hill'/>\n"
        "  <world use_extents='1' res='32'/>\n"
        "  <extent index='0'><location>8 8 16 24</location><resolution>128</resolution><name>Main area</name></extent>\n"
        "  <tile res='64' number='3'><tileset default='0'><loc enabled='1'>1,2</loc><area>0,0 1,1</area></tileset></tile>\n"
        "</modify>\n");
    // The result is true after a stop request. It is false here and also for a script that fails,
    // so errors have to be checked through HadErrors.
    EXPECT_FALSE(auto_().RunScriptFile(path));
    V lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), " ** Beginning script file " + path + " **");
    // Between verbose 0 and verbose 1 nothing is listed: setting a to 0.5 and disabling Hill leave
    // no line. The section with enable='FALSE' runs, while 'no' skips one. A section without a
    // name gives an empty title, and an echo without text gives an empty line.
    EXPECT_EQ(Body(), (V{"hello", "", "[Section: on]", "inside", "[Skipping Section: off]", "[Section: ]", "capitals run",
                         "Turned verbose reporting on!", "Found variable: a with value 2.250000",
                         "Found variable: b with value 0.000000", "Enabled device: Hill",
                         "Set World Extent 1 to resolution: 32", "Set World Extent 0 region: (8.00km, 8.00km, 16.00km, 24.00km)",
                         "Set World Extent 0 resolution: 128", "Set World Extent 0 name: Main area",
                         "Set tile resolution to 64", "Set number of tiles to 3 x 3", "Set tile (1,2) to state: 1",
                         "Set tiled area (0,0)..(1, 1) to state: 1"}));
    EXPECT_EQ(lines.back(), " ** Automation script finished! **");
    EXPECT_FALSE(auto_().HadErrors());

    EXPECT_EQ(fs::current_path(), folder);   // relative names are the script's
    EXPECT_EQ(auto_().GetScriptFolder(), folder.string() + "/");
    EXPECT_TRUE(auto_().IsVerbose());
    EXPECT_TRUE(auto_().GetVariables().empty());   // gone after the script
    EXPECT_TRUE(d->IsEnabled());
    EXPECT_EQ(world().fields.activeExtent, 1);
    EXPECT_EQ(world().fields.extents[1].resolution, 32);
    const RenderExtent& e0 = world().fields.extents[0];
    // Locations are written in kilometres and kept in world units of 8 km: 8 km becomes 1.0, and
    // the last number, 24 km, becomes 3.0.
    EXPECT_FLOAT_EQ(e0.x0, 1.0f);
    EXPECT_FLOAT_EQ(e0.y1, 3.0f);
    EXPECT_EQ(e0.resolution, 128);
    EXPECT_STREQ(e0.name, "Main area");
    // The tile element works on the extent active then (1).
    const TiledBuildData& t = world().fields.extents[1].tiledData;
    EXPECT_EQ(t.tileResolution, 64);
    EXPECT_EQ(t.tilesX, 3);
    // default='0' clears the 3 x 3 grid, tile (1,2) adds one and the area from (0,0) to (1,1) adds
    // four, which makes 5.
    EXPECT_EQ(t.selection.CountSelected(), 5);
    EXPECT_TRUE(t.selection.IsSelected(1, 2));
    // Both bits of the mask must be set, so the comparison is with the whole mask; a plain
    // non-zero test would pass with one of them.
    EXPECT_EQ(t.options & 0x42, 0x42);
}

TEST_F(AutomationTest, VerboseOffSilencesSuccessReportsButNotWarnings) {
    Plain* d = Add<Plain>("Hill", 0, 1);
    const std::string path = Script(
        "<verbose value='0'/>\n"
        "<variables><var name='x' value='1'/></variables>\n"
        "<modify>\n"
        "  <disable device='Hill'/>\n"
        "  <tile number='2'/>\n"
        "  <extent><resolution>64</resolution></extent>\n"
        "</modify>\n");
    auto_().RunScriptFile(path);
    EXPECT_EQ(Body(), (V{"Ln 7: Render Extent index not specified within modify block"}));
    EXPECT_FALSE(d->IsEnabled());
    EXPECT_FALSE(auto_().IsVerbose());   // stays as the script left it
}

TEST_F(AutomationTest, VariablesKeepOneEntryPerNameAndReadWithReports) {
    AutomationEngine& e = auto_();
    e.SetVariable("v", 1.0f);
    e.SetVariable("w", 2.0f);
    e.SetVariable("v", 3.0f);
    // Setting v again changes the entry in place: two entries remain and v keeps its first
    // position.
    ASSERT_EQ(e.GetVariables().size(), 2u);
    EXPECT_EQ(e.GetVariables()[0].name, "v");
    EXPECT_TRUE(e.HasVariable("v"));
    EXPECT_FALSE(e.HasVariable("V"));   // case-sensitive
    e.SetVerbose(false);
    EXPECT_EQ(e.GetVariable("v"), 3.0f);
    EXPECT_TRUE(Lines().empty());
    e.SetVerbose(true);
    // Reading a name that was never set gives 0 and still reports a retrieval. It does not tell an
    // unset variable from one that holds 0; HasVariable does.
    EXPECT_EQ(e.GetVariable("none"), 0.0f);
    EXPECT_EQ(Lines(), V{"Variable 'none' Retrieved with value 0.000000"});

    // Many names, each set again later: one entry per name in first-set order, the last value.
    e.SetVerbose(false);
    e.ClearVariables();
    EXPECT_FALSE(e.HasVariable("v"));
    const int n = 3000;
    // 7 and 3000 share no factor, so (i * 7) % n meets each name exactly once per pass, in
    // scrambled order: i = 1 gives n7, i = 429 gives n3. The second pass sets i = 1 to 3001, so n7
    // must end at 3001 and still be the second entry. All these numbers are exact as floats.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) e.SetVariable(("n" + std::to_string((i * 7) % n)).c_str(), float(pass * n + i));
    // The empty string is a name like the others and gets an entry of its own, hence n + 1 entries
    // below.
    e.SetVariable("", -1.0f);
    const std::vector<AutomationVariable> all = e.GetVariables();
    ASSERT_EQ(all.size(), size_t(n) + 1);
    for (int i = 0; i < n; ++i) {
        const std::string name = "n" + std::to_string((i * 7) % n);
        EXPECT_EQ(all[size_t(i)].name, name);
        EXPECT_EQ(all[size_t(i)].value, float(n + i));
        EXPECT_EQ(e.GetVariable(name.c_str()), float(n + i));
    }
    EXPECT_TRUE(e.HasVariable(""));
    EXPECT_EQ(e.GetVariable(""), -1.0f);
    // Names are compared whole: "n" is the beginning of every other name but is not set itself.
    EXPECT_FALSE(e.HasVariable("n"));
    e.ClearVariables();
    EXPECT_FALSE(e.HasVariable("n0"));
    // The name was set before the clear. It must come back as one new entry, with nothing left of
    // its former position or value.
    e.SetVariable("n5", 2.0f);
    ASSERT_EQ(e.GetVariables().size(), 1u);
    EXPECT_EQ(e.GetVariable("n5"), 2.0f);
}

TEST_F(AutomationTest, TheOldFormChangesTheExtentItNumbers) {
    world().fields.extents.push_back(RenderExtent("Second", 0, 0, 2, 2, 64));
    const std::string path = Script(
        "<modify>\n"
        "  <world><extent num='0' res='77'><region units='km'>8 16 24 32</region></extent>\n"
        "         <extent num='1e0'><region>0.5 0.5 1.5 1.5</region></extent></world>\n"
        "</modify>\n");
    // This form nests extent elements with a num attribute inside world, and each one changes the
    // extent of that number whichever is active. With units='km' the region is divided by 8, so 8
    // 16 24 32 becomes 1 2 3 4; without units the numbers are world units already. The index '1e0'
    // is read as 1.
    auto_().RunScriptFile(path);
    const RenderExtent& e0 = world().fields.extents[0];
    EXPECT_EQ(e0.resolution, 77);
    EXPECT_FLOAT_EQ(e0.x0, 1.0f);
    EXPECT_FLOAT_EQ(e0.y0, 2.0f);
    EXPECT_FLOAT_EQ(e0.x1, 3.0f);
    EXPECT_FLOAT_EQ(e0.y1, 4.0f);
    EXPECT_FLOAT_EQ(world().fields.extents[1].x0, 0.5f);
    // The region is reported before the resolution although the resolution is an attribute of the
    // outer element, and it is reported in world units even when the script gave kilometres.
    EXPECT_EQ(Body(), (V{"Set World Extent 0 to region: (1.000000, 2.000000, 3.000000, 4.000000)",
                         "Set World Extent 0 to resolution: 77",
                         "Set World Extent 1 to region: (0.500000, 0.500000, 1.500000, 1.500000)"}));
}

TEST_F(AutomationTest, EnableAndDisableByNameTypeNameAndGroup) {
    Plain* named = Add<Plain>("Hill", 0, 1);
    Plain* unnamed = Add<Plain>("", 0, 1);   // its name is the type name
    Plain* far = Add<Plain>("Far", 0, 1);
    // Puts this device inside the rectangle 4900 to 5100 of the group made below; the other two
    // stay outside, so disabling the group must not reach them.
    far->SetPosition({5000, 5000});
    DeviceGroup g;
    g.x0 = 4900;
    g.y0 = 4900;
    g.x1 = 5100;
    g.y1 = 5100;
    g.name = "Corner";
    world().fields.groups.push_back(g);
    const std::string path = Script(
        "<modify><disable device='TestDevice'/><disable group='Corner' device='Hill'/><enable/></modify>\n");
    // The enable element names neither a device nor a group. It changes nothing, gives no line and
    // lets the script go on.
    auto_().RunScriptFile(path);
    EXPECT_TRUE(named->IsEnabled());   // "device" is not used with "group"
    EXPECT_FALSE(unnamed->IsEnabled());
    EXPECT_FALSE(far->IsEnabled());
    EXPECT_EQ(Body(), (V{"Disabled device: TestDevice", "Disabled all devices in group: Corner"}));
}

TEST_F(AutomationTest, TileSetsSetTilesAndClampAreas) {
    world().fields.extents[0].tiledData.selection.Resize(2, 2);
    const std::string path = Script(
        "<modify><tile number='2'><tileset default='1'>\n"
        "  <loc enabled='0'> 1,1 </loc>\n"
        "  <area enabled='0'>-5,-5  0,9</area>\n"
        "  <other/>\n"
        "</tileset></tile></modify>\n");
    // default='1' selects all four tiles first, then the children apply in order. Tile (1,1) is
    // cleared. The area -5,-5 to 0,9 is cut down to 0,0 to 0,1 and clears those two, so (1,0)
    // alone stays selected. The unknown child is passed over.
    auto_().RunScriptFile(path);
    const TileSelectionContainer& s = world().fields.extents[0].tiledData.selection;
    ASSERT_EQ(s.CountX(), 2);
    EXPECT_FALSE(s.IsSelected(0, 0));   // the area, clamped to the grid
    EXPECT_FALSE(s.IsSelected(0, 1));
    EXPECT_TRUE(s.IsSelected(1, 0));
    EXPECT_FALSE(s.IsSelected(1, 1));
    // The report repeats the area as it was written, not as it was clamped.
    EXPECT_EQ(Body(), (V{"Set number of tiles to 2 x 2", "Set tile (1,1) to state: 0",
                         "Set tiled area (-5,-5)..(0, 9) to state: 0"}));
}

TEST_F(AutomationTest, NumbersAreReadWholeOrFailTheScriptWithTheirReason) {
    // Every number is read whole and in its range, or the script ends with the line, the value
    // as written and the range (the program then exits 1), the world as it was. An integer
    // written in exponent form is that integer ("1e9" is a billion, not the 1 that "%d" would
    // make of it); "2.5" or "512abc" are no integers.
    struct Case {
        const char* body;
        const char* line;
    } cases[] = {
        {"<modify>\n<world res='1e9'/></modify>", "line 3: the resolution (1e9) of the world node lies outside 8 to 16385"},
        {"<modify>\n<world res='0'/></modify>", "line 3: the resolution (0) of the world node lies outside 8 to 16385"},
        {"<modify>\n<world res='512abc'/></modify>",
         "line 3: the resolution (512abc) of the world node is not a whole number from 8 to 16385"},
        {"<modify>\n<world res='abc'/></modify>",
         "line 3: the resolution (abc) of the world node is not a whole number from 8 to 16385"},
        {"<modify>\n<world res='nan'/></modify>",
         "line 3: the resolution (nan) of the world node is not a whole number from 8 to 16385"},
        {"<modify>\n<world res=''/></modify>",
         "line 3: the resolution () of the world node is not a whole number from 8 to 16385"},
        {"<modify>\n<world res='64.5'/></modify>",
         "line 3: the resolution (64.5) of the world node is not a whole number from 8 to 16385"},
        // Nothing of the element changes when one of its numbers is refused.
        {"<modify>\n<world use_extents='1' res='x'/></modify>",
         "line 3: the resolution (x) of the world node is not a whole number from 8 to 16385"},
        {"<modify>\n<world use_extents='2'/></modify>",
         "line 3: the render extent (2) of the world node lies outside 0 to 1"},
        {"<modify>\n<world><extent num='0' res='-64'/></world></modify>",
         "line 3: the resolution (-64) of the extent node lies outside 8 to 16385"},
        {"<modify>\n<world><extent num='9' res='64'/></world></modify>",
         "line 3: the index (9) of the extent node lies outside 0 to 1"},
        {"<modify>\n<tile res='-4'/></modify>", "line 3: the tile resolution (-4) of the tile node lies outside 8 to 16385"},
        {"<modify>\n<tile res='1e3x'/></modify>",
         "line 3: the tile resolution (1e3x) of the tile node is not a whole number from 8 to 16385"},
        {"<modify>\n<tile number='0'/></modify>", "line 3: the number of tiles (0) of the tile node lies outside 1 to 4096"},
        {"<modify>\n<tile res='64' number='2.5'/></modify>",
         "line 3: the number of tiles (2.5) of the tile node is not a whole number from 1 to 4096"},
        {"<modify>\n<tile number='100000'/></modify>",
         "line 3: the number of tiles (100000) of the tile node lies outside 1 to 4096"},
        {"<modify>\n<tile use_extents='-1' number='2'/></modify>",
         "line 3: the render extent (-1) of the tile node lies outside 0 to 1"},
        {"<modify><tile><tileset>\n<loc>7</loc></tileset></tile></modify>",
         "line 3: the tile (7) of the loc node is not two whole numbers x,y"},
        {"<modify><tile><tileset>\n<loc>1.5,0</loc></tileset></tile></modify>",
         "line 3: the tile (1.5,0) of the loc node is not two whole numbers x,y"},
        {"<modify><tile><tileset>\n<loc>5,0</loc></tileset></tile></modify>",
         "line 3: the tile (5,0) of the loc node lies outside the 0 x 0 tile grid"},
        {"<modify><tile><tileset>\n<loc enabled='on'>0,0</loc></tileset></tile></modify>",
         "line 3: the enabled (on) of the loc node is not a whole number from -2147483648 to 2147483647"},
        {"<modify><tile><tileset>\n<area>1;1</area></tileset></tile></modify>",
         "line 3: the area (1;1) of the area node is not two tiles x0,y0 x1,y1"},
        {"<modify><extent index='99'>\n<resolution>64</resolution></extent></modify>",
         "line 2: the index (99) of the extent node lies outside 0 to 1"},
        {"<modify><extent index='-1'>\n<resolution>64</resolution></extent></modify>",
         "line 2: the index (-1) of the extent node lies outside 0 to 1"},
        {"<modify><extent index='0'>\n<resolution>99999999999</resolution></extent></modify>",
         "line 3: the resolution (99999999999) of render extent 0 lies outside 8 to 16385"},
        {"<modify><extent index='0'>\n<resolution>abc</resolution></extent></modify>",
         "line 3: the resolution (abc) of render extent 0 is not a whole number from 8 to 16385"},
        {"<modify><extent index='0'>\n<resolution></resolution></extent></modify>",
         "line 3: the resolution () of render extent 0 is not a whole number from 8 to 16385"},
        {"<modify><extent index='0'>\n<location>4 4 4 8</location></extent></modify>",
         "line 3: the location (4 4 4 8 km) of render extent 0 is no rectangle with sides of at least 0.000125 world "
         "units"},
        {"<modify><extent index='0'>\n<location>0 0 -8 -8</location></extent></modify>",
         "line 3: the location (0 0 -8 -8 km) of render extent 0 is no rectangle with sides of at least 0.000125 "
         "world units"},
        {"<modify><extent index='0'>\n<location>0 nan 8 8</location></extent></modify>",
         "line 3: the location (0 nan 8 8 km) of render extent 0 has a number (nan) that is not a number"},
        {"<modify><extent index='0'>\n<location>8 8 16</location></extent></modify>",
         "line 3: the location (8 8 16 km) of render extent 0 is not four numbers x0 y0 x1 y1"},
        {"<modify><world><extent num='0'>\n<region>0 0 1e400 1</region></extent></world></modify>",
         "line 3: the region (0 0 1e400 1) of render extent 0 has a number (1e400) that lies outside -3.40282e+38 to "
         "3.40282e+38"},
        // The region as the script wrote it, in its unit; a unit the reader does not know is refused.
        {"<modify><world><extent num='0'>\n<region units='km'>0 0 8 1e400</region></extent></world></modify>",
         "line 3: the region (0 0 8 1e400 km) of render extent 0 has a number (1e400) that lies outside -3.40282e+38 "
         "to 3.40282e+38"},
        {"<modify><world><extent num='0'>\n<region units='km'>0 0 0.0001 8</region></extent></world></modify>",
         "line 3: the region (0 0 0.0001 8 km) of render extent 0 is no rectangle with sides of at least 0.000125 "
         "world units"},
        {"<modify><world><extent num='0'>\n<region units='miles'>0 0 8 8</region></extent></world></modify>",
         "line 3: the units (miles) of the region node are not known: \"km\", or none for world units"},
        {"<modify><world><extent num='0'>\n<region units=''>0 0 8 8</region></extent></world></modify>",
         "line 3: the units () of the region node are not known: \"km\", or none for world units"},
        {"<modify><world><extent num='0'>\n<region units='KM'>0 0 8 8</region></extent></world></modify>",
         "line 3: the units (KM) of the region node are not known: \"km\", or none for world units"},
        // A tile set is read whole before the tile element changes anything.
        {"<modify><tile number='4' res='64'><tileset default='1'><loc>0,0</loc>\n<area>0,0 x</area></tileset></tile>"
         "</modify>",
         "line 3: the area (0,0 x) of the area node is not two tiles x0,y0 x1,y1"},
        {"<modify><tile number='4'><tileset>\n<loc>4,0</loc></tileset></tile></modify>",
         "line 3: the tile (4,0) of the loc node lies outside the 4 x 4 tile grid"},
        {"<modify><world><extent num='0'>\n<region>a b c d</region></extent></world></modify>",
         "line 3: the region (a b c d) of render extent 0 has a number (a) that is not a number"},
        {"<variables>\n<var name='h' value='inf'/></variables>", "line 3: the value (inf) of variable h is not a number"},
        {"<variables>\n<var name='h' value='nan'/></variables>", "line 3: the value (nan) of variable h is not a number"},
        {"<variables>\n<var name='h' value='1e39'/></variables>",
         "line 3: the value (1e39) of variable h lies outside -3.40282e+38 to 3.40282e+38"},
        {"<variables>\n<var name='h' value='1e308'/></variables>",
         "line 3: the value (1e308) of variable h lies outside -3.40282e+38 to 3.40282e+38"},
        {"<variables>\n<var name='h' value='0.5x'/></variables>", "line 3: the value (0.5x) of variable h is not a number"},
        {"\n<verbose value='yes'/>",
         "line 3: the value (yes) of the verbose node is not a whole number from -2147483648 to 2147483647"},
    };
    // Two extents make the valid indexes 0 and 1, the range the expected texts quote.
    world().fields.extents.push_back(RenderExtent("Second", 0, 0, 2, 2, 64));
    // Copies, not references, taken after the push_back, which may move the extents. They hold the
    // state that every case must leave as it was.
    const TiledBuildData tiles = world().fields.extents[0].tiledData;
    const RenderExtent extent = world().fields.extents[0];
    for (const Case& c : cases) {
        // Lines pile up across runs, and Body removes only the first and the last one, so each
        // case has to start with an empty list.
        lines.clear();
        // The echo after the faulty element must not be reached; the check that the error is the
        // last line of the body shows that it was not.
        const std::string path = Script(std::string(c.body) + "<echo text='after'/>\n");
        EXPECT_FALSE(auto_().RunScriptFile(path));
        const V body = Body();
        ASSERT_FALSE(body.empty()) << c.body;
        EXPECT_EQ(body.back(), c.line) << c.body;
        EXPECT_EQ(Lines().back(), std::string(" ** Automation script failed: ") + c.line + " **") << c.body;
        EXPECT_TRUE(auto_().HadErrors()) << c.body;
        EXPECT_EQ(world().fields.activeExtent, 0) << c.body;
        // Compares tile resolution, counts and selection in one go. The cases run on the same
        // world, so a change that one of them let through would fail the later ones too.
        EXPECT_EQ(world().fields.extents[0].tiledData, tiles) << c.body;
        EXPECT_EQ(world().fields.extents[0].resolution, extent.resolution) << c.body;
        EXPECT_EQ(world().fields.extents[0].x1, extent.x1) << c.body;
        EXPECT_EQ(world().fields.extents[0].y0, extent.y0) << c.body;
        EXPECT_EQ(world().fields.extents[1].resolution, 64) << c.body;
    }
    // Within the ranges the values are taken, integers in exponent form too.
    lines.clear();
    // 1e3 is 1000, 8.9e2 is 890 with the blanks around it ignored, and 1.5e1 is 15. The value
    // 16385 is the upper limit itself and is accepted.
    EXPECT_FALSE(auto_().RunScriptFile(Script("<modify>\n<world res='1e3'/><tile res=' 8.9e2 ' number='1.5e1'/>\n"
                                              "<extent index='1'><resolution>16385</resolution></extent></modify>\n"
                                              "<variables><var name='v' value='2.5e-1'/></variables>\n")));
    // The run before this one failed, so this also shows that the error flag starts anew with each
    // script.
    EXPECT_FALSE(auto_().HadErrors()) << ::testing::PrintToString(Lines());
    EXPECT_EQ(world().fields.extents[0].resolution, 1000);
    EXPECT_EQ(world().fields.extents[0].tiledData.tileResolution, 890);
    EXPECT_EQ(world().fields.extents[0].tiledData.tilesX, 15);
    EXPECT_EQ(world().fields.extents[1].resolution, 16385);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Found variable: v with value 0.250000"), lines.end());
}

TEST_F(AutomationTest, ErrorTextsCarryTheirLines) {
    // These faults leave RunScriptFile as exceptions instead of ending it with a failure line. The
    // version 'txp2.0a' is accepted, since that script gets as far as its modify block, so letter
    // case and what follows "TXP2" do not matter there. An empty enable passes without a word,
    // whereas the empty disable on the next line is an error.
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {
        {"<automation version='TXP2'>\n<section>\n</automation>\n",
         "XML ERROR : XML_ERROR_MISMATCHED_ELEMENT (XMLElement name=section). Check syntax at line 2"},
        {"<script version='TXP2'/>\n", "File has no <automation> tag"},
        {"<automation/>\n", "Automation script version is not for Tellurix 2.0 Ultrane"},
        {"<automation version='TXP3'/>\n", "Automation script version is not for Tellurix 2.0 Ultrane"},
        {"<automation version='txp2.0a'>\n\n<modify>\n  <explode/>\n</modify></automation>\n",
         "line 4: Encountered unknown command tag (explode) within modify block"},
        {"<automation version='TXP2'>\n<modify><enable/>\n<disable/></modify></automation>\n",
         "line 3: Encountered unknown command tag (disable) within disable block"},
    };
    for (const Case& c : cases) {
        const std::string path = Write("bad.trs", c.script);
        EXPECT_EQ(ExceptionOf(path), c.text) << c.script;
        // The flag must be set on this path as well, because a caller that catches the exception
        // may still ask for it.
        EXPECT_TRUE(auto_().HadErrors());
    }
    // A script that is not there says so as a world that is not there does.
    EXPECT_EQ(ExceptionOf((folder / "missing.trs").string()),
              "cannot open " + (folder / "missing.trs").string() + ": No such file or directory");
    // A pipe given as the script is refused, not waited on.
    const std::string pipe = (folder / "pipe.trs").string();
    // Opening a pipe for reading blocks until someone opens it for writing. Nobody does here, so a
    // reader that opened it before looking at the file type would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    EXPECT_EQ(ExceptionOf(pipe), "cannot read " + pipe + ": it is a pipe, not a regular file");
    // A null path is answered with false and without an exception.
    EXPECT_FALSE(auto_().RunScriptFile(static_cast<const char*>(nullptr)));
}

TEST_F(AutomationTest, WarningsNameTheirLinesAndTheScriptGoesOn) {
    const std::string path = Script(
        "<modify>\n"
        "  <extent><resolution>5</resolution></extent>\n"
        "  <world><extent res='5'/></world>\n"
        "</modify>\n"
        "<variables><var value='1'/><var name='k' value='2'/><bogus/><var name='never'/></variables>\n"
        "<echo text='still running'/>\n");
    EXPECT_FALSE(auto_().RunScriptFile(path));
    // The unknown tag bogus ends the variables block: k was set before it, and the variable after
    // it has no line. The script itself carries on, as the last echo shows. An unknown tag in a
    // modify block or in a section ends the script.
    EXPECT_EQ(Body(), (V{"Ln 3: Render Extent index not specified within modify block",
                         "Warning: extent node at line 4 did not specify a 'num' attribute. Ignoring this node..",
                         "Warning: var node at line 6 did not specify a 'name' attribute. Ignoring it.",
                         "Found variable: k with value 2.000000",
                         "line 6: Encountered unknown command tag (bogus) within Variables block", "still running"}));
}

TEST_F(AutomationTest, FailuresEndTheScriptFromAnyDepth) {
    struct Case {
        // Strings rather than literals, because one expected line holds the temporary folder,
        // which is known only at run time.
        std::string body;
        std::string line;
    } cases[] = {
        {"<section><launch/></section>", "line 2: Encountered unknown command tag (launch) within session block"},
        {"<echo text='a'/>\n\n<ECHO text='b'/><buildx mode='tiled'/>",
         "line 4: Encountered unknown command tag (buildx) within session block"},
        {"<section><section><load file='nothing.trd'/></section></section>",
         "FAILED loading world file: nothing.trd (cannot open " + (folder / "nothing.trd").string() +
             ": No such file or directory)"},
        {"<load/>", "FAILED loading world file:  (the load tag names no file)"},
        {"<load file='script.trs'/>",   // no world record
         "FAILED loading world file: script.trs (" + std::string(WorldLoadFailure::kNotAWorld) + ")"},
        {"<section><save file='no/such/folder/w.trd'/></section>",
         "FAILED saving world file: no/such/folder/w.trd (cannot create a file beside no/such/folder/w.trd: No such "
         "file or directory)"},
        {"<save/>", "FAILED saving world file:  (the save tag names no file)"},
    };
    for (const Case& c : cases) {
        lines.clear();
        const std::string path = Script(c.body + "<echo text='after'/>\n");
        // A failure is not a stop request: the result is false, and the enclosing sections end
        // without a cancel line each. An unknown tag at this level is reported as a line, while
        // one inside a modify block is thrown as an exception.
        EXPECT_FALSE(auto_().RunScriptFile(path));
        V body = Body();
        ASSERT_FALSE(body.empty()) << c.body;
        // The reason is the last line before the closing one, so neither the echo placed after the
        // body nor an enclosing section has reported anything since.
        EXPECT_EQ(body.back(), c.line) << c.body;
        EXPECT_EQ(Lines().back(), " ** Automation script failed: " + c.line + " **") << c.body;
        EXPECT_TRUE(auto_().HadErrors());
    }
}

TEST_F(AutomationTest, StopRequestsEndEveryEnclosingBlock) {
    // The load command in the script has to make the saved scalar again, and it can do so only for
    // a registered type.
    host.deviceImpl.RegisterType(AutomationScalar().identity);
    Add<AutomationScalar>();
    const std::string body =
        "<section name='outer'>\n"
        "  <section name='inner'><echo text='deep'/><echo text='not reached'/></section>\n"
        "  <echo text='not reached'/>\n"
        "</section>\n"
        "<echo text='top'/>\n"
        "<save file='w.trd'/>\n"
        "<load file='w.trd'/>\n"
        "<build/>\n"
        "<output/>\n"
        "<variables/><modify/><verbose value='1'/>\n"
        "<echo text='last'/>\n";
    // cancels is the number of blocks open when the stop comes. "deep" is echoed in a section
    // within a section within the script, which gives 3; the others are reported at the top level,
    // which gives 1.
    struct Case {
        std::string stopOn;
        int cancels;
    } cases[] = {{"deep", 3},
                 {"top", 1},
                 {"Saved world file: w.trd", 1},
                 {"Loaded world file: w.trd", 1},
                 {"Build completed in", 1},
                 {"Exporting data from active outputs", 1},
                 {"last", 1}};
    for (const Case& c : cases) {
        lines.clear();
        // Because sticky is on, the flag is still set from the case before and would stop this
        // script at its first line.
        stopped = false;
        stopOn = c.stopOn;
        EXPECT_TRUE(auto_().RunScriptFile(Script(body))) << c.stopOn;
        V all = Body();
        auto at = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(c.stopOn, 0) == 0; });
        ASSERT_NE(at, all.end()) << c.stopOn;
        // Everything after the stopping line must be cancel lines and nothing else, one per open
        // block. That covers the commands that follow as well: none of them may run or report.
        EXPECT_EQ(V(at + 1, all.end()), V(static_cast<size_t>(c.cancels), kCancel)) << c.stopOn;
        // The inner echoes are looked for only when the stop came from "deep". In the later cases
        // both sections run to their end, so "not reached" does appear there.
        if (c.cancels == 3) {
            EXPECT_EQ(std::count(all.begin(), all.end(), "not reached"), 0);
        }
    }
    // Lines whose answer is not looked at: section titles, skipped sections, verbose.
    sticky = false;
    stopped = false;
    for (const char* line : {"[Section: a]", "[Skipping Section: b]", "Turned verbose reporting on!"}) {
        lines.clear();
        stopOn = line;
        // A result of false and "end" as the last line show that the true answer to this kind of
        // line was passed over.
        EXPECT_FALSE(auto_().RunScriptFile(Script("<section name='a'/><section name='b' enable='no'/><verbose value='2'/>"
                                                  "<echo text='end'/>")));
        EXPECT_EQ(Body().back(), "end");
    }
}

TEST_F(AutomationTest, StopDuringABuildEndsAfterIt) {
    Plain* g = Add<Plain>("Gen", 0, 1);
    TestOutput* o = Add<TestOutput>("Out");
    ASSERT_TRUE(Link(g, o));
    stopOn = " Built device Gen";   // from a build worker: the build still finishes
    // The mode is compared with its exact letters: 'Tiled' builds the world the regular way, while
    // the tiled tests write 'tiled'.
    EXPECT_TRUE(auto_().RunScriptFile(Script("<BUILD mode='Tiled'/><echo text='not reached'/>")));
    V body = Body();
    ASSERT_GE(body.size(), 3u);
    EXPECT_EQ(body.front(), "Beginning regular world build of extent 0 : Main Extents");   // "Tiled" is a normal build
    // The stop was asked for during the build, yet the duration line still comes before the cancel
    // line. The script looks at the request after the build has ended, not in the middle of it.
    EXPECT_EQ(body[body.size() - 2].rfind("Build completed in ", 0), 0u);
    EXPECT_EQ(body.back(), kCancel);
    EXPECT_EQ(std::count(body.begin(), body.end(), " Built device Out"), 1);
    EXPECT_EQ(g->ending, 1);   // the script calls the end hooks itself
}

TEST_F(AutomationTest, SaveAndLoadWorldFiles) {
    host.deviceImpl.RegisterType(AutomationScalar().identity);
    auto* s = Add<AutomationScalar>();
    s->variableName = "height";
    world().fields.useWorldFileFolder = true;
    // The folder has to exist beforehand, since a save does not create folders.
    fs::create_directories(folder / "sub");
    const std::string path = Script("<save file='sub/w.trd'/><load file='sub/w.trd'/>");
    EXPECT_FALSE(auto_().RunScriptFile(path));
    // Names are reported as the script wrote them, relative to its folder, although pathFolder
    // below becomes the full path of the world's own folder.
    EXPECT_EQ(Body(), (V{"Saved world file: sub/w.trd", "Loaded world file: sub/w.trd"}));
    EXPECT_EQ(world().fields.pathFolder, (folder / "sub").string() + "/");
    ASSERT_EQ(world().DeviceCount(), 1);
    // The load has replaced the world's devices, so the device is fetched from the world again;
    // the pointer s must not be used from here on.
    EXPECT_EQ(static_cast<AutomationScalar*>(world().Devices()[0])->variableName, "height");

    // A world whose devices cannot all be made loads in part: the document's failure ends it.
    // The reason comes first, as opening the file shows it.
    host.deviceImpl.Clear();
    lines.clear();
    EXPECT_EQ(ExceptionOf(path), WorldLoadFailure::kText);
    ASSERT_FALSE(world().GetRecordError().empty());
    EXPECT_EQ(Body(), (V{"Saved world file: sub/w.trd",
                         WorldLoadFailure::Reason((folder / "sub/w.trd").string(), world().GetRecordError())}));
}

// What another writer did to the loaded world between the script's load and its save: a
// rewrite of the same length with the file's time set back is a change all the same (the
// bytes decide); a touch that changed no byte is none.
TEST_F(AutomationTest, ASaveComparesTheFileWithTheBytesTheScriptLoaded) {
    host.deviceImpl.RegisterType(AutomationScalar().identity);
    Add<AutomationScalar>()->variableName = "first";
    ASSERT_FALSE(auto_().RunScriptFile(Script("<save file='w.trd'/>")));
    const fs::path file = folder / "w.trd";
    struct Case {
        const char* what;
        void (*act)(const fs::path&);
        bool refused;
    } cases[] = {
        {"same length, time set back",
         [](const fs::path& f) {
             const auto time = fs::last_write_time(f);
             std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
             // Overwrites the last byte in place, which keeps the length of the file.
             io.seekp(-1, std::ios::end);
             io.put('\x5a');
             // The stream is closed before the time is set back. Otherwise the buffered byte would
             // reach the file afterwards and give it a new time.
             io.close();
             fs::last_write_time(f, time);
         },
         true},
        {"touched", [](const fs::path& f) { fs::last_write_time(f, fs::file_time_type::clock::now() + std::chrono::hours(1)); },
         false},
    };
    // Static, so that the lambda below can use it without a capture; a lambda with captures does
    // not convert to the plain function pointer that SetMessageCallback takes.
    static void (*act)(const fs::path&) = nullptr;
    auto acting = [](void* user, const char* text) {
        auto* self = static_cast<AutomationTest*>(user);
        // The script waits for the callback to return, so the file is changed exactly between the
        // load and the save on either side of this echo.
        if (std::string(text) == "act") act(self->folder / "w.trd");
        return Callback(user, text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes a proper world again, because the first case leaves a file with an altered last
        // byte. It runs under the ordinary callback, before the case's action is set.
        ASSERT_FALSE(auto_().RunScriptFile(Script("<save file='w.trd' overwrite='yes'/>")));
        lines.clear();
        act = c.act;
        auto_().SetMessageCallback(acting, this);
        EXPECT_FALSE(auto_().RunScriptFile(Script("<load file='w.trd'/><echo text='act'/><save file='w.trd'/>")));
        auto_().SetMessageCallback(&Callback, this);
        const V body = Body();
        // One line each for the load, the echo and the save, so body[2] is the save's answer.
        ASSERT_EQ(body.size(), 3u) << ::testing::PrintToString(Lines());
        EXPECT_EQ(body[2].rfind(c.refused ? "FAILED saving world file: w.trd (the file has been changed on disk"
                                          : "Saved world file: w.trd",
                                0),
                  0u)
            << body[2];
    }
}

// A world with a second hard link keeps it: the save writes through the file both names share,
// whole, and leaves no temporary file.
TEST_F(AutomationTest, ASaveOverAHardLinkedWorldKeepsTheLink) {
    host.deviceImpl.RegisterType(AutomationScalar().identity);
    auto* s = Add<AutomationScalar>();
    s->variableName = "first";
    ASSERT_FALSE(auto_().RunScriptFile(Script("<save file='w.trd'/>")));
    fs::create_hard_link(folder / "w.trd", folder / "second.trd");
    // The longer name makes the record longer than the file it is written over, so a save that
    // wrote only part of it would show when the world is read back.
    s->variableName = "a longer name than before";
    lines.clear();
    ASSERT_FALSE(auto_().RunScriptFile(Script("<save file='w.trd'/>")));
    ASSERT_FALSE(auto_().HadErrors()) << ::testing::PrintToString(Lines());
    // A save that put a new file in place of the old one would leave second.trd with the former
    // world; the two names would then no longer be the same file, and the link count would be 1.
    EXPECT_TRUE(fs::equivalent(folder / "w.trd", folder / "second.trd"));
    EXPECT_EQ(fs::hard_link_count(folder / "w.trd"), 2u);
    // Goes through the whole folder, because the rest of a temporary file's name is not known
    // here. A name that begins with the prefix gives position 0.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string().rfind(".tellurix-", 0), 0u) << e.path();
    // The new world reads back whole through the other name.
    lines.clear();
    ASSERT_FALSE(auto_().RunScriptFile(Script("<load file='second.trd'/>")));
    ASSERT_FALSE(auto_().HadErrors()) << ::testing::PrintToString(Lines());
    ASSERT_EQ(world().DeviceCount(), 1);
    EXPECT_EQ(static_cast<AutomationScalar*>(world().Devices()[0])->variableName, "a longer name than before");
}

// A save over the world file the script loaded or saved keeps another writer's change to it
// unless the save says to overwrite; the script's own saves replace it freely.
TEST_F(AutomationTest, ASaveRefusesAParameterThatIsNotAFiniteNumber) {
    Plain* g = Add<Plain>("Gen", 0, 1);
    g->AddParameter(Parameter::Float("Range", 0.5f, 0.0f, 1.0f));
    // Sets the number directly in the parameter list, past the range given above.
    g->GetParameterList().parameters.back().value.f = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(auto_().RunScriptFile(Script("<save file='w.trd'/>")));
    // The text numbers the devices from 1 and gives the name, the type and the parameter, so the
    // user can find the value in the world.
    EXPECT_EQ(Body().back(), "FAILED saving world file: w.trd (Device 1 (Gen, TestDevice): the parameter Range holds a value "
                             "that is not a finite number (nan); the world is not saved.)");
    // The refusal must leave no file behind, not even a partial one.
    EXPECT_FALSE(fs::exists(folder / "w.trd"));
}

TEST_F(AutomationTest, ASaveKeepsAnotherWritersChangeUnlessToldToOverwrite) {
    host.deviceImpl.RegisterType(AutomationScalar().identity);
    Add<AutomationScalar>();
    ASSERT_FALSE(auto_().RunScriptFile(Script("<save file='w.trd'/>")));
    ASSERT_FALSE(auto_().HadErrors()) << ::testing::PrintToString(Lines());
    // The lambda below writes the same text again, since it cannot capture this string. The two
    // must stay equal, or the comparison of the file with it loses its meaning.
    const std::string other = "another writer's world";
    const std::string refused =
        " (the file has been changed on disk since the script loaded or saved it; overwrite=\"yes\" on the save "
        "replaces it)";
    struct Case {
        std::string save;
        std::string line;   // the save's line
        // True when the script's world takes the place of the other writer's file. It also tells
        // whether the script runs on to its second save without an error.
        bool replaced;
    } cases[] = {
        {"<save file='w.trd'/>", "FAILED saving world file: w.trd" + refused, false},
        {"<save file='./w.trd' overwrite='no'/>", "FAILED saving world file: ./w.trd" + refused, false},
        {"<save file='w.trd' overwrite='maybe'/>", "line 3: the overwrite (maybe) of the save node is neither yes nor no",
         false},
        {"<save file='w.trd' overwrite='yes'/>", "Saved world file: w.trd", true},
    };
    // Another writer replaces the file while the script runs, between its load and its save.
    auto changing = [](void* user, const char* text) {
        auto* self = static_cast<AutomationTest*>(user);
        // Runs while the script waits on the report of its echo, so the file changes after the
        // load and before the first save.
        if (std::string(text) == "changed") self->Write("w.trd", "another writer's world");
        return Callback(user, text);
    };
    for (const Case& c : cases) {
        lines.clear();
        const std::string path =
            Script("<load file='w.trd'/><echo text='changed'/>\n" + c.save + "<save file='w.trd'/>\n");
        auto_().SetMessageCallback(changing, this);
        EXPECT_FALSE(auto_().RunScriptFile(path));
        auto_().SetMessageCallback(&Callback, this);
        const V body = Body();
        ASSERT_GE(body.size(), 3u) << c.save << ::testing::PrintToString(Lines());
        // body[0] is the load and body[1] the echo. The './w.trd' case shows that another spelling
        // of the path is still recognised as the file the script loaded.
        EXPECT_EQ(body[2], c.line) << c.save;
        EXPECT_EQ(auto_().HadErrors(), !c.replaced) << c.save;
        std::ifstream in(folder / "w.trd", std::ios::binary);
        // The extra parentheses round the first iterator are needed; without them the line would
        // declare a function.
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // In the refused cases the file must still hold the other writer's bytes, and in the
        // replaced case it must not.
        EXPECT_EQ(now == other, !c.replaced) << c.save;
        // The file the script saved is its own: its next save replaces it without asking.
        if (c.replaced) { EXPECT_EQ(body.back(), "Saved world file: w.trd"); }
        // Puts a readable world back, since the next case begins by loading this file. It also
        // shows that 'true' is accepted as well as 'yes'.
        if (!c.replaced) { ASSERT_FALSE(auto_().RunScriptFile(Script("<save file='w.trd' overwrite='true'/>"))); }
    }
}

TEST_F(AutomationTest, OutputReportsEachOutputDevice) {
    Plain* g = Add<Plain>("Gen", 0, 1);
    TestOutput* good = Add<TestOutput>("Good");
    TestOutput* off = Add<TestOutput>("Off");
    TestOutput* refuses = Add<TestOutput>("Refuses");
    TestOutput* throws = Add<TestOutput>("Throws");
    Add<TestOutput>("Unlinked");   // nothing to write: no line
    for (TestOutput* o : {good, off, refuses, throws}) ASSERT_TRUE(Link(g, o));
    // One output answers that it could not write and the other throws, so both ways of failing are
    // met in a single output command.
    refuses->failure = TestOutput::Refuse;
    throws->failure = TestOutput::FileAccess;
    good->file = "/out/good.ter";
    // Disabled before the build: the build skips it and says so.
    const std::string path = Script("<modify><disable device='Off'/></modify><build/><output/>");
    // A failed export does not end the script: the outputs after it are still written and the
    // result is false. HadErrors at the end is what tells of the two failures.
    EXPECT_FALSE(auto_().RunScriptFile(path));
    V body = Body();
    // Lines of a build are counted instead of compared in order, because they come from the
    // build's workers. The lines of the output command below have a fixed order and are compared
    // whole.
    EXPECT_EQ(std::count(body.begin(), body.end(), " Skipped device Off: it is disabled"), 1);
    EXPECT_EQ(std::count(body.begin(), body.end(), " Built device Off"), 0);
    EXPECT_EQ(std::count(body.begin(), body.end(), " Built device Good"), 1);
    auto at = std::find(body.begin(), body.end(), "Exporting data from active outputs");
    ASSERT_NE(at, body.end());
    EXPECT_EQ(V(at, body.end()), (V{"Exporting data from active outputs", "Output Good exported successfully to /out/good.ter.",
                                    "Output Off is not set to export in this build.", "Output Refuses FAILED to export.",
                                    "Output Throws FAILED to export. FileAccessException: The filename specified could "
                                    "not be accessed. (/nowhere/out.ter)"}));
    // The single write came from the output command; the build itself did not add one.
    EXPECT_EQ(good->writes, 1);
    EXPECT_EQ(off->writes, 0);
    EXPECT_TRUE(auto_().HadErrors());
}

TEST_F(AutomationTest, BuildDurationRoundsSecondsUp) {
    EXPECT_EQ(AutomationEngine::BuildDurationText(0), "Build completed in 0m 0s");
    EXPECT_EQ(AutomationEngine::BuildDurationText(1), "Build completed in 0m 1s");
    // 61001 ms is 61.001 s, rounded up to 62 s, which is 1m 2s.
    EXPECT_EQ(AutomationEngine::BuildDurationText(61001), "Build completed in 1m 2s");
    // The greatest value is 4294967.295 s, rounded up to 4294968 s, or 71582 minutes and 48
    // seconds. Rounding by adding 999 in 32 bits would wrap round to almost nothing.
    EXPECT_EQ(AutomationEngine::BuildDurationText(UINT32_MAX), "Build completed in 71582m 48s");
}

// A script that builds and outputs one world twice with different settings writes two results.
TEST_F(AutomationTest, TwoBuildsWithAVariableWriteTwoResults) {
    auto* s = Add<AutomationScalar>();
    s->variableName = "level";
    // Differs from both values of the script, so a build that missed the variable would write
    // 0.125 and be noticed. The numbers used here are exact in binary and can be compared exactly.
    s->defaultValue = 0.125f;
    ValueField* f = Add<ValueField>("Field");
    ValueOutput* o = Add<ValueOutput>("Out");
    ASSERT_TRUE(world().Connect(s->outputs[0], f->inputs[0], false));
    ASSERT_TRUE(Link(f, o));
    const std::string path = Script(
        "<variables><var name='level' value='0.25'/></variables>\n"
        "<build/><output/>\n"
        "<variables><var name='level' value='1.75'/></variables>\n"
        "<build/><output/>\n");
    EXPECT_FALSE(auto_().RunScriptFile(path));
    EXPECT_EQ(o->Values(), (std::vector<float>{0.25f, 1.75f}));   // not clamped to 0..1
    EXPECT_EQ(world().fields.saveMemory, 0);   // put back after each build
    EXPECT_FALSE(auto_().HadErrors());
    V body = Body();
    EXPECT_EQ(std::count(body.begin(), body.end(), "Output Out exported successfully."), 2);
    EXPECT_EQ(std::count(body.begin(), body.end(), "Variable 'level' Retrieved with value 1.750000"), 1);
    // Two builds of the field mean that the second value made the first result stale. Had the
    // result been kept, the second output would have written 0.25 again.
    EXPECT_EQ(std::count(body.begin(), body.end(), " Built device Field"), 2);
    EXPECT_EQ(log->Count("Automation Build Starting"), 2);

    // Between scripts there are no variables: the default again.
    EXPECT_FLOAT_EQ(s->CurrentValue(), 0.125f);
    EXPECT_FALSE(auto_().RunScriptFile(Script("<build/><output/>")));
    // No variable is set in this script, so the third result must be the default and not the 1.75
    // of the last build.
    EXPECT_EQ(o->Values().back(), 0.125f);
}

TEST_F(AutomationTest, AVariableAParameterWouldClampEndsTheScriptBeforeTheBuild) {
    // An input takes the scalar's value as it is; a parameter clamps it into the range it maps
    // (0 to 1 for an integer, its own range for a raw float): seeds 2 and 3 would build the
    // same world as 1, so the script ends at the build, with the line that set the value.
    auto* s = Add<AutomationScalar>();
    s->variableName = "v";
    ValueField* f = Add<ValueField>("Field");
    f->AddParameter(Parameter::Integer("Seed", 0, 0, 7));
    // Without the flag the scalar's 0 to 1 is mapped onto the parameter's range, as for Mapped
    // below. With it the value is taken as a number in 0 to 10, so 7 is within the range and 12 is
    // not.
    Parameter raw = Parameter::Float("Raw", 0.0f, 0.0f, 10.0f);
    raw.flags |= PF_RAW_OVERRIDE;
    f->AddParameter(raw);
    f->AddParameter(Parameter::Float("Mapped", 0.0f, 0.0f, 10.0f));
    ValueOutput* o = Add<ValueOutput>("Out");
    ASSERT_TRUE(Link(f, o));
    struct Case {
        // Index into the field's parameter ports, in the order the parameters were added: 0 is
        // Seed, 1 is Raw and 2 is Mapped.
        int parameter;
        const char* value;
        const char* refusal;   // null: the build runs
    } cases[] = {
        {0, "1", nullptr},
        {0, "0.5", nullptr},
        {0, "2", "line 3: the value (2) of variable v lies outside 0 to 1, the range in which the automation scalar "
                 "Automation Scalar drives the parameter Seed of Field"},
        {0, "-1e-3", "line 3: the value (-1e-3) of variable v lies outside 0 to 1, the range in which the automation "
                     "scalar Automation Scalar drives the parameter Seed of Field"},
        {1, "7", nullptr},
        {1, "12", "line 3: the value (12) of variable v lies outside 0 to 10, the range in which the automation scalar "
                  "Automation Scalar drives the parameter Raw of Field"},
        {2, "7", nullptr},   // mapped onto the range, not clamped
    };
    for (const Case& c : cases) {
        // Takes away the link of the case before, so that the scalar drives one parameter at a
        // time and the refusal can name only that one.
        world().DisconnectPort(s, 0, PK_OUTPUT);
        ASSERT_TRUE(world().Connect(s->outputs[0], f->parameterPorts[size_t(c.parameter)], false));
        lines.clear();
        EXPECT_FALSE(auto_().RunScriptFile(
            Script(std::string("<variables>\n<var name='v' value='") + c.value + "'/></variables>\n<build/>\n")));
        const V body = Body();
        if (!c.refusal) {
            EXPECT_FALSE(auto_().HadErrors()) << c.value << ::testing::PrintToString(body);
            continue;
        }
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body.back(), c.refusal);
        // No line that begins with "Beginning" means the build was refused before it started, not
        // broken off.
        EXPECT_EQ(std::count_if(body.begin(), body.end(), [](const std::string& l) { return l.rfind("Beginning", 0) == 0; }),
                  0);
    }
}

TEST_F(AutomationTest, ScriptChangesMarkResultsStale) {
    auto* s = Add<AutomationScalar>();
    s->variableName = "v";
    ValueField* f = Add<ValueField>("Field");
    ValueOutput* o = Add<ValueOutput>("Out");
    // Linked to nothing, so it shows how far a change reaches: it must stay built when only the
    // scalar's branch is made stale.
    Plain* lone = Add<Plain>("Lone", 0, 1);
    ASSERT_TRUE(world().Connect(s->outputs[0], f->inputs[0], false));
    ASSERT_TRUE(Link(f, o));
    BuildAndWait();
    // Ends the engine's work before the state of the results is looked at and changed.
    engine().Stop();
    ASSERT_TRUE(world().IsBuilt(o, 0));
    ASSERT_TRUE(world().IsBuilt(lone, 0));

    auto_().SetVariable("other", 1.0f);   // no scalar reads it
    EXPECT_TRUE(world().IsBuilt(o, 0));
    // The scalar itself reads v, and the output is two links further on, so this checks that the
    // change is passed down the whole chain.
    auto_().SetVariable("v", 1.0f);
    EXPECT_FALSE(world().IsBuilt(o, 0));
    EXPECT_TRUE(world().IsBuilt(lone, 0));

    BuildAndWait();
    engine().Stop();
    auto_().SetVariable("v", 1.0f);   // same value: nothing to redo
    EXPECT_TRUE(world().IsBuilt(o, 0));
    auto_().RunScriptFile(Script("<modify><disable device='Field'/></modify>"));
    // Disabling the field makes the output fed by it stale, while the unlinked device keeps its
    // result.
    EXPECT_FALSE(world().IsBuilt(o, 0));
    EXPECT_TRUE(world().IsBuilt(lone, 0));
    auto_().RunScriptFile(Script("<modify><extent index='0'><resolution>16</resolution></extent></modify>"));
    // The resolution of the extent concerns every device built in it, so this time the unlinked
    // one has to be built again too.
    EXPECT_FALSE(world().IsBuilt(lone, 0));
}

TEST_F(AutomationTest, SaveMemoryOfTheWorldIsKeptThroughABuildAndASave) {
    // A scalar that sees the world's save-memory setting while it builds.
    struct Observing : AutomationScalar {
        // Atomic because Activate runs on a build worker while the test thread reads it later. The
        // start value of -1 stands for a device that was never activated.
        std::atomic<int> seen{-1};
        bool Activate(BuildContext& c) override {
            seen = GetWorld()->fields.saveMemory;
            return AutomationScalar::Activate(c);
        }
    };
    host.deviceImpl.RegisterType(AutomationScalar().identity);
    auto* s = Add<Observing>();
    EXPECT_FALSE(auto_().RunScriptFile(Script("<build/><save file='w.trd'/>")));
    EXPECT_EQ(s->seen, 1);   // on during the build
    // The setting is put back after the build and before the save, which is why the file checked
    // below holds 0 as well.
    EXPECT_EQ(world().fields.saveMemory, 0);
    DeviceWorld back;
    // Set to 1 so that the 0 found after loading must have come from the file and not from the new
    // world's own start value.
    back.fields.saveMemory = 1;
    std::ifstream in(folder / "w.trd", std::ios::binary);
    BinaryReader reader(in);
    ASSERT_TRUE(back.ClearAndLoad(reader)) << back.GetRecordError();
    EXPECT_EQ(back.fields.saveMemory, 0);
}

TEST_F(AutomationTest, TiledScriptBuildReportsTilesAndMerges) {
    Plain* g = TiledGeneratorAndOutput();
    ASSERT_TRUE(g);
    std::string name = "Whole";
    world().fields.extents[0].SetName(name.c_str());
    EXPECT_FALSE(auto_().RunScriptFile(Script("<build mode='tiled'/>")));
    V body = Body();
    ASSERT_FALSE(body.empty());
    // The letters of 'tiled' match exactly here, so this is the tiled build, and the line gives
    // the number and the name of the extent.
    EXPECT_EQ(body.front(), "Beginning tiled build of extent 0 : Whole");
    // Looks at two opposite corners of the 2 x 2 grid. Each tile is built once and merged once;
    // the lines are counted because their order is not fixed.
    for (const char* line : {" Built tile (0, 0)", " Built tile (1, 1)", " Merged tile (0, 0)", " Merged tile (1, 1)"})
        EXPECT_EQ(std::count(body.begin(), body.end(), line), 1) << line;
    EXPECT_EQ(body.back().rfind("Build completed in ", 0), 0u);
    EXPECT_FALSE(auto_().HadErrors()) << engine().GetFailureText();
    EXPECT_EQ(world().fields.saveMemory, 0);
    EXPECT_TRUE(g->endingTiled);
    // Without views no preview is made: the build holds nothing per device of the world.
    EXPECT_EQ(set(1).FindDevice(g), nullptr);
}

TEST_F(AutomationTest, FailedBuildIsReported) {
    // Throws from within the build. The engine has to bring the exception back to the script as a
    // reported failure and not let it escape from a worker.
    Plain* g = Add<Plain>("Gen", 0, 1, [](TestDevice<PlainBase>&, BuildContext&) -> bool {
        throw FileAccessException("/nowhere");
    });
    (void)g;
    // A failed build does not count as a stop request, so the result is false and the error shows
    // in HadErrors.
    EXPECT_FALSE(auto_().RunScriptFile(Script("<build/>")));
    V body = Body();
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body[body.size() - 2].rfind("Build FAILED: ", 0), 0u);
    EXPECT_EQ(body.back().rfind("Build failed after 0m ", 0), 0u) << body.back();   // never "completed"
    EXPECT_TRUE(auto_().HadErrors());
}

// ---- the automation scalar -------------------------------------------------------------------

TEST_F(AutomationTest, ScalarAnswersRecordAndCopy) {
    AutomationScalar s;
    EXPECT_STREQ(s.GetTag(), "SAGN");
    EXPECT_STREQ(s.GetTypeName(), "Automation Scalar");
    EXPECT_STREQ(s.GetDescription(), "Outputs a single value between 0 and 1");
    EXPECT_EQ(s.GetColor(), 0xDDEFDD);
    EXPECT_EQ(s.GetCategory(), 17);
    EXPECT_EQ(s.InputCount(), 0);
    ASSERT_EQ(s.OutputCount(), 1);
    EXPECT_FALSE(s.IsPreviewable());
    EXPECT_FALSE(s.RunCommand(0));
    EXPECT_FALSE(s.RandomizeSeed(3));
    EXPECT_STREQ(s.GetOutputName(0), "Scalar Output");
    // The free create function must give the same type of device; it is released through
    // DeleteSelf, as it belongs to no world.
    Device* made = CreateAutomationScalar();
    EXPECT_STREQ(made->GetTag(), "SAGN");
    made->DeleteSelf();

    // The length of the name is stored in one byte. 0 and 255 are the ends of that range, and 300
    // must be cut to 255 characters rather than wrapped to 44.
    for (size_t length : {size_t(0), size_t(5), size_t(255), size_t(300)}) {
        AutomationScalar a;
        a.variableName = std::string(length, 'n');
        a.defaultValue = 0.75f;
        a.SetName("Knob");
        std::stringstream bytes;
        BinaryWriter w(bytes);
        ASSERT_TRUE(a.Save(w));
        const std::string raw = bytes.str();
        // A record begins with the four letters of the tag and a byte of 1, so the length of the
        // name is at index 5.
        EXPECT_EQ(raw.substr(0, 5), std::string("SAGN\x01", 5));
        EXPECT_EQ(static_cast<uint8_t>(raw[5]), std::min<size_t>(length, 255));
        AutomationScalar b;
        BinaryReader r(bytes);
        ASSERT_TRUE(b.Load(r)) << length;
        EXPECT_EQ(b.variableName, std::string(std::min<size_t>(length, 255), 'n'));
        EXPECT_EQ(b.defaultValue, 0.75f);
        EXPECT_STREQ(b.GetName(), "Knob");
    }
    // The length 10 is given because the text holds zero bytes, at the first of which a plain
    // literal would end. The fourth letter of the tag is wrong, which must be enough to refuse it.
    std::stringstream wrong(std::string("SAGX\x01\x00\x00\x00\x00\x00", 10));
    BinaryReader r(wrong);
    AutomationScalar c;
    EXPECT_FALSE(c.Load(r));
    // The length byte promises 9 characters and only 2 follow, so the 8 bytes end inside the name
    // and Load must answer false.
    std::stringstream cut(std::string("SAGN\x01\x09na", 8));   // name runs past the end
    BinaryReader rc(cut);
    EXPECT_FALSE(c.Load(rc));

    AutomationScalar src, dst;
    src.variableName = "x";
    src.defaultValue = 0.5f;
    dst.CopyFrom(&src);
    EXPECT_EQ(dst.variableName, "x");
    EXPECT_EQ(dst.defaultValue, 0.5f);
}

TEST_F(AutomationTest, ScalarOutputsTheVariableOrItsDefault) {
    auto* s = Add<AutomationScalar>();
    s->defaultValue = 0.25f;
    ValueField* f = Add<ValueField>("Field");
    ASSERT_TRUE(world().Connect(s->outputs[0], f->inputs[0], false));
    // Builds the world and reads the value back from the first cell of the field. The -1 for a
    // field without a result differs from every value expected below.
    auto value = [&] {
        BuildAndWait();
        engine().Stop();
        HFieldRef h = CastToHField(f->GetOutputPacket(0, 0));
        return h ? h->cells[0] : -1.0f;
    };
    EXPECT_EQ(value(), 0.25f);   // empty name
    s->variableName = "v";
    // Writing to the member directly tells nobody, so Changed has to be called for the next build
    // to make the scalar again.
    s->Changed();
    EXPECT_EQ(value(), 0.25f);   // not set
    auto_().SetVerbose(false);
    auto_().SetVariable("v", -3.0f);
    // No Changed call is needed after SetVariable, which makes the scalars that read the name
    // stale by itself. The value also passes below 0 unclamped.
    EXPECT_EQ(value(), -3.0f);
    auto_().ClearVariables();
    // Clearing the variables must make the scalar stale too; otherwise the build would keep its
    // -3.
    EXPECT_EQ(value(), 0.25f);

    // Edits go through the dialog hook; without one nothing changes.
    EXPECT_FALSE(s->EditParameters());
    AutomationScalar::editHook = [](std::string& name, float& v) {
        name = "w";
        v = 31.0f / 63.0f;
        return true;
    };
    EXPECT_TRUE(s->EditParameters());
    // The hook is static and so shared by every scalar in the program; left in place it would
    // answer for later tests.
    AutomationScalar::editHook = nullptr;
    EXPECT_EQ(s->variableName, "w");
    // The new name has no variable, so the edited default of 31/63 is used. The test does not call
    // Changed here, so a successful edit must have done what is needed for a rebuild.
    EXPECT_EQ(value(), 31.0f / 63.0f);
}

// A build ends the script's wait as soon as the engine finishes, not at the next poll.
TEST_F(AutomationTest, BuildWaitEndsWhenTheEngineFinishes) {
    Plain* g = TiledGeneratorAndOutput();
    ASSERT_TRUE(g);
    // Far longer than both builds take. If either build were noticed only at the next poll, the
    // run would last at least these 30 seconds and fail the comparison below.
    auto_().pollInterval = std::chrono::seconds(30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(auto_().RunScriptFile(Script("<build/><build mode='tiled'/>")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, auto_().pollInterval);
    EXPECT_FALSE(auto_().HadErrors()) << engine().GetFailureText();
    V body = Body();
    // Both the regular and the tiled build must report that they completed, so a quick end caused
    // by a failure does not pass for a short wait.
    EXPECT_EQ(std::count_if(body.begin(), body.end(),
                            [](const std::string& l) { return l.rfind("Build completed in ", 0) == 0; }),
              2);
}
