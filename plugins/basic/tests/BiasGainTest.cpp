// Bias/Gain: the curve and its exponents, heightfield and bitmap builds, the output kind that
// follows the link (record versions 1 and 2, copies), threaded and unthreaded builds.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/basic/devices/BiasGain.h"
#include "plugins/basic/devices/BiasGainKernels.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using BiasGainTest = WorldFixture;

void SetBiasGain(Device& d, float bias, float gain) {
    Param(d, "Bias")->value.f = bias;
    Param(d, "Gain")->value.f = gain;
}

} // namespace

TEST_F(BiasGainTest, CurveExponentsAndFixedPoints) {
    // Neutral settings: exponents 1, every value in 0..1 kept exactly.
    BiasGainCurve neutral = BiasGainCurve::From(0.5f, 0.5f);
    EXPECT_EQ(neutral.k1, 1.0f);
    EXPECT_EQ(neutral.k2, 1.0f);
    for (float v = 0.0f; v <= 1.0f; v += 1.0f / 64.0f) EXPECT_EQ(neutral(v), v) << v;

    // Bias 0.25: k1 = 2, values squared (gain neutral).
    BiasGainCurve bias = BiasGainCurve::From(0.25f, 0.5f);
    EXPECT_NEAR(bias.k1, 2.0f, 1e-6f);
    EXPECT_NEAR(bias(0.5f), 0.25f, 1e-6f);
    // Gain 0.75: k2 = 2; values below one half go down, above go up.
    BiasGainCurve gain = BiasGainCurve::From(0.5f, 0.75f);
    EXPECT_NEAR(gain.k2, 2.0f, 1e-6f);
    EXPECT_NEAR(gain(0.25f), 0.125f, 1e-6f);
    EXPECT_NEAR(gain(0.75f), 0.875f, 1e-6f);

    for (const BiasGainCurve& c : {BiasGainCurve::From(0.8f, 0.5f), BiasGainCurve::From(0.2f, 0.9f),
                                   BiasGainCurve::From(0.5f, 0.1f)}) {
        EXPECT_NEAR(c(0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(c(1.0f), 1.0f, 1e-6f);
    }
    EXPECT_NEAR(BiasGainCurve::From(0.5f, 0.9f)(0.5f), 0.5f, 1e-6f);
    BiasGainCurve brighter = BiasGainCurve::From(0.7f, 0.5f);
    for (float v : {0.1f, 0.3f, 0.5f, 0.9f}) EXPECT_GT(brighter(v), v) << v;
}

TEST_F(BiasGainTest, HeightfieldKeepsNaNAndBitmapIsClampedToUnitRange) {
    const WorldArea a = Area(4, 2);
    const float heights[8] = {-0.5f, 0.0f, 0.2f, 0.5f, 0.7f, 1.0f, 1.5f, 0.9f};
    PacketSource* hs = Source(FieldOf(a, [&](uint64_t i) { return heights[i]; }));
    PacketSource* bs = Source(BitmapOf(a, [&](uint64_t i) {
        return rgb96_data_element{heights[i], heights[7 - i], 0.5f};
    }));
    auto* hdev = Add<BiasGain>();
    auto* bdev = Add<BiasGain>();
    // Gain 0.5 keeps k2 = 1, so a height above 1 comes out above 1 instead of NaN.
    SetBiasGain(*hdev, 0.3f, 0.5f);
    SetBiasGain(*bdev, 0.3f, 0.5f);
    ASSERT_TRUE(Link(hs, 0, hdev, 0));
    ASSERT_TRUE(Link(bs, 0, bdev, 0));
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({hs, bs, hdev, bdev}, c), BUILD_DONE);
    ASSERT_EQ(hdev->Build(c), BUILD_ALREADY);

    const BiasGainCurve curve = BiasGainCurve::From(0.3f, 0.5f);
    HFieldRef h = CastToHField(Output(hdev));
    ASSERT_TRUE(h);
    EXPECT_TRUE(std::isnan(h->cells[0]));   // a negative height to a fractional power
    for (int i = 1; i < 8; ++i) EXPECT_EQ(h->cells[i], curve(heights[i])) << i;
    EXPECT_GT(h->cells[6], 1.0f);           // heightfields are not clamped
    EXPECT_STREQ(h->GetTag(), "Bias/Gain: slot 0");

    BMPacketRef b = CastToBMPacket(Output(bdev));
    ASSERT_TRUE(b);
    auto clamp = [](float v) { return std::isnan(v) ? 1.0f : std::fmin(std::fmax(v, 0.0f), 1.0f); };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(b->cells[i].r, clamp(curve(heights[i]))) << i;
        EXPECT_EQ(b->cells[i].g, clamp(curve(heights[7 - i]))) << i;
        EXPECT_EQ(b->cells[i].b, curve(0.5f));
    }
    EXPECT_EQ(b->cells[0].r, 1.0f);   // NaN clamped to 1
}

TEST_F(BiasGainTest, NoUsableInputIsNotBuilt) {
    auto* d = Add<BiasGain>();
    BuildContext c = Context(Area(4, 4));
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
    // A bitmap-or-heightfield input only: a scalar upstream gives nothing to map.
    PacketSource* other = Source(PacketRef(), PACKET_SCALAR);
    ASSERT_TRUE(Link(other, 0, d, 0));
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
}

TEST_F(BiasGainTest, OutputKindFollowsTheLinkDownTheChainAndIsStored) {
    PacketSource* bitmaps = Source(BitmapOf(Area(2, 2), [](uint64_t) { return rgb96_data_element{}; }));
    auto* first = Add<BiasGain>();
    auto* second = Add<BiasGain>();
    ASSERT_TRUE(Link(first, 0, second, 0));
    EXPECT_EQ(second->Outputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    ASSERT_TRUE(Link(bitmaps, 0, first, 0));
    EXPECT_EQ(first->GetOutputKind(), PACKET_BITMAP);
    EXPECT_EQ(first->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_EQ(second->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    // Losing the link keeps the kind.
    world().Disconnect(first->Inputs()[0], nullptr);
    EXPECT_EQ(first->Outputs()[0]->acceptedTypes, PACKET_BITMAP);

    // Version 2 stores the kind between the version byte and the base record.
    std::string record = SaveRecord(*first);
    ASSERT_GE(record.size(), 9u);
    EXPECT_EQ(record.substr(0, 5), std::string("BIGA\x02", 5));
    int32_t stored = 0;
    std::memcpy(&stored, record.data() + 5, 4);
    EXPECT_EQ(stored, PACKET_BITMAP);
    BiasGain loaded;
    ASSERT_TRUE(LoadRecord(loaded, record));
    EXPECT_EQ(loaded.GetOutputKind(), PACKET_BITMAP);
    EXPECT_EQ(loaded.Outputs()[0]->acceptedTypes, PACKET_BITMAP);

    // Version 1 carries no kind: a heightfield output, and the base record read in full.
    BiasGain old;
    Param(old, "Bias")->value.f = 0.75f;
    std::string v1 = RecordOf(old, "BIGA", 1);
    BiasGain fromV1;
    ASSERT_TRUE(LoadRecord(fromV1, v1));
    EXPECT_EQ(fromV1.GetOutputKind(), PACKET_HEIGHTFIELD);
    EXPECT_EQ(fromV1.Outputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    EXPECT_EQ(Param(fromV1, "Bias")->value.f, 0.75f);

    BiasGain copy;
    copy.CopyFrom(first);
    EXPECT_EQ(copy.GetOutputKind(), PACKET_BITMAP);
    EXPECT_EQ(copy.Outputs()[0]->acceptedTypes, PACKET_BITMAP);
}

TEST_F(BiasGainTest, ThreadedBuildEqualsUnthreaded) {
    const WorldArea a = Area(257, 129);
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 1000) / 999.0f; }));
    auto* d = Add<BiasGain>();
    SetBiasGain(*d, 0.37f, 0.81f);
    ASSERT_TRUE(Link(src, 0, d, 0));
    BuildContext serial = Context(a, false);
    ASSERT_EQ(BuildAll({src, d}, serial), BUILD_DONE);
    PacketRef one = Output(d);
    ResetResults();
    BuildContext threaded = Context(a, true);
    ASSERT_EQ(BuildAll({src, d}, threaded), BUILD_DONE);
    EXPECT_TRUE(SameCells(one, Output(d)));
}

TEST_F(BiasGainTest, AStoppedHeightfieldPassLeavesTheDeviceNotBuilt) {
    const WorldArea a = Area(64, 64);
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 100) / 99.0f; }));
    auto* d = Add<BiasGain>();
    SetBiasGain(*d, 0.3f, 0.7f);
    ASSERT_TRUE(Link(src, 0, d, 0));
    for (bool threads : {false, true}) {
        ResetResults();
        RecordingBuilder builder;
        builder.stopAfter = 3;
        BuildContext c = Context(a, threads, &builder);
        ASSERT_EQ(src->Build(c), BUILD_DONE);
        EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT) << threads;
        EXPECT_FALSE(Output(d)) << threads;
    }
}

// The vector power and curve against std::pow, bit for bit.
namespace {

namespace K = Brisel::BiasGainKernels;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Every float from bit pattern `from` to `to` (inclusive) at `step` patterns apart, and `to`.
std::vector<float> Floats(uint32_t from, uint32_t to, uint32_t step) {
    std::vector<float> v;
    for (uint64_t u = from; u <= to; u += step) v.push_back(FromBits(static_cast<uint32_t>(u)));
    if (Bits(v.back()) != to) v.push_back(FromBits(to));
    return v;
}

// The exponents of the pinned builds (bias 0.3, 0.8; gain 0.7, 0.2), exponents a float step
// or two from 1, the largest and smallest the parameters allow, and whole numbers.
std::vector<float> Exponents() {
    std::vector<float> k;
    for (float bias : {0.3f, 0.8f, 0.37f, 0.4999f, 0.5001f, 0.0005f, 0.9995f, 0.25f, 0.125f})
        k.push_back(BiasGainCurve::From(bias, 0.5f).k1);
    for (float gain : {0.7f, 0.2f, 0.81f}) k.push_back(BiasGainCurve::From(0.5f, gain).k2);
    for (float near : {0x1.fffffep-1f, 0x1.fffffcp-1f, 0x1.000002p+0f, 0x1.000004p+0f}) k.push_back(near);
    for (float whole : {1.0f, 2.0f, 3.0f, 11.0f}) k.push_back(whole);
    return k;
}

// Counts the values whose power differs from std::pow's bits; names the first.
std::string PowerMismatches(const std::vector<float>& x, float y) {
    std::vector<float> got(x.size());
    K::Power(x.data(), got.data(), x.size(), y, K::ActiveForm());
    size_t bad = 0;
    char first[96] = "";
    for (size_t i = 0; i < x.size(); ++i) {
        const float want = std::pow(x[i], y);
        if (Bits(got[i]) == Bits(want)) continue;
        if (bad++ == 0) std::snprintf(first, sizeof first, " first %a^%a: %a, std::pow %a", x[i], y, got[i], want);
        }
    return bad ? std::to_string(bad) + " differ;" + first : std::string();
}

} // namespace

TEST(BiasGainKernels, TheCLibrarysPowfIsReproducedInVectors) {
#ifdef __GLIBC__
    // glibc's powf is the algorithm the vector power follows: a probe that fell back to the
    // scalar path would leave the rest of this test comparing std::pow with itself.
    ASSERT_NE(K::ActiveForm(), K::PowerForm::Scalar);
#endif
    // Unit interval (every 1009th float, subnormals included), above 1 up to the overflow and
    // beyond, and the values that leave the vector domain (scalar lanes mixed in).
    std::vector<float> unit = Floats(0, 0x3f800000u, 1009);
    std::vector<float> above = Floats(0x3f800000u, 0x7f7fffffu, 10007);
    std::vector<float> odd = {-0.0f, -0.5f, -2.0f, INFINITY, -INFINITY, NAN, -NAN, 0x1p-149f, 0x1.fffffcp-127f};
    for (size_t i = 0; i < 40; ++i) odd.push_back(static_cast<float>(i) / 39.0f);
    for (float y : Exponents()) {
        EXPECT_EQ(PowerMismatches(unit, y), "") << y;
        EXPECT_EQ(PowerMismatches(above, y), "") << y;
        EXPECT_EQ(PowerMismatches(odd, y), "") << y;
    }
    // Exponents the vector power hands to std::pow whole.
    for (float y : {0.0f, -0.0f, -1.5f, INFINITY, NAN}) EXPECT_EQ(PowerMismatches(odd, y), "") << y;
}

// Every float in [0, 1]: about a billion per exponent, too slow for every run
// (--gtest_also_run_disabled_tests runs it).
TEST(BiasGainKernels, DISABLED_EveryFloatInTheUnitIntervalForEachExponent) {
    ASSERT_NE(K::ActiveForm(), K::PowerForm::Scalar);
    for (float y : Exponents()) {
        size_t bad = 0;
        std::vector<float> x, got(1u << 20);
        for (uint64_t u = 0; u <= 0x3f800000u;) {
            x.clear();
            for (; u <= 0x3f800000u && x.size() < got.size(); ++u) x.push_back(FromBits(static_cast<uint32_t>(u)));
            K::Power(x.data(), got.data(), x.size(), y, K::ActiveForm());
            for (size_t i = 0; i < x.size(); ++i) bad += Bits(got[i]) != Bits(std::pow(x[i], y));
        }
        EXPECT_EQ(bad, 0u) << y;
    }
}

TEST(BiasGainKernels, TheTwoFormsAreTheLibrarysTwoBuilds) {
    if (!K::Supports(K::PowerForm::Fused)) GTEST_SKIP() << "no fused multiply-add on this processor";
    // Pairs on which fused and separately rounded steps round apart: each form gives its own
    // answer, and std::pow agrees with the form the probe chose.
    const float pairs[][2] = {{0x1.2e7478p-2f, 0x1.5414e8p+3f}, {0x1.30eeaep-1f, 0x1.750846p-1f},
                              {0x1.ec9a74p-1f, 0x1.51230ap+3f}};
    for (const auto& p : pairs) {
        float fused = 0.0f, rounded = 0.0f;
        K::Power(&p[0], &fused, 1, p[1], K::PowerForm::Fused);
        K::Power(&p[0], &rounded, 1, p[1], K::PowerForm::Rounded);
        EXPECT_NE(Bits(fused), Bits(rounded)) << p[0] << "^" << p[1];
        const float chosen = K::ActiveForm() == K::PowerForm::Fused ? fused : rounded;
        if (K::ActiveForm() != K::PowerForm::Scalar) {
            EXPECT_EQ(Bits(chosen), Bits(std::pow(p[0], p[1])));
        }
    }
}

TEST(BiasGainKernels, EveryVectorTargetGivesTheBestTargetsBits) {
    // The lower targets (gathers in place of permutes, no fused multiply-add, one lane) run
    // the same steps: each form gives the bits it gives on the best target.
    std::vector<float> x = Floats(0, 0x3f800000u, 4099);
    for (float v : {1.5f, 3.0e9f, 1.0e20f, 0x1p-140f, -0.5f, NAN, INFINITY}) x.push_back(v);
    const BiasGainCurve curve = BiasGainCurve::From(0.3f, 0.7f);
    const K::PowerForm forms[] = {K::PowerForm::Rounded, K::PowerForm::Fused};
    std::vector<float> best[2], curveBest(x.size()), got(x.size());
    for (int f = 0; f < 2; ++f) {
        best[f].resize(x.size());
        K::Power(x.data(), best[f].data(), x.size(), curve.k1, forms[f]);
    }
    K::Curve(x.data(), curveBest.data(), x.size(), curve.k1, curve.k2, K::ActiveForm());
    const bool bestFuses = K::Supports(K::PowerForm::Fused);
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (int f = 0; f < 2; ++f) {
            if (forms[f] == K::PowerForm::Fused && !(bestFuses && K::Supports(K::PowerForm::Fused))) continue;
            K::Power(x.data(), got.data(), x.size(), curve.k1, forms[f]);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(Bits(got[i]), Bits(best[f][i])) << hwy::TargetName(target) << " form " << f << " x " << x[i];
        }
        if (K::Supports(K::ActiveForm())) {
            K::Curve(x.data(), got.data(), x.size(), curve.k1, curve.k2, K::ActiveForm());
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(Bits(got[i]), Bits(curveBest[i])) << hwy::TargetName(target) << " x " << x[i];
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(BiasGainKernels, CurveEqualsTheScalarStepsInPlaceAndAtEveryTail) {
    std::vector<float> values = Floats(0, 0x3f800000u, 4099);
    for (float v : {-0.0f, -0.25f, 1.5f, 3.0e38f, INFINITY, -INFINITY, NAN, -NAN, 0x1p-140f, -0x1p-140f}) values.push_back(v);
    const BiasGainCurve curves[] = {BiasGainCurve::From(0.3f, 0.7f),     BiasGainCurve::From(0.3f, 0.5f),
                                    BiasGainCurve::From(0.5f, 0.7f),     BiasGainCurve::From(0.5f, 0.5f),
                                    BiasGainCurve::From(0.8f, 0.2f),     BiasGainCurve::From(0.0005f, 0.9995f),
                                    BiasGainCurve::From(0.9995f, 0.0005f), BiasGainCurve::From(1.0f, 0.5f),
                                    BiasGainCurve{2.0f, 3.0f}};
    for (const BiasGainCurve& c : curves) {
        std::vector<float> out(values.size());
        K::Curve(values.data(), out.data(), values.size(), c.k1, c.k2, K::ActiveForm());
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(Bits(out[i]), Bits(K::CurveValue(values[i], c.k1, c.k2))) << values[i] << " k " << c.k1 << " " << c.k2;
        // Short runs in place, each ending in a partial vector, some with a scalar lane.
        for (size_t n = 0; n <= 19; ++n) {
            std::vector<float> cells(values.end() - static_cast<std::ptrdiff_t>(n + 3), values.end() - 3);
            const std::vector<float> before = cells;
            K::Curve(cells.data(), cells.data(), n, c.k1, c.k2, K::ActiveForm());
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(Bits(cells[i]), Bits(K::CurveValue(before[i], c.k1, c.k2))) << n;
        }
    }
}
