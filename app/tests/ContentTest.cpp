// The content the build makes for start-up: colour tables with their names, the first-start
// preferences, the template and the example worlds (every device present and loadable), and
// the demo script naming each example.
#include "app/tests/AppTestSupport.h"

#include <set>

#include "app/prefs/Preferences.h"
#include "core/image/Bitmap.h"

using namespace Tellurix;
namespace fs = std::filesystem;

namespace {

// Built from the byte range, not a C string, so a zero byte in the file would not cut the text
// short.
std::string Text(const std::string& path) {
    std::vector<char> b = apptest::ReadBytes(path);
    return std::string(b.begin(), b.end());
}

class ContentTest : public apptest::AppFixture {};

} // namespace

TEST_F(ContentTest, ColorTablesHaveOneNamePerRow) {
    Bitmap table;
    std::string why;
    ASSERT_TRUE(table.LoadTGA(apptest::BinFolder() + "resources/colors.tga", &why)) << why;
    EXPECT_EQ(table.format, Bitmap::Format32);
    EXPECT_EQ(table.width, 256);
    std::istringstream names(Text(apptest::BinFolder() + "resources/colors.txt"));
    std::set<std::string> seen;
    std::string line;
    int rows = 0;
    // A final newline yields no extra line here, so the name file may end in one, but an empty
    // line anywhere before that fails the test.
    while (std::getline(names, line)) {
        EXPECT_FALSE(line.empty());
        // `second` is false when the name is already in the set, which catches duplicates.
        EXPECT_TRUE(seen.insert(line).second) << line;
        ++rows;
    }
    EXPECT_EQ(rows, table.height);
    // Row 0 is the grey ramp from black to white.
    const uint8_t* p = table.Pixels();
    EXPECT_EQ(p[0], 0);
    // At four bytes a pixel this is byte 1021, the second channel of the last of the row's 256
    // pixels.
    EXPECT_EQ(p[255 * 4 + 1], 255);
}

TEST_F(ContentTest, FirstStartPreferencesReadAndLeaveThreadsToTheMachine) {
    const std::string text = Text(apptest::BinFolder() + "world.ini");
    // With neither thread key in the file, Read has to take the count from the environment. The 3
    // set below keeps the result independent of the machine running the test.
    EXPECT_EQ(text.find("System_thread_max"), std::string::npos);
    EXPECT_EQ(text.find("Build_thread_max"), std::string::npos);
    Preferences prefs;
    PreferenceEnvironment env;
    env.processorCount = 3;
    ASSERT_TRUE(prefs.Read(apptest::BinFolder() + "world.ini", env)) << prefs.error;
    EXPECT_EQ(prefs.systemThreadMax, 3);
    EXPECT_EQ(prefs.tellurixVersion, Preferences::kVersionCode);
    EXPECT_FALSE(prefs.firstRun);
}

TEST_F(ContentTest, TemplateAndExamplesLoadCompletelyAndTheDemoBuildsEach) {
    std::vector<std::string> worlds{apptest::BinFolder() + "startup.trd"};
    // The iterator does not go into subfolders, so worlds under Examples/output are not picked up.
    for (const auto& e : fs::directory_iterator(apptest::BinFolder() + "Examples"))
        if (e.path().extension() == ".trd") worlds.push_back(e.path().string());
    // The template and at least three examples.
    ASSERT_GE(worlds.size(), 4u);
    const std::string demo = Text(apptest::BinFolder() + "Examples/demo.trs");
    EXPECT_NE(demo.find("<automation version=\"TXP2\">"), std::string::npos);
    for (const std::string& path : worlds) {
        SCOPED_TRACE(path);
        CTellurixDoc doc;
        // Messages are cleared for each world, so a box from one is not blamed on the next.
        ui.boxTexts.clear();
        ASSERT_TRUE(doc.OpenDocument(path));
        EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();
        EXPECT_EQ(doc.DocumentPath(), path);
        EXPECT_GE(doc.WorldForTest().DeviceCount(), 2);
        EXPECT_FALSE(doc.WorldForTest().GetOutputDevices().empty());
        // The template lies outside Examples, so the demo script need not load it.
        if (path.find("/Examples/") != std::string::npos) {
            EXPECT_NE(demo.find("<load file=\"" + fs::path(path).filename().string() + "\"/>"), std::string::npos);
        }
    }
    EXPECT_TRUE(fs::is_directory(apptest::BinFolder() + "Examples/output"));
    EXPECT_TRUE(fs::is_directory(apptest::BinFolder() + "macros"));
    EXPECT_TRUE(fs::is_directory(apptest::BinFolder() + "presets"));
}
