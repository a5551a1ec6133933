// The height curve device: identity, its record (version 2 and the older 256-entry one), the
// build with its strength, progress and out-of-table heights, CopyFrom, and EditParameters
// with and without a dialog.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/device/Parameter.h"
#include "core/tests/ScalarSourceDevice.h"
#include "plugins/curve/devices/HeightCurve.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;
using coretest::ScalarSource;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The tag and one version byte make a head of 5 bytes, which is the offset the truncation checks
// further down count from.
std::string RecordHead(uint8_t version) {
    std::string r = "CURV";
    r.push_back(static_cast<char>(version));
    return r;
}

struct CurveFixture : WorldFixture {
    // One row of heights through a Curves device (after `setup`); the output cells.
    template <class F>
    std::vector<float> Run(const std::vector<float>& heights, F setup, RecordingBuilder* recorder = nullptr,
                           int rows = 1) {
        // The world is emptied first, so one test can call Run several times. The heights are laid
        // out row by row, cell (i, j) being heights[j * w + i], and their count must be a multiple
        // of `rows`: 50 heights over 5 rows give a width of 10.
        world().Clear();
        const int w = static_cast<int>(heights.size()) / rows;
        const WorldArea a = Area(w, rows);
        auto* c = Add<HeightCurve>();
        Link(Source(FieldOf(a, [&](int i, int j) { return heights[static_cast<size_t>(j * w + i)]; })), c, 0);
        // Runs after the device is linked but before the build, so the table and strength it sets
        // are the ones the build uses.
        setup(*c);
        std::string failure;
        EXPECT_TRUE(BuildWorld(a, false, &failure, recorder)) << failure;
        HFieldRef out = Output(c);
        // A failed EXPECT above does not stop the function, so a missing output must be handled
        // here. The caller then gets an empty vector and has to check the size before indexing.
        if (!out) return {};
        // The cells are copied out because the next Run clears the world that holds this device.
        return std::vector<float>(out->cells, out->cells + out->CellCount());
    }
};

} // namespace

TEST(HeightCurve, IdentityPortsParametersAndDefaultTable) {
    HeightCurve c;
    EXPECT_STREQ(c.GetTag(), "CURV");
    EXPECT_STREQ(c.GetTypeName(), "Curves");
    EXPECT_STREQ(c.GetDescription(), "Remap terrain heights according to a given curve");
    EXPECT_EQ(c.GetColor(), 0xD5935E);
    EXPECT_EQ(c.GetCategory(), 4);
    EXPECT_TRUE(c.HasMaskInput());
    EXPECT_TRUE(c.SupportsPresets());
    EXPECT_TRUE(c.IsPreviewable());
    EXPECT_EQ(c.GetCommandCount(), 0);
    ASSERT_EQ(c.InputCount(), 1);
    ASSERT_EQ(c.OutputCount(), 1);
    EXPECT_STREQ(c.GetInputName(0), "Primary Input");
    EXPECT_STREQ(c.GetOutputName(0), "Primary Output");
    EXPECT_EQ(c.Inputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    EXPECT_EQ(c.Outputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    const Parameter* power = Param(c, "Curve Power");
    ASSERT_TRUE(power);
    EXPECT_EQ(power->type, PT_FLOAT);
    EXPECT_EQ(power->value.f, 1.0f);
    EXPECT_EQ(power->minimum.f, 0.0f);
    EXPECT_EQ(power->maximum.f, 1.0f);
    EXPECT_EQ(power->flags, 0);
    const Parameter* smooth = Param(c, "Auto Smooth");
    ASSERT_TRUE(smooth);
    EXPECT_EQ(smooth->type, PT_BOOLEAN);
    EXPECT_EQ(smooth->value.b, 1);
    EXPECT_EQ(smooth->flags, 1);
    const HeightCurve::Table t = c.GetTable();
    // Exact equality holds because the expected value is the same float product; 511 times the
    // factor only comes close to 1, hence the tolerance on the last entry.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(t[static_cast<size_t>(i)], static_cast<float>(i) * 0.0019569471f) << i;
    EXPECT_NEAR(t[511], 1.0f, 1e-6f);
}

TEST(HeightCurve, VersionTwoRecordRoundTripsBitForBit) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    {
        // The devices live in this inner block so that they are destroyed before the global record
        // is set back to null.
        HeightCurve a;
        HeightCurve::Table t;
        // Gives fractions that use many mantissa bits yet stay in [0, 1), so the clamp on loading
        // leaves them alone. Entry 2, for instance, is 1.23606796 reduced to 0.23606796.
        for (size_t i = 0; i < t.size(); ++i) t[i] = std::fmod(static_cast<float>(i) * 0.61803398f, 1.0f);
        t[7] = std::nextafter(0.0f, 1.0f);   // the smallest subnormal keeps its bits too
        a.SetTable(t);
        Param(a, "Curve Power")->value.f = 0.37f;
        const std::string bytes = SaveRecord(a);
        ASSERT_EQ(bytes.substr(0, 5), RecordHead(2));
        HeightCurve b;
        // Starts at 1 so that the 0 expected below has to come from LoadRecord: the record was
        // read to its last byte.
        uint64_t left = 1;
        ASSERT_TRUE(LoadRecord(b, bytes, &left));
        EXPECT_EQ(left, 0u);
        const HeightCurve::Table back = b.GetTable();
        // Comparing bit patterns is stricter than ==, which would accept 0.0 for -0.0.
        for (size_t i = 0; i < t.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(back[i]), std::bit_cast<uint32_t>(t[i])) << i;
        EXPECT_EQ(Param(b, "Curve Power")->value.f, 0.37f);
    }
    // `host` is a local of this test, so the global pointer must be cleared before it goes out of
    // scope.
    Tellurix::SetGlobalAccess(nullptr);
}

TEST(HeightCurve, OlderRecordsExpandAndEveryEntryIsClamped) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    {
        HeightCurve base;
        // What follows the curve in a record. The hand-built records below append it after their
        // own head and entries to be complete.
        const std::string tail = BaseRecord(base);

        // 256 zeros (any version but 2): zeros, entry 511 halfway to the implied 1.
        for (uint8_t version : {uint8_t{1}, uint8_t{0}, uint8_t{0xFF}}) {
            std::string old = RecordHead(version);
            for (int j = 0; j < 256; ++j) Append(old, 0.0f);
            old += tail;
            HeightCurve c;
            uint64_t left = 1;
            ASSERT_TRUE(LoadRecord(c, old, &left)) << int(version);
            EXPECT_EQ(left, 0u);
            const HeightCurve::Table t = c.GetTable();
            for (int i = 0; i < 511; ++i) ASSERT_EQ(t[static_cast<size_t>(i)], 0.0f) << i;
            // The last old value is 0 and the one taken to follow it is 1, so the mean is (0 + 1)
            // / 2 = 0.5.
            EXPECT_EQ(t[511], 0.5f);
        }

        // An older ramp: even entries are the values, odd ones the means.
        std::string ramp = RecordHead(1);
        for (int j = 0; j < 256; ++j) Append(ramp, static_cast<float>(j) / 256.0f);
        ramp += tail;
        HeightCurve r;
        ASSERT_TRUE(LoadRecord(r, ramp));
        const HeightCurve::Table rt = r.GetTable();
        // Old value j lands on entry 2j, and entry 2j + 1 gets the mean of values j and j + 1:
        // entry 20 is value 10, entry 21 lies between values 10 and 11.
        EXPECT_EQ(rt[20], 10.0f / 256.0f);
        EXPECT_EQ(rt[21], (10.0f / 256.0f + 11.0f / 256.0f) * 0.5f);
        EXPECT_EQ(rt[511], (255.0f / 256.0f + 1.0f) * 0.5f);

        // Version 2 entries outside 0..1 are clamped; NaN becomes 1.
        std::string v2 = RecordHead(2);
        for (int i = 0; i < 512; ++i) Append(v2, i == 3 ? 1.5f : (i == 4 ? -0.2f : (i == 5 ? kNaN : 0.25f)));
        v2 += tail;
        HeightCurve c;
        ASSERT_TRUE(LoadRecord(c, v2));
        const HeightCurve::Table t = c.GetTable();
        EXPECT_EQ(t[3], 1.0f);
        EXPECT_EQ(t[4], 0.0f);
        EXPECT_EQ(t[5], 1.0f);
        EXPECT_EQ(t[6], 0.25f);

        // A wrong tag, and records cut inside the curve, are refused.
        HeightCurve d;
        std::string wrong = SaveRecord(d);
        wrong[0] = 'X';
        EXPECT_FALSE(LoadRecord(d, wrong));
        // 512 floats take 2048 bytes, so this cut leaves the curve one byte short. The next line
        // does the same to the 256 floats, 1024 bytes, of an older record, and the last one ends
        // before the version byte.
        EXPECT_FALSE(LoadRecord(d, v2.substr(0, 5 + 2047)));
        EXPECT_FALSE(LoadRecord(d, ramp.substr(0, 5 + 1023)));
        EXPECT_FALSE(LoadRecord(d, "CURV"));
    }
    Tellurix::SetGlobalAccess(nullptr);
}

TEST(HeightCurve, CopyFromTakesTheTableAndParameters) {
    HostGlobalAccess host;
    Tellurix::SetGlobalAccess(&host);
    {
        HeightCurve a, b;
        HeightCurve::Table t{};
        t[100] = 0.75f;
        a.SetTable(t);
        Param(a, "Curve Power")->value.f = 0.2f;
        b.CopyFrom(&a);
        EXPECT_EQ(b.GetTable(), t);
        EXPECT_EQ(Param(b, "Curve Power")->value.f, 0.2f);
    }
    Tellurix::SetGlobalAccess(nullptr);
}

TEST_F(CurveFixture, StrengthZeroPassesThroughAndDefaultTableMapsOneTo510Over511) {
    const std::vector<float> h = {0.0f, 0.1f, 0.33f, 0.5f, 0.9f, 1.0f};
    // Compared exactly: at strength 0 the table's share is nothing and each height must come back
    // unchanged.
    EXPECT_EQ(Run(h, [](HeightCurve& c) { Param(c, "Curve Power")->value.f = 0.0f; }), h);

    const std::vector<float> out = Run(h, [](HeightCurve&) {});
    ASSERT_EQ(out.size(), h.size());
    EXPECT_EQ(out[0], 0.0f);
    // A height h is looked up at position h * 510, so height 1 reads entry 510, not 511. With the
    // default ramp that entry is 510/511, about 0.998, and height 0.5 reads entry 255, about
    // 0.499.
    EXPECT_NEAR(out[5], 510.0f / 511.0f, 1e-6f);
    for (size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(out[i], h[i] * 510.0f / 511.0f, 2e-6f) << i;

    // Half strength over a table of zeros: half the height.
    const std::vector<float> half = Run(h, [](HeightCurve& c) {
        c.SetTable(HeightCurve::Table{});
        Param(c, "Curve Power")->value.f = 0.5f;
    });
    for (size_t i = 0; i < h.size(); ++i) EXPECT_FLOAT_EQ(half[i], 0.5f * h[i]) << i;
}

TEST_F(CurveFixture, APortStrengthAboveOneActsAsOne) {
    const std::vector<float> h = {0.2f, 0.6f, 1.0f};
    // With a zero table the output is (1 - strength) * h, so it shows directly which strength was
    // used. The stored strength of 0 would give h itself if the port were ignored.
    auto zeroTable = [](HeightCurve& c) {
        c.SetTable(HeightCurve::Table{});
        Param(c, "Curve Power")->value.f = 0.0f;
    };
    for (float arriving : {3.0f, 1.0f, 0.25f}) {
        world().Clear();
        const WorldArea a = Area(3, 1);
        auto* c = Add<HeightCurve>();
        Link(Source(FieldOf(a, [&](int i, int) { return h[static_cast<size_t>(i)]; })), c, 0);
        zeroTable(*c);
        auto* s = Add<ScalarSource>(arriving);
        ASSERT_TRUE(world().Connect(s->Outputs()[0], c->ParameterPorts()[0], false));
        ASSERT_TRUE(BuildWorld(a, false));
        HFieldRef out = Output(c);
        ASSERT_TRUE(out);
        // An arriving 3 left as it is would give -2h, where strength 1 gives 0. An arriving 0.25
        // is used as it comes: height 0.6 becomes 0.45.
        const float k = arriving > 1.0f ? 1.0f : arriving;
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out->cells[i], (1.0f - k) * h[static_cast<size_t>(i)]) << arriving;
        EXPECT_EQ(Param(*c, "Curve Power")->value.f, 0.0f);   // the stored value stays
    }
}

TEST_F(CurveFixture, ProgressAfterEveryStepOfCells) {
    // 10 x 5 = 50 cells: step 0, a report after every cell.
    RecordingBuilder small(&world());
    Run(std::vector<float>(50, 0.5f), [](HeightCurve&) {}, &small, 5);
    std::vector<std::pair<int, int>> want;
    // Runs to 50 inclusive: the opening report at 0 plus one for each cell makes 51.
    for (int k = 0; k <= 50; ++k) want.emplace_back(k, 0);
    EXPECT_EQ(small.Reports(), want);

    // 250 cells: step 2, 125 reports after the first.
    RecordingBuilder big(&world());
    Run(std::vector<float>(250, 0.5f), [](HeightCurve&) {}, &big, 10);
    const auto reports = big.Reports();
    // The opening report plus 250 / 2. The number reported counts steps, not cells, so it ends at
    // 125.
    ASSERT_EQ(reports.size(), 126u);
    EXPECT_EQ(reports.front().first, 0);
    EXPECT_EQ(reports.back().first, 125);
}

TEST_F(CurveFixture, HeightsOutsideTheTableAreClampedAndInsideOnesExtrapolate) {
    // Heights whose position lies outside the table read its end entries (NaN as height 1);
    // the table is a heap block of exactly 512 entries, so a read past it is caught under
    // AddressSanitizer.
    std::vector<float> table(512);
    // Neighbouring entries differ by 0.001, well above the 1e-5 tolerance below, so reading entry
    // 511 (0.611) in place of 510 (0.610) would show.
    for (size_t i = 0; i < table.size(); ++i) table[i] = 0.1f + 0.001f * static_cast<float>(i);
    const float lo = table[0], hi = table[511];
    struct Case {
        float h, want;
    } cases[] = {
        {-5.0f, lo},
        {-1.0f / 510.0f, lo},
        {2.0f, hi},
        {511.0f / 510.0f, hi},
        {std::numeric_limits<float>::infinity(), hi},
        {-std::numeric_limits<float>::infinity(), lo},
        {kNaN, table[510]},
        {1.0f, table[510]},
        {0.0f, lo},
        // Just inside: extrapolated from the end entries.
        {-0.5f / 510.0f, 1.5f * table[0] - 0.5f * table[1]},
        {510.5f / 510.0f, 0.5f * table[510] + 0.5f * table[511]},
    };
    // The position is h * 510. At -0.5 the line through the first two entries gives 1.5 * 0.1 -
    // 0.5 * 0.101 = 0.0995, while from -1 down entry 0 is taken as it is. At 510.5 the result is
    // 0.6105, and from 511 up it is entry 511.
    for (const Case& c : cases) EXPECT_NEAR(CurveKernels::MapHeight(table.data(), c.h), c.want, 1e-5f) << c.h;

    // Through the device: the blend uses 1 for a NaN height.
    HeightCurve::Table t;
    std::copy(table.begin(), table.end(), t.begin());
    const std::vector<float> out = Run({-5.0f, 2.0f, kNaN}, [&](HeightCurve& c) {
        c.SetTable(t);
        Param(c, "Curve Power")->value.f = 0.5f;
    });
    ASSERT_EQ(out.size(), 3u);
    // Only the lookup is clamped; the blend takes the raw height. For -5 that is 0.05 - 2.5 =
    // -2.45, outside 0..1.
    EXPECT_FLOAT_EQ(out[0], 0.5f * lo + 0.5f * -5.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f * hi + 0.5f * 2.0f);
    // A NaN carried into the blend would make the cell NaN. With height 1 in its place the result
    // is 0.305 + 0.5 = 0.805.
    EXPECT_FLOAT_EQ(out[2], 0.5f * table[510] + 0.5f);
}

TEST_F(CurveFixture, NoHeightfieldAtTheInputLeavesItUnbuilt) {
    const WorldArea a = Area(4, 4);
    auto* c = Add<HeightCurve>();
    // The result of the build is not checked; what counts is that the unlinked device has no
    // output and is not marked as built.
    BuildWorld(a, false);
    EXPECT_FALSE(Output(c));
    EXPECT_FALSE(world().IsBuilt(c, 0));
}

namespace {

// A scripted dialog for EditParameters: edits the device as the dialog would, then closes.
int gHookAnswer = 1;
// When false, the hook leaves the parameters alone and reports no change, but it still overwrites
// the table.
bool gHookEdits = true;
int ScriptedCurveDialog(HeightCurve& device, bool* changed) {
    {
        // The lock covers both the table and the parameter write, and the block ends before the
        // return so that EditParameters gets control back with the lock released.
        auto hold = device.Lock();
        device.LockedTable().fill(0.25f);   // the preview written at opening
        if (gHookEdits) device.Parameters().Find("Curve Power")->value.f = 0.5f;
    }
    *changed = gHookEdits;
    // In this test 1 stands for OK and 2 for Cancel.
    return gHookAnswer;
}

} // namespace

TEST_F(CurveFixture, EditParametersOkKeepsCancelRestoresAndHeadlessChangesNothing) {
    auto* c = Add<HeightCurve>();
    const HeightCurve::Table before = c->GetTable();
    // Counts the recorded calls that begin with "OnDeviceChanged". The count adds up over the
    // whole test, so an unchanged 1 further down means that nothing new was reported.
    auto changes = [this] {
        int n = 0;
        for (const std::string& call : doc.Calls()) n += call.rfind("OnDeviceChanged", 0) == 0;
        return n;
    };

    // No dialog (a headless program): false, nothing touched, nothing reported.
    HeightCurve::SetDialogHook(nullptr);
    EXPECT_FALSE(c->EditParameters());
    EXPECT_EQ(c->GetTable(), before);
    EXPECT_EQ(changes(), 0);

    HeightCurve::SetDialogHook(&ScriptedCurveDialog);
    // Cancel after edits: table and parameters back, the change reported.
    gHookAnswer = 2;
    gHookEdits = true;
    EXPECT_FALSE(c->EditParameters());
    EXPECT_EQ(c->GetTable(), before);
    EXPECT_EQ(Param(*c, "Curve Power")->value.f, 1.0f);
    // Putting the saved parameters back must leave the set belonging to this device.
    EXPECT_EQ(c->Parameters().owner, c);
    EXPECT_EQ(changes(), 1);

    // Cancel without edits: the preview table is put back all the same, nothing reported.
    gHookEdits = false;
    EXPECT_FALSE(c->EditParameters());
    // The hook filled the table with 0.25 although it reported no change, so the restore on Cancel
    // cannot depend on the changed flag.
    EXPECT_EQ(c->GetTable(), before);
    EXPECT_EQ(changes(), 1);

    // OK: the dialog's table and parameters stay.
    gHookAnswer = 1;
    gHookEdits = true;
    EXPECT_TRUE(c->EditParameters());
    EXPECT_EQ(c->GetTable()[0], 0.25f);
    EXPECT_EQ(Param(*c, "Curve Power")->value.f, 0.5f);
    // The hook is set on the class, not on a device, so it would outlast this test if left in
    // place.
    HeightCurve::SetDialogHook(nullptr);
}
