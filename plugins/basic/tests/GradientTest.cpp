// Gradient: direction and width, corner-exact planes, tiling modes, the coordinate and the
// version-1 lock, threads.
#include <gtest/gtest.h>

#include <cmath>

#include "core/packet/CoordPacket.h"
#include "plugins/basic/devices/Gradient.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

struct GradientTest : WorldFixture {
    // Builds the generator directly, since it needs no upstream device. Tests hold on to the
    // returned reference while later calls reset the results, as with the east field that is
    // compared with the full turn, so the reference has to keep its packet alive.
    HFieldRef Build(GradGen* g, const WorldArea& a, bool threads = false) {
        ResetResults();
        BuildContext c = Context(a, threads);
        EXPECT_EQ(g->Build(c), BUILD_DONE);
        return CastToHField(Output(g));
    }
    GradGen* Gradient(int direction, float width, int tiling = GRAD_TILE_NONE) {
        auto* g = Add<GradGen>();
        Param(*g, "Direction")->value.i = direction;
        Param(*g, "Width")->value.f = width;
        Param(*g, "Tiling")->value.i = tiling;
        return g;
    }
};

// In mode 2 positions run from 0 to 1 between the first and last cell, whatever the world
// rectangle is. For 11 by 7 cells that gives x / 10 and y / 6, the divisors used in the expected
// values below.
WorldArea Normalised(int w, int h) {
    WorldArea a = Area(w, h);
    a.mode = 2;
    return a;
}

} // namespace

TEST_F(GradientTest, IdentityParametersAndRecord) {
    GradGen g;
    EXPECT_STREQ(g.GetTag(), "GRAD");
    EXPECT_STREQ(g.GetTypeName(), "Gradient");
    EXPECT_EQ(g.GetCategory(), 1);
    EXPECT_TRUE(g.HasCoordinateInput());
    EXPECT_TRUE(g.HasMaskInput());
    // The coordinate and mask ports are not counted among the inputs, so the count is 0 although
    // both exist.
    EXPECT_EQ(g.InputCount(), 0);
    EXPECT_EQ(Param(g, "Width")->style, 0x201);
    EXPECT_EQ(Param(g, "Direction")->maximum.i, 360);
    EXPECT_STREQ(Param(g, "Tiling")->GetChoiceLabel(2), "Discontinuous");
    const std::string record = SaveRecord(g);
    // A record opens with the four tag characters and then the version byte, here 2. The explicit
    // length of 5 makes the comparison cover exactly those bytes.
    EXPECT_EQ(record.substr(0, 5), std::string("GRAD\x02", 5));
    GradGen back;
    ASSERT_TRUE(LoadRecord(back, record));
    EXPECT_EQ(back.GetOriginMode(), ORIGIN_WORLD);
    EXPECT_TRUE(back.IsValid());
}

TEST_F(GradientTest, DirectionsRiseAcrossTheGrid) {
    const WorldArea a = Normalised(11, 7);
    HFieldRef east = Build(Gradient(0, 1.0f), a);
    ASSERT_TRUE(east);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_NEAR(east->At(x, y), x / 10.0f, 1e-6f) << x << "," << y;
    // The corners are compared without tolerance: the ramp has to reach exactly 0 and 1 there,
    // while the cells between may be off by rounding.
    EXPECT_EQ(east->At(0, 0), 0.0f);
    EXPECT_EQ(east->At(10, 6), 1.0f);
    EXPECT_STREQ(east->GetTag(), "Gradient: slot 0");

    HFieldRef north = Build(Gradient(90, 1.0f), a);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_NEAR(north->At(x, y), y / 6.0f, 1e-6f) << x << "," << y;

    // A full turn has to give the same ramp as direction 0, but only within a tolerance, because
    // the sine of 360 degrees in floating point is not exactly zero.
    HFieldRef full = Build(Gradient(360, 1.0f), a);
    for (int i = 0; i < 77; ++i) EXPECT_NEAR(full->cells[i], east->cells[i], 1e-6f) << i;

    // Diagonal at 45 degrees, width 2: the plane is exact at the corners, linear between.
    HFieldRef diagonal = Build(Gradient(45, 2.0f), a);
    // s is the slope along each axis: 1 / width = 0.5 times the cosine of 45 degrees, about 0.354.
    // The sine has the same value, so one factor serves both axes. The corners come to about 0.146
    // and 0.854, so clamping never hides an error in the plane.
    const float s = 0.5f * std::cos(45.0f * 3.1415927f / 180.0f);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x)
            EXPECT_NEAR(diagonal->At(x, y), s * (x / 10.0f - 0.5f) + s * (y / 6.0f - 0.5f) + 0.5f, 1e-6f);
}

TEST_F(GradientTest, ZeroWidthIsAHardEdgeAndWorldRectangleIsFollowed) {
    // 101 x 101 of kind 2: s = 100, the ramp spans one cell around x = 0.5.
    HFieldRef edge = Build(Gradient(0, 0.0f), Normalised(101, 101));
    // One cell is 0.01 wide, so x = 49 gives 0.5 - 100 * 0.01 = -0.5, held to 0, and x = 51 gives
    // 1.5, held to 1. Only the column at x = 50 lies on the ramp, at 0.5.
    for (int x = 0; x < 101; ++x) {
        const float v = edge->At(x, 40);
        if (x < 50) {
            EXPECT_EQ(v, 0.0f) << x;
        } else if (x > 50) {
            EXPECT_EQ(v, 1.0f) << x;
        }
    }
    EXPECT_NEAR(edge->At(50, 0), 0.5f, 1e-5f);

    // Positions follow the world rectangle unless the area is of kind 2: over 0..4 with the
    // centre at (0.5, 0.5) and width 4, the ramp is 0.5 + (X - 0.5) / 4.
    HFieldRef world = Build(Gradient(0, 4.0f), Area(5, 3, 0.0f, 0.0f, 4.0f, 2.0f));
    // The values are 0.375, 0.625 and 0.875, then 1.125 and 1.375, which are held to 1. None falls
    // below 0, so the expectation needs only the upper limit.
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(world->At(x, 1), std::fmin(0.5f + (x - 0.5f) / 4.0f, 1.0f), 1e-6f) << x;
}

TEST_F(GradientTest, TilingModes) {
    // Linear tiling is a mirrored ramp of period 2: 1.25 folds back to 0.75 and -1.5 comes to 0.5.
    // Discontinuous tiling keeps the part above the next lower whole number, so -0.25 gives 0.75
    // and 3.0 gives 0. A tiling value outside the known modes, such as 7, passes v through without
    // clamping.
    struct Case {
        double v;
        int tiling;
        double expected;
    } cases[] = {
        {1.4, GRAD_TILE_NONE, 1.0},  {-0.3, GRAD_TILE_NONE, 0.0},         {0.3, GRAD_TILE_NONE, 0.3},
        {1.25, GRAD_TILE_LINEAR, 0.75}, {2.5, GRAD_TILE_LINEAR, 0.5},     {-0.25, GRAD_TILE_LINEAR, 0.25},
        {-1.5, GRAD_TILE_LINEAR, 0.5},  {1.25, GRAD_TILE_DISCONTINUOUS, 0.25}, {-0.25, GRAD_TILE_DISCONTINUOUS, 0.75},
        {3.0, GRAD_TILE_DISCONTINUOUS, 0.0}, {1.7, 7, 1.7},
    };
    for (const Case& c : cases) EXPECT_NEAR(ShapeGradient(c.v, c.tiling), c.expected, 1e-12) << c.v << " " << c.tiling;

    // Width 0.25 over a kind-2 grid: v runs from -1.5 to 2.5 along x.
    const WorldArea a = Normalised(17, 2);
    HFieldRef linear = Build(Gradient(0, 0.25f, GRAD_TILE_LINEAR), a);
    HFieldRef saw = Build(Gradient(0, 0.25f, GRAD_TILE_DISCONTINUOUS), a);
    for (int x = 0; x < 17; ++x) {
        // The factor 4 is 1 / width, so v grows by 0.25 per cell: x = 4 gives -0.5, x = 9 gives
        // 0.75 and x = 10 gives exactly 1, where the sawtooth returns to 0.
        const double v = 4.0 * (x / 16.0 - 0.5) + 0.5;
        EXPECT_NEAR(linear->At(x, 1), ShapeGradient(v, GRAD_TILE_LINEAR), 1e-6) << x;
        EXPECT_NEAR(saw->At(x, 1), ShapeGradient(v, GRAD_TILE_DISCONTINUOUS), 1e-6) << x;
    }
    EXPECT_NEAR(linear->At(4, 0), 0.5f, 1e-6f);   // v = -0.5, mirrored
    EXPECT_NEAR(linear->At(12, 0), 0.5f, 1e-6f);  // v = 1.5, falling
    EXPECT_NEAR(saw->At(8, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(saw->At(9, 0), 0.75f, 1e-6f);
    EXPECT_NEAR(saw->At(10, 0), 0.0f, 1e-6f);      // jump back at v = 1
}

TEST_F(GradientTest, CoordinateMovesTheRampUnlessLockedByAVersionOneRecord) {
    const WorldArea a = Normalised(5, 5);
    auto* g = Gradient(0, 1.0f);
    auto coordinate = [&](float x, float y) {
        CoordPacketRef p = CoordPacket::Create();
        p->x = x;
        p->y = y;
        return p;
    };
    auto* src = Source(coordinate(0.25f, 0.5f), PACKET_COORDINATE);
    // The coordinate port is not one of the numbered inputs, so it is connected through the world
    // directly instead of by Link with an index.
    ASSERT_TRUE(world().Connect(src->Outputs()[0], &g->CoordinatePort(), false));
    ResetResults();
    BuildContext c = Context(a);
    // The source goes first, because the generator reads the coordinate from that build's results.
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    ASSERT_EQ(g->Build(c), BUILD_DONE);
    // The ramp is centred on the coordinate: 0.5 + (0 - 0.25) = 0.25. Centred at 0.5 the same cell
    // would be 0.
    EXPECT_NEAR(CastToHField(Output(g))->At(0, 0), 0.25f, 1e-6f);

    // A version-1 record: origin locked at the centre.
    g->SetOrigin(0.1f, g->GetOriginY());
    ASSERT_TRUE(LoadRecord(*g, RecordOf(*g, "GRAD", 1)));
    EXPECT_EQ(g->GetOriginMode(), ORIGIN_LOCAL);
    EXPECT_EQ(g->GetOriginX(), 0.5f);
    EXPECT_EQ(g->GetOriginY(), 0.5f);
    EXPECT_FALSE(g->IsValid());
    // The coordinate source is still linked and is built again, so the 0 below shows that the
    // locked origin wins over it: 0.5 + (0 - 0.5) = 0.
    ResetResults();
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    ASSERT_EQ(g->Build(c), BUILD_DONE);
    EXPECT_EQ(CastToHField(Output(g))->At(0, 0), 0.0f);
}

TEST_F(GradientTest, ThreadedEqualsUnthreadedAndThinGridsStayFinite) {
    const WorldArea a = Area(131, 77, -1.0f, 0.5f, 3.0f, 2.0f);
    // The same generator is built twice, so the two fields can differ only through the threading.
    auto* g = Gradient(137, 0.7f, GRAD_TILE_LINEAR);
    HFieldRef one = Build(g, a, false);
    HFieldRef many = Build(g, a, true);
    EXPECT_TRUE(SameCells(one, many));

    // A grid with one column or row has no distance between its first and last cell, so x / (width
    // - 1) would be 0 / 0. The zero ramp width adds a second possible division by zero, and the
    // cells must still come out finite.
    for (const WorldArea& thin : {Normalised(1, 9), Normalised(9, 1), Normalised(1, 1)}) {
        HFieldRef h = Build(Gradient(30, 0.0f), thin);
        ASSERT_TRUE(h);
        for (uint64_t i = 0; i < h->CellCount(); ++i) EXPECT_TRUE(std::isfinite(h->cells[i])) << i;
    }
}
