/*
 * Keeps the state a GL context would hold in plain maps and vectors. Creating a texture or buffer
 * takes the next name from one shared counter. Creating or binding a buffer sets a slot for its
 * target, and mapping works on whatever that slot holds. A draw is built up in one pending record:
 * BeginMesh resets it, the wireframe calls switch its flag, and DrawElements stores a copy in the
 * list that tests read.
 */
#pragma once
// A mesh backend without OpenGL for tests and benchmarks: textures and buffers are entries
// of its own (buffers with real memory, so mapped buffers can be filled and read back), the
// context figures are fields, and the draw calls are recorded. Safe from several threads.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "viewengine/mesh/GLMeshBackend.h"

namespace Tellurix {

class RecordingMeshBackend : public GLMeshBackend {
public:
    struct Texture {
        int width = 0, height = 0;
        TexelFormat format = TexelFormat::BGRA8;
        bool mipmaps = false;
        std::vector<uint8_t> texels;
    };
    // The index buffer and the client memory pointers passed to the drawing calls are not kept, so
    // a test can check the amount of indices but not their source.
    struct Draw {
        uint32_t vertexBuffer = 0;
        unsigned texture = 0;
        bool quads = false;
        uint32_t indexCount = 0;
        bool wireframe = false;   // drawn inside BeginWireframe / EndWireframe
    };

    // The current context's figures.
    int maxTextureSize = 4096;
    bool nonPowerOfTwo = true;
    bool automaticMipmaps = true;
    bool vertexBuffers = false;
    // Failures to simulate.
    bool refuseBuffers = false;
    bool refuseMapping = false;

    int MaxTextureSize() override { return maxTextureSize; }
    bool NonPowerOfTwoTextures() override { return nonPowerOfTwo; }
    bool AutomaticMipmaps() override { return automaticMipmaps; }
    bool VertexBuffers() override { return vertexBuffers; }

    unsigned CreateTexture(int width, int height, TexelFormat format, const void* texels, bool mipmaps) override {
        std::lock_guard<std::mutex> g(lock);
        Texture& t = textures[++lastName];
        t.width = width, t.height = height, t.format = format, t.mipmaps = mipmaps;
        // BGRA8 takes 4 bytes a texel and any other format 12, so a 2 x 2 texture has 16 or 48
        // bytes. The caller's memory must hold that many, since they are copied here.
        const size_t bytes = size_t(width) * size_t(height) * (format == TexelFormat::BGRA8 ? 4 : 12);
        t.texels.assign(static_cast<const uint8_t*>(texels), static_cast<const uint8_t*>(texels) + bytes);
        return lastName;
    }
    bool IsTexture(unsigned texture) override {
        std::lock_guard<std::mutex> g(lock);
        return textures.count(texture) != 0;
    }
    void DeleteTexture(unsigned texture) override {
        std::lock_guard<std::mutex> g(lock);
        textures.erase(texture);
    }

    bool CreateBuffers(uint64_t vertexBytes, uint64_t indexBytes, uint32_t& vertexBuffer,
                       uint32_t& indexBuffer) override {
        std::lock_guard<std::mutex> g(lock);
        // Both outputs are cleared before the refusal, so a caller that gets false finds 0 and no
        // stale name.
        vertexBuffer = indexBuffer = 0;
        if (refuseBuffers) return false;
        vertexBuffer = ++lastName;
        buffers[vertexBuffer].resize(size_t(vertexBytes));
        indexBuffer = ++lastName;
        buffers[indexBuffer].resize(size_t(indexBytes));
        bound[0] = vertexBuffer, bound[1] = indexBuffer;
        return true;
    }
    // Gives null when mapping is refused, nothing is bound or the target is already mapped. The
    // flag belongs to the target, not to the buffer, so binding another buffer does not allow a
    // second map before UnmapBuffer. The pointer leads into the buffer's own vector, which stays
    // in place while other buffers are added and ends when this one is deleted.
    void* MapBuffer(BufferTarget target) override {
        std::lock_guard<std::mutex> g(lock);
        const uint32_t name = bound[Slot(target)];
        if (refuseMapping || !name || mapped[Slot(target)]) return nullptr;
        mapped[Slot(target)] = true;
        return buffers[name].data();
    }
    void UnmapBuffer(BufferTarget target) override {
        std::lock_guard<std::mutex> g(lock);
        // Unmapping a target that is not mapped leaves the count alone, so it can be compared with
        // the successful maps.
        if (mapped[Slot(target)]) ++unmaps;
        mapped[Slot(target)] = false;
    }
    void UnbindBuffers() override {
        std::lock_guard<std::mutex> g(lock);
        bound[0] = bound[1] = 0;
    }
    void DeleteBuffers(uint32_t vertexBuffer, uint32_t indexBuffer) override {
        std::lock_guard<std::mutex> g(lock);
        buffers.erase(vertexBuffer);
        buffers.erase(indexBuffer);
    }

    // Binds the new buffer to its own target and leaves the other slot as it was, where
    // CreateBuffers sets both.
    uint32_t CreateBuffer(BufferTarget target, uint64_t bytes) override {
        std::lock_guard<std::mutex> g(lock);
        if (refuseBuffers) return 0;
        const uint32_t name = ++lastName;
        buffers[name].resize(size_t(bytes));
        bound[Slot(target)] = name;
        ++created;
        return name;
    }
    void BindBuffer(BufferTarget target, uint32_t buffer) override {
        std::lock_guard<std::mutex> g(lock);
        bound[Slot(target)] = buffer;
    }
    bool HasCurrentContext() override { return contextCurrent; }
    bool contextCurrent = true;
    int created = 0;   // buffers made one at a time

    void BeginMesh(uint32_t vertexBuffer, uint32_t, const void*, unsigned texture) override {
        std::lock_guard<std::mutex> g(lock);
        // The wireframe flag is cleared as well, so BeginWireframe has to come after BeginMesh and
        // before the draw it should mark.
        current = {};
        current.vertexBuffer = vertexBuffer;
        current.texture = texture;
    }
    void DrawElements(bool quads, uint32_t indexCount, const void*) override {
        std::lock_guard<std::mutex> g(lock);
        current.quads = quads, current.indexCount = indexCount;
        // Stored by value: several draws after one BeginMesh each get an entry with the same
        // vertex buffer and texture.
        draws.push_back(current);
    }
    void BeginWireframe() override {
        std::lock_guard<std::mutex> g(lock);
        current.wireframe = true;
    }
    void EndWireframe() override {
        std::lock_guard<std::mutex> g(lock);
        current.wireframe = false;
    }
    void EndMesh(bool) override {}
    void ApplyDrawState(const MeshDrawState& state) override {
        std::lock_guard<std::mutex> g(lock);
        drawStates.push_back(state);
    }
    std::vector<MeshDrawState> drawStates;

    size_t TextureCount() {
        std::lock_guard<std::mutex> g(lock);
        return textures.size();
    }
    size_t BufferCount() {
        std::lock_guard<std::mutex> g(lock);
        return buffers.size();
    }
    Texture TextureOf(unsigned texture) {
        std::lock_guard<std::mutex> g(lock);
        auto it = textures.find(texture);
        // An unknown or deleted name gives a default Texture, 0 x 0 and without texels.
        return it == textures.end() ? Texture{} : it->second;
    }
    // A copy of a buffer's bytes as elements of T.
    template <class T>
    std::vector<T> BufferOf(uint32_t buffer) {
        std::lock_guard<std::mutex> g(lock);
        const std::vector<uint8_t>& bytes = buffers[buffer];
        // Whole elements only: 10 bytes read as uint32_t give 2 elements and drop the last 2
        // bytes.
        std::vector<T> out(bytes.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }
    bool AnyMapped() {
        std::lock_guard<std::mutex> g(lock);
        return mapped[0] || mapped[1];
    }

    std::vector<Draw> draws;
    int unmaps = 0;

private:
    static int Slot(BufferTarget target) { return target == BufferTarget::Vertices ? 0 : 1; }
    // Not recursive, so a method that holds it must not call another one that locks. Slot takes no
    // lock and can be used inside.
    std::mutex lock;
    // Raised before use, so names start at 1 and 0 can mean "none".
    unsigned lastName = 0;
    std::map<unsigned, Texture> textures;
    std::map<uint32_t, std::vector<uint8_t>> buffers;
    uint32_t bound[2] = {0, 0};
    bool mapped[2] = {false, false};
    Draw current;
};

} // namespace Tellurix
