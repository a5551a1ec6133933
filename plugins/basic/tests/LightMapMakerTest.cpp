// Light-Map Maker: flat-ground values of each lighting choice, RGB tinting, a one-cell
// shadow and its smoothing, the overhead sun, threaded shadows and the global light.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/basic/devices/LightMapMaker.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using LightMapMakerTest = WorldFixture;

// The area runs from (0, 0) to (w, h) with an elevation range of 1, so horizontal distances and
// heights are of similar size and slopes stay easy to reckon.
WorldArea SlopedInMetres(int w, int h) {
    WorldArea a = Area(w, h, 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
    a.elevationRange = 1.0f;
    return a;
}

// Adds a new source and device on each call and applies the settings before the build. Checks are
// EXPECT because ASSERT cannot be used in a function that returns a value; after a failed build it
// still returns the output, so callers test the reference first.
PacketRef BuildLight(LightMapMakerTest& t, HFieldRef input, const std::function<void(Device&)>& set, bool threads = false) {
    PacketSource* src = t.Source(input);
    auto* d = t.Add<LightMapMaker>();
    set(*d);
    EXPECT_TRUE(t.Link(src, 0, d, 0));
    BuildContext c = t.Context(input->area, threads);
    EXPECT_EQ(t.BuildAll({src, d}, c), BUILD_DONE);
    return t.Output(d);
}

} // namespace

TEST_F(LightMapMakerTest, FlatGroundValues) {
    const WorldArea a = SlopedInMetres(5, 4);
    // Soft clipping turns an amount of light v into 1 - exp(-1.5 v): 0.2 gives about 0.259, 1
    // gives 0.777 and 1.2 gives 0.835. Hard clipping stops at 1, which is why indirect light of
    // 1.2 reads 1 in the fourth case.
    struct Case {
        const char* what;
        int included;
        bool soft;
        float expected;
    } cases[] = {
        {"defaults: sky alone", 2, true, 1.0f - std::exp(-1.5f * 0.2f)},
        {"shadows only, soft", 0, true, 1.0f - std::exp(-1.5f)},
        {"shadows only, hard", 0, false, 1.0f},
        {"indirect adds the shadow value", 1, false, 1.0f},
        {"indirect, soft", 1, true, 1.0f - std::exp(-1.5f * 1.2f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ResetResults();
        HFieldRef out = CastToHField(BuildLight(*this, FieldOf(a, [](uint64_t) { return 0.5f; }), [&](Device& d) {
            Param(d, "Included Lighting")->value.i = k.included;
            Param(d, "Soft Clipping")->value.b = k.soft;
        }));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->displayHint, 1);
        // Flat ground has no slope and casts no shadow, so border cells must agree with inner
        // ones.
        for (uint64_t i = 0; i < out->CellCount(); ++i) EXPECT_NEAR(out->cells[i], k.expected, 1e-6f);
    }

    // RGB: the overhead sun (D = 0.8) tinted white, the sky (0.2) by the sky colour.
    ResetResults();
    // A pure red sun and a pure blue sky keep the two shares in separate channels: 0.8 in red, 0.2
    // in blue and nothing in green. Soft clipping is off so that the shares can be read directly.
    BMPacketRef rgb = CastToBMPacket(BuildLight(*this, FieldOf(a, [](uint64_t) { return 0.5f; }), [](Device& d) {
        Param(d, "Produce RGB Lightmap")->value.b = 1;
        Param(d, "Soft Clipping")->value.b = 0;
        Param(d, "Sun Altitude")->value.i = 90;
        Param(d, "Sun Color")->value.i = 0xFF0000;
        Param(d, "Sky Color")->value.i = 0x0000FF;
    }));
    ASSERT_TRUE(rgb);
    EXPECT_NEAR(rgb->cells[3].r, 0.8f, 1e-5f);
    EXPECT_NEAR(rgb->cells[3].g, 0.0f, 1e-6f);
    EXPECT_NEAR(rgb->cells[3].b, 0.2f, 1e-6f);
}

TEST_F(LightMapMakerTest, OneCellShadow) {
    // The sun low in the west-facing convention: L = (1, 0, small), the walk heads towards -x,
    // so the tall cell shades the cells on its +x side.
    const WorldArea a = SlopedInMetres(7, 3);
    // Index 7 + 2 is column 2 of row 1 in a map seven cells wide.
    HFieldRef f = FieldOf(a, [](uint64_t i) { return i == 7 + 2 ? 0.9f : 0.1f; });
    float light[3] = {1.0f, 0.0f, 0.0f}, scaled[3];
    // ShadowLight converts the direction for this field, and ShadowRow takes the converted one. It
    // must be called again whenever the light changes, as is done for the overhead light below.
    ShadowLight(*f, light, scaled);
    std::vector<float> row(7);
    ShadowRow(*f, scaled, 1, row.data());
    // Cells 0 and 1 lie on the lit side and the tall cell itself stays lit. The light is level, so
    // the shadow runs on from cell 3 to the end of the row.
    const float expected[7] = {1, 1, 1, 0, 0, 0, 0};
    for (int x = 0; x < 7; ++x) EXPECT_EQ(row[x], expected[x]) << x;
    // The light has no y part, so the shadow stays out of row 0. The buffer still holds the zeros
    // of row 1, which this call has to overwrite.
    ShadowRow(*f, scaled, 0, row.data());
    for (int x = 0; x < 7; ++x) EXPECT_EQ(row[x], 1.0f) << x;

    // Overhead: no shadow at all.
    float up[3] = {0.0f, 0.0f, 1.0f};
    ShadowLight(*f, up, scaled);
    ShadowRow(*f, scaled, 1, row.data());
    for (int x = 0; x < 7; ++x) EXPECT_EQ(row[x], 1.0f) << x;

    // Smoothing touches only the inner cells, in place.
    std::vector<float> cells = {1, 1, 1, 1, 0, 1, 1, 1, 1};
    // Cell 4 is the one inner cell of a 3 by 3 block. Its own 0 does not count: the four side
    // neighbours give (1 + 1 + 1 + 1) / 4 = 1.
    SmoothShadows(cells.data(), 3, 3);
    EXPECT_FLOAT_EQ(cells[4], 1.0f);
    // With the right neighbour dark the mean is (1 + 1 + 1 + 0) / 4 = 0.75, while the dark cell
    // lies on the border and keeps its 0.
    cells = {1, 1, 1, 1, 1, 0, 1, 1, 1};
    SmoothShadows(cells.data(), 3, 3);
    EXPECT_FLOAT_EQ(cells[4], 0.75f);
    EXPECT_EQ(cells[5], 0.0f);
}

TEST_F(LightMapMakerTest, RaytracedSameThreadedAndUnthreaded) {
    const WorldArea a = SlopedInMetres(33, 29);
    // The 33 here is the width of the area above; the two must be changed together or the surface
    // is sheared.
    auto terrain = [](uint64_t i) {
        const float x = static_cast<float>(i % 33), y = static_cast<float>(i / 33);
        return 0.5f + 0.4f * std::sin(x * 0.4f) * std::cos(y * 0.3f);
    };
    auto set = [](Device& d) {
        Param(d, "Illumination Model")->value.i = 1;
        Param(d, "Sun Heading")->value.i = 30;
        Param(d, "Sun Altitude")->value.i = 20;
    };
    PacketRef one = BuildLight(*this, FieldOf(a, terrain), set, false);
    ResetResults();
    PacketRef many = BuildLight(*this, FieldOf(a, terrain), set, true);
    ASSERT_TRUE(one && many);
    EXPECT_TRUE(SameCells(one, many));

    // A stop during the shadow rows: not built.
    ResetResults();
    // The context is given a pointer to this builder, so the builder has to outlive the builds
    // that use the context.
    RecordingBuilder builder;
    builder.stopAfter = 3;
    PacketSource* src = Source(FieldOf(a, terrain));
    auto* d = Add<LightMapMaker>();
    set(*d);
    ASSERT_TRUE(Link(src, 0, d, 0));
    BuildContext c = Context(a, false, &builder);
    src->Build(c);
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
}

TEST_F(LightMapMakerTest, GlobalLightDirection) {
    LightMapMaker d;
    // The dependency on 1 follows the parameter: it appears once the global direction is switched
    // on. This device is never built; BuildLight adds its own below.
    EXPECT_FALSE(d.DependsOn(1));
    Param(d, "Use Global Light Direction")->value.b = 1;
    EXPECT_TRUE(d.DependsOn(1));
    EXPECT_FALSE(d.DependsOn(2));

    // The direction points straight up and is set before the build that reads it.
    world().fields.lightDirection[0] = 0.0f;
    world().fields.lightDirection[1] = 0.0f;
    world().fields.lightDirection[2] = 1.0f;
    HFieldRef out = CastToHField(BuildLight(*this, FieldOf(SlopedInMetres(3, 3), [](uint64_t) { return 0.5f; }), [](Device& dev) {
        Param(dev, "Use Global Light Direction")->value.b = 1;
        Param(dev, "Soft Clipping")->value.b = 0;
    }));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->displayHint, 3);
    // With the light overhead the sun's 0.8 and the sky's 0.2 add up to 1 in the middle cell. The
    // default sun would leave 0.2, so the global direction was used.
    EXPECT_NEAR(out->cells[4], 1.0f, 1e-6f);
}
