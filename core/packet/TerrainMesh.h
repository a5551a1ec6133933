#pragma once
// Triangle and quad meshes whose arrays live on the shared heap, so that they can cross
// deliverables inside a MeshPacket.
#include <atomic>
#include <cmath>
#include <cstdint>

#include "core/packet/WorldArea.h"

class HField;

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Four vertex indices; the fourth is used only by quad meshes.
struct MeshFace {
    int32_t index[4] = {0, 0, 0, 0};
};

struct MeshUV {
    float u = 0.0f;
    float v = 0.0f;
};

// An empty box at construction.
struct MeshBounds {
    float minX = 10000.0f, maxX = -10000.0f;
    float minY = 10000.0f, maxY = -10000.0f;
    float minZ = 10000.0f, maxZ = -10000.0f;
};

template <class V>
class TriangleMesh {
public:
    TriangleMesh() = default;
    TriangleMesh(const TriangleMesh&) = delete;
    TriangleMesh& operator=(const TriangleMesh&) = delete;
    virtual ~TriangleMesh() { FreeArrays(); }
    // Frees both arrays and sets both counts to 0.
    virtual void Clear() { FreeArrays(); }
    // Copies counts, bounds and arrays (new blocks from the shared heap). Clears first.
    void CopyFrom(const TriangleMesh& src);

    V* vertices = nullptr;
    uint64_t vertexCount = 0;
    MeshFace* faces = nullptr;
    uint64_t faceCount = 0;
    MeshBounds bounds;

private:
    void FreeArrays();
};

extern template class TriangleMesh<Vector3>;

// How the cells of a heightfield grid of w by h over an area become mesh vertices: one vertex
// per cell, scaled by the mesh units (1 unit box, 2 kilometres, 3 metres, else world units),
// shifted to the origin by TRI_AT_ORIGIN, with UVs over the grid plus the tile. The mesh of a
// packet and a mesh written row by row make their vertices and faces here alike.
struct GridMeshMapping {
    GridMeshMapping(const WorldArea& area, int32_t w, int32_t h, uint32_t units, int options, int tileX, int tileY);

    Vector3 Vertex(int32_t j, int32_t i, float height) const {
        return {ox + float(j) * dx, oy + float(i) * dy, height * k};
    }
    MeshUV UV(int32_t j, int32_t i) const {
        return {(w > 1 ? float(j) / float(w - 1) : 0.0f) + float(tileX), (h > 1 ? float(i) / float(h - 1) : 0.0f) + float(tileY)};
    }
    // Whether the grid square whose corners have these heights (row i: h00 at j, h10 at j + 1;
    // row i + 1: h01, h11) is split along its other diagonal.
    bool Flip(float h00, float h10, float h01, float h11) const {
        return edgeFlip && std::fabs(h00 - h11) >= std::fabs(h01 - h10);
    }
    // The faces of a grid square from the vertex indices of its corners (A (j, i + 1), B (j, i),
    // C (j + 1, i), D (j + 1, i + 1); negative for a masked cell): a quad, or two triangles
    // split by `flip`, leaving out those with a masked corner. `add` takes four indices (the
    // fourth -1 for a triangle).
    template <class Add>
    static void SquareFaces(bool quads, bool flip, int64_t A, int64_t B, int64_t C, int64_t D, Add&& add) {
        if (quads) {
            if (A >= 0 && B >= 0 && C >= 0 && D >= 0) add(A, B, C, D);
        } else if (flip) {
            if (A >= 0 && C >= 0 && D >= 0) add(A, C, D, int64_t(-1));
            if (A >= 0 && B >= 0 && C >= 0) add(A, B, C, int64_t(-1));
        } else {
            if (A >= 0 && B >= 0 && D >= 0) add(A, B, D, int64_t(-1));
            if (D >= 0 && B >= 0 && C >= 0) add(D, B, C, int64_t(-1));
        }
    }

    int32_t w = 0, h = 0;
    int tileX = 0, tileY = 0;
    bool withUV = false, edgeFlip = false;
    float dx = 0.0f, dy = 0.0f, k = 0.0f, ox = 0.0f, oy = 0.0f;
};

class TerrainMesh : public TriangleMesh<Vector3> {
public:
    ~TerrainMesh() override { FreeUV(); }
    void Clear() override;
    // The triangle part, units, quads and hasUV, and a copy of uv; builder state becomes 0.
    void CopyFrom(const TerrainMesh& src);

    // Triangulate options, or-ed.
    enum TriangulateOption : int { TRI_UV = 2, TRI_EDGE_FLIP = 4, TRI_AT_ORIGIN = 8 };
    // Replaces the mesh by the heightfield's grid (core/packet/TerrainMeshTriangulate.cpp):
    // one vertex per cell whose mask cell (when a mask is given) is above 0.5, quads or two
    // triangles per grid square, scaled by `units` and shifted to the origin by the options.
    // False without a heightfield, and (with the mesh empty) once `stop` is set: a row at a
    // time looks at it. `quads` and `units` are read from the mesh.
    bool Triangulate(const HField* field, const HField* mask, int options, int tileX, int tileY,
                     const std::atomic<bool>* stop = nullptr);
    // The bounds of the vertices (an empty box of +-1000000 without vertices).
    void UpdateBounds();

    uint32_t units = 0;         // 1 unit box, 2 kilometres, 3 metres, else world units
    uint32_t quads = 0;         // non-zero when every face has four vertices
    bool hasUV = false;
    bool builderFlag = false;   // mesh builders' working state
    MeshUV* uv = nullptr;       // vertexCount entries, or null
    uint64_t builderValue = 0;  // mesh builders' working state

private:
    void FreeUV();
};
