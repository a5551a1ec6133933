// The explorer tile engine's tree: growing the root, the two selection passes with their
// post-pass, invalidation, clearing and the height queries. GUI thread.
#include "viewengine/explorer/ExplorerCore.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"

namespace Tellurix {

namespace {

// Child 4 is the centre (GrowRoot puts the old root there), followed by the odd indices and then
// the even ones. PostPass keeps this order, so the workers take the nine siblings in it.
constexpr int kChildOrder[9] = {4, 5, 3, 7, 1, 8, 0, 6, 2};

// The bounding box (min x, max x, min y, max y) of the points.
void BoxOf(const float (*points)[2], int count, float box[4]) {
    // Starts inside out, so the first point replaces all four bounds. With no points the box stays
    // inverted.
    box[0] = 1e8f;
    box[1] = -1e8f;
    box[2] = 1e8f;
    box[3] = -1e8f;
    for (int i = 0; i < count; ++i) {
        box[0] = std::min(box[0], points[i][0]);
        box[1] = std::max(box[1], points[i][0]);
        box[2] = std::min(box[2], points[i][1]);
        box[3] = std::max(box[3], points[i][1]);
    }
}

bool AllFinite(const float (*points)[2], int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1])) return false;
    return true;
}

// Rotates the corners by `degrees` and moves them by (x, y).
void Place(float (*points)[2], int count, float degrees, float x, float y) {
    // The turn is about the origin and comes before the move, so the corners must be given
    // relative to the camera. A positive angle turns counter-clockwise: 90 degrees takes (1, 0) to
    // (0, 1).
    const float a = degrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < count; ++i) {
        // Both coordinates are copied first because the y line still needs the old x after it was
        // overwritten.
        const float px = points[i][0], py = points[i][1];
        points[i][0] = px * c - py * s + x;
        points[i][1] = px * s + py * c + y;
    }
}

// Splits the tile and gives it the mask of its children that meet the box; the children
// go to the next level in the order the builds should follow.
void Refine(ExplorerTile* tile, const float box[4], std::vector<ExplorerTile*>& next) {
    // Bit k of the mask stands for the patch under child k: a box that meets only children 4 and 5
    // gives 16 + 32 = 48. PostPass later takes out the bits of children that have a mesh of their
    // own.
    tile->Split();
    tile->patchMask = 0;
    for (int k = 0; k < 9; ++k)
        if (tile->children[k]->Meets(box[0], box[1], box[2], box[3])) tile->patchMask |= 1 << k;
    // All nine go on, even those outside the box: the next level's Meets test then resets the mask
    // they kept from an earlier pass.
    for (int k : kChildOrder) next.push_back(tile->children[k]);
}

} // namespace

HFieldRef GetHeightfieldOf(const PacketRef& packet) {
    if (!packet) return HFieldRef();
    if (packet->GetType() == PACKET_HEIGHTFIELD) return CastToHField(packet);
    if (packet->GetType() == PACKET_TERRAIN_COMBO) {
        TerrainComboRef combo = CastToTerrainComboPacket(packet);
        return combo ? combo->heightfield : HFieldRef();
    }
    return HFieldRef();
}

BMPacketRef GetBitmapOf(const PacketRef& packet) {
    if (!packet) return BMPacketRef();
    if (packet->GetType() == PACKET_BITMAP) return CastToBMPacket(packet);
    if (packet->GetType() == PACKET_TERRAIN_COMBO) {
        TerrainComboRef combo = CastToTerrainComboPacket(packet);
        return combo ? combo->bitmap : BMPacketRef();
    }
    return BMPacketRef();
}

int ClampExplorerDetail(int detailMax) { return std::clamp(detailMax, 1, ExplorerCore::kMaxDetail); }

// ---- root ----

ExplorerTile* ExplorerCore::GetRoot(const float (*points)[2], int count) {
    // The first root is 18 units wide around the origin. Growth adds equal rings on all sides, so
    // tile borders fall in the same places wherever the camera first stood.
    if (!root) {
        root = new ExplorerTile;
        root->x0 = -9.0f;
        root->y0 = -9.0f;
        root->x1 = 9.0f;
        root->y1 = 9.0f;
        root->index = 4;
    }
    // Each round triples the root's width, so few are needed: for a point at x = 100 the half
    // width goes 9, 27, 81, 243. Non-finite points must be kept out by the caller, as no root
    // would ever hold them.
    for (;;) {
        bool outside = false;
        for (int i = 0; i < count; ++i) outside = outside || !root->Contains(points[i][0], points[i][1]);
        if (!outside) return root;
        GrowRoot();
    }
}

void ExplorerCore::GrowRoot() {
    if (!root) return;
    const float w = root->x1 - root->x0, h = root->y1 - root->y0;
    ExplorerTile* grown = new ExplorerTile;
    grown->x0 = root->x0 - w;
    grown->y0 = root->y0 - h;
    grown->x1 = root->x1 + w;
    grown->y1 = root->y1 + h;
    grown->index = 4;
    // The old root is hung in as the centre child before Subdivide runs, so the tiles already
    // built stay in the tree and pointers to them stay valid. Only the root pointer changes, so
    // callers must read it again after growing.
    grown->children[4] = root;
    root->parent = grown;
    root->index = 4;
    grown->Subdivide();
    root = grown;
}

// ---- selection ----

void ExplorerCore::SelectExplorerLevels(std::vector<ExplorerTile*> level, const float box[4], const float eye[3],
                                        float k, std::vector<ExplorerTile*>& output) {
    // Goes down level by level, so the output lists a tile after its parent, which PostPass relies
    // on. A level over kMaxLevelTiles is not looked at: 1666 refined tiles give 14994 children and
    // the descent goes on, 1667 give 15003 and it ends.
    std::vector<ExplorerTile*> next;
    while (!level.empty() && level.size() <= kMaxLevelTiles) {
        next.clear();
        for (ExplorerTile* tile : level) {
            if (!tile->Meets(box[0], box[1], box[2], box[3])) {
                tile->patchMask = 0;
            } else if (tile->NeedsRefinement(eye, k)) {
                Refine(tile, box, next);
                output.push_back(tile);
            } else {
                // Neither built nor drawn: its parent draws its region.
                tile->patchMask = 0;
            }
        }
        level.swap(next);
    }
}

void ExplorerCore::UpdateExplorerViewTiles(const float eye[3], const float angles[2], float viewDistance,
                                           int detailMax, float aspect) {
    // Half the width of the view's far edge: with aspect 1 and a distance of 100 it is sin(22.5
    // degrees) * 100, about 38.3. The near edge is 2 units wide and lies 1 unit behind the eye.
    const float w = std::sin(aspect * 22.5f * std::numbers::pi_v<float> / 180.0f) * viewDistance;
    float points[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {w, viewDistance}, {-w, viewDistance}};
    // The heading is negated because it runs clockwise: at 90 degrees the forward direction (0, d)
    // becomes (d, 0).
    Place(points, 4, -angles[0], eye[0], eye[1]);
    // A camera that became NaN or infinite would grow the root without end.
    if (!AllFinite(points, 4) || !std::isfinite(eye[2])) return;
    {
        std::lock_guard<std::recursive_mutex> queueHold(queueLock);
        std::lock_guard<std::recursive_mutex> tileHold(tileLock);
        // Tiles still waiting from the last pass are dropped here. Their flags are unchanged, so
        // PostPass queues them again if this pass selects them.
        buildQueue.clear();
        drawList.clear();
        GetRoot(points, 4);
        float box[4];
        BoxOf(points, 4, box);
        const float k = 131000.0f / float(ClampExplorerDetail(detailMax));
        std::vector<ExplorerTile*> output;
        SelectExplorerLevels({root}, box, eye, k, output);
        PostPass(output);
        // Must follow PostPass: the tiles in the new draw list and build queue are the ones it
        // spares.
        ReleaseFarTiles(eye[0], eye[1]);
    }
    // Set once the queue is filled and the locks are released. A worker resets the event only
    // after finding the queue empty under the queue lock, so it cannot wipe out the signal for
    // tiles it has not seen.
    events.Set(kWorkEvent);
}

float ExplorerCore::UpdateLayoutViewTiles(const float centre[3], const float angles[2], int detailMax, float aspect) {
    if (GetTargetId() == 0) return 0.0f;
    const float t = angles[0] * std::numbers::pi_v<float> / 180.0f;
    const float z = centre[2];
    const float s = world.GetActiveArea().elevationRange;
    // Tilt stretches the covered ground both ways, and the near side further by the relief's
    // height range. With z = 100, a tilt of 60 degrees and a range of 10, far is 200 and nearY
    // about -217.3.
    const float far = z / std::cos(t);
    const float half = z * aspect;
    const float nearY = -far - std::tan(t) * s;
    float points[4][2] = {{-half, nearY}, {half, nearY}, {half, far}, {-half, far}};
    Place(points, 4, angles[1], centre[0], centre[1]);
    // Leaves before anything is cleared, so the previous queue and draw list stay in force.
    if (!AllFinite(points, 4)) return 0.0f;
    float c = 0.0f;
    {
        std::lock_guard<std::recursive_mutex> queueHold(queueLock);
        std::lock_guard<std::recursive_mutex> tileHold(tileLock);
        GetRoot(points, 4);
        float box[4];
        BoxOf(points, 4, box);
        // The threshold grows with the height of the visible box and shrinks with the detail
        // limit: doubling the limit halves it, which allows a deeper descent.
        const float threshold = (box[3] - box[2]) * (131000.0f / float(ClampExplorerDetail(detailMax))) / 291.0f;
        // All tiles of a level are the same size, so one value decides for the whole level, with
        // no test against the eye. A root 54 units high starts at 0.557; with a threshold of 0.1
        // the levels at 0.557 and 0.186 are refined and 0.062 is returned.
        c = (root->y1 - root->y0) / 97.0f;
        std::vector<ExplorerTile*> level{root}, next, output;
        while (c > threshold && !level.empty()) {
            next.clear();
            for (ExplorerTile* tile : level) {
                if (!tile->Meets(box[0], box[1], box[2], box[3])) {
                    tile->patchMask = 0;
                    continue;
                }
                Refine(tile, box, next);
                output.push_back(tile);
            }
            level.swap(next);
            c /= 3.0f;
        }
        buildQueue.clear();
        drawList.clear();
        PostPass(output);
        ReleaseFarTiles(centre[0], centre[1]);
    }
    events.Set(kWorkEvent);
    return c;
}

void ExplorerCore::PostPass(const std::vector<ExplorerTile*>& output) {
    // Walked backwards with pushes to the front: the queue ends in output order, coarse
    // tiles first; each child clears its bit in the parent before the parent is looked at.
    for (auto it = output.rbegin(); it != output.rend(); ++it) {
        ExplorerTile* tile = *it;
        // Queued when never built or dirty, but not while a worker has it. A tile with a valid
        // packet has non-zero flags without kDirty and is left alone.
        if (!(tile->flags & ExplorerTile::kBuilding) && (tile->flags == 0 || (tile->flags & ExplorerTile::kDirty)))
            buildQueue.push_front(tile);
        // A dirty tile keeps its old mesh drawn, in both views, until it is rebuilt.
        const bool meshed = (tile->flags & ExplorerTile::kHasMesh) != 0;
        // A meshed tile covers its own region, so the parent gives up that patch: a parent mask of
        // 48 loses bit 5 to child 5 and becomes 16. A tile whose mask has dropped to 0 is covered
        // by its children and is not drawn. The draw list therefore runs from fine to coarse.
        if (meshed) {
            if (tile->parent) tile->parent->patchMask &= ~(1 << tile->index);
            if (tile->patchMask > 0) drawList.push_back(tile);
        }
    }
}

// ---- maintenance ----

void ExplorerCore::InvalidateRect(ExplorerTile* tile, const float rect[4]) {
    if (!tile) return;
    // The same widened area that BuildTile computes, one cell before the tile and 31 past it: a
    // tile from 0 to 96 depends on -1 to 127. The children's areas lie inside it, so a miss here
    // rules out the whole subtree. The rect is (x0, y0, x1, y1), unlike the order BoxOf uses.
    const float cell = (tile->x1 - tile->x0) / 96.0f;
    const float ax0 = tile->x0 - cell, ay0 = tile->y0 - cell;
    const float ax1 = tile->x1 + float(kExtraCells - 1) * cell, ay1 = tile->y1 + float(kExtraCells - 1) * cell;
    if (ax0 > rect[2] || rect[0] > ax1 || ay0 > rect[3] || rect[1] > ay1) return;
    for (ExplorerTile* child : tile->children) InvalidateRect(child, rect);
    // The mesh stays: both views draw the old one until the tile is rebuilt.
    tile->packet = nullptr;
    tile->debugColour = 0;
    // Without kBuilding and with kDirty, the next pass can queue the tile even if a worker still
    // has it. Without kHasPacket, the height queries pass over it.
    tile->flags &= ~(ExplorerTile::kBuilding | ExplorerTile::kHasPacket | ExplorerTile::kSeamFixed);
    tile->flags |= ExplorerTile::kDirty;
}

void ExplorerCore::CancelPending() {
    buildQueue.clear();
    finishedQueue.clear();
    // Only a request: the worker finishes its build, and FinishTile then throws the result away.
    for (ExplorerWorker& w : workers)
        if (w.running.load(std::memory_order_acquire)) w.cancelRequested.store(1, std::memory_order_release);
}

void ExplorerCore::ClearTiles() {
    std::lock_guard<std::recursive_mutex> queueHold(queueLock);
    std::lock_guard<std::recursive_mutex> tileHold(tileLock);
    // An empty tree has nothing to drop (one OK of the preferences asks up to three times).
    if (!root && buildQueue.empty() && finishedQueue.empty() && drawList.empty()) return;
    drawList.clear();
    // Must come before FreeTree: the queues hold bare tile pointers, and the cancel flag keeps
    // FinishTile from writing through its pointer to a deleted tile.
    CancelPending();
    // A tile a worker still builds goes all the same: the worker drops its result.
    FreeTree(root);
    root = nullptr;
    TrimFreeBuffers();
}

uint64_t ExplorerCore::TileBytes(const ExplorerTile& tile) {
    // A full tile of 129 x 129 samples holds 66564 bytes of heights, 199692 of colours and 296044
    // of mesh, 562300 in all.
    uint64_t bytes = 0;
    if (HFieldRef h = GetHeightfieldOf(tile.packet)) bytes += uint64_t(h->Width()) * uint64_t(h->Height()) * sizeof(float);
    if (BMPacketRef b = GetBitmapOf(tile.packet))
        bytes += uint64_t(b->Width()) * uint64_t(b->Height()) * 3 * sizeof(float);
    if (tile.mesh.memory || tile.mesh.buffer) bytes += uint64_t(kMeshVertices) * sizeof(ExplorerVertex);
    return bytes;
}

void ExplorerCore::ReleaseFarTiles(float x, float y) {
    struct Held {
        ExplorerTile* tile;
        float distance;
        uint64_t bytes;
    };
    std::vector<Held> held;
    uint64_t total = 0;
    std::vector<ExplorerTile*> stack;
    if (root) stack.push_back(root);
    while (!stack.empty()) {
        ExplorerTile* t = stack.back();
        stack.pop_back();
        for (ExplorerTile* child : t->children)
            if (child) stack.push_back(child);
        const uint64_t bytes = TileBytes(*t);
        // The children are already on the stack, so a tile without data is skipped without losing
        // what lies below it.
        if (bytes == 0) continue;
        total += bytes;
        // Squared distance is enough, as it is only used for sorting.
        const float dx = (t->x0 + t->x1) / 2 - x, dy = (t->y0 + t->y1) / 2 - y;
        held.push_back({t, dx * dx + dy * dy, bytes});
    }
    const uint64_t budget = settings.systemCacheBytes;
    // The GL mesh buffers are held to the video cache as well, free ones included.
    const uint64_t videoBudget = settings.videoCacheBytes;
    uint64_t video = videoBytes;
    if (total <= budget && video <= videoBudget) return;
    // Tiles in these lists are spared: their meshes are about to be drawn, or their packets are
    // being made or waiting to be meshed.
    std::unordered_set<const ExplorerTile*> inUse(drawList.begin(), drawList.end());
    inUse.insert(buildQueue.begin(), buildQueue.end());
    inUse.insert(finishedQueue.begin(), finishedQueue.end());
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.distance > b.distance; });
    const uint64_t meshBytes = uint64_t(kMeshVertices) * sizeof(ExplorerVertex);
    for (const Held& h : held) {
        // Stops as soon as both budgets are met: with a system budget of 1000000 bytes, two full
        // tiles take 1124600 and releasing the farther one is enough.
        if (total <= budget && video <= videoBudget) break;
        if ((h.tile->flags & ExplorerTile::kBuilding) || inUse.count(h.tile)) continue;
        const bool buffer = h.tile->mesh.buffer != 0;
        // When only the video budget is exceeded, releasing a tile without a GL buffer would not
        // help.
        if (total <= budget && !buffer) continue;
        // Limited to what is left, since the unsigned count would otherwise wrap to a huge value
        // and keep the loop releasing.
        if (buffer) video -= std::min(video, meshBytes);
        FreeMesh(h.tile);
        // Only the data goes. The tile itself stays in the tree, so parent and child pointers
        // remain valid.
        h.tile->packet = nullptr;
        h.tile->debugColour = 0;
        // As never built: a pass that selects it again queues it.
        h.tile->flags &= ~(ExplorerTile::kHasPacket | ExplorerTile::kDirty);
        total -= h.bytes;
    }
}

void ExplorerCore::FreeTree(ExplorerTile* tile) {
    if (!tile) return;
    for (ExplorerTile* child : tile->children) FreeTree(child);
    // A worker builds in its local copy and may outlast the tile. With this pointer null,
    // FinishTile knows there is no tile left to mark dirty; the queue lock the caller holds guards
    // the field.
    for (ExplorerWorker& w : workers)
        if (w.building == tile) w.building = nullptr;
    FreeMesh(tile);
    tile->packet = nullptr;
    delete tile;
}

ExplorerTile* ExplorerCore::FindDeepestTile(const float point[2], ExplorerTile* tile) {
    // Also ends the recursion at absent children. A point on a border shared by several children
    // goes to the first one in index order that holds it.
    if (!tile || !tile->Contains(point[0], point[1])) return nullptr;
    for (ExplorerTile* child : tile->children)
        if (ExplorerTile* found = FindDeepestTile(point, child)) return found;
    return tile;
}

// ---- queries ----

HFieldRef ExplorerCore::HeightfieldAt(const float point[2]) {
    // Workers replace packets under this lock. The reference returned keeps the field alive after
    // the lock is released, even if the tile is rebuilt or freed.
    std::lock_guard<std::recursive_mutex> hold(tileLock);
    ExplorerTile* t = FindDeepestTile(point, root);
    while (t && !(t->flags & ExplorerTile::kHasPacket)) t = t->parent;
    return t ? GetHeightfieldOf(t->packet) : HFieldRef();
}

namespace {

// The point as fractional cells of the field (its own area, the tile's widened build area).
void CellOf(const HField& f, const float point[2], float& fx, float& fy) {
    float u = point[0], v = point[1];
    // In mode 2 the point is already a fraction of the field. Otherwise, for an area from -1 to
    // 127 with 129 samples, x = 31 gives 32 / 128 and so cell 32.
    if (f.area.mode != 2) {
        u = (u - f.area.x0) * (1.0f / (f.area.x1 - f.area.x0));
        v = (v - f.area.y0) * (1.0f / (f.area.y1 - f.area.y0));
    }
    fx = u * float(f.area.width - 1);
    fy = v * float(f.area.height - 1);
}

} // namespace

float ExplorerCore::GetHeightAt(const float point[2]) {
    HFieldRef field = HeightfieldAt(point);
    if (!field) return 0.0f;
    PinnedPacketRef pinned(field);
    float fx = 0.0f, fy = 0.0f;
    CellOf(*field, point, fx, fy);
    return field->GetBilinear(fx, fy);
}

float ExplorerCore::GetElevationAt(const float point[3]) {
    const WorldArea area = world.GetActiveArea();
    // Scales the stored height to the world's elevations: 0.25 with a range of 1000 and a base of
    // 200 gives 450. Where no tile has heights the result is the base. Only x and y of the point
    // are read.
    return GetHeightAt(point) * area.elevationRange + area.elevationBase;
}

void ExplorerCore::GetSlopeAt(float out[2], const float point[2]) {
    // Set first, so that each early return reports level ground.
    out[0] = out[1] = 0.0f;
    HFieldRef field = HeightfieldAt(point);
    if (!field) return;
    PinnedPacketRef pinned(field);
    float fx = 0.0f, fy = 0.0f;
    CellOf(*field, point, fx, fy);
    // Clamping lets NaN through, and casting that to int is undefined.
    if (!std::isfinite(fx) || !std::isfinite(fy)) return;
    // Far outside the grid the gradient is (0, 0); the cast must not overflow.
    fx = std::clamp(fx, -2.0f, float(field->area.width) + 1.0f);
    fy = std::clamp(fy, -2.0f, float(field->area.height) + 1.0f);
    // The gradient is taken at a whole cell, not interpolated as the height is: 32.7 becomes 32.
    field->GetGradient(int(fx), int(fy), out[0], out[1]);
}

} // namespace Tellurix
