// Writes the seed corpora of fuzz/shape_svg.cpp, fuzz/shape_dxf.cpp and fuzz/shape_bounds.cpp:
//   txlayout_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteShapeFileCorpus*'
// Seeds: files our own writers make from a layout of every shape type, the DXF fixtures of the
// tests, each also cut short, with CRLF line ends, and a few hostile shapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/tests/LayoutTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Opens in binary so the exporters' line ends reach the seeds unchanged. A file that can't be
// opened yields an empty string, not an error.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Puts a CR before each LF, so "a\nb" grows from 3 bytes to 4. Input that already has CRLF would
// end up with CR CR LF.
std::string Crlf(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// One corpus directory below the source tree, created on construction. Seeds of the same name are
// overwritten but nothing is deleted. Since a cut seed's name holds its length, changing a seed's
// text leaves the old cut files behind.
struct Corpus {
    fs::path dir;
    explicit Corpus(const char* name) : dir(fs::path(TX_SOURCE_DIR) / "fuzz" / "corpus" / name) { fs::create_directories(dir); }
    // Writes the seed under its plain name and, with variants on, a CRLF copy and up to three
    // truncated ones. A seed of 100 bytes is cut at 33, 50 and 93.
    void Add(const std::string& name, const std::string& bytes, bool variants = true)
    {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        if (!variants)
            return;
        std::ofstream(dir / (name + "_crlf"), std::ios::binary) << Crlf(bytes);
        // The sizes are unsigned, so for fewer than 7 bytes the last subtraction wraps to a huge
        // number, which the upper bound below rejects. The lower bound drops empty cuts.
        for (size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 7})
            if (cut > 0 && cut < bytes.size())
                std::ofstream(dir / (name + "_cut" + std::to_string(cut)), std::ios::binary) << bytes.substr(0, cut);
    }
};

struct ShapeFileCorpus : layouttest::HostFixture {};

// The DISABLED_ prefix keeps this out of ordinary test runs, which matters because it writes into
// the source tree.
TEST_F(ShapeFileCorpus, DISABLED_WriteShapeFileCorpus)
{
    LayoutGenerator gen;
    auto* box = static_cast<BoxShape*>(gen.CreateShape(kShapeBox));
    box->SetPosition(1, 2);
    box->size = {3, 1};
    box->angle = 30;
    box->falloff_type = 0;
    gen.AddShape(box);
    auto* circle = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
    circle->SetPosition(-2, 1);
    circle->radius = 0.75f;
    circle->op = SHAPE_OP_SUBTRACT;
    gen.AddShape(circle);
    gen.UpdateShapeOp(circle);
    auto* poly = static_cast<PolyShape*>(gen.CreateShape(kShapePolygon));
    poly->vertices = {{0, 0, 1, 0}, {2, 0, 1, 0}, {1, 2, 1, 0}};
    // One handle per vertex, as the two lists are indexed together.
    poly->handles.resize(3);
    gen.AddShape(poly);
    auto* net = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    net->vertices = {{0, 0, 1, 0}, {3, 1, 1, 0}, {5, -2, 1, 0}};
    net->handles = {{0, 0, 1, 1}, {-1, 0, 1, 0}, {0, 1, 0, 0}};
    gen.AddShape(net);
    auto* straight = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    straight->vertices = {{1, 1, 1, 0}, {2, 2, 1, 0}};
    straight->handles.resize(2);
    straight->useBezier = 0;
    gen.AddShape(straight);
    gen.AddShape(gen.CreateShape(kShapeRubber));

    // The exporters write to a path, so their output goes through a temporary directory and is
    // read back before that is removed. A failed export ends the test before any corpus is
    // touched.
    const fs::path tmp = fs::temp_directory_path() / "tx_shape_corpus";
    fs::create_directories(tmp);
    ShapeFileContext ctx;
    ctx.layout = &gen;
    ctx.scaleX = ctx.scaleY = 100.0f;
    ASSERT_TRUE(ExportSvgFile(ctx, (tmp / "all.svg").string()));
    ASSERT_TRUE(ExportEpsFile(ctx, (tmp / "all.ai").string()));
    const std::string svg = ReadAll(tmp / "all.svg"), eps = ReadAll(tmp / "all.ai");
    fs::remove_all(tmp);

    Corpus s("shape_svg");
    s.Add("export", svg);
    // Commands run together without separators, an odd count of coordinates, and numbers that are
    // infinite, not a number or, like 1e999, beyond a double.
    s.Add("paths", "<svg><path d=\"M0,0 c1,1 2,2 3,3 s4,4 5,5 S1 2 3 4 l-1-1 L1e-5,2e+3 z\" style=\"fill: none\"/>"
                   "<path fill=\"#000\" d=\"M0,0 L10,0 L10,10 L0,0 Z\"/><polyline points=\"1,2 3,4 5,\"/>"
                   "<line x1=\"inf\" y1=\"nan\" x2=\"1e999\" y2=\"-0\"/></svg>");
    s.Add("metadata", "<svg><g><rect width=\"1\" height=\"1\"><metadata op=\"1\" falloff_type=\"0\" strength=\"-3\" "
                      "falloff=\"1e30\" fade=\"x\"/></rect></g><circle r=\"-2\" id=\"" + std::string(80, 'n') + "\"/></svg>",
          false);
    // The 90 groups are never closed, so the closing svg tag meets the wrong open element.
    std::string deep;
    for (int i = 0; i < 90; ++i)
        deep += "<g>";
    deep += "<rect/>";
    s.Add("deep", "<svg>" + deep + "</svg>", false);
    s.Add("not_svg", "<html><body/></html>", false);
    // One user unit is 1 mm here (200mm over 200). The paths mix sound numbers with ones that
    // break off, such as 7abc, 1_0 and 1e.
    s.Add("page", "<svg width=\"200mm\" height=\"100mm\" viewBox=\"0 0 200 100\"><path d=\"M 10 10 L 60 10 L 60 40 Z M 10 10 \"/>"
                  "<path d=\"M1,1 L7abc,5\"/><polygon points=\"0,0 1_0,2 3,3\"/><path d=\"M0 0 L1 1e\"/>"
                  "<path d=\"M0,0 C1,1 2,2 3,3 Z\"><metadata values=\"0.2 1 x\" keys=\"1 0\" name=\"a b\"/></path></svg>");
    // Arc flags are single digits, so "1050 50" reads as flags 1 and 0, then the point 50,50. The
    // T after Q mirrors the control point 3,3 about 6,0 to 9,-3.
    s.Add("drawing",
          "<svg xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"><sodipodi:namedview id=\"v\"/>"
          "<g inkscape:groupmode=\"layer\" transform=\"translate(-12.5,30) rotate(10 5 5)\" style=\"fill:none\">"
          "<path style=\"fill:#808080\" d=\"m 140,80 4.7,13.5 14.3,0.29 -11.4,8.66 z m 1,1 h 5 v 5 H 1 V 0 z\"/>"
          "<path d=\"M 0,0 Q 3,3 6,0 T 12,0 t 3,3 q 1,1 2,2 C 1,2 3,4 5,6 s 1,1 2,2 S 0,0 1,1\"/>"
          "<path fill=\"red\" d=\"m 130,250 a 20,20 0 0 1 -20,20 20,10 30 1,0 -20,-20 A 1 1 0 1050 50 a0 5 0 0 0 3 3\"/>"
          "<rect x=\"60\" y=\"20\" width=\"40\" height=\"20\" rx=\"2\" transform=\"rotate(25)\"/>"
          "<rect width=\"4\" height=\"2\" transform=\"skewX(30) scale(2,-1) matrix(1,0.3,0.4,1,5,6)\"/>"
          "<ellipse cx=\"150\" cy=\"200\" rx=\"30\" ry=\"12\" transform=\"skewY(20)\"/>"
          "<polygon points=\"1 2 3 4 5 6 7\"/><text>Ridge</text><image clip-path=\"url(#c)\"/></g></svg>");

    Corpus b("shape_bounds");
    b.Add("export", eps);
    // The comment defers the box to the trailer, and none follows there.
    b.Add("atend", "%!PS\n%%BoundingBox: (atend)\n%%EOF\n", false);
    b.Add("long_line", std::string(5000, '%') + "\n%%BoundingBox: 0 0 612 792\n", false);
    // Twenty digits, about 1e20, exceed even an unsigned 64-bit integer.
    b.Add("overflow", "%%BoundingBox: 0 0 99999999999999999999 1\n", false);

    Corpus d("shape_dxf");
    // DXF alternates a group code line with a value line. The LWPOLYLINE announces two points and
    // gives one, and the last POLYLINE has no SEQEND and a vertex without y.
    const std::string r12 = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n90\n2\n10\n9\n20\n9\n0\nPOLYLINE\n66\n1\n70\n8\n"
                            "0\nVERTEX\n10\n1.5\n20\n2\n30\n250\n0\nVERTEX\n10\n3\n20\n-4\n30\n750\n0\nSEQEND\n"
                            "0\nPOLYLINE\n0\nVERTEX\n10\n1e999\n20\nnan\n30\n-5\n0\nVERTEX\n10\n2\n0\nENDSEC\n0\nEOF\n";
    d.Add("r12", r12);
    // Group 42 is the bulge, the tangent of a quarter of the arc's angle: 1.0 is a half circle,
    // -0.5 about 106 degrees clockwise.
    d.Add("r2000", "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n90\n3\n70\n1\n38\n120.0\n10\n0.0\n20\n0.0\n42\n1.0\n"
                   "10\n10.0\n20\n0.0\n42\n-0.5\n10\n10.0\n20\n5.0\n0\nPOLYLINE\n66\n1\n10\n0.0\n20\n0.0\n30\n240.0\n"
                   "70\n1\n0\nVERTEX\n10\n20.0\n20\n0.0\n42\n1e300\n0\nVERTEX\n10\n30.0\n20\n8.0\n70\n16\n0\nSEQEND\n"
                   "0\nPOLYLINE\n70\n64\n0\nVERTEX\n70\n128\n0\nSEQEND\n0\nSPLINE\n70\n8\n0\nTEXT\n1\nRidge\n0\nENDSEC\n");
    // The unit is given twice, 4 (millimetres) and then 99, ahead of a closed rectangle 3000 by
    // 2000.
    d.Add("insunits", "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n9\n$INSUNITS\n70\n99\n0\nENDSEC\n0\nSECTION\n2\n"
                      "ENTITIES\n0\nLWPOLYLINE\n90\n4\n70\n1\n10\n1000\n20\n1000\n10\n4000\n20\n1000\n10\n4000\n20\n3000\n"
                      "10\n1000\n20\n3000\n0\nENDSEC\n0\nEOF\n");
    d.Add("no_entities", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nEOF\n");
    // A second POLYLINE starts before the first has ended, and the text stops right there.
    d.Add("no_seqend", "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n0\nVERTEX\n10\n1\n0\nVERTEX\n10\n2\n0\nPOLYLINE\n", false);
}

} // namespace
