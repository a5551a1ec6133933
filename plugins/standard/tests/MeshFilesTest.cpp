// OBJ and LWO2 mesh files: layout, counts, quads as four corners, failures.
#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

#include "core/packet/TerrainMesh.h"
#include "plugins/standard/formats/MeshFiles.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

// Writes small meshes to disk with the OBJ and LWO writers, reads the files back and checks their
// text or bytes against counts worked out from the grid. Grid triangulates a 3 x 3 field, and BE32
// reads the big-endian numbers of the LWO chunks. Further tests compare threaded with
// single-threaded output, change the locale, and make the writers fail.
class MeshFilesTest : public FormatFixture {
protected:
    // Nine samples give 9 vertices and 4 cells, hence 4 quads or 8 triangles. The quads flag has
    // to be set before Triangulate, which builds the faces.
    void Grid(TerrainMesh& m, bool quads, int options) {
        HFieldRef f = MakeField(3, 3, [](int x, int y) { return 0.25f * float(x + y); }, 1.0f, 1.0f, 2.0f);
        m.quads = quads;
        ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, options, 0, 0));
    }
    // Each byte is widened before the shift, since a high byte shifted by 24 would not fit a
    // signed int. The caller must make sure that four bytes follow at that position.
    static uint32_t BE32(const Bytes& b, size_t at) {
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
    }
};

TEST_F(MeshFilesTest, ObjLinesWithAndWithoutUVs) {
    for (bool quads : {false, true})
        for (int options : {0, int(TerrainMesh::TRI_UV)}) {
            SCOPED_TRACE(std::to_string(quads) + "/" + std::to_string(options));
            TerrainMesh m;
            Grid(m, quads, options);
            ASSERT_TRUE(WriteMeshOBJ(Path("m.obj"), m));
            Bytes b = ReadFile(Path("m.obj"));
            std::string text(b.begin(), b.end());
            EXPECT_EQ(text.rfind("# Mesh Output from Tellurix (", 0), 0u);
            EXPECT_NE(text.find("\r\ng TerrainMesh\r\n"), std::string::npos);
            std::istringstream in(text);
            std::string line;
            int v = 0, vt = 0, f = 0;
            while (std::getline(in, line)) {
                ASSERT_FALSE(line.empty());
                // getline removes the line feed and leaves the carriage return, so this proves CR
                // LF endings throughout.
                EXPECT_EQ(line.back(), '\r');
                // The blank after the letter matters: it keeps "vt " lines out of the vertex
                // count.
                if (line.rfind("v ", 0) == 0) ++v;
                if (line.rfind("vt ", 0) == 0) ++vt;
                if (line.rfind("f ", 0) == 0) {
                    ++f;
                    std::istringstream w(line.substr(2));
                    std::string corner;
                    int corners = 0;
                    while (w >> corner) {
                        ++corners;
                        // A slash separates vertex and texture index, so it must appear exactly
                        // when UVs were asked for.
                        EXPECT_EQ(corner.find('/') != std::string::npos, options != 0);
                    }
                    EXPECT_EQ(corners, quads ? 4 : 3);
                }
            }
            EXPECT_EQ(v, 9);
            EXPECT_EQ(vt, options ? 9 : 0);
            EXPECT_EQ(f, quads ? 4 : 8);
            // The far corner has height 0.25 x (2 + 2) = 1, written as 2 because of the field's
            // vertical scale.
            EXPECT_NE(text.find("v 1.000000 1.000000 2.000000"), std::string::npos);   // C-locale numbers
        }
}

// Lines formatted on the pool come out in order: the same bytes as one thread writes.
TEST_F(MeshFilesTest, ObjWrittenWithThreadsMatchesOneThread) {
    // 301 x 257 samples make 77357 vertices, enough for a file above the 1 MiB checked below, so
    // that there is real work to divide.
    HFieldRef f = MakeField(301, 257, [](int x, int y) { return 0.001f * float(x * 7 + y * 13); }, 1.0f, 1.0f, 2.0f);
    host.poolImpl.Start(4, 0);
    for (bool quads : {false, true})
        for (int options : {0, int(TerrainMesh::TRI_UV)}) {
            SCOPED_TRACE(std::to_string(quads) + "/" + std::to_string(options));
            TerrainMesh m;
            m.quads = quads;
            ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, options, 0, 0));
            ASSERT_TRUE(WriteMeshOBJ(Path("one.obj"), m, nullptr, false));
            ASSERT_TRUE(WriteMeshOBJ(Path("many.obj"), m, nullptr, true));
            const Bytes one = ReadFile(Path("one.obj"));
            EXPECT_GT(one.size(), size_t(1) << 20);
            EXPECT_TRUE(one == ReadFile(Path("many.obj")));
        }
    host.poolImpl.Stop();
}

TEST_F(MeshFilesTest, ObjNumbersIgnoreTheLocale) {
    // setlocale returns null and changes nothing when the locale is not installed, hence the skip.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!old) GTEST_SKIP() << "no German locale here";
    TerrainMesh m;
    Grid(m, false, 0);
    ASSERT_TRUE(WriteMeshOBJ(Path("l.obj"), m));
    // The locale holds for the whole process, so it is set back before the file is examined. With
    // German numbers the file would say 0,500000.
    std::setlocale(LC_NUMERIC, "C");
    Bytes b = ReadFile(Path("l.obj"));
    EXPECT_NE(std::string(b.begin(), b.end()).find("v 0.500000 0.000000"), std::string::npos);
}

TEST_F(MeshFilesTest, LwoChunksAndQuadsOfFourCorners) {
    for (bool quads : {false, true}) {
        SCOPED_TRACE(quads);
        TerrainMesh m;
        Grid(m, quads, 0);
        ASSERT_TRUE(WriteMeshLWO(Path("m.lwo"), m));
        Bytes b = ReadFile(Path("m.lwo"));
        // A face record is a 2-byte corner count and 4 bytes per index: 2 + 4 x 4 = 18 or 2 + 3 x
        // 4 = 14.
        const uint32_t V = 9, F = quads ? 4 : 8, per = quads ? 18 : 14;
        const uint32_t layr = 26;   // the layer chunk before the points
        // 8 bytes are the FORM header; the 24 are the LWO2 tag (4), the PNTS and POLS headers (8
        // each) and the FACE tag (4). With quads that makes 8 + 24 + 26 + 108 + 72 = 238. The size
        // stored in FORM leaves out its own 8.
        ASSERT_EQ(b.size(), 8 + 24 + layr + 12 * V + per * F - 0u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
        EXPECT_EQ(BE32(b, 4), 24 + layr + 12 * V + per * F);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "LWO2LAYR");
        EXPECT_EQ(BE32(b, 16), 18u);
        EXPECT_EQ(std::string(b.begin() + 12 + layr, b.begin() + 16 + layr), "PNTS");
        EXPECT_EQ(BE32(b, 16 + layr), 12 * V);
        const size_t pols = 20 + layr + 12 * V;
        EXPECT_EQ(std::string(b.begin() + pols, b.begin() + pols + 4), "POLS");
        EXPECT_EQ(BE32(b, pols + 4), per * F + 4);
        EXPECT_EQ(std::string(b.begin() + pols + 8, b.begin() + pols + 12), "FACE");
        // The low byte of the 2-byte corner count, which follows the FACE tag.
        EXPECT_EQ(b[pols + 13], quads ? 4 : 3);
        // Indices use the long 4-byte form, marked by 0xFF in the top byte, even when they are
        // small.
        EXPECT_EQ(BE32(b, pols + 14), 0xFF000000u | uint32_t(m.faces[0].index[0]));
    }
}

TEST_F(MeshFilesTest, EmptyMeshesAndBadFoldersFailWithoutTouchingTheOldFile) {
    TerrainMesh empty;
    // The old text must survive both failed writes, so an empty mesh has to be refused before the
    // target is replaced.
    WriteText(Path("keep.obj"), "old");
    std::string why;
    EXPECT_FALSE(WriteMeshOBJ(Path("keep.obj"), empty, &why));
    EXPECT_FALSE(WriteMeshLWO(Path("keep.obj"), empty));
    EXPECT_FALSE(why.empty());
    Bytes kept = ReadFile(Path("keep.obj"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
    TerrainMesh m;
    Grid(m, false, 0);
    EXPECT_FALSE(WriteMeshOBJ(Path("no/dir/m.obj"), m));
    EXPECT_FALSE(WriteMeshLWO(Path("no/dir/m.lwo"), m));
    // The grid has vertices 0 to 8, so 99 points past the end and the writer must refuse the mesh.
    m.faces[0].index[1] = 99;   // an index past the vertices
    EXPECT_FALSE(WriteMeshLWO(Path("bad.lwo"), m));
}

} // namespace
