// The Clamp: its three styles with bounds in either order (the upper bound is the larger
// one), normalising, NaN cells, validity, extents of the built input, and both records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/device/Parameter.h"
#include "plugins/standard/filters/Clamp.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// Sends short rows of heights through a Clamp device and compares the output cells with values
// worked out by hand. Run builds a fresh world with one source and one Clamp, sets the four
// parameters, builds and returns the cells, which ExpectCells then compares. The remaining tests
// question the device directly about its identity, validity and input extents, and pass it current
// and older saved records. NaN appears both as an input height and as an expected result, so
// comparisons have to treat it separately.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ClampFixture : WorldFixture {
    // One row of the given heights through a Clamp with these settings; the output cells.
    std::vector<float> Run(const std::vector<float>& heights, float range1, float range2, int type,
                           bool normalize = false) {
        // Removes the devices of the previous run, so Run can be called repeatedly within one
        // test.
        world().Clear();
        const WorldArea a = Area(static_cast<int>(heights.size()), 1);
        Clamp* c = Add<Clamp>();
        Link(Source(FieldOf(a, [&](int i, int) { return heights[static_cast<size_t>(i)]; })), c, 0);
        Param(*c, "Range1")->value.f = range1;
        Param(*c, "Range2")->value.f = range2;
        Param(*c, "Type")->value.i = type;
        Param(*c, "Normalize")->value.b = normalize;
        std::string failure;
        // EXPECT and not ASSERT: the fatal macros return without a value, which does not compile
        // in a function that returns a vector.
        EXPECT_TRUE(BuildWorld(a, false, &failure)) << failure;
        HFieldRef out = Output(c);
        // An empty result makes the size check in ExpectCells fail, so a missing output is still
        // reported.
        if (!out) return {};
        return std::vector<float>(out->cells, out->cells + out->CellCount());
    }
};

void ExpectCells(const std::vector<float>& got, const std::vector<float>& expected, const char* what) {
    // Must come before the loop, which indexes both vectors by the length of the first.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        // NaN equals nothing, itself included, so EXPECT_NEAR could not confirm an expected NaN.
        if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(got[i])) << what << " cell " << i;
        else EXPECT_NEAR(got[i], expected[i], 1e-6f) << what << " cell " << i;
    }
}

TEST(Clamp, Identity) {
    Clamp c;
    EXPECT_STREQ(c.GetTag(), "CLMP");
    EXPECT_STREQ(c.GetTypeName(), "Clamp");
    EXPECT_STREQ(c.GetDescription(), "Reduce and displace the range of a terrain");
    EXPECT_EQ(c.GetColor(), 0xD5935E);
    EXPECT_EQ(c.GetCategory(), 4);
    EXPECT_EQ(Param(c, "Range1")->style, PS_ELEVATION);
    EXPECT_EQ(Param(c, "Range2")->value.f, 1.0f);
    EXPECT_EQ(Param(c, "Type")->maximum.i, 2);
    EXPECT_EQ(Param(c, "Normalize")->type, PT_BOOLEAN);
    EXPECT_TRUE(c.IsValid());
    Param(c, "Normalize")->value.b = 1;
    // This Clamp has no input; turning Normalize on is enough to make it invalid.
    EXPECT_FALSE(c.IsValid());
}

TEST_F(ClampFixture, StylesWithBoundsInEitherOrder) {
    const std::vector<float> h = {0.0f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f};
    // With lo and hi the ordered bounds, type 0 squeezes 0..1 into them: 0.9 gives 0.2 + 0.9 * 0.4
    // = 0.56. Type 1 cuts heights off at the bounds. Type 2 stretches the bounds to 0..1 and cuts
    // the rest: 0.5 gives (0.5 - 0.25) / 0.5 = 0.5, and 0.75 gives 1. A type outside these leaves
    // the heights unchanged.
    struct Case {
        const char* what;
        float a, b;
        int type;
        std::vector<float> expected;
    } cases[] = {
        {"clamp", 0.2f, 0.6f, 0, {0.2f, 0.3f, 0.4f, 0.5f, 0.56f, 0.6f}},
        // The bounds are ordered: reversed bounds give the same range.
        {"clamp reversed", 0.6f, 0.2f, 0, {0.2f, 0.3f, 0.4f, 0.5f, 0.56f, 0.6f}},
        {"clamp full range", 0.0f, 1.0f, 0, h},
        {"clip", 0.2f, 0.6f, 1, {0.2f, 0.25f, 0.5f, 0.6f, 0.6f, 0.6f}},
        {"clip reversed", 0.6f, 0.2f, 1, {0.2f, 0.25f, 0.5f, 0.6f, 0.6f, 0.6f}},
        {"expand", 0.25f, 0.75f, 2, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f}},
        {"expand reversed", 0.75f, 0.25f, 2, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f}},
        {"unknown style", 0.2f, 0.6f, 7, h},
    };
    for (const Case& c : cases) ExpectCells(Run(h, c.a, c.b, c.type), c.expected, c.what);
}

TEST_F(ClampFixture, ExpandWithEqualBoundsOnlyClampsAndNaNCells) {
    // Equal bounds leave a width of 0 to divide by, so nothing is stretched: 0.4 stays, the outer
    // values are cut to 0..1, and NaN becomes 1.
    ExpectCells(Run({-0.5f, 0.4f, 1.7f, kNaN}, 0.5f, 0.5f, 2), {0.0f, 0.4f, 1.0f, 1.0f}, "expand equal");
    ExpectCells(Run({-0.5f, 0.4f, 1.7f, kNaN}, 0.0f, 1.0f, 2), {0.0f, 0.4f, 1.0f, 1.0f}, "expand full range");
    // Clip leaves NaN cells; the other styles map or clamp them as above.
    ExpectCells(Run({kNaN, 0.1f}, 0.2f, 0.6f, 1), {kNaN, 0.2f}, "clip NaN");
}

TEST_F(ClampFixture, NormalizeComesFirst) {
    // A flat input has no range to divide by. Clip alone would leave 0.3, which lies within the
    // bounds; getting 0.2 shows that normalising lowered the cells first.
    ExpectCells(Run({0.3f, 0.3f, 0.3f}, 0.2f, 0.6f, 1, true), {0.2f, 0.2f, 0.2f}, "flat input");
    // Normalising turns 0.4, 0.5, 0.6 into 0, 0.5, 1, and type 0 then maps these to 0.2, 0.4, 0.6.
    ExpectCells(Run({0.4f, 0.5f, 0.6f}, 0.2f, 0.6f, 0, true), {0.2f, 0.4f, 0.6f}, "normalised then clamped");
}

TEST_F(ClampFixture, ExtentsOfTheBuiltInput) {
    const WorldArea a = Area(3, 1);
    Clamp* c = Add<Clamp>();
    // 7 is neither default, so the checks below show that a failed search still writes 0 and 1.
    float lo = 7, hi = 7;
    EXPECT_FALSE(c->FindExtents(lo, hi));
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    const float cells[] = {0.12f, 0.83f, 0.5f};
    Link(Source(FieldOf(a, [&](int i, int) { return cells[i]; })), c, 0);
    ASSERT_TRUE(BuildWorld(a, false));
    // The extents come from the packet of the linked input, so they are available only after a
    // build.
    ASSERT_TRUE(c->FindExtents(lo, hi));
    EXPECT_FLOAT_EQ(lo, 0.12f);
    EXPECT_FLOAT_EQ(hi, 0.83f);

    // The search starts from 1 and 0: an input above 1 everywhere answers a lowest of 1.
    world().Clear();
    c = Add<Clamp>();
    Link(Source(FieldOf(a, [](int i, int) { return 2.0f + i; })), c, 0);
    ASSERT_TRUE(BuildWorld(a, false));
    ASSERT_TRUE(c->FindExtents(lo, hi));
    EXPECT_EQ(lo, 1.0f);
    // The cells are 2, 3 and 4, so the highest is the true one even though the lowest is not.
    EXPECT_EQ(hi, 4.0f);
}

TEST(Clamp, Records) {
    Clamp c;
    Param(c, "Range1")->value.f = 0.3f;
    Param(c, "Type")->value.i = 2;
    const std::string bytes = SaveRecord(c);
    EXPECT_EQ(bytes.substr(0, 4), "CLMP");
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 0xCE);
    Clamp back;
    ASSERT_TRUE(LoadRecord(back, bytes));
    EXPECT_FLOAT_EQ(Param(back, "Range1")->value.f, 0.3f);
    EXPECT_EQ(Param(back, "Type")->value.i, 2);

    // The older record: two bounds after the tag, made to lie in 0..1, then a base record
    // (here one without parameters, so the bounds read stay).
    struct Old {
        float a, b, expectedA, expectedB;
    } olds[] = {{-0.5f, 2.0f, 0.0f, 1.0f}, {0.25f, kNaN, 0.25f, 1.0f}, {1.0f, 0.5f, 1.0f, 0.5f}};
    for (const Old& o : olds) {
        Clamp bare;
        bare.Parameters().parameters.clear();
        std::string record = "CLMP";
        // The floats follow the tag directly; there is no version byte, which is how this record
        // differs from the current one with its 0xCE.
        Append(record, o.a);
        Append(record, o.b);
        record += BaseRecord(bare);
        Clamp loaded;
        ASSERT_TRUE(LoadRecord(loaded, record));
        EXPECT_EQ(Param(loaded, "Range1")->value.f, o.expectedA);
        EXPECT_EQ(Param(loaded, "Range2")->value.f, o.expectedB);
    }
    Clamp other;
    EXPECT_FALSE(LoadRecord(other, "CHOS" + bytes.substr(4)));
}

} // namespace
