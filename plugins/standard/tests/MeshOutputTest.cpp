// Mesh output: writing by format, the triangle budget, tile names, preview and record.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>

#include "core/device/Parameter.h"
#include "core/io/BinaryStream.h"
#include "core/packet/MeshPacket.h"
#include "core/packet/TerrainMesh.h"
#include "plugins/standard/devices/MeshOutput.h"
#include "plugins/standard/formats/MeshFiles.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

class MeshOutputTest : public FormatFixture {
protected:
    static PacketList ListOf(const PacketRef& p, int mode = PacketList::SingleBuild) {
        PacketList list;
        list.mode = mode;
        list.packets.emplace_back(p);
        list.packets.emplace_back(PacketRef());
        return list;
    }
    static Parameter& P(MeshOutput& d, const char* name) { return *d.Parameters().Find(name); }
};

TEST_F(MeshOutputTest, ReductionMeetsTheTriangleBudget) {
    HFieldRef f = MakeField(1025, 1025, [](int x, int y) { return float((x ^ y) & 7) / 7.0f; });
    MeshOutput d;
    P(d, "Mesh Type").value.i = 1;
    P(d, "Target kTri Count").value.i = 0;   // 256 triangles at least
    TerrainMesh m;
    ASSERT_TRUE(d.BuildMesh(m, f.Get(), nullptr, 0, 0));
    EXPECT_EQ(m.vertexCount, 11u * 11u);
    EXPECT_EQ(m.faceCount, 2u * 10u * 10u);
    // A budget above the full count keeps the grid.
    HFieldRef small = MakeField(3, 3, [](int, int) { return 0.0f; });
    ASSERT_TRUE(d.BuildMesh(m, small.Get(), nullptr, 0, 0));
    EXPECT_EQ(m.faceCount, 8u);
    P(d, "Mesh Type").value.i = 5;
    EXPECT_FALSE(d.BuildMesh(m, small.Get(), nullptr, 0, 0));
}

TEST_F(MeshOutputTest, AGridWhoseMeshAnLwoFileCannotHoldIsRefusedBeforeTheBuild) {
    // The mesh of a merged grid is known before any tile is built: one point per cell, or the
    // reduced grid's.
    struct Case {
        int format, type, kTri;
        int64_t side;
        bool accepted;
    } cases[] = {
        {1, 0, 0, 4095, true},     // 16,769,025 points
        {1, 0, 0, 4096, false},    // 16,777,216 points: one too many
        {1, 0, 0, 16385, false},
        {0, 0, 0, 16385, true},    // OBJ has no such limit
        {1, 1, 1000, 16385, true}, // reduced to the triangle budget
    };
    for (const Case& c : cases) {
        MeshOutput d;
        P(d, "File Format").value.i = c.format;
        P(d, "Mesh Type").value.i = c.type;
        P(d, "Target kTri Count").value.i = c.kTri;
        std::string why;
        EXPECT_EQ(d.AcceptsMergedGrid(c.side, c.side, PACKET_HEIGHTFIELD, &why), c.accepted) << c.side << " " << why;
        if (!c.accepted) {
            EXPECT_NE(why.find("too large for an LWO2 file, which holds at most 16,777,215 points (a grid of at most "
                               "4095 x 4095 cells)"),
                      std::string::npos)
                << why;
        }
    }
}

TEST_F(MeshOutputTest, WritesObjAndLwoAndTileNames) {
    HFieldRef f = MakeField(3, 3, [](int, int) { return 0.5f; });
    MeshOutput d;
    P(d, "File Name").SetText(Path("m.obj").c_str());
    PacketList list = ListOf(f);
    std::string written, why;
    ASSERT_TRUE(d.WriteList(list, &written, &why)) << why;
    EXPECT_EQ(written, Path("m.obj"));
    P(d, "File Format").value.i = 1;
    P(d, "File Name").SetText(MeshOutput::ApplyFormatExtension(Path("m.obj"), 1).c_str());
    ASSERT_TRUE(d.WriteList(list, &written, &why)) << why;
    EXPECT_EQ(ReadFile(Path("m.lwo")).size(), 8u + 24 + 26 + 12 * 9 + 14 * 8);

    f->SetTag("x2_y3");
    PacketList tile = ListOf(f, PacketList::OneTile);
    ASSERT_TRUE(d.WriteList(tile, &written, &why)) << why;
    EXPECT_EQ(written, Path("m_x2_y3.lwo"));
    f->SetTag("_x2_y3");   // the default tile name: one underscore, as the height tiles have
    ASSERT_TRUE(d.WriteList(tile, &written, &why)) << why;
    EXPECT_EQ(written, Path("m_x2_y3.lwo"));
    P(d, "File Name").SetText(Path("noext").c_str());   // the format's extension, then the tile name
    ASSERT_TRUE(d.WriteList(tile, &written, &why)) << why;
    EXPECT_EQ(written, Path("noext_x2_y3.lwo"));
    P(d, "File Format").value.i = 7;
    EXPECT_TRUE(d.Write(list));              // an unknown format writes nothing
    PacketList none = ListOf(PacketRef());
    EXPECT_FALSE(d.Write(none));
    EXPECT_EQ(MeshOutput::ApplyFormatExtension("a.b/c", 0), "a.b/c.obj");
}

// A merged grid's rows, as the tiled merge hands them over, over the heightfield's own area.
class FieldRows : public GridRowSource {
public:
    explicit FieldRows(const HField& f) : field(f) {}
    int GetType() const override { return PACKET_HEIGHTFIELD; }
    int32_t Width() const override { return field.Width(); }
    int32_t Height() const override { return field.Height(); }
    const void* Row(int32_t y) override {
        ++asked;
        return &field.At(0, y);
    }
    WorldArea GetArea() const override { return field.area; }
    int asked = 0;

private:
    const HField& field;
};

// The OBJ written as the merged rows come is the file of the whole grid's mesh, byte for byte,
// for every setting the regular mesh has, over seeded random grids (so that both splits of a
// square occur), however many rows are read at once; each row is read once.
TEST_F(MeshOutputTest, ObjFromRowsIsTheFileOfTheWholeGridsMesh) {
    std::mt19937 random(20241);
    struct Setting {
        bool quads, uv, flip, origin;
        int units;
    } settings[] = {{false, true, true, false, 3},  {false, false, true, true, 0}, {false, true, false, false, 1},
                    {true, true, true, false, 2},   {true, false, false, true, 3}};
    int run = 0;
    for (const Setting& k : settings)
        for (auto [w, h] : {std::pair{7, 5}, std::pair{2, 2}, std::pair{13, 9}}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << " quads " << k.quads << " uv " << k.uv << " flip "
                                            << k.flip << " origin " << k.origin << " units " << k.units);
            std::uniform_real_distribution<float> value(0.0f, 1.0f);
            HFieldRef f = MakeField(w, h, [&](int, int) { return value(random); });
            f->area.SetExtents(2.5f, -1.25f, 4.0f, 0.5f);
            f->area.elevationRange = 0.3f;
            MeshOutput whole, streamed;
            for (MeshOutput* d : {&whole, &streamed}) {
                P(*d, "Export using quads").value.b = k.quads;
                P(*d, "Export UV coordinates").value.b = k.uv;
                P(*d, "Allow common-edge flip").value.b = k.flip;
                P(*d, "Always export at origin").value.b = k.origin;
                P(*d, "Coordinate System").value.i = k.units;
            }
            P(whole, "File Name").SetText(Path("whole.obj").c_str());
            P(streamed, "File Name").SetText(Path("rows.obj").c_str());
            PacketList list = ListOf(f);
            std::string why;
            ASSERT_TRUE(whole.WriteList(list, nullptr, &why)) << why;
            const Bytes want = ReadFile(Path("whole.obj"));
            FieldRows rows(*f);
            std::string written;
            ASSERT_EQ(streamed.WriteRows(rows, &written, &why), 1) << why;
            EXPECT_EQ(written, Path("rows.obj"));
            EXPECT_EQ(rows.asked, h);
            EXPECT_EQ(ReadFile(Path("rows.obj")), want);
            const GridMeshMapping map(f->area, w, h, uint32_t(k.units),
                                      (k.uv ? TerrainMesh::TRI_UV : 0) | (k.flip ? TerrainMesh::TRI_EDGE_FLIP : 0) |
                                          (k.origin ? TerrainMesh::TRI_AT_ORIGIN : 0),
                                      0, 0);
            for (int32_t atOnce : {1, 2, 4}) {
                FieldRows again(*f);
                ASSERT_TRUE(WriteGridMeshOBJ(Path("few.obj"), again, map, k.quads, &why, ++run % 2 == 0, nullptr, atOnce))
                    << why;
                EXPECT_EQ(ReadFile(Path("few.obj")), want) << atOnce;
            }
        }

    // The other formats and the reduced mesh need the whole grid, and the mesh made of it is
    // what the tiled build counts against the memory limit before it starts (vertex 12 bytes,
    // UV 8, face 16); a grid of one row has no face.
    HFieldRef f = MakeField(4, 4, [](int, int) { return 0.5f; });
    FieldRows rows(*f);
    const uint64_t side = 4095, full = side * side * 20 + (side - 1) * (side - 1) * 2 * 16;
    struct Whole {
        int format, type;
        uint64_t held;
    } wholes[] = {{1, 0, full},
                  // 256 kTri: a grid of 362 x 362 (resampled beside it)
                  {0, 1, 362 * 362 * 20 + 361 * 361 * 2 * 16 + 362 * 362 * 4}};
    for (const Whole& k : wholes) {
        MeshOutput d;
        P(d, "File Format").value.i = k.format;
        P(d, "Mesh Type").value.i = k.type;
        EXPECT_FALSE(d.TakesRows(PACKET_HEIGHTFIELD));
        EXPECT_EQ(d.WriteRows(rows, nullptr, nullptr), Output::kRowsNotTaken) << k.format << " " << k.type;
        EXPECT_EQ(d.HeldToWrite(int64_t(side), int64_t(side), PACKET_HEIGHTFIELD), k.held) << k.format << " " << k.type;
    }
    EXPECT_TRUE(MeshOutput().TakesRows(PACKET_HEIGHTFIELD));
    HFieldRef line = MakeField(5, 1, [](int, int) { return 0.5f; });
    FieldRows lineRows(*line);
    MeshOutput d;
    P(d, "File Name").SetText(Path("line.obj").c_str());
    std::string why;
    EXPECT_EQ(d.WriteRows(lineRows, nullptr, &why), 0);
    EXPECT_EQ(why, "the mesh has no vertices or no faces");
}

TEST_F(MeshOutputTest, AStoredLwoFormatKeepsItsValueAndWritesAFileAssimpReads) {
    // A world's device record with "File Format" 1, loaded as a world loads it.
    MeshOutput saved;
    P(saved, "File Format").value.i = 1;
    P(saved, "File Name").SetText(Path("terrain.lwo").c_str());
    std::stringstream s;
    Tellurix::BinaryWriter w(s);
    ASSERT_TRUE(saved.Save(w));
    std::stringstream in(s.str());
    Tellurix::BinaryReader r(in);
    MeshOutput d;
    ASSERT_TRUE(d.Load(r));
    EXPECT_EQ(P(d, "File Format").value.i, 1);

    HFieldRef f = MakeField(5, 4, [](int x, int y) { return float(x + y) / 7.0f; });
    PacketList list = ListOf(f);
    std::string written, why;
    ASSERT_TRUE(d.WriteList(list, &written, &why)) << why;
    EXPECT_EQ(written, Path("terrain.lwo"));
    const Bytes lwo = ReadFile(written);
    ASSERT_GE(lwo.size(), 12u);
    EXPECT_EQ(std::string(lwo.begin() + 8, lwo.begin() + 12), "LWO2");
    // A name with the other format's extension is written under the format's own.
    P(d, "File Name").SetText(Path("named.obj").c_str());
    ASSERT_TRUE(d.WriteList(list, &written, &why)) << why;
    EXPECT_EQ(written, Path("named.lwo"));
    EXPECT_TRUE(ReadFile(Path("named.obj")).empty());
    P(d, "File Format").value.i = 0;
    P(d, "File Name").SetText(Path("upper.OBJ").c_str());
    ASSERT_TRUE(d.WriteList(list, &written, &why)) << why;
    EXPECT_EQ(written, Path("upper.OBJ"));   // its own extension in another case stays
    P(d, "File Name").SetText(Path("bare").c_str());
    ASSERT_TRUE(d.WriteList(list, &written, &why)) << why;
    EXPECT_EQ(written, Path("bare.obj"));   // none: the format's added
    EXPECT_FALSE(std::filesystem::exists(Path("bare")));

    if (std::system("command -v assimp >/dev/null 2>&1") != 0) GTEST_SKIP() << "assimp is not installed (assimp-utils)";
    const std::string report = Path("assimp.txt");
    const int status = std::system(("assimp info '" + Path("terrain.lwo") + "' > '" + report + "' 2>&1").c_str());
    const Bytes said = ReadFile(report);
    const std::string text(said.begin(), said.end());
    ASSERT_EQ(status, 0) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("Vertices: +20\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("Faces: +24\n"))) << text;   // 4 x 3 cells, two triangles each
}

TEST_F(MeshOutputTest, MeshPacketsAreWrittenAsTheyAreAndPreviewed) {
    HFieldRef f = MakeField(4, 4, [](int, int) { return 0.5f; });
    MeshOutput d;
    PacketList list = ListOf(f);
    MeshPacketRef preview = CastToMeshPacket(d.GetFirstPacket(list));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->mesh.faceCount, 18u);
    EXPECT_TRUE(preview->mesh.hasUV);
    P(d, "File Name").SetText(Path("p.obj").c_str());
    PacketList meshList = ListOf(preview);
    ASSERT_TRUE(d.Write(meshList));
    EXPECT_FALSE(ReadFile(Path("p.obj")).empty());
    PacketList empty;
    EXPECT_FALSE(d.GetFirstPacket(empty));
}

TEST_F(MeshOutputTest, OldRecordsTurnOnOriginAndOffFlip) {
    MeshOutput a;
    std::stringstream s;
    Tellurix::BinaryWriter w(s);
    ASSERT_TRUE(a.Save(w));
    std::string bytes = s.str();
    EXPECT_EQ(bytes.substr(0, 5), std::string("PRMO\3", 5));
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        bytes[4] = char(version);
        std::stringstream in(bytes);
        Tellurix::BinaryReader r(in);
        MeshOutput b;
        ASSERT_TRUE(b.Load(r));
        EXPECT_EQ(P(b, "Always export at origin").value.b, version <= 2 ? 1 : 0);
        EXPECT_EQ(P(b, "Allow common-edge flip").value.b, version <= 1 ? 0 : 1);
    }
}

} // namespace
