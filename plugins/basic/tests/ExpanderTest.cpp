// Expander: dilation and erosion over the square, disc and hybrid neighbourhoods, the
// compound actions, the radius rules, progress and stops, and threaded builds equal to
// unthreaded ones.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/TXException.h"
#include "plugins/basic/devices/Expander.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using ExpanderTest = WorldFixture;

// Sets the four parameters the tests vary. They are found by their display names, so each string
// has to match the device's spelling exactly, "Scale-independant" included. The action and shape
// values are the EXPAND_ constants.
void SetExpander(Device& d, int action, int shape, int distance, bool scaled = false) {
    Param(d, "Action")->value.i = action;
    Param(d, "Filter type")->value.i = shape;
    Param(d, "Distance")->value.i = distance;
    Param(d, "Scale-independant")->value.b = scaled ? 1 : 0;
}

// A w x h grid of `base` with the listed cells set to `value`.
HFieldRef Grid(const WorldArea& a, float base, std::vector<std::pair<int, int>> cells, float value) {
    // Coordinates are column first, then row, and have to lie inside the area. An empty list gives
    // a flat field, and `value` is then unused.
    HFieldRef f = FieldOf(a, [base](uint64_t) { return base; });
    for (auto [x, y] : cells) f->At(x, y) = value;
    return f;
}

} // namespace

// Each case runs a fresh source and device over a 7 x 7 field and compares all 49 cells with a
// function of the column and row.
TEST_F(ExpanderTest, RunBuildsTheDeviceOverOneInput) {
    const WorldArea a = Area(7, 7);
    struct Case {
        const char* what;
        int action, shape, r;
        HFieldRef input;
        std::function<float(int, int)> expected;
    };
    // Expected field with `in` on a square of side 2 * half + 1 around the centre and `out`
    // elsewhere; half = 0 marks the centre cell alone. The inner lambda captures by value because
    // it outlives this call.
    auto block = [](int cx, int cy, int half, float in, float out) {
        return [=](int x, int y) { return std::abs(x - cx) <= half && std::abs(y - cy) <= half ? in : out; };
    };
    // The disc takes cells strictly nearer than r: at r = 1 the direct neighbours, at distance 1,
    // stay out, while at r = 2 the diagonal ones, at about 1.41, are in and those at distance 2
    // are not. Hybrid at r = 1 weighs a neighbour 1 - 1/1 = 0, so nothing spreads. Minima are
    // expected to be capped at 1 and maxima floored at 0, even where no input cell holds that
    // value.
    const Case cases[] = {
        {"max square r1: a 3 x 3 block", EXPAND_MAX, EXPAND_SQUARE, 1, Grid(a, 0.1f, {{3, 3}}, 0.9f),
         block(3, 3, 1, 0.9f, 0.1f)},
        {"max disc r1: only the centre", EXPAND_MAX, EXPAND_DISC, 1, Grid(a, 0.1f, {{3, 3}}, 0.9f),
         block(3, 3, 0, 0.9f, 0.1f)},
        {"max disc r2: the 3 x 3 block", EXPAND_MAX, EXPAND_DISC, 2, Grid(a, 0.1f, {{3, 3}}, 0.9f),
         block(3, 3, 1, 0.9f, 0.1f)},
        {"min square r1", EXPAND_MIN, EXPAND_SQUARE, 1, Grid(a, 0.8f, {{3, 3}}, 0.2f), block(3, 3, 1, 0.2f, 0.8f)},
        {"min of values above 1", EXPAND_MIN, EXPAND_SQUARE, 2, Grid(a, 3.0f, {{1, 1}}, 2.0f),
         [](int, int) { return 1.0f; }},
        {"max floors negatives at 0", EXPAND_MAX, EXPAND_DISC, 1, Grid(a, -0.5f, {}, 0.0f),
         [](int, int) { return 0.0f; }},
        {"hybrid r1 dilation keeps cells", EXPAND_MAX, EXPAND_HYBRID, 1, Grid(a, 0.3f, {{2, 2}}, 0.7f),
         block(2, 2, 0, 0.7f, 0.3f)},
        {"hybrid r1 erosion keeps cells", EXPAND_MIN, EXPAND_HYBRID, 1, Grid(a, 0.3f, {{2, 2}}, 0.7f),
         block(2, 2, 0, 0.7f, 0.3f)},
        // Swell removes a peak narrower than the neighbourhood; Tighten fills such a pit.
        {"swell removes a spike", EXPAND_SWELL, EXPAND_SQUARE, 1, Grid(a, 0.2f, {{3, 3}}, 0.9f),
         [](int, int) { return 0.2f; }},
        {"tighten fills a pit", EXPAND_TIGHTEN, EXPAND_SQUARE, 1, Grid(a, 0.7f, {{3, 3}}, 0.1f),
         [](int, int) { return 0.7f; }},
        {"swell keeps a broad plateau", EXPAND_SWELL, EXPAND_SQUARE, 1,
         Grid(a, 0.2f, {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}, 0.9f),
         block(3, 3, 1, 0.9f, 0.2f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ResetResults();
        PacketSource* src = Source(k.input);
        auto* d = Add<Expander>();
        SetExpander(*d, k.action, k.shape, k.r);
        ASSERT_TRUE(Link(src, 0, d, 0));
        BuildContext c = Context(a);
        ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
        HFieldRef out = CastToHField(Output(d));
        ASSERT_TRUE(out);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_FLOAT_EQ(out->At(x, y), k.expected(x, y)) << x << "," << y;
    }
}

TEST_F(ExpanderTest, HybridWeightsFollowTheParabola) {
    // Dilation of a single raised cell with r = 2: weight 1 - 1/4 at distance 1, 0 at 2.
    const WorldArea a = Area(5, 5);
    HFieldRef f = Grid(a, 0.0f, {{2, 2}}, 0.8f);
    // The static call below does not allocate its destination, so the test has to supply one that
    // already has cells.
    HFieldRef t = HField::CreateWithArea(a);
    t->Clear();
    BuildContext c = Context(a);
    ASSERT_TRUE(Expander::Dilate(nullptr, c, f, t, 2, EXPAND_HYBRID));
    EXPECT_FLOAT_EQ(t->At(2, 2), 0.8f);
    EXPECT_FLOAT_EQ(t->At(3, 2), 0.6f);
    EXPECT_FLOAT_EQ(t->At(3, 3), 0.45f);   // both passes weigh 0.75
    EXPECT_FLOAT_EQ(t->At(4, 2), 0.0f);
    // Square and hybrid leave the result in the source as well.
    EXPECT_TRUE(SameCells(f, t));
}

TEST_F(ExpanderTest, DistanceRules) {
    // Distance 0 (or a scaled distance below 1) passes the input on, values above 1 included.
    const WorldArea a = Area(9, 9);
    // Both values lie outside 0..1 so that a filter pass would show: a dilation would replace the
    // -2.0 with its neighbours' 1.5.
    PacketSource* src = Source(Grid(a, 1.5f, {{4, 4}}, -2.0f));
    auto* none = Add<Expander>();
    auto* tiny = Add<Expander>();
    SetExpander(*none, EXPAND_MAX, EXPAND_SQUARE, 0);
    SetExpander(*tiny, EXPAND_MAX, EXPAND_SQUARE, 20, true);   // 20 x 9 / 256 < 1
    ASSERT_TRUE(Link(src, 0, none, 0));
    ASSERT_TRUE(Link(src, 0, tiny, 0));
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({src, none, tiny}, c), BUILD_DONE);
    EXPECT_TRUE(SameCells(Output(none), src->packet));
    EXPECT_TRUE(SameCells(Output(tiny), src->packet));

    // 32 at reference scale on 33 cells over 0.103125 units is 40 cells, cut to 32: the
    // raised cell at column 0 reaches the last column.
    const WorldArea narrow = Area(33, 3, 0.0f, 0.0f, 0.103125f, 1.0f);
    PacketSource* edge = Source(Grid(narrow, 0.0f, {{0, 1}}, 0.5f));
    auto* wide = Add<Expander>();
    // 32 x 33 / 256 is 4.125 cells for a width of one unit; divided by the width 0.103125 that
    // makes 40.
    SetExpander(*wide, EXPAND_MAX, EXPAND_SQUARE, 32, true);
    ASSERT_TRUE(Link(edge, 0, wide, 0));
    BuildContext n = Context(narrow);
    ASSERT_EQ(BuildAll({edge, wide}, n), BUILD_DONE);
    HFieldRef out = CastToHField(Output(wide));
    // Column 32 is exactly 32 cells from the raised one, so a lower limit would leave it at 0.
    // Rows 0 and 2 are filled from row 1.
    for (uint64_t i = 0; i < out->CellCount(); ++i) EXPECT_FLOAT_EQ(out->cells[i], 0.5f);

    // With no input linked, the build reports that nothing was built instead of throwing.
    auto* lone = Add<Expander>();
    EXPECT_EQ(lone->Build(c), BUILD_NOT_BUILT);
}

// A destination without cells is a caller's error and raises an exception, unlike a missing input,
// which only yields BUILD_NOT_BUILT.
TEST_F(ExpanderTest, EmptyDestinationThrows) {
    HFieldRef empty = HField::Create();
    HFieldRef f = Grid(Area(3, 3), 0.5f, {}, 0.0f);
    BuildContext c = Context(Area(3, 3));
    EXPECT_THROW(Expander::Erode(nullptr, c, f, empty, 1, EXPAND_SQUARE), Tellurix::TXException);
}

TEST_F(ExpanderTest, ProgressInPercentAndAStopLeavesItNotBuilt) {
    // The 100 rows make the arithmetic exact: two passes give 200 rows, hence 2 rows to a percent.
    const WorldArea a = Area(20, 100);
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 17) / 16.0f; }));
    auto* d = Add<Expander>();
    SetExpander(*d, EXPAND_MIN, EXPAND_SQUARE, 2);
    ASSERT_TRUE(Link(src, 0, d, 0));
    RecordingBuilder builder;
    // Unthreaded, so the reports come in row order and the first and last can be checked.
    BuildContext c = Context(a, false, &builder);
    ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
    // 2 x 100 rows, one percent every 2 rows: 1 .. 100.
    std::vector<int> percents;
    for (auto [p, extra] : builder.Reports()) percents.push_back(p);
    // 100 reports for 200 rows: one for each new percentage, not one for each row.
    ASSERT_EQ(percents.size(), 100u);
    EXPECT_EQ(percents.front(), 1);
    EXPECT_EQ(percents.back(), 100);

    // Without this reset the finished output of the first run would still be there, and the check
    // for no output would fail.
    ResetResults();
    RecordingBuilder stopping;
    // Ten reports are a tenth of a full run, so the stop falls well before the end.
    stopping.stopAfter = 10;
    BuildContext s = Context(a, true, &stopping);
    // The source is built on its own because it has to succeed while the device's build is the one
    // cut short.
    ASSERT_EQ(src->Build(s), BUILD_DONE);
    EXPECT_EQ(d->Build(s), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(d));
}

TEST_F(ExpanderTest, ThreadedBuildsEqualUnthreadedOnes) {
    // Both sides are primes, so the rows cannot be split evenly between threads, and radius 5
    // makes neighbourhoods reach across any split.
    const WorldArea a = Area(97, 83);
    // The heights stay within 0.1..0.9, so the limits at 0 and 1 never hide a difference.
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) {
        return 0.5f + 0.4f * std::sin(static_cast<float>(i) * 0.37f) * std::cos(static_cast<float>(i) * 0.011f);
    }));
    for (int shape : {EXPAND_SQUARE, EXPAND_DISC, EXPAND_HYBRID}) {
        for (int action : {EXPAND_MAX, EXPAND_MIN, EXPAND_SWELL, EXPAND_TIGHTEN}) {
            auto* d = Add<Expander>();
            SetExpander(*d, action, shape, 5);
            ASSERT_TRUE(Link(src, 0, d, 0));
            ResetResults();
            BuildContext serial = Context(a, false);
            ASSERT_EQ(BuildAll({src, d}, serial), BUILD_DONE);
            // This reference keeps the unthreaded packet alive across the reset that clears the
            // way for the threaded build.
            PacketRef one = Output(d);
            ResetResults();
            BuildContext threaded = Context(a, true);
            ASSERT_EQ(BuildAll({src, d}, threaded), BUILD_DONE);
            EXPECT_TRUE(SameCells(one, Output(d))) << "shape " << shape << " action " << action;
        }
    }
}
