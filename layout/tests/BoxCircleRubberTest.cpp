/*
 * Pins down the numbers that box, circle and rubber sheet shapes give for coverage, hit tests,
 * handles, creation drags, transforms, binary records, blending and draw batches. Small builders
 * make a shape, a cursor or a draw style, and the tests that render use a fixture whose generator
 * becomes the shape's owner first. Several tests carry one shape or handle through a chain of
 * steps, so later expectations rest on what earlier steps left behind; inserting or reordering
 * steps changes the numbers that follow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "layout/LayoutGenerator.h"
#include "layout/draw/LayoutDrawList.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/shapes/RubberShape.h"
#include "layout/tests/LayoutTestSupport.h"

using layouttest::Bytes;
using layouttest::LoadFrom;
using layouttest::SavedBytes;

namespace {

// The sides w and h are full lengths, so a 2 x 1 box at the origin ends at x = 1 and y = 0.5. Type
// 1 puts the falloff band inside the outline, type 0 outside it.
BoxShape Box(float x, float y, float w, float h, float falloff, int32_t type, int32_t profile = 0)
{
    BoxShape b;
    b.position = {x, y};
    b.size = {w, h};
    b.falloff = falloff;
    b.falloff_type = type;
    b.falloff_curve = profile;
    return b;
}

// The aspect multiplies the radius along the local y axis: radius 1 with aspect 3 gives half axes
// of 1 and 3.
CircleShape Circle(float x, float y, float r, float aspect, float falloff, int32_t type, int32_t profile = 0)
{
    CircleShape c;
    c.position = {x, y};
    c.radius = r;
    c.aspect = aspect;
    c.falloff = falloff;
    c.falloff_type = type;
    c.falloff_curve = profile;
    return c;
}

CursorRay At(float x, float y)
{
    CursorRay r;
    r.x = x;
    r.y = y;
    return r;
}

TEST(BoxShapeCoverage, RotatedBoxMatchesItsTurnedTwin)
{
    BoxShape turned = Box(1, 2, 2, 1, 0.3f, 1, 3);
    turned.angle = 30;
    const BoxShape twin = Box(0, 0, 2, 1, 0.3f, 1, 3);
    int inside = 0;
    for (float y = -0.5f; y < 4.5f; y += 0.137f) {
        for (float x = -1.5f; x < 3.5f; x += 0.129f) {
            // Undoes the placement of the turned box, centre first and then the angle, which gives
            // the same point in the twin's frame.
            const FloatPoint q = RotatePoint({x - 1, y - 2}, -30);
            ASSERT_NEAR(turned.CoverageAt(x, y), twin.CoverageAt(q.x, q.y), 1e-4f) << x << ", " << y;
            // Hits are compared exactly while coverage has a tolerance, so a sample lying right on
            // an edge could fail here through rounding alone. Keep that in mind when changing the
            // steps or the angle.
            ASSERT_EQ(turned.HitTest(At(x, y), 0), twin.HitTest(At(q.x, q.y), 0)) << x << ", " << y;
            inside += turned.HitTest(At(x, y), 0);
        }
    }
    // Keeps the loop from passing with two boxes that are never hit. The box has area 2 and each
    // sample stands for 0.137 x 0.129, so about 113 samples fall inside.
    EXPECT_GT(inside, 20);
}

TEST(BoxShapeCoverage, FalloffBandsAtChosenPoints)
{
    struct Case {
        const char* what;
        BoxShape box;
        float x, y, expected;
    };
    // Inside falloff 0.8 on a 2 x 1 box: cut to half the short side, the plateau is a line.
    const BoxShape wide = Box(0, 0, 2, 1, 0.8f, 1);
    // The band reaches from the edge at 1 to 1.5, so x = 1.25 is halfway and gives 0.5.
    const BoxShape outside = Box(0, 0, 2, 2, 0.5f, 0);
    // Without a band there is nothing to divide by: coverage is 1 up to and including the edge,
    // and 0 past it.
    const BoxShape hard = Box(0, 0, 2, 2, 0.0f, 1, 3);
    // For `wide` the band is 0.5 and the plateau is the line from x = -0.5 to 0.5 at y = 0. The
    // point (0.75, 0) is 0.25 from its end, giving 1 - 0.25 / 0.5 = 0.5. The corner point (0.75,
    // 0.25) is sqrt(0.125) = 0.354 from that same end, giving about 0.29, so the distance is
    // Euclidean around corners.
    const Case cases[] = {
        {"plateau line", wide, 0.3f, 0.0f, 1.0f},
        {"ramp across the whole half height", wide, 0.0f, 0.25f, 0.5f},
        {"ramp from the plateau's end", wide, 0.75f, 0.0f, 0.5f},
        {"rounded corner", wide, 0.75f, 0.25f, 1.0f - std::sqrt(0.125f) / 0.5f},
        {"on the outline, inside falloff", wide, 1.0f, 0.0f, 0.0f},
        {"outside band: the box itself", outside, 0.9f, 0.0f, 1.0f},
        {"outside band: ramp", outside, 1.25f, 0.0f, 0.5f},
        {"outside band: on the outer edge", outside, 1.5f, 0.0f, 0.0f},
        {"outside band: beyond", outside, 1.6f, 0.0f, 0.0f},
        {"falloff 0: inside", hard, 0.99f, 0.5f, 1.0f},
        {"falloff 0: on the edge", hard, 1.0f, 1.0f, 1.0f},
        {"falloff 0: outside", hard, 1.01f, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.box.CoverageAt(c.x, c.y), c.expected, 1e-6f) << c.what;
}

TEST(BoxShapeCoverage, CustomProfileReachesTheOuterEdgeButNotBeyond)
{
    // The outer edge counts as inside and gets the profile of 0; outside the box writes 0.
    BoxShape b = Box(0, 0, 2, 2, 0.5f, 0, 4);
    // Raising the curve's first point gives the profile a nonzero value at 0, which tells a cell
    // on the outer edge from one beyond it: 0.5 x 0.4 = 0.2 at x = 1.5, but a plain 0 at 1.51.
    b.curve.points[0].y = 0.4f;
    b.fade = 0.5f;
    EXPECT_FLOAT_EQ(b.CoverageAt(1.5f, 0.0f), 0.2f);
    EXPECT_EQ(b.CoverageAt(1.51f, 0.0f), 0.0f);
    EXPECT_EQ(b.CoverageAt(5.0f, 5.0f), 0.0f);
    // The circle profiles every cell, so its outside is fade x curve(0).
    CircleShape c = Circle(0, 0, 1, 1, 0.5f, 0, 4);
    c.curve.points[0].y = 0.4f;
    c.fade = 0.5f;
    EXPECT_FLOAT_EQ(c.CoverageAt(5.0f, 5.0f), 0.2f);
    // The centre stays at 1 although fade is 0.5, so fade must not lower the plateau.
    EXPECT_FLOAT_EQ(c.CoverageAt(0.0f, 0.0f), 1.0f);
}

TEST(CircleShapeCoverage, EllipseBandsAtChosenPoints)
{
    struct Case {
        const char* what;
        CircleShape c;
        float x, y, expected;
    };
    // The inside band runs from radius 0.5 to 1 and the outside band from 1 to 1.5, so 0.75 and
    // 1.25 are their midpoints.
    const CircleShape inside = Circle(0, 0, 1, 1, 0.5f, 1);
    const CircleShape outside = Circle(0, 0, 1, 1, 0.5f, 0);
    CircleShape tall = Circle(0, 0, 1, 3, 0.0f, 1);
    CircleShape turned = Circle(0, 0, 1, 3, 0.0f, 1);
    // Turning by 90 degrees swaps the roles of the axes: 2.9 is now covered along x, and 1.1 along
    // y is already outside.
    turned.angle = 90;   // the long axis along x
    // The band is cut to the radius, so coverage falls from 1 at the centre to 0 at 0.5 and x =
    // 0.25 gives 0.5. Uncut, the same point would give 0.25 / 2 = 0.125.
    const CircleShape wideBand = Circle(0, 0, 0.5f, 1, 2.0f, 1);   // band wider than the radius
    const Case cases[] = {
        {"inside: plateau", inside, 0.4f, 0.0f, 1.0f},
        {"inside: ramp", inside, 0.75f, 0.0f, 0.5f},
        {"inside: outline", inside, 1.0f, 0.0f, 0.0f},
        {"outside: circle", outside, 0.0f, 0.99f, 1.0f},
        {"outside: ramp", outside, 0.0f, 1.25f, 0.5f},
        {"outside: beyond", outside, 0.0f, 1.6f, 0.0f},
        {"aspect 3: along y", tall, 0.0f, 2.9f, 1.0f},
        {"aspect 3: along x", tall, 1.1f, 0.0f, 0.0f},
        {"turned 90: along x", turned, 2.9f, 0.0f, 1.0f},
        {"turned 90: along y", turned, 0.0f, 1.1f, 0.0f},
        {"band wider than radius: centre", wideBand, 0.0f, 0.0f, 1.0f},
        {"band wider than radius: ramp", wideBand, 0.25f, 0.0f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.c.CoverageAt(c.x, c.y), c.expected, 1e-6f) << c.what;
    EXPECT_TRUE(tall.HitTest(At(0, 2.9f), 0));
    EXPECT_FALSE(tall.HitTest(At(0, 3.0f), 0));   // the outline itself is not inside
}

// GoogleTest builds a new fixture for each test, so no test sees changes another made to the
// generator.
struct ShapeRenderTest : layouttest::HostFixture {
    LayoutGenerator gen;
};

TEST_F(ShapeRenderTest, HardEdgesGiveOnlyZeroAndOne)
{
    // 33 samples from 0 to 4 lie 0.125 apart, which puts sample 16 at 2, the centre of both
    // shapes.
    ShapeRenderContext ctx = layouttest::Context(33, 33, 0, 0, 4, 4);
    HFieldRef cov = layouttest::Filled(ctx.area, 0), hgt = layouttest::Filled(ctx.area, 0);
    BoxShape b = Box(2, 2, 1.5f, 1, 0, 1, 3);
    // The angle takes the box's edges off the grid lines, so they pass between samples at varying
    // distances and a softened edge would show as a fraction.
    b.angle = 20;
    CircleShape c = Circle(2, 2, 1.2f, 0.5f, 0, 0, 3);
    for (LayoutShape* s : {static_cast<LayoutShape*>(&b), static_cast<LayoutShape*>(&c)}) {
        s->owner = &gen;
        ASSERT_TRUE(s->Render(*cov, *hgt, ctx));
        int ones = 0;
        for (int i = 0; i < 33 * 33; ++i) {
            ASSERT_TRUE(cov->cells[i] == 0.0f || cov->cells[i] == 1.0f) << i;
            ones += cov->cells[i] == 1.0f;
        }
        // An all-zero field would pass the loop above. With 0.0156 of area per cell, the box
        // covers about 96 cells and the ellipse about 145, both well over the bar.
        EXPECT_GT(ones, 50);
    }
}

TEST_F(ShapeRenderTest, EllipseReachingInOnlyByItsLongAxisStillRenders)
{
    ShapeRenderContext ctx = layouttest::Context(5, 5, 0, 0, 4, 4);
    // The fill of -1 is a value no render should leave: the zeros expected below show that cells
    // outside the ellipse are written too.
    HFieldRef cov = layouttest::Filled(ctx.area, -1), hgt = layouttest::Filled(ctx.area, -1);
    // The long half axis is 0.5 x 3 = 1.5, so the tip reaches y = 0.3. Of the rows at y = 0, 1 and
    // so on, only the first is touched. Bounds taken from the radius alone would end at -0.7 and
    // cull the shape.
    CircleShape c = Circle(2, -1.2f, 0.5f, 3, 0, 1, 3);   // short axis ends at y = -0.7
    c.owner = &gen;
    ASSERT_TRUE(c.Render(*cov, *hgt, ctx));
    EXPECT_EQ(cov->At(2, 0), 1.0f);
    EXPECT_EQ(cov->At(0, 0), 0.0f);
    EXPECT_EQ(cov->At(2, 1), 0.0f);
    // As a circle the shape does end at y = -0.7, clear of the area, and Render reports that by
    // returning false.
    c.aspect = 1;
    EXPECT_FALSE(c.Render(*cov, *hgt, ctx));
}

TEST(BoxShapeHandles, PositionsAndMoves)
{
    BoxShape b = Box(1, 1, 2, 1, 0.25f, 1);
    b.strength = 0.6f;
    struct Expect {
        int index;
        float x, y, z;
    };
    // The box spans x 0 to 2 and y 0.5 to 1.5. Handles 0 to 3 are its corners, starting at the low
    // one and going round by way of high x; handle 4 sits on the falloff edge at 2 - 0.25 = 1.75.
    for (const Expect& e : {Expect{0, 0, 0.5f, 0}, Expect{1, 2, 0.5f, 0}, Expect{2, 2, 1.5f, 0},
                            Expect{3, 0, 1.5f, 0}, Expect{4, 1.75f, 1, 0.6f}}) {
        const ShapeHandle h = b.GetHandle(e.index);
        EXPECT_EQ(h.flags, SH_AUXILIARY);
        EXPECT_EQ(h.vertex, -1);
        EXPECT_FLOAT_EQ(h.x, e.x) << e.index;
        EXPECT_FLOAT_EQ(h.y, e.y) << e.index;
        EXPECT_FLOAT_EQ(h.z, e.z) << e.index;
    }
    BoxShape out = Box(1, 1, 2, 1, 0.25f, 0);
    out.strength = 0.6f;
    // An outside band puts handle 4 at 2 + 0.25. The heights swap as well: the corners now stand
    // at the strength and the falloff edge at 0, the reverse of the inside band.
    EXPECT_FLOAT_EQ(out.GetHandle(4).x, 2.25f);
    EXPECT_EQ(out.GetHandle(4).z, 0.0f);
    EXPECT_EQ(out.GetHandle(0).z, 0.6f);

    // Dragging a corner keeps the opposite one, here (0, 0.5). With the corner at (3, 2) the size
    // is 3 x 1.5 and the centre (1.5, 1.25).
    ShapeHandle h = b.GetHandle(2);
    h.x = 3;
    h.y = 2;
    ASSERT_TRUE(b.MoveHandle(h, 0));
    EXPECT_FLOAT_EQ(b.size.x, 3);
    EXPECT_FLOAT_EQ(b.size.y, 1.5f);
    EXPECT_FLOAT_EQ(b.position.x, 1.5f);
    EXPECT_FLOAT_EQ(b.position.y, 1.25f);

    // Corner 0 dragged past the opposite corner: the edges are put in order.
    BoxShape c = Box(1, 1, 2, 1, 0.25f, 1);
    h = c.GetHandle(0);
    h.x = 3;
    h.y = 2;
    ASSERT_TRUE(c.MoveHandle(h, 0));
    // The fixed corner (2, 1.5) has become the low one, so the sides are 3 - 2 and 2 - 1.5 and
    // stay positive.
    EXPECT_FLOAT_EQ(c.size.x, 1);
    EXPECT_FLOAT_EQ(c.size.y, 0.5f);
    EXPECT_FLOAT_EQ(c.position.x, 2.5f);
    EXPECT_FLOAT_EQ(c.position.y, 1.75f);

    // Handle 4: inside falloff clamps to half the short side; outside never below 0.
    BoxShape d = Box(1, 1, 2, 1, 0.25f, 1);
    h = d.GetHandle(4);
    // The pointer is 2 - 1.1 = 0.9 inside the right edge, more than the limit of 0.5.
    h.x = 1.1f;
    ASSERT_TRUE(d.MoveHandle(h, 0));
    EXPECT_FLOAT_EQ(d.falloff, 0.5f);
    EXPECT_FLOAT_EQ(d.size.x, 2);
    BoxShape e = Box(1, 1, 2, 1, 0.25f, 0);
    // The handle still comes from d, yet e takes the move: index and position decide, not the
    // shape stored in it. The right edge is at 2, so 2.3 gives 0.3, while 1.5 would give -0.5 and
    // is raised to 0.
    h.x = 2.3f;
    ASSERT_TRUE(e.MoveHandle(h, 0));
    EXPECT_NEAR(e.falloff, 0.3f, 1e-6f);
    h.x = 1.5f;
    ASSERT_TRUE(e.MoveHandle(h, 0));
    EXPECT_EQ(e.falloff, 0.0f);
    // Handle 4 is the last one; an index past it is refused.
    h.index = 5;
    EXPECT_FALSE(e.MoveHandle(h, 0));

    // A turned box's handles turn with it, and moves are taken in its own frame.
    BoxShape r = Box(1, 1, 2, 1, 0.25f, 1);
    r.angle = 90;
    // Turned by 90 degrees, the local offset (1, -0.5) becomes (0.5, 1), which puts the handle at
    // (1.5, 2).
    h = r.GetHandle(1);   // local (1, -0.5)
    EXPECT_NEAR(h.x, 1.5f, 1e-6f);
    EXPECT_NEAR(h.y, 2.0f, 1e-6f);
    h.y = 3.0f;           // local x 2
    // In the box's frame the right edge moves from 1 to 2 while the left stays at -1. The size
    // becomes 3 and the local centre (0.5, 0), which turns into a world shift of 0.5 along y.
    ASSERT_TRUE(r.MoveHandle(h, 0));
    EXPECT_NEAR(r.size.x, 3.0f, 1e-5f);
    EXPECT_NEAR(r.position.y, 1.5f, 1e-5f);
    EXPECT_NEAR(r.position.x, 1.0f, 1e-5f);
}

TEST(CircleShapeHandles, PositionsAndMoves)
{
    CircleShape c = Circle(1, 1, 0.5f, 2, 0.2f, 1);
    c.strength = 0.7f;
    // Handle 0 lies at the radius along local x, handle 1 at radius x aspect = 1 along local y,
    // and handle 2 at the falloff edge: 0.5 - 0.2 inside, 0.5 + 0.2 outside.
    EXPECT_FLOAT_EQ(c.GetHandle(0).x, 1.5f);
    EXPECT_EQ(c.GetHandle(0).z, 0.0f);
    EXPECT_NEAR(c.GetHandle(1).x, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(c.GetHandle(1).y, 2.0f);
    EXPECT_FLOAT_EQ(c.GetHandle(2).x, 1.3f);
    EXPECT_EQ(c.GetHandle(2).z, 0.7f);
    CircleShape o = Circle(1, 1, 0.5f, 2, 0.2f, 0);
    o.strength = 0.7f;
    EXPECT_FLOAT_EQ(o.GetHandle(2).x, 1.7f);
    EXPECT_EQ(o.GetHandle(0).z, 0.7f);

    // Handle 0 sets radius and angle together: (1, 3) is 2 from the centre, straight up, hence
    // radius 2 and 90 degrees.
    ShapeHandle h = c.GetHandle(0);
    h.x = 1;
    h.y = 3;
    ASSERT_TRUE(c.MoveHandle(h, 0));
    EXPECT_FLOAT_EQ(c.radius, 2);
    EXPECT_FLOAT_EQ(c.angle, 90);
    EXPECT_FLOAT_EQ(c.falloff, 0.2f);
    h.x = 1;
    h.y = 1.1f;   // an inside band never outgrows the radius
    // The distance 0.1 becomes the radius, and the band of 0.2 is cut down to it.
    ASSERT_TRUE(c.MoveHandle(h, 0));
    EXPECT_NEAR(c.falloff, 0.1f, 1e-6f);

    // The radius is 0.1 by now, so a distance of 0.3 gives aspect 3. At 90 degrees the handle's
    // own side is towards lower x; the drag goes to the other side and still yields a positive
    // aspect.
    h = c.GetHandle(1);
    h.x = 1.3f;
    h.y = 1;
    ASSERT_TRUE(c.MoveHandle(h, 0));
    EXPECT_NEAR(c.aspect, 3.0f, 1e-5f);

    h = c.GetHandle(2);
    h.x = 1;
    h.y = 1;
    ASSERT_TRUE(c.MoveHandle(h, 0));
    EXPECT_NEAR(c.falloff, 0.1f, 1e-6f);   // r - e, e = 0
    // For the outside band the falloff is the distance less the radius: 0.9 - 0.5 = 0.4.
    h.x = 1.9f;
    ASSERT_TRUE(o.MoveHandle(h, 0));
    EXPECT_NEAR(o.falloff, 0.4f, 1e-6f);

    // Handle 1 with radius 0 changes nothing.
    CircleShape z = Circle(1, 1, 0, 2, 0, 1);
    h = z.GetHandle(1);
    h.x = 5;
    // The aspect is a distance divided by the radius, so radius 0 has no usable quotient and the
    // stored 2 must survive.
    z.MoveHandle(h, 0);
    EXPECT_EQ(z.aspect, 2.0f);
    EXPECT_EQ(z.radius, 0.0f);
    h.index = 3;
    EXPECT_FALSE(z.MoveHandle(h, 0));
}

TEST(ShapeCreation, DragsClicksAndTheSquareModifier)
{
    BoxShape b;
    ASSERT_TRUE(b.BeginCreate({1, 1}, 0));
    EXPECT_EQ(b.size.x, 0.0f);
    ASSERT_TRUE(b.DragCreate({3, 2}, 0));
    EXPECT_FLOAT_EQ(b.position.x, 2);
    EXPECT_FLOAT_EQ(b.position.y, 1.5f);
    EXPECT_FLOAT_EQ(b.size.x, 2);
    EXPECT_FLOAT_EQ(b.size.y, 1);
    // The falloff follows the drag as a quarter of the shorter side: 0.25 x 1 here, and 0.25 x 3 =
    // 0.75 once the box is square.
    EXPECT_FLOAT_EQ(b.falloff, 0.25f);
    // Back past the start: the anchors are the edges farther from the pointer.
    ASSERT_TRUE(b.DragCreate({0, 0}, 0));
    // The box spanned 1 to 3 by 1 to 2. From (0, 0) the farther edges are x = 3 and y = 2, so the
    // new box runs from there to the pointer; the point of the first press is no longer a corner.
    EXPECT_FLOAT_EQ(b.position.x, 1.5f);
    EXPECT_FLOAT_EQ(b.position.y, 1);
    EXPECT_FLOAT_EQ(b.size.x, 3);
    EXPECT_FLOAT_EQ(b.size.y, 2);
    EXPECT_FALSE(b.EndCreate({0, 0}, 1));   // square: both sides the larger, centre kept
    EXPECT_FLOAT_EQ(b.size.x, 3);
    EXPECT_FLOAT_EQ(b.size.y, 3);
    EXPECT_FLOAT_EQ(b.position.x, 1.5f);
    EXPECT_FLOAT_EQ(b.falloff, 0.75f);

    CircleShape c;
    ASSERT_TRUE(c.BeginCreate({2, 2}, 0));
    EXPECT_EQ(c.falloff, 0.0f);
    ASSERT_TRUE(c.DragCreate({2, 3}, 0));
    EXPECT_FLOAT_EQ(c.radius, 1);
    // The end point counts as a last drag: (5, 6) is sqrt(9 + 16) = 5 from the centre. EndCreate
    // returns false although the circle is complete, so the result is no sign of failure.
    EXPECT_FALSE(c.EndCreate({5, 6}, 0));
    EXPECT_FLOAT_EQ(c.radius, 5);
    CircleShape click;
    click.BeginCreate({2, 2}, 0);
    // A click without a drag would leave radius 0, so a default of 0.25 takes its place.
    EXPECT_FALSE(click.EndCreate({2, 2}, 0));
    EXPECT_EQ(click.radius, 0.25f);

    RubberShape r;
    EXPECT_TRUE(r.BeginCreate({4, 4}, 0));
    EXPECT_EQ(r.creating, 1);
    EXPECT_FALSE(r.EndCreate({4, 4}, 0));
    EXPECT_EQ(r.creating, 0);
    EXPECT_EQ(r.position.x, 0.0f);   // never placed
}

TEST(ShapeTransforms, StartFromTheSavedState)
{
    BoxShape b = Box(1, 0, 2, 1, 0.25f, 1);
    b.angle = 10;
    std::unique_ptr<ShapeSavedState> s = b.SaveState();
    ASSERT_TRUE(b.Translate(s.get(), {1, 1}));
    // The second call gives the same place as the first, (1, 0) + (1, 1). Working from the current
    // position would end at (3, 2).
    ASSERT_TRUE(b.Translate(s.get(), {1, 1}));
    EXPECT_FLOAT_EQ(b.position.x, 2);
    EXPECT_FLOAT_EQ(b.position.y, 1);
    // The saved centre (1, 0) doubles to (2, 0); the earlier translation leaves no trace because
    // the snapshot does not hold it.
    ASSERT_TRUE(b.Scale(s.get(), 2, {0, 0}, true));
    EXPECT_FLOAT_EQ(b.size.x, 4);
    EXPECT_FLOAT_EQ(b.size.y, 2);
    EXPECT_FLOAT_EQ(b.position.x, 2);
    EXPECT_FLOAT_EQ(b.position.y, 0);
    ASSERT_TRUE(b.Rotate(s.get(), 90, {0, 0}, true));
    EXPECT_FLOAT_EQ(b.angle, 100);
    EXPECT_NEAR(b.position.x, 0, 1e-6f);
    EXPECT_NEAR(b.position.y, 1, 1e-6f);
    // Without a pivot the position is not written at all: y keeps the 1 of the previous rotation
    // and does not go back to the saved 0. The angle does restart, 10 + 45.
    ASSERT_TRUE(b.Rotate(s.get(), 45, {5, 5}, false));   // in place
    EXPECT_FLOAT_EQ(b.angle, 55);
    EXPECT_NEAR(b.position.y, 1, 1e-6f);
    b.FreeState(std::move(s));

    CircleShape c = Circle(0, 2, 0.5f, 2, 0, 1);
    s = c.SaveState();
    // Again a repeat must not compound: 0.5 x 3 = 1.5, not 4.5. The aspect is a ratio and stays as
    // it is when the radius scales.
    ASSERT_TRUE(c.Scale(s.get(), 3, {0, 0}, false));
    ASSERT_TRUE(c.Scale(s.get(), 3, {0, 0}, false));
    EXPECT_FLOAT_EQ(c.radius, 1.5f);
    EXPECT_EQ(c.aspect, 2.0f);
    EXPECT_FLOAT_EQ(c.position.y, 2);
    ASSERT_TRUE(c.Rotate(s.get(), -90, {0, 0}, true));
    EXPECT_NEAR(c.position.x, 2, 1e-6f);
    EXPECT_NEAR(c.position.y, 0, 1e-6f);
    // Another class's state is refused.
    EXPECT_FALSE(b.Translate(s.get(), {1, 1}));
    c.FreeState(std::move(s));

    RubberShape r;
    // The sheet has nothing to place, so it gives no state and refuses transforms; callers must
    // cope with the null.
    EXPECT_EQ(r.SaveState(), nullptr);
    EXPECT_FALSE(r.Translate(nullptr, {1, 1}));
    EXPECT_FALSE(r.HitTest(At(0, 0), 1));
}

std::string Base5()
{
    BoxShape donor;
    const std::string all = SavedBytes(donor);
    // Skips the 4-byte tag, the version byte and three 4-byte floats. The rest is the tail that
    // the circle's record shares, so hand-made records can end in it. A change to the box's own
    // fields needs a new offset here.
    return all.substr(4 + 1 + 12);   // after the box's id, version, size and angle
}

TEST(ShapeRecords, OldVersionsAndForeignRecords)
{
    {   // box version 1 with x1 < x0: normalised; its centre replaces the base position
        BoxShape b;
        // Version 1 stores two corners and no angle: (3, 4) and (1, 0) give the size 2 x 4 and the
        // centre (2, 2).
        ASSERT_TRUE(LoadFrom(b, Bytes().Tag("XOBA")(uint8_t(1))(3.0f)(4.0f)(1.0f)(0.0f).Raw(Base5()).s));
        EXPECT_EQ(b.size.x, 2.0f);
        EXPECT_EQ(b.size.y, 4.0f);
        EXPECT_EQ(b.position.x, 2.0f);
        EXPECT_EQ(b.position.y, 2.0f);
        EXPECT_EQ(b.angle, 0.0f);
        EXPECT_EQ(SavedBytes(b)[4], 2);   // written again as version 2
    }
    {   // circle version 1: radius alone
        CircleShape c;
        // Values the old record does not hold are set beforehand, to show that loading resets them
        // to 1 and 0 and does not keep what the object had.
        c.aspect = 5;
        c.angle = 5;
        ASSERT_TRUE(LoadFrom(c, Bytes().Tag("CRIC")(uint8_t(1))(0.75f).Raw(Base5()).s));
        EXPECT_EQ(c.radius, 0.75f);
        EXPECT_EQ(c.aspect, 1.0f);
        EXPECT_EQ(c.angle, 0.0f);
        CircleShape d;
        ASSERT_TRUE(LoadFrom(d, Bytes().Tag("CRIC")(uint8_t(2))(0.5f)(2.0f)(45.0f).Raw(Base5()).s));
        EXPECT_EQ(d.aspect, 2.0f);
        EXPECT_EQ(d.angle, 45.0f);
        CircleShape e;
        ASSERT_TRUE(LoadFrom(e, SavedBytes(d)));
        // Saving, loading and saving again must give the same bytes, which also covers fields not
        // compared one by one.
        EXPECT_EQ(SavedBytes(e), SavedBytes(d));
    }
    {   // rubber sheet: "LSHP", 'R', version
        RubberShape r;
        r.SetName("Sheet");
        const std::string bytes = SavedBytes(r);
        EXPECT_EQ(bytes.substr(0, 6), std::string("LSHPR\x01", 6));
        RubberShape back;
        ASSERT_TRUE(LoadFrom(back, bytes));
        EXPECT_STREQ(back.name, "Sheet");
        // Each rejected record differs from the good one in a single respect: a wrong class code,
        // a wrong tag, or an end just before the version byte.
        std::string code = bytes;
        code[4] = 'X';
        EXPECT_FALSE(LoadFrom(back, code));
        std::string tag = bytes;
        tag[0] = 'Q';
        EXPECT_FALSE(LoadFrom(back, tag));
        EXPECT_FALSE(LoadFrom(back, bytes.substr(0, 5)));
    }
}

TEST_F(ShapeRenderTest, RubberSheetBlendsAsZeroUnderEveryOpAndPass)
{
    ShapeRenderContext ctx = layouttest::Context(4, 1, 0, 0, 3, 1);
    const float target[4] = {-0.5f, 0.0f, 0.3f, 0.9f};
    RubberShape r;
    r.owner = &gen;
    EXPECT_EQ(r.GetBounds(), (ShapeBounds{100000, 100000, -100000, -100000}));
    struct Case {
        int32_t op, pass;
        float expected[4];
    };
    // The sheet's height counts as 0. Under pass 0, op 0 keeps the larger of target and 0, ops 1
    // and 2 change nothing and op 3 writes 0 everywhere; under pass 2 even op 3 leaves the target
    // alone.
    const Case cases[] = {
        {0, 0, {0, 0, 0.3f, 0.9f}},               // negative heights rise to 0
        {1, 0, {-0.5f, 0, 0.3f, 0.9f}},
        {2, 0, {-0.5f, 0, 0.3f, 0.9f}},
        {3, 0, {0, 0, 0, 0}},
        {0, 2, {-0.5f, 0, 0.3f, 0.9f}},
        {3, 2, {-0.5f, 0, 0.3f, 0.9f}},
    };
    for (const Case& c : cases) {
        // The 0.7 is a leftover that Render has to replace; the expected values assume a sheet of
        // 0. All fields are made anew for each case because blending writes into the target.
        HFieldRef cov = layouttest::Filled(ctx.area, 0.7f), hgt = layouttest::Filled(ctx.area, 0.7f);
        HFieldRef t = HField::CreateWithArea(ctx.area), m = layouttest::Filled(ctx.area, 0.25f);
        std::memcpy(t->cells, target, sizeof target);
        r.op = c.op;
        ASSERT_TRUE(r.Render(*cov, *hgt, ctx));   // with inverted bounds, no cull test
        ASSERT_TRUE(r.BlendInto(*t, *m, *cov, *hgt, c.pass));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(t->cells[i], c.expected[i]) << "op " << c.op << " pass " << c.pass << " cell " << i;
            EXPECT_EQ(m->cells[i], 0.25f);
        }
    }
    // A disabled shape returns false before it touches the fields, so the fill is still there.
    r.enabled = 0;
    HFieldRef cov = layouttest::Filled(ctx.area, 0.7f), hgt = layouttest::Filled(ctx.area, 0.7f);
    EXPECT_FALSE(r.Render(*cov, *hgt, ctx));
    EXPECT_EQ(cov->cells[0], 0.7f);
}

// ---- drawing ----

ShapeDrawStyle Style(int32_t number)
{
    ShapeDrawStyle s;
    s.style = number;
    s.fillColour = 0x80102030;
    // The three outline colours differ so that a batch shows which one its style picked: the first
    // for style 0, the second for style 1.
    s.outlineColour1 = 0xFF0000FF;
    s.outlineColour2 = 0xFF00FF00;
    s.outlineColour3 = 0xFFFF0000;
    s.lineScale = 4;   // handle half-size 0.1
    s.elevationScale = 2;
    return s;
}

void ExpectBatch(const LayoutDrawBatch& b, LayoutPrimitive p, size_t n, uint32_t colour, bool stipple = false)
{
    EXPECT_EQ(b.primitive, p);
    // In a void helper a failed ASSERT ends the helper only. The calling test runs on, so it must
    // check the batch count itself before it indexes.
    ASSERT_EQ(b.vertices.size(), n);
    for (const LayoutVertex& v : b.vertices)
        EXPECT_EQ(v.argb, colour);
    EXPECT_EQ(b.stipple, stipple);
}

TEST(ShapeDrawing, BoxQuadOutlineFalloffLineAndHandles)
{
    BoxShape b = Box(1, 1, 2, 1, 0.25f, 1);
    b.strength = 0.5f;
    LayoutDrawList list;
    b.DrawGL(Style(0), list);
    ASSERT_EQ(list.batches.size(), 2u);
    ExpectBatch(list.batches[0], LayoutPrimitive::Quads, 4, 0x80102030);
    ExpectBatch(list.batches[1], LayoutPrimitive::LineLoop, 4, 0xFF0000FF);
    for (int k = 0; k < 4; ++k) {
        // The order matters as well as the positions: the quad's vertices follow the corner
        // numbers.
        EXPECT_EQ(list.batches[0].vertices[k].x, b.Corner(k).x);
        EXPECT_EQ(list.batches[0].vertices[k].y, b.Corner(k).y);
        EXPECT_EQ(list.batches[0].vertices[k].z, 1.0f);   // elevation scale x strength
    }
    list.Clear();
    b.DrawGL(Style(1), list);
    // Fill and outline, one falloff line, then a filled square and its border for each of the five
    // handles: 13 batches.
    ASSERT_EQ(list.batches.size(), 2u + 1 + 5 * 2);
    const LayoutDrawBatch& dash = list.batches[2];
    ExpectBatch(dash, LayoutPrimitive::Lines, 2, 0xFF0000FF, true);
    EXPECT_FLOAT_EQ(dash.vertices[0].x, 2);      // middle of the edge between corners 1 and 2
    EXPECT_FLOAT_EQ(dash.vertices[0].z, 0);      // inside falloff: from 0 up to the shape
    EXPECT_FLOAT_EQ(dash.vertices[1].x, 1.75f);  // handle 4
    EXPECT_FLOAT_EQ(dash.vertices[1].z, 1);
    ExpectBatch(list.batches[3], LayoutPrimitive::Quads, 4, PackArgb(96, 96, 96));
    ExpectBatch(list.batches[4], LayoutPrimitive::LineLoop, 4, PackArgb(140, 140, 140));
    EXPECT_FLOAT_EQ(list.batches[3].vertices[0].x, 0 - 0.04f);   // 0.4 x line scale x 0.025
    // The last batch is a handle border; the dashes of the falloff line must not carry over to it.
    EXPECT_FALSE(list.batches[12].stipple);
    // Hovered: no auxiliary handles.
    list.Clear();
    b.DrawGL(Style(2), list);
    EXPECT_EQ(list.batches.size(), 2u);
}

TEST(ShapeDrawing, EllipseOf45PointsAndItsFalloffLine)
{
    CircleShape c = Circle(1, 1, 1, 0.5f, 0.25f, 1);
    c.angle = 90;
    c.strength = 0.5f;
    LayoutDrawList list;
    c.DrawGL(Style(1), list);
    // The circle has three handles, so the count is 2 + 1 + 3 x 2 = 9.
    ASSERT_EQ(list.batches.size(), 2u + 1 + 3 * 2);
    ExpectBatch(list.batches[0], LayoutPrimitive::Polygon, 45, 0x80102030);
    ExpectBatch(list.batches[1], LayoutPrimitive::LineLoop, 45, 0xFF00FF00);
    const LayoutVertex& first = list.batches[0].vertices[0];
    // The points are 360 / 45 = 8 degrees apart, starting on the local x axis. The 90-degree turn
    // puts the first one at (1, 2).
    EXPECT_NEAR(first.x, 1, 1e-6f);   // the radius lies along the turned x axis
    EXPECT_NEAR(first.y, 2, 1e-6f);
    EXPECT_EQ(first.z, 0.0f);         // inside falloff: the outline on the ground
    const LayoutVertex& quarter = list.batches[0].vertices[45 / 4 + 0];   // 88 degrees, near the short axis
    EXPECT_NEAR(std::hypot(quarter.x - 1, quarter.y - 1), 0.5f, 0.01f);
    const LayoutDrawBatch& dash = list.batches[2];
    ExpectBatch(dash, LayoutPrimitive::Lines, 2, 0xFF0000FF, true);
    EXPECT_EQ(dash.vertices[0].z, 0.0f);
    EXPECT_EQ(dash.vertices[1].z, 1.0f);
    EXPECT_NEAR(dash.vertices[1].y, 1.75f, 1e-6f);   // handle 2 at r - f
    c.falloff_type = 0;
    list.Clear();
    c.DrawGL(Style(0), list);
    ASSERT_EQ(list.batches.size(), 2u);
    // With an outside band the outline stands at full height, 2 x 0.5 = 1, instead of on the
    // ground.
    EXPECT_EQ(list.batches[1].vertices[7].z, 1.0f);

    RubberShape r;
    r.position = {5, 5};
    list.Clear();
    r.DrawGL(Style(1), list);
    // The sheet has no outline or handles even in style 1, only a disc of radius 3 around its
    // position: 5 + 3 = 8.
    ASSERT_EQ(list.batches.size(), 1u);
    ExpectBatch(list.batches[0], LayoutPrimitive::Polygon, 45, 0x80102030);
    EXPECT_FLOAT_EQ(list.batches[0].vertices[0].x, 8);
    EXPECT_EQ(list.batches[0].vertices[0].z, 0.0f);
}

// A shape whose handles are vertices, for the vertex marks.
class VertexShape : public BoxShape {
public:
    int32_t GetHandleCount() const override { return 3; }
    ShapeHandle GetHandle(int32_t i) const override
    {
        ShapeHandle h;
        h.shape = const_cast<VertexShape*>(this);
        h.index = i;
        h.flags = i == 2 ? SH_VERTEX | SH_KEY : SH_VERTEX;
        h.x = static_cast<float>(i);
        // All handles carry vertex 0, yet only handle 1 is expected to look welded, so the weld
        // has to be found by the handle's index.
        h.vertex = 0;
        h.z = 0.5f;
        return h;
    }
};

TEST(ShapeDrawing, VertexHandlesByFlagsAndWelds)
{
    LayoutGenerator gen;
    VertexShape v, other;
    // The welds are kept by the generator, so the shape needs its owner to find them.
    v.owner = &gen;
    gen.welds.push_back({&other, &v, 0, 1});   // v's vertex 1 is welded
    LayoutDrawList list;
    v.DrawHandles(Style(0), list);
    EXPECT_TRUE(list.batches.empty()) << "style 0 draws no handles";
    v.DrawHandles(Style(3), list);
    const uint32_t red = 0xFFFF0000;
    // Two marks for the plain vertex, three for the welded one and two for the key vertex, in
    // handle order.
    ASSERT_EQ(list.batches.size(), 2u + 3 + 2);
    ExpectBatch(list.batches[0], LayoutPrimitive::Lines, 4, red);        // vertex 0: X, X
    ExpectBatch(list.batches[1], LayoutPrimitive::Lines, 4, red);
    ExpectBatch(list.batches[2], LayoutPrimitive::Lines, 4, red);        // vertex 1: X, plus, X
    ExpectBatch(list.batches[3], LayoutPrimitive::Lines, 4, PackArgb(255, 64, 96));
    ExpectBatch(list.batches[4], LayoutPrimitive::Lines, 4, red);
    ExpectBatch(list.batches[5], LayoutPrimitive::Lines, 4, red);        // key vertex: X, then yellow X
    ExpectBatch(list.batches[6], LayoutPrimitive::Lines, 4, PackArgb(255, 255, 128));
    EXPECT_FLOAT_EQ(list.batches[0].vertices[0].x, -0.1f);
    EXPECT_FLOAT_EQ(list.batches[0].vertices[0].z, 1.0f);   // z x elevation scale
}

// The aspect handle dragged onto the centre, or a record with aspect 0 or not a number: the
// ellipse keeps a thin minor axis and renders finite values only, with and without a band.
TEST_F(ShapeRenderTest, FlatEllipsesKeepAMinimumAspectAndRenderNoNaN)
{
    CircleShape dragged = Circle(2, 2, 1, 1, 0, 1, 3);
    ShapeHandle h = dragged.GetHandle(1);
    h.x = 2;
    h.y = 2;
    ASSERT_TRUE(dragged.MoveHandle(h, 0));
    // The distance is 0, so the quotient is raised to the minimum and the minor axis never
    // vanishes.
    EXPECT_EQ(dragged.aspect, CircleShape::kMinAspect);
    struct Case {
        const char* what;
        float stored;
        float kept;
    } cases[] = {{"zero", 0.0f, CircleShape::kMinAspect},
                 {"negative", -2.0f, CircleShape::kMinAspect},
                 {"not a number", std::nanf(""), 1.0f},
                 {"infinite", std::numeric_limits<float>::infinity(), 1.0f}};
    // Zero and negative values go to the minimum, but a NaN or an infinity says nothing about the
    // size meant and falls back to a circle's 1.
    for (const Case& c : cases) {
        CircleShape loaded;
        ASSERT_TRUE(LoadFrom(loaded, Bytes().Tag("CRIC")(uint8_t(2))(1.0f)(c.stored)(0.0f).Raw(Base5()).s)) << c.what;
        EXPECT_EQ(loaded.aspect, c.kept) << c.what;
    }
    ShapeRenderContext ctx = layouttest::Context(33, 33, 0, 0, 4, 4);
    for (float falloff : {0.0f, 0.5f}) {
        for (int32_t type : {0, 1}) {
            HFieldRef cov = layouttest::Filled(ctx.area, 0), hgt = layouttest::Filled(ctx.area, 0);
            // Each combination starts from the flattened ellipse, so all four run at the minimum
            // aspect.
            CircleShape c = dragged;
            c.falloff = falloff;
            c.falloff_type = type;
            c.owner = &gen;
            ASSERT_TRUE(c.Render(*cov, *hgt, ctx));
            for (int i = 0; i < 33 * 33; ++i) {
                ASSERT_TRUE(std::isfinite(cov->cells[i]) && std::isfinite(hgt->cells[i])) << falloff << " " << type << " " << i;
            }
            // The centre row is covered along the long axis; a row away from it is not.
            EXPECT_GT(cov->At(16, 16), 0.0f) << falloff << " " << type;
            // Row 20 lies at y = 2.5, half a unit from the centre row. That is the full width of
            // the wider band, so even an outside falloff has reached 0 there.
            EXPECT_EQ(cov->At(16, 20), 0.0f) << falloff << " " << type;
        }
    }
}

} // namespace
