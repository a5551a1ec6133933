// The explorer tile engine's meshes: finished tiles turned into 97 x 97 vertex grids, the
// seam-fixing merge with the three low-side neighbours, colours from bitmaps, the baked
// image or the ramp, the shared index buffer of nine patches, and the vertex storage.
// GUI thread, under the tile lock where workers hand tiles back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

#include "core/CoreInterfaces.h"
#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/image/Bitmap.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "viewengine/explorer/ExplorerCore.h"

namespace Tellurix {

namespace {

constexpr int kGrid = ExplorerTile::kGridSamples;   // 97
constexpr int kPatch = 32;                          // quads per patch side
constexpr size_t kMeshBytes = size_t(ExplorerCore::kMeshVertices) * sizeof(ExplorerVertex);
constexpr size_t kIndexBytes = size_t(ExplorerCore::kIndexCount) * sizeof(uint16_t);

float SinSquared(float t) {
    const float s = std::sin(t * std::numbers::pi_v<float> / 2.0f);
    return s * s;
}

uint8_t Byte(float v) { return uint8_t(ChannelValue(v)); }

void RampColour(const DisplaySettings& display, float h, uint8_t out[3]) {
    const uint32_t entry = display.ramp ? display.ramp[RampIndex(h)] : 0u;
    out[0] = uint8_t(entry >> 16);
    out[1] = uint8_t(entry >> 8);
    out[2] = uint8_t(entry);
}

bool IsMask(const TXPacket& p) { return (p.displayHint & 1) != 0; }

PacketCore* Packets() {
    GlobalAccess* ga = GetGlobalAccess();
    return ga ? ga->packets : nullptr;
}

// The cross-fade weight of merge row or column k: sin² of (k - 1) / n of a quarter turn.
struct BlendWeights {
    explicit BlendWeights(int n) {
        for (int k = 0; k < ExplorerCore::kMergeSamples; ++k) at[k] = SinSquared(std::max(0.0f, float(k - 1) / float(n)));
    }
    float at[ExplorerCore::kMergeSamples];
};

// The blend of the tile's value with its west, south and south-west neighbours' values at
// the same world point, by the position (row i, column j) in the 99-sample merge. A neighbour
// that is not in `sides` (not loaded, or at the edge of the loaded set) stands in by the
// values that are: a missing west or south by the tile's own, a missing south-west by the
// west and south ones, so that a tile on the edge still fades into the neighbours it has.
template <class Get>
auto Blend(int i, int j, int n, const BlendWeights& w, uint8_t sides, Get get) {
    const float b = w.at[j];
    const float c = w.at[i];
    auto own = get(0, i, j);
    const bool hasWest = sides & ExplorerTile::kSeamWest, hasSouth = sides & ExplorerTile::kSeamSouth;
    if (j < n && i < n) {
        const auto west = hasWest ? get(1, i, j + 96) : own;
        const auto south = hasSouth ? get(2, i + 96, j) : own;
        const auto southWest = (sides & ExplorerTile::kSeamSouthWest) ? get(3, i + 96, j + 96)
                               : hasWest && hasSouth                  ? (west + south) * 0.5f
                               : hasWest                              ? west
                                                                      : south;
        return own * (b * c) + west * ((1.0f - b) * c) + south * (b * (1.0f - c)) + southWest * ((1.0f - b) * (1.0f - c));
    }
    if (j < n && hasWest) return own * b + get(1, i, j + 96) * (1.0f - b);
    if (i < n && hasSouth) return own * c + get(2, i + 96, j) * (1.0f - c);
    return own;
}

// Skirts. Where a tile draws some of its patches and its children the rest, or meets a
// neighbour drawn at another level, the two surfaces meet at T-junctions with other heights
// between their shared vertices, and the sky or the ground shows through. Every patch side
// therefore has a skirt: a copy of the grid line it lies on, hung below it and flared a little
// outward (so that it also fills the rasteriser's pinholes in a view from straight above),
// with the line's normals and colours, so that what shows through a crack is the edge itself.
// A grid line (rows or columns 0, 32, 64, 96) has one copy per side that some patch faces
// outward across: the low side of lines 0..2, the high side of lines 1..3.
int SkirtCopy(bool columns, int line, bool highSide) { return (columns ? 6 : 0) + (highSide ? 2 + line : line); }
uint16_t SkirtVertex(bool columns, int line, bool highSide, int along) {
    return uint16_t(ExplorerCore::kGridVertices + SkirtCopy(columns, line, highSide) * kGrid + along);
}
uint16_t GridVertex(bool columns, int line, int along) {
    return uint16_t(columns ? along * kGrid + kPatch * line : kPatch * line * kGrid + along);
}

// Hangs every skirt copy below its grid line: down to the lower of the line's height and the
// base, one cell further, and a quarter cell outward.
void WriteSkirts(ExplorerVertex* out, float cellX, float cellY) {
    for (int columns = 0; columns < 2; ++columns) {
        for (int line = 0; line < 4; ++line) {
            for (int highSide = 0; highSide < 2; ++highSide) {
                if (highSide ? line == 0 : line == 3) continue;
                const float flare = (highSide ? 0.25f : -0.25f) * (columns ? cellX : cellY);
                const float drop = std::max(cellX, cellY);
                for (int a = 0; a < kGrid; ++a) {
                    ExplorerVertex v = out[GridVertex(columns, line, a)];
                    v.position[columns ? 0 : 1] += flare;
                    v.position[2] = std::min(v.position[2], 0.0f) - drop;
                    out[SkirtVertex(columns, line, highSide, a)] = v;
                }
            }
        }
    }
}

// The two triangles of the skirt under segment `a`..`a + 1` of a grid line, facing outward
// (towards the side the skirt copy hangs on), counter-clockwise seen from there.
uint16_t* WriteSkirtSegment(uint16_t* out, bool columns, int line, bool highSide, int a) {
    const uint16_t g0 = GridVertex(columns, line, a), g1 = GridVertex(columns, line, a + 1);
    const uint16_t s0 = SkirtVertex(columns, line, highSide, a), s1 = SkirtVertex(columns, line, highSide, a + 1);
    // Along a row line x grows with a, along a column line y: the outward face of the low side
    // of a row and the high side of a column wind one way, the other two the other.
    if (columns == highSide) {
        const uint16_t tri[6] = {s0, s1, g1, g1, g0, s0};
        std::memcpy(out, tri, sizeof tri);
    } else {
        const uint16_t tri[6] = {s0, g0, g1, g1, s1, s0};
        std::memcpy(out, tri, sizeof tri);
    }
    return out + 6;
}

// The skirts of patch rectangle rows r0..r1, columns c0..c1 (grid lines, multiples of 32) on
// its four sides, each hung on the side away from the rectangle.
uint16_t* WriteSkirtRectangle(uint16_t* out, int r0, int r1, int c0, int c1) {
    for (int a = kPatch * c0; a < kPatch * c1; ++a) out = WriteSkirtSegment(out, false, r0, false, a);
    for (int a = kPatch * c0; a < kPatch * c1; ++a) out = WriteSkirtSegment(out, false, r1, true, a);
    for (int a = kPatch * r0; a < kPatch * r1; ++a) out = WriteSkirtSegment(out, true, c0, false, a);
    for (int a = kPatch * r0; a < kPatch * r1; ++a) out = WriteSkirtSegment(out, true, c1, true, a);
    return out;
}

struct Rgb {
    float r = 0.0f, g = 0.0f, b = 0.0f;
    Rgb operator*(float k) const { return {r * k, g * k, b * k}; }
    Rgb operator+(const Rgb& o) const { return {r + o.r, g + o.g, b + o.b}; }
};

} // namespace

// ---- storage ----

ExplorerVertex* ExplorerCore::MeshStorage(ExplorerTile* tile) {
    if (BufferMode()) {
        using Target = GLMeshBackend::BufferTarget;
        GLMeshBackend& gl = *meshBackend;
        uint32_t name = (tile->flags & ExplorerTile::kHasMesh) ? tile->mesh.buffer : 0;
        if (name) {
            gl.BindBuffer(Target::Vertices, name);
        } else if (!freeBuffers.empty()) {
            // Every buffer was made at the full size of a tile mesh.
            name = freeBuffers.back();
            freeBuffers.pop_back();
            gl.BindBuffer(Target::Vertices, name);
        } else {
            name = gl.CreateBuffer(Target::Vertices, kMeshBytes);
            if (!name) return nullptr;
            videoBytes += kMeshBytes;
        }
        tile->mesh.buffer = name;
        void* mapped = gl.MapBuffer(Target::Vertices);
        if (!mapped) {
            gl.UnmapBuffer(Target::Vertices);
            gl.DeleteBuffers(name, 0);
            gl.UnbindBuffers();
            videoBytes -= kMeshBytes;
            tile->mesh.buffer = 0;
        }
        return static_cast<ExplorerVertex*>(mapped);
    }
    if ((tile->flags & ExplorerTile::kHasMesh) && tile->mesh.memory) return static_cast<ExplorerVertex*>(tile->mesh.memory);
    PacketCore* packets = Packets();
    if (!packets) return nullptr;
    try {
        tile->mesh.memory = packets->Allocate(kMeshBytes, false);
    } catch (const TXException&) {
        tile->mesh.memory = nullptr;
    }
    return static_cast<ExplorerVertex*>(tile->mesh.memory);
}

void ExplorerCore::FinishMeshStorage() {
    if (!BufferMode()) return;
    meshBackend->UnmapBuffer(GLMeshBackend::BufferTarget::Vertices);
    meshBackend->UnbindBuffers();
}

void ExplorerCore::FreeMesh(ExplorerTile* tile) {
    if (!tile) return;
    tile->flags &= ~(ExplorerTile::kHasMesh | ExplorerTile::kSeamFixed);
    tile->seamSides = 0;
    if (tile->mesh.buffer) {
        // Kept for reuse while the buffers are within the video cache; beyond it deleted
        // where a context is current (else left to the next trim).
        if (videoBytes > settings.videoCacheBytes && meshBackend && meshBackend->HasCurrentContext()) {
            meshBackend->DeleteBuffers(tile->mesh.buffer, 0);
            videoBytes -= std::min<uint64_t>(videoBytes, kMeshBytes);
        } else {
            freeBuffers.push_back(tile->mesh.buffer);
        }
        tile->mesh.buffer = 0;
    }
    if (tile->mesh.memory) {
        if (PacketCore* packets = Packets()) packets->Free(tile->mesh.memory);
        tile->mesh.memory = nullptr;
    }
}

// ---- index buffer ----

bool ExplorerCore::CreateIndexBuffer() {
    if (indexMemory || indexBuffer) return true;
    using Target = GLMeshBackend::BufferTarget;
    void* out0 = nullptr;
    if (BufferMode()) {
        indexBuffer = meshBackend->CreateBuffer(Target::Indices, kIndexBytes);
        out0 = indexBuffer ? meshBackend->MapBuffer(Target::Indices) : nullptr;
        if (!out0) {
            if (indexBuffer) {
                meshBackend->UnmapBuffer(Target::Indices);
                meshBackend->DeleteBuffers(0, indexBuffer);
                meshBackend->UnbindBuffers();
            }
            indexBuffer = 0;
            return false;
        }
        indexBufferMode = true;
    } else {
        PacketCore* packets = Packets();
        if (!packets) return false;
        try {
            indexMemory = packets->Allocate(kIndexBytes, false);
        } catch (const TXException&) {
            indexMemory = nullptr;
        }
        if (!indexMemory) return false;
        out0 = indexMemory;
        indexBufferMode = false;
    }
    wholeTileIndexCount = kWholeTileIndices;
    patchIndexCount = kPatchIndices;
    uint16_t* out = static_cast<uint16_t*>(out0);
    size_t at = 0;
    for (int pr = 0; pr < 3; ++pr) {
        for (int pc = 0; pc < 3; ++pc) {
            patchOffsets[3 * pr + pc] = int32_t(at * sizeof(uint16_t));
            for (int r = 32 * pr; r < 32 * pr + 32; ++r) {
                for (int c = 32 * pc; c < 32 * pc + 32; ++c) {
                    const uint16_t v = uint16_t(kGrid * r + c);
                    const uint16_t quad[6] = {uint16_t(v + 97), v, uint16_t(v + 1),
                                              uint16_t(v + 1), uint16_t(v + 98), uint16_t(v + 97)};
                    std::memcpy(out + at, quad, sizeof quad);
                    at += 6;
                }
            }
        }
    }
    // Each patch's skirts, then the whole tile's outer ring of them.
    uint16_t* skirts = out + at;
    for (int k = 0; k < 9; ++k) {
        skirtOffsets[k] = int32_t((skirts - out) * sizeof(uint16_t));
        skirts = WriteSkirtRectangle(skirts, k / 3, k / 3 + 1, k % 3, k % 3 + 1);
    }
    ringOffset = int32_t((skirts - out) * sizeof(uint16_t));
    WriteSkirtRectangle(skirts, 0, 3, 0, 3);
    if (indexBuffer) {
        meshBackend->UnmapBuffer(Target::Indices);
        meshBackend->UnbindBuffers();
    }
    return true;
}

void ExplorerCore::FreeIndexBuffer() {
    if (indexBuffer) {
        if (meshBackend && meshBackend->HasCurrentContext()) meshBackend->DeleteBuffers(0, indexBuffer);
        indexBuffer = 0;
    }
    if (indexMemory) {
        if (PacketCore* packets = Packets()) packets->Free(indexMemory);
        indexMemory = nullptr;
    }
    indexBufferMode = settings.useVBO;
}

void ExplorerCore::TrimFreeBuffers() {
    if (freeBuffers.empty() || !meshBackend || !meshBackend->HasCurrentContext()) return;
    while (!freeBuffers.empty() && (!root || videoBytes > settings.videoCacheBytes)) {
        meshBackend->DeleteBuffers(freeBuffers.back(), 0);
        freeBuffers.pop_back();
        videoBytes -= std::min<uint64_t>(videoBytes, kMeshBytes);
    }
}

void ExplorerCore::ReleaseGLNames() {
    if (!meshBackend || !meshBackend->HasCurrentContext()) return;
    ClearTiles();
    for (uint32_t name : freeBuffers) {
        meshBackend->DeleteBuffers(name, 0);
        videoBytes -= std::min<uint64_t>(videoBytes, kMeshBytes);
    }
    freeBuffers.clear();
    FreeIndexBuffer();
}

bool ExplorerCore::RecreateIndexBuffer(GLMeshBackend* backend, bool useVBO, bool vertexBuffersAvailable) {
    // The old buffer goes with the backend it was made by.
    FreeIndexBuffer();
    meshBackend = backend;
    SetUseVBO(useVBO, vertexBuffersAvailable && backend);
    return CreateIndexBuffer();
}

bool ExplorerCore::RecreateIndexBuffer() {
    FreeIndexBuffer();
    return CreateIndexBuffer();
}

void ExplorerCore::SetUseVBO(bool on, bool vertexBuffersAvailable) {
    const bool v = on && vertexBuffersAvailable;
    if (v == settings.useVBO) return;
    ClearTiles();
    indexBufferMode = settings.useVBO;
    settings.previousUseVBO = settings.useVBO;
    settings.useVBO = v;
}

// ---- finished tiles and seams ----

void ExplorerCore::ProcessFinishedTiles(const DisplaySettings& display) {
    std::lock_guard<std::recursive_mutex> hold(tileLock);
    TrimFreeBuffers();
    for (int n = 0; n < 2 && !finishedQueue.empty(); ++n) {
        ExplorerTile* tile = finishedQueue.front();
        finishedQueue.pop_front();
        if (!tile->packet || (tile->flags & ExplorerTile::kDirty)) continue;
        const bool built = settings.seamFix && CanFixSeams(tile) ? BuildSeamFixedMesh(tile, display)
                                                                 : BuildPlainMesh(tile, display);
        if (built) tile->frameStamp = frameCounter;
    }
    FixSeams(display);
}

void ExplorerCore::FixSeams(const DisplaySettings& display) {
    if (!settings.seamFix) return;
    for (ExplorerTile* tile : drawList)
        if (CanFixSeams(tile)) BuildSeamFixedMesh(tile, display);
}

uint8_t ExplorerCore::SeamSides(const ExplorerTile* tile) const {
    if (!tile || !tile->packet) return 0;
    const bool heights = bool(GetHeightfieldOf(tile->packet)), colours = bool(GetBitmapOf(tile->packet));
    const std::pair<const ExplorerTile*, uint8_t> around[3] = {
        {tile->west, ExplorerTile::kSeamWest}, {tile->south, ExplorerTile::kSeamSouth},
        {tile->southWest, ExplorerTile::kSeamSouthWest}};
    uint8_t sides = 0;
    for (const auto& [n, side] : around) {
        if (!n || !(n->flags & ExplorerTile::kHasPacket) || !n->packet) continue;
        // The neighbour must hold the parts the tile blends, or the merge has nothing to mix.
        if (heights && !GetHeightfieldOf(n->packet)) continue;
        if (colours && !GetBitmapOf(n->packet)) continue;
        sides |= side;
    }
    return sides;
}

bool ExplorerCore::CanFixSeams(const ExplorerTile* tile) const {
    if (!settings.seamFix || !tile || (tile->flags & ExplorerTile::kDirty) || !tile->packet) return false;
    // A tile at the edge of the loaded set blends the neighbours it has, and again with every
    // one that arrives later.
    const uint8_t sides = SeamSides(tile);
    const uint8_t done = (tile->flags & ExplorerTile::kSeamFixed) ? tile->seamSides : 0;
    return (sides & ~done) != 0;
}

bool ExplorerCore::MergeWithNeighbours(const ExplorerTile* tile, SeamFixPackets& packets,
                                       const DisplaySettings& display) {
    const int n = kExtraCells;
    const HFieldRef hf = GetHeightfieldOf(tile->packet);
    const BMPacketRef bm = GetBitmapOf(tile->packet);
    const uint8_t sides = SeamSides(tile);
    if (!sides) return false;
    const ExplorerTile* around[3] = {tile->west, tile->south, tile->southWest};
    const uint8_t bits[3] = {ExplorerTile::kSeamWest, ExplorerTile::kSeamSouth, ExplorerTile::kSeamSouthWest};
    HFieldRef fields[4] = {hf};
    BMPacketRef bitmaps[4] = {bm};
    for (int k = 0; k < 3; ++k) {
        if (!(sides & bits[k])) continue;
        fields[k + 1] = GetHeightfieldOf(around[k]->packet);
        bitmaps[k + 1] = GetBitmapOf(around[k]->packet);
    }
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && !(sides & bits[k - 1])) continue;
        const bool fits = (!fields[k] || (fields[k]->Width() >= kTileSamples && fields[k]->Height() >= kTileSamples)) &&
                          (!bitmaps[k] || (bitmaps[k]->Width() >= kTileSamples && bitmaps[k]->Height() >= kTileSamples));
        if (!fits) return false;
    }

    WorldArea area;
    area.SetExtents(tile->x0, tile->y0, tile->x1, tile->y1);
    area.SetSize(kMergeSamples, kMergeSamples);
    area.mode = 0;
    area.elevationBase = hf ? hf->area.elevationBase : 0.0f;
    area.elevationRange = hf ? hf->area.elevationRange : 0.0f;
    packets.sides = sides;
    packets.heights = HField::CreateWithArea(area);
    packets.colours = BMPacket::CreateWithArea(area);
    packets.normals = BMPacket::CreateWithArea(area);
    HField& heights = *packets.heights;
    const bool mask = hf && IsMask(*hf);
    const BlendWeights weights(n);

    if (hf) {
        heights.displayHint = hf->displayHint;
        auto height = [&](int which, int i, int j) { return fields[which]->At(j, i); };
        for (int i = 0; i < kMergeSamples; ++i)
            for (int j = 0; j < kMergeSamples; ++j) heights.At(j, i) = std::clamp(Blend(i, j, n, weights, sides, height), 0.0f, 1.0f);
    } else {
        heights.Fill(0.0f);
    }
    // Slopes on the scale the plain mesh takes from the tile's own packet (cells per world unit
    // of its build area times the height scale): a seam-fixed tile is lit as a plain one.
    const float slope = hf && hf->area.x1 > hf->area.x0
                            ? float(hf->Width()) / (hf->area.x1 - hf->area.x0) * hf->area.elevationRange / 2.0f
                            : 0.0f;
    for (int i = 0; i < kMergeSamples; ++i) {
        for (int j = 0; j < kMergeSamples; ++j) {
            float nx = 0.0f, ny = 0.0f, nz = 1.0f;
            if (hf && !mask && i >= 1 && i <= kGrid && j >= 1 && j <= kGrid) {
                const float gx = (heights.At(j + 1, i) - heights.At(j - 1, i)) * slope;
                const float gy = (heights.At(j, i + 1) - heights.At(j, i - 1)) * slope;
                const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
                nx = gx / len;
                ny = gy / len;
                nz = 1.0f / len;
            }
            packets.normals->At(j, i) = {nx, ny, nz};
        }
    }
    if (bm) {
        auto colour = [&](int which, int i, int j) {
            const rgb96_data_element& c = bitmaps[which]->At(j, i);
            return Rgb{c.r, c.g, c.b};
        };
        for (int i = 0; i < kMergeSamples; ++i) {
            for (int j = 0; j < kMergeSamples; ++j) {
                const Rgb c = Blend(i, j, n, weights, sides, colour);
                packets.colours->At(j, i) = {c.r, c.g, c.b};
            }
        }
    } else {
        for (int i = 0; i < kMergeSamples; ++i) {
            for (int j = 0; j < kMergeSamples; ++j) {
                const float h = heights.At(j, i);
                if (mask) {
                    packets.colours->At(j, i) = {h, h, h};
                } else {
                    uint8_t rgb[3];
                    RampColour(display, h, rgb);
                    packets.colours->At(j, i) = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
                }
            }
        }
    }
    return true;
}

bool ExplorerCore::BuildSeamFixedMesh(ExplorerTile* tile, const DisplaySettings& display) {
    SeamFixPackets packets;
    try {
        if (!MergeWithNeighbours(tile, packets, display)) return false;
    } catch (const TXException&) {
        return false;
    }
    const HField& heights = *packets.heights;
    const float e = IsMask(heights) ? 0.0f : heights.area.elevationRange;
    ExplorerVertex* out = MeshStorage(tile);
    if (!out) return false;
    const float dx = (tile->x1 - tile->x0) / 96.0f, dy = (tile->y1 - tile->y0) / 96.0f;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            ExplorerVertex& v = out[i * kGrid + j];
            const rgb96_data_element& nrm = packets.normals->At(j + 1, i + 1);
            const rgb96_data_element& c = packets.colours->At(j + 1, i + 1);
            v.position[0] = float(j) * dx;
            v.position[1] = float(i) * dy;
            v.position[2] = heights.At(j + 1, i + 1) * e;
            v.normal[0] = nrm.r;
            v.normal[1] = nrm.g;
            v.normal[2] = nrm.b;
            v.colour[0] = Byte(c.r);
            v.colour[1] = Byte(c.g);
            v.colour[2] = Byte(c.b);
            v.colour[3] = 255;
        }
    }
    WriteSkirts(out, dx, dy);
    FinishMeshStorage();
    tile->flags |= ExplorerTile::kHasMesh | ExplorerTile::kSeamFixed;
    tile->seamSides = packets.sides;
    return true;
}

bool ExplorerCore::BuildPlainMesh(ExplorerTile* tile, const DisplaySettings& display) {
    if (!tile->packet) return false;
    HFieldRef hf;
    BMPacketRef bm;
    bool flat = false;
    float e = 0.0f;
    switch (tile->packet->GetType()) {
    case PACKET_HEIGHTFIELD:
        hf = CastToHField(tile->packet);
        flat = IsMask(*hf);
        e = hf->area.elevationRange;
        break;
    case PACKET_BITMAP: bm = CastToBMPacket(tile->packet); break;
    case PACKET_TERRAIN_COMBO:
        hf = GetHeightfieldOf(tile->packet);
        if (!hf) return false;
        bm = GetBitmapOf(tile->packet);
        e = hf->area.elevationRange;
        break;
    default: return false;
    }
    // The grid is the packet's samples less the build apron: every tile's must be 97.
    if (hf && !hf->cells) return false;
    const int gridW = (hf ? hf->Width() : bm->Width()) - kExtraCells;
    const int gridH = (hf ? hf->Height() : bm->Height()) - kExtraCells;
    if (gridW != kGrid || gridH != kGrid || (bm && (bm->Width() < kTileSamples || bm->Height() < kTileSamples)))
        return false;
    ExplorerVertex* out = MeshStorage(tile);
    if (!out) return false;
    std::unique_ptr<Bitmap> baked;
    if (settings.bake && !bm && hf) baked = RenderHeightfield(hf, display);
    const int bakedBytes = baked ? Bitmap::BytesPerPixel(baked->format) : 0;
    const float dx = (tile->x1 - tile->x0) / float(gridW - 1), dy = (tile->y1 - tile->y0) / float(gridH - 1);
    // HField::GetGradient's central differences, inline: every grid sample is inside the apron.
    const double slope = hf && hf->area.x1 > hf->area.x0
                             ? double(hf->area.width) / (double(hf->area.x1) - hf->area.x0) * hf->area.elevationRange
                             : 0.0;
    const size_t stride = hf ? size_t(hf->area.width) : 0;
    for (int i = 0; i < kGrid; ++i) {
        const float* row = hf ? hf->cells + size_t(i + 1) * stride : nullptr;
        for (int j = 0; j < kGrid; ++j) {
            ExplorerVertex& v = out[i * kGrid + j];
            float h = 0.0f, gx = 0.0f, gy = 0.0f;
            if (row) {
                const float* at = row + j + 1;
                h = *at;
                gx = float((double(at[1]) - double(at[-1])) * slope / 2);
                gy = float((double(at[stride]) - double(at[-ptrdiff_t(stride)])) * slope / 2);
            }
            uint8_t rgb[3] = {0, 0, 0};
            if (bm) {
                const rgb96_data_element& c = bm->At(j + 1, i + 1);
                rgb[0] = Byte(c.r);
                rgb[1] = Byte(c.g);
                rgb[2] = Byte(c.b);
            } else if (baked) {
                if ((bakedBytes == 3 || bakedBytes == 4) && i + 1 < baked->height && j + 1 < baked->width) {
                    const uint8_t* p = baked->data + (size_t(i + 1) * size_t(baked->width) + size_t(j + 1)) * size_t(bakedBytes);
                    rgb[0] = p[2];
                    rgb[1] = p[1];
                    rgb[2] = p[0];
                }
            } else {
                RampColour(display, h, rgb);
            }
            v.position[0] = float(j) * dx;
            v.position[1] = float(i) * dy;
            if (flat) {
                const uint8_t g = Byte(h);
                v.position[2] = 0.0f;
                v.normal[0] = v.normal[1] = 0.0f;
                v.normal[2] = 1.0f;
                v.colour[0] = v.colour[1] = v.colour[2] = g;
            } else {
                v.position[2] = h * e;
                v.normal[0] = gx;
                v.normal[1] = gy;
                v.normal[2] = 1.0f;
                v.colour[0] = rgb[0];
                v.colour[1] = rgb[1];
                v.colour[2] = rgb[2];
            }
            v.colour[3] = 200;
        }
    }
    WriteSkirts(out, dx, dy);
    FinishMeshStorage();
    tile->flags |= ExplorerTile::kHasMesh;
    return true;
}

void ExplorerCore::RebuildMeshes(ExplorerTile* tile, const DisplaySettings& display) {
    std::lock_guard<std::recursive_mutex> hold(tileLock);
    if (!tile || !(tile->flags & ExplorerTile::kHasMesh) || !tile->packet) return;
    for (ExplorerTile* child : tile->children) RebuildMeshes(child, display);
    // A seam-fixed tile whose neighbours can no longer blend keeps a plain mesh.
    if (tile->flags & ExplorerTile::kSeamFixed) {
        if (BuildSeamFixedMesh(tile, display)) return;
        tile->flags &= ~ExplorerTile::kSeamFixed;
    }
    BuildPlainMesh(tile, display);
}

} // namespace Tellurix
