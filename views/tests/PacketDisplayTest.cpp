// The packet display engine's conversions: ramp colours, shading, water, terrain
// combinations, bitmaps and greys, the clamping of odd values, and memory on failure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/image/Bitmap.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/TerrainComboPacket.h"
#include "views/engine/PacketDisplay.h"

using namespace Tellurix;

namespace {

constexpr float kDisplayNaN = std::numeric_limits<float>::quiet_NaN();

// Installs its own host and document as the globals that packets and conversions work with, and
// supplies a colour ramp, a light of length 1 and small packets to convert.
class PacketDisplayTest : public ::testing::Test {
protected:
    // Entry 2047, for example, is the colour (127, 15, 200). The light is (0.75, -0.75, 1) divided
    // by its length, the root of 0.5625 + 0.5625 + 1 = 2.125, so its z is about 0.686.
    void SetUp() override {
        SetGlobalAccess(&host);
        SetDocument(&headless);
        // Entry i of the ramp is the colour (i >> 4, i & 15, 200): every index shows.
        ramp.resize(DisplaySettings::kRampEntries);
        for (uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = ((i >> 4) << 16) | ((i & 15) << 8) | 200u;
        // Points into the vector, so the ramp must not be resized after this.
        settings.ramp = ramp.data();
        const float len = std::sqrt(2.125f);
        settings.light[0] = 0.75f / len;
        settings.light[1] = -0.75f / len;
        settings.light[2] = 1.0f / len;
    }
    // Both globals point at members of this fixture, so they are cleared before those members go.
    void TearDown() override {
        SetDocument(nullptr);
        SetGlobalAccess(nullptr);
    }
    // A w x h heightfield over the unit square, cells from the list row by row (repeated).
    static HFieldRef DisplayField(int w, int h, std::vector<float> values, float range = 1.0f) {
        WorldArea a;
        a.SetSize(w, h);
        a.elevationRange = range;
        HFieldRef f = HField::CreateWithArea(a);
        // The list wraps round: a single value fills the whole field, and nine values fill a 3 x 3
        // field exactly.
        for (uint64_t i = 0; i < f->CellCount(); ++i) f->cells[i] = values[i % values.size()];
        return f;
    }
    static BMPacketRef DisplayColours(int w, int h, rgb96_data_element c) {
        WorldArea a;
        a.SetSize(w, h);
        BMPacketRef b = BMPacket::CreateWithArea(a);
        for (uint64_t i = 0; i < b->CellCount(); ++i) b->cells[i] = c;
        return b;
    }
    // Reads width × height words without row padding, which holds for 32-bit pixels. It returns a
    // copy, so it can be used on an image that lives only until the end of the statement.
    static std::vector<uint32_t> DisplayPixelsOf(const Bitmap& image) {
        const auto* p = reinterpret_cast<const uint32_t*>(image.data);
        return std::vector<uint32_t>(p, p + size_t(image.width) * size_t(image.height));
    }
    static uint32_t GreyPixel(uint32_t g) { return (g << 16) | (g << 8) | g; }
    // Multiplies each channel by the shade and drops the low 8 bits, so 200 at shade 174 becomes
    // 34800 >> 8 = 135. A shade of 255 is not quite neutral: 255 becomes 254.
    uint32_t Scaled(uint32_t e, uint32_t s) const {
        return ((((e >> 16) & 0xFF) * s >> 8) << 16) | ((((e >> 8) & 0xFF) * s >> 8) << 8) | ((e & 0xFF) * s >> 8);
    }

    HostGlobalAccess host;
    HeadlessDocument headless;
    std::vector<uint32_t> ramp;
    DisplaySettings settings;
};

} // namespace

TEST_F(PacketDisplayTest, FlatFieldUnderTheInitialLight) {
    HFieldRef flat = DisplayField(4, 3, {0.5f});
    std::unique_ptr<Bitmap> shaded = RenderShaded(flat, settings);
    ASSERT_TRUE(shaded);
    EXPECT_EQ(shaded->format, Bitmap::Format32);
    EXPECT_EQ(shaded->width, 4);
    EXPECT_EQ(shaded->height2, 3);
    EXPECT_EQ(shaded->dataSize, 4 * 3 * 4);
    // On flat ground only the light's z counts: 0.686 × 255 = 174.9, cut to 174.
    EXPECT_EQ(DisplayPixelsOf(*shaded), std::vector<uint32_t>(12, GreyPixel(174)));

    // Height 0.5 has index 2047, colour (127, 15, 200), which shade 174 turns into (86, 10, 135).
    const uint32_t entry = ramp[RampIndex(0.5f)];
    EXPECT_EQ(DisplayPixelsOf(*RenderShadedColor(flat, settings)), std::vector<uint32_t>(12, Scaled(entry, 174)));
    EXPECT_EQ(flat->GetRefCount(), 1) << "every conversion gives its handle back";

    // Modes through RenderHeightfield; a mode without a conversion gives no image.
    settings.viewMode = 0;
    EXPECT_EQ(DisplayPixelsOf(*RenderHeightfield(flat, settings))[0], entry);
    settings.viewMode = 1;
    EXPECT_EQ(DisplayPixelsOf(*RenderHeightfield(flat, settings))[0], GreyPixel(174));
    settings.viewMode = 3;
    EXPECT_EQ(RenderHeightfield(flat, settings), nullptr);
    // A null handle and a packet of the wrong type give no image and do not throw.
    EXPECT_EQ(RenderShaded(nullptr, settings), nullptr);
    EXPECT_EQ(RenderBitmapPacket(flat), nullptr) << "not a bitmap";
}

TEST_F(PacketDisplayTest, WaterAtAndBelowTheLevelOnlyWithTheFlag) {
    // Row 0 below, row 1 at, row 2 above the level; the middle column rises steeply.
    HFieldRef f = DisplayField(3, 3, {0.2f, 0.2f, 0.2f, 0.25f, 0.25f, 0.25f, 0.3f, 0.9f, 0.3f}, 50.0f);
    // 0.25 is exact in a float, so the middle row lies precisely on the level and tests "at" as
    // well as "below".
    settings.waterLevel = 0.25f;
    settings.water = true;
    const std::vector<uint32_t> table = DisplayPixelsOf(*RenderColorTable(f, settings, true));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table[size_t(i)], kWaterColor) << i;
    EXPECT_EQ(table[6], ramp[RampIndex(0.3f)]);

    const std::vector<uint32_t> noWater = DisplayPixelsOf(*RenderColorTable(f, settings, false));
    EXPECT_EQ(noWater[0], ramp[RampIndex(0.2f)]) << "the mesh cache's image never shows water";

    // The shade of a level surface, which depends on the light's z alone. Pixel 1 is under water
    // and must have it; pixel 7 is the steep cell above water and must not.
    const uint32_t flatShade = GreyPixel(uint32_t(LightShade(settings.light[2])));
    const std::vector<uint32_t> shaded = DisplayPixelsOf(*RenderShaded(f, settings));
    EXPECT_EQ(shaded[1], flatShade) << "under water the normal is flat, whatever the slope";
    EXPECT_NE(shaded[7], flatShade);
    const std::vector<uint32_t> colour = DisplayPixelsOf(*RenderShadedColor(f, settings));
    EXPECT_EQ(colour[1], kWaterColor) << "unshaded";

    settings.water = false;
    // Now the level is above all the heights, so only the flag can keep the water away.
    settings.waterLevel = 2.0f;
    for (uint32_t p : DisplayPixelsOf(*RenderColorTable(f, settings, true))) EXPECT_NE(p, kWaterColor);
    EXPECT_NE(DisplayPixelsOf(*RenderShaded(f, settings))[1], flatShade);
}

// Heights are clamped to 0 to 1 before they are scaled and cut: 0.5 gives 2047 of 4095 and 127 of
// 255, and 7 gives the same as 1. A height that is not a number gives index 0, grey 0 and shade 0.
TEST_F(PacketDisplayTest, OddHeightsAndLongLightsStayInRange) {
    struct HeightCase { float h; int index; uint32_t grey, shade; };
    const HeightCase cases[] = {
        {-0.5f, 0, 0, 174}, {0.0f, 0, 0, 174},   {0.5f, 2047, 127, 174},
        {1.0f, 4095, 255, 174}, {7.0f, 4095, 255, 174}, {kDisplayNaN, 0, 0, 0},
    };
    for (const HeightCase& c : cases) {
        HFieldRef f = DisplayField(2, 2, {c.h});
        EXPECT_EQ(DisplayPixelsOf(*RenderColorTable(f, settings, true))[0], ramp[size_t(c.index)]) << c.h;
        EXPECT_EQ(DisplayPixelsOf(*RenderHeightfieldGrey(f))[0], GreyPixel(c.grey)) << c.h;
        EXPECT_EQ(DisplayPixelsOf(*RenderShaded(f, settings))[0], GreyPixel(c.shade)) << c.h;
    }
    // A light longer than 1: shades clamp at 255.
    settings.light[0] = 0.0f;
    settings.light[1] = 0.0f;
    settings.light[2] = 3.0f;
    // The cells slope, yet a light with z = 3 still takes them past full brightness.
    HFieldRef slope = DisplayField(4, 1, {0.0f, 0.3f, 0.6f, 0.9f}, 1.0f);
    for (uint32_t p : DisplayPixelsOf(*RenderShaded(slope, settings))) EXPECT_EQ(p, GreyPixel(255));
    EXPECT_EQ(LightShade(-0.1f), 0);
    EXPECT_EQ(LightShade(kDisplayNaN), 0);
}

// Mode 1 shows the relief's shade alone and mode 0 the bitmap alone. Mode 2 multiplies the two:
// white at shade 174 gives 255 × 174 >> 8 = 173.
TEST_F(PacketDisplayTest, TerrainCombinationsByMode) {
    TerrainComboRef combo = TerrainComboPacket::Create();
    ASSERT_TRUE(combo->SetHeightfield(DisplayField(3, 2, {0.5f})));
    ASSERT_TRUE(combo->SetBitmap(DisplayColours(3, 2, {1.0f, 1.0f, 1.0f})));
    settings.viewMode = 1;
    EXPECT_EQ(DisplayPixelsOf(*RenderTerrainCombo(combo, settings)), std::vector<uint32_t>(6, GreyPixel(174)))
        << "relief alone";
    settings.viewMode = 0;
    EXPECT_EQ(DisplayPixelsOf(*RenderTerrainCombo(combo, settings)), std::vector<uint32_t>(6, GreyPixel(254)));
    settings.viewMode = 2;
    EXPECT_EQ(DisplayPixelsOf(*RenderTerrainCombo(combo, settings)), std::vector<uint32_t>(6, GreyPixel(255 * 174 >> 8)));

    // A bitmap of another size is resampled to the relief's.
    ASSERT_TRUE(combo->SetBitmap(DisplayColours(40, 1, {0.5f, 0.0f, 1.0f})));
    settings.viewMode = 0;
    std::unique_ptr<Bitmap> image = RenderTerrainCombo(combo, settings);
    ASSERT_EQ(image->width, 3);
    ASSERT_EQ(image->height, 2);
    // 0.5 becomes 127 and then 127 × 255 >> 8 = 126, and full blue becomes 254. The mode without
    // relief shading still goes through the scaling, at 255.
    const uint32_t mixed = ((127u * 255 >> 8) << 16) | (255u * 255 >> 8);
    EXPECT_EQ(DisplayPixelsOf(*image), std::vector<uint32_t>(6, mixed));

    TerrainComboRef colourOnly = TerrainComboPacket::Create();
    ASSERT_TRUE(colourOnly->SetBitmap(DisplayColours(2, 2, {1.0f, 0.0f, 0.0f})));
    // The relief sets the image's size, and a combination without one gives no image.
    EXPECT_EQ(RenderTerrainCombo(colourOnly, settings), nullptr);
    EXPECT_EQ(combo->GetRefCount(), 1);
}

TEST_F(PacketDisplayTest, BitmapChannels) {
    WorldArea a;
    a.SetSize(4, 1);
    BMPacketRef b = BMPacket::CreateWithArea(a);
    b->cells[0] = {1.0f, 0.5f, 0.0f};
    b->cells[1] = {-1.0f, 2.0f, kDisplayNaN};
    b->cells[2] = {0.999f, 0.004f, 0.0039f};
    b->cells[3] = {0.2f, 0.4f, 0.6f};
    EXPECT_EQ(DisplayPixelsOf(*RenderBitmapPacket(b)),
              (std::vector<uint32_t>{0xFF7F00u, 0x00FF00u, (254u << 16) | (1u << 8), (51u << 16) | (102u << 8) | 153u}));
}

namespace {
// The host's packet core refusing display images (blocks taken without page-out) above a size.
class RefusingDisplayHeap : public PacketCore {
public:
    RefusingDisplayHeap(PacketCore& inner, uint64_t most) : inner(inner), most(most) {}
    // Refuses just the large blocks asked for without page-out. Requests that allow page-out go
    // through at any size, so a failure hits the image and not the packets.
    void* Allocate(uint64_t size, bool allowPageOut) override {
        if (!allowPageOut && size > most) throw OutOfMemoryException(size, 0);
        return inner.Allocate(size, allowPageOut);
    }
    void Free(void* block) override { inner.Free(block); }
    PacketRef& CreatePacket(PacketRef& out, int type) override { return inner.CreatePacket(out, type); }
    void ReleasePacket(TXPacket* packet) override { inner.ReleasePacket(packet); }
    int GetPacketCount() override { return inner.GetPacketCount(); }
    bool PageOut(uint64_t bytes) override { return inner.PageOut(bytes); }

private:
    PacketCore& inner;
    uint64_t most;
};
} // namespace

// A 64 x 64 image needs 16384 bytes, far over the limit of 1024, so each conversion fails when it
// asks for its image. Packet count, bytes and handles must then be as they were before.
TEST_F(PacketDisplayTest, OutOfMemoryLeavesNothingBehind) {
    HFieldRef f = DisplayField(64, 64, {0.5f});
    TerrainComboRef combo = TerrainComboPacket::Create();
    ASSERT_TRUE(combo->SetHeightfield(f));
    ASSERT_TRUE(combo->SetBitmap(DisplayColours(64, 64, {1.0f, 1.0f, 1.0f})));
    const int packets = host.packetImpl.GetPacketCount();
    const uint64_t bytes = host.packetImpl.GetBytesInUse();
    RefusingDisplayHeap refusing(host.packetImpl, 1024);
    host.packets = &refusing;
    EXPECT_THROW(RenderShaded(f, settings), OutOfMemoryException);
    EXPECT_THROW(RenderTerrainCombo(combo, settings), OutOfMemoryException);
    EXPECT_THROW(RenderBitmapPacket(combo->bitmap), OutOfMemoryException);
    // Put back before the locals go: the heap is destroyed first, and the packets released after
    // it still need a core to go to.
    host.packets = &host.packetImpl;
    EXPECT_EQ(host.packetImpl.GetPacketCount(), packets);
    EXPECT_EQ(host.packetImpl.GetBytesInUse(), bytes);
    EXPECT_EQ(f->GetRefCount(), 2) << "the test's handle and the combination's";
    EXPECT_EQ(combo->GetRefCount(), 1);
}
