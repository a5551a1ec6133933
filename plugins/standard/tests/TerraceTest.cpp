// Terrace: identity, the simple and the realism methods against their formulas, modulation
// and its grid check, negative heights, threaded rows equal to unthreaded ones, a stopped
// pass, and records with and without the version byte.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <string>

#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/Terrace.h"
#include "plugins/standard/tests/SelectorsTestSupport.h"

using namespace SelectorsSupport;

namespace {

// Fixture for one terrace device fed by one height source. The device stays in the fixture's
// world, so a test can edit its parameters by name and build again without rewiring.
struct TerraceTest : WorldFixture {
    Terrace* AddTerrace(HFieldRef in, int method, int count, float shape = 0.875f, int layers = 1) {
        // The field is moved into the source, so a test that still wants to compare against it
        // must keep its own reference, as the realism test does with its input.
        auto* src = Source(std::move(in));
        auto* d = Add<Terrace>();
        // The link check is an EXPECT and not an ASSERT because a function that returns a value
        // cannot use ASSERT.
        EXPECT_TRUE(Link(src, d, 0));
        Param(*d, "Terrace Method")->value.i = method;
        Param(*d, "Number of Terraces")->value.i = count;
        Param(*d, "Terrace Shape")->value.f = shape;
        Param(*d, "Terrace Layering")->value.i = layers;
        return d;
    }
};

// The realism methods' powers are vector approximations of the library's.
constexpr float kTerraceVectorTolerance = 2e-6f;

// The realism methods written out cell by cell.
float Realism(float v, float m, bool smooth, int n, float s, int layers) {
    // The sharp method mirrors the shape: 0.875 becomes k0 = 0.125, and bias then raises to
    // log(0.125) / log(0.5) = 3, a cube.
    const float k0 = smooth ? s : 1.0f - s;
    // Each extra layer moves k one sixteenth of the way from k0 towards 0.5, the value at which
    // bias changes nothing. With k0 = 0.7 and three layers, k = 0.7 - 0.2 * 2 / 16 = 0.675.
    const float k = k0 + (0.5f - k0) * static_cast<float>(layers - 1) * 0.0625f;
    // Bias keeps 0 and 1 in place and sends 0.5 to kk, so steps still join at their ends. A
    // negative t has no real power for most exponents and gives NaN.
    auto bias = [](float kk, float t) { return std::pow(t, std::log(kk) / std::log(0.5f)); };
    auto shape = [&](float t) {
        if (!smooth) return bias(k, t);
        // Two mirrored halves meet at t = 0.5. For k = 0.875 the exponent is 3, so t = 0.25 gives
        // 0.5 cubed / 2 = 0.0625 and t = 0.75 gives 1 - 0.0625 = 0.9375.
        return t < 0.5f ? bias(1.0f - k, 2.0f * t) / 2.0f : 1.0f - bias(1.0f - k, 2.0f - 2.0f * t) / 2.0f;
    };
    // Steps per unit of height for the first and finest layer. Where the modulation factor is 1,
    // five terraces in three layers start at 5 * 1.6667 squared = 13.9 steps.
    float e = (m * 1.5f + 0.5f) * (std::pow(1.6666666f, static_cast<float>(layers - 1)) * static_cast<float>(n));
    // Layers run from fine to coarse, and each one terraces the heights the layer before it
    // produced, so their order changes the result.
    for (int i = 0; i < layers; ++i) {
        float whole = 0;
        // modf keeps the sign of its argument, so a height below 0 gives a negative fraction and,
        // through bias, usually NaN.
        const float t = std::modf(e * v, &whole);
        v = (whole + shape(t)) * (1.0f / e);
        // The factor 0.6 undoes one 1.6666666, so the last layer runs at the plain terrace count:
        // 13.9, then 8.3, then 5.
        e = e * 0.6f;
    }
    // NaN needs its own test, because std::max and std::min with these argument orders would hand
    // it through unchanged.
    return std::isnan(v) ? 1.0f : std::min(std::max(v, 0.0f), 1.0f);
}

} // namespace

TEST_F(TerraceTest, IdentityPortsAndParameters) {
    Terrace d;
    EXPECT_STREQ(d.GetTag(), "TRCE");
    EXPECT_STREQ(d.GetTypeName(), "Terrace");
    EXPECT_STREQ(d.GetDescription(), "Creates terraces (level sets) from the input land.");
    EXPECT_EQ(d.GetCategory(), 4);
    EXPECT_EQ(d.GetColor(), 0xD5935E);
    // The mask is reported separately and is not one of the two ports counted below, which are the
    // primary and the modulation input.
    EXPECT_TRUE(d.HasMaskInput());
    ASSERT_EQ(d.InputCount(), 2);
    ASSERT_EQ(d.OutputCount(), 1);
    EXPECT_EQ(d.Inputs()[1]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_STREQ(d.GetInputName(0), "Primary Input");
    EXPECT_STREQ(d.GetInputName(1), "Terrace Modulation");
    // An index past the last port falls back to the name of the first input and does not read
    // beyond the port list.
    EXPECT_STREQ(d.GetInputName(2), "Primary Input");
    // The numbers in each row start with the default, the minimum and the maximum. The order of
    // the rows matters as well, since parameters[0] is taken as the method below.
    ExpectParameters(d, {{"Terrace Method", PT_CHOICE, 1, 0, 2, 0},
                         {"Number of Terraces", PT_INTEGER, 7, 1, 128, 0},
                         {"Terrace Shape", PT_FLOAT, 0.875, 0.01, 0.99, 0},
                         {"Terrace Layering", PT_INTEGER, 1, 1, 8, 0}});
    const Parameter& method = d.Parameters().parameters[0];
    ASSERT_EQ(method.GetChoiceCount(), 3);
    EXPECT_STREQ(method.GetChoiceLabel(0), "Simple");
    EXPECT_STREQ(method.GetChoiceLabel(2), "Smooth");
    EXPECT_STREQ(method.GetText(), "The terracing method controls how sharp or smooth the various terrace edges are");
}

TEST_F(TerraceTest, SimpleRoundsToTheLevelsAndModulationScalesThem) {
    const WorldArea area = Area(4, 1);
    // Half of one of the seven steps is 1/14, so this height sits just under the first rounding
    // edge: 7 * v + 0.5 stays a little below 1 and truncates to 0.
    const float below = 1.0f / 14.0f - 1e-4f;
    // The other three by the same rule: 0.5 gives 3.5 + 0.5 = 4, level 4/7; 1.4 gives level 10/7,
    // above the top; -0.2 gives -1.4 + 0.5 = -0.9, which truncates to 0.
    HFieldRef in = FieldOf(area, [&](int i, int) { return i == 0 ? 0.5f : (i == 1 ? below : (i == 2 ? 1.4f : -0.2f)); });
    Terrace* d = AddTerrace(in, 0, 7);
    // The name has to be set before the build, because the tag of the output packet is expected to
    // carry it.
    d->SetName("Steps");
    ASSERT_TRUE(BuildWorld(area, false));
    HFieldRef out = Output(d);
    ASSERT_TRUE(out);
    EXPECT_FLOAT_EQ(out->cells[0], 4.0f / 7.0f);
    EXPECT_EQ(out->cells[1], 0.0f);
    EXPECT_EQ(out->cells[2], 1.0f);   // clamped
    EXPECT_EQ(out->cells[3], 0.0f);
    EXPECT_STREQ(out->GetTag(), "Steps: slot 0");

    // A modulation of 1 doubles the levels: 14 for 7 terraces.
    auto* mod = Source(FieldOf(area, [](int, int) { return 1.0f; }));
    ASSERT_TRUE(Link(mod, d, 1));
    // The heights are exchanged inside the source that is already linked, so the second build must
    // pick up the new field through the existing connection.
    static_cast<FieldSource*>(d->Inputs()[0]->GetConnectedDevice())->field =
        FieldOf(area, [](int i, int) { return 0.05f + 0.25f * i; });
    ASSERT_TRUE(BuildWorld(area, false));
    // The result is fetched again, since the reference taken after the first build belongs to the
    // earlier result.
    out = Output(d);
    for (int i = 0; i < 4; ++i) {
        const float v = 0.05f + 0.25f * i;
        // With 14 levels the heights 0.05, 0.30, 0.55 and 0.80 land on 1/14, 4/14, 8/14 and 11/14.
        // For example 14 * 0.3 + 0.5 = 4.7, which truncates to 4.
        EXPECT_FLOAT_EQ(out->cells[i], std::min(std::trunc(14.0f * v + 0.5f) / 14.0f, 1.0f)) << i;
    }
}

TEST_F(TerraceTest, RealismMethodsFollowTheirShapes) {
    const WorldArea area = Area(41, 3);
    // Three ramps that reach 1.0, 0.9 and 0.8, so the rows meet the step edges at different
    // columns.
    HFieldRef in = FieldOf(area, [](int i, int j) { return i / 40.0f * (1.0f - 0.1f * j); });
    // The cases pair both realism methods with few and many layers. The last one takes the count,
    // the shape and the layering to the top of their ranges together, where the steps are finest.
    struct Case {
        int method, count;
        float shape;
        int layers;
    } cases[] = {{1, 7, 0.875f, 1}, {2, 7, 0.5f, 1}, {2, 5, 0.7f, 3}, {1, 3, 0.3f, 8}, {2, 128, 0.99f, 8}};
    // One device serves every case. Each round sets all four parameters, so nothing carries over
    // from the case before.
    Terrace* d = AddTerrace(in, 1, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.count << " " << c.shape << " " << c.layers);
        Param(*d, "Terrace Method")->value.i = c.method;
        Param(*d, "Number of Terraces")->value.i = c.count;
        Param(*d, "Terrace Shape")->value.f = c.shape;
        Param(*d, "Terrace Layering")->value.i = c.layers;
        ASSERT_TRUE(BuildWorld(area, false));
        HFieldRef out = Output(d);
        ASSERT_TRUE(out);
        for (size_t i = 0; i < in->CellCount(); ++i)
            ASSERT_NEAR(out->cells[i],
                        Realism(in->cells[i], Corvex::TerraceKernel::kNoModulation, c.method == 2, c.count, c.shape,
                                c.layers),
                        kTerraceVectorTolerance)
                << i;
    }
    // Sharp, shape 0.875, one layer: the fraction inside each step is cubed.
    Param(*d, "Terrace Method")->value.i = 1;
    Param(*d, "Number of Terraces")->value.i = 7;
    Param(*d, "Terrace Shape")->value.f = 0.875f;
    Param(*d, "Terrace Layering")->value.i = 1;
    ASSERT_TRUE(BuildWorld(area, false));
    // With one layer the step frequency has no power of 1.6666666 in it, so this is the e of the
    // reference function for n = 7.
    const float v = in->cells[17], e = 7.0f * (Corvex::TerraceKernel::kNoModulation * 1.5f + 0.5f);
    const float t = e * v - std::floor(e * v);
    // The closed form checks the reference function as well as the device. Its own rounding
    // explains why the tolerance is wider than the vector one.
    EXPECT_NEAR(Output(d)->cells[17], (std::floor(e * v) + t * t * t) / e, 1e-5f);
    // Smooth with shape 0.5 gives the input back, up to rounding.
    Param(*d, "Terrace Method")->value.i = 2;
    // Shape 0.5 makes the exponent 1, so both halves of the smooth curve become straight lines and
    // each layer returns the height it was given.
    Param(*d, "Terrace Shape")->value.f = 0.5f;
    ASSERT_TRUE(BuildWorld(area, false));
    for (size_t i = 0; i < in->CellCount(); ++i) ASSERT_NEAR(Output(d)->cells[i], in->cells[i], 1e-5f);
}

TEST_F(TerraceTest, NegativeHeightsStayAtTheBottom) {
    // The shaping of a negative fraction would be NaN, which the clamp lifts to the top.
    const WorldArea area = Area(3, 1);
    for (int method : {1, 2}) {
        // The world is emptied for each method, so the device pointer has to be taken anew from
        // AddTerrace inside the loop.
        world().Clear();
        // With shape 0.6 and two layers k gives an exponent near 1.3, which is not whole. A whole
        // exponent such as 3 would be defined for negative fractions and would miss the NaN case.
        Terrace* d = AddTerrace(FieldOf(area, [](int i, int) { return -0.05f - 0.3f * i; }), method, 7, 0.6f, 2);
        ASSERT_TRUE(BuildWorld(area, false));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Output(d)->cells[i], 0.0f) << method << " " << i;
    }
}

TEST_F(TerraceTest, ThreadedRowsEqualUnthreaded) {
    // Both sizes are odd, so the rows cannot be split into equal bands or into whole vectors of an
    // even width.
    const WorldArea area = Area(257, 193);
    for (int method : {0, 1, 2}) {
        world().Clear();
        // Three layers and a random modulation make every cell depend on its own frequency, so a
        // band that read the wrong row of either input would show up.
        Terrace* d = AddTerrace(RandomField(area, 5), method, 9, 0.8f, 3);
        auto* mod = Source(RandomField(area, 6));
        ASSERT_TRUE(Link(mod, d, 1));
        ASSERT_TRUE(BuildWorld(area, false));
        // This reference keeps the unthreaded result alive while the same device is built again
        // with threads.
        HFieldRef single = Output(d);
        ASSERT_TRUE(BuildWorld(area, true));
        EXPECT_TRUE(SameCells(single, Output(d))) << method;
    }
}

TEST_F(TerraceTest, ModulationMustMatchTheInputsGrid) {
    Terrace* d = AddTerrace(RandomField(Area(16, 16), 1), 0, 7);
    // Only the width differs from the input, which is enough to refuse the build. The message must
    // name the port, so that a user can find the wrong connection.
    auto* mod = Source(RandomField(Area(8, 16), 2));
    ASSERT_TRUE(Link(mod, d, 1));
    std::string failure;
    EXPECT_FALSE(BuildWorld(Area(16, 16), false, &failure));
    EXPECT_NE(failure.find("Terrace Modulation"), std::string::npos) << failure;
    EXPECT_FALSE(Output(d));

    // A connected modulation that delivers no heightfield counts as absent.
    world().Clear();
    HFieldRef in = FieldOf(Area(2, 1), [](int, int) { return 0.5f; });
    d = AddTerrace(in, 0, 7);
    BMPacketRef bitmap = BMPacket::CreateWithArea(Area(2, 1));
    bitmap->Clear();
    auto* other = Add<PacketSource>(bitmap);
    ASSERT_TRUE(world().Connect(other->Outputs()[0], d->Inputs()[1], false));
    ASSERT_TRUE(BuildWorld(Area(2, 1), false));
    // 4/7 is the level 0.5 gets with seven terraces and no modulation, so the bitmap had no
    // influence.
    EXPECT_FLOAT_EQ(Output(d)->cells[0], 4.0f / 7.0f);
}

TEST_F(TerraceTest, MissingOrEmptyInput) {
    auto* d = Add<Terrace>();
    // An unconnected primary input is no error: the build succeeds and the device just has no
    // output.
    ASSERT_TRUE(BuildWorld(Area(8, 8), false));
    EXPECT_FALSE(Output(d));

    // A field created without an area is connected but has no cells. Unlike a missing input, this
    // fails the build.
    HFieldRef empty = HField::Create();
    Terrace* e = AddTerrace(empty, 0, 7);
    std::string failure;
    EXPECT_FALSE(BuildWorld(Area(8, 8), false, &failure));
    EXPECT_NE(failure.find("Instantiated with empty packet"), std::string::npos) << failure;
    EXPECT_FALSE(Output(e));
}

TEST_F(TerraceTest, AStoppedPassLeavesTheDeviceNotBuilt) {
    // There must be many more rows than the 50 reports allowed, or the pass could end before the
    // stop takes hold.
    const WorldArea area = Area(64, 400);
    Terrace* d = AddTerrace(RandomField(area, 9), 1, 7);
    for (bool threads : {false, true}) {
        RecordingBuilder recorder(&world());
        recorder.stopAfter = 50;
        // The return value is left unchecked. What counts is that no output is left and that
        // reports arrived beyond the limit.
        BuildWorld(area, threads, nullptr, &recorder);
        EXPECT_FALSE(Output(d)) << threads;
        EXPECT_GT(recorder.Reports().size(), 50u);
    }
}

TEST_F(TerraceTest, RecordsWithAndWithoutTheVersionByte) {
    Terrace a;
    // All four values differ from the defaults 1, 7, 0.875 and 1, so a load that skipped one of
    // them would be noticed.
    Param(a, "Terrace Method")->value.i = 2;
    Param(a, "Number of Terraces")->value.i = 33;
    Param(a, "Terrace Shape")->value.f = 0.25f;
    Param(a, "Terrace Layering")->value.i = 4;
    const std::string bytes = SaveRecord(a);
    EXPECT_EQ(bytes.substr(0, 4), "TRCE");
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 253);
    // Both version bytes must lead to the same layout, so only this byte of the saved record is
    // exchanged.
    for (uint8_t version : {253, 254}) {
        Terrace b;
        std::string record = bytes;
        record[4] = static_cast<char>(version);
        // Starting at 1 makes the check for 0 below meaningful even if the loader never wrote the
        // value.
        uint64_t left = 1;
        ASSERT_TRUE(LoadRecord(b, record, &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(Param(b, "Terrace Method")->value.i, 2);
        EXPECT_EQ(Param(b, "Number of Terraces")->value.i, 33);
        EXPECT_FLOAT_EQ(Param(b, "Terrace Shape")->value.f, 0.25f);
        EXPECT_EQ(Param(b, "Terrace Layering")->value.i, 4);
    }

    // No version byte: method, count and the shape in sixteenths start right after the tag.
    Terrace plain;
    // Without parameters the base record holds no values of its own that could replace the ones
    // read from the old fields in front of it.
    plain.Parameters().parameters.clear();
    const std::string base = BaseRecord(plain);
    for (int32_t method : {0, 1, 2}) {
        std::string old = "TRCE";
        // The first byte after the tag is now 0, 1 or 2, which cannot be mistaken for the version
        // bytes 253 and 254.
        Append(old, method);
        Append(old, int32_t(12));
        // Ten sixteenths, so the loaded shape must be 10 / 16 = 0.625.
        Append(old, int32_t(10));
        Terrace b;
        uint64_t left = 1;
        ASSERT_TRUE(LoadRecord(b, old + base, &left)) << method;
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(Param(b, "Terrace Method")->value.i, method);
        EXPECT_EQ(Param(b, "Number of Terraces")->value.i, 12);
        EXPECT_FLOAT_EQ(Param(b, "Terrace Shape")->value.f, 0.625f);
    }

    Terrace b;
    std::string wrong = bytes;
    wrong[1] = 'X';
    EXPECT_FALSE(LoadRecord(b, wrong));
    EXPECT_FALSE(LoadRecord(b, "TRCE"));
    // The explicit length 7 keeps the zero bytes, which would otherwise end the literal. Three
    // bytes after the tag are too few for the first 32-bit value.
    EXPECT_FALSE(LoadRecord(b, std::string("TRCE\x01\0\0", 7)));
}

TEST_F(TerraceTest, DamagedSettingsAreHeldToTheirRanges) {
    // A huge layer count from a damaged list would keep the build busy for ever.
    const WorldArea area = Area(8, 8);
    Terrace* d = AddTerrace(RandomField(area, 4), 1, 7, 0.875f, 1);
    Param(*d, "Terrace Layering")->value.i = 1 << 30;
    // A count of 0 would make e zero in the realism formula and the step height 1 / e infinite, so
    // the lower limit of 1 is needed for finite results.
    Param(*d, "Number of Terraces")->value.i = 0;
    Param(*d, "Terrace Shape")->value.f = 0.0f;
    // The limits are checked on the settings the device reads for itself, since writing value
    // directly, as above, lets numbers outside the range into the list.
    const Corvex::TerraceSettings s = d->ReadSettings();
    EXPECT_EQ(s.layering, 8);
    EXPECT_EQ(s.terraces, 1);
    EXPECT_FLOAT_EQ(s.shape, 0.01f);
    ASSERT_TRUE(BuildWorld(area, false));
    for (size_t i = 0; i < 64; ++i) ASSERT_FALSE(std::isnan(Output(d)->cells[i]));
}

TEST(TerraceKernelTest, VectorRowsFollowTheScalarRows) {
    // Rows of every length up to a few vectors (partial last vectors), heights outside 0..1,
    // on step edges, infinite and NaN, with and without modulation.
    std::vector<float> heights, modulation;
    // The nine special heights come first, so the lengths 1 and 5 hold nothing else, and rows of
    // 16 or more reach the infinities and NaN.
    const float special[] = {0.0f, 1.0f, -0.3f, 1.7f, 3.0f / 7.0f, 0.5f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 67; ++i) {
        heights.push_back(i < 9 ? special[i] : std::fmod(0.6180339f * static_cast<float>(i), 1.0f));
        // The modulation starts at 0 and then spreads over 0 to 1, so neighbouring cells in one
        // vector have different step frequencies.
        modulation.push_back(std::fmod(0.37f * static_cast<float>(i), 1.0f));
    }
    for (int method : {1, 2})
        for (int layers : {1, 3, 8})
            for (size_t n : {1ul, 5ul, 16ul, 17ul, 67ul})
                for (bool modulated : {false, true}) {
                    SCOPED_TRACE(testing::Message() << method << " " << layers << " " << n << " " << modulated);
                    Corvex::TerraceSettings s;
                    s.method = method;
                    s.terraces = 9;
                    s.shape = 0.8f;
                    s.layering = layers;
                    const Corvex::TerraceKernel kernel(s);
                    std::vector<float> vector(heights.begin(), heights.begin() + static_cast<long>(n));
                    std::vector<float> scalar = vector;
                    // Input and output are the same buffer, so both row functions must also work
                    // in place.
                    kernel.Row(vector.data(), vector.data(), modulated ? modulation.data() : nullptr, n);
                    kernel.RowScalar(scalar.data(), scalar.data(), modulated ? modulation.data() : nullptr, n);
                    // A NaN in either row fails here as well, because no comparison with NaN
                    // holds. Both versions must therefore turn the special heights into finite
                    // ones.
                    for (size_t i = 0; i < n; ++i) ASSERT_NEAR(vector[i], scalar[i], kTerraceVectorTolerance) << i;
                }
}
