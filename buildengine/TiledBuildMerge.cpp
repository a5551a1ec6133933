// Tiled builds, the merge: the merge task blends the tiles with their left and upper neighbours
// and hands them to the output devices, one tile at a time or assembled into one packet per
// input, and says which outputs could not be written.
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

namespace {

// Why a merged output was not written: with its file and the writer's reason when known.
std::string MergedWriteFailure(const Tellurix::OutputExport& done) {
    std::string text = "the output device could not write the merged output";
    if (!done.file.empty() && done.why.find(done.file) == std::string::npos) text += " " + done.file;
    if (!done.why.empty()) text += ": " + done.why;
    return text;
}

constexpr float kHalfPi = 1.5707964f;

// Cells of a grid packet, checked against what a read needs.
template <class P>
void RequireCells(const P& p, int32_t width, int32_t height, const char* what) {
    if (!p.HasCells() || p.Width() < width || p.Height() < height)
        throw Tellurix::TXException(std::string(what) + ": tile packet has " + std::to_string(p.Width()) + " x " +
                                    std::to_string(p.Height()) + " cells, at least " + std::to_string(width) +
                                    " x " + std::to_string(height) + " needed");
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline rgb96_data_element Clamp01(const rgb96_data_element& v) { return v; }   // bitmaps: at the end only

// Whether tiles are built wider or taller than their own cells: a long thin extent can have
// overlap along one axis only.
bool HasOverlap(const TileGeometry& g) { return g.o > 0 && (g.ox > 0 || g.oy > 0); }

float EdgeWeight(int32_t index, int32_t overlap) {
    float t = static_cast<float>(index - 1) / static_cast<float>(overlap);
    if (t < 0.0f) t = 0.0f;
    const float s = std::sin(t * kHalfPi);
    return s * s;
}

// Row r of a tile blended with the neighbours that cover the same ground: `left` is the row's
// ox cells of the tile to the left (from its column W - s), `above` and `corner` row H - s + r
// of the tiles above and above-left (W and ox cells), each null when that neighbour is missing
// or, for the rows from oy down, not used; `rw` is the row's weight (1 without `above`). `out`
// may be `own`.
template <class V>
void BlendRow(V* out, const V* own, const V* left, const V* above, const V* corner, int32_t W, int32_t ox,
              const float* columnWeight, float rw) {
    for (int32_t c = 0; c < W; ++c) {
        V v = own[c];
        const bool useLeft = left && c < ox;
        const bool useCorner = useLeft && above && corner;
        const float cw = c < ox ? columnWeight[c] : 1.0f;
        if (useCorner) {
            // Along the row first, then down, each step as the neighbour takes it on its own
            // side: with shared edges the first column comes out as the left tile's last one
            // and the first row as the upper tile's last one, bit for bit.
            const V l = left[c];
            const V a = above[c];
            const V k = corner[c];
            const V top = k + cw * (a - k);
            const V row = l + cw * (v - l);
            v = top + rw * (row - top);
        } else if (useLeft) {
            const V l = left[c];
            v = l + cw * (v - l);
            if (above) {
                const V a = above[c];
                v = a + rw * (v - a);
            }
        } else if (above) {
            const V a = above[c];
            v = a + rw * (v - a);
        }
        out[c] = Clamp01(v);
    }
}

inline void ClampCells(float* cells, int32_t n) { HField::Clamp01Cells(cells, static_cast<uint64_t>(n)); }
inline void ClampCells(rgb96_data_element* cells, int32_t n) { BMPacket::Clamp01Cells(cells, static_cast<uint64_t>(n)); }

// Rows of a merged output read from the tile files as they are asked for. Merged row r of a
// tile row takes row r of each of its tiles and, in the overlap, row H - s + r of the tiles
// above: the cells that the blend takes from the left and upper-left neighbours lie in those
// same rows of the tiles to the left. Each is read whole where it lies in its file, then the
// row is blended, clamped and flipped as the tile's final packet is (createFinalTile); cells
// no tile covers are 0. Rows may be asked for on several threads at once (a file writer's
// bands): each thread keeps the last slab of rows it read of each tile, so that the rows of a
// band cost one read per tile and slab, and nothing is held longer than a thread's slabs.
class TileRowSource : public GridRowSource {
public:
    // The file of a tile's packet, null when the tile saved none; `type` is the type it saved.
    using OpenTile = std::function<std::shared_ptr<Tellurix::TileCellFile>(Coord tile, int& type)>;

    TileRowSource(int packetType, const TileGeometry& geometry, const WorldArea& mergedArea,
                  const std::vector<Coord>& tilesPresent, bool blend, bool flipY, OpenTile open, size_t slabBytes,
                  const std::atomic<bool>& stopping)
        : stop(stopping), type(packetType), g(geometry), area(mergedArea), blended(blend && HasOverlap(geometry)), flip(flipY), openTile(std::move(open)),
          cell(packetType == PACKET_BITMAP ? sizeof(rgb96_data_element) : sizeof(float)),
          columns(static_cast<size_t>(g.tilesY)), slabsPerThread(2 * static_cast<size_t>(g.tilesX) + 1),
          slabLimit(std::max<size_t>(1, std::min(slabBytes, kReaderBytes / slabsPerThread))) {
        for (const Coord& c : tilesPresent)
            if (c.x >= 0 && c.x < g.tilesX && c.y >= 0 && c.y < g.tilesY) columns[static_cast<size_t>(c.y)].push_back(c.x);
        for (auto& row : columns) std::sort(row.begin(), row.end());
        for (int32_t c = 0; c < g.ox; ++c) columnWeight.push_back(EdgeWeight(c, g.ox));
    }
    int GetType() const override { return type; }
    int32_t Width() const override { return static_cast<int32_t>(g.MergedWidth()); }
    int32_t Height() const override { return static_cast<int32_t>(g.MergedHeight()); }
    bool ConcurrentRows() const override { return true; }
    WorldArea GetArea() const override { return area; }

    const void* Row(int32_t y) override {
        rowBuffer.resize(static_cast<size_t>(Width()) * cell);
        RowInto(y, rowBuffer.data());
        return rowBuffer.data();
    }

    void RowInto(int32_t y, void* to) override {
        // A cancel reaches the writer at its next row: it gives up and keeps the old file.
        if (Tellurix::BuildPause::StopRequested(&stop)) throw Tellurix::StopException();
        if (y < 0 || y >= Height()) throw Tellurix::TXException("merged row outside the grid");
        try {
            if (type == PACKET_BITMAP) MakeRow<rgb96_data_element>(y, static_cast<rgb96_data_element*>(to));
            else MakeRow<float>(y, static_cast<float*>(to));
        } catch (const Tellurix::StopException&) {
            throw;
        } catch (const Tellurix::TXException& e) {
            // The writer may turn this into its own words about its own file: the merge says
            // what really failed.
            std::lock_guard<std::mutex> guard(failureLock);
            if (failure.empty()) {
                const auto* access = dynamic_cast<const Tellurix::FileAccessException*>(&e);
                failure = access ? access->Detail() : Tellurix::ExceptionText(e);
            }
            throw;
        }
    }

    // Why a row could not be made (a tile's page file that cannot be read); empty when none failed.
    std::string Failure() const {
        std::lock_guard<std::mutex> guard(failureLock);
        return failure;
    }

private:
    // What one thread's slabs hold at most, however many tiles a tile row has.
    static constexpr size_t kReaderBytes = size_t(32) << 20;

    // What a tile's file is read for: the blend needs more of a neighbour's cells than its own.
    enum Use { kOwn = 1, kLeft = 2, kAbove = 4, kCorner = 8 };

    struct OpenFile {
        std::shared_ptr<const Tellurix::TileCellFile> file;
        int type = 0;
        int checked = 0;   // the uses its cells were checked for
    };
    // Rows [first, first + count) of one tile's file.
    struct Slab {
        std::shared_ptr<const Tellurix::TileCellFile> file;
        int32_t first = 0, count = 0;
        const unsigned char* cells = nullptr;
        uint64_t used = 0;
        Tellurix::AlignedBlock block;
    };
    // One thread's slabs, and the neighbours' cells a blend takes, copied out of them to
    // their alignment; only that thread uses them.
    struct Reader {
        std::vector<std::unique_ptr<Slab>> slabs;
        uint64_t clock = 0;
        std::vector<unsigned char> left, above, corner;
    };

    // The tile's file when it holds a grid of this merge's type with the cells `use` reads;
    // null for a tile outside the grid, one that saved nothing, or a neighbour of another type,
    // which blends as a missing one. The merged tile's own file of another type throws.
    std::shared_ptr<const Tellurix::TileCellFile> File(Coord tile, Use use) {
        if (tile.x < 0 || tile.y < 0 || tile.x >= g.tilesX || tile.y >= g.tilesY) return nullptr;
        std::lock_guard<std::mutex> guard(filesLock);
        auto it = files.find({tile.y, tile.x});
        if (it == files.end()) {
            CloseFarFiles(tile.y);
            OpenFile f;
            if (auto opened = openTile(tile, f.type); opened && f.type == type) f.file = std::move(opened);
            it = files.emplace(std::make_pair(tile.y, tile.x), std::move(f)).first;
        }
        OpenFile& f = it->second;
        if (use == kOwn && f.type != 0 && f.type != type) throw Tellurix::TXException("MergeUnit: tile types differ");
        if (f.file && !(f.checked & use)) {
            const int32_t s = g.sharedEdges ? 1 : 0;
            switch (use) {
            case kOwn: RequireCells(*f.file, g.W, g.H, blended ? "blend" : HasOverlap(g) ? "cut" : "MergeUnit"); break;
            case kLeft: RequireCells(*f.file, g.W - s + g.ox, g.H, "blend (left tile)"); break;
            case kAbove: RequireCells(*f.file, g.W, g.H - s + g.oy, "blend (upper tile)"); break;
            case kCorner: RequireCells(*f.file, g.W - s + g.ox, g.H - s + g.oy, "blend (corner tile)"); break;
            }
            f.checked |= use;
        }
        return f.file;
    }

    // Under filesLock: keeps the open files few on a grid of many tiles, the tile rows farthest
    // from the one asked for going first (a slab still reading one keeps it open).
    void CloseFarFiles(int32_t row) {
        const size_t limit = 4 * static_cast<size_t>(g.tilesX) + 16;
        while (files.size() >= limit) {
            auto far = files.begin();
            for (auto it = files.begin(); it != files.end(); ++it)
                if (std::abs(it->first.first - row) > std::abs(far->first.first - row)) far = it;
            files.erase(far);
        }
    }

    Reader& ThisThread() {
        std::lock_guard<std::mutex> guard(readersLock);
        std::unique_ptr<Reader>& r = readers[std::this_thread::get_id()];
        if (!r) r = std::make_unique<Reader>();
        return *r;
    }

    // Row `row` of the file, from the thread's slab that holds it or from a new slab read
    // toward where the thread's rows of that file have been going.
    const unsigned char* RowOf(Reader& reader, const std::shared_ptr<const Tellurix::TileCellFile>& file, int32_t row) {
        Slab* same = nullptr;
        Slab* oldest = nullptr;
        for (const std::unique_ptr<Slab>& s : reader.slabs) {
            if (s->file == file) {
                if (row >= s->first && row < s->first + s->count) {
                    s->used = ++reader.clock;
                    return s->cells + static_cast<size_t>(row - s->first) * RowBytes(*file);
                }
                same = s.get();
            }
            if (!oldest || s->used < oldest->used) oldest = s.get();
        }
        Slab* slab = same;
        if (!slab && reader.slabs.size() < slabsPerThread) slab = reader.slabs.emplace_back(std::make_unique<Slab>()).get();
        if (!slab) slab = oldest;
        // Toward lower rows when the last slab of the file lay above, or (first) when the rows
        // come as the file writers ask for them: the northern row first, upside down when
        // flipped.
        const bool down = same ? same->first > row : !flip;
        const size_t rowBytes = RowBytes(*file);
        const int32_t fit = static_cast<int32_t>(std::max<size_t>(1, std::min<size_t>(slabLimit / rowBytes, INT32_MAX)));
        const int32_t count = std::min(fit, file->Height());
        int32_t first = down ? row - count + 1 : row;
        first = std::max(0, std::min(first, file->Height() - count));
        slab->file = file;
        slab->first = first;
        slab->count = 0;   // nothing valid should the read throw
        slab->cells = file->ReadRows(first, count, slab->block);
        slab->count = count;
        slab->used = ++reader.clock;
        return slab->cells + static_cast<size_t>(row - first) * rowBytes;
    }

    static size_t RowBytes(const Tellurix::TileCellFile& f) { return static_cast<size_t>(f.Width()) * f.CellBytes(); }

    // Merged row y as the assembled grid has it: the tiles of its tile row at their merged
    // columns. Where shared edges overlap, the left and upper tiles' cells win, as the final
    // tiles take them (blended, the neighbours' cells there are equal bit for bit).
    template <class V>
    void MakeRow(int32_t y, V* out) {
        std::memset(static_cast<void*>(out), 0, static_cast<size_t>(Width()) * sizeof(V));
        // Flipped, the grid is the unflipped one upside down.
        const int32_t u = flip ? Height() - 1 - y : y;
        const int32_t band = std::min(u / g.StrideY(), g.tilesY - 1), f = u - band * g.StrideY();
        Reader& reader = ThisThread();
        PutTileRow(reader, band, f, out);
        if (g.sharedEdges && f == 0 && band > 0) PutTileRow(reader, band - 1, g.H - 1, out);
    }

    // Row r of every final tile of tile row `band`, at its merged columns, from the east.
    template <class V>
    void PutTileRow(Reader& reader, int32_t band, int32_t r, V* out) {
        const int32_t W = g.W, H = g.H, ox = g.ox, oy = g.oy, s = g.sharedEdges ? 1 : 0;
        const std::vector<int32_t>& present = columns[static_cast<size_t>(band)];
        for (auto it = present.rbegin(); it != present.rend(); ++it) {
            const int32_t x = *it;
            const auto own = File({x, band}, kOwn);
            if (!own) continue;
            V* cells = out + static_cast<size_t>(x) * g.StrideX();
            std::memcpy(static_cast<void*>(cells), RowOf(reader, own, r), static_cast<size_t>(W) * sizeof(V));
            if (!blended) continue;
            const auto left = File({x - 1, band}, kLeft);
            const bool useAbove = r < oy;
            const auto above = useAbove ? File({x, band - 1}, kAbove) : nullptr;
            const auto corner = above ? File({x - 1, band - 1}, kCorner) : nullptr;
            // Cells [column, column + count) of the row, aligned in `to`; null without the file.
            auto take = [&](const std::shared_ptr<const Tellurix::TileCellFile>& file, int32_t row, int32_t column,
                            int32_t count, std::vector<unsigned char>& to) -> const V* {
                if (!file) return nullptr;
                to.resize(static_cast<size_t>(count) * sizeof(V));
                std::memcpy(to.data(), RowOf(reader, file, row) + static_cast<size_t>(column) * sizeof(V), to.size());
                return reinterpret_cast<const V*>(to.data());
            };
            const V* l = take(left, r, W - s, ox, reader.left);
            const V* a = take(above, H - s + r, 0, W, reader.above);
            const V* k = take(corner, H - s + r, W - s, ox, reader.corner);
            BlendRow(cells, cells, l, a, k, W, ox, columnWeight.data(), above ? EdgeWeight(r, oy) : 1.0f);
            ClampCells(cells, W);
        }
    }

    const std::atomic<bool>& stop;
    const int type;
    const TileGeometry g;
    const WorldArea area;   // of the merged grid
    const bool blended, flip;
    const OpenTile openTile;
    const size_t cell;
    std::vector<std::vector<int32_t>> columns;   // by tile row, the columns of the tiles merged
    std::vector<float> columnWeight;
    const size_t slabsPerThread;   // the tiles of one tile row and of the one above, and one
    const size_t slabLimit;        // bytes of rows a slab reads at once (one row at least)
    std::mutex filesLock;
    std::map<std::pair<int32_t, int32_t>, OpenFile> files;   // by (row, column); guarded by filesLock
    std::mutex readersLock;
    std::map<std::thread::id, std::unique_ptr<Reader>> readers;   // guarded by readersLock
    std::vector<unsigned char> rowBuffer;   // Row's
    mutable std::mutex failureLock;
    std::string failure;   // the first row that failed; guarded by failureLock
};

} // namespace

// ---- merging ---------------------------------------------------------------------------------

void BuildEngine::MergeTiles(Worker&, Task& task) {
    try {
        try {
            WaitForTileFiles();
            // A tile file that failed behind the tiles stopped the build: nothing is merged.
            if (stopRequested) throw Tellurix::StopException();
            if (tiledExtent.tiledData.options & TiledCommonData::kOptionMerge) {
                bool fallBack = false;
                try {
                    MergeIntoOneOutput();
                } catch (const Tellurix::OutOfMemoryException&) {
                    fallBack = true;
                } catch (const std::bad_alloc&) {
                    fallBack = true;
                }
                if (fallBack) MergeTileByTile();
            } else {
                MergeTileByTile();
            }
        } catch (const Tellurix::StopException&) {
        }
        DeleteTileFiles();
    } catch (...) {
        // Nothing may leave a pool worker: every failure is the task's.
        TiledTaskFailed(task, std::current_exception());
    }
}

bool BuildEngine::WriteTileOutputs(Output* device, int outputIndex, Coord tile, const WorldArea& area) {
    PacketList list(device, PacketList::OneTile);
    list.tileX = tile.x;
    list.tileY = tile.y;
    const std::string name = GetTileName(tile);
    bool any = false;
    for (int k = 0; k < list.Count(); ++k) {
        PacketRef final = createFinalTile(tile, outputIndex, k, area, device->BlendAcrossTiles());
        if (!final) continue;
        final->SetTag(name.c_str());
        list.packets[static_cast<size_t>(k)] = PinnedPacketRef(final);
        any = true;
    }
    if (!any) return true;
    list.stop = &stopRequested;
    std::string written, why;
    const bool ok = device->WriteList(list, &written, &why);
    if (ok && !written.empty())
        if (TiledOutputFate* fate = FateOf(outputIndex)) fate->written.push_back(written);
    return ok;
}

TiledOutputFate* BuildEngine::FateOf(int outputIndex) {
    for (TiledOutputFate& f : outputFates)
        if (f.outputIndex == outputIndex) return &f;
    return nullptr;
}

void BuildEngine::WriteRefused(Output* device, const std::string& what) {
    // Stopped part-way, the writer kept the old file: that is what a cancel does.
    if (stopRequested) throw Tellurix::StopException();
    fileFailed = true;
    RecordFailure(device, what);
}

void BuildEngine::MergeTileByTile() {
    const WorldArea area = world->GetActiveArea();
    const std::vector<Device*> outputs = WorldBuildAccess::OutputDevices(*world);
    bool anyRefused = false;
    Device* refusedBy = nullptr;
    int32_t tiles = 0;
    for (const Task& t : tasks) tiles += t.kind == kTileTask && t.state == TASK_BUILT && !TaskNeighbourOnly(t);
    for (TiledOutputFate& f : outputFates) f.expected += tiles;
    for (Task& t : tasks) {
        // A tile that failed saved nothing; it keeps its failed state.
        if (t.kind != kTileTask || t.state != TASK_BUILT) continue;
        if (!TaskNeighbourOnly(t)) {
            const Coord tile = TaskTile(t);
            t.state = kTaskBlending;
            bool failed = false;
            for (size_t n = 0; n < outputs.size(); ++n) {
                Output* device = dynamic_cast<Output*>(outputs[n]);
                if (!device || !device->IsEnabled() || !device->ShouldWrite(1)) continue;
                if (!WriteTileOutputs(device, static_cast<int>(n), tile, area)) {
                    // Refused because the build is stopping: the tile is left, not failed.
                    if (Tellurix::BuildPause::StopRequested(&stopRequested)) throw Tellurix::StopException();
                    failed = true;
                    if (!refusedBy) refusedBy = device;
                }
            }
            t.state = failed ? kTaskBlendingFailed : kTaskBlended;
            anyRefused = anyRefused || failed;
            engineFunctor->TileMerged(tile);
        }
        tasksChanged.exchange(1);
        if (stopRequested) throw Tellurix::StopException();
    }
    // The other tiles are still written, but a tile that could not be must not pass as a
    // successful build.
    if (anyRefused) {
        fileFailed = true;
        RecordFailure(refusedBy, "an output device could not write a merged tile");
    }
}

void BuildEngine::MergeIntoOneOutput() {
    const TileGeometry& g = tileGeometry;
    WorldArea area = world->GetActiveArea();
    const int64_t wholeW = g.MergedWidth(), wholeH = g.MergedHeight();
    if (wholeW > INT32_MAX || wholeH > INT32_MAX || wholeW * wholeH > Output::kMaxMergedCells)
        throw Tellurix::OutOfMemoryException(static_cast<uint64_t>(wholeW) * static_cast<uint64_t>(wholeH), 0);
    area.SetSize(static_cast<int32_t>(wholeW), static_cast<int32_t>(wholeH));

    const std::vector<Device*> outputs = WorldBuildAccess::OutputDevices(*world);
    for (TiledOutputFate& f : outputFates) f.expected += 1;
    for (size_t n = 0; n < outputs.size(); ++n) {
        Output* device = dynamic_cast<Output*>(outputs[n]);
        if (!device || !device->IsEnabled() || !device->ShouldWrite(1)) continue;
        const int32_t index = static_cast<int32_t>(n);
        TiledOutputFate* fate = FateOf(index);
        PacketList list(device, PacketList::SingleBuild);
        list.stop = &stopRequested;
        auto typeOf = [&](int k) {
            for (const TileOutputRecord& r : tileOutputs)
                if (r.outputIndex == index && static_cast<size_t>(k) < r.packetTypes.size() &&
                    r.packetTypes[static_cast<size_t>(k)] != 0)
                    return r.packetTypes[static_cast<size_t>(k)];
            return 0;
        };
        // A grid at the first input alone streams to a device that takes rows: the whole
        // grid is never held.
        const int first = list.Count() > 0 ? typeOf(0) : 0;
        bool othersEmpty = true;
        for (int k = 1; k < list.Count(); ++k) othersEmpty = othersEmpty && typeOf(k) == 0;
        if (othersEmpty && (first == PACKET_HEIGHTFIELD || first == PACKET_BITMAP)) {
            std::vector<Coord> present;
            for (const Task& t : tasks)
                if (t.kind == kTileTask && !TaskNeighbourOnly(t)) present.push_back(TaskTile(t));
            // The writer takes the rows on its own threads, a band each.
            TileRowSource rows(
                first, g, area, present, device->BlendAcrossTiles(), tiledExtent.tiledData.flipY != 0,
                [this, index](Coord tile, int& type) { return OpenTileCells(tile, index, 0, type); },
                streamedSlabBytes, stopRequested);
            Tellurix::OutputExport done;
            int written = 0;
            try {
                written = device->WriteRows(rows, &done.file, &done.why);
            } catch (const Tellurix::StopException&) {
                written = 0;   // the writer let the stop through: its file is left as well
            } catch (const Tellurix::TXException&) {
                if (rows.Failure().empty()) throw;
                written = 0;
            }
            if (written != Output::kRowsNotTaken) {
                tasksChanged.exchange(1);
                if (written && fate && !done.file.empty()) fate->written.push_back(done.file);
                // A tile that could not be read is the cause, not the file being written.
                const std::string unread = rows.Failure();
                if (!written)
                    WriteRefused(device, unread.empty() ? MergedWriteFailure(done)
                                                        : "a tile of the merged output " + done.file +
                                                              " could not be read: " + unread);
                if (Tellurix::BuildPause::StopRequested(&stopRequested)) throw Tellurix::StopException();
                continue;
            }
        }
        bool any = false;
        for (int k = 0; k < list.Count(); ++k) {
            const int type = typeOf(k);
            PacketRef whole;
            if (type == PACKET_HEIGHTFIELD) whole = HField::CreateWithArea(area);
            else if (type == PACKET_BITMAP) whole = BMPacket::CreateWithArea(area);
            else if (type != 0) whole = Tellurix::CreatePacketOfType(type);
            if (!whole) continue;
            whole->Clear();
            for (const Task& t : tasks) {
                if (t.kind != kTileTask || TaskNeighbourOnly(t)) continue;
                if (Tellurix::BuildPause::StopRequested(&stopRequested)) throw Tellurix::StopException();
                const Coord tile = TaskTile(t);
                PacketRef final = createFinalTile(tile, index, k, area, device->BlendAcrossTiles());
                if (final)
                    MergeUnit(whole, final, g.MergedOrigin(tile, tiledExtent.tiledData.flipY != 0), Coord{g.W, g.H});
            }
            tasksChanged.exchange(1);
            list.packets[static_cast<size_t>(k)] = PinnedPacketRef(whole);
            any = true;
        }
        if (any) {
            Tellurix::OutputExport done;
            bool ok = false;
            try {
                ok = device->WriteList(list, &done.file, &done.why);
            } catch (const Tellurix::StopException&) {
                ok = false;
            }
            if (ok && fate && !done.file.empty()) fate->written.push_back(done.file);
            // A merged output that was not written fails the build; the others still go out.
            if (!ok) WriteRefused(device, MergedWriteFailure(done));
        }
        if (Tellurix::BuildPause::StopRequested(&stopRequested)) throw Tellurix::StopException();
    }
}

namespace {

// The tile's own cells, cut back to W by H over the final area.
template <class P>
TPacketRef<P> CutTile(const TPacketRef<P>& own, const WorldArea& finalArea, const TileGeometry& g) {
    if (!own) return TPacketRef<P>();
    if (!HasOverlap(g)) {
        PacketRef clone = own->Clone();
        return PacketCast<P>(clone);
    }
    RequireCells(*own, g.W, g.H, "cut");
    TPacketRef<P> out = P::CreateWithArea(finalArea);
    out->SetTag(own->GetTag());
    for (int32_t r = 0; r < g.H; ++r)
        for (int32_t c = 0; c < g.W; ++c) out->At(c, r) = own->At(c, r);
    return out;
}

// The cells of a neighbour tile that a blend reads: columns x0 .. x0 + w - 1 of rows
// y0 .. y0 + h - 1, as a small grid of their own, so that only one whole neighbour is held at
// a time. The neighbour must have the cells the blend reads (`what` names it otherwise).
template <class P>
TPacketRef<P> OverlapStrip(const PacketRef& neighbour, int32_t x0, int32_t y0, int32_t w, int32_t h, const char* what) {
    TPacketRef<P> full = PacketCast<P>(neighbour);
    if (!full) return TPacketRef<P>();
    RequireCells(*full, x0 + w, y0 + h, what);
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(w, h);
    TPacketRef<P> strip = P::CreateWithArea(a);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) strip->At(c, r) = full->At(x0 + c, y0 + r);
    return strip;
}

// The tile's cells blended over the overlap with the tiles left of, above and above-left of
// it, which cover the same ground with their own overlap cells. `left`, `above` and `corner`
// are those tiles' overlap strips (OverlapStrip), or null. An axis without overlap has nothing
// to blend along it.
template <class P>
TPacketRef<P> BlendTile(const TPacketRef<P>& own, const TPacketRef<P>& left, const TPacketRef<P>& above,
                        const TPacketRef<P>& corner, const WorldArea& finalArea, const TileGeometry& g,
                        bool threaded) {
    if (!own) return TPacketRef<P>();
    if (!HasOverlap(g)) {
        PacketRef clone = own->Clone();
        return PacketCast<P>(clone);
    }
    const int32_t W = g.W, H = g.H, ox = g.ox, oy = g.oy;
    RequireCells(*own, W, H, "blend");

    TPacketRef<P> out = P::CreateWithArea(finalArea);
    out->SetTag(own->GetTag());
    std::vector<float> columnWeight(static_cast<size_t>(ox));
    for (int32_t c = 0; c < ox; ++c) columnWeight[static_cast<size_t>(c)] = EdgeWeight(c, ox);
    // Rows in bands on the pool: each cell is a function of its own inputs only.
    Tellurix::ForRowBands(H, W, threaded, [&](int firstRow, int endRow) {
        for (int32_t r = firstRow; r < endRow; ++r) {
            const bool useAbove = above && r < oy;
            BlendRow(&out->At(0, r), &own->At(0, r), left ? &left->At(0, r) : nullptr,
                     useAbove ? &above->At(0, r) : nullptr, useAbove && corner ? &corner->At(0, r) : nullptr, W, ox,
                     columnWeight.data(), useAbove ? EdgeWeight(r, oy) : 1.0f);
        }
    });
    out->Clamp01();
    return out;
}

// With shared edges and nothing blended, a tile's first column and first row lie on the ground
// of the left tile's last column and the upper tile's last row: they take those tiles' values
// (`left` its last column, `above` its last row, `corner` its last cell, each null when
// missing), so that both files hold one value there, as the merged grid does.
template <class P>
void TakeSharedEdges(P& out, const TPacketRef<P>& left, const TPacketRef<P>& above, const TPacketRef<P>& corner) {
    const int32_t W = out.Width(), H = out.Height();
    if (left)
        for (int32_t r = 1; r < H; ++r) out.At(0, r) = left->At(0, r);
    if (above)
        for (int32_t c = 1; c < W; ++c) out.At(c, 0) = above->At(c, 0);
    if (corner) out.At(0, 0) = corner->At(0, 0);
    else if (left) out.At(0, 0) = left->At(0, 0);
    else if (above) out.At(0, 0) = above->At(0, 0);
}

} // namespace

PacketRef BuildEngine::createFinalTile(Coord tile, int i, int k, const WorldArea& area, bool blend) {
    PacketRef own = LoadTilePacket(tile, i, k);
    if (!own) return PacketRef();
    const int type = own->GetType();
    if (type == PACKET_PARAMETER || type == PACKET_SCALAR || type == PACKET_TEXT) return own;
    if (type != PACKET_HEIGHTFIELD && type != PACKET_BITMAP)
        throw Tellurix::TXException("createFinalTile: Unsupported datatype");

    const bool blended = blend && HasOverlap(tileGeometry);
    const TileGeometry& g = tileGeometry;
    const int32_t s = g.sharedEdges ? 1 : 0;
    const WorldArea finalArea = GetFinalTileArea(tile, area);

    // Each neighbour's file is loaded, cut to the strip the blend reads and let go before the
    // next.
    auto finish = [&]<class P>(const TPacketRef<P>& o) -> PacketRef {
        if (!blended) {
            TPacketRef<P> cut = blend ? BlendTile(o, TPacketRef<P>(), TPacketRef<P>(), TPacketRef<P>(), finalArea, g, false)
                                      : CutTile(o, finalArea, g);
            if (cut && g.sharedEdges)
                TakeSharedEdges(*cut,
                                OverlapStrip<P>(LoadTilePacket({tile.x - 1, tile.y}, i, k), g.W - 1, 0, 1, g.H, "left tile"),
                                OverlapStrip<P>(LoadTilePacket({tile.x, tile.y - 1}, i, k), 0, g.H - 1, g.W, 1, "upper tile"),
                                OverlapStrip<P>(LoadTilePacket({tile.x - 1, tile.y - 1}, i, k), g.W - 1, g.H - 1, 1, 1,
                                                "corner tile"));
            return cut;
        }
        TPacketRef<P> left = OverlapStrip<P>(LoadTilePacket({tile.x - 1, tile.y}, i, k), g.W - s, 0, g.ox, g.H,
                                             "blend (left tile)");
        TPacketRef<P> above = OverlapStrip<P>(LoadTilePacket({tile.x, tile.y - 1}, i, k), 0, g.H - s, g.W, g.oy,
                                              "blend (upper tile)");
        TPacketRef<P> corner = OverlapStrip<P>(LoadTilePacket({tile.x - 1, tile.y - 1}, i, k), g.W - s, g.H - s, g.ox,
                                               g.oy, "blend (corner tile)");
        return BlendTile(o, left, above, corner, finalArea, g, buildThreadsAllowed);
    };
    PacketRef result = type == PACKET_HEIGHTFIELD ? finish(CastToHField(own)) : finish(CastToBMPacket(own));
    if (result && tiledExtent.tiledData.flipY) FlipPacketVertically(result);
    return result;
}

bool MergeUnit(PacketRef& whole, const PacketRef& tile, Coord origin, Coord size) {
    if (!whole || !tile || whole->GetType() != tile->GetType()) return false;
    const int type = whole->GetType();
    const int32_t W = size.x, H = size.y;
    auto copy = [&](auto w, auto t) {
        if (origin.x < 0 || origin.y < 0) throw Tellurix::TXException("MergeUnit: tile position outside the grid");
        RequireCells(*t, W, H, "MergeUnit");
        if (int64_t(origin.x) + W > w->Width() || int64_t(origin.y) + H > w->Height() || !w->HasCells())
            throw Tellurix::TXException("MergeUnit: tile position outside the grid");
        for (int32_t r = 0; r < H; ++r)
            for (int32_t c = 0; c < W; ++c) w->At(origin.x + c, origin.y + r) = t->At(c, r);
    };
    if (type == PACKET_HEIGHTFIELD) copy(CastToHField(whole), CastToHField(tile));
    else if (type == PACKET_BITMAP) copy(CastToBMPacket(whole), CastToBMPacket(tile));
    else if (type == PACKET_TEXT) whole = tile;
    else throw Tellurix::TXException("MergeUnit: Unsupported datatype");
    return true;
}
