// Combiner: the eleven methods, heightfield and bitmap paths, the output kind that follows the
// links (record versions 1 and 2, copies), swapping the inputs, and inputs that do not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugins/basic/devices/Combiner.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using CombinerTest = WorldFixture;

// Writes both values straight into the parameters. Results already built are not reset here, so a
// test that changes a built device does that itself.
void SetMethod(Device& d, int method, float strength) {
    Param(d, "Method")->value.i = method;
    Param(d, "Strength")->value.f = strength;
}

// With the same value in every cell, one expected number holds for the whole output.
HFieldRef Flat(const WorldArea& a, float v) {
    return FieldOf(a, [v](uint64_t) { return v; });
}

} // namespace

// Checks the function for single values, apart from any device or packet. Strength moves the
// result from a towards what the method gives at full strength: the minimum of 0.8 and 0.2 is 0.2,
// and strength 0.5 stops half way at 0.5. Results may leave 0..1, as 1.4 for the sum and -0.6 for
// the difference show.
TEST(CombineValuesTest, MethodsAsTabled) {
    struct Case {
        int method;
        float a, b, s, expected;
    } cases[] = {
        {COMBINE_AVERAGE, 0.3f, 0.9f, 0.0f, 0.3f},     // strength 0: A
        {COMBINE_AVERAGE, 0.3f, 0.9f, 1.0f, 0.9f},     // strength 1: B
        {COMBINE_AVERAGE, 0.2f, 0.6f, 0.5f, 0.4f},
        {COMBINE_ADD, 0.7f, 0.7f, 1.0f, 1.4f},         // clamped later
        {COMBINE_SUBTRACT, 0.2f, 0.8f, 1.0f, -0.6f},
        {COMBINE_MULTIPLY, 0.5f, 0.5f, 1.0f, 0.25f},
        {COMBINE_MAX, 0.2f, 0.8f, 1.0f, 0.8f},
        {COMBINE_MAX, 0.8f, 0.2f, 1.0f, 0.8f},
        {COMBINE_MIN, 0.2f, 0.8f, 1.0f, 0.2f},
        {COMBINE_MIN, 0.8f, 0.2f, 0.5f, 0.5f},
        {COMBINE_POWER, 0.3f, 0.0f, 0.7f, 0.3f},       // b = 0: a itself
        {COMBINE_POWER, 0.5f, 0.25f, 1.0f, 0.25f},     // a^2
        {COMBINE_ROOT, 0.01f, 1.0f, 1.0f, std::pow(0.01f, 1.0f - 0.999f)},
        {COMBINE_DETAIL, 0.3f, 0.5f, 0.8f, 0.3f},      // b = 0.5: a itself
        {COMBINE_DIFFERENCES, 0.2f, 0.8f, 1.0f, 0.6f},
        {COMBINE_SCREEN, 0.3f, 0.0f, 1.0f, 0.3f},
        {COMBINE_SCREEN, 0.3f, 1.0f, 1.0f, 1.0f},
        {42, 0.3f, 1.0f, 1.0f, 0.3f},                  // unknown method: A
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CombineValues(c.method, c.a, c.b, c.s), c.expected, 1e-6f) << c.method << " " << c.a;
    // Root with s = 1 and b = 1 brightens dark cells strongly.
    EXPECT_GT(CombineValues(COMBINE_ROOT, 0.01f, 1.0f, 1.0f), 0.99f);
    // A negative base under a fractional exponent has no real value. The NaN is passed on from
    // here; the heightfield build turns it into 1, as the next test checks.
    EXPECT_TRUE(std::isnan(CombineValues(COMBINE_POWER, -0.5f, 0.5f, 0.3f)));
}

// The same arithmetic through a whole build, where the limits apply: 0.7 + 0.7 = 1.4 is cut to 1,
// 0.2 - 0.9 = -0.7 is raised to 0, and the average at strength 0.25 gives 0.2 + 0.25 x 0.4 = 0.3.
TEST_F(CombinerTest, HeightfieldsAreCombinedInPlaceAndClamped) {
    const WorldArea a = Area(3, 2);
    struct Case {
        int method;
        float s, a, b, expected;
    } cases[] = {
        {COMBINE_ADD, 1.0f, 0.7f, 0.7f, 1.0f},
        {COMBINE_SUBTRACT, 1.0f, 0.2f, 0.9f, 0.0f},
        {COMBINE_POWER, 0.3f, -0.5f, 0.5f, 1.0f},   // NaN becomes 1
        {COMBINE_AVERAGE, 0.25f, 0.2f, 0.6f, 0.3f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        // All cases share one world, so each starts from cleared results and links sources and a
        // device of its own.
        ResetResults();
        PacketSource* first = Source(Flat(a, k.a));
        PacketSource* second = Source(Flat(a, k.b));
        auto* d = Add<Combiner2>();
        SetMethod(*d, k.method, k.s);
        ASSERT_TRUE(Link(first, 0, d, 0));
        ASSERT_TRUE(Link(second, 0, d, 1));
        BuildContext c = Context(a);
        ASSERT_EQ(BuildAll({first, second, d}, c), BUILD_DONE);
        HFieldRef out = CastToHField(Output(d));
        ASSERT_TRUE(out);
        for (uint64_t i = 0; i < out->CellCount(); ++i) EXPECT_NEAR(out->cells[i], k.expected, 1e-6f);
        EXPECT_STREQ(out->GetTag(), "Combiner: slot 0");
    }
}

TEST_F(CombinerTest, ABitmapMakesBothBitmapsAndHeightsTurnGrey) {
    const WorldArea a = Area(2, 2);
    HFieldRef heights = FieldOf(a, [](uint64_t i) { return 0.1f * static_cast<float>(i + 1); });
    // The hints 1 and 2 have no bit in common, so the 3 expected below can only come from both
    // inputs together.
    heights->displayHint = 1;
    PacketSource* hs = Source(heights);
    BMPacketRef colours = BitmapOf(a, [](uint64_t) { return rgb96_data_element{0.9f, 0.5f, 0.0f}; });
    colours->displayHint = 2;
    PacketSource* bs = Source(colours);
    auto* d = Add<Combiner2>();
    SetMethod(*d, COMBINE_AVERAGE, 0.0f);   // A as it came: the grey bitmap of input 0
    ASSERT_TRUE(Link(hs, 0, d, 0));
    ASSERT_TRUE(Link(bs, 0, d, 1));
    // The kind is settled by the links alone, before anything is built; one bitmap among the
    // inputs is enough.
    EXPECT_EQ(d->GetOutputKind(), PACKET_BITMAP);
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({hs, bs, d}, c), BUILD_DONE);
    BMPacketRef out = CastToBMPacket(Output(d));
    ASSERT_TRUE(out);
    for (int i = 0; i < 4; ++i) {
        const float h = 0.1f * static_cast<float>(i + 1);
        // At strength 0 the output is input 0 after its conversion, so each height must appear in
        // all three channels and none of the colours of input 1 may show.
        EXPECT_FLOAT_EQ(out->cells[i].r, h);
        EXPECT_FLOAT_EQ(out->cells[i].g, h);
        EXPECT_FLOAT_EQ(out->cells[i].b, h);
    }
    EXPECT_EQ(out->displayHint, 3);   // both inputs' hints

    // Channel by channel with the other input's channel: "Add" with strength 1, clamped.
    ResetResults();
    SetMethod(*d, COMBINE_ADD, 1.0f);
    ASSERT_EQ(BuildAll({hs, bs, d}, c), BUILD_DONE);
    out = CastToBMPacket(Output(d));
    ASSERT_TRUE(out);
    // Cell 0 has the height 0.1 in every channel, which gives 0.1 + 0.9, 0.1 + 0.5 and 0.1 + 0.0.
    EXPECT_FLOAT_EQ(out->cells[0].r, 1.0f);
    EXPECT_FLOAT_EQ(out->cells[0].g, 0.6f);
    EXPECT_FLOAT_EQ(out->cells[0].b, 0.1f);
}

TEST_F(CombinerTest, MissingOrMismatchedInputs) {
    PacketSource* small = Source(Flat(Area(4, 4), 0.5f));
    PacketSource* large = Source(Flat(Area(5, 4), 0.5f));
    auto* d = Add<Combiner2>();
    ASSERT_TRUE(Link(small, 0, d, 0));
    BuildContext c = Context(Area(4, 4));
    // One linked input is not enough: the device stays unbuilt, which is a different answer from
    // the failure for inputs that do not fit.
    EXPECT_EQ(BuildAll({small, d}, c), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(d));
    // B would be read past its cells: refused with a failure.
    ASSERT_TRUE(Link(large, 0, d, 1));
    // The small source was built by the call above and its result is still held, so only the new
    // source and the device are listed. The grids differ by one column, 16 cells against 20.
    EXPECT_EQ(BuildAll({large, d}, c), BUILD_FAILED);
    EXPECT_FALSE(Output(d));
}

TEST_F(CombinerTest, OutputKindFollowsNewLinksOnlyAndDownTheChain) {
    PacketSource* heights = Source(Flat(Area(2, 2), 0.5f));
    PacketSource* bitmaps = Source(BitmapOf(Area(2, 2), [](uint64_t) { return rgb96_data_element{}; }));
    auto* first = Add<Combiner2>();
    auto* second = Add<Combiner2>();
    // The two combiners are joined before any source is linked, so every later change of kind has
    // to travel from the first to the second.
    ASSERT_TRUE(Link(first, 0, second, 0));
    ASSERT_TRUE(Link(heights, 0, first, 0));
    EXPECT_EQ(first->Outputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    ASSERT_TRUE(Link(bitmaps, 0, first, 1));
    EXPECT_EQ(first->GetOutputKind(), PACKET_BITMAP);
    EXPECT_EQ(first->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_EQ(second->GetOutputKind(), PACKET_BITMAP);   // told through its own hook
    // Unlinking keeps the kind until an input is linked again.
    world().Disconnect(first->Inputs()[1], nullptr);
    // This differs from the checkpoint device, whose outputs drop their kind on unlinking. Here
    // only a new link works the kind out again, and with heightfields on both inputs it returns to
    // heightfield.
    EXPECT_EQ(first->GetOutputKind(), PACKET_BITMAP);
    ASSERT_TRUE(Link(heights, 0, first, 1));
    EXPECT_EQ(first->GetOutputKind(), PACKET_HEIGHTFIELD);
    EXPECT_EQ(second->GetOutputKind(), PACKET_HEIGHTFIELD);
}

TEST_F(CombinerTest, RecordKeepsTheOutputKindAndCopiesDo) {
    Combiner2 d;
    PacketSource* bitmaps = Source(BitmapOf(Area(2, 2), [](uint64_t) { return rgb96_data_element{}; }));
    auto* linked = Add<Combiner2>();
    // Nothing is built in this test; this single link is what makes the kind a bitmap, which
    // differs from the default and so shows whether it survives.
    ASSERT_TRUE(Link(bitmaps, 0, linked, 0));
    Param(*linked, "Method")->value.i = COMBINE_SCREEN;

    const std::string record = SaveRecord(*linked);
    // Four bytes of tag, one of version and four for the kind make 9 bytes at least.
    ASSERT_GE(record.size(), 9u);
    EXPECT_EQ(record.substr(0, 5), std::string("CMB2\x02", 5));
    int32_t kind = 0;
    // The kind starts at offset 5, which is not aligned for an int32_t, so it is copied out
    // instead of being read through a cast pointer.
    std::memcpy(&kind, record.data() + 5, 4);
    EXPECT_EQ(kind, PACKET_BITMAP);
    ASSERT_TRUE(LoadRecord(d, record));
    EXPECT_EQ(d.GetOutputKind(), PACKET_BITMAP);
    // The loaded device has no links to derive the kind from, so the port's accepted types must be
    // set from the record as well.
    EXPECT_EQ(d.Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    EXPECT_EQ(Param(d, "Method")->value.i, COMBINE_SCREEN);

    // Version 1 has no kind: a new device keeps its heightfield output.
    Combiner2 fromV1;
    ASSERT_TRUE(LoadRecord(fromV1, RecordOf(*linked, "CMB2", 1)));
    EXPECT_EQ(fromV1.GetOutputKind(), PACKET_HEIGHTFIELD);
    // The method still arrives, which shows that the loader does not skip four bytes for a kind
    // that version 1 does not hold.
    EXPECT_EQ(Param(fromV1, "Method")->value.i, COMBINE_SCREEN);

    Combiner2 copy;
    copy.CopyFrom(linked);
    EXPECT_EQ(copy.GetOutputKind(), PACKET_BITMAP);
    // The kind and the accepted types of the port must agree in a copy too, just as after loading.
    EXPECT_EQ(copy.Outputs()[0]->acceptedTypes, PACKET_BITMAP);
}

TEST_F(CombinerTest, SwapInputsMovesTheLinks) {
    PacketSource* a = Source(Flat(Area(2, 2), 0.8f));
    PacketSource* b = Source(Flat(Area(2, 2), 0.2f));
    auto* d = Add<Combiner2>();
    ASSERT_TRUE(Link(a, 0, d, 0));
    EXPECT_EQ(d->GetCommandCount(), 1);
    EXPECT_STREQ(d->GetCommandName(0), "Swap inputs");
    // The swap also works with one input free: the link moves from input 0 to input 1 and leaves
    // input 0 empty.
    EXPECT_TRUE(d->RunCommand(0));
    EXPECT_FALSE(d->Inputs()[0]->GetConnectedPort());
    EXPECT_EQ(d->Inputs()[1]->GetConnectedDevice(), a);

    // With both linked, the operands exchange roles.
    ASSERT_TRUE(Link(b, 0, d, 0));
    SetMethod(*d, COMBINE_SUBTRACT, 1.0f);
    BuildContext c = Context(Area(2, 2));
    ASSERT_EQ(BuildAll({a, b, d}, c), BUILD_DONE);
    EXPECT_FLOAT_EQ(CastToHField(Output(d))->cells[0], 0.0f);   // 0.2 - 0.8, clamped
    // Results are not reset here, so the swap itself must make the old one stale; otherwise the
    // second build would still show 0. With the operands exchanged the difference is 0.8 - 0.2 =
    // 0.6.
    EXPECT_TRUE(d->RunCommand(0));
    ASSERT_EQ(BuildAll({a, b, d}, c), BUILD_DONE);
    EXPECT_NEAR(CastToHField(Output(d))->cells[0], 0.6f, 1e-6f);
}
