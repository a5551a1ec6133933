/*
 * Tests saving a world's built results to a session file beside the world file, loading them back,
 * and the rules and texts around that. The fixture makes four devices and a result set; Build
 * fills the results, a successful save writes and frees them, and a load brings them back. The
 * list of recent sessions keeps its entries in a profile held in memory. The runner does the same
 * transfers on its own thread and posts a number for each device, then kDone, which the tests
 * await before they join it and check the outcome.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "app/session/RecentSessionList.h"
#include "app/session/SessionRunner.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/Packets.h"
#include "core/tests/WorldRecordTestDevices.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

using namespace Tellurix;
namespace fs = std::filesystem;

namespace {

// A profile that keeps its lists in memory, keyed by section.
struct SessionListProfile : Profile {
    std::vector<std::string> RecentFiles() const override { return {}; }
    void AddRecentFile(const std::string&) override {}
    void RemoveRecentFile(const std::string&) override {}
    // Only the section is the key; the entry name and the size limit are ignored, so a list comes
    // back whole, and a section never written gives an empty one.
    std::vector<std::string> ReadList(const std::string& section, const std::string&, size_t) const override {
        auto it = lists.find(section);
        return it == lists.end() ? std::vector<std::string>{} : it->second;
    }
    void WriteList(const std::string& section, const std::string&, const std::vector<std::string>& entries) override {
        lists[section] = entries;
    }
    std::map<std::string, std::vector<std::string>> lists;
};

// What the runner posted, waited for on the test thread.
struct SessionRunnerPosts {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> calls;
    // Runs on the session thread. The mutex guards calls, which the test thread reads in
    // WaitUntilDone.
    void operator()(int n) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(n);
        changed.notify_all();
    }
    // The condition is checked before sleeping, so a kDone posted early is not missed. There is no
    // timeout: a runner has to post kDone last even when it fails or is aborted, or the test
    // blocks here.
    void WaitUntilDone() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !calls.empty() && calls.back() == SessionRunner::kDone; });
    }
};

struct RecentSessionFixture : ::testing::Test {
    HostGlobalAccess host;
    ScriptedUI ui;
    BuildResultSet set0;
    DeviceWorld world;
    SessionListProfile profile;
    fs::path folder;
    std::string worldPath;

    void SetUp() override {
        // The host is installed before the devices are registered and made through it. TearDown
        // goes the other way and clears the world and the results while the host is still in
        // place.
        SetGlobalAccess(&host);
        SetUIServices(&ui);
        txtest::RegisterTestDevices(host.deviceImpl);
        for (int i = 0; i < 4; ++i) world.AddDevice(txtest::MakeTestDevice(host.deviceImpl, "TGEN"));
        world.SetResultSet(0, &set0);
        world.worldId = 0x5151515100000007ull;
        // The process id and the test name keep runs at the same time apart, and remove_all clears
        // what an earlier run with the same id left.
        folder = fs::temp_directory_path() /
                 ("tx-recent-session-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        worldPath = (folder / "a.trd").string();
    }
    void TearDown() override {
        world.Clear();
        set0.Clear();
        fs::remove_all(folder);
        SetUIServices(nullptr);
        SetGlobalAccess(nullptr);
    }
    // Gives each device a 2 by 2 HField as output 0 and marks it built, without running the
    // devices.
    void Build() {
        for (Device* d : world.Devices()) {
            WorldArea a;
            a.SetExtents(0, 0, 1, 1);
            a.SetSize(2, 2);
            set0.doGetDevice(d).SetOutput(0, HField::CreateWithArea(a));
            set0.doGetDevice(d).SetState(RESULT_BUILT);
        }
    }
};

TEST(RecentSessionOfferTest, ThresholdIsATenthOfTheDevicesFromTwoElseOne) {
    struct Case { int devices, built; bool offer; };
    // The rows fit built > max(1, devices / 10) in whole numbers: 25 devices need 3 built and 19
    // need 2, and 5 also need 2 because the limit does not go below 1.
    const Case cases[] = {{25, 2, false}, {25, 3, true}, {5, 1, false}, {5, 2, true},
                          {19, 2, true}, {19, 1, false}, {0, 0, false}, {40, 4, false}, {40, 5, true}};
    for (const Case& c : cases)
        EXPECT_EQ(ShouldOfferSession("w.trd", c.devices, c.built), c.offer) << c.devices << "/" << c.built;
    EXPECT_FALSE(ShouldOfferSession("", 25, 25));
}

TEST(RecentSessionOfferTest, SizesAreWholeMegabytesRoundedDown) {
    EXPECT_EQ(SessionSizeMB(1572863), 1);
    EXPECT_EQ(SessionSizeMB(1048575), 0);
    EXPECT_EQ(SessionSizeMB(3ull << 20), 3);
    EXPECT_EQ(SessionFileSizeMB("/nonexistent/x.session"), 0);
    EXPECT_EQ(SessionFilePath("a.trd"), "a.trd.session");
    EXPECT_EQ(SessionLoadingText(SessionSizeMB(1572863), "a.trd.session"), "Loading Session File (1MB)\r\n  a.trd.session");
    EXPECT_EQ(SessionSavedText(2, 7, "a.trd.session"), "Session Saved! 2MB in 7s.\r\n  a.trd.session");
    EXPECT_EQ(SessionLoadedText(0, 12), "Session Loaded. 0MB in 12s.");
}

TEST(RecentSessionOfferTest, MenuTextsFitThirtyCharacters) {
    // A path longer than 30 characters is cut to its first folder and file name. The third would
    // still have 39 characters that way, so only the name is left, and the fourth shows that a
    // name is kept whole even when it is longer.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/a.trd", "/home/u/a.trd"},
        {"/home/someone/worlds/deep/hills.trd", "/home/.../hills.trd"},
        {"/a-very-long-first-folder/x/hills.trd", "hills.trd"},
        {"/home/u/a-world-file-name-longer-than-thirty.trd", "a-world-file-name-longer-than-thirty.trd"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(SessionMenuText(path), shown);
}

TEST_F(RecentSessionFixture, SaveAddsTheWorldAndLoadRestoresIt) {
    Build();
    EXPECT_EQ(CountBuiltDevices(world), 4);
    {
        RecentSessionList sessions(world, &profile);
        EXPECT_FALSE(sessions.SessionExists(worldPath));
        ASSERT_TRUE(sessions.SaveSession(worldPath, nullptr));
        EXPECT_TRUE(fs::exists(worldPath + ".session"));
        EXPECT_EQ(sessions.Entries(), std::vector<std::string>{worldPath});
        EXPECT_EQ(CountBuiltDevices(world), 0);   // a saved session frees the results
    }
    // the list was written on destruction, and reads back
    EXPECT_EQ(profile.lists[RecentSessionList::kSection], std::vector<std::string>{worldPath});
    RecentSessionList sessions(world, &profile);
    ASSERT_EQ(sessions.Entries(), std::vector<std::string>{worldPath});
    EXPECT_TRUE(sessions.SessionExists(worldPath));
    EXPECT_EQ(sessions.LoadSession(worldPath, nullptr), 1);
    // The save left no device built, so these four come from the file.
    EXPECT_EQ(CountBuiltDevices(world), 4);
    EXPECT_EQ(sessions.CurrentSessionFile(), worldPath + ".session");
    sessions.DiscardCurrent();
    EXPECT_FALSE(fs::exists(worldPath + ".session"));
    EXPECT_TRUE(sessions.Entries().empty());
}

TEST_F(RecentSessionFixture, MissingFileLoadsNothingAndFailedSaveKeepsAnEarlierSession) {
    RecentSessionList sessions(world, &profile);
    std::string error;
    EXPECT_EQ(sessions.LoadSession(worldPath, nullptr, &error), 0);
    EXPECT_FALSE(error.empty());
    Build();
    ASSERT_TRUE(sessions.SaveSession(worldPath, nullptr));
    const auto before = fs::file_size(worldPath + ".session");
    // a world path below a regular file cannot take a session
    const std::string below = worldPath + "/b.trd";
    // The first save freed the results, so they are built again to show that a failed save keeps
    // them.
    Build();
    EXPECT_FALSE(sessions.SaveSession(below, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(CountBuiltDevices(world), 4);   // results kept
    EXPECT_EQ(sessions.Entries(), std::vector<std::string>{worldPath});
    EXPECT_EQ(fs::file_size(worldPath + ".session"), before);
}

TEST_F(RecentSessionFixture, RunnerSavesLoadsAndAborts) {
    Build();
    RecentSessionList sessions(world, &profile);
    {
        SessionRunnerPosts posts;
        // std::ref passes the collector itself, since it holds a mutex and cannot be copied into
        // the runner's callback. The flag false asks for a save, true for a load.
        SessionRunner save(sessions, false, worldPath, std::ref(posts));
        save.Start();
        posts.WaitUntilDone();
        save.Join();
        EXPECT_EQ(posts.calls, (std::vector<int>{1, 2, 3, 4, SessionRunner::kDone}));
        EXPECT_EQ(save.Position(), 4);
        EXPECT_TRUE(save.Succeeded()) << save.Error();
    }
    {
        SessionRunnerPosts posts;
        SessionRunner load(sessions, true, worldPath, std::ref(posts));
        load.Start();
        posts.WaitUntilDone();
        load.Join();
        EXPECT_EQ(load.Result(), 1) << load.Error();
        EXPECT_EQ(CountBuiltDevices(world), 4);
    }
    {
        // aborted after the first device: the earlier session and its entry stay, the world built
        const auto before = fs::file_size(worldPath + ".session");
        SessionRunnerPosts posts;
        // The callback needs the runner that is still being constructed, so it goes through a
        // pointer, which must be set before Start.
        SessionRunner* runner = nullptr;
        SessionRunner save(sessions, false, worldPath, [&](int n) {
            // The request is made while device 1 is being posted, and the run ends before device 2
            // is.
            if (n == 1) runner->RequestAbort();
            posts(n);
        });
        runner = &save;
        save.Start();
        posts.WaitUntilDone();
        save.Join();
        EXPECT_EQ(posts.calls, (std::vector<int>{1, SessionRunner::kDone}));
        EXPECT_FALSE(save.Succeeded());
        EXPECT_TRUE(save.AbortRequested());
        EXPECT_EQ(fs::file_size(worldPath + ".session"), before);
        EXPECT_EQ(sessions.Entries(), std::vector<std::string>{worldPath});
        EXPECT_EQ(CountBuiltDevices(world), 4);
        std::error_code ec;
        size_t files = 0;
        for (auto it = fs::directory_iterator(folder, ec); it != fs::directory_iterator(); ++it) ++files;
        EXPECT_EQ(files, 1u);   // no temporary file left
    }
}

TEST_F(RecentSessionFixture, RunnerReportsAThrowingLoadOrSaveAsFailed) {
    Build();
    RecentSessionList sessions(world, &profile);
    ASSERT_TRUE(sessions.SaveSession(worldPath, nullptr));
    const auto before = fs::file_size(worldPath + ".session");
    // out of memory and an exception of no standard type, on the session thread mid-transfer
    const std::function<void()> throws[] = {[] { throw std::bad_alloc(); }, [] { throw 7; }};
    for (bool loading : {false, true}) {
        for (const auto& raise : throws) {
            Build();
            SessionRunnerPosts posts;
            SessionRunner runner(sessions, loading, worldPath, [&](int n) {
                // The throw comes before posts(2), so 2 is not recorded. kDone must still arrive,
                // so the runner has to catch whatever is thrown on its thread; an exception that
                // left the thread would end the process. The error text is expected even for the
                // int, which has no what().
                if (n == 2) raise();
                posts(n);
            });
            runner.Start();
            posts.WaitUntilDone();
            runner.Join();
            EXPECT_EQ(posts.calls, (std::vector<int>{1, SessionRunner::kDone}));
            EXPECT_FALSE(runner.Succeeded());
            EXPECT_EQ(runner.Result(), 0);
            EXPECT_FALSE(runner.Error().empty());
            EXPECT_EQ(fs::file_size(worldPath + ".session"), before);   // the earlier session stays
        }
    }
}

} // namespace
