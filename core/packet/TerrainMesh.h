#pragma once
// Triangle and quad meshes whose arrays live on the shared heap, so that they can cross
// deliverables inside a MeshPacket.
#include <atomic>
#include <cstdint>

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
