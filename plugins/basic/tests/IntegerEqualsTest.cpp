// Integer Equals: integer and choice inputs, refused inputs, the comparison value's port
// and the evaluation shown after the build.
#include <gtest/gtest.h>

#include "core/packet/ParamPacket.h"
#include "plugins/basic/devices/IntegerEquals.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using IntegerEqualsTest = WorldFixture;

// The payload is stored as an integer whatever type is named, so a test can send a float, boolean
// or text tag around the same value. What the device then does differently can only come from the
// type.
ParamPacketRef Carrying(int type, int32_t value) {
    ParamPacketRef p = ParamPacket::Create();
    p->parameter.type = type;
    p->parameter.value = ParameterValue::Int(value);
    return p;
}

// Reads the parameter the user sees, not the output packet. The device's result reaches it through
// the queued run functions, so a test has to call ProcessRunFunctions after a build before asking.
bool Evaluation(Equals& d) { return Param(d, "Current Evaluation")->value.b != 0; }

} // namespace

TEST_F(IntegerEqualsTest, ComparesIntegersAndChoices) {
    auto* d = Add<Equals>();
    EXPECT_EQ(Param(*d, "Current Evaluation")->flags, 0x19);
    EXPECT_EQ(Param(*d, "Comparison Value")->style, PS_HIDE_SLIDER);
    EXPECT_FALSE(d->IsPreviewable());
    EXPECT_FALSE(d->SupportsPresets());
    struct Case {
        int type;
        int32_t value, comparison;
        bool result;
    } cases[] = {{PT_INTEGER, 5, 5, true}, {PT_INTEGER, 6, 5, false}, {PT_CHOICE, 2, 2, true}, {PT_CHOICE, 2, 3, false}};
    // One device serves the four cases and the expected results go true, false, true, false. Each
    // build therefore has to replace the evaluation left by the one before.
    for (const Case& k : cases) {
        ResetResults();
        PacketSource* src = Source(Carrying(k.type, k.value), PACKET_PARAMETER);
        ASSERT_TRUE(Link(src, 0, d, 0));
        Param(*d, "Comparison Value")->value.i = k.comparison;
        BuildContext c = Context(Area(2, 2));
        ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
        PacketRef out = Output(d);
        ASSERT_TRUE(out);
        // The packet type is checked before the static_cast below, which makes no check of its own
        // at run time.
        ASSERT_EQ(out->GetType(), PACKET_PARAMETER);
        const Parameter& p = static_cast<ParamPacket*>(out.Get())->parameter;
        EXPECT_EQ(p.type, PT_BOOLEAN);
        EXPECT_EQ(p.value.b != 0, k.result);
        host.appImpl.ProcessRunFunctions();   // the GUI thread shows the result
        EXPECT_EQ(Evaluation(*d), k.result) << k.value;
    }
}

TEST_F(IntegerEqualsTest, OtherInputsLeaveItNotBuiltAndTheLastEvaluation) {
    auto* d = Add<Equals>();
    // The value 0 equals the untouched Comparison Value of 0, so this first build leaves the
    // evaluation true. The refused builds below need that starting point to show that they leave
    // it alone.
    PacketSource* src = Source(Carrying(PT_INTEGER, 0), PACKET_PARAMETER);
    ASSERT_TRUE(Link(src, 0, d, 0));
    BuildContext c = Context(Area(2, 2));
    ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
    host.appImpl.ProcessRunFunctions();
    ASSERT_TRUE(Evaluation(*d));

    for (int type : {PT_FLOAT, PT_BOOLEAN, PT_TEXT}) {
        ResetResults();
        // The payload stays 0 and would still match the comparison value, so a refusal here rests
        // on the type.
        src->packet = Carrying(type, 0);
        EXPECT_EQ(BuildAll({src, d}, c), BUILD_NOT_BUILT) << type;
        // The queue is run even after a refused build, so that a false posted by it would show up
        // in the next line.
        host.appImpl.ProcessRunFunctions();
        EXPECT_TRUE(Evaluation(*d));
    }
    ResetResults();
    world().Disconnect(d->Inputs()[0], nullptr);
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
}

TEST_F(IntegerEqualsTest, ComparisonPortOverridesForTheBuild) {
    auto* d = Add<Equals>();
    PacketSource* value = Source(Carrying(PT_INTEGER, 7), PACKET_PARAMETER);
    PacketSource* comparison = Source(Carrying(PT_INTEGER, 7), PACKET_PARAMETER);
    ASSERT_TRUE(Link(value, 0, d, 0));
    // The second parameter port supplies the comparison value. Input 7 against the stored 0 would
    // be false, so the true result below needs the 7 from this port.
    ASSERT_TRUE(world().Connect(comparison->Outputs()[0], d->ParameterPorts()[1], false));
    BuildContext c = Context(Area(2, 2));
    ASSERT_EQ(BuildAll({value, comparison, d}, c), BUILD_DONE);
    EXPECT_NE(static_cast<ParamPacket*>(Output(d).Get())->parameter.value.b, 0);
    EXPECT_EQ(Param(*d, "Comparison Value")->value.i, 0);   // the stored value stays
    host.appImpl.ProcessRunFunctions();
    EXPECT_TRUE(Evaluation(*d));

    // The record: tag and version 1.
    EXPECT_EQ(SaveRecord(*d).substr(0, 5), std::string("I_EQ\x01", 5));
}
