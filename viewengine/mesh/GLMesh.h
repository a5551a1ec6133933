#pragma once
// A renderable mesh: its colour texture and its vertices and indices, either in memory
// arrays from the packet core or in OpenGL buffers. Plain data; GLMeshCache makes, keeps and
// frees them, and a view draws one with Draw.
#include <cstddef>
#include <cstdint>

namespace Tellurix {

class GLMeshBackend;

// The vertex layout handed to OpenGL. Normals are not normalised (the contexts normalise);
// they follow the system's convention (dz/dx, dz/dy, 1) for a surface z(x, y).
struct GLMeshVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(GLMeshVertex) == 32, "the vertex layout is 32 bytes of floats");
static_assert(offsetof(GLMeshVertex, nx) == 12 && offsetof(GLMeshVertex, u) == 24,
              "normals at 12, texture coordinates at 24");

struct GLMesh {
    static constexpr uint32_t kWireframe = 1;   // drawn with the wireframe overlay when asked
    static constexpr uint32_t kQuads = 2;       // four indices per face, else three

    uint8_t valid = 0;                 // 1 for a live mesh; 0 stands for no mesh
    uint32_t flags = 0;
    unsigned texture = 0;              // colour texture, 0 for none
    GLMeshVertex* vertexArray = nullptr;   // null when vertexBuffer holds the vertices
    uint32_t* indexArray = nullptr;        // null when indexBuffer holds the indices
    uint32_t vertexBuffer = 0;
    uint32_t indexBuffer = 0;
    uint32_t indexCount = 0;           // 0: the mesh draws nothing
    uint32_t vertexCount = 0;

    bool UsesBuffers() const { return vertexBuffer != 0 || indexBuffer != 0; }

    // Draws the mesh with the current context and matrices: textured on unit 0, the positions'
    // x and y as unit 1's coordinates (the view's detail texture), then, for a mesh with
    // kWireframe while `wireframe` is on (the "Use_wireframe" preference), the same faces
    // again as lines. Nothing for an invalid or empty record.
    void Draw(GLMeshBackend& backend, bool wireframe) const;
};

} // namespace Tellurix
