// Coast Erosion: the cell pass at the waterline, in and beyond the band, both transition
// curves, the hardness map, the underwater smoothing with its box blur, and the global water
// level (dependence and the parameter shown after the build).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/basic/devices/CoastErosion.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using CoastErosionTest = WorldFixture;

struct CellResult {
    float height, water, beach;
};

CellResult Shape(float h, const CoastShape& s, const float* hardness = nullptr) {
    CellResult r{h, -1.0f, -1.0f};
    ShapeCoastCells(&r.height, hardness, &r.water, &r.beach, 1, s);
    return r;
}

} // namespace

TEST(CoastShapeTest, CellsAroundTheWaterline) {
    const float W = 0.3f, B = 0.1f;
    const CoastShape smooth = CoastShape::Make(W, B, 0, 0.0f);
    const CoastShape cliffs = CoastShape::Make(W, B, 1, 1.0f);
    const CoastShape cliffsFlat = CoastShape::Make(W, B, 1, 0.0f);

    // At the water level: kept, both maps 0.
    for (const CoastShape& s : {smooth, cliffs}) {
        CellResult r = Shape(W, s);
        EXPECT_EQ(r.height, W);
        EXPECT_EQ(r.water, 0.0f);
        EXPECT_EQ(r.beach, 0.0f);
    }
    // Top of the band (d = g): kept, beach 0; just above the waterline the beach is near 1.
    CellResult top = Shape(W + B, CoastShape::Make(W, B, 0, 0.7f));
    EXPECT_NEAR(top.height, W + B, 1e-6f);
    EXPECT_NEAR(top.beach, 0.0f, 1e-6f);
    EXPECT_GT(Shape(W + 0.0001f, smooth).beach, 0.99f);
    // Half way up the band: power 0 keeps m, so W + g/4 for both zones; cliffs at power 1 use
    // m^3: W + g/16.
    EXPECT_NEAR(Shape(W + B / 2, smooth).height, W + B / 4, 1e-6f);
    EXPECT_NEAR(Shape(W + B / 2, cliffsFlat).height, W + B / 4, 1e-6f);
    EXPECT_NEAR(Shape(W + B / 2, cliffs).height, W + B / 16, 1e-6f);
    // Above the band: kept, no maps.
    CellResult high = Shape(W + 2 * B, smooth);
    EXPECT_EQ(high.height, W + 2 * B);
    EXPECT_EQ(high.beach, 0.0f);

    // Below: within the band deepened by (d/g)^2; deeper cells kept with water 1 once 0.0175
    // or more below.
    CellResult shallow = Shape(W - B / 2, smooth);
    EXPECT_NEAR(shallow.height, W - B / 8, 1e-6f);
    EXPECT_NEAR(shallow.beach, 0.75f, 1e-6f);
    EXPECT_NEAR(shallow.water, (B / 8) / 0.0175f, 1e-4f);
    EXPECT_LT(shallow.water, 1.0f);
    CellResult deep = Shape(W - 2 * B, smooth);
    EXPECT_EQ(deep.height, W - 2 * B);
    EXPECT_EQ(deep.water, 1.0f);
    EXPECT_EQ(deep.beach, 0.0f);
    EXPECT_EQ(Shape(NAN, smooth).water, 0.0f);

    // A hardness of 0 leaves the cell untouched above the water and outside the band below.
    const float zero = 0.0f;
    EXPECT_EQ(Shape(W + B / 2, smooth, &zero).height, W + B / 2);
    CellResult hard = Shape(W - 0.01f, smooth, &zero);
    EXPECT_EQ(hard.height, W - 0.01f);
    EXPECT_EQ(hard.beach, 0.0f);
    // A hardness of 2 doubles the band.
    const float two = 2.0f;
    EXPECT_NEAR(Shape(W + B, smooth, &two).height, W + B / 2, 1e-6f);
}

TEST(CoastShapeTest, GainCurve) {
    const float e = CoastShape::Make(0.0f, 0.1f, 0, 1.0f).gainExponent;   // a = 0.95
    EXPECT_NEAR(e, std::log(0.05f) / std::log(0.5f), 1e-6f);
    EXPECT_NEAR(CoastGain(e, 0.5f), 0.5f, 1e-6f);
    EXPECT_LT(CoastGain(e, 0.25f), 0.25f);   // the ends flatten, the middle steepens
    EXPECT_GT(CoastGain(e, 0.75f), 0.75f);
    EXPECT_EQ(CoastGain(1.0f, 0.3f), 0.3f);
}

TEST_F(CoastErosionTest, BoxBlurMatchesItsFormula) {
    const WorldArea a = BasicWorld::Area(6, 5);
    HFieldRef s = BasicWorld::FieldOf(a, [](uint64_t i) { return static_cast<float>((i * 7) % 11) / 10.0f; });
    std::vector<float> src(s->cells, s->cells + s->CellCount());
    HFieldRef d = HField::CreateWithArea(a);
    // r = 0 copies.
    CoastBoxBlur(*d, *s, 0);
    EXPECT_EQ(std::vector<float>(s->cells, s->cells + s->CellCount()), src);
    const int r = 2, w = 6, h = 5;
    CoastBoxBlur(*d, *s, r);
    auto cl = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
    const float f = 1.0f / 5.0f;
    std::vector<float> mid(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int k = -r; k <= r; ++k) sum += src[static_cast<size_t>(cl(x + k, w) + y * w)];
            mid[static_cast<size_t>(x + y * w)] = sum * f;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int k = -r; k <= r; ++k) sum += mid[static_cast<size_t>(x + cl(y + k, h) * w)];
            EXPECT_EQ(s->At(x, y), sum * f);
            EXPECT_EQ(d->At(x, y), mid[static_cast<size_t>(x + y * w)]);
        }
}

TEST_F(CoastErosionTest, PortsParametersAndRecord) {
    CoastalErosion d;
    ASSERT_EQ(d.InputCount(), 2);
    ASSERT_EQ(d.OutputCount(), 3);
    EXPECT_STREQ(d.Inputs()[1]->GetName(), "Hardness Map");
    EXPECT_EQ(d.Inputs()[1]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_STREQ(d.Outputs()[1]->GetName(), "Water Map");
    EXPECT_STREQ(d.Outputs()[2]->GetName(), "Beach Map");
    EXPECT_EQ(d.Outputs()[0]->style, PORT_STYLE_NORMAL);
    const char* names[] = {"Simulation Type", "Use Global Water Level", "Water Level", "Beach Size",
                           "Transition Zone", "Transition Power", "Smooth Underwater Features", "Smoothing Amount"};
    ASSERT_EQ(d.ParameterCount(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(d.Parameters().GetParameter(i)->GetName(), names[i]);
    EXPECT_EQ(Param(d, "Water Level")->style, PS_ELEVATION);
    EXPECT_EQ(Param(d, "Simulation Type")->maximum.i, 0);
    ASSERT_EQ(d.Parameters().rules.size(), 2u);
    EXPECT_EQ(d.Parameters().rules[0].target, 2);
    EXPECT_EQ(d.Parameters().rules[0].source, 1);

    Param(d, "Beach Size")->value.f = 0.2f;
    const std::string record = SaveRecord(d);
    EXPECT_EQ(record.substr(0, 5), std::string("COER\x01", 5));
    CoastalErosion back;
    ASSERT_TRUE(LoadRecord(back, record));
    EXPECT_EQ(Param(back, "Beach Size")->value.f, 0.2f);
    EXPECT_FALSE(LoadRecord(back, RecordOf(d, "FLIP", 1)));
}

TEST_F(CoastErosionTest, BuildGivesTerrainWaterAndBeachMaps) {
    const WorldArea a = Area(8, 4);
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i) / 31.0f; }));
    auto* d = Add<CoastalErosion>();
    Param(*d, "Smooth Underwater Features")->value.b = 0;
    ASSERT_TRUE(Link(src, 0, d, 0));
    RecordingBuilder builder;
    BuildContext c = Context(a, false, &builder);
    ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
    HFieldRef terrain = CastToHField(Output(d, 0)), water = CastToHField(Output(d, 1)), beach = CastToHField(Output(d, 2));
    ASSERT_TRUE(terrain && water && beach);
    EXPECT_STREQ(water->GetTag(), "Coast Erosion: slot 1");
    const CoastShape s = CoastShape::Make(0.1f + 0.0004f, 0.075f, 0, 0.5f);
    for (uint64_t i = 0; i < terrain->CellCount(); ++i) {
        CellResult r = Shape(static_cast<float>(i) / 31.0f, s);
        EXPECT_EQ(terrain->cells[i], r.height) << i;
        EXPECT_EQ(water->cells[i], r.water) << i;
        EXPECT_EQ(beach->cells[i], r.beach) << i;
    }
    // Raw 0, then one report per row (y of the rows).
    ASSERT_GE(builder.Reports().size(), 4u);

    // A hardness map of another grid would be read past its cells.
    PacketSource* odd = Source(FieldOf(Area(4, 4), [](uint64_t) { return 1.0f; }));
    ASSERT_TRUE(Link(odd, 0, d, 1));
    ResetResults();
    EXPECT_EQ(BuildAll({src, odd, d}, c), BUILD_FAILED);
    EXPECT_EQ(Add<CoastalErosion>()->Build(c), BUILD_NOT_BUILT);
}

TEST_F(CoastErosionTest, SmoothingBlendsByDepth) {
    // 64 cells over 1 unit: amount 8 gives r = trunc(8 x 64 / 256) = 2.
    const WorldArea a = Area(64, 16);
    auto height = [](uint64_t i) {
        const int x = static_cast<int>(i % 64);
        return x < 32 ? 0.02f + 0.03f * static_cast<float>((i * 13) % 7) / 6.0f : 0.5f;
    };
    PacketSource* src = Source(FieldOf(a, height));
    auto* smooth = Add<CoastalErosion>();
    auto* plain = Add<CoastalErosion>();
    Param(*smooth, "Smoothing Amount")->value.i = 8;
    Param(*plain, "Smooth Underwater Features")->value.b = 0;
    ASSERT_TRUE(Link(src, 0, smooth, 0));
    ASSERT_TRUE(Link(src, 0, plain, 0));
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({src, smooth, plain}, c), BUILD_DONE);
    HFieldRef s = CastToHField(Output(smooth)), p = CastToHField(Output(plain));
    HFieldRef water = CastToHField(Output(plain, 1));
    HFieldRef blurred = CastToHField(p->Clone());
    HFieldRef scratch = HField::CreateWithArea(a);
    CoastBoxBlur(*scratch, *blurred, 2);
    bool changed = false;
    for (uint64_t i = 0; i < s->CellCount(); ++i) {
        EXPECT_EQ(s->cells[i], (blurred->cells[i] - p->cells[i]) * water->cells[i] + p->cells[i]) << i;
        if (water->cells[i] == 0.0f) {
            EXPECT_EQ(s->cells[i], p->cells[i]);   // land keeps its shape
        }
        changed |= s->cells[i] != p->cells[i];
    }
    EXPECT_TRUE(changed);

    // An area of no world width: radius 0, the smoothing changes nothing.
    const WorldArea flat = Area(64, 16, 0.5f, 0.0f, 0.5f, 1.0f);
    PacketSource* src2 = Source(FieldOf(flat, height));
    auto* smooth2 = Add<CoastalErosion>();
    auto* plain2 = Add<CoastalErosion>();
    Param(*plain2, "Smooth Underwater Features")->value.b = 0;
    ASSERT_TRUE(Link(src2, 0, smooth2, 0));
    ASSERT_TRUE(Link(src2, 0, plain2, 0));
    BuildContext c2 = Context(flat);
    ASSERT_EQ(BuildAll({src2, smooth2, plain2}, c2), BUILD_DONE);
    EXPECT_TRUE(SameCells(Output(smooth2), Output(plain2)));
}

TEST_F(CoastErosionTest, GlobalWaterLevelIsFollowedAndShownAfterTheBuild) {
    const WorldArea a = Area(4, 4);
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i) / 15.0f; }));
    auto* d = Add<CoastalErosion>();
    ASSERT_TRUE(Link(src, 0, d, 0));
    EXPECT_FALSE(d->DependsOn(CoastalErosion::kAspectWaterLevel));
    Param(*d, "Use Global Water Level")->value.b = 1;
    EXPECT_TRUE(d->DependsOn(CoastalErosion::kAspectWaterLevel));
    EXPECT_TRUE(d->DependsOn(CoastalErosion::kAspectWaterLevel | 8));
    EXPECT_FALSE(d->DependsOn(8));

    world().fields.waterLevel = 0.4f;
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
    HFieldRef t = CastToHField(Output(d));
    EXPECT_EQ(t->cells[6], Shape(6.0f / 15.0f, CoastShape::Make(0.4f + 0.0004f, 0.075f, 0, 0.5f)).height);
    // The build leaves the parameter to the GUI thread; after the queue has run it shows the
    // level used.
    EXPECT_EQ(Param(*d, "Water Level")->value.f, 0.1f);
    host.appImpl.ProcessRunFunctions();
    EXPECT_EQ(Param(*d, "Water Level")->value.f, 0.4f + 0.0004f);

    // A new world level marks the device (and what follows it) not built.
    world().fields.waterLevel = 0.2f;
    EXPECT_TRUE(world().FalsifyDependents(CoastalErosion::kAspectWaterLevel));
    EXPECT_NE(results().doGetDevice(d).GetState(), RESULT_BUILT);
    EXPECT_EQ(src->Build(c), BUILD_ALREADY);
    ASSERT_EQ(d->Build(c), BUILD_DONE);
    host.appImpl.ProcessRunFunctions();
    EXPECT_EQ(Param(*d, "Water Level")->value.f, 0.2f + 0.0004f);
    EXPECT_EQ(host.appImpl.PendingRunFunctions(), 0u);
}
