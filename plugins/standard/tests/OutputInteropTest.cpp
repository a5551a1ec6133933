// What other programs make of the output devices' files: assimp imports our meshes (raw, no
// post-processing) with the vertex and face counts we wrote, and ImageMagick reads the colour
// and the alpha of our bitmaps. Skipped where the tools are not installed.
#include <gtest/gtest.h>

#include <regex>

#include "core/packet/TerrainMesh.h"
#include "plugins/standard/devices/BitmapOutput.h"
#include "plugins/standard/formats/MeshFiles.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

class OutputInterop : public FormatFixture {
protected:
    std::string Q(const std::string& name) const { return "'" + Path(name) + "'"; }

    // The first number after `label` in assimp's report, -1 when absent.
    static int Count(const std::string& report, const std::string& label) {
        std::smatch m;
        if (!std::regex_search(report, m, std::regex(label + ":\\s*(\\d+)"))) return -1;
        return std::stoi(m[1]);
    }
};

TEST_F(OutputInterop, AssimpImportsOurMeshes) {
    if (!HaveTool("assimp")) GTEST_SKIP() << "assimp is not installed";
    // 4 x 3 cells: 12 vertices, 6 quads or 12 triangles.
    HFieldRef f = MakeField(4, 3, [](int x, int y) { return 0.1f * float(x) + 0.2f * float(y); }, 2.0f, 1.5f, 1.0f);
    struct Case {
        bool quads;
        int options;
        const char* name;
    } cases[] = {{false, 0, "t.obj"}, {true, 0, "q.obj"}, {false, TerrainMesh::TRI_UV, "uv.obj"},
                 {false, 0, "t.lwo"}, {true, 0, "q.lwo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainMesh m;
        m.quads = c.quads;
        ASSERT_TRUE(m.Triangulate(f.Get(), nullptr, c.options, 0, 0));
        const std::string name = c.name;
        std::string why;
        const bool obj = name.ends_with(".obj");
        ASSERT_TRUE(obj ? WriteMeshOBJ(Path(name), m, &why) : WriteMeshLWO(Path(name), m, &why)) << why;
        int status = -1;
        const std::string report = RunCommand("assimp info " + Q(name) + " --raw 2>&1", &status);
        ASSERT_EQ(status, 0) << report;
        const int faces = c.quads ? 6 : 12;
        EXPECT_EQ(Count(report, "Meshes"), 1) << report;
        EXPECT_EQ(Count(report, "Faces"), faces) << report;
        // Both importers give every face corner its own vertex.
        EXPECT_EQ(Count(report, "Vertices"), faces * (c.quads ? 4 : 3)) << report;
        EXPECT_NE(report.find(c.quads ? "polygons" : "triangles"), std::string::npos) << report;
    }
}

TEST_F(OutputInterop, ImageMagickReadsColourAndAlpha) {
    if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    // 2 x 2: colour by column, alpha 0 on packet row 0 and 1 on row 1 (the image's top row).
    WorldArea a;
    a.SetExtents(0, 0, 1, 1);
    a.SetSize(2, 2);
    BMPacketRef b = BMPacket::CreateWithArea(a);
    for (int y = 0; y < 2; ++y) {
        b->At(0, y) = rgb96_data_element{1.0f, 0.0f, 0.0f};
        b->At(1, y) = rgb96_data_element{0.0f, 0.0f, 1.0f};
    }
    HFieldRef alpha = MakeField(2, 2, [](int, int y) { return y == 1 ? 1.0f : 0.0f; });
    struct Case {
        int format;
        const char* name;
    } cases[] = {{0, "a.bmp"}, {1, "a16.tif"}, {2, "a16.png"}, {3, "a8.tif"}, {4, "a8.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapOutput d;
        d.Parameters().Find("File Format")->value.i = c.format;
        d.Parameters().Find("File Name")->SetText(Path(c.name).c_str());
        PacketList list;
        list.mode = PacketList::SingleBuild;
        list.packets.emplace_back(b);
        list.packets.emplace_back(alpha);
        std::string why;
        ASSERT_TRUE(d.WriteList(list, nullptr, &why)) << why;
        EXPECT_EQ(RunCommand("identify -format '%w %h %A' " + Q(c.name)).substr(0, 4), "2 2 ") << c.name;
        const std::string px = RunCommand("convert " + Q(c.name) + " -depth 8 rgba:-");
        ASSERT_EQ(px.size(), 16u);
        const uint8_t expected[16] = {255, 0, 0, 255, 0, 0, 255, 255,   // top row: opaque
                                      255, 0, 0, 0,   0, 0, 255, 0};    // bottom row: transparent
        for (int i = 0; i < 16; ++i) EXPECT_EQ(uint8_t(px[i]), expected[i]) << "byte " << i;
    }
}

} // namespace
