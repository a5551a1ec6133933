// SVG, EPS and DXF shape files: the readers on small texts, the writers' exact output, their
// round trips, and the import dialog's transform.
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/Paths.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/LayoutIOState.h"
#include "layout/files/ShapeFiles.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"
#include "layout/tests/ShapeFilesTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the three formats. `gen` is the layout that reads fill and exports take from, and
// `ctx` carries scale, offset, counts and error between a test and the reader. The helpers below
// turn shapes and written files into plain vectors, so a whole result can be compared in one
// expectation.
struct ShapeFiles : layouttest::ShapeFileFixture {
    bool Svg(const std::string& body)
    {
        return ReadSvgText(ctx, "<svg xmlns=\"http://www.w3.org/2000/svg\">" + body + "</svg>", false);
    }
    // Serves networks and polygons alike, since both derive from LineBasedShape. `at` throws on an
    // index past the end, and the cast gives null for a box or a circle, so callers that
    // dereference the result must know that the shape holds vertices.
    LineBasedShape* Line(size_t i) const { return dynamic_cast<LineBasedShape*>(gen.shapes.at(i)); }
    // Takes positions only; handles and vertex values have to be checked apart. Callers compare
    // the result with exact float equality, where a flipped 0 that became -0 still equals 0.
    static std::vector<std::pair<float, float>> Points(const LineBasedShape* s)
    {
        std::vector<std::pair<float, float>> p;
        for (const ShapeVertex& v : s->vertices)
            p.emplace_back(v.x, v.y);
        return p;
    }
    // A newline at the end of the text adds no empty last line, because getline stops there. A
    // carriage return would stay in its line and so fail the exact comparisons of the EPS tests.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

using P = std::pair<float, float>;

// ---------------------------------------------------------------- SVG

TEST_F(ShapeFiles, SvgRectImportsFlippedAndExportsBackToItsRectangle)
{
    // Placed as the dialog places it: a file without a page turns about its drawing.
    {
        // The inner scope closes the stream, and so writes the file out, before the import below
        // opens it.
        std::ofstream f(Path("in.svg"));
        f << "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/></svg>";
    }
    // The rect spans y 20 to 60. Mirrored about its own middle, y becomes 20 + 60 - y, so the
    // centre stays at 40, where a plain flip would give -40. The centre's x is 10 + 30 / 2 = 25.
    ASSERT_TRUE(ImportPlaced(gen, Path("in.svg"), 1.0f));
    ASSERT_EQ(gen.shapes.size(), 1u);
    auto* box = dynamic_cast<BoxShape*>(gen.shapes[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->GetPosition().x, 25.0f);
    EXPECT_FLOAT_EQ(box->GetPosition().y, 40.0f);
    EXPECT_FLOAT_EQ(box->size.x, 30.0f);
    EXPECT_FLOAT_EQ(box->size.y, 40.0f);
    // The rect has no id, so it gets the running import name.
    EXPECT_STREQ(box->name, "Import 1");

    ShapeFileContext out;
    out.layout = &gen;
    ASSERT_TRUE(ExportSvgFile(out, Path("rect.svg")));
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(Path("rect.svg").c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* rect = doc.FirstChildElement("svg")->FirstChildElement("rect");
    ASSERT_NE(rect, nullptr);
    // The attributes are compared as text, which fixes the six decimals as well as the values.
    // Mirroring within the drawing's own extent undoes itself, so y = 20 is the number that went
    // in.
    EXPECT_STREQ(rect->Attribute("x"), "10.000000");
    EXPECT_STREQ(rect->Attribute("y"), "20.000000");
    EXPECT_STREQ(rect->Attribute("width"), "30.000000");
    EXPECT_STREQ(rect->Attribute("height"), "40.000000");
}

TEST_F(ShapeFiles, SvgExportWritesTheDeclarationCommentRootAttributesAndMetadataInOrder)
{
    BoxShape* box = AddBox(1, 1, 2, 2);
    box->falloff_type = 0;   // an outside band: GetBounds grows, the written rectangle does not
    box->falloff = 0.25f;
    box->op = SHAPE_OP_ADD;
    ASSERT_TRUE(ExportSvgFile(ctx, Path("order.svg")));
    const std::string text = Read(Path("order.svg"));
    // rfind with a start of 0 tries position 0 only, so this asks whether the text begins with
    // these two lines.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<!--Layout Shapes exported from Tellurix 2-->\n", 0), 0u) << text;
    // The box is centred on (1, 1) with a size of 2, so it spans 0 to 2 both ways. The viewBox has
    // to keep these numbers too: the falloff band of 0.25 must not widen the page.
    EXPECT_NE(text.find("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.100000\" "
                        "viewBox=\"0.000000 0.000000 2.000000 2.000000\" preserveAspectRatio=\"xMidYMid\">"),
              std::string::npos)
        << text;
    // The id is the name "Box 1" with its blank as an underscore, as an XML id holds no blanks.
    // The metadata element below carries the name unchanged.
    EXPECT_NE(text.find("<rect x=\"0.000000\" y=\"0.000000\" width=\"2.000000\" height=\"2.000000\" id=\"Box_1\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<metadata strength=\"1.000000\" opacity=\"1.000000\" falloff=\"0.250000\" breakup=\"0.500000\" "
                        "fade=\"1.000000\" op=\"2\" falloff_type=\"0\" falloff_curve=\"3\" name=\"Box 1\"/>"),
              std::string::npos)
        << text;
}

TEST_F(ShapeFiles, SvgPathDataFollowsTheSvgGrammar)
{
    // Each row gives path data and the vertices expected of it, with y already negated. The rows
    // keep to places where a reader goes astray: where one number ends and the next begins,
    // implicit repeats, what Z adds, and commands that draw nothing.
    struct Case {
        const char* d;
        std::vector<P> points;
    } cases[] = {
        {"M0,0 l10,0 l0,10", {{0, 0}, {10, 0}, {10, -10}}},
        {"M1e-5,2 L3 4", {{1e-5f, -2}, {3, -4}}},        // an exponent is part of its number
        {"M0,0 L10-5", {{0, 0}, {10, 5}}},                // a minus starts the next number
        {"M.5.5 1.5.5", {{0.5f, -0.5f}, {1.5f, -0.5f}}},  // so does a second point
        {"m 140,80 4.7,13.5 14.3,0.29", {{140, -80}, {144.7f, -93.5f}, {159, -93.79f}}},   // repeats after a moveto are linetos
        {"M0 0 L1 1 2 2 3 3", {{0, 0}, {1, -1}, {2, -2}, {3, -3}}},
        {"M0,0 h5 v5 h-5 V 0", {{0, 0}, {5, 0}, {5, -5}, {0, -5}, {0, 0}}},
        {"M 10,20 H 40 V 60 H 10 Z", {{10, -20}, {40, -20}, {40, -60}, {10, -60}, {10, -20}}},   // the closing line
        {"M0,0 L4,0 L4,4 Z", {{0, 0}, {4, 0}, {4, -4}, {0, 0}}},
        {"M1,1 L3,3 M5,5", {{1, -1}, {3, -3}}},            // a last moveto draws nothing
        {"M9,9 M1,1 L3,3", {{1, -1}, {3, -3}}},            // nor one followed by another
        {"M0,0 A 0,5 0 0 1 4,0", {{0, 0}, {4, 0}}},        // an arc of a zero radius is a line
        {"M0,0 A 5,5 0 0 1 0,0 L1,1", {{0, 0}, {1, -1}}},  // an arc to its start is left out
    };
    for (const Case& c : cases) {
        // The reader appends, so without this the size of 1 expected below would fail from the
        // second row on.
        gen.ClearShapes();
        ASSERT_TRUE(Svg(std::string("<path fill=\"none\" d=\"") + c.d + "\"/>")) << c.d;
        ASSERT_EQ(gen.shapes.size(), 1u) << c.d;
        ASSERT_EQ(gen.shapes[0]->GetTypeId(), kShapeLines);
        // The comparison is exact. Sums of relative moves have to land on the same float as the
        // literal: 140 + 4.7 must come out as 144.7f, and 144.7 + 14.3 as 159.
        EXPECT_EQ(Points(Line(0)), c.points) << c.d;
    }
    // Data that draws one point, or none, makes no shape and says so.
    for (const char* d : {"M 2 3", "", "none"}) {
        // A context of its own keeps the count to this one path. The read still answers true,
        // since an element that cannot render is left out and counted and does not fail the file.
        ShapeFileContext c;
        c.layout = &gen;
        gen.ClearShapes();
        ASSERT_TRUE(ReadSvgText(c, std::string("<svg><path fill=\"none\" d=\"") + d + "\"/></svg>", false)) << d;
        EXPECT_TRUE(gen.shapes.empty()) << d;
        EXPECT_EQ(c.cannotRender.Total(), 1) << d;
        EXPECT_NE(c.SkippedText().find("(cannot render)"), std::string::npos) << c.SkippedText();
    }
    // Each moveto starts a shape of its own; the id names the first, the others follow it.
    gen.ClearShapes();
    // The z returns the current point from (6, 5) to (5, 5), so `m 1,1` starts at (6, 6) and `l
    // 2,0` ends at (8, 6). Had the point stayed at the last lineto, the third shape would start at
    // (7, 6).
    ASSERT_TRUE(Svg("<path id=\"two\" fill=\"none\" d=\"M0,0 L1,0 M5,5 l1,0 z m 1,1 l 2,0\"/>"));
    ASSERT_EQ(gen.shapes.size(), 3u);
    EXPECT_STREQ(gen.shapes[0]->name, "two");
    EXPECT_STREQ(gen.shapes[1]->name, "two 2");
    EXPECT_EQ(Points(Line(1)), (std::vector<P>{{5, -5}, {6, -5}, {5, -5}}));
    EXPECT_EQ(Points(Line(2)), (std::vector<P>{{6, -6}, {8, -6}}));   // relative to the closed subpath's start
}

TEST_F(ShapeFiles, SvgCurvesBecomeBezierSegments)
{
    // Quadratic segments are the cubic ones of the same curve; T and S mirror the control
    // before them. The y axis is flipped on import.
    ASSERT_TRUE(Svg("<path fill=\"none\" d=\"M0,0 Q3,3 6,0 T12,0\"/>"
                    "<path fill=\"none\" d=\"M0,0 C0,1 1,2 2,2 S4,1 4,0\"/>"));
    ASSERT_EQ(gen.shapes.size(), 2u);
    const LineBasedShape* q = Line(0);
    EXPECT_EQ(Points(q), (std::vector<P>{{0, 0}, {6, 0}, {12, 0}}));
    EXPECT_EQ(q->useBezier, 1);
    // Handles are offsets from their own vertex. A quadratic control lies two thirds of the way
    // along for a cubic: 2/3 of (3, 3) is (2, 2), flipped to (2, -2). Seen from the end point (6,
    // 0) the control is at (-3, 3), which gives (-2, 2) and flipped (-2, -2).
    EXPECT_NEAR(q->handles[0].outX, 2.0f, 1e-6f);
    EXPECT_NEAR(q->handles[0].outY, -2.0f, 1e-6f);
    EXPECT_NEAR(q->handles[1].inX, -2.0f, 1e-6f);
    EXPECT_NEAR(q->handles[1].inY, -2.0f, 1e-6f);
    EXPECT_NEAR(q->handles[1].outX, 2.0f, 1e-6f);   // T's control (9, -3) mirrors (3, 3) about (6, 0)
    EXPECT_NEAR(q->handles[1].outY, 2.0f, 1e-6f);
    const LineBasedShape* c = Line(1);
    EXPECT_NEAR(c->handles[1].outX, 1.0f, 1e-6f);   // S's first control (3, 2) mirrors (1, 2) about (2, 2)
    EXPECT_NEAR(c->handles[1].outY, 0.0f, 1e-6f);
    // The segment's second control (4, 1) less its end point (4, 0) is (0, 1), which the flip
    // turns into (0, -1).
    EXPECT_NEAR(c->handles[2].inX, 0.0f, 1e-6f);
    EXPECT_NEAR(c->handles[2].inY, -1.0f, 1e-6f);

    // Arcs: a filled circle of four arcs is a curved polygon whose path keeps to the circle,
    // also with radii too small for their end points (scaled up) and a rotated ellipse.
    struct Case {
        // Centre, radii and rotation describe the ellipse the arcs should draw, in file
        // coordinates. In the second row a radius of 1 has to span a chord of 20, so it is scaled
        // up to 10. In the third the axis of 8 is turned by 90 degrees and stands on y. `vertices`
        // is a lower bound.
        const char* d;
        size_t vertices;
        float cx, cy, rx, ry, degrees;
    } arcs[] = {
        {"m 50,30 a 20,20 0 0 1 -20,20 20,20 0 0 1 -20,-20 20,20 0 0 1 20,-20 20,20 0 0 1 20,20 z", 4, 30, 30, 20, 20, 0},
        {"M 10,0 A 1,1 0 0 0 -10,0 A 10,10 0 1 0 10,0 Z", 4, 0, 0, 10, 10, 0},
        {"M 0,8 A 8,4 90 0 1 0,-8 A 8,4 90 0 1 0,8 Z", 4, 0, 0, 8, 4, 90},
    };
    for (const Case& a : arcs) {
        gen.ClearShapes();
        ASSERT_TRUE(Svg(std::string("<path d=\"") + a.d + "\"/>")) << a.d;
        ASSERT_EQ(gen.shapes.size(), 1u) << a.d;
        const auto* poly = dynamic_cast<const PolyShape*>(gen.shapes[0]);
        ASSERT_NE(poly, nullptr);
        EXPECT_EQ(poly->useBezier, 1);
        EXPECT_GE(poly->vertices.size(), a.vertices) << a.d;
        // The check below needs many points between the vertices. The vertices lie on the ellipse
        // whatever the handles are, so a path of few points would hide a wrong curve.
        ASSERT_GT(poly->path.size(), 64u);
        const double t = a.degrees * 3.14159265358979 / 180.0;
        double worst = 0.0;
        const double cx = a.cx, cy = a.cy;
        for (const PathPoint& p : poly->path) {
            const double dx = p.x - cx, dy = -p.y - cy;   // back to the file's y
            // Turns the point back by the ellipse's rotation and divides by the radii, so a point
            // on the outline gets length 1. For the third row, (0, 8) at 90 degrees gives u = 8 /
            // 8 = 1 and v = 0. The deviation is therefore a fraction of the radius, and one limit
            // fits all rows.
            const double u = (dx * std::cos(t) + dy * std::sin(t)) / a.rx, v = (-dx * std::sin(t) + dy * std::cos(t)) / a.ry;
            worst = std::max(worst, std::fabs(std::hypot(u, v) - 1.0));
        }
        EXPECT_LT(worst, 1e-3) << a.d;   // a cubic quarter arc strays 2.7e-4 of its radius
    }
}

TEST_F(ShapeFiles, SvgFillsByDefaultAndPathsWithoutFillAreLines)
{
    // The order shown is the element's own style, then its own attribute, then what the group
    // hands down; so in the last row the path's attribute beats the group's style. All the data
    // returns to its start or is closed by the fill: a polygon drops the repeated point and keeps
    // 3 vertices, while a line keeps it as its fourth.
    struct Case {
        const char* element;
        int32_t type;
        size_t vertices;
    } cases[] = {
        {"<path fill=\"red\" d=\"M0,0 L10,0 L10,10 L0,0\"/>", kShapePolygon, 3},   // no closing duplicate
        {"<path d=\"M0,0 L10,0 L10,10 L0,0\"/>", kShapePolygon, 3},                // SVG fills by default
        {"<path fill=\"none\" d=\"M0,0 L10,0 L10,10 L0,0\"/>", kShapeLines, 4},
        {"<path style=\"stroke:red;fill:none\" d=\"M0,0 L10,0 L10,10 L0,0\"/>", kShapeLines, 4},
        {"<path style=\"fill: none \" d=\"M0,0 L10,0 L10,10 L0,0\"/>", kShapeLines, 4},
        {"<path style=\"fill-opacity:0.5;fill:#000\" d=\"M0,0 L10,0 L10,10 L0,0\"/>", kShapePolygon, 3},
        {"<path fill=\"red\" style=\"fill:none\" d=\"M0,0 L10,0 L10,10\"/>", kShapeLines, 3},   // the style wins
        {"<g fill=\"none\"><path d=\"M0,0 L10,0 L10,10\"/></g>", kShapeLines, 3},            // inherited
        {"<g style=\"fill:none\"><path fill=\"blue\" d=\"M0,0 L10,0 L10,10\"/></g>", kShapePolygon, 3},
    };
    for (const Case& c : cases) {
        gen.ClearShapes();
        ASSERT_TRUE(Svg(c.element));
        ASSERT_EQ(gen.shapes.size(), 1u) << c.element;
        EXPECT_EQ(gen.shapes[0]->GetTypeId(), c.type) << c.element;
        EXPECT_EQ(Line(0)->vertices.size(), c.vertices) << c.element;
        // An unfilled path keeps the curve flag even when its segments are straight, and a
        // straight polygon has it off. A polyline element differs again: the point list test below
        // expects 0 for it.
        EXPECT_EQ(Line(0)->useBezier, c.type == kShapeLines ? 1 : 0) << c.element;
    }
}

TEST_F(ShapeFiles, SvgPointListsTakeCommasOrBlanksAndShapesThatCannotRenderAreLeftOut)
{
    // Eight elements, of which three arrive: the triangle, the two-point polyline with blanks
    // after its commas, and the polygon of seven numbers, which keeps three points and loses the
    // 7. The other five have too few points or no area.
    ASSERT_TRUE(Svg("<polygon points=\"1,2 3,4 5,6\"/><polyline points=\"1, 2 3, 4\"/><polygon points=\"1 2 3 4 5 6 7\"/>"
                    "<polygon points=\"1,2 3,4\"/><polygon points=\"1,2\"/><polyline points=\"\"/>"
                    "<rect width=\"0\" height=\"4\"/><circle r=\"0\"/>"));
    ASSERT_EQ(gen.shapes.size(), 3u);
    EXPECT_EQ(gen.shapes[0]->GetTypeId(), kShapePolygon);
    EXPECT_EQ(Points(Line(0)), (std::vector<P>{{1, -2}, {3, -4}, {5, -6}}));
    EXPECT_EQ(gen.shapes[1]->GetTypeId(), kShapeLines);
    EXPECT_EQ(Points(Line(1)), (std::vector<P>{{1, -2}, {3, -4}}));
    EXPECT_EQ(Points(Line(2)), (std::vector<P>{{1, -2}, {3, -4}, {5, -6}}));   // an odd number at the end is dropped
    EXPECT_EQ(Line(0)->useBezier, 0);
    EXPECT_EQ(Line(1)->useBezier, 0);
    // The polygon with the odd number was imported, so it is not among the five skipped but under
    // "Not kept", which lists losses within shapes that did arrive.
    EXPECT_EQ(ctx.SkippedText(), "Skipped 5 elements: 1 polygon of two vertices, 1 polygon of one vertex, "
                                 "1 polyline of no vertices, 1 rect of no area, 1 circle of no area (cannot render). "
                                 "Not kept: 1 polygon with an odd number of coordinates (the last left out)");
}

// Whether every point of `want` has a point of `have` within 1e-5, and the counts agree.
bool SamePoints(const std::vector<P>& have, const std::vector<P>& want)
{
    // Order is ignored on purpose, as a turned or mirrored box may start its corners elsewhere.
    // Equal counts make the one-way search enough: wanted corners lie far more than 2e-5 apart, so
    // no point found can stand for two of them.
    if (have.size() != want.size())
        return false;
    for (const P& w : want) {
        bool found = false;
        for (const P& h : have)
            found = found || (std::fabs(h.first - w.first) < 1e-5f && std::fabs(h.second - w.second) < 1e-5f);
        if (!found)
            return false;
    }
    return true;
}

TEST_F(ShapeFiles, SvgRoundedCornersAreNamedWhenTheRectArrivesSquare)
{
    // rx or ry alone rounds both ways; a radius of 0 either way leaves the corners square.
    const struct {
        const char* corners;
        bool named;
    } cases[] = {
        {"rx=\"30\"", true}, {"ry=\"4\"", true}, {"rx=\"3\" ry=\"5\"", true},
        {"rx=\"0\"", false}, {"rx=\"30\" ry=\"0\"", false}, {"", false}, {"rx=\"-2\"", false},
    };
    for (const auto& c : cases) {
        gen.ClearShapes();
        // The plain rect and the skewed one take different ways, to a box and to a polygon, and
        // both lose the rounding. The same context reads twice, yet the message names one radius
        // each time, so a read starts its counts afresh.
        for (const char* transform : {"", " transform=\"skewX(20)\""}) {
            ASSERT_TRUE(Svg(std::string("<rect x=\"0\" y=\"0\" width=\"100\" height=\"80\" ") + c.corners + transform +
                            "/>"));
            // A radius the shape cannot hold is named as not kept, not as a skipped element.
            EXPECT_EQ(ctx.SkippedText(), c.named ? "Not kept: 1 rect corner radius" : "") << c.corners;
        }
        // The layout is cleared once per row of corners, so both variants are counted here.
        EXPECT_EQ(gen.shapes.size(), 2u) << c.corners;   // read all the same, with square corners
        // The probe has no layout at all, and must still report the lost radius so that a user can
        // see it before importing.
        ShapeFileContext probe;
        ASSERT_TRUE(ReadSvgText(probe, std::string("<svg><rect width=\"100\" height=\"80\" ") + c.corners + "/></svg>",
                                true));
        EXPECT_EQ(probe.notKept.Total(), c.named ? 1 : 0) << c.corners;
        EXPECT_EQ(probe.notRead.Total(), 0) << c.corners;
    }
}

TEST_F(ShapeFiles, SvgTransformsApplyDownTheTreeAndTurnedRectsStayBoxes)
{
    // A rect of corners (1, 2) and (5, 4) under each transform, with the corners where SVG
    // draws them (y as in the file).
    struct Case {
        // `group` is set on the enclosing g and `own` on the rect, so the rect's transform applies
        // first. For scale(2) round translate(1,1), the corner (1, 2) goes to (2, 3) and then to
        // (4, 6). An empty group transform reads as no change.
        const char* group;
        const char* own;
        int32_t type;
        std::vector<P> corners;
    } cases[] = {
        {"", "translate(10,20)", kShapeBox, {{11, 22}, {15, 22}, {15, 24}, {11, 24}}},
        {"", "rotate(30)", kShapeBox, {{-0.133975f, 2.232051f}, {3.330127f, 4.232051f}, {2.330127f, 5.964102f}, {-1.133975f, 3.964102f}}},
        {"", "rotate(90 3 3)", kShapeBox, {{4, 1}, {4, 5}, {2, 5}, {2, 1}}},
        {"", "matrix(2,0,0,3,5,7)", kShapeBox, {{7, 13}, {15, 13}, {15, 19}, {7, 19}}},
        {"", "scale(2,-1)", kShapeBox, {{2, -2}, {10, -2}, {10, -4}, {2, -4}}},
        {"", "translate(5) rotate(45)", kShapeBox, {{4.292893f, 2.121320f}, {7.121320f, 4.949747f}, {5.707107f, 6.363961f}, {2.878680f, 3.535534f}}},
        {"scale(2)", "translate(1,1)", kShapeBox, {{4, 6}, {12, 6}, {12, 10}, {4, 10}}},
        {"", "skewX(30)", kShapePolygon, {{2.154701f, 2}, {6.154701f, 2}, {7.309401f, 4}, {3.309401f, 4}}},
    };
    for (const Case& c : cases) {
        gen.ClearShapes();
        // The turn about a point can be followed by hand: under rotate(90 3 3) the corner (1, 2)
        // lies (-2, -1) from the centre, a quarter turn makes that (1, -2), and the corner lands
        // on (4, 1). Mirroring keeps right angles and so a box; the skew does not, and arrives as
        // a polygon.
        ASSERT_TRUE(Svg(std::string("<g transform=\"") + c.group + "\"><rect x=\"1\" y=\"2\" width=\"4\" height=\"2\" transform=\"" +
                        c.own + "\"/></g>"));
        ASSERT_EQ(gen.shapes.size(), 1u) << c.own;
        ASSERT_EQ(gen.shapes[0]->GetTypeId(), c.type) << c.own;
        std::vector<P> have;
        if (const auto* box = dynamic_cast<const BoxShape*>(gen.shapes[0])) {
            for (int k = 0; k < 4; ++k)
                have.emplace_back(box->Corner(k).x, box->Corner(k).y);
            // A rectangle looks the same after half a turn, so the reader can hold the angle
            // within 90 degrees either way; the corner check alone would also accept larger ones.
            EXPECT_LE(std::fabs(box->angle), 90.0f);
        } else {
            have = Points(Line(0));
        }
        std::vector<P> want;
        for (const P& w : c.corners)
            want.emplace_back(w.first, -w.second);   // the import flips y
        EXPECT_TRUE(SamePoints(have, want)) << c.group << " " << c.own;
    }
    // A transform that does not read leaves its element out and says so.
    ShapeFileContext bad;
    // Both elements are left out while the read succeeds. The g counts as one element, and the
    // rect inside it is not counted again. A number out of range in a transform is another matter:
    // it refuses the whole file, as a later test shows.
    bad.layout = &gen;
    gen.ClearShapes();
    ASSERT_TRUE(ReadSvgText(bad, "<svg><rect width=\"1\" height=\"1\" transform=\"rotate(\"/><g transform=\"spin(3)\"><rect/></g></svg>", false));
    EXPECT_TRUE(gen.shapes.empty());
    EXPECT_EQ(bad.SkippedText(), "Skipped 2 elements: 1 rect with a transform that does not read, 1 g with a transform that "
                                 "does not read (not read)");
}

TEST_F(ShapeFiles, SvgEllipsesAndTransformedCirclesAreCirclesWithAspectAndAngle)
{
    struct Case {
        const char* element;
        // The six numbers are in SVG's matrix order, so x' = m0 x + m2 y + m4 and y' = m1 x + m3 y
        // + m5. They restate the transform in the element's text, so that the expected outline
        // does not depend on the reader.
        double m[6];   // the element's transform
        double cx, cy, rx, ry;
        float radius, aspect, angle;   // < 0: not checked
    } cases[] = {
        {"<ellipse cx=\"10\" cy=\"20\" rx=\"6\" ry=\"3\"/>", {1, 0, 0, 1, 0, 0}, 10, 20, 6, 3, 6, 0.5f, 0},
        {"<ellipse cx=\"10\" cy=\"20\" rx=\"3\" ry=\"6\"/>", {1, 0, 0, 1, 0, 0}, 10, 20, 3, 6, 3, 2, 0},
        {"<circle cx=\"1\" cy=\"2\" r=\"4\"/>", {1, 0, 0, 1, 0, 0}, 1, 2, 4, 4, 4, 1, 0},
        {"<circle cx=\"1\" cy=\"2\" r=\"4\" transform=\"scale(2,1)\"/>", {2, 0, 0, 1, 0, 0}, 1, 2, 4, 4, 8, 0.5f, 0},
        {"<ellipse rx=\"6\" ry=\"3\" transform=\"rotate(30)\"/>", {0.866025, 0.5, -0.5, 0.866025, 0, 0}, 0, 0, 6, 3, 6, 0.5f, -30},
        {"<ellipse cx=\"2\" rx=\"6\" ry=\"3\" transform=\"matrix(1,0.3,0.4,1,5,6)\"/>", {1, 0.3, 0.4, 1, 5, 6}, 2, 0, 6, 3, -1, -1, -1},
    };
    for (const Case& c : cases) {
        gen.ClearShapes();
        ASSERT_TRUE(Svg(c.element));
        ASSERT_EQ(gen.shapes.size(), 1u) << c.element;
        const auto* circle = dynamic_cast<const CircleShape*>(gen.shapes[0]);
        ASSERT_NE(circle, nullptr) << c.element;
        // For the sheared ellipse the resulting axes are not written out, and -1 leaves them to
        // the outline check. Elsewhere the radius is the one along the shape's own x and the
        // aspect is the other divided by it: rx 3 with ry 6 gives 3 and 2. A file turn of 30
        // degrees becomes -30 since y is flipped.
        if (c.radius > 0.0f) {
            EXPECT_NEAR(circle->radius, c.radius, 1e-5f) << c.element;
            EXPECT_NEAR(circle->aspect, c.aspect, 1e-5f) << c.element;
            EXPECT_NEAR(circle->angle, c.angle, 1e-4f) << c.element;
        }
        // Every point SVG draws lies on the shape's outline.
        double worst = 0.0;
        // Goes round the outline in steps of ten degrees, in the element's coordinates before its
        // transform.
        for (int k = 0; k < 36; ++k) {
            const double t = k * 3.14159265358979 / 18.0, x = c.cx + c.rx * std::cos(t), y = c.cy + c.ry * std::sin(t);
            const float wx = static_cast<float>(c.m[0] * x + c.m[2] * y + c.m[4]);
            const float wy = -static_cast<float>(c.m[1] * x + c.m[3] * y + c.m[5]);
            // ToLocal undoes the shape's position and angle. What is left is an ellipse along the
            // axes, so dividing by both radii must give a length of 1.
            const FloatPoint q = circle->ToLocal({wx, wy});
            worst = std::max(worst, std::fabs(std::hypot(q.x / circle->radius, q.y / (circle->radius * circle->aspect)) - 1.0));
        }
        EXPECT_LT(worst, 1e-5) << c.element;
    }
}

// A drawing as Inkscape 1.2 saves it: its own namespaces and named view, a layer with a
// transform, a star and a flat-sided polygon (paths of relative, implicitly repeated linetos),
// a pen-tool line, a rotated rect, an ellipse, a rect and a circle turned into paths, and text.
const char kInkscapeDrawing[] = R"svg(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- Created with Inkscape (http://www.inkscape.org/) -->

<svg
   width="210mm"
   height="297mm"
   viewBox="0 0 210 297"
   version="1.1"
   id="svg5"
   inkscape:version="1.2.2 (b0a8486541, 2022-12-01)"
   sodipodi:docname="ridges.svg"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns="http://www.w3.org/2000/svg"
   xmlns:svg="http://www.w3.org/2000/svg">
  <sodipodi:namedview
     id="namedview7"
     pagecolor="#ffffff"
     bordercolor="#666666"
     borderopacity="1.0"
     inkscape:showpageshadow="2"
     inkscape:pageopacity="0.0"
     inkscape:pagecheckerboard="0"
     inkscape:deskcolor="#d1d1d1"
     inkscape:document-units="mm"
     showgrid="false" />
  <defs
     id="defs2" />
  <g
     inkscape:label="Layer 1"
     inkscape:groupmode="layer"
     id="layer1"
     transform="translate(-12.5,30)">
    <path
       sodipodi:type="star"
       style="fill:#808080;stroke:none;stroke-width:0.264583"
       id="path234"
       inkscape:flatsided="false"
       sodipodi:sides="5"
       sodipodi:cx="140"
       sodipodi:cy="100"
       sodipodi:r1="20"
       sodipodi:r2="8"
       sodipodi:arg1="-1.5707963"
       sodipodi:arg2="-0.9424778"
       inkscape:rounded="0"
       inkscape:randomized="0"
       d="m 140,80 4.7,13.5 14.3,0.29 -11.4,8.66 4.15,13.7 -11.75,-8.16 -11.75,8.16 4.15,-13.7 -11.4,-8.66 14.3,-0.29 z"
       inkscape:transform-center-y="-1.9" />
    <path
       sodipodi:type="star"
       style="fill:#999999;stroke-width:0.264583"
       id="path312"
       inkscape:flatsided="true"
       sodipodi:sides="6"
       d="m 100,100 20,0 10,17.32 -10,17.32 -20,0 -10,-17.32 z" />
    <path
       style="fill:none;stroke:#000000;stroke-width:0.264583px;stroke-linecap:butt;stroke-linejoin:miter;stroke-opacity:1"
       d="m 20,150 35.5,-12 28,20.25 30,-4.5"
       id="path1200" />
    <rect
       style="fill:#b3b3b3;stroke-width:0.264583"
       id="rect1000"
       width="40"
       height="20"
       x="60"
       y="20"
       transform="rotate(25)" />
    <ellipse
       style="fill:#4d4d4d;stroke-width:0.264583"
       id="path1100"
       cx="150"
       cy="200"
       rx="30"
       ry="12" />
    <path
       id="rect500"
       style="fill:#999999;stroke-width:0.264583"
       d="M 10,20 H 40 V 60 H 10 Z" />
    <path
       id="path600"
       style="fill:#666666;stroke-width:0.264583"
       d="m 130,250 a 20,20 0 0 1 -20,20 20,20 0 0 1 -20,-20 20,20 0 0 1 20,-20 20,20 0 0 1 20,20 z" />
    <text
       xml:space="preserve"
       style="font-size:10.5833px;line-height:1.25;font-family:sans-serif;stroke-width:0.264583"
       x="10"
       y="280"
       id="text300"><tspan
         sodipodi:role="line"
         id="tspan298"
         style="stroke-width:0.264583"
         x="10"
         y="280">Ridge</tspan></text>
  </g>
</svg>
)svg";

TEST_F(ShapeFiles, AnInkscapeDrawingImportsWithEveryVertexWhereItWasDrawn)
{
    // Metres at 8 km per world unit, as the import dialog sets it; the layer moves by (-12.5, 30).
    const float k = 0.000125f;
    // One metre over 8000 is 0.000125. No offset is set, so the page's size plays no part in the
    // expected positions.
    ctx.scaleX = ctx.scaleY = k;
    ASSERT_TRUE(ReadSvgText(ctx, kInkscapeDrawing, false)) << ctx.error;
    // Where a point of the file must arrive: the layer's shift first, then the scale and the flip.
    // The star's tip (140, 80) becomes (127.5, 110) and so (0.0159375, -0.01375) in the world.
    auto world = [&](double x, double y) { return P(static_cast<float>((x - 12.5) * k), static_cast<float>(-(y + 30) * k)); };
    // Unlike SamePoints this also holds the vertices to their order. ASSERT_EQ leaves only the
    // lambda, so after a wrong count the test goes on with the next shape.
    auto near = [&](const std::vector<P>& have, const std::vector<P>& want, const char* what) {
        ASSERT_EQ(have.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(have[i].first, want[i].first, 1e-6f) << what << " " << i;
            EXPECT_NEAR(have[i].second, want[i].second, 1e-6f) << what << " " << i;
        }
    };
    ASSERT_EQ(gen.shapes.size(), 7u);
    // The names are the elements' ids, in document order. The layer's label and id name no shape.
    const char* names[] = {"path234", "path312", "path1200", "rect1000", "path1100", "rect500", "path600"};
    const int32_t types[] = {kShapePolygon, kShapePolygon, kShapeLines, kShapeBox, kShapeCircle, kShapePolygon, kShapePolygon};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(gen.shapes[i]->name, names[i]);
        EXPECT_EQ(gen.shapes[i]->GetTypeId(), types[i]) << names[i];
    }
    std::vector<P> star;
    // The star's corners are the running sums of its relative data: 140 + 4.7 = 144.7, then 144.7
    // + 14.3 = 159, then 159 - 11.4 = 147.6. The z closes it, so ten points stay without a repeat
    // of the first.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{140, 80}, {144.7, 93.5}, {159, 93.79}, {147.6, 102.45}, {151.75, 116.15},
                                                              {140, 107.99}, {128.25, 116.15}, {132.4, 102.45}, {121, 93.79}, {135.3, 93.5}})
        star.push_back(world(x, y));
    near(Points(Line(0)), star, "star");
    near(Points(Line(1)), {world(100, 100), world(120, 100), world(130, 117.32), world(120, 134.64), world(100, 134.64), world(90, 117.32)},
         "polygon");
    near(Points(Line(2)), {world(20, 150), world(55.5, 138), world(83.5, 158.25), world(113.5, 153.75)}, "pen line");
    near(Points(Line(5)), {world(10, 20), world(40, 20), world(40, 60), world(10, 60)}, "rect as path");

    // The rotated rect: a box turned by -25 degrees (y flipped) with its corners in place.
    const auto* box = static_cast<const BoxShape*>(gen.shapes[3]);
    EXPECT_NEAR(box->angle, -25.0f, 1e-4f);
    const double c = std::cos(25 * 3.14159265358979 / 180), s = std::sin(25 * 3.14159265358979 / 180);
    std::vector<P> corners, want;
    // The corners of x 60 to 100 and y 20 to 40, turned by 25 degrees in file coordinates before
    // the layer's shift applies. This follows the nesting, in which the rect's own transform is
    // the inner one.
    for (auto [x, y] : std::vector<std::pair<double, double>>{{60, 20}, {100, 20}, {100, 40}, {60, 40}})
        want.push_back(world(c * x - s * y, s * x + c * y));
    for (int i = 0; i < 4; ++i)
        corners.emplace_back(box->Corner(i).x, box->Corner(i).y);
    for (const P& w : want) {
        // Looks for the nearest corner by its larger coordinate error, starting from a distance no
        // real match would have. The limit of 1e-6 below is 0.008 of the file's units at this
        // scale.
        float best = 1.0f;
        for (const P& h : corners)
            best = std::min(best, std::max(std::fabs(h.first - w.first), std::fabs(h.second - w.second)));
        EXPECT_LT(best, 1e-6f);
    }
    const auto* ellipse = static_cast<const CircleShape*>(gen.shapes[4]);
    EXPECT_NEAR(ellipse->GetPosition().x, world(150, 200).first, 1e-6f);
    EXPECT_NEAR(ellipse->GetPosition().y, world(150, 200).second, 1e-6f);
    EXPECT_NEAR(ellipse->radius, 30 * k, 1e-6f);
    // 12 / 30 = 0.4, the vertical radius over the horizontal one.
    EXPECT_NEAR(ellipse->aspect, 0.4f, 1e-5f);

    // The circle drawn as four arcs: four curved vertices at its quarter points.
    const LineBasedShape* circle = Line(6);
    EXPECT_EQ(circle->useBezier, 1);
    near(Points(circle), {world(130, 250), world(110, 270), world(90, 250), world(110, 230)}, "circle as path");
    // A cubic that draws a quarter circle has its controls 0.552285 radii from its ends, here 20 *
    // 0.552285 = 11.0457 file units before the scale.
    EXPECT_NEAR(std::hypot(circle->handles[0].outX, circle->handles[0].outY), 20 * 0.552285f * k, 1e-6f);

    // The text is named in the import's message; the editor's own elements are not.
    EXPECT_EQ(ctx.SkippedText(), "Skipped 1 element: 1 text (not read)");
}

TEST_F(ShapeFiles, SvgGroupsNestUpToTheCapAndMetadataNamesAndIdsApply)
{
    // 63 nested groups, each moving by 1, put the circle of cx = 1 at x = 64, so a transform lost
    // at any depth would show in the position.
    std::string deep;
    for (int i = 0; i < 63; ++i)
        deep += "<g transform=\"translate(1)\">";
    deep += "<circle id=\"Deep\" cx=\"1\" cy=\"2\" r=\"3\"/>";
    for (int i = 0; i < 63; ++i)
        deep += "</g>";
    // 70 groups are past the depth that is read. Their circle must be missing while the read
    // succeeds and the elements after them still arrive.
    std::string tooDeep;
    for (int i = 0; i < 70; ++i)
        tooDeep += "<g>";
    tooDeep += "<circle r=\"1\"/>";
    for (int i = 0; i < 70; ++i)
        tooDeep += "</g>";
    ASSERT_TRUE(Svg(deep + tooDeep +
                    "<line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\"><metadata strength=\"0.25\" op=\"1\" falloff_curve=\"2\"/></line>"
                    "<rect id=\"a name longer than thirty-one characters\" width=\"1\" height=\"1\">"
                    "<metadata op=\"9\" fade=\"nan\"/></rect>"
                    "<ellipse rx=\"1\"/>"));
    // The deep circle, the line and the rect. The circle below 70 groups and the ellipse that has
    // no ry make no shapes.
    ASSERT_EQ(gen.shapes.size(), 3u);
    auto* c = dynamic_cast<CircleShape*>(gen.shapes[0]);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "Deep");
    EXPECT_FLOAT_EQ(c->GetPosition().x, 64.0f);   // every group's transform applies
    EXPECT_FLOAT_EQ(c->GetPosition().y, -2.0f);
    EXPECT_FLOAT_EQ(c->radius, 3.0f);

    LayoutShape* line = gen.shapes[1];
    // The running number also counts the named circle before it, hence 2 and not 1.
    EXPECT_STREQ(line->name, "Import 2");
    EXPECT_EQ(Points(Line(1)), (std::vector<P>{{1, -2}, {3, -4}}));
    EXPECT_FLOAT_EQ(line->strength, 0.25f);
    EXPECT_EQ(line->falloff_curve, 2);
    EXPECT_FLOAT_EQ(line->opacity, 1.0f);   // missing attributes keep the shape's values
    EXPECT_FLOAT_EQ(line->GetFalloff(), 0.5f);
    // The op from the metadata has to do more than set a field: a subtracting shape is listed in
    // `subtractive` as well, and both lists hold the same object.
    ASSERT_EQ(gen.subtractive.size(), 1u);
    EXPECT_EQ(gen.subtractive[0], line);

    // A longer id is cut to 31 characters, and the shape is still imported.
    EXPECT_EQ(std::string(gen.shapes[2]->name), std::string("a name longer than thirty-one characters").substr(0, 31));
    // An op of 9 and a fade of nan leave the values the shape was created with. Metadata that
    // makes no sense is passed over, where a bad number in the geometry fails the file.
    EXPECT_EQ(gen.shapes[2]->op, SHAPE_OP_MAXIMUM);   // no op of that number
    EXPECT_FLOAT_EQ(gen.shapes[2]->fade, 1.0f);
}

TEST_F(ShapeFiles, SvgProbeGathersRawBoundsAndBadDocumentsFail)
{
    // The bounds come from different elements: the left edge from the circle (-5), the right edge
    // (10 + 30 = 40) and the bottom (20 + 40 = 60) from the rect, and the top from the curve's
    // control point at y = -9. Control points count although the curve itself does not reach that
    // far, and y keeps the file's direction.
    const std::string file = "<?xml version=\"1.0\"?><!-- c --><svg><g><rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/></g>"
                             "<circle cx=\"0\" cy=\"0\" r=\"5\"/><path fill=\"none\" d=\"M0,0 C1,-9 2,2 3,3\"/></svg>";
    ASSERT_TRUE(ReadSvgText(ctx, file, true));
    EXPECT_EQ(ctx.fileType, SHAPE_FILE_SVG);
    // The context does have a layout here, and the probe must leave it empty.
    EXPECT_TRUE(gen.shapes.empty());
    EXPECT_FLOAT_EQ(ctx.x0, -5.0f);
    EXPECT_FLOAT_EQ(ctx.y0, -9.0f);
    EXPECT_FLOAT_EQ(ctx.x1, 40.0f);
    EXPECT_FLOAT_EQ(ctx.y1, 60.0f);
    EXPECT_EQ(ctx.shapesFound, 3);
    // No layout is set, since a probe needs none. A file of only unread elements still succeeds,
    // with the count at 0 and the reason in the two texts.
    ShapeFileContext text;
    ASSERT_TRUE(ReadSvgText(text, "<svg><text x=\"1\">Ridge</text><image/></svg>", true));
    EXPECT_EQ(text.shapesFound, 0);
    EXPECT_EQ(text.NothingFoundText(), "no shapes found");
    EXPECT_EQ(text.SkippedText(), "Skipped 2 elements: 1 text, 1 image (not read)");

    // In turn: no text, an unclosed root, another root element, no XML, and a complete svg
    // followed by a broken second one. The last must fail too, so it is not enough that a readable
    // root comes first. The type stays unknown, so callers cannot take the file for a probed one.
    for (const char* bad : {"", "<svg>", "<html><svg/></html>", "not xml at all", "<svg><rect/></svg><svg/"}) {
        ShapeFileContext c;
        c.layout = &gen;
        EXPECT_FALSE(ReadSvgText(c, bad, true)) << bad;
        EXPECT_FALSE(c.error.empty());
        EXPECT_EQ(c.fileType, SHAPE_FILE_UNKNOWN);
    }
    ShapeFileContext none;
    EXPECT_FALSE(ImportSvgFile(none, Path("missing.svg")));
    EXPECT_FALSE(ProbeSvgFile(none, Path("missing.svg")));
}

TEST_F(ShapeFiles, SvgExportOfOnlyUnwrittenShapesHasAnEmptyRoot)
{
    // These kinds have no SVG form. The export leaves them out and still writes a file that other
    // programs can open.
    for (int32_t type : {kShapeRubber, kShapeLSystem, kShapeRiver}) {
        LayoutShape* s = gen.CreateShape(type);
        gen.AddShape(s);
    }
    ASSERT_TRUE(ExportSvgFile(ctx, Path("empty.svg")));
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(Path("empty.svg").c_str()), tinyxml2::XML_SUCCESS);
    ASSERT_NE(doc.FirstChildElement("svg"), nullptr);
    EXPECT_EQ(doc.FirstChildElement("svg")->FirstChildElement(), nullptr);
    // Without a layout the export must give up before it touches the disk, so not even an empty
    // file appears.
    ShapeFileContext noLayout;
    EXPECT_FALSE(ExportSvgFile(noLayout, Path("none.svg")));
    EXPECT_FALSE(fs::exists(Path("none.svg")));
}

TEST_F(ShapeFiles, CurvedNetworksAndPolygonsRoundTripThroughSvg)
{
    // Fields of a new line shape are set directly, and RebuildPath then brings the path in step
    // with the vertices and handles.
    auto* net = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    net->vertices = {{0, 0, 1, 0}, {4, 2, 1, 0}, {8, -1, 1, 0}};
    // Each entry is the incoming offset and then the outgoing one, and the list runs parallel to
    // the vertices, so both must have the same length. The first incoming and the last outgoing
    // offsets belong to no segment and are 0 here.
    net->handles = {{0, 0, 1, 0.5f}, {-1, -0.25f, 1, 0.25f}, {-0.5f, 1, 0, 0}};
    net->falloff = 0.75f;
    net->RebuildPath();
    gen.AddShape(net);
    auto* poly = static_cast<PolyShape*>(gen.CreateShape(kShapePolygon));
    poly->vertices = {{0, 0, 1, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
    poly->handles.resize(3);
    gen.AddShape(poly);
    auto* straight = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    straight->vertices = {{0, 0, 1, 0}, {2, 3, 1, 0}};
    straight->handles.resize(2);
    straight->useBezier = 0;
    gen.AddShape(straight);
    // Written at 2 and read back at 0.5, the factors cancel, so the positions can be compared with
    // the original's directly.
    ctx.scaleX = ctx.scaleY = 2.0f;
    ASSERT_TRUE(ExportSvgFile(ctx, Path("curve.svg")));
    // The export must hand the context back as it got it; a flip of y done through the scale would
    // show here as -2.
    EXPECT_FLOAT_EQ(ctx.scaleY, 2.0f);

    LayoutGenerator back;
    ASSERT_TRUE(ImportPlaced(back, Path("curve.svg"), 0.5f));
    ASSERT_EQ(back.shapes.size(), 3u);
    auto* n2 = dynamic_cast<LineNetwork*>(back.shapes[0]);
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(n2->useBezier, 1);
    ASSERT_EQ(n2->vertices.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(n2->vertices[i].x, net->vertices[i].x, 1e-5f);
        EXPECT_NEAR(n2->vertices[i].y, net->vertices[i].y, 1e-5f);
    }
    // The first vertex's incoming and the last one's outgoing offset are not in the file.
    EXPECT_NEAR(n2->handles[0].outX, 1.0f, 1e-5f);
    EXPECT_NEAR(n2->handles[0].outY, 0.5f, 1e-5f);
    // Only the incoming offsets of the later vertices are compared with the original, as the first
    // vertex's is not written. The outgoing ones follow by number.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_NEAR(n2->handles[i].inX, net->handles[i].inX, 1e-5f) << i;
        EXPECT_NEAR(n2->handles[i].inY, net->handles[i].inY, 1e-5f) << i;
    }
    EXPECT_NEAR(n2->handles[1].outX, 1.0f, 1e-5f);
    EXPECT_NEAR(n2->handles[1].outY, 0.25f, 1e-5f);
    EXPECT_EQ(back.shapes[1]->GetTypeId(), kShapePolygon);
    EXPECT_EQ(static_cast<LineBasedShape*>(back.shapes[1])->vertices.size(), 3u);
    EXPECT_EQ(back.shapes[2]->GetTypeId(), kShapeLines);
    // The straight line must come back with its curve flag off, although an unfilled path element
    // arrives with the flag on.
    EXPECT_EQ(static_cast<LineBasedShape*>(back.shapes[2])->useBezier, 0);
}

TEST_F(ShapeFiles, FailedExportsAnswerFalseAndKeepTheOldFile)
{
    AddBox(0, 0, 1, 1);
    // A regular file used as a directory: nothing can be created below it, so the writer fails
    // when it opens its output.
    const std::string blocker = Path("regular");
    std::ofstream(blocker) << "x";
    // Both writers have the same signature and must behave alike. The old file is written anew in
    // each round, so the second writer does not see the first one's output.
    for (auto writer : {ExportSvgFile, ExportEpsFile}) {
        ShapeFileContext c;
        c.layout = &gen;
        EXPECT_FALSE(writer(c, blocker + "/below.svg"));
        EXPECT_FALSE(c.error.empty());

        const std::string old = Path("old.file");
        std::ofstream(old) << "old";
        // Makes the next flush fail, once. The first call below must leave the old content whole,
        // which works only if the new text is written elsewhere and put in place at the end. The
        // second call then succeeds without any reset.
        Tellurix::Paths::FileReplacer::FailFlushForTests(1);
        EXPECT_FALSE(writer(c, old));
        EXPECT_EQ(Read(old), "old");
        EXPECT_TRUE(writer(c, old));
        EXPECT_NE(Read(old), "old");
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    // The two are the blocker and the exported file; a temporary left by a failed or a finished
    // write would be a third.
    EXPECT_EQ(left.size(), 2u);   // no temporary file stays
}

// ---------------------------------------------------------------- EPS

TEST_F(ShapeFiles, EpsWritesTheHeaderABoxAtScaleAndTheTrailer)
{
    // Centre (1, 0.5) and size 2 by 1 span 0 to 2 and 0 to 1. At a scale of 100 that gives the
    // bounding box 0 0 200 100 and the corners below. Unlike SVG, EPS has y upwards, so nothing is
    // flipped.
    AddBox(1, 0.5f, 2, 1);
    ctx.scaleX = ctx.scaleY = 100.0f;
    // The percent signs check that the path reaches the Title line as text; used as a format
    // string it would come out changed.
    const std::string path = Path("box %d %s.ai");
    ASSERT_TRUE(ExportEpsFile(ctx, path));
    const std::vector<std::string> lines = Lines(Read(path));
    const std::vector<std::string> expected = {
        "%!PS-Adobe-2.0", "%%Creator: Tellurix 2", "%%Title: " + path, "%%DocumentProcessColors: Black",
        "%%DocumentProcSets: Adobe_Illustrator_1.1 0 0", "%%BoundingBox: 0 0 200 100", "%%ColorUsage: Black&White",
        "%%TileBox: 18 12 604 456", "%%DocumentPreview: None", "%AI5_ArtSize: 640 480", "%%EndComments",
        "%%EndProlog", "%%BeginSetup", "Adobe_Illustrator_1.1 begin", "n", "%%EndSetup",
        "0.0000 0.0000 0.0000 1.0000 k", "0 i", "0 J 0 j 1 w 4 M []0 d", "% Shape 0",
        "0.000000 0.000000 m", "0.000000 100.000000 L", "200.000000 100.000000 L", "200.000000 0.000000 L",
        "0.000000 0.000000 L", "f", "%%PageTrailer", "%%Trailer", "_E end", "%%EOF"};
    EXPECT_EQ(lines, expected);
}

TEST_F(ShapeFiles, EpsCirclesNetworksAndAShapeCommentForEveryShape)
{
    auto* c = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
    c->SetPosition(0, 0);
    c->radius = 1;
    gen.AddShape(c);
    // A kind without an EPS form still gets its "% Shape" comment, so the numbers in the file stay
    // equal to the places in the layout.
    gen.AddShape(gen.CreateShape(kShapeRubber));
    auto* net = static_cast<LineNetwork*>(gen.CreateShape(kShapeLines));
    net->vertices = {{0, 0, 1, 0}, {1, 1, 1, 0}};
    net->handles = {{0, 0, 0.5f, 0}, {0, -0.5f, 0, 0}};
    gen.AddShape(net);
    ASSERT_TRUE(ExportEpsFile(ctx, Path("c.ai")));
    const std::vector<std::string> lines = Lines(Read(Path("c.ai")));
    // Cuts off the 19 lines before the first shape comment and the 4 lines of the trailer, which
    // the test above checks in full. A header line added or removed shifts both numbers.
    std::vector<std::string> body(lines.begin() + 19, lines.end() - 4);
    // The circle starts at (1, 0) and goes round in four cubics with controls at 0.552285 of the
    // radius, then is filled. The network's controls are its vertices plus their offsets, (0, 0) +
    // (0.5, 0) and (1, 1) + (0, -0.5), and it is stroked.
    const std::vector<std::string> expected = {
        "% Shape 0",
        "1.000000 0.000000 m",
        "1.000000 -0.552285 0.552285 -1.000000 0.000000 -1.000000 c",
        "-0.552285 -1.000000 -1.000000 -0.552285 -1.000000 0.000000 c",
        "-1.000000 0.552285 -0.552285 1.000000 0.000000 1.000000 c",
        "0.552285 1.000000 1.000000 0.552285 1.000000 0.000000 c",
        "f",
        "% Shape 1",
        "% Shape 2",
        "0.500000 w",
        "0.000000 0.000000 m",
        "0.500000 0.000000 1.000000 0.500000 1.000000 1.000000 c",
        "S"};
    EXPECT_EQ(body, expected);
    ShapeFileContext noLayout;
    EXPECT_FALSE(ExportEpsFile(noLayout, Path("none.ai")));
}

TEST_F(ShapeFiles, IllustratorBoundsComeFromTheFirstBoundingBoxLine)
{
    // The first line that begins with the tag decides, even if it does not read: after "(atend)"
    // the good line below it is not tried. The tag counts only at the start of a line, so the 5000
    // characters before it hide the first box of the third row. The values must be whole integers
    // in range.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"%!PS\n%%BoundingBox: 0 0 612 792\n%%BoundingBox: 1 1 2 2\n", true},
        {"%!PS\r\n%%BoundingBox: 0 0 612 792 \r\n", true},
        {std::string(5000, 'x') + "%%BoundingBox: 1 1 1 1\n%%BoundingBox: 0 0 612 792\n", true},   // long line skipped
        {"%!PS\n%%BoundingBox: (atend)\n%%BoundingBox: 0 0 612 792\n", false},
        {"%!PS\n%%BoundingBox: 0 0 612.5 792\n", false},
        {"%!PS\n%%BoundingBox: 0 0 612 792x\n", false},   // read whole, never by its leading digits
        {"%!PS\n%%BoundingBox: 0 0 612 99999999999\n", false},
        {"%!PS\n x %%BoundingBox: 0 0 612 792\n", false},
        {"%!PS\n%%HiResBoundingBox: 0 0 612 792\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        ShapeFileContext b;
        EXPECT_EQ(ReadIllustratorBoundsText(b, c.text), c.ok) << c.text.substr(0, 60);
        if (c.ok) {
            EXPECT_EQ(b.fileType, SHAPE_FILE_AI);
            EXPECT_EQ(b.x0, 0.0f);
            EXPECT_EQ(b.y0, 0.0f);
            EXPECT_EQ(b.x1, 612.0f);
            EXPECT_EQ(b.y1, 792.0f);
            EXPECT_EQ(b.elevationMax, 1.0f);
        } else {
            EXPECT_FALSE(b.error.empty());
        }
    }
    // Goes through the extension, and needs no "%!PS" line at the top.
    std::ofstream(Path("b.ai")) << "%%BoundingBox: 0 0 612 792\n";
    EXPECT_TRUE(ProbeShapeFile(ctx, Path("b.ai")));
    EXPECT_EQ(ctx.x1, 612.0f);
    EXPECT_FALSE(ReadIllustratorBounds(ctx, Path("missing.ai")));
}

// ---------------------------------------------------------------- DXF

// The number at the end of a shape name ("Lines 4" gives 4).
int NameNumber(const char* name)
{
    // The last blank counts, so names with several words work too. A name without one gives -1,
    // which no numbered shape has.
    const char* space = std::strrchr(name, ' ');
    return space ? std::atoi(space + 1) : -1;
}

std::string Dxf(const std::vector<std::string>& groups, bool crlf = false)
{
    // Each string becomes one line, so the lists read as pairs of a group code and its value. With
    // `crlf` the same text gets the other line ends, which the reader has to take alike.
    std::string s;
    for (const std::string& g : groups)
        s += g + "\n";
    return crlf ? layouttest::ShapeFileFixture::Crlf(s) : s;
}

// A HEADER section to pass over, two entities that are not imported, and a 3D polyline with
// elevations 250 and 750. The SPLINE has its own groups 10 and 20, which must not leak into the
// polyline. The last six strings are SEQEND, ENDSEC and EOF; the cut-short test drops exactly
// these, so they must stay last.
const std::vector<std::string> kPolyline = {
    "0", "SECTION", "2", "HEADER", "0", "ENDSEC",
    "0", "SECTION", "2", "ENTITIES",
    "0", "SPLINE", "70", "0", "71", "3", "10", "9", "20", "9", "10", "8", "20", "8",
    "0", "LINE", "10", "5", "20", "5", "11", "6", "21", "6",
    "0", "POLYLINE", "8", "0", "66", "1", "70", "8",
    "0", "VERTEX", "8", "0", "10", "1.5", "20", "2", "30", "250",
    "0", "VERTEX", "8", "0", "10", "3", "20", "-4", "30", "750",
    "0", "SEQEND",
    "0", "ENDSEC", "0", "EOF"};

TEST_F(ShapeFiles, DxfPolylinesImportWithScaledClampedValuesAndOtherEntitiesSkipped)
{
    for (bool eol : {false, true}) {
        gen.ClearShapes();
        ResetImportCounter();
        ShapeFileContext c;
        c.layout = &gen;
        // Each axis is set apart, so a mix-up would show: x is doubled (1.5 to 3), y is moved by
        // 10 (2 to 12, -4 to 6) and is not flipped, and the elevation is divided by 1000 (250 to
        // 0.25).
        c.scaleZ = 0.001f;
        c.scaleX = 2.0f;
        c.offsetY = 10.0f;
        ASSERT_TRUE(ReadDxfText(c, Dxf(kPolyline, eol), false));
        EXPECT_EQ(c.fileType, SHAPE_FILE_DXF);
        ASSERT_EQ(gen.shapes.size(), 1u);   // the SPLINE and the LINE are not imported, but named
        EXPECT_EQ(c.SkippedText(), "Skipped 2 entities: 1 SPLINE, 1 LINE (not read)");
        auto* line = dynamic_cast<LineNetwork*>(gen.shapes[0]);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line->name, "Import 1");
        EXPECT_EQ(line->useBezier, 0);
        ASSERT_EQ(line->vertices.size(), 2u);
        EXPECT_FLOAT_EQ(line->vertices[0].x, 3.0f);
        EXPECT_FLOAT_EQ(line->vertices[0].y, 12.0f);
        EXPECT_FLOAT_EQ(line->vertices[0].value, 0.25f);
        EXPECT_FLOAT_EQ(line->vertices[1].x, 6.0f);
        EXPECT_FLOAT_EQ(line->vertices[1].y, 6.0f);
        EXPECT_FLOAT_EQ(line->vertices[1].value, 0.75f);
        EXPECT_FALSE(line->path.empty());
        // After an import the range is that of the scaled values; a probe, further down, reports
        // it as the file has it.
        EXPECT_FLOAT_EQ(c.elevationMin, 0.25f);
        EXPECT_FLOAT_EQ(c.elevationMax, 0.75f);

        // Unscaled, the values are limited to 0..1; the probe keeps the raw range and no shape.
        ShapeFileContext raw;
        raw.layout = &gen;
        ASSERT_TRUE(ReadDxfText(raw, Dxf(kPolyline, eol), false));
        // The layout now holds two shapes, as this read appended to it. With a scale of 1 the
        // elevation 250 is cut to 1.
        EXPECT_FLOAT_EQ(static_cast<LineNetwork*>(gen.shapes[1])->vertices[0].value, 1.0f);
        // The probe makes no shape of the layout's, so its "Lines" numbers stay for the user.
        const std::unique_ptr<LayoutShape> before(gen.CreateShape(kShapeLines));
        ShapeFileContext probe;
        probe.layout = &gen;
        ASSERT_TRUE(ReadDxfText(probe, Dxf(kPolyline, eol), true));
        EXPECT_EQ(gen.shapes.size(), 2u);
        // Both shapes are created but never added, so the pointers own them. Created just before
        // and just after the probe, they must have neighbouring numbers; a shape made inside the
        // probe would leave a gap.
        const std::unique_ptr<LayoutShape> after(gen.CreateShape(kShapeLines));
        EXPECT_EQ(NameNumber(after->name), NameNumber(before->name) + 1) << before->name << " " << after->name;
        EXPECT_FLOAT_EQ(probe.elevationMin, 250.0f);
        EXPECT_FLOAT_EQ(probe.elevationMax, 750.0f);
        EXPECT_FLOAT_EQ(probe.x0, 1.5f);
        EXPECT_FLOAT_EQ(probe.y0, -4.0f);
        EXPECT_FLOAT_EQ(probe.x1, 3.0f);
        EXPECT_FLOAT_EQ(probe.y1, 2.0f);
    }
}

TEST_F(ShapeFiles, DxfFilesCutShortKeepWhatWasReadAndFilesWithoutEntitiesFail)
{
    // Ends after the second vertex, without SEQEND or ENDSEC.
    std::vector<std::string> cut(kPolyline.begin(), kPolyline.end() - 6);
    // Answers true and still sets the error: the vertices read so far are worth keeping, and the
    // text tells the user that the file broke off. An error text alone is therefore no sign of
    // failure.
    ASSERT_TRUE(ReadDxfText(ctx, Dxf(cut), false));
    ASSERT_EQ(gen.shapes.size(), 1u);
    EXPECT_EQ(static_cast<LineNetwork*>(gen.shapes[0])->vertices.size(), 2u);
    EXPECT_NE(ctx.error.find("DXF Read: End of File"), std::string::npos);

    // A polyline without SEQEND before the next one: both keep their own vertices.
    std::vector<std::string> two = {"0", "SECTION", "2", "ENTITIES",
                                    "0", "POLYLINE", "0", "VERTEX", "10", "1", "0", "VERTEX", "10", "2",
                                    "0", "POLYLINE", "0", "VERTEX", "10", "3", "0", "VERTEX", "10", "4", "0", "VERTEX", "10", "5",
                                    "0", "SEQEND", "0", "ENDSEC"};
    // The next POLYLINE closes the one before it, so the counts are 2 and 3. Were the first left
    // open, its vertices would be lost or run into the second.
    gen.ClearShapes();
    ASSERT_TRUE(ReadDxfText(ctx, Dxf(two), false));
    ASSERT_EQ(gen.shapes.size(), 2u);
    EXPECT_EQ(static_cast<LineNetwork*>(gen.shapes[0])->vertices.size(), 2u);
    EXPECT_EQ(static_cast<LineNetwork*>(gen.shapes[1])->vertices.size(), 3u);

    gen.ClearShapes();
    // No DXF at all, a file with no ENTITIES section, one that ends inside a pair, and an empty
    // one. The layout stays empty after each of them.
    for (const std::string& bad : {std::string("hello\nworld\n"), Dxf({"0", "SECTION", "2", "HEADER", "0", "ENDSEC", "0", "EOF"}),
                                   Dxf({"0", "SECTION", "2"}), std::string()}) {
        ShapeFileContext c;
        c.layout = &gen;
        EXPECT_FALSE(ReadDxfText(c, bad, true));
        EXPECT_FALSE(c.error.empty());
    }
    EXPECT_TRUE(gen.shapes.empty());
    ShapeFileContext empty;
    ASSERT_TRUE(ReadDxfText(empty, Dxf({"0", "SECTION", "2", "ENTITIES", "0", "ENDSEC"}), true));
    // An ENTITIES section with nothing in it is a valid file. The range keeps its starting values,
    // the minimum above the maximum, by which a caller can tell that no elevation was found.
    EXPECT_EQ(empty.elevationMin, 1000000.0f);
    EXPECT_EQ(empty.elevationMax, -1000000.0f);
    EXPECT_FALSE(ReadDxfFile(ctx, Path("missing.dxf"), false));
}

TEST_F(ShapeFiles, DxfMeshesAreNamedAndOneVertexLinesAreLeftOut)
{
    // A polyface mesh's records are no line; a polyline of one vertex cannot render.
    const std::vector<std::string> groups = {
        "0", "SECTION", "2", "ENTITIES",
        "0", "POLYLINE", "66", "1", "70", "64",
        "0", "VERTEX", "10", "1", "20", "1", "70", "192", "0", "VERTEX", "71", "1", "70", "128",
        "0", "SEQEND",
        "0", "POLYLINE", "70", "0", "0", "VERTEX", "10", "4", "20", "4", "0", "SEQEND",
        "0", "LWPOLYLINE", "90", "2", "70", "0", "10", "1", "20", "1", "10", "2", "20", "1",
        "0", "ENDSEC"};
    ASSERT_TRUE(ReadDxfText(ctx, Dxf(groups), false)) << ctx.error;
    ASSERT_EQ(gen.shapes.size(), 1u);
    // Neither the mesh's records nor the lone vertex may add to the polyline that follows them,
    // and y keeps its sign in DXF.
    EXPECT_EQ(Points(Line(0)), (std::vector<P>{{1, 1}, {2, 1}}));
    // Both count as skipped, but under their own reasons: a mesh is a kind that is not read, while
    // the polyline was read and has too little to draw.
    EXPECT_EQ(ctx.SkippedText(), "Skipped 2 entities: 1 polyface mesh (not read); 1 polyline of one vertex (cannot render)");
}

TEST_F(ShapeFiles, DxfPolylinesWithoutAnExtrusionDirectionAreNamedOnce)
{
    // An extrusion of no length gives no plane: the polyline is named, not placed anywhere.
    const std::vector<std::string> groups = {
        "0", "SECTION", "2", "ENTITIES",
        "0", "LWPOLYLINE", "70", "0", "10", "1", "20", "1", "10", "2", "20", "1", "210", "0", "220", "0", "230", "0",
        "0", "POLYLINE", "70", "0", "210", "0", "220", "0", "230", "0", "0", "VERTEX", "10", "4", "20", "4",
        "0", "VERTEX", "10", "5", "20", "4", "0", "SEQEND",
        "0", "POLYLINE", "70", "8", "210", "0", "220", "0", "230", "0", "0", "VERTEX", "10", "4", "20", "4", "30", "7",
        "0", "VERTEX", "10", "5", "20", "4", "30", "8", "0", "SEQEND",
        "0", "ENDSEC"};
    ASSERT_TRUE(ReadDxfText(ctx, Dxf(groups), false)) << ctx.error;
    // A 3D polyline's vertices are world points whatever its extrusion says.
    ASSERT_EQ(gen.shapes.size(), 1u);
    EXPECT_EQ(Points(Line(0)), (std::vector<P>{{4, 4}, {5, 4}}));
    // The LWPOLYLINE and the flat POLYLINE fall under one kind in the message. The third polyline
    // has flag 8 and is not among them.
    EXPECT_EQ(ctx.SkippedText(), "Skipped 2 entities: 2 polyline of no extrusion direction (not read)");
}

TEST_F(ShapeFiles, DxfMapCoordinatesKeepTheirPrecisionThroughTheCentringOffset)
{
    // Grid coordinates half a million metres from the origin, moved back by the dialog's offset.
    const std::vector<std::string> groups = {"0", "SECTION", "2", "ENTITIES", "0", "LWPOLYLINE", "70", "0",
                                             "10", "512345.678", "20", "5712345.125", "10", "512346.5", "20", "5712344.25",
                                             "0", "ENDSEC"};
    // The offset has to be applied in double. Near 5,712,345 neighbouring floats are 0.5 apart, so
    // a y of 5712345.125 stored as float first would lose its 0.125. The offsets are whole numbers
    // that a float holds exactly.
    ctx.offsetX = -512345.0f;
    ctx.offsetY = -5712345.0f;
    ASSERT_TRUE(ReadDxfText(ctx, Dxf(groups), false));
    ASSERT_EQ(gen.shapes.size(), 1u);
    const std::vector<P> p = Points(Line(0));
    EXPECT_NEAR(p[0].first, 0.678f, 1e-6f);
    EXPECT_NEAR(p[0].second, 0.125f, 1e-6f);
    EXPECT_NEAR(p[1].first, 1.5f, 1e-6f);
    EXPECT_NEAR(p[1].second, -0.75f, 1e-6f);
}

TEST_F(ShapeFiles, ShapesBeyondTheImportCapsAreRefusedWithTheirReason)
{
    // One path or polyline past the cap, and a file of shapes that are each within it but not
    // together, fail the whole read with the reason.
    std::string path = "<svg><path fill=\"none\" d=\"M0 0";
    // The moveto is a vertex too, so this many linetos make one more than the cap.
    for (int i = 0; i < kMaxImportShapeVertices; ++i)
        path += " l1 1";
    path += "\"/></svg>";
    std::string many = "<svg>";
    std::string points;
    for (int i = 0; i < kMaxImportShapeVertices - 1; ++i)
        points += "1,1 ";
    // Three polylines of 249,999 points each. Two of them, 499,998 together, still fit the file's
    // cap of 500,000, so it is the third that breaks it, though none is past the cap for one
    // shape.
    for (int k = 0; k * (kMaxImportShapeVertices - 1) <= kMaxImportFileVertices; ++k)
        many += "<polyline points=\"" + points + "\"/>";
    many += "</svg>";
    std::string dxf = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n";
    for (int i = 0; i <= kMaxImportShapeVertices; ++i)
        dxf += "10\n1\n20\n2\n";
    dxf += "0\nENDSEC\n";
    struct Case {
        // Refers to the strings above, which are megabytes long, and does not copy them; they have
        // to outlive the table.
        const std::string& text;
        bool svg;
        const char* reason;
    } cases[] = {
        {path, true, "SVG Read: a path holds more than 250000 vertices"},
        {many, true, "SVG Read: the file holds more than 500000 vertices"},
        {dxf, false, "DXF Read: a polyline holds more than 250000 vertices"},
    };
    for (const Case& c : cases) {
        // The probe must refuse with the same reason, so that the dialog shows it before anything
        // is imported.
        for (bool probe : {true, false}) {
            ShapeFileContext r;
            r.layout = &gen;
            EXPECT_FALSE(c.svg ? ReadSvgText(r, c.text, probe) : ReadDxfText(r, c.text, probe)) << c.reason;
            EXPECT_EQ(r.error, c.reason);
        }
    }
}

TEST_F(ShapeFiles, ShapesWithPointsOffTheFloatRangeAreRefusedByName)
{
    // A point that no float holds is refused with the shape that has it, not read as 0: in
    // a vertex, through a transform, in a control point, in either DXF polyline; so is a
    // number that does not read whole, with its element or entity, line, value and range.
    const std::string lw = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\n0\n20\n0\n10\n1e39\n20\n1\n0\nENDSEC\n";
    // The message names the line of the value, not that of its group code: the "nan" is the 26th
    // line and its 30 the 25th. Polylines are numbered across both kinds, so this POLYLINE is the
    // second.
    const std::string r12 = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\n0\n20\n0\n10\n1\n20\n1\n0\nPOLYLINE\n70\n8\n"
                            "0\nVERTEX\n10\n1\n20\n2\n30\nnan\n0\nVERTEX\n10\n3\n20\n4\n0\nSEQEND\n0\nENDSEC\n";
    // Two kinds of failure are kept apart. A number that is wrong as written is quoted with its
    // place. A point that overflows only by the transform, such as 10 * 1e38 or 3e38 + 3e38, is
    // reported as a point that is not finite, as no single number is to blame. Even a LINE, which
    // is not imported, has its groups checked.
    struct Case {
        std::string text;
        bool svg;
        const char* reason;
    } cases[] = {
        {"<svg><path id=\"ridge\" fill=\"none\" d=\"M0 0 L1e39 0 L1 1\"/></svg>", true,
         "SVG Read: the path \"ridge\" (line 1) has the number \"1e39\", outside the range of -3.4e38 to 3.4e38 in \"d\""},
        {"<svg>\n<polygon points=\"0,0 10,0 10,10\" transform=\"scale(1e38)\"/></svg>", true,
         "SVG Read: the polygon (line 2) has a point that is not a finite number"},
        {"<svg><path d=\"M0,0 C3e38,0 1,1 2,2 L0,3\" transform=\"translate(3e38)\"/></svg>", true,
         "SVG Read: the path (line 1) has a point that is not a finite number"},
        {lw, false, "DXF Read: polyline 1 (LWPOLYLINE) has in group 10 on line 12 the number \"1e39\", outside the range "
                    "of -3.4e38 to 3.4e38"},
        {r12, false, "DXF Read: polyline 2 (POLYLINE) has in group 30 on line 26 \"nan\", which is not a number"},
        // Numbers beyond the range, or not finite, in every place a number stands.
        {"<svg>\n<rect x=\"1e400\" width=\"1\" height=\"1\"/></svg>", true,
         "SVG Read: the rect (line 2) has the number \"1e400\", outside the range of -3.4e38 to 3.4e38 in \"x\""},
        {"<svg><circle id=\"c\" cx=\"-1e400\" r=\"1\"/></svg>", true,
         "SVG Read: the circle \"c\" (line 1) has the number \"-1e400\", outside the range of -3.4e38 to 3.4e38 in \"cx\""},
        {"<svg><polygon points=\"0,0 nan,1 2,2\"/></svg>", true,
         "SVG Read: the polygon (line 1) has \"nan\", which is not a finite number in \"points\""},
        {"<svg><polyline points=\"0,0 1,1 2,-inf\"/></svg>", true,
         "SVG Read: the polyline (line 1) has \"-inf\", which is not a finite number in \"points\""},
        {"<svg><path d=\"M0,0 L1e400,0 L1,1\"/></svg>", true,
         "SVG Read: the path (line 1) has the number \"1e400\", outside the range of -3.4e38 to 3.4e38 in \"d\""},
        {"<svg><g transform=\"translate(1e400)\"><rect width=\"1\" height=\"1\"/></g></svg>", true,
         "SVG Read: the g (line 1) has the number \"1e400\", outside the range of -3.4e38 to 3.4e38"},
        {"<svg viewBox=\"0 0 200 20x0\"><rect width=\"1\" height=\"1\"/></svg>", true,
         "SVG Read: the svg (line 1) has \"20x0\", which is not a number in \"viewBox\""},
        {"<svg viewBox=\"0 0 200\"><rect width=\"1\" height=\"1\"/></svg>", true,
         "SVG Read: the svg (line 1) has a viewBox \"0 0 200\" that is no four numbers"},
        {"<svg><rect width=\"abc\" height=\"1\"/></svg>", true,
         "SVG Read: the rect (line 1) has \"abc\", which is not a length in \"width\""},
        {"0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\n1e400\n20\n0\n10\n1\n20\n1\n0\nENDSEC\n", false,
         "DXF Read: polyline 1 (LWPOLYLINE) has in group 10 on line 8 the number \"1e400\", outside the range of -3.4e38 to "
         "3.4e38"},
        {"0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\n12abc\n20\n0\n0\nENDSEC\n", false,
         "DXF Read: polyline 1 (LWPOLYLINE) has in group 10 on line 8 \"12abc\", which is not a number"},
        {"0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n70\n1.5\n10\n0\n20\n0\n0\nENDSEC\n", false,
         "DXF Read: polyline 1 (LWPOLYLINE) has in group 70 on line 8 \"1.5\", which is not an integer from -32768 to 65535"},
        {"0\nSECTION\n2\nENTITIES\n0\nLINE\n67\nyes\n0\nENDSEC\n", false,
         "DXF Read: the LINE has in group 67 on line 8 \"yes\", which is not an integer from 0 to 1"},
        {"0\nSECTION\n2\nENTITIES\nten\nLINE\n0\nENDSEC\n", false,
         "DXF Read: line 5 has \"ten\" where a group code (-32768 to 32767) belongs"},
    };
    for (const Case& c : cases) {
        for (bool probe : {true, false}) {
            // A layout per read keeps shapes of one case out of the next, and the probe and the
            // import have to give the same text.
            LayoutGenerator read;
            ShapeFileContext r;
            r.layout = &read;
            EXPECT_FALSE(c.svg ? ReadSvgText(r, c.text, probe) : ReadDxfText(r, c.text, probe)) << c.reason;
            EXPECT_EQ(r.error, c.reason);
        }
    }
}

// ---------------------------------------------------------------- dialog values

// A number with junk in path data or a points list refuses the file with the token, as a
// length or a DXF group with it is refused: never a shape cut short where the junk stands.
TEST_F(ShapeFiles, SvgNumbersWithJunkRefuseTheFileWhereverTheyStand)
{
    // Several of these begin with a number that a lenient conversion would accept, 7 from "7abc"
    // or 1 from "1e", and read on. The whole token has to be a number.
    const char* const junk[] = {"7abc", "7px", "0x10", "1e", "--7", "1_0", "7#"};
    for (const char* token : junk) {
        for (int at : {2, 4}) {   // the 3rd and the 5th x of nine points
            std::string points, d;
            for (int i = 0; i < 9; ++i) {
                const std::string x = i == at ? token : std::to_string(i * 10);
                points += x + "," + std::to_string(i % 2 * 5) + " ";
                // Gives "M 0,0 L 10,5 20,0 30,5" and so on, so the junk stands among implicitly
                // repeated linetos and not right after a command letter.
                d += (i == 0 ? "M " : i == 1 ? "L " : "") + x + "," + std::to_string(i % 2 * 5) + " ";
            }
            for (const std::string& element : {"<polygon id=\"p\" points=\"" + points + "\"/>",
                                                "<path id=\"p\" fill=\"none\" d=\"" + d + "\"/>"}) {
                // Both element names begin with a p, so the second letter tells path from polygon.
                // It selects the wording and the attribute expected in the message.
                const bool path = element[1] == 'p' && element[2] == 'a';
                for (bool probe : {true, false}) {
                    gen.ClearShapes();
                    ShapeFileContext c;
                    c.layout = &gen;
                    EXPECT_FALSE(ReadSvgText(c, "<svg>\n" + element + "</svg>", probe)) << element;
                    EXPECT_EQ(c.error, std::string("SVG Read: the ") + (path ? "path" : "polygon") + " \"p\" (line 2) has \"" +
                                           token + "\", which is not a number in \"" + (path ? "d" : "points") + "\"")
                        << element;
                    // Nothing may stay behind from the points before the junk, not even when the
                    // read was an import.
                    EXPECT_TRUE(gen.shapes.empty());
                }
            }
        }
    }
    // Path data that stops inside a command, an unknown command, or numbers after a Z are
    // refused with where they stand; command letters next to numbers are the grammar's own.
    const struct {
        // In the row that begins with "M10-5", "20.5.5" is 20.5 and .5, and "0110,10" is the arc
        // flags 0 and 1 followed by the point 10,10, since a flag is a single digit. For the same
        // reason a flag of 2 is refused in the row above it.
        const char* d;
        const char* reason;   // "" reads
    } cases[] = {
        {"M1,1 L3,3 L5", "path data that ends after \"L5\" where a number belongs"},
        {"M1,1 L3,3 L", "path data that ends after \"L\" where a number belongs"},
        {"M 0 0 L 1 1 x 5 5", "\"x\", which is not a number"},
        {"M0,0 L1,1 Z 4", "\"4\", which is not a number"},
        {"x M 2 3 L 4 5", "\"x\", which is not a number"},
        {"c1,1 2,2 3,3", "path data that does not begin with a moveto (\"c1\")"},
        {"M0,0 A5,5 0 2 1 9,9", "\"2\", which is not a number"},
        {"M10-5L20.5.5h3v-2a1,1 0 0110,10z", ""},
        {"M0,0L1,1e2", ""},
    };
    for (const auto& c : cases) {
        gen.ClearShapes();
        ShapeFileContext r;
        r.layout = &gen;
        const bool ok = ReadSvgText(r, std::string("<svg><path d=\"") + c.d + "\" fill=\"none\"/></svg>", false);
        // An empty reason means that the data must read, so success is expected exactly when the
        // reason is empty.
        EXPECT_EQ(ok, !*c.reason) << c.d;
        if (*c.reason) {
            EXPECT_EQ(r.error, std::string("SVG Read: the path (line 1) has ") + c.reason + " in \"d\"") << c.d;
        }
    }
    // Seeded lists: written whole they read to their last point; with junk after any number
    // they are refused naming that token.
    uint32_t seed = 12345;
    // A small generator of its own, in wrapping 32-bit arithmetic, so each platform sees the same
    // lists and a failure can be repeated. The result comes from the upper bits, and each call
    // moves the shared seed on, so the order of the calls is part of the sequence.
    auto next = [&](uint32_t n) {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) % n;
    };
    const char* const tails[] = {"abc", "px", "x1", "_0", "e", "#", "e+"};
    for (int round = 0; round < 200; ++round) {
        const int n = 3 + static_cast<int>(next(10));
        // Odd rounds spoil one of the 2n numbers, x or y alike. In even rounds -1 matches no index
        // and the list stays valid.
        const int bad = round % 2 ? static_cast<int>(next(2 * n)) : -1;
        std::string list, token;
        for (int k = 0; k < 2 * n; ++k) {
            std::string number = std::to_string(static_cast<int>(next(2000)) - 1000);
            if (next(3) == 0)
                number += "." + std::to_string(next(100));
            if (next(4) == 0)
                number += "e-1";
            // The tail comes after the fraction and the exponent, so also "5e-1" followed by "e"
            // occurs. The finished token is kept for the message check.
            if (k == bad) {
                number += tails[next(7)];
                token = number;
            }
            // Separators as writers use them: commas, blanks, or none before a sign.
            const char* sep = k == 0 ? "" : next(3) == 0 ? "," : " ";
            list += sep + number;
        }
        gen.ClearShapes();
        ShapeFileContext r;
        r.layout = &gen;
        const bool ok = ReadSvgText(r, "<svg><polyline fill=\"none\" points=\"" + list + "\"/></svg>", false);
        if (bad < 0) {
            ASSERT_TRUE(ok) << list << ": " << r.error;
            ASSERT_EQ(gen.shapes.size(), 1u) << list;
            EXPECT_EQ(Line(0)->vertices.size(), static_cast<size_t>(n)) << list;
        } else {
            EXPECT_FALSE(ok) << list;
            // Looks for the token between quotes, so a message that names only its leading part
            // does not pass.
            EXPECT_NE(r.error.find("\"" + token + "\""), std::string::npos) << list << ": " << r.error;
        }
    }
}

TEST_F(ShapeFiles, FileTypesComeFromTheExtension)
{
    // Upper and lower case are alike, and only the ending of the last path component counts:
    // "dir.dxf/a.ai" is an Illustrator file in spite of its directory. A beginning of an
    // extension, as in "x.sv", is no match.
    const std::pair<const char*, int32_t> cases[] = {
        {"a.svg", SHAPE_FILE_SVG}, {"A.SVGZ", SHAPE_FILE_SVG}, {"dir.dxf/a.ai", SHAPE_FILE_AI}, {"x.Shp", SHAPE_FILE_SHP},
        {"x.DXF", SHAPE_FILE_DXF}, {"x.sv", SHAPE_FILE_UNKNOWN}, {"noext", SHAPE_FILE_UNKNOWN}, {"x.txt", SHAPE_FILE_UNKNOWN}};
    for (const auto& [path, type] : cases)
        EXPECT_EQ(GetShapeFileType(path), type) << path;
    EXPECT_STREQ(ShapeFileTypeName(SHAPE_FILE_DXF), "DXF");
    EXPECT_STREQ(ShapeFileTypeName(7), "ERROR");
    // Leaves a scale and a type as an earlier file might. Even a probe that fails must clear both,
    // or they would carry over to the next file, while the layout pointer has to survive the
    // reset.
    ctx.scaleX = 5.0f;
    ctx.fileType = SHAPE_FILE_SVG;
    EXPECT_FALSE(ProbeShapeFile(ctx, Path("x.shp")));
    EXPECT_EQ(ctx.scaleX, 1.0f);
    EXPECT_EQ(ctx.fileType, SHAPE_FILE_UNKNOWN);
    EXPECT_EQ(ctx.layout, &gen);
}

TEST_F(ShapeFiles, TheImportTransformScalesUnitsAndMapsElevations)
{
    const float m = 8.0f;
    std::ofstream(Path("big.svg")) << "<svg><rect width=\"2000\" height=\"1000\"/></svg>";
    ASSERT_TRUE(ProbeShapeFile(ctx, Path("big.svg")));
    // Takes the file's raw bounds over from the probe. One world unit is 8 km here, so 2000 metres
    // become 2000 / 8000 = 0.25 and 1000 become 0.125.
    LayoutIOState io;
    io.TakeProbe(ctx);
    io.SetUnits(LayoutIOState::UNITS_METRES, m);
    EXPECT_FLOAT_EQ((io.x1 - io.x0) * io.scaleX, 0.25f);
    EXPECT_FLOAT_EQ((io.y1 - io.y0) * io.scaleY, 0.125f);
    io.SetUnits(LayoutIOState::UNITS_KILOMETRES, m);
    EXPECT_FLOAT_EQ(io.scaleX, 0.125f);
    // The custom factor is metres per file unit: 4 / 8000 = 0.0005.
    io.customFactor = 4.0f;
    io.SetUnits(LayoutIOState::UNITS_CUSTOM, m);
    EXPECT_FLOAT_EQ(io.scaleY, 0.0005f);
    LayoutIOState ex;
    // An export goes the other way, from world units to file units, so the scale is the inverse: 1
    // world unit is 8000 metres.
    ex.import = false;
    ex.SetUnits(LayoutIOState::UNITS_METRES, m);
    EXPECT_FLOAT_EQ(ex.scaleX, 8000.0f);

    // A DXF of elevations 100..300 in a world of base 0 and span 0.3125.
    LayoutIOState d;
    d.SetUnits(LayoutIOState::UNITS_METRES, m);
    EXPECT_FLOAT_EQ(d.scaleX, 0.000125f);
    d.fileMin = 100;
    d.fileMax = 300;
    d.x0 = 0;
    d.x1 = 1000;
    d.y0 = -500;
    d.y1 = 1500;
    // The highest elevation, 300 m, is 300 / 8000 = 0.0375 world units, well below the span of
    // 0.3125.
    EXPECT_TRUE(d.IsElevationInRange(0.0f, 0.3125f));
    float scale[3], offset[3];
    d.GetImportTransform(0.0f, 0.3125f, scale, offset);
    // Values are fractions of the world's span, so 300 m gives 0.0375 / 0.3125 = 0.12. By default
    // elevations keep their true height, and the file's range is not stretched over the world's.
    EXPECT_FLOAT_EQ(scale[2] * 300 + offset[2], 0.0375f / 0.3125f);
    // Centred on the active extent's centre (the default extent (0, 0)-(1, 1)).
    EXPECT_FLOAT_EQ(offset[0], 0.5f - 500 * 0.000125f);
    // The file's middle is 500 both ways, (0 + 1000) / 2 and (-500 + 1500) / 2, which is 0.0625 at
    // this scale. The offset is therefore 0.4375 and puts it on 0.5.
    EXPECT_FLOAT_EQ(offset[1], 0.5f - 500 * 0.000125f);
    d.defaultElevation = false;
    d.targetMin = 0.0f;
    // With targets set, the file's 100 to 300 is mapped onto 0 to 0.625. That is twice the span,
    // hence a fraction of 2 at the top and the answer "not in range" below.
    d.targetMax = 0.625f;   // 5000 m
    EXPECT_FALSE(d.IsElevationInRange(0.0f, 0.3125f));
    d.centre = false;
    d.GetImportTransform(0.0f, 0.3125f, scale, offset);
    EXPECT_EQ(offset[0], 0.0f);
    EXPECT_FLOAT_EQ(scale[2] * 100 + offset[2], 0.0f);
    EXPECT_FLOAT_EQ(scale[2] * 300 + offset[2], 2.0f);

    // Through the DXF reader the mapped values are limited to the world's range.
    ShapeFileContext c;
    c.layout = &gen;
    // Hands the transform over to the context the reader uses. The polyline's 250 maps to 2 * (250
    // - 100) / 200 = 1.5 and its 750 to more still, and the reader cuts both to 1.
    d.ApplyTo(c, 0.0f, 0.3125f);
    ASSERT_TRUE(ReadDxfText(c, Dxf(kPolyline), false));
    const auto* line = static_cast<LineNetwork*>(gen.shapes.back());
    EXPECT_FLOAT_EQ(line->vertices[0].value, 1.0f);   // 250 maps to 1.5 of the span
    EXPECT_FLOAT_EQ(line->vertices[1].value, 1.0f);
    // A target equal to the span brings 250 to 150 / 200 = 0.75, inside the range, so this value
    // arrives uncut. The read appends once more, and the shape looked at is the last one.
    d.targetMax = 0.3125f;
    d.ApplyTo(c, 0.0f, 0.3125f);
    ASSERT_TRUE(ReadDxfText(c, Dxf(kPolyline), false));
    EXPECT_FLOAT_EQ(static_cast<LineNetwork*>(gen.shapes.back())->vertices[0].value, 0.75f);
}

} // namespace
