#pragma once
// The explorer's tile engine: a tree of square tiles grown around the camera, a selection
// pass per frame that decides which tiles are built and which drawn (one for the explorer's
// perspective camera, one for the layout view's top-down camera), and up to eight background
// workers that build the published target device over queued tiles, each in its own copy of
// the world, on workers of the thread pool.
//
// Locks: whoever needs both takes the queue lock before the tile lock; the world lock is
// never held with either. The tree's structure is made and freed on the GUI thread only.
// The core knows no document: it copies the world it was made with and builds the device
// whose id the document publishes (SetTargetId), looked up in the workers' own copies.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "core/threading/ManualResetEvents.h"
#include "core/world/DeviceWorld.h"
#include "viewengine/display/PacketDisplay.h"
#include "viewengine/mesh/GLMeshBackend.h"
#include "viewengine/explorer/ExplorerSettings.h"
#include "viewengine/explorer/ExplorerTile.h"

namespace Tellurix {

class TXThreadPool;
class ExplorerCore;

// One vertex of a tile mesh: position relative to the tile's (x0, y0), normal, RGBA bytes.
struct ExplorerVertex {
    float position[3];
    float normal[3];
    uint8_t colour[4];
};
static_assert(sizeof(ExplorerVertex) == 28, "tile vertices are 28 bytes");

// The seam-fixing merge's output over one tile: 99 x 99 samples, one cell past each edge.
struct SeamFixPackets {
    HFieldRef heights;
    BMPacketRef colours;
    BMPacketRef normals;
    // The neighbours blended (ExplorerTile::kSeam* bits).
    uint8_t sides = 0;
};

// One possible worker thread. The four flag bytes cross threads without a common lock.
struct ExplorerWorker {
    static constexpr int kNameSize = 24;
    ExplorerCore* owner = nullptr;
    // Only this worker builds in it; the GUI thread writes it only while it is not running.
    DeviceWorld world;
    char name[kNameSize] = {};
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> waiting{1};
    std::atomic<uint8_t> cancelRequested{0};
    std::atomic<uint8_t> resyncRequested{0};
    // Queue lock: the tree's tile this worker builds; null once the tree lets it go.
    ExplorerTile* building = nullptr;
    // The worker's own classic generator for the tiles' debug colours: devices reseed the
    // thread's shared one with their own seeds.
    unsigned int colourState = 1;
};

class ExplorerCore {
public:
    static constexpr int kMaxWorkers = 8;
    static constexpr int kExtraCells = 32;
    static constexpr int kTileSamples = ExplorerTile::kGridSamples + kExtraCells;   // 129
    static constexpr size_t kMaxLevelTiles = 15000;
    static constexpr int kDefaultDetailMax = 262144;
    static constexpr int kMaxDetail = 1 << 20;
    static constexpr int kQuitEvent = 0;
    static constexpr int kWorkEvent = 1;
    static constexpr const char* kTileTag = "Layout Tile";

    // `documentWorld` is the world the workers copy (null: none; SyncWorld does nothing);
    // `pool` the pool they run on (null: the global access's pool).
    explicit ExplorerCore(DeviceWorld* documentWorld = nullptr, TXThreadPool* pool = nullptr);
    virtual ~ExplorerCore();
    ExplorerCore(const ExplorerCore&) = delete;
    ExplorerCore& operator=(const ExplorerCore&) = delete;

    // ---- selection (GUI thread) ----
    // eye = (x, y, height); angles[0] = heading in degrees.
    void UpdateExplorerViewTiles(const float eye[3], const float angles[2], float viewDistance, int detailMax,
                                 float aspect);
    // centre = (x, y, half height); angles = (tilt, rotation) in degrees. The cell size of
    // the first level not refined, 0 when nothing was done.
    float UpdateLayoutViewTiles(const float centre[3], const float angles[2], int detailMax, float aspect);

    // ---- tree maintenance (GUI thread) ----
    // Callers hold the queue lock and the tile lock.
    void InvalidateRect(ExplorerTile* tile, const float rect[4]);
    void CancelPending();
    void ClearTiles();
    // The packets and meshes the tree holds, in bytes.
    static uint64_t TileBytes(const ExplorerTile& tile);
    // While the tree's packets and meshes take more than the cache budget ("Layout System
    // Cache"), or the GL mesh buffers more than "Layout Video Cache", those of tiles the last
    // pass neither draws nor builds are released, the farthest from (x, y) first; they are
    // built again when a pass needs them. Run by both passes; callers hold the queue lock and
    // the tile lock.
    void ReleaseFarTiles(float x, float y);
    ExplorerTile* GetRoot() const { return root; }
    // The root, grown until it holds every point.
    ExplorerTile* GetRoot(const float (*points)[2], int count);
    void GrowRoot();
    static ExplorerTile* FindDeepestTile(const float point[2], ExplorerTile* tile);

    // ---- queries (GUI thread) ----
    float GetHeightAt(const float point[2]);
    float GetElevationAt(const float point[3]);
    void GetSlopeAt(float out[2], const float point[2]);

    // ---- workers ----
    void StartThreads();
    void SetThreadCount(int n);
    void SyncWorld(bool clearTiles);
    // Reset work, set quit; with `wait`, poll until none of the first worker-count workers
    // runs, then reset quit.
    void StopWorkers(bool wait);
    // A stopped worker clears its running flag just before its pool worker is free again:
    // returns once the pool has as many idle workers as were started (at most 1 s), so that
    // a build right after a stop finds them.
    void WaitForPoolRelease();
    int GetWorkerCount() const { return workerCount.load(std::memory_order_acquire); }
    bool IsWorkerRunning(int index) const;
    void ResetWorkEvent() { events.Reset(kWorkEvent); }
    void SetQuitEvent() { events.Set(kQuitEvent); }
    void ResetQuitEvent() { events.Reset(kQuitEvent); }
    ManualResetEventPair& Events() { return events; }
    // The device the workers build (its preview target): a device id of the document's
    // world, 0 for none. Published by the GUI thread.
    void SetTargetId(int32_t id) { targetId.store(id, std::memory_order_release); }
    int32_t GetTargetId() const { return targetId.load(std::memory_order_acquire); }

    // ---- meshes (GUI thread) ----
    // A tile mesh: the 97 x 97 grid, row-major, then the skirts hung below the patches' sides
    // (12 copies of grid lines, see ExplorerMeshes.cpp).
    static constexpr int kGridVertices = ExplorerTile::kGridSamples * ExplorerTile::kGridSamples;   // 9409
    static constexpr int kSkirtCopies = 12;
    static constexpr int kMeshVertices = kGridVertices + kSkirtCopies * ExplorerTile::kGridSamples;   // 10573
    // The shared indices: the grid's nine patches, then each patch's skirts (its four sides),
    // then the whole tile's outer ring of skirts.
    static constexpr int kWholeTileIndices = 55296;
    static constexpr int kPatchIndices = 6144;
    static constexpr int kPatchSkirtIndices = 4 * 32 * 6;   // 768
    static constexpr int kRingSkirtIndices = 4 * 96 * 6;    // 2304
    static constexpr int kIndexCount = kWholeTileIndices + 9 * kPatchSkirtIndices + kRingSkirtIndices;
    static constexpr int kMergeSamples = ExplorerTile::kGridSamples + 2;   // 99
    // Trims the kept free buffers first; meshes at most two finished tiles, then fixes the
    // seams of the draw list; the colours come from the frame's display settings (the ramp
    // of this one copy).
    void ProcessFinishedTiles(const DisplaySettings& display);
    void FixSeams(const DisplaySettings& display);
    bool CanFixSeams(const ExplorerTile* tile) const;
    // The low-side neighbours that hold a packet with the parts the tile blends.
    uint8_t SeamSides(const ExplorerTile* tile) const;
    // Blends the neighbours that SeamSides gives; false when there is none.
    bool MergeWithNeighbours(const ExplorerTile* tile, SeamFixPackets& packets, const DisplaySettings& display);
    bool BuildSeamFixedMesh(ExplorerTile* tile, const DisplaySettings& display);
    bool BuildPlainMesh(ExplorerTile* tile, const DisplaySettings& display);
    // Children first; seam-fixed tiles keep their kind where they still can.
    void RebuildMeshes(ExplorerTile* tile, const DisplaySettings& display);
    // Releases the tile's vertex data; the tile keeps no mesh.
    void FreeMesh(ExplorerTile* tile);
    // With a context current: deletes the kept free buffers while the buffers are over the
    // video cache, and all of them once the tiles were cleared (a replaced world).
    void TrimFreeBuffers();
    // In buffer mode with a backend: GL buffers (the calling view's context current).
    bool CreateIndexBuffer();
    // Deletes a GL index buffer only with a context current; without one the name is left to
    // the process's end (the core outlives the views' contexts).
    void FreeIndexBuffer();
    // For the last view that draws tiles, its context current, before the context goes: the
    // tiles cleared and every GL name of the core deleted.
    void ReleaseGLNames();
    // What each view that draws tiles runs with its context current, at its set-up and when
    // the preferences were read: the backend, "Use VBO" where buffers are available, then the
    // shared index buffer freed and made anew (only one is ever alive). False without one.
    bool RecreateIndexBuffer(GLMeshBackend* backend, bool useVBO, bool vertexBuffersAvailable);
    // The same with the backend and mode as they are.
    bool RecreateIndexBuffer();
    uint32_t IndexBuffer() const { return indexBuffer; }
    // Takes `on` only where vertex buffers are available; a change clears the tiles first.
    void SetUseVBO(bool on, bool vertexBuffersAvailable);
    const uint16_t* IndexMemory() const { return static_cast<const uint16_t*>(indexMemory); }
    int32_t PatchOffset(int k) const { return patchOffsets[k]; }
    // Byte offsets of patch k's skirts and of the whole tile's ring of them.
    int32_t SkirtOffset(int k) const { return skirtOffsets[k]; }
    int32_t RingOffset() const { return ringOffset; }
    // The tile's vertices in memory mode (null in buffer mode or without a mesh).
    static const ExplorerVertex* MeshVertices(const ExplorerTile* tile) {
        return static_cast<const ExplorerVertex*>(tile->mesh.memory);
    }

    // The thread pool's task: runs the worker loop of the record.
    static void WorkerEntry(void* record);
    void WorkerLoop(ExplorerWorker& record);
    bool WaitForWork(ExplorerWorker& record, ExplorerTile& local);
    // Builds one tile into the local copy, in the record's world.
    virtual void BuildTile(ExplorerWorker& record, ExplorerTile& local);
    void FinishTile(ExplorerWorker& record, ExplorerTile& local);

    // The explorer pass's descent from the level list (exposed for tests).
    void SelectExplorerLevels(std::vector<ExplorerTile*> level, const float box[4], const float eye[3], float k,
                              std::vector<ExplorerTile*>& output);

    // ---- state ----
    std::array<ExplorerWorker, kMaxWorkers> workers;
    DeviceWorld world;   // the core's copy of the document's world (world lock)
    uint32_t frameCounter = 0;
    ExplorerSettings settings;
    uint64_t videoBytes = 0;   // every GL mesh buffer made and not deleted, free ones too
    std::recursive_mutex tileLock;
    std::recursive_mutex queueLock;
    std::recursive_mutex worldLock;
    std::deque<ExplorerTile*> buildQueue;      // queue lock
    std::deque<ExplorerTile*> finishedQueue;   // tile lock
    std::vector<ExplorerTile*> drawList;       // tile lock
    // The poll interval of the stop protocol (tests shorten it).
    std::chrono::milliseconds pollInterval{150};
    // Meshes and the index buffer: GL buffers with `useVBO`, else packet-core memory.
    bool indexBufferMode = false;
    int32_t wholeTileIndexCount = kWholeTileIndices;
    int32_t patchIndexCount = kPatchIndices;
    std::vector<uint32_t> freeBuffers;
    // The GL side of buffer mode, set by the views; without it meshes live in memory.
    GLMeshBackend* meshBackend = nullptr;

private:
    void PostPass(const std::vector<ExplorerTile*>& output);
    // Callers hold the queue lock and the tile lock.
    void FreeTree(ExplorerTile* tile);
    // The finest tile holding the point whose packet holds a heightfield, referenced under
    // the tile lock; null when none.
    HFieldRef HeightfieldAt(const float point[2]);
    TXThreadPool* Pool() const;
    // Room for the tile's vertices (its own block again, or a new one); null on failure.
    ExplorerVertex* MeshStorage(ExplorerTile* tile);
    void FinishMeshStorage();
    bool BufferMode() const { return settings.useVBO && meshBackend; }
    uint32_t indexBuffer = 0;
    int32_t patchOffsets[9] = {};
    int32_t skirtOffsets[9] = {};
    int32_t ringOffset = 0;
    void* indexMemory = nullptr;

    DeviceWorld* documentWorld = nullptr;
    TXThreadPool* pool = nullptr;
    ExplorerTile* root = nullptr;
    std::atomic<int> workerCount{1};
    int startedWorkers = 0;   // handed to the pool by the last StartThreads (GUI thread)
    std::atomic<int32_t> targetId{0};
    ManualResetEventPair events;
};

// The heightfield of a heightfield or terrain-combination packet, the bitmap of a bitmap or
// terrain-combination packet; else null.
HFieldRef GetHeightfieldOf(const PacketRef& packet);
BMPacketRef GetBitmapOf(const PacketRef& packet);
// The detail limit as the passes use it: 1 .. 2^20 (a preference of 0 would divide by zero).
int ClampExplorerDetail(int detailMax);
// A tile's packet with `samples` per side over the build rectangle: heightfields and bitmaps
// of another size resampled in world coordinates (terrain combinations part by part), the
// others dropped (null).
PacketRef FitTilePacket(PacketRef packet, const float rect[4], int samples);

} // namespace Tellurix
