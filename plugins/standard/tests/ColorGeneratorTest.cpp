// The Color Generator: identity, the bitmap of one colour over the build area (and from a
// colour override), and its records.
#include <gtest/gtest.h>

#include <string>

#include "core/device/Parameter.h"
#include "core/packet/BMPacket.h"
#include "plugins/standard/filters/ColorGenerator.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// A plain TEST without a world: identity can be asked of a generator standing alone, since nothing
// here is built.
TEST(ColorGenerator, Identity) {
    RGBConstantGenerator g;
    EXPECT_STREQ(g.GetTag(), "COLG");
    EXPECT_STREQ(g.GetTypeName(), "Color Generator");
    EXPECT_STREQ(g.GetDescription(), "Creates a single color");
    EXPECT_EQ(g.GetColor(), 0x68B12C);
    EXPECT_EQ(g.GetCategory(), 1);
    EXPECT_TRUE(g.HasMaskInput());
    EXPECT_FALSE(g.HasCoordinateInput());
    EXPECT_FALSE(g.SupportsPresets());
    EXPECT_EQ(g.InputCount(), 0);
    // ASSERT rather than EXPECT, because the next line indexes Outputs()[0] and must not run on an
    // empty list.
    ASSERT_EQ(g.OutputCount(), 1);
    EXPECT_EQ(g.Outputs()[0]->acceptedTypes, PACKET_BITMAP);
    const Parameter* c = Param(g, "Color");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, PT_COLOR);
    EXPECT_EQ(c->value.color, 0x444444u);
}

// An empty fixture under its own name, since gtest does not let TEST and TEST_F share one suite.
struct ColorGeneratorFixture : WorldFixture {};

TEST_F(ColorGeneratorFixture, FillsTheAreaWithOneColor) {
    const WorldArea a = Area(5, 3);
    RGBConstantGenerator* g = Add<RGBConstantGenerator>();
    // The first value is the parameter's default, the second an override. Both go through the same
    // device, so the second build must pick up the changed parameter.
    for (uint32_t color : {0x444444u, 0xFF8000u}) {
        Param(*g, "Color")->value.color = color;
        ASSERT_TRUE(BuildWorld(a, false));
        BMPacketRef out = CastToBMPacket(results().doGetDevice(g).GetPacket(RESULT_SLOT_OUTPUT, 0));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Width(), 5);
        EXPECT_EQ(out->Height(), 3);
        // The cells are compared exactly because the expected value comes from the same
        // conversion; ColorOf itself is held against plain numbers after the loop.
        const rgb96_data_element expected = RGBConstantGenerator::ColorOf(color);
        for (uint64_t i = 0; i < out->CellCount(); ++i) {
            EXPECT_EQ(out->cells[i].r, expected.r);
            EXPECT_EQ(out->cells[i].g, expected.g);
            EXPECT_EQ(out->cells[i].b, expected.b);
        }
    }
    // Each byte is divided by 255: 0x44 is 68, and 68 / 255 = 0.2667. In 0xFF8000 the top byte is
    // red, and 0x80 gives 128 / 255 = 0.50196.
    EXPECT_NEAR(RGBConstantGenerator::ColorOf(0x444444).r, 0.2667f, 1e-4f);
    const rgb96_data_element orange = RGBConstantGenerator::ColorOf(0xFF8000);
    EXPECT_EQ(orange.r, 1.0f);
    EXPECT_NEAR(orange.g, 0.50196f, 1e-5f);
    EXPECT_EQ(orange.b, 0.0f);
}

TEST(ColorGenerator, Records) {
    RGBConstantGenerator g;
    Param(g, "Color")->value.color = 0x123456;
    const std::string bytes = SaveRecord(g);
    EXPECT_EQ(bytes.substr(0, 4), "COLG");
    // The byte after the four-character tag is the record's version.
    EXPECT_EQ(bytes[4], 3);
    RGBConstantGenerator back;
    ASSERT_TRUE(LoadRecord(back, bytes));
    EXPECT_EQ(Param(back, "Color")->value.color, 0x123456u);

    // Version 2: the colour after the version byte (here with a base record that holds no
    // parameters, so that the colour read stays).
    RGBConstantGenerator bare;
    bare.Parameters().parameters.clear();
    std::string old = "COLG";
    old += static_cast<char>(2);
    Append<uint32_t>(old, 0xABCDEF);
    old += BaseRecord(bare);
    RGBConstantGenerator loaded;
    // Starts at 1 so that the 0 expected below must have been written by the load.
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(loaded, old, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Param(loaded, "Color")->value.color, 0xABCDEFu);
    // Only the tag differs from the good record, so the refusal can come from nothing else.
    EXPECT_FALSE(LoadRecord(loaded, "PULL" + bytes.substr(4)));
}

} // namespace
