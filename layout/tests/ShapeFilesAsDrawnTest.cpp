// Shape files as drawing tools write them: SVG lengths in their units and the root transform,
// fill and fill rule on every element (holes stay empty), numbers read whole or refused, DXF
// paper space left out, and layout exports that import back to the same shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "layout/LayoutGenerator.h"
#include "layout/files/LayoutIOState.h"
#include "layout/files/ShapeFiles.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/tests/ShapeFilesTestSupport.h"

namespace {

using XY = std::pair<double, double>;

struct ShapesAsDrawn : layouttest::ShapeFileFixture {
    bool Read(const std::string& svg) { return ReadSvgText(ctx, svg, false); }
    const LineBasedShape* LineAt(size_t i) const { return dynamic_cast<const LineBasedShape*>(gen.shapes.at(i)); }
    static std::vector<XY> Vertices(const LineBasedShape* s)
    {
        std::vector<XY> p;
        for (const ShapeVertex& v : s->vertices)
            p.emplace_back(v.x, v.y);
        return p;
    }
    static std::vector<XY> Corners(const BoxShape& b)
    {
        std::vector<XY> p;
        for (int k = 0; k < 4; ++k)
            p.emplace_back(b.Corner(k).x, b.Corner(k).y);
        return p;
    }
    // The point (u, v) of the circle's own frame in the world.
    static XY OwnPoint(const CircleShape& c, double u, double v)
    {
        const double t = c.angle * 3.14159265358979323846 / 180.0;
        return {c.GetPosition().x + std::cos(t) * u - std::sin(t) * v, c.GetPosition().y + std::sin(t) * u + std::cos(t) * v};
    }
    // The largest distance from a point of `want` to the nearest of `have` (same counts).
    static double SetError(const std::vector<XY>& have, const std::vector<XY>& want)
    {
        if (have.size() != want.size())
            return 1e30;
        double worst = 0.0;
        for (const XY& w : want) {
            double best = 1e30;
            for (const XY& h : have)
                best = std::min(best, std::hypot(h.first - w.first, h.second - w.second));
            worst = std::max(worst, best);
        }
        return worst;
    }
    // The layout rendered as the generator blends it on a grid over x0..x1, y0..y1: shapes
    // in order, the subtracting ones last.
    HFieldRef Render(float x0, float y0, float x1, float y1, int n = 81)
    {
        const ShapeRenderContext rc = layouttest::Context(n, n, x0, y0, x1, y1);
        HFieldRef target = layouttest::Filled(rc.area, 0.0f), mask = layouttest::Filled(rc.area, 0.0f);
        HFieldRef cov = HField::CreateWithArea(rc.area), hgt = HField::CreateWithArea(rc.area);
        for (bool subtracting : {false, true})
            for (const LayoutShape* s : gen.shapes)
                if ((s->op == SHAPE_OP_SUBTRACT) == subtracting && s->Render(*cov, *hgt, rc))
                    s->BlendInto(*target, *mask, *cov, *hgt, 0);
        return target;
    }
    static float At(const HField& f, float x, float y)
    {
        const WorldArea& a = f.area;
        const int j = static_cast<int>(std::lround((x - a.x0) / (a.x1 - a.x0) * (a.width - 1)));
        const int i = static_cast<int>(std::lround((y - a.y0) / (a.y1 - a.y0) * (a.height - 1)));
        return f.cells[static_cast<size_t>(i) * static_cast<size_t>(a.width) + static_cast<size_t>(j)];
    }
};

const char kSvgHead[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\" height=\"297mm\" viewBox=\"0 0 210 297\">";

// ---------------------------------------------------------------- lengths and the root

TEST_F(ShapesAsDrawn, LengthsResolveTheirUnitsAgainstTheViewportAndFontSize)
{
    // A circle whose one length carries the unit; in user units of a viewBox 210 by 297.
    const double diagonal = std::sqrt((210.0 * 210.0 + 297.0 * 297.0) / 2.0);
    struct Case {
        const char* attributes;
        double cx, cy, r;
    } cases[] = {
        {"cx=\"10mm\" r=\"1\"", 37.795275590551185, 0, 1}, {"cx=\"1in\" r=\"1\"", 96, 0, 1},
        {"cx=\"2.54cm\" r=\"1\"", 96, 0, 1},              {"cx=\"72pt\" r=\"1\"", 96, 0, 1},
        {"cx=\"6pc\" r=\"1\"", 96, 0, 1},                 {"cx=\" 96px \" r=\"1\"", 96, 0, 1},
        {"cx=\"2em\" r=\"1\"", 24, 0, 1},                 {"cx=\"50%\" r=\"1\"", 105, 0, 1},
        {"cy=\"50%\" r=\"1\"", 0, 148.5, 1},              {"r=\"10%\"", 0, 0, diagonal / 10.0},
        {"cx=\"1e1mm\" r=\"0.5in\"", 37.795275590551185, 0, 48},
    };
    for (const Case& c : cases) {
        gen.ClearShapes();
        ASSERT_TRUE(Read(std::string(kSvgHead) + "<g style=\"font-size:12px\"><circle " + c.attributes + "/></g></svg>"))
            << c.attributes << ": " << ctx.error;
        ASSERT_EQ(gen.shapes.size(), 1u) << c.attributes;
        const auto& circle = static_cast<const CircleShape&>(*gen.shapes[0]);
        EXPECT_NEAR(circle.GetPosition().x, c.cx, 1e-6 * std::max(1.0, c.cx)) << c.attributes;
        EXPECT_NEAR(circle.GetPosition().y, -c.cy, 1e-6 * std::max(1.0, c.cy)) << c.attributes;
        EXPECT_NEAR(circle.radius, c.r, 1e-6 * c.r) << c.attributes;
        EXPECT_EQ(ctx.SkippedText(), "") << c.attributes;
    }
    // ex is read as half an em and named; a percentage without a viewport leaves the element
    // out, named; a unit SVG does not have refuses the file with the element and its line.
    gen.ClearShapes();
    ASSERT_TRUE(Read(std::string(kSvgHead) + "<rect x=\"2ex\" width=\"1\" height=\"1\"/></svg>"));
    EXPECT_NEAR(gen.shapes.at(0)->GetPosition().x, 16.5, 1e-6);
    EXPECT_EQ(ctx.SkippedText(), "Not kept: 1 length in ex (read as half an em)");
    gen.ClearShapes();
    ASSERT_TRUE(Read("<svg><rect x=\"5%\" width=\"1\" height=\"1\"/><rect width=\"1\" height=\"1\"/></svg>"));
    EXPECT_EQ(gen.shapes.size(), 1u);
    EXPECT_EQ(ctx.SkippedText(), "Skipped 1 element: 1 rect with a percentage length and no viewport size (not read)");
    EXPECT_FALSE(Read(std::string(kSvgHead) + "\n<circle id=\"c\" cx=\"3furlong\" r=\"1\"/></svg>"));
    EXPECT_EQ(ctx.error, "SVG Read: the circle \"c\" (line 2) has \"3furlong\", which is not a length (unknown unit) in \"cx\"");
}

// As Inkscape saves a page in millimetres, with a transform on the root element as SVG 2
// allows it: the transform works in the viewport's pixels, outside the viewBox mapping.
TEST_F(ShapesAsDrawn, TheRootTransformAppliesOutsideTheViewBox)
{
    struct Case {
        const char* root;
        std::vector<XY> corners;   // of the rect x 10, y 20, 30 by 40, in user units (y down)
    } cases[] = {
        // 10 mm to the right in pixels is 10 user units here; rotate(90) turns (x, y) to (-y, x).
        {"width=\"210mm\" height=\"297mm\" viewBox=\"0 0 210 297\" transform=\"translate(37.795275590551185 0) rotate(90)\"",
         {{-10, 10}, {-10, 40}, {-50, 40}, {-50, 10}}},
        {"width=\"100\" height=\"50\" transform=\"scale(2)\"", {{20, 40}, {80, 40}, {80, 120}, {20, 120}}},
        // A viewBox at (10, 10) drawn twice as large: 20 pixels are 10 user units.
        {"viewBox=\"10 10 100 100\" width=\"200\" height=\"200\" transform=\"translate(20 0)\"",
         {{20, 20}, {50, 20}, {50, 60}, {20, 60}}},
        {"viewBox=\"0 0 210 297\" width=\"210mm\" height=\"297mm\"", {{10, 20}, {40, 20}, {40, 60}, {10, 60}}},
    };
    for (const Case& c : cases) {
        gen.ClearShapes();
        ASSERT_TRUE(Read(std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + c.root +
                         "><g id=\"layer1\"><rect id=\"r\" x=\"10\" y=\"20\" width=\"30\" height=\"40\"/></g></svg>"))
            << ctx.error;
        ASSERT_EQ(gen.shapes.size(), 1u) << c.root;
        const auto* box = dynamic_cast<const BoxShape*>(gen.shapes[0]);
        ASSERT_NE(box, nullptr) << c.root;
        std::vector<XY> want;
        for (const XY& p : c.corners)
            want.emplace_back(p.first, -p.second);
        EXPECT_LT(SetError(Corners(*box), want), 1e-5) << c.root;
    }
}

// ---------------------------------------------------------------- fill

TEST_F(ShapesAsDrawn, EveryElementIsFilledAsSvgFillsIt)
{
    struct Case {
        const char* element;
        int32_t type;
        std::vector<XY> vertices;   // empty: not checked
    } cases[] = {
        {"<rect width=\"4\" height=\"2\"/>", kShapeBox, {}},
        {"<rect width=\"4\" height=\"2\" fill=\"none\"/>", kShapeLines, {{0, 0}, {4, 0}, {4, -2}, {0, -2}, {0, 0}}},
        {"<rect width=\"4\" height=\"2\" fill=\"red\" style=\"stroke:#000;fill:none\"/>", kShapeLines, {}},
        {"<g style=\"fill:none\"><g><rect width=\"4\" height=\"2\"/></g></g>", kShapeLines, {}},
        {"<g fill=\"none\"><rect width=\"4\" height=\"2\" fill=\"inherit\"/></g>", kShapeLines, {}},
        {"<g fill=\"none\"><rect width=\"4\" height=\"2\" fill=\"#00f\"/></g>", kShapeBox, {}},
        {"<circle r=\"2\" fill=\"none\"/>", kShapeLines, {{2, 0}, {0, -2}, {-2, 0}, {0, 2}, {2, 0}}},
        {"<ellipse cx=\"1\" rx=\"3\" ry=\"1\" style=\"fill:none\"/>", kShapeLines, {{4, 0}, {1, -1}, {-2, 0}, {1, 1}, {4, 0}}},
        {"<polygon points=\"0,0 4,0 4,4\" fill=\"none\"/>", kShapeLines, {{0, 0}, {4, 0}, {4, -4}, {0, 0}}},
        {"<polygon points=\"0,0 4,0 4,4\"/>", kShapePolygon, {{0, 0}, {4, 0}, {4, -4}}},
        {"<polyline points=\"0,0 4,0 4,4\"/>", kShapePolygon, {{0, 0}, {4, 0}, {4, -4}}},
        {"<polyline points=\"0,0 4,0 4,4\" fill=\"none\"/>", kShapeLines, {{0, 0}, {4, 0}, {4, -4}}},
        {"<polyline points=\"0,0 4,0\"/>", kShapeLines, {{0, 0}, {4, 0}}},   // no area: its stroke alone
    };
    for (const Case& c : cases) {
        gen.ClearShapes();
        ASSERT_TRUE(Read(std::string("<svg>") + c.element + "</svg>")) << c.element;
        ASSERT_EQ(gen.shapes.size(), 1u) << c.element;
        EXPECT_EQ(gen.shapes[0]->GetTypeId(), c.type) << c.element;
        if (!c.vertices.empty()) {
            EXPECT_LT(SetError(Vertices(LineAt(0)), c.vertices), 1e-6) << c.element;
        }
    }
    // An outlined ellipse keeps to the ellipse the file draws, under its transform too.
    gen.ClearShapes();
    ASSERT_TRUE(Read("<svg><ellipse cx=\"5\" cy=\"2\" rx=\"6\" ry=\"3\" fill=\"none\" transform=\"rotate(30)\"/></svg>"));
    const auto* outline = dynamic_cast<const LineNetwork*>(gen.shapes.at(0));
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->useBezier, 1);
    ASSERT_GT(outline->path.size(), 32u);
    const double t = 30 * 3.14159265358979 / 180.0;
    double worst = 0.0;
    for (const PathPoint& p : outline->path) {
        const double x = p.x, y = -p.y;   // back to the file's y, then out of the rotation
        const double u = std::cos(t) * x + std::sin(t) * y - 5, v = -std::sin(t) * x + std::cos(t) * y - 2;
        worst = std::max(worst, std::fabs(std::hypot(u / 6, v / 3) - 1.0));
    }
    EXPECT_LT(worst, 1e-3);   // a cubic quarter arc strays 2.7e-4 of its radius
}

// A donut made by Inkscape's path difference (outer ring one way, inner the other), a rect
// outline made by stroke to path, and rings of one direction under both fill rules.
TEST_F(ShapesAsDrawn, HolesByTheFillRuleStayEmpty)
{
    const char* donut = "<path id=\"donut\" style=\"fill:#000000;stroke:none\" d=\"M 50,10 A 40,40 0 0 0 10,50 40,40 0 0 0 "
                        "50,90 40,40 0 0 0 90,50 40,40 0 0 0 50,10 Z m 0,20 A 20,20 0 0 1 70,50 20,20 0 0 1 50,70 20,20 0 0 "
                        "1 30,50 20,20 0 0 1 50,30 Z\"/>";
    ASSERT_TRUE(Read(std::string("<svg>") + donut + "</svg>"));
    ASSERT_EQ(gen.shapes.size(), 2u);
    EXPECT_STREQ(gen.shapes[0]->name, "donut");
    EXPECT_STREQ(gen.shapes[1]->name, "donut 2");
    EXPECT_EQ(gen.shapes[0]->op, SHAPE_OP_MAXIMUM);
    EXPECT_EQ(gen.shapes[1]->op, SHAPE_OP_SUBTRACT);
    EXPECT_LT(SetError(Vertices(LineAt(1)), {{50, -30}, {70, -50}, {50, -70}, {30, -50}}), 1e-5);
    EXPECT_EQ(ctx.SkippedText(), "");
    {
        // Rendered: the ring raised, the hole and the outside left at 0.
        const HFieldRef h = Render(0, -100, 100, 0);
        EXPECT_FLOAT_EQ(At(*h, 50, -50), 0.0f);   // the hole's centre
        EXPECT_FLOAT_EQ(At(*h, 50, -20), 1.0f);   // on the ring, 10 from either edge
        EXPECT_FLOAT_EQ(At(*h, 5, -5), 0.0f);
    }

    struct Case {
        const char* element;
        std::vector<int32_t> ops;   // of the shapes made, in order
        const char* message;
    } cases[] = {
        // Stroke to path of a rect at (10, 10), 100 by 50, with a stroke 10 wide.
        {"<path d=\"M 5,5 V 65 H 115 V 5 Z M 15,15 H 105 V 55 H 15 Z\"/>", {SHAPE_OP_MAXIMUM, SHAPE_OP_SUBTRACT}, ""},
        {"<path d=\"M0,0 H30 V30 H0 Z M5,5 H25 V25 H5 Z\"/>", {SHAPE_OP_MAXIMUM}, ""},   // nonzero: all filled
        {"<path fill-rule=\"evenodd\" d=\"M0,0 H30 V30 H0 Z M5,5 H25 V25 H5 Z\"/>", {SHAPE_OP_MAXIMUM, SHAPE_OP_SUBTRACT}, ""},
        {"<path style=\"fill-rule:evenodd\" d=\"M0,0 H30 V30 H0 Z M5,5 H25 V25 H5 Z\"/>", {SHAPE_OP_MAXIMUM, SHAPE_OP_SUBTRACT}, ""},
        {"<g fill-rule=\"evenodd\"><path d=\"M0,0 H30 V30 H0 Z M5,5 H25 V25 H5 Z\"/></g>", {SHAPE_OP_MAXIMUM, SHAPE_OP_SUBTRACT}, ""},
        {"<g fill-rule=\"evenodd\"><path fill-rule=\"nonzero\" d=\"M0,0 H30 V30 H0 Z M5,5 H25 V25 H5 Z\"/></g>", {SHAPE_OP_MAXIMUM}, ""},
        // Two separate rings are two fills; a text glyph's counter (an "o") is a hole.
        {"<path d=\"M0,0 H10 V10 H0 Z M20,0 H30 V10 H20 Z\"/>", {SHAPE_OP_MAXIMUM, SHAPE_OP_MAXIMUM}, ""},
        {"<path d=\"M 10,0 C 4,0 0,4 0,10 C 0,16 4,20 10,20 C 16,20 20,16 20,10 C 20,4 16,0 10,0 Z M 10,4 C 13,4 16,7 "
         "16,10 C 16,13 13,16 10,16 C 7,16 4,13 4,10 C 4,7 7,4 10,4 Z\"/>",
         {SHAPE_OP_MAXIMUM, SHAPE_OP_SUBTRACT}, ""},
        // A subtracting path's hole gives back what the path took.
        {"<path d=\"M0,0 H30 V30 H0 Z M5,5 V25 H25 V5 Z\"><metadata op=\"1\"/></path>", {SHAPE_OP_SUBTRACT, SHAPE_OP_ADD}, ""},
        // What the model cannot keep is named: a fill inside a hole, a replacing path's hole.
        {"<path fill-rule=\"evenodd\" d=\"M0,0 H30 V30 H0 Z M5,5 H25 V25 H5 Z M10,10 H20 V20 H10 Z\"/>",
         {SHAPE_OP_MAXIMUM, SHAPE_OP_SUBTRACT, SHAPE_OP_MAXIMUM},
         "Not kept: 1 fill inside a hole of path (line 1) (lowered with the hole)"},
        {"<path id=\"p\" d=\"M0,0 H30 V30 H0 Z M5,5 V25 H25 V5 Z\"><metadata op=\"3\"/></path>", {SHAPE_OP_REPLACE},
         "Not kept: 1 hole of the replacing path \"p\" (line 1) (filled)"},
    };
    for (const Case& c : cases) {
        gen.ClearShapes();
        ASSERT_TRUE(Read(std::string("<svg>") + c.element + "</svg>")) << c.element;
        std::vector<int32_t> ops;
        for (const LayoutShape* s : gen.shapes)
            ops.push_back(s->op);
        EXPECT_EQ(ops, c.ops) << c.element;
        EXPECT_EQ(ctx.SkippedText(), c.message) << c.element;
        // The layout's subtractive list follows the ops.
        EXPECT_EQ(gen.subtractive.size(), static_cast<size_t>(std::count(ops.begin(), ops.end(), SHAPE_OP_SUBTRACT))) << c.element;
        ShapeFileContext probe;
        ASSERT_TRUE(ReadSvgText(probe, std::string("<svg>") + c.element + "</svg>", true));
        EXPECT_EQ(probe.shapesFound, static_cast<int32_t>(ops.size())) << c.element;
    }
    // The stroked outline rendered: the frame raised, its inside not.
    gen.ClearShapes();
    ASSERT_TRUE(Read("<svg><path d=\"M 5,5 V 65 H 115 V 5 Z M 15,15 H 105 V 55 H 15 Z\"/></svg>"));
    const HFieldRef h = Render(0, -120, 120, 0);
    EXPECT_FLOAT_EQ(At(*h, 60, -35), 0.0f);
    EXPECT_GT(At(*h, 10, -35), 0.9f);
}

// ---------------------------------------------------------------- DXF paper space

// As ezdxf writes an R2000 drawing: model-space contours, and in paper space an A3 sheet frame
// and its title block (group 67 = 1), as an LWPOLYLINE, a POLYLINE with its vertices, and text.
std::string PaperSpaceDxf()
{
    const char* groups[] = {
        "0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "0", "ENDSEC",
        "0", "SECTION", "2", "ENTITIES",
        "0", "LWPOLYLINE", "5", "2F", "330", "1F", "100", "AcDbEntity", "8", "contours", "100", "AcDbPolyline",
        "90", "3", "70", "0", "38", "120.0", "10", "1000.0", "20", "1000.0", "10", "1400.0", "20", "1100.0", "10", "1200.0",
        "20", "1400.0",
        "0", "LWPOLYLINE", "5", "30", "330", "22", "100", "AcDbEntity", "67", "1", "8", "frame", "100", "AcDbPolyline",
        "90", "4", "70", "1", "10", "0.0", "20", "0.0", "10", "420.0", "20", "0.0", "10", "420.0", "20", "297.0", "10", "0.0",
        "20", "297.0",
        "0", "POLYLINE", "5", "31", "330", "22", "100", "AcDbEntity", "67", "1", "8", "title", "100", "AcDb2dPolyline",
        "66", "1", "10", "0.0", "20", "0.0", "30", "0.0", "70", "0",
        "0", "VERTEX", "5", "32", "100", "AcDbEntity", "67", "1", "8", "title", "100", "AcDbVertex", "10", "300.0", "20", "0.0",
        "0", "VERTEX", "5", "33", "100", "AcDbEntity", "67", "1", "8", "title", "100", "AcDbVertex", "10", "300.0", "20", "40.0",
        "0", "SEQEND", "5", "34", "100", "AcDbEntity", "67", "1", "8", "title",
        "0", "TEXT", "5", "35", "330", "22", "100", "AcDbEntity", "67", "1", "8", "title", "100", "AcDbText",
        "10", "310.0", "20", "10.0", "30", "0.0", "40", "5.0", "1", "Ridge survey",
        "0", "LINE", "5", "36", "330", "1F", "100", "AcDbEntity", "67", "0", "8", "contours", "100", "AcDbLine",
        "10", "1000.0", "20", "1000.0", "11", "1100.0", "21", "1100.0",
        "0", "ENDSEC", "0", "EOF"};
    std::string s;
    for (const char* g : groups)
        s += std::string(g) + "\r\n";
    return s;
}

TEST_F(ShapesAsDrawn, DxfPaperSpaceIsLeftOutAndNamed)
{
    ShapeFileContext probe;
    ASSERT_TRUE(ReadDxfText(probe, PaperSpaceDxf(), true));
    EXPECT_EQ(probe.shapesFound, 1);
    EXPECT_FLOAT_EQ(probe.x0, 1000.0f);   // the sheet does not widen the drawing
    EXPECT_FLOAT_EQ(probe.y0, 1000.0f);
    EXPECT_FLOAT_EQ(probe.x1, 1400.0f);
    EXPECT_FLOAT_EQ(probe.y1, 1400.0f);
    EXPECT_EQ(probe.SkippedText(), "Skipped 4 entities: 1 LINE (not read); 1 LWPOLYLINE, 1 POLYLINE, 1 TEXT (paper space)");

    ASSERT_TRUE(ReadDxfText(ctx, PaperSpaceDxf(), false)) << ctx.error;
    ASSERT_EQ(gen.shapes.size(), 1u);
    EXPECT_LT(SetError(Vertices(LineAt(0)), {{1000, 1000}, {1400, 1100}, {1200, 1400}}), 1e-3);
    EXPECT_EQ(ctx.SkippedText(), probe.SkippedText());
}

// ---------------------------------------------------------------- export and import back

TEST_F(ShapesAsDrawn, AnExportImportsBackToTheSameShapesWithEveryUnitChoice)
{
    const float m = 8.0f;   // kilometres per world unit
    BoxShape* turned = AddBox(3.0f, -2.0f, 4.0f, 1.5f);
    turned->angle = 30.0f;
    AddBox(-6.0f, 5.0f, 2.0f, 3.0f);
    auto* ellipse = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
    ellipse->SetPosition(-2.5f, -4.0f);
    ellipse->radius = 2.0f;
    ellipse->aspect = 0.4f;
    ellipse->angle = 70.0f;
    gen.AddShape(ellipse);
    auto* circle = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
    circle->SetPosition(7.0f, 7.0f);
    circle->radius = 1.25f;
    circle->angle = -40.0f;
    gen.AddShape(circle);
    PolyShape* pit = AddPolygon({{1, 1, 1, 0}, {5, 1, 1, 0}, {4, 6, 1, 0}});
    pit->op = SHAPE_OP_SUBTRACT;
    gen.UpdateShapeOp(pit);
    auto* curved = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    curved->vertices = {{-8, -8, 1, 0}, {-4, -7, 1, 0}, {-1, -9, 1, 0}};
    curved->handles = {{0, 0, 1, 0.5f}, {-1, 0.25f, 1, -0.25f}, {0.5f, 1, 0, 0}};
    curved->useBezier = 1;
    curved->RebuildPath();
    gen.AddShape(curved);
    auto* straight = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    straight->vertices = {{8, -8, 1, 0}, {9, -5, 1, 0}};
    straight->handles.resize(2);
    straight->useBezier = 0;
    straight->RebuildPath();
    gen.AddShape(straight);
    gen.AddShape(gen.CreateShape(kShapeRiver));   // not written

    // Outline points of each shape in the world: corners, ellipse axis ends, vertices and
    // control points.
    auto outline = [](const LayoutShape& s) {
        std::vector<XY> p;
        if (const auto* b = dynamic_cast<const BoxShape*>(&s))
            return Corners(*b);
        if (const auto* c = dynamic_cast<const CircleShape*>(&s)) {
            for (auto [u, v] : {XY{1, 0}, XY{-1, 0}, XY{0, 1}, XY{0, -1}})
                p.push_back(OwnPoint(*c, u * c->radius, v * c->radius * c->aspect));
            return p;
        }
        const auto& l = static_cast<const LineBasedShape&>(s);
        for (size_t i = 0; i < l.vertices.size(); ++i) {
            p.emplace_back(l.vertices[i].x, l.vertices[i].y);
            if (l.useBezier) {
                p.emplace_back(l.vertices[i].x + l.handles[i].inX, l.vertices[i].y + l.handles[i].inY);
                p.emplace_back(l.vertices[i].x + l.handles[i].outX, l.vertices[i].y + l.handles[i].outY);
            }
        }
        return p;
    };
    const double extent = 10.0;
    struct Units {
        int32_t choice;
        float factor;
        bool flip;
    } settings[] = {{LayoutIOState::UNITS_METRES, 1, false},
                    {LayoutIOState::UNITS_KILOMETRES, 1, false},
                    {LayoutIOState::UNITS_CUSTOM, 8, false},
                    {LayoutIOState::UNITS_CUSTOM, 0.25f, false},
                    {LayoutIOState::UNITS_METRES, 1, true}};
    for (const Units& u : settings) {
        LayoutIOState ex, im;
        ex.import = false;
        ex.customFactor = im.customFactor = u.factor;
        ex.SetUnits(u.choice, m);
        im.SetUnits(u.choice, m);
        if (u.flip) {
            ex.scaleY = -ex.scaleY;
            im.scaleY = -im.scaleY;
        }
        ShapeFileContext out;
        out.layout = &gen;
        out.scaleX = ex.scaleX;
        out.scaleY = ex.scaleY;
        ASSERT_TRUE(ExportSvgFile(out, Path("back.svg")));
        LayoutGenerator back;
        std::string why;
        ASSERT_TRUE(ImportPlaced(back, Path("back.svg"), im.scaleX, u.flip, &why)) << why;
        ASSERT_EQ(back.shapes.size(), gen.shapes.size() - 1) << u.choice;
        for (size_t i = 0; i + 1 < gen.shapes.size(); ++i) {
            const LayoutShape& a = *gen.shapes[i];
            const LayoutShape& b = *back.shapes[i];
            ASSERT_EQ(b.GetTypeId(), a.GetTypeId()) << u.choice << " shape " << i;
            EXPECT_EQ(b.op, a.op) << i;
            EXPECT_LT(SetError(outline(b), outline(a)), 1e-6 * extent) << u.choice << " " << u.factor << " shape " << i;
        }
        // The turned ellipse keeps its own axes, and the circle its angle.
        const auto& e2 = static_cast<const CircleShape&>(*back.shapes[2]);
        EXPECT_NEAR(e2.aspect, 0.4f, 1e-6f);
        EXPECT_NEAR(std::remainder(e2.angle - 70.0f, 180.0f), 0.0f, 1e-4f);
        EXPECT_NEAR(std::remainder(static_cast<const CircleShape&>(*back.shapes[3]).angle + 40.0f, 360.0f), 0.0f, 1e-4f);
        EXPECT_EQ(back.subtractive.size(), 1u);
    }

    // The EPS file draws the turned box's corners and the ellipse's axes, at the export scale.
    LayoutIOState ex;
    ex.import = false;
    ex.customFactor = 8.0f;
    ex.SetUnits(LayoutIOState::UNITS_CUSTOM, m);
    EXPECT_FLOAT_EQ(ex.scaleX, 1000.0f);
    ShapeFileContext eps;
    eps.layout = &gen;
    eps.scaleX = eps.scaleY = ex.scaleX;
    ASSERT_TRUE(ExportEpsFile(eps, Path("back.ai")));
    std::istringstream text(ShapeFileFixture::Read(Path("back.ai")));
    std::vector<std::vector<XY>> moves;   // the m and L points after each shape comment
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("% Shape", 0) == 0) {
            moves.emplace_back();
            continue;
        }
        double x, y;
        char op[4] = {};
        if (!moves.empty() && std::sscanf(line.c_str(), "%lf %lf %3s", &x, &y, op) == 3 && (op[0] == 'm' || op[0] == 'L') && !op[1])
            moves.back().emplace_back(x / ex.scaleX, y / ex.scaleX);
    }
    ASSERT_GE(moves.size(), 3u);
    std::vector<XY> box(moves[0].begin(), moves[0].end() - 1);   // the path closes on its first corner
    EXPECT_LT(SetError(box, outline(*gen.shapes[0])), 1e-6 * extent);
    ASSERT_EQ(moves[2].size(), 1u);
    const XY start = OwnPoint(*ellipse, ellipse->radius, 0.0);
    EXPECT_NEAR(moves[2][0].first, start.first, 1e-6 * extent);
    EXPECT_NEAR(moves[2][0].second, start.second, 1e-6 * extent);
}

} // namespace
