// Simple Displacement: neutral settings, shifts along the direction, edge handling, and
// missing or mismatched maps.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/basic/devices/SimpleDisplacement.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using SimpleDisplacementTest = WorldFixture;

// Carries the parameter values of one displacement run; the defaults describe a centred map with
// strength 0, which moves nothing. Most tests pass it to BuildDisplaced, which links terrain and
// map to a new device and builds both sources before it. The mirror test calls DisplaceRow
// directly with offsets in cells, so folding can be checked without converting direction and
// strength.
struct WarpSettings {
    int direction = 0;
    float strength = 0.0f;
    bool centered = true;
    int edges = 0;
};

// Terrain goes to input 0 and the map to input 1, and the context takes its area from the terrain,
// so the map has to have the same size. Failures are recorded without stopping, since gtest's
// fatal checks need a void function; callers test the returned reference.
HFieldRef BuildDisplaced(SimpleDisplacementTest& t, HFieldRef terrain, HFieldRef map, const WarpSettings& s) {
    PacketSource* ts = t.Source(terrain);
    PacketSource* ms = t.Source(map);
    auto* d = t.Add<Displacement>();
    Param(*d, "Direction")->value.i = s.direction;
    Param(*d, "Strength")->value.f = s.strength;
    Param(*d, "Centered")->value.b = s.centered ? 1 : 0;
    Param(*d, "Edge Handling")->value.i = s.edges;
    EXPECT_TRUE(t.Link(ts, 0, d, 0));
    EXPECT_TRUE(t.Link(ms, 0, d, 1));
    BuildContext c = t.Context(terrain->area);
    EXPECT_EQ(t.BuildAll({ts, ms, d}, c), BUILD_DONE);
    return CastToHField(t.Output(d));
}

} // namespace

// Heights reach 18 / 12 = 1.5, so some cells show that the result is clamped to 1 even when
// nothing moves. Direction 37 is slanted, so a leftover offset would disturb both axes.
TEST_F(SimpleDisplacementTest, NeutralSettingsGiveTheTerrainClamped) {
    const WorldArea a = Area(16, 8);
    auto terrain = [&] { return FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 19) / 12.0f; }); };
    auto clamped = [](float v) { return std::min(v, 1.0f); };
    HFieldRef t = terrain();
    // Strength 0; and a centred map of 0.5 at full strength.
    for (auto [strength, mapValue] : {std::pair{0.0f, 0.9f}, std::pair{1.0f, 0.5f}}) {
        ResetResults();
        WarpSettings s;
        s.strength = strength;
        s.direction = 37;
        // The map value is captured under a new name because C++17 does not let a lambda capture a
        // structured binding directly.
        HFieldRef out = BuildDisplaced(*this, terrain(), FieldOf(a, [v = mapValue](uint64_t) { return v; }), s);
        ASSERT_TRUE(out);
        for (uint64_t i = 0; i < out->CellCount(); ++i) EXPECT_FLOAT_EQ(out->cells[i], clamped(t->cells[i])) << i;
    }
}

TEST_F(SimpleDisplacementTest, ShiftsAlongTheDirection) {
    // 16 cells per world unit: strength 0.25 uncentred moves 0.25 x 0.5 x 16 = 2 cells.
    const WorldArea a = Area(16, 16);
    // The height grows by 1 / 64 per column and 2 / 64 per row, so a shift along the wrong axis
    // gives different numbers. The highest cell is 45 / 64, which keeps clamping out of the
    // comparison.
    HFieldRef t = FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 16 + 2 * (i / 16)) / 64.0f; });
    HFieldRef ones = FieldOf(a, [](uint64_t) { return 1.0f; });
    WarpSettings s;
    s.strength = 0.25f;
    s.centered = false;
    HFieldRef east = BuildDisplaced(*this, t, ones, s);
    s.direction = 90;
    HFieldRef south = BuildDisplaced(*this, t, ones, s);
    ASSERT_TRUE(east && south);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Each cell reads the terrain further along the direction, so cell (0, 0) gets the
            // height of (2, 0) and the picture moves the opposite way. Near the border the last
            // column repeats.
            EXPECT_NEAR(east->At(x, y), t->At(std::min(x + 2, 15), y), 1e-6f);
            EXPECT_NEAR(south->At(x, y), t->At(x, std::min(y + 2, 15)), 1e-5f);
        }
}

TEST_F(SimpleDisplacementTest, MirrorFoldsPointsBackInside) {
    const WorldArea a = Area(10, 1);
    // Each cell holds its own column number, so a result names the column that was sampled. Values
    // above 1 also come back whole, as the row function does not clamp.
    HFieldRef t = FieldOf(a, [](uint64_t i) { return static_cast<float>(i); });
    std::vector<float> map(10, 1.0f), row(10);
    DisplacementSetup s;
    s.centered = false;
    s.mirror = true;
    s.dx = -3.0f;
    DisplaceRow(*t, map.data(), row.data(), 0, s);
    EXPECT_EQ(row[0], 3.0f);   // px = -3 samples column 3
    s.dx = 3.0f;
    DisplaceRow(*t, map.data(), row.data(), 0, s);
    // Cell 9 reads 9 + 3 = 12, which folds to 2 x 10 - 12 = 8.
    EXPECT_EQ(row[9], 8.0f);   // px = w + 2 samples column w - 2
    s.mirror = false;
    DisplaceRow(*t, map.data(), row.data(), 0, s);
    EXPECT_EQ(row[9], 9.0f);   // repeat: the edge cell
}

TEST_F(SimpleDisplacementTest, MissingOrMismatchedMap) {
    Displacement names;
    EXPECT_STREQ(names.GetInputName(0), "Primary Input");
    EXPECT_STREQ(names.GetInputName(1), "Distortion amount");
    EXPECT_STREQ(names.GetInputName(5), "Primary Input");

    PacketSource* ts = Source(FieldOf(Area(8, 8), [](uint64_t) { return 0.5f; }));
    auto* d = Add<Displacement>();
    ASSERT_TRUE(Link(ts, 0, d, 0));
    BuildContext c = Context(Area(8, 8));
    EXPECT_EQ(BuildAll({ts, d}, c), BUILD_NOT_BUILT);
    PacketSource* odd = Source(FieldOf(Area(8, 4), [](uint64_t) { return 0.5f; }));
    ASSERT_TRUE(Link(odd, 0, d, 1));
    // The results are not reset and the terrain source is not rebuilt: its packet from the first
    // run still waits at input 0. The failure therefore comes from 4 map rows against 8 terrain
    // rows, not from a missing input.
    EXPECT_EQ(BuildAll({odd, d}, c), BUILD_FAILED);
    EXPECT_FALSE(Output(d));
}
