// Replacing, extending and exporting a layout through shape files: a failed or empty read keeps
// the old shapes and says why; the shapes read in belong to the edited layout and its storages
// once the reading generator is gone; export names no writer takes, and failed writes, are said.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/tests/AppTestSupport.h"
#include "layout/LayoutGenerator.h"
#include "layout/files/ShapeFiles.h"
#include "layouteditor/model/LayoutFileCommands.h"
#include "layout/shapes/LineBasedShape.h"

namespace Tellurix {
namespace {

class LayoutFileCommandsTest : public apptest::DocFixture {
protected:
    std::string Write(const char* name, const std::string& text) {
        const std::string path = scratch.path + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string GoodSvg() {
        return Write("two.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect x=\"0\" y=\"0\" width=\"20\" "
                                "height=\"10\"/><circle cx=\"40\" cy=\"5\" r=\"5\"/></svg>");
    }
    void SetUp() override {
        DocFixture::SetUp();
        ui.boxTexts.clear();   // what the start-up said (a sanitizer tree misses plug-ins) is not ours
        std::lock_guard<std::recursive_mutex> g(layout.Lock());
        old = layout.CreateShape(kShapeCircle);
        layout.AddShape(old);
    }
    LayoutGenerator layout;
    LayoutShape* old = nullptr;
};

TEST_F(LayoutFileCommandsTest, AFailedOrEmptyReadKeepsTheLayoutAndSaysWhy) {
    const std::string cases[] = {Write("bad.svg", "<svg><rect x=\"1\""), Write("empty.svg", "<svg></svg>"),
                                 Write("shapes.shp", "x"), scratch.path + "missing.dxf"};
    for (const std::string& path : cases) {
        ui.boxTexts.clear();
        EXPECT_FALSE(ImportLayoutShapes(layout, path, {}, true)) << path;
        ASSERT_EQ(layout.shapes.size(), 1u) << path;
        EXPECT_EQ(layout.shapes[0], old);
        ASSERT_EQ(ui.boxTexts.size(), 1u) << path;
        EXPECT_NE(ui.boxTexts[0].find("Could not read layout shapes from"), std::string::npos) << ui.boxTexts[0];
        EXPECT_NE(ui.boxTexts[0].find("The layout is unchanged."), std::string::npos);
    }
}

TEST_F(LayoutFileCommandsTest, ReadShapesBelongToTheEditedLayoutAfterReplaceAndAdd) {
    ASSERT_TRUE(ImportLayoutShapes(layout, GoodSvg(), {}, true));
    EXPECT_TRUE(ui.boxTexts.empty());
    ASSERT_EQ(layout.shapes.size(), 2u);   // the old circle replaced
    for (LayoutShape* s : layout.shapes) {
        EXPECT_NE(s, old);
        EXPECT_EQ(s->owner, &layout);
        EXPECT_EQ(s->storage, layout.FindStorage(s));
    }
    // Added: the read shapes join the ones there, and render through the edited layout.
    ASSERT_TRUE(ImportLayoutShapes(layout, GoodSvg(), {}, false));
    ASSERT_EQ(layout.shapes.size(), 4u);
    for (LayoutShape* s : layout.shapes) {
        EXPECT_EQ(s->owner, &layout);
        EXPECT_EQ(s->storage, layout.FindStorage(s));
        s->GetBounds();
    }
    const ShapeBounds b = layout.GetShapesBounds();
    EXPECT_GT(b.x1 - b.x0, 0.0f);
}

TEST_F(LayoutFileCommandsTest, WhatAFileHoldsBeyondItsShapesIsSaid) {
    // Shapes that cannot render are left out, text is not read: the import says both.
    const std::string svg = Write("mixed.svg", "<svg><rect width=\"4\" height=\"2\"/><polygon points=\"1 2 3 4\"/>"
                                               "<text>Ridge</text><text>Pass</text></svg>");
    ASSERT_TRUE(ImportLayoutShapes(layout, svg, {}, true));
    ASSERT_EQ(layout.shapes.size(), 1u);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Read 1 layout shape from mixed.svg. Skipped 3 elements: 2 text (not read); 1 polygon of "
                              "two vertices (cannot render).");
    // A drawing without polylines changes nothing and says what it held.
    ui.boxTexts.clear();
    const std::string dxf = Write("lines.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n11\n1\n0\nENDSEC\n");
    EXPECT_FALSE(ImportLayoutShapes(layout, dxf, {}, true));
    ASSERT_EQ(layout.shapes.size(), 1u);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Could not read layout shapes from lines.dxf: no polylines found (Skipped 1 entity: 1 LINE "
                              "(not read)). The layout is unchanged.");
    // A path past the cap is refused before the layout changes.
    ui.boxTexts.clear();
    std::string d = "M0 0";
    for (int i = 0; i <= kMaxImportShapeVertices; ++i) d += " l1 0";
    EXPECT_FALSE(ImportLayoutShapes(layout, Write("long.svg", "<svg><path d=\"" + d + "\"/></svg>"), {}, true));
    ASSERT_EQ(layout.shapes.size(), 1u);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Could not read layout shapes from long.svg: SVG Read: a path holds more than 250000 vertices. "
                              "The layout is unchanged.");
    // What read shapes lose is said apart from what was skipped. A hole is cut into its own
    // ring, so over a background too there is nothing to say of it.
    ui.boxTexts.clear();
    const std::string donut = Write("donut.svg", "<svg><rect width=\"4\" height=\"2\" rx=\"1\"/><path d=\"M0,0 H30 V30 H0 Z "
                                                 "M5,5 V25 H25 V5 Z\"/></svg>");
    ASSERT_TRUE(ImportLayoutShapes(layout, donut, {}, true));
    ASSERT_EQ(layout.shapes.size(), 2u);
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Read 2 layout shapes from donut.svg. Not kept: 1 rect corner radius.");
    ui.boxTexts.clear();
    layout.GetParameterList().Find("Background Value")->value.f = 0.5f;
    ASSERT_TRUE(ImportLayoutShapes(layout, donut, {}, true));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Read 2 layout shapes from donut.svg. Not kept: 1 rect corner radius.");
}

// A hole kept as a subtracting polygon lowers every shape under it: each one other than its
// own ring is named, of the file and of the layout it is added to; shapes it only nears are not.
TEST_F(LayoutFileCommandsTest, AHoleThatLowersOtherShapesIsNamedWithThem) {
    LayoutGenerator read;
    std::lock_guard<std::recursive_mutex> g(read.Lock());
    auto polygon = [&](float x0, float y0, float x1, float y1, const char* name, int32_t op) {
        auto* p = static_cast<LineBasedShape*>(read.CreateShape(kShapePolygon));
        p->vertices = {{x0, y0, 1, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 0}, {x0, y1, 1, 0}};
        p->handles.resize(4);
        p->SetFalloff(0.0f);
        p->op = op;
        p->SetName(name);
        p->RebuildPath();
        read.AddShape(p);
        return p;
    };
    LayoutShape* ring = polygon(0, 0, 30, 30, "ring", SHAPE_OP_MAXIMUM);
    LayoutShape* hole = polygon(10, 10, 20, 20, "ring 2", SHAPE_OP_SUBTRACT);
    polygon(12, 12, 14, 14, "island", SHAPE_OP_MAXIMUM);
    polygon(40, 0, 50, 10, "apart", SHAPE_OP_MAXIMUM);
    ShapeFileContext context;
    context.holeShapes.push_back({hole, {ring, hole}, "path \"ring\" (line 2)"});
    EXPECT_EQ(HolesOverOtherShapes(context, read, nullptr),
              " 1 hole is read as a subtracting polygon, which lowers other shapes too: the hole of path \"ring\" (line 2) "
              "lies over \"island\".");
    {
        std::lock_guard<std::recursive_mutex> h(layout.Lock());
        old->SetPosition(15, 15);   // the layout's circle, under the hole
        old->SetName("base");
    }
    EXPECT_EQ(HolesOverOtherShapes(context, read, &layout),
              " 1 hole is read as a subtracting polygon, which lowers other shapes too: the hole of path \"ring\" (line 2) "
              "lies over \"island\", \"base\".");
    context.holeShapes.clear();
    EXPECT_EQ(HolesOverOtherShapes(context, read, &layout), "");
}

TEST_F(LayoutFileCommandsTest, ExportWritesBySvgAndAiAndSaysWhenNothingIsWritten) {
    ASSERT_TRUE(ExportLayoutShapes(layout, scratch.path + "out.svg", {}));
    EXPECT_TRUE(std::filesystem::exists(scratch.path + "out.svg"));
    EXPECT_TRUE(ui.boxTexts.empty());   // SVG gives the circle back whole
    // What a file leaves out is said: an outline file has no names or settings, and SVG no
    // river.
    ASSERT_TRUE(ExportLayoutShapes(layout, scratch.path + "out.ai", {}));
    EXPECT_TRUE(std::filesystem::exists(scratch.path + "out.ai"));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Wrote 1 layout shape to out.ai. Not written: 1 name and settings.");
    {
        std::lock_guard<std::recursive_mutex> g(layout.Lock());
        layout.AddShape(layout.CreateShape(kShapeRiver));
    }
    ui.boxTexts.clear();
    ASSERT_TRUE(ExportLayoutShapes(layout, scratch.path + "out.svg", {}));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Wrote 1 layout shape to out.svg. Not written: 1 River Dropper shape.");
    // The extension compares case-sensitively: ".SVG", ".shp" and no extension write nothing.
    for (const char* name : {"x.SVG", "x.shp", "noext"}) {
        ui.boxTexts.clear();
        EXPECT_FALSE(ExportLayoutShapes(layout, scratch.path + name, {})) << name;
        EXPECT_FALSE(std::filesystem::exists(scratch.path + name)) << name;
        ASSERT_EQ(ui.boxTexts.size(), 1u) << name;
        EXPECT_NE(ui.boxTexts[0].find("exported to .svg and .ai files only"), std::string::npos);
    }
    ui.boxTexts.clear();
    EXPECT_FALSE(ExportLayoutShapes(layout, scratch.path + "no/such/folder/out.svg", {}));
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("Could not write out.svg: "), std::string::npos) << ui.boxTexts[0];
}

} // namespace
} // namespace Tellurix
