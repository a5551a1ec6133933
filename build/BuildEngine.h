#pragma once
// The document's build engine: normal builds of the whole world or of what one device needs,
// and the tiled builds, always run asynchronously on the worker pool. StartBuild prepares the
// tasks, starts the first worker and returns; the status dialog (or a headless caller) polls
// IsFinished and the failure flags, and Stop cancels. The last worker hands the end of the
// build to the GUI thread as a run function, which the application core runs once the engine
// is finished.
//
// Calling order (GUI thread): IsFinished must be true; set threadsAllowed and workerLimit;
// StartBuild; poll; Stop once the build is over or the user cancels.
#include <atomic>
#include <ctime>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "build/Coord.h"
#include "core/DocumentInterface.h"
#include "core/builder/ThreadedWorldBuilder.h"

class BuildContext;
class BuildEngine;

// The progress callbacks of the engine's builds; those of tiled builds are added. Every
// operation not overridden does nothing (Progress answers true).
class BuildEngineProgressFunctor : public BuildProgressFunctor {
public:
    // A tile task starts.
    virtual void TileStarting(Coord, ::BuildTask&) {}
    // A tile task ended and its tile packet files are written.
    virtual void TileBuilt(Coord) {}
    // A tile has been merged into the final outputs.
    virtual void TileMerged(Coord) {}
};

// The tile packet files of one output device for one tile.
struct TileOutputRecord {
    std::vector<std::string> fileNames;   // one per input port; empty when nothing arrived
    std::vector<int32_t> packetTypes;     // one per input port; 0 when nothing arrived
    int32_t outputIndex = 0;              // position among DeviceWorld::GetOutputDevices
    int32_t tileX = 0;
    int32_t tileY = 0;
};

// What the status dialog shows once a build is over, taken from the failure flags in the
// order memory, file, other. A failure other than running out of memory names its cause.
struct BuildOutcome {
    bool failed = false;
    std::string status;    // the outcome line of the dialog
    std::string boxText;   // the message box of a failed build ("" after a success)
    std::string boxTitle;
};

class BuildEngine : public ThreadedWorldBuilder, public Tellurix::BuildEngineStatus {
public:
    // Task kinds besides BuildTask::kDeviceTask.
    static constexpr int32_t kTileTask = 1;
    static constexpr int32_t kMergeTask = 2;
    // Task states of the merge.
    static constexpr int32_t kTaskBlended = 6;
    static constexpr int32_t kTaskBlending = 7;
    static constexpr int32_t kTaskBlendingFailed = 8;

    static constexpr const char* kProductLine = "Tellurix 2.3.7 Ultrane";
    static constexpr const char* kPlatformName = "64bit";

    // The functor of normal builds: task percentages, "Build Starting" / "Build Ending" and
    // the devices' build hooks.
    class BuildEngineProgress : public BuildEngineProgressFunctor {
    public:
        explicit BuildEngineProgress(BuildEngine* engine) : engine(engine) {}
        // Sets the device's task percentage; false once the build is stopping.
        bool Progress(Device* device, int percent) override;
        void BuildStarting() override;
        // Runs on the last worker with the engine's lock held: only posts the end function.
        void BuildEnding() override;
        BuildEngine* engine;
    };

    // The functor of tiled builds: "Tiled Build Starting" / "Tiled Build Ending" and hooks.
    class TiledOuterProgress : public BuildEngineProgressFunctor {
    public:
        explicit TiledOuterProgress(BuildEngine* engine) : engine(engine) {}
        void BuildStarting() override;
        void BuildEnding() override;
        BuildEngine* engine;
    };

    BuildEngine();
    // Stops a build still running and waits for its workers; a posted end function that runs
    // after this does nothing.
    ~BuildEngine() override;

    // ---- virtual operations, continuing ThreadedWorldBuilder's ----
    // Hands out the front level's tasks; a level is retired once no worker is busy. Index -1
    // stands for the merge task.
    Task* NextTask(Worker& worker) override;
    // Normal builds: the device build. Tiled builds: tile and merge tasks; any other kind
    // does nothing. A failing device stops the build as running out of memory only when it
    // ran out of memory; any other cause stops it as an other failure.
    void BuildTask(Worker& worker, Task& task) override;

    // Starts a normal build of the world (target null) or of the target and everything
    // upstream of it that is not built, and returns at once. Throws Tellurix::BuildException
    // when a build is still running or when the pool has no idle worker.
    BuildEngine* StartBuild(DeviceWorld* world, Device* target, BuildEngineProgressFunctor* functor);
    // Starts a tiled build of the world's active extent (its tile set) and returns at once;
    // functor null selects tiledOuterProgress. Throws like StartBuild.
    BuildEngine* StartTiledBuild(DeviceWorld* world, BuildEngineProgressFunctor* functor);
    bool IsFinished() override;
    // Refuses further hand-outs, waits (250 ms polls) until no worker is busy, frees the
    // build's context and clears the levels; true when it had to wait. Tasks stay.
    bool Stop();

    // The build report of the last build; nothing is written to a stream in a failed state.
    // True when the stream is still good after the report was written and flushed.
    bool WriteReport(std::ostream& out) const;
    bool WriteReport(std::ostream& out, const std::tm& localTime) const;
    // Writes the report to a file, replacing an existing one only when complete.
    bool SaveReport(const std::string& path, std::string* error = nullptr) const;
    // The report's proposed file name: the document's path and ".txt", or "buildlog.txt".
    static std::string DefaultReportName(const std::string& documentPath);

    // Meaningful once IsFinished is true.
    BuildOutcome GetOutcome() const;

    // ---- fields ----
    bool buildThreadsAllowed = false;   // threadsAllowed when the running build started
    BuildEngineProgressFunctor* engineFunctor = nullptr;   // the running build's; not owned
    int32_t tiledBuild = 0;             // 1 while the last build started was tiled
    Task mergeTask;                     // the final merge of a tiled build; not in `tasks`
    std::vector<TileOutputRecord> tileOutputs;
    // The tile of each tile task, by task index (filled by tiled builds; empty otherwise).
    std::vector<Coord> taskTiles;
    BuildEngineProgress buildEngineProgress{this};
    TiledOuterProgress tiledOuterProgress{this};

protected:
    // One tile task and the merge of a tiled build (build/TiledBuild.cpp).
    void BuildTile(Worker& worker, Task& task);
    void MergeTiles(Worker& worker, Task& task);
    Coord TaskTile(const Task& task) const;

private:
    // Lets a posted end function find out whether the engine still exists.
    struct Presence {
        std::atomic<BuildEngine*> engine{nullptr};
    };
    void PostEnding(bool tiled);

    std::unique_ptr<BuildContext> ownedContext;   // the normal build's context
    std::shared_ptr<Presence> presence;
};
