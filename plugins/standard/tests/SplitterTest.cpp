// Splitter and the obsolete Combiner: clones of any packet on every output, the output count
// through the dialog (connected outputs kept), copies and records with damaged counts; the
// Combiner's eight operations, grids that differ, and its three record layouts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/packet/BMPacket.h"
#include "core/platform/MessageBoxCodes.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/Combiner.h"
#include "plugins/standard/filters/Splitter.h"
#include "plugins/standard/tests/SelectorsTestSupport.h"

using namespace SelectorsSupport;

namespace {
// Tests two devices with several ports: Splitter clones one input packet to every output, and
// Combiner merges two heightfields by a numbered method. Builds run in a world and their results
// are fetched with Out, while the record tests save, alter or hand-build byte strings and load
// them into a device. Splitter has to keep its Outputs parameter and its real port count in step
// after a dialog, a load or a copy. CombineCells is checked by value and then serves as the
// reference for the built Combiner.
struct SplitterTest : WorldFixture {
    // Returns the packet untyped, since a splitter carries bitmaps as well as heightfields;
    // callers cast it.
    PacketRef Out(Device* d, int i) { return results().doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, i); }
};
} // namespace

TEST_F(SplitterTest, IdentityPortsAndParameters) {
    Splitter s;
    EXPECT_STREQ(s.GetTag(), "SPLT");
    EXPECT_STREQ(s.GetTypeName(), "Splitter");
    EXPECT_STREQ(s.GetDescription(), "Split an output into several paths");
    EXPECT_EQ(s.GetCategory(), 4);
    EXPECT_EQ(s.GetColor(), 0xD5935E);
    EXPECT_FALSE(s.HasMaskInput());
    EXPECT_EQ(s.InputCount(), 1);
    EXPECT_EQ(s.OutputCount(), 3);
    ExpectParameters(s, {{"Outputs", PT_INTEGER, 3, 2, 16, 0x1}});

    Combiner c;
    EXPECT_STREQ(c.GetTag(), "COMB");
    EXPECT_STREQ(c.GetTypeName(), "Combiner");
    EXPECT_STREQ(c.GetDescription(), "Combine several inputs procedurally");
    EXPECT_EQ(c.GetCategory(), 3);
    EXPECT_EQ(c.GetColor(), 0xB0723D);
    EXPECT_FALSE(c.HasMaskInput());
    EXPECT_EQ(c.InputCount(), 2);
    EXPECT_EQ(c.OutputCount(), 1);
    ExpectParameters(c, {{"Method", PT_INTEGER, 0, 0, 7, 0}, {"Strength", PT_FLOAT, 0.5, 0, 1, 0}});
}

TEST_F(SplitterTest, EveryOutputGetsItsOwnCloneOfAnyPacket) {
    BMPacketRef bitmap = BMPacket::CreateWithArea(Area(3, 2));
    // Red is 0.1 times the index, so cell 4 has to read 0.4 in every clone.
    for (uint64_t i = 0; i < bitmap->CellCount(); ++i) bitmap->cells[i] = {0.1f * i, 0.2f, 0.3f};
    auto* src = Add<PacketSource>(bitmap);
    auto* s = Add<Splitter>();
    ASSERT_TRUE(world().Connect(src->Outputs()[0], s->Inputs()[0], false));
    ASSERT_TRUE(BuildWorld(Area(3, 2), false));
    const TXPacket* seen[3] = {};
    for (int i = 0; i < 3; ++i) {
        BMPacketRef out = CastToBMPacket(Out(s, i));
        ASSERT_TRUE(out) << i;
        EXPECT_FLOAT_EQ(out->cells[4].r, 0.4f);
        seen[i] = out.Get();
    }
    // Separate packets mean that changing one output's cells cannot alter another's or the
    // source's bitmap.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], bitmap.Get());

    // Empties the world, so src and s must not be used from here on.
    world().Clear();
    auto* lone = Add<Splitter>();
    ASSERT_TRUE(BuildWorld(Area(3, 2), false));
    EXPECT_FALSE(Out(lone, 0));
}

TEST_F(SplitterTest, DialogKeepsConnectedOutputs) {
    auto* s = Add<Splitter>();
    Parameter* outputs = Param(*s, "Outputs");
    // No output connected: 2 .. 16.
    ui.dialogAnswers.push_back({Tellurix::TX_IDCANCEL, false});
    EXPECT_FALSE(s->EditParameters());
    EXPECT_EQ(outputs->minimum.i, 2);
    EXPECT_EQ(s->OutputCount(), 3);

    // Four outputs are needed so that index 3 exists to be connected.
    s->ResizePorts(1, 4, PACKET_HEIGHTFIELD);
    auto* first = Add<Splitter>();
    auto* fourth = Add<Splitter>();
    ASSERT_TRUE(world().Connect(s->Outputs()[0], first->Inputs()[0], false));
    ASSERT_TRUE(world().Connect(s->Outputs()[3], fourth->Inputs()[0], false));
    // The linked inputs point at these port objects, so a resize has to keep the objects
    // themselves and not put equal ones in their place.
    Port* link0 = s->Outputs()[0];
    Port* link3 = s->Outputs()[3];
    outputs->value.i = 5;   // what the user chooses in the dialog
    ui.dialogAnswers.push_back({Tellurix::TX_IDOK, true});
    EXPECT_TRUE(s->EditParameters());
    // The highest connected index is 3, so the count may not go below 3 + 1 = 4, although just two
    // outputs are linked.
    EXPECT_EQ(outputs->minimum.i, 4);
    ASSERT_EQ(s->OutputCount(), 5);
    EXPECT_EQ(s->Outputs()[0], link0);
    EXPECT_EQ(s->Outputs()[3], link3);
    EXPECT_EQ(first->Inputs()[0]->GetConnectedPort(), link0);
    EXPECT_EQ(fourth->Inputs()[0]->GetConnectedPort(), link3);

    // The raised minimum is kept with the parameter list.
    Splitter loaded;
    // A new Splitter has 3 outputs, so the 5 has to come from the record.
    ASSERT_TRUE(LoadRecord(loaded, SaveRecord(*s)));
    EXPECT_EQ(loaded.OutputCount(), 5);
}

TEST_F(SplitterTest, RecordsRebuildTheOutputsFromAHeldCount) {
    Splitter a;
    // Sets the parameter without resizing the ports of a; the load has to take b from 3 outputs to
    // 7.
    Param(a, "Outputs")->value.i = 7;
    const std::string bytes = SaveRecord(a);
    EXPECT_EQ(bytes.substr(0, 4), "SPLT");
    EXPECT_EQ(bytes[4], 1);
    Splitter b;
    ASSERT_TRUE(LoadRecord(b, bytes));
    EXPECT_EQ(b.OutputCount(), 7);
    EXPECT_EQ(b.InputCount(), 1);

    // A list loaded in replace mode (a whole-device preset) brings a count of its own.
    for (int count : {100000, -3, 0}) {
        Splitter c;
        Param(c, "Outputs")->value.i = count;
        // The minimum is damaged along with the value, so the loaded range cannot be what holds
        // the count within 2 .. 16.
        Param(c, "Outputs")->minimum.i = count;
        const std::string damaged = SaveRecord(c);
        Splitter d;
        d.Parameters().replaceMode = 1;
        ASSERT_TRUE(LoadRecord(d, damaged));
        EXPECT_GE(d.OutputCount(), 2) << count;
        EXPECT_LE(d.OutputCount(), 16) << count;
        // The held count has to be written back, or the parameter would disagree with the ports.
        EXPECT_EQ(Param(d, "Outputs")->value.i, d.OutputCount());
    }

    std::string wrong = bytes;
    wrong[0] = 'T';
    EXPECT_FALSE(LoadRecord(b, wrong));

    Splitter copy;
    // b has just refused a record with a wrong tag; the 7 copied from it shows that the refusal
    // left its outputs alone.
    copy.CopyFrom(&b);
    EXPECT_EQ(copy.OutputCount(), 7);
    EXPECT_EQ(Param(copy, "Outputs")->value.i, 7);
}

TEST(CombinerCells, EveryMethod) {
    // s is the strength, a and b the two inputs. Method 1 at strength 0.5 gives 0.5 x 0.8 - 0.5 x
    // 0.2 = 0.3. In methods 6 and 7 at strength 0 the weight k is 1 - |a - b|: for 0.5 and 0.4 it
    // is 0.9, so the max form gives 0.9 x 0.5 + 0.1 x 0.4 = 0.49, and for 1 and 0 it is 0. At
    // strength 1 the larger or smaller input passes whole.
    struct Case {
        int method;
        float s, a, b, want;
    } cases[] = {
        {0, 1.0f, 0.2f, 0.7f, 0.7f},    // strength 1: B
        {0, 0.25f, 0.2f, 0.6f, 0.25f * 0.6f + 0.75f * 0.2f},
        {1, 1.0f, 0.2f, 0.7f, 0.0f},    // -b, clamped
        {1, 0.5f, 0.8f, 0.2f, 0.3f},
        {2, 0.3f, 0.5f, 0.4f, 0.2f},
        {3, 0.5f, 0.5f, 0.4f, std::pow(0.5f, 3.0f * 0.5f * 0.4f + 1.0f)},
        {4, 0.0f, 0.3f, 0.0f, 1.0f},    // a^0
        {5, 0.5f, 0.3f, 0.4f, std::atan2(0.3f, 0.4f) * 0.5f + 0.7f * 0.5f},
        {6, 1.0f, 0.3f, 0.8f, 0.8f},    // max
        {6, 0.0f, 1.0f, 0.0f, 0.0f},    // k = 0
        {6, 0.0f, 0.5f, 0.4f, 0.49f},
        {7, 1.0f, 0.3f, 0.8f, 0.3f},    // min
        {7, 0.0f, 0.5f, 0.4f, 0.9f * 0.4f + 0.1f * 0.5f},
    };
    for (const Case& c : cases) {
        // CombineCells writes its result over the first array, so each case works on a copy.
        float a = c.a;
        ASSERT_TRUE(Corvex::CombineCells(&a, &c.b, 1, c.method, c.s));
        EXPECT_NEAR(a, c.want, 1e-6f) << c.method << " s " << c.s << " a " << c.a << " b " << c.b;
    }
    float a = 0.5f, b = 0.5f;
    // 8 and -1 lie just outside 0 .. 7: the call has to answer false and leave the cells
    // untouched.
    EXPECT_FALSE(Corvex::CombineCells(&a, &b, 1, 8, 0.5f));
    EXPECT_FALSE(Corvex::CombineCells(&a, &b, 1, -1, 0.5f));
    EXPECT_EQ(a, 0.5f);
}

TEST_F(SplitterTest, CombinerBuilds) {
    const WorldArea area = Area(5, 4);
    // A runs past 0 .. 1 on both sides, so that clamped and unclamped results can be told apart.
    HFieldRef a = RandomField(area, 1, -0.5f, 1.5f), b = RandomField(area, 2);
    auto* sa = Source(a);
    auto* sb = Source(b);
    auto* c = Add<Combiner>();
    c->SetName("Old");
    ASSERT_TRUE(Link(sa, c, 0));
    ASSERT_TRUE(Link(sb, c, 1));
    Param(*c, "Method")->value.i = 6;
    Param(*c, "Strength")->value.f = 0.3f;
    ASSERT_TRUE(BuildWorld(area, false));
    std::vector<float> want(a->cells, a->cells + a->CellCount());
    // The reference comes from the same function, so this part checks the device's inputs and
    // parameters, not the arithmetic.
    Corvex::CombineCells(want.data(), b->cells, want.size(), 6, 0.3f);
    HFieldRef out = CastToHField(Out(c, 0));
    ASSERT_TRUE(out);
    EXPECT_STREQ(out->GetTag(), "Old: slot 0");
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(SameBits(out->cells[i], want[i])) << i;

    // Grids that differ: A passes unchanged, not clamped.
    sb->field = RandomField(Area(4, 4), 3);
    ASSERT_TRUE(BuildWorld(area, false));
    EXPECT_TRUE(SameCells(CastToHField(Out(c, 0)), a));

    // A method outside 0..7, or a missing input: not built.
    sb->field = b;
    Param(*c, "Method")->value.i = 9;
    ASSERT_TRUE(BuildWorld(area, false));
    EXPECT_FALSE(Out(c, 0));
    Param(*c, "Method")->value.i = 0;
    // With B missing, A is not passed through, unlike with grids that differ. The build itself
    // still answers true.
    c->Inputs()[1]->Disconnect(nullptr);
    ASSERT_TRUE(BuildWorld(area, false));
    EXPECT_FALSE(Out(c, 0));
}

TEST_F(SplitterTest, CombinerRecordsOfEveryVersion) {
    Combiner a;
    Param(a, "Method")->value.i = 5;
    Param(a, "Strength")->value.f = 0.75f;
    const std::string bytes = SaveRecord(a);
    EXPECT_EQ(bytes.substr(0, 4), "COMB");
    EXPECT_EQ(bytes[4], 3);
    Combiner b;
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(b, bytes, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Param(b, "Method")->value.i, 5);
    EXPECT_FLOAT_EQ(Param(b, "Strength")->value.f, 0.75f);

    // Version 2: "Strength" was an integer percentage.
    Combiner v2;
    Parameter* strength = Param(v2, "Strength");
    // Turns the parameter back into its old form, 40 on a scale of 0 .. 100, so that BaseRecord
    // writes a version 2 list.
    strength->type = PT_INTEGER;
    strength->value = ParameterValue::Int(40);
    strength->minimum = ParameterValue::Int(0);
    strength->maximum = ParameterValue::Int(100);
    std::string old2 = "COMB";
    old2 += '\x02';
    old2 += BaseRecord(v2);
    // 0 merges the record's list into the device's, 1 replaces it. Both have to end with a float
    // of 40 / 100 = 0.4 and a maximum of 1.
    for (int replace : {0, 1}) {
        Combiner c;
        c.Parameters().replaceMode = static_cast<uint8_t>(replace);
        ASSERT_TRUE(LoadRecord(c, old2));
        Parameter* p = Param(c, "Strength");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, PT_FLOAT) << replace;
        EXPECT_FLOAT_EQ(p->value.f, 0.4f) << replace;
        EXPECT_FLOAT_EQ(p->maximum.f, 1.0f);
    }
    // Version 2 without a strength in its list: nothing more happens.
    Combiner none;
    none.Parameters().parameters.clear();
    Combiner d;
    ASSERT_TRUE(LoadRecord(d, std::string("COMB\x02") + BaseRecord(none)));
    // With no stored percentage the default has to stay 0.5 and not be scaled as if it were one.
    EXPECT_FLOAT_EQ(Param(d, "Strength")->value.f, 0.5f);

    // No version byte: the strength percentage and the method.
    std::string old = "COMB";
    // 30 percent has to become 0.3. The base record's list is empty, so both expected values come
    // from these two integers.
    Append(old, int32_t(30));
    Append(old, int32_t(6));
    Combiner e;
    ASSERT_TRUE(LoadRecord(e, old + BaseRecord(none), &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Param(e, "Method")->value.i, 6);
    EXPECT_FLOAT_EQ(Param(e, "Strength")->value.f, 0.3f);

    std::string wrong = bytes;
    wrong[2] = 'N';
    EXPECT_FALSE(LoadRecord(e, wrong));
    // Seven bytes hold the tag and three of the strength's four.
    EXPECT_FALSE(LoadRecord(e, old.substr(0, 7)));
}
