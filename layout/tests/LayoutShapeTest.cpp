/*
 * Checks how layout shapes shape a falloff value, merge into a target grid, take edited
 * properties, load and save their records, and render. The record tests write bytes by hand
 * through BaseChunk and BoxRecord, so layouts of older versions can be read without files on disk.
 * The render tests follow one path: a context gives the grid and breakup fields, the shape needs
 * an owner, and Render fills a coverage and a height field that BlendInto later takes as its
 * input. The tests that allocate heightfields run on fixtures derived from HostFixture, and the
 * others need no packet core.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "layout/LayoutGenerator.h"
#include "layout/shapes/BoxShape.h"
#include "layout/shapes/CircleShape.h"
#include "layout/tests/LayoutTestSupport.h"

using layouttest::Bytes;
using layouttest::LoadFrom;
using layouttest::SavedBytes;

namespace {

// The result is v + fade x (profile(v) - v), so fade moves each profile between the straight line
// and its full form. For curve 1 at fade 0.5: 0.5 + 0.5 x (0.125 - 0.5) = 0.3125.
TEST(LayoutShapeProfile, ProfilesAndFade)
{
    struct Case {
        int32_t curve;
        float fade, v, expected;
    };
    // The rows for curve 3 fit 2v^2 below the join and 1 - 2(1 - v)^2 from it on: 2 x 0.0625 =
    // 0.125 at v = 0.25, and 1 - 0.125 = 0.875 at v = 0.75.
    const Case cases[] = {
        {1, 1.0f, 0.5f, 0.125f},          // v^3
        {2, 1.0f, 0.5f, 0.875f},          // 1 - (1 - v)^3
        {3, 1.0f, 0.25f, 0.125f},         // lower branch
        {3, 1.0f, 0.5f, 0.5f},            // upper branch at the join
        {3, 1.0f, 0.75f, 0.875f},
        {0, 1.0f, 0.3f, 0.3f},            // linear
        {7, 1.0f, 0.3f, 0.3f},            // unknown: linear
        {1, 0.0f, 0.5f, 0.5f},            // fade 0: every profile linear
        {1, 0.5f, 0.5f, 0.3125f},         // half way between 0.125 and 0.5
    };
    BoxShape s;
    for (const Case& c : cases) {
        s.falloff_curve = c.curve;
        s.fade = c.fade;
        EXPECT_FLOAT_EQ(s.ApplyFalloffProfile(c.v), c.expected) << c.curve << " " << c.fade << " " << c.v;
    }
    // 4: the shape's own curve.
    s.falloff_curve = 4;
    // The last table row left fade at 0.5, which would mix the curve's 0.7 with the linear 0.5 and
    // give 0.6.
    s.fade = 1.0f;
    // The default curve has two points and rises linearly to 1, so lifting its start to 0.4 gives
    // (0.4 + 1) / 2 = 0.7 in the middle.
    s.curve.points[0].y = 0.4f;
    EXPECT_FLOAT_EQ(s.ApplyFalloffProfile(0.5f), 0.7f);
}

struct LayoutShapeBlend : layouttest::HostFixture {};

// BlendInto works on b, the opacity times the shape's height, and c, the opacity times its
// coverage. The heights follow op or pass, while the mask becomes max(mask, c) in every row, even
// for the unknown op 9 that leaves the heights alone.
TEST_F(LayoutShapeBlend, EachOpAndPassWithTheMaskNeverFalling)
{
    WorldArea a;
    a.SetSize(4, 1);
    // Cells: target heights, mask, coverage, shape height.
    const float target[4] = {0.2f, 0.6f, -0.1f, 0.3f};
    const float mask[4] = {0.9f, 0.0f, 0.5f, 0.25f};
    const float cov[4] = {0.5f, 1.0f, 0.0f, 0.25f};
    const float hgt[4] = {0.25f, 0.5f, 0.0f, 0.3f};
    const float opacity = 0.8f;
    struct Case {
        int32_t op, pass;
        float expected[4];
    };
    // With opacity 0.8 the four b values are 0.2, 0.4, 0 and 0.24. The maximum therefore lifts the
    // target's -0.1 in cell 2 to 0 although the coverage there is 0.
    auto b = [&](int i) { return opacity * hgt[i]; };
    // The four c values are 0.4, 0.8, 0 and 0.2. In pass 2 cell 1 becomes (1 - 0.8) x 0.6 + 0.4 =
    // 0.52.
    auto c = [&](int i) { return opacity * cov[i]; };
    const Case cases[] = {
        {0, 0, {b(0), target[1], b(2), target[3]}},   // maximum; 0.3 stays above 0.24
        {0, 1, {b(0), target[1], b(2), target[3]}},   // passes 0 and 1 alike
        {1, 0, {target[0] - b(0), target[1] - b(1), target[2], target[3] - b(3)}},
        {2, 0, {target[0] + b(0), target[1] + b(1), target[2], target[3] + b(3)}},
        {3, 0, {b(0), b(1), 0.0f, b(3)}},        // replace writes 0 where coverage is 0
        {9, 0, {target[0], target[1], target[2], target[3]}},
        {1, 2, {(1 - c(0)) * target[0] + b(0), (1 - c(1)) * target[1] + b(1), target[2],
                (1 - c(3)) * target[3] + b(3)}},   // pass 2 ignores op
    };
    for (const Case& cs : cases) {
        // BlendInto changes both the target and the mask, so each row needs fresh fields or it
        // would start from the previous row's result.
        HFieldRef t = HField::CreateWithArea(a), m = HField::CreateWithArea(a), cf = HField::CreateWithArea(a),
                  hf = HField::CreateWithArea(a);
        std::memcpy(t->cells, target, sizeof target);
        std::memcpy(m->cells, mask, sizeof mask);
        std::memcpy(cf->cells, cov, sizeof cov);
        std::memcpy(hf->cells, hgt, sizeof hgt);
        BoxShape s;
        s.opacity = opacity;
        s.op = cs.op;
        ASSERT_TRUE(s.BlendInto(*t, *m, *cf, *hf, cs.pass));
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(t->cells[i], cs.expected[i]) << "op " << cs.op << " pass " << cs.pass << " cell " << i;
            // Only cell 1 rises, from 0 to 0.8; the other mask values 0.9, 0.5 and 0.25 already
            // lie above their c.
            EXPECT_FLOAT_EQ(m->cells[i], std::max(mask[i], c(i))) << "op " << cs.op << " cell " << i;
        }
    }
    // A target equal to b stays b under the maximum; grids that differ are refused.
    HFieldRef t = layouttest::Filled(a, 0.2f), m = layouttest::Filled(a, 0.0f), cf = layouttest::Filled(a, 1.0f),
              hf = layouttest::Filled(a, 0.2f);
    BoxShape s;
    ASSERT_TRUE(s.BlendInto(*t, *m, *cf, *hf, 0));
    EXPECT_EQ(t->cells[0], 0.2f);
    WorldArea other;
    // 2 x 2 has as many cells as 4 x 1, so the refusal must come from the shape of the grid and
    // not from its cell count.
    other.SetSize(2, 2);
    HFieldRef small = layouttest::Filled(other, 0.0f);
    EXPECT_FALSE(s.BlendInto(*small, *m, *cf, *hf, 0));
}

TEST(LayoutShapeProperties, TakesWhatTheMaskAllows)
{
    ShapeProperties p;
    p.strength = 0.4f;
    p.opacity = 0.3f;
    p.falloff = 0.2f;
    p.breakup = 0.9f;
    p.op = 2;
    p.falloff_type = 0;
    p.falloff_curve = 1;
    p.fade = 0.6f;
    BoxShape all;
    all.ApplyProperties(p);
    EXPECT_EQ(all.strength, 0.4f);
    EXPECT_EQ(all.opacity, 0.3f);
    EXPECT_EQ(all.breakup, 0.9f);
    EXPECT_EQ(all.falloff_type, 0);
    EXPECT_EQ(all.falloff, 0.2f);
    EXPECT_EQ(all.falloff_curve, 1);
    EXPECT_EQ(all.fade, 0.6f);
    EXPECT_EQ(all.op, 2);

    BoxShape some;
    // 123 is 0x7B, the low seven bits without 0x04. The type bit 0x02 is set, yet the falloff type
    // stays at the box's default of 1.
    some.propertyMask = 123;   // as line networks: no falloff type change
    some.ApplyProperties(p);
    EXPECT_EQ(some.falloff_type, 1);
    EXPECT_EQ(some.falloff, 0.2f);   // never masked
    some.propertyMask = 0x02;        // one of the two falloff type bits is not enough
    some.ApplyProperties(p);
    EXPECT_EQ(some.falloff_type, 1);

    // The box clamps an inside falloff to its larger side, through ApplyProperties too.
    BoxShape box;
    // The larger side is 0.5, so a falloff of 3 comes out as 0.5 and not as the smaller 0.25.
    box.size = {0.5f, 0.25f};
    p.falloff_type = 1;
    p.falloff = 3.0f;
    box.ApplyProperties(p);
    EXPECT_EQ(box.falloff, 0.5f);
}

// The base chunk of one version, from the given fields.
std::string BaseChunk(uint8_t version, const char* name = "Old One")
{
    Bytes b;
    // The order is version, falloff type, falloff curve, strength, breakup, falloff, op, then
    // position x and y: 1 + 8 x 4 = 33 bytes. The casts matter because Bytes appends sizeof(T)
    // bytes of whatever type it is given.
    b(version)(int32_t(0))(int32_t(2))(0.75f)(0.25f)(0.125f)(int32_t(3))(1.5f)(-2.5f);
    if (version >= 3)
        b(0.5f);   // fade
    if (version >= 4)
        b(0.625f);   // opacity
    if (version >= 5) {
        // Enabled 0 and locked 1 are the opposites of the defaults, so a reader that skipped these
        // bytes would show up.
        b(uint8_t(0))(uint8_t(1));
        char field[32] = {};
        // Copying at most 31 characters leaves the last byte of the zeroed field as the
        // terminator.
        std::strncpy(field, name, 31);
        b.s.append(field, 32);
    }
    if (version >= 2) {   // a one-point curve, B-spline
        b.Tag("CDAT")(uint8_t(3))(int32_t(1))(0.0f)(int32_t(1))(0.5f)(0.25f)(int32_t(1))(int32_t(0))(int32_t(0));
    }
    return b.s;
}

// Puts the box's own part in front of a base chunk: tag, version byte and three floats, 4 + 1 + 12
// = 17 bytes.
std::string BoxRecord(const std::string& base)
{
    return Bytes().Tag("XOBA")(uint8_t(2))(2.0f)(1.0f)(30.0f).Raw(base).s;
}

TEST(LayoutShapeRecord, ReadsBaseChunksOfEveryVersion)
{
    // Version 6 gets the same bytes as version 5, so the reader has to accept it with that layout.
    for (uint8_t v = 1; v <= 6; ++v) {
        BoxShape s;
        // Versions below 5 carry no name, and loading them must keep this one, unlike opacity,
        // which goes back to 1.
        s.SetName("Box 7");
        s.opacity = 0.1f;   // the reader starts from 1 for versions without one
        ASSERT_TRUE(LoadFrom(s, BoxRecord(BaseChunk(v)))) << int(v);
        EXPECT_EQ(s.falloff_type, 0);
        EXPECT_EQ(s.falloff_curve, 2);
        EXPECT_EQ(s.strength, 0.75f);
        EXPECT_EQ(s.breakup, 0.25f);
        EXPECT_EQ(s.falloff, 0.125f);
        EXPECT_EQ(s.op, 3);
        EXPECT_EQ(s.position.x, 1.5f);
        EXPECT_EQ(s.position.y, -2.5f);
        EXPECT_EQ(s.fade, v >= 3 ? 0.5f : 1.0f) << int(v);
        EXPECT_EQ(s.opacity, v >= 4 ? 0.625f : 1.0f) << int(v);
        EXPECT_EQ(s.enabled, v >= 5 ? 0 : 1) << int(v);
        EXPECT_EQ(s.locked, v >= 5 ? 1 : 0) << int(v);
        EXPECT_STREQ(s.name, v >= 5 ? "Old One" : "Box 7") << int(v);
        EXPECT_EQ(s.curve.points.size(), v >= 2 ? 1u : 2u) << int(v);   // version 1: the default curve
        EXPECT_EQ(s.curve.type, v >= 2 ? CURVE_BSPLINE : CURVE_LINEAR) << int(v);
    }
}

TEST(LayoutShapeRecord, TruncatedAndHostileChunksFailAndLeaveTheShape)
{
    const std::string good = BoxRecord(BaseChunk(5));
    std::string longName = BaseChunk(5, "");
    // The name starts at byte 43: 33 bytes of version and fixed fields, 4 of fade, 4 of opacity
    // and the two flag bytes.
    std::memset(&longName[43], 'N', 32);   // a name field without a terminator
    BoxShape named;
    ASSERT_TRUE(LoadFrom(named, BoxRecord(longName)));
    // The reader has to end the text itself, so 31 of the 32 letters remain.
    EXPECT_EQ(std::strlen(named.name), 31u);

    std::string badCurve = good;
    badCurve[good.find("CDAT")] = 'X';
    std::string hugeCount = good;
    const int32_t huge = 50000000;
    // The point count lies 13 bytes into the curve chunk, after the tag (4), version (1), an int
    // (4) and a float (4). Fifty million points are far more than the bytes that follow.
    std::memcpy(&hugeCount[good.find("CDAT") + 13], &huge, 4);
    // The cuts fall on the last byte, two bytes into the base chunk's first int (17 + 1 + 2 = 20),
    // and inside the leading tag.
    for (const std::string& bytes : {good.substr(0, good.size() - 1), good.substr(0, 20), good.substr(0, 3), badCurve,
                                     hugeCount}) {
        BoxShape s;
        EXPECT_FALSE(LoadFrom(s, bytes)) << bytes.size();
        EXPECT_EQ(s.strength, 1.0f);
        // The record's box size of 2 comes before the damaged part, so a 1 here shows that nothing
        // is taken over until the whole record has been read.
        EXPECT_EQ(s.size.x, 1.0f);
        EXPECT_EQ(s.curve.points.size(), 2u);
    }
}

// The constant reads A, B, O, X from its highest byte down. Written lowest byte first, it becomes
// "XOBA" in the record.
TEST(LayoutShapeRecord, TypeIdsAreStoredLittleEndianAndForeignIdsFail)
{
    EXPECT_EQ(kShapeBox, 0x41424F58);
    BoxShape box;
    CircleShape circle;
    EXPECT_EQ(SavedBytes(box).substr(0, 4), "XOBA");
    EXPECT_EQ(SavedBytes(circle).substr(0, 4), "CRIC");
    BoxShape again;
    EXPECT_FALSE(LoadFrom(again, SavedBytes(circle)));
    CircleShape other;
    EXPECT_FALSE(LoadFrom(other, SavedBytes(box)));
}

TEST(LayoutShapeRecord, SaveAndLoadKeepEveryField)
{
    BoxShape s;
    s.SetName("Ridge");
    s.falloff_curve = 4;
    s.strength = 0.3f;
    s.opacity = 0.7f;
    s.breakup = 0.2f;
    s.enabled = 0;
    s.locked = 1;
    s.falloff_type = 0;
    s.falloff = 0.4f;
    s.op = 2;
    s.position = {3, 4};
    s.fade = 0.25f;
    s.curve.type = CURVE_BEZIER;
    s.size = {5, 6};
    s.angle = 12;
    BoxShape t;
    ASSERT_TRUE(LoadFrom(t, SavedBytes(s)));
    // Comparing the bytes covers all stored fields at once. A field the writer left out would
    // still compare equal, so a few fields are also checked directly.
    EXPECT_EQ(SavedBytes(t), SavedBytes(s));
    EXPECT_STREQ(t.name, "Ridge");
    EXPECT_EQ(t.size.y, 6.0f);
    EXPECT_EQ(t.curve.type, CURVE_BEZIER);
}

struct LayoutShapeRender : layouttest::HostFixture {};

TEST_F(LayoutShapeRender, WritesEveryCellOrLeavesBothFieldsAlone)
{
    LayoutGenerator gen;
    // Eight columns over 0 to 7 put one cell on each whole world unit, so cell indices and world
    // coordinates agree.
    ShapeRenderContext ctx = layouttest::Context(8, 8, 0, 0, 7, 7);
    // Neither coverage nor height can come out as -5 here, so a cell that still holds it was not
    // written.
    HFieldRef cov = layouttest::Filled(ctx.area, -5.0f), hgt = layouttest::Filled(ctx.area, -5.0f);
    BoxShape s;
    s.size = {2, 2};
    s.position = {3, 3};
    s.falloff = 0;
    s.strength = 0.5f;
    EXPECT_FALSE(s.Render(*cov, *hgt, ctx)) << "no owner";
    s.owner = &gen;
    s.enabled = 0;
    EXPECT_FALSE(s.Render(*cov, *hgt, ctx)) << "disabled";
    s.enabled = 1;
    s.position = {20, 3};
    EXPECT_FALSE(s.Render(*cov, *hgt, ctx)) << "outside the cull rectangle";
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(cov->cells[i], -5.0f);
    // The breakup displacement grows the cull test: 11.9 - 1 - 4 = 6.9 < 7.
    s.position = {11.9f, 3};
    ctx.breakup = 8.0f;   // d = 0.5 x 8 = 4
    EXPECT_TRUE(s.Render(*cov, *hgt, ctx)) << "reached by the breakup";
    s.position = {8, 3};   // touching the cull rectangle counts
    // With the breakup of 8 still set, the reach would be 4 units longer and the touching edge at
    // 8 - 1 = 7 would prove nothing.
    ctx.breakup = 0;
    ASSERT_TRUE(s.Render(*cov, *hgt, ctx));
    s.position = {3, 3};
    ASSERT_TRUE(s.Render(*cov, *hgt, ctx));
    for (int i = 0; i < 64; ++i) {
        // A falloff of 0 leaves no ramp, so coverage is either 0 or 1 and the height is strength
        // times coverage.
        ASSERT_TRUE(cov->cells[i] == 0.0f || cov->cells[i] == 1.0f) << i;
        ASSERT_EQ(hgt->cells[i], 0.5f * cov->cells[i]) << i;
    }
    EXPECT_EQ(cov->At(3, 3), 1.0f);
    // The box spans 2 to 4 on both axes, and its edges count as inside: (2, 4) is a corner.
    EXPECT_EQ(cov->At(2, 4), 1.0f);
    EXPECT_EQ(cov->At(5, 3), 0.0f);
}

TEST_F(LayoutShapeRender, BreakupFieldsDisplaceTheSamplePoint)
{
    LayoutGenerator gen;
    ShapeRenderContext ctx = layouttest::Context(9, 9, 0, 0, 8, 8);
    ctx.breakup = 2.0f;   // d = 1 with the shape's default 0.5
    // A field value of 0.5 means no shift, so 1.0 moves the sample by (1.0 - 0.5) x d = 0.5.
    ctx.breakupA = layouttest::Filled(ctx.area, 1.0f);   // every sample x + 0.5
    BoxShape s;
    s.owner = &gen;
    s.size = {2, 2};
    s.position = {4, 4};
    s.falloff = 0;
    HFieldRef cov = layouttest::Filled(ctx.area, 0), hgt = layouttest::Filled(ctx.area, 0);
    ASSERT_TRUE(s.Render(*cov, *hgt, ctx));
    // Box x 3..5: sample x = column + 0.5 inside for columns 3 and 4 (2.5 is outside).
    EXPECT_EQ(cov->At(2, 4), 0.0f);
    EXPECT_EQ(cov->At(3, 4), 1.0f);
    EXPECT_EQ(cov->At(4, 4), 1.0f);
    EXPECT_EQ(cov->At(5, 4), 0.0f);
    // Without field B its constant 0.5 leaves y alone.
    EXPECT_EQ(cov->At(3, 5), 1.0f);
    EXPECT_EQ(cov->At(3, 6), 0.0f);
}

TEST_F(LayoutShapeRender, ShapesRenderAtOnceOverSharedBreakupFields)
{
    // As the generator's workers do: several shapes at a time, one context, shared breakup
    // fields, each into its own pair; the result equals rendering one after another.
    LayoutGenerator gen;
    ShapeRenderContext ctx = layouttest::Context(64, 48, -1, -1, 5, 3);
    ctx.breakup = 0.5f;
    ctx.breakupA = HField::CreateWithArea(ctx.area);
    ctx.breakupB = HField::CreateWithArea(ctx.area);
    for (uint64_t i = 0; i < ctx.area.CellCount(); ++i) {
        // The two fields repeat after 7 and 5 cells, so the shifts in x and y vary independently
        // over the full range 0 to 1.
        ctx.breakupA->cells[i] = static_cast<float>(i % 7) / 6.0f;
        ctx.breakupB->cells[i] = static_cast<float>(i % 5) / 4.0f;
    }
    std::vector<std::unique_ptr<LayoutShape>> shapes;
    for (int k = 0; k < 6; ++k) {
        auto* b = k % 2 ? static_cast<LayoutShape*>(new CircleShape) : static_cast<LayoutShape*>(new BoxShape);
        b->owner = &gen;
        b->position = {0.7f * k, 1.0f};
        // Six shapes run through curves 0 to 4, including the shape's own curve, and then 0 again.
        b->falloff_curve = k % 5;
        shapes.emplace_back(b);
    }
    // ASSERT_TRUE returns from the enclosing function without a value, so the cells go out through
    // a parameter.
    auto render = [&](size_t k, std::vector<float>& out) {
        HFieldRef cov = HField::CreateWithArea(ctx.area), hgt = HField::CreateWithArea(ctx.area);
        ASSERT_TRUE(shapes[k]->Render(*cov, *hgt, ctx));
        out.assign(cov->cells, cov->cells + ctx.area.CellCount());
        out.insert(out.end(), hgt->cells, hgt->cells + ctx.area.CellCount());
    };
    // Both lists get their full size first, so each thread writes into its own element and none is
    // moved meanwhile.
    std::vector<std::vector<float>> serial(shapes.size()), threaded(shapes.size());
    for (size_t k = 0; k < shapes.size(); ++k)
        render(k, serial[k]);
    std::vector<std::thread> workers;
    // k is captured by value because the loop changes it while the threads run; everything else
    // outlives them thanks to the joins below.
    for (size_t k = 0; k < shapes.size(); ++k)
        workers.emplace_back([&, k] { render(k, threaded[k]); });
    for (std::thread& t : workers)
        t.join();
    // The comparison is bit for bit, stricter than comparing floats, for which 0 and -0 are equal.
    for (size_t k = 0; k < shapes.size(); ++k)
        EXPECT_EQ(std::memcmp(serial[k].data(), threaded[k].data(), serial[k].size() * sizeof(float)), 0) << k;
}

} // namespace
