// Tiled builds, the plan: the tile geometry over the extent, and the start of a tiled build
// with the checks that refuse it before any tile runs.
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "buildengine/BuildEngine.h"
#include "buildengine/TileCellFile.h"
#include "buildengine/UncachedFile.h"
#include "core/builder/BuildPause.h"
#include "core/TXException.h"
#include "core/device/CellBands.h"
#include "core/device/Device.h"
#include "core/device/DeviceBuild.h"
#include "core/device/Output.h"
#include "core/device/OutputExport.h"
#include "core/device/ThreadHelper.h"
#include "core/packet/PacketCreation.h"
#include "core/packet/Packets.h"
#include "core/platform/Numbers.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceNaming.h"
#include "core/world/DeviceWorld.h"
#include "core/world/WorldBuildAccess.h"
#include "core/world/ExtentRecords.h"
#include "core/world/GraphTraversal.h"

using Tellurix::RenderExtent;
using Tellurix::TiledCommonData;

// ---- geometry --------------------------------------------------------------------------------

TileGeometry TileGeometry::From(const RenderExtent& extent) {
    TileGeometry g;
    const Tellurix::TiledBuildData& data = extent.tiledData;
    g.tilesX = data.tilesX;
    g.tilesY = data.tilesY;
    g.T = data.tileResolution;
    g.sharedEdges = data.sharedEdges != 0;
    g.x0 = extent.x0;
    g.y0 = extent.y0;
    g.dx = extent.x1 - extent.x0;
    g.dy = extent.y1 - extent.y0;
    g.L = g.dx > g.dy ? g.dx : g.dy;
    // The tests are negated so that a NaN side is refused too: every comparison with NaN is false.
    // An empty or reversed extent also ends here, before L, which would then be no usable divisor,
    // scales anything.
    if (!(g.dx > 0.0f) || !(g.dy > 0.0f) || !std::isfinite(g.dx) || !std::isfinite(g.dy)) return g;
    if (g.tilesX < 1 || g.tilesY < 1 || g.tilesX > Tellurix::kMaxTilesPerAxis || g.tilesY > Tellurix::kMaxTilesPerAxis)
        return g;
    if (g.T < 2 || g.T > (1 << 20)) return g;
    // T is the cell count along the longer side, and the shorter side gets its share, rounded to
    // nearest. An extent of 2000 x 1000 with T = 512 gives W = 512 and H = 256.
    g.W = static_cast<int32_t>(g.dx * static_cast<float>(g.T) / g.L + 0.5f);
    g.H = static_cast<int32_t>(g.dy * static_cast<float>(g.T) / g.L + 0.5f);
    // A very narrow extent fails here: 1000 x 1 at T = 512 gives H = 1. With at least two cells on
    // each side, the cell counts less one that TileRect divides by stay above zero.
    if (g.W < 2 || g.H < 2) return g;
    // Each blend step halves the overlap: with T = 512, blend 0 gives 512 cells, 1 gives 256 and 4
    // gives 32. A blend outside 0 to 4 means no overlap.
    g.o = data.blend >= 0 && data.blend < 5 ? g.T >> data.blend : 0;
    // The overlap is scaled to each side as W and H are, so that it keeps the extent's
    // proportions: o = 128 on a 2000 x 1000 extent gives ox = 128 and oy = 64.
    g.ox = static_cast<int32_t>(static_cast<float>(g.o) * g.dx / g.L + 0.5f);
    g.oy = static_cast<int32_t>(static_cast<float>(g.o) * g.dy / g.L + 0.5f);
    // Set only once every check has passed. Callers must look at it before they use W, H or the
    // overlap, since the early returns above leave those uncomputed.
    g.valid = true;
    return g;
}

// Gives the tile's own rectangle in world units, without the overlap, which ExpandTileArea adds
// afterwards. The tile index is not checked against the grid.
void TileGeometry::TileRect(Coord tile, float& ax0, float& ay0, float& ax1, float& ay1) const {
    if (sharedEdges) {
        const float sx = dx / static_cast<float>(tilesX);
        const float sy = dy / static_cast<float>(tilesY);
        // Each edge from its own index, so that a tile ends exactly where the next begins.
        ax0 = x0 + static_cast<float>(tile.x) * sx;
        ay0 = y0 + static_cast<float>(tile.y) * sy;
        ax1 = x0 + static_cast<float>(tile.x + 1) * sx;
        ay1 = y0 + static_cast<float>(tile.y + 1) * sy;
        return;
    }
    // Without shared edges the whole extent is one grid of tilesX * W cells, and each cell belongs
    // to one tile. With dx = 7, two tiles and W = 4, the step is 7 / (8 - 1) = 1: tile 0 covers 0
    // to 3 and tile 1 covers 4 to 7, so the gap between two tiles is one cell step.
    const double stepX = static_cast<double>(dx) / (static_cast<double>(tilesX) * W - 1.0);
    const double stepY = static_cast<double>(dy) / (static_cast<double>(tilesY) * H - 1.0);
    const double sx = x0 + static_cast<double>(tile.x) * W * stepX;
    const double sy = y0 + static_cast<double>(tile.y) * H * stepY;
    ax0 = static_cast<float>(sx);
    ay0 = static_cast<float>(sy);
    ax1 = static_cast<float>(sx + (W - 1) * stepX);
    ay1 = static_cast<float>(sy + (H - 1) * stepY);
}

// Turns the overlap from cells into world units for a tile of tdx x tdy. The result is zero when
// there is no overlap or when a side of the tile is not positive.
void TileGeometry::OverlapInWorld(float tdx, float tdy, float& wx, float& wy) const {
    wx = 0.0f;
    wy = 0.0f;
    if (o <= 0 || !(tdx > 0.0f) || !(tdy > 0.0f)) return;
    const float tL = tdx > tdy ? tdx : tdy;
    // The cell counts come from the given tile's own proportions, not from W and H, because the
    // caller may pass an area other than one made by TileRect.
    const int32_t tw = static_cast<int32_t>(static_cast<float>(T) * tdx / tL + 0.5f);
    const int32_t th = static_cast<int32_t>(static_cast<float>(T) * tdy / tL + 0.5f);
    if (sharedEdges) {
        // With shared edges a tile's cells run from edge to edge, so tw cells make tw - 1 steps. A
        // tile 300 wide with 4 cells has steps of 100, and an overlap of 2 cells is 200 wide.
        if (tw > 1) wx = static_cast<float>(ox) * tdx / static_cast<float>(tw - 1);
        if (th > 1) wy = static_cast<float>(oy) * tdy / static_cast<float>(th - 1);
    } else {
        // Here the step is that of the whole grid, as in TileRect, so that the added cells fall on
        // the next tile's cells.
        const float nx = static_cast<float>(tw) * static_cast<float>(tilesX) - 1.0f;
        const float ny = static_cast<float>(th) * static_cast<float>(tilesY) - 1.0f;
        if (nx > 0.0f) wx = dx * static_cast<float>(ox) / nx;
        if (ny > 0.0f) wy = dy * static_cast<float>(oy) / ny;
    }
}

// Interleaves the coordinates' bits, x on the even places and y on the odd ones, so that tiles
// close together tend to get close codes. Tile (3, 1) gives 7. Only the low 16 bits of each
// coordinate count, so codes are unique only below 65536 per axis.
uint32_t TileMortonCode(Coord tile) {
    uint32_t code = 0;
    const uint32_t x = static_cast<uint32_t>(tile.x) & 0xFFFFu, y = static_cast<uint32_t>(tile.y) & 0xFFFFu;
    for (int k = 0; k < 16; ++k) {
        code |= ((x >> k) & 1u) << (2 * k);
        code |= ((y >> k) & 1u) << (2 * k + 1);
    }
    return code;
}

void BuildEngine::GetOverlapInWorld(const RenderExtent& extent, const WorldArea& area, float& wx, float& wy) const {
    TileGeometry g = TileGeometry::From(extent);
    if (!g.valid) {
        wx = wy = 0.0f;
        return;
    }
    g.OverlapInWorld(area.x1 - area.x0, area.y1 - area.y0, wx, wy);
}

// Widens the area towards higher x and y only, so the tile's origin and its own cells stay where
// they were. Nothing is clamped: a tile at the far edge reaches past the extent. Calling it twice
// widens the area twice.
void BuildEngine::ExpandTileArea(WorldArea& area, const RenderExtent& extent) const {
    const TileGeometry g = TileGeometry::From(extent);
    if (!g.valid || g.o <= 0) return;
    float wx, wy;
    // Measured before x1 and y1 move, since the overlap depends on the size of the tile without
    // it.
    g.OverlapInWorld(area.x1 - area.x0, area.y1 - area.y0, wx, wy);
    area.x1 += wx;
    area.y1 += wy;
    area.width += g.ox;
    area.height += g.oy;
    // The steps depend on both the extents and the cell counts, so they are renewed only after
    // both have changed.
    area.UpdateSteps();
}

// Relies on tileGeometry and tiledExtent describing the same extent, so both must be set before
// the first call. Without a world the elevation fields keep their defaults.
void BuildEngine::SetupTileContext(BuildContext& context, Coord tile, const DeviceWorld* w) {
    const TileGeometry& g = tileGeometry;
    float ax0, ay0, ax1, ay1;
    g.TileRect(tile, ax0, ay0, ax1, ay1);
    WorldArea& a = context.area;
    a.SetExtents(ax0, ay0, ax1, ay1);
    a.SetResolution(g.T);
    a.SetSize(g.W, g.H);
    if (w) {
        a.elevationBase = w->fields.settings.elevationBase;
        a.elevationRange = w->fields.settings.elevationRange;
    }
    context.tiled = true;
    context.threadsAllowed = buildThreadsAllowed;
    context.handOnOutputs = true;
    context.keepBuiltMacros = false;
    context.finalBuild = false;
    context.reserved = false;
    // Comes last because it adds to the extents and the size set above: W = 512 with ox = 128
    // becomes a width of 640.
    ExpandTileArea(a, tiledExtent);
}

// The same rectangle as in SetupTileContext but without the overlap, so W x H cells. The elevation
// range is taken from the given area, not from the world.
WorldArea BuildEngine::GetFinalTileArea(Coord tile, const WorldArea& area) const {
    const TileGeometry& g = tileGeometry;
    float ax0, ay0, ax1, ay1;
    g.TileRect(tile, ax0, ay0, ax1, ay1);
    WorldArea a;
    a.SetExtents(ax0, ay0, ax1, ay1);
    a.SetResolution(g.T);
    a.SetSize(g.W, g.H);
    a.elevationBase = area.elevationBase;
    a.elevationRange = area.elevationRange;
    return a;
}

// ---- starting --------------------------------------------------------------------------------

BuildEngine* BuildEngine::StartTiledBuild(DeviceWorld* w, BuildEngineProgressFunctor* f) {
    if (!IsFinished()) throw Tellurix::BuildException("a build is still running");
    if (!w) throw Tellurix::BuildException("tiled build without a world");
    const RenderExtent extent = w->GetActiveExtent();
    const TileGeometry geometry = TileGeometry::From(extent);
    // Checked before any member changes, so a throw up to here leaves the engine as the last build
    // left it.
    if (!geometry.valid)
        throw Tellurix::BuildException("the active extent's tile settings make no tiles (tile counts " +
                                       std::to_string(extent.tiledData.tilesX) + " x " +
                                       std::to_string(extent.tiledData.tilesY) + ", tile resolution " +
                                       std::to_string(extent.tiledData.tileResolution) + ")");

    // Must be set before DeleteTileFiles below, which hands it to the pool that removes the files.
    buildThreadsAllowed = threadsAllowed;
    tiledBuild = 1;
    world = w;
    cancelled = false;
    endedEarly = false;
    outputFates.clear();
    const std::vector<Device*> outputs = WorldBuildAccess::OutputDevices(*w);
    // The position n in this list is also the outputIndex under which SaveTileOutputs records and
    // names its files. The list of outputs must therefore keep its order while the build runs.
    for (size_t n = 0; n < outputs.size(); ++n)
        if (auto* o = dynamic_cast<Output*>(outputs[n]); o && o->IsEnabled() && o->ShouldWrite(1))
            outputFates.push_back(TiledOutputFate{Tellurix::DeviceFailureLabel(o), static_cast<int32_t>(n), {}, 0});

    if (BuildResultSet* set = w->GetResultSet(0))
        for (Device* d : WorldBuildAccess::Devices(*w)) {
            d->Notify(8, 0);
            set->RemoveDevice(d);
        }

    // Files a failed or stopped tiled build left behind would otherwise stay until the
    // process ends.
    DeleteTileFiles();

    const uint32_t t0 = Tellurix::TickCount();
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        tasks.clear();
        taskTiles.clear();
        taskNeighbourOnly.clear();
        levels.clear();
        currentContext = nullptr;
        ownedContext.reset();
        // These three must be in place before the probe below, because SetupTileContext and the
        // refusal checks read them.
        tiledExtent = extent;
        tiledExtentIndex = w->fields.activeExtent;
        tileGeometry = geometry;

        // Nothing starts that cannot end: a tile no device can build within the memory limit,
        // tile files the temporary folder cannot hold, a merged grid no output can write.
        BuildContext probe;
        // One probe is enough: every tile has the same cell count, overlap included, and only its
        // position differs.
        SetupTileContext(probe, Coord{0, 0}, w);
        // A refusal returns normally instead of throwing, with the task lists still empty and Run
        // never called.
        if (RefuseTileOverMemoryLimit(probe.area) || RefuseTiledBuildOverDiskOrWriters() || RefuseMergeOverMemoryLimit())
            return this;

        const Tellurix::TiledBuildData& data = extent.tiledData;
        const bool selectedOnly = (data.options & TiledCommonData::kOptionSelectedOnly) != 0;
        // Adds to the three lists together, so that a task's index also finds its tile and its
        // neighbour mark. A push to only one of them would shift all later tiles.
        auto addTask = [&](Coord tile, bool neighbourOnly, uint32_t tick) {
            Task t;
            t.kind = kTileTask;
            t.device = nullptr;
            t.index = static_cast<int32_t>(tasks.size());
            t.level = 0;
            t.terminal = false;
            t.state = TASK_WAITING;
            t.percent = 0;
            t.startTick = tick;
            t.endTick = tick;
            tasks.push_back(t);
            taskTiles.push_back(tile);
            taskNeighbourOnly.push_back(neighbourOnly ? 1 : 0);
        };
        for (int32_t j = 0; j < geometry.tilesY; ++j)
            for (int32_t i = 0; i < geometry.tilesX; ++i) {
                // The selection may be smaller than the tile grid, so its bounds are tested before
                // IsSelected. Tiles beyond it count as not selected.
                if (selectedOnly && !(i < data.selection.CountX() && j < data.selection.CountY() &&
                                      data.selection.IsSelected(i, j)))
                    continue;
                addTask(Coord{i, j}, false, 0);
            }
        // The overlap reaches towards higher x and y, so only the tiles to the lower x, the lower
        // y and both can reach into a selected tile. Those are built as well, marked as
        // neighbours.
        if (selectedOnly && (data.options & TiledCommonData::kOptionPartialEdges)) {
            // Selected tiles go in first, so that one is never marked as a mere neighbour of
            // another. With (2, 2) and (3, 2) selected, the neighbours added are (1, 1), (2, 1),
            // (3, 1) and (1, 2), in the order of their codes 3, 6, 7 and 9.
            std::map<uint32_t, std::pair<Coord, bool>> ordered;   // first insertion wins
            for (const Coord& c : taskTiles) ordered.emplace(TileMortonCode(c), std::make_pair(c, false));
            const std::vector<Coord> selected = taskTiles;
            for (const Coord& c : selected) {
                if (c.x > 0) ordered.emplace(TileMortonCode({c.x - 1, c.y}), std::make_pair(Coord{c.x - 1, c.y}, true));
                if (c.x > 0 && c.y > 0)
                    ordered.emplace(TileMortonCode({c.x - 1, c.y - 1}), std::make_pair(Coord{c.x - 1, c.y - 1}, true));
                if (c.y > 0) ordered.emplace(TileMortonCode({c.x, c.y - 1}), std::make_pair(Coord{c.x, c.y - 1}, true));
            }
            for (const auto& [code, entry] : ordered)
                if (entry.second) addTask(entry.first, true, t0);
        }
        taskCount = static_cast<int32_t>(tasks.size());

        BuildLevel tiles;
        tiles.number = 0;
        for (int32_t k = taskCount - 1; k >= 0; --k) tiles.indices.push_back(k);
        levels.push_back(std::move(tiles));
        BuildLevel merge;
        merge.number = 1;
        // The merge has no entry in tasks, so -1 stands in its place, and taskCount counts tiles
        // only.
        merge.indices.push_back(-1);
        levels.push_back(std::move(merge));
    }

    engineFunctor = f ? f : &tiledOuterProgress;
    functor = engineFunctor;
    Run(true);
    return this;
}

uint64_t BuildEngine::TempFolderFreeBytes(const std::string& folder) const {
    // A function set in tempFreeSpace takes the place of the system call.
    if (tempFreeSpace) return tempFreeSpace(folder);
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return UINT64_MAX;   // unknown: not refused
    // f_bavail counts what an unprivileged process may use, in units of f_frsize, not of f_bsize.
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

// Returns true when it has refused the build. It estimates the disk space from the same outputs
// that SaveTileOutputs will write, and on the way asks each one whether it can take the grid.
bool BuildEngine::RefuseTiledBuildOverDiskOrWriters() {
    const TileGeometry& g = tileGeometry;
    const Tellurix::TiledBuildData& data = tiledExtent.tiledData;
    // The tiles to build: the grid, or the selection (with neighbours at most four times it).
    uint64_t tileCount = uint64_t(g.tilesX) * uint64_t(g.tilesY);
    if (data.options & TiledCommonData::kOptionSelectedOnly) {
        uint64_t selected = 0;
        for (int32_t j = 0; j < g.tilesY && j < data.selection.CountY(); ++j)
            for (int32_t i = 0; i < g.tilesX && i < data.selection.CountX(); ++i) selected += data.selection.IsSelected(i, j);
        // Four is the tile itself and its three possible neighbours. Shared neighbours are counted
        // more than once, so the grid caps the result: 30 selected tiles of a 10 x 10 grid give
        // 120, taken as 100.
        if (data.options & TiledCommonData::kOptionPartialEdges) selected *= 4;
        if (selected < tileCount) tileCount = selected;
    }
    const bool merging = (data.options & TiledCommonData::kOptionMerge) != 0;
    const int64_t wholeW = g.MergedWidth(), wholeH = g.MergedHeight();
    const uint64_t tileCells = uint64_t(g.W + g.ox) * uint64_t(g.H + g.oy);
    std::string folderWhy;
    const std::string folder = TileFolder(&folderWhy);
    if (folder.empty()) {
        RefuseBeforeStart(nullptr, nullptr, "the tiled build cannot keep its tiles: " + folderWhy, fileFailed);
        return true;
    }
    constexpr uint64_t kBlock = 4096;    // what a small file takes on disk at least
    constexpr uint64_t kRecord = 256;    // a tile packet file's record around its cells
    // Both helpers stop at the largest value instead of wrapping round, since a wrapped sum would
    // look small and let a huge build through.
    auto add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
    auto times = [](uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; };

    uint64_t needed = 0;
    const std::vector<Device*> outputs = WorldBuildAccess::OutputDevices(*world);
    for (Device* d : outputs) {
        auto* device = dynamic_cast<Output*>(d);
        if (!device || !device->IsEnabled() || !device->ShouldWrite(1)) continue;
        for (const Port* in : device->inputs) {
            const Port* from = in ? in->GetConnectedPort() : nullptr;
            if (!from) continue;
            const uint64_t cellBytes = PortCellBytes(from);
            const uint64_t file = add(times(tileCells, cellBytes), kRecord);
            // Rounded up to whole blocks for each tile. A tile of 640 x 320 cells at 4 bytes is
            // 819200 bytes plus 256 for the record, which takes 201 blocks or 823296 bytes.
            needed = add(needed, times((file + kBlock - 1) / kBlock * kBlock, tileCount));
            // An input without cells still costs one block per tile above, but it has no merged
            // packet and no grid to check.
            if (cellBytes == 0) continue;
            // The merged packet of this input, which the packet core may page out beside them.
            if (merging) needed = add(needed, times(uint64_t(wholeW) * uint64_t(wholeH), cellBytes));
            // The type is judged by cell size alone: cells as large as a float count as a height
            // field, all others as a bitmap.
            const int type = cellBytes == sizeof(float) ? PACKET_HEIGHTFIELD : PACKET_BITMAP;
            std::string why;
            // What the device writes: the merged grid, or each tile's own.
            const int64_t outW = merging ? wholeW : g.W + g.ox, outH = merging ? wholeH : g.H + g.oy;
            if (!device->AcceptsMergedGrid(outW, outH, type, &why)) {
                const std::string what =
                    merging ? Tellurix::Numbers::Format("the merged output of %lld x %lld cells (%d x %d tiles of %d x %d "
                                                        "cells) cannot be written: ",
                                                        static_cast<long long>(wholeW), static_cast<long long>(wholeH),
                                                        g.tilesX, g.tilesY, g.W, g.H)
                            : Tellurix::Numbers::Format("the output of a tile of %lld x %lld cells cannot be written: ",
                                                        static_cast<long long>(outW), static_cast<long long>(outH));
                RefuseBeforeStart(device, nullptr, what + why, otherFailed);
                return true;
            }
        }
    }
    const uint64_t free = TempFolderFreeBytes(folder);
    // Unknown free space arrives as UINT64_MAX, so it passes here whatever the estimate.
    if (needed <= free) return false;
    const double mb = 1.0 / (1024.0 * 1024.0);
    RefuseBeforeStart(nullptr, nullptr,
                      Tellurix::Numbers::Format("the tiled build needs about %.0f MB in the temporary folder %s (%llu "
                                                "tiles of %d x %d cells%s), but only %.0f MB are free",
                                                double(needed) * mb, folder.c_str(),
                                                static_cast<unsigned long long>(tileCount), g.W + g.ox, g.H + g.oy,
                                                merging ? ", and the merged outputs" : "", double(free) * mb),
                      fileFailed);
    return true;
}

// An index below zero or past the tile tasks answers false instead of reading outside the list.
bool BuildEngine::TaskNeighbourOnly(const Task& task) const {
    return task.index >= 0 && static_cast<size_t>(task.index) < taskNeighbourOnly.size() &&
           taskNeighbourOnly[static_cast<size_t>(task.index)] != 0;
}
