#pragma once
// The 3D view's conversion of a display packet into a mesh of the mesh cache, on the mesh
// worker: heightfields and bitmaps reduced to the size limit, terrain combinations through
// ResampleTerrainCombo, mesh packets as they are. It reads only its arguments (the settings
// were copied on the GUI thread) and answers the mesh id with the display values that go with
// it; nothing of the view is written here.
#include "core/packet/PacketRef.h"
#include "viewengine/mesh/GLMeshCache.h"
#include "views/model/MeshWorker.h"

namespace Tellurix {

// The size a width × height grid is meshed at: unchanged within the limit, else its larger
// side becomes the limit, the other scaled and truncated (at least 1).
struct MeshGridSize {
    int width = 0, height = 0;
    bool reduced = false;
};
MeshGridSize MeshGridSizeFor(int width, int height, int limit);

// Id 0 for no packet or an unsupported type. Throws what the cache's conversions throw.
BuiltMesh BuildMeshFromPacket(GLMeshCache& cache, PacketRef packet, const MeshRequestSettings& settings);

// The cache's builder for the worker protocol; the OpenGL steps (context, glFinish) are the
// view's, through the hooks.
class CacheMeshBuilder : public MeshBuilder {
public:
    explicit CacheMeshBuilder(GLMeshCache& cache) : cache(cache) {}
    BuiltMesh Build(PacketRef packet, const MeshRequestSettings& settings) override {
        return BuildMeshFromPacket(cache, std::move(packet), settings);
    }
    void Remove(uint32_t id) override { cache.Remove(id); }

protected:
    GLMeshCache& cache;
};

} // namespace Tellurix
