// Shape files land as their drawing tools show them, through the import dialog's transform and
// the file commands a user runs: an SVG's page north up on the world (never mirrored), Centre
// on the active extent, a DXF's unit and closed outlines, path data as cairo ends it; and an
// export that imports back to the same shapes, curves, names and heights.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/tests/AppTestSupport.h"
#include "core/packet/HField.h"
#include "core/platform/Numbers.h"
#include "core/world/RenderExtent.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layouteditor/model/LayoutFileCommands.h"
#include "layouteditor/model/LayoutIODialogState.h"
#include "layout/shapes/LineNetwork.h"
#include "layout/shapes/PolyShape.h"

namespace Tellurix {
namespace {

using Inside = std::function<bool(float x, float y)>;

class ShapeFilesLandingTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        ui.boxTexts.clear();
    }
    std::string Write(const char* name, const std::string& text) {
        const std::string path = scratch.path + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The dialog chooses the file and closes with OK; the import runs with its transform.
    bool Import(LayoutIODialogState& dialog, const std::string& path) {
        dialog.ChooseFile(path);
        if (dialog.Accept()) return false;
        ShapeTransform t;
        dialog.GetImportTransform(t.scale, t.offset);
        return ImportLayoutShapes(layout, path, t, true);
    }
    // The cells of an n x n grid over the rectangle where the layout's first `count` shapes
    // raise the ground and the drawing does not, or the drawing does and they do not; their
    // falloff is set to 0 for it.
    // (Grids of 98 and 193 samples put no sample on an edge at a hundredth or an eighth.)
    int CellsWrong(float x0, float y0, float x1, float y1, const Inside& drawn, size_t count, int n = 98) {
        const ShapeRenderContext rc = ShapeRenderContext::Over(x0, y0, x1, y1, n, n);
        // The outlines alone: without the falloff band (an inner band rounds a box's corners).
        for (LayoutShape* s : layout.shapes) s->falloff = 0.0f;
        HFieldRef target = HField::CreateWithArea(rc.area), mask = HField::CreateWithArea(rc.area);
        target->Fill(0.0f);
        mask->Fill(0.0f);
        HFieldRef cov = HField::CreateWithArea(rc.area), hgt = HField::CreateWithArea(rc.area);
        for (bool subtracting : {false, true})
            for (size_t k = 0; k < count && k < layout.shapes.size(); ++k)
                if (const LayoutShape* s = layout.shapes[k]; (s->op == SHAPE_OP_SUBTRACT) == subtracting && s->Render(*cov, *hgt, rc))
                    s->BlendInto(*target, *mask, *cov, *hgt, 0);
        int wrong = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const float x = x0 + (x1 - x0) * static_cast<float>(j) / static_cast<float>(n - 1);
                const float y = y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(n - 1);
                const bool raised = target->cells[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)] > 1e-4f;
                wrong += raised != drawn(x, y);
            }
        return wrong;
    }
    static bool In(float x, float y, float x0, float y0, float x1, float y1) {
        return x > x0 && x < x1 && y > y0 && y < y1;
    }
    const LineBasedShape* Line(size_t i) const { return dynamic_cast<const LineBasedShape*>(layout.shapes.at(i)); }

    LayoutGenerator layout;
};

// As a drawing program saves a 200 mm page: a viewBox in millimetres, and a layer that moves
// its content by a translate. A plateau at the page's top left and a road from its bottom left
// towards its top right.
const char kMillimetrePage[] = R"svg(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg
   width="200mm"
   height="200mm"
   viewBox="0 0 200 200"
   version="1.1"
   id="svg5"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns="http://www.w3.org/2000/svg"
   xmlns:svg="http://www.w3.org/2000/svg">
  <sodipodi:namedview
     id="namedview7"
     pagecolor="#ffffff"
     inkscape:document-units="mm" />
  <defs
     id="defs2" />
  <g
     inkscape:label="Layer 1"
     inkscape:groupmode="layer"
     id="layer1"
     transform="translate(-10,-20)">
    <rect
       style="fill:#000000;stroke:none;stroke-width:0.264583"
       id="plateau"
       width="60"
       height="40"
       x="30"
       y="40" />
    <path
       style="fill:none;stroke:#000000;stroke-width:2"
       d="m 30,200 140,-160"
       id="road" />
  </g>
</svg>
)svg";

TEST_F(ShapeFilesLandingTest, AnSvgPageLandsNorthUpWhereThePageIs) {
    const std::string path = Write("blockout.svg", kMillimetrePage);
    // The page of 200 mm is the extent at custom 40 (8 km per world unit): the plateau spans
    // page x 20..80 and y 20..60 (y down), so world x 0.1..0.4 and y 0.7..0.9.
    struct Case {
        RenderExtent extent;
        bool centre, flip;
        float x0, y0;   // where the page's bottom-left corner lands
    } cases[] = {
        {RenderExtent("main", 0, 0, 1, 1, 513), false, false, 0, 0},
        {RenderExtent("main", 0, 0, 1, 1, 513), true, false, 0, 0},
        {RenderExtent("east", 2, -1, 3, 0, 513), true, false, 2, -1},   // centred on another extent
        {RenderExtent("main", 0, 0, 1, 1, 513), false, true, 0, 0},     // flipped: mirrored, on its page still
    };
    for (const Case& c : cases) {
        LayoutIODialogState dialog(&layout, nullptr, true, &c.extent);
        ASSERT_TRUE(dialog.TypeCustomFactor("40"));
        dialog.SetCentre(c.centre);
        dialog.SetFlip(c.flip);
        dialog.ChooseFile(path);
        ASSERT_TRUE(dialog.Valid());
        // The page beside the drawing's bounds, in file units and in the world.
        const LayoutIODialogState::Sizes sizes = dialog.UpdateSizes();
        EXPECT_EQ(sizes.sourceWidth, "140.000");
        EXPECT_EQ(sizes.sourceHeight, "160.000");
        EXPECT_EQ(sizes.pageWidth, "200.000");
        EXPECT_EQ(sizes.pageHeight, "200.000");
        ASSERT_TRUE(Import(dialog, path));
        EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();   // nothing skipped, nothing lost
        ASSERT_EQ(layout.shapes.size(), 2u);
        EXPECT_STREQ(layout.shapes[0]->name, "plateau");
        const float X = c.x0, Y = c.y0;
        const int wrong = CellsWrong(X, Y, X + 1, Y + 1, [&](float x, float y) {
            return c.flip ? In(x, y, X + 0.1f, Y + 0.1f, X + 0.4f, Y + 0.3f) : In(x, y, X + 0.1f, Y + 0.7f, X + 0.4f, Y + 0.9f);
        }, 1);
        EXPECT_LE(wrong, 0) << c.extent.name << " centre " << c.centre << " flip " << c.flip;
        // The road runs from the south-west to the north-east.
        const LineBasedShape* road = Line(1);
        ASSERT_EQ(road->vertices.size(), 2u);
        EXPECT_NEAR(road->vertices[0].x, X + 0.1f, 1e-5f);
        EXPECT_NEAR(road->vertices[0].y, Y + (c.flip ? 0.9f : 0.1f), 1e-5f);
        EXPECT_NEAR(road->vertices[1].x, X + 0.8f, 1e-5f);
        EXPECT_NEAR(road->vertices[1].y, Y + (c.flip ? 0.1f : 0.9f), 1e-5f);
    }
}

// cairo's SVG output: every closed subpath ends "Z M x y", a moveto that draws nothing.
TEST_F(ShapeFilesLandingTest, CairosTrailingMovetosAreNoLostElements) {
    const std::string path = Write("cairo.svg", R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200pt" height="100pt" viewBox="0 0 200 100" version="1.1">
<g id="surface1">
<path style=" stroke:none;fill-rule:nonzero;fill:rgb(0%,0%,0%);fill-opacity:1;" d="M 10 10 L 60 10 L 60 40 L 10 40 Z M 10 10 "/>
<path style=" stroke:none;fill-rule:nonzero;fill:rgb(0%,0%,0%);fill-opacity:1;" d="M 120 60 C 120 65.523438 115.523438 70 110 70 C 104.476562 70 100 65.523438 100 60 C 100 54.476562 104.476562 50 110 50 C 115.523438 50 120 54.476562 120 60 Z M 120 60 "/>
<path style="fill:none;stroke-width:2;stroke-linecap:butt;stroke-linejoin:miter;stroke:rgb(0%,0%,0%);stroke-opacity:1;stroke-miterlimit:10;" d="M 100 80 L 180 20 "/>
</g>
</svg>
)svg");
    const RenderExtent extent("main", 0, 0, 2, 1, 513);
    LayoutIODialogState dialog(&layout, nullptr, true, &extent);
    ASSERT_TRUE(dialog.TypeCustomFactor("80"));   // a page unit of 0.01 world units
    dialog.SetCentre(false);
    ASSERT_TRUE(Import(dialog, path));
    EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();
    ASSERT_EQ(layout.shapes.size(), 3u);
    EXPECT_EQ(Line(0)->vertices.size(), 4u);
    EXPECT_EQ(Line(1)->vertices.size(), 4u);
    EXPECT_EQ(Line(1)->useBezier, 1);
    EXPECT_EQ(layout.shapes[2]->GetTypeId(), kShapeLines);
    // The rect at page 10..60, 10..40 and the disc of radius 10 about (110, 60), north up.
    const int wrong = CellsWrong(0, 0, 2, 1, [](float x, float y) {
        return In(x, y, 0.1f, 0.6f, 0.6f, 0.9f) || std::hypot(x - 1.1f, y - 0.4f) < 0.1f;
    }, 2, 193);
    EXPECT_LE(wrong, 2);   // the disc's cubic arcs stray 2.7e-4 of its radius from the circle
}

// A DXF as ezdxf writes an R2000 drawing: the header's unit, and a closed LWPOLYLINE (a
// 3000 by 2000 m blockout at 1000..4000, 1000..3000) beside an open one, all at z 0.
std::string BlockoutDxf(int insunits) {
    const std::vector<std::string> groups = {
        "0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$INSUNITS", "70", std::to_string(insunits),
        "9", "$MEASUREMENT", "70", "1", "0", "ENDSEC",
        "0", "SECTION", "2", "ENTITIES",
        "0", "LWPOLYLINE", "5", "2F", "330", "1F", "100", "AcDbEntity", "8", "blockout", "100", "AcDbPolyline",
        "90", "4", "70", "1", "43", "0.0", "10", "1000.0", "20", "1000.0", "10", "4000.0", "20", "1000.0", "10", "4000.0",
        "20", "3000.0", "10", "1000.0", "20", "3000.0",
        "0", "LWPOLYLINE", "5", "30", "330", "1F", "100", "AcDbEntity", "8", "roads", "100", "AcDbPolyline",
        "90", "2", "70", "0", "10", "500.0", "20", "500.0", "10", "4500.0", "20", "3500.0",
        "0", "ENDSEC", "0", "EOF"};
    std::string s;
    for (const std::string& g : groups) s += g + "\r\n";
    return s;
}

TEST_F(ShapeFilesLandingTest, ADxfNamesItsUnitAndItsClosedOutlinesRaiseTheGround) {
    // The unit the header names is the one the dialog proposes.
    const struct {
        int insunits;
        int32_t units;
        float factor;
        const char* name;
    } units[] = {
        {6, LayoutIOState::UNITS_METRES, 1.0f, "metres ($INSUNITS 6)"},
        {4, LayoutIOState::UNITS_CUSTOM, 0.001f, "millimetres ($INSUNITS 4)"},
        {7, LayoutIOState::UNITS_KILOMETRES, 1.0f, "kilometres ($INSUNITS 7)"},
        {2, LayoutIOState::UNITS_CUSTOM, 0.3048f, "feet ($INSUNITS 2)"},
        {0, LayoutIOState::UNITS_KILOMETRES, 1.0f, nullptr},   // unitless: the choice stays
    };
    for (const auto& u : units) {
        LayoutIODialogState dialog(&layout, nullptr, true);
        dialog.SetUnits(LayoutIOState::UNITS_KILOMETRES);
        dialog.ChooseFile(Write("units.dxf", BlockoutDxf(u.insunits)));
        ASSERT_TRUE(dialog.Valid());
        EXPECT_EQ(dialog.Units(), u.units) << u.insunits;
        if (u.units == LayoutIOState::UNITS_CUSTOM) {
            EXPECT_FLOAT_EQ(dialog.Values().customFactor, u.factor);
        }
        EXPECT_EQ(dialog.Note(), u.name ? std::string("File units: ") + u.name + "." : std::string()) << u.insunits;
    }

    // Metres at 8 km per world unit: the blockout is 0.375 by 0.25 world units, drawn at
    // 0.125..0.5, 0.125..0.375; centred, its middle on the extent's.
    const std::string path = Write("blockout.dxf", BlockoutDxf(6));
    for (bool centre : {false, true}) {
        LayoutIODialogState dialog(&layout, nullptr, true);
        dialog.SetCentre(centre);
        ASSERT_TRUE(Import(dialog, path));
        EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();
        ASSERT_EQ(layout.shapes.size(), 2u);
        ASSERT_EQ(layout.shapes[0]->GetTypeId(), kShapePolygon);
        EXPECT_EQ(Line(0)->vertices.size(), 4u);
        EXPECT_FLOAT_EQ(layout.shapes[0]->strength, 1.0f);   // a plan without heights raises as an SVG fill does
        const float dx = centre ? 0.5f - 0.3125f : 0.0f, dy = centre ? 0.5f - 0.25f : 0.0f;
        ShapeBounds b = layout.shapes[0]->GetBounds();
        EXPECT_NEAR(b.x0, 0.125f + dx, 1e-6f);
        EXPECT_NEAR(b.y0, 0.125f + dy, 1e-6f);
        EXPECT_NEAR(b.x1, 0.5f + dx, 1e-6f);
        EXPECT_NEAR(b.y1, 0.375f + dy, 1e-6f);
        // The ground rises inside the blockout; the open road is a line at full height.
        EXPECT_EQ(layout.shapes[1]->GetTypeId(), kShapeLines);
        EXPECT_EQ(Line(1)->vertices[0].value, 1.0f);
        const int wrong = CellsWrong(0, 0, 1, 1, [&](float x, float y) {
            return In(x - dx, y - dy, 0.125f, 0.125f, 0.5f, 0.375f);
        }, 1);
        EXPECT_EQ(wrong, 0) << centre;
    }
    // An elevation range of the dialog's own lifts the plan to it.
    LayoutIODialogState lifted(&layout, nullptr, true);
    lifted.SetDefaultElevation(false);
    lifted.TypeTarget(0, "500");   // metres: 0.0625 world units of a span of 1
    lifted.TypeTarget(1, "1000");
    ASSERT_TRUE(Import(lifted, path));
    EXPECT_FLOAT_EQ(layout.shapes[0]->strength, 0.0625f);
    EXPECT_FLOAT_EQ(Line(1)->vertices[0].value, 0.0625f);
}

TEST_F(ShapeFilesLandingTest, AnExportImportsBackToItsCurvesNamesAndHeights) {
    // A donut of radius 50 m with a hole of 25 m, as a drawing program's path difference
    // writes it, read in metres; then the example line keyed from 0.2 to 0.9.
    const std::string donut = Write("donut.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">
<path id="donut" style="fill:#000000;stroke:none" d="M 100,50 A 50,50 0 0 0 50,100 50,50 0 0 0 100,150 50,50 0 0 0 150,100 50,50 0 0 0 100,50 Z m 0,25 A 25,25 0 0 1 125,100 25,25 0 0 1 100,125 25,25 0 0 1 75,100 25,25 0 0 1 100,75 Z"/>
</svg>)svg");
    LayoutIODialogState in(&layout, nullptr, true);
    in.SetCentre(false);
    ASSERT_TRUE(Import(in, donut));
    ASSERT_EQ(layout.shapes.size(), 1u);   // one polygon, cut to its hole
    {
        std::lock_guard<std::recursive_mutex> g(layout.Lock());
        auto* line = static_cast<LineNetwork*>(layout.CreateShape(kShapeLines));
        line->vertices = {{0.55f, 0.1f, 0.2f, 1}, {0.9f, 0.3f}, {0.6f, 0.5f}, {0.9f, 0.55f, 0.9f, 1}};
        line->handles.resize(line->vertices.size());
        line->falloff = 0.05f;
        line->SmoothHandles();
        line->SetName("ridge line");
        layout.AddShape(line);
    }
    const std::vector<LayoutShape*> before = layout.shapes;
    float bx0, by0, bx1, by1;
    ASSERT_TRUE(ShapeFileDrawingBounds(layout, bx0, by0, bx1, by1));

    LayoutIODialogState out(&layout, nullptr, false);
    out.ChooseFile(scratch.path + "back.svg");
    ASSERT_EQ(out.Accept(), nullptr);
    ShapeTransform t;
    out.GetImportTransform(t.scale, t.offset);
    ASSERT_TRUE(ExportLayoutShapes(layout, scratch.path + "back.svg", t));
    EXPECT_TRUE(ui.boxTexts.empty()) << ui.boxTexts.front();   // nothing left out
    const std::string text = [&] {
        std::ifstream f(scratch.path + "back.svg");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }();
    // The page is the drawing in metres, not grown by the falloff.
    EXPECT_NE(text.find(Numbers::Format("viewBox=\"%f %f %f %f\"", bx0 * 8000.0, by0 * 8000.0, (bx1 - bx0) * 8000.0,
                                        (by1 - by0) * 8000.0)),
              std::string::npos)
        << text;

    LayoutGenerator kept;
    {
        std::lock_guard<std::recursive_mutex> g(layout.Lock());
        std::lock_guard<std::recursive_mutex> h(kept.Lock());
        for (LayoutShape* s : before) kept.AddShape(s->Clone());
    }
    LayoutIODialogState back(&layout, nullptr, true);
    back.SetCentre(false);
    ASSERT_TRUE(Import(back, scratch.path + "back.svg"));
    ASSERT_EQ(layout.shapes.size(), 2u);
    // Round: every point of both rings' outlines (all but the cut's) at its radius from the
    // centre.
    const float m = 1.0f / 8000.0f;
    {
        const auto* ring = Line(0);
        ASSERT_EQ(ring->GetTypeId(), kShapePolygon);
        EXPECT_EQ(ring->useBezier, 1);
        EXPECT_EQ(ring->op, kept.shapes[0]->op);
        double worst = 0.0;
        int outer = 0, inner = 0;
        for (size_t k = 0; k < ring->path.size(); ++k) {
            if (k > 0 && ring->path[k - 1].seam)
                continue;   // along the cut
            const double r = std::hypot(ring->path[k].x - 100.0 * m, ring->path[k].y - 100.0 * m);
            worst = std::max(worst, std::min(std::fabs(r - 50.0 * m), std::fabs(r - 25.0 * m)));
            (std::fabs(r - 50.0 * m) < std::fabs(r - 25.0 * m) ? outer : inner)++;
        }
        EXPECT_LT(worst, 3e-4 * 50.0 * m);   // a cubic quarter arc strays 2.7e-4 of its radius
        EXPECT_GT(outer, 0);
        EXPECT_GT(inner, 0);
    }
    EXPECT_STREQ(layout.shapes[0]->name, "donut");
    // The line keeps its keys and heights, its handles and its name.
    const auto* line = Line(1);
    const auto* was = static_cast<const LineBasedShape*>(kept.shapes[1]);
    EXPECT_STREQ(line->name, "ridge line");
    ASSERT_EQ(line->vertices.size(), was->vertices.size());
    for (size_t i = 0; i < was->vertices.size(); ++i) {
        EXPECT_NEAR(line->vertices[i].x, was->vertices[i].x, 1e-6f) << i;
        EXPECT_NEAR(line->vertices[i].y, was->vertices[i].y, 1e-6f) << i;
        EXPECT_FLOAT_EQ(line->vertices[i].value, was->vertices[i].value) << i;
        EXPECT_EQ(line->vertices[i].key, was->vertices[i].key) << i;
        // The handles that shape the segments (not the first one's incoming or the last one's
        // outgoing: an open line has no segment there).
        if (i + 1 < was->vertices.size()) {
            EXPECT_NEAR(line->handles[i].outX, was->handles[i].outX, 1e-6f) << i;
            EXPECT_NEAR(line->handles[i].outY, was->handles[i].outY, 1e-6f) << i;
        }
        if (i > 0) {
            EXPECT_NEAR(line->handles[i].inX, was->handles[i].inX, 1e-6f) << i;
            EXPECT_NEAR(line->handles[i].inY, was->handles[i].inY, 1e-6f) << i;
        }
    }
    EXPECT_FLOAT_EQ(line->path.front().value, 0.2f);
    EXPECT_FLOAT_EQ(line->path.back().value, 0.9f);

    // A drawing edited elsewhere keeps its shapes, and the heights that no longer fit are named.
    std::string edited = text;
    const size_t at = edited.find("values=\"");
    ASSERT_NE(at, std::string::npos);
    edited.insert(at + 8, "0.5 ");
    ASSERT_TRUE(Import(back, Write("edited.svg", edited)));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Read 2 layout shapes from edited.svg. Not kept: 1 vertex heights of path "
                              "\"ridge_line\" (line 7) (its vertices changed).");
}

} // namespace
} // namespace Tellurix
