// The preferences sheet's page values (slider mappings, texts, thread coupling, folder check)
// and its OK step, alone and through the document.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/prefs/PreferencesSheet.h"
#include "app/tests/AppTestSupport.h"
#include "app/userfolder/UserFolder.h"
#include "core/HostGlobalAccess.h"

using namespace Tellurix;

namespace {

// Drives the preferences sheet at three levels: its page state alone, ApplyPreferencesSheet with a
// host, and a document whose sheet is a callback. A test builds a PreferencesSheetState from
// Preferences and edits its values. The OK step then carries them into the preferences, the
// explorer and session settings, the host and the targets. The two recording classes append texts
// to a vector, so the order and number of calls can be compared. Tests that apply a sheet stop the
// host's thread pool before they end.
class PrefsSheetTargets : public PreferencesSheetTargets {
public:
    void SetBuildThreadLimit(int limit) override { calls.push_back("build " + std::to_string(limit)); }
    void SetDeviceThreading(bool on) override { calls.push_back(std::string("threading ") + (on ? "1" : "0")); }
    void SetExplorerThreadCount(int count) override { calls.push_back("explorer " + std::to_string(count)); }
    void SendViewHint(int hint) override { calls.push_back("hint " + std::to_string(hint)); }
    // Recorded without a digit, which keeps it apart from RefreshPreviewResults with its "refresh
    // 0" and "refresh 1". The sheet's expected calls hold only the form with a digit.
    void RefreshPreviews() override { calls.push_back("refresh"); }
    void ClearExplorerTiles() override { calls.push_back("clear tiles"); }
    void SyncExplorerWorld(bool clear) override { calls.push_back(std::string("sync ") + (clear ? "1" : "0")); }
    void RefreshPreviewResults(bool drop) override { calls.push_back(std::string("refresh ") + (drop ? "1" : "0")); }
    // Records the call before the result is decided, so a failing write takes its place in the
    // order too. On success the reason is left untouched.
    bool WritePreferenceFile(std::string& why) override {
        calls.push_back("write");
        if (!writeFails) return true;
        why = "disk full";
        return false;
    }
    // Matches whole texts: counting "refresh" would not count "refresh 0".
    int Count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    bool writeFails = false;
    std::vector<std::string> calls;
};

// Pretends to have one worker whose running state is a countdown. The event methods do nothing,
// because only the calls that clear, start, sync or rebuild matter to the tests.
class PrefsSheetExplorer : public ExplorerWorkers {
public:
    void ResetWorkEvent() override {}
    void SetQuitEvent() override {}
    void ResetQuitEvent() override {}
    int GetWorkerCount() override { return 1; }
    // Counts down per poll: with pollsLeft at 1 the first poll says running and the next says
    // stopped, so a wait for the worker ends. With 0 the worker never runs.
    bool IsWorkerRunning(int) override { return pollsLeft-- > 0; }
    void ClearTiles() override { calls.push_back("clear tiles"); }
    void StartThreads() override { calls.push_back("start"); }
    void SyncWorld(bool) override { calls.push_back("sync"); }
    void RebuildMeshes(const DisplaySettings&) override { calls.push_back("meshes"); }
    int pollsLeft = 0;
    std::vector<std::string> calls;
};

// 8589934592 bytes. The ull suffix is needed because 8 << 30 does not fit a 32-bit int.
constexpr uint64_t kPrefsSheetGigabytes8 = 8ull << 30;

} // namespace

// Each row checks a pair of functions as inverses at both ends of one slider. The linear ones can
// be read from their ends: preview size goes from 2 to 64 and from 12 to 384, which is 32 per
// step, and the caches move 16 MB per step.
TEST(PreferencesSheetModel, SlidersMapBothEndsAndBack) {
    using namespace PreferenceSliders;
    struct Case {
        const char* slider;
        int (*value)(int);
        int (*position)(int);
        int low, lowValue, high, highValue;
    } cases[] = {
        {"memory", MemoryPercentage, MemoryPosition, 1, 10, 10, 100},
        {"preview", PreviewSize, PreviewSizePosition, 2, 64, 12, 384},
        {"3d limit", PowerOfTwo, PowerOfTwoPosition, 6, 64, 12, 4096},
        {"detail", PowerOfTwo, PowerOfTwoPosition, 15, 32768, 19, 524288},
        {"video cache", CacheMegabytes, CachePosition, 4, 64, 32, 512},
        {"system cache", CacheMegabytes, CachePosition, 2, 32, 30, 480},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value(c.low), c.lowValue) << c.slider;
        EXPECT_EQ(c.value(c.high), c.highValue) << c.slider;
        EXPECT_EQ(c.position(c.lowValue), c.low) << c.slider;
        EXPECT_EQ(c.position(c.highValue), c.high) << c.slider;
    }
    EXPECT_EQ(PowerOfTwoPosition(0), 0);        // "Layout Detail Max" 0
    EXPECT_EQ(PowerOfTwoPosition(262144), 18);  // the default
    // 300000 lies between 2^18 = 262144 and 2^19 = 524288, so the position rounds down to 18 and
    // not to the nearest power.
    EXPECT_EQ(PowerOfTwoPosition(300000), 18);  // a value between powers: the one below
}

TEST(PreferencesSheetModel, TextsAndEnabling) {
    Preferences p;
    p.buildThreadMax = 3;
    p.systemThreadMax = 6;
    p.memoryPercentage = 70;
    p.previewSize = 256;
    p.layoutDetailMax = 262144;
    // Only five values are set above; the size limit of 512 and the caches of 96 and 256 MB are
    // the defaults of Preferences.
    PreferencesSheetState s(p, {}, kPrefsSheetGigabytes8);
    EXPECT_EQ(s.ThreadsText(), "3 / 6");
    // 70 percent of 8192 MB is 5734.4, and the text drops the fraction.
    EXPECT_EQ(s.MemoryText(), "5734MB (70%)");
    EXPECT_EQ(s.PreviewSizeText(), "256 pixels");
    EXPECT_EQ(s.SizeLimitText(), "512");
    // The number shown is not the stored one: 1048k fits 4 * 262144 = 1048576 cut to thousands.
    EXPECT_EQ(s.DetailText(), "1048k Tris");
    EXPECT_EQ(s.VideoCacheText(), "96 MB");
    EXPECT_EQ(s.SystemCacheText(), "256 MB");

    // All four combinations: auto-close is enabled exactly when the report is shown, and its time
    // needs both switches on.
    struct Case { bool report, close, closeEnabled, timeEnabled; } cases[] = {
        {true, true, true, true},
        {true, false, true, false},
        {false, true, false, false},
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        s.values.showReportAfter = c.report;
        s.values.autoClose = c.close;
        EXPECT_EQ(s.AutoCloseEnabled(), c.closeEnabled);
        EXPECT_EQ(s.AutoCloseTimeEnabled(), c.timeEnabled);
    }

    // The auto-close time keeps the last text read whole as an integer.
    s.SetAutoCloseTimeText("2500");
    EXPECT_EQ(s.values.autoCloseTime, 2500);
    // An empty text and "-" hold no digits, while "75ms" and "7.5" leave characters over after the
    // number. The same state runs through the loop, so a single accepted text would show as a lost
    // 2500.
    for (const char* text : {"", "abc", "-", "75ms", "7.5"}) {
        s.SetAutoCloseTimeText(text);
        EXPECT_EQ(s.values.autoCloseTime, 2500) << text;
    }
    s.SetAutoCloseTimeText(" 75 ");
    EXPECT_EQ(s.values.autoCloseTime, 75);
}

// Lowering the system count from 8 to 4 pulls the build count of 6 down with it. The old 6 is not
// remembered, so going back to 8 leaves 4.
TEST(PreferencesSheetModel, BuildThreadsFollowSystemThreadsDownOnly) {
    Preferences p;
    p.systemThreadMax = 8;
    p.buildThreadMax = 6;
    PreferencesSheetState s(p, {}, 0);
    s.SetSystemThreads(4);
    EXPECT_EQ(s.values.buildThreadMax, 4);
    s.SetSystemThreads(8);
    EXPECT_EQ(s.values.buildThreadMax, 4);   // raising again does not raise them
    s.SetBuildThreads(20);
    EXPECT_EQ(s.values.buildThreadMax, 8);   // the range ends at the system value
    EXPECT_EQ(s.ThreadsText(), "8 / 8");
}

TEST(PreferencesSheetModel, FoldersEndInSeparatorAndMustExistAbsolutely) {
    // The scratch path already ends in a slash; the plain joins below rely on that, and reading it
    // adds no second one.
    apptest::ScratchFolder dir("sheet");
    std::filesystem::create_directories(dir.path + "macros");
    EXPECT_EQ(PreferencesSheetState::ReadFolderText(dir.path + "macros"), dir.path + "macros/");
    EXPECT_EQ(PreferencesSheetState::ReadFolderText(dir.path), dir.path);

    // Two characters over the limit: the full length in letters plus a slash at each end.
    const std::string tooLong = "/" + std::string(Preferences::kMaxFolderLength, 'a') + "/";
    struct Case { std::string text; bool valid; } cases[] = {
        {dir.path + "macros/", true},
        {dir.path + "missing/", false},
        {"macros/", false},     // relative: would depend on the current folder
        {"", false},
        {tooLong, false},
    };
    // Prints the length and not the text, which keeps the overlong path out of a failure message.
    for (const Case& c : cases) EXPECT_EQ(PreferencesSheetState::IsValidFolder(c.text), c.valid) << c.text.size();

    PreferencesSheetState s;
    EXPECT_TRUE(s.ReadFolders(dir.path, dir.path, dir.path + "macros", dir.path));
    EXPECT_EQ(s.values.macroPath, dir.path + "macros/");
    // One relative folder among the four is enough to fail the whole read.
    EXPECT_FALSE(s.ReadFolders(dir.path, "tmp", dir.path, dir.path));
}

TEST(PreferencesSheetApply, StepsInOrderWithMemoryThreadsAndFolders) {
    apptest::ScratchFolder dir("sheetapply");
    HostGlobalAccess host;
    Preferences prefs;
    prefs.systemThreadMax = 4;
    prefs.buildThreadMax = 4;
    PreferencesSheetState s(prefs, {}, kPrefsSheetGigabytes8);
    s.values.memoryPercentage = 40;
    s.values.memoryPaging = true;
    s.values.buildLowPriority = true;
    // Pulls the build count from 4 to 2 as well, which is why "build 2" is expected below although
    // no build count is set here.
    s.SetSystemThreads(2);
    s.values.showParamPorts = true;
    s.values.leftviewPreference = 1;
    s.values.macroPath = dir.path;
    s.values.tempPath = dir.path + "temp/";
    s.session.skyColor = 0x123456;
    s.session.displayHint = false;
    ExplorerSettings explorer;
    SessionDisplaySettings session;
    PrefsSheetTargets targets;
    PreferencesSheetOutcome out = ApplyPreferencesSheet(prefs, s, host, {kPrefsSheetGigabytes8, false, false},
                                                        explorer, session, targets);
    // The division comes first: 8589934592 / 100 = 85899345, times 40 gives 3435973800.
    // Multiplying first would give 3435973836 and fail the comparison.
    EXPECT_EQ(out.applied.memoryLimit, kPrefsSheetGigabytes8 / 100 * 40);
    EXPECT_EQ(host.packetImpl.GetLimit(), kPrefsSheetGigabytes8 / 100 * 40);
    EXPECT_TRUE(host.packetImpl.pagingEnabled);
    EXPECT_EQ(host.poolImpl.GetWorkerCount(), 2);
    EXPECT_EQ(out.applied.priority, TXThreadPool::kPriorityBelowNormal);
    EXPECT_EQ(prefs.buildThreadMax, 2);
    EXPECT_EQ(explorer.threadCount, 2);
    EXPECT_TRUE(host.appImpl.GetShowParamPorts());
    EXPECT_EQ(prefs.leftviewPreference, 1);
    EXPECT_EQ(session.skyColor, 0x123456u);
    EXPECT_FALSE(session.displayHint);
    EXPECT_STREQ(host.appImpl.GetMacrosFolder(), dir.path.c_str());
    EXPECT_STREQ(host.appImpl.GetTempFolder(), (dir.path + "temp/").c_str());
    EXPECT_EQ(prefs.tempPath, dir.path + "temp/");
    // The file is written after the thread and explorer steps and before the views are told. The
    // 40 in "hint 40" is the view hint, not the memory percentage set above; it also appears in
    // tests that keep 70 percent.
    const std::vector<std::string> expected = {"threading 1", "build 2", "explorer 2", "clear tiles", "sync 1",
                                               "write", "hint 40", "refresh 0"};
    EXPECT_EQ(targets.calls, expected);
    EXPECT_TRUE(out.written);
    host.poolImpl.Stop();
}

// One host serves all rows, but preferences, state and targets are new in each. A row therefore
// differs from the defaults only in its own columns, and 128 is the default preview size.
TEST(PreferencesSheetApply, PreviewSizeAloneDropsResultsAndVertexBuffersNeedOpenGL) {
    HostGlobalAccess host;
    struct Case {
        const char* what;
        int previewSize;
        bool smooth;
        bool useVBO, available;
        bool dropped, vbo, vboChanged;
    } cases[] = {
        {"nothing", 128, false, false, false, false, false, false},
        {"preview size", 256, false, false, false, true, false, false},
        {"another setting", 128, true, false, false, false, false, false},
        {"vbo without buffers", 128, false, true, false, false, false, false},
        {"vbo with buffers", 128, false, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        Preferences prefs;
        PreferencesSheetState s(prefs, {}, 0);
        s.values.previewSize = c.previewSize;
        s.values.smoothColortable = c.smooth;
        s.values.useVBO = c.useVBO;
        ExplorerSettings explorer;
        SessionDisplaySettings session;
        PrefsSheetTargets targets;
        PreferencesSheetOutcome out =
            ApplyPreferencesSheet(prefs, s, host, {0, false, c.available}, explorer, session, targets);
        EXPECT_EQ(out.previewSizeChanged, c.dropped) << c.what;
        EXPECT_EQ(targets.calls.back(), c.dropped ? "refresh 1" : "refresh 0") << c.what;
        // Asking for vertex buffers where none are available stores false in both places, so the
        // request does not linger in the preferences.
        EXPECT_EQ(prefs.useVBO, c.vbo) << c.what;
        EXPECT_EQ(explorer.useVBO, c.vbo) << c.what;
        // Seam fix always frees the tiles once; a vertex-buffer change once more.
        EXPECT_EQ(targets.Count("clear tiles"), c.vboChanged ? 2 : 1) << c.what;
    }
    host.poolImpl.Stop();
}

class PreferencesSheetDocTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the lines after it already use the document.
        DocFixture::SetUp();
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::User, scratch.path);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, scratch.path);
        std::filesystem::create_directories(scratch.path + "macros");
        doc->SetPreferenceHost(&host, doc->TotalPhysicalMemory());
        doc->explorer.workers = &explorer;
        // An empty function replaces the pause between background polls, so waiting for workers
        // costs no time.
        doc->forTest.backgroundPollSleep = [] {};
    }
    PrefsSheetExplorer explorer;
};

TEST_F(PreferencesSheetDocTest, OkWritesWorldIniAndRemembersPage) {
    std::vector<int> opened;
    // The callback plays the user: it edits the state, and its result is OK for true and Cancel
    // for false.
    doc->dialogs.preferencesSheet = [&](CTellurixDoc&, PreferencesSheetState& s) {
        opened.push_back(s.page);
        EXPECT_EQ(s.values.macroPath, scratch.path + "macros/");   // filled from the core's folders
        s.values.previewSize = 320;
        s.values.autoCloseTime = 4321;
        s.page = PreferencesSheetState::kUIPage;
        return true;
    };
    explorer.pollsLeft = 1;   // workers were running: they start again afterwards
    doc->OnPreferences();
    EXPECT_EQ(doc->prefs.previewSize, 320);
    EXPECT_EQ(std::count(explorer.calls.begin(), explorer.calls.end(), "start"), 1);
    Preferences read;
    // Reads into a new set from disk, so the values can only have come through the written file.
    ASSERT_TRUE(read.Read(UserFolder::GetUserIniPath(scratch.path)));
    EXPECT_EQ(read.previewSize, 320);
    EXPECT_EQ(read.autoCloseTime, 4321);
    EXPECT_EQ(views.Codes().front(), 40);

    // Cancel: nothing applied, the page still remembered; explorer not running: no start.
    doc->dialogs.preferencesSheet = [&](CTellurixDoc&, PreferencesSheetState& s) {
        opened.push_back(s.page);
        s.values.previewSize = 64;
        s.page = PreferencesSheetState::kDataPage;
        return false;
    };
    doc->ShowPreferences(-1);
    doc->ShowPreferences(-1);
    doc->ShowPreferences(CTellurixDoc::kPreferencesPathsPage);
    // The first call opens page 0. Each -1 then opens the page left by the call before: 3 from the
    // OK run, 1 from the cancelled one. An explicit page overrides the remembered one.
    EXPECT_EQ(opened, (std::vector<int>{0, 3, 1, PreferencesSheetState::kPathsPage}));
    EXPECT_EQ(doc->prefs.previewSize, 320);
    EXPECT_EQ(std::count(explorer.calls.begin(), explorer.calls.end(), "start"), 1);
    host.poolImpl.Stop();
}

TEST_F(PreferencesSheetDocTest, UnwritableWorldIniIsReportedAndSettingsStay) {
    // A folder where the file should be: the write fails.
    std::filesystem::create_directories(UserFolder::GetUserIniPath(scratch.path));
    doc->dialogs.preferencesSheet = [&](CTellurixDoc&, PreferencesSheetState& s) {
        s.values.memoryPercentage = 30;
        return true;
    };
    doc->ShowPreferences(0);
    // The failed write does not undo the OK step: the new percentage stays in the document.
    EXPECT_EQ(doc->prefs.memoryPercentage, 30);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    // rfind with position 0 is a prefix test; what follows the colon is left open.
    EXPECT_EQ(ui.boxTexts[0].rfind("Tellurix|Tellurix could not save its preferences file:", 0), 0u)
        << ui.boxTexts[0];
    host.poolImpl.Stop();
}
