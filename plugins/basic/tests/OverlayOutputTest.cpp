// Overlay View: bitmap and greyscale overlays, the colour table blend with clamped heights,
// a mismatched mask, the missing terrain and what the output base is told.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/device/PacketList.h"
#include "core/packet/TerrainComboPacket.h"
#include "plugins/basic/devices/OverlayOutput.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using OverlayOutputTest = WorldFixture;

void ExpectColor(const rgb96_data_element& c, float r, float g, float b) {
    EXPECT_NEAR(c.r, r, 1e-6f);
    EXPECT_NEAR(c.g, g, 1e-6f);
    EXPECT_NEAR(c.b, b, 1e-6f);
}

} // namespace

TEST_F(OverlayOutputTest, MaskColours) {
    const WorldArea a = Area(3, 1);
    // The three heights lie below, inside and above the range 0..1. With three table entries they
    // land on the first, the middle and the last colour.
    HFieldRef terrain = FieldOf(a, [](uint64_t i) { return i == 0 ? -0.5f : (i == 1 ? 0.5f : 2.0f); });
    const std::vector<uint32_t> table = {0xFF0000, 0x00FF00, 0x0000FF};
    HFieldRef ones = FieldOf(a, [](uint64_t) { return 1.0f; });
    HFieldRef zeros = FieldOf(a, [](uint64_t) { return 0.0f; });

    // A mask of 1 hides both the table and the ambient value, so the two modes agree on white.
    for (int mode : {0, 1}) {
        BMPacketRef white = MaskColors(terrain, ones, mode, 0.0f, table);
        for (uint64_t i = 0; i < 3; ++i) ExpectColor(white->cells[i], 1, 1, 1);
    }
    // Mask 0 shows the table at the terrain's height; heights outside 0..1 are clamped.
    BMPacketRef tinted = MaskColors(terrain, zeros, 1, 0.0f, table);
    // Height -0.5 is taken as 0 and gives red, 0.5 picks the middle green, and 2 is taken as 1 and
    // gives blue.
    ExpectColor(tinted->cells[0], 1, 0, 0);
    ExpectColor(tinted->cells[1], 0, 1, 0);
    ExpectColor(tinted->cells[2], 0, 0, 1);
    EXPECT_EQ(tinted->area, a);
    // Ambient 1, mode 0: white; no table: grey whatever the mode.
    BMPacketRef lit = MaskColors(terrain, zeros, 0, 1.0f, table);
    ExpectColor(lit->cells[1], 1, 1, 1);
    // With an empty table there is no colour to blend, so the mask value 0.25 itself becomes the
    // grey, even in mode 1.
    BMPacketRef grey = MaskColors(terrain, FieldOf(a, [](uint64_t) { return 0.25f; }), 1, 0.0f, {});
    ExpectColor(grey->cells[1], 0.25f, 0.25f, 0.25f);

    // The mask is one cell narrower than the terrain. Sizes have to match because the two are
    // combined cell by cell, and a mismatch throws instead of giving a partial picture.
    EXPECT_THROW(MaskColors(terrain, FieldOf(Area(2, 1), [](uint64_t) { return 0.0f; }), 1, 0.0f, table),
                 Tellurix::TXException);
}

TEST_F(OverlayOutputTest, PreviewPackets) {
    const WorldArea a = Area(4, 3);
    HFieldRef terrain = FieldOf(a, [](uint64_t i) { return static_cast<float>(i) / 12.0f; });
    BMPacketRef image = BitmapOf(a, [](uint64_t) { return rgb96_data_element{0.1f, 0.2f, 0.3f}; });
    // The image carries hint 3 and the combination reports 2 below, so the hint is not copied from
    // the image.
    image->displayHint = 3;
    OverlayOutput d;

    PacketList withBitmap;
    // Order matters: the terrain comes first and the overlay second, matching inputs 0 and 1.
    withBitmap.packets.emplace_back(PacketRef(terrain));
    withBitmap.packets.emplace_back(PacketRef(image));
    TerrainComboRef combo = CastToTerrainComboPacket(d.GetFirstPacket(withBitmap));
    ASSERT_TRUE(combo);
    // The combination refers to the very packets passed in; neither the terrain nor a bitmap
    // overlay is copied.
    EXPECT_EQ(combo->heightfield.Get(), terrain.Get());
    EXPECT_EQ(combo->bitmap.Get(), image.Get());
    EXPECT_EQ(combo->displayHint, 2);

    PacketList withMask;
    withMask.packets.emplace_back(PacketRef(terrain));
    // A heightfield as overlay is turned into a bitmap first, and its ones come out white.
    withMask.packets.emplace_back(PacketRef(FieldOf(a, [](uint64_t) { return 1.0f; })));
    combo = CastToTerrainComboPacket(d.GetFirstPacket(withMask));
    ASSERT_TRUE(combo);
    ExpectColor(combo->bitmap->cells[5], 1, 1, 1);

    PacketList alone;
    alone.packets.emplace_back(PacketRef(terrain));
    // Without an overlay the terrain itself is returned, not wrapped in a combination. An empty
    // list gives an empty reference.
    EXPECT_EQ(d.GetFirstPacket(alone).Get(), terrain.Get());
    PacketList none;
    EXPECT_FALSE(d.GetFirstPacket(none));

    EXPECT_FALSE(d.ShouldWrite(0));
    EXPECT_FALSE(d.ShouldWrite(1));
    // Writing is refused even with a complete list of packets, since this output serves the view
    // alone.
    EXPECT_FALSE(d.Write(withBitmap));
    EXPECT_TRUE(d.DependsOn(4));
    EXPECT_FALSE(d.DependsOn(1));
    EXPECT_EQ(d.OutputCount(), 0);
    EXPECT_EQ(d.Inputs()[1]->acceptedTypes, PACKET_HEIGHTFIELD | PACKET_BITMAP);
}

TEST_F(OverlayOutputTest, BuildShowsTheCombination) {
    const WorldArea a = Area(4, 3);
    PacketSource* t = Source(FieldOf(a, [](uint64_t) { return 0.5f; }));
    PacketSource* o = Source(BitmapOf(a, [](uint64_t) { return rgb96_data_element{1.0f, 0.0f, 0.0f}; }));
    auto* d = Add<OverlayOutput>();
    ASSERT_TRUE(Link(t, 0, d, 0));
    ASSERT_TRUE(Link(o, 0, d, 1));
    BuildContext c = Context(a);
    EXPECT_EQ(BuildAll({t, o, d}, c), BUILD_DONE);
    // The device has no output ports, so its result is looked up as the preview packet kept for it
    // in the results.
    EXPECT_TRUE(CastToTerrainComboPacket(results().doGetDevice(d).GetPreviewPacket()));

    auto* lone = Add<OverlayOutput>();
    // The check asks that a build without terrain is not reported as done, without fixing which
    // other code comes back.
    EXPECT_NE(lone->Build(c), BUILD_DONE);
}
