// The Perlin Noise device: identity, parameters, the fill against a cell-by-cell rendering
// of its algorithm over the single-point sums, distortion, normalisation, records of every
// version, editing, copies, and builds of one device on several tiles at once.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "core/platform/MessageBoxCodes.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/NoiseRows.h"
#include "plugins/standard/noise/GradientNoise.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// Runs the Perlin Noise device through builds, records, dialogs and copies, and compares its cells
// with a slow rendering made here. PerlinSettings holds one set of values that goes two ways:
// Apply writes it into the device's parameters, and Reference computes the expected field from it.
// Apply leaves the input ports alone, so a test that switches distortion on calls
// UpdateDistortionPort before it links a source. Record tests put old layouts together byte by
// byte, and the dialog tests replace the device's dialog with a scripted function driven by
// globals.
struct PerlinSettings {
    int style = 0;
    float scale = 128.0f;
    float persistence = 0.5f;
    // 0 asks for an automatic count, derived from the grid and the span of the noise.
    int octaves = 0;
    float gain = 2.0f;
    float offset = 0.75f;
    // Fixed, because the device's own default seed comes from the tick count and would differ from
    // run to run.
    int seed = 1234;
    float distortionAmount = 1.0f;
    bool distortionEnable = false;
    int distortionDirection = 0;
    bool stabilize = true;
};

// Sets the values directly, without range checks or notifications. Each line must use the union
// member that fits the parameter's type. Height is not set, as the reference does not use it.
void Apply(BasicPerlin& d, const PerlinSettings& s) {
    Param(d, "Style")->value.i = s.style;
    Param(d, "Scale")->value.f = s.scale;
    Param(d, "Persistence")->value.f = s.persistence;
    Param(d, "Octaves")->value.i = s.octaves;
    Param(d, "Gain")->value.f = s.gain;
    Param(d, "Offset")->value.f = s.offset;
    Param(d, "Seed")->value.i = s.seed;
    Param(d, "Distortion Amount")->value.f = s.distortionAmount;
    Param(d, "Distortion Enable")->value.b = s.distortionEnable;
    Param(d, "Distortion Direction")->value.i = s.distortionDirection;
    Param(d, "Stabilize")->value.b = s.stabilize;
}

// The device's fill, cell by cell, with the single-point sums.
// The table's offsets are the seeded generator's first two outputs over 256, unless given.
std::vector<float> Reference(const WorldArea& a, float ox, float oy, const PerlinSettings& s,
                             const HField* distortion = nullptr, const float* offsets = nullptr) {
    const int W = a.width, H = a.height;
    PerlinNoise t;
    // Seeding comes first, then x, then y. Swapping the two draws would give another noise field
    // for the same seed.
    Tellurix::ClassicSrand(static_cast<unsigned>(s.seed));
    t.offsetX = Tellurix::ClassicRand() / 256.0f;
    t.offsetY = Tellurix::ClassicRand() / 256.0f;
    if (offsets) t.offsetX = offsets[0], t.offsetY = offsets[1];
    // Styles 1, 2, 3 and 6 sample the lattice at half the frequency, so their features are twice
    // as large at the same scale.
    const float f = (s.style == 1 || s.style == 2 || s.style == 3 || s.style == 6) ? 0.5f : 1.0f;
    const float Sx = (a.x1 - a.x0) * 256.0f / s.scale * f;
    const float Sy = (a.y1 - a.y0) * 256.0f / s.scale * f;
    // W cells have W - 1 steps between them, which puts the last column on x1 and the last row on
    // y1.
    const float dx = Sx / (W - 1), dy = Sy / (H - 1);
    int N = s.octaves;
    if (N == 0) {
        const unsigned L = static_cast<unsigned>(W >= H ? W : H);
        const float S = W >= H ? Sx : Sy;
        // Floor of log2 of the larger side, minus the truncated log2 of its span. A side of 257
        // with a span of 4 gives 8 - 2 = 6 octaves. A square grid uses the width.
        N = (std::bit_width(L) - 1) - static_cast<int>(std::trunc(std::log2(static_cast<double>(S))));
        if (N < 1) N = 1;
    }
    std::vector<float> out(static_cast<size_t>(W) * H);
    float y = (a.y0 - oy) * f * 256.0f / s.scale;
    const double angle = s.distortionDirection * 3.14159 / 180.0;
    // Coordinates grow by repeated float addition. Computing them as start + index * step would
    // round differently and drift away from this result.
    for (int j = 0; j < H; ++j, y += dy) {
        float x = (a.x0 - ox) * f * 256.0f / s.scale;
        for (int i = 0; i < W; ++i, x += dx) {
            float pt[2] = {x, y};
            if (s.distortionEnable) {
                const float d = distortion ? distortion->At(i, j) : 0.0f;
                // The shift is made in noise coordinates, after scaling. With direction 135,
                // amount 0.75 and a field value of 0.3, x moves by about -0.159 and y by about
                // +0.159.
                pt[0] = static_cast<float>(x + std::cos(angle) * d * s.distortionAmount);
                pt[1] = static_cast<float>(y + std::sin(angle) * d * s.distortionAmount);
            }
            out[static_cast<size_t>(j) * W + i] = GradientNoise::EvaluateStyle(
                t, s.style, pt, s.persistence, GradientNoise::kLacunarity, N, s.offset, s.gain);
        }
    }
    if (s.stabilize) {
        // The range depends on the settings and not on the cells of this area, so tiles with the
        // same settings and octave count share one mapping. Sums outside the estimated range are
        // clamped to 0 or 1.
        const auto range = GradientNoise::EstimateRange(s.style, N, s.persistence, s.offset);
        const float k = 1.0f / (range.second - range.first);
        for (float& v : out) v = std::min(std::max((v - range.first) * k, 0.0f), 1.0f);
    } else {
        // Without stabilising, the area's own lowest and highest cells become 0 and 1. A flat area
        // gives 0 and avoids dividing by zero.
        float lo = out[0], hi = out[0];
        for (float v : out) lo = std::min(lo, v), hi = std::max(hi, v);
        for (float& v : out) v = lo == hi ? 0.0f : (v - lo) / (hi - lo);
    }
    return out;
}

struct BasicPerlinTest : WorldFixture {};

} // namespace

// Pins names, ranges and style values that other code and saved files may depend on. The input
// names can be asked for although a new device has no input port.
TEST_F(BasicPerlinTest, IdentityPortsAndParameters) {
    BasicPerlin d;
    EXPECT_STREQ(d.GetTag(), "BPRL");
    EXPECT_STREQ(d.GetTypeName(), "Perlin Noise");
    EXPECT_STREQ(d.GetDescription(),
                 "A configurable perlin noise generator.\nSupports a variety of styles,options, and abilities.");
    EXPECT_EQ(d.GetCategory(), 1);
    EXPECT_EQ(d.GetColor(), 0x68B12C);
    EXPECT_EQ(d.GetIdentity().destroy, &Corvex::DestroyDevice);
    EXPECT_EQ(d.InputCount(), 0);
    ASSERT_EQ(d.OutputCount(), 1);
    EXPECT_STREQ(d.Outputs()[0]->GetName(), "Primary Output");
    EXPECT_EQ(d.Outputs()[0]->acceptedTypes, 4);
    EXPECT_STREQ(d.GetInputName(0), "Distortion Input");
    EXPECT_STREQ(d.GetInputName(1), "Unused");

    // One expected parameter, in the order of the device's list. Doubles hold integers, floats and
    // booleans alike, and are cast back before comparing.
    struct Row {
        const char* name;
        int type;
        double value, minimum, maximum;
        int style, flags;
    };
    const Row rows[] = {
        {"Style", PT_INTEGER, 0, 0, 6, 0, 0},
        {"Scale", PT_FLOAT, 128, 20, 4096, 0x201, 0},
        {"Persistence", PT_FLOAT, 0.5, 0.063f, 0.875, 0, 0},
        {"Octaves", PT_INTEGER, 0, 0, 16, 0, 0},
        {"Gain", PT_FLOAT, 2, 0, 2, 0, 0},
        {"Offset", PT_FLOAT, 0.75, 0, 1, 0, 0},
        {"Seed", PT_INTEGER, -1, 0, 65535, 0x2, 0},
        {"Height", PT_FLOAT, 40, 0, 256, 0, 0x2},
        {"Distortion Amount", PT_FLOAT, 1, 0, 1, 0, 0},
        {"Distortion Enable", PT_BOOLEAN, 0, 0, 1, 0, 0},
        {"Distortion Direction", PT_INTEGER, 0, 0, 360, 0, 0},
        {"Stabilize", PT_BOOLEAN, 1, 0, 1, 0, 0},
    };
    ASSERT_EQ(d.ParameterCount(), 12);
    ASSERT_EQ(d.ParameterPorts().size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const Parameter& p = *d.Parameters().GetParameter(i);
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(p.name, r.name);
        EXPECT_EQ(p.type, r.type);
        EXPECT_EQ(p.style, r.style);
        EXPECT_EQ(p.flags, r.flags);
        if (r.type == PT_FLOAT) {
            EXPECT_EQ(p.value.f, static_cast<float>(r.value));
            EXPECT_EQ(p.minimum.f, static_cast<float>(r.minimum));
            EXPECT_EQ(p.maximum.f, static_cast<float>(r.maximum));
        } else if (r.type == PT_INTEGER) {
            // A negative value marks a default that cannot be known in advance. That applies to
            // Seed alone, whose range is checked at the end.
            if (r.value >= 0) {
                EXPECT_EQ(p.value.i, static_cast<int>(r.value));
            }
            EXPECT_EQ(p.minimum.i, static_cast<int>(r.minimum));
            EXPECT_EQ(p.maximum.i, static_cast<int>(r.maximum));
        } else {
            EXPECT_EQ(p.value.b, static_cast<uint8_t>(r.value));
        }
    }
    // The seed's default is the tick count's low 16 bits.
    EXPECT_GE(Param(d, "Seed")->value.i, 0);
    EXPECT_LE(Param(d, "Seed")->value.i, 65535);
}

// Covers styles 0 to 6 stabilised, three of them also unstabilised, with automatic and fixed
// octave counts. The last case takes octaves and persistence at their upper limits.
TEST_F(BasicPerlinTest, EveryStyleMatchesTheCellByCellFill) {
    // A non-square area off the origin with negative noise coordinates, so that cells cross
    // lattice lines in both directions.
    const WorldArea area = Area(37, 23, -0.3f, 0.2f, 1.1f, 1.05f);
    struct Case {
        int style, octaves;
        bool stabilize;
        float persistence;
    };
    const Case cases[] = {
        {0, 0, true, 0.5f}, {1, 0, true, 0.5f},  {2, 3, true, 0.7f},  {3, 0, true, 0.5f},
        {4, 5, true, 0.4f}, {5, 0, true, 0.5f},  {6, 6, true, 0.6f},  {0, 4, false, 0.5f},
        {3, 2, false, 0.3f}, {6, 0, false, 0.5f}, {5, 16, true, 0.875f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " octaves " << c.octaves << " stabilize "
                                        << c.stabilize);
        // Each case gets new Parts, so the device has to be added again after this line.
        parts = std::make_unique<Parts>();
        BasicPerlin* d = Add<BasicPerlin>();
        PerlinSettings s;
        s.style = c.style;
        s.octaves = c.octaves;
        s.stabilize = c.stabilize;
        s.persistence = c.persistence;
        s.scale = 40.0f;
        s.seed = 4321 + c.style;
        Apply(*d, s);
        // With style 0 and scale 40, x runs from (-0.3 - 0.25) * 6.4 = -3.52 to (1.1 - 0.25) * 6.4
        // = 5.44, so the columns pass through zero.
        d->SetOrigin(0.25f, 0.75f);
        ASSERT_TRUE(BuildWorld(area, false));
        ExpectCells(Output(d), Reference(area, 0.25f, 0.75f, s));
    }
}

TEST_F(BasicPerlinTest, TheSeedGivesTheClassicGeneratorsOffsets) {
    // The classic generator seeded with 1 answers 41, then 18467: offsets 41/256, 18467/256.
    BasicPerlin* d = Add<BasicPerlin>();
    PerlinSettings s;
    s.seed = 1;
    Apply(*d, s);
    const WorldArea area = Area(17, 17);
    ASSERT_TRUE(BuildWorld(area, false));
    // Written out by hand, so that the check does not rest on the same generator the device uses.
    // Left to itself, Reference would repeat an error in ClassicRand and still agree.
    const float offsets[2] = {41.0f / 256.0f, 18467.0f / 256.0f};
    ExpectCells(Output(d), Reference(area, 0.5f, 0.5f, s, nullptr, offsets));
}

// Compares builds with and without threads bit for bit, then with the portable kernel, and last
// against the reference. Work split over threads must not change a cell.
TEST_F(BasicPerlinTest, ThreadedAndUnthreadedBuildsAreIdentical) {
    BasicPerlin* d = Add<BasicPerlin>();
    PerlinSettings s;
    s.style = 6;
    s.scale = 64.0f;
    Apply(*d, s);
    const WorldArea area = Area(257, 129, 0.0f, 0.0f, 2.0f, 1.0f);
    ASSERT_TRUE(BuildWorld(area, false));
    // This reference keeps the first result alive while later builds replace the device's output.
    HFieldRef single = Output(d);
    RecordingBuilder recorder(&world());
    ASSERT_TRUE(BuildWorld(area, true, nullptr, &recorder));
    HFieldRef threaded = Output(d);
    EXPECT_TRUE(SameCells(single, threaded));
    for (NoiseRows::Kernel k : {NoiseRows::Kernel::Portable}) {
        NoiseRows::LimitKernel(k);
        ASSERT_TRUE(BuildWorld(area, true));
        EXPECT_TRUE(SameCells(single, Output(d))) << "kernel " << static_cast<int>(k);
    }
    // The limit is set on NoiseRows and not on the device, so it is raised again before other
    // tests run.
    NoiseRows::LimitKernel(NoiseRows::Kernel::Vector);
    ExpectCells(threaded, Reference(area, 0.5f, 0.5f, s));
    // Progress runs from 0 to 100.
    auto reports = recorder.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().first, 0);
    EXPECT_EQ(reports.back().first, 100);
}

// Checks the formula alone: floor(log2(side)) - trunc(log2(span)), at least 1. For 1025 cells and
// a span of 64 that is 10 - 6 = 4. The spans of 1e9 belong to the shorter side and must have no
// effect.
TEST_F(BasicPerlinTest, AutomaticOctavesFollowTheLargerSide) {
    EXPECT_EQ(BasicPerlin::AutomaticOctaves(1025, 1025, 64.0f, 64.0f), 4);
    EXPECT_EQ(BasicPerlin::AutomaticOctaves(1025, 513, 64.0f, 1e9f), 4);
    EXPECT_EQ(BasicPerlin::AutomaticOctaves(513, 1025, 1e9f, 64.0f), 4);
    // A span larger than the side in cells: one octave.
    EXPECT_EQ(BasicPerlin::AutomaticOctaves(257, 257, 4096.0f, 4096.0f), 1);
    // A span below 1: the log truncates toward zero (log2 0.3 = -1.7 counts as -1).
    EXPECT_EQ(BasicPerlin::AutomaticOctaves(1024, 16, 0.3f, 1.0f), 11);
    // No span: one octave instead of an unbounded count.
    EXPECT_EQ(BasicPerlin::AutomaticOctaves(64, 64, 0.0f, 0.0f), 1);
}

TEST_F(BasicPerlinTest, StyleOutsideTheSumsAndFlatFieldsGiveZeros) {
    BasicPerlin* d = Add<BasicPerlin>();
    PerlinSettings s;
    s.stabilize = false;
    Apply(*d, s);
    // Every cell at the same point: without stabilising the equal cells become 0.
    ASSERT_TRUE(BuildWorld(Area(9, 9, 0.5f, 0.5f, 0.5f, 0.5f), false));
    HFieldRef flat = Output(d);
    ASSERT_TRUE(flat);
    for (uint64_t i = 0; i < flat->CellCount(); ++i) ASSERT_EQ(flat->cells[i], 0.0f);

    // The parameter's range ends at 6. The build still succeeds and delivers a tagged field.
    Param(*d, "Style")->value.i = 7;   // only code can set it; the output stays cleared
    ASSERT_TRUE(BuildWorld(Area(9, 9), false));
    HFieldRef none = Output(d);
    ASSERT_TRUE(none);
    EXPECT_STREQ(none->GetTag(), "Perlin Noise: slot 0");
    for (uint64_t i = 0; i < none->CellCount(); ++i) ASSERT_EQ(none->cells[i], 0.0f);
}

TEST_F(BasicPerlinTest, DistortionShiftsSamplePointsAlongTheDirection) {
    const WorldArea area = Area(33, 17, 0.0f, 0.0f, 1.0f, 0.5f);
    // Values from 0 to 0.3 that change from cell to cell, so a shift taken from a neighbouring
    // cell would show.
    HFieldRef field = FieldOf(area, [](int i, int j) { return 0.03f * static_cast<float>((i * 7 + j * 3) % 11); });
    FieldSource* src = Source(field);
    BasicPerlin* d = Add<BasicPerlin>();
    PerlinSettings s;
    s.distortionEnable = true;
    s.distortionDirection = 135;
    s.distortionAmount = 0.75f;
    s.scale = 30.0f;
    Apply(*d, s);
    // Makes the input port from the flag that Apply set. Link needs the port to exist, so this
    // comes first.
    d->UpdateDistortionPort(false);
    ASSERT_EQ(d->InputCount(), 1);
    EXPECT_EQ(d->Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_EQ(d->Inputs()[0]->acceptedTypes, 4);
    ASSERT_TRUE(Link(src, d, 0));
    ASSERT_TRUE(BuildWorld(area, true));
    ExpectCells(Output(d), Reference(area, 0.5f, 0.5f, s, field.Get()));

    // Enabled without a link: no shift at all.
    world().DisconnectPort(d, 0, PK_INPUT);
    ASSERT_TRUE(BuildWorld(area, false));
    PerlinSettings plain = s;
    plain.distortionEnable = false;
    ExpectCells(Output(d), Reference(area, 0.5f, 0.5f, plain));
}

TEST_F(BasicPerlinTest, DistortionOfAnotherGridFailsTheBuild) {
    // 16 x 16 cells against a build of 33 x 33. The input is not resampled: the build fails, names
    // the size it wanted and leaves no output.
    FieldSource* src = Source(FieldOf(Area(16, 16), [](int, int) { return 0.5f; }));
    BasicPerlin* d = Add<BasicPerlin>();
    Param(*d, "Distortion Enable")->value.b = 1;
    d->UpdateDistortionPort(false);
    ASSERT_TRUE(Link(src, d, 0));
    std::string failure;
    EXPECT_FALSE(BuildWorld(Area(33, 33), false, &failure));
    EXPECT_NE(failure.find("does not match the build's (33 x 33)"), std::string::npos) << failure;
    EXPECT_FALSE(Output(d));
}

// Parameters are set before the threads start and are only read while they run. Each thread writes
// to its own result set, so the device is the one object they share.
TEST_F(BasicPerlinTest, SeveralTilesBuildOneDeviceAtOnce) {
    BasicPerlin* d = Add<BasicPerlin>();
    PerlinSettings s;
    s.style = 4;
    s.seed = 99;
    Apply(*d, s);
    constexpr int kTiles = 4;
    BuildResultSet sets[kTiles];
    std::vector<std::thread> threads;
    for (int t = 0; t < kTiles; ++t) {
        threads.emplace_back([&, t] {
            BuildContext c(nullptr, &sets[t]);
            c.area = Area(65, 65, static_cast<float>(t), 0.0f, static_cast<float>(t) + 1.0f, 1.0f);
            // Even tiles may start threads of their own while odd ones may not, which mixes both
            // paths on the same device.
            c.threadsAllowed = (t % 2) == 0;
            EXPECT_EQ(d->Build(c), BUILD_DONE);
        });
    }
    // The result sets are read after this point, when no build is running any more.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kTiles; ++t) {
        SCOPED_TRACE(t);
        const WorldArea a = Area(65, 65, static_cast<float>(t), 0.0f, static_cast<float>(t) + 1.0f, 1.0f);
        ExpectCells(CastToHField(sets[t].doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 0)), Reference(a, 0.5f, 0.5f, s));
    }
    // The device's own table is never seeded by a build.
    EXPECT_EQ(d->table.offsetX, 0.0f);
    EXPECT_EQ(d->table.offsetY, 0.0f);
}

// Calls Build directly to see the return code itself. A stopped build must not leave a partly
// filled field behind as output.
TEST_F(BasicPerlinTest, AStopRequestLeavesTheDeviceNotBuilt) {
    BasicPerlin* d = Add<BasicPerlin>();
    RecordingBuilder recorder(&world());
    recorder.stopAfter = 2;
    BuildContext c(&recorder, &results());
    c.area = Area(129, 129);
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(d));
}

// ---- records --------------------------------------------------------------------------------

TEST_F(BasicPerlinTest, RecordRoundTripsAsVersion4) {
    BasicPerlin a;
    PerlinSettings s;
    s.style = 5;
    s.scale = 777.0f;
    s.seed = 31337;
    s.distortionEnable = true;
    Apply(a, s);
    const std::string bytes = SaveRecord(a);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "BPRL");
    int32_t version = 0;
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, 4);
    EXPECT_EQ(bytes.substr(8, 4), "SPRK");

    BasicPerlin b;
    // Starts at 1 so that the 0 below must come from the load, which has to use up the whole
    // record.
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(b, bytes, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Param(b, "Style")->value.i, 5);
    EXPECT_EQ(Param(b, "Scale")->value.f, 777.0f);
    EXPECT_EQ(Param(b, "Seed")->value.i, 31337);
    // The distortion input follows the loaded flag.
    ASSERT_EQ(b.InputCount(), 1);
    EXPECT_EQ(b.Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
    // The same record again, but for the fresh id that loading gives the device.
    EXPECT_EQ(SaveRecord(b).size(), bytes.size());
}

TEST_F(BasicPerlinTest, OlderRecordsCarryTheirSettingsBeforeTheBaseRecord) {
    // The base record of the old files: parameters that did not exist then are absent, so
    // the fields before it decide. An empty parameter list stands for that here.
    BasicPerlin blank;
    // Clearing the list leaves a base record without parameters, which cannot overwrite the values
    // read before it.
    blank.Parameters().parameters.clear();
    const std::string base = BaseRecord(blank);

    {   // version 2: seed, style, octaves, scale, persistence, offset, gain
        std::string bytes = "BPRL";
        Append<int32_t>(bytes, 2);
        Append<int32_t>(bytes, 4242);
        Append<int32_t>(bytes, 4);
        Append<int32_t>(bytes, 1000000000);   // beyond the range: pulled back to 16
        Append<float>(bytes, 300.0f);
        Append<float>(bytes, 0.6f);
        Append<float>(bytes, 0.4f);
        Append<float>(bytes, 1.5f);
        bytes += base;
        BasicPerlin d;
        ASSERT_TRUE(LoadRecord(d, bytes));
        EXPECT_EQ(Param(d, "Seed")->value.i, 4242);
        EXPECT_EQ(Param(d, "Style")->value.i, 4);
        EXPECT_EQ(Param(d, "Octaves")->value.i, 16);
        EXPECT_EQ(Param(d, "Scale")->value.f, 300.0f);
        EXPECT_EQ(Param(d, "Persistence")->value.f, 0.6f);
        EXPECT_EQ(Param(d, "Offset")->value.f, 0.4f);
        EXPECT_EQ(Param(d, "Gain")->value.f, 1.5f);
        // A new device has Stabilize on. Version 2 has no such field, and loading switches it off.
        EXPECT_EQ(Param(d, "Stabilize")->value.b, 0);
        EXPECT_EQ(d.InputCount(), 0);
    }
    struct Oldest {
        float frequency, persistence;
        float scale, persistenceLoaded;
    };
    // The scale is 256 / frequency: 2 gives 128 and 0.5 gives 512. Persistence is limited to 0.25
    // to 0.75, narrower than the parameter's own range, so 0.9 becomes 0.75 and 0.1 becomes 0.25.
    const Oldest oldest[] = {
        {2.0f, 0.9f, 128.0f, 0.75f},
        {0.5f, 0.1f, 512.0f, 0.25f},
        {0.0f, 0.5f, 128.0f, 0.5f},   // no frequency: the scale stays
    };
    for (const Oldest& o : oldest) {
        SCOPED_TRACE(o.frequency);
        // The oldest layout: seed in the version field, style, frequency, 4 bytes, persistence,
        // octaves.
        std::string bytes = "BPRL";
        // This 1 is the seed, as the check of Seed below shows.
        Append<int32_t>(bytes, 1);
        Append<int32_t>(bytes, 2);
        Append<float>(bytes, o.frequency);
        Append<int32_t>(bytes, -1);
        Append<float>(bytes, o.persistence);
        Append<int32_t>(bytes, 9);
        bytes += base;
        BasicPerlin d;
        // Values unlike the defaults, so the checks below prove that the load itself puts back
        // 0.75, 2 and 0.
        Param(d, "Offset")->value.f = 0.1f;
        Param(d, "Gain")->value.f = 0.2f;
        Param(d, "Octaves")->value.i = 3;
        ASSERT_TRUE(LoadRecord(d, bytes));
        EXPECT_EQ(Param(d, "Seed")->value.i, 1);
        EXPECT_EQ(Param(d, "Style")->value.i, 2);
        EXPECT_EQ(Param(d, "Scale")->value.f, o.scale);
        EXPECT_EQ(Param(d, "Persistence")->value.f, o.persistenceLoaded);
        // Neither the 9 in the record nor the 3 set before: the stored count is dropped for the
        // automatic one.
        EXPECT_EQ(Param(d, "Octaves")->value.i, 0);
        EXPECT_EQ(Param(d, "Offset")->value.f, 0.75f);
        EXPECT_EQ(Param(d, "Gain")->value.f, 2.0f);
        EXPECT_EQ(Param(d, "Stabilize")->value.b, 0);
    }
}

// A refused record must leave the device as it was. The foreign tag is found out before anything
// is changed, and the cut version 2 record has a readable seed that still must not be taken over.
TEST_F(BasicPerlinTest, ForeignAndTruncatedRecordsAreRefused) {
    BasicPerlin source;
    const std::string good = SaveRecord(source);
    BasicPerlin d;
    Param(d, "Scale")->value.f = 99.0f;
    std::string foreign = good;
    foreign[0] = 'X';
    uint64_t left = 0;
    EXPECT_FALSE(LoadRecord(d, foreign, &left));
    EXPECT_EQ(left, good.size() - 4);   // nothing read past the tag
    EXPECT_EQ(Param(d, "Scale")->value.f, 99.0f);

    Param(d, "Seed")->value.i = 5;
    std::string v2 = "BPRL";
    Append<int32_t>(v2, 2);
    Append<int32_t>(v2, 7);   // seed, then the record ends
    EXPECT_FALSE(LoadRecord(d, v2));
    EXPECT_EQ(Param(d, "Seed")->value.i, 5);   // nothing taken from a cut record
    // The cuts fall inside the version number, inside the tag of the base record, and one byte
    // before the end.
    for (size_t cut : {size_t(6), size_t(10), good.size() - 1}) EXPECT_FALSE(LoadRecord(d, good.substr(0, cut))) << cut;
}

// ---- editing and copies ---------------------------------------------------------------------

namespace {

// The dialog in a test: what it does to the device and how it ends.
std::function<void(Device*)> gDialogEdit;
int gDialogResult = 1;
bool gDialogChanged = true;

// Edits first and then reports. The changed flag is independent of the edit, so a test can make
// the two disagree.
int ScriptedBasicPerlinDialog(Device* device, bool* changed) {
    if (gDialogEdit) gDialogEdit(device);
    *changed = gDialogChanged;
    return gDialogResult;
}

// Installs the scripted dialog for one test and removes it at the end, also when an ASSERT leaves
// early. It does not reset the result or the changed flag; the tests set those themselves.
struct DialogHookScope {
    DialogHookScope() { Corvex::SetDialogHook("BPRL", &ScriptedBasicPerlinDialog); }
    ~DialogHookScope() {
        Corvex::SetDialogHook("BPRL", nullptr);
        gDialogEdit = nullptr;
    }
};

} // namespace

// Four dialog rounds on one device, each starting from the state the last one left. The link made
// after the first round is what the second must keep and the third must remove.
TEST_F(BasicPerlinTest, DialogOkMakesOrRemovesTheDistortionInput) {
    DialogHookScope hook;
    FieldSource* src = Source(FieldOf(Area(9, 9), [](int, int) { return 0.0f; }));
    BasicPerlin* d = Add<BasicPerlin>();
    gDialogResult = 1;
    gDialogEdit = [](Device* dev) { Param(*dev, "Distortion Enable")->value.b = 1; };
    EXPECT_TRUE(d->EditParameters());
    ASSERT_EQ(d->InputCount(), 1);
    EXPECT_EQ(d->Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
    ASSERT_TRUE(Link(src, d, 0));

    // Cancel after edits: every parameter back, the port as it was.
    gDialogResult = 2;
    gDialogEdit = [](Device* dev) {
        Param(*dev, "Distortion Enable")->value.b = 0;
        Param(*dev, "Scale")->value.f = 1000.0f;
    };
    doc.ClearCalls();
    EXPECT_FALSE(d->EditParameters());
    EXPECT_EQ(Param(*d, "Distortion Enable")->value.b, 1);
    EXPECT_EQ(Param(*d, "Scale")->value.f, 128.0f);
    EXPECT_EQ(d->InputCount(), 1);
    EXPECT_TRUE(d->Inputs()[0]->GetConnectedPort());
    // Undoing the edits counts as a change, so the document hears of it exactly once. The rfind
    // call with position 0 tests for a prefix.
    ASSERT_EQ(doc.Calls().size(), 1u);
    EXPECT_EQ(doc.Calls()[0].rfind("OnDeviceChanged", 0), 0u);

    // OK with distortion switched off: the input and its link go.
    gDialogResult = 1;
    gDialogEdit = [](Device* dev) { Param(*dev, "Distortion Enable")->value.b = 0; };
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(d->InputCount(), 0);
    // The source's end of the link must be cleared as well, or it would still point to a removed
    // port.
    EXPECT_TRUE(src->Outputs()[0]->FanOut().empty());

    // Cancel without edits: nothing at all.
    gDialogResult = 2;
    gDialogChanged = false;
    gDialogEdit = [](Device* dev) { Param(*dev, "Scale")->value.f = 50.0f; };
    doc.ClearCalls();
    EXPECT_FALSE(d->EditParameters());
    // The script did change the scale but reported no change. The 50 stays, because putting values
    // back depends on the reported flag and not on comparing parameters.
    EXPECT_EQ(Param(*d, "Scale")->value.f, 50.0f);
    EXPECT_TRUE(doc.Calls().empty());
    // The hook scope leaves this flag alone, so it is set back here for later tests.
    gDialogChanged = true;
}

// No hook is installed, so EditParameters takes its answer from the queue in ui. That answer edits
// nothing, which is why the flag is set by hand beforehand.
TEST_F(BasicPerlinTest, WithoutItsDialogTheGenericOneEditsAndThePortFollows) {
    BasicPerlin* d = Add<BasicPerlin>();
    Param(*d, "Distortion Enable")->value.b = 1;   // as the generic dialog would set it
    ui.dialogAnswers.push_back({Tellurix::TX_IDOK, true});
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(d->InputCount(), 1);
    ui.dialogAnswers.push_back({Tellurix::TX_IDCANCEL, false});
    EXPECT_FALSE(d->EditParameters());
}

TEST_F(BasicPerlinTest, RandomizeSeedAndCopyFrom) {
    BasicPerlin d;
    EXPECT_TRUE(d.RandomizeSeed(77));
    EXPECT_EQ(Param(d, "Seed")->value.i, 77);
    // A seed of 0 asks the device to pick one, so just the range can be checked.
    EXPECT_TRUE(d.RandomizeSeed(0));
    EXPECT_GE(Param(d, "Seed")->value.i, 0);
    EXPECT_LE(Param(d, "Seed")->value.i, 65535);

    BasicPerlin source;
    // Set by hand, since builds leave this table at zero and a copy of zeros would prove nothing.
    source.table.offsetX = 3.5f;
    source.table.offsetY = 7.25f;
    Param(source, "Style")->value.i = 3;
    Param(source, "Distortion Enable")->value.b = 1;
    source.UpdateDistortionPort(false);
    BasicPerlin copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.table.offsetX, 3.5f);
    EXPECT_EQ(copy.table.offsetY, 7.25f);
    EXPECT_EQ(Param(copy, "Style")->value.i, 3);
    // The copy gets its own distortion port with the same style, as its enable flag requires.
    ASSERT_EQ(copy.InputCount(), 1);
    EXPECT_EQ(copy.Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
}
