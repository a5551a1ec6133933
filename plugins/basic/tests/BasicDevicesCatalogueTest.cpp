// The catalogue answers of the noise, cell, channel, colour and flow devices: identity,
// shared questions, create functions and record heads.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugins/basic/devices/AddNoise.h"
#include "plugins/basic/devices/BiasGain.h"
#include "plugins/basic/devices/ChannelCombiner.h"
#include "plugins/basic/devices/ChannelSplitter.h"
#include "plugins/basic/devices/Checkpoint.h"
#include "plugins/basic/devices/Colorize.h"
#include "plugins/basic/devices/Flipper.h"
#include "plugins/basic/devices/RadialGrad.h"
#include "plugins/basic/devices/Voronoi.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using BasicDevicesCatalogueTest = WorldFixture;

// One row of expected answers for a device fresh from its create function, with nothing linked.
// There is no column for previewable, as the test expects true for every row.
struct CatalogueEntry {
    Device* (*create)();
    const char* tag;
    const char* typeName;
    const char* description;
    int color;
    int category;
    int version;
    bool mask, coordinate, presets, valid;
    int inputs, outputs;
};

// Values are matched to fields by position, and the four bools stand side by side, so a swapped
// pair compiles and only shows as a failed check. Two rows have no inputs, so the test must not
// index Inputs() without looking at the count.
const CatalogueEntry kCatalogue[] = {
    {&Brisel::CreateDevice<AddNoise>, "ANOI", "Add Noise", "Adds high-frequency noise to a terrain", 0xD5935E, 4, 1,
     true, false, true, true, 1, 1},
    {&Brisel::CreateDevice<BiasGain>, "BIGA", "Bias/Gain", "Brightness/Contrast adjustment", 0xD5935E, 4, 2, true,
     false, true, true, 1, 1},
    {&Brisel::CreateDevice<CellularTex>, "CELL", "Voronoi", "Creates a Voronoi noise pattern", 0x68B12C, 1, 2, true,
     true, true, true, 0, 1},
    {&Brisel::CreateDevice<ChannelCombiner>, "PRCC", "Channel Combiner",
     "Combines 3 seperate greyscale channels into a bitmap", 0x4F6F4F, 9, 1, false, false, false, true, 3, 1},
    {&Brisel::CreateDevice<ChannelSplitter>, "PRCS", "Channel Splitter",
     "Seperates the R,G,B channels of a bitmap into masks", 0x4F6F4F, 9, 1, false, false, false, true, 1, 3},
    {&Brisel::CreateDevice<CheckPoint>, "CHKP", "Checkpoint",
     "The Checkpoint device helps you organize your network into logical stages", 0x6699FF, 7, 2, false, false,
     false, true, 3, 3},
    {&Brisel::CreateDevice<CircularGrad>, "CGRD", "Radial Grad", "Creates a radial gradient", 0x68B12C, 1, 2, true,
     true, true, true, 0, 1},
    {&Brisel::CreateDevice<ColorGradient>, "COGR", "Colorize", "Colorizes an input heightmap", 0x4F6F4F, 9, 1, false,
     false, true, true, 1, 1},
    {&Brisel::CreateDevice<Flipper>, "FLIP", "Flipper", "Flips the terrain horizontally or vertically", 0xD5935E, 4,
     1, true, false, false, false, 1, 1},
};

} // namespace

// Each row gets two separate devices: the first is questioned and saved, the second loads the
// record and must then write the same bytes.
TEST_F(BasicDevicesCatalogueTest, IdentityAndSharedAnswers) {
    for (const CatalogueEntry& e : kCatalogue) {
        SCOPED_TRACE(e.tag);
        Device* d = e.create();
        // A failed ASSERT leaves the whole test, not just this row, so later rows go unchecked
        // until it is mended.
        ASSERT_TRUE(d);
        Device* other = e.create();
        EXPECT_NE(d, other);
        EXPECT_STREQ(d->GetTag(), e.tag);
        // Compares function addresses: the identity must hold the very create function that made
        // the device, so that another of the same type can be made from it.
        EXPECT_EQ(d->GetIdentity().create, e.create);
        EXPECT_EQ(d->GetIdentity().destroy, &Brisel::DestroyDevice);
        EXPECT_STREQ(d->GetTypeName(), e.typeName);
        // Until it is given another name, a new device answers with its type name.
        EXPECT_STREQ(d->GetName(), e.typeName);
        EXPECT_STREQ(d->GetDescription(), e.description);
        EXPECT_EQ(d->GetColor(), e.color);
        EXPECT_EQ(d->GetCategory(), e.category);
        EXPECT_EQ(d->HasMaskInput(), e.mask);
        EXPECT_EQ(d->HasCoordinateInput(), e.coordinate);
        EXPECT_EQ(d->SupportsPresets(), e.presets);
        EXPECT_EQ(d->IsValid(), e.valid);
        EXPECT_TRUE(d->IsPreviewable());
        EXPECT_EQ(d->InputCount(), e.inputs);
        EXPECT_EQ(d->OutputCount(), e.outputs);

        // Record head: tag and version; a round trip writes the same bytes; a foreign tag fails.
        std::string record = SaveRecord(*d);
        // Guards the read of record[4]: the tag takes bytes 0 to 3 and the version byte 4.
        ASSERT_GE(record.size(), 5u);
        EXPECT_EQ(record.substr(0, 4), e.tag);
        // Read as unsigned, so a version above 127 would not come out negative where char is
        // signed.
        EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(record[4])), e.version);
        ASSERT_TRUE(LoadRecord(*other, record));
        other->SetId(d->GetId());   // ids belong to the world, not to the record's reader
        EXPECT_TRUE(SaveRecord(*other) == record);
        std::string foreign = record;
        // Changes one letter to one that surely differs, for example "ANOI" to "XNOI", and leaves
        // the rest of the record intact, so only the tag can be the reason for the refusal.
        foreign[0] = foreign[0] == 'X' ? 'Y' : 'X';
        EXPECT_FALSE(LoadRecord(*other, foreign));
        // Saving again after the refused load shows that it left the device's recorded state as it
        // was.
        EXPECT_TRUE(SaveRecord(*other) == record);

        // These devices never joined the fixture's world, which deletes only its own, so they are
        // destroyed here.
        Brisel::DestroyDevice(d);
        Brisel::DestroyDevice(other);
    }
}
