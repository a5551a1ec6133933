// Select Height and Select Slope: identity, the band rule and its edge cases, the masks built
// in a world against the rule over the height and over HField's gradient, records of both
// versions, and edits under the edit lock while builds run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "core/platform/MessageBoxCodes.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/filters/HeightSelect.h"
#include "plugins/standard/filters/SlopeSelect.h"
#include "plugins/standard/tests/SelectorsTestSupport.h"

using namespace SelectorsSupport;

namespace {

// Checks the two band selectors at three levels: the rule for one value, the rule run over arrays,
// and devices linked to a source and built in a world. Tests write a BandRule into the device's
// parameters, build, and compare the mask with BandMembership, so the case table pins the
// arithmetic that later tests use as their reference. Most cells are compared by their bits, so
// the scalar, row-block and threaded paths have to agree exactly. Dialog hooks are registered per
// tag and have to be cleared after use, and edits made while builds run go through editLock.
struct SelectorsTest : WorldFixture {};

// The defaults give linear falloff and no inversion, so a test spells out just what it varies.
Corvex::BandRule Rule(float lo, float hi, float falloff, int type = 0, bool invert = false) {
    Corvex::BandRule r;
    r.minimum = lo, r.maximum = hi, r.falloff = falloff, r.falloffType = type, r.invert = invert;
    return r;
}

// Writes through the named parameters, so a build has to turn them back into a rule. It takes no
// lock, so call it while no build is running.
void SetRule(Device& d, const Corvex::BandRule& r) {
    Param(d, "Minimum")->value.f = r.minimum;
    Param(d, "Maximum")->value.f = r.maximum;
    Param(d, "Falloff")->value.f = r.falloff;
    Param(d, "Falloff type")->value.i = r.falloffType;
    Param(d, "Invert Selection")->value.b = r.invert;
}

// NaN fails every ordered comparison, so it lies neither inside the band nor on either side of it.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST_F(SelectorsTest, IdentityPortsAndParameters) {
    HeightSelect h;
    SlopeSelect s;
    EXPECT_STREQ(h.GetTag(), "HSEL");
    EXPECT_STREQ(s.GetTag(), "SSEL");
    EXPECT_STREQ(h.GetTypeName(), "Select Height");
    EXPECT_STREQ(s.GetTypeName(), "Select Slope");
    EXPECT_STREQ(h.GetDescription(), "Select parts of the input that are within a range of heights");
    EXPECT_STREQ(s.GetDescription(), "Select parts of the input that are within a range of slopes");
    for (BandSelector* d : {static_cast<BandSelector*>(&h), static_cast<BandSelector*>(&s)}) {
        SCOPED_TRACE(d->GetTag());
        EXPECT_EQ(d->GetCategory(), 6);
        EXPECT_EQ(d->GetColor(), 0x965096);
        EXPECT_TRUE(d->HasMaskInput());
        EXPECT_EQ(d->GetIdentity().destroy, &Corvex::DestroyDevice);
        // Asserted rather than expected, because the lines below index port 0.
        ASSERT_EQ(d->InputCount(), 1);
        ASSERT_EQ(d->OutputCount(), 1);
        EXPECT_STREQ(d->Inputs()[0]->GetName(), "Primary Input");
        EXPECT_STREQ(d->Outputs()[0]->GetName(), "Primary Output");
        EXPECT_EQ(d->Inputs()[0]->acceptedTypes, 4);
        ExpectParameters(*d, {{"Minimum", PT_FLOAT, 0, 0, 1, 0},
                              {"Maximum", PT_FLOAT, 0.5, 0, 1, 0},
                              {"Falloff", PT_FLOAT, 0.3, 0, 1, 0},
                              {"Falloff type", PT_INTEGER, 0, 0, 1, 0},
                              {"Invert Selection", PT_BOOLEAN, 0, 0, 1, 0}});
    }
    EXPECT_EQ(h.GetIdentity().create, &Corvex::CreateDevice<HeightSelect>);
    EXPECT_EQ(s.GetIdentity().create, &Corvex::CreateDevice<SlopeSelect>);
}

TEST(BandRuleTest, MembershipAndItsEdges) {
    // One falloff width away from the band the exponential form has dropped to exp(-1 / ln 2) =
    // exp(-1.4427), about 0.236, where the linear form has reached 0.
    const float expAtEdge = std::exp(-1.0f * (1.0f / std::log(2.0f)));
    // The wanted values multiply by the reciprocal of the falloff, because they are compared by
    // bits and a plain division could round differently. For 0.65 against 0.2 .. 0.5 with falloff
    // 0.3, the distance 0.15 times 1 / 0.3 is 0.5, so the membership is 0.5. With Minimum 0.6 and
    // Maximum 0.4, the value 0.1 lies 0.5 from Minimum and gives 0.5, while 0.5 lies 0.1 from
    // Maximum and gives 0.9.
    struct Case {
        const char* what;
        float m;
        Corvex::BandRule rule;
        float want;
    } cases[] = {
        {"inside", 0.3f, Rule(0.2f, 0.5f, 0.3f), 1.0f},
        {"on the lower bound", 0.2f, Rule(0.2f, 0.5f, 0.3f), 1.0f},
        {"linear above", 0.65f, Rule(0.2f, 0.5f, 0.3f), 1.0f - (0.65f - 0.5f) * (1.0f / 0.3f)},
        {"linear below", 0.05f, Rule(0.2f, 0.5f, 0.3f), 1.0f - (0.2f - 0.05f) * (1.0f / 0.3f)},
        {"linear beyond the falloff", 0.9f, Rule(0.2f, 0.5f, 0.3f), 0.0f},
        {"falloff 0 is a step", 0.5002f, Rule(0.2f, 0.5f, 0.0f), 0.0f},
        {"exponential at d = c", 0.8f, Rule(0.2f, 0.5f, 0.3f, 1), std::exp(-((0.8f - 0.5f) * (1.0f / 0.3f)) * (1.0f / std::log(2.0f)))},
        {"exponential far out stays above 0", 1.0f, Rule(0.0f, 0.0f, 0.5f, 1), std::exp(-2.0f * (1.0f / std::log(2.0f)))},
        {"inverted inside", 0.3f, Rule(0.2f, 0.5f, 0.3f, 0, true), 0.0f},
        {"inverted beyond", 0.9f, Rule(0.2f, 0.5f, 0.3f, 0, true), 1.0f},
        // Minimum above Maximum: nothing is inside; at or below Maximum measured from Minimum.
        {"reversed, below both", 0.1f, Rule(0.6f, 0.4f, 1.0f), 1.0f - 0.5f * (1.0f / 1.0f)},
        {"reversed, between", 0.5f, Rule(0.6f, 0.4f, 1.0f), 1.0f - (0.5f - 0.4f) * 1.0f},
        {"NaN, linear", kNaN, Rule(0.2f, 0.5f, 0.3f), 0.0f},
        {"NaN, exponential, clamped to 1", kNaN, Rule(0.2f, 0.5f, 0.3f, 1), 1.0f},
        {"damaged falloff acts as a step", 0.6f, Rule(0.2f, 0.5f, kNaN), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float got = Corvex::BandMembership(c.m, c.rule);
        EXPECT_TRUE(SameBits(got, c.want)) << got << " vs " << c.want;
        // Starts outside 0 .. 1, so a SelectBand that wrote nothing would be caught.
        float out = -1.0f;
        Corvex::SelectBand(&c.m, &out, 1, c.rule);
        EXPECT_TRUE(SameBits(out, got));
    }
    EXPECT_NEAR(expAtEdge, 0.236f, 0.001f);
    // Linear at d = c: 1 - d x (1/c), 0 up to rounding.
    EXPECT_NEAR(Corvex::BandMembership(0.8f, Rule(0.2f, 0.5f, 0.3f)), 0.0f, 1e-6f);
}

TEST_F(SelectorsTest, HeightMaskIsTheRuleOverEveryCell) {
    const WorldArea area = Area(37, 23);
    // The range runs past 0 .. 1 on both sides, so heights fall below, inside and above the bands.
    HFieldRef in = RandomField(area, 7, -0.2f, 1.2f);
    // One NaN among ordinary cells shows that the array form treats it as the single-value rule
    // does.
    in->cells[5] = kNaN;
    auto* src = Source(in);
    auto* d = Add<HeightSelect>();
    d->SetName("Band");
    ASSERT_TRUE(Link(src, d, 0));
    // Linear, inverted exponential, then a reversed band without falloff, all on one device: each
    // build has to pick up the rule set just before it.
    for (const Corvex::BandRule& r : {Rule(0.3f, 0.6f, 0.2f), Rule(0.3f, 0.6f, 0.2f, 1, true), Rule(0.7f, 0.2f, 0.0f)}) {
        SetRule(*d, r);
        ASSERT_TRUE(BuildWorld(area, false));
        HFieldRef out = Output(d);
        ASSERT_TRUE(out);
        // The mask has to be a packet of its own, since the heights are read again below.
        EXPECT_NE(out.Get(), in.Get());
        EXPECT_EQ(out->displayHint, 1);
        EXPECT_STREQ(out->GetTag(), "Band: slot 0");
        ASSERT_EQ(out->CellCount(), in->CellCount());
        for (size_t i = 0; i < in->CellCount(); ++i) {
            const float want = Corvex::BandMembership(in->cells[i], r);
            ASSERT_TRUE(SameBits(out->cells[i], want)) << i;
            // These bounds also rule out a NaN in the mask, because it fails both comparisons.
            ASSERT_GE(out->cells[i], 0.0f);
            ASSERT_LE(out->cells[i], 1.0f);
        }
    }
}

TEST_F(SelectorsTest, SlopeMeasureIsThatOfTheFieldsGradient) {
    // A non-square area, so that the x scale applied to both axes shows.
    for (const WorldArea& area : {Area(29, 17, 0.0f, 0.0f, 0.25f, 0.5f), Area(2, 2), Area(1, 5), Area(6, 1)}) {
        HFieldRef in = RandomField(area, 11);
        std::vector<float> slope(in->CellCount()), scalar(in->CellCount());
        // The same field goes through two paths: the whole-field form, and the scalar row form
        // given first row 0 and the full height.
        Corvex::SlopeMeasure(*in, slope.data());
        Corvex::SlopeMeasureRowsScalar(*in, scalar.data(), 0, area.height);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                float gx = 0, gy = 0;
                // The reference uses the field's own gradient, so a selector that treats border
                // cells differently from HField fails here, above all on the single-row and
                // single-column areas.
                in->GetGradientUnscaled(x, y, gx, gy);
                const float want = std::atan(std::sqrt(gx * gx + gy * gy)) * 0.6366203f;
                // The arctangent is a vector approximation of the library's, within a few units in
                // the last place; the one-cell-at-a-time form is the library's bit for bit.
                ASSERT_NEAR(slope[static_cast<size_t>(y) * area.width + x], want, 3e-7f) << x << "," << y;
                ASSERT_TRUE(SameBits(scalar[static_cast<size_t>(y) * area.width + x], want)) << x << "," << y;
            }
    }
}

TEST_F(SelectorsTest, SlopeMaskFlatGroundAndAZeroWidthArea) {
    // A placeholder field: each step below assigns src->field before it builds, so these values
    // are not used.
    auto* src = Source(FieldOf(Area(16, 16), [](int i, int j) { return 0.5f + 0.01f * i * j; }));
    auto* d = Add<SlopeSelect>();
    ASSERT_TRUE(Link(src, d, 0));
    SetRule(*d, Rule(0.0f, 0.0f, 0.0f));   // selects slope 0 only

    // Flat ground: every slope is 0, inside the band.
    src->field = FieldOf(Area(16, 16), [](int, int) { return 0.4f; });
    ASSERT_TRUE(BuildWorld(Area(16, 16), false));
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(Output(d)->cells[i], 1.0f);

    // Steep ground with an area of no width: the gradient scale is 0, so slopes are 0 too.
    src->field = FieldOf(Area(16, 16, 0.5f, 0.0f, 0.5f, 1.0f), [](int i, int j) { return 0.05f * (i + j); });
    ASSERT_TRUE(BuildWorld(Area(16, 16), false));
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(Output(d)->cells[i], 1.0f);

    // The same ground on a real area is steep: outside the band.
    src->field = FieldOf(Area(16, 16), [](int i, int j) { return 0.05f * (i + j); });
    ASSERT_TRUE(BuildWorld(Area(16, 16), false));
    // Cell 100 is x = 4, y = 6 (6 x 16 + 4), away from the borders.
    EXPECT_EQ(Output(d)->cells[100], 0.0f);
}

TEST_F(SelectorsTest, ThreadedRowsEqualOneThread) {
    const WorldArea area = Area(211, 150, 0.0f, 0.0f, 0.3f, 0.2f);   // not a whole number of row blocks
    auto* src = Source(RandomField(area, 17));
    auto* h = Add<HeightSelect>();
    auto* s = Add<SlopeSelect>();
    ASSERT_TRUE(Link(src, h, 0));
    ASSERT_TRUE(Link(src, s, 0));
    SetRule(*h, Rule(0.2f, 0.6f, 0.3f, 1));
    SetRule(*s, Rule(0.1f, 0.4f, 0.2f));
    ASSERT_TRUE(BuildWorld(area, false));
    // Holds the first build's results, so that they are still there to compare once the second
    // build has replaced them.
    HFieldRef h1 = Output(h), s1 = Output(s);
    ASSERT_TRUE(BuildWorld(area, true));
    EXPECT_TRUE(SameCells(h1, Output(h)));
    EXPECT_TRUE(SameCells(s1, Output(s)));
    // And the rows of one block are those of the whole field.
    HFieldRef in = src->field;
    // Room for 7 rows of 211 cells: the row form writes from the start of its buffer, not at the
    // rows' place in the field.
    std::vector<float> whole(in->CellCount()), part(static_cast<size_t>(7) * 211);
    Corvex::SlopeMeasure(*in, whole.data());
    Corvex::SlopeMeasureRows(*in, part.data(), 143, 7);
    // Rows 143 to 149 are the last seven of 150, so part[0] matches whole[143 x 211] =
    // whole[30173]. The block's first row must come out as an inner row of the field, not as a
    // border.
    for (size_t i = 0; i < part.size(); ++i) ASSERT_TRUE(SameBits(part[i], whole[143 * 211 + i])) << i;
}

TEST_F(SelectorsTest, NoHeightfieldNoMask) {
    auto* d = Add<HeightSelect>();
    // An unlinked selector does not fail the build: BuildWorld answers true and the device has no
    // output.
    ASSERT_TRUE(BuildWorld(Area(8, 8), false));
    EXPECT_FALSE(Output(d));

    BMPacketRef bitmap = BMPacket::CreateWithArea(Area(8, 8));
    bitmap->Clear();
    auto* src = Add<PacketSource>(bitmap);
    auto* s = Add<SlopeSelect>();
    // The connection itself is expected to succeed, so the bitmap is turned down during the build.
    ASSERT_TRUE(world().Connect(src->Outputs()[0], s->Inputs()[0], false));
    ASSERT_TRUE(BuildWorld(Area(8, 8), false));
    EXPECT_FALSE(Output(s));
}

TEST_F(SelectorsTest, RecordsOfBothVersions) {
    for (int which = 0; which < 2; ++which) {
        std::unique_ptr<BandSelector> a, b;
        if (which == 0) a = std::make_unique<HeightSelect>(), b = std::make_unique<HeightSelect>();
        else a = std::make_unique<SlopeSelect>(), b = std::make_unique<SlopeSelect>();
        SCOPED_TRACE(a->GetTag());
        // Every value differs from its default, so a load that skipped one would show.
        SetRule(*a, Rule(0.25f, 0.75f, 0.125f, 1, true));
        const std::string bytes = SaveRecord(*a);
        ASSERT_GE(bytes.size(), 5u);
        EXPECT_EQ(bytes.substr(0, 4), a->GetTag());
        EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 2);
        // Starts nonzero, so the 0 expected below must come from the load, which has to use up the
        // whole record.
        uint64_t left = 99;
        ASSERT_TRUE(LoadRecord(*b, bytes, &left));
        EXPECT_EQ(left, 0u);
        for (const char* name : {"Minimum", "Maximum", "Falloff"})
            EXPECT_EQ(Param(*b, name)->value.f, Param(*a, name)->value.f) << name;
        EXPECT_EQ(Param(*b, "Falloff type")->value.i, 1);
        EXPECT_EQ(Param(*b, "Invert Selection")->value.b, 1);

        // Version 1: Minimum, Maximum, Falloff and 4 unused bytes, then the base record; the
        // falloff type becomes linear.
        std::unique_ptr<BandSelector> old(which == 0 ? static_cast<BandSelector*>(new HeightSelect)
                                                     : static_cast<BandSelector*>(new SlopeSelect));
        // Set to exponential first, so that the 0 expected after loading proves the load reset it.
        Param(*old, "Falloff type")->value.i = 1;
        // The record is built by hand: 4 tag bytes and 1 version byte, then four values of 4
        // bytes, which makes 21 bytes before the base record.
        std::string v1 = std::string(a->GetTag()) + '\x01';
        Append(v1, 0.1f);
        Append(v1, 0.9f);
        Append(v1, 0.05f);
        Append(v1, int32_t(-1));
        HeightSelect plain;   // a base record with default parameters
        Param(plain, "Falloff type")->value.i = 1;
        std::string base = BaseRecord(plain);
        // The base record carries the list: its merged values win, so leave them out of it.
        plain.Parameters().parameters.clear();
        base = BaseRecord(plain);
        ASSERT_TRUE(LoadRecord(*old, v1 + base, &left));
        EXPECT_EQ(left, 0u);
        EXPECT_FLOAT_EQ(Param(*old, "Minimum")->value.f, 0.1f);
        EXPECT_FLOAT_EQ(Param(*old, "Maximum")->value.f, 0.9f);
        EXPECT_FLOAT_EQ(Param(*old, "Falloff")->value.f, 0.05f);
        EXPECT_EQ(Param(*old, "Falloff type")->value.i, 0);

        // Wrong tag, truncated records.
        std::string wrong = bytes;
        wrong[0] = 'X';
        EXPECT_FALSE(LoadRecord(*b, wrong));
        // The tag alone, without a version byte.
        EXPECT_FALSE(LoadRecord(*b, bytes.substr(0, 4)));
        // Tag and version take 5 bytes and Minimum 4, so 12 bytes end inside Maximum.
        EXPECT_FALSE(LoadRecord(*b, v1.substr(0, 12)));
        EXPECT_FALSE(LoadRecord(*b, bytes.substr(0, bytes.size() - 3)));
    }
}

namespace {
// Plays a dialog that writes to the live device and is then cancelled: the answer 2 has to make
// EditParameters false and bring the old Maximum back. The write is made under the edit lock
// because builds may be reading the rule.
int CancelAfterEdit(Device* d, bool* changed) {
    auto& sel = static_cast<BandSelector&>(*d);
    auto hold = sel.editLock.Lock();
    Param(*d, "Maximum")->value.f = 0.9f;
    *changed = true;
    return 2;
}
// The accepting counterpart: the answer 1 makes EditParameters true and the written Minimum stays.
int AcceptEdit(Device* d, bool* changed) {
    auto& sel = static_cast<BandSelector&>(*d);
    auto hold = sel.editLock.Lock();
    Param(*d, "Minimum")->value.f = 0.2f;
    *changed = true;
    return 1;
}
} // namespace

TEST_F(SelectorsTest, OwnDialogEditsOnASnapshot) {
    auto* d = Add<HeightSelect>();
    Corvex::SetDialogHook("HSEL", &CancelAfterEdit);
    // Drops earlier calls, so that the count below belongs to the edit.
    doc.ClearCalls();
    EXPECT_FALSE(d->EditParameters());
    EXPECT_FLOAT_EQ(Param(*d, "Maximum")->value.f, 0.5f);
    // A cancelled edit still notifies the document once, after Maximum has gone from 0.5 to 0.9
    // and back.
    ASSERT_EQ(doc.Calls().size(), 1u);
    EXPECT_EQ(doc.Calls()[0].rfind("OnDeviceChanged", 0), 0u);
    Corvex::SetDialogHook("HSEL", &AcceptEdit);
    EXPECT_TRUE(d->EditParameters());
    EXPECT_FLOAT_EQ(Param(*d, "Minimum")->value.f, 0.2f);
    // The hook is kept by tag outside the device and would outlast this test. Clearing it also
    // lets the next call reach the generic dialog.
    Corvex::SetDialogHook("HSEL", nullptr);

    // No dialog registered: the generic one.
    ui.dialogAnswers.push_back({Tellurix::TX_IDOK, true});
    EXPECT_TRUE(d->EditParameters());
}

// A dialog writing under the edit lock while builds read the rule: every mask is one of the
// two rules' masks, whole (checked under ThreadSanitizer for races).
TEST_F(SelectorsTest, LiveEditsDuringBuildsTakeTheLock) {
    const WorldArea area = Area(64, 64);
    HFieldRef in = RandomField(area, 3);
    auto* src = Source(in);
    auto* d = Add<HeightSelect>();
    ASSERT_TRUE(Link(src, d, 0));
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        bool flip = false;
        while (!stop.load()) {
            // One lock covers both writes. With separate locks a build could read 0 .. 1 or 0.5 ..
            // 0.5 in between, which is neither rule. The lock is released at the end of each pass,
            // which lets a build in.
            auto hold = d->editLock.Lock();
            Param(*d, "Minimum")->value.f = flip ? 0.0f : 0.5f;
            Param(*d, "Maximum")->value.f = flip ? 0.5f : 1.0f;
            flip = !flip;
        }
    });
    // A build may run before the editor's first pass. The default parameters, 0 .. 0.5 with
    // falloff 0.3, equal the low rule, so that mask passes too.
    for (int k = 0; k < 20; ++k) {
        ASSERT_TRUE(BuildWorld(area, true));
        HFieldRef out = Output(d);
        ASSERT_TRUE(out);
        // Cell 0 tells which rule the build used: a height of 0.35 gives 1 in the low band and 1 -
        // 0.15 / 0.3 = 0.5 in the high one. The other cells must then follow the same rule, which
        // fails if the rule changes part-way through a build.
        const bool low = SameBits(out->cells[0], Corvex::BandMembership(in->cells[0], Rule(0.0f, 0.5f, 0.3f)));
        const Corvex::BandRule r = low ? Rule(0.0f, 0.5f, 0.3f) : Rule(0.5f, 1.0f, 0.3f);
        for (size_t i = 0; i < out->CellCount(); ++i)
            ASSERT_TRUE(SameBits(out->cells[i], Corvex::BandMembership(in->cells[i], r))) << i;
    }
    // The editor uses stop and d by reference, so it has to finish before they go out of scope.
    stop = true;
    editor.join();
}

// A slope of 1 or more shows as 90 degrees with the second arguments 1, 2 and 0 alike, so a zero
// there is valid input. Below that, 0.5 with 1 gives 45 degrees.
TEST(SlopeAngleTest, AngleShownForASlope) {
    EXPECT_DOUBLE_EQ(SlopeSelect::SlopeAngle(1.0, 1.0), 90.0);
    EXPECT_DOUBLE_EQ(SlopeSelect::SlopeAngle(1.5, 2.0), 90.0);
    EXPECT_DOUBLE_EQ(SlopeSelect::SlopeAngle(1.0, 0.0), 90.0);
    EXPECT_NEAR(SlopeSelect::SlopeAngle(0.5, 1.0), 45.0, 1e-9);
    EXPECT_DOUBLE_EQ(SlopeSelect::SlopeAngle(0.0, 3.0), 0.0);
}
