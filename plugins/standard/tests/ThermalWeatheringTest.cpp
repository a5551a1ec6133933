// Thermal Weathering: identity and records, the pass count, both methods against a plain
// cell-by-cell rendering of their rules, threaded against unthreaded, the border, mass
// balance, stops and failed passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "core/threading/DeviceThreadHelper.h"
#include "plugins/standard/erosion/ThermalWeathering.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// ---- the rules, written out plainly -------------------------------------------------------

struct Grid {
    // Both sizes include the ring of one border cell on each side, so the real cells run from row
    // and column 1 to h - 2 and w - 2.
    int w = 0, h = 0;   // padded
    std::vector<float> v;
    // The order is row, then column, the reverse of HField::At, which takes the column first.
    float& at(int r, int c) { return v[static_cast<size_t>(r) * w + c]; }
    float at(int r, int c) const { return v[static_cast<size_t>(r) * w + c]; }
};

Grid Pad(const HField& in) {
    Grid g;
    g.w = in.Width() + 2;
    g.h = in.Height() + 2;
    // The ring stays zero here. Border must run before the first pass, or the edge cells would see
    // a drop to height 0 outside the field.
    g.v.assign(static_cast<size_t>(g.w) * g.h, 0.0f);
    for (int r = 0; r < in.Height(); ++r)
        for (int c = 0; c < in.Width(); ++c) g.at(r + 1, c + 1) = in.At(c, r);
    return g;
}

// Copies each edge cell outwards. A straight neighbour outside then has the same height as the
// cell itself, so nothing crosses the edge directly.
void Border(Grid& g) {
    for (int c = 1; c <= g.w - 2; ++c) g.at(0, c) = g.at(1, c), g.at(g.h - 1, c) = g.at(g.h - 2, c);
    for (int r = 1; r <= g.h - 2; ++r) g.at(r, 0) = g.at(r, 1), g.at(r, g.w - 1) = g.at(r, g.w - 2);
    // The corners come from the nearest real cell and are needed only by the diagonal neighbours.
    g.at(0, 0) = g.at(1, 1);
    g.at(0, g.w - 1) = g.at(1, g.w - 2);
    g.at(g.h - 1, 0) = g.at(g.h - 2, 1);
    g.at(g.h - 1, g.w - 1) = g.at(g.h - 2, g.w - 2);
}

// The first four entries of kDr and kDc are the straight neighbours and the last four the diagonal
// ones, which is what the tests for j >= 4 rely on. The order also fixes the order of the float
// additions, and the results are compared bit by bit.
const int kDr[8] = {-1, 1, 0, 0, -1, -1, 1, 1};
const int kDc[8] = {0, 0, -1, 1, -1, 1, -1, 1};

// The defaults repeat those of the device's parameters, so Settings{} describes an untouched
// device.
struct Settings {
    int iterations = 25;
    int style = 0;
    float strength = 1.0f / 9.0f;
    float massBalance = 0.5f;
    float rockAngle = 0.013f;
    float talusAngle = 0.0005f;
};

struct Reference {
    // All three leave out the ring and are neither clamped nor stretched. A test has to do that
    // the way the device does before it compares.
    std::vector<float> out, depth, age;   // unpadded, before normalisation
    int passes = 0;
};

// A positive onlyPasses overrides the pass count, which gives the state of a build that was
// stopped early.
Reference Weather(const HField& in, const Settings& s, int onlyPasses = 0) {
    const int W = in.Width(), H = in.Height();
    const float span = in.area.x1 - in.area.x0;
    const float a = span > 0 ? W / span : 0.0f;
    // More cells per world unit need more passes: 25 iterations on 512 cells per unit give 1 + 25
    // * 512 / 256 = 51.
    const int n = onlyPasses > 0 ? onlyPasses : 1 + static_cast<int>(s.iterations * a / 256.0f);
    // The thresholds use the padded width, the pass count above the plain one. For 37 cells over
    // 0.25 units that is 39 / 0.25 = 156 here and 148 there.
    const float d = (W + 2) / span;
    // Turns the angles into height differences between neighbouring cells, so a finer grid gets
    // smaller thresholds. A rock angle of 0.004 at 156 cells per unit gives about 0.0066.
    const float f = s.rockAngle * 256.0f / d, g = s.talusAngle * 256.0f / d;
    const float diag = 1.0f / std::sqrt(2.0f);
    Reference ref;
    ref.passes = n;
    ref.depth.assign(static_cast<size_t>(W) * H, 0.0f);
    ref.age.assign(static_cast<size_t>(W) * H, 0.0f);
    const float k = s.strength, m = s.massBalance;
    if (s.style == 0) {
        Grid src = Pad(in);
        Border(src);
        // The passes read one grid and write the other, so no cell sees a neighbour that this pass
        // has already changed.
        Grid dst = src;
        const float T = 1.25f * f;
        for (int i = 0; i < n; ++i) {
            for (int r = 1; r <= src.h - 2; ++r)
                for (int c = 1; c <= src.w - 2; ++c) {
                    const float h = src.at(r, c);
                    float net = 0, received = 0;
                    for (int j = 0; j < 8; ++j) {
                        float e = src.at(r + kDr[j], c + kDc[j]) - h;
                        if (j >= 4) e *= diag;
                        if (e > T) {
                            // Every cell works out its own gains and losses and never writes to a
                            // neighbour. Gains carry the share m and losses 1 - m, so only m = 0.5
                            // lets a pair exchange equal amounts.
                            const float x = (e - T) * k * m;
                            net += x;
                            received += x;
                        } else if (e < -T) {
                            net -= (-e - T) * k * (1 - m);
                        }
                    }
                    dst.at(r, c) = h + net;
                    float& depth = ref.depth[static_cast<size_t>(r - 1) * W + c - 1];
                    float& age = ref.age[static_cast<size_t>(r - 1) * W + c - 1];
                    depth += received;
                    // The age moves halfway to the current pass index each time enough material
                    // arrives. Received in passes 0, 1 and 2 it goes 0, 0.5, 1.25.
                    if (received > 0.0001f) age = (static_cast<float>(i) + age) * 0.5f;
                }
            // The ring has to be renewed before the swap, because the next pass reads it as the
            // neighbours of the edge cells.
            Border(dst);
            std::swap(src, dst);
        }
        // After the last swap src holds the newest heights.
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) ref.out.push_back(src.at(r + 1, c + 1));
    } else {
        Grid R = Pad(in), L = R;
        Border(R);
        // The whole height counts as rock at first, and the talus layer L on top starts empty.
        std::fill(L.v.begin(), L.v.end(), 0.0f);
        Grid R2 = R, L2 = L;
        for (int i = 0; i < n; ++i) {
            for (int r = 1; r <= R.h - 2; ++r)
                for (int c = 1; c <= R.w - 2; ++c) {
                    const float rc = R.at(r, c), lc = L.at(r, c), sc = rc + lc;
                    float net = 0, produced = 0;
                    for (int j = 0; j < 8; ++j) {
                        const float rn = R.at(r + kDr[j], c + kDc[j]), ln = L.at(r + kDr[j], c + kDc[j]);
                        // e compares the two surfaces, talus included, while q compares the
                        // neighbour's surface with this cell's bare rock. The first drives the
                        // sliding, the second the weathering.
                        float e = (rn + ln) - sc, q = (rn + ln) - rc;
                        if (j >= 4) e *= diag, q *= diag;
                        if (e > g) {
                            // No more can slide in than the neighbour has. The neighbour applies
                            // the same limit to its own lc, so both sides of an exchange agree on
                            // the amount.
                            net += std::min(e - g, ln);
                        } else if (e < -g) {
                            net -= std::min(-e - g, lc);
                            // Rock weathers only towards a neighbour whose surface is also lower
                            // by more than the talus threshold, since this test sits inside that
                            // branch.
                            if (q < 0 && -q - f > 0) produced += (-q - f) * k;
                        }
                    }
                    // The surface changes by (2m - 1) * produced in total, so it stays level at m
                    // = 0.5 and rises above that.
                    R2.at(r, c) = rc - (1 - m) * produced;
                    // Each of the eight neighbours can take at most lc, so an eighth of the sum
                    // never removes more talus than there is.
                    L2.at(r, c) = lc + net * 0.125f + m * produced;
                    // Here the age counts the passes with a net inflow. It is not the running
                    // average of the classic method.
                    if (net > 0.00001f) ref.age[static_cast<size_t>(r - 1) * W + c - 1] += 1;
                }
            Border(R2);
            Border(L2);
            std::swap(R, R2);
            std::swap(L, L2);
        }
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                ref.out.push_back(R.at(r + 1, c + 1) + L.at(r + 1, c + 1));
                ref.depth[static_cast<size_t>(r) * W + c] = L.at(r + 1, c + 1);
            }
    }
    return ref;
}

void Clamp01(std::vector<float>& v) {
    // NaN goes to 1, the same choice the device must make for the bits to agree.
    for (float& x : v) x = std::isnan(x) ? 1.0f : (x < 0 ? 0.0f : (x > 1 ? 1.0f : x));
}

void Stretch(std::vector<float>& v) {
    float lo = v[0], hi = v[0];
    for (float x : v) lo = std::min(lo, x), hi = std::max(hi, x);
    // A constant field becomes all zero, because the division would be 0 / 0.
    for (float& x : v) x = lo == hi ? 0.0f : (x - lo) / (hi - lo);
}

bool SameBits(const HFieldRef& a, const std::vector<float>& b) {
    // The null and size tests come first, so memcmp never reads past either buffer. Comparing
    // bytes also tells 0.0 from -0.0 and allows no tolerance.
    return a && a->CellCount() == b.size() && std::memcmp(a->cells, b.data(), b.size() * sizeof(float)) == 0;
}

void Apply(Device& d, const Settings& s) {
    Param(d, "Iterations")->value.i = s.iterations;
    Param(d, "Style")->value.i = s.style;
    Param(d, "Strength")->value.f = s.strength;
    Param(d, "Mass Balance")->value.f = s.massBalance;
    Param(d, "Rock Angle")->value.f = s.rockAngle;
    Param(d, "Talus Angle")->value.f = s.talusAngle;
}

// Rough terrain with steep steps, so that both thresholds are crossed.
float Rough(int i, int j) {
    const float base = 0.5f + 0.3f * std::sin(i * 0.37f) * std::cos(j * 0.21f);
    // The bumps of 0.08 lie about ten times above the classic threshold of roughly 0.008 in the
    // rule test, while the smooth base also offers small differences.
    return base + ((i * 7 + j * 13) % 5 == 0 ? 0.08f : 0.0f);
}

struct ThermalWeatheringTest : WorldFixture {
    // Both pointers refer to devices inside the current world. After parts is replaced they must
    // be set again through Wire.
    ErosionWeather* device = nullptr;
    FieldSource* source = nullptr;

    void Wire(HFieldRef input, const Settings& s) {
        source = Source(std::move(input));
        device = Add<ErosionWeather>();
        Apply(*device, s);
        // An ASSERT in a helper leaves only the helper, so the calling test goes on after a failed
        // link.
        ASSERT_TRUE(Link(source, device, 0));
    }
    HFieldRef Out(int i) {
        return CastToHField(results().doGetDevice(device).GetPacket(RESULT_SLOT_OUTPUT, i));
    }
    bool Built() { return results().doGetDevice(device).GetState() == RESULT_BUILT; }
};

} // namespace

TEST_F(ThermalWeatheringTest, IdentityPortsParametersAndRule) {
    ErosionWeather d;
    EXPECT_STREQ(d.GetTag(), "EWTH");
    EXPECT_STREQ(d.GetTypeName(), "Thermal Weathering");
    EXPECT_STREQ(d.GetDescription(), "Simple weathering-erosion effect");
    EXPECT_EQ(d.GetCategory(), 5);
    EXPECT_EQ(d.GetColor(), 0x456F9C);
    ASSERT_EQ(d.InputCount(), 1);
    ASSERT_EQ(d.OutputCount(), 3);
    EXPECT_STREQ(d.GetInputName(0), "Primary Input");
    EXPECT_STREQ(d.GetOutputName(0), "Primary Output");
    EXPECT_STREQ(d.GetOutputName(1), "Talus Depth");
    EXPECT_STREQ(d.GetOutputName(2), "Talus Age");
    EXPECT_EQ(d.Outputs()[0]->style, 0);
    EXPECT_EQ(d.Outputs()[1]->style, 1);
    EXPECT_EQ(d.Outputs()[2]->style, 1);

    struct Row { const char* name; int type; float value, min, max; };
    const Row rows[] = {{"Iterations", PT_INTEGER, 25, 1, 200},   {"Style", PT_CHOICE, 0, 0, 1},
                        {"Strength", PT_FLOAT, 1.0f / 9, 0, 0.25f}, {"Mass Balance", PT_FLOAT, 0.5f, 0, 1},
                        {"Rock Angle", PT_FLOAT, 0.013f, 0, 0.02f}, {"Talus Angle", PT_FLOAT, 0.0005f, 0, 0.02f}};
    ASSERT_EQ(d.ParameterCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const Parameter& p = d.Parameters().parameters[static_cast<size_t>(i)];
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(p.name, rows[i].name);
        ASSERT_EQ(p.type, rows[i].type);
        if (p.type == PT_FLOAT) {
            EXPECT_EQ(p.value.f, rows[i].value);
            EXPECT_EQ(p.minimum.f, rows[i].min);
            EXPECT_EQ(p.maximum.f, rows[i].max);
        } else {
            EXPECT_EQ(p.value.i, static_cast<int>(rows[i].value));
            EXPECT_EQ(p.minimum.i, static_cast<int>(rows[i].min));
            EXPECT_EQ(p.maximum.i, static_cast<int>(rows[i].max));
        }
    }
    const Parameter* style = Param(d, "Style");
    EXPECT_STREQ(style->GetChoiceLabel(0), "Classic");
    EXPECT_STREQ(style->GetChoiceLabel(1), "Two-phase");

    // "Talus Angle" follows "Style" == 1.
    ParameterList& list = d.Parameters();
    // The tests write the value directly, so the rules have to be applied by hand before the flag
    // can be read, here and after the change of style.
    list.ApplyRules(-1);
    EXPECT_NE(Param(d, "Talus Angle")->flags & PF_RULE_DISABLED, 0);
    Param(d, "Style")->value.i = 1;
    list.ApplyRules(-1);
    EXPECT_EQ(Param(d, "Talus Angle")->flags & PF_RULE_DISABLED, 0);
}

TEST_F(ThermalWeatheringTest, RecordVersions) {
    ErosionWeather a;
    Param(a, "Iterations")->value.i = 77;
    Param(a, "Mass Balance")->value.f = 0.25f;
    const std::string saved = SaveRecord(a);
    ASSERT_GE(saved.size(), 5u);
    EXPECT_EQ(saved.substr(0, 4), "EWTH");
    EXPECT_EQ(saved[4], 3);

    ErosionWeather b;
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(b, saved, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Param(b, "Iterations")->value.i, 77);
    EXPECT_EQ(Param(b, "Mass Balance")->value.f, 0.25f);

    // Version 2: 32 bytes of old settings before the base record.
    const std::string base = BaseRecord(a);
    ErosionWeather c;
    // The old settings are filled with 0x7f so that any use of them would show. The 77 iterations
    // can only come from the base record after them.
    ASSERT_TRUE(LoadRecord(c, "EWTH" + std::string(1, '\2') + std::string(32, '\x7f') + base, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Param(c, "Iterations")->value.i, 77);

    // Just versions 2 and 3 are known: the values next to them on both sides must be refused, as
    // must 255.
    for (int v : {0, 1, 4, 255}) {
        ErosionWeather e;
        EXPECT_FALSE(LoadRecord(e, "EWTH" + std::string(1, static_cast<char>(v)) + base)) << v;
    }
    ErosionWeather e;
    EXPECT_FALSE(LoadRecord(e, "EROD" + std::string(1, '\3') + base));
    EXPECT_FALSE(LoadRecord(e, "EWTH\2" + std::string(10, '\0')));   // version 2 cut short
    EXPECT_FALSE(LoadRecord(e, "EWT"));
}

TEST(ThermalWeatheringRules, PassCount) {
    struct Case { int iterations, width; float span; int passes; };
    // In the row with -5 iterations the formula gives 1 - 10 = -9 and the result is raised to 1,
    // so at least one pass is run.
    const Case cases[] = {
        {25, 512, 1.0f, 51},   // 512 cells per unit: 25 x 2 extra passes
        {1, 256, 16.0f, 1},    // 16 cells per unit: no extra pass
        {200, 256, 1.0f, 201},
        {25, 512, 0.0f, 1},    // no width: no cells per unit
        {25, 512, -1.0f, 1},
        {-5, 512, 1.0f, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Thermal::PassCount(c.iterations, c.width, c.span), c.passes)
            << c.iterations << " " << c.width << " " << c.span;
    // The product is far beyond 32 bits. Converting such a float to int is undefined, so the count
    // has to be capped at the largest int first.
    EXPECT_EQ(Thermal::PassCount(200, 1 << 30, 1e-30f), 2147483647);
}

TEST_F(ThermalWeatheringTest, BorderRepeatsTheEdges) {
    WorldArea a = Area(3, 2);
    // The height encodes the position: the tens tell the row and the units the column, so each
    // expected border value shows which cell it was copied from.
    HFieldRef in = FieldOf(a, [](int i, int j) { return static_cast<float>(1 + i + 10 * j); });
    Thermal::PaddedField p = Thermal::PaddedField::FromInput(*in);
    ASSERT_EQ(p.width, 5);
    ASSERT_EQ(p.height, 4);
    const float expected[4][5] = {{1, 1, 2, 3, 3}, {1, 1, 2, 3, 3}, {11, 11, 12, 13, 13}, {11, 11, 12, 13, 13}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(p.Row(r)[c], expected[r][c]) << r << "," << c;
    // Padding adds cells but leaves the world rectangle as it was.
    EXPECT_EQ(p.field->area.x1, a.x1);

    // An edge cell exchanges nothing across the edge, and diagonally across it as with its
    // neighbours along the edge: a raised middle cell of the top row gives to its two
    // neighbours along the edge twice (straight and diagonally across) and to the three below.
    HFieldRef bump = FieldOf(Area(3, 3), [](int i, int j) { return i == 1 && j == 0 ? 0.5f : 0.0f; });
    Thermal::PaddedField src = Thermal::PaddedField::FromInput(*bump);
    Thermal::PaddedField dst = Thermal::PaddedField::ZeroLike(src);
    std::vector<float> depth(9, 0.0f), age(9, 0.0f);
    Thermal::ClassicSettings s;
    s.strength = 0.1f;
    s.massBalance = 0.5f;
    // Row 1 of the padded field is the first real row. Only this row of dst is written, and depth
    // and age are addressed without the ring.
    Thermal::ClassicRow(s, 1, src, dst, depth.data(), age.data(), 0);
    const float diag = Thermal::kDiagonal;
    // A straight neighbour gets difference * strength * mass balance = 0.5 * 0.1 * 0.5 = 0.025, a
    // diagonal one the same times 0.7071, about 0.0177.
    const float give = 0.5f * 0.1f * 0.5f, giveDiag = 0.5f * diag * 0.1f * 0.5f;
    // Three straight neighbours receive: left, right and below. Of the four diagonal ones two lie
    // below and two in the ring above, where they copy the flat cells beside the bump.
    EXPECT_FLOAT_EQ(dst.Row(1)[2], 0.5f - (give * 3 + giveDiag * 4));
    EXPECT_FLOAT_EQ(dst.Row(1)[1], (give + giveDiag));   // from the bump beside it and across the edge
    EXPECT_FLOAT_EQ(depth[0], give + giveDiag);
}

TEST_F(ThermalWeatheringTest, BothMethodsFollowTheRulesThreadedOrNot) {
    // Non-square, with widths that leave vector tails; 37 cells over 0.25 units: 148 per unit.
    const WorldArea a = Area(37, 23, 0.0f, 0.0f, 0.25f, 0.2f);
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        Settings s;
        s.style = style;
        s.iterations = 12;   // 1 + trunc(12 x 148 / 256) = 7 passes
        s.strength = 0.2f;
        s.massBalance = 0.3f;
        s.rockAngle = 0.004f;
        s.talusAngle = 0.001f;
        HFieldRef input = FieldOf(a, Rough);
        Reference ref = Weather(*input, s);
        ASSERT_EQ(ref.passes, 7);
        Clamp01(ref.out);
        // The depth is finished differently by style: the classic sum of received material is
        // stretched to 0..1, while the two-phase talus layer is a real height and is only clamped.
        if (style == 0) Stretch(ref.depth);
        else Clamp01(ref.depth);
        Stretch(ref.age);

        // A fresh set of parts drops the previous style's devices and results, so Wire starts from
        // an empty world.
        parts = std::make_unique<Parts>();
        Wire(input, s);
        std::vector<std::vector<float>> firstRun;
        for (bool threads : {false, true}) {
            SCOPED_TRACE(threads);
            ASSERT_TRUE(BuildWorld(a, threads));
            EXPECT_TRUE(Built());
            EXPECT_TRUE(SameBits(Out(0), ref.out));
            EXPECT_TRUE(SameBits(Out(1), ref.depth));
            EXPECT_TRUE(SameBits(Out(2), ref.age));
            EXPECT_EQ(Out(1)->displayHint, 1);
            EXPECT_EQ(Out(2)->displayHint, 1);
            EXPECT_EQ(Out(0)->Width(), 37);
            EXPECT_EQ(Out(0)->Height(), 23);
        }
        // Something moved at all.
        bool changed = false;
        // Guards against a reference and a device that agree only because neither moves anything.
        for (size_t i = 0; i < ref.out.size(); ++i) changed |= ref.out[i] != input->cells[i];
        EXPECT_TRUE(changed);
    }
}

TEST_F(ThermalWeatheringTest, ThreadedEqualsUnthreadedOnALargerField) {
    const WorldArea a = Area(301, 157, 0.0f, 0.0f, 1.0f, 0.5f);
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        Settings s;
        s.style = style;
        // 6 iterations at 301 cells per unit give 1 + trunc(7.05) = 8 passes, so a band boundary
        // that went wrong in one pass would spread in the next.
        s.iterations = 6;
        parts = std::make_unique<Parts>();
        Wire(FieldOf(a, Rough), s);
        ASSERT_TRUE(BuildWorld(a, false));
        // The references keep the three unthreaded outputs while the second build makes new ones.
        HFieldRef single[3] = {Out(0), Out(1), Out(2)};
        ASSERT_TRUE(BuildWorld(a, true));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameCells(single[i], Out(i))) << i;
    }
}

TEST_F(ThermalWeatheringTest, FlatInputStaysAsItIs) {
    // Also over a reversed rectangle, whose negative cell size must not turn the thresholds
    // negative (a flat field would then rise everywhere).
    for (const WorldArea& a : {Area(20, 12), Area(20, 12, 1.0f, 0.0f, 0.0f, 1.0f)})
    for (int style : {0, 1}) {
        parts = std::make_unique<Parts>();
        Settings s;
        s.style = style;
        Wire(FieldOf(a, [](int, int) { return 0.4f; }), s);
        ASSERT_TRUE(BuildWorld(a, true));
        HFieldRef out = Out(0), depth = Out(1), age = Out(2);
        ASSERT_TRUE(out && depth && age);
        for (uint64_t i = 0; i < out->CellCount(); ++i) {
            // Exact equality is intended: with no difference above a threshold, nothing may be
            // added to the height at all, not even a rounding error.
            EXPECT_EQ(out->cells[i], 0.4f);
            EXPECT_EQ(depth->cells[i], 0.0f);
            EXPECT_EQ(age->cells[i], 0.0f);
        }
    }
}

TEST_F(ThermalWeatheringTest, ClassicMassBalanceOnlyAddsOrOnlyRemoves) {
    const WorldArea a = Area(40, 30, 0.0f, 0.0f, 0.25f, 0.2f);
    const HFieldRef input = FieldOf(a, [](int i, int j) { return 0.3f + 0.01f * ((i * 3 + j * 5) % 7); });
    // At m = 1 the loss term has the factor 0, at m = 0 the gain term has it, so each cell can
    // move in one direction only.
    for (float m : {1.0f, 0.0f}) {
        parts = std::make_unique<Parts>();
        Settings s;
        s.massBalance = m;
        // A threshold of zero lets even the small steps of 0.01 move material.
        s.rockAngle = 0.0f;
        s.iterations = 4;
        // The device gets a copy, so the original heights remain for the comparison below whatever
        // happens to its input.
        Wire(CastToHField(input->Clone()), s);
        ASSERT_TRUE(BuildWorld(a, true));
        HFieldRef out = Out(0);
        int moved = 0;
        for (uint64_t i = 0; i < out->CellCount(); ++i) {
            if (m == 1.0f) EXPECT_GE(out->cells[i], input->cells[i]);
            else EXPECT_LE(out->cells[i], input->cells[i]);
            moved += out->cells[i] != input->cells[i];
        }
        EXPECT_GT(moved, 0);
    }
}

TEST_F(ThermalWeatheringTest, TwoPhaseMassBalanceFollowsTheFormula) {
    // One cell of rock above flat neighbours: rock lowers by (1 - m) x weathered while the
    // talus gains m x weathered. With m = 0.5 the surface keeps its height: the weathered
    // rock is not half lost, as a reading of "Mass Balance" as the kept share would have it.
    HFieldRef field = FieldOf(Area(3, 3), [](int i, int j) { return i == 1 && j == 1 ? 0.5f : 0.1f; });
    Thermal::TalusState src = Thermal::TalusState::FromInput(*field);
    // dst starts as a full state because TalusRow fills only the row it is given.
    Thermal::TalusState dst = Thermal::TalusState::FromInput(*field);
    std::vector<float> age(9, 0.0f);
    Thermal::TalusSettings s;
    s.rockThreshold = 0.1f;
    s.talusThreshold = 0.001f;
    s.strength = 0.2f;
    s.massBalance = 0.5f;
    Thermal::TalusRow(s, 2, src, dst, age.data());
    const float diag = Thermal::kDiagonal;
    // The four straight neighbours are 0.4 lower and the four diagonal ones count as 0.4 * 0.7071
    // = 0.283. Less the threshold of 0.1 and times 0.2 this sums to 0.24 + 0.146, about 0.386.
    const float produced = (0.4f - 0.1f) * 0.2f * 4 + (0.4f * diag - 0.1f) * 0.2f * 4;
    EXPECT_NEAR(dst.rock.Row(2)[2], 0.5f - 0.5f * produced, 1e-6f);
    EXPECT_NEAR(dst.talus.Row(2)[2], 0.5f * produced, 1e-6f);
    EXPECT_NEAR(dst.rock.Row(2)[2] + dst.talus.Row(2)[2], 0.5f, 1e-6f);
    EXPECT_EQ(age[4], 0.0f);   // no talus to slide in yet

    s.massBalance = 0.25f;
    // src was only read, so the same start state serves again with the new balance.
    Thermal::TalusRow(s, 2, src, dst, age.data());
    EXPECT_NEAR(dst.rock.Row(2)[2], 0.5f - 0.75f * produced, 1e-6f);
    EXPECT_NEAR(dst.talus.Row(2)[2], 0.25f * produced, 1e-6f);

    // A talus threshold above every surface difference: nothing weathers or slides.
    s.talusThreshold = 0.5f;
    Thermal::TalusRow(s, 2, src, dst, age.data());
    EXPECT_EQ(dst.rock.Row(2)[2], 0.5f);
    EXPECT_EQ(dst.talus.Row(2)[2], 0.0f);
}

TEST_F(ThermalWeatheringTest, PassesFollowTheResolutionAndReportProgress) {
    // 512 cells over one unit at 25 iterations: 51 passes, each reported after it ran.
    const WorldArea a = Area(512, 64, 0.0f, 0.0f, 1.0f, 0.125f);
    Wire(FieldOf(a, Rough), Settings{});
    RecordingBuilder recorder(&world());
    ASSERT_TRUE(BuildWorld(a, true, nullptr, &recorder));
    std::vector<int> percents;
    for (auto& r : recorder.Reports()) percents.push_back(r.first);
    // One report at the start, one after each of the 51 passes, and the final 100.
    ASSERT_EQ(percents.size(), 53u);
    EXPECT_EQ(percents.front(), 0);
    // The percentage uses the index of the pass just finished, so the first pass reports 0 again
    // and the last one 50 * 100 / 51 = 98.
    for (int i = 0; i < 51; ++i) EXPECT_EQ(percents[static_cast<size_t>(i) + 1], i * 100 / 51);
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(ThermalWeatheringTest, StoppedAfterAPassKeepsOutputsButIsNotBuilt) {
    const WorldArea a = Area(64, 40, 0.0f, 0.0f, 0.25f, 0.2f);
    for (int style : {0, 1}) {
        SCOPED_TRACE(style);
        parts = std::make_unique<Parts>();
        Settings s;
        s.style = style;
        s.iterations = 40;   // 11 passes
        HFieldRef input = FieldOf(a, Rough);
        Wire(input, s);
        RecordingBuilder recorder(&world());
        recorder.stopAfter = 1;   // the start goes on, the first pass's report stops
        // The return value is not looked at, since the state of the device and its outputs carry
        // the result of a stopped build.
        BuildWorld(a, true, nullptr, &recorder);
        EXPECT_FALSE(Built());
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(Out(i)) << i;
        // What the output holds is the first pass.
        Reference ref = Weather(*input, s, 1);
        Clamp01(ref.out);
        EXPECT_TRUE(SameBits(Out(0), ref.out));
        EXPECT_EQ(recorder.Reports().size(), 2u);   // no further pass and no final 100

        // The next build runs every pass.
        ASSERT_TRUE(BuildWorld(a, true));
        // The stop must not stick to the device: a later build without the recorder has to
        // complete.
        EXPECT_TRUE(Built());
    }
}

namespace {

// Fails the second pass, as a band that threw would.
class FailingWeather : public ErosionWeather {
protected:
    // For index 1 the && never reaches Run, so the pass reports failure without touching the
    // fields. Pass 0 and any after it would run normally.
    bool RunPass(DeviceThreadHelper& pass, int32_t index) override { return index != 1 && pass.Run(); }
};

} // namespace

TEST_F(ThermalWeatheringTest, AFailedPassFailsTheBuild) {
    const WorldArea a = Area(64, 40, 0.0f, 0.0f, 0.25f, 0.2f);
    source = Source(FieldOf(a, Rough));
    device = Add<FailingWeather>();
    // There have to be at least two passes, or index 1 would never come up and the build would
    // succeed.
    Param(*device, "Iterations")->value.i = 40;
    ASSERT_TRUE(Link(source, device, 0));
    std::string failure;
    EXPECT_FALSE(BuildWorld(a, true, &failure));
    // The message counts passes from zero, so the second pass is named pass 1.
    EXPECT_NE(failure.find("pass 1 failed"), std::string::npos) << failure;
    EXPECT_FALSE(Built());
}

TEST_F(ThermalWeatheringTest, NoInputIsNotBuilt) {
    device = Add<ErosionWeather>();
    // A missing input does not fail the build as a whole. The device is left in a state other than
    // built and has no output.
    ASSERT_TRUE(BuildWorld(Area(16, 16), true));
    EXPECT_FALSE(Built());
    EXPECT_FALSE(Out(0));
}
