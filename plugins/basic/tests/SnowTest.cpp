// Snow: no iterations, a flat field below the snow line, snow shed from a raised cell, taper,
// an area without interior cells, the depth mask rule, threads, stops and mismatched sources.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/basic/devices/Snow.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using SnowTest = WorldFixture;

struct SnowResult {
    HFieldRef terrain, depth;
    int code = BUILD_NOT_BUILT;
};

SnowResult BuildSnow(SnowTest& t, HFieldRef terrain, const std::function<void(Device&)>& set, bool threads = false,
                     HFieldRef fall = HFieldRef()) {
    PacketSource* src = t.Source(terrain);
    auto* d = t.Add<SnowLevel>();
    set(*d);
    EXPECT_TRUE(t.Link(src, 0, d, 0));
    BuildContext c = t.Context(terrain->area, threads);
    src->Build(c);
    if (fall) {
        PacketSource* f = t.Source(fall);
        EXPECT_TRUE(t.Link(f, 0, d, 1));
        f->Build(c);
    }
    SnowResult r;
    r.code = d->Build(c);
    r.terrain = CastToHField(t.Output(d, 0));
    r.depth = CastToHField(t.Output(d, 1));
    return r;
}

} // namespace

TEST_F(SnowTest, NoIterationsGivesTheInitialFall) {
    // 64 cells per unit: L = 0.01 * Intensity; Snow Amount 0: N = 0.
    const WorldArea a = Area(8, 8, 0.0f, 0.0f, 0.125f, 0.125f);
    SnowResult r = BuildSnow(*this, FieldOf(a, [](uint64_t) { return 0.3f; }), [](Device& d) {
        Param(d, "Snow Amount")->value.i = 0;
        Param(d, "Evaporative Balance")->value.f = 0.5f;
        Param(d, "Linear Depthmask")->value.b = 1;
    });
    ASSERT_EQ(r.code, BUILD_DONE);
    ASSERT_TRUE(r.terrain && r.depth);
    const float L = 0.64f / 64.0f * 0.5f;
    for (uint64_t i = 0; i < 64; ++i) {
        EXPECT_NEAR(r.depth->cells[i], L, 1e-7f);
        EXPECT_NEAR(r.terrain->cells[i], 0.3f + L * 0.5f, 1e-7f);
    }
    EXPECT_EQ(r.depth->displayHint, 1);
}

TEST_F(SnowTest, RowStepFlatRaisedAndTaper) {
    const int w = 5, h = 5;
    std::vector<float> terrain(25, 0.0f), cur(25, 0.1f), next(25, -1.0f);
    const FieldSourceRecord fall = FieldSource(HFieldRef(), 0.02f), evap = FieldSource(HFieldRef(), 0.005f);
    SnowStep s;
    s.terrain = terrain.data();
    s.current = cur.data();
    s.next = next.data();
    s.width = w;
    s.height = h;
    s.snowLine = 0.2f;
    s.snowfall = &fall;
    s.evaporation = &evap;
    // Flat, below the snow line: + fall - evaporation - (line - T) * 0.025.
    for (int y = 1; y < 4; ++y) SnowRow(s, y);
    EXPECT_NEAR(next[12], 0.1f + 0.02f - 0.005f - 0.2f * 0.025f, 1e-7f);
    EXPECT_EQ(next[0], -1.0f);   // borders untouched
    EXPECT_EQ(next[13 + 1], -1.0f);

    // A raised cell sheds: 8 neighbours lower by 0.5 (diagonals by 0.5 / sqrt 2), each capped
    // at what the cell holds (0.1).
    s.snowLine = 0.0f;
    terrain[12] = 0.5f;
    s.taper = 0.0f;
    SnowRow(s, 2);
    EXPECT_NEAR(next[12], std::max(0.1f - 0.125f * 0.8f - 0.005f, 0.0f), 1e-7f);
    // A neighbour gains min(d, cur(n)) from the raised cell.
    SnowRow(s, 1);
    EXPECT_NEAR(next[7], 0.1f + 0.125f * 0.1f - 0.005f, 1e-7f);
    // Depth never goes negative; taper 0 adds no fresh snow.
    EXPECT_GE(next[12], 0.0f);

    // The diagonal weight: a small raise seen only diagonally counts 1/sqrt(2).
    std::fill(terrain.begin(), terrain.end(), 0.0f);
    terrain[6] = 0.01f;
    SnowRow(s, 2);
    EXPECT_NEAR(next[12], 0.1f + 0.125f * 0.01f * kSnowDiagonal - 0.005f, 1e-7f);
}

TEST_F(SnowTest, DepthMaskRule) {
    HFieldRef d = FieldOf(Area(3, 1), [](uint64_t i) { return i == 0 ? 0.1f : (i == 1 ? 0.01f : -1.0f); });
    SnowDepthMask(*d, false, 30.0f);
    EXPECT_EQ(d->cells[0], 1.0f);
    EXPECT_NEAR(d->cells[1], std::log10(1.3f) * 4.0f / std::log10(31.0f), 1e-5f);
    EXPECT_NEAR(d->cells[1], 0.31f, 0.01f);
    EXPECT_EQ(d->cells[2], 0.0f);
}

TEST_F(SnowTest, SmallAreaAndThreads) {
    // 2 x 2: no interior cells, the depth stays the initial fall (16 cells per unit, N = 3).
    const WorldArea tiny = Area(2, 2, 0.0f, 0.0f, 0.125f, 0.125f);
    SnowResult r = BuildSnow(*this, FieldOf(tiny, [](uint64_t) { return 0.5f; }),
                             [](Device& d) { Param(d, "Linear Depthmask")->value.b = 1; });
    ASSERT_EQ(r.code, BUILD_DONE);
    for (uint64_t i = 0; i < 4; ++i) EXPECT_NEAR(r.depth->cells[i], 0.64f / 16.0f * 0.5f, 1e-7f);

    const WorldArea a = Area(65, 47, 0.0f, 0.0f, 0.5f, 0.5f);
    auto hills = [](uint64_t i) {
        return 0.3f + 0.2f * std::sin(static_cast<float>(i % 65) * 0.3f) * std::cos(static_cast<float>(i / 65) * 0.2f);
    };
    auto set = [](Device& d) {
        Param(d, "Snow Amount")->value.i = 40;
        Param(d, "Taper Snowfall")->value.b = 1;
    };
    ResetResults();
    SnowResult one = BuildSnow(*this, FieldOf(a, hills), set, false);
    ResetResults();
    SnowResult many = BuildSnow(*this, FieldOf(a, hills), set, true);
    ASSERT_EQ(one.code, BUILD_DONE);
    ASSERT_EQ(many.code, BUILD_DONE);
    EXPECT_TRUE(SameCells(one.terrain, many.terrain));
    EXPECT_TRUE(SameCells(one.depth, many.depth));
}

TEST_F(SnowTest, StopsAndMismatchedSources) {
    const WorldArea a = Area(16, 16, 0.0f, 0.0f, 0.25f, 0.25f);
    RecordingBuilder builder;
    builder.stopAfter = 2;
    PacketSource* src = Source(FieldOf(a, [](uint64_t) { return 0.5f; }));
    auto* d = Add<SnowLevel>();
    ASSERT_TRUE(Link(src, 0, d, 0));
    BuildContext c = Context(a, false, &builder);
    src->Build(c);
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(d));

    ResetResults();
    SnowResult r = BuildSnow(*this, FieldOf(a, [](uint64_t) { return 0.5f; }), [](Device&) {}, false,
                             FieldOf(Area(8, 8), [](uint64_t) { return 1.0f; }));
    EXPECT_NE(r.code, BUILD_DONE);
    EXPECT_FALSE(r.terrain);

    auto* lone = Add<SnowLevel>();
    BuildContext c2 = Context(a);
    EXPECT_EQ(lone->Build(c2), BUILD_NOT_BUILT);
}
