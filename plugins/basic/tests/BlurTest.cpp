// Blur: the row kernels against the formulas written out cell by cell, the work-item split,
// radius scaling and cutting, the motion blur's direction, bitmaps, the version 1 type
// numbers, stopped builds, and threaded builds equal to unthreaded ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/TXException.h"
#include "plugins/basic/devices/Blur.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using BlurTest = WorldFixture;

// Parameters are looked up by their label, so the strings must match the device's own spelling,
// "Scale-independant" included. The direction matters to the tests of type 2, the motion blur, and
// the other types can leave it at 0.
void SetBlur(Device& d, int type, int radius, bool scaleIndependent, float direction = 0.0f) {
    Param(d, "Blur type")->value.i = type;
    Param(d, "Blur radius")->value.i = radius;
    Param(d, "Scale-independant")->value.b = scaleIndependent ? 1 : 0;
    Param(d, "Direction")->value.f = direction;
}

// Cell i of a grid w cells wide, stored row by row: i = 25 with w = 23 is x = 2, y = 1. The waves
// differ along x and y, and the last term adds uneven steps of 0.01, so swapped axes or a shifted
// index change the values.
float Wavy(uint64_t i, int w) {
    const int x = static_cast<int>(i % static_cast<uint64_t>(w)), y = static_cast<int>(i / static_cast<uint64_t>(w));
    return 0.5f + 0.3f * std::sin(0.7f * static_cast<float>(x)) * std::cos(0.45f * static_cast<float>(y)) +
           0.01f * static_cast<float>((x * 7 + y * 13) % 5);
}

// The separable blur written out per cell, as its formulas read.
std::vector<float> ReferenceSeparable(const std::vector<float>& s, int w, int h, int r, bool gaussian) {
    // The weights come from the blur's own GaussianWeights, so this reference checks how they are
    // applied, not their values. GaussianWeightsAreNormalisedAndSymmetric covers those.
    const std::vector<float> k = GaussianWeights(r);
    // Multiplying by the reciprocal rounds differently from dividing by 2r + 1. The results are
    // compared bit for bit, so this form has to stay in step with the kernel.
    const float factor = 1.0f / static_cast<float>(2 * r + 1);
    // Clamping the coordinate repeats the edge cell outside the grid: with w = 5, x = -2 reads
    // column 0 and x = 7 reads column 4.
    auto cx = [w](int x) { return std::min(std::max(x, 0), w - 1); };
    auto cy = [h](int y) { return std::min(std::max(y, 0), h - 1); };
    std::vector<float> mid(s.size()), out(s.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            // Float addition depends on its order, so the window is summed from -r up to r;
            // another order could change the last bits and fail the exact comparison.
            for (int o = -r; o <= r; ++o) {
                const float v = s[static_cast<size_t>(cx(x + o) + cy(y) * w)];
                sum += gaussian ? v * k[static_cast<size_t>(o + r)] : v;
            }
            // The box sum is scaled once after the loop, while the Gaussian sum needs no scaling
            // because its weights already add up to about 1.
            mid[static_cast<size_t>(x + y * w)] = gaussian ? sum : sum * factor;
        }
    // The second pass runs down the columns and reads only mid. It can't start before the row pass
    // has filled every row, since a cell needs rows up to r above and below it.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int o = -r; o <= r; ++o) {
                const float v = mid[static_cast<size_t>(x + cy(y + o) * w)];
                sum += gaussian ? v * k[static_cast<size_t>(o + r)] : v;
            }
            out[static_cast<size_t>(x + y * w)] = gaussian ? sum : sum * factor;
        }
    return out;
}

} // namespace

TEST(BlurKernelTest, GaussianWeightsAreNormalisedAndSymmetric) {
    for (int r : {1, 2, 5, 64}) {
        const std::vector<float> w = GaussianWeights(r);
        ASSERT_EQ(w.size(), static_cast<size_t>(2 * r + 1));
        float sum = 0.0f;
        for (float v : w) sum += v;
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        // Compared exactly: both sides of the centre must hold the same float, not just close
        // ones. At k = 0 the centre is compared with itself.
        for (int k = 0; k <= r; ++k) EXPECT_EQ(w[static_cast<size_t>(r + k)], w[static_cast<size_t>(r - k)]);
        EXPECT_GT(w[static_cast<size_t>(r)], w[0]);
    }
    // sigma = r / 3: the outermost weight is exp(-4.5) of the centre's.
    const std::vector<float> w = GaussianWeights(3);
    EXPECT_NEAR(w[0] / w[3], std::exp(-4.5f), 1e-6f);
}

TEST(BlurKernelTest, WorkItemsCoverEveryRowOnce) {
    // The counts lie around the 48 work items: far fewer rows than items, one less, equal, one
    // more, and larger sizes that don't divide evenly.
    for (int rows : {1, 5, 47, 48, 49, 97, 1025}) {
        SCOPED_TRACE(rows);
        std::vector<int> seen(static_cast<size_t>(rows), 0);
        for (int i = 0; i < BlurHelper::kWorkItems; ++i) {
            int a = 0, b = 0;
            Brisel::ThreadHelperScanline::ItemRows(i, BlurHelper::kWorkItems, 0, rows - 1, a, b);
            // Both bounds are inclusive, so an item without rows must come back with a > b. With 5
            // rows the step is 4 / 48 = 0, which leaves most items empty, and the loop then skips
            // them.
            for (int y = a; y <= b; ++y) ++seen[static_cast<size_t>(y)];
        }
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
    }
    // b = (1024 - 0) / 48 = 21: item 0 takes rows 0..21, item 1 rows 22..42.
    int a = 0, b = 0;
    Brisel::ThreadHelperScanline::ItemRows(0, 48, 0, 1024, a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 21);
    Brisel::ThreadHelperScanline::ItemRows(1, 48, 0, 1024, a, b);
    EXPECT_EQ(a, 22);
    EXPECT_EQ(b, 42);
    Brisel::ThreadHelperScanline::ItemRows(47, 48, 0, 1024, a, b);
    // The last item also takes what the division leaves over: it runs from row 988 to 1024, 37
    // rows where a middle item has 21.
    EXPECT_EQ(a, 47 * 21 + 1);
    EXPECT_EQ(b, 1024);
}

namespace {

// Marks the rows it computes; throws a TXException on one row when asked to.
class RowMarker : public Brisel::ThreadHelperScanline {
public:
    // The base class takes an inclusive last row, hence rows - 1. A failRow of -1 matches no row,
    // so nothing throws.
    RowMarker(BuildContext& c, int rows, int failRow)
        : ThreadHelperScanline(nullptr, c, 0, rows - 1, BlurHelper::kWorkItems), marks(static_cast<size_t>(rows)),
          failRow(failRow) {}
    // The counters are raised without a lock. That works because each row belongs to exactly one
    // work item, so no two threads touch the same element.
    void DoRows(int a, int b, void*) override {
        for (int y = a; y <= b; ++y) {
            // Thrown before the row is marked, on whichever thread runs the item; the rest of that
            // item's rows are then skipped.
            if (y == failRow) throw Tellurix::TXException("row failed");
            ++marks[static_cast<size_t>(y)];
        }
    }
    std::vector<int> marks;
    int failRow;
};

} // namespace

TEST_F(BlurTest, ScanlineItemsRunOnThePoolAndReportEachCommit) {
    RecordingBuilder builder;
    BuildContext c = Context(Area(2, 2), true, &builder);
    RowMarker all(c, 1000, -1);
    ASSERT_TRUE(all.Run());
    EXPECT_TRUE(std::all_of(all.marks.begin(), all.marks.end(), [](int n) { return n == 1; }));
    const auto reports = builder.Reports();
    // One report per work item, however the pool orders them. The size is asserted first because
    // back() on an empty list is undefined.
    ASSERT_EQ(reports.size(), 48u);
    EXPECT_EQ(reports.back().first, 100);
    // A failing item makes the run fail (the blur then fails the build).
    RowMarker failing(c, 1000, 500);
    // The exception must not leave Run: it has to turn into a false result and the failed flag.
    // Row 500 lies well inside the range, so items on both sides of it are in play.
    EXPECT_FALSE(failing.Run());
    EXPECT_TRUE(failing.failed.load());
}

TEST_F(BlurTest, SeparableTypesMatchTheirFormulasCellForCell) {
    // Bands of one row; bands of four rows over two column strips; bands tall enough for the
    // one-pass form.
    struct Case {
        int w, h;
        // For the 23 x 17 grid, radius 22 is width - 1, the largest that is not cut. It also
        // exceeds the height, so every column sum there includes repeated edge rows.
        std::vector<int> radii;
    } cases[] = {{23, 17, {1, 3, 22}}, {300, 200, {3}}, {37, 401, {1}}};
    for (const Case& k : cases) {
        const WorldArea a = Area(k.w, k.h);
        HFieldRef input = FieldOf(a, [w = k.w](uint64_t i) { return Wavy(i, w); });
        // A plain copy of the input for the reference, independent of what the builds do with the
        // packet.
        std::vector<float> cells(input->cells, input->cells + input->CellCount());
        PacketSource* src = Source(input);
        for (int type : {0, 1}) {
            for (int r : k.radii) {
                SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " type " << type << " r " << r);
                // Clears the earlier build results so that the shared source is built again
                // together with the new blur.
                ResetResults();
                auto* d = Add<GaussBlur>();
                SetBlur(*d, type, r, false);
                ASSERT_TRUE(Link(src, 0, d, 0));
                BuildContext c = Context(a);
                ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
                HFieldRef out = CastToHField(Output(d));
                ASSERT_TRUE(out);
                const std::vector<float> expected = ReferenceSeparable(cells, k.w, k.h, r, type == 1);
                // Exact equality over the whole grid, with no tolerance: the band, strip and
                // one-pass forms must all add the same terms in the same order as the reference.
                EXPECT_EQ(std::vector<float>(out->cells, out->cells + out->CellCount()), expected);
            }
        }
    }
}

TEST_F(BlurTest, RadiusZeroScaledBelowOneOrOneCellWidePassesThrough) {
    struct Case {
        int w, radius;
        bool scaled;
    } cases[] = {{9, 0, false}, {9, 1, true} /* 1 x 9 / 256 < 1 */, {1, 5, false}};
    for (const Case& k : cases) {
        ResetResults();
        const WorldArea a = Area(k.w, 6);
        // In the 1 x 6 case the cells still differ down the column (0, 1.5, 3 and so on), so a
        // column pass of radius 5 would show. The test thus fixes that a width of one cell is
        // enough to skip both passes.
        PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return 1.5f * static_cast<float>(i % 7); }));
        auto* d = Add<GaussBlur>();
        SetBlur(*d, 1, k.radius, k.scaled);
        ASSERT_TRUE(Link(src, 0, d, 0));
        BuildContext c = Context(a);
        ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
        EXPECT_TRUE(SameCells(Output(d), src->packet)) << k.w << " " << k.radius;
    }
}

TEST_F(BlurTest, ScaleIndependenceAndTheCutToTheWidth) {
    // 513 cells over one world unit: radius 1 counts as trunc(513 / 256) = 2 cells.
    const WorldArea wide = Area(513, 3);
    PacketSource* src = Source(FieldOf(wide, [](uint64_t i) { return Wavy(i, 513); }));
    auto* scaled = Add<GaussBlur>();
    auto* plain = Add<GaussBlur>();
    SetBlur(*scaled, 0, 1, true);
    // The unscaled twin gets the radius the scaled one should arrive at, so equal output proves
    // the scaling without a reference.
    SetBlur(*plain, 0, 2, false);
    ASSERT_TRUE(Link(src, 0, scaled, 0));
    ASSERT_TRUE(Link(src, 0, plain, 0));
    BuildContext c = Context(wide);
    ASSERT_EQ(BuildAll({src, scaled, plain}, c), BUILD_DONE);
    EXPECT_TRUE(SameCells(Output(scaled), Output(plain)));

    // A radius past the width is cut to width - 1; edge cells repeat, so a constant stays.
    const WorldArea narrow = Area(5, 4);
    PacketSource* flat = Source(FieldOf(narrow, [](uint64_t) { return 0.625f; }));
    for (int type : {0, 1, 2}) {
        auto* d = Add<GaussBlur>();
        // With 5 columns, radius 100 becomes 4, a window of 9 cells that reaches past the sides
        // from every column. The 30 degrees make the motion blur read outside the grid along both
        // axes.
        SetBlur(*d, type, 100, false, 30.0f);
        ASSERT_TRUE(Link(flat, 0, d, 0));
        BuildContext n = Context(narrow);
        ASSERT_EQ(BuildAll({flat, d}, n), BUILD_DONE);
        HFieldRef out = CastToHField(Output(d));
        ASSERT_TRUE(out);
        // A tolerance is needed because the Gaussian weights add up to 1 only within rounding, and
        // the box sum rounds as well.
        for (uint64_t i = 0; i < out->CellCount(); ++i) EXPECT_NEAR(out->cells[i], 0.625f, 1e-5f) << type;
    }
}

TEST_F(BlurTest, MotionBlurFollowsItsDirectionInOnePass) {
    const WorldArea a = Area(16, 16);
    // Rows vary only along x, columns only along y.
    PacketSource* alongX = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 16 % 3) * 0.4f; }));
    PacketSource* alongY = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i / 16 % 3) * 0.4f; }));
    // Checks inside use EXPECT, since the ASSERT macros return without a value and this lambda
    // returns a packet.
    auto build = [&](PacketSource* src, float direction) {
        ResetResults();
        auto* d = Add<GaussBlur>();
        SetBlur(*d, 2, 2, false, direction);
        EXPECT_TRUE(Link(src, 0, d, 0));
        BuildContext c = Context(a);
        EXPECT_EQ(BuildAll({src, d}, c), BUILD_DONE);
        return Output(d);
    };
    // Direction 0 blurs along rows: a field that varies only down the columns is kept (up to
    // the rounding of the weights' sum); direction 90 along columns.
    auto kept = [](PacketRef out, PacketSource* src) {
        HFieldRef o = CastToHField(out), i = CastToHField(src->packet);
        float worst = 0.0f;
        // The largest deviation of any cell decides, so one changed cell is enough to count as not
        // kept.
        for (uint64_t c = 0; c < o->CellCount(); ++c) worst = std::max(worst, std::fabs(o->cells[c] - i->cells[c]));
        return worst < 1e-5f;
    };
    // The four checks work in pairs: the first of each shows that nothing leaks across the
    // direction, the second that the blur does change a field varying along it. At 90 degrees the
    // float cosine is tiny but not zero, which the tolerance in kept absorbs.
    EXPECT_TRUE(kept(build(alongY, 0.0f), alongY));
    EXPECT_FALSE(kept(build(alongX, 0.0f), alongX));
    EXPECT_TRUE(kept(build(alongX, 90.0f), alongX));
    EXPECT_FALSE(kept(build(alongY, 90.0f), alongY));

    // One pass of the kernel on the source, formula by formula, every cell (interior runs and
    // edges) of a wider field too.
    const WorldArea wide = Area(67, 19);
    PacketSource* wavy = Source(FieldOf(wide, [](uint64_t i) { return Wavy(i, 67); }));
    for (PacketSource* src : {alongX, wavy}) {
        HFieldRef in = CastToHField(src->packet);
        ResetResults();
        auto* d = Add<GaussBlur>();
        SetBlur(*d, 2, 2, false, 30.0f);
        ASSERT_TRUE(Link(src, 0, d, 0));
        // The two sources have different grids, so the context takes its area from the source at
        // hand.
        BuildContext c = Context(in->area);
        ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
        HFieldRef out = CastToHField(Output(d));
        const std::vector<float> w = GaussianWeights(2);
        // Degrees are turned into radians with this float constant; a more precise pi would move
        // the sample points slightly and break the exact comparison below.
        const float cosA = std::cos(30.0f * 0.017453292f), sinA = std::sin(30.0f * 0.017453292f);
        for (int y = 0; y < in->Height(); ++y)
            for (int x = 0; x < in->Width(); ++x) {
                // Each sample lies k cells along the direction. For k = 2 at 30 degrees that is
                // about 1.73 cells in x and 1 in y, so the value is blended between cells, and
                // near an edge the point falls outside the grid.
                float sum = 0.0f;
                for (int k = -2; k <= 2; ++k)
                    sum += in->GetBilinear(static_cast<float>(x) + static_cast<float>(k) * cosA,
                                           static_cast<float>(y) + static_cast<float>(k) * sinA) *
                           w[static_cast<size_t>(k + 2)];
                ASSERT_EQ(out->At(x, y), sum) << x << "," << y;
            }
    }
}

TEST_F(BlurTest, BitmapsBlurChannelByChannel) {
    const WorldArea a = Area(12, 9);
    // The three channels of a cell take neighbouring indices of one wave (cell 2 uses 6, 7 and 8),
    // so they differ and a mixed-up channel shows.
    auto channel = [](uint64_t i, int c) { return Wavy(i * 3 + static_cast<uint64_t>(c), 12); };
    PacketSource* colours = Source(BitmapOf(a, [&](uint64_t i) {
        return rgb96_data_element{channel(i, 0), channel(i, 1), channel(i, 2)};
    }));
    for (int type : {0, 1, 2}) {
        ResetResults();
        auto* bd = Add<GaussBlur>();
        SetBlur(*bd, type, 2, false, 45.0f);
        ASSERT_TRUE(Link(colours, 0, bd, 0));
        // Holds source and blur alternately, source first, so building in list order gives each
        // blur its input, and the blur of channel c sits at 2c + 1.
        std::vector<Device*> greys;
        for (int c = 0; c < 3; ++c) {
            PacketSource* g = Source(FieldOf(a, [&](uint64_t i) { return channel(i, c); }));
            auto* hd = Add<GaussBlur>();
            SetBlur(*hd, type, 2, false, 45.0f);
            ASSERT_TRUE(Link(g, 0, hd, 0));
            greys.push_back(g);
            greys.push_back(hd);
        }
        BuildContext ctx = Context(a);
        ASSERT_EQ(BuildAll({colours, bd}, ctx), BUILD_DONE);
        // Any result from BUILD_ALREADY upwards is accepted here, because only the finished
        // outputs matter.
        for (Device* dev : greys) ASSERT_GE(dev->Build(ctx), BUILD_ALREADY);
        BMPacketRef out = CastToBMPacket(Output(bd));
        ASSERT_TRUE(out);
        for (int c = 0; c < 3; ++c) {
            HFieldRef g = CastToHField(Output(greys[static_cast<size_t>(2 * c + 1)]));
            ASSERT_TRUE(g);
            for (uint64_t i = 0; i < g->CellCount(); ++i) {
                const float v = c == 0 ? out->cells[i].r : (c == 1 ? out->cells[i].g : out->cells[i].b);
                // The bitmap path must do the same arithmetic in the same order as the height
                // field path, so the values are compared exactly.
                ASSERT_EQ(v, g->cells[i]) << "type " << type << " channel " << c << " cell " << i;
            }
        }
    }
}

TEST_F(BlurTest, ThreadedBuildsEqualUnthreadedOnes) {
    const WorldArea a = Area(131, 97);
    PacketSource* hs = Source(FieldOf(a, [](uint64_t i) { return Wavy(i, 131); }));
    PacketSource* bs = Source(BitmapOf(a, [](uint64_t i) {
        return rgb96_data_element{Wavy(i, 131), Wavy(i + 7, 131), Wavy(i * 3, 131)};
    }));
    for (int type : {0, 1, 2}) {
        for (PacketSource* src : {hs, bs}) {
            auto* d = Add<GaussBlur>();
            SetBlur(*d, type, 9, false, 60.0f);
            ASSERT_TRUE(Link(src, 0, d, 0));
            // Needed before both builds: without it the second call would find the device already
            // built and compare the first output with itself.
            ResetResults();
            BuildContext serial = Context(a, false);
            ASSERT_EQ(BuildAll({src, d}, serial), BUILD_DONE);
            // Holding the reference keeps the unthreaded packet alive when the results are reset
            // for the threaded build.
            PacketRef one = Output(d);
            ResetResults();
            BuildContext threaded = Context(a, true);
            ASSERT_EQ(BuildAll({src, d}, threaded), BUILD_DONE);
            EXPECT_TRUE(SameCells(one, Output(d))) << "type " << type;
            // Guards against a blur that passes its input through, which would make the comparison
            // above succeed trivially.
            EXPECT_FALSE(SameCells(one, src->packet));
        }
    }
}

TEST_F(BlurTest, AStoppedPassLeavesTheDeviceNotBuilt) {
    const WorldArea a = Area(64, 64);
    PacketSource* src = Source(FieldOf(a, [](uint64_t i) { return Wavy(i, 64); }));
    auto* d = Add<GaussBlur>();
    SetBlur(*d, 1, 3, false);
    ASSERT_TRUE(Link(src, 0, d, 0));
    RecordingBuilder builder;
    builder.stopAfter = 3;
    BuildContext c = Context(a, true, &builder);
    // The source is built by itself first, so the stop has to show in the blur's own result.
    ASSERT_EQ(src->Build(c), BUILD_DONE);
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
    // A stopped blur must not hand on a half-finished grid, so the output stays empty and, as
    // checked next, the device isn't recorded as built.
    EXPECT_FALSE(Output(d));
    EXPECT_NE(results().doGetDevice(d).GetState(), RESULT_BUILT);
}

TEST_F(BlurTest, RecordVersionOneTypeNumbersAndFailures) {
    GaussBlur old;
    struct Case {
        int stored, loaded;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 2}};
    for (const Case& k : cases) {
        Param(old, "Blur type")->value.i = k.stored;
        // A new device for each row, so a number left from the previous load can't pass for a
        // converted one.
        GaussBlur d;
        ASSERT_TRUE(LoadRecord(d, RecordOf(old, "BLUR", 1)));
        EXPECT_EQ(Param(d, "Blur type")->value.i, k.loaded) << k.stored;
    }
    // Version 2 keeps the numbers.
    Param(old, "Blur type")->value.i = 2;
    const std::string record = SaveRecord(old);
    // A record opens with a four-character tag and a version byte. The explicit length of 5 states
    // that the version byte belongs to the comparison.
    EXPECT_EQ(record.substr(0, 5), std::string("BLUR\x02", 5));
    GaussBlur d;
    ASSERT_TRUE(LoadRecord(d, record));
    // The same stored 2 loads as 0 from version 1, so the version byte alone decides whether the
    // number is converted.
    EXPECT_EQ(Param(d, "Blur type")->value.i, 2);
    // The right version doesn't help under a foreign tag: the load must be refused.
    EXPECT_FALSE(LoadRecord(d, RecordOf(old, "EXPA", 2)));

    // Nothing at the input, or a packet that is not a grid: not built.
    auto* lone = Add<GaussBlur>();
    BuildContext c = Context(Area(4, 4));
    EXPECT_EQ(lone->Build(c), BUILD_NOT_BUILT);
}
