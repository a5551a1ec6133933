// Heightfield triangulation: counts, masks, the diagonal flip, scaling, origin and UVs.
#include <gtest/gtest.h>

#include "core/packet/TerrainMesh.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

class TriangulateTest : public FormatFixture {};

TEST_F(TriangulateTest, CountsForTrianglesQuadsAndMasks) {
    HFieldRef f = MakeField(3, 3, [](int x, int y) { return float(x * y); });
    TerrainMesh m;
    ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, 0, 0, 0));
    EXPECT_EQ(m.vertexCount, 9u);
    EXPECT_EQ(m.faceCount, 8u);
    m.quads = 1;
    ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, 0, 0, 0));
    EXPECT_EQ(m.faceCount, 4u);
    EXPECT_EQ(m.faces[0].index[0], 3);   // A = (row 1, column 0), then B, C, D
    EXPECT_EQ(m.faces[0].index[1], 0);
    EXPECT_EQ(m.faces[0].index[2], 1);
    EXPECT_EQ(m.faces[0].index[3], 4);

    HFieldRef none = MakeField(3, 3, [](int, int) { return 0.5f; });
    ASSERT_TRUE(m.Triangulate(f.Get(), none.Get(), 0, 0, 0));
    EXPECT_EQ(m.vertexCount, 0u);
    EXPECT_EQ(m.faceCount, 0u);
    // Only the corner cell (0, 0) masked: its two triangles go, and its vertex.
    m.quads = 0;
    HFieldRef corner = MakeField(3, 3, [](int x, int y) { return x == 0 && y == 0 ? 0.0f : 1.0f; });
    ASSERT_TRUE(m.Triangulate(f.Get(), corner.Get(), 0, 0, 0));
    EXPECT_EQ(m.vertexCount, 8u);
    EXPECT_EQ(m.faceCount, 6u);
    EXPECT_FALSE(m.Triangulate(nullptr, nullptr, 0, 0, 0));
}

TEST_F(TriangulateTest, DiagonalFlipsTowardTheSmallerDifference) {
    // cell(0,0)=1, others 0: |c(0,0) - c(1,1)| = 1 >= |c(1,0) - c(0,1)| = 0 flips.
    HFieldRef f = MakeField(2, 2, [](int x, int y) { return x == 0 && y == 0 ? 1.0f : 0.0f; });
    TerrainMesh m;
    ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, 0, 0, 0));
    ASSERT_EQ(m.faceCount, 2u);
    // A=2, B=0, C=1, D=3: (A, B, D) and (D, B, C) without the flip.
    EXPECT_EQ(m.faces[0].index[0], 2);
    EXPECT_EQ(m.faces[0].index[2], 3);
    ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, TerrainMesh::TRI_EDGE_FLIP, 0, 0));
    EXPECT_EQ(m.faces[0].index[1], 1);   // (A, C, D) and (A, B, C)
    EXPECT_EQ(m.faces[1].index[1], 0);
}

TEST_F(TriangulateTest, NormalizedAtOriginAndTileUVs) {
    WorldArea a;
    a.SetExtents(3.0f, 5.0f, 5.0f, 6.0f);   // 2 wide, 1 deep
    a.SetSize(5, 3);
    a.elevationRange = 1.0f;
    HFieldRef f = HField::CreateWithArea(a);
    for (uint64_t i = 0; i < f->CellCount(); ++i) f->cells[i] = 1.0f;
    TerrainMesh m;
    m.units = 1;
    ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, TerrainMesh::TRI_AT_ORIGIN | TerrainMesh::TRI_UV, 2, 2));
    EXPECT_FLOAT_EQ(m.bounds.minX, 0.0f);
    EXPECT_FLOAT_EQ(m.bounds.maxX, 1.0f);
    EXPECT_FLOAT_EQ(m.bounds.minY, 0.0f);
    EXPECT_FLOAT_EQ(m.bounds.maxY, 0.5f);
    EXPECT_FLOAT_EQ(m.bounds.maxZ, 0.5f);
    ASSERT_TRUE(m.hasUV && m.uv);
    EXPECT_FLOAT_EQ(m.uv[0].u, 2.0f);
    EXPECT_FLOAT_EQ(m.uv[m.vertexCount - 1].u, 3.0f);
    EXPECT_FLOAT_EQ(m.uv[m.vertexCount - 1].v, 3.0f);
    // Without the origin option the area's start is kept; kilometres scale by the core's value.
    m.units = 2;
    ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, 0, 0, 0));
    EXPECT_FLOAT_EQ(m.bounds.minX, 3.0f * 8.0f);
    EXPECT_FALSE(m.hasUV);
    // A one-cell side has no step and no faces, and nothing divides by zero.
    HFieldRef line = MakeField(4, 1, [](int, int) { return 0.2f; });
    ASSERT_TRUE(m.Triangulate(line.Get(), nullptr, TerrainMesh::TRI_UV, 0, 0));
    EXPECT_EQ(m.vertexCount, 4u);
    EXPECT_EQ(m.faceCount, 0u);
    EXPECT_FLOAT_EQ(m.uv[3].v, 0.0f);
}

TEST_F(TriangulateTest, EmptyBoundsAfterUpdate) {
    TerrainMesh m;
    m.UpdateBounds();
    EXPECT_FLOAT_EQ(m.bounds.minX, 1000000.0f);
    EXPECT_FLOAT_EQ(m.bounds.maxZ, -1000000.0f);
}

} // namespace
