// The catalogue answers of the combining, blurring, morphology, coast, convexity,
// displacement, equalizing and integer devices: identity, shared questions, ports, create
// functions, record heads and masked builds.
#include <gtest/gtest.h>

#include <string>

#include "plugins/basic/devices/Blur.h"
#include "plugins/basic/devices/CoastErosion.h"
#include "plugins/basic/devices/Combiner.h"
#include "plugins/basic/devices/Equalizer.h"
#include "plugins/basic/devices/Expander.h"
#include "plugins/basic/devices/IntegerEquals.h"
#include "plugins/basic/devices/SelectConvexity.h"
#include "plugins/basic/devices/SimpleDisplacement.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using BasicDevices2CatalogueTest = WorldFixture;

// One row of expected answers, checked against a freshly created device that is in no world and
// has nothing linked. The inputTypes column is compared with the accepted types of input 0 only,
// so the kinds a second input takes are not covered here.
struct CatalogueEntry2 {
    Device* (*create)();
    const char* tag;
    const char* typeName;
    const char* description;
    int color;
    int category;
    // The version the device writes today, found in the byte after the four-character tag of a
    // saved record.
    int version;
    bool mask, presets, previewable, valid;
    int inputs, outputs, inputTypes;
    int parameters;
};

// Rows are filled by position, so a value must stand in the order of the fields above; two swapped
// bools would still compile. Rows do not depend on each other, and their order is free.
const CatalogueEntry2 kCatalogue2[] = {
    {&Brisel::CreateDevice<CoastalErosion>, "COER", "Coast Erosion", "Ocean coast Erosion", 0x456F9C, 5, 1, true, true,
     true, true, 2, 3, 4, 8},
    {&Brisel::CreateDevice<Combiner2>, "CMB2", "Combiner", "Combine two inputs into one", 0xB0723D, 3, 2, true, true,
     true, true, 2, 1, 12, 2},
    {&Brisel::CreateDevice<ConvexSelector>, "SELC", "Select Convexity", "Output a Convexity map for the input terrain",
     0x965096, 6, 1, true, true, true, true, 1, 1, 4, 1},
    {&Brisel::CreateDevice<Displacement>, "WARP", "Simple Displacement",
     "Distorts the terrain based in a specified direction", 0xD5935E, 4, 1, true, true, true, false, 2, 1, 4, 4},
    {&Brisel::CreateDevice<Equalizer>, "EQUA", "Equalizer",
     "Ensures that each height is represented (roughly) equally on the map", 0xD5935E, 4, 3, true, true, true, false,
     2, 1, 4, 3},
    {&Brisel::CreateDevice<Equals>, "I_EQ", "Integer Equals", "Returns true if the input matches an integer value",
     0xF4DDDD, 17, 1, false, false, false, true, 1, 1, 3, 2},
    {&Brisel::CreateDevice<Expander>, "EXPA", "Expander",
     "Perform an operation from mathematical morphology on the image", 0xD5935E, 4, 1, true, true, true, false, 1, 1,
     4, 4},
    {&Brisel::CreateDevice<GaussBlur>, "BLUR", "Blur", "Applies a blur effect to the input", 0xD5935E, 4, 2, true,
     true, true, true, 1, 1, 12, 4},
};

} // namespace

// Makes two devices per row: d answers the questions and writes the record, while other is the
// target that loads it.
TEST_F(BasicDevices2CatalogueTest, IdentityAndSharedAnswers) {
    for (const CatalogueEntry2& e : kCatalogue2) {
        // All rows run through the same lines, so the tag in the trace is what tells which device
        // failed.
        SCOPED_TRACE(e.tag);
        Device* d = e.create();
        ASSERT_TRUE(d);
        Device* other = e.create();
        EXPECT_NE(d, other);
        EXPECT_STREQ(d->GetTag(), e.tag);
        EXPECT_EQ(d->GetIdentity().create, e.create);
        EXPECT_EQ(d->GetIdentity().destroy, &Brisel::DestroyDevice);
        EXPECT_STREQ(d->GetTypeName(), e.typeName);
        EXPECT_STREQ(d->GetDescription(), e.description);
        EXPECT_EQ(d->GetColor(), e.color);
        EXPECT_EQ(d->GetCategory(), e.category);
        EXPECT_EQ(d->HasMaskInput(), e.mask);
        EXPECT_FALSE(d->HasCoordinateInput());
        EXPECT_EQ(d->SupportsPresets(), e.presets);
        EXPECT_EQ(d->IsPreviewable(), e.previewable);
        EXPECT_EQ(d->IsValid(), e.valid);
        // Fatal on a wrong count, because Inputs()[0] is indexed below; every row expects at least
        // one input.
        ASSERT_EQ(d->InputCount(), e.inputs);
        EXPECT_EQ(d->OutputCount(), e.outputs);
        EXPECT_EQ(d->Inputs()[0]->acceptedTypes, e.inputTypes);
        EXPECT_EQ(d->ParameterCount(), e.parameters);

        // Record head: tag and version; a round trip writes the same bytes; a foreign tag fails
        // and changes nothing.
        std::string record = SaveRecord(*d);
        // Four tag bytes and one version byte must be there before record[4] is read.
        ASSERT_GE(record.size(), 5u);
        EXPECT_EQ(record.substr(0, 4), e.tag);
        // The step through uint8_t keeps a version above 127 from turning negative where char is
        // signed, and the int makes a failure print a number.
        EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(record[4])), e.version);
        ASSERT_TRUE(LoadRecord(*other, record));
        // The ids are made equal first, so that the byte comparison tests only what the record
        // carried over.
        other->SetId(d->GetId());
        EXPECT_TRUE(SaveRecord(*other) == record);
        std::string foreign = record;
        // Picks a letter that is sure to differ from the first one: "COER" becomes "XOER", and a
        // tag that began with X would get Y.
        foreign[0] = foreign[0] == 'X' ? 'Y' : 'X';
        EXPECT_FALSE(LoadRecord(*other, foreign));
        EXPECT_TRUE(SaveRecord(*other) == record);

        // Neither device was added to the world, so the fixture will not delete them and the test
        // has to.
        Brisel::DestroyDevice(d);
        Brisel::DestroyDevice(other);
    }
}

TEST_F(BasicDevices2CatalogueTest, DescriptionsAndRules) {
    GaussBlur blur;
    EXPECT_STREQ(blur.Parameters().GetParameter(0)->GetText(), "The type of blurring filter to use");
    ASSERT_EQ(blur.Parameters().rules.size(), 1u);
    EXPECT_EQ(blur.Parameters().rules[0].target, 3);
    EXPECT_EQ(blur.Parameters().rules[0].compare.i, 2);
    Combiner2 combiner;
    // The trailing space is part of the expected label, as the strings are compared exactly.
    EXPECT_STREQ(Param(combiner, "Method")->GetChoiceLabel(1), "Add ");
    EXPECT_EQ(Param(combiner, "Method")->maximum.i, 10);
    Expander expander;
    EXPECT_EQ(Param(expander, "Distance")->maximum.i, 32);
    EXPECT_EQ(Param(expander, "Distance")->value.i, 0);
    Equalizer equalizer;
    // Compared as a whole value, so a further flag on this parameter would fail here too.
    EXPECT_EQ(Param(equalizer, "Capture sample")->flags, PF_NO_PORT);
    EXPECT_EQ(equalizer.Inputs()[1]->style, PORT_STYLE_HIGHLIGHT);
}

TEST_F(BasicDevices2CatalogueTest, MaskedBuildBlendsTowardTheInput) {
    // A filter's masked output blends toward input 0: a mask of 0 gives back the input.
    const WorldArea a = Area(9, 9);
    // The heights cycle through 0, 0.25, 0.5, 0.75 and 1. With nine cells to a row the cycle
    // shifts by one each row (cell 9 holds 1.0), so the field is uneven in both directions and a
    // blur that ignored the mask would show.
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 5) / 4.0f; }));
    PacketSource* mask = Source(FieldOf(a, [](uint64_t) { return 0.0f; }));
    auto* blur = Add<GaussBlur>();
    // Parameters are found by name, so this spelling has to match the device's own.
    Param(*blur, "Scale-independant")->value.b = 0;
    Param(*blur, "Blur radius")->value.i = 2;
    ASSERT_TRUE(Link(src, 0, blur, 0));
    // Link only reaches the ports in Inputs(); the mask port is separate, so it is connected
    // through the world directly.
    ASSERT_TRUE(world().Connect(mask->Outputs()[0], &blur->MaskPort(), false));
    BuildContext c = Context(a);
    // The sources come first because BuildAll builds in list order within one context. It answers
    // the last code only, which here is the blur's.
    ASSERT_EQ(BuildAll({src, mask, blur}, c), BUILD_DONE);
    // The comparison is bit for bit, so a mask of 0 must return the input exactly and not just
    // closely. src->packet is the source's own field, of which the build received a clone.
    EXPECT_TRUE(SameCells(Output(blur), src->packet));
}
