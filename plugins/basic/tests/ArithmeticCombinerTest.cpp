// Arithmetic Combiner: addition and subtraction with clipping (NaN to 1), missing and
// mismatched inputs; the heightfield-to-bitmap conversion the combiners use.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/TXException.h"
#include "core/device/DeviceBuild.h"
#include "plugins/basic/devices/ArithmeticCombiner.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {
using ArithmeticCombinerTest = WorldFixture;
} // namespace

TEST_F(ArithmeticCombinerTest, IdentityAndParameters) {
    TrueCombiner t;
    EXPECT_STREQ(t.GetTag(), "TCMB");
    EXPECT_STREQ(t.GetTypeName(), "Arithmetic Combiner");
    EXPECT_EQ(t.GetCategory(), 3);
    // The same value CategoryColor in the icon painter gives for category 3, so the box and its
    // icon match.
    EXPECT_EQ(t.GetColor(), 0xB0723D);
    EXPECT_FALSE(t.HasMaskInput());
    EXPECT_TRUE(t.SupportsPresets());
    EXPECT_EQ(t.InputCount(), 2);
    EXPECT_EQ(t.OutputCount(), 1);
    Parameter* op = Param(t, "Operation");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->type, PT_CHOICE);
    EXPECT_STREQ(op->GetChoiceLabel(1), "Subtraction");
    // At amount 0 the second input has no weight, so a new combiner passes on the first input,
    // clipped.
    EXPECT_EQ(Param(t, "Amount")->value.f, 0.0f);
    EXPECT_EQ(SaveRecord(t).substr(0, 5), std::string("TCMB\x01", 5));
}

// The expected cell is first + amount * second, or first - amount * second, limited to 0 to 1.
// Subtracting at amount 1 turns 0.3 - 0.6 = -0.3 into 0; adding at 0.5 turns 0.3 and 0.6 into 0.6.
TEST_F(ArithmeticCombinerTest, ClippedArithmetic) {
    const WorldArea a = Area(5, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float first[5] = {0.7f, 0.3f, nan, 1.4f, -0.2f};
    // The last three cells add nothing, so they show how NaN, 1.4 and -0.2 in the first input are
    // clipped on their own.
    const float second[5] = {0.6f, 0.6f, 0.0f, 0.0f, 0.0f};
    struct Case {
        int operation;
        float amount;
        float expected[5];
    } cases[] = {
        {ARITH_ADD, 0.0f, {0.7f, 0.3f, 1.0f, 1.0f, 0.0f}},          // input 0 clipped
        {ARITH_ADD, 1.0f, {1.0f, 0.3f + 0.6f, 1.0f, 1.0f, 0.0f}},
        {ARITH_SUBTRACT, 1.0f, {0.7f - 0.6f, 0.0f, 1.0f, 1.0f, 0.0f}},
        {ARITH_ADD, 0.5f, {0.7f + 0.5f * 0.6f, 0.3f + 0.5f * 0.6f, 1.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        ResetResults();
        PacketSource* s0 = Source(FieldOf(a, [&](uint64_t i) { return first[i]; }));
        PacketSource* s1 = Source(FieldOf(a, [&](uint64_t i) { return second[i]; }));
        auto* t = Add<TrueCombiner>();
        Param(*t, "Operation")->value.i = c.operation;
        Param(*t, "Amount")->value.f = c.amount;
        ASSERT_TRUE(Link(s0, 0, t, 0));
        ASSERT_TRUE(Link(s1, 0, t, 1));
        BuildContext ctx = Context(a);
        // Only the sources are built here. The combiner runs separately below, so that the packet
        // waiting at its input can be noted before it works on it.
        ASSERT_EQ(BuildAll({s0, s1}, ctx), BUILD_DONE);
        PacketRef arrived = results().doGetDevice(t).GetPacket(RESULT_SLOT_INPUT, 0);
        ASSERT_EQ(t->Build(ctx), BUILD_DONE);
        HFieldRef out = CastToHField(Output(t));
        ASSERT_TRUE(out);
        // Input 0 is shared with its source, so the result is written on a copy of it.
        EXPECT_NE(out.Get(), arrived.Get());
        // A NaN left in the output would fail here too, since NaN compares equal to nothing.
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out->cells[i], c.expected[i]) << c.operation << " " << i;
    }
}

// Tells two outcomes apart: a missing input or one of the wrong packet kind leaves the device not
// built, while two heightfields of different size make the build fail.
TEST_F(ArithmeticCombinerTest, MissingWrongKindOrMismatchedInputs) {
    const WorldArea a = Area(4, 4);
    PacketSource* s0 = Source(FieldOf(a, [](uint64_t) { return 0.5f; }));
    PacketSource* bm = Source(BitmapOf(a, [](uint64_t) { return rgb96_data_element{}; }));
    // This field has 4 cells against the 16 of the first input.
    PacketSource* small = Source(FieldOf(Area(2, 2), [](uint64_t) { return 0.5f; }));
    auto* onlyOne = Add<TrueCombiner>();
    auto* bitmap = Add<TrueCombiner>();
    auto* mismatched = Add<TrueCombiner>();
    ASSERT_TRUE(Link(s0, 0, onlyOne, 0));
    ASSERT_TRUE(Link(s0, 0, bitmap, 0));
    ASSERT_TRUE(Link(bm, 0, bitmap, 1));
    ASSERT_TRUE(Link(s0, 0, mismatched, 0));
    ASSERT_TRUE(Link(small, 0, mismatched, 1));
    BuildContext ctx = Context(a);
    // The combiners stay out of this call, so that each one's own status can be checked below.
    ASSERT_EQ(BuildAll({s0, bm, small}, ctx), BUILD_DONE);
    EXPECT_EQ(onlyOne->Build(ctx), BUILD_NOT_BUILT);
    EXPECT_EQ(bitmap->Build(ctx), BUILD_NOT_BUILT);
    // A second input of another grid would be read past its end: the build fails.
    EXPECT_EQ(mismatched->Build(ctx), BUILD_FAILED);
    // The failure text has to name the offending port; inputs count from 0, so this is the second
    // one.
    EXPECT_NE(Tellurix::LastDeviceBuildFailure().find("input 1"), std::string::npos);
    EXPECT_FALSE(Output(mismatched));
}

TEST_F(ArithmeticCombinerTest, HeightfieldToGreyBitmap) {
    const WorldArea a = Area(3, 2, 0.0f, 0.0f, 2.0f, 1.0f);
    // Values below 0 and above 1 are included on purpose: the conversion copies heights into all
    // three channels without clipping, so -0.5 and 1.75 must arrive unchanged. Each number is
    // exact in binary, which allows exact comparison.
    const float heights[6] = {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 1.75f};
    BMPacketRef b = BMPacket::Create();
    ASSERT_TRUE(b->FromHField(FieldOf(a, [&](uint64_t i) { return heights[i]; })));
    EXPECT_EQ(b->Width(), 3);
    EXPECT_EQ(b->Height(), 2);
    // The world rectangle comes along with the cells; its right edge is 2 here, not the cell count
    // 3.
    EXPECT_EQ(b->area.x1, 2.0f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(b->cells[i].r, heights[i]);
        EXPECT_EQ(b->cells[i].g, heights[i]);
        EXPECT_EQ(b->cells[i].b, heights[i]);
    }
    // No heightfield: false, the bitmap untouched.
    EXPECT_FALSE(b->FromHField(PacketRef()));
    EXPECT_EQ(b->Width(), 3);
}
