// Select Convexity: flat ground, a single peak, strength, zero-width areas, ramps and the
// output's display hint.
#include <gtest/gtest.h>

#include "plugins/basic/devices/SelectConvexity.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using SelectConvexityTest = WorldFixture;

HFieldRef BuildConvexity(SelectConvexityTest& t, HFieldRef input, float strength) {
    PacketSource* src = t.Source(input);
    auto* d = t.Add<ConvexSelector>();
    Param(*d, "Strength")->value.f = strength;
    EXPECT_TRUE(t.Link(src, 0, d, 0));
    BuildContext c = t.Context(input->area);
    EXPECT_EQ(t.BuildAll({src, d}, c), BUILD_DONE);
    return CastToHField(t.Output(d));
}

} // namespace

TEST_F(SelectConvexityTest, PeakOnAThreeUnitGrid) {
    // k = 3 cells over 3 units = 1: the centre 0.5 + 4, its side neighbours 0.5 - 1, the
    // corners 0.5, all clamped.
    const WorldArea a = Area(3, 3, 0.0f, 0.0f, 3.0f, 3.0f);
    HFieldRef out = BuildConvexity(*this, FieldOf(a, [](uint64_t i) { return i == 4 ? 1.0f : 0.0f; }), 1.0f);
    ASSERT_TRUE(out);
    const float expected[9] = {0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(out->cells[i], expected[i]) << i;
    EXPECT_EQ(out->displayHint, 1);
    EXPECT_EQ(out->area, a);

    // Unclamped, strength scales the deviation from 0.5.
    std::vector<float> in(9, 0.0f), row(3);
    in[4] = 0.1f;
    ConvexityRow(in.data(), row.data(), 3, 3, 1, 1.0f);
    EXPECT_FLOAT_EQ(row[1], 0.9f);
    ConvexityRow(in.data(), row.data(), 3, 3, 1, 2.0f);
    EXPECT_FLOAT_EQ(row[1], 1.3f);
    EXPECT_FLOAT_EQ(row[0], 0.3f);
}

TEST_F(SelectConvexityTest, NeutralCases) {
    // Flat ground, strength 0, or an area of no width: 0.5 everywhere.
    struct Case {
        const char* what;
        WorldArea area;
        float strength;
        bool flat;
    } cases[] = {
        {"flat", Area(6, 5), 1.0f, true},
        {"strength 0", Area(6, 5), 0.0f, false},
        {"x1 <= x0", Area(6, 5, 1.0f, 0.0f, 0.5f, 1.0f), 4.0f, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ResetResults();
        HFieldRef out = BuildConvexity(
            *this, FieldOf(k.area, [&](uint64_t i) { return k.flat ? 0.3f : static_cast<float>(i % 4) * 0.3f; }),
            k.strength);
        ASSERT_TRUE(out);
        for (uint64_t i = 0; i < out->CellCount(); ++i) EXPECT_EQ(out->cells[i], 0.5f);
    }
}

TEST_F(SelectConvexityTest, RampIsNeutralInsideAndBendsAtItsEnds) {
    const WorldArea a = Area(8, 1, 0.0f, 0.0f, 8.0f, 1.0f);   // k = 1
    HFieldRef out = BuildConvexity(*this, FieldOf(a, [](uint64_t i) { return 0.05f * static_cast<float>(i); }), 1.0f);
    ASSERT_TRUE(out);
    for (int x = 1; x < 7; ++x) EXPECT_NEAR(out->cells[x], 0.5f, 1e-6f);
    EXPECT_LT(out->cells[0], 0.5f);   // the foot of the slope is concave
    EXPECT_GT(out->cells[7], 0.5f);   // its upper edge convex

    auto* lone = Add<ConvexSelector>();
    BuildContext c = Context(a);
    EXPECT_EQ(lone->Build(c), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(lone));
}
