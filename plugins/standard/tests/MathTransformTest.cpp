// Simple Transform: identity, each transform against its formula and its edge values, the
// kernels at the borders and on narrow fields, repeated passes, and both record layouts.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/MathTransform.h"
#include "plugins/standard/tests/SelectorsTestSupport.h"

using namespace SelectorsSupport;

namespace {

// Tests the transform on two levels: TransformPass called directly on plain arrays, and the device
// built in a world, whose output must equal the same number of direct passes bit for bit. Setup
// links a source to a new device and returns it, so a test can set parameters before BuildWorld.
// Pass1 narrows a pass to a single cell for the point formulas. The record test works on loose
// devices and checks that both byte layouts reach the same parameters.
struct MathTransformTest : WorldFixture {
    MathTransform* Setup(HFieldRef in) {
        auto* src = Source(std::move(in));
        auto* d = Add<MathTransform>();
        EXPECT_TRUE(Link(src, d, 0));
        return d;
    }
};

// Sets the one named strength to 1 and runs a 1 x 1 field. No scratch buffer is passed, as both
// smoothing strengths stay 0. A misspelt name would set nothing, so the test would see an
// untransformed height.
float Pass1(float h, const char* which) {
    Corvex::TransformStrengths s;
    std::string w = which;
    if (w == "Canyonize") s.canyonize = 1;
    if (w == "Glaciate") s.glaciate = 1;
    if (w == "Cubic Midlands") s.cubicMidlands = 1;
    if (w == "Midland Plateau") s.midlandPlateau = 1;
    float c = h;
    Corvex::TransformPass(&c, 1, 1, s, nullptr);
    return c;
}

} // namespace

TEST_F(MathTransformTest, IdentityAndParameters) {
    MathTransform d;
    EXPECT_STREQ(d.GetTag(), "MTRN");
    EXPECT_STREQ(d.GetTypeName(), "Simple Transform");
    EXPECT_STREQ(d.GetDescription(), "Performs a variety of basic height-transforming operations");
    EXPECT_EQ(d.GetCategory(), 4);
    EXPECT_EQ(d.GetColor(), 0xD5935E);
    EXPECT_TRUE(d.HasMaskInput());
    EXPECT_EQ(d.InputCount(), 1);
    EXPECT_EQ(d.OutputCount(), 1);
    ExpectParameters(d, {{"Canyonize", PT_FLOAT, 0, 0, 1, 0},
                         {"Glaciate", PT_FLOAT, 0, 0, 1, 0},
                         {"Cubic Midlands", PT_FLOAT, 0, 0, 1, 0},
                         {"Midland Plateau", PT_FLOAT, 0, 0, 1, 0},
                         {"Smooth", PT_FLOAT, 0, 0, 1, 0},
                         {"Smooth HV", PT_FLOAT, 0, 0, 1, 0},
                         {"Intensity", PT_INTEGER, 1, 0, 5, 0}});
}

TEST(MathTransformKernels, PointTransformsAtTheirEdgeValues) {
    struct Case {
        const char* which;
        float in, want;
    } cases[] = {
        {"Canyonize", 0.5f, std::sin(0.5f * 3.1415927f * 0.5f)},
        {"Glaciate", 0.5f, 0.125f},
        {"Glaciate", 0.8f, std::pow(0.8f, 3.0f)},
        {"Cubic Midlands", 0.25f, 0.4375f},
        {"Cubic Midlands", 0.75f, 0.5625f},
        {"Midland Plateau", 0.25f, 0.0625f},
        {"Midland Plateau", 0.75f, 0.5625f},
        {"Midland Plateau", 0.5f, 0.5f},
        {"Glaciate", 1.5f, 1.0f},   // clamped
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Pass1(c.in, c.which), c.want) << c.which << " " << c.in;
    EXPECT_NEAR(Pass1(0.5f, "Canyonize"), 0.7071f, 1e-4f);

    // Half strengths blend: canyonize 0.5 of 0.5.
    Corvex::TransformStrengths s;
    // The result is strength x transformed + (1 - strength) x original: 0.5 x 0.7071 + 0.5 x 0.5,
    // about 0.6036.
    s.canyonize = 0.5f;
    float c = 0.5f;
    Corvex::TransformPass(&c, 1, 1, s, nullptr);
    EXPECT_FLOAT_EQ(c, 0.5f * std::sin(0.5f * 3.1415927f * 0.5f) + 0.25f);
}

TEST(MathTransformKernels, SmoothingKernelsAndTheirBorders) {
    // 4 x 3: two interior cells.
    std::vector<float> cells = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.9f, 0.2f, 0.6f, 0.7f, 0.8f, 0.0f, 1.0f};
    // The expected values need the heights from before the pass. The two interior cells are
    // neighbours, so a kernel that read already smoothed cells would get the second one wrong.
    const std::vector<float> in = cells;
    std::vector<float> scratch(cells.size());
    Corvex::TransformStrengths s;
    s.smooth = 0.5f;
    Corvex::TransformPass(cells.data(), 4, 3, s, scratch.data());
    // The weights add up to 1 (4 x 0.0625 + 4 x 0.125 + 0.25), so a flat area keeps its height.
    // For cell 5 the sum is 0.06875 + 0.2125 + 0.225 = 0.50625, and the half-strength blend with
    // 0.9 gives 0.703125.
    auto kernel = [&](int x, int y) {
        auto v = [&](int cx, int cy) { return in[static_cast<size_t>(cy * 4 + cx)]; };
        return 0.0625f * (v(x - 1, y - 1) + v(x + 1, y - 1) + v(x - 1, y + 1) + v(x + 1, y + 1)) +
               0.125f * (v(x, y - 1) + v(x, y + 1) + v(x - 1, y) + v(x + 1, y)) + 0.25f * v(x, y);
    };
    for (int i = 0; i < 12; ++i) {
        const int x = i % 4, y = i / 4;
        if (x == 0 || x == 3 || y == 0 || y == 2) EXPECT_EQ(cells[i], in[i]) << i;   // border kept
        else EXPECT_FLOAT_EQ(cells[i], kernel(x, y) * 0.5f + 0.5f * in[i]) << i;
    }

    // Narrow fields have no interior: nothing changes.
    for (int w : {1, 2}) {
        // The same four cells are taken as 1 x 4 and then as 2 x 2. The scratch buffer from above
        // has 12 floats, more than either needs.
        std::vector<float> narrow = {0.3f, 0.9f, 0.1f, 0.6f};
        const std::vector<float> before = narrow;
        Corvex::TransformStrengths k;
        k.smooth = 1;
        k.smoothHV = 1;
        Corvex::TransformPass(narrow.data(), w, 4 / w, k, scratch.data());
        EXPECT_EQ(narrow, before) << w;
    }

    // Smooth HV does nothing to cells of height 1.
    std::vector<float> ones = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    Corvex::TransformStrengths hv;
    hv.smoothHV = 1;
    Corvex::TransformPass(ones.data(), 3, 3, hv, scratch.data());
    EXPECT_EQ(ones[4], 1.0f);
}

TEST_F(MathTransformTest, PassesRepeatTheChain) {
    const WorldArea area = Area(9, 7);
    HFieldRef in = RandomField(area, 21);
    MathTransform* d = Setup(in);
    // The name shows up again in the tag of the output packet, checked below as "Shape: slot 0".
    d->SetName("Shape");

    // All strengths 0: the input for every intensity.
    for (int n : {0, 1, 5}) {
        Param(*d, "Intensity")->value.i = n;
        ASSERT_TRUE(BuildWorld(area, false));
        EXPECT_TRUE(SameCells(Output(d), in)) << n;
        EXPECT_STREQ(Output(d)->GetTag(), "Shape: slot 0");
    }

    Param(*d, "Glaciate")->value.f = 0.3f;
    Param(*d, "Smooth")->value.f = 0.6f;
    Param(*d, "Midland Plateau")->value.f = 0.2f;
    Param(*d, "Intensity")->value.i = 3;
    ASSERT_TRUE(BuildWorld(area, false));
    // The reference starts from a copy of the input, and each pass then works on the result of the
    // one before, as the device has to.
    std::vector<float> want(in->cells, in->cells + in->CellCount()), scratch(want.size());
    Corvex::TransformStrengths s;
    s.glaciate = 0.3f, s.smooth = 0.6f, s.midlandPlateau = 0.2f;
    for (int i = 0; i < 3; ++i) Corvex::TransformPass(want.data(), 9, 7, s, scratch.data());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(SameBits(Output(d)->cells[i], want[i])) << i;

    // A damaged count is held to 5 passes.
    Param(*d, "Intensity")->value.i = 1 << 30;
    ASSERT_TRUE(BuildWorld(area, false));
    // The reference already went through 3 passes, so two more bring it to the 5 that the huge
    // count must be cut down to.
    for (int i = 0; i < 2; ++i) Corvex::TransformPass(want.data(), 9, 7, s, scratch.data());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(SameBits(Output(d)->cells[i], want[i])) << i;
}

TEST_F(MathTransformTest, RecordsWithAndWithoutTheVersionByte) {
    MathTransform a;
    Param(a, "Canyonize")->value.f = 0.1f;
    Param(a, "Smooth HV")->value.f = 0.6f;
    Param(a, "Intensity")->value.i = 4;
    const std::string bytes = SaveRecord(a);
    EXPECT_EQ(bytes.substr(0, 4), "MTRN");
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 2);
    MathTransform b;
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(b, bytes, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_FLOAT_EQ(Param(b, "Canyonize")->value.f, 0.1f);
    EXPECT_FLOAT_EQ(Param(b, "Smooth HV")->value.f, 0.6f);
    EXPECT_EQ(Param(b, "Intensity")->value.i, 4);

    // No version byte: Glaciate, Canyonize, Smooth, Smooth HV, Cubic Midlands, Midland
    // Plateau, Intensity.
    MathTransform plain;
    // Emptied so that the base record carries no parameters, and the values checked below must
    // come from the old block.
    plain.Parameters().parameters.clear();
    std::string old = "MTRN";
    // Six different values, so two swapped fields would show: this layout starts with Glaciate,
    // whereas the parameter list starts with Canyonize.
    for (float v : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}) Append(old, v);
    Append(old, int32_t(3));
    MathTransform c;
    ASSERT_TRUE(LoadRecord(c, old + BaseRecord(plain), &left));
    EXPECT_EQ(left, 0u);
    EXPECT_FLOAT_EQ(Param(c, "Glaciate")->value.f, 0.1f);
    EXPECT_FLOAT_EQ(Param(c, "Canyonize")->value.f, 0.2f);
    EXPECT_FLOAT_EQ(Param(c, "Smooth")->value.f, 0.3f);
    EXPECT_FLOAT_EQ(Param(c, "Smooth HV")->value.f, 0.4f);
    EXPECT_FLOAT_EQ(Param(c, "Cubic Midlands")->value.f, 0.5f);
    EXPECT_FLOAT_EQ(Param(c, "Midland Plateau")->value.f, 0.6f);
    EXPECT_EQ(Param(c, "Intensity")->value.i, 3);

    std::string wrong = bytes;
    wrong[3] = 'X';
    EXPECT_FALSE(LoadRecord(c, wrong));
    // Twenty bytes are the tag and four floats, so the block ends before Cubic Midlands.
    EXPECT_FALSE(LoadRecord(c, old.substr(0, 20)));
}

TEST_F(MathTransformTest, NoHeightfieldNoOutput) {
    // Added without a source: the build still succeeds as a whole, but the device hands out no
    // packet.
    auto* d = Add<MathTransform>();
    ASSERT_TRUE(BuildWorld(Area(4, 4), false));
    EXPECT_FALSE(Output(d));
}
