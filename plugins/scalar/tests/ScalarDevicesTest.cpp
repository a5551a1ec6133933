// The eight devices' identity, ports and parameters; the transformers' arithmetic with the
// edge cases of their ranges; builds that change the input packet in place, refuse what is not
// a float parameter packet, and show their result in "Current Value" once the GUI thread runs
// what the build posted; the generators with their parameter ports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/packet/CoordPacket.h"
#include "core/packet/ScalarPacket.h"
#include "plugins/scalar/devices/CoordGenerator.h"
#include "plugins/scalar/devices/IntegerGenerator.h"
#include "plugins/scalar/devices/ScalarArithmetic.h"
#include "plugins/scalar/devices/ScalarClamp.h"
#include "plugins/scalar/devices/ScalarCombiner.h"
#include "plugins/scalar/devices/ScalarGenerator.h"
#include "plugins/scalar/devices/ScalarInverter.h"
#include "plugins/scalar/devices/ScalarMath.h"
#include "plugins/scalar/devices/ScalarSplitter.h"
#include "plugins/scalar/tests/ScalarTestSupport.h"

using namespace ScalarTest;

namespace {

// One expected row of the identity test, together with the device it describes. The row owns its
// device through a unique_ptr, so rows can't be copied: the array is filled in place and must be
// walked by reference.
struct IdentityRow {
    std::unique_ptr<Device> device;
    const char* tag;
    const char* name;
    const char* description;
    int color;
    bool presets;
    // outputMask is compared with the accepted types of each output. 0 means that any type may
    // pass, which is what the splitter's outputs carry until something feeds its input.
    int inputs, outputs, outputMask;
    const char* inputName;
    const char* outputName;
};

// One expected parameter. The three numbers are floats for every type, and ExpectParams casts them
// to int for parameters that are not PT_FLOAT. That is exact for the values used here, the largest
// being 65535, but a float can't hold every integer above 16777216.
struct ParamRow {
    const char* name;
    int type;
    float value, minimum, maximum;
    int style, flags;
    const char* text;   // null: none
};

// Compares a device's parameter list with the rows by position, so a changed order fails as surely
// as a changed value. Both counts are asserted before the loop, because it indexes the parameters
// by the row number. A failed ASSERT leaves only this helper: the calling test goes on with its
// next block.
void ExpectParams(Device& d, const std::vector<ParamRow>& rows) {
    ASSERT_EQ(d.ParameterCount(), static_cast<int>(rows.size()));
    ASSERT_EQ(d.ParameterPorts().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Parameter& p = d.Parameters().parameters[i];
        const ParamRow& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(p.name, r.name);
        EXPECT_EQ(p.type, r.type);
        EXPECT_EQ(p.style, r.style);
        EXPECT_EQ(p.flags, r.flags);
        // A null text in the row demands a null from GetText, not an empty string. The splitter's
        // "Outputs" is the row that uses this.
        if (r.text) EXPECT_STREQ(p.GetText(), r.text);
        else EXPECT_EQ(p.GetText(), nullptr);
        // The type decides which member of the value is compared: f for floats, i for integers and
        // choices alike. Reading the wrong one would compare unrelated bits.
        if (p.type == PT_FLOAT) {
            EXPECT_FLOAT_EQ(p.value.f, r.value);
            EXPECT_FLOAT_EQ(p.minimum.f, r.minimum);
            EXPECT_FLOAT_EQ(p.maximum.f, r.maximum);
        } else {
            EXPECT_EQ(p.value.i, static_cast<int>(r.value));
            EXPECT_EQ(p.minimum.i, static_cast<int>(r.minimum));
            EXPECT_EQ(p.maximum.i, static_cast<int>(r.maximum));
        }
    }
}

// Collects the labels of a choice parameter in index order. An unknown name gives an empty list,
// so the caller's comparison fails instead of dereferencing null.
std::vector<std::string> Labels(Device& d, const char* name) {
    std::vector<std::string> out;
    const Parameter* p = d.Parameters().Find(name);
    for (int k = 0; p && k < p->GetChoiceCount(); ++k) out.emplace_back(p->GetChoiceLabel(k));
    return out;
}

using ScalarDevices = ScalarWorld;

} // namespace

// Checks each device against its row, on a fresh device that is linked to nothing. The port masks
// depend on that: a splitter takes on the mask of whatever feeds it.
TEST_F(ScalarDevices, IdentityPortsAndColours) {
    constexpr int kValues = PACKET_PARAMETER | PACKET_SCALAR;
    IdentityRow rows[] = {
        {std::make_unique<ScalarGenerator>(), "S_GN", "Scalar Generator", "Outputs a single value between 0 and 1",
         0xDDEFDD, false, 0, 1, kValues, "Scalar Input", "Scalar Output"},
        {std::make_unique<ScalarClamp>(), "S_CP", "Scalar Clamp", "Adjust the range of a scalar", 0xF4DDDD, true, 1, 1,
         kValues, "Scalar Input", "Scalar Output"},
        {std::make_unique<ScalarInverter>(), "S_IN", "Scalar Inverter", "Returns the complement of a scalar value",
         0xF4DDDD, false, 1, 1, kValues, "Scalar Input", "Scalar Output"},
        {std::make_unique<ScalarSplitter>(), "SSPL", "Universal Splitter", "Split any datatype into several paths",
         0xF4DDDD, true, 1, 3, 0, "Primary Input", "Output"},
        {std::make_unique<ScalarArithmetic>(), "S_AR", "Scalar Arithmetic", "Modify the scalar value passed into itself",
         0xF4DDDD, true, 1, 1, kValues, "Scalar Input", "Scalar Output"},
        {std::make_unique<ScalarCombiner>(), "S_CM", "Scalar Combiner", "Combine two scalar values", 0xF4DDDD, true, 2, 1,
         kValues, "Scalar Input", "Scalar Output"},
        {std::make_unique<IntegerGenerator>(), "I_GN", "Integer Generator", "Outputs a single integer value", 0xDDEFDD,
         false, 0, 1, kValues, "Parameter Input", "Parameter Output"},
        {std::make_unique<CoordGenerator>(), "C_GN", "Coordinate Generator", "Outputs a single coordinate value",
         0xDDEFDD, false, 0, 1, PACKET_COORDINATE, "Coordinate Input", "Coordinate Output"},
    };
    for (IdentityRow& r : rows) {
        SCOPED_TRACE(r.tag);
        Device& d = *r.device;
        EXPECT_STREQ(d.GetTag(), r.tag);
        EXPECT_STREQ(d.GetTypeName(), r.name);
        EXPECT_STREQ(d.GetDescription(), r.description);
        EXPECT_EQ(d.GetColor(), r.color);
        EXPECT_EQ(d.GetCategory(), 17);
        EXPECT_FALSE(d.IsPreviewable());
        EXPECT_EQ(d.SupportsPresets(), r.presets);
        EXPECT_EQ(d.GetCommandCount(), 0);
        EXPECT_FALSE(d.RandomizeSeed(7));
        EXPECT_TRUE(d.GetIdentity().create && d.GetIdentity().destroy);
        // Asserted, not expected, so that a wrong port count ends the test before the names and
        // masks are looked at.
        ASSERT_EQ(d.InputCount(), r.inputs);
        ASSERT_EQ(d.OutputCount(), r.outputs);
        // The tag is compared as a std::string because == on two char pointers would compare
        // addresses. The splitter's input must stay open to any type (0), while the other devices'
        // inputs take parameter and scalar packets. For the generators, which have no inputs, the
        // loop does nothing.
        for (Port* p : d.Inputs()) EXPECT_EQ(p->acceptedTypes, r.tag == std::string("SSPL") ? 0 : kValues);
        for (OutputPort* p : d.Outputs()) EXPECT_EQ(p->acceptedTypes, r.outputMask);
        // Asked of the generators too, although they have no input port: the name for index 0 must
        // be there regardless of the port count.
        EXPECT_STREQ(d.GetInputName(0), r.inputName);
        EXPECT_STREQ(d.GetOutputName(0), r.outputName);
        // Made through its own create function, destroyed through the library's.
        Device* made = d.GetIdentity().create();
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->GetTypeName(), r.name);
        d.GetIdentity().destroy(made);
    }
}

// Pins names, order, ranges, defaults and flags of every parameter. Each device lives in its own
// block, so no state passes from one table to the next.
TEST_F(ScalarDevices, ParameterTables) {
    const char* current = "The current value that this device is producing";
    {
        ScalarGenerator d;
        ExpectParams(d, {{"Value", PT_FLOAT, 0, 0, 1, 0, 1, "The scalar value to generate."}});
    }
    {
        IntegerGenerator d;
        ExpectParams(d, {{"Value", PT_INTEGER, 0, 0, 65535, PS_HIDE_SLIDER, 1, "The integer value to generate."}});
    }
    {
        CoordGenerator d;
        ExpectParams(d, {{"X Value", PT_FLOAT, 0, -128, 128, 2, 0, "The X axis coordinate in worldspace"},
                         {"Y Value", PT_FLOAT, 0, -128, 128, 2, 0, "The Y axis coordinate in worldspace"}});
    }
    {
        ScalarClamp d;
        // The default of 0.5 matters beyond this table: the build tests below take it as the sign
        // that "Current Value" has not been written yet.
        ExpectParams(d, {{"Current Value", PT_FLOAT, 0.5f, 0, 1, 0, 25, current},
                         {"Max Range", PT_FLOAT, 1, 0, 1, 0, 0, "The maximum value to allow in the output"},
                         {"Min Range", PT_FLOAT, 0, 0, 1, 0, 0, "The minimum value to allow in the output"},
                         {"Type", PT_CHOICE, 0, 0, 1, 0, 0, "Specify how to clamp the input value to the specified range."}});
        // The position of a label is the value the parameter holds, here 0 for Rescale and 1 for
        // Clip. Records store that number and not the label, so swapping two labels would change
        // the meaning of saved devices.
        EXPECT_EQ(Labels(d, "Type"), (std::vector<std::string>{"Rescale", "Clip"}));
    }
    {
        ScalarArithmetic d;
        ExpectParams(d, {{"Current Value", PT_FLOAT, 0.5f, 0, 1, 0, 25, current},
                         {"Amount", PT_FLOAT, 0, 0, 1, 0, 0, "The scalar value to combine with the input value."},
                         {"Operation", PT_CHOICE, 0, 0, 2, 0, 1, "Specify the operation to perform on the input scalar."},
                         {"Clipping", PT_CHOICE, 1, 0, 1, 0, 1, "Specify how to handle values that leave the [0,1] range."}});
        EXPECT_EQ(Labels(d, "Operation"),
                  (std::vector<std::string>{"Add to value", "Subtract from value", "Multiply with value"}));
        EXPECT_EQ(Labels(d, "Clipping"), (std::vector<std::string>{"Rollover", "Clip"}));
    }
    {
        ScalarCombiner d;
        ExpectParams(d, {{"Current Value", PT_FLOAT, 0.5f, 0, 1, 0, 25, current},
                         {"Operation", PT_CHOICE, 0, 0, 2, 0, 1, "How should this device combine the two scalar inputs?"}});
        EXPECT_EQ(Labels(d, "Operation"), (std::vector<std::string>{"Add together", "Subtract B from A", "Multiply"}));
    }
    {
        ScalarSplitter d;
        // The default of 3 agrees with the three outputs that the identity test expects of a fresh
        // splitter.
        ExpectParams(d, {{"Outputs", PT_INTEGER, 3, 2, 16, 0, 1, nullptr}});
        // A fresh splitter already reports the mask 35, though its output ports still accept 0,
        // any type, until it is fed.
        EXPECT_EQ(d.TypeMask(), 35);
    }
    ScalarInverter none;
    EXPECT_EQ(none.ParameterCount(), 0);
}

// Plain functions on floats, so no world or device is needed.
TEST(ScalarMathTest, ArithmeticClampAndCombine) {
    using namespace ScalarMath;
    // Rollover adds or subtracts 1 once when the result leaves 0..1: 0.8 + 0.5 = 1.3 becomes 0.3,
    // and 0.2 - 0.5 = -0.3 becomes 0.7. It does not repeat, so 1.0 + 1.5 = 2.5 ends at 1.5, still
    // outside the range. A result of exactly 1 is left alone and does not become 0.
    struct Case {
        float x, amount;
        int op, clipping;
        float want;
    } arithmetic[] = {
        {0.8f, 0.5f, kAdd, kRollover, 0.3f},       {0.8f, 0.5f, kAdd, kClip, 1.0f},
        {0.2f, 0.5f, kSubtract, kRollover, 0.7f},  {0.2f, 0.5f, kSubtract, kClip, 0.0f},
        {0.5f, 0.5f, kMultiply, kClip, 0.25f},     {0.5f, 0.5f, kAdd, kRollover, 1.0f},   // 1 is inside
        {0.9f, 1.0f, kMultiply, kRollover, 0.9f},  {1.0f, 1.5f, kAdd, kRollover, 1.5f},   // one rollover only
        {0.0f, 1.5f, kSubtract, kRollover, -0.5f},
    };
    // Compared within 1e-6 because float sums such as 0.8 + 0.5 - 1 need not give the nearest
    // float to 0.3.
    for (const Case& c : arithmetic)
        EXPECT_NEAR(Arithmetic(c.x, c.amount, c.op, c.clipping), c.want, 1e-6f) << c.x << " op " << c.op;

    // Swapped bounds are put in order first, so 0.8 and 0.2 mean 0.2..0.8. Rescale then maps 0..1
    // onto that range: 1.0 gives 0.2 + 1.0 * 0.6 = 0.8, where unsorted bounds would give 0.2. Clip
    // leaves values inside the range unchanged and moves others to the nearer bound. Rescale also
    // holds its input, so 1.7 over 0..1 gives 1.0.
    struct ClampCase {
        float c, min, max;
        int type;
        float want;
    } clamps[] = {
        {0.5f, 0.8f, 0.2f, kRescale, 0.5f},  {0.9f, 0.8f, 0.2f, kClampClip, 0.8f}, {0.1f, 0.8f, 0.2f, kClampClip, 0.2f},
        {0.0f, 0.2f, 0.8f, kRescale, 0.2f},  {1.0f, 0.8f, 0.2f, kRescale, 0.8f},
        {0.3f, 0.0f, 1.0f, kRescale, 0.3f},  {1.7f, 0.0f, 1.0f, kRescale, 1.0f},   {-0.2f, 0.0f, 1.0f, kRescale, 0.0f},
        {0.37f, 0.0f, 1.0f, kClampClip, 0.37f},
    };
    for (const ClampCase& c : clamps)
        EXPECT_NEAR(Clamp(c.c, c.min, c.max, c.type), c.want, 1e-6f) << c.c << " in " << c.min << ".." << c.max;

    // Combine has no rollover: 0.3 - 0.5 is held at 0 and 0.7 + 0.6 at 1.
    EXPECT_FLOAT_EQ(Combine(0.3f, 0.5f, kSubtractBFromA), 0.0f);
    EXPECT_FLOAT_EQ(Combine(0.5f, 0.3f, kSubtractBFromA), 0.2f);
    EXPECT_FLOAT_EQ(Combine(0.7f, 0.6f, kAddTogether), 1.0f);
    EXPECT_FLOAT_EQ(Combine(0.5f, 0.5f, kMultiplyAB), 0.25f);
    EXPECT_FLOAT_EQ(Combine(0.0f, 0.0f, kAddTogether), 0.0f);
    // A NaN input must come out as a real 0. NaN compares false with everything, so a clamp built
    // from plain comparisons can let it through, and this check would fail on a NaN result.
    EXPECT_FLOAT_EQ(Combine(std::numeric_limits<float>::quiet_NaN(), 0.5f, kAddTogether), 0.0f);
    EXPECT_FLOAT_EQ(Invert(0.25f), 0.75f);
}

// Runs the same arithmetic through real builds: link the sources, build, read the output packet,
// then pump the GUI thread's functions and read the parameter.
TEST_F(ScalarDevices, TransformersChangeTheirInputPacketAndShowTheResult) {
    // One device with its settings already made. inputs holds one float for each input port, in
    // port order.
    struct Case {
        const char* what;
        Device* device;
        std::vector<float> inputs;
        float want;
    };
    auto* ar = Add<ScalarArithmetic>();
    Param(*ar, "Amount")->value.f = 0.5f;
    Param(*ar, "Clipping")->value.i = ScalarMath::kRollover;
    auto* cp = Add<ScalarClamp>();
    Param(*cp, "Min Range")->value.f = 0.8f;
    Param(*cp, "Max Range")->value.f = 0.2f;
    Param(*cp, "Type")->value.i = ScalarMath::kClampClip;
    auto* cm = Add<ScalarCombiner>();
    Param(*cm, "Operation")->value.i = ScalarMath::kSubtractBFromA;
    auto* in = Add<ScalarInverter>();
    const Case cases[] = {
        {"S_AR 0.8 + 0.5 rollover", ar, {0.8f}, 0.3f},
        {"S_CP clip 0.9 into 0.2..0.8", cp, {0.9f}, 0.8f},
        {"S_CM 0.3 - 0.5", cm, {0.3f, 0.5f}, 0.0f},
        {"S_IN 0.25", in, {0.25f}, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Device*> sources;
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            sources.push_back(FloatSource(c.inputs[i]));
            // The position in inputs is the port number, which matters for the combiner: 0.3 on A
            // and 0.5 on B gives -0.2, held at 0, while the reverse order would give 0.2.
            ASSERT_TRUE(Link(sources.back(), 0, c.device, static_cast<int>(i)));
        }
        ResetResults();
        ASSERT_EQ(BuildWith(c.device, sources), BUILD_DONE);
        ParamPacketRef out = ParamOutput(c.device);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->parameter.type, PT_FLOAT);
        EXPECT_NEAR(out->parameter.value.f, c.want, 1e-6f);
        // The input's own packet, changed in place: its range is the source's.
        EXPECT_FLOAT_EQ(out->parameter.maximum.f, 1.0f);
        // The inverter has no parameters, so Param gives null and this part is skipped. For the
        // other three the wanted results (0.3, 0.8 and 0) all differ from the default 0.5, so a
        // missing update can't pass unnoticed.
        if (Parameter* shown = Param(*c.device, "Current Value")) {
            // Written on the GUI thread, not by the build.
            EXPECT_FLOAT_EQ(shown->value.f, 0.5f);
            PumpRunFunctions();
            EXPECT_NEAR(shown->value.f, c.want, 1e-6f);
        }
    }
}

// The links themselves succeed, since the input ports accept parameter and scalar packets alike.
// The refusal therefore has to come from the build, which looks at the packet it receives.
TEST_F(ScalarDevices, TransformersRefuseWhatIsNotAFloatParameterPacket) {
    ScalarPacketRef scalar = ScalarPacket::Create();
    scalar->value = 0.4f;
    auto* integer = new ParamSource(PT_INTEGER, ParameterValue::Int(1));
    world().AddDevice(integer);
    struct Feed {
        const char* what;
        Device* source;   // null: nothing linked
    } feeds[] = {{"nothing", nullptr}, {"a scalar packet", Source(scalar)}, {"an integer parameter", integer}};
    for (const Feed& f : feeds) {
        // New devices for each feed, so no link or result of an earlier feed can reach them. The
        // feed's one source stays linked to all four.
        for (Device* d : std::initializer_list<Device*>{Add<ScalarInverter>(), Add<ScalarArithmetic>(),
                                                        Add<ScalarClamp>(), Add<ScalarCombiner>()}) {
            SCOPED_TRACE(std::string(d->GetTag()) + " fed " + f.what);
            std::vector<Device*> sources;
            if (f.source) {
                ASSERT_TRUE(Link(f.source, 0, d, 0));
                sources.push_back(f.source);
            }
            // The combiner's B gets a valid float, so that a refusal can only be due to what is on
            // A.
            if (d->InputCount() == 2) {
                sources.push_back(FloatSource(0.5f));
                ASSERT_TRUE(Link(sources.back(), 0, d, 1));
            }
            ResetResults();
            EXPECT_EQ(BuildWith(d, sources), BUILD_NOT_BUILT);
            EXPECT_FALSE(Output(d));
        }
    }
    // The combiner needs B as well.
    auto* cm = Add<ScalarCombiner>();
    // The reverse of the loop above: A is valid and B is left unlinked.
    ParamSource* a = FloatSource(0.5f);
    ASSERT_TRUE(Link(a, 0, cm, 0));
    ResetResults();
    EXPECT_EQ(BuildWith(cm, {a}), BUILD_NOT_BUILT);
    PumpRunFunctions();
    EXPECT_FLOAT_EQ(Param(*cm, "Current Value")->value.f, 0.5f);
}

TEST_F(ScalarDevices, GeneratorsAndTheirParameterPorts) {
    auto* sg = Add<ScalarGenerator>();
    Param(*sg, "Value")->value.f = 0.35f;
    ASSERT_EQ(BuildWith(sg, {}), BUILD_DONE);
    ParamPacketRef s = ParamOutput(sg);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->parameter.type, PT_FLOAT);
    EXPECT_FLOAT_EQ(s->parameter.value.f, 0.35f);
    EXPECT_FLOAT_EQ(s->parameter.minimum.f, 0.0f);
    EXPECT_FLOAT_EQ(s->parameter.maximum.f, 1.0f);

    // A float packet at the port of "Value" is mapped onto its range.
    auto* driven = Add<ScalarGenerator>();
    ParamSource* quarter = FloatSource(0.25f);
    // Parameter ports are a list of their own beside the inputs, in the order of the parameters,
    // so the link goes through the world to port 0, which belongs to "Value".
    ASSERT_TRUE(world().Connect(quarter->Outputs()[0], driven->ParameterPorts()[0], false));
    ResetResults();
    ASSERT_EQ(BuildWith(driven, {quarter}), BUILD_DONE);
    EXPECT_FLOAT_EQ(ParamOutput(driven)->parameter.value.f, 0.25f);
    EXPECT_FLOAT_EQ(Param(*driven, "Value")->value.f, 0.0f);   // the stored value stays

    // An integer packet of 70000 at the port of "Value" is held to 0..65535.
    auto* ig = Add<IntegerGenerator>();
    // 70000 lies inside the source's own range but above the generator's maximum. The expected
    // 65535 shows that an integer is cut off at the limit: scaling 0..100000 onto 0..65535 would
    // give about 45874.
    auto* big = new ParamSource(PT_INTEGER, ParameterValue::Int(70000), ParameterValue::Int(0),
                                ParameterValue::Int(100000));
    world().AddDevice(big);
    ASSERT_TRUE(world().Connect(big->Outputs()[0], ig->ParameterPorts()[0], false));
    ResetResults();
    ASSERT_EQ(BuildWith(ig, {big}), BUILD_DONE);
    ParamPacketRef i = ParamOutput(ig);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->parameter.type, PT_INTEGER);
    EXPECT_EQ(i->parameter.value.i, 65535);
    EXPECT_EQ(i->parameter.minimum.i, 0);
    // The packet carries the generator's range and not the source's 100000. The transformers
    // differ here, as they pass on the range of their input.
    EXPECT_EQ(i->parameter.maximum.i, 65535);

    auto* cg = Add<CoordGenerator>();
    // Two different values, so that exchanged axes would show.
    Param(*cg, "X Value")->value.f = -12.5f;
    Param(*cg, "Y Value")->value.f = 100.0f;
    ResetResults();
    ASSERT_EQ(BuildWith(cg, {}), BUILD_DONE);
    // The cast gives null for a packet of another type, so the assertion below also checks that a
    // coordinate packet came out.
    CoordPacketRef c = CastToCoordPacket(Output(cg));
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->x, -12.5f);
    EXPECT_FLOAT_EQ(c->y, 100.0f);
}
