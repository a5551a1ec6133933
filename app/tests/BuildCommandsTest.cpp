// The build commands with a fake explorer and a status runner that waits for the engine:
// pausing background work, the memory question, build to device, quiet builds, memory
// saving, the tiled build's questions and the explorer restarted on every way out.
#include "app/tests/AppTestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/buildstatus/BuildStatusModel.h"
#include "core/device/Output.h"
#include "core/platform/MessageBoxCodes.h"

using namespace Tellurix;

namespace {

// Tile workers that keep running for a number of polls once told to quit.
class BuildCmdExplorer : public ExplorerWorkers {
public:
    void ResetWorkEvent() override { calls.push_back("reset work"); }
    void SetQuitEvent() override { calls.push_back("quit"); }
    void ResetQuitEvent() override { calls.push_back("reset quit"); }
    int GetWorkerCount() override { return 2; }
    // Index 0 is never running, so a wait sees the busy worker only if it asks about index 1 too.
    // Asking does not use up a poll; pollsLeft falls in the sleep hook that the fixture installs.
    bool IsWorkerRunning(int index) override { return index == 1 && pollsLeft > 0; }
    void ClearTiles() override { calls.push_back("clear tiles"); }
    void StartThreads() override { calls.push_back("start"); }
    void SyncWorld(bool) override { calls.push_back("sync"); }
    void RebuildMeshes(const DisplaySettings&) override { calls.push_back("meshes"); }
    // Counts restarts since calls was last cleared, so a test that never clears it sees a running
    // total.
    int Starts() const { return static_cast<int>(std::count(calls.begin(), calls.end(), "start")); }
    int pollsLeft = 0;
    std::vector<std::string> calls;
};

// The modal status dialog: waits for the build, then answers.
class BuildCmdRunner : public BuildStatusRunner {
public:
    // The hook runs on the caller's thread after the setup is recorded and before the wait, so it
    // can act while the workers are still busy. The wait then makes sure no worker is running when
    // the build command gets its answer. That answer is scripted and does not depend on how the
    // engine fared.
    bool Run(CTellurixDoc& doc, const BuildStatusSetup& setup) override {
        setups.push_back(setup);
        if (during) during(doc);
        doc.GetBuildEngine()->WaitForWorkers();
        return answer;
    }
    bool answer = true;
    std::function<void(CTellurixDoc&)> during;
    std::vector<BuildStatusSetup> setups;
};

class BuildCmdFrame : public apptest::RecordingFrame {
public:
    // A constant, so that a pane chosen from the last graphical view has a known number in
    // frame.shown.
    int GetLastGraphicalViewKind() override { return 3; }
};

// A generator that counts its builds and may hold its worker until released.
class BuildCmdGate : public Device {
public:
    explicit BuildCmdGate(const char* name) {
        SetIdentity("TGAT", &Create, &Destroy);
        SetupPorts(0, 0, PACKET_HEIGHTFIELD);
        SetName(name);
    }
    static Device* Create() { return new BuildCmdGate(""); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "gate"; }
    const char* GetTypeName() const override { return "Gate"; }
    int GetCategory() const override { return DC_FILTER; }
    // Called by the build. The count goes up before the hold loop, so a test that sees builds
    // above zero knows that this call has been entered and, with hold set, stays in the loop until
    // hold is cleared.
    bool Activate(BuildContext&) override {
        ++builds;
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    // Both are atomic because the build raises the count and reads the flag while the test reads
    // the count and clears the flag from another thread.
    std::atomic<int> builds{0};
    std::atomic<bool> hold{false};
};

// An output that agrees to tiled writing or not.
class BuildCmdOutput : public Output {
public:
    BuildCmdOutput(const char* name, bool tiled) : tiled(tiled) {
        SetIdentity("TOUT", &Create, &Destroy);
        SetupPorts(1, 0, PACKET_HEIGHTFIELD);
        SetName(name);
    }
    static Device* Create() { return new BuildCmdOutput("", false); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "test output"; }
    const char* GetTypeName() const override { return "TestOutput"; }
    bool Write(PacketList&) override { return true; }
    // The argument is ignored: the flag given at construction is the answer for every value asked
    // about.
    bool ShouldWrite(int) const override { return tiled; }
    bool tiled;
};

class BuildCommandsTest : public apptest::DocFixture {
protected:
    // The base fixture goes first because the lines after it use doc. The document is given plain
    // pointers to the explorer, runner and frame, which are members of this fixture and so live as
    // long as the test.
    void SetUp() override {
        DocFixture::SetUp();
        doc->startupFinished = true;
        doc->explorer.workers = &explorer;
        doc->window.statusRunner = &runner;
        doc->SetFrame(&frame);
        // Stands in for the real sleep between polls. Nothing else lowers pollsLeft, so without
        // this hook a wait for the fake worker would not end; with it, three polls take no real
        // time and leave sleeps at 3.
        doc->forTest.backgroundPollSleep = [this] { --explorer.pollsLeft; ++sleeps; };
    }
    void TearDown() override {
        // The frame is detached while doc is still there, before the base fixture takes its own
        // things down.
        doc->SetFrame(nullptr);
        DocFixture::TearDown();
    }
    BuildCmdGate* AddGate(const char* name) {
        auto* g = new BuildCmdGate(name);
        doc->AddDevice(&doc->WorldForTest(), g, IntPoint{0, 0});
        return g;
    }
    // Gives only the upper estimate, in KB, which is the figure the memory question is tested
    // against.
    int64_t Estimate() {
        int64_t lo = 0, hi = 0;
        doc->EstimateBuildMemory(lo, hi, nullptr, false);
        return hi;
    }
    BuildCmdExplorer explorer;
    BuildCmdRunner runner;
    BuildCmdFrame frame;
    int sleeps = 0;
};

// With no worker running the result is 0 and nothing sleeps. With pollsLeft at 3 the wait sleeps
// three times, and bit 0 then says that the explorer was running and needs a restart. The quit
// event is reset last, after the workers have seen it.
TEST_F(BuildCommandsTest, StoppingBackgroundWorkWaitsForTheExplorerAndReportsItInBitZero) {
    EXPECT_EQ(doc->StopBackgroundWork(), 0);
    EXPECT_EQ(sleeps, 0);
    explorer.calls.clear();
    explorer.pollsLeft = 3;
    EXPECT_EQ(doc->StopBackgroundWork() & 1, 1);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(explorer.calls, (std::vector<std::string>{"reset work", "quit", "reset quit"}));
}

TEST_F(BuildCommandsTest, TheMemoryQuestionComesOnlyAboveThePhysicalMemoryLessTheMargin) {
    AddGate("a");
    const int64_t estimate = Estimate();
    ASSERT_GT(estimate, 0);
    // The margin is 65536 KB. With physical memory at estimate + 65536 the limit equals the
    // estimate and no question comes; one KB less puts the estimate one above the limit and it
    // does. The answer in the first row is therefore not used.
    struct Case {
        int64_t physicalKB;
        int answer;
        bool asks, builds;
    } cases[] = {
        {estimate + 65536, TX_IDYES, false, true},
        {estimate + 65535, TX_IDNO, true, false},
        {estimate + 65535, TX_IDYES, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.physicalKB - estimate);
        ui.boxTexts.clear();
        runner.setups.clear();
        explorer.calls.clear();
        // One poll makes the explorer count as running, without which there would be nothing to
        // restart and Starts() would stay 0.
        explorer.pollsLeft = 1;
        ui.boxAnswers = {c.answer};
        // The host takes bytes while the cases are in KB, hence the factor of 1024.
        doc->SetPreferenceHost(nullptr, uint64_t(c.physicalKB) * 1024);
        doc->OnBuild();
        ASSERT_EQ(ui.boxTexts.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_NE(ui.boxTexts[0].find("Do you wish to continue anyways?"), std::string::npos);
        }
        EXPECT_EQ(runner.setups.size(), c.builds ? 1u : 0u);
        // The explorer runs again whether the build went ahead or not.
        EXPECT_EQ(explorer.Starts(), 1);
    }
}

TEST_F(BuildCommandsTest, ABuildWhileOneRunsDoesNothing) {
    BuildCmdGate* gate = AddGate("slow");
    gate->hold = true;
    // Runs inside the first build. It waits until the gate is entered, so the two nested commands
    // surely meet a running build, and clears the calls so that only theirs would show. The gate
    // must be released here, because the runner waits for the workers straight afterwards and
    // would otherwise hang.
    runner.during = [&](CTellurixDoc& d) {
        while (gate->builds.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        explorer.calls.clear();
        d.OnBuild();
        d.OnBuildToDevice();
        gate->hold = false;
    };
    // Gives build to device a target, so that its doing nothing can only come from the running
    // build and not from a missing device.
    doc->SetSelectedDevice(gate);
    doc->OnBuild();
    EXPECT_EQ(runner.setups.size(), 1u);
    EXPECT_TRUE(explorer.calls.empty());
    EXPECT_TRUE(ui.boxTexts.empty());
}

// With both set, only the locked device b is built and the selected a stays at 0. Once the lock is
// cleared the same command falls back to the selection and a reaches 1.
TEST_F(BuildCommandsTest, BuildToDevicePrefersTheLockedDeviceAndDoesNothingWithNeither) {
    BuildCmdGate* a = AddGate("a");
    BuildCmdGate* b = AddGate("b");
    doc->OnBuildToDevice();
    EXPECT_TRUE(runner.setups.empty());
    doc->SetSelectedDevice(a);
    doc->SetPreviewLockedDevice(b);
    doc->OnBuildToDevice();
    EXPECT_EQ(b->builds.load(), 1);
    EXPECT_EQ(a->builds.load(), 0);
    doc->SetPreviewLockedDevice(nullptr);
    doc->OnBuildToDevice();
    EXPECT_EQ(a->builds.load(), 1);
}

TEST_F(BuildCommandsTest, TheOutcomeDecidesTheHintAndThePaneAndQuietBuildsNeverSwitch) {
    AddGate("a");
    // Actions 1 and 3 lead to pane 3, action 2 to pane 2, and action 0 leaves the pane alone. A
    // failed build gives neither pane nor hint. A quiet build still sends the hint but does not
    // switch, and autoClose is set when the build is quiet or the report is not wanted.
    struct Case {
        bool quiet, ok, showReport;
        int action;
        std::vector<int> shown;
        bool hint, autoClose;
    } cases[] = {
        {false, true, true, 1, {3}, true, false},
        {false, true, true, 2, {2}, true, false},
        {false, true, false, 3, {3}, true, true},
        {false, true, true, 0, {}, true, false},
        {false, false, true, 1, {}, false, false},
        {true, true, true, 1, {}, true, true},
    };
    for (const Case& c : cases) {
        // Packs the row into one number for the failure message: the quiet row reads 111, the
        // failed one 1.
        SCOPED_TRACE(c.action + 10 * c.quiet + 100 * c.ok);
        frame.shown.clear();
        views.hints.clear();
        runner.setups.clear();
        // The failed row comes from the runner's answer alone; the engine itself still runs to its
        // end, which is why IsFinished() holds for that row as well.
        runner.answer = c.ok;
        doc->prefs.postBuildAction = c.action;
        doc->prefs.showReportAfter = c.showReport;
        doc->BuildWorld(nullptr, c.quiet);
        ASSERT_EQ(runner.setups.size(), 1u);
        EXPECT_EQ(runner.setups[0].autoClose, c.autoClose);
        EXPECT_EQ(frame.shown, c.shown);
        const std::vector<int> codes = views.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), int(ViewHint::BuildDone)), c.hint ? 1 : 0);
        EXPECT_TRUE(doc->GetBuildEngine()->IsFinished());
    }
}

TEST_F(BuildCommandsTest, WithMemorySavingASecondBuildRebuildsEveryDevice) {
    BuildCmdGate* a = AddGate("a");
    BuildCmdGate* b = AddGate("b");
    doc->OnBuild();
    doc->OnBuild();
    EXPECT_EQ(a->builds.load() + b->builds.load(), 2);   // kept results are reused
    // Set between builds of the same world, so kept results exist when the third build starts.
    // Both counts going from 1 to 2 shows that those results were not reused.
    doc->WorldForTest().fields.saveMemory = 1;
    doc->OnBuild();
    EXPECT_EQ(a->builds.load(), 2);
    EXPECT_EQ(b->builds.load(), 2);
}

TEST_F(BuildCommandsTest, TheEstimatesAddOneHeightfieldOfTheActiveArea) {
    const WorldArea area = doc->WorldForTest().GetActiveArea();
    // Four bytes a sample, in KB, with the division done first: a 512 by 512 area gives 262144 /
    // 1024 * 4 = 1024 KB.
    const int64_t field = int64_t(area.width) * area.height / 1024 * 4;
    // Starting at -1 shows that both values are really written.
    int64_t lo = -1, hi = -1;
    doc->EstimateBuildMemory(lo, hi, nullptr, true);
    EXPECT_EQ(lo, field);
    EXPECT_EQ(hi, field);
    EXPECT_EQ(CTellurixDoc::EstimateLevelPeakMemory(nullptr), 0);
    doc->prefs.buildThreadMax = 4;
    TiledBuildData& tiled = doc->WorldForTest().GetActiveExtent().tiledData;
    tiled.tileResolution = 256;
    tiled.blend = 2;
    // With a blend of 2, a tile of 256 is counted with 64 more samples along its edge, 320 in all.
    const float e = 256 + 64;
    // One tile's share of the field is cut to whole KB before it is multiplied by the four
    // threads. For a 512 by 512 area that is 1024 * 102400 / 262144 = 400 KB a tile and 1600 KB
    // together.
    EXPECT_EQ(doc->EstimateTiledBuildMemory(),
              4 * int64_t(float(field) * (e * e / float(int64_t(area.width) * area.height))));
}

TEST_F(BuildCommandsTest, TheTiledBuildEndsEarlyWithItsMessagesAndRestartsTheExplorer) {
    auto* off = new BuildCmdOutput("off", false);
    doc->AddDevice(&doc->WorldForTest(), off, IntPoint{0, 0});
    const std::string probe = scratch.path + "test_temp_file.tmp";

    // No output agrees: no temporary file is written.
    explorer.pollsLeft = 1;
    std::filesystem::remove(probe);
    // The folder does not exist yet, so its absence afterwards shows that the check for agreeing
    // outputs comes before anything is done in the temporary folder.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, scratch.path + "missing/");
    doc->OnTiledBuild();
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("Cannot perform tiled build: Either no outputs"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch.path + "missing/"));
    // The calls are not cleared in this test, so the expected starts climb from 1 to 3, one for
    // each way out.
    EXPECT_EQ(explorer.Starts(), 1);

    // Both agree to tiled writing and are listed in the order they are added. The refusing output
    // stays in the world but is left out, so the question speaks of 2.
    doc->AddDevice(&doc->WorldForTest(), new BuildCmdOutput("Terrain", true), IntPoint{0, 0});
    doc->AddDevice(&doc->WorldForTest(), new BuildCmdOutput("Mask", true), IntPoint{0, 0});

    // A temporary folder below a regular file cannot be written; Yes opens the paths page.
    std::ofstream(scratch.path + "plain") << "x";
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, scratch.path + "plain/");
    std::vector<int> pages;
    // Records the page asked for in place of opening a dialog.
    doc->dialogs.preferences = [&](int page) { pages.push_back(page); };
    ui.boxTexts.clear();
    ui.boxAnswers = {TX_IDYES};
    explorer.pollsLeft = 1;
    doc->OnTiledBuild();
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("needs a temporary fold create working files in"), std::string::npos);
    EXPECT_NE(ui.boxTexts[0].find("(cannot make the folder " + scratch.path + "plain/: a file of that name is in the way)"),
              std::string::npos)
        << ui.boxTexts[0];
    EXPECT_EQ(pages, std::vector<int>{CTellurixDoc::kPreferencesPathsPage});
    EXPECT_EQ(explorer.Starts(), 2);

    // The question lists the agreeing outputs; No ends it, the probe file is gone.
    host.appImpl.SetFolder(TXAppCore::TXAppImpl::Temp, scratch.path);
    ui.boxTexts.clear();
    ui.boxAnswers = {TX_IDNO};
    explorer.pollsLeft = 1;
    doc->OnTiledBuild();
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("The following 2 outputs are enabled for Tiled Output:\n\n"
                                  "    Terrain  (TestOutput)\n    Mask  (TestOutput)\n\n\n"
                                  "Are you ready to perform a tiled build?"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(probe));
    // The setups are not cleared either, so this covers all three attempts: none of them got as
    // far as a build.
    EXPECT_TRUE(runner.setups.empty());
    EXPECT_EQ(explorer.Starts(), 3);
}

TEST_F(BuildCommandsTest, TheStatusModelIsPolledWhileARealBuildRuns) {
    for (int i = 0; i < 6; ++i) AddGate("g");
    doc->prefs.allowDeviceThreading = true;
    int ticks = 0;
    BuildStatusTick::End end = BuildStatusTick::Running;
    runner.during = [&](CTellurixDoc& d) {
        BuildStatusModel model(*d.GetBuildEngine(), d.prefs);
        model.Start(0);
        // The clock is made up and moves 250 ms a tick. Its upper bound stops the loop after 40000
        // ticks if no end is ever reported, and the check after the build then fails instead of
        // the test hanging.
        for (uint32_t now = 0; end == BuildStatusTick::Running && now < 10000000; now += 250) {
            end = model.Tick(now, 0, 0, 0, BuildStatusModel::CountBusyWorkers(&host.poolImpl)).end;
            ++ticks;
            std::this_thread::yield();
        }
        model.Refresh(0);   // a last change may come after the tick that saw the end
        // Every task must have come to its full share of units, with none left waiting or part
        // done.
        EXPECT_EQ(model.units, model.RangeMax());
    };
    doc->OnBuild();
    EXPECT_NE(end, BuildStatusTick::Running);
    EXPECT_GT(ticks, 0);
}

} // namespace
