// Radial Grad: the five shapes, a zero radius, world and normalised positions, progress
// steps and the version 1 placement.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/basic/devices/RadialGrad.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using RadialGradTest = WorldFixture;

// A 9 x 9 grid over 0..1 (steps 1/8) with the shape at the local origin (0.5, 0.5) and
// "Radius" 1 (R = 0.5): cell (4 + k, 4) lies at distance k / 8.
HFieldRef Build(WorldFixture& f, CircularGrad* d, int type, float radius = 1.0f, const WorldArea& a = Area(9, 9)) {
    Param(*d, "Type")->value.i = type;
    Param(*d, "Radius")->value.f = radius;
    d->SetOriginMode(ORIGIN_LOCAL);
    d->SetOrigin(0.5f, 0.5f);
    f.ResetResults();
    BuildContext c = f.Context(a);
    EXPECT_EQ(d->Build(c), BUILD_DONE);
    return CastToHField(f.Output(d));
}

} // namespace

TEST_F(RadialGradTest, ShapesAlongTheRadius) {
    auto* d = Add<CircularGrad>();
    struct Row {
        int type;
        float centre, quarter, half, edge;   // d = 0, R/4, R/2, R
    } rows[] = {
        {RADIAL_SPHERICAL, 1.0f, std::sqrt(1.0f - 0.0625f), std::sqrt(0.75f), 0.0f},
        {RADIAL_CONE, 1.0f, 0.75f, 0.5f, 0.0f},
        {RADIAL_DIAMOND, 1.0f, 0.75f, 0.5f, 0.0f},
        {RADIAL_SQUARE, 1.0f, 1.0f, 1.0f, 0.0f},   // the border itself is outside
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        HFieldRef h = Build(*this, d, r.type);
        ASSERT_TRUE(h);
        EXPECT_NEAR(h->At(4, 4), r.centre, 1e-6f);
        EXPECT_NEAR(h->At(5, 4), r.quarter, 1e-6f);
        EXPECT_NEAR(h->At(4, 6), r.half, 1e-6f);
        EXPECT_NEAR(h->At(8, 4), r.edge, 1e-6f);
        EXPECT_EQ(h->At(0, 0), 0.0f);
    }
    // The diamond falls in the sum of the axis distances, the cone in the distance.
    HFieldRef diamond = Build(*this, d, RADIAL_DIAMOND);
    EXPECT_NEAR(diamond->At(5, 5), 0.5f, 1e-6f);
    HFieldRef cone = Build(*this, d, RADIAL_CONE);
    EXPECT_NEAR(cone->At(5, 5), 1.0f - std::sqrt(2.0f) / 4.0f, 1e-6f);
    HFieldRef square = Build(*this, d, RADIAL_SQUARE);
    EXPECT_EQ(square->At(7, 7), 1.0f);
    EXPECT_EQ(square->At(8, 7), 0.0f);

    // Gaussian: about 1 at the centre and exp(-4.5) at d = R = 3 sigma.
    HFieldRef bell = Build(*this, d, RADIAL_GAUSSIAN);
    EXPECT_NEAR(bell->At(4, 4), 1.0f, 1e-4f);
    EXPECT_NEAR(bell->At(8, 4), std::exp(-4.5f), 1e-4f);
    EXPECT_GT(bell->At(6, 4), bell->At(7, 4));
}

TEST_F(RadialGradTest, ZeroRadiusGivesZeroEverywhere) {
    auto* d = Add<CircularGrad>();
    for (int type = 0; type <= 4; ++type) {
        HFieldRef h = Build(*this, d, type, 0.0f);
        float lo = 1.0f, hi = -1.0f;
        h->GetMinMax(lo, hi);
        EXPECT_EQ(hi, 0.0f) << type;
        EXPECT_EQ(lo, 0.0f) << type;
    }
}

TEST_F(RadialGradTest, PositionsAreWorldUnitsUnlessTheAreaIsNormalised) {
    auto* d = Add<CircularGrad>();
    WorldArea world = Area(9, 9, 10.0f, 20.0f, 18.0f, 28.0f);
    // Around (0.5, 0.5) nothing of a world rectangle at 10..18 is covered ...
    HFieldRef far = Build(*this, d, RADIAL_CONE, 1.0f, world);
    float lo = 1.0f, hi = -1.0f;
    far->GetMinMax(lo, hi);
    EXPECT_EQ(hi, 0.0f);
    // ... unless the area keeps its positions normalised.
    world.mode = 2;
    HFieldRef normal = Build(*this, d, RADIAL_CONE, 1.0f, world);
    EXPECT_EQ(normal->At(4, 4), 1.0f);
    // A single column sits at x0 instead of at NaN.
    HFieldRef column = Build(*this, d, RADIAL_CONE, 1.0f, Area(1, 9, 0.5f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(column->At(0, 4), 1.0f);
}

TEST_F(RadialGradTest, SmallGridsReportAProgressStepPerCell) {
    auto* d = Add<CircularGrad>();
    RecordingBuilder recorder;
    BuildContext c = Context(Area(5, 4), false, &recorder);
    ASSERT_EQ(d->Build(c), BUILD_DONE);
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 22u);   // 0, one step per cell, 100
    EXPECT_EQ(reports.front().first, 0);
    EXPECT_EQ(reports[1].first, 1);
    EXPECT_EQ(reports[20].first, 20);
    EXPECT_EQ(reports.back().first, 100);

    // 200 cells: a step every 2 cells.
    RecordingBuilder big;
    ResetResults();
    BuildContext c2 = Context(Area(20, 10), false, &big);
    ASSERT_EQ(d->Build(c2), BUILD_DONE);
    EXPECT_EQ(big.Reports().size(), 102u);
}

TEST_F(RadialGradTest, RecordVersions) {
    CircularGrad d;
    EXPECT_STREQ(Param(d, "Type")->GetChoiceLabel(4), "Cone");
    EXPECT_EQ(Param(d, "Type")->value.i, RADIAL_GAUSSIAN);
    EXPECT_EQ(Param(d, "Radius")->style, PS_EXPONENTIAL | PS_DISTANCE);
    d.SetOriginMode(ORIGIN_WORLD);
    d.SetOrigin(3.0f, 4.0f);
    Param(d, "Radius")->value.f = 7.0f;
    std::string record = SaveRecord(d);
    EXPECT_EQ(record.substr(0, 5), std::string("CGRD\x02", 5));
    CircularGrad back;
    ASSERT_TRUE(LoadRecord(back, record));
    EXPECT_EQ(back.GetOriginMode(), ORIGIN_WORLD);
    EXPECT_EQ(back.GetOriginX(), 3.0f);
    EXPECT_EQ(Param(back, "Radius")->value.f, 7.0f);

    // Version 1 placed the shape at the local origin, whatever its base record holds.
    CircularGrad v1;
    ASSERT_TRUE(LoadRecord(v1, RecordOf(d, "CGRD", 1)));
    EXPECT_EQ(v1.GetOriginMode(), ORIGIN_LOCAL);
    EXPECT_EQ(v1.GetOriginX(), 0.5f);
    EXPECT_EQ(v1.GetOriginY(), 0.5f);
    EXPECT_EQ(Param(v1, "Radius")->value.f, 7.0f);
    EXPECT_FALSE(v1.IsValid());
}
