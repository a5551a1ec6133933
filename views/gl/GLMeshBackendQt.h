#pragma once
// The mesh cache's backend on the Qt context current on the calling thread (a view's on the
// GUI thread, a WorkerGLContext's on its worker), through the OpenGL 2.1 functions.
#include "viewengine/mesh/GLMeshBackend.h"

namespace Tellurix {

class QtGLMeshBackend final : public GLMeshBackend {
public:
    int MaxTextureSize() override;
    bool NonPowerOfTwoTextures() override;
    bool AutomaticMipmaps() override;
    bool VertexBuffers() override;

    unsigned CreateTexture(int width, int height, TexelFormat format, const void* texels, bool mipmaps) override;
    bool IsTexture(unsigned texture) override;
    void DeleteTexture(unsigned texture) override;

    bool CreateBuffers(uint64_t vertexBytes, uint64_t indexBytes, uint32_t& vertexBuffer,
                       uint32_t& indexBuffer) override;
    void* MapBuffer(BufferTarget target) override;
    void UnmapBuffer(BufferTarget target) override;
    void UnbindBuffers() override;
    void DeleteBuffers(uint32_t vertexBuffer, uint32_t indexBuffer) override;
    uint32_t CreateBuffer(BufferTarget target, uint64_t bytes) override;
    void BindBuffer(BufferTarget target, uint32_t buffer) override;
    bool HasCurrentContext() override;

    void BeginMesh(uint32_t vertexBuffer, uint32_t indexBuffer, const void* vertices, unsigned texture) override;
    void DrawElements(bool quads, uint32_t indexCount, const void* indices) override;
    void BeginWireframe() override;
    void EndWireframe() override;
    void EndMesh(bool buffers) override;
    void ApplyDrawState(const MeshDrawState& state) override;
};

// The process's one instance, which the views' OpenGL set-up hands to GLMeshCache::Instance.
QtGLMeshBackend& ViewGLMeshBackend();

} // namespace Tellurix
