// "world.ini" and "favorites.ini": keys, defaults, round trips and what reading sets going.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/prefs/Preferences.h"
#include "core/HostGlobalAccess.h"
#include "core/TXThreadPool.h"
#include "core/platform/ClassicRandom.h"

using namespace Tellurix;
namespace fs = std::filesystem;

namespace {

// Follows preferences between memory, the text of "world.ini" and the running host. Text() renders
// a set, Write stores it and Read parses a stream or a path; several tests compare Text() on both
// sides, since one string covers the whole set. ReadText feeds literal lines to the parser, while
// the PreferencesFiles fixture gives file tests a folder of their own. ApplyPreferences pushes a
// set into a host and optional targets, and also writes the worker count and the folders in use
// back into the set, so the text to be saved can change with it.
const PreferenceEnvironment kSixCores{6, false};

// The file a fresh set of preferences writes on a six-processor machine.
const char* const kDefaultFile =
    ";Notice: This file is machine read/written. Modify at your own peril\n"
    "; Lines that start with a ; are comments\n"
    "Preview_Size=128\nPreview_Type=0\nPreview_Mode=0\nPreview_Asynch=0\nPostBuild_Action=0\nFirst Run=0\n"
    "Smooth_Colortable=0\nUse_wireframe=1\nSun_angle=0.514496,-0.514496,0.685994\nExplorer_seamfix=1\n"
    "Explorer_bake=0\nShow_report_after=1\nAllow Device Threading=1\nAuto_close=1\nAuto_close_time=1000\n"
    "3d_size_limit=512\nUse_detailtex=1\n3D_leftbar=1\nRoute_wires=1\nPort_tooltips=1\nParam_tooltips=1\n"
    "Two_phase_preview=0\nSnap_to_grid=1\nHide_devnames=0\nShow_ParamPorts=0\nShow_StartInfo=1\n"
    "Build_LowPriority=0\nWarn_explorerdevices=1\nInvert_mouse_x=0\nInvert_mouse_y=0\nLeftview_preference=0\n"
    "Mousewheel zoom=1\nUse VBO=0\nDuplicate sharelist=0\nMultiple Monitors Enabled=0\nLayout Video Cache=96\n"
    "Layout System Cache=256\nLayout Detail Max=262144\nLayout Detail Mode=0\nLayout Show Grid=1,1\n"
    "Layout Snap Grid=1,1\nLayout Ortho=0,0\nLayout Output=1,0\nLayout Show Extents=1,1\nPartbar Filter=1\n"
    "Partbar Favorites=\nUser_key=00000000-0000-0000-0000-000000000000\nUpgrade_timestamp=0\nUpgrade_ignore=0\n"
    "Upgrade_check=1\nUpgrade_channel=0\nMemory_Percentage=70\nMemory_Paging=0\nSystem_thread_max=6\n"
    "Build_thread_max=6\nMacro Path=\nPreset Path=\nTemp Path=\nDocument Path=\nTellurix Version=2049\nEND\n";

// A set in which every key differs from its default.
Preferences EveryKeyChanged() {
    // Asynchronous previews are supported here, which makes their default on; only so does the
    // false below count as a change.
    Preferences p(PreferenceEnvironment{6, true});
    p.previewSize = 256; p.previewType = 2; p.previewMode = 3; p.previewAsynch = false; p.postBuildAction = 2;
    p.firstRun = true; p.smoothColortable = true; p.useWireframe = false;
    // Quarters and halves are exact in binary and in six decimals, so the round trip loses
    // nothing.
    p.sunAngle[0] = 0.25f; p.sunAngle[1] = -0.5f; p.sunAngle[2] = 0.75f;
    p.explorerSeamfix = false; p.explorerBake = true; p.showReportAfter = false; p.allowDeviceThreading = false;
    p.autoClose = false; p.autoCloseTime = 2500; p.sizeLimit3d = 1024; p.useDetailtex = false; p.leftbar3d = false;
    p.routeWires = false; p.portTooltips = false; p.paramTooltips = false; p.twoPhasePreview = true;
    p.snapToGrid = false; p.hideDevnames = true; p.showParamPorts = true; p.showStartInfo = false;
    p.buildLowPriority = true; p.warnExplorerDevices = false; p.invertMouseX = true; p.invertMouseY = true;
    p.leftviewPreference = 2; p.mousewheelZoom = false; p.useVBO = true; p.duplicateSharelist = true;
    // Held in bytes but written in megabytes: 128 << 20 is 134217728 and appears as 128. Only
    // whole megabytes can come back unchanged.
    p.multipleMonitors = 2; p.layoutVideoCacheBytes = 128ull << 20; p.layoutSystemCacheBytes = 512ull << 20;
    p.layoutDetailMax = 65536; p.layoutDetailMode = 1; p.layoutShowGrid[0] = 0; p.layoutShowGrid[1] = 2;
    // A pair differs from its default as soon as one half does: the snap grid becomes 0,1 where
    // the default is 1,1.
    p.layoutSnapGrid[0] = false; p.layoutOrtho[1] = true; p.layoutOutput[0] = false; p.layoutOutput[1] = true;
    p.layoutShowExtents[0] = 0; p.layoutShowExtents[1] = 0; p.partbarFilter = 0;
    p.partbarFavorites = {"SWCH", "GRAD"}; p.userKey = "0f8b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d";
    // 5000000000 is beyond 32 bits, so a narrower type anywhere on the way would show.
    p.upgradeTimestamp = 5000000000ull; p.upgradeIgnore = 2051; p.upgradeCheck = false; p.upgradeChannel = 1;
    p.memoryPercentage = 55; p.memoryPaging = true; p.systemThreadMax = 3; p.buildThreadMax = 2;
    // The folders already end in a slash, so reading adds nothing to them, and the blank in the
    // temp path shows that values are not cut at blanks.
    p.macroPath = "/data/macros/"; p.presetPath = "/data/presets/"; p.tempPath = "/tmp/tx temp/";
    p.documentPath = "/home/u/Tellurix Documents/"; p.tellurixVersion = 2036;
    return p;
}

// Takes the starting set by value, so a caller can reuse it for several reads. The read itself
// must succeed whatever the text holds: a refused line goes into the refused list and does not
// make Read return false.
Preferences ReadText(const std::string& text, const PreferenceEnvironment& env = kSixCores,
                     Preferences start = Preferences(kSixCores)) {
    std::istringstream in(text);
    EXPECT_TRUE(start.Read(in, env));
    return start;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string.
std::string PreferencesFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test an empty folder and removes it afterwards, also when an ASSERT ends the test
// early.
class PreferencesFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs apart. Clearing the folder first
        // removes what a broken-off run with the same id may have left.
        dir = fs::temp_directory_path() / ("txprefs_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

// Records calls as texts, but counts secondary windows apart, so one expected list fits any number
// of windows.
struct RecordingTargets : PreferenceTargets {
    void SetBuildThreadLimit(int limit) override { calls.push_back("build " + std::to_string(limit)); }
    void SetDeviceThreading(bool on) override { calls.push_back(std::string("threading ") + (on ? "1" : "0")); }
    void SetExplorerThreadCount(int n) override { calls.push_back("explorer " + std::to_string(n)); }
    void OpenSecondaryViewWindow() override { ++windows; }
    void SendViewHint(int hint) override { calls.push_back("hint " + std::to_string(hint)); }
    void RefreshPreviews() override { calls.push_back("refresh"); }
    std::vector<std::string> calls;
    int windows = 0;
};

} // namespace

TEST(PreferencesKeys, DefaultsWriteEverySixtyKeysInOrder) {
    Preferences p(kSixCores);
    // Compares the whole file, so adding, renaming, moving or re-defaulting a key fails here until
    // kDefaultFile is changed with it.
    EXPECT_EQ(p.Text(), kDefaultFile);
    // Two comment lines, 60 keys, END.
    std::istringstream lines(p.Text());
    int count = 0;
    // The text ends in a line break, and getline yields no extra empty line for it: 2 + 60 + 1 =
    // 63.
    for (std::string l; std::getline(lines, l);) ++count;
    EXPECT_EQ(count, 2 + Preferences::kKeyCount + 1);
    // The environment's second value decides the default: on here, while the six-core text above
    // has Preview_Asynch=0.
    EXPECT_TRUE(Preferences(PreferenceEnvironment{1, true}).previewAsynch);
    // A set made without an environment has no fixed thread count to compare with, only a lower
    // bound.
    EXPECT_GE(Preferences().systemThreadMax, 1);
}

// Works only because EveryKeyChanged differs from the defaults in every key: the reading set
// starts from defaults, so a key that Write or Read forgot would show up in the text comparison.
TEST_F(PreferencesFiles, EveryKeyRoundTripsThroughTheFile) {
    const Preferences written = EveryKeyChanged();
    ASSERT_TRUE(written.Write(Path("world.ini"))) << written.error;
    std::string text = PreferencesFileText(Path("world.ini"));
    EXPECT_EQ(text, written.Text());
    // Spot checks of the format itself, which a round trip alone cannot see: six decimals, a blank
    // after each favorite including the last, megabytes, and paths without quotes.
    for (const char* line : {"Sun_angle=0.250000,-0.500000,0.750000\n", "Partbar Favorites=SWCH GRAD \n",
                             "Layout Video Cache=128\n", "Upgrade_timestamp=5000000000\n", "Temp Path=/tmp/tx temp/\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    Preferences read(kSixCores);
    ASSERT_TRUE(read.Read(Path("world.ini"), PreferenceEnvironment{6, true})) << read.error;
    EXPECT_EQ(read.Text(), written.Text());
    EXPECT_EQ(read.layoutVideoCacheBytes, 134217728ull);
    EXPECT_EQ(read.partbarFavorites, (std::vector<std::string>{"SWCH", "GRAD"}));
    EXPECT_EQ(read.upgradeTimestamp, 5000000000ull);

    // The same file with CRLF line ends reads the same.
    std::string crlf;
    // Turns each line break into two characters and keeps the rest, so the two files differ in
    // nothing else.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    { std::ofstream(Path("crlf.ini"), std::ios::binary) << crlf; }
    Preferences fromCrlf(kSixCores);
    ASSERT_TRUE(fromCrlf.Read(Path("crlf.ini"), PreferenceEnvironment{6, true}));
    EXPECT_EQ(fromCrlf.Text(), written.Text());
}

TEST_F(PreferencesFiles, CommaDecimalLocaleKeepsPointNumbers) {
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    std::string old = std::setlocale(LC_ALL, nullptr);
    // The locale's name is spelled differently between systems. If both attempts fail, the locale
    // is unchanged and the test can be skipped without restoring it.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    Preferences p(kSixCores);
    p.sunAngle[0] = 0.5f;
    p.sunAngle[1] = -0.25f;
    p.sunAngle[2] = 1.5f;
    std::string text = p.Text();
    bool wrote = p.Write(Path("world.ini"));
    // Under this locale C number parsing expects a decimal comma, while in the file the comma
    // separates the components and the point marks decimals.
    Preferences back = ReadText("Sun_angle=0.125,-0.5,2\nMemory_Percentage=35\n");
    // Restored before the first ASSERT, since one that fails returns at once and would leave the
    // German locale to later tests.
    std::setlocale(LC_ALL, old.c_str());

    ASSERT_TRUE(wrote);
    EXPECT_NE(text.find("Sun_angle=0.500000,-0.250000,1.500000\n"), std::string::npos);
    EXPECT_EQ(PreferencesFileText(Path("world.ini")), text);
    EXPECT_FLOAT_EQ(back.sunAngle[0], 0.125f);
    EXPECT_FLOAT_EQ(back.sunAngle[1], -0.5f);
    EXPECT_FLOAT_EQ(back.sunAngle[2], 2.0f);
    EXPECT_EQ(back.memoryPercentage, 35);
}

TEST(PreferencesKeys, LineRules) {
    // Reading resets the thread counts to the processor count first.
    Preferences start(kSixCores);
    start.systemThreadMax = 2;
    start.buildThreadMax = 3;
    // Nothing counts after END, also when it ends in CRLF, so the 4 in the third text is not read.
    // Both counts become the 5 of the environment instead of keeping 2 and 3.
    for (const char* text : {"", "END\n", "END\r\nSystem_thread_max=4\n"}) {
        Preferences p = ReadText(text, PreferenceEnvironment{5, false}, start);
        EXPECT_EQ(p.systemThreadMax, 5) << text;
        EXPECT_EQ(p.buildThreadMax, 5) << text;
        EXPECT_EQ(p.previewSize, 128) << text;
    }

    Preferences p = ReadText(
        " Preview_Size=64\n"            // a blank before the key: an unknown key
        "preview_size=32\n"             // keys compare with case
        ";Preview_Type=5\n"
        "no equals sign here\n"
        "Preview_Mode=2\nPreview_Mode=7\n"      // the last one counts
        "Auto_close_time=  250 \n"      // blanks around the number
        "Use_wireframe=5\n"             // any non-zero is on
        "Layout Ortho=1,0\n"
        "Partbar Favorites=SWCH GRAD BLU\n"     // a last group shorter than a tag is dropped
        "User_key=not-a-uuid\n"
        "Multiple Monitors Enabled=9\n"
        "Macro Path=C:\\old\\macros\n"  // separators from old files, and the trailing one
        "Preset Path=\n"                // empty keeps the start-up folder
        "END\n"
        "Preview_Type=9\n");
    // Neither of the two lines meant for this key matches it, so the default stays.
    EXPECT_EQ(p.previewSize, 128);
    // One line is a comment and the other follows END, so neither 5 nor 9 arrives.
    EXPECT_EQ(p.previewType, 0);
    EXPECT_EQ(p.previewMode, 7);
    EXPECT_EQ(p.autoCloseTime, 250);
    EXPECT_TRUE(p.useWireframe);
    EXPECT_TRUE(p.layoutOrtho[0]);
    EXPECT_FALSE(p.layoutOrtho[1]);
    // Tags are groups of four characters; "BLU" has three.
    EXPECT_EQ(p.partbarFavorites, (std::vector<std::string>{"SWCH", "GRAD"}));
    // A malformed key falls back to the nil key, which HasUserKey then treats as no key at all.
    EXPECT_EQ(p.userKey, Preferences::kNilUserKey);
    EXPECT_FALSE(p.HasUserKey());
    // Reading keeps the 9; the limit of four windows is set only when the preferences are applied.
    EXPECT_EQ(p.multipleMonitors, 9);
    EXPECT_EQ(p.macroPath, "C:/old/macros/");
    EXPECT_EQ(p.presetPath, "");
    // Unknown keys, lines without an equals sign and a bad user key are passed over without an
    // entry here.
    EXPECT_TRUE(p.refused.empty());
}

TEST(PreferencesKeys, NumbersAreReadWholeOrRefusedKeepingTheKey) {
    // Each value is one line after a line that set the key to a known value; a refused value
    // keeps that value and says so with the file, the key and the value.
    struct Case {
        const char* line;
        const char* keeps;   // the key's text after the read
        bool refused;
    };
    // Exponents count as whole numbers when the result is whole, so 1e2 is 100, but hexadecimal
    // and a leading point are refused. The preview size takes the full 32-bit range: -2147483648
    // is accepted and 2147483648 is one too many. Lists need their exact number of parts, and 1e39
    // is beyond the largest float, about 3.4e38.
    const Case cases[] = {
        {"Memory_Percentage=1e2", "100", false},      {"Memory_Percentage=5e1", "50", false},
        {"Memory_Percentage=0x10", "70", true},       {"Memory_Percentage=.5", "70", true},
        {"Memory_Percentage=50abc", "70", true},      {"Memory_Percentage=50%", "70", true},
        {"Memory_Percentage=nan", "70", true},        {"Memory_Percentage=abc", "70", true},
        {"Memory_Percentage=", "70", true},           {"Memory_Percentage=0", "70", true},
        {"Memory_Percentage=101", "70", true},
        {"Memory_Percentage=1234567890123456789012345678901234567890", "70", true},
        {"Preview_Size= 64 ", "64", false},           {"Preview_Size=2147483648", "128", true},
        {"Preview_Size=-2147483648", "-2147483648", false},
        {"Upgrade_timestamp=5000000000", "5000000000", false},   {"Upgrade_timestamp=-5", "0", true},
        {"Layout Video Cache=128", "128", false},     {"Layout Video Cache=-1", "96", true},
        {"Layout Show Grid=7", "1,1", true},          {"Layout Show Grid=1,", "1,1", true},
        {"Layout Show Grid=3,4", "3,4", false},       {"Layout Show Grid=3,4,5", "1,1", true},
        {"Use_wireframe=yes", "1", true},             {"Auto_close_time=-1", "1000", true},
        {"Sun_angle=0.1,0.2,0.3", "0.100000,0.200000,0.300000", false},
        {"Sun_angle=5abc,0,1", "0.514496,-0.514496,0.685994", true},
        {"Sun_angle=0,0,0", "0.514496,-0.514496,0.685994", true},
        {"Sun_angle=", "0.514496,-0.514496,0.685994", true},
        {"Sun_angle=0.1,0.2", "0.514496,-0.514496,0.685994", true},
        {"Sun_angle=1e39,0,1", "0.514496,-0.514496,0.685994", true},
        {"Sun_angle=nan,0,1", "0.514496,-0.514496,0.685994", true},
    };
    for (const Case& c : cases) {
        const std::string line = c.line;
        const std::string key = line.substr(0, line.find('='));
        Preferences p = ReadText(line + "\n");
        const std::string text = p.Text();
        // The line break in front ties the match to the start of a line. This also works for the
        // first key, as comment lines stand before it.
        const size_t at = text.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        // Skips the line break, the key and the equals sign: for Memory_Percentage, 17 letters
        // plus 2.
        const size_t from = at + key.size() + 2;
        EXPECT_EQ(text.substr(from, text.find('\n', from) - from), c.keeps) << c.line;
        // Has to be an ASSERT, because the block below indexes the first entry.
        ASSERT_EQ(p.refused.size(), c.refused ? 1u : 0u) << c.line;
        if (c.refused) {
            const std::string& why = p.refused[0];
            const std::string value = line.substr(key.size() + 1);
            // The message names "world.ini" although the text came from a stream. The value is
            // quoted as it stood in the line, so an empty one gives "()".
            EXPECT_EQ(why.rfind("world.ini: " + key + " (" + value + ") ", 0), 0u) << why;
            EXPECT_NE(why.find("; it keeps " + std::string(c.keeps)), std::string::npos) << why;
        }
    }
    // The reason names the range a number must lie in.
    EXPECT_EQ(ReadText("Memory_Percentage=50%\n").refused.at(0),
              "world.ini: Memory_Percentage (50%) is not a whole number from 1 to 100; it keeps 70");
    // A zero vector passes as three valid numbers but gives no direction, so it has a reason of
    // its own in place of the range.
    EXPECT_EQ(ReadText("Sun_angle=0,0,0\n").refused.at(0),
              "world.ini: Sun_angle (0,0,0) is no direction: all three components are 0; it keeps "
              "0.514496,-0.514496,0.685994");
}

// Overlong input is treated by kind: a number is refused whole, because its first digits would be
// a different number, while a folder is cut and kept.
TEST(PreferencesKeys, LongLinesAndLongFolders) {
    std::string longFolder = "/" + std::string(3000, 'f');
    Preferences p = ReadText("Preview_Type=" + std::string(100000, '1') + "\n" + "Document Path=" + longFolder +
                             "\nPreview_Size=64\n");
    EXPECT_EQ(p.previewType, 0);   // a number cut at the line's limit is refused whole
    EXPECT_EQ(p.refused.size(), 1u);
    // The rest of an overlong line has to be dropped up to its line break; otherwise the remainder
    // would be parsed as lines of its own.
    EXPECT_EQ(p.previewSize, 64);   // the line after the long ones is read
    // The limit includes the closing slash, so the 3001 characters are cut one short of it to
    // leave room.
    ASSERT_EQ(p.documentPath.size(), Preferences::kMaxFolderLength);
    EXPECT_EQ(p.documentPath.back(), '/');
}

TEST(PreferencesKeys, AsynchronousPreviewOnlyWhenSupported) {
    EXPECT_FALSE(ReadText("Preview_Asynch=1\n", PreferenceEnvironment{2, false}).previewAsynch);
    EXPECT_TRUE(ReadText("Preview_Asynch=1\n", PreferenceEnvironment{2, true}).previewAsynch);
    EXPECT_FALSE(ReadText("Preview_Asynch=0\n", PreferenceEnvironment{2, true}).previewAsynch);
    // Unsupported: a set that had it on writes 0 after the read.
    Preferences on(PreferenceEnvironment{2, true});
    // The starting set has the switch on, so leaving the line out of account would not be enough:
    // reading must actively turn it off.
    Preferences p = ReadText("Preview_Asynch=1\n", PreferenceEnvironment{2, false}, on);
    EXPECT_NE(p.Text().find("Preview_Asynch=0\n"), std::string::npos);
}

TEST_F(PreferencesFiles, UnreadableFileChangesNothing) {
    Preferences p = EveryKeyChanged();
    const std::string before = p.Text();
    EXPECT_FALSE(p.Read(Path("missing.ini"), kSixCores));
    EXPECT_FALSE(p.error.empty());
    // On Linux a folder can be opened like a file and only reading from it fails, so a check of
    // the open alone would not notice.
    EXPECT_FALSE(p.Read(dir.string(), kSixCores));   // a folder is not a preferences file
    EXPECT_EQ(p.Text(), before);
    // Write does not create missing parent folders; it fails and gives a reason.
    EXPECT_FALSE(p.Write(Path("no/such/folder/world.ini")));
    EXPECT_FALSE(p.error.empty());
    // A folder in the file's place is not replaced, and no temporary file is left over.
    fs::create_directories(dir / "taken" / "world.ini" / "inner");
    // The inner folder makes the one in the file's place non-empty, so any replacement would lose
    // content and be seen by the next check.
    EXPECT_FALSE(p.Write(Path("taken/world.ini")));
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "world.ini" / "inner"));
    // Counts the entries of "taken": 1 is the folder "world.ini" itself, and a leftover temporary
    // file would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "taken"), fs::directory_iterator()), 1);
}

TEST_F(PreferencesFiles, FailedWriteKeepsTheOldFile) {
    Preferences p(kSixCores);
    ASSERT_TRUE(p.Write(Path("world.ini")));
    const std::string good = PreferencesFileText(Path("world.ini"));
    // A folder that takes no new file: the temporary file cannot be made.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    // Some users, such as root, may write in spite of the permissions. Then the failure cannot be
    // produced, so the rights are restored and the test is skipped.
    if (access(dir.c_str(), W_OK) == 0) {
        fs::permissions(dir, fs::perms::owner_all);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    // Makes the new text differ from the old file, so an overwritten file could not pass for the
    // kept one.
    p.previewSize = 1;
    EXPECT_FALSE(p.Write(Path("world.ini")));
    // Restored before the checks that follow, because TearDown needs write permission to empty the
    // folder.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(PreferencesFileText(Path("world.ini")), good);
}

TEST_F(PreferencesFiles, FavoritesListRoundTrip) {
    const std::vector<std::string> names = {"/m/Erosion.dev", "/m/Rivers and lakes.dev", "/m/x.dev"};
    ASSERT_TRUE(WriteFavorites(Path("favorites.ini"), names));
    // Plain names, one per line, without the comment lines and END of the other file; blanks
    // inside a name need no quoting.
    EXPECT_EQ(PreferencesFileText(Path("favorites.ini")), "/m/Erosion.dev\n/m/Rivers and lakes.dev\n/m/x.dev\n");
    std::vector<std::string> back;
    ASSERT_TRUE(ReadFavorites(Path("favorites.ini"), back));
    EXPECT_EQ(back, names);

    { std::ofstream(Path("crlf.ini"), std::ios::binary) << "a.dev\r\n\r\nb.dev\r\n\nc.dev"; }
    // The list still holds three names from the read above, so an exact match shows that reading
    // replaces and does not append. Blank lines are skipped with either line end, and the last
    // name needs none.
    ASSERT_TRUE(ReadFavorites(Path("crlf.ini"), back));
    EXPECT_EQ(back, (std::vector<std::string>{"a.dev", "b.dev", "c.dev"}));
    // A failed read empties the list, unlike Preferences::Read, which leaves its set as it was.
    EXPECT_FALSE(ReadFavorites(Path("none.ini"), back));
    EXPECT_TRUE(back.empty());
    EXPECT_TRUE(WriteFavorites(Path("empty.ini"), {}));
    EXPECT_EQ(PreferencesFileText(Path("empty.ini")), "");
}

TEST(PreferencesApply, ThreadCountsAndWindows) {
    struct Case { int threads; int multipleMonitors; int workers; int windows; };
    // The pool takes 1 to 32 workers, so 0 and -4 become 1 and 100 becomes 32. Secondary windows
    // stay within 0 to 4: 9 opens four, -3 none.
    const Case cases[] = {{0, 9, 1, 4}, {-4, -3, 1, 0}, {100, 2, 32, 2}, {3, 0, 3, 0}};
    for (const Case& c : cases) {
        // A new host per row, so no row inherits the pool of the one before.
        HostGlobalAccess host;
        Preferences p(kSixCores);
        p.systemThreadMax = c.threads;
        p.buildThreadMax = 100;   // the build engine's limit is passed on unclamped
        p.multipleMonitors = c.multipleMonitors;
        RecordingTargets targets;
        AppliedPreferences done = ApplyPreferences(p, host, 0, &targets);
        EXPECT_EQ(done.poolWorkers, c.workers) << c.threads;
        EXPECT_EQ(host.poolImpl.GetWorkerCount(), c.workers);
        EXPECT_EQ(p.systemThreadMax, c.workers);   // what the next write records
        EXPECT_EQ(targets.windows, c.windows);
        EXPECT_EQ(done.secondaryWindows, c.windows);
        // The explorer gets the clamped worker count, not the number from the file. The order
        // differs from the sheet's OK step, which sets device threading first; hint and refresh
        // come last, after all settings are in place.
        const std::vector<std::string> expected = {"build 100", "explorer " + std::to_string(c.workers),
                                                   "threading 1", "hint 40", "refresh"};
        EXPECT_EQ(targets.calls, expected);
        EXPECT_NE(p.Text().find("System_thread_max=" + std::to_string(c.workers) + "\n"), std::string::npos);
        host.poolImpl.Stop();
    }
}

TEST(PreferencesApply, CoreSwitchesMemoryAndFolders) {
    HostGlobalAccess host;
    // All four folders are set before the read, so the two without a key show whether applying
    // leaves them alone.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Macros, "/prog/macros/");
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, "/prog/presets/");
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, "/prog/temp/");
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Documents, "/prog/");
    Preferences p = ReadText("Show_ParamPorts=1\nMemory_Paging=1\nMemory_Percentage=50\nBuild_LowPriority=1\n"
                             "Macro Path=/home/u/docs/Macros\nTemp Path=/var/tmp/tx/\nSystem_thread_max=2\n");
    // The targets are left out: core settings are applied without them. 1048576000 bytes / 100 *
    // 50 gives a limit of 524288000.
    AppliedPreferences done = ApplyPreferences(p, host, 1000ull * 1048576ull);
    EXPECT_TRUE(host.appImpl.GetShowParamPorts());
    EXPECT_TRUE(host.packetImpl.pagingEnabled);
    EXPECT_EQ(done.memoryLimit, 1000ull * 1048576ull / 100 * 50);
    EXPECT_EQ(host.packetImpl.GetLimit(), done.memoryLimit);
    EXPECT_EQ(done.priority, TXThreadPool::kPriorityBelowNormal);
    // The file gave this folder without a closing slash; it gains one on the way to the core.
    EXPECT_STREQ(host.appImpl.GetMacrosFolder(), "/home/u/docs/Macros/");
    EXPECT_STREQ(host.appImpl.GetTempFolder(), "/var/tmp/tx/");
    EXPECT_STREQ(host.appImpl.GetPresetsFolder(), "/prog/presets/");   // no key: kept
    EXPECT_STREQ(host.appImpl.GetDocumentsFolder(), "/prog/");

    // The applied set now records every folder in use, moved or not.
    EXPECT_NE(p.Text().find("Macro Path=/home/u/docs/Macros/\nPreset Path=/prog/presets/\nTemp Path=/var/tmp/tx/\n"
                            "Document Path=/prog/\n"),
              std::string::npos);
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, "/elsewhere/presets");
    Preferences written(kSixCores);
    // Copies the host's current folders into the set, so one moved after the last apply is still
    // saved, with its closing slash added.
    CaptureFolders(written, host);
    EXPECT_EQ(written.presetPath, "/elsewhere/presets/");

    // A percentage of 0 would refuse every packet: it counts as 1.
    p.memoryPercentage = 0;
    // Counted as 1 percent: 1000 / 100 * 1 = 10. At the other end 500 is held to 100 percent,
    // which gives the full 1000.
    EXPECT_EQ(p.MemoryLimit(1000), 10u);
    p.memoryPercentage = 500;
    EXPECT_EQ(p.MemoryLimit(1000), 1000u);
    host.poolImpl.Stop();
}

// A failed read leaves the defaults of the three-processor environment in place, and applying them
// still starts the pool. Start-up can therefore apply the set whatever Read returned.
TEST_F(PreferencesFiles, UnreadableFileStillStartsThePoolWithDefaults) {
    HostGlobalAccess host;
    Preferences p(PreferenceEnvironment{3, false});
    EXPECT_FALSE(p.Read(Path("missing.ini"), PreferenceEnvironment{3, false}));
    RecordingTargets targets;
    AppliedPreferences done = ApplyPreferences(p, host, 0, &targets);
    EXPECT_EQ(done.poolWorkers, 3);
    EXPECT_EQ(host.poolImpl.GetWorkerCount(), 3);
    EXPECT_EQ(done.priority, TXThreadPool::kPriorityNormal);
    EXPECT_FALSE(host.packetImpl.pagingEnabled);
    EXPECT_FALSE(host.appImpl.GetShowParamPorts());
    EXPECT_EQ(targets.calls.back(), "refresh");
    host.poolImpl.Stop();
}

TEST(PreferencesKeys, HostileTextsReadAndRewriteStably) {
    // Lines built from real keys and awkward values: whatever a read makes of them, the file
    // it writes reads back to the same file.
    const char* const keys[] = {"Preview_Size", "Sun_angle", "Partbar Favorites", "Layout Show Grid", "User_key",
                                "Upgrade_timestamp", "Macro Path", "Layout Video Cache", "Memory_Percentage",
                                "Preview_Asynch", "END", ";", "", "Temp Path"};
    // 4294967296 is 2^32 and -2147483649 is one below the smallest 32-bit int. "SWCH\rGRAD " has a
    // carriage return inside the line, and "=" and "a=b" bring further equals signs after the
    // first.
    const char* const values[] = {"", "-", "1,", ",2", "0x1F", "1e40,1e40,-1e40", "nan,inf,1", "SWCH\rGRAD ",
                                  "99999999999999999999", "-2147483649", "\\share\\x", "=", "a=b", "ABC",
                                  "4294967296", "0.5,0.5,0.5,0.5", " 7", "\t8"};
    // A fixed seed repeats the same 300 texts, so the round number in a failure message leads back
    // to its input.
    ClassicSrand(7);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int lines = ClassicRand() % 12;
        for (int i = 0; i < lines; ++i) {
            text += keys[ClassicRand() % std::size(keys)];
            // About one line in four gets no equals sign here, so the key runs straight into the
            // value.
            if (ClassicRand() % 4) text += '=';
            text += values[ClassicRand() % std::size(values)];
            // About one line in three ends in an arbitrary byte from 0 to 255, which may be a zero
            // or a line break that splits the line.
            if (ClassicRand() % 3 == 0) text += std::string(1, static_cast<char>(ClassicRand() % 256));
            text += ClassicRand() % 2 ? "\r\n" : "\n";
        }
        Preferences first = ReadText(text);
        // The first read may drop or refuse lines, so the random text is no reference. What must
        // hold is that text written by Text() reads back to itself, or the file would change with
        // each start and save.
        Preferences second = ReadText(first.Text());
        ASSERT_EQ(second.Text(), first.Text()) << "round " << round;
        ASSERT_GE(first.systemThreadMax, 0);
    }
}
