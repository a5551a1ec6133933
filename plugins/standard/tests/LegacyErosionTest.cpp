// The legacy erosion device: identity, records of every version, a droplet followed by hand,
// the river iterations, repeatable builds, small grids, stops and damaged values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "plugins/standard/erosion/LegacyErosion.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// Builds tiny worlds around the erosion device and compares its four outputs with values worked
// out by hand or by running the droplet pass again. A test calls Wire, sets parameters on device,
// runs BuildWorld and then reads the packets through Out and the state through Built. The device
// pointer is null until Wire or Add sets it, and a test that replaces parts must set it again
// before using it. The record tests need no world: OldRecord and BareBase assemble byte strings
// that LoadRecord reads into a fresh device.
struct LegacyErosionTest : WorldFixture {
    Erosion* device = nullptr;

    // A failed ASSERT in here returns from Wire, not from the calling test; device is assigned
    // before the link is tried, so the caller can still dereference it.
    void Wire(HFieldRef input) {
        FieldSource* source = Source(std::move(input));
        device = Add<Erosion>();
        ASSERT_TRUE(Link(source, device, 0));
    }
    // Index 0 is the eroded height, 1 the flow, 2 the wear and 3 the deposition. The reference is
    // empty when the build left no packet, which the tests check by its truth value.
    HFieldRef Out(int i) {
        return CastToHField(results().doGetDevice(device).GetPacket(RESULT_SLOT_OUTPUT, i));
    }
    // Asks for the device's own state, because BuildWorld can return true while this device was
    // not built, as with an unknown method.
    bool Built() { return results().doGetDevice(device).GetState() == RESULT_BUILT; }
};

// The old block: amount, method, filter type, river strength, river iterations, then flatten
// (4 bytes, version 3 on) and hardness (version 4).
std::string OldRecord(int version, const std::string& base, int32_t amount, int32_t method, int32_t filter,
                      float strength, int32_t iterations, uint8_t flatten = 0, float hardness = 0.0f) {
    // Tag, version byte and five 4-byte values make 25 bytes; version 3 adds 4 and version 4
    // another 4, so the base record starts at byte 25, 29 or 33.
    std::string r = "EROD";
    r.push_back(static_cast<char>(version));
    Append(r, amount);
    Append(r, method);
    Append(r, filter);
    Append(r, strength);
    Append(r, iterations);
    // Flatten is one byte followed by three filler bytes that are not zero: a flag of 0 gives 00
    // 55 55 55, which read as one 4-byte integer would not be 0. The filler also keeps hardness at
    // byte 29.
    if (version >= 3) r.append(std::string(1, static_cast<char>(flatten)) + std::string(3, '\x55'));
    if (version >= 4) Append(r, hardness);
    return r + base;
}

// A base record as the oldest worlds have it: without the parameters the block carries.
std::string BareBase() {
    // Removing index 0 moves the next parameter into its place, so the loop needs no index and
    // ends when the list is empty.
    Erosion d;
    while (d.ParameterCount() > 0) d.RemoveParameter(0);
    return BaseRecord(d);
}

} // namespace

TEST_F(LegacyErosionTest, IdentityPortsAndParameters) {
    Erosion d;
    EXPECT_STREQ(d.GetTag(), "EROD");
    EXPECT_STREQ(d.GetTypeName(), "Erosion");
    EXPECT_STREQ(d.GetDescription(), "A general purpose, stochastically-driven wind and rain erosion simulation");
    EXPECT_EQ(d.GetCategory(), 5);
    EXPECT_EQ(d.GetColor(), 0x456F9C);
    EXPECT_TRUE(d.HasMaskInput());
    // The device takes no seed from outside; the river test below matches its cells with a
    // generator started at 1.
    EXPECT_FALSE(d.RandomizeSeed(5));
    ASSERT_EQ(d.InputCount(), 1);
    ASSERT_EQ(d.OutputCount(), 4);
    EXPECT_STREQ(d.GetInputName(0), "Primary Input");
    const char* names[] = {"Primary Output", "Flow map", "Wear map", "Deposition map"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(d.GetOutputName(i), names[i]);
        EXPECT_EQ(d.Outputs()[static_cast<size_t>(i)]->style, i == 0 ? 0 : 1);
    }
    // An index past the last output falls back to the name of the first.
    EXPECT_STREQ(d.GetOutputName(9), "Primary Output");

    // The table holds numbers of either type as float; the loop casts them back to int for integer
    // parameters. All the integers here are small enough for float to hold exactly.
    struct Row { const char* name; int type; float value, min, max; };
    const Row rows[] = {{"Filter Type", PT_INTEGER, 1, 0, 2},      {"Method", PT_INTEGER, 0, 0, 1},
                        {"Amount", PT_INTEGER, 100, 0, 200},       {"Hardness", PT_FLOAT, 1, 0, 1},
                        {"River Iterations", PT_INTEGER, 1, 1, 10}, {"River Strength", PT_FLOAT, 0.1f, 0, 0.25f},
                        {"Flatten", PT_BOOLEAN, 0, 0, 1},          {"River Carve", PT_FLOAT, 0.5f, 0.0125f, 1}};
    ASSERT_EQ(d.ParameterCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const Parameter& p = d.Parameters().parameters[static_cast<size_t>(i)];
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(p.name, rows[i].name);
        // The type decides which member of value, minimum and maximum is compared below, so a
        // mismatch ends the test here.
        ASSERT_EQ(p.type, rows[i].type);
        EXPECT_EQ(p.flags, 0);
        if (p.type == PT_FLOAT) {
            EXPECT_EQ(p.value.f, rows[i].value);
            EXPECT_EQ(p.minimum.f, rows[i].min);
            EXPECT_EQ(p.maximum.f, rows[i].max);
        } else if (p.type == PT_INTEGER) {
            EXPECT_EQ(p.value.i, static_cast<int>(rows[i].value));
            EXPECT_EQ(p.minimum.i, static_cast<int>(rows[i].min));
            EXPECT_EQ(p.maximum.i, static_cast<int>(rows[i].max));
        } else {
            EXPECT_EQ(p.value.b, 0);
        }
    }
}

TEST_F(LegacyErosionTest, RecordVersions) {
    Erosion a;
    Param(a, "Amount")->value.i = 60;
    Param(a, "River Strength")->value.f = 0.2f;
    Param(a, "River Iterations")->value.i = 4;
    const std::string saved = SaveRecord(a);
    EXPECT_EQ(saved.substr(0, 4), "EROD");
    EXPECT_EQ(saved[4], 5);
    Erosion b;
    // Starts at 1 so that the 0 expected after the first load must have been written by
    // LoadRecord.
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(b, saved, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Param(b, "Amount")->value.i, 60);
    // Version 5 keeps the strength per iteration as it stands.
    EXPECT_EQ(Param(b, "River Strength")->value.f, 0.2f);

    const std::string bare = BareBase();
    {
        // Version 2: the strength stored for all iterations is shared out.
        Erosion d;
        // 0.2 over 4 iterations loads as 0.05. Flatten and hardness do not exist in this version,
        // so they must come out at their defaults, 0 and 1.
        ASSERT_TRUE(LoadRecord(d, OldRecord(2, bare, 50, 1, 2, 0.2f, 4), &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(Param(d, "Amount")->value.i, 50);
        EXPECT_EQ(Param(d, "Method")->value.i, 1);
        EXPECT_EQ(Param(d, "Filter Type")->value.i, 2);
        EXPECT_EQ(Param(d, "River Iterations")->value.i, 4);
        EXPECT_FLOAT_EQ(Param(d, "River Strength")->value.f, 0.05f);
        EXPECT_EQ(Param(d, "Flatten")->value.b, 0);
        EXPECT_EQ(Param(d, "Hardness")->value.f, 1.0f);
    }
    {
        Erosion d;
        // A flag byte of 7 must load as 1, not as the raw byte.
        ASSERT_TRUE(LoadRecord(d, OldRecord(3, bare, 30, 0, 0, 0.1f, 1, 7), &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(Param(d, "Flatten")->value.b, 1);
        EXPECT_FLOAT_EQ(Param(d, "River Strength")->value.f, 0.1f);   // one iteration: unchanged
        EXPECT_EQ(Param(d, "Hardness")->value.f, 1.0f);
    }
    {
        Erosion d;
        // Version 4 still stores the total strength, so 0.1 over 2 iterations becomes 0.05, while
        // hardness is now read from the block instead of left at 1.
        ASSERT_TRUE(LoadRecord(d, OldRecord(4, bare, 30, 0, 1, 0.1f, 2, 0, 0.375f), &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(Param(d, "Hardness")->value.f, 0.375f);
        EXPECT_FLOAT_EQ(Param(d, "River Strength")->value.f, 0.05f);
    }
    {
        // Damaged counts are held to their ranges, so the build's divisor is never 0.
        Erosion d;
        // 900000 becomes 200, 5 becomes 1, -3 becomes 0 and 0 iterations become 1. The strength
        // must stay 0.2, that is 0.2 / 1, so the count has to be clamped before it divides.
        ASSERT_TRUE(LoadRecord(d, OldRecord(2, bare, 900000, 5, -3, 0.2f, 0)));
        EXPECT_EQ(Param(d, "Amount")->value.i, 200);
        EXPECT_EQ(Param(d, "Method")->value.i, 1);
        EXPECT_EQ(Param(d, "Filter Type")->value.i, 0);
        EXPECT_EQ(Param(d, "River Iterations")->value.i, 1);
        EXPECT_FLOAT_EQ(Param(d, "River Strength")->value.f, 0.2f);
    }
    // Versions 2 to 5 load above; these lie just outside that range, plus 200, which turns
    // negative where char is signed and so also tests the comparison of the version byte.
    for (int v : {0, 1, 6, 200}) {
        Erosion d;
        EXPECT_FALSE(LoadRecord(d, "EROD" + std::string(1, static_cast<char>(v)) + BaseRecord(a))) << v;
    }
    Erosion d;
    // The version byte is a valid 5 here, so the foreign tag alone must cause the refusal.
    EXPECT_FALSE(LoadRecord(d, "EWTH" + std::string(1, '\5') + BaseRecord(a)));
    // Twenty bytes hold the tag, the version, three integers (up to byte 17) and three of the four
    // bytes of the river strength.
    EXPECT_FALSE(LoadRecord(d, OldRecord(4, bare, 1, 0, 0, 0, 1).substr(0, 20)));   // block cut short
    EXPECT_FALSE(LoadRecord(d, "EROD"));
}

// The count is the interior, (w - 2) x (h - 2), times two percentages, rounded down: 1023 x 1023 x
// 33% is 345354.57, so 345354. A 1 x 1 field needs its own check, since (-1) x (-1) would give one
// cell. The largest case, 65534 x 65534 x 200%, does not fit in 32 bits.
TEST(LegacyErosionRules, DropletCount) {
    struct Case { int w, h, pass, amount; int64_t count; };
    const Case cases[] = {
        {7, 7, 100, 4, 1},          // 25 interior cells x 4%
        {1025, 1025, 100, 100, 1046529},
        {1025, 1025, 33, 100, 345354},   // one of three river iterations
        {2, 500, 100, 100, 0},      // no interior
        {500, 2, 100, 200, 0},
        {1, 1, 100, 100, 0},
        {50, 50, 100, 0, 0},
        {50, 50, 100, -20, 0},
        {65536, 65536, 100, 200, 8589410312},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LegacyErosion::DropletCount(c.w, c.h, c.pass, c.amount), c.count) << c.w << "x" << c.h;
}

TEST_F(LegacyErosionTest, OneDropletFollowedByHand) {
    // Heights fall by 1/16 per column; with seed 1 the generator draws 41 and 18467, so the
    // only droplet (25 interior cells at 4%) starts at column 2, row 3 and runs along +x for
    // w / 2 = 3 steps. The first step takes up its capacity; the same slope later keeps it.
    const WorldArea a = Area(7, 7);
    // Sixteenths are exact in binary floating point, so the cells the droplet leaves alone can be
    // compared with EXPECT_EQ.
    Wire(FieldOf(a, [](int i, int) { return (8.0f - i) / 16.0f; }));
    Param(*device, "Amount")->value.i = 4;
    // Type 0 smooths nothing, which keeps the droplet's effect to the cells it stands on.
    Param(*device, "Filter Type")->value.i = 0;
    RecordingBuilder recorder(&world());
    ASSERT_TRUE(BuildWorld(a, false, nullptr, &recorder));
    EXPECT_TRUE(Built());
    HFieldRef H = Out(0), F = Out(1), Wr = Out(2), D = Out(3);
    ASSERT_TRUE(H && F && Wr && D);
    // The slope of 1/16 times 0.2 gives 0.0125, so the start cell falls from 0.375 to 0.3625. The
    // factors are grouped so that the rounding matches the exact comparison below.
    const float capacity = (1.0f / 16.0f) * (1.0f * 0.2f);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const float expected = (8.0f - x) / 16.0f - (x == 2 && y == 3 ? capacity : 0.0f);
            EXPECT_EQ(H->At(x, y), expected);
            // Three steps add 1 each to columns 2, 3 and 4 of row 3. Wear is 1 at the start cell
            // although 0.0125 was removed there, so that map does not hold raw height differences.
            EXPECT_EQ(F->At(x, y), y == 3 && x >= 2 && x <= 4 ? 1.0f : 0.0f);
            EXPECT_EQ(Wr->At(x, y), x == 2 && y == 3 ? 1.0f : 0.0f);
            EXPECT_EQ(D->At(x, y), 0.0f);   // nothing deposited: the map stays 0
        }
    for (int i = 1; i < 4; ++i) EXPECT_EQ(Out(i)->displayHint, 1);
    std::vector<int> percents;
    for (auto& r : recorder.Reports()) percents.push_back(r.first);
    // The second 0 belongs to the droplet pass: a field without interior, tested further down,
    // reports just 0 and 100.
    EXPECT_EQ(percents, (std::vector<int>{0, 0, 100}));
}

TEST_F(LegacyErosionTest, SmoothingVariants) {
    // The same single droplet: simple smoothing reworks the cells it visits only, inverse
    // smoothing pulls their neighbours toward them.
    const WorldArea a = Area(7, 7);
    auto slope = [](int i, int) { return (8.0f - i) / 16.0f; };
    for (int variant : {1, 2}) {
        SCOPED_TRACE(variant);
        // A fresh set of parts gives each variant its own world, and Wire then points device at
        // the new one.
        parts = std::make_unique<Parts>();
        Wire(FieldOf(a, slope));
        Param(*device, "Amount")->value.i = 4;
        Param(*device, "Filter Type")->value.i = variant;
        ASSERT_TRUE(BuildWorld(a, false));
        HFieldRef H = Out(0);
        int changedOffPath = 0, changedOnPath = 0;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                // The same cells as in the test above: smoothing may alter their heights, but the
                // expected path stays at columns 2 to 4 of row 3.
                const bool onPath = y == 3 && x >= 2 && x <= 4;
                // An exact comparison is enough, since a cell nobody touched still holds the very
                // value the slope function returns.
                const bool changed = H->At(x, y) != slope(x, y);
                (onPath ? changedOnPath : changedOffPath) += changed;
            }
        EXPECT_GT(changedOnPath, 0);
        if (variant == 1) EXPECT_EQ(changedOffPath, 0);
        else EXPECT_GT(changedOffPath, 0);
    }
}

TEST_F(LegacyErosionTest, RiverIterationsClearOnlyTheFlow) {
    const WorldArea a = Area(48, 40, 0.0f, 0.0f, 1.0f, 0.8f);
    auto hills = [](int i, int j) { return 0.5f + 0.3f * std::sin(i * 0.3f) * std::cos(j * 0.25f); };
    Wire(FieldOf(a, hills));
    Param(*device, "Method")->value.i = 1;
    // Three iterations share the droplets by whole percents, 100 / 3 = 33, which is the number
    // handed to RunDroplets below.
    Param(*device, "River Iterations")->value.i = 3;
    Param(*device, "Amount")->value.i = 50;
    Param(*device, "River Carve")->value.f = 0.75f;
    Param(*device, "River Strength")->value.f = 0.2f;
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_TRUE(Built());

    // The same steps through the droplet pass: amount 33 per iteration, the flow cleared
    // before the second and third, wear and deposition rooted again each time.
    for (bool clearFlow : {true, false}) {
        // The pass with clearFlow false is the counter-check: leaving out the clearing must give
        // other heights and another flow, otherwise the comparison would prove nothing about it.
        HFieldRef H = FieldOf(a, hills), F = FieldOf(a, [](int, int) { return 0.0f; });
        // Clones, because the droplet pass writes flow, wear and deposition separately and they
        // must not share cells.
        HFieldRef Wr = CastToHField(F->Clone()), D = CastToHField(F->Clone());
        LegacyErosion::DropletSettings s;
        s.variant = LegacyErosion::Smoothed;
        s.amount = 50;
        BuildContext context;
        // Seeded once, before the loop: the second and third iterations go on in the same random
        // sequence. Seeding inside the loop would start each one with the same draws.
        Tellurix::ClassicSrand(1);
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && clearFlow) F->Clear();
            EXPECT_TRUE(LegacyErosion::RunDroplets(*H, *F, *Wr, *D, 33, s, context, nullptr));
            for (uint64_t i = 0; i < F->CellCount(); ++i) {
                // The exponent is the River Carve value set above. Wear and deposition are never
                // cleared, so what the first iteration left is rooted three times in all: 0.0625
                // alone would go to 0.25, 0.5 and 0.7071.
                F->cells[i] = std::pow(F->cells[i], 0.75f);
                Wr->cells[i] = std::sqrt(Wr->cells[i]);
                D->cells[i] = std::sqrt(D->cells[i]);
            }
            LegacyErosion::ReplicateBorder(*F);
            // Each iteration lowers the height by a third of 0.2, about 0.0667, times the flow.
            // The border is replicated first, so the edge cells are carved with their neighbours'
            // flow.
            for (uint64_t i = 0; i < H->CellCount(); ++i) H->cells[i] -= (1.0f * 0.2f / 3.0f) * F->cells[i];
        }
        // Clamped once after the last iteration; clamping inside the loop could change the slopes
        // the next droplets see.
        H->Clamp01();
        EXPECT_EQ(SameCells(H, Out(0)), clearFlow);
        EXPECT_EQ(SameCells(F, Out(1)), clearFlow);
        if (clearFlow) {
            EXPECT_TRUE(SameCells(Wr, Out(2)));
            EXPECT_TRUE(SameCells(D, Out(3)));
        }
    }
    // The flow border repeats its inner neighbours.
    HFieldRef F = Out(1);
    for (int x = 0; x < 48; ++x) EXPECT_EQ(F->At(x, 0), F->At(x, 1));
    for (int y = 0; y < 40; ++y) EXPECT_EQ(F->At(47, y), F->At(46, y));
}

TEST_F(LegacyErosionTest, BuildsRepeatAndThreadsChangeNothing) {
    const WorldArea a = Area(64, 48);
    Wire(FieldOf(a, [](int i, int j) { return 0.5f + 0.4f * std::sin(i * 0.2f + j * 0.1f); }));
    ASSERT_TRUE(BuildWorld(a, false));
    // These references are taken before the second build, after which Out answers with the new
    // packets. Equal cells also show that a build starts the random sequence afresh and does not
    // carry on from the last one.
    HFieldRef first[4] = {Out(0), Out(1), Out(2), Out(3)};
    ASSERT_TRUE(BuildWorld(a, true));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameCells(first[i], Out(i))) << i;
    // Guards against an empty success: two builds that eroded nothing would also be equal.
    bool eroded = false;
    for (uint64_t i = 0; i < first[2]->CellCount(); ++i) eroded |= first[2]->cells[i] > 0.0f;
    EXPECT_TRUE(eroded);
}

TEST_F(LegacyErosionTest, NoInteriorMeansNoDroplets) {
    const WorldArea a = Area(2, 30);
    Wire(FieldOf(a, [](int, int j) { return j / 30.0f; }));
    RecordingBuilder recorder(&world());
    ASSERT_TRUE(BuildWorld(a, false, nullptr, &recorder));
    EXPECT_TRUE(Built());
    std::vector<int> percents;
    for (auto& r : recorder.Reports()) percents.push_back(r.first);
    EXPECT_EQ(percents, (std::vector<int>{0, 100}));
    // A NaN would fail this equality too, so the maps must be real zeros even though no droplet
    // ever wrote to them.
    for (int i = 1; i < 4; ++i)
        for (uint64_t c = 0; c < Out(i)->CellCount(); ++c) EXPECT_EQ(Out(i)->cells[c], 0.0f);
}

TEST_F(LegacyErosionTest, UnknownMethodAndNoInputAreNotBuilt) {
    const WorldArea a = Area(16, 16);
    Wire(FieldOf(a, [](int, int) { return 0.5f; }));
    // Written straight into the value, past the range of 0 to 1. The build as a whole still
    // returns true; the device alone stays unbuilt and leaves no packet.
    Param(*device, "Method")->value.i = 2;
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_FALSE(Built());
    EXPECT_FALSE(Out(0));

    // The second half uses a new world with no source, so the device has an input port but nothing
    // linked to it.
    parts = std::make_unique<Parts>();
    device = Add<Erosion>();
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_FALSE(Built());
}

TEST_F(LegacyErosionTest, DamagedValuesAndHeightsDoNotBreakTheBuild) {
    const WorldArea a = Area(40, 40);
    // River iterations below 1 (set past the range, as only a damaged world could): no
    // iteration and no division by zero.
    Wire(FieldOf(a, [](int i, int) { return i / 40.0f; }));
    Param(*device, "Method")->value.i = 1;
    // Loading a record would raise this to 1; setting the value directly skips that step and
    // brings the 0 to the build itself.
    Param(*device, "River Iterations")->value.i = 0;
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_TRUE(Built());
    // With no iteration run the height passes through: 20 / 40 = 0.5.
    EXPECT_EQ(Out(0)->At(20, 20), 0.5f);

    // Heights that are not numbers leave droplets no direction: they end where they are.
    parts = std::make_unique<Parts>();
    // One cell in three is NaN along each row and column, so each valid interior cell has a NaN
    // neighbour. The output must hold none, although the input is full of them.
    Wire(FieldOf(a, [](int i, int j) { return (i + j) % 3 == 0 ? NAN : 0.5f + 0.01f * i; }));
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_TRUE(Built());
    HFieldRef H = Out(0);
    for (uint64_t c = 0; c < H->CellCount(); ++c) EXPECT_FALSE(std::isnan(H->cells[c]));
}

TEST_F(LegacyErosionTest, StoppedIsNotBuilt) {
    const WorldArea a = Area(200, 200);
    Wire(FieldOf(a, [](int i, int j) { return 0.5f + 0.4f * std::sin(i * 0.05f) * std::cos(j * 0.07f); }));
    RecordingBuilder recorder(&world());
    // Ends the build early, long before the droplets of a 200 x 200 field are done.
    recorder.stopAfter = 3;
    BuildWorld(a, false, nullptr, &recorder);
    EXPECT_FALSE(Built());
    // A stopped build still leaves a height packet, so a packet alone does not mean success; the
    // state must be asked.
    EXPECT_TRUE(Out(0));
    // The same world builds completely without the recorder, so a stop leaves nothing behind that
    // blocks the next build.
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_TRUE(Built());
}
