/*
 * Turns heightfields, bitmap packets and mesh packets into renderable records, keeps them under
 * numeric ids and releases their GL objects and arrays. The packet entry points go through
 * AddBuilt, which fills a local record under a guard and then hands it to the map. Grid and face
 * geometry is written between OpenStorage and CloseStorage, which choose mapped buffers or core
 * memory; the flat quad fills its own arrays. Textures are first fitted to the context's limits
 * and resampled when their size must change. One recursive lock protects the map and the table of
 * texture sizes.
 */
#include "viewengine/mesh/GLMeshCache.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreAllocator.h"
#include "core/GlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/TerrainComboPacket.h"

namespace Tellurix {

namespace {

// Record counts and indices are 32 bits wide, so sizes are compared with this in 64 bits before
// they are narrowed.
constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();

void LogMesh(const std::string& text) {
    if (AppCore* app = GetAppCore()) app->Log(0, text.c_str());
}

// Frees what a record holds unless the conversion reached its end: an exception on the way
// leaves no texture, buffer or array behind.
class MeshGuard {
public:
    MeshGuard(GLMeshCache& cache, GLMesh& record) : cache(cache), record(record) {}
    ~MeshGuard() {
        if (armed) cache.ReleaseMesh(record);
    }
    void Dismiss() { armed = false; }

private:
    GLMeshCache& cache;
    GLMesh& record;
    bool armed = true;
};

// The grid of a heightfield of at least 2 × 2 cells, then its four walls (see
// BuildHeightfieldMesh): vertices W H + 2W + 2H, indices 6(W-1)(H-1) + 12(W-1) + 12(H-1).
void FillHeightfieldMesh(const HField& hf, GLMeshVertex* out, uint32_t* index) {
    // Both sides must be at least 2, or the divisions by W - 1 and H - 1 below fail. A 3 x 2 field
    // gives 6 + 6 + 4 = 16 vertices and 12 + 24 + 12 = 48 indices.
    const uint32_t W = uint32_t(hf.Width()), H = uint32_t(hf.Height());
    const WorldArea& a = hf.area;
    const float s = a.elevationRange;
    std::vector<float> xs(W), us(W), ys(H), vs(H);
    for (uint32_t j = 0; j < W; ++j) {
        xs[j] = float(j) * (a.x1 - a.x0) / float(W - 1);
        us[j] = float(j) / float(W - 1);
    }
    for (uint32_t i = 0; i < H; ++i) {
        ys[i] = float(i) * (a.y1 - a.y0) / float(H - 1);
        vs[i] = float(i) / float(H - 1);
    }
    const float* h = hf.cells;
    for (uint32_t i = 0; i < H; ++i)
        for (uint32_t j = 0; j < W; ++j) {
            float gx = 0.0f, gy = 0.0f;
            hf.GetGradient(int(j), int(i), gx, gy);
            *out++ = {xs[j], ys[i], s * h[size_t(i) * W + j], gx, gy, 1.0f, us[j], vs[i]};
        }
    // The walls: copies of the border vertices at height 0 with horizontal normals.
    auto wall = [&](uint32_t i, uint32_t j, float nx, float ny) { *out++ = {xs[j], ys[i], 0.0f, nx, ny, 0.0f, us[j], vs[i]}; };
    // The walls repeat the border vertices because they need normals of their own. As in the
    // system's convention, x and y have the opposite sign to the outward direction: the row 0 wall
    // faces -y and stores +1.
    for (uint32_t j = 0; j < W; ++j) wall(0, j, 0.0f, 1.0f);
    for (uint32_t j = 0; j < W; ++j) wall(H - 1, j, 0.0f, -1.0f);
    for (uint32_t i = 0; i < H; ++i) wall(i, 0, 1.0f, 0.0f);
    for (uint32_t i = 0; i < H; ++i) wall(i, W - 1, -1.0f, 0.0f);

    auto tri = [&index](uint32_t p, uint32_t q, uint32_t r) {
        index[0] = p, index[1] = q, index[2] = r;
        index += 3;
    };
    // Each cell on its flatter diagonal; ties on b-c.
    for (uint32_t i = 0; i + 1 < H; ++i)
        for (uint32_t j = 0; j + 1 < W; ++j) {
            const uint32_t ca = i * W + j, cb = ca + 1, cc = ca + W, cd = cc + 1;
            // The corners are a and b on row i, c and d on row i + 1. With heights a 0, b 5, c 1,
            // d 0, the b-c difference is 4 and the a-d difference 0, so the cell splits along a-d.
            if (std::fabs(h[cc] - h[cb]) > std::fabs(h[ca] - h[cd])) {
                tri(cc, ca, cd), tri(cb, cd, ca);
            } else {
                tri(cc, ca, cb), tri(cb, cd, cc);
            }
        }
    // These bases must follow the order of the four wall loops above. For W = 3 and H = 2 they are
    // 6, 9, 12 and 14, and the last wall ends at 16.
    const uint32_t row0 = W * H, rowLast = row0 + W, col0 = rowLast + W, colLast = col0 + H;
    for (uint32_t k = 0; k + 1 < W; ++k) {   // row 0
        const uint32_t s0 = row0 + k, g0 = k;
        tri(s0, s0 + 1, g0 + 1), tri(g0 + 1, g0, s0);
    }
    // The opposite wall reverses the order of its corners, so that both wind counter-clockwise
    // seen from outside when the heights are positive.
    for (uint32_t k = 0; k + 1 < W; ++k) {   // row H-1
        const uint32_t s0 = rowLast + k, g0 = (H - 1) * W + k;
        tri(s0, g0, g0 + 1), tri(g0 + 1, s0 + 1, s0);
    }
    for (uint32_t k = 0; k + 1 < H; ++k) {   // column 0
        const uint32_t s0 = col0 + k, g0 = k * W, g1 = g0 + W;
        tri(s0, g0, g1), tri(g1, s0 + 1, s0);
    }
    for (uint32_t k = 0; k + 1 < H; ++k) {   // column W-1
        const uint32_t s0 = colLast + k, g0 = k * W + W - 1, g1 = g0 + W;
        tri(s0, s0 + 1, g1), tri(g1, g0, s0);
    }
}

// AddMeshPacket sizes the index storage with this test and FillMeshPacketMesh filters with it
// again. The two must agree, or the fill would write past the storage. The negative check comes
// first because the cast would turn a negative index into a huge one.
bool FaceInRange(const MeshFace& f, int corners, uint64_t vertexCount) {
    for (int c = 0; c < corners; ++c)
        if (f.index[c] < 0 || uint64_t(f.index[c]) >= vertexCount) return false;
    return true;
}

// Sums the cross products of the faces that meet at a vertex. They are not normalised first, so a
// large face weighs more than a small one.
struct NormalSum {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t count = 0;
};

// A mesh packet's faces in range and its vertices with their averaged face normals.
void FillMeshPacketMesh(const TerrainMesh& m, int corners, NormalSum* sums, GLMeshVertex* out, uint32_t* index) {
    // An empty side (a flat or single-point mesh) counts as 1, so nothing divides by zero.
    const float ex = m.bounds.maxX - m.bounds.minX, ey = m.bounds.maxY - m.bounds.minY;
    const float sx = ex > 0.0f ? ex : 1.0f, sy = ey > 0.0f ? ey : 1.0f;
    // One factor for all three axes keeps the directions of the cross products while taking the
    // mesh's horizontal extent out of their length.
    const float k = 1.0f / std::max(sx, sy);
    const Vector3* v = m.vertices;
    for (uint64_t f = 0; f < m.faceCount; ++f) {
        const MeshFace& face = m.faces[f];
        if (!FaceInRange(face, corners, m.vertexCount)) continue;
        // The first three corners give the face normal, for quads as well; a quad's fourth corner
        // receives the same normal.
        const Vector3& p0 = v[face.index[0]];
        const Vector3& p1 = v[face.index[1]];
        const Vector3& p2 = v[face.index[2]];
        const float ax = k * (p2.x - p1.x), ay = k * (p2.y - p1.y), az = k * (p2.z - p1.z);
        const float bx = k * (p0.x - p1.x), by = k * (p0.y - p1.y), bz = k * (p0.z - p1.z);
        const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        for (int c = 0; c < corners; ++c) {
            const uint32_t i = uint32_t(face.index[c]);
            *index++ = i;
            NormalSum& n = sums[i];
            n.x += nx, n.y += ny, n.z += nz;
            ++n.count;
        }
    }
    for (uint64_t i = 0; i < m.vertexCount; ++i) {
        const NormalSum& n = sums[i];
        // Moves the mesh's lowest x and y to the origin, while z stays as it is. With bounds 10 to
        // 30, an x of 15 becomes 5 and its texture coordinate 5 / 20 = 0.25.
        const float x = v[i].x - m.bounds.minX, y = v[i].y - m.bounds.minY;
        GLMeshVertex& o = out[i];
        o = {x, y, v[i].z, 0.0f, 0.0f, 1.0f, x / sx, y / sy};
        if (n.count) {   // a vertex no face uses keeps the upward normal
            const float c = float(n.count);
            // Negating x and y turns the geometric normal into the (dz/dx, dz/dy, 1) convention
            // that the heightfield mesh uses too.
            o.nx = -n.x / c, o.ny = -n.y / c, o.nz = n.z / c;
        }
    }
}

// Comparing with n / 2 keeps the doubling from passing n or overflowing: 1000 gives 512.
int LargestPowerOfTwoNotAbove(int n) {
    int p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

} // namespace

// ---- free functions ----

TextureUploadSize TextureSizeFor(int width, int height, int maxSize, bool nonPowerOfTwo) {
    if (width <= 0 || height <= 0 || maxSize <= 0) return {};
    const int larger = std::max(width, height);
    const bool fits = width <= maxSize && height <= maxSize;
    if (fits && nonPowerOfTwo) return {width, height, false};
    // An image beyond the limit is scaled so that its longer side equals it: 8192 x 4096 with a
    // limit of 2048 becomes 2048 x 1024.
    const int target = fits ? std::min(LargestPowerOfTwoNotAbove(larger), maxSize) : maxSize;
    TextureUploadSize size;
    size.width = std::max(1, int(int64_t(width) * target / larger));
    // A very thin image would round down to nothing: 5000 x 1 at a limit of 2048 gives 0, which is
    // raised to 1.
    size.height = std::max(1, int(int64_t(height) * target / larger));
    size.resample = size.width != width || size.height != height;
    return size;
}

// Uses core memory arrays even where vertex buffers are available. If either allocation fails,
// neither array stays behind and the counts are 0, so Draw skips the record; an exception is
// passed on after the same clean-up.
void BuildFlatQuadMesh(GLMesh& record, float width, float height) {
    record.vertexArray = static_cast<GLMeshVertex*>(CoreAllocate(4 * sizeof(GLMeshVertex)));
    try {
        record.indexArray = static_cast<uint32_t*>(CoreAllocate(6 * sizeof(uint32_t)));
    } catch (...) {
        CoreFree(record.vertexArray);
        record.vertexArray = nullptr;
        record.indexCount = record.vertexCount = 0;
        throw;
    }
    if (!record.vertexArray || !record.indexArray) {
        CoreFree(record.vertexArray);
        CoreFree(record.indexArray);
        record.vertexArray = nullptr, record.indexArray = nullptr;
        record.indexCount = record.vertexCount = 0;
        return;
    }
    record.vertexArray[0] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    record.vertexArray[1] = {width, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    record.vertexArray[2] = {0.0f, height, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    record.vertexArray[3] = {width, height, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    // Two triangles share the edge 1-2, both counter-clockwise seen from above for a positive
    // width and height.
    const uint32_t indices[6] = {2, 0, 1, 1, 3, 2};
    std::copy(indices, indices + 6, record.indexArray);
    record.vertexCount = 4;
    record.indexCount = 6;
}

TerrainComboRef ResampleTerrainCombo(PacketRef combo, int limit) {
    TerrainComboRef c = CastToTerrainComboPacket(combo);
    combo.Reset();
    if (!c || !c->heightfield || !c->bitmap || limit < 1) return nullptr;
    const int w = c->heightfield->Width(), h = c->heightfield->Height();
    // Null here means that no reduction is needed, the same answer as for an unusable packet, so a
    // caller can't tell the two apart.
    if (limit >= w && limit >= h) return nullptr;
    // One scale serves both sides: 2048 x 1024 with a limit of 512 gives 0.25 and so 512 x 256.
    // Only the heightfield is reduced; the bitmap goes into the new packet at its own size.
    const double s = double(limit) / double(std::max(w, h));
    HFieldRef reduced = ResampleHField(c->heightfield, std::max(1, int(w * s)), std::max(1, int(h * s)));
    TerrainComboRef out = TerrainComboPacket::Create();
    out->SetHeightfield(reduced);
    out->SetBitmap(c->bitmap);
    return out;
}

// ---- the cache ----

struct GLMeshCache::MeshStorage {
    GLMeshBackend* backend = nullptr;   // set in buffer mode
    // Where the fill functions write: the mapped buffers, valid until CloseStorage, or the
    // record's own arrays.
    GLMeshVertex* vertices = nullptr;
    uint32_t* indices = nullptr;
};

GLMeshCache::GLMeshCache(GLMeshBackend* backend) : backend(backend) {}

GLMeshCache::~GLMeshCache() = default;

GLMeshCache& GLMeshCache::Instance() {
    static GLMeshCache cache;
    return cache;
}

// The reference is used after the lock is released, so the caller must not remove this id while
// still reading the record. An unknown id gets the shared empty record.
const GLMesh& GLMeshCache::Find(uint32_t id) {
    std::lock_guard<std::recursive_mutex> g(lock);
    auto it = meshes.find(id);
    return it == meshes.end() ? empty : it->second;
}

// The map's copy takes over the texture, buffers and arrays, so the caller must not release its
// own record afterwards.
uint32_t GLMeshCache::Add(const GLMesh& record) {
    std::lock_guard<std::recursive_mutex> g(lock);
    const uint32_t id = nextId;
    meshes.emplace(id, record);
    // Advanced only after the insertion, so an exception there does not use up an id.
    ++nextId;
    return id;
}

bool GLMeshCache::Remove(uint32_t id) {
    if (id == 0) return false;
    // ReleaseMesh takes the same lock again, which is one reason the mutex must be recursive.
    std::lock_guard<std::recursive_mutex> g(lock);
    auto it = meshes.find(id);
    if (it == meshes.end()) return false;
    ReleaseMesh(it->second);
    meshes.erase(it);
    return true;
}

size_t GLMeshCache::Count() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return meshes.size();
}

// Counts GL buffers and textures, not core memory arrays. A buffered mesh of 16 vertices and 48
// indices adds 16 * 32 + 48 * 4 = 704 bytes, plus its texture.
uint64_t GLMeshCache::Bytes() {
    std::lock_guard<std::recursive_mutex> g(lock);
    uint64_t bytes = 0;
    for (const auto& [id, record] : meshes) {
        if (record.vertexBuffer) bytes += uint64_t(record.vertexCount) * sizeof(GLMeshVertex);
        if (record.indexBuffer) bytes += uint64_t(record.indexCount) * sizeof(uint32_t);
        if (auto it = textureBytes.find(record.texture); record.texture && it != textureBytes.end()) bytes += it->second;
    }
    return bytes;
}

// Also serves records that were never added, through MeshGuard, so it must cope with one that is
// only partly built. It resets the names, pointers and counts, leaving an invalid record that Draw
// ignores.
void GLMeshCache::ReleaseMesh(GLMesh& record) {
    GLMeshBackend* b = Backend();
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        if (record.texture) textureBytes.erase(record.texture);
        if (record.texture && b && b->IsTexture(record.texture)) b->DeleteTexture(record.texture);
        record.texture = 0;
        if (record.UsesBuffers()) {
            if (b) {
                b->UnbindBuffers();
                b->DeleteBuffers(record.vertexBuffer, record.indexBuffer);
            }
            record.vertexBuffer = record.indexBuffer = 0;
        }
    }
    CoreFree(record.vertexArray);
    CoreFree(record.indexArray);
    record.vertexArray = nullptr;
    record.indexArray = nullptr;
    record.indexCount = record.vertexCount = 0;
    record.valid = 0;
}

// The caller sets both counts first, as they give the sizes. On true it fills the storage
// completely and then calls CloseStorage. On false indexCount is 0, so the record draws nothing
// but can still be added and removed.
bool GLMeshCache::OpenStorage(GLMesh& record, MeshStorage& storage) {
    storage = {};
    if (record.indexCount == 0 || record.vertexCount == 0) {
        record.indexCount = 0;
        return false;
    }
    const uint64_t vertexBytes = uint64_t(record.vertexCount) * sizeof(GLMeshVertex);
    const uint64_t indexBytes = uint64_t(record.indexCount) * sizeof(uint32_t);
    GLMeshBackend* b = Backend();
    // Core memory is the choice only without a backend or buffer support; a failure to create or
    // map buffers is not retried there.
    if (b && b->VertexBuffers()) {
        std::lock_guard<std::recursive_mutex> g(lock);
        record.vertexArray = nullptr;
        record.indexArray = nullptr;
        if (!b->CreateBuffers(vertexBytes, indexBytes, record.vertexBuffer, record.indexBuffer)) {
            record.vertexBuffer = record.indexBuffer = 0;
            record.indexCount = 0;
            return false;
        }
        auto* v = static_cast<GLMeshVertex*>(b->MapBuffer(GLMeshBackend::BufferTarget::Vertices));
        auto* i = static_cast<uint32_t*>(b->MapBuffer(GLMeshBackend::BufferTarget::Indices));
        if (!v || !i) {
            // The buffers stay with the record (it is added and removed as any other).
            if (v) b->UnmapBuffer(GLMeshBackend::BufferTarget::Vertices);
            if (i) b->UnmapBuffer(GLMeshBackend::BufferTarget::Indices);
            b->UnbindBuffers();
            // Hides the record from Draw, while the buffer names remain for ReleaseMesh to delete.
            record.indexCount = 0;
            return false;
        }
        storage.backend = b;
        storage.vertices = v;
        storage.indices = i;
        return true;
    }
    record.vertexArray = static_cast<GLMeshVertex*>(CoreAllocate(size_t(vertexBytes)));
    try {
        record.indexArray = static_cast<uint32_t*>(CoreAllocate(size_t(indexBytes)));
    } catch (...) {
        // The caller gets no storage to close when this throws, so the first array is freed here.
        CoreFree(record.vertexArray);
        record.vertexArray = nullptr;
        record.indexCount = 0;
        throw;
    }
    if (!record.vertexArray || !record.indexArray) {
        CoreFree(record.vertexArray);
        CoreFree(record.indexArray);
        record.vertexArray = nullptr, record.indexArray = nullptr;
        record.indexCount = 0;
        return false;
    }
    storage.vertices = record.vertexArray;
    storage.indices = record.indexArray;
    return true;
}

// Does nothing in memory mode, where no backend was stored. Unmapping acts on the bound buffers,
// so unbinding has to come last, and OpenGL can't draw from the buffers until they are unmapped.
void GLMeshCache::CloseStorage(MeshStorage& storage) {
    if (!storage.backend) return;
    std::lock_guard<std::recursive_mutex> g(lock);
    storage.backend->UnmapBuffer(GLMeshBackend::BufferTarget::Vertices);
    storage.backend->UnmapBuffer(GLMeshBackend::BufferTarget::Indices);
    storage.backend->UnbindBuffers();
    storage = {};
}

void GLMeshCache::BuildHeightfieldMesh(GLMesh& record, PacketRef heightfield) {
    // Zeroed first, so that each early return leaves a record that draws nothing.
    record.indexCount = record.vertexCount = 0;
    HFieldRef hf = CastToHField(heightfield);
    heightfield.Reset();
    if (!hf) return;
    // Taken before the cells are checked and held to the end, so it covers the fill, which reads
    // the cells directly.
    PinnedPacketRef pin(hf);
    if (!hf->HasCells() || hf->Width() < 2 || hf->Height() < 2) return;
    const uint64_t W = uint64_t(hf->Width()), H = uint64_t(hf->Height());
    const uint64_t vertices = W * H + 2 * W + 2 * H;
    const uint64_t indices = 6 * (W - 1) * (H - 1) + 12 * (W - 1) + 12 * (H - 1);
    // A 30000 x 30000 field has about 900 million vertices, which fit, but about 5.4 billion
    // indices, which do not, so it gets no mesh.
    if (vertices > kMaxCount || indices > kMaxCount) return;
    record.vertexCount = uint32_t(vertices);
    record.indexCount = uint32_t(indices);
    MeshStorage storage;
    if (!OpenStorage(record, storage)) return;
    FillHeightfieldMesh(*hf, storage.vertices, storage.indices);
    CloseStorage(storage);
}

unsigned GLMeshCache::UploadTexture(int width, int height, GLMeshBackend::TexelFormat format, const void* texels) {
    GLMeshBackend* b = Backend();
    if (!b || !texels) return 0;
    std::lock_guard<std::recursive_mutex> g(lock);
    const bool mipmaps = b->AutomaticMipmaps();
    const unsigned texture = b->CreateTexture(width, height, format, texels, mipmaps);
    if (texture) {
        // An estimate at 4 bytes per texel whatever the source format, with a third more for the
        // mipmap chain: 512 x 512 counts as 1048576 + 349525 bytes.
        const uint64_t base = uint64_t(width) * uint64_t(height) * 4;
        textureBytes[texture] = mipmaps ? base + base / 3 : base;
    }
    return texture;
}

// The caller must hold a pin on the bitmap, since its cells may be uploaded directly; only the
// resampled copy is pinned here.
unsigned GLMeshCache::TextureFromBitmapPacket(const BMPacketRef& bitmap, const TextureUploadSize& size) {
    if (!size.resample) return UploadTexture(size.width, size.height, GLMeshBackend::TexelFormat::RGBFloat, bitmap->cells);
    BMPacketRef resampled = ResampleBMPacket(bitmap, size.width, size.height);
    if (!resampled) return 0;
    PinnedPacketRef pin(resampled);
    return UploadTexture(resampled->Width(), resampled->Height(), GLMeshBackend::TexelFormat::RGBFloat,
                         resampled->cells);
}

unsigned GLMeshCache::CreateTextureFromBitmap(const Bitmap& image) {
    const int w = image.width, h = image.height;
    // The size is worked out in 64 bits: 40000 x 40000 pixels need 6.4 billion bytes, more than an
    // int holds. Rows must follow each other without padding.
    if (!image.data || w <= 0 || h <= 0 || image.format != Bitmap::Format32 ||
        image.dataSize < int64_t(w) * int64_t(h) * 4)
        return 0;
    GLMeshBackend* b = Backend();
    if (!b) return 0;
    const TextureUploadSize size = TextureSizeFor(w, h, b->MaxTextureSize(), b->NonPowerOfTwoTextures());
    // Without a current context the maximum size is 0 and so is the width, which ends the attempt
    // before any upload.
    if (size.width == 0) return 0;
    if (!size.resample) return UploadTexture(w, h, GLMeshBackend::TexelFormat::BGRA8, image.data);
    // Through a float bitmap over the unit square, which the resampling step takes.
    WorldArea a;
    a.SetExtents(0.0f, 0.0f, 1.0f, 1.0f);
    a.SetSize(w, h);
    BMPacketRef copy = BMPacket::CreateWithArea(a);
    PinnedPacketRef pin(copy);
    const uint32_t* pixel = reinterpret_cast<const uint32_t*>(image.data);
    for (uint64_t i = 0, n = copy->CellCount(); i < n; ++i) {
        const uint32_t p = pixel[i];
        // Red is taken from bits 16 to 23, green from 8 to 15 and blue from the lowest eight; the
        // top byte is dropped. 0x00FF8000 becomes about (1.0, 0.502, 0.0).
        copy->cells[i] = {float((p >> 16) & 0xFF) / 255.0f, float((p >> 8) & 0xFF) / 255.0f, float(p & 0xFF) / 255.0f};
    }
    return TextureFromBitmapPacket(copy, size);
}

unsigned GLMeshCache::CreateTextureFromBitmapPacket(PacketRef packet) {
    BMPacketRef bm = CastToBMPacket(packet);
    packet.Reset();
    if (!bm) return 0;
    // Stays in place through the call at the end, which relies on its caller's pin.
    PinnedPacketRef pin(bm);
    if (!bm->HasCells() || bm->Width() <= 0 || bm->Height() <= 0) return 0;
    GLMeshBackend* b = Backend();
    if (!b) return 0;
    const TextureUploadSize size = TextureSizeFor(bm->Width(), bm->Height(), b->MaxTextureSize(), b->NonPowerOfTwoTextures());
    if (size.width == 0) return 0;
    return TextureFromBitmapPacket(bm, size);
}

// The common path of the packet entry points. The guard is dismissed only after Add has copied the
// record; earlier, an exception in `build` or Add releases everything, and later the map's copy
// owns it. A build that yields nothing to draw still gets an id.
uint32_t GLMeshCache::AddBuilt(uint32_t flags, const std::function<void(GLMesh&)>& build) {
    GLMesh record;
    record.valid = 1;
    record.flags = flags;
    MeshGuard guard(*this, record);
    build(record);
    const uint32_t id = Add(record);
    guard.Dismiss();
    return id;
}

uint32_t GLMeshCache::AddHeightfield(PacketRef heightfield, bool flat, const DisplaySettings& settings) {
    HFieldRef hf = CastToHField(heightfield);
    heightfield.Reset();
    if (!hf) return 0;
    return AddBuilt(0, [&](GLMesh& record) {
        std::unique_ptr<Bitmap> image;
        // The flat form is a quad of the field's world size with a grey image; the other is the
        // relief mesh with the colour table's image.
        if (flat) {
            BuildFlatQuadMesh(record, hf->area.x1 - hf->area.x0, hf->area.y1 - hf->area.y0);
            image = RenderHeightfieldGrey(hf);
        } else {
            BuildHeightfieldMesh(record, hf);
            image = RenderColorTable(hf, settings, false);
        }
        // Without an image the texture stays 0 and the mesh is kept untextured.
        if (image) record.texture = CreateTextureFromBitmap(*image);
    });
}

uint32_t GLMeshCache::AddBitmapPacket(PacketRef packet) {
    BMPacketRef bm = CastToBMPacket(packet);
    packet.Reset();
    if (!bm) return 0;
    return AddBuilt(0, [&](GLMesh& record) {
        // The quad takes its size from the packet's world area, not from its number of cells.
        BuildFlatQuadMesh(record, bm->area.x1 - bm->area.x0, bm->area.y1 - bm->area.y0);
        record.texture = CreateTextureFromBitmapPacket(bm);
    });
}

uint32_t GLMeshCache::AddMeshPacket(PacketRef meshPacket) {
    MeshPacketRef mp = CastToMeshPacket(std::move(meshPacket));
    if (!mp) return 0;
    const TerrainMesh& m = mp->mesh;
    const bool quads = m.quads != 0;
    const int corners = quads ? 4 : 3;
    // Missing vertices count as none, so no face is in range and the record ends up drawing
    // nothing.
    const uint64_t vertexCount = m.vertices ? m.vertexCount : 0;
    uint64_t faces = 0;
    if (m.faces)
        for (uint64_t f = 0; f < m.faceCount; ++f) faces += FaceInRange(m.faces[f], corners, vertexCount);
    if (m.faces && faces < m.faceCount)
        LogMesh("Mesh view: " + std::to_string(m.faceCount - faces) + " of " + std::to_string(m.faceCount) +
                " faces refer to vertices beyond the mesh's " + std::to_string(vertexCount) + " and are left out");
    const bool tooLarge = vertexCount > kMaxCount || faces * uint64_t(corners) > kMaxCount;
    if (tooLarge) LogMesh("Mesh view: the mesh is too large to draw");
    return AddBuilt(GLMesh::kWireframe | (quads ? GLMesh::kQuads : 0u), [&](GLMesh& record) {
        // Returning with zero counts still adds the record, so the caller gets a valid id and not
        // the 0 that means a wrong packet type.
        if (tooLarge || vertexCount == 0 || faces == 0) return;   // a record that draws nothing
        record.vertexCount = uint32_t(vertexCount);
        record.indexCount = uint32_t(faces * uint64_t(corners));
        // Before the storage, so that running out of memory here leaves nothing to undo.
        std::vector<NormalSum, CoreAllocator<NormalSum>> sums(vertexCount);
        MeshStorage storage;
        if (!OpenStorage(record, storage)) return;
        FillMeshPacketMesh(m, corners, sums.data(), storage.vertices, storage.indices);
        CloseStorage(storage);
    });
}

// ---- drawing ----

void GLMesh::Draw(GLMeshBackend& backend, bool wireframe) const {
    // Covers the empty record from Find as well as meshes whose storage failed.
    if (!valid || indexCount == 0) return;
    const bool buffers = UsesBuffers();
    if (!buffers && (!vertexArray || !indexArray)) return;
    // With a buffer bound, the null pointer means offset 0 in it; otherwise it is the array's real
    // address.
    const void* indices = indexBuffer ? nullptr : indexArray;
    backend.BeginMesh(vertexBuffer, indexBuffer, vertexBuffer ? nullptr : vertexArray, texture);
    const bool quads = (flags & kQuads) != 0;
    backend.DrawElements(quads, indexCount, indices);
    // The overlay is drawn before EndMesh because it reuses the arrays and buffers that BeginMesh
    // set up.
    if (wireframe && (flags & kWireframe)) {
        backend.BeginWireframe();
        backend.DrawElements(quads, indexCount, indices);
        backend.EndWireframe();
    }
    backend.EndMesh(buffers);
}

} // namespace Tellurix
