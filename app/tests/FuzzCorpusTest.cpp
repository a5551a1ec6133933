// Writes the seed corpora of fuzz/app_files.cpp and fuzz/script_files.cpp from the files the
// program makes (its example worlds, template, preferences, favourites, colour table and demo
// script, all written by TxMakeContent) and from files the document and its helpers write here:
//   txapp_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteAppFilesCorpus*'
// An app_files seed is the reader's selector byte and the file.
#include "app/tests/AppTestSupport.h"

#include <sstream>

#include "app/prefs/Preferences.h"
#include "core/image/Bitmap.h"
#include "core/world/BuildSession.h"
#include "core/world/DeviceWorld.h"

using namespace Tellurix;

namespace {

namespace fs = std::filesystem;

enum AppFilesSelector : char { WorldFileSeed, SessionSeed, WorldIniSeed, FavoritesSeed, ColorTableSeed };

std::string AppSeedFile(const std::string& path) {
    std::vector<char> b = apptest::ReadBytes(path);
    EXPECT_FALSE(b.empty()) << path;
    return std::string(b.begin(), b.end());
}

void WriteAppSeeds(const std::string& target, const std::vector<std::pair<std::string, std::string>>& seeds) {
    const fs::path folder = fs::path(TX_SOURCE_DIR) / "fuzz" / "corpus" / target;
    fs::create_directories(folder);
    for (const auto& [name, bytes] : seeds) apptest::WriteBytes((folder / name).string(), {bytes.begin(), bytes.end()});
}

class AppFilesCorpus : public apptest::DocFixture {};

TEST_F(AppFilesCorpus, DISABLED_WriteAppFilesCorpus) {
    const std::string bin = apptest::BinFolder();
    std::vector<std::pair<std::string, std::string>> seeds;
    auto add = [&](const std::string& name, char selector, const std::string& bytes) {
        seeds.emplace_back(name, std::string(1, selector) + bytes);
    };

    // World files: the examples, the template, and the template as the document writes it,
    // whole and cut inside its view block.
    for (const char* w : {"Perlin Hills", "Island", "Macro Ridges", "Eroded Valley", "Terraced Mesa", "Tiled Dunes",
                          "Layout Shapes"}) {
        std::string name = std::string("world_") + w;
        std::replace(name.begin(), name.end(), ' ', '_');
        add(name, WorldFileSeed, AppSeedFile(bin + "Examples/" + w + ".trd"));
    }
    add("world_template", WorldFileSeed, AppSeedFile(bin + "startup.trd"));
    doc->NewProject();
    std::ostringstream written(std::ios::binary);
    ASSERT_TRUE(doc->WriteWorldFile(written, scratch.path + "t.trd"));
    const std::string world = written.str();
    add("world_written", WorldFileSeed, world);
    add("world_cut_view_block", WorldFileSeed, world.substr(0, world.size() - 6));

    // One device of every type the program knows, so that each type's record is in a seed.
    doc->NewProject();
    int placed = 0;
    for (const LoadedDeviceType& t : catalogue.LoadedTypes()) {
        Device* d = t.entry.create ? t.entry.create() : nullptr;
        if (!d) continue;
        ASSERT_TRUE(doc->AddDevice(&doc->WorldForTest(), d, {40 * (placed % 8), 40 * (placed / 8)})) << t.entry.tag;
        ++placed;
    }
    EXPECT_GT(placed, 50);
    std::ostringstream every(std::ios::binary);
    ASSERT_TRUE(doc->WriteWorldFile(every, scratch.path + "every.trd"));
    add("world_every_type", WorldFileSeed, every.str());
    std::istringstream back(every.str(), std::ios::binary);
    ASSERT_TRUE(doc->ReadWorldFile(back, scratch.path + "every.trd"));   // throws when a record does not read back
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), placed);

    // The session of an example world (the one the fuzz target loads), unbuilt and built
    // small.
    const std::string session = scratch.path + "t.trd.session";
    std::string why;
    ASSERT_TRUE(doc->OpenDocument(bin + "Examples/Perlin Hills.trd"));
    ASSERT_TRUE(SaveSessionFile(doc->WorldForTest(), session, nullptr, &why)) << why;
    add("session_unbuilt", SessionSeed, AppSeedFile(session));
    DeviceWorld& hills = doc->WorldForTest();
    hills.fields.extents[static_cast<size_t>(hills.fields.activeExtent)].resolution = 9;
    doc->BuildWorld(nullptr, false);
    ASSERT_TRUE(SaveSessionFile(hills, session, nullptr, &why)) << why;
    add("session_built", SessionSeed, AppSeedFile(session));

    // Preferences: the program's own, and one with every folder and list set.
    add("worldini_program", WorldIniSeed, AppSeedFile(bin + "world.ini"));
    Preferences prefs;
    prefs.partbarFavorites = {"PERL", "COG2"};
    prefs.macroPath = "/tmp/macros/";
    prefs.userKey = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    add("worldini_set", WorldIniSeed, prefs.Text());
    std::string crlf;
    for (char c : prefs.Text()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    add("worldini_crlf", WorldIniSeed, crlf);

    // Favourites: the program's, and names outside the folder or missing.
    add("favorites_program", FavoritesSeed, AppSeedFile(bin + "macros/favorites.ini"));
    const std::string favourites = scratch.path + "favorites.ini";
    ASSERT_TRUE(WriteFavorites(favourites, {"Smooth and Spread.dev", "../outside.dev", "missing.dev", "sub/x.dev"}));
    add("favorites_mixed", FavoritesSeed, AppSeedFile(favourites));

    // Colour tables: the program's, and a small one.
    add("colors_program", ColorTableSeed, AppSeedFile(bin + "resources/colors.tga"));
    Bitmap small;
    small.Create(3, 2);
    for (int i = 0; i < 24; ++i) small.data[i] = static_cast<uint8_t>(i * 10);
    ASSERT_TRUE(small.SaveTGA(scratch.path + "small.tga"));
    add("colors_small", ColorTableSeed, AppSeedFile(scratch.path + "small.tga"));
    WriteAppSeeds("app_files", seeds);

    // Scripts: the demo, and one with every command over an example world (the fuzz target
    // runs them beside copies of the examples).
    ASSERT_TRUE(doc->OpenDocument(bin + "Examples/Perlin Hills.trd"));
    ASSERT_FALSE(doc->WorldForTest().Devices().empty());
    const std::string device = doc->WorldForTest().Devices().front()->GetName();
    const std::string all =
        "<?xml version=\"1.0\"?>\n<automation version=\"TXP2\">\n"
        "<verbose value='1'/>\n<echo text='seed'/>\n"
        "<section name='one'>\n  <load file='Perlin Hills.trd'/>\n"
        "  <variables><var name='a' value='0.5'/><var name='b'/></variables>\n"
        "  <modify>\n    <disable device='" + device + "'/>\n    <enable device='" + device + "'/>\n"
        "    <world use_extents='1' res='32'><extent num='1' res='64'><region units='km'>1 1 2 2</region></extent></world>\n"
        "    <extent index='0'><location>8 8 16 24</location><resolution>128</resolution><name>Main</name></extent>\n"
        "    <tile res='64' number='3'><tileset default='0'><loc enabled='1'>1,2</loc><area>0,0 1,1</area></tileset></tile>\n"
        "  </modify>\n  <save file='saved.trd'/>\n  <output/>\n</section>\n"
        "<section name='off' enable='no'><build/></section>\n<build mode='tiled'/>\n</automation>\n";
    WriteAppSeeds("script_files", {{"demo", AppSeedFile(bin + "Examples/demo.trs")},
                                   {"every_command", all},
                                   {"unknown_tag", "<automation version='TXP2.0A'><frobnicate/></automation>"},
                                   {"wrong_version", "<automation version='TXP1'><echo text='x'/></automation>"}});
}

} // namespace
