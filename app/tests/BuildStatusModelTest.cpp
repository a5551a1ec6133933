// The build status texts and rules without a window: progress units, state texts, run time,
// auto-close, the cancel question, tile rows and the report's default name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/buildstatus/BuildStatusModel.h"
#include "app/prefs/Preferences.h"
#include "buildengine/BuildEngine.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"

using namespace Tellurix;

namespace {

class BuildStatusDevice : public Device {
public:
    explicit BuildStatusDevice(const char* name) {
        SetIdentity("TSTA", &Create, &Destroy);
        SetName(name);
    }
    static Device* Create() { return new BuildStatusDevice(""); }
    static void Destroy(Device* d) { delete d; }
    bool Load(BinaryReader&) override { return false; }
    bool Save(BinaryWriter&) override { return false; }
    const char* GetDescription() const override { return "status"; }
    const char* GetTypeName() const override { return "Status"; }
    int GetCategory() const override { return DC_FILTER; }
    bool Activate(BuildContext&) override { return true; }
};

// Fills the engine's task list by hand and starts no build, so a task's state changes only when a
// test sets it. Tasks hold plain pointers to the devices, whose addresses stay put when the vector
// grows because each is held by a unique_ptr. The engine is declared after the devices and so is
// destroyed before them.
struct BuildStatusFixture {
    BuildStatusFixture(int n) {
        for (int i = 0; i < n; ++i) devices.emplace_back(std::make_unique<BuildStatusDevice>(("d" + std::to_string(i)).c_str()));
        engine.tasks.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            engine.tasks[size_t(i)].device = devices[size_t(i)].get();
            engine.tasks[size_t(i)].index = i;
        }
        // Kept equal to the size of tasks, which was set by hand above.
        engine.taskCount = n;
    }
    std::vector<std::unique_ptr<BuildStatusDevice>> devices;
    BuildEngine engine;
    Preferences prefs;
};

TEST(BuildStatusModelTest, UnitsAddUpOverTheTasksAndTheRowsShowTheirStates) {
    BuildStatusFixture f(3);
    BuildStatusModel model(f.engine, f.prefs);
    model.Start(1000);
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[1].name, "d1");
    EXPECT_EQ(model.rows[1].state, "...");
    f.engine.tasks[0].state = 1;
    // Ticks are in milliseconds and the model started at 1000, so a finished task shows 3500 -
    // 1000 = 2.50s. The running one is measured to the time given to Refresh: 2000 - 1000 = 1.00s.
    f.engine.tasks[0].endTick = 3500u;
    f.engine.tasks[0].percent = 100;
    f.engine.tasks[1].state = 5;
    f.engine.tasks[1].percent = 50;
    // Changed task fields alone are not noticed; Refresh goes by tasksChanged, and sets it back to
    // 0 once it has read the tasks.
    EXPECT_FALSE(model.Refresh(2000));   // nothing changed
    f.engine.tasksChanged = 1;
    EXPECT_TRUE(model.Refresh(2000));
    // Eight units a task: 8 for the built one, 4 for the one at 50%, 0 for the waiting one, out of
    // 3 * 8 = 24.
    EXPECT_EQ(model.units, 12);
    EXPECT_EQ(model.RangeMax(), 24);
    EXPECT_EQ(f.engine.tasksChanged.load(), 0);
    EXPECT_EQ(model.rows[0].state, "Built");
    EXPECT_EQ(model.rows[0].time, "2.50s");
    EXPECT_EQ(model.rows[1].state, "BUILDING");
    EXPECT_EQ(model.rows[1].progress, "50%");
    EXPECT_EQ(model.rows[1].time, "1.00s");
    EXPECT_EQ(model.rows[2].state, "...");
}

TEST(BuildStatusModelTest, SkippedTasksNameWhyAndLoseTheirTime) {
    BuildStatusFixture f(3);
    f.devices[0]->enabled = 0;
    f.devices[1]->bypassed = 1;
    BuildStatusModel model(f.engine, f.prefs);
    model.Start(0);
    // A visible filler, so that an empty time afterwards proves Refresh cleared it.
    for (auto& row : model.rows) row.time = "x";
    // All three have the same state; the differing texts come from the enabled and bypassed flags
    // of their devices. Skipped tasks count in full, 3 * 8 = 24, so the bar can still reach its
    // end.
    for (auto& t : f.engine.tasks) t.state = 3;
    f.engine.tasksChanged = 1;
    model.Refresh(10);
    EXPECT_EQ(model.rows[0].state, "(Disabled)");
    EXPECT_EQ(model.rows[1].state, "(Bypassed)");
    EXPECT_EQ(model.rows[2].state, "Skipped");
    for (auto& row : model.rows) EXPECT_EQ(row.time, "");
    EXPECT_EQ(model.units, 24);
}

TEST(BuildStatusModelTest, StateUnitsFollowTheTable) {
    // The index is the task state. Only state 5 goes by the percentage, 8 * 50 / 100 = 4; the
    // others give all or nothing.
    const int expected[] = {0, 8, 8, 8, 8, 4, 8, 0, 0, 0};
    for (int s = 0; s < 10; ++s) EXPECT_EQ(BuildStatusModel::Units(s, 50), expected[s]) << s;
    // 7.92 is cut down, not rounded, so a task at 99% does not yet look complete.
    EXPECT_EQ(BuildStatusModel::Units(5, 99), 7);
}

TEST(BuildStatusModelTest, TextsOfTimeMemoryWorkersAndPaging) {
    EXPECT_EQ(BuildStatusModel::RunTimeText(125.4f), "2 min, 5.4s");
    // Exactly one minute is still written in seconds; the form with minutes is for longer times.
    EXPECT_EQ(BuildStatusModel::RunTimeText(60.0f), "60.00 seconds");
    EXPECT_EQ(BuildStatusModel::RunTimeText(0.4f), "0.40 seconds");
    // The shifts make whole and half megabytes: 3 * 1048576 bytes is 3.0MB and 5 * 524288 is
    // 2.5MB.
    EXPECT_EQ(BuildStatusModel::MemoryText(3 << 20, 5 << 19), " 3.0MB ( 2.5MB peak)");
    EXPECT_EQ(BuildStatusModel::PagedText(0), " 0.0MB cumulative");
    BuildStatusFixture f(1);
    BuildStatusModel model(f.engine, f.prefs);
    // The order of these three calls matters, since the model keeps a running average. The idle
    // sample gives no text and is not averaged in: 2 gives 2.00, then 1 gives (2 + 1) / 2 = 1.50.
    EXPECT_EQ(model.BusyText(0), "");
    EXPECT_EQ(model.BusyText(2), "2  (2.00)");
    EXPECT_EQ(model.BusyText(1), "1  (1.50)");
}

TEST(BuildStatusModelTest, AutoCloseAndTheCancelQuestionGoByTheRunTime) {
    BuildStatusFixture f(1);
    BuildStatusModel model(f.engine, f.prefs);
    model.Start(5000);
    EXPECT_TRUE(model.ShouldAutoClose(model.Seconds(5400)));    // default preferences: under 1 s
    EXPECT_FALSE(model.ShouldAutoClose(model.Seconds(6500)));
    // The flag overrides the time limit: a run of 895 s closes by itself too.
    model.autoClose = true;
    EXPECT_TRUE(model.ShouldAutoClose(model.Seconds(900000)));
    // Ten seconds into the run a cancel goes through without a question; at 31 s it asks, and the
    // text names the same 31 seconds.
    EXPECT_FALSE(model.CancelAsks(15000));
    EXPECT_TRUE(model.CancelAsks(36000));
    EXPECT_EQ(model.CancelQuestion(36000),
              "This will terminate your build, which has been in progress for 31 seconds. Are you sure?");
}

TEST(BuildStatusModelTest, ATiledBuildListsEdgeAndLocationTilesFromTheStartNumbers) {
    BuildStatusFixture f(2);
    DeviceWorld world;
    world.GetActiveExtent().tiledData.startNumberX = 1;
    world.GetActiveExtent().tiledData.startNumberY = 1;
    f.engine.world = &world;
    f.engine.tiledBuild = 1;
    // Both lists run parallel to the tasks, one entry for each. Coordinates count from 0 and the
    // start numbers are added for display, so (0, 1) is shown as (1, 2) and (2, 0) as (3, 1). A 1
    // in the second list turns "Location" into "Edge".
    f.engine.taskTiles = {Coord{0, 1}, Coord{2, 0}};
    f.engine.taskNeighbourOnly = {0, 1};
    BuildStatusModel model(f.engine, f.prefs);
    model.Start(0);
    EXPECT_EQ(model.GroupText(), "Tile Progress");
    EXPECT_EQ(model.Columns()[0], "Tile");
    EXPECT_EQ(model.rows[0].name, "Tile Location (1, 2)");
    EXPECT_EQ(model.rows[1].name, "Tile Edge (3, 1)");
    EXPECT_EQ(model.rows[0].state, "Unbuilt");
    EXPECT_EQ(model.rows[0].progress, "0%");
    // Finding the text at position 0 checks only how the title begins, not what follows.
    EXPECT_EQ(model.Title().rfind("Tiled Build : ", 0), 0u);
    EXPECT_EQ(BuildEngine::DefaultReportName(""), "buildlog.txt");
    // The extension is added to the world's full name and does not replace its own.
    EXPECT_EQ(BuildEngine::DefaultReportName("/w/a.trd"), "/w/a.trd.txt");
}

} // namespace

namespace {

class BuildStatusSaveUI : public ScriptedUI {
public:
    // An empty path plays the user who cancels. What was offered is recorded either way.
    bool ChooseSaveFile(const char* ext, const char* name, const char*, bool, std::string& chosen) override {
        offered = std::string(ext) + "|" + name;
        chosen = path;
        return !path.empty();
    }
    std::string offered, path;
};

TEST(BuildStatusModelTest, TheTickEndsByTheOutcomeAndAutoCloseOnlyAfterASuccess) {
    BuildStatusFixture f(1);
    BuildStatusModel model(f.engine, f.prefs);
    // Packets are shown as the growth since the start: 15 - 10 = 5.
    model.packetCountAtStart = 10;
    model.Start(0);
    *model.pagedOutBytes += 1 << 20;
    BuildStatusTick t = model.Tick(400, 1 << 20, 2 << 20, 15, 2);
    EXPECT_EQ(t.end, BuildStatusTick::AutoClose);   // finished (never started) at 0.4 s
    EXPECT_EQ(t.runTime, "0.40 seconds");
    EXPECT_EQ(t.packets, "5");
    EXPECT_EQ(t.busy, "2  (2.00)");
    EXPECT_EQ(t.paged, " 1.0MB cumulative");
    // Also a success, but at 2 s it is past the one second limit, so the dialog stays open.
    t = model.Tick(2000, 0, 0, 0, 0);
    EXPECT_EQ(t.end, BuildStatusTick::Over);
    EXPECT_EQ(t.outcome.status, "Build completed successfully.");
    // With both failures set, the memory message is the one shown. The tick is again at 0.4 s,
    // where a success would have closed the dialog, so only the failure keeps it open.
    f.engine.fileFailed = true;
    f.engine.memoryFailed = true;
    t = model.Tick(400, 0, 0, 0, 0);
    EXPECT_EQ(t.end, BuildStatusTick::Over);
    EXPECT_EQ(t.outcome.status, "Out of Memory Error during Build!");
}

TEST(BuildStatusModelTest, SavingTheReportOffersTheDefaultNameAndShowsAFailure) {
    BuildStatusFixture f(1);
    BuildStatusModel model(f.engine, f.prefs);
    BuildStatusSaveUI ui;
    SetUIServices(&ui);
    // The path is still empty, so this is a cancel: it returns false and shows no message, which
    // is why just one box is counted after the next call.
    EXPECT_FALSE(model.SaveReport(""));
    EXPECT_EQ(ui.offered, ".txt|buildlog.txt");
    // No file can be created below this path, so the save fails after a name was chosen.
    ui.path = "/proc/no/such/report.txt";
    EXPECT_FALSE(model.SaveReport("/w/a.trd"));
    EXPECT_EQ(ui.offered, ".txt|/w/a.trd.txt");
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    const std::string good = ::testing::TempDir() + "build_status_report.txt";
    ui.path = good;
    EXPECT_TRUE(model.SaveReport(""));
    std::ifstream in(good);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "Tellurix 2.3.7 Ultrane 64bit");
    std::remove(good.c_str());
    // The services point at the local ui, so they are taken back before it goes out of scope.
    SetUIServices(nullptr);
}

} // namespace
