// Bias/Gain: the curve and its exponents, heightfield and bitmap builds, the output kind that
// follows the link (record versions 1 and 2, copies), threaded and unthreaded builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugins/basic/devices/BiasGain.h"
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
    EXPECT_EQ(second->outputs[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    ASSERT_TRUE(Link(bitmaps, 0, first, 0));
    EXPECT_EQ(first->GetOutputKind(), PACKET_BITMAP);
    EXPECT_EQ(first->outputs[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_EQ(second->outputs[0]->acceptedTypes, PACKET_BITMAP);
    // Losing the link keeps the kind.
    world().Disconnect(first->inputs[0], nullptr);
    EXPECT_EQ(first->outputs[0]->acceptedTypes, PACKET_BITMAP);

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
    EXPECT_EQ(loaded.outputs[0]->acceptedTypes, PACKET_BITMAP);

    // Version 1 carries no kind: a heightfield output, and the base record read in full.
    BiasGain old;
    Param(old, "Bias")->value.f = 0.75f;
    std::string v1 = RecordOf(old, "BIGA", 1);
    BiasGain fromV1;
    ASSERT_TRUE(LoadRecord(fromV1, v1));
    EXPECT_EQ(fromV1.GetOutputKind(), PACKET_HEIGHTFIELD);
    EXPECT_EQ(fromV1.outputs[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    EXPECT_EQ(Param(fromV1, "Bias")->value.f, 0.75f);

    BiasGain copy;
    copy.CopyFrom(first);
    EXPECT_EQ(copy.GetOutputKind(), PACKET_BITMAP);
    EXPECT_EQ(copy.outputs[0]->acceptedTypes, PACKET_BITMAP);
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
