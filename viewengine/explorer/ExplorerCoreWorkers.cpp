// The explorer tile engine's workers: starting, stopping and resizing them, the world copies
// and their synchronisation, the worker loop and the tile build.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/GlobalAccess.h"
#include "core/TXThreadPool.h"
#include "core/device/Device.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "core/platform/ClassicRandom.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorldBuilder.h"
#include "viewengine/explorer/ExplorerCore.h"

namespace Tellurix {

namespace {

// Source cell coordinates of a world position along one axis of an area.
float SourceCell(float world, float a0, float a1, int count, float fraction, bool normalised) {
    if (normalised || !(a1 != a0)) return fraction * float(count - 1);
    return (world - a0) / (a1 - a0) * float(count - 1);
}

template <class Packet, class Ref, class Create>
Ref ResampleOver(const Packet& source, const float rect[4], int samples, Create create) {
    WorldArea area = source.area;
    area.SetExtents(rect[0], rect[1], rect[2], rect[3]);
    area.mode = 0;
    area.SetSize(samples, samples);
    Ref out = create(area);
    const bool normalised = source.area.mode == 2;
    const float step = 1.0f / float(samples - 1);
    for (int j = 0; j < samples; ++j) {
        const float fy = float(j) * step;
        const float y = rect[1] + (rect[3] - rect[1]) * fy;
        const float sy = SourceCell(y, source.area.y0, source.area.y1, source.area.height, fy, normalised);
        for (int i = 0; i < samples; ++i) {
            const float fx = float(i) * step;
            const float x = rect[0] + (rect[2] - rect[0]) * fx;
            const float sx = SourceCell(x, source.area.x0, source.area.x1, source.area.width, fx, normalised);
            out->At(i, j) = source.GetBilinear(sx, sy);
        }
    }
    out->SetTag(source.GetTag());
    out->displayHint = source.displayHint;
    return out;
}

HFieldRef FitHeightfield(const HFieldRef& f, const float rect[4], int samples) {
    if (!f || (f->Width() == samples && f->Height() == samples)) return f;
    if (f->Width() <= 0 || f->Height() <= 0) return HFieldRef();
    PinnedPacketRef pin(f);
    return ResampleOver<HField, HFieldRef>(*f, rect, samples, [](const WorldArea& a) { return HField::CreateWithArea(a); });
}

BMPacketRef FitBitmap(const BMPacketRef& b, const float rect[4], int samples) {
    if (!b || (b->Width() == samples && b->Height() == samples)) return b;
    if (b->Width() <= 0 || b->Height() <= 0) return BMPacketRef();
    PinnedPacketRef pin(b);
    return ResampleOver<BMPacket, BMPacketRef>(*b, rect, samples,
                                               [](const WorldArea& a) { return BMPacket::CreateWithArea(a); });
}

} // namespace

PacketRef FitTilePacket(PacketRef packet, const float rect[4], int samples) {
    if (!packet) return PacketRef();
    switch (packet->GetType()) {
    case PACKET_HEIGHTFIELD: return FitHeightfield(CastToHField(packet), rect, samples);
    case PACKET_BITMAP: return FitBitmap(CastToBMPacket(packet), rect, samples);
    case PACKET_TERRAIN_COMBO: {
        TerrainComboRef combo = CastToTerrainComboPacket(packet);
        HFieldRef h = FitHeightfield(combo->heightfield, rect, samples);
        BMPacketRef b = FitBitmap(combo->bitmap, rect, samples);
        if (h == combo->heightfield && b == combo->bitmap) return packet;
        // The parts are shared with the build's packets: a combination of its own.
        TerrainComboRef fitted = TerrainComboPacket::Create();
        fitted->area = h ? h->area : (b ? b->area : combo->area);
        fitted->SetTag(combo->GetTag());
        fitted->displayHint = combo->displayHint;
        fitted->SetHeightfield(h);
        fitted->SetBitmap(b);
        return fitted;
    }
    default: return PacketRef();   // nothing a tile can show
    }
}

ExplorerCore::ExplorerCore(DeviceWorld* documentWorld, TXThreadPool* pool) : documentWorld(documentWorld), pool(pool) {
    for (ExplorerWorker& w : workers) w.owner = this;
}

ExplorerCore::~ExplorerCore() {
    StopWorkers(true);
    ClearTiles();
    FreeIndexBuffer();
}

TXThreadPool* ExplorerCore::Pool() const {
    if (pool) return pool;
    GlobalAccess* ga = GetGlobalAccess();
    return ga ? ga->pool : nullptr;
}

bool ExplorerCore::IsWorkerRunning(int index) const {
    if (index < 0 || index >= kMaxWorkers) return false;
    return workers[size_t(index)].running.load(std::memory_order_acquire) != 0;
}

void ExplorerCore::StopWorkers(bool wait) {
    events.Reset(kWorkEvent);
    events.Set(kQuitEvent);
    if (!wait) return;
    for (;;) {
        bool running = false;
        for (int i = 0; i < GetWorkerCount() && i < kMaxWorkers; ++i) running = running || IsWorkerRunning(i);
        if (!running) break;
        std::this_thread::sleep_for(pollInterval);
    }
    events.Reset(kQuitEvent);
    WaitForPoolRelease();
}

void ExplorerCore::WaitForPoolRelease() {
    TXThreadPool* threads = Pool();
    if (!threads || startedWorkers <= 0) return;
    const int wanted = std::min(startedWorkers, threads->GetWorkerCount());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (threads->IdleWorkers() < wanted && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    startedWorkers = 0;
}

void ExplorerCore::StartThreads() {
    // The workers end before the world lock is taken: a waking worker may need it to resync.
    StopWorkers(true);
    std::lock_guard<std::recursive_mutex> hold(worldLock);
    if (documentWorld) world.CopyFrom(*documentWorld);
    int count = std::min(GetWorkerCount(), kMaxWorkers);
    TXThreadPool* threads = Pool();
    for (int i = 0; i < count; ++i) {
        ExplorerWorker& w = workers[size_t(i)];
        if (w.running.load(std::memory_order_acquire)) continue;
        w.world.CopyFrom(world);
        std::snprintf(w.name, sizeof w.name, "Thread %d", i);
        w.colourState = unsigned(i) + 1;   // each worker its own sequence
        w.cancelRequested.store(0);
        w.resyncRequested.store(0);
        w.owner = this;
        // Running from the hand-over on, so that a stop right after this start waits for
        // the worker instead of missing it before its loop begins.
        w.running.store(1, std::memory_order_release);
        // A pool worker that just ended a task is free a moment after it said so: a refusal
        // is taken as final only after a short grace.
        bool handed = threads && threads->RunTask(&ExplorerCore::WorkerEntry, &w);
        for (int tries = 0; threads && !handed && tries < 50; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            handed = threads->RunTask(&ExplorerCore::WorkerEntry, &w);
        }
        if (!handed) {
            w.running.store(0, std::memory_order_release);
            count = i;
            break;
        }
    }
    workerCount.store(count, std::memory_order_release);
    startedWorkers = 0;
    for (int i = 0; i < count; ++i) startedWorkers += IsWorkerRunning(i) ? 1 : 0;
}

void ExplorerCore::SetThreadCount(int n) {
    n = std::clamp(n, 0, kMaxWorkers);
    bool running = false;
    for (int i = 0; i < GetWorkerCount() && i < kMaxWorkers; ++i) running = running || IsWorkerRunning(i);
    if (running) {
        StopWorkers(true);
        workerCount.store(n, std::memory_order_release);
        StartThreads();
    } else {
        workerCount.store(n, std::memory_order_release);
    }
}

void ExplorerCore::SyncWorld(bool clearTiles) {
    if (!documentWorld) return;
    {
        std::lock_guard<std::recursive_mutex> hold(worldLock);
        world.CopyFrom(*documentWorld);
        for (int i = 0; i < GetWorkerCount() && i < kMaxWorkers; ++i) {
            ExplorerWorker& w = workers[size_t(i)];
            if (!w.running.load(std::memory_order_acquire)) continue;
            w.cancelRequested.store(1, std::memory_order_release);
            w.resyncRequested.store(1, std::memory_order_release);
        }
    }
    if (clearTiles) ClearTiles();
}

void ExplorerCore::WorkerEntry(void* record) {
    ExplorerWorker* w = static_cast<ExplorerWorker*>(record);
    try {
        w->owner->WorkerLoop(*w);
    } catch (...) {
    }
    w->running.store(0, std::memory_order_release);
}

void ExplorerCore::WorkerLoop(ExplorerWorker& record) {
    record.running.store(1, std::memory_order_release);
    ExplorerTile local;
    while (WaitForWork(record, local)) {
        // Any failure of a build (the core's exceptions or others) leaves the tile without
        // a packet; the worker goes on.
        try {
            BuildTile(record, local);
        } catch (...) {
            local.packet = nullptr;
            local.flags &= ~ExplorerTile::kHasPacket;
        }
        FinishTile(record, local);
        local.packet = nullptr;
    }
    local.packet = nullptr;
    record.running.store(0, std::memory_order_release);
}

bool ExplorerCore::WaitForWork(ExplorerWorker& record, ExplorerTile& local) {
    for (;;) {
        record.waiting.store(1, std::memory_order_release);
        // Quit is event 0: it wins when both are set.
        if (events.WaitAny() == kQuitEvent) return false;
        record.waiting.store(0, std::memory_order_release);
        std::lock_guard<std::recursive_mutex> queueHold(queueLock);
        if (buildQueue.empty()) {
            events.Reset(kWorkEvent);
            continue;
        }
        // The cancel is cleared before the resync is read: a SyncWorld before this point is
        // taken up here, one after it cancels the tile (FinishTile drops it). A tile built on
        // a world since replaced would stay until something else invalidated it.
        record.cancelRequested.store(0, std::memory_order_release);
        if (record.resyncRequested.exchange(0, std::memory_order_acq_rel)) {
            std::lock_guard<std::recursive_mutex> hold(worldLock);
            record.world.CopyFrom(world);
        }
        ExplorerTile* tile = buildQueue.front();
        buildQueue.pop_front();
        std::lock_guard<std::recursive_mutex> tileHold(tileLock);
        tile->flags |= ExplorerTile::kBuilding;
        record.building = tile;
        local.CopyFrom(*tile);
        return true;
    }
}

void ExplorerCore::BuildTile(ExplorerWorker& record, ExplorerTile& local) {
    const float cell = (local.x1 - local.x0) / 96.0f;
    const float rect[4] = {local.x0 - cell, local.y0 - cell, local.x1 + float(kExtraCells - 1) * cell,
                           local.y1 + float(kExtraCells - 1) * cell};
    const int32_t id = GetTargetId();
    if (id == 0) return;
    // Looked up in the worker's own copy: the document's devices belong to the GUI thread.
    Device* found = record.world.FindDeviceById(id);
    Device* target = found ? found->GetPreviewTarget() : nullptr;
    if (!target) return;
    try {
        BuildResultSet results;
        DeviceWorldBuilder builder(&record.world);
        BuildContext context(&builder, &results);
        const WorldArea active = record.world.GetActiveArea();
        context.area.SetExtents(rect[0], rect[1], rect[2], rect[3]);
        context.area.SetResolution(kTileSamples);
        context.area.SetSize(kTileSamples, kTileSamples);
        context.area.mode = 0;
        context.area.elevationBase = active.elevationBase;
        context.area.elevationRange = active.elevationRange;
        builder.BuildDevice(context, target);
        PacketRef packet = FitTilePacket(results.doGetDevice(target).GetPacket(RESULT_SLOT_PREVIEW, 0), rect,
                                         kTileSamples);
        if (packet) {
            // The build's result set lives on this stack and lent its lock to its packets as
            // their paging lock: the tile's packet outlives it, so it keeps none.
            packet->SetPagingLock(nullptr);
            if (TerrainComboRef combo = CastToTerrainComboPacket(packet)) {
                if (combo->heightfield) combo->heightfield->SetPagingLock(nullptr);
                if (combo->bitmap) combo->bitmap->SetPagingLock(nullptr);
            }
            packet->SetTag(kTileTag);
            packet->SetPageable(false);
            local.packet = packet;
            local.flags |= ExplorerTile::kHasPacket;
            const uint32_t r = uint32_t(ClassicRandFrom(record.colourState) % 255);
            const uint32_t g = uint32_t(ClassicRandFrom(record.colourState) % 255);
            const uint32_t b = uint32_t(ClassicRandFrom(record.colourState) % 255);
            local.debugColour = r * 65536u + g * 256u + b;
        }
    } catch (...) {
        local.packet = nullptr;
        local.flags &= ~ExplorerTile::kHasPacket;
    }
}

void ExplorerCore::FinishTile(ExplorerWorker& record, ExplorerTile& local) {
    std::lock_guard<std::recursive_mutex> queueHold(queueLock);
    ExplorerTile* const built = record.building;
    record.building = nullptr;
    if (record.cancelRequested.load(std::memory_order_acquire)) {
        record.cancelRequested.store(0, std::memory_order_release);
        local.packet = nullptr;
        // A tile the tree still holds goes back to the queue at the next pass: dirty, no
        // longer building (a freed one is not touched).
        if (built) {
            std::lock_guard<std::recursive_mutex> tileHold(tileLock);
            built->flags = (built->flags & ~ExplorerTile::kBuilding) | ExplorerTile::kDirty;
        }
        return;
    }
    std::lock_guard<std::recursive_mutex> tileHold(tileLock);
    ExplorerTile* tile = local.source;
    local.flags &= ~(ExplorerTile::kDirty | ExplorerTile::kBuilding);
    tile->packet = local.packet;
    // The mesh bits are the GUI thread's, which may have meshed the tile meanwhile.
    constexpr uint32_t kMeshBits = ExplorerTile::kHasMesh | ExplorerTile::kSeamFixed;
    tile->flags = (local.flags & ~kMeshBits) | (tile->flags & kMeshBits);
    tile->debugColour = local.debugColour;
    finishedQueue.push_back(tile);
}

} // namespace Tellurix
