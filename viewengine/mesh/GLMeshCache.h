#pragma once
// The process-wide table of renderable meshes, keyed by small ids, and the conversions that
// fill it from display packets (heightfields, bitmaps, terrain combinations, meshes).
//
// Ids cross threads, never pointers: the 3D view's mesh worker builds meshes on its own
// context and hands the ids to the GUI thread, which finds them when it draws and removes
// them when they are replaced. Whoever receives an id owns the mesh and removes it; nothing
// is reference counted. All contexts share their objects, so a texture or buffer made on
// the worker is drawable in a view.
//
// The lock guards the map and the next id and also serialises the creation, upload,
// mapping, unmapping and deletion of the shared OpenGL objects; filling mapped buffers and
// memory arrays and resampling run outside it. Records live in a node-based map: the record
// Find hands out keeps its address while other ids are added and removed, and stays valid
// until its own id is removed (by its owner only).
//
// OpenGL goes only through the backend, on the context current on the calling thread;
// without a backend no texture or buffer is made and meshes keep memory arrays. Plain code,
// no Qt.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "core/image/Bitmap.h"
#include "core/packet/PacketRef.h"
#include "viewengine/display/PacketDisplay.h"
#include "viewengine/mesh/GLMesh.h"
#include "viewengine/mesh/GLMeshBackend.h"

namespace Tellurix {

// The size a texture of an image of width × height is uploaded at, for a context whose
// largest texture side is maxSize. An image that fits goes up at its own size when the
// context takes textures of any size; else its larger side becomes the largest power of two
// not above it (at most maxSize), or maxSize when it does not fit, the other side scaled in
// proportion and truncated (at least 1). `resample` is false when the size stays.
struct TextureUploadSize {
    int width = 0;
    int height = 0;
    bool resample = false;
};
TextureUploadSize TextureSizeFor(int width, int height, int maxSize, bool nonPowerOfTwo);

// A flat rectangle from (0, 0, 0) to (width, height, 0), facing up: four vertices and six
// indices in memory arrays from the packet core (in buffer mode too). Sets neither the
// texture nor the flags.
void BuildFlatQuadMesh(GLMesh& record, float width, float height);

// A new combination whose heightfield is reduced so that its larger side is `limit`, with the
// same bitmap; null when the combination lacks either part or is within the limit. The
// bitmap is limited later, by the texture size rule.
TerrainComboRef ResampleTerrainCombo(PacketRef combo, int limit);

class GLMeshCache {
public:
    explicit GLMeshCache(GLMeshBackend* backend = nullptr);
    // Frees the map; what the records still hold belongs to their owners (no context is
    // current at process exit).
    ~GLMeshCache();
    GLMeshCache(const GLMeshCache&) = delete;
    GLMeshCache& operator=(const GLMeshCache&) = delete;

    // The process-wide cache, made on first use; the views' OpenGL set-up gives it its backend.
    static GLMeshCache& Instance();
    void SetBackend(GLMeshBackend* backend) { this->backend.store(backend); }
    GLMeshBackend* Backend() const { return backend.load(); }

    // The stored record, or the cache's one empty record (valid 0) for an unknown id.
    const GLMesh& Find(uint32_t id);
    // Stores a copy under the next id (from 1, never reused) and returns the id.
    uint32_t Add(const GLMesh& record);
    // Frees the mesh's texture, buffers and arrays and forgets the id; false for 0 and for
    // an unknown id. The caller's context must be current.
    bool Remove(uint32_t id);
    size_t Count();
    // What the stored meshes hold in OpenGL objects: their buffers' vertices and indices and
    // their textures (4 bytes a texel, a third more with mipmaps). Memory arrays are the
    // packet core's and counted there.
    uint64_t Bytes();
    // The lock, for callers that make or delete shared OpenGL objects of their own.
    std::recursive_mutex& Lock() { return lock; }

    // A texture for a display image (32-bit pixels 0x00RRGGBB), by the texture size rule; 0
    // when the image has no pixels or no texture can be made.
    unsigned CreateTextureFromBitmap(const Bitmap& image);
    // A texture for a float RGB bitmap packet, by the same rule; 0 when the handle is not a
    // bitmap or has no cells.
    unsigned CreateTextureFromBitmapPacket(PacketRef packet);

    // Fills an empty record's geometry from a heightfield of W × H cells: the grid from (0, 0) over
    // the area's size at heights × the area's elevation range, two triangles per cell split
    // on the flatter diagonal, and walls down to height 0 on the four borders. Buffers when
    // the context has vertex buffers, else memory arrays. A heightfield without cells or
    // below 2 × 2, or a failed buffer mapping, leaves index count 0. Sets neither the texture
    // nor the flags. Throws the packet core's OutOfMemoryException, with nothing left made.
    void BuildHeightfieldMesh(GLMesh& record, PacketRef heightfield);

    // The id of a textured heightfield mesh (the colour table without water), or with `flat`
    // of a flat rectangle of the area's size with the grey image. `settings` is the copy of
    // the document's display settings the caller took. 0 for a handle that is not a
    // heightfield. The conversions throw the packet core's OutOfMemoryException after
    // freeing what they made.
    uint32_t AddHeightfield(PacketRef heightfield, bool flat, const DisplaySettings& settings);
    // The id of a flat rectangle of the packet's area size with the bitmap as its texture;
    // 0 for a handle that is not a bitmap.
    uint32_t AddBitmapPacket(PacketRef packet);
    // The id of an untextured mesh of a mesh packet's faces (flags kWireframe, and kQuads
    // for a quad mesh), positions relative to the mesh's lowest x and y, normals averaged
    // over the faces at each vertex. Faces with an index out of range are left out (and
    // logged); 0 for a handle that is not a mesh packet.
    uint32_t AddMeshPacket(PacketRef meshPacket);

    // Deletes what a record holds (texture, buffers, arrays) and clears those fields; the
    // map is not touched. The removal step, for records that were never added.
    void ReleaseMesh(GLMesh& record);

    // A valid record with the flags, filled by `build` and added; what `build` made is freed
    // when it throws. The step of every conversion above (and of the 3D view's combinations).
    uint32_t AddBuilt(uint32_t flags, const std::function<void(GLMesh&)>& build);

private:
    struct MeshStorage;
    // Buffers (mapped) or memory arrays for the record's counts; false, index count 0, when
    // they cannot be had. Memory arrays may throw, with nothing kept.
    bool OpenStorage(GLMesh& record, MeshStorage& storage);
    void CloseStorage(MeshStorage& storage);
    unsigned UploadTexture(int width, int height, GLMeshBackend::TexelFormat format, const void* texels);
    unsigned TextureFromBitmapPacket(const BMPacketRef& bitmap, const TextureUploadSize& size);

    std::recursive_mutex lock;
    std::map<uint32_t, GLMesh> meshes;   // node-based: records never move
    std::map<unsigned, uint64_t> textureBytes;   // by texture, while it lives
    uint32_t nextId = 1;
    const GLMesh empty{};
    std::atomic<GLMeshBackend*> backend;
};

} // namespace Tellurix
