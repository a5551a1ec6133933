// Ramp: standard and linear ramps, full height, the clipping of the result.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugins/basic/devices/Ramp.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {
using RampTest = WorldFixture;
} // namespace

// Pins the cell arithmetic on single values first, then requires the built device to give exactly
// what RampCells gives, so the case table also stands behind Build. The device test builds the
// source first, because that build places the packet in the ramp's input slot of the shared
// results, where the ramp finds it. Results are reset before the same two devices are built again
// with another frequency.
TEST_F(RampTest, IdentityAndParameters) {
    Ramp r;
    EXPECT_STREQ(r.GetTag(), "RAMP");
    EXPECT_STREQ(r.GetTypeName(), "Ramp");
    EXPECT_TRUE(r.HasMaskInput());
    EXPECT_EQ(Param(r, "Type of Ramp")->value.i, RAMP_LINEAR);
    EXPECT_EQ(Param(r, "Frequency")->minimum.f, 1.0f);
    EXPECT_EQ(Param(r, "Frequency")->maximum.f, 32.0f);
    EXPECT_EQ(Param(r, "Keep full height")->type, PT_BOOLEAN);
    EXPECT_EQ(SaveRecord(r).substr(0, 5), std::string("RAMP\x01", 5));
}

// Frequency 2 has a period of 0.50025, so linear 0.75 leaves 0.75 - 0.50025 = 0.24975 and falls to
// 0.50025 - 0.24975 = 0.2505; full height doubles that to 0.501. A tolerance of 0 demands an exact
// result.
TEST_F(RampTest, RampValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int type;
        float frequency;
        bool full;
        float in;
        float expected;
        float tolerance;
    } cases[] = {
        {RAMP_STANDARD, 1.0f, false, 0.3f, 0.3f, 0.0f},          // frequency 1 keeps 0..1
        {RAMP_LINEAR, 1.0f, false, 0.85f, 0.85f, 0.0f},
        {RAMP_STANDARD, 4.0f, false, 0.3f, 0.0499f, 1e-4f},
        {RAMP_LINEAR, 2.0f, false, 0.75f, 0.2505f, 1e-4f},
        {RAMP_LINEAR, 2.0f, true, 0.75f, 0.501f, 1e-4f},
        {RAMP_LINEAR, 2.0f, false, 0.25f, 0.25f, 1e-6f},          // rising part unchanged
        {RAMP_STANDARD, 3.0f, false, -0.2f, 0.0f, 0.0f},          // negative through fmod: clipped
        {RAMP_STANDARD, 2.0f, true, 0.5002f, 1.0f, 0.0f},         // above 1 after scaling: clipped
        {RAMP_LINEAR, 2.0f, false, nan, 1.0f, 0.0f},              // NaN becomes 1
        {7, 2.0f, true, 0.3f, 0.6f, 1e-6f},                       // another type: scaling only
    };
    for (const Case& c : cases) {
        float v = c.in;
        RampCells(&v, 1, c.type, c.frequency, c.full);
        EXPECT_NEAR(v, c.expected, c.tolerance) << c.type << " " << c.frequency << " " << c.in;
    }
    // The period is slightly longer than 1 / 2, so an input of exactly 0.5 still lies in the first
    // ramp instead of wrapping to 0.
    EXPECT_NEAR(RampPeriod(2.0f), 0.50025f, 1e-6f);
}

TEST_F(RampTest, BuildChangesACopyOfASharedInput) {
    const WorldArea a = Area(4, 1);
    const float heights[4] = {0.3f, 0.75f, -0.1f, 1.6f};
    PacketSource* src = Source(FieldOf(a, [&](uint64_t i) { return heights[i]; }));
    auto* r = Add<Ramp>();
    Param(*r, "Frequency")->value.f = 4.0f;
    Param(*r, "Type of Ramp")->value.i = RAMP_STANDARD;
    ASSERT_TRUE(Link(src, 0, r, 0));
    BuildContext c = Context(a);
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    // Taken between the two builds: the slot is filled by the source's build, and the reference
    // keeps the packet for the pointer comparison below.
    PacketRef arrived = results().doGetDevice(r).GetPacket(RESULT_SLOT_INPUT, 0);
    ASSERT_EQ(r->Build(c), BUILD_DONE);
    HFieldRef out = CastToHField(Output(r));
    ASSERT_TRUE(out);
    EXPECT_NE(out.Get(), arrived.Get());   // shared with the source: changed on a copy
    for (int i = 0; i < 4; ++i) {
        float expected = heights[i];
        RampCells(&expected, 1, RAMP_STANDARD, 4.0f, false);
        EXPECT_EQ(out->cells[i], expected) << i;
    }
    // A stored frequency below the range is held to 1 rather than making the period absurd.
    ResetResults();
    // At frequency 1 a standard ramp passes 0..1 through, so getting 0.3 back for the first cell
    // shows which frequency was used.
    Param(*r, "Frequency")->value.f = 0.001f;
    ASSERT_EQ(BuildAll({src, r}, c), BUILD_DONE);
    EXPECT_EQ(CastToHField(Output(r))->cells[0], 0.3f);
    // No input: not built.
    auto* lonely = Add<Ramp>();
    EXPECT_EQ(lonely->Build(c), BUILD_NOT_BUILT);
}
