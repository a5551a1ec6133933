/*
 * Tests a device without inputs that fills a heightfield with one height, from its fixed answers
 * through its builds to its saved record. The build tests set the parameter, build into a result
 * set through a context that gives the cell counts, and read the field back from that set. Results
 * belong to a set and a device, so building again into the same set needs the old result falsified
 * first, while another set can be used at once. Devices are locals here, outside any world, and
 * their links are made and removed by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/tests/ScalarSourceDevice.h"
#include "plugins/basic/devices/Constant.h"
#include "plugins/basic/tests/BasicTestSupport.h"

using namespace BasicTest;
using coretest::ScalarSource;

namespace {

using ConstantTest = CoreFixture;

// Counts the wrong cells and reports once, since a failure for each cell would flood the log of a
// large field. The comparison is exact because the height is stored and not computed. A missing
// field ends only this helper; the calling test goes on.
void ExpectAllCells(const HFieldRef& field, float v) {
    ASSERT_TRUE(field);
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < field->CellCount(); ++i) wrong += field->cells[i] == v ? 0 : 1;
    EXPECT_EQ(wrong, 0u) << "cells differing from " << v;
}

} // namespace

TEST_F(ConstantTest, TypeAnswersPortsAndParameter) {
    ConstantHeight d;
    EXPECT_STREQ(d.GetTag(), "CHGT");
    EXPECT_STREQ(d.GetTypeName(), "Constant");
    EXPECT_STREQ(d.GetName(), "Constant");
    EXPECT_STREQ(d.GetDescription(), "Creates a simple plain at a given height");
    EXPECT_EQ(d.GetColor(), 0x68B12C);
    EXPECT_EQ(d.GetCategory(), 1);
    EXPECT_TRUE(d.HasMaskInput());
    EXPECT_FALSE(d.HasCoordinateInput());
    EXPECT_TRUE(d.SupportsPresets());
    EXPECT_TRUE(d.IsPreviewable());
    EXPECT_TRUE(d.IsValid());
    // The device is valid with the origin mode it starts with, and a local origin alone makes it
    // invalid.
    d.SetOriginMode(ORIGIN_LOCAL);
    EXPECT_FALSE(d.IsValid());

    EXPECT_EQ(d.InputCount(), 0);
    ASSERT_EQ(d.OutputCount(), 1);
    EXPECT_EQ(d.Outputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    ASSERT_EQ(d.ParameterCount(), 1);
    // Height has a port of its own, through which another device can supply the value.
    EXPECT_EQ(d.ParameterPorts().size(), 1u);
    const Parameter* p = d.Parameters().GetParameter(0);
    EXPECT_STREQ(p->GetName(), "Height");
    EXPECT_EQ(p->type, PT_FLOAT);
    EXPECT_EQ(p->value.f, 0.0f);
    EXPECT_EQ(p->minimum.f, 0.0f);
    EXPECT_EQ(p->maximum.f, 1.0f);
    EXPECT_EQ(p->style, PS_ELEVATION);
    EXPECT_EQ(p->flags, 0);
    EXPECT_STREQ(p->GetText(), "The height to set the terrain level at");

    EXPECT_EQ(d.GetIdentity().destroy, &Brisel::DestroyDevice);
    Device* a = d.GetIdentity().create();
    Device* b = d.GetIdentity().create();
    ASSERT_TRUE(a && b);
    // Each call must give a new object. These are released through DeleteSelf, so the device takes
    // care of its own destruction and the test does not use delete.
    EXPECT_NE(a, b);
    EXPECT_STREQ(a->GetTag(), "CHGT");
    a->DeleteSelf();
    b->DeleteSelf();
}

TEST_F(ConstantTest, BuildFillsTheAreaWithTheHeightAndNamesTheSlot) {
    ConstantHeight d;
    d.AssignNewId();
    d.Parameters().Find("Height")->value.f = 0.5f;
    BuildResultSet results;
    BuildContext context = MakeContext(results, 513, 257);
    EXPECT_EQ(d.Build(context), BUILD_DONE);
    HFieldRef out = OutputField(results, d);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Width(), 513);
    EXPECT_EQ(out->Height(), 257);
    // 513 x 257 = 131841. The sides differ, so a mix-up of width and height would show in the
    // checks above.
    EXPECT_EQ(out->CellCount(), 131841u);
    ExpectAllCells(out, 0.5f);
    EXPECT_STREQ(out->GetTag(), "Constant: slot 0");

    // A name of its own names the slot; heights outside 0..1 are not clamped.
    d.SetName("Sea floor");
    d.Parameters().Find("Height")->value.f = 1.75f;
    // Without this the set would still hold the field made with 0.5, and the device would not be
    // built again.
    results.Falsify(&d);
    EXPECT_EQ(d.Build(context), BUILD_DONE);
    out = OutputField(results, d);
    ExpectAllCells(out, 1.75f);
    EXPECT_STREQ(out->GetTag(), "Sea floor: slot 0");
}

TEST_F(ConstantTest, LinkedScalarOverridesTheStoredHeightForTheBuild) {
    ConstantHeight d;
    ScalarSource source(0.8f);
    d.AssignNewId();
    source.AssignNewId();
    d.Parameters().Find("Height")->value.f = 0.25f;
    ASSERT_TRUE(source.Outputs()[0]->Connect(d.ParameterPorts()[0]));

    BuildResultSet results;
    BuildContext context = MakeContext(results, 17, 9);
    // The source has to be built first, because the device takes the height from its result in the
    // same set.
    EXPECT_EQ(source.Build(context), BUILD_DONE);
    EXPECT_EQ(d.Build(context), BUILD_DONE);
    ExpectAllCells(OutputField(results, d), 0.8f);
    // The linked 0.8 holds for the build only; the user's 0.25 is not overwritten and is there
    // again once the link goes.
    EXPECT_EQ(d.Parameters().Find("Height")->value.f, 0.25f);
    // Both devices are locals, so the link is removed while both still exist.
    source.DisconnectAll();
}

TEST_F(ConstantTest, BuildDependsOnTheCellCountsOnly) {
    ConstantHeight d;
    d.AssignNewId();
    d.Parameters().Find("Height")->value.f = 0.3f;
    BuildResultSet a, b;
    BuildContext unit = MakeContext(a, 33, 65);
    // The same 33 x 65 cells over a quite different stretch of world. Each context has its own
    // result set, so the same device builds fully twice.
    BuildContext far = MakeContext(b, 33, 65, -1000.0f, 250.0f, 4000.0f, 9000.0f);
    EXPECT_EQ(d.Build(unit), BUILD_DONE);
    EXPECT_EQ(d.Build(far), BUILD_DONE);
    HFieldRef p = OutputField(a, d), q = OutputField(b, d);
    ASSERT_TRUE(p && q);
    ASSERT_EQ(p->CellCount(), q->CellCount());
    EXPECT_EQ(std::memcmp(p->cells, q->cells, p->CellCount() * sizeof(float)), 0);
}

TEST_F(ConstantTest, RecordIsTagVersionAndBaseRecord) {
    ConstantHeight d;
    d.Parameters().Find("Height")->value.f = 0.625f;
    d.SetName("Plateau");
    std::string bytes = SaveRecord(d);
    // The tag takes 4 bytes, the version 1, and the base record opens with a 4-byte tag of its
    // own: 9 in all.
    ASSERT_GE(bytes.size(), 9u);
    EXPECT_EQ(bytes.substr(0, 4), "CHGT");
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes.substr(5, 4), "SPRK");

    ConstantHeight e;
    // Starts at a value other than 0, so the check below proves that loading set it and that the
    // record was read to its end.
    uint64_t left = 99;
    EXPECT_TRUE(LoadRecord(e, bytes, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(e.Parameters().Find("Height")->value.f, 0.625f);
    EXPECT_STREQ(e.GetName(), "Plateau");
    EXPECT_EQ(e.OutputCount(), 1);

    // The version byte read back is not looked at.
    bytes[4] = 7;
    ConstantHeight f;
    EXPECT_TRUE(LoadRecord(f, bytes));
    EXPECT_EQ(f.Parameters().Find("Height")->value.f, 0.625f);
}
