// Shape files against outside programs: rsvg-convert renders an exported SVG, python3-ezdxf
// writes the DXF fixtures, and ghostscript's bbox device measures an exported ".ai". Each test
// skips with a message when its program is missing.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/tests/ShapeFilesTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Standard output and error of a shell command, and its exit status.
std::string Shell(const std::string& command, int* status = nullptr)
{
    // Stays empty when the command cannot be started. In that case *status is left untouched too,
    // so callers set it to -1 first and read a failed start as a failure.
    std::string out;
    // Error output is folded into the same pipe. The assertions can then print a program's
    // complaint, and the Ghostscript test can read the box that the bbox device writes to standard
    // error.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Reads to end of file before closing, so a command with much to say does not block on a full
    // pipe or lose its output. Chunks are appended by length, so zero bytes survive.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose waits for the command to end, so files it wrote are complete when Shell returns. The
    // value is the wait status as pclose gives it, not a bare exit code: compare it with 0 and
    // nothing else.
    const int rc = ::pclose(p);
    if (status)
        *status = rc;
    return out;
}

// True when the check command exits with 0; its output is dropped. A shell that cannot be started
// leaves the -1 in place and counts as a missing program.
bool Have(const std::string& check)
{
    int status = -1;
    Shell(check, &status);
    return status == 0;
}

// Single quotes keep spaces and shell characters in a path literal. The text itself must hold no
// single quote, which would end the quoting early.
std::string Q(const std::string& s) { return "'" + s + "'"; }

using ShapeFileTools = layouttest::ShapeFileFixture;

// Exports four kinds of shape, lets rsvg-convert draw them, then samples single pixels at known
// world points: dark inside a shape, light in the gaps between them.
TEST_F(ShapeFileTools, AnExportedSvgRendersDarkWhereTheShapesLie)
{
    if (!Have("command -v rsvg-convert"))
        GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    // World units 0..4 by 0..2: a box at the left, a circle in the middle, a triangle at the
    // right and a curved network along the top.
    AddBox(0.5f, 1.0f, 0.8f, 1.6f);
    auto* c = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
    c->SetPosition(2.0f, 1.0f);
    c->radius = 0.5f;
    gen.AddShape(c);
    AddPolygon({{3.0f, 0.2f, 1, 0}, {4.0f, 0.2f, 1, 0}, {3.5f, 1.6f, 1, 0}});
    auto* net = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    net->vertices = {{0.2f, 1.9f, 1, 0}, {2.0f, 1.95f, 1, 0}, {3.8f, 1.9f, 1, 0}};
    // One entry per vertex, as offsets from it: the first pair bends the segment arriving, the
    // second the one leaving. The ends have a zero pair on the side where no segment joins.
    net->handles = {{0, 0, 0.5f, 0.05f}, {-0.5f, 0, 0.5f, 0}, {-0.5f, 0.05f, 0, 0}};
    net->falloff = 0.05f;
    // Comes after vertices, handles and falloff are set and before the shape joins the layout, the
    // same order as AddPolygon in the fixture.
    net->RebuildPath();
    gen.AddShape(net);
    const std::string svg = Path("shapes.svg");
    ASSERT_TRUE(ExportSvgFile(ctx, svg));
    // Written outside the fixture's scratch folder, which TearDown deletes, so the picture can
    // still be looked at after the run.
    const std::string png = layouttest::ScreenshotFolder() + "layout_shapes_svg.png";
    int status = -1;
    // Only the width is given, so the height follows from the drawing's proportions. The white
    // background makes uncovered pixels read near 255.
    const std::string out = Shell("rsvg-convert -w 512 -b white -o " + Q(png) + " " + Q(svg), &status);
    ASSERT_EQ(status, 0) << out;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
    // Must be set between the two read calls: beginning the read fills in the file's own format,
    // and PNG_IMAGE_SIZE and the finishing call go by this field. Gray gives one byte per pixel,
    // which the indexing below relies on.
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    ASSERT_EQ(w, 512);
    // The drawing spans about 0.1 to 4.0 by 0.2 to 1.95, so 512 columns give roughly 230 rows. A
    // much flatter image would mean a wrong view box.
    ASSERT_GT(h, 200);
    // The view box spans the drawing (without the falloff); y points down in the image.
    ShapeBounds b;
    ASSERT_TRUE(ShapeFileDrawingBounds(gen, b.x0, b.y0, b.x1, b.y1));
    // Maps the bounds onto the first and last pixel centres and rounds to the nearest. For x = 2.0
    // that is 1.9 / 3.9 * 511 + 0.5 = 249.4, column 249. Nothing is clamped, so a sampled point
    // must lie within the bounds.
    auto at = [&](float x, float y) {
        const int px = static_cast<int>((x - b.x0) / (b.x1 - b.x0) * static_cast<float>(w - 1) + 0.5f);
        const int py = static_cast<int>((b.y1 - y) / (b.y1 - b.y0) * static_cast<float>(h - 1) + 0.5f);
        return pixels[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)];
    };
    EXPECT_LT(at(0.5f, 1.0f), 64);   // box
    EXPECT_LT(at(2.0f, 1.0f), 64);   // circle
    EXPECT_LT(at(3.5f, 0.6f), 64);   // triangle
    // This is the highest point of the drawing and falls on the image's top row. The limit is
    // looser than for the fills because a thin stroke may share its pixels with the background.
    EXPECT_LT(at(2.0f, 1.95f), 128); // the network's stroke
    EXPECT_GT(at(1.3f, 0.3f), 192);  // between box and circle
    EXPECT_GT(at(2.0f, 0.3f), 192);  // below the circle
    // At y = 1.5 the triangle's left edge is at about x = 3.46, so this point is outside the
    // outline yet inside its bounding box. It would turn dark if the box were filled instead.
    EXPECT_GT(at(3.1f, 1.5f), 192);  // beside the triangle's tip
}

// ezdxf writes three files. The first two are imported as written and again with CRLF line ends,
// under the same expectations; the third holds no polyline and is just probed.
TEST_F(ShapeFileTools, DxfFilesWrittenByEzdxfImportWithTheirVertices)
{
    // The Debian package's interpreter, ahead of any other python3 on the path.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // Importing the module checks both the interpreter and the package; finding python3 alone
    // would not be enough.
    if (!Have(python + " -c 'import ezdxf'"))
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const std::string r12 = Path("r12.dxf"), r2000 = Path("r2000.dxf"), lines = Path("lines.dxf"), script = Path("make.py");
    // The stream is a temporary, closed at the end of this statement, so the script is fully on
    // disk before the interpreter starts. The LINE, SPLINE and TEXT entities are there to be
    // skipped and counted.
    std::ofstream(script) << "import ezdxf, sys\n"
                             "d = ezdxf.new('R12')\n"
                             "m = d.modelspace()\n"
                             "m.add_polyline3d([(1, 2, 100), (3, 4, 300), (5, 0, 200)])\n"
                             "m.add_line((0, 0), (9, 9))\n"
                             "m.add_polyline3d([(10, 10, 150), (11, 12, 250)])\n"
                             "d.saveas(sys.argv[1])\n"
                             "d = ezdxf.new('R2000')\n"
                             "m = d.modelspace()\n"
                             "m.add_lwpolyline([(0, 0), (10, 0), (10, 5)], close=True, dxfattribs={'elevation': 120.0})\n"
                             "m.add_polyline2d([(20, 0), (30, 0), (30, 8)], close=True, dxfattribs={'elevation': (0, 0, 240.0)})\n"
                             "m.add_polyline3d([(7, 8, 50), (9, 10, 60), (9, 8, 70)], close=True)\n"
                             "m.add_lwpolyline([(40, 0, 1), (44, 0, 0)], format='xyb')\n"
                             "m.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])\n"
                             "m.add_text('Ridge')\n"
                             "d.saveas(sys.argv[2])\n"
                             "d = ezdxf.new('R2000')\n"
                             "m = d.modelspace()\n"
                             "m.add_line((0, 0), (9, 9))\n"
                             "m.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])\n"
                             "d.saveas(sys.argv[3])\n";
    int status = -1;
    // The order of the arguments matters: the script saves to sys.argv[1], [2] and [3] as the R12,
    // R2000 and polyline-free file.
    const std::string out = Shell(python + " " + Q(script) + " " + Q(r12) + " " + Q(r2000) + " " + Q(lines), &status);
    ASSERT_EQ(status, 0) << out;
    auto crlf = [&](const std::string& from, const char* name) {
        // Binary mode keeps the added carriage returns exactly as Crlf made them. The temporary
        // stream closes here, before the caller opens the file by the returned path.
        std::ofstream(Path(name), std::ios::binary) << Crlf(Read(from));
        return Path(name);
    };
    for (const std::string& file : {r12, crlf(r12, "r12_crlf.dxf")}) {
        ShapeFileContext probe;
        ASSERT_TRUE(ProbeShapeFile(probe, file)) << probe.error;
        EXPECT_EQ(probe.fileType, SHAPE_FILE_DXF);
        EXPECT_FLOAT_EQ(probe.elevationMin, 100.0f);
        EXPECT_FLOAT_EQ(probe.elevationMax, 300.0f);
        // Shows that the skipped LINE does not widen the bounds: it starts at (0, 0), while the
        // leftmost polyline vertex is at x = 1.
        EXPECT_FLOAT_EQ(probe.x0, 1.0f);
        EXPECT_FLOAT_EQ(probe.y0, 0.0f);
        EXPECT_FLOAT_EQ(probe.x1, 11.0f);
        EXPECT_FLOAT_EQ(probe.y1, 12.0f);

        // The layout is shared by both passes of the loop; without clearing, the second would find
        // four shapes instead of two.
        gen.ClearShapes();
        ShapeFileContext in;
        in.layout = &gen;
        // Turns elevations into the shapes' 0..1 values: 300 becomes 0.3 and 250 becomes 0.25 in
        // the checks below.
        in.scaleZ = 0.001f;
        ASSERT_TRUE(ReadDxfFile(in, file, false)) << in.error;
        ASSERT_EQ(gen.shapes.size(), 2u);   // the LINE is passed over and named
        EXPECT_EQ(in.SkippedText(), "Skipped 1 entity: 1 LINE (not read)");
        const auto* a = static_cast<const LineNetwork*>(gen.shapes[0]);
        ASSERT_EQ(a->vertices.size(), 3u);
        EXPECT_FLOAT_EQ(a->vertices[1].x, 3.0f);
        EXPECT_FLOAT_EQ(a->vertices[1].y, 4.0f);
        EXPECT_FLOAT_EQ(a->vertices[1].value, 0.3f);
        EXPECT_FLOAT_EQ(static_cast<const LineNetwork*>(gen.shapes[1])->vertices[1].value, 0.25f);
    }
    // Light and 2D polylines at their elevations, closed ones with their closing segment, and
    // an arc (bulge 1: a half turn counter-clockwise) through points on its circle.
    using V = std::vector<std::array<float, 3>>;
    // Goes through LineBasedShape, the common base, so that it reads filled polygons and line
    // networks alike.
    auto vertices = [](const LayoutShape* s) {
        V v;
        for (const ShapeVertex& p : static_cast<const LineBasedShape*>(s)->vertices)
            v.push_back({p.x, p.y, p.value});
        return v;
    };
    // The size check comes first because the loop indexes both lists. An ASSERT inside a lambda
    // leaves just the lambda, so after a mismatch the test goes on with the next shape.
    auto expectVertices = [&](const LayoutShape* s, const V& want) {
        const V have = vertices(s);
        ASSERT_EQ(have.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(have[i][k], want[i][k], 1e-6f) << i << " " << k;
    };
    for (const std::string& file : {r2000, crlf(r2000, "r2000_crlf.dxf")}) {
        gen.ClearShapes();
        ShapeFileContext in;
        in.layout = &gen;
        in.scaleZ = 0.001f;
        ASSERT_TRUE(ReadDxfFile(in, file, false)) << in.error;
        // The two closed flat polylines, the closed 3D one and the arc; SPLINE and TEXT add no
        // shape.
        ASSERT_EQ(gen.shapes.size(), 4u);
        // Closed at one elevation: filled outlines raised to it; at several, an outline.
        for (int k : {0, 1})
            ASSERT_EQ(gen.shapes[static_cast<size_t>(k)]->GetTypeId(), kShapePolygon) << k;
        // A polygon closes itself, so the three vertices stand without a repeat. The elevation of
        // 120 arrives both in the vertex values and in the strength, as 0.12.
        expectVertices(gen.shapes[0], (V{{0, 0, 0.12f}, {10, 0, 0.12f}, {10, 5, 0.12f}}));
        EXPECT_FLOAT_EQ(gen.shapes[0]->strength, 0.12f);
        expectVertices(gen.shapes[1], (V{{20, 0, 0.24f}, {30, 0, 0.24f}, {30, 8, 0.24f}}));
        EXPECT_FLOAT_EQ(gen.shapes[1]->strength, 0.24f);
        ASSERT_EQ(gen.shapes[2]->GetTypeId(), kShapeLines);
        // A line network does not close itself, so the first vertex comes again at the end: three
        // points in the file, four here.
        expectVertices(gen.shapes[2], (V{{7, 8, 0.05f}, {9, 10, 0.06f}, {9, 8, 0.07f}, {7, 8, 0.05f}}));
        const V arc = vertices(gen.shapes[3]);
        // The half turn is split into eight segments of 22.5 degrees, giving nine points. A chord
        // of 4 with bulge 1 has radius 2 about (42, 0), and the middle point, index 4, lies at
        // (42, -2).
        ASSERT_EQ(arc.size(), 9u);
        // Compared exactly: the end points are the file's own vertices and must not pick up
        // rounding from the arc's calculation.
        EXPECT_EQ(arc.front()[0], 40.0f);
        EXPECT_EQ(arc.back()[0], 44.0f);
        for (const auto& p : arc)
            EXPECT_NEAR(std::hypot(p[0] - 42.0f, p[1]), 2.0f, 1e-5f);
        EXPECT_NEAR(arc[4][1], -2.0f, 1e-5f);   // counter-clockwise from left to right passes below
        EXPECT_EQ(in.SkippedText(), "Skipped 2 entities: 1 SPLINE, 1 TEXT (not read). "
                                    "Not kept: 1 closed polyline of varying heights (read as an outline)");
        ShapeFileContext probe;
        ASSERT_TRUE(ProbeShapeFile(probe, file));
        EXPECT_FLOAT_EQ(probe.elevationMin, 0.0f);   // the arc's line lies at no elevation
        EXPECT_FLOAT_EQ(probe.elevationMax, 240.0f);
        EXPECT_FLOAT_EQ(probe.x1, 44.0f);
        // The arc's two vertices both lie at y = 0, so -2 shows that the probe measures the curve
        // and not just its end points.
        EXPECT_NEAR(probe.y0, -2.0f, 1e-5f);
    }
    // No polyline at all: the probe finds nothing to import and says so.
    ShapeFileContext probe;
    // A readable file without polylines is no error: the probe returns true, and a count of zero
    // tells the caller that there is nothing to import.
    ASSERT_TRUE(ProbeShapeFile(probe, lines));
    EXPECT_EQ(probe.shapesFound, 0);
    EXPECT_EQ(probe.NothingFoundText(), "no polylines found");
    EXPECT_EQ(probe.SkippedText(), "Skipped 2 entities: 1 LINE, 1 SPLINE (not read)");
}

// The script writes each polyline to the DXF file and its world points, worked out by ezdxf, to a
// text file. The import must reproduce those points, so no coordinates of the tilted planes are
// typed in here.
TEST_F(ShapeFileTools, DxfPolylinesOfOtherExtrusionsArriveWhereEzdxfPutsThem)
{
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (!Have(python + " -c 'import ezdxf'"))
        GTEST_SKIP() << "python3-ezdxf is not installed";
    // Mirrored light and 2D polylines (extrusion 0, 0, -1, as a CAD tool's mirror leaves them),
    // one in a plane tilted about the y axis and one a hair off the z axis; ezdxf's own object
    // coordinate system gives the world points each should arrive at, one line per polyline.
    const std::string file = Path("extrusions.dxf"), expected = Path("expected.txt"), script = Path("extrusions.py");
    // lw and p2d add the entity and its line of expected points together, so line n belongs to
    // shape n. For extrusion (0.6, 0, 0.8) and elevation 50, the point (10, 20) lands at (14, 10,
    // 52).
    std::ofstream(script) << "import ezdxf, sys\n"
                             "from ezdxf.math import OCS\n"
                             "d = ezdxf.new('R2000')\n"
                             "m = d.modelspace()\n"
                             "out = open(sys.argv[2], 'w')\n"
                             "def expect(points, extrusion, elevation, close):\n"
                             "    p = [OCS(extrusion).to_wcs((x, y, elevation)) for x, y in points]\n"
                             "    if close: p.append(p[0])\n"
                             "    out.write(' '.join('%.9g %.9g %.9g' % (v.x, v.y, v.z) for v in p) + '\\n')\n"
                             "def lw(points, extrusion, elevation, close=False):\n"
                             "    m.add_lwpolyline(points, close=close, dxfattribs={'elevation': elevation, 'extrusion': extrusion})\n"
                             "    expect(points, extrusion, elevation, close)\n"
                             "def p2d(points, extrusion, elevation):\n"
                             "    m.add_polyline2d(points, dxfattribs={'elevation': (0, 0, elevation), 'extrusion': extrusion})\n"
                             "    expect(points, extrusion, elevation, False)\n"
                             "lw([(120, 10), (200, 10), (200, 60)], (0, 0, -1), 120.0, close=True)\n"
                             "p2d([(300, 0), (380, 0), (380, 40)], (0, 0, -1), 240.0)\n"
                             "lw([(10, 20), (60, 20), (60, 90)], (0.6, 0, 0.8), 50.0)\n"
                             "lw([(5, 5), (25, 5)], (0, 0.001, 1), 10.0)\n"
                             "pf = m.add_polyface()\n"
                             "pf.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)])\n"
                             "m.add_polymesh((2, 2)).set_mesh_vertex((0, 0), (0, 0, 0))\n"
                             "d.saveas(sys.argv[1])\n";
    int status = -1;
    const std::string out = Shell(python + " " + Q(script) + " " + Q(file) + " " + Q(expected), &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::vector<std::array<double, 3>>> want;
    {
        std::ifstream in(expected);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            // Added before any number is read, so that a line yields one entry even if it holds no
            // points and the count still matches the polylines.
            want.emplace_back();
            std::array<double, 3> p{};
            // Takes three numbers at a time and stops when the line runs out. The word stream is
            // made anew for each line, so its failed state does not carry over.
            while (words >> p[0] >> p[1] >> p[2])
                want.back().push_back(p);
        }
    }
    ASSERT_EQ(want.size(), 4u);
    ShapeFileContext in;
    in.layout = &gen;
    in.scaleZ = 0.001f;   // heights -500..500 as values 0..1
    // The offset is needed because mirroring makes elevations negative: -240 becomes 0.26, where
    // the scale alone would give -0.24.
    in.offsetZ = 0.5f;
    ASSERT_TRUE(ReadDxfFile(in, file, false)) << in.error;
    ASSERT_EQ(gen.shapes.size(), want.size());
    // The script repeats the first point for a closed polyline, giving four, while the polygon
    // keeps three vertices.
    want[0].pop_back();   // the closed one is a filled outline, without its closing vertex
    EXPECT_EQ(gen.shapes[0]->GetTypeId(), kShapePolygon);
    for (size_t s = 0; s < want.size(); ++s) {
        const auto& v = static_cast<const LineBasedShape*>(gen.shapes[s])->vertices;
        ASSERT_EQ(v.size(), want[s].size()) << s;
        for (size_t i = 0; i < v.size(); ++i) {
            // The margin allows for float coordinates: near 380 neighbouring float values are
            // already about 0.00003 apart.
            EXPECT_NEAR(v[i].x, want[s][i][0], 1e-4) << s << " " << i;
            EXPECT_NEAR(v[i].y, want[s][i][1], 1e-4) << s << " " << i;
            EXPECT_NEAR(v[i].value, want[s][i][2] * 0.001 + 0.5, 1e-6) << s << " " << i;
        }
    }
    // The mirror is exact: x and the elevation change sign, nothing else moves.
    const auto& mirrored = static_cast<const LineBasedShape*>(gen.shapes[0])->vertices;
    // The file has (200, 10) here. For extrusion (0, 0, -1) the plane's x axis points along world
    // -x and its y axis stays, so the result can be compared without a margin.
    EXPECT_EQ(mirrored[1].x, -200.0f);
    EXPECT_EQ(mirrored[1].y, 10.0f);
    // Each mesh is named once, and not again as a polyline without vertices.
    EXPECT_EQ(in.SkippedText(), "Skipped 2 entities: 1 polyface mesh, 1 polygon mesh (not read)");
    ShapeFileContext probe;
    ASSERT_TRUE(ProbeShapeFile(probe, file)) << probe.error;
    EXPECT_FLOAT_EQ(probe.elevationMin, -240.0f);
    // The mirror swaps left and right: the largest x in the file, 380, becomes the smallest in the
    // world. Bounds taken before the transform would miss this.
    EXPECT_FLOAT_EQ(probe.x0, -380.0f);
    EXPECT_EQ(probe.SkippedText(), in.SkippedText());
}

// Compares three things: the bounding box expected by hand, the one declared in the exported file,
// and the one Ghostscript measures from what is actually painted.
TEST_F(ShapeFileTools, GhostscriptMeasuresTheDeclaredBoundingBoxOfAnExportedAiFile)
{
    if (!Have("command -v gs"))
        GTEST_SKIP() << "gs is not installed (ghostscript)";
    // Inside-falloff boxes and polygons at positive coordinates: what is drawn fills the box
    // that the file declares.
    AddBox(1.5f, 1.0f, 1.0f, 1.0f);
    AddBox(3.0f, 2.5f, 2.0f, 0.5f);
    AddPolygon({{4.5f, 0.75f, 1, 0}, {6.25f, 1.0f, 1, 0}, {5.0f, 3.5f, 1, 0}});
    // World units become points at 100 to 1, so the declared whole numbers lose nothing: 6.25
    // becomes 625.
    ctx.scaleX = ctx.scaleY = 100.0f;
    const std::string ai = Path("shapes.ai"), prolog = Path("prolog.ps");
    ASSERT_TRUE(ExportEpsFile(ctx, ai));
    // Defines the short drawing operators in a dictionary named Adobe_Illustrator_1.1. Ghostscript
    // runs this file first, so the names are known by the time it reaches the artwork. The
    // operator i has no counterpart here, so its operand is just popped off the stack.
    std::ofstream(prolog) << "/Adobe_Illustrator_1.1 20 dict def Adobe_Illustrator_1.1 begin\n"
                             "/m {moveto} def /L {lineto} def /c {curveto} def /f {fill} def /S {stroke} def\n"
                             "/w {setlinewidth} def /k {setcmykcolor} def /i {pop} def /J {setlinecap} def\n"
                             "/j {setlinejoin} def /M {setmiterlimit} def /d {setdash} def /n {newpath} def\n"
                             "/_E {} def end\n";
    int status = -1;
    // The bbox device reports when a page is put out, so showpage is run after both files.
    // -dNOPAUSE and -dBATCH keep Ghostscript from waiting for input.
    const std::string out = Shell("gs -q -dNOPAUSE -dBATCH -sDEVICE=bbox " + Q(prolog) + " " + Q(ai) + " -c showpage", &status);
    ASSERT_EQ(status, 0) << out;
    std::ifstream in(ai);
    std::string declared;
    // Tests for the comment at the very start of a line. If several match, the last one counts; if
    // none does, the empty string fails the comparison.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("%%BoundingBox:", 0) == 0)
            declared = line;
    // Left and bottom come from the first box, 1.5 - 0.5 and 1.0 - 0.5; right and top from the
    // triangle, 6.25 and 3.5. The second box lies inside these limits.
    EXPECT_EQ(declared, "%%BoundingBox: 100 50 625 350");
    std::smatch m;
    // The match refers into out, which therefore has to stay alive and unchanged while m is read.
    // Group 0 is the whole match, so the four numbers are groups 1 to 4.
    ASSERT_TRUE(std::regex_search(out, m, std::regex("%%HiResBoundingBox: ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)"))) << out;
    const double expected[4] = {100, 50, 625, 350};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(std::stod(m[k + 1]), expected[k], 1.0) << out;
}

// Gray pixels of a PNG file, its width and height; empty when it does not read.
std::vector<png_byte> GrayPixels(const std::string& png, int& w, int& h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // On failure w and h keep the caller's values; the caller starts them at 0, so its size checks
    // fail before any pixel is read.
    if (!png_image_begin_read_from_file(&image, png.c_str()))
        return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    return pixels;
}

// Draws the same SVG twice, by rsvg-convert and by import and rendering of the shapes, and counts
// the cells where the two disagree about being filled.
TEST_F(ShapeFileTools, ImportedFillsLieWhereRsvgFillsTheDrawing)
{
    if (!Have("command -v rsvg-convert"))
        GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    // 120 by 120 units: a path-difference donut, a rect outline made by stroke to path, a ring
    // of one direction under evenodd (a hole) and under nonzero (no hole), and an unfilled rect.
    const std::string svg = Path("holes.svg"), png = Path("holes.png");
    // The first two paths run their inner outline against the outer one, so the windings cancel to
    // 0 and leave a hole. In the last two both run the same way, winding 2: a hole under evenodd,
    // filled under nonzero.
    std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 120 120">
  <path style="fill:#000000" d="M 30,5 A 25,25 0 0 0 5,30 25,25 0 0 0 30,55 25,25 0 0 0 55,30 25,25 0 0 0 30,5 Z m 0,13 A 12,12 0 0 1 42,30 12,12 0 0 1 30,42 12,12 0 0 1 18,30 12,12 0 0 1 30,18 Z"/>
  <path d="M 65,5 V 55 H 115 V 5 Z M 71,11 H 109 V 49 H 71 Z"/>
  <path fill-rule="evenodd" d="M 5,65 H 55 V 115 H 5 Z M 15,75 H 45 V 105 H 15 Z"/>
  <path d="M 65,65 H 115 V 115 H 65 Z M 75,75 H 105 V 105 H 75 Z"/>
  <rect x="80" y="80" width="20" height="20" fill="none"/>
</svg>
)";
    int status = -1;
    // At 120 by 120 a pixel covers one drawing unit, matching the cells rendered below one to one.
    const std::string out = Shell("rsvg-convert -w 120 -h 120 -b white -o " + Q(png) + " " + Q(svg), &status);
    ASSERT_EQ(status, 0) << out;
    int w = 0, h = 0;
    const std::vector<png_byte> pixels = GrayPixels(png, w, h);
    ASSERT_EQ(w, 120);
    ASSERT_EQ(h, 120);

    ASSERT_TRUE(ImportSvgFile(ctx, svg)) << ctx.error;
    for (LayoutShape* s : gen.shapes)
        s->SetFalloff(0.0f);   // hard edges, as the drawing has them
    // Rendered on the pixel centres (y flipped), the subtracting shapes last; the unfilled
    // rect is a line network, which rsvg does not draw without a stroke.
    const ShapeRenderContext rc = layouttest::Context(120, 120, 0.5f, -119.5f, 119.5f, -0.5f);
    HFieldRef height = layouttest::Filled(rc.area, 0.0f), mask = layouttest::Filled(rc.area, 0.0f);
    // These two are scratch fields shared by the shapes. They are read just after Render has
    // returned true for the shape being blended.
    HFieldRef cov = HField::CreateWithArea(rc.area), hgt = HField::CreateWithArea(rc.area);
    // Two passes, because a hole can only be cut from ground that is already raised. Render stands
    // last in the condition, so shapes of the other pass are not rendered, and a shape that
    // renders nothing is not blended.
    for (bool subtracting : {false, true})
        for (const LayoutShape* s : gen.shapes)
            if (s->GetTypeId() != kShapeLines && (s->op == SHAPE_OP_SUBTRACT) == subtracting && s->Render(*cov, *hgt, rc))
                s->BlendInto(*height, *mask, *cov, *hgt, 0);
    // The holes cover about 452 cells (radius 12), 1,444 (38 by 38) and 900 (30 by 30). Losing
    // even the smallest would go well past the limit of 150.
    int differ = 0;
    for (int py = 0; py < 120; ++py)
        for (int px = 0; px < 120; ++px) {
            const bool drawn = pixels[static_cast<size_t>(py * 120 + px)] < 128;
            // Image rows run downwards and field rows upwards: pixel row 0 has its centre at y =
            // -0.5, which is field row 119.
            const bool raised = height->cells[static_cast<size_t>((119 - py) * 120 + px)] > 0.5f;
            differ += drawn != raised;
        }
    // Only cells along the edges may disagree (filled holes would be 2,800 cells).
    EXPECT_LT(differ, 150) << differ << " of 14400 cells";
}

// A drawing with one polyline in model space and a sheet frame, title box and text on a layout
// page. Probe and import must both take the first and merely count the rest.
TEST_F(ShapeFileTools, EzdxfPaperSpaceIsLeftOutOfTheTerrain)
{
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (!Have(python + " -c 'import ezdxf'"))
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const std::string dxf = Path("sheet.dxf"), script = Path("sheet.py");
    std::ofstream(script) << "import ezdxf, sys\n"
                             "d = ezdxf.new('R2000')\n"
                             "d.modelspace().add_lwpolyline([(1000, 1000), (1400, 1100), (1200, 1400)])\n"
                             "p = d.layout('Layout1')\n"
                             "p.add_lwpolyline([(0, 0), (420, 0), (420, 297), (0, 297)], close=True)\n"
                             "p.add_lwpolyline([(300, 0), (420, 0), (420, 40), (300, 40)], close=True)\n"
                             "p.add_text('Ridge survey', dxfattribs={'insert': (310, 10), 'height': 5})\n"
                             "d.saveas(sys.argv[1])\n";
    int status = -1;
    const std::string out = Shell(python + " " + Q(script) + " " + Q(dxf), &status);
    ASSERT_EQ(status, 0) << out;
    ShapeFileContext probe;
    ASSERT_TRUE(ProbeShapeFile(probe, dxf)) << probe.error;
    EXPECT_EQ(probe.shapesFound, 1);
    // The sheet frame starts at (0, 0), so a minimum of 1000 shows that paper space stays out of
    // the bounds as well as out of the shape count.
    EXPECT_FLOAT_EQ(probe.x0, 1000.0f);
    EXPECT_FLOAT_EQ(probe.y0, 1000.0f);
    EXPECT_FLOAT_EQ(probe.x1, 1400.0f);
    EXPECT_FLOAT_EQ(probe.y1, 1400.0f);
    EXPECT_EQ(probe.SkippedText(), "Skipped 3 entities: 2 LWPOLYLINE, 1 TEXT (paper space)");
    ShapeFileContext in;
    in.layout = &gen;
    ASSERT_TRUE(ReadDxfFile(in, dxf, false)) << in.error;
    ASSERT_EQ(gen.shapes.size(), 1u);
    // The second vertex, (1400, 1100), arrives unscaled because this context sets no transform.
    // The polyline is open, hence a line network.
    EXPECT_FLOAT_EQ(static_cast<LineNetwork*>(gen.shapes[0])->vertices[1].x, 1400.0f);
    EXPECT_EQ(in.SkippedText(), probe.SkippedText());
}

} // namespace
