#pragma once
// The mesh cache's only way to OpenGL: the objects it makes and deletes, the buffer mapping,
// the draw calls of GLMesh::Draw, and the figures of the context current on the calling
// thread. The program's implementation works on the current Qt context (views/gl/); tests
// use a recording one. Every call needs a current context; without one an implementation
// answers 0, null or false and does nothing.
#include <cstdint>

#include "viewengine/mesh/MeshDrawState.h"

namespace Tellurix {

class GLMeshBackend {
public:
    enum class TexelFormat {
        BGRA8,     // 4 bytes per texel: blue, green, red, unused
        RGBFloat   // 3 floats per texel: red, green, blue
    };
    enum class BufferTarget { Vertices, Indices };

    virtual ~GLMeshBackend() = default;

    // Figures of the current context.
    virtual int MaxTextureSize() = 0;            // GL_MAX_TEXTURE_SIZE, 0 without a context
    virtual bool NonPowerOfTwoTextures() = 0;    // textures of any size
    virtual bool AutomaticMipmaps() = 0;         // mipmaps made on upload
    virtual bool VertexBuffers() = 0;            // GL_ARB_vertex_buffer_object

    // A 2D texture on unit 0 from rows of texels (row 0 first, no padding), internal format
    // RGB, magnification linear, clamped to the edge; minification linear through generated
    // mipmaps with `mipmaps`, else plain linear. Unbound afterwards. 0 when none was made.
    virtual unsigned CreateTexture(int width, int height, TexelFormat format, const void* texels,
                                   bool mipmaps) = 0;
    virtual bool IsTexture(unsigned texture) = 0;
    virtual void DeleteTexture(unsigned texture) = 0;

    // Generates a vertex and an index buffer, binds them and gives them their sizes (static
    // draw). False when no buffers could be made; the names are 0 then.
    virtual bool CreateBuffers(uint64_t vertexBytes, uint64_t indexBytes, uint32_t& vertexBuffer,
                               uint32_t& indexBuffer) = 0;
    // Maps the bound buffer of the target: vertices read-write, indices write-only. Null on failure.
    virtual void* MapBuffer(BufferTarget target) = 0;
    virtual void UnmapBuffer(BufferTarget target) = 0;
    // Binds buffer 0 to both targets.
    virtual void UnbindBuffers() = 0;
    virtual void DeleteBuffers(uint32_t vertexBuffer, uint32_t indexBuffer) = 0;
    // One buffer of the target given its size with no data (static draw), left bound; 0 when
    // none was made. The explorer's tile meshes and index buffer are single buffers.
    virtual uint32_t CreateBuffer(BufferTarget target, uint64_t bytes) = 0;
    virtual void BindBuffer(BufferTarget target, uint32_t buffer) = 0;
    // Whether a context is current on the calling thread (names may only be deleted then).
    virtual bool HasCurrentContext() = 0;

    // The draw calls of GLMesh::Draw. `vertices` is the vertex array, or the offset 0 in the
    // bound vertex buffer when `vertexBuffer` is not 0 (the same for the indices).
    // Binds the buffers, sets the arrays at stride 32 (positions, normals, unit 0's texture
    // coordinates at offset 24, unit 1's at offset 0), binds `texture` on unit 0 with the
    // modulate mode, colour material off, material ambient (0, 0, 0, 1) and diffuse (1, 1, 1, 1).
    virtual void BeginMesh(uint32_t vertexBuffer, uint32_t indexBuffer, const void* vertices, unsigned texture) = 0;
    // Draws 32-bit indices as quads or triangles.
    virtual void DrawElements(bool quads, uint32_t indexCount, const void* indices) = 0;
    // The overlay state: diffuse (0.75, 0.75, 0.75, 0.75), texturing off, lines pulled to the
    // front (offset factor -1, units -2), front faces as lines; EndWireframe returns to filled
    // faces without the offset.
    virtual void BeginWireframe() = 0;
    virtual void EndWireframe() = 0;
    // Disables the arrays, client unit 0 again, texturing off, both buffers unbound.
    virtual void EndMesh(bool buffers) = 0;
    // A view's mesh draw state: lighting (with light 0), unit 0's texturing, colour material
    // and the current colour; unit 0 active afterwards.
    virtual void ApplyDrawState(const MeshDrawState& state) = 0;
};

} // namespace Tellurix
