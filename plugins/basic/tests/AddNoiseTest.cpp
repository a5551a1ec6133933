// Add Noise: the minimal standard generator, normal and additive noise, the amount and its
// scale adjustment, the build with and without an input, seeds and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/basic/devices/AddNoise.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using AddNoiseTest = WorldFixture;

// The generator by its definition, in 64 bits.
uint32_t Reference(uint32_t s) { return static_cast<uint32_t>(static_cast<uint64_t>(s) * 16807u % 2147483647u); }

// NaN has to be caught first: std::fmax(NaN, 0) returns 0, which would turn the expected 1 into 0.
float Clamp01(float v) { return std::isnan(v) ? 1.0f : std::fmin(std::fmax(v, 0.0f), 1.0f); }

// Type 0 is normal noise and 1 additive. The amount is given as the user sets it; the device
// squares it before use.
void Configure(Device& d, int type, float amount, int seed, bool adjust) {
    Param(d, "Noise Type")->value.i = type;
    Param(d, "Noise Amount")->value.f = amount;
    Param(d, "Seed")->value.i = seed;
    Param(d, "Adjust by Scale")->value.b = adjust ? 1 : 0;
}

} // namespace

TEST_F(AddNoiseTest, GeneratorFollowsTheMinimalStandardSequence) {
    const uint32_t first[] = {16807u, 282475249u, 1622650073u, 984943658u, 1144108930u, 470211272u};
    uint32_t s = 1;
    for (uint32_t expected : first) {
        s = ParkMillerNext(s);
        EXPECT_EQ(s, expected);
    }
    s = 1;
    // The 10000th value from seed 1 is the check value the C++ standard gives for
    // std::minstd_rand0, the same generator.
    for (int i = 0; i < 10000; ++i) s = ParkMillerNext(s);
    EXPECT_EQ(s, 1043618065u);
    // Covers the fixed point 0, seeds above 32767 and the largest state, 2147483646, whose product
    // with 16807 needs far more than 32 bits.
    for (uint32_t seed : {0u, 2u, 32767u, 40000u, 65535u, 2147483646u, 123456789u}) {
        uint32_t a = seed, b = seed;
        for (int i = 0; i < 1000; ++i) {
            a = ParkMillerNext(a);
            b = Reference(b);
        }
        EXPECT_EQ(a, b) << seed;
    }
}

TEST_F(AddNoiseTest, KernelAddsNormalOrAdditiveNoiseInStorageOrder) {
    std::vector<float> normal(16, 0.5f), additive(16, 0.5f), zero(16, 0.5f);
    // The kind of noise must not change how the generator advances, so both calls have to return
    // the same value.
    EXPECT_EQ(AddParkMillerNoise(normal.data(), 16, 7, 0.2f, true), AddParkMillerNoise(additive.data(), 16, 7, 0.2f, false));
    uint32_t s = 7;
    for (int i = 0; i < 16; ++i) {
        s = Reference(s);
        // For the first cell s is 7 * 16807 = 117649 and v about 0.000055, so additive noise
        // leaves about 0.50001 and normal noise about 0.40001. The comparisons are exact, so the
        // kernel has to round as these expressions do.
        const float v = static_cast<float>(s) * (1.0f / 2147483648.0f);
        EXPECT_EQ(additive[i], 0.5f + v * 0.2f) << i;
        EXPECT_EQ(normal[i], 0.5f + (v - 0.5f) * 0.2f) << i;
    }
    // Seed 0 stays 0: normal noise lowers every cell by half the amount.
    AddParkMillerNoise(zero.data(), 16, 0, 0.2f, true);
    for (float v : zero) EXPECT_EQ(v, 0.5f - 0.5f * 0.2f);
}

TEST_F(AddNoiseTest, AmountIsSquaredAndFollowsTheCellSize) {
    // Without the adjustment the grid size plays no part: 0.5 * 0.5 = 0.25.
    EXPECT_EQ(NoiseAmountFor(0.5f, false, Area(100, 100)), 0.25f);
    // 512 cells per world unit leave the amount; twice the resolution halves it.
    EXPECT_FLOAT_EQ(NoiseAmountFor(0.5f, true, Area(512, 512)), 0.25f);
    EXPECT_FLOAT_EQ(NoiseAmountFor(0.5f, true, Area(1024, 1024)), 0.125f);
    // 512 cells over two world units are 256 per unit, half the reference density, so 0.25 doubles
    // to 0.5.
    EXPECT_FLOAT_EQ(NoiseAmountFor(0.5f, true, Area(512, 512, 0.0f, 0.0f, 2.0f, 2.0f)), 0.5f);
    // A rectangle without width keeps the plain amount instead of an infinite one.
    EXPECT_EQ(NoiseAmountFor(0.5f, true, Area(512, 512, 1.0f, 0.0f, 1.0f, 1.0f)), 0.25f);
}

TEST_F(AddNoiseTest, WithoutInputAdditiveNoiseOverTheBuildArea) {
    const WorldArea a = Area(40, 30);
    auto* d = Add<AddNoise>();
    Configure(*d, 0, 0.6f, 12345, false);   // "Normal noise" has no effect without an input
    BuildContext c = Context(a);
    ASSERT_EQ(d->Build(c), BUILD_DONE);
    HFieldRef out = CastToHField(Output(d));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width(), 40);
    EXPECT_EQ(out->Height(), 30);
    EXPECT_EQ(out->displayHint, 1);
    std::vector<float> expected(a.CellCount(), 0.0f);
    // The expected cells start at 0 and take additive noise, although the device is set to type 0.
    // 0.36 is the square of 0.6, with the scale adjustment off.
    AddParkMillerNoise(expected.data(), expected.size(), 12345, 0.36f, false);
    for (uint64_t i = 0; i < out->CellCount(); ++i) {
        ASSERT_EQ(out->cells[i], Clamp01(expected[i])) << i;
        ASSERT_GE(out->cells[i], 0.0f);
        ASSERT_LE(out->cells[i], 0.36f);
    }
}

TEST_F(AddNoiseTest, InputIsChangedInPlaceAndClamped) {
    const WorldArea a = Area(16, 16);
    auto height = [](uint64_t i) { return static_cast<float>(i % 7) * 0.3f - 0.4f; };   // -0.4 .. 1.4
    PacketSource* src = Source(FieldOf(a, height));
    auto* d = Add<AddNoise>();
    ASSERT_TRUE(Link(src, 0, d, 0));
    // Amount 0 adds nothing but still clamps, so -0.4 becomes 0 and 1.4 becomes 1. Seed 0 with
    // normal noise lowers each cell by 0.3 * 0.3 / 2 = 0.045 before the clamp.
    struct Case {
        int type;
        float amount;
        int seed;
    } cases[] = {{0, 0.3f, 99}, {1, 0.3f, 99}, {0, 0.0f, 5}, {0, 0.3f, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " amount " << k.amount << " seed " << k.seed);
        Configure(*d, k.type, k.amount, k.seed, false);
        // The same two devices are built again for each case, so the results are reset in between.
        ResetResults();
        BuildContext c = Context(a, true);
        ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
        HFieldRef out = CastToHField(Output(d));
        ASSERT_TRUE(out);
        std::vector<float> expected(a.CellCount());
        for (uint64_t i = 0; i < expected.size(); ++i) expected[i] = height(i);
        AddParkMillerNoise(expected.data(), expected.size(), static_cast<uint32_t>(k.seed), k.amount * k.amount,
                           k.type == 0);
        // Clamping comes after the noise. With seed 0 an input of 1.1 falls to 1.055 and ends as
        // 1, whereas clamping first would give 0.955.
        for (uint64_t i = 0; i < out->CellCount(); ++i) ASSERT_EQ(out->cells[i], Clamp01(expected[i])) << i;
    }
}

TEST_F(AddNoiseTest, ParametersSeedsAndRecord) {
    AddNoise d;
    EXPECT_EQ(d.InputCount(), 1);
    EXPECT_EQ(d.Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
    ASSERT_EQ(d.ParameterCount(), 5);
    const char* names[] = {"Noise Type", "Noise Amount", "Seed", "Randomize Seed", "Adjust by Scale"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(d.Parameters().GetParameter(i)->GetName(), names[i]);
    EXPECT_EQ(Param(d, "Noise Amount")->style, PS_EXPONENTIAL);
    EXPECT_EQ(Param(d, "Adjust by Scale")->value.b, 1);
    EXPECT_STREQ(Param(d, "Noise Type")->GetChoiceLabel(1), "Additive noise");
    EXPECT_EQ(Param(d, "Randomize Seed")->value.button, &Brisel::RandomizeSeedCommand);
    const int seed = Param(d, "Seed")->value.i;
    EXPECT_GE(seed, 0);
    EXPECT_LE(seed, 32767);
    // A seed passed in directly is stored as it is, even above the 32767 that limits the initial
    // one.
    EXPECT_TRUE(d.RandomizeSeed(40000));
    EXPECT_EQ(Param(d, "Seed")->value.i, 40000);
    Param(d, "Randomize Seed")->value.button(&d);
    // The seed was 40000 just before, so this fails if the button leaves it alone.
    EXPECT_LE(Param(d, "Seed")->value.i, 32767);

    Configure(d, 1, 0.42f, 777, false);
    std::string record = SaveRecord(d);
    // A record opens with the four tag characters and a version byte, here 1.
    EXPECT_EQ(record.substr(0, 5), std::string("ANOI\x01", 5));
    AddNoise back;
    ASSERT_TRUE(LoadRecord(back, record));
    EXPECT_EQ(Param(back, "Noise Type")->value.i, 1);
    EXPECT_EQ(Param(back, "Noise Amount")->value.f, 0.42f);
    EXPECT_EQ(Param(back, "Seed")->value.i, 777);
    // This parameter starts at 1 in a new device, so 0 can only have come from the record.
    EXPECT_EQ(Param(back, "Adjust by Scale")->value.b, 0);
}
