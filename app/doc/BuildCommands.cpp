// The document's build commands: pausing background work, the memory estimates, the normal,
// to-device and tiled builds around the build status dialog.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/doc/TellurixDoc.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/Output.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"
#include "core/platform/Processors.h"
#include "core/world/DeviceNaming.h"
#include "core/world/GraphTraversal.h"

namespace Tellurix {

namespace {

constexpr int64_t kMemoryMarginKB = 65536;
constexpr int64_t kClearTilesAboveKB = 64000000;

// Four bytes per cell, in KB. The widening casts come before the product so that large areas do
// not overflow 32 bits. A 1024 x 1024 area gives 1048576 / 1024 * 4 = 4096 KB; the division rounds
// down, so fewer than 1024 cells count as 0.
int64_t ActiveHeightfieldKB(const DeviceWorld& world) {
    const WorldArea area = world.GetActiveArea();
    return int64_t(area.width) * int64_t(area.height) / 1024 * 4;
}

} // namespace

// Returns a bit set: 1 when explorer workers were running or had to be waited for, 2 when a build
// was stopped. Callers keep the value and test bit 1 to decide whether to start the explorer's
// threads again.
int CTellurixDoc::StopBackgroundWork() {
    int result = 0;
    // Looked at before quit is set: a worker may end before the first poll, and it must still
    // be started again after the build.
    bool ran = false;
    if (explorer.workers)
        for (int i = 0; i < explorer.workers->GetWorkerCount(); ++i)
            if (explorer.workers->IsWorkerRunning(i)) ran = true;
    const bool waited = explorer.session.StopWorkers([this](std::chrono::milliseconds poll) {
        if (forTest.backgroundPollSleep) forTest.backgroundPollSleep();
        else std::this_thread::sleep_for(poll);
    });
    if (ran || waited) {
        result = 1;
        explorer.workers->WaitForPoolRelease();
    }
    if (buildEngine.Stop()) result |= 2;
    return result;
}

// Sums the enabled devices' output estimates level by level and returns the largest sum. With 100
// and 200 KB on level 0 and 150 KB on level 1, the sums are 300 and 150, so the peak is 300. A
// null world gives 0.
int64_t CTellurixDoc::EstimateLevelPeakMemory(DeviceWorld* world) {
    if (!world) return 0;
    BuildQueue queue;
    queue.CollectWorld(*world);
    int64_t sum = 0, peak = 0;
    int32_t highest = 0;
    for (const BuildQueueEntry& e : queue.entries) {
        // The sum restarts only when the level rises, so the figure relies on the queue listing
        // its entries by ascending level.
        if (e.level > highest) {
            highest = e.level;
            sum = 0;
        }
        if (e.device && e.device->IsEnabled()) sum += int64_t(e.device->EstimateOutputMemory());
        peak = std::max(peak, sum);
    }
    return peak;
}

// Detailed mode takes the peak level, plain mode the total of all enabled devices: three devices
// of 100 KB on separate levels count as 100 or 300. The heightfield is added to either. Both
// results receive the same value, and a null world means the main world.
void CTellurixDoc::EstimateBuildMemory(int64_t& minimum, int64_t& maximum, DeviceWorld* world, bool detailed) {
    if (!world) world = &mainWorld;
    int64_t kb = 0;
    if (detailed) {
        kb = EstimateLevelPeakMemory(world);
    } else {
        for (Device* d : world->Devices())
            if (d->IsEnabled()) kb += int64_t(d->EstimateOutputMemory());
    }
    kb += ActiveHeightfieldKB(*world);
    minimum = maximum = kb;
}

int64_t CTellurixDoc::EstimateTiledBuildMemory() {
    const WorldArea area = mainWorld.GetActiveArea();
    const int64_t a = int64_t(area.width) * int64_t(area.height);
    const TiledBuildData& tiled = mainWorld.GetActiveExtent().tiledData;
    const int64_t t = tiled.tileResolution;
    // The tile edge grows by a fraction of its size: 1024 with blend 2 becomes 1024 + 256 = 1280,
    // and blend 0 doubles it. From blend 5 on nothing is added. Negative values are raised to 0
    // because a negative shift is undefined.
    const int64_t e = tiled.blend < 5 ? t + (t >> std::max(tiled.blend, 0)) : t;
    const int64_t m = EstimateLevelPeakMemory(&mainWorld) + a / 1024 * 4;
    if (a <= 0) return 0;
    // Scales the whole-world estimate by the tile's share of the area. An edge of 1280 in a 4096 x
    // 4096 world gives a ratio of about 0.098, which is then multiplied by the thread count. The
    // area was checked above, so this never divides by zero.
    const float ratio = static_cast<float>(e * e) / static_cast<float>(a);
    return int64_t(prefs.buildThreadMax) * static_cast<int64_t>(static_cast<float>(m) * ratio);
}

void CTellurixDoc::OnBuildToDevice() {
    Device* target = GetPreviewedDevice();
    if (target) BuildWorld(target, false);
}

void CTellurixDoc::DropMainResults() {
    if (BuildResultSet* set = mainWorld.GetResultSet(0))
        for (Device* d : mainWorld.Devices()) {
            // Each device is told before its entry leaves the result set, so it can still react
            // while the results exist.
            d->Notify(DeviceWorld::kNotifyResultsDropped, 0);
            set->RemoveDevice(d);
        }
}

BuildStatusSetup CTellurixDoc::PrepareStatus(bool autoClose) {
    BuildStatusSetup setup;
    setup.autoClose = autoClose;
    GlobalAccess* ga = GetGlobalAccess();
    if (ga && ga->packets) setup.packetCountAtStart = ga->packets->GetPacketCount();
    // Lowers the recorded peak to what is in use now, so the peak seen afterwards belongs to this
    // build.
    if (SimpleCoreImplementation::PacketImpl* packets = SimpleCoreImplementation::InstalledPackets())
        packets->SetPeakBytes(packets->GetBytesInUse());
    buildEngine.threadsAllowed = prefs.allowDeviceThreading;
    // A thread setting of 0 or less means as many workers as there are usable processors.
    buildEngine.workerLimit = prefs.buildThreadMax > 0 ? prefs.buildThreadMax : Processors::Usable();
    return setup;
}

// Does nothing while a build is still running, and takes the headless path when there is no status
// dialog to run. Otherwise background work is stopped before memory is estimated, and every exit
// after that point restarts the explorer's threads if they had been running.
void CTellurixDoc::BuildWorld(Device* target, bool quiet) {
    if (!buildEngine.IsFinished()) return;
    if (!window.statusRunner) {
        BuildHeadless(target);
        return;
    }
    const int stopped = StopBackgroundWork();
    int64_t minimum = 0, maximum = 0;
    EstimateBuildMemory(minimum, maximum, &mainWorld, mainWorld.fields.saveMemory != 0);
    if (minimum > kClearTilesAboveKB && explorer.workers) explorer.workers->ClearTiles();
    // Physical memory is in bytes and the estimate in KB. With 8 GB the limit is 8388608 - 65536 =
    // 8323072 KB, and the question appears only above it. An unknown size of 0 skips the test.
    if (totalPhysicalMemory && maximum > int64_t(totalPhysicalMemory / 1024) - kMemoryMarginKB &&
        ShowBox("Building this world requires more memory at the current resolution than is available in physical "
                "memory.\nDisk swapping may occur which will drastically reduce performance.\nYou may wish to reduce "
                "the resolution before building this world.\nDo you wish to continue anyways?",
                "Tellurix", TX_MB_YESNO | TX_MB_ICONERROR) != TX_IDYES) {
        if ((stopped & 1) && explorer.workers) explorer.workers->StartThreads();
        return;
    }
    if (mainWorld.fields.saveMemory) DropMainResults();
    // The dialog closes by itself for a quiet build or when no report is wanted afterwards.
    const BuildStatusSetup setup = PrepareStatus(!prefs.showReportAfter || quiet);
    bool ok = false;
    try {
        buildEngine.StartBuild(&mainWorld, target, nullptr);
        ok = window.statusRunner->Run(*this, setup);
    } catch (const std::exception& e) {
        ShowBox(DescribeException(e), "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
    }
    if (ok) {
        UpdateAllViews(nullptr, ViewHint::BuildDone);
        if (!quiet && frame) {
            switch (prefs.postBuildAction) {
            case 1: frame->ShowView(3); break;
            case 2: frame->ShowView(2); break;
            case 3: frame->ShowView(frame->GetLastGraphicalViewKind()); break;
            default: break;
            }
        }
    }
    // Reached after success, failure and exceptions alike, so the engine is stopped before the
    // explorer's threads start again.
    buildEngine.Stop();
    ReturnFreeHeap();
    if ((stopped & 1) && explorer.workers) explorer.workers->StartThreads();
}

// Checks for taking outputs, then for a writable temporary folder, then asks the user. The steps
// that discard tiles and results come after all of these, so backing out loses nothing already
// built.
void CTellurixDoc::OnTiledBuild() {
    const int stopped = StopBackgroundWork();
    // Every early end starts the explorer's workers again.
    auto restart = [&] {
        if ((stopped & 1) && explorer.workers) explorer.workers->StartThreads();
    };
    std::string list;
    int count = 0;
    for (Device* d : mainWorld.GetOutputDevices()) {
        auto* output = dynamic_cast<Output*>(d);
        if (!output || !output->ShouldWrite(1)) continue;
        list += "    " + DeviceShownName(d) + "  (" + d->GetTypeName() + ")\n";
        ++count;
    }
    if (count == 0) {
        ShowBox("Cannot perform tiled build: Either no outputs have tiling enabled, or you have not yet assigned them "
                "filenames!\n\nEdit the properties of your output device(s) to allow them to participate in a tiled "
                "build.",
                "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
        restart();
        return;
    }
    GlobalAccess* ga = GetGlobalAccess();
    const std::string folder = ga && ga->app && ga->app->GetTempFolder() ? ga->app->GetTempFolder() : "";
    const std::string testFile = Numbers::Format("%stest_temp_file.tmp", folder.c_str());
    std::string why;
    // Creating a real file is the test for write access. If MakeFolders fails it may give the
    // reason in why; otherwise the system's error text is used.
    FILE* probe = Paths::MakeFolders(folder, why) ? std::fopen(testFile.c_str(), "wb") : nullptr;
    if (!probe && why.empty()) why = "cannot create " + testFile + ": " + std::strerror(errno);
    if (probe) {
        std::fclose(probe);
        std::remove(testFile.c_str());
    } else {
        if (ShowBox("To perform a tiled build, Tellurix needs a temporary fold create working files in. The currently "
                    "specified one is not valid or is otherwise unwriteable (" + why + ").\n\n Would you like to "
                    "specify a valid location now?",
                    "Tellurix", TX_MB_YESNO | TX_MB_ICONQUESTION) == TX_IDYES &&
            dialogs.preferences)
            dialogs.preferences(kPreferencesPathsPage);
        // The build ends here even if a new folder was just chosen; the user has to start it
        // again.
        restart();
        return;
    }
    const std::string question =
        Numbers::Format("Exporting tiled region : %s\n\nThe following %d outputs are enabled for Tiled Output:\n\n",
                        mainWorld.GetActiveExtent().name, count) +
        list + "\n\nAre you ready to perform a tiled build?";
    if (ShowBox(question, "Tellurix", TX_MB_YESNO | TX_MB_ICONQUESTION) != TX_IDYES) {
        restart();
        return;
    }
    if (explorer.workers) explorer.workers->ClearTiles();
    DropMainResults();
    const BuildStatusSetup setup = PrepareStatus(false);
    bool ok = false;
    try {
        buildEngine.StartTiledBuild(&mainWorld, nullptr);
        if (window.statusRunner) {
            ok = window.statusRunner->Run(*this, setup);
        } else {
            // With no dialog to wait in, this thread waits for the workers and takes the result
            // from the engine's outcome.
            buildEngine.WaitForWorkers();
            ok = !buildEngine.GetOutcome().failed;
        }
    } catch (const std::exception& e) {
        ShowBox(DescribeException(e), "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
    }
    if (ok) UpdateAllViews(nullptr, ViewHint::BuildDone);
    // Nothing of the tiles is kept: what the packet core pooled for them goes back too.
    if (SimpleCoreImplementation::PacketImpl* packets = SimpleCoreImplementation::InstalledPackets()) packets->TrimPool();
    ReturnFreeHeap();
    restart();
}

// Headless: the build runs to its end on the calling thread.
void CTellurixDoc::BuildHeadless(Device* target) {
    buildEngine.Stop();
    if (mainWorld.fields.saveMemory) DropMainResults();
    // Called for its effect on the engine's thread settings and the packet peak; the returned
    // setup serves only the dialog.
    PrepareStatus(true);
    std::string failure;
    try {
        buildEngine.StartBuild(&mainWorld, target, nullptr);
        buildEngine.WaitForWorkers();
    } catch (const std::exception& e) {
        failure = DescribeException(e);
    }
    buildEngine.Stop();
    BuildOutcome outcome = buildEngine.GetOutcome();
    GlobalAccess* ga = GetGlobalAccess();
    // An exception's text takes precedence; the engine's own failure text is used only when
    // nothing was thrown.
    if (outcome.failed && failure.empty()) failure = buildEngine.GetFailureText();
    if (ga && ga->app) {
        if (outcome.failed || !failure.empty()) ga->app->Log(0, (outcome.status + " " + failure).c_str());
        // Runs after failed builds too, whereas the views are told only about a build that
        // succeeded.
        ga->app->ProcessRunFunctions();
    }
    if (!outcome.failed && failure.empty()) UpdateAllViews(nullptr, ViewHint::BuildDone);
}

} // namespace Tellurix
