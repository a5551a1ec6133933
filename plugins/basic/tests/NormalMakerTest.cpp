// Normal-Map Maker: flat ground, flips on a slope, steep slopes and the missing input.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/basic/devices/NormalMaker.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using NormalMakerTest = WorldFixture;

// Uses a new device for each call, so flips do not carry over from one case to the next. The cast
// may return an empty reference, which callers check before reading cells.
BMPacketRef BuildNormals(NormalMakerTest& t, HFieldRef input, bool flipX, bool flipY) {
    PacketSource* src = t.Source(input);
    auto* d = t.Add<NormalMaker>();
    Param(*d, "Flip X")->value.b = flipX;
    Param(*d, "Flip Y")->value.b = flipY;
    EXPECT_TRUE(t.Link(src, 0, d, 0));
    BuildContext c = t.Context(input->area);
    EXPECT_EQ(t.BuildAll({src, d}, c), BUILD_DONE);
    return CastToBMPacket(t.Output(d));
}

} // namespace

TEST_F(NormalMakerTest, FlatGroundPointsUp) {
    const WorldArea a = Sloped(5, 4);
    BMPacketRef out = BuildNormals(*this, FieldOf(a, [](uint64_t) { return 0.4f; }), false, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->area, a);
    // The upward normal (0, 0, 1) is stored as n * 0.5 + 0.5, giving (0.5, 0.5, 1).
    for (uint64_t i = 0; i < out->CellCount(); ++i) {
        EXPECT_FLOAT_EQ(out->cells[i].r, 0.5f);
        EXPECT_FLOAT_EQ(out->cells[i].g, 0.5f);
        EXPECT_FLOAT_EQ(out->cells[i].b, 1.0f);
    }
}

TEST_F(NormalMakerTest, FlipsTurnTheSlopeComponents) {
    // Rises towards +x and +y: gx, gy > 0.
    const WorldArea a = Sloped(6, 6);
    // Each column adds 0.02 and each row 0.01; the 6 is the width of the area. The normal leans
    // away from the rise, so red and green fall below 0.5 until flipped.
    auto slope = [](uint64_t i) { return 0.02f * static_cast<float>(i % 6) + 0.01f * static_cast<float>(i / 6); };
    struct Case {
        bool fx, fy;
        bool redAbove, greenAbove;
    } cases[] = {{false, false, false, false}, {true, false, true, false}, {false, true, false, true}, {true, true, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.fx << k.fy);
        ResetResults();
        BMPacketRef out = BuildNormals(*this, FieldOf(a, slope), k.fx, k.fy);
        ASSERT_TRUE(out);
        // Index 14 is column 2 of row 2, an inner cell with neighbours on every side.
        const rgb96_data_element c = out->cells[14];
        EXPECT_EQ(c.r > 0.5f, k.redAbove);
        EXPECT_EQ(c.g > 0.5f, k.greenAbove);
        // A component of exactly 0.5 would also pass as not above, so these two lines rule out a
        // slope that was lost.
        EXPECT_NE(c.r, 0.5f);
        EXPECT_NE(c.g, 0.5f);
        EXPECT_LT(c.b, 1.0f);
        EXPECT_GT(c.b, 0.5f);
    }
}

TEST_F(NormalMakerTest, SteepSlopeStaysInRange) {
    const WorldArea a = Sloped(4, 1);
    // Cell 0 faces a rise of 2e6 to its neighbour. Its normal lies almost level towards -x, so red
    // nears 0 and blue, with almost no upward part, nears 0.5.
    HFieldRef f = FieldOf(a, [](uint64_t i) { return i % 2 ? 1e6f : -1e6f; });
    f->cells[3] = std::nanf("");
    BMPacketRef out = BuildNormals(*this, f, false, false);
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->cells[0].r, 0.0f, 1e-4f);
    EXPECT_NEAR(out->cells[0].b, 0.5f, 1e-4f);
    for (uint64_t i = 0; i < out->CellCount(); ++i)
        for (float v : {out->cells[i].r, out->cells[i].g, out->cells[i].b}) {
            // Comparisons with NaN are false, so these bounds also catch a NaN spreading from cell
            // 3.
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }

    auto* lone = Add<NormalMaker>();
    BuildContext c = Context(a);
    EXPECT_EQ(lone->Build(c), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(lone));
    EXPECT_EQ(lone->Outputs()[0]->acceptedTypes, PACKET_BITMAP);
}
