// Heightfield grids to meshes: one vertex per (unmasked) cell, quads or two triangles per
// grid square.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/builder/BuildPause.h"
#include "core/GlobalAccess.h"
#include "core/TXException.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainMesh.h"

namespace {

// A block of the packet core's shared heap, counted against its memory limit; freed unless
// released.
template <class T>
class CoreBlock {
public:
    explicit CoreBlock(uint64_t count) {
        if (count == 0) return;
        GlobalAccess* ga = Tellurix::GetGlobalAccess();
        if (!ga || !ga->packets) throw Tellurix::TXException("packet core not available");
        if (count > UINT64_MAX / sizeof(T)) throw Tellurix::OutOfMemoryException(UINT64_MAX, 0);
        data = static_cast<T*>(ga->packets->Allocate(count * sizeof(T), false));
    }
    CoreBlock(const CoreBlock&) = delete;
    CoreBlock& operator=(const CoreBlock&) = delete;
    ~CoreBlock() {
        GlobalAccess* ga = Tellurix::GetGlobalAccess();
        if (data && ga && ga->packets) ga->packets->Free(data);
    }
    T* Release() {
        T* d = data;
        data = nullptr;
        return d;
    }
    T& operator[](size_t i) { return data[i]; }
    T* data = nullptr;
};

} // namespace

GridMeshMapping::GridMeshMapping(const WorldArea& a, int32_t w, int32_t h, uint32_t units, int options, int tileX,
                                 int tileY)
    : w(w), h(h), tileX(tileX), tileY(tileY), withUV((options & TerrainMesh::TRI_UV) != 0),
      edgeFlip((options & TerrainMesh::TRI_EDGE_FLIP) != 0) {
    // A side of one cell has no step; its single column or row sits at the area's start.
    dx = w > 1 ? (a.x1 - a.x0) / float(w - 1) : 0.0f;
    dy = h > 1 ? (a.y1 - a.y0) / float(h - 1) : 0.0f;
    k = a.elevationRange;
    float f = 1.0f;
    switch (units) {
    case 1: {
        const float span = std::max(a.x1 - a.x0, a.y1 - a.y0);
        f = span > 0.0f ? 1.0f / span : 1.0f;
        break;
    }
    case 2:
    case 3: {
        GlobalAccess* ga = Tellurix::GetGlobalAccess();
        f = ga && ga->app ? ga->app->GetKmPerWorldUnit() : 1.0f;
        if (units == 3) f *= 1000.0f;
        break;
    }
    default: break;
    }
    dx *= f;
    dy *= f;
    k *= f;
    ox = (options & TerrainMesh::TRI_AT_ORIGIN) ? 0.0f : a.x0 * f;
    oy = (options & TerrainMesh::TRI_AT_ORIGIN) ? 0.0f : a.y0 * f;
}

bool TerrainMesh::Triangulate(const HField* field, const HField* mask, int options, int tileX, int tileY,
                              const std::atomic<bool>* stop) {
    if (!field) return false;
    Clear();
    const int32_t w = field->Width(), h = field->Height();
    if (w <= 0 || h <= 0 || !field->HasCells()) {
        UpdateBounds();
        return true;
    }
    // A mask of another grid would be read at the wrong cells (or past its end).
    if (mask && (mask->Width() != w || mask->Height() != h || !mask->HasCells())) mask = nullptr;
    const GridMeshMapping map(field->area, w, h, units, options, tileX, tileY);
    auto masked = [&](int32_t j, int32_t i) { return mask && mask->At(j, i) <= 0.5f; };
    auto stopping = [stop] { return Tellurix::BuildPause::StopRequested(stop); };

    // Every array is allocated once, at its size, from the packet core (which counts it against
    // the memory limit): the counts come first, from the same walks that fill them.
    const uint64_t cells = uint64_t(w) * uint64_t(h);
    uint64_t vertexTotal = cells;
    if (mask) {
        vertexTotal = 0;
        for (int32_t i = 0; i < h; ++i)
            for (int32_t j = 0; j < w; ++j) vertexTotal += masked(j, i) ? 0 : 1;
    }
    if (vertexTotal > uint64_t(INT32_MAX)) throw Tellurix::TXException("the mesh has too many vertices");
    // Vertex indices by cell, needed only where a mask leaves cells out.
    CoreBlock<int32_t> index(mask ? cells : 0);
    CoreBlock<Vector3> verts(vertexTotal);
    CoreBlock<MeshUV> uvs(map.withUV ? vertexTotal : 0);
    uint64_t n = 0;
    for (int32_t i = 0; i < h; ++i) {
        if (stopping()) return false;
        for (int32_t j = 0; j < w; ++j) {
            if (masked(j, i)) {
                index[size_t(i) * size_t(w) + size_t(j)] = -1;
                continue;
            }
            if (mask) index[size_t(i) * size_t(w) + size_t(j)] = int32_t(n);
            verts[n] = map.Vertex(j, i, field->At(j, i));
            if (map.withUV) uvs[n] = map.UV(j, i);
            ++n;
        }
    }

    auto at = [&](int32_t i, int32_t j) -> int64_t {
        return mask ? int64_t(index[size_t(i) * size_t(w) + size_t(j)]) : int64_t(i) * w + j;
    };
    // Every face in order, to `add`; false once stopped.
    auto walkFaces = [&](auto&& add) {
        for (int32_t i = 0; i + 1 < h; ++i) {
            if (stopping()) return false;
            for (int32_t j = 0; j + 1 < w; ++j) {
                if (masked(j, i)) continue;
                const bool flip =
                    !quads && map.Flip(field->At(j, i), field->At(j + 1, i), field->At(j, i + 1), field->At(j + 1, i + 1));
                GridMeshMapping::SquareFaces(quads != 0, flip, at(i + 1, j), at(i, j), at(i, j + 1), at(i + 1, j + 1), add);
            }
        }
        return true;
    };
    uint64_t faceTotal = 0;
    if (!mask) faceTotal = uint64_t(w - 1) * uint64_t(h - 1) * (quads ? 1 : 2);
    else if (!walkFaces([&](int64_t, int64_t, int64_t, int64_t) { ++faceTotal; })) return false;
    CoreBlock<MeshFace> faceBlock(faceTotal);
    uint64_t f = 0;
    if (!walkFaces([&](int64_t p, int64_t q, int64_t r, int64_t s) {
            MeshFace& face = faceBlock[f++];
            face.index[0] = int32_t(p);
            face.index[1] = int32_t(q);
            face.index[2] = int32_t(r);
            face.index[3] = s < 0 ? 0 : int32_t(s);
        }))
        return false;

    vertexCount = vertexTotal;
    vertices = verts.Release();
    faceCount = faceTotal;
    faces = faceBlock.Release();
    uv = uvs.Release();
    hasUV = map.withUV;
    UpdateBounds();
    return true;
}

void TerrainMesh::UpdateBounds() {
    bounds.minX = bounds.minY = bounds.minZ = 1000000.0f;
    bounds.maxX = bounds.maxY = bounds.maxZ = -1000000.0f;
    for (uint64_t n = 0; vertices && n < vertexCount; ++n) {
        const Vector3& p = vertices[n];
        bounds.minX = std::min(bounds.minX, p.x);
        bounds.maxX = std::max(bounds.maxX, p.x);
        bounds.minY = std::min(bounds.minY, p.y);
        bounds.maxY = std::max(bounds.maxY, p.y);
        bounds.minZ = std::min(bounds.minZ, p.z);
        bounds.maxZ = std::max(bounds.maxZ, p.z);
    }
}
