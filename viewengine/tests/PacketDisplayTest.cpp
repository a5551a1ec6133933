// The packet to image conversions: ramp lookups, water, lighting, terrain combinations and
// what a conversion leaves behind when its allocation fails.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "viewengine/display/PacketDisplay.h"
#include "viewengine/tests/DisplayFailingPackets.h"

using namespace Tellurix;

namespace {

// Fixture and tests for the conversions that turn heightfields, bitmaps and terrain combinations
// into 32-bit images. SetUp installs a host backed by a counting packet store, then fills a known
// colour ramp and a unit light, so expected pixels can be worked out by hand. The tests build
// small packets through the static helpers, adjust the shared settings, render, and compare single
// pixels. The last test limits allocations and checks that packet and byte counts return to their
// starting values. TearDown clears the global pointer before the fixture's members are destroyed.
class PacketDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.packets = &packets;
        SetGlobalAccess(&host);
        // Red follows the index modulo 256 while green stays 200 and blue 7, so entries 256 apart
        // share a colour. Entry 2457, for example, has red 153.
        for (int i = 0; i < DisplaySettings::kRampEntries; ++i) ramp[i] = 0x010000u * (i % 256) + 0x000100u * 200 + 7;
        // Settings keep a bare pointer into the vector, so a test may overwrite entries but must
        // not resize it.
        settings.ramp = ramp.data();
        // 0.75² + 0.75² + 1² = 2.125, so dividing by its root gives the light unit length.
        const float len = std::sqrt(2.125f);
        settings.light[0] = 0.75f / len;
        settings.light[1] = -0.75f / len;
        settings.light[2] = 1.0f / len;
    }
    void TearDown() override { SetGlobalAccess(nullptr); }

    // Fills the cells in storage order, repeating the values when there are fewer than cells; one
    // value makes a flat field. The list must not be empty, because its size is the divisor of the
    // modulo.
    static HFieldRef DisplayField(int w, int h, std::vector<float> values) {
        WorldArea a;
        a.SetSize(w, h);
        HFieldRef f = HField::CreateWithArea(a);
        for (uint64_t i = 0; i < f->CellCount(); ++i) f->cells[i] = values[i % values.size()];
        return f;
    }
    static BMPacketRef DisplayBitmap(int w, int h, rgb96_data_element colour) {
        WorldArea a;
        a.SetSize(w, h);
        BMPacketRef b = BMPacket::CreateWithArea(a);
        for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = colour;
        return b;
    }
    // A null part is skipped, which lets a test build a combination with only a heightfield or
    // only a bitmap.
    static TerrainComboRef DisplayCombo(HFieldRef hf, BMPacketRef bm) {
        TerrainComboRef c = TerrainComboPacket::Create();
        if (hf) c->SetHeightfield(hf);
        if (bm) c->SetBitmap(bm);
        return c;
    }
    // Reads the data as rows of 32-bit pixels with no padding between them, row 0 first. Neither
    // coordinate is checked against the image size.
    static uint32_t Pixel(const Bitmap& b, int x, int y) {
        return reinterpret_cast<const uint32_t*>(b.data)[size_t(y) * size_t(b.width) + size_t(x)];
    }
    // Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7. Nothing is masked, so
    // a channel above 255 would spill into its neighbour.
    static uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

    HostGlobalAccess host;
    DisplayFailingPackets packets;
    std::vector<uint32_t> ramp = std::vector<uint32_t>(DisplaySettings::kRampEntries);
    DisplaySettings settings;
};

// On level ground only the light's z part counts: 1 / sqrt(2.125) is about 0.686, and 0.686 × 255
// = 174.9 truncates to 174.
TEST_F(PacketDisplayTest, FlatFieldUnderTheInitialLight) {
    HFieldRef f = DisplayField(3, 2, {0.5f});
    auto shaded = RenderShaded(f, settings);
    ASSERT_TRUE(shaded);
    EXPECT_EQ(shaded->format, Bitmap::Format32);
    EXPECT_EQ(shaded->width, 3);
    EXPECT_EQ(shaded->height2, 2);
    EXPECT_EQ(shaded->dataSize, 3 * 2 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(*shaded, x, y), Rgb(174, 174, 174));

    // Ramp entry 2047 is (255, 200, 7): each channel × 174 >> 8.
    auto colour = RenderShadedColor(f, settings);
    ASSERT_TRUE(colour);
    // Height 0.5 picks entry 2047, as 0.5 × 4095 = 2047.5 truncates. The shaded channels come to
    // 173, 135 and 4.
    EXPECT_EQ(Pixel(*colour, 1, 1), Rgb(255 * 174 >> 8, 200 * 174 >> 8, 7 * 174 >> 8));
}

TEST_F(PacketDisplayTest, RowsAndCellsKeepThePacketsOrder) {
    // Distinct heights expose a swapped axis or flipped row: 0.25 must land at x 1, y 0 and 0.5 at
    // x 0, y 1. Grey is height × 255 truncated, so 0.25 gives 63.
    HFieldRef f = DisplayField(2, 2, {0.0f, 0.25f, 0.5f, 1.0f});
    auto grey = RenderHeightfieldGrey(f);
    ASSERT_TRUE(grey);
    EXPECT_EQ(Pixel(*grey, 0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(Pixel(*grey, 1, 0), Rgb(63, 63, 63));
    EXPECT_EQ(Pixel(*grey, 0, 1), Rgb(127, 127, 127));
    EXPECT_EQ(Pixel(*grey, 1, 1), Rgb(255, 255, 255));
    auto table = RenderColorTable(f, settings, true);
    EXPECT_EQ(Pixel(*table, 1, 0), ramp[1023]);
    EXPECT_EQ(Pixel(*table, 0, 1), ramp[2047]);
    EXPECT_EQ(Pixel(*table, 1, 1), ramp[4095]);
}

// Out-of-range heights clamp to the ends of the ramp and grey scale, and NaN counts as 0. NaN has
// to be caught before the conversion to an integer, which C++ leaves undefined for it.
TEST_F(PacketDisplayTest, HeightsOutsideTheRangeAndNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    HFieldRef f = DisplayField(3, 1, {-0.5f, 1.5f, nan});
    auto table = RenderColorTable(f, settings, false);
    auto grey = RenderHeightfieldGrey(f);
    ASSERT_TRUE(table && grey);
    const struct { int x; int entry; int grey; } cases[] = {{0, 0, 0}, {1, 4095, 255}, {2, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Pixel(*table, c.x, 0), ramp[size_t(c.entry)]) << c.x;
        EXPECT_EQ(Pixel(*grey, c.x, 0), Rgb(c.grey, c.grey, c.grey)) << c.x;
    }
    EXPECT_EQ(RampIndex(nan), 0);
    EXPECT_EQ(ChannelValue(nan), 0);
}

TEST_F(PacketDisplayTest, WaterAtOrBelowTheLevelOnlyWhileTheFlagIsSet) {
    // A slope: cell 0 below, cell 1 exactly at, cell 2 above the level.
    HFieldRef f = DisplayField(3, 1, {0.2f, 0.4f, 0.6f});
    // The same literal as cell 1, so the two floats are equal and the comparison at the level
    // itself is exercised.
    settings.waterLevel = 0.4f;
    settings.showWater = true;
    auto table = RenderHeightfield(f, settings);
    ASSERT_TRUE(table);
    EXPECT_EQ(Pixel(*table, 0, 0), kWaterPixel);
    EXPECT_EQ(Pixel(*table, 1, 0), kWaterPixel);
    EXPECT_EQ(Pixel(*table, 2, 0), ramp[size_t(0.6f * 4095)]);

    // The mesh cache's image never shows water.
    auto noWater = RenderColorTable(f, settings, false);
    EXPECT_EQ(Pixel(*noWater, 1, 0), ramp[size_t(0.4f * 4095)]);

    // Shaded relief flattens the normal under water; shaded colour shows it unshaded.
    settings.viewMode = 1;
    auto relief = RenderHeightfield(f, settings);
    EXPECT_EQ(Pixel(*relief, 1, 0), Rgb(174, 174, 174));
    settings.viewMode = 2;
    auto colour = RenderHeightfield(f, settings);
    EXPECT_EQ(Pixel(*colour, 1, 0), kWaterPixel);
    EXPECT_NE(Pixel(*colour, 2, 0), kWaterPixel);

    // The level now lies above each cell, so only the cleared flag can keep water out. Mode 1 is
    // left out because relief marks water by flat shading, not by the water pixel.
    settings.showWater = false;
    settings.waterLevel = 10.0f;
    for (int mode : {0, 2}) {
        settings.viewMode = mode;
        auto image = RenderHeightfield(f, settings);
        for (int x = 0; x < 3; ++x) EXPECT_NE(Pixel(*image, x, 0), kWaterPixel) << mode << " " << x;
    }
}

TEST_F(PacketDisplayTest, ALongLightVectorStillShadesAtMost255) {
    // A steep slope and a flat field under a light of length 3.
    settings.light[0] = 0.0f;
    settings.light[1] = 0.0f;
    settings.light[2] = 3.0f;
    HFieldRef flat = DisplayField(2, 2, {0.5f});
    // The flat normal gives 3 × 255 = 765, which must be capped before packing or it would run
    // into the next channel.
    EXPECT_EQ(Pixel(*RenderShaded(flat, settings), 0, 0), Rgb(255, 255, 255));
    ramp[2047] = Rgb(255, 255, 255);
    // Full shade still loses one step, since 255 × 255 >> 8 is 254.
    EXPECT_EQ(Pixel(*RenderShadedColor(flat, settings), 0, 0), Rgb(254, 254, 254));
    EXPECT_EQ(ShadeValue(0.6f, 0.0f, 0.8f, settings.light), 255);
    // A normal facing away gives a negative product, which is held at 0.
    EXPECT_EQ(ShadeValue(0.0f, 0.0f, -1.0f, settings.light), 0);
}

// Mode 0 scales the bitmap by 255 and so yields 254. A mode such as 7 still produces an image
// here, whereas RenderHeightfield returns none for unknown modes.
TEST_F(PacketDisplayTest, TerrainCombinationByViewMode) {
    HFieldRef hf = DisplayField(2, 2, {0.5f});
    TerrainComboRef combo = DisplayCombo(hf, DisplayBitmap(2, 2, {1.0f, 1.0f, 1.0f}));
    const struct { int mode; uint32_t pixel; } cases[] = {
        {0, Rgb(254, 254, 254)},
        {1, Rgb(174, 174, 174)},                          // the relief alone
        {2, Rgb(255 * 174 >> 8, 255 * 174 >> 8, 255 * 174 >> 8)},
        {7, Rgb(173, 173, 173)},                          // not 0 or 1: scaled by the relief
    };
    for (const auto& c : cases) {
        settings.viewMode = c.mode;
        auto image = RenderTerrainCombo(combo, settings);
        ASSERT_TRUE(image) << c.mode;
        EXPECT_EQ(Pixel(*image, 1, 1), c.pixel) << c.mode;
    }
    settings.viewMode = 0;
    // Without a bitmap the relief is returned even in mode 0; without a heightfield there is no
    // image.
    EXPECT_EQ(Pixel(*RenderTerrainCombo(DisplayCombo(hf, nullptr), settings), 0, 0), Rgb(174, 174, 174));
    EXPECT_FALSE(RenderTerrainCombo(DisplayCombo(nullptr, DisplayBitmap(2, 2, {1, 1, 1})), settings));
}

TEST_F(PacketDisplayTest, ACombinationOfUnequalPartsTakesTheHeightfieldsSize) {
    HFieldRef hf = DisplayField(5, 3, {0.5f});
    // One bitmap is smaller and one larger than the field. Each has a single colour, so the
    // expected pixel doesn't depend on which source cells are sampled.
    for (BMPacketRef bm : {DisplayBitmap(2, 2, {1.0f, 0.0f, 0.5f}), DisplayBitmap(9, 7, {1.0f, 0.0f, 0.5f})}) {
        TerrainComboRef combo = TerrainComboPacket::Create();
        combo->heightfield = hf;   // parts set directly: SetBitmap would not check the sizes either
        combo->bitmap = bm;
        auto image = RenderTerrainCombo(combo, settings);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 5);
        EXPECT_EQ(image->height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(*image, x, y), Rgb(254, 0, 127 * 255 >> 8));
    }
}

TEST_F(PacketDisplayTest, NoImageForNullHandlesWrongTypesAndUnknownModes) {
    HFieldRef f = DisplayField(2, 2, {0.5f});
    // Counted after the field exists, so the final comparison shows that refused conversions kept
    // no packets.
    const int before = packets.GetPacketCount();
    for (int mode : {-1, 3, 42}) {
        settings.viewMode = mode;
        EXPECT_FALSE(RenderHeightfield(f, settings)) << mode;
    }
    settings.viewMode = 0;
    EXPECT_FALSE(RenderHeightfield(nullptr, settings));
    EXPECT_FALSE(RenderShaded(nullptr, settings));
    EXPECT_FALSE(RenderTerrainCombo(nullptr, settings));
    EXPECT_FALSE(RenderBitmapPacket(nullptr));
    EXPECT_FALSE(RenderHeightfieldGrey(nullptr));
    EXPECT_FALSE(RenderBitmapPacket(f));
    EXPECT_FALSE(RenderTerrainCombo(f, settings));
    EXPECT_EQ(packets.GetPacketCount(), before);
}

TEST_F(PacketDisplayTest, BitmapPacketChannels) {
    BMPacketRef bm = DisplayBitmap(1, 1, {0.5f, -1.0f, 2.0f});
    auto image = RenderBitmapPacket(bm);
    ASSERT_TRUE(image);
    EXPECT_EQ(Pixel(*image, 0, 0), Rgb(127, 0, 255));
}

TEST_F(PacketDisplayTest, RunningOutOfMemoryLeavesNothingBehind) {
    // Each conversion is run with 0, 1, 2 ... allocations allowed until one succeeds.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Bitmap>()> convert;
    };
    HFieldRef hf = DisplayField(6, 4, {0.3f, 0.7f});
    TerrainComboRef combo = TerrainComboPacket::Create();
    combo->heightfield = hf;
    combo->bitmap = DisplayBitmap(3, 3, {0.5f, 0.5f, 0.5f});   // resampled: one more packet
    settings.viewMode = 2;
    const Case cases[] = {
        {"shaded colour", [&] { return RenderHeightfield(hf, settings); }},
        {"grey", [&] { return RenderHeightfieldGrey(hf); }},
        {"combination", [&] { return RenderTerrainCombo(combo, settings); }},
    };
    for (const Case& c : cases) {
        const int count = packets.GetPacketCount();
        const uint64_t bytes = packets.GetBytesInUse();
        bool done = false;
        // Eight attempts cover conversions needing up to seven allocations; one that needs more
        // fails the check on done and calls for a higher bound.
        for (int allowed = 0; allowed < 8 && !done; ++allowed) {
            packets.allowed = allowed;
            try {
                // The temporary image is destroyed at the end of this statement, so the counts
                // below must match after success as well as failure. A null result is treated like
                // the exception: try again with one more allocation.
                done = c.convert() != nullptr;
            } catch (const OutOfMemoryException&) {
            }
            // Lifts the limit before the checks, so it can't carry over into the next case.
            packets.allowed = -1;
            EXPECT_EQ(packets.GetPacketCount(), count) << c.name << " " << allowed;
            EXPECT_EQ(packets.GetBytesInUse(), bytes) << c.name << " " << allowed;
        }
        // Without this, a conversion that failed on each attempt would still pass the count
        // checks.
        EXPECT_TRUE(done) << c.name;
    }
}

} // namespace
