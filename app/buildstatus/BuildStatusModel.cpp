/*
 * Turns the state of a running build into the texts, list rows and progress units that a status
 * window shows, and decides how the end of the build is handled. Start has to run first: it stamps
 * the start tick and makes one row per engine task, and later refreshes match rows to tasks by
 * index alone. After that each Tick formats the run time, refreshes the rows, checks for the end
 * and fills in the remaining texts. Task fields, the change flag and the paged-out byte count are
 * atomics, read here without a lock.
 */
#include "app/buildstatus/BuildStatusModel.h"

#include <algorithm>
#include <cmath>

#include "app/prefs/Preferences.h"
#include "core/DocumentInterface.h"
#include "core/HostGlobalAccess.h"
#include "core/TXThreadPool.h"
#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

using Numbers::Format;

BuildStatusModel::BuildStatusModel(BuildEngine& engine, const Preferences& prefs) : engine(engine), prefs(prefs) {}

// Disabled is tested before bypassed, so a skipped device that is both reads "(Disabled)". A task
// without a device reads "Skipped", and a state outside 0 to 9 gives an empty text.
std::string BuildStatusModel::StateText(const BuildTask& task) {
    switch (task.state.load()) {
    case 0: return "...";
    case 1: return "Built";
    case 2: return "Current";
    case 3:
        if (task.device && !task.device->IsEnabled()) return "(Disabled)";
        if (task.device && task.device->IsBypassed()) return "(Bypassed)";
        return "Skipped";
    case 4: return "Unbuilt";
    case 5: return "BUILDING";
    case 6: return "Blended";
    case 7: return "Blending..";
    case 8: return "Blending FAILED";
    case 9: return "Failed!";
    default: return "";
    }
}

// States 0, 7, 8 and 9 add nothing to the bar. For state 5 the integer division rounds down: 50
// percent gives 4 units, 99 percent gives 7 and 12 percent gives 0.
int BuildStatusModel::Units(int state, int percent) {
    switch (state) {
    case 1: case 2: case 3: case 4: case 6: return kUnitsPerTask;
    case 5: return percent * kUnitsPerTask / 100;
    default: return 0;
    }
}

std::string BuildStatusModel::RunTimeText(float s) {
    // Exactly 60 seconds still reads "60.00 seconds"; above that the whole minutes are split off,
    // so 125.5 becomes "2 min, 5.5s".
    if (s > 60.0f) {
        const float m = std::floor(s / 60.0f);
        return Format("%.0f min, %.1fs", static_cast<double>(m), static_cast<double>(s - m * 60.0f));
    }
    return Format("%3.2f seconds", static_cast<double>(s));
}

std::string BuildStatusModel::MemoryText(uint64_t bytesInUse, uint64_t peakBytes) {
    const double mb = 1.0 / 1048576.0;
    return Format("%4.1fMB (%4.1fMB peak)", static_cast<double>(bytesInUse) * mb, static_cast<double>(peakBytes) * mb);
}

std::string BuildStatusModel::PagedText(uint64_t bytes) {
    return Format("%4.1fMB cumulative", static_cast<double>(bytes) / 1048576.0);
}

std::string BuildStatusModel::Title() const {
    const DeviceWorld* world = engine.world;
    if (!world) return std::string();
    const RenderExtent& extent = world->GetActiveExtent();
    if (Tiled())
        return Format("Tiled Build : %s ( %d x %d )", extent.name, static_cast<int>(extent.tiledData.tilesX),
                      static_cast<int>(extent.tiledData.tilesY));
    const WorldArea area = world->GetActiveArea();
    return Format("Normal Build : %s ( %d x %d )", extent.name, static_cast<int>(area.width),
                  static_cast<int>(area.height));
}

std::vector<std::string> BuildStatusModel::Columns() const {
    return {Tiled() ? "Tile" : "Device", "State", "Progress", "Build Time"};
}

void BuildStatusModel::Start(uint32_t now) {
    startTick = now;
    pagedOutBytes->store(0);
    units = 0;
    rows.clear();
    int32_t startX = 0, startY = 0;
    if (engine.world) {
        startX = engine.world->GetActiveExtent().tiledData.startNumberX;
        startY = engine.world->GetActiveExtent().tiledData.startNumberY;
    }
    for (const BuildTask& t : engine.tasks) {
        BuildStatusRow row;
        if (Tiled()) {
            // The extent's start numbers shift the engine's tile coordinates to the ones shown:
            // tile (2, 1) with start numbers (1, 1) reads (3, 2). Without a world the shift is 0.
            const Coord tile = engine.TaskTile(t);
            row.name = Format(engine.TaskNeighbourOnly(t) ? "Tile Edge (%d, %d)" : "Tile Location (%d, %d)",
                              static_cast<int>(tile.x + startX), static_cast<int>(tile.y + startY));
            row.state = "Unbuilt";
            row.progress = "0%";
        } else {
            row.name = t.device ? t.device->GetName() : "";
            row.state = "...";
        }
        rows.push_back(std::move(row));
    }
}

bool BuildStatusModel::Refresh(uint32_t now) {
    // Taken before the rows are read: a change made while they are read marks them changed again.
    if (engine.tasksChanged.exchange(0) != 1) return false;
    units = 0;
    // Bounded by both lists, so that a task without a row, or a row without a task, is never
    // indexed.
    for (size_t i = 0; i < engine.tasks.size() && i < rows.size(); ++i) {
        const BuildTask& t = engine.tasks[i];
        BuildStatusRow& row = rows[i];
        const int state = t.state.load();
        const int percent = t.percent.load();
        row.state = StateText(t);
        units += Units(state, percent);
        // States without a branch here keep the time and progress already in the row; only the
        // state text and the units follow every change.
        if (state == 5) {
            row.time = Format("%.2fs", static_cast<double>(Seconds(now)));
            row.progress = Format("%d%%", percent);
        } else if (state == 1) {
            // Measured to the task's own end tick instead of now, so later refreshes do not
            // lengthen the time of a built task.
            row.time = Format("%.2fs", static_cast<double>(static_cast<float>(t.endTick.load() - startTick) / 1000.0f));
            row.progress = Format("%d%%", percent);
        } else if (state == 3) {
            row.time.clear();
        } else if (state == 6) {
            row.progress = Format("%d%%", 100);
        }
    }
    return true;
}

std::string BuildStatusModel::BusyText(int busy) {
    if (busy <= 0) return std::string();
    // Idle ticks return above and are not averaged in. Since busyTicks starts at 1, it is the
    // right divisor before it is raised: 4 workers and then 2 give 4/1 = 4.00 and then 6/2 = 3.00.
    busySum += busy;
    std::string text =
        Format("%d  (%1.2f)", busy, static_cast<double>(static_cast<float>(busySum) / static_cast<float>(busyTicks)));
    ++busyTicks;
    return text;
}

std::string BuildStatusModel::IdleBusyText() const {
    if (busySum <= 0) return std::string();
    // BusyText leaves busyTicks one above the number of ticks it counted, hence the minus 1; after
    // ticks of 4 and 2 workers this gives 6/2 = 3.00 again.
    const int ticks = std::max(busyTicks - 1, 1);
    return Format("%d  (%1.2f)", 0, static_cast<double>(static_cast<float>(busySum) / static_cast<float>(ticks)));
}

std::string BuildStatusModel::CancelQuestion(uint32_t now) const {
    return Format("This will terminate your build, which has been in progress for %.0f seconds. Are you sure?",
                  static_cast<double>(Seconds(now)));
}

bool BuildStatusModel::ShouldAutoClose(float seconds) const {
    // With autoCloseTime at 5000, a build of 3.2 seconds closes and one of 5 seconds or more stays
    // open. The model's own autoClose ignores the duration. Failure is not looked at here; Tick
    // tests it first.
    return autoClose || (prefs.autoClose && static_cast<float>(prefs.autoCloseTime) / 1000.0f > seconds);
}

BuildStatusTick BuildStatusModel::Tick(uint32_t now, uint64_t bytesInUse, uint64_t peakBytes, int packetCount,
                                       int busyWorkers) {
    BuildStatusTick tick;
    const float s = Seconds(now);
    tick.runTime = RunTimeText(s);
    tick.refreshed = Refresh(now);
    if (engine.IsFinished()) {
        tick.outcome = engine.GetOutcome();
        if (!tick.outcome.failed && ShouldAutoClose(s)) {
            tick.end = BuildStatusTick::AutoClose;
        } else {
            tick.end = BuildStatusTick::Over;
            // Picks up task changes that came between the first refresh and the end check, since
            // no later tick may follow. Refresh stands left of the || so that it runs even when
            // the first one already refreshed.
            if (!tick.outcome.failed) tick.refreshed = Refresh(now) || tick.refreshed;
        }
    }
    tick.memory = MemoryText(bytesInUse, peakBytes);
    tick.packets = Format("%d", packetCount - packetCountAtStart);
    tick.busy = BusyText(busyWorkers);
    tick.paged = PagedText(pagedOutBytes->load());
    return tick;
}

int BuildStatusModel::CountBusyWorkers(const TXThreadPool* pool) {
    if (!pool) return 0;
    int busy = 0;
    // Capped at kMaxWorkers so that a larger reported count cannot run past the worker slots.
    const int n = std::min(pool->GetWorkerCount(), TXThreadPool::kMaxWorkers);
    for (int i = 0; i < n; ++i)
        if (pool->workers[i].idle.load() == 0) ++busy;
    return busy;
}

bool BuildStatusModel::SaveReport(const std::string& documentPath) {
    UIServices* ui = GetUIServices();
    if (!ui) return false;
    std::string chosen;
    if (!ui->ChooseSaveFile(".txt", BuildEngine::DefaultReportName(documentPath).c_str(), "", false, chosen))
        return false;
    std::string why;
    if (engine.SaveReport(chosen, &why)) return true;
    // The engine may fail without giving a reason; the user then still sees which file was meant.
    // A cancelled file choice returned earlier, without a message.
    if (why.empty()) why = "The report could not be written: " + chosen;
    ui->ShowMessageBox(why.c_str(), "Tellurix", TX_MB_OK | TX_MB_ICONERROR);
    return false;
}

} // namespace Tellurix
