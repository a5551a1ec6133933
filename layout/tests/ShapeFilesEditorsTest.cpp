// Drawings as editors write them, checked cell by cell against the drawing: outlines that
// cross each other filled by their rule, style sheets in the cascade, elements by namespace,
// anchors and switches, what the drawing hides left out and counted, and holes that cut only
// their own shape; DXF layers that are frozen or off, and invisible entities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layout/shapes/LineBasedShape.h"
#include "layout/tests/ShapeFilesTestSupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Where the drawing is filled, at a point of the file's user units (y down).
using Drawn = std::function<bool(double, double)>;

struct EditorDrawings : layouttest::ShapeFileFixture {
    bool Read(const std::string& svg)
    {
        gen.ClearShapes();
        ResetImportCounter();
        return ReadSvgText(ctx, svg, false);
    }
    // Cells where the import and the drawing differ.
    int Wrong(int w, int h, const Drawn& drawn)
    {
        const std::vector<bool> raised = RaisedFills(w, h);
        int wrong = 0;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                wrong += raised[static_cast<size_t>(row * w + col)] != drawn(col + 0.5, row + 0.5);
        return wrong;
    }
    std::vector<int32_t> Types() const
    {
        std::vector<int32_t> t;
        for (const LayoutShape* s : gen.shapes)
            t.push_back(s->GetTypeId());
        return t;
    }
};

std::string Svg(const std::string& body, int w = 100, int h = 100)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">" + body + "</svg>";
}

bool InRect(double x, double y, double x0, double y0, double x1, double y1) { return x > x0 && x < x1 && y > y0 && y < y1; }
bool InCircle(double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) < r; }

// The star of five points round (50, 50), radius 40, drawn through every second point.
std::vector<std::pair<double, double>> Pentagram()
{
    std::vector<std::pair<double, double>> p;
    for (int k = 0; k < 5; ++k) {
        const double a = (-90.0 + 144.0 * k) * kPi / 180.0;
        p.emplace_back(50.0 + 40.0 * std::cos(a), 50.0 + 40.0 * std::sin(a));
    }
    return p;
}
// The winding number of the closed outline round (x, y).
int Winding(const std::vector<std::pair<double, double>>& o, double x, double y)
{
    int w = 0;
    for (size_t i = 0; i < o.size(); ++i) {
        const auto [ax, ay] = o[i];
        const auto [bx, by] = o[(i + 1) % o.size()];
        const double side = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        if (ay <= y && by > y && side > 0)
            ++w;
        else if (ay > y && by <= y && side < 0)
            --w;
    }
    return w;
}

// ---------------------------------------------------------------- crossing outlines

// Path > Combine of a rect and a circle that overlap, with the same turn and with opposite
// turns, under both rules; a pentagram as a path and as a polygon.
TEST_F(EditorDrawings, OutlinesThatCrossAreFilledByTheirRule)
{
    const std::string circle = "M 85,60 A 25,25 0 0 1 60,85 25,25 0 0 1 35,60 25,25 0 0 1 60,35 25,25 0 0 1 85,60 Z";
    const std::string rect = "M 10,10 H 60 V 60 H 10 Z", reversed = "M 10,10 V 60 H 60 V 10 Z";
    auto r = [](double x, double y) { return InRect(x, y, 10, 10, 60, 60); };
    auto c = [](double x, double y) { return InCircle(x, y, 60, 60, 25); };
    std::string star;
    for (const auto& [x, y] : Pentagram())
        star += (star.empty() ? "M " : " L ") + std::to_string(x) + "," + std::to_string(y);
    std::string points;
    for (const auto& [x, y] : Pentagram())
        points += std::to_string(x) + "," + std::to_string(y) + " ";
    const auto p = Pentagram();
    auto nonzero = [p](double x, double y) { return Winding(p, x, y) != 0; };
    auto evenodd = [p](double x, double y) { return Winding(p, x, y) % 2 != 0; };
    const std::string curves = "Not kept: 1 curves of path \"c\" (line 1) (its crossing outlines resolved as straight ones)";
    struct Case {
        std::string element;
        Drawn drawn;
        const char* message;
    } cases[] = {
        {"<path id=\"c\" d=\"" + rect + " " + circle + "\"/>", [&](double x, double y) { return r(x, y) || c(x, y); }, curves.c_str()},
        {"<path id=\"c\" fill-rule=\"evenodd\" d=\"" + rect + " " + circle + "\"/>", [&](double x, double y) { return r(x, y) != c(x, y); },
         curves.c_str()},
        {"<path id=\"c\" d=\"" + reversed + " " + circle + "\"/>", [&](double x, double y) { return r(x, y) != c(x, y); }, curves.c_str()},
        {"<path d=\"" + star + " Z\"/>", nonzero, ""},
        {"<path style=\"fill-rule:evenodd\" d=\"" + star + " Z\"/>", evenodd, ""},
        {"<polygon points=\"" + points + "\"/>", nonzero, ""},
        {"<polygon fill-rule=\"evenodd\" points=\"" + points + "\"/>", evenodd, ""},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(Read(Svg(k.element))) << k.element << ": " << ctx.error;
        EXPECT_LE(Wrong(100, 100, k.drawn), 10) << k.element;   // cells at the circle's edge, which is flattened
        EXPECT_EQ(ctx.SkippedText(), k.message) << k.element;
        EXPECT_TRUE(gen.subtractive.empty()) << k.element;
        ShapeFileContext probe;
        ASSERT_TRUE(ReadSvgText(probe, Svg(k.element), true));
        EXPECT_EQ(probe.shapesFound, static_cast<int32_t>(gen.shapes.size())) << k.element;
    }
    // Two combs of 500 teeth that cross 250,000 times: more than the union is given; each
    // outline is filled alone, and the message says so.
    std::string combs = "M 0,0";
    for (int k = 0; k < 500; ++k)
        combs += " H " + std::string(k % 2 ? "0" : "1000") + " V " + std::to_string(k + 1);
    combs += " Z M 0,-1";
    for (int k = 0; k < 500; ++k)
        combs += " V " + std::string(k % 2 ? "-1" : "501") + " H " + std::to_string(2 * k + 2);
    combs += " Z";
    ASSERT_TRUE(Read("<svg><path id=\"combs\" d=\"" + combs + "\"/></svg>")) << ctx.error;
    EXPECT_EQ(gen.shapes.size(), 2u);
    EXPECT_EQ(ctx.SkippedText(), "Not kept: 1 fill rule of path \"combs\" (line 1) (its outlines cross too often: each is "
                                 "filled alone)");
    // The pentagram's centre is filled under nonzero, empty under evenodd.
    ASSERT_TRUE(Read(Svg("<path d=\"" + star + " Z\"/>")));
    EXPECT_TRUE(RaisedFills(100, 100)[50 * 100 + 50]);
    ASSERT_TRUE(Read(Svg("<path fill-rule=\"evenodd\" d=\"" + star + " Z\"/>")));
    EXPECT_FALSE(RaisedFills(100, 100)[50 * 100 + 50]);
}

// Over many seeded drawings: a shape under a path of random outlines (self-crossing ones,
// and nested rectangles that make holes and islands), under either rule. Every cell is as
// the rule fills the drawing.
TEST_F(EditorDrawings, RandomOutlinesArriveAsTheirRuleFillsThem)
{
    using Outline = std::vector<std::pair<double, double>>;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(5.0, 95.0);
        const bool evenOdd = rng() % 2 == 0;
        std::vector<Outline> outlines;
        const int count = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < count; ++k) {
            Outline o;
            if (rng() % 2) {
                const int n = 3 + static_cast<int>(rng() % 5);
                for (int i = 0; i < n; ++i)
                    o.emplace_back(u(rng), u(rng));
            } else {
                double x0 = u(rng), y0 = u(rng), x1 = u(rng), y1 = u(rng);
                if (x0 > x1)
                    std::swap(x0, x1);
                if (y0 > y1)
                    std::swap(y0, y1);
                o = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
                if (rng() % 2)
                    std::reverse(o.begin(), o.end());
            }
            outlines.push_back(o);
        }
        std::string d;
        for (const Outline& o : outlines) {
            for (size_t i = 0; i < o.size(); ++i)
                d += (i ? " L " : " M ") + std::to_string(o[i].first) + "," + std::to_string(o[i].second);
            d += " Z";
        }
        const double bx = u(rng), by = u(rng);
        const std::string body = "<rect x=\"" + std::to_string(bx - 5) + "\" y=\"" + std::to_string(by - 5) +
                                 "\" width=\"10\" height=\"10\"/><path fill-rule=\"" + (evenOdd ? "evenodd" : "nonzero") +
                                 "\" d=\"" + d + "\"/>";
        ASSERT_TRUE(Read(Svg(body))) << body << ": " << ctx.error;
        const int wrong = Wrong(100, 100, [&](double x, double y) {
            int w = 0;
            for (const Outline& o : outlines)
                w += Winding(o, x, y);
            return InRect(x, y, bx - 5, by - 5, bx + 5, by + 5) || (evenOdd ? w % 2 != 0 : w != 0);
        });
        EXPECT_LE(wrong, 2) << "seed " << seed << ": " << body;
        if (wrong > 2 && std::getenv("TX_DEBUG_SHAPES"))
            for (const LayoutShape* s : gen.shapes) {
                std::string v;
                if (auto* l = dynamic_cast<const LineBasedShape*>(s))
                    for (const ShapeVertex& p : l->vertices)
                        v += " " + std::to_string(p.x) + "," + std::to_string(-p.y);
                std::printf("  %s op %d:%s\n", s->name, s->op, v.c_str());
            }
        EXPECT_EQ(ctx.SkippedText(), "") << body;
    }
}

// ---------------------------------------------------------------- style sheets

// As Illustrator's "Internal CSS" writes a drawing: classes in a style element, the class
// beating a presentation attribute, the style attribute beating the class.
TEST_F(EditorDrawings, StyleSheetsApplyInTheCascadeOrder)
{
    const std::string drawing = R"(<?xml version="1.0" encoding="utf-8"?>
<svg version="1.1" id="Layer_1" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" x="0px" y="0px"
	 viewBox="0 0 100 100" style="enable-background:new 0 0 100 100;" xml:space="preserve">
<style type="text/css">
	.st0{fill:none;stroke:#000000;stroke-miterlimit:10;}
	.st1{fill-rule:evenodd;clip-rule:evenodd;}
	.st2{fill:#1D1D1B;}
</style>
<rect x="10" y="10" class="st0" width="30" height="30"/>
<path class="st1" d="M50,10h40v40H50V10z M60,20h20v20H60V20z"/>
<path class="st2" fill="none" d="M10,60h30v30H10V60z"/>
<rect x="60" y="60" class="st2" style="fill:none" width="30" height="30"/>
</svg>
)";
    ASSERT_TRUE(Read(drawing)) << ctx.error;
    EXPECT_EQ(Types(), (std::vector<int32_t>{kShapeLines, kShapePolygon, kShapePolygon, kShapeLines}));
    EXPECT_EQ(Wrong(100, 100, [](double x, double y) {
                  return (InRect(x, y, 50, 10, 90, 50) && !InRect(x, y, 60, 20, 80, 40)) || InRect(x, y, 10, 60, 40, 90);
              }),
              0);
    EXPECT_EQ(ctx.SkippedText(), "");

    // Selectors by type, class and id, compound and grouped; specificity, then order; the
    // style's !important below the sheet's !important. What the subset does not read is named.
    struct Case {
        const char* sheet;
        const char* element;
        int32_t type;
        const char* message;
    } cases[] = {
        {"rect{fill:none}", "<rect width=\"9\" height=\"9\"/>", kShapeLines, ""},
        {"rect{fill:none} .f{fill:#000}", "<rect class=\"f\" width=\"9\" height=\"9\"/>", kShapeBox, ""},
        {".f{fill:#000} #r{fill:none}", "<rect id=\"r\" class=\"f\" width=\"9\" height=\"9\"/>", kShapeLines, ""},
        {".a.b{fill:none}", "<rect class=\"b  a\" width=\"9\" height=\"9\"/>", kShapeLines, ""},
        {".a.b{fill:none}", "<rect class=\"a\" width=\"9\" height=\"9\"/>", kShapeBox, ""},
        {"rect.a{fill:none}", "<rect class=\"a\" width=\"9\" height=\"9\"/>", kShapeLines, ""},
        {"circle.a{fill:none}", "<rect class=\"a\" width=\"9\" height=\"9\"/>", kShapeBox, ""},
        {".x, .a {fill:none}", "<rect class=\"a\" width=\"9\" height=\"9\"/>", kShapeLines, ""},
        {".a{fill:none} .a{fill:red}", "<rect class=\"a\" width=\"9\" height=\"9\"/>", kShapeBox, ""},
        {"* {fill:none}", "<rect width=\"9\" height=\"9\"/>", kShapeLines, ""},
        {".a{fill:none !important}", "<rect class=\"a\" style=\"fill:red\" width=\"9\" height=\"9\"/>", kShapeLines, ""},
        {".a{fill:none !important}", "<rect class=\"a\" style=\"fill:red !important\" width=\"9\" height=\"9\"/>", kShapeBox, ""},
        {"/* layers */ g.hide{fill:none}", "<g class=\"hide\"><rect width=\"9\" height=\"9\"/></g>", kShapeLines, ""},
        {"g > rect{fill:none} rect:hover{fill:none}", "<rect width=\"9\" height=\"9\"/>", kShapeBox,
         "Not kept: 1 style selector \"g > rect\", 1 style selector \"rect:hover\""},
        {"@media print{rect{fill:none}} @font-face{font-family:x}", "<rect width=\"9\" height=\"9\"/>", kShapeBox,
         "Not kept: 1 style sheet @media rule"},
    };
    for (const Case& k : cases) {
        const std::string svg = Svg(std::string("<defs><style><![CDATA[") + k.sheet + "]]></style></defs>" + k.element);
        ASSERT_TRUE(Read(svg)) << k.sheet << ": " << ctx.error;
        EXPECT_EQ(Types(), std::vector<int32_t>{k.type}) << k.sheet << " " << k.element;
        EXPECT_EQ(ctx.SkippedText(), k.message) << k.sheet;
    }
}

// An SVG written with the namespace's prefix; elements of other namespaces pass in silence.
// An anchor is a group; a switch draws its first child without conditions.
TEST_F(EditorDrawings, ElementsAreReadByNamespaceAnchorsAsGroupsAndSwitchesByTheirChoice)
{
    ASSERT_TRUE(Read("<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><svg:rect x=\"10\" y=\"10\" "
                     "width=\"20\" height=\"20\"/><svg:g><svg:circle cx=\"60\" cy=\"60\" r=\"10\"/></svg:g>"
                     "<x:rect xmlns:x=\"urn:example:other\" width=\"50\" height=\"50\"/><rect xmlns=\"urn:example:other\" "
                     "width=\"50\" height=\"50\"/></svg:svg>"))
        << ctx.error;
    EXPECT_EQ(Types(), (std::vector<int32_t>{kShapeBox, kShapeCircle}));
    EXPECT_EQ(ctx.SkippedText(), "");
    ASSERT_TRUE(Read(Svg("<a href=\"#x\" transform=\"translate(50 0)\"><rect id=\"linked\" width=\"10\" height=\"10\"/></a>"
                         "<switch><foreignObject requiredExtensions=\"http://ns.adobe.com/AdobeIllustrator/10.0/\" width=\"1\" "
                         "height=\"1\"/><g><circle id=\"chosen\" cx=\"5\" cy=\"5\" r=\"5\"/></g><rect id=\"second\" width=\"1\" "
                         "height=\"1\"/></switch><switch><rect systemLanguage=\"fr\" width=\"1\" height=\"1\"/></switch>")))
        << ctx.error;
    ASSERT_EQ(gen.shapes.size(), 2u);
    EXPECT_STREQ(gen.shapes[0]->name, "linked");
    EXPECT_FLOAT_EQ(gen.shapes[0]->GetPosition().x, 55.0f);
    EXPECT_STREQ(gen.shapes[1]->name, "chosen");
    EXPECT_EQ(ctx.SkippedText(), "");
}

// ---------------------------------------------------------------- hidden content

// As Inkscape saves a drawing with a hidden layer of reference sketches, and elements hidden
// each in its own way; a child that sets visibility back is drawn.
TEST_F(EditorDrawings, WhatTheDrawingHidesIsLeftOutAndCountedByKind)
{
    const std::string drawing = R"(<svg width="100mm" height="100mm" viewBox="0 0 100 100" version="1.1" id="svg5"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns="http://www.w3.org/2000/svg" xmlns:svg="http://www.w3.org/2000/svg">
  <sodipodi:namedview id="namedview7" pagecolor="#ffffff" inkscape:document-units="mm"/>
  <defs id="defs2"><style>.hid{display:none}</style></defs>
  <g inkscape:groupmode="layer" id="layer2" inkscape:label="Sketch" style="display:none">
    <path style="fill:#000000;stroke:none" d="M 0,0 H 100 V 100 H 0 Z" id="trace"/>
    <rect x="0" y="0" width="50" height="50" id="old"/>
  </g>
  <g inkscape:label="Terrain" inkscape:groupmode="layer" id="layer1">
    <rect style="fill:#000000" id="keep" x="10" y="10" width="20" height="20"/>
    <rect display="none" x="40" y="10" width="20" height="20"/>
    <rect style="visibility:hidden" x="70" y="10" width="20" height="20"/>
    <g visibility="hidden"><rect x="10" y="40" width="20" height="20"/><rect visibility="visible" id="shown" x="40" y="40" width="20" height="20"/></g>
    <rect opacity="0" x="70" y="40" width="20" height="20"/>
    <g style="opacity:0"><rect x="70" y="40" width="20" height="20"/></g>
    <rect style="fill:#000;fill-opacity:0" x="10" y="70" width="20" height="20"/>
    <rect fill="transparent" x="40" y="70" width="20" height="20"/>
    <rect fill="transparent" stroke="#000" id="outline" x="70" y="70" width="20" height="20"/>
    <rect class="hid" x="0" y="0" width="100" height="100"/>
  </g>
</svg>
)";
    ASSERT_TRUE(Read(drawing)) << ctx.error;
    ASSERT_EQ(gen.shapes.size(), 3u);
    EXPECT_STREQ(gen.shapes[0]->name, "keep");
    EXPECT_STREQ(gen.shapes[1]->name, "shown");
    EXPECT_STREQ(gen.shapes[2]->name, "outline");
    EXPECT_EQ(gen.shapes[2]->GetTypeId(), kShapeLines);   // a stroke without a fill
    EXPECT_EQ(Wrong(100, 100, [](double x, double y) { return InRect(x, y, 10, 10, 30, 30) || InRect(x, y, 40, 40, 60, 60); }), 0);
    EXPECT_EQ(ctx.SkippedText(), "Skipped 9 elements: 1 layer \"Sketch\" with display:none, 2 rect with display:none, 2 rect "
                                 "with visibility:hidden, 1 rect with opacity 0, 1 g with opacity 0, 1 rect with fill-opacity 0, "
                                 "1 rect with fill transparent (hidden)");
    // The probe's bounds hold what is drawn only.
    ShapeFileContext probe;
    ASSERT_TRUE(ReadSvgText(probe, drawing, true));
    EXPECT_EQ(probe.shapesFound, 3);
    EXPECT_FLOAT_EQ(probe.x0, 10.0f);
    EXPECT_FLOAT_EQ(probe.y0, 10.0f);
    EXPECT_FLOAT_EQ(probe.x1, 90.0f);
    EXPECT_FLOAT_EQ(probe.y1, 90.0f);
    EXPECT_EQ(probe.SkippedText(), ctx.SkippedText());
}

// ---------------------------------------------------------------- holes

// A donut drawn over a rect shows the rect through its hole; a tracing's ring keeps the
// island in its hole (as potrace writes it: one path, y turned by the group); the counter of
// one letter over another lowers nothing of it.
TEST_F(EditorDrawings, AHoleCutsOnlyItsOwnShape)
{
    const std::string donut = "M 50,10 A 40,40 0 0 0 10,50 40,40 0 0 0 50,90 40,40 0 0 0 90,50 40,40 0 0 0 50,10 Z m 0,20 A 20,20 "
                              "0 0 1 70,50 20,20 0 0 1 50,70 20,20 0 0 1 30,50 20,20 0 0 1 50,30 Z";
    struct Case {
        std::string body;
        Drawn drawn;
    } cases[] = {
        {"<rect x=\"35\" y=\"35\" width=\"30\" height=\"30\"/><path d=\"" + donut + "\"/>",
         [](double x, double y) {
             return InRect(x, y, 35, 35, 65, 65) || (InCircle(x, y, 50, 50, 40) && !InCircle(x, y, 50, 50, 20));
         }},
        {"<g transform=\"translate(0,100) scale(0.1,-0.1)\" fill=\"#000000\" stroke=\"none\"><path d=\"M100 100 l800 0 l0 800 "
         "l-800 0 z m200 200 l0 400 l400 0 l0 -400 z m100 100 l200 0 l0 200 l-200 0 z\"/></g>",
         [](double x, double y) {
             return InRect(x, y, 10, 10, 90, 90) && !(InRect(x, y, 30, 30, 70, 70) && !InRect(x, y, 40, 40, 60, 60));
         }},
        // An "o" whose counter lies over an "l" drawn across it.
        {"<path d=\"M 20,20 H 80 V 80 H 20 Z M 35,35 V 65 H 65 V 35 Z\"/><rect x=\"45\" y=\"5\" width=\"10\" height=\"90\"/>",
         [](double x, double y) {
             return (InRect(x, y, 20, 20, 80, 80) && !InRect(x, y, 35, 35, 65, 65)) || InRect(x, y, 45, 5, 55, 95);
         }},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(Read(Svg(k.body))) << k.body << ": " << ctx.error;
        EXPECT_LE(Wrong(100, 100, k.drawn), 4) << k.body;
        EXPECT_TRUE(gen.subtractive.empty()) << k.body;
        EXPECT_EQ(ctx.SkippedText(), "") << k.body;
    }
    // With a falloff the cut leaves no groove: the ring of the square donut is as high next
    // to its cut as anywhere at that distance from its edges.
    ASSERT_TRUE(Read(Svg("<path d=\"M 10,10 H 90 V 90 H 10 Z M 30,30 V 70 H 70 V 30 Z\"/>")));
    ASSERT_EQ(gen.shapes.size(), 1u);
    const auto* ring = static_cast<const LineBasedShape*>(gen.shapes[0]);
    gen.shapes[0]->SetFalloff(8.0f);
    const ShapeRenderContext rc = layouttest::Context(101, 101, 0.0f, -100.0f, 100.0f, 0.0f);
    HFieldRef cov = HField::CreateWithArea(rc.area), hgt = HField::CreateWithArea(rc.area);
    ASSERT_TRUE(gen.shapes[0]->Render(*cov, *hgt, rc));
    // Every cell of the ring ten units from both its edges is at the plateau.
    for (int col = 0; col <= 100; ++col)
        for (int row = 0; row <= 100; ++row) {
            const double x = col, y = row;   // y down, as in the file
            const double outer = std::min({x - 10, 90 - x, y - 10, 90 - y});
            const double inner = std::max({30 - x, x - 70, 30 - y, y - 70});
            if (outer >= 9 && inner >= 9) {
                EXPECT_FLOAT_EQ(cov->cells[static_cast<size_t>((100 - row) * 101 + col)], 1.0f) << x << "," << y;
            }
        }
    // The layout view fills it whole and draws no line along the cut.
    float area = 0.0f;
    const auto* poly = static_cast<const PolyShape*>(ring);
    for (size_t t = 0; t + 2 < poly->triangles.size(); t += 3) {
        const TrianglePoint &a = poly->triangles[t], &b = poly->triangles[t + 1], &c = poly->triangles[t + 2];
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0f;
    }
    EXPECT_FLOAT_EQ(area, 80.0f * 80.0f - 40.0f * 40.0f);
}

// ---------------------------------------------------------------- DXF layers

// As ezdxf writes an R2000 drawing's LAYER table: a frozen layer (flag 1), an off one (a
// negative colour), one frozen and off; and an entity set invisible (group 60).
TEST_F(EditorDrawings, DxfEntitiesOnFrozenAndOffLayersAndInvisibleOnesAreLeftOut)
{
    auto layer = [](const char* name, int flags, int colour) {
        return std::string("0\nLAYER\n5\n2F\n330\n2\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n2\n") + name + "\n70\n" +
               std::to_string(flags) + "\n62\n" + std::to_string(colour) + "\n6\nContinuous\n370\n-3\n390\n13\n";
    };
    auto polyline = [](const char* layerName, const char* extra, int x) {
        return std::string("0\nLWPOLYLINE\n5\n40\n330\n17\n100\nAcDbEntity\n8\n") + layerName + "\n" + extra +
               "100\nAcDbPolyline\n90\n2\n70\n0\n10\n" + std::to_string(x) + "\n20\n0\n10\n" + std::to_string(x) + "\n20\n100\n";
    };
    const std::string dxf = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n5\n2\n"
                            "330\n0\n100\nAcDbSymbolTable\n70\n5\n" +
                            layer("0", 0, 7) + layer("terrain", 0, 3) + layer("Sketch", 1, 7) + layer("ref", 0, -7) +
                            layer("old", 1, -3) + "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + polyline("terrain", "", 0) +
                            polyline("SKETCH", "", 10) + polyline("ref", "", 20) + polyline("old", "", 30) +
                            polyline("terrain", "60\n1\n", 40) + polyline("0", "60\n0\n", 50) +
                            "0\nLINE\n5\n50\n100\nAcDbEntity\n8\nsketch\n100\nAcDbLine\n10\n0\n20\n0\n11\n1\n21\n1\n"
                            "0\nENDSEC\n0\nEOF\n";
    const char* message = "Skipped 5 entities: 1 LWPOLYLINE on a frozen layer \"SKETCH\", 1 LWPOLYLINE on an off layer \"ref\", "
                          "1 LWPOLYLINE on a frozen and off layer \"old\", 1 LWPOLYLINE invisible, 1 LINE on a frozen layer "
                          "\"sketch\" (hidden)";
    ASSERT_TRUE(ReadDxfText(ctx, dxf, false)) << ctx.error;
    ASSERT_EQ(gen.shapes.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<const LineBasedShape*>(gen.shapes[0])->vertices[0].x, 0.0f);
    EXPECT_FLOAT_EQ(static_cast<const LineBasedShape*>(gen.shapes[1])->vertices[0].x, 50.0f);
    EXPECT_EQ(ctx.SkippedText(), message);
    ShapeFileContext probe;
    ASSERT_TRUE(ReadDxfText(probe, dxf, true));
    EXPECT_EQ(probe.shapesFound, 2);
    EXPECT_FLOAT_EQ(probe.x1, 50.0f);
    EXPECT_EQ(probe.SkippedText(), message);
}

} // namespace
