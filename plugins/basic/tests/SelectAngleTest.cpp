// Select Angle: flat ground, the overhead light, a lit and a shaded slope, the downhill map
// and the output names.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/basic/devices/SelectAngle.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using SelectAngleTest = WorldFixture;

SelectFacing* BuildFacing(SelectAngleTest& t, HFieldRef input, int heading, int elevation) {
    PacketSource* src = t.Source(input);
    auto* d = t.Add<SelectFacing>();
    Param(*d, "Heading")->value.i = heading;
    Param(*d, "Elevation")->value.i = elevation;
    EXPECT_TRUE(t.Link(src, 0, d, 0));
    BuildContext c = t.Context(input->area);
    EXPECT_EQ(t.BuildAll({src, d}, c), BUILD_DONE);
    return d;
}

} // namespace

TEST_F(SelectAngleTest, FlatGround) {
    const WorldArea a = Sloped(4, 3);
    SelectFacing* d = BuildFacing(*this, FieldOf(a, [](uint64_t) { return 0.3f; }), 0, 45);
    HFieldRef facing = CastToHField(Output(d, 0)), angle = CastToHField(Output(d, 1));
    ASSERT_TRUE(facing && angle);
    for (uint64_t i = 0; i < facing->CellCount(); ++i) {
        EXPECT_NEAR(facing->cells[i], 0.7071f, 1e-4f);
        EXPECT_NEAR(angle->cells[i], 0.5f, 1e-6f);
    }
    EXPECT_EQ(facing->displayHint, 1);
    EXPECT_EQ(angle->displayHint, 1);
    EXPECT_STREQ(d->GetOutputName(1), "Surface Angle");
    EXPECT_STREQ(d->GetOutputName(0), "Primary Output");
    EXPECT_STREQ(d->GetOutputName(7), "Primary Output");
}

TEST_F(SelectAngleTest, SlopesFacingAndAway) {
    // Rises towards +x: gx = 4 (4 cells per unit, 1 per cell step).
    const WorldArea a = Sloped(4, 1);
    std::vector<float> row(4), angle(4);
    HFieldRef f = FieldOf(a, [](uint64_t i) { return static_cast<float>(i); });
    float light[3];
    FacingLight(0, 90, light);   // overhead: 1 / n
    FacingRow(*f, light, 0, row.data(), angle.data());
    EXPECT_NEAR(row[1], 1.0f / std::sqrt(17.0f), 1e-5f);
    FacingLight(0, 0, light);    // along +x on the ground: lit by the rising slope
    FacingRow(*f, light, 0, row.data(), angle.data());
    EXPECT_NEAR(row[1], 4.0f / std::sqrt(17.0f), 1e-4f);
    FacingLight(180, 0, light);  // from the other side: shaded, held at 0
    FacingRow(*f, light, 0, row.data(), angle.data());
    EXPECT_EQ(row[1], 0.0f);
    EXPECT_NEAR(angle[1], 0.5f, 1e-6f);   // atan2(0, 4) = 0

    SelectFacing* d = BuildFacing(*this, f, 0, 0);
    HFieldRef out = CastToHField(Output(d, 0));
    ASSERT_TRUE(out);
    for (uint64_t i = 0; i < out->CellCount(); ++i) EXPECT_LE(out->cells[i], 1.0f);

    auto* lone = Add<SelectFacing>();
    BuildContext c = Context(a);
    EXPECT_EQ(lone->Build(c), BUILD_NOT_BUILT);
}
