#pragma once
// What the build status dialog shows and decides, without a window: the list rows, the
// progress units, the run-time, memory, packet and worker texts, the auto-close and cancel
// rules and the outcome. The dialog calls it on each timer tick with the tick count.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "buildengine/BuildEngine.h"

namespace Tellurix {

struct Preferences;
class TXThreadPool;

// What one timer tick leaves on the dialog.
struct BuildStatusTick {
    enum End { Running, AutoClose, Over };
    End end = Running;
    bool refreshed = false;     // the rows and units changed
    BuildOutcome outcome;       // when Over
    std::string runTime, memory, packets, paged;
    std::string busy;           // "" leaves the text as it was
};

struct BuildStatusRow {
    std::string name, state, progress, time;
};

class BuildStatusModel {
public:
    static constexpr int kTimerMs = 250;
    static constexpr float kCancelAskSeconds = 30.0f;
    static constexpr int kUnitsPerTask = 8;

    BuildStatusModel(BuildEngine& engine, const Preferences& prefs);

    // The texts of a task state in column 1 and its progress units.
    static std::string StateText(const BuildTask& task);
    static int Units(int state, int percent);
    static std::string RunTimeText(float seconds);
    static std::string MemoryText(uint64_t bytesInUse, uint64_t peakBytes);
    static std::string PagedText(uint64_t bytes);

    bool Tiled() const { return engine.tiledBuild == 1; }
    std::string Title() const;
    std::string GroupText() const { return Tiled() ? "Tile Progress" : "Device Progress"; }
    std::vector<std::string> Columns() const;
    int RangeMax() const { return kUnitsPerTask * engine.taskCount; }

    // The dialog's start: the rows as they first show, the start tick, no bytes paged out.
    void Start(uint32_t now);
    float Seconds(uint32_t now) const { return static_cast<float>(now - startTick) / 1000.0f; }
    // Only when the engine's tasks changed: rows and units again; true when refreshed.
    bool Refresh(uint32_t now);
    // Counts a tick's busy workers; "" when none is busy (the text stays as it was).
    std::string BusyText(int busy);
    // Once the build has ended: no worker busy, with the average of the ticks that saw one;
    // "" when no tick saw one.
    std::string IdleBusyText() const;
    // The timer tick: texts, refresh, and whether the build is over and how.
    BuildStatusTick Tick(uint32_t now, uint64_t bytesInUse, uint64_t peakBytes, int packetCount, int busyWorkers);
    // Pool workers of the first GetWorkerCount slots that are not idle.
    static int CountBusyWorkers(const TXThreadPool* pool);
    // The save dialog on the default name, then the report; a failure is shown. True when
    // written.
    bool SaveReport(const std::string& documentPath);
    bool CancelAsks(uint32_t now) const { return Seconds(now) > kCancelAskSeconds; }
    std::string CancelQuestion(uint32_t now) const;
    // A finished build that succeeded closes by itself.
    bool ShouldAutoClose(float seconds) const;

    BuildEngine& engine;
    const Preferences& prefs;
    bool autoClose = false;
    uint32_t startTick = 0;
    int32_t busySum = 0;
    int32_t busyTicks = 1;
    int32_t packetCountAtStart = 0;
    int units = 0;
    std::vector<BuildStatusRow> rows;
    // Added to by the page-out listener on whatever thread pages out; shared so that a late
    // call never reaches a closed dialog.
    std::shared_ptr<std::atomic<uint64_t>> pagedOutBytes = std::make_shared<std::atomic<uint64_t>>(0);
};

} // namespace Tellurix
