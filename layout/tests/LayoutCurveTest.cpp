/*
 * Checks a layout curve in four ways: its value at a point, the table sampled from it, its "CDAT"
 * record, and the parameter list of a preset. Curve makes a curve from coordinate pairs and Cdat
 * writes a record field by field, so records are read that the saving code had no part in. From
 * there the record tests go through LoadFrom and SavedBytes, while the preset tests go through
 * ToParameters and FromParameters. The tests share no curve state, but one changes the process
 * locale for its duration.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "core/device/ParameterList.h"
#include "layout/shapes/LayoutCurve.h"
#include "layout/tests/LayoutTestSupport.h"

using layouttest::Bytes;
using layouttest::LoadFrom;
using layouttest::SavedBytes;

namespace {

LayoutCurve Curve(std::initializer_list<std::pair<float, float>> pts, int type = CURVE_LINEAR)
{
    LayoutCurve c;
    // A default curve already holds two points, so without this the listed points would be
    // appended to them.
    c.points.clear();
    for (auto [x, y] : pts) {
        CurvePoint p;
        p.x = x;
        p.y = y;
        p.set = 1;
        c.points.push_back(p);
    }
    c.type = type;
    return c;
}

TEST(LayoutCurve, EvaluatesSegmentsBlendsAndClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        LayoutCurve curve;
        float x, expected;
    };
    // For the splines the end values count twice. The B-spline over 0 and 1 sees 0, 0, 1, 1, and
    // its weights 1/6, 4/6, 1/6, 0 give 1/6 at the start and, mirrored, 5/6 at the end. The
    // Bernstein case sees 0.2, 0.2, 0.6, 0.6, and at t = 0.5 that is (0.2 + 0.6 + 1.8 + 0.6) / 8 =
    // 0.4.
    const Case cases[] = {
        {"default inside", LayoutCurve(), 0.25f, 0.25f},
        {"default left of the points (t < 0, clamped)", LayoutCurve(), -1.0f, 0.0f},
        {"default right of the points", LayoutCurve(), 2.0f, 1.0f},
        {"a point's own x starts its segment", Curve({{0, 0}, {0.5f, 0.8f}, {1, 0.2f}}), 0.5f, 0.8f},
        {"linear between points", Curve({{0, 0}, {0.5f, 0.8f}, {1, 0.2f}}), 0.75f, 0.5f},
        {"B-spline at 0", Curve({{0, 0}, {1, 1}}, CURVE_BSPLINE), 0.0f, 1.0f / 6.0f},
        {"B-spline at 1", Curve({{0, 0}, {1, 1}}, CURVE_BSPLINE), 1.0f, 5.0f / 6.0f},
        {"Catmull-Rom passes through a point", Curve({{0, 0}, {0.5f, 0.3f}, {1, 1}}, CURVE_CATMULL_ROM), 0.5f, 0.3f},
        {"Bernstein mid-segment, end values repeated", Curve({{0, 0.2f}, {1, 0.6f}}, CURVE_BEZIER), 0.5f, 0.4f},
        {"one point, left", Curve({{0.5f, 0.7f}}), 0.0f, 0.7f},
        {"one point, right", Curve({{0.5f, 0.7f}}), 1.0f, 0.7f},
        {"one point above 1 is clamped", Curve({{0.5f, 3.0f}}), 0.1f, 1.0f},
        {"step: below the shared x runs to the first y", Curve({{0, 0}, {0.5f, 0.2f}, {0.5f, 0.9f}, {1, 1}}), 0.25f, 0.1f},
        {"step: at the shared x starts from the second y", Curve({{0, 0}, {0.5f, 0.2f}, {0.5f, 0.9f}, {1, 1}}), 0.5f, 0.9f},
        {"unknown type interpolates linearly", Curve({{0, 0}, {1, 1}}, 9), 0.4f, 0.4f},
        {"NaN gives 1", LayoutCurve(), nan, 1.0f},
        {"empty curve: identity", Curve({}), 0.3f, 0.3f},
        {"empty curve: clamped below", Curve({}), -2.0f, 0.0f},
        {"empty curve: clamped above", Curve({}), 5.0f, 1.0f},
        {"empty curve: NaN gives 1", Curve({}), nan, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.curve.Evaluate(c.x), c.expected, 1e-6f) << c.what;
}

TEST(LayoutCurve, FillTableSamplesAtTheSinglePrecisionStep)
{
    const LayoutCurve c = Curve({{0, 0}, {0.3f, 0.9f}, {1, 0.1f}}, CURVE_CATMULL_ROM);
    float table[LayoutCurve::kTableSize + 1];
    table[LayoutCurve::kTableSize] = -7.0f;   // guard: exactly 576 entries are written
    c.FillTable(table);
    // The comparison is exact, so each entry has to come from index times step in single
    // precision; a running sum would round differently. The last index, 575, lands at about 1.
    for (int i = 0; i < LayoutCurve::kTableSize; ++i)
        ASSERT_EQ(table[i], c.Evaluate(static_cast<float>(i) * 0.0017391305f)) << i;
    EXPECT_EQ(table[LayoutCurve::kTableSize], -7.0f);
    // Curve's clear and the refusal test below both count on these two default points.
    EXPECT_EQ(LayoutCurve().points.size(), 2u);
}

// "CDAT" bytes: versions 1 and 2 carry 12-byte points, version 3 and later 20-byte ones.
std::string Cdat(uint8_t version, int32_t type, float fade, std::initializer_list<CurvePoint> pts,
                 int32_t count = INT32_MIN)
{
    Bytes b;
    b.Tag("CDAT")(version)(type);
    if (version >= 2)
        b(fade);
    // INT32_MIN means "count the points given". Another value is written as it is, even a negative
    // one, so a record can claim points it does not carry.
    b(count != INT32_MIN ? count : static_cast<int32_t>(pts.size()));
    for (const CurvePoint& p : pts) {
        b(p.x)(p.y)(p.set);
        // Two zero integers bring the 12 bytes of x, y and set up to 20. They match what saving
        // writes for points whose last member is empty, which the byte comparison below relies on.
        if (version >= 3)
            b(int32_t(0))(int32_t(0));
    }
    return b.s;
}

TEST(LayoutCurve, ReadsEveryRecordVersion)
{
    // The middle point has set = 0, so a reader that dropped the flag or forced it to 1 would
    // show.
    const CurvePoint a{0.0f, 0.25f, 1, {}}, b{0.6f, 0.5f, 0, {}}, c{1.0f, 1.0f, 1, {}};
    {   // version 1: no fade (kept), 12-byte points
        LayoutCurve curve;
        curve.fade = 0.375f;
        ASSERT_TRUE(LoadFrom(curve, Cdat(1, CURVE_BSPLINE, 0.0f, {a, b, c})));
        EXPECT_EQ(curve.fade, 0.375f);
        EXPECT_EQ(curve.type, CURVE_BSPLINE);
        ASSERT_EQ(curve.points.size(), 3u);
        EXPECT_EQ(curve.points[1].x, 0.6f);
        EXPECT_EQ(curve.points[1].set, 0);
        // Saved again it is version 3 with 20-byte points.
        const std::string again = SavedBytes(curve);
        // The version byte follows the four letters of the tag.
        EXPECT_EQ(again[4], 3);
        // Tag 4, version 1, type 4, fade 4, count 4 and three points of 20 bytes make 77.
        EXPECT_EQ(again.size(), 4u + 1 + 4 + 4 + 4 + 3 * 20);
        EXPECT_EQ(again, Cdat(3, CURVE_BSPLINE, 0.375f, {a, b, c}));
    }
    {   // version 2: fade, 12-byte points
        LayoutCurve curve;
        ASSERT_TRUE(LoadFrom(curve, Cdat(2, CURVE_CATMULL_ROM, 0.5f, {a, c})));
        EXPECT_EQ(curve.fade, 0.5f);
        EXPECT_EQ(curve.points.size(), 2u);
        EXPECT_EQ(curve.points[0].y, 0.25f);
    }
    {   // version 3, and a newer version read as 3
        // Cdat writes the 20-byte points for version 9 too, so both passes differ in the version
        // byte alone.
        for (uint8_t v : {3, 9}) {
            LayoutCurve curve;
            ASSERT_TRUE(LoadFrom(curve, Cdat(v, CURVE_BEZIER, 0.125f, {b}))) << int(v);
            EXPECT_EQ(curve.type, CURVE_BEZIER);
            EXPECT_EQ(curve.fade, 0.125f);
            ASSERT_EQ(curve.points.size(), 1u);
            EXPECT_EQ(curve.points[0].x, 0.6f);
        }
    }
    {   // a record without points gives the empty curve, which still evaluates
        LayoutCurve curve;
        ASSERT_TRUE(LoadFrom(curve, Cdat(3, 0, 1.0f, {})));
        EXPECT_TRUE(curve.points.empty());
        EXPECT_EQ(curve.Evaluate(0.4f), 0.4f);
    }
}

TEST(LayoutCurve, RefusesBadRecordsAndStaysAsItWas)
{
    const CurvePoint a{0.0f, 0.25f, 1, {}}, b{1.0f, 0.75f, 1, {}};
    const std::string good = Cdat(3, CURVE_BSPLINE, 0.5f, {a, b});
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string wrongTag = good;
    wrongTag[0] = 'X';
    // The good record has 17 bytes of head and 40 of points. Cutting 7 bytes ends it inside the
    // second point, and keeping 11 ends it two bytes into the fade. The count 0x7FFFFFFF times 12
    // bytes does not fit 32 bits, so a size check done in that width would wrap.
    const Case cases[] = {
        {"wrong tag", wrongTag},
        {"cut inside the points", good.substr(0, good.size() - 7)},
        {"cut before the count", good.substr(0, 11)},
        {"empty", ""},
        {"count larger than the bytes", Cdat(3, 0, 0.5f, {a}, 1000000)},
        {"negative count", Cdat(2, 0, 0.5f, {}, -3)},
        {"huge count, version 1", Cdat(1, 0, 0.5f, {a}, 0x7FFFFFFF)},
    };
    for (const Case& c : cases) {
        LayoutCurve curve;
        // Fade, type and point values of the good record differ from this curve's, so a load that
        // assigns fields before it fails leaves a trace.
        curve.fade = 0.25f;
        EXPECT_FALSE(LoadFrom(curve, c.bytes)) << c.what;
        EXPECT_EQ(curve.points.size(), 2u) << c.what;
        EXPECT_EQ(curve.type, CURVE_LINEAR) << c.what;
        EXPECT_EQ(curve.fade, 0.25f) << c.what;
    }
}

// Restores the process locale after the test.
struct CommaLocale {
    // Copied into a string because the next setlocale call may overwrite the buffer returned here.
    // It must stay declared before active, whose initializer switches the locale.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    ~CommaLocale() { std::setlocale(LC_ALL, saved.c_str()); }
};

TEST(LayoutCurve, PresetFormRoundTripsUnderACommaLocale)
{
    CommaLocale locale;
    if (!locale.active)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (tools/setup.sh makes it)";
    LayoutCurve c = Curve({{0, 0.125f}, {0.333333f, 0.5f}, {1, 1}}, CURVE_CATMULL_ROM);
    c.points[1].set = 0;
    c.fade = 0.75f;
    ParameterList list;
    // An entry already in the list has to go: the count of 6 below is type, fade, number of points
    // and three points.
    list.parameters.push_back(Parameter::Integer("Leftover", 1, 0, 2));
    c.ToParameters(list);
    ASSERT_EQ(list.Count(), 6);
    EXPECT_STREQ(list.GetParameter(0)->GetName(), "Interpolation Type");
    EXPECT_EQ(list.GetParameter(0)->value.i, CURVE_CATMULL_ROM);
    EXPECT_EQ(list.GetParameter(0)->maximum.i, 6);
    EXPECT_STREQ(list.GetParameter(1)->GetName(), "Curve Fade");
    EXPECT_EQ(list.GetParameter(1)->type, PT_FLOAT);
    EXPECT_STREQ(list.GetParameter(2)->GetName(), "Num Points");
    EXPECT_EQ(list.GetParameter(2)->maximum.i, 3);
    EXPECT_STREQ(list.GetParameter(4)->GetName(), "0.333333");   // a point, never "0,333333"
    // A point travels as one parameter with x as its name and y as its minimum.
    EXPECT_EQ(list.GetParameter(4)->minimum.f, 0.5f);

    LayoutCurve back;
    // Still under the comma locale, so reading "0.333333" must not stop at the point either.
    back.FromParameters(list);
    EXPECT_EQ(back.type, CURVE_CATMULL_ROM);
    EXPECT_EQ(back.fade, 0.75f);
    ASSERT_EQ(back.points.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // x passes through decimal text and may lose its last digits; y is stored as a float and
        // comes back exactly.
        EXPECT_NEAR(back.points[i].x, c.points[i].x, 1e-6f) << i;
        EXPECT_EQ(back.points[i].y, c.points[i].y) << i;
        EXPECT_EQ(back.points[i].set, 1) << i;   // every point comes back set
    }
}

TEST(LayoutCurve, PresetWithoutOrShortOfPointsKeepsWhatIsThere)
{
    LayoutCurve c;
    ParameterList list;
    c.ToParameters(list);
    // The points stand at the end of the list, so this takes away the second one.
    list.Remove(list.Count() - 1);   // "Num Points" says 2, one point remains
    LayoutCurve shorter;
    shorter.FromParameters(list);
    ASSERT_EQ(shorter.points.size(), 1u);
    EXPECT_EQ(shorter.points[0].x, 0.0f);

    list.Remove(list.IndexOf("Num Points"));
    LayoutCurve none;
    none.FromParameters(list);
    EXPECT_TRUE(none.points.empty());   // and it evaluates as the clamped identity
    EXPECT_EQ(none.Evaluate(0.6f), 0.6f);
}

} // namespace
