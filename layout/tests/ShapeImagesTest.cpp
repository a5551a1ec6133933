// Renders a few shapes over one grid and writes their coverage and height fields as grey PNG
// images into the tests' screenshot folder, for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "layout/LayoutGenerator.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/tests/LayoutTestSupport.h"

namespace {

using layouttest::ScreenshotFolder;
using layouttest::WriteGrey;

// Checks shape rendering and blending on a 256 by 256 grid, leaving images to look at by eye. Four
// shapes with different falloffs, angles and strengths are rendered one at a time, and each result
// is saved, then blended into a shared height target and mask. Only one pixel is checked by value;
// the rest of the picture is judged from the PNG files.
struct ShapeImages : layouttest::HostFixture {};

TEST_F(ShapeImages, WritesCoverageAndHeightOfAFewShapes)
{
    LayoutGenerator gen;
    // Ten units span 256 cells, 25.6 per unit, so the point (3, 6.5) falls at 76.8, 166.4: the
    // pixel (76, 166) probed at the end.
    ShapeRenderContext ctx = layouttest::Context(256, 256, 0, 0, 10, 10);
    auto* box = static_cast<BoxShape*>(gen.CreateShape(kShapeBox));
    box->position = {3, 6.5f};
    box->size = {4, 2.5f};
    box->angle = 30;
    box->falloff = 0.8f;   // inside band, smooth profile
    auto* outer = static_cast<BoxShape*>(gen.CreateShape(kShapeBox));
    outer->position = {7.5f, 7.5f};
    outer->size = {1.5f, 1.5f};
    outer->falloff_type = 0;
    outer->falloff = 1.0f;
    outer->falloff_curve = 1;
    outer->strength = 0.6f;
    auto* ellipse = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
    ellipse->position = {6, 3};
    ellipse->radius = 1.2f;
    ellipse->aspect = 2;
    ellipse->angle = -20;
    ellipse->falloff = 1.0f;
    ellipse->falloff_curve = 4;   // custom: a terrace at half height
    // Inserted after the existing first point, so the curve must not be empty. Both new points
    // hold 0.5, at 0.4 and 0.6, which makes the level stretch.
    ellipse->curve.points.insert(ellipse->curve.points.begin() + 1,
                                 {CurvePoint{0.4f, 0.5f, 1, {}}, CurvePoint{0.6f, 0.5f, 1, {}}});
    ellipse->strength = 0.8f;
    auto* subtract = static_cast<CircleShape*>(gen.CreateShape(kShapeCircle));
    // Same centre as the box, so the probed pixel lies in both shapes.
    subtract->position = {3, 6.5f};
    subtract->radius = 0.6f;
    subtract->falloff = 0.3f;
    subtract->op = SHAPE_OP_SUBTRACT;
    subtract->strength = 0.5f;

    // These two start at zero and accumulate over the loop, while cov and hgt are reused by each
    // shape and must be saved and blended before the next Render.
    HFieldRef target = layouttest::Filled(ctx.area, 0), mask = layouttest::Filled(ctx.area, 0);
    HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
    const std::string folder = ScreenshotFolder();
    // Order matters: the subtracting circle comes last, when the box's height is already there to
    // be lowered.
    for (LayoutShape* s : {static_cast<LayoutShape*>(box), static_cast<LayoutShape*>(outer),
                           static_cast<LayoutShape*>(ellipse), static_cast<LayoutShape*>(subtract)}) {
        gen.AddShape(s);
        ASSERT_TRUE(s->Render(*cov, *hgt, ctx)) << s->name;
        std::string stem = folder + "layout-shape-" + s->name;
        std::replace(stem.begin(), stem.end(), ' ', '-');
        EXPECT_TRUE(WriteGrey(*cov, stem + "-coverage.png"));
        EXPECT_TRUE(WriteGrey(*hgt, stem + "-height.png"));
        ASSERT_TRUE(s->BlendInto(*target, *mask, *cov, *hgt, 0));
    }
    target->Clamp01();
    EXPECT_TRUE(WriteGrey(*target, folder + "layout-shapes-blended-height.png"));
    EXPECT_TRUE(WriteGrey(*mask, folder + "layout-shapes-blended-mask.png"));
    // The subtracted hole lowers the box's plateau at its centre; the mask keeps the box.
    EXPECT_NEAR(target->At(76, 166), 0.5f, 0.02f);
    // Compared exactly, unlike the height: subtracting must leave full coverage untouched.
    EXPECT_EQ(mask->At(76, 166), 1.0f);
}

} // namespace
