// The explorer's tile meshes in memory mode: the index buffer's patches and quads, the
// seam-fixing weights and neighbour offsets, masks, bitmaps and the ramp's end, tiles at the
// edges of the loaded set, meshes blended again as neighbours arrive, neighbours without the
// parts to blend, the vertex-buffer switch and a refused index buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "viewengine/explorer/ExplorerCore.h"
#include "viewengine/tests/DisplayFailingPackets.h"
#include "viewengine/tests/RecordingMeshBackend.h"

using namespace Tellurix;

namespace {

class ExplorerMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGlobalAccess(&host);
        for (int k = 0; k < DisplaySettings::kRampEntries; ++k) ramp[size_t(k)] = uint32_t(k);
        display.ramp = ramp.data();
    }
    void TearDown() override {
        // Packets and blocks go back while the packet core is still reachable.
        for (ExplorerTile* t : {&tile, &west, &south, &southWest}) {
            core.FreeMesh(t);
            t->packet = nullptr;
        }
        core.FreeIndexBuffer();
        SetGlobalAccess(nullptr);
    }

    static WorldArea BuildArea(const ExplorerTile& t) {
        const float cell = (t.x1 - t.x0) / 96.0f;
        WorldArea a;
        a.SetExtents(t.x0 - cell, t.y0 - cell, t.x1 + 31.0f * cell, t.y1 + 31.0f * cell);
        a.SetSize(129, 129);
        a.elevationRange = 1.0f;
        return a;
    }
    // Row i, column j.
    static HFieldRef Field(const ExplorerTile& t, const std::function<float(int, int)>& f) {
        HFieldRef h = HField::CreateWithArea(BuildArea(t));
        for (int i = 0; i < 129; ++i)
            for (int j = 0; j < 129; ++j) h->At(j, i) = f(i, j);
        return h;
    }
    static void Place(ExplorerTile& t, float x0, float y0) {
        t.x0 = x0;
        t.y0 = y0;
        t.x1 = x0 + 96.0f;
        t.y1 = y0 + 96.0f;
    }
    static void Give(ExplorerTile& t, PacketRef p) {
        t.packet = std::move(p);
        t.flags |= ExplorerTile::kHasPacket;
    }
    // The tile at (0, 0) with its three low-side neighbours linked.
    void LinkNeighbours() {
        Place(tile, 0.0f, 0.0f);
        Place(west, -96.0f, 0.0f);
        Place(south, 0.0f, -96.0f);
        Place(southWest, -96.0f, -96.0f);
        tile.west = &west;
        tile.south = &south;
        tile.southWest = &southWest;
    }
    const ExplorerVertex& Vertex(const ExplorerTile& t, int row, int column) {
        return ExplorerCore::MeshVertices(&t)[row * 97 + column];
    }

    HostGlobalAccess host;
    ExplorerCore core;
    std::vector<uint32_t> ramp = std::vector<uint32_t>(DisplaySettings::kRampEntries);
    DisplaySettings display;
    ExplorerTile tile, west, south, southWest;
};

} // namespace

TEST_F(ExplorerMeshTest, TheIndexBufferHoldsNinePatchesOfQuadTriangles) {
    ASSERT_TRUE(core.CreateIndexBuffer());
    EXPECT_EQ(core.PatchOffset(4), 49152);
    EXPECT_EQ(core.PatchOffset(8), 98304);
    const uint16_t* idx = core.IndexMemory();
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{97, 0, 1, 1, 98, 97}));
    const uint16_t* patch1 = idx + core.PatchOffset(1) / 2;
    EXPECT_EQ(std::vector<uint16_t>(patch1, patch1 + 6), (std::vector<uint16_t>{129, 32, 33, 33, 130, 129}));
    EXPECT_EQ(core.wholeTileIndexCount, 55296);
    EXPECT_EQ(core.patchIndexCount, 6144);
    // The last index of the whole buffer is the grid's last vertex.
    EXPECT_EQ(idx[55296 - 2], 9408);
}

TEST_F(ExplorerMeshTest, TheMergeCrossFadesTheLowSideBordersWithTheNeighbours) {
    LinkNeighbours();
    Give(tile, Field(tile, [](int, int) { return 0.8f; }));
    Give(west, Field(west, [](int, int j) { return 0.001f * float(j); }));   // tells the column read
    Give(south, Field(south, [](int, int) { return 0.4f; }));
    Give(southWest, Field(southWest, [](int, int) { return 0.6f; }));
    ASSERT_TRUE(core.CanFixSeams(&tile));
    SeamFixPackets packets;
    ASSERT_TRUE(core.MergeWithNeighbours(&tile, packets, display));
    ASSERT_EQ(packets.heights->Width(), 99);
    const HField& m = *packets.heights;
    const int row = 40;
    auto weight = [](int j) {
        const float s = std::sin(float(j - 1) / 32.0f * 3.14159265f / 2.0f);
        return s * s;
    };
    EXPECT_NEAR(weight(2), 0.00241f, 1e-5f);
    EXPECT_NEAR(weight(31), 0.99039f, 1e-5f);
    EXPECT_NEAR(m.At(0, row), 0.096f, 1e-6f);   // the west neighbour's column 96
    EXPECT_NEAR(m.At(1, row), 0.097f, 1e-6f);
    EXPECT_NEAR(m.At(2, row), 0.8f * 0.00241f + 0.098f * 0.99759f, 1e-4f);
    EXPECT_NEAR(m.At(31, row), 0.8f * 0.99039f + 0.127f * 0.00961f, 1e-4f);
    EXPECT_FLOAT_EQ(m.At(32, row), 0.8f);
    // The corner mixes all four with B = C = 0.03806.
    const float b = 0.03806f;
    EXPECT_NEAR(m.At(5, 5), 0.8f * b * b + 0.101f * (1 - b) * b + 0.4f * b * (1 - b) + 0.6f * (1 - b) * (1 - b), 1e-4f);
    // Rows below 32 away from the corner fade towards the south neighbour.
    EXPECT_NEAR(m.At(50, 1), 0.4f, 1e-6f);

    ASSERT_TRUE(core.BuildSeamFixedMesh(&tile, display));
    EXPECT_EQ(tile.flags & (ExplorerTile::kHasMesh | ExplorerTile::kSeamFixed),
              ExplorerTile::kHasMesh | ExplorerTile::kSeamFixed);
    // Grid vertex (row, column) is merged sample (row + 1, column + 1); heights x the scale.
    EXPECT_NEAR(Vertex(tile, row - 1, 1).position[2], m.At(2, row), 1e-6f);
    EXPECT_FLOAT_EQ(Vertex(tile, 10, 20).position[0], 20.0f);
    EXPECT_FLOAT_EQ(Vertex(tile, 10, 20).position[1], 10.0f);
    // Ramp colours from the merged heights: entry trunc(h x 4095).
    EXPECT_NEAR(Vertex(tile, 60, 60).colour[2], int(0.8f * 4095.0f) & 0xFF, 1);
}

TEST_F(ExplorerMeshTest, MasksGiveFlatGreyMeshesWithUpNormalsInBothBuilders) {
    LinkNeighbours();
    for (ExplorerTile* t : {&tile, &west, &south, &southWest}) {
        HFieldRef mask = Field(*t, [](int, int j) { return 0.5f + 0.001f * float(j); });
        mask->displayHint = 1;
        Give(*t, mask);
    }
    for (bool seamFixed : {false, true}) {
        SCOPED_TRACE(seamFixed ? "seam-fixed" : "plain");
        tile.flags &= ~ExplorerTile::kSeamFixed;
        ASSERT_TRUE(seamFixed ? core.BuildSeamFixedMesh(&tile, display) : core.BuildPlainMesh(&tile, display));
        for (int k : {0, 4000, 9408}) {
            const ExplorerVertex& v = ExplorerCore::MeshVertices(&tile)[k];
            EXPECT_EQ(v.position[2], 0.0f);
            EXPECT_EQ(v.normal[0], 0.0f);
            EXPECT_EQ(v.normal[1], 0.0f);
            EXPECT_EQ(v.normal[2], 1.0f);
            EXPECT_EQ(v.colour[0], v.colour[1]);
            EXPECT_EQ(v.colour[1], v.colour[2]);
            EXPECT_GE(v.colour[0], 127);
            EXPECT_LE(v.colour[0], 155);
        }
    }
}

TEST_F(ExplorerMeshTest, BitmapsColourAFlatMeshAndHighHeightsTakeTheRampsLastEntry) {
    Place(tile, 0.0f, 0.0f);
    BMPacketRef bitmap = BMPacket::CreateWithArea(BuildArea(tile));
    for (uint64_t i = 0; i < bitmap->CellCount(); ++i) bitmap->cells[i] = {0.5f, 0.25f, 1.0f};
    Give(tile, bitmap);
    ASSERT_TRUE(core.BuildPlainMesh(&tile, display));
    const ExplorerVertex& v = Vertex(tile, 30, 40);
    EXPECT_EQ(v.position[2], 0.0f);
    EXPECT_EQ(v.normal[2], 1.0f);
    EXPECT_EQ(v.colour[0], 127);
    EXPECT_EQ(v.colour[1], 63);
    EXPECT_EQ(v.colour[2], 255);
    EXPECT_EQ(v.colour[3], 200);

    tile.packet = Field(tile, [](int, int) { return 1.7f; });
    ASSERT_TRUE(core.BuildPlainMesh(&tile, display));
    const ExplorerVertex& high = Vertex(tile, 30, 40);
    EXPECT_EQ(high.colour[0], 0);      // entry 4095 = 0x000FFF
    EXPECT_EQ(high.colour[1], 0x0F);
    EXPECT_EQ(high.colour[2], 0xFF);
    EXPECT_FLOAT_EQ(high.position[2], 1.7f);
    // A packet of another size than the build's is refused.
    tile.packet = HField::CreateWithArea(WorldArea{});
    EXPECT_FALSE(core.BuildPlainMesh(&tile, display));
}

// A tile at an edge of the loaded set (the lowest row has no south neighbours loaded, the
// first column no west ones) still fades into the neighbours it has: its border takes their
// values, whatever differs between the separately built tiles.
TEST_F(ExplorerMeshTest, ATileOnAnEdgeOfTheLoadedSetBlendsTheNeighboursItHas) {
    LinkNeighbours();
    Give(tile, Field(tile, [](int, int) { return 0.8f; }));
    Give(west, Field(west, [](int, int j) { return 0.001f * float(j); }));
    Give(south, Field(south, [](int i, int) { return 0.3f + 0.001f * float(i); }));
    Give(southWest, Field(southWest, [](int, int) { return 0.6f; }));
    struct Case {
        const char* name;
        std::vector<ExplorerTile*> loaded;
        uint8_t sides;
    };
    const Case cases[] = {
        {"lowest row: west only", {&west}, ExplorerTile::kSeamWest},
        {"first column: south only", {&south}, ExplorerTile::kSeamSouth},
        {"no south-west", {&west, &south}, ExplorerTile::kSeamWest | ExplorerTile::kSeamSouth},
        {"all three", {&west, &south, &southWest}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (ExplorerTile* n : {&west, &south, &southWest}) {
            const bool in = std::find(c.loaded.begin(), c.loaded.end(), n) != c.loaded.end();
            n->flags = in ? ExplorerTile::kHasPacket : 0;
        }
        tile.flags &= ~ExplorerTile::kSeamFixed;
        ASSERT_TRUE(core.CanFixSeams(&tile));
        ASSERT_TRUE(core.BuildSeamFixedMesh(&tile, display));
        EXPECT_EQ(tile.seamSides, c.sides);
        // Merged column 1 (grid column 0) is the west tile's column 97, in every row, the
        // lowest ones too; merged row 1 is the south tile's row 97 in every column.
        for (int row : {0, 5, 31, 60, 96}) {
            const float h = Vertex(tile, row, 0).position[2];
            if (c.sides & ExplorerTile::kSeamWest) {
                if (row >= 31 || !(c.sides & ExplorerTile::kSeamSouth)) { EXPECT_NEAR(h, 0.097f, 1e-5f) << row; }
            } else if (row >= 31) {
                EXPECT_FLOAT_EQ(h, 0.8f) << row;
            }
        }
        for (int column : {0, 5, 31, 60, 96}) {
            const float h = Vertex(tile, 0, column).position[2];
            if (c.sides & ExplorerTile::kSeamSouth) {
                if (column >= 31 || !(c.sides & ExplorerTile::kSeamWest)) { EXPECT_NEAR(h, 0.397f, 1e-5f) << column; }
            } else if (column >= 31) {
                EXPECT_FLOAT_EQ(h, 0.8f) << column;
            }
        }
        // Away from the low sides the tile keeps its own heights.
        EXPECT_FLOAT_EQ(Vertex(tile, 50, 50).position[2], 0.8f);
        // The corner blends what there is, between the values around it.
        const float corner = Vertex(tile, 4, 4).position[2];
        EXPECT_GE(corner, 0.0f);
        EXPECT_LE(corner, 0.8f);
    }
    // Without any loaded neighbour the tile keeps its plain mesh.
    for (ExplorerTile* n : {&west, &south, &southWest}) n->flags = 0;
    tile.flags &= ~ExplorerTile::kSeamFixed;
    EXPECT_FALSE(core.CanFixSeams(&tile));
    SeamFixPackets packets;
    EXPECT_FALSE(core.MergeWithNeighbours(&tile, packets, display));
}

TEST_F(ExplorerMeshTest, ATileBlendsAgainInTheFirstFrameAfterAnotherNeighbourArrives) {
    LinkNeighbours();
    for (ExplorerTile* t : {&tile, &south, &southWest}) Give(*t, Field(*t, [](int, int) { return 0.5f; }));
    core.finishedQueue.push_back(&tile);
    core.frameCounter = 7;
    core.ProcessFinishedTiles(display);
    EXPECT_TRUE(tile.flags & ExplorerTile::kSeamFixed);
    EXPECT_EQ(tile.seamSides, ExplorerTile::kSeamSouth | ExplorerTile::kSeamSouthWest);
    EXPECT_EQ(tile.frameStamp, 7u);
    // Nothing new: later frames leave it alone.
    core.drawList.push_back(&tile);
    EXPECT_FALSE(core.CanFixSeams(&tile));

    Give(west, Field(west, [](int, int) { return 0.1f; }));
    EXPECT_TRUE(core.CanFixSeams(&tile));
    core.ProcessFinishedTiles(display);
    EXPECT_EQ(tile.seamSides, 7);
    EXPECT_NEAR(Vertex(tile, 50, 0).position[2], 0.1f, 1e-6f);
    core.drawList.clear();
}

TEST_F(ExplorerMeshTest, ANeighbourWithoutAHeightfieldIsNotBlended) {
    LinkNeighbours();
    for (ExplorerTile* t : {&tile, &south, &southWest}) Give(*t, Field(*t, [](int, int) { return 0.5f; }));
    BMPacketRef bitmap = BMPacket::CreateWithArea(BuildArea(west));
    Give(west, bitmap);
    EXPECT_EQ(core.SeamSides(&tile), ExplorerTile::kSeamSouth | ExplorerTile::kSeamSouthWest);
    // Only a bitmap beside it: nothing to blend, the plain mesh stays.
    south.flags = southWest.flags = 0;
    EXPECT_FALSE(core.CanFixSeams(&tile));
    SeamFixPackets packets;
    EXPECT_FALSE(core.MergeWithNeighbours(&tile, packets, display));
    core.finishedQueue.push_back(&tile);
    core.frameCounter = 3;
    core.drawList.push_back(&tile);
    core.ProcessFinishedTiles(display);
    EXPECT_EQ(tile.flags & (ExplorerTile::kHasMesh | ExplorerTile::kSeamFixed), ExplorerTile::kHasMesh);
    EXPECT_FLOAT_EQ(Vertex(tile, 50, 50).position[2], 0.5f);
    // Later frames leave it alone: no rebuild, no new stamp.
    core.frameCounter = 4;
    core.ProcessFinishedTiles(display);
    EXPECT_EQ(tile.frameStamp, 3u);
    EXPECT_FALSE(tile.flags & ExplorerTile::kSeamFixed);
    core.drawList.clear();
}

TEST_F(ExplorerMeshTest, DroppedTilesAndTwoPerFrame) {
    ExplorerTile tiles[4];
    for (ExplorerTile& t : tiles) {
        Place(t, 0.0f, 0.0f);
        Give(t, Field(t, [](int, int) { return 0.25f; }));
        core.finishedQueue.push_back(&t);
    }
    tiles[0].flags |= ExplorerTile::kDirty;   // dirty again: dropped, and it counts
    core.ProcessFinishedTiles(display);
    EXPECT_FALSE(tiles[0].flags & ExplorerTile::kHasMesh);
    EXPECT_TRUE(tiles[1].flags & ExplorerTile::kHasMesh);
    EXPECT_FALSE(tiles[2].flags & ExplorerTile::kHasMesh);
    EXPECT_EQ(core.finishedQueue.size(), 2u);
    core.ProcessFinishedTiles(display);
    EXPECT_TRUE(tiles[3].flags & ExplorerTile::kHasMesh);
    for (ExplorerTile& t : tiles) core.FreeMesh(&t);
}

TEST_F(ExplorerMeshTest, TheVertexBufferSwitchNeedsBuffersAndClearsTheTiles) {
    const float eye[3] = {0.0f, 0.0f, 0.05f};
    const float angles[2] = {0.0f, 0.0f};
    core.UpdateExplorerViewTiles(eye, angles, 5.0f, ExplorerCore::kDefaultDetailMax, 1.0f);
    ASSERT_NE(core.GetRoot(), nullptr);
    core.SetUseVBO(true, false);
    EXPECT_FALSE(core.settings.useVBO);
    EXPECT_NE(core.GetRoot(), nullptr);
    core.SetUseVBO(true, true);
    EXPECT_TRUE(core.settings.useVBO);
    EXPECT_EQ(core.GetRoot(), nullptr);
}

TEST_F(ExplorerMeshTest, MemoryGoesBackAndARefusedIndexBufferLeavesNone) {
    const uint64_t before = host.packetImpl.GetBytesInUse();
    Place(tile, 0.0f, 0.0f);
    Give(tile, Field(tile, [](int, int) { return 0.25f; }));
    ASSERT_TRUE(core.BuildPlainMesh(&tile, display));
    tile.packet = nullptr;
    EXPECT_GT(host.packetImpl.GetBytesInUse(), before);
    core.FreeMesh(&tile);
    EXPECT_EQ(host.packetImpl.GetBytesInUse(), before);
    EXPECT_EQ(tile.mesh.memory, nullptr);

    DisplayFailingPackets refusing;
    refusing.allowed = 0;
    host.packets = &refusing;
    EXPECT_FALSE(core.CreateIndexBuffer());
    EXPECT_EQ(core.IndexMemory(), nullptr);
    Place(west, 0.0f, 0.0f);
    west.packet = HFieldRef();
    host.packets = &host.packetImpl;
}

TEST_F(ExplorerMeshTest, VertexBuffersAreRecycledThroughTheFreeListAndCounted) {
    RecordingMeshBackend gl;
    core.meshBackend = &gl;
    core.SetUseVBO(true, true);
    ASSERT_TRUE(core.CreateIndexBuffer());
    ASSERT_NE(core.IndexBuffer(), 0u);
    EXPECT_EQ(gl.BufferOf<uint16_t>(core.IndexBuffer())[core.PatchOffset(1) / 2], 129);
    const uint64_t meshBytes = uint64_t(ExplorerCore::kMeshVertices) * 28u;   // the grid and its skirts
    Place(tile, 0.0f, 0.0f);
    Give(tile, Field(tile, [](int, int) { return 0.25f; }));
    ASSERT_TRUE(core.BuildPlainMesh(&tile, display));
    const uint32_t first = tile.mesh.buffer;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(core.videoBytes, meshBytes);
    EXPECT_FALSE(gl.AnyMapped());
    EXPECT_FLOAT_EQ(gl.BufferOf<ExplorerVertex>(first)[97 * 3 + 2].position[2], 0.25f);
    // Rebuilt into its own buffer; freed to the list; the next tile takes it.
    ASSERT_TRUE(core.BuildPlainMesh(&tile, display));
    EXPECT_EQ(tile.mesh.buffer, first);
    core.FreeMesh(&tile);
    EXPECT_EQ(core.freeBuffers, std::vector<uint32_t>{first});
    Place(west, 0.0f, 0.0f);
    Give(west, Field(west, [](int, int) { return 0.5f; }));
    ASSERT_TRUE(core.BuildPlainMesh(&west, display));
    EXPECT_EQ(west.mesh.buffer, first);
    EXPECT_TRUE(core.freeBuffers.empty());
    EXPECT_EQ(gl.created, 2);   // the index buffer and one mesh buffer
    EXPECT_EQ(core.videoBytes, meshBytes);

    // A failed mapping deletes the buffer and leaves the tile without one.
    gl.refuseMapping = true;
    Place(south, 0.0f, 0.0f);
    Give(south, Field(south, [](int, int) { return 0.5f; }));
    EXPECT_FALSE(core.BuildPlainMesh(&south, display));
    EXPECT_EQ(south.mesh.buffer, 0u);
    EXPECT_EQ(core.videoBytes, meshBytes);
    gl.refuseMapping = false;

    // Without a current context the names stay (the process ends with them).
    gl.contextCurrent = false;
    const size_t buffers = gl.BufferCount();
    core.FreeIndexBuffer();
    EXPECT_EQ(gl.BufferCount(), buffers);
    EXPECT_EQ(core.IndexBuffer(), 0u);
    gl.contextCurrent = true;
    core.FreeMesh(&west);
    core.ReleaseGLNames();
    EXPECT_TRUE(core.freeBuffers.empty());
    EXPECT_EQ(gl.BufferCount(), buffers - 1);
    core.meshBackend = nullptr;
}

TEST_F(ExplorerMeshTest, FreedBuffersBeyondTheVideoCacheAreDeletedAndAClearedTreeKeepsNone) {
    RecordingMeshBackend gl;
    core.meshBackend = &gl;
    core.SetUseVBO(true, true);
    ASSERT_TRUE(core.CreateIndexBuffer());
    const uint64_t meshBytes = uint64_t(ExplorerCore::kMeshVertices) * 28u;
    core.settings.videoCacheBytes = meshBytes;   // one tile's mesh
    Place(tile, 0.0f, 0.0f);
    Give(tile, Field(tile, [](int, int) { return 0.25f; }));
    Place(west, -96.0f, 0.0f);
    Give(west, Field(west, [](int, int) { return 0.5f; }));
    ASSERT_TRUE(core.BuildPlainMesh(&tile, display));
    ASSERT_TRUE(core.BuildPlainMesh(&west, display));
    EXPECT_EQ(core.videoBytes, 2 * meshBytes);
    const size_t buffers = gl.BufferCount();
    // Over the cache: the freed buffer is deleted; within it the next one is kept.
    core.FreeMesh(&tile);
    EXPECT_EQ(gl.BufferCount(), buffers - 1);
    EXPECT_TRUE(core.freeBuffers.empty());
    EXPECT_EQ(core.videoBytes, meshBytes);
    core.FreeMesh(&west);
    EXPECT_EQ(core.freeBuffers.size(), 1u);
    EXPECT_EQ(core.videoBytes, meshBytes);

    // Freed without a context current both are kept, to be deleted at the next frame's
    // trim: down to the cache while a tree is held, all of them once it was cleared.
    core.settings.videoCacheBytes = 4 * meshBytes;
    ASSERT_TRUE(core.BuildPlainMesh(&tile, display));
    ASSERT_TRUE(core.BuildPlainMesh(&west, display));
    EXPECT_EQ(core.videoBytes, 2 * meshBytes);
    core.settings.videoCacheBytes = meshBytes;
    gl.contextCurrent = false;
    core.FreeMesh(&tile);
    core.FreeMesh(&west);
    EXPECT_EQ(core.freeBuffers.size(), 2u);
    core.ProcessFinishedTiles(display);
    EXPECT_EQ(core.freeBuffers.size(), 2u);
    gl.contextCurrent = true;
    ASSERT_EQ(core.GetRoot(), nullptr);
    core.ProcessFinishedTiles(display);
    EXPECT_TRUE(core.freeBuffers.empty());
    EXPECT_EQ(core.videoBytes, 0u);
    EXPECT_EQ(gl.BufferCount(), buffers - 2);   // the index buffer is left
    core.meshBackend = nullptr;
}

TEST_F(ExplorerMeshTest, ASeamFixedTileIsLitAsItsPlainMeshOverTheSameSlope) {
    LinkNeighbours();
    // One plane over all four tiles: the merge changes no height, only the builder differs.
    auto plane = [](const ExplorerTile& t) {
        const float cell = (t.x1 - t.x0) / 96.0f;
        return [&t, cell](int i, int j) {
            const float x = t.x0 + (float(j) - 1.0f) * cell, y = t.y0 + (float(i) - 1.0f) * cell;
            return 0.5f + 0.001f * x + 0.0005f * y;
        };
    };
    for (ExplorerTile* t : {&tile, &west, &south, &southWest}) {
        HFieldRef h = Field(*t, plane(*t));
        h->area.elevationRange = 100.0f;   // slopes steep enough to light
        Give(*t, h);
    }
    ASSERT_TRUE(core.BuildPlainMesh(&tile, display));
    std::vector<ExplorerVertex> plain(ExplorerCore::MeshVertices(&tile), ExplorerCore::MeshVertices(&tile) + 97 * 97);
    ASSERT_TRUE(core.BuildSeamFixedMesh(&tile, display));
    for (auto [row, column] : {std::pair{48, 48}, std::pair{10, 60}, std::pair{90, 5}}) {
        const float* p = plain[size_t(row * 97 + column)].normal;
        // The plain mesh's slope is the heightfield's own gradient at the grid sample.
        float gx, gy;
        CastToHField(tile.packet)->GetGradient(column + 1, row + 1, gx, gy);
        EXPECT_EQ(p[0], gx);
        EXPECT_EQ(p[1], gy);
        const float* f = Vertex(tile, row, column).normal;
        const float lp = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], p[k] / lp, 1e-4f) << row << ", " << column << " axis " << k;
    }
}
