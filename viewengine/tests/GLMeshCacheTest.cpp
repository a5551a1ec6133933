// The mesh cache over the recording backend: heightfield grids with their walls, the
// diagonal rule, the texture size rule, mesh packets (normals, bad indices, flat extents),
// ids, drawing with and without the wireframe overlay, failures that must leave nothing
// behind, and the table used from two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/TerrainComboPacket.h"
#include "viewengine/mesh/GLMeshCache.h"
#include "viewengine/tests/DisplayFailingPackets.h"
#include "viewengine/tests/RecordingMeshBackend.h"

using namespace Tellurix;

namespace {

class GLMeshCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The packet core allocates through this object, so the tests can count bytes and packets
        // and make chosen allocations fail.
        host.packets = &packets;
        host.app = &host.appImpl;
        log = std::tmpfile();
        // The log goes to a temporary file, which Logged reads back.
        host.appImpl.SetLogStream(log);
        SetGlobalAccess(&host);
        // The entries all differ, so a texel equal to one of them shows which entry was looked up.
        for (int i = 0; i < DisplaySettings::kRampEntries; ++i) ramp[size_t(i)] = 0x102030u + uint32_t(i);
        settings.ramp = ramp.data();
    }
    void TearDown() override {
        // Global access is withdrawn before the log file is closed, so nothing that goes through
        // it can write to a closed stream.
        SetGlobalAccess(nullptr);
        if (log) std::fclose(log);
    }

    // w × h cells over (10, 20)-(10 + 2(w-1), 20 + 3(h-1)), elevation range 0.5.
    static HFieldRef MeshField(int w, int h, std::vector<float> values) {
        WorldArea a;
        // Columns are 2 apart and rows 3, so swapped axes show. A 2 x 2 field covers (10, 20) to
        // (12, 23), and the origin away from zero shows whether the mesh subtracts it.
        a.SetExtents(10.0f, 20.0f, 10.0f + 2.0f * float(w - 1), 20.0f + 3.0f * float(h - 1));
        a.SetSize(w, h);
        a.elevationRange = 0.5f;
        HFieldRef f = HField::CreateWithArea(a);
        // A short list of values is repeated over the cells, so it must not be empty: the
        // remainder would divide by zero.
        for (uint64_t i = 0; i < f->CellCount(); ++i) f->cells[i] = values[i % values.size()];
        return f;
    }
    static BMPacketRef MeshBitmap(int w, int h, rgb96_data_element colour) {
        WorldArea a;
        // The area is 4 x 2 whatever the cell count, so the extents of a bitmap's mesh can't be
        // mistaken for its size in cells.
        a.SetExtents(0.0f, 0.0f, 4.0f, 2.0f);
        a.SetSize(w, h);
        BMPacketRef b = BMPacket::CreateWithArea(a);
        for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = colour;
        return b;
    }
    // A mesh packet of the given vertices and faces, its bounds from the vertices.
    static MeshPacketRef MeshOf(const std::vector<Vector3>& vertices, const std::vector<MeshFace>& faces, bool quads) {
        MeshPacketRef p = MeshPacket::Create();
        TerrainMesh& m = p->mesh;
        m.vertices = static_cast<Vector3*>(CoreAllocate(vertices.size() * sizeof(Vector3)));
        std::copy(vertices.begin(), vertices.end(), m.vertices);
        m.vertexCount = vertices.size();
        m.faces = static_cast<MeshFace*>(CoreAllocate(faces.size() * sizeof(MeshFace)));
        std::copy(faces.begin(), faces.end(), m.faces);
        m.faceCount = faces.size();
        m.quads = quads ? 1 : 0;
        // This comes after the vertices and their count are in place, because the bounds are
        // computed from them.
        m.UpdateBounds();
        return p;
    }
    // Two quads side by side: the left one rising along x (z = x), the right one level at 1,
    // and one vertex (6) that no face uses.
    static MeshPacketRef TwoQuads() {
        return MeshOf({{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {0, 1, 0}, {1, 1, 1}, {2, 1, 1}, {1, 0.5f, 3}},
                      {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}}, true);
    }

    // Reads the vertices back from wherever the build put them: the buffer if the record has one,
    // otherwise the memory array. A record with neither, such as an empty one, gives an empty
    // list.
    std::vector<GLMeshVertex> Vertices(const GLMesh& r) {
        if (r.vertexBuffer) return backend.BufferOf<GLMeshVertex>(r.vertexBuffer);
        return r.vertexArray ? std::vector<GLMeshVertex>(r.vertexArray, r.vertexArray + r.vertexCount)
                             : std::vector<GLMeshVertex>();
    }
    std::vector<uint32_t> Indices(const GLMesh& r) {
        if (r.indexBuffer) return backend.BufferOf<uint32_t>(r.indexBuffer);
        return r.indexArray ? std::vector<uint32_t>(r.indexArray, r.indexArray + r.indexCount) : std::vector<uint32_t>();
    }
    // The flush pushes out buffered text before the file is read from its start. Reading runs to
    // the end of the file, so the position is again behind the last line.
    std::string Logged() {
        std::fflush(log);
        std::rewind(log);
        std::string text;
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, log)) text.append(buffer, n);
        return text;
    }

    HostGlobalAccess host;
    DisplayFailingPackets packets;
    FILE* log = nullptr;
    RecordingMeshBackend backend;
    // The cache keeps a pointer to the backend, so the backend is declared first and outlives it.
    GLMeshCache cache{&backend};
    // The settings point into this vector, so it must not be resized after SetUp.
    std::vector<uint32_t> ramp = std::vector<uint32_t>(DisplaySettings::kRampEntries);
    DisplaySettings settings;
};

void ExpectVertex(const GLMeshVertex& v, std::vector<float> expected, const std::string& what) {
    const float got[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
    // Only the components given are compared, in the order position, normal, texture coordinate.
    // The list may be shorter than eight but not longer.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << what << " component " << i;
}

// ---- heightfield meshes ----

TEST_F(GLMeshCacheTest, ATwoByTwoFieldGivesItsGridAndFourWallsInEitherStorage) {
    for (bool buffers : {false, true}) {
        SCOPED_TRACE(buffers ? "buffers" : "memory arrays");
        backend.vertexBuffers = buffers;
        HFieldRef f = MeshField(2, 2, {0.2f, 0.4f, 0.6f, 1.0f});
        GLMesh r;
        cache.BuildHeightfieldMesh(r, f);
        // Four grid vertices and two for each of the four walls. The walls share no vertices with
        // the grid at their foot, since height and normal differ there.
        EXPECT_EQ(r.vertexCount, 12u);
        // Six indices for the one cell and six for each of the four walls, which are one segment
        // long.
        ASSERT_EQ(r.indexCount, 30u);
        EXPECT_EQ(r.UsesBuffers(), buffers);
        // The data is in one storage only: the memory array must be null exactly when buffers are
        // used.
        EXPECT_EQ(r.vertexArray == nullptr, buffers);
        // Buffers are filled through a mapping, which must be closed before the mesh can be drawn.
        EXPECT_FALSE(backend.AnyMapped());
        const std::vector<GLMeshVertex> v = Vertices(r);
        ASSERT_EQ(v.size(), 12u);
        // The grid from (0, 0) over the area's 2 × 3, heights × 0.5, normals from the gradient.
        const float xy[4][2] = {{0, 0}, {2, 0}, {0, 3}, {2, 3}};
        for (int k = 0; k < 4; ++k) {
            float gx = 0, gy = 0;
            f->GetGradient(k % 2, k / 2, gx, gy);
            ExpectVertex(v[size_t(k)], {xy[k][0], xy[k][1], 0.5f * f->cells[k], gx, gy, 1, float(k % 2), float(k / 2)},
                         "grid " + std::to_string(k));
        }
        // Walls: row 0, row H-1, column 0, column W-1, at height 0 with their normals.
        const int border[8] = {0, 1, 2, 3, 0, 2, 1, 3};
        // One normal per wall, horizontal and pointing towards the inside of the field. Each wall
        // has two vertices here, so k / 2 picks the wall.
        const float normal[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
        for (int k = 0; k < 8; ++k) {
            // The grid vertex that this wall vertex stands under. Wall vertices 8 and 9, for
            // example, belong to column 0 and take x and y from grid vertices 0 and 2.
            const int g = border[k];
            ExpectVertex(v[size_t(4 + k)], {xy[g][0], xy[g][1], 0, normal[k / 2][0], normal[k / 2][1], 0, float(g % 2), float(g / 2)},
                         "wall " + std::to_string(k));
        }
        // The wall vertices follow the grid in the order of the walls: 4 and 5, 6 and 7, 8 and 9,
        // 10 and 11. Each wall's two triangles join its foot to the grid's border vertices.
        EXPECT_EQ(Indices(r), (std::vector<uint32_t>{2, 0, 1, 1, 3, 2,         // the cell (equal diagonals: b-c)
                                                     4, 5, 1, 1, 0, 4,         // row 0
                                                     6, 2, 3, 3, 7, 6,         // row H-1
                                                     8, 0, 2, 2, 9, 8,         // column 0
                                                     10, 11, 3, 3, 1, 10}));   // column W-1
        // The record was built directly and never entered in the table, so the test has to release
        // it itself.
        cache.ReleaseMesh(r);
    }
    EXPECT_EQ(backend.BufferCount(), 0u);
    // The field went out of scope with each turn of the loop, so a remainder here would come from
    // the mesh arrays.
    EXPECT_EQ(packets.GetBytesInUse(), 0u);
}

TEST_F(GLMeshCacheTest, EachCellIsSplitOnItsFlatterDiagonal) {
    struct Case {
        std::vector<float> heights;   // a, b, c, d
        std::vector<uint32_t> cell;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.5f}, {2, 0, 1, 1, 3, 2}},   // level: b-c
        {{0.0f, 0.3f, 0.7f, 0.4f}, {2, 0, 1, 1, 3, 2}},   // |c-b| = |a-d|: b-c
        {{0.0f, 0.9f, 0.1f, 0.2f}, {2, 0, 3, 1, 3, 0}},   // |c-b| > |a-d|: a-d
        {{1.0f, 0.5f, 0.5f, 0.0f}, {2, 0, 1, 1, 3, 2}},   // |c-b| < |a-d|: b-c
    };
    for (const Case& c : cases) {
        GLMesh r;
        cache.BuildHeightfieldMesh(r, MeshField(2, 2, c.heights));
        const std::vector<uint32_t> indices = Indices(r);
        ASSERT_EQ(indices.size(), 30u);
        // A 2 x 2 field has one cell, and its six indices come before the walls. In the third case
        // |c-b| is 0.8 against |a-d| = 0.2, so the shared edge runs from vertex 0 to vertex 3.
        EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 6), c.cell) << c.heights[1];
        cache.ReleaseMesh(r);
    }
}

TEST_F(GLMeshCacheTest, ALargerFieldHasTheCountsAndOnlyIndicesOfItsVertices) {
    GLMesh r;
    HFieldRef f = MeshField(5, 3, {0.1f, 0.7f, 0.3f, 0.9f, 0.2f, 0.5f, 0.8f});
    cache.BuildHeightfieldMesh(r, f);
    // 15 grid vertices, 10 for the two row walls and 6 for the two column walls, 31 in all.
    EXPECT_EQ(r.vertexCount, 5u * 3 + 2 * 5 + 2 * 3);
    // Eight cells take 48 indices. Each column step adds a segment to two walls, 12 indices, and
    // so does each row step: 48 + 48 + 24 = 120.
    EXPECT_EQ(r.indexCount, 6u * 4 * 2 + 12 * 4 + 12 * 2);
    const std::vector<GLMeshVertex> v = Vertices(r);
    for (uint32_t i : Indices(r)) ASSERT_LT(i, r.vertexCount);
    // The far corner, and its copy in the last column's wall.
    float gx = 0, gy = 0;
    f->GetGradient(4, 2, gx, gy);
    // Vertex 14 is row 2, column 4, at 4 x 2 and 2 x 3 from the origin. The seven values repeat,
    // so its cell holds the first one, 0.1, drawn at height 0.05.
    ExpectVertex(v[14], {8, 6, 0.5f * f->cells[14], gx, gy, 1, 1, 1}, "far corner");
    // Past the grid (15), both row walls (10) and column 0's wall (3), row 2 is the last vertex of
    // all, number 30.
    ExpectVertex(v[15 + 10 + 3 + 2], {8, 6, 0, -1, 0, 0, 1, 1}, "its wall copy");
    cache.ReleaseMesh(r);

    // Too small for a grid, or without cells: nothing to draw, nothing allocated.
    for (const HFieldRef& small : {MeshField(1, 4, {0.5f}), MeshField(2, 1, {0.5f}), HField::Create()}) {
        GLMesh empty;
        cache.BuildHeightfieldMesh(empty, small);
        EXPECT_EQ(empty.indexCount, 0u);
        EXPECT_EQ(empty.vertexArray, nullptr);
    }
}

// ---- textures ----

TEST_F(GLMeshCacheTest, TheTextureSizeRule) {
    struct Case {
        int w, h, max;
        bool npot;
        int tw, th;
        bool resample;
    };
    // The smaller side is scaled by the same factor and rounded down: 1000 x 2048 / 3000 = 682.67
    // gives 682, and 3 x 2048 / 5000 = 1.2 gives 1. An image with an empty side gets 0 x 0 and no
    // resampling.
    const Case cases[] = {
        {3000, 1000, 2048, true, 2048, 682, true},    // too large: the larger side to the maximum
        {3000, 1000, 2048, false, 2048, 682, true},
        {600, 300, 4096, false, 512, 256, true},      // fits, no extension: a power of two below
        {600, 300, 4096, true, 600, 300, false},      // fits with the extension: its own size
        {512, 256, 4096, false, 512, 256, false},     // already powers of two
        {300, 600, 256, true, 128, 256, true},
        {5000, 3, 2048, true, 2048, 1, true},         // the smaller side never reaches 0
        {1000, 1000, 256, false, 256, 256, true},
        {0, 10, 2048, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        const TextureUploadSize s = TextureSizeFor(c.w, c.h, c.max, c.npot);
        EXPECT_EQ(s.width, c.tw) << c.w << "x" << c.h << " max " << c.max;
        EXPECT_EQ(s.height, c.th) << c.w << "x" << c.h << " max " << c.max;
        EXPECT_EQ(s.resample, c.resample) << c.w << "x" << c.h << " max " << c.max;
    }
}

TEST_F(GLMeshCacheTest, ImagesGoUpAtTheirOwnSizeOrResampledAsFloats) {
    auto image = [](int w, int h, uint32_t pixel) {
        Bitmap b;
        b.Create(w, h);
        // Pixels are written as whole 32-bit values. On a little-endian machine 0x00336699 lies in
        // memory as 99 66 33 00.
        for (int i = 0; i < w * h; ++i) reinterpret_cast<uint32_t*>(b.data)[i] = pixel;
        return b;
    };
    backend.maxTextureSize = 2048;
    const unsigned big = cache.CreateTextureFromBitmap(image(3000, 1000, 0x00336699));
    RecordingMeshBackend::Texture t = backend.TextureOf(big);
    EXPECT_EQ(t.width, 2048);
    EXPECT_EQ(t.height, 682);
    // An image that has to be resampled goes up as float colours, while one that fits keeps its
    // bytes.
    ASSERT_EQ(t.format, GLMeshBackend::TexelFormat::RGBFloat);
    float first[3];
    std::memcpy(first, t.texels.data(), sizeof first);
    EXPECT_FLOAT_EQ(first[0], 0x33 / 255.0f);   // red from bits 16-23
    EXPECT_FLOAT_EQ(first[1], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(first[2], 0x99 / 255.0f);

    backend.maxTextureSize = 4096;
    backend.nonPowerOfTwo = false;
    t = backend.TextureOf(cache.CreateTextureFromBitmap(image(600, 300, 0x00336699)));
    EXPECT_EQ(t.width, 512);
    EXPECT_EQ(t.height, 256);
    backend.nonPowerOfTwo = true;
    t = backend.TextureOf(cache.CreateTextureFromBitmap(image(600, 300, 0x00336699)));
    EXPECT_EQ(t.width, 600);
    EXPECT_EQ(t.height, 300);
    ASSERT_EQ(t.format, GLMeshBackend::TexelFormat::BGRA8);
    // These are the pixel's own bytes in memory order, so an image that fits is uploaded without
    // conversion.
    EXPECT_EQ(std::vector<uint8_t>(t.texels.begin(), t.texels.begin() + 4), (std::vector<uint8_t>{0x99, 0x66, 0x33, 0}));

    EXPECT_EQ(cache.CreateTextureFromBitmap(Bitmap()), 0u);
    // With a maximum of 0 no size is possible, so the call returns texture 0 and uploads nothing.
    backend.maxTextureSize = 0;   // no context
    EXPECT_EQ(cache.CreateTextureFromBitmap(image(4, 4, 1)), 0u);
    // Only the temporary float copies were made on the way, and they are gone.
    EXPECT_EQ(packets.GetPacketCount(), 0);
}

TEST_F(GLMeshCacheTest, BitmapPacketTexturesFollowTheSameRulesAndTheMipmapRule) {
    backend.nonPowerOfTwo = false;
    for (bool mipmaps : {true, false}) {
        backend.automaticMipmaps = mipmaps;
        const RecordingMeshBackend::Texture t =
            backend.TextureOf(cache.CreateTextureFromBitmapPacket(MeshBitmap(600, 300, {0.25f, 0.5f, 1.0f})));
        EXPECT_EQ(t.width, 512);
        EXPECT_EQ(t.height, 256);
        EXPECT_EQ(t.format, GLMeshBackend::TexelFormat::RGBFloat);
        // Without automatic mipmaps the texture is not left asking for mipmaps it lacks.
        EXPECT_EQ(t.mipmaps, mipmaps);
        Bitmap image;
        image.Create(3, 3);
        // The image path has to follow the same mipmap setting as the packet path above.
        EXPECT_EQ(backend.TextureOf(cache.CreateTextureFromBitmap(image)).mipmaps, mipmaps);
    }
    EXPECT_EQ(cache.CreateTextureFromBitmapPacket(PacketRef()), 0u);
    EXPECT_EQ(cache.CreateTextureFromBitmapPacket(BMPacket::Create()), 0u);   // no cells
    EXPECT_EQ(cache.CreateTextureFromBitmapPacket(MeshField(2, 2, {0})), 0u);  // not a bitmap
}

// ---- mesh packets ----

TEST_F(GLMeshCacheTest, AQuadMeshAveragesTheNormalsOfTheFacesAtEachVertex) {
    for (bool buffers : {false, true}) {
        SCOPED_TRACE(buffers ? "buffers" : "memory arrays");
        backend.vertexBuffers = buffers;
        const uint32_t id = cache.AddMeshPacket(TwoQuads());
        const GLMesh& r = cache.Find(id);
        EXPECT_EQ(r.valid, 1);
        // Heightfield meshes carry flags 0, triangle meshes 1 and quad meshes 3, so the second bit
        // tells quads from triangles.
        EXPECT_EQ(r.flags, 3u);
        EXPECT_EQ(r.texture, 0u);
        // Quads stay quads with four indices each and are not split into triangles.
        EXPECT_EQ(r.indexCount, 8u);
        EXPECT_EQ(Indices(r), (std::vector<uint32_t>{0, 1, 4, 3, 1, 2, 5, 4}));
        const std::vector<GLMeshVertex> v = Vertices(r);
        // The vertex that no face uses is kept. Dropping it would shift the numbers that the face
        // indices refer to.
        ASSERT_EQ(v.size(), 7u);
        // k = 1/2. Left face (-0.25, 0, 0.25), right face (0, 0, 0.25); x and y negated.
        ExpectVertex(v[0], {0, 0, 0, 0.25f, 0, 0.25f, 0, 0}, "left only");
        // The x parts 0.25 and 0 average to 0.125, while z is 0.25 in both faces. The result is
        // not brought to unit length. The texture coordinate is x over the width: 1 / 2.
        ExpectVertex(v[1], {1, 0, 1, 0.125f, 0, 0.25f, 0.5f, 0}, "shared");
        ExpectVertex(v[2], {2, 0, 1, 0, 0, 0.25f, 1, 0}, "right only");
        ExpectVertex(v[4], {1, 1, 1, 0.125f, 0, 0.25f, 0.5f, 1}, "shared");
        // With no face to average there would be a division by zero, so this vertex gets a normal
        // straight up.
        ExpectVertex(v[6], {1, 0.5f, 3, 0, 0, 1, 0.5f, 0.5f}, "used by no face");
        EXPECT_TRUE(cache.Remove(id));
    }
    // Triangles: flags 1, three indices a face.
    const uint32_t id = cache.AddMeshPacket(MeshOf({{5, 7, 0}, {6, 7, 0}, {5, 8, 0}}, {{{0, 1, 2, 0}}}, false));
    const GLMesh& r = cache.Find(id);
    EXPECT_EQ(r.flags, 1u);
    EXPECT_EQ(Indices(r), (std::vector<uint32_t>{0, 1, 2}));
    ExpectVertex(Vertices(r)[2], {0, 1, 0, 0, 0, 1, 0, 1}, "relative to the lowest x and y");
    EXPECT_TRUE(cache.Remove(id));
    // A packet of another kind is refused with id 0, which stands for no mesh.
    EXPECT_EQ(cache.AddMeshPacket(MeshField(2, 2, {0})), 0u);
}

TEST_F(GLMeshCacheTest, FacesWithIndicesOutOfRangeAreLeftOutAndLogged) {
    // Read past the six vertices, these would fault under AddressSanitizer.
    MeshPacketRef p = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}},
                             {{{0, 1, 2, 0}}, {{1, 6, 3, 0}}, {{-1, 2, 3, 0}}, {{1, 4, 5, 0}}, {{3, 2, 1000000, 0}}},
                             false);
    const uint32_t id = cache.AddMeshPacket(p);
    // Face 2 uses index 6, one past the last vertex, face 3 a negative index and face 5 one far
    // out of range. Faces 1 and 4 remain, in their order.
    const GLMesh& r = cache.Find(id);
    EXPECT_EQ(r.indexCount, 6u);
    EXPECT_EQ(Indices(r), (std::vector<uint32_t>{0, 1, 2, 1, 4, 5}));
    const std::string logged = Logged();
    EXPECT_NE(logged.find("3 of 5 faces"), std::string::npos) << logged;
    // The first line break is also the last, so three bad faces give one summary line and not a
    // line each.
    EXPECT_EQ(logged.find('\n'), logged.rfind('\n')) << "one line: " << logged;
    EXPECT_TRUE(cache.Remove(id));

    // Every face bad: a record that draws nothing.
    const uint32_t none = cache.AddMeshPacket(MeshOf({{0, 0, 0}}, {{{0, 1, 2, 3}}}, true));
    // The record is valid although it has no indices. Being valid therefore doesn't mean that
    // there is something to draw.
    EXPECT_EQ(cache.Find(none).valid, 1);
    EXPECT_EQ(cache.Find(none).indexCount, 0u);
    EXPECT_TRUE(cache.Remove(none));
}

TEST_F(GLMeshCacheTest, AMeshWithAnEmptyExtentGetsFiniteNormalsAndCoordinates) {
    // All at x = 3: a wall in the y-z plane (maxX = minX); and a single point.
    for (const MeshPacketRef& p : {MeshOf({{3, 0, 0}, {3, 2, 0}, {3, 0, 1}}, {{{0, 1, 2, 0}}}, false),
                                   MeshOf({{3, 4, 5}, {3, 4, 5}, {3, 4, 5}}, {{{0, 1, 2, 0}}}, false)}) {
        const uint32_t id = cache.AddMeshPacket(p);
        // Normals and texture coordinates are scaled by the mesh's extent. With an extent of zero
        // a plain division would give infinities or NaN, which must not reach the vertices.
        for (const GLMeshVertex& v : Vertices(cache.Find(id)))
            for (float c : {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v}) EXPECT_TRUE(std::isfinite(c)) << c;
        EXPECT_TRUE(cache.Remove(id));
    }
}

// ---- the table ----

TEST_F(GLMeshCacheTest, IdsStartAtOneAndAreNeverReused) {
    // An unknown id gives an invalid record rather than an error, so callers can use the reference
    // without a check beforehand.
    EXPECT_EQ(cache.Find(1).valid, 0);
    GLMesh record;
    record.valid = 1;
    const uint32_t first = cache.Add(record);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(cache.Find(first).valid, 1);
    EXPECT_TRUE(cache.Remove(first));
    // Id 1 is free again by now, but the next mesh gets 2. An old id that someone still holds
    // can't lead to a newer mesh.
    EXPECT_EQ(cache.Add(record), 2u);
    EXPECT_FALSE(cache.Remove(0));
    EXPECT_FALSE(cache.Remove(first));   // already gone
    EXPECT_FALSE(cache.Remove(77));
    EXPECT_EQ(cache.Find(first).valid, 0);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(&GLMeshCache::Instance(), &GLMeshCache::Instance());
}

TEST_F(GLMeshCacheTest, RemoveFreesTextureBuffersAndArrays) {
    const uint64_t before = packets.GetBytesInUse();
    HFieldRef f = MeshField(4, 4, {0.1f, 0.5f, 0.9f});
    // Measured with the field alive, so the bytes of the meshes can be told from those of their
    // source.
    const uint64_t withField = packets.GetBytesInUse();
    uint32_t ids[2];
    for (bool buffers : {false, true}) {
        backend.vertexBuffers = buffers;
        // The flag doubles as the index: 0 for the mesh in memory arrays, 1 for the mesh in
        // buffers.
        ids[buffers] = cache.AddHeightfield(f, false, settings);
        EXPECT_NE(cache.Find(ids[buffers]).texture, 0u);
    }
    EXPECT_EQ(backend.TextureCount(), 2u);
    // Both belong to the second mesh, one for vertices and one for indices. The mesh in memory
    // arrays has none.
    EXPECT_EQ(backend.BufferCount(), 2u);
    EXPECT_GT(packets.GetBytesInUse(), withField);   // the memory-mode arrays
    for (uint32_t id : ids) EXPECT_TRUE(cache.Remove(id));
    EXPECT_EQ(backend.TextureCount(), 0u);
    EXPECT_EQ(backend.BufferCount(), 0u);
    EXPECT_EQ(packets.GetBytesInUse(), withField);
    f.Reset();
    EXPECT_EQ(packets.GetBytesInUse(), before);
}

TEST_F(GLMeshCacheTest, BytesCountTheStoredMeshesBuffersAndTexturesUntilTheyAreRemoved) {
    HFieldRef f = MeshField(4, 4, {0.1f, 0.5f, 0.9f});
    EXPECT_EQ(cache.Bytes(), 0u);
    backend.vertexBuffers = false;
    const uint32_t inMemory = cache.AddHeightfield(f, false, settings);
    const RecordingMeshBackend::Texture first = backend.TextureOf(cache.Find(inMemory).texture);
    // The expected size is four bytes per texel, and a chain of mipmaps adds a third. A 4 x 4
    // texture makes 64 + 21 = 85 bytes.
    auto texels = [](const RecordingMeshBackend::Texture& t) {
        const uint64_t base = uint64_t(t.width) * uint64_t(t.height) * 4;
        return t.mipmaps ? base + base / 3 : base;
    };
    ASSERT_GT(texels(first), 0u);
    EXPECT_EQ(cache.Bytes(), texels(first));   // the arrays are the packet core's
    backend.vertexBuffers = true;
    const uint32_t inBuffers = cache.AddHeightfield(f, false, settings);
    const GLMesh& record = cache.Find(inBuffers);
    // A vertex is eight floats, 32 bytes, and an index 4 bytes. This 4 x 4 field has 32 vertices
    // and 126 indices, so 1024 + 504 = 1528 bytes.
    const uint64_t buffers = uint64_t(record.vertexCount) * 32 + uint64_t(record.indexCount) * 4;
    EXPECT_EQ(cache.Bytes(), texels(first) + texels(backend.TextureOf(record.texture)) + buffers);
    EXPECT_TRUE(cache.Remove(inMemory));
    EXPECT_TRUE(cache.Remove(inBuffers));
    // Removal has to subtract what the matching add counted, in both kinds of storage.
    EXPECT_EQ(cache.Bytes(), 0u);
}

TEST_F(GLMeshCacheTest, HeightfieldAndBitmapMeshesAndTheirTextures) {
    settings.showWater = true;
    settings.waterLevel = 1.0f;   // everything under water, were water drawn
    HFieldRef f = MeshField(3, 2, {0.0f, 0.5f, 1.0f});
    const uint32_t grid = cache.AddHeightfield(f, false, settings);
    const GLMesh& g = cache.Find(grid);
    EXPECT_EQ(g.flags, 0u);
    // Two cells, two column steps and one row step: 12 + 24 + 12 = 48 indices.
    EXPECT_EQ(g.indexCount, 6u * 2 + 12 * 2 + 12);
    RecordingMeshBackend::Texture t = backend.TextureOf(g.texture);
    ASSERT_EQ(t.texels.size(), 3u * 2 * 4);
    uint32_t pixel[6];
    std::memcpy(pixel, t.texels.data(), sizeof pixel);
    // Cell 1 holds 0.5. Finding its plain ramp colour shows that the water settings above have no
    // effect on the mesh's texture.
    EXPECT_EQ(pixel[1], ramp[size_t(RampIndex(0.5f))]);   // the colour table, no water

    const uint32_t flat = cache.AddHeightfield(f, true, settings);
    const GLMesh& q = cache.Find(flat);
    // A flat heightfield is one rectangle of two triangles, whatever its cell count, and shows the
    // heights by its texture alone.
    EXPECT_EQ(q.indexCount, 6u);
    EXPECT_EQ(Indices(q), (std::vector<uint32_t>{2, 0, 1, 1, 3, 2}));
    // Three columns 2 apart and two rows 3 apart end at (4, 3). The height is 0 because the relief
    // is not drawn here.
    ExpectVertex(Vertices(q)[3], {4, 3, 0, 0, 0, 1, 1, 1}, "the far corner of the area");
    std::memcpy(pixel, backend.TextureOf(q.texture).texels.data(), sizeof pixel);
    EXPECT_EQ(pixel[2], 0xFFFFFFu);   // grey: height 1 is white

    backend.vertexBuffers = true;   // a flat rectangle keeps memory arrays in buffer mode too
    const uint32_t bitmap = cache.AddBitmapPacket(MeshBitmap(8, 4, {1, 0, 0}));
    const GLMesh& b = cache.Find(bitmap);
    EXPECT_FALSE(b.UsesBuffers());
    ExpectVertex(Vertices(b)[3], {4, 2, 0, 0, 0, 1, 1, 1}, "the bitmap's area");
    EXPECT_EQ(backend.TextureOf(b.texture).width, 8);
    // Each kind of add refuses the other's packet with id 0, and so stores no record to remove
    // later.
    EXPECT_EQ(cache.AddBitmapPacket(f), 0u);
    EXPECT_EQ(cache.AddHeightfield(MeshBitmap(2, 2, {}), false, settings), 0u);
    for (uint32_t id : {grid, flat, bitmap}) EXPECT_TRUE(cache.Remove(id));
}

TEST_F(GLMeshCacheTest, OnlyMeshPacketMeshesDrawTheWireframeAndOnlyWhenAsked) {
    const uint32_t ids[] = {cache.AddHeightfield(MeshField(3, 3, {0.2f, 0.6f}), false, settings),
                            cache.AddHeightfield(MeshField(3, 3, {0.2f}), true, settings),
                            cache.AddBitmapPacket(MeshBitmap(4, 4, {0, 1, 0})), cache.AddMeshPacket(TwoQuads())};
    for (bool wireframe : {false, true}) {
        backend.draws.clear();
        for (uint32_t id : ids) cache.Find(id).Draw(backend, wireframe);
        int overlays = 0;
        for (const auto& d : backend.draws) overlays += d.wireframe;
        EXPECT_EQ(overlays, wireframe ? 1 : 0);
        // Each of the four meshes is drawn once, and the overlay is a second draw of the mesh
        // packet alone.
        ASSERT_EQ(backend.draws.size(), wireframe ? 5u : 4u);
        // The mesh packet was added and drawn last, so the last entry is its plain draw or, when
        // asked for, its overlay.
        const auto& last = backend.draws.back();
        EXPECT_EQ(last.wireframe, wireframe);
        EXPECT_TRUE(last.quads);
        EXPECT_EQ(last.indexCount, 8u);
        EXPECT_FALSE(backend.draws[0].quads);
        EXPECT_EQ(backend.draws[0].texture, cache.Find(ids[0]).texture);
    }
    backend.draws.clear();
    GLMesh().Draw(backend, true);   // an invalid record draws nothing
    EXPECT_TRUE(backend.draws.empty());
    for (uint32_t id : ids) EXPECT_TRUE(cache.Remove(id));
}

// ---- failures ----

TEST_F(GLMeshCacheTest, AFailedBufferOrMappingLeavesAnEmptyRecordThatIsStillRemovable) {
    backend.vertexBuffers = true;
    backend.refuseMapping = true;
    const uint32_t unmapped = cache.AddHeightfield(MeshField(3, 3, {0.5f}), false, settings);
    EXPECT_EQ(cache.Find(unmapped).indexCount, 0u);
    // The buffers were created before the mapping failed. The record keeps their ids so that
    // Remove can free them, and its index count of 0 keeps them from being drawn.
    EXPECT_TRUE(cache.Find(unmapped).UsesBuffers());
    backend.refuseMapping = false;
    backend.refuseBuffers = true;
    const uint32_t unbuffered = cache.AddMeshPacket(TwoQuads());
    EXPECT_EQ(cache.Find(unbuffered).indexCount, 0u);
    // Both belong to the first record, since the second was refused any.
    EXPECT_EQ(backend.BufferCount(), 2u);
    backend.draws.clear();
    cache.Find(unmapped).Draw(backend, true);
    EXPECT_TRUE(backend.draws.empty());
    EXPECT_TRUE(cache.Remove(unmapped));
    EXPECT_TRUE(cache.Remove(unbuffered));
    EXPECT_EQ(backend.BufferCount(), 0u);
    EXPECT_EQ(backend.TextureCount(), 0u);
}

TEST_F(GLMeshCacheTest, RunningOutOfMemoryAnywhereLeavesNothingBehind) {
    // Each conversion with 0, 1, 2 ... allocations allowed until it succeeds: every failure
    // throws the packet core's exception with the bytes, buffers and textures as before.
    struct Conversion {
        const char* name;
        bool buffers;
        // The call is kept as a function so that it can be repeated with a growing allowance.
        std::function<uint32_t()> add;
    };
    HFieldRef field = MeshField(6, 5, {0.1f, 0.4f, 0.8f});
    MeshPacketRef mesh = TwoQuads();
    BMPacketRef bitmap = MeshBitmap(40, 30, {0.5f, 0.5f, 0.5f});
    backend.nonPowerOfTwo = false;   // the bitmaps are resampled through packets
    const Conversion conversions[] = {
        {"heightfield", false, [&] { return cache.AddHeightfield(field, false, settings); }},
        {"heightfield", true, [&] { return cache.AddHeightfield(field, false, settings); }},
        {"flat heightfield", false, [&] { return cache.AddHeightfield(field, true, settings); }},
        {"bitmap", false, [&] { return cache.AddBitmapPacket(bitmap); }},
        {"mesh", false, [&] { return cache.AddMeshPacket(mesh); }},
        {"mesh", true, [&] { return cache.AddMeshPacket(mesh); }},
    };
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(std::string(c.name) + (c.buffers ? " in buffers" : " in memory"));
        backend.vertexBuffers = c.buffers;
        // The baseline includes the three source packets, so the checks below see only what a
        // conversion leaves behind.
        const uint64_t bytes = packets.GetBytesInUse();
        const int count = packets.GetPacketCount();
        int failures = 0;
        // The allowance grows by one each turn, so the failure moves through the conversion's
        // allocations in order. The first success ends the loop, and 50 is only a bound.
        for (int allowed = 0; allowed < 50; ++allowed) {
            packets.allowed = allowed;
            uint32_t id = 0;
            try {
                id = c.add();
            } catch (const OutOfMemoryException&) {
                // The limit is lifted (-1) before the checks, so nothing after the failure runs
                // short as well.
                packets.allowed = -1;
                ++failures;
                EXPECT_EQ(packets.GetBytesInUse(), bytes) << allowed << " allowed";
                EXPECT_EQ(packets.GetPacketCount(), count) << allowed << " allowed";
                EXPECT_EQ(backend.BufferCount(), 0u) << allowed << " allowed";
                EXPECT_EQ(backend.TextureCount(), 0u) << allowed << " allowed";
                EXPECT_FALSE(backend.AnyMapped());
                continue;
            }
            packets.allowed = -1;
            EXPECT_NE(cache.Find(id).indexCount, 0u);
            EXPECT_TRUE(cache.Remove(id));
            break;
        }
        // Vertices and indices are separate arrays in memory mode, so the allowances 0 and 1 both
        // fail. The second failure comes while the vertex array exists and has to be freed. With
        // buffers those arrays don't come from the packet core, so one failure is enough.
        EXPECT_GE(failures, c.buffers ? 1 : 2) << "a failure after the first array";
        EXPECT_EQ(packets.GetBytesInUse(), bytes);
    }
    EXPECT_EQ(cache.Count(), 0u);
}

// ---- terrain combinations ----

TEST_F(GLMeshCacheTest, ACombinationIsReducedToTheLimitWithItsBitmapKept) {
    TerrainComboRef combo = TerrainComboPacket::Create();
    combo->SetHeightfield(MeshField(100, 50, {0.3f}));
    combo->SetBitmap(MeshBitmap(300, 150, {1, 1, 1}));
    TerrainComboRef reduced = ResampleTerrainCombo(combo, 40);
    ASSERT_TRUE(reduced);
    EXPECT_NE(reduced.Get(), combo.Get());
    EXPECT_EQ(reduced->heightfield->Width(), 40);
    // The larger side is brought to the limit and the other follows in proportion: 50 x 40 / 100 =
    // 20.
    EXPECT_EQ(reduced->heightfield->Height(), 20);
    EXPECT_FLOAT_EQ(reduced->heightfield->At(7, 7), 0.3f);
    // The bitmap is shared with the source rather than copied, so changing its cells through one
    // combination would show in the other.
    EXPECT_EQ(reduced->bitmap.Get(), combo->bitmap.Get());
    // A null result means that there is nothing to reduce, and the caller goes on with its own
    // packet. A side equal to the limit counts as within it.
    EXPECT_FALSE(ResampleTerrainCombo(combo, 100));   // within the limit
    TerrainComboRef noBitmap = TerrainComboPacket::Create();
    noBitmap->SetHeightfield(MeshField(100, 50, {0.3f}));
    EXPECT_FALSE(ResampleTerrainCombo(noBitmap, 40));
    EXPECT_FALSE(ResampleTerrainCombo(MeshField(100, 50, {0.3f}), 40));
}

// ---- threads ----

TEST_F(GLMeshCacheTest, AddFindAndRemoveFromTwoThreads) {
    // One thread keeps a mesh and draws it through Find while the other adds and removes
    // meshes of its own; the drawn record never moves or changes.
    const uint32_t kept = cache.AddMeshPacket(TwoQuads());
    // The address is taken once and compared in each round. The table must not move its records
    // when others come and go, because Find hands out references.
    const GLMesh* keptRecord = &cache.Find(kept);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 300; ++i) {
            // Odd turns add mesh packets and even ones heightfields. Every second heightfield is
            // flat, so the different builds run beside the drawing.
            const uint32_t id = i % 2 ? cache.AddMeshPacket(TwoQuads())
                                      : cache.AddHeightfield(MeshField(3, 3, {0.5f}), i % 4 == 0, settings);
            EXPECT_EQ(cache.Find(id).valid, 1);
            // Every third mesh stays in the table, 100 of the 300, so it grows while the other
            // thread looks things up.
            if (i % 3) {
                EXPECT_TRUE(cache.Remove(id));
            }
        }
        done = true;
    });
    // The drawing thread records into a backend of its own, so its list of draws is not shared
    // with the thread that builds through the fixture's backend.
    RecordingMeshBackend drawing;
    int rounds = 0;
    // At least ten rounds run even if the worker has finished before the loop starts.
    while (!done || rounds < 10) {
        const GLMesh& r = cache.Find(kept);
        EXPECT_EQ(&r, keptRecord);
        r.Draw(drawing, true);
        EXPECT_EQ(cache.Find(0).valid, 0);
        ++rounds;
    }
    // The count is fixed only once the worker has ended: the kept mesh and its 100 leftovers.
    worker.join();
    EXPECT_EQ(drawing.draws.back().indexCount, 8u);
    EXPECT_EQ(cache.Count(), 1u + 100);
    // Ids run from 1 for the kept mesh to 301 for the worker's last. Those already removed just
    // return false.
    for (uint32_t id = 1; id <= 301; ++id) cache.Remove(id);
    EXPECT_EQ(cache.Count(), 0u);
}

} // namespace

// One shading mode gives each kind of mesh its state: textured meshes (the 3D view, the side
// preview) lose their texture when shaded grey; vertex-coloured tiles (explorer, layout view)
// keep their colours on the material except when shaded grey; unlit draws as mode 0.
TEST(MeshDrawStateTest, EachModeGivesTheStateOfItsMeshes) {
    struct Case {
        int mode;
        bool unlit;
        bool lighting, texture, colourMaterial;
        float grey;
    };
    // Mode 0 shows the texture unlit, mode 1 the lit grey without it, and mode 2 both. The last
    // case asks for mode 2 unlit and must get exactly the state of mode 0, white included.
    for (const Case& c : {Case{0, false, false, true, false, 1.0f}, Case{1, false, true, false, false, 0.7f},
                          Case{2, false, true, true, false, 0.7f}, Case{2, true, false, true, false, 1.0f}}) {
        const MeshDrawState s = MeshDrawState::Textured(c.mode, c.unlit);
        EXPECT_EQ(s.lighting, c.lighting) << c.mode << c.unlit;
        EXPECT_EQ(s.texture, c.texture) << c.mode << c.unlit;
        EXPECT_EQ(s.colourMaterial, c.colourMaterial) << c.mode << c.unlit;
        EXPECT_EQ(s.colour[0], c.grey) << c.mode << c.unlit;
    }
    // These meshes use no texture in any mode. Mode 1 is the one that turns their own colours off,
    // and asking for it unlit brings them back as in mode 0.
    for (const Case& c : {Case{0, false, false, false, true, 1.0f}, Case{1, false, true, false, false, 1.0f},
                          Case{2, false, true, false, true, 1.0f}, Case{1, true, false, false, true, 1.0f}}) {
        const MeshDrawState s = MeshDrawState::VertexColoured(c.mode, c.unlit);
        EXPECT_EQ(s.lighting, c.lighting) << c.mode << c.unlit;
        EXPECT_EQ(s.texture, c.texture) << c.mode << c.unlit;
        EXPECT_EQ(s.colourMaterial, c.colourMaterial) << c.mode << c.unlit;
        EXPECT_EQ(s.colour[0], c.grey) << c.mode << c.unlit;
    }
}
