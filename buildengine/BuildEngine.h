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
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/world/Coord.h"
#include "buildengine/TileWriteBehind.h"
#include "core/DocumentInterface.h"
#include "core/builder/ThreadedWorldBuilder.h"
#include "core/packet/PacketRef.h"
#include "core/world/RenderExtent.h"

class BuildContext;
class BuildEngine;
class BuildResultSet;
class Output;
class Port;
namespace Tellurix {
class TileCellFile;
}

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

// How a tiled build cuts an extent into tiles: every tile has W by H cells of its own and is
// built over W + ox by H + oy cells, the overlap reaching right and down into the ground of
// its neighbours. Single precision unless noted, so that every caller gets the same cells.
struct TileGeometry {
    // From the extent's rectangle and its tile set. Settings that make no tiles (counts below
    // 1, a resolution below 2, an empty rectangle) leave valid false.
    static TileGeometry From(const Tellurix::RenderExtent& extent);

    // The tile's own rectangle (no overlap).
    void TileRect(Coord tile, float& ax0, float& ay0, float& ax1, float& ay1) const;
    // The overlap in world units of a tile rectangle tdx by tdy; 0 without overlap.
    void OverlapInWorld(float tdx, float tdy, float& wx, float& wy) const;
    // Cells from one tile's first column (row) to the next one's in the merged grid: shared
    // edges lie once in it, so neighbours are one cell closer than their width.
    int32_t StrideX() const { return W - (sharedEdges ? 1 : 0); }
    int32_t StrideY() const { return H - (sharedEdges ? 1 : 0); }
    // The merged grid of every tile: nx * (W - 1) + 1 cells across with shared edges, else
    // nx * W (and so down).
    int64_t MergedWidth() const { return int64_t(tilesX) * StrideX() + (sharedEdges ? 1 : 0); }
    int64_t MergedHeight() const { return int64_t(tilesY) * StrideY() + (sharedEdges ? 1 : 0); }
    // The merged cell of the tile's final cell (0, 0). Flipped, the whole grid is upside down,
    // so the tile rows come in reverse order too.
    Coord MergedOrigin(Coord tile, bool flipY) const {
        return Coord{tile.x * StrideX(), (flipY ? tilesY - 1 - tile.y : tile.y) * StrideY()};
    }

    bool valid = false;
    int32_t tilesX = 0, tilesY = 0;
    int32_t T = 0;                 // tile resolution (cells along the longer side)
    int32_t W = 0, H = 0;          // cells of a tile's own
    int32_t o = 0;                 // overlap in cells along the longer side
    int32_t ox = 0, oy = 0;        // overlap in cells along x and y
    bool sharedEdges = false;
    float x0 = 0.0f, y0 = 0.0f, dx = 0.0f, dy = 0.0f, L = 0.0f;
};

// Morton code of a tile: bit k of x's low 16 bits to bit 2k, of y's to bit 2k + 1.
uint32_t TileMortonCode(Coord tile);

// Copies the W by H cells (`size`) of a final tile into the assembled packet with the tile's
// first cell at merged cell `origin` (TileGeometry::MergedOrigin); a text packet replaces
// `whole`. False (nothing changed) when either is null or their types differ. Throws
// Tellurix::TXException for other types ("MergeUnit: Unsupported datatype") and for grids too
// small for the copy.
bool MergeUnit(PacketRef& whole, const PacketRef& tile, Coord origin, Coord size);

// What a tiled build did with one output device that takes part in it, for the log and the
// report of a build that ended early.
struct TiledOutputFate {
    std::string device;                 // the device's name
    int32_t outputIndex = 0;            // position among DeviceWorld::GetOutputDevices
    std::vector<std::string> written;   // the files the merge wrote, in order
    int32_t expected = 0;               // the files the merge meant to write (0 before it)
    // Left as they were: the merge never came to the device, or stopped before its last file.
    bool Left() const { return written.size() < static_cast<size_t>(expected < 1 ? 1 : expected); }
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

    // The functor of one tile's inner build: the tile task's percentage from the devices done.
    class TiledProgress : public BuildEngineProgressFunctor {
    public:
        TiledProgress(BuildEngine* engine, Worker* worker) : engine(engine), worker(worker) {}
        void DeviceFinished(Device* device) override;
        // False once the tiled build is stopping (cancelled, or a tile failed).
        bool Progress(Device* device, int percent) override;
        BuildEngine* engine;
        Worker* worker;   // its taskIndex names the tile task
        // Atomics: a device's work items report progress from pool threads while the tile's
        // worker counts the devices done.
        std::atomic<int32_t> devicesDone{0};
        std::atomic<int32_t> devicePercent{0};

    private:
        void SetPercent(int32_t percent);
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
    // The fewest bytes that building `device` over `area` holds at once: one packet for each
    // output and for each linked input, counting heightfield and bitmap cells only (a port that
    // may carry a packet without cells counts 0). Saturates at UINT64_MAX.
    static uint64_t DeviceMemoryFloor(const Device& device, const WorldArea& area);
    // Bytes per cell of a packet that the port carries: heightfield or bitmap cells only, 0 for
    // a port that may carry a packet without cells.
    static uint64_t PortCellBytes(const Port* port);
    // Starts a tiled build of the world's active extent (its tile set) and returns at once;
    // functor null selects tiledOuterProgress. Throws Tellurix::BuildException like StartBuild,
    // and when the tile set makes no tiles.
    BuildEngine* StartTiledBuild(DeviceWorld* world, BuildEngineProgressFunctor* functor);

    // ---- tiles (the extent and tile set copied when the tiled build started) ----
    // Fills a context for one tile: its rectangle widened by the overlap, flags of a tile.
    void SetupTileContext(BuildContext& context, Coord tile, const DeviceWorld* world);
    int GetOverlapCells() const { return tileGeometry.o; }
    // The overlap in world units for an area over a tile rectangle of the extent.
    void GetOverlapInWorld(const Tellurix::RenderExtent& extent, const WorldArea& area, float& wx,
                           float& wy) const;
    // Widens the area right and down by the overlap (cells and world units).
    void ExpandTileArea(WorldArea& area, const Tellurix::RenderExtent& extent) const;
    // The tile's rectangle at W by H cells, elevations from `area`.
    WorldArea GetFinalTileArea(Coord tile, const WorldArea& area) const;
    // The final packet of a tile for one input of one output device: cut back to W by H,
    // blended with the left, upper and upper-left tiles when `blend`, flipped when flipY is
    // set. Null when the tile has no packet there.
    PacketRef createFinalTile(Coord tile, int outputIndex, int input, const WorldArea& area, bool blend);
    // The packet of a tile packet file; null when the tile saved none for that input. A file
    // that is missing or cannot be read back whole throws Tellurix::FileAccessException
    // naming the file.
    PacketRef LoadTilePacket(Coord tile, int outputIndex, int input);
    // The tile packet file's cells, read in place, when the tile saved a heightfield or bitmap
    // there; null otherwise. `type` is the type saved (0 for none). Throws as LoadTilePacket.
    std::shared_ptr<Tellurix::TileCellFile> OpenTileCells(Coord tile, int outputIndex, int input, int& type);
    // The tile packet file's name in its record and the type saved; null (type 0) for none.
    const std::string* FindTileFile(Coord tile, int outputIndex, int input, int& type) const;
    // The tile's name part from the tile set's naming pattern.
    std::string GetTileName(Coord tile) const;
    // Deletes every tile packet file of tileOutputs and forgets the records (once the files
    // still being written are done).
    void DeleteTileFiles();
    // Waits until every tile packet file is written; the tiles whose file could not be
    // written fail as a failed write on their task would.
    void WaitForTileFiles();
    // The folder of the tile packet files (the process's own temporary folder).
    static std::string TileFolder(std::string* why = nullptr);
    // The tile packet file of one output, input and tile in that folder.
    static std::string TileFileName(int outputIndex, int input, Coord tile);
    // The tile of a tile task and whether it is built only for its neighbours.
    Coord TaskTile(const Task& task) const;
    bool TaskNeighbourOnly(const Task& task) const;
    bool IsFinished() override;
    // Refuses further hand-outs, waits until no worker is busy (woken as workers leave;
    // stopPoll only bounds each wait), frees the build's context and clears the levels; true
    // when it had to wait. Tasks stay.
    bool Stop();
    // Asks a running build to stop and returns at once: no further task starts, and the
    // running tiles and the merge stop at their next band. The status dialog then waits for
    // IsFinished while its window goes on answering.
    void RequestStop();
    // Whether a stop reached the last build while it was running.
    bool Cancelled() const { return cancelled; }
    std::chrono::milliseconds stopPoll{250};
    // The bytes of one tile's rows that a merge streaming rows to an output reads at once (one
    // row at least); each thread that takes rows holds up to twice the tiles of a tile row
    // of these.
    size_t streamedSlabBytes = size_t(512) << 10;
    // The free bytes of the tile folder's file system; statvfs when not set (tests set it).
    std::function<uint64_t(const std::string& folder)> tempFreeSpace;
    uint64_t TempFolderFreeBytes(const std::string& folder) const;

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
    // A tiled build that ended early, over its taking-part output devices: "Tiled build
    // cancelled: written: <device> (<files>); left as they were: <device>, ..." ("failed" for a
    // failure); "" for any other build. The log and the report carry it.
    std::string EarlyEndText() const;

    // ---- fields ----
    bool buildThreadsAllowed = false;   // threadsAllowed when the running build started
    BuildEngineProgressFunctor* engineFunctor = nullptr;   // the running build's; not owned
    int32_t tiledBuild = 0;             // 1 while the last build started was tiled
    Task mergeTask;                     // the final merge of a tiled build; not in `tasks`
    std::vector<TileOutputRecord> tileOutputs;
    // The tile of each tile task, by task index (filled by tiled builds; empty otherwise).
    std::vector<Coord> taskTiles;
    // By task index: the tile is built only for its neighbours to blend with.
    std::vector<uint8_t> taskNeighbourOnly;
    Tellurix::RenderExtent tiledExtent;   // the active extent when the tiled build started
    int32_t tiledExtentIndex = 0;
    TileGeometry tileGeometry;            // of tiledExtent
    // The taking-part output devices of the last tiled build, in world order; written by the
    // merge, read once the build is over.
    std::vector<TiledOutputFate> outputFates;
    // Set at the end of a tiled build that was cancelled or failed.
    bool endedEarly = false;
    BuildEngineProgress buildEngineProgress{this};
    TiledOuterProgress tiledOuterProgress{this};

protected:
    // Under the lock, before a normal build runs: when a device to build cannot hold its
    // packets within the packet core's memory limit, the build fails at once as running out of
    // memory (no worker starts, nothing is allocated) and the answer is true.
    bool RefuseBuildOverMemoryLimit(const WorldArea& area);
    // The same for a tiled build, before its first tile: every device of the world (and of
    // the macros in it) over the area of one tile.
    bool RefuseTileOverMemoryLimit(const WorldArea& tileArea);
    // The same for the merge, which runs alone once every tile is built: what it holds at once
    // for each output device (the merged grids it cannot stream, or a tile's final packets,
    // and what the device's write makes of them, as a mesh).
    bool RefuseMergeOverMemoryLimit();
    // Under the lock, before a tiled build runs: the bytes its tile packet files (every tile
    // stays on disk until the merge) and its merged outputs take, against the free space of
    // the tile folder; and the merged grid against what the output devices can write. A build
    // that cannot fit fails at once, writing nothing, and the answer is true.
    bool RefuseTiledBuildOverDiskOrWriters();
    // Fails the build before any worker starts: the flag, the failure text (naming `blamed`),
    // `task` marked failed, the levels cleared.
    void RefuseBeforeStart(Device* blamed, Task* task, const std::string& text, std::atomic<bool>& flag);
    // One tile task and the merge of a tiled build (buildengine/TiledBuild*.cpp).
    void BuildTile(Worker& worker, Task& task);
    void MergeTiles(Worker& worker, Task& task);
    // The tile by tile and the one-output merges.
    void MergeTileByTile();
    void MergeIntoOneOutput();
    // Writes one tile's final packets through one output device; false when Write refused.
    bool WriteTileOutputs(Output* device, int outputIndex, Coord tile, const WorldArea& area);
    // The fate record of the output device at that index; null for one that takes no part.
    TiledOutputFate* FateOf(int outputIndex);
    // A write refused while the build was stopping is a stop, not a failure: the device's
    // file was left as it was.
    void WriteRefused(Output* device, const std::string& what);
    // Saves the tile's inputs of every taking-part output device to tile packet files.
    // The files are written behind the task (tileWriter).
    void SaveTileOutputs(BuildResultSet& results, Coord tile, Task& task);
    // Records a failure of a tile or merge task by its exception class; a failed tile stops
    // the build.
    void TiledTaskFailed(Task& task, const std::exception& e, bool memory, bool file);
    void StopAfterFailedTile();
    // The last worker's end: a tiled build that ends without its merge (failed or stopped)
    // deletes its tile packet files at once rather than at the next tiled build.
    void BuildEnding() override;
    // The same for the exception caught by `catch (...)`, sorted by its class.
    void TiledTaskFailed(Task& task, std::exception_ptr failure);

private:
    // Lets a posted end function find out whether the engine still exists.
    struct Presence {
        std::atomic<BuildEngine*> engine{nullptr};
    };
    void PostEnding(bool tiled);

    std::unique_ptr<BuildContext> ownedContext;   // the normal build's context
    // Tile files that could not be written, with their tasks and reasons; declared before the
    // writer, whose thread reports into it until the writer ends. Guarded by a lock of its own,
    // never the builder's: the build's end waits for the writer under the builder's lock.
    std::mutex failedTileFilesLock;
    std::vector<std::pair<Task*, std::string>> failedTileFiles;
    Tellurix::TileWriteBehind tileWriter;
    std::shared_ptr<Presence> presence;
    std::atomic<bool> cancelled{false};
};
