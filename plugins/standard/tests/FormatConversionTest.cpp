// Conversions between heightfields and RGB bitmaps.
#include <cmath>

#include "plugins/standard/formats/Conversion.h"
#include "plugins/standard/tests/FormatTestSupport.h"

using namespace FormatTest;

namespace {

class FormatConversion : public FormatFixture {};

TEST_F(FormatConversion, LuminanceAndGreyCopies) {
    WorldArea a;
    a.width = 3;
    a.height = 1;
    a.x1 = 2.0f;
    a.UpdateSteps();
    BMPacketRef bmp = BMPacket::CreateWithArea(a);
    bmp->At(0, 0) = {0.0f, 1.0f, 0.0f};
    bmp->At(1, 0) = {1.0f, 1.0f, 1.0f};
    bmp->At(2, 0) = {2.0f, 2.0f, 2.0f};   // no clamping
    HFieldRef h = BitmapToHField(bmp);
    ASSERT_TRUE(h);
    // Only green is lit in this pixel, so the height is the green weight alone.
    EXPECT_FLOAT_EQ(h->At(0, 0), 0.7152f);
    // The three weights add up to 1, so grey keeps its level. The tolerance covers rounding in the
    // weighted sum and doubles for the level 2.
    EXPECT_NEAR(h->At(1, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(h->At(2, 0), 2.0f, 2e-6f);
    EXPECT_EQ(h->area.x1, 2.0f);
    EXPECT_EQ(h->CellCount(), 3u);
    EXPECT_EQ(bmp->GetRefCount(), 1);   // the conversion released the reference it was given

    // Cell 0 holds an ordinary height and cell 1 a NaN, which has to reach the bitmap still as
    // NaN. That one is tested with isnan, because a NaN compares unequal even to itself.
    HFieldRef f = MakeField(2, 1, [](int x, int) { return x ? NAN : 0.25f; });
    BMPacketRef c = HFieldToBitmap(f);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->At(0, 0).r, 0.25f);
    EXPECT_EQ(c->At(0, 0).g, 0.25f);
    EXPECT_EQ(c->At(0, 0).b, 0.25f);
    EXPECT_TRUE(std::isnan(c->At(1, 0).g));

    EXPECT_FALSE(BitmapToHField(PacketRef()));
    EXPECT_FALSE(HFieldToBitmap(PacketRef()));
    EXPECT_FALSE(BitmapToHField(f));   // wrong packet kind
}

} // namespace
