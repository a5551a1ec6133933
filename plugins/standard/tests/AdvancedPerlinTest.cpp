// The Advanced Perlin device: identity, parameters, the build against a cell-by-cell
// rendering of its algorithm over PerlinNoise::Noise2D (styles, multiscale types, profile,
// guides, automatic octaves, gain and bias), threaded and unthreaded, guides of other grids,
// records with their profile, editing and copies.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "core/platform/ClassicRandom.h"
#include "core/platform/MessageBoxCodes.h"
#include "plugins/standard/devices/AdvancedPerlin.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/NoiseRows.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// Checks the AdvPerlin device against a second, plainer computation of the same heights. A test
// fills an AdvSettings, Apply writes it into a device, BuildWorld runs the build, and ExpectCells
// compares the output with what Reference computes from the same settings, area, origin and
// guides. Reference has to follow the device's order of operations, down to where values are
// rounded to float and how coordinates are stepped. Further tests pin the parameter table, the
// byte layout of saved records, and what editing and copying keep. The dialog test steers a hook
// through two globals, which it sets before each edit.
struct AdvSettings {
    int style = 0;
    float scale = 1.0f;
    float persistence = 0.5f;
    float lacunarity = 2.051323413848877f;
    int octaves = 0;
    // A fixed seed makes runs repeatable. The other defaults equal the parameter defaults that
    // IdentityPortsAndParameters expects, so a test need set just what it varies.
    int seed = 2024;
    float steepness = 0.5f, elevation = 0.5f;
    float multiscalePower = 0.0f;
    int leadIn = 1, multiscaleType = 0;
    float offset = 0.0f, gain = 0.5f;
    int shapePower = 1;
    float distortionPower = 0.1f, persistenceGuide = 0.5f;
    bool profile = false;
    int levelCount = 0;
    // Entries 0 to 7 go to the device's level list, entry 8 to its rest level.
    ProfileLevel levels[9];
};

// Writes every parameter as well as the profile, so one device can be reused for several settings
// without leftovers from the last. The origin is not part of the settings and has to be set apart.
void Apply(AdvPerlin& d, const AdvSettings& s) {
    Param(d, "Style")->value.i = s.style;
    Param(d, "Scale")->value.f = s.scale;
    Param(d, "Persistence")->value.f = s.persistence;
    Param(d, "Lacunarity")->value.f = s.lacunarity;
    Param(d, "Octaves")->value.i = s.octaves;
    Param(d, "Seed")->value.i = s.seed;
    Param(d, "Steepness")->value.f = s.steepness;
    Param(d, "Elevation")->value.f = s.elevation;
    Param(d, "Multiscale Power")->value.f = s.multiscalePower;
    Param(d, "Multiscale Lead-in")->value.i = s.leadIn;
    Param(d, "Multiscale Type")->value.i = s.multiscaleType;
    Param(d, "Offset")->value.f = s.offset;
    Param(d, "Gain")->value.f = s.gain;
    Param(d, "Shapeguide Power")->value.i = s.shapePower;
    Param(d, "Distortion Power")->value.f = s.distortionPower;
    Param(d, "Persistence Guide")->value.f = s.persistenceGuide;
    d.customProfile = s.profile ? 1 : 0;
    d.levelCount = s.levelCount;
    for (int i = 0; i < 8; ++i) d.levels[i] = s.levels[i];
    d.restLevel = s.levels[8];
}

// Shapes a raw noise sample into the signal of one style. The factor 10/7 stretches a sample of
// 0.7 to 1, and the formulas then map v from -1..1 into -1..1. Styles 1, 3 and 5 peak at 1 where
// the noise is zero; 2 and 4 are the mirror images of 1 and 3.
double Signal(int style, double n) {
    const double v = n * (10.0 / 7.0);
    switch (style) {
    case 0: return v;
    case 1: return 1 - 2 * std::fabs(v);
    case 2: return 2 * std::fabs(v) - 1;
    case 3: {
        const double q = std::cos(2.244 * n);
        return 2 * q * q * q - 1;
    }
    case 4: {
        const double q = std::cos(2.244 * n);
        return 1 - 2 * q * q * q;
    }
    case 5: return 2 * (1 - std::fabs(v)) * (1 - std::fabs(v)) - 1;
    // The sign is put back after squaring, and in the next style after the root, so both stay odd
    // about zero and the root is not taken of a negative number.
    case 6: return v >= 0 ? v * v : -(v * v);
    case 7: return v >= 0 ? std::sqrt(v) : -std::sqrt(-v);
    default: {
        const double u = (v + 1) / 2;
        // Below zero the even power would rise again, so the signal is held at -1. For v = 0, u is
        // 0.5 and the signal is 2 x 0.0625 - 1 = -0.875.
        return u < 0 ? -1 : 2 * (u * u * u * u) - 1;
    }
    }
}

// The device's build, one cell at a time, in the 48 row bands of the worker.
std::vector<float> Reference(const WorldArea& a, float ox, float oy, const AdvSettings& s, const HField* shape = nullptr,
                             const HField* dist = nullptr, const HField* pers = nullptr) {
    // Both sides must be at least 2 cells, since the spacing below divides by W - 1 and H - 1.
    const int W = a.width, H = a.height;
    PerlinNoise t;
    Tellurix::ClassicSrand(static_cast<unsigned>(s.seed));
    // The table offsets are the first two numbers after seeding, x before y; swapping the calls
    // would move the whole noise field. The factor is 1/256, which scales exactly in float.
    t.offsetX = Tellurix::ClassicRand() * 0.00390625f;
    t.offsetY = Tellurix::ClassicRand() * 0.00390625f;
    const double ex = (static_cast<double>(a.x1) - a.x0) / s.scale;
    const double ey = (static_cast<double>(a.y1) - a.y0) / s.scale;
    const double dx = ex / (W - 1), dy = ey / (H - 1);
    int N = s.octaves;
    float f = 0.0f;
    // Octaves 0 means automatic: the count comes from the longer side's cells and extent. With 512
    // cells over an extent of 3, g = 9 - 1.585 = 7.415, giving 7 full octaves and a fraction of
    // 0.415. A set count leaves the fraction at 0.
    if (N == 0) {
        const int n = W >= H ? W - 1 : H - 1;
        const double e = W >= H ? ex : ey;
        const double P = std::bit_ceil(static_cast<unsigned>(n));
        double g = std::log2(P) - std::log(e) / std::log(2.0);
        if (g < 1) g = 1;
        // Rounded to float before it is split, because the fraction depends on that rounding.
        const float gf = static_cast<float>(g);
        N = static_cast<int>(gf);
        f = gf - N;
    }
    // The guide cannot stand in for more octaves than there are.
    const int E = std::min(s.shapePower, N);
    // The start is rounded to float once, while the steps from it are added in double. Doing both
    // in one type would shift the samples.
    const float startX = static_cast<float>(static_cast<double>(a.x0 - ox) / s.scale);
    const float startY = static_cast<float>(static_cast<double>(a.y0 - oy) / s.scale);
    float low = 0, high = 0, amp = 1;
    int k0 = 0;
    // The guide spans -1..1, so it counts 1 toward the range and the amplitude starts one step
    // down. At persistence 0.5, 4 octaves and power 2 the bound is 1 + 0.5 + 0.25 + 0.125 = 1.875.
    // With power 0 no octave is replaced and the guide comes on top.
    if (shape) {
        low = -1, high = 1, amp = s.persistence;
        for (int k = 1; k < E; ++k) low -= amp, high += amp, amp *= s.persistence;
        k0 = E;
    }
    for (int k = k0; k < N; ++k) low -= amp, high += amp, amp *= s.persistence;
    // Pulls both settings off 0 and 1, into 0.005..0.995, so that the logarithms stay finite. The
    // default 0.5 maps to itself, which makes both exponents about 1 and leaves the heights as
    // they are.
    const float st = 0.99f * s.steepness + 0.005f, el = 0.99f * s.elevation + 0.005f;
    const float kE = std::log(el) / std::log(0.5f), kS = std::log(1.0f - st) / std::log(0.5f);
    // Turns the offset from 0..1 into -1..1, the scale of the signals it is compared with.
    const double O = 2.0f * s.offset - 1.0f, G = s.gain, M = s.multiscalePower;
    const float amount = 0.25f * s.distortionPower;

    // Row y: the band's first row from the start, the others by additions.
    std::vector<double> rowY(static_cast<size_t>(H));
    // Every band but the last ends b rows further on, and the last takes the rest. With H = 101, b
    // is 2: the first band holds rows 0 to 2, the 46 middle ones two rows each, the last rows 95
    // to 100. With H = 13, b is 0, the middle bands are empty and the last holds rows 1 to 12.
    const int b = (H - 1) / 48;
    std::vector<std::pair<int, int>> bands = {{0, b}};
    for (int i = 1; i < 47; ++i) bands.push_back({bands.back().second + 1, bands.back().second + b});
    bands.push_back({bands.back().second + 1, H - 1});
    for (auto [r0, r1] : bands) {
        // The multiplication happens once per band and the additions restart from it, so the
        // rounding of a row's y depends on the band it falls in. Other band limits could change
        // the last bits.
        double y = startY + r0 * dy;
        for (int r = r0; r <= r1; ++r, y += dy) rowY[static_cast<size_t>(r)] = y;
    }

    std::vector<float> out(static_cast<size_t>(W) * H);
    for (int r = 0; r < H; ++r) {
        double cx = startX;
        for (int i = 0; i < W; ++i, cx += dx) {
            double w = 1.0, sum = 0, x = cx, y = rowY[static_cast<size_t>(r)];
            float av = 1.0f, p = s.persistence;
            // A guide value of 0.5 leaves the persistence alone, apart from the cap at 0.5. With
            // persistence 0.7 and guide strength 0.8, a guide of 0 gives 0.3, and a guide of 1
            // gives 1.1, held at 0.5.
            if (pers) p = std::min(std::max((pers->At(i, r) - 0.5f) * s.persistenceGuide + s.persistence, 0.0f), 0.5f);
            if (dist) {
                // The guide sets the direction of the shift, not its length: 0..1 is a full turn,
                // so 0.25 is 90 degrees and moves the sample along y by the whole amount.
                const float angle = dist->At(i, r) * 360.0f * 3.14159265358979f / 180.0f;
                x += std::cos(angle) * amount;
                y += std::sin(angle) * amount;
            }
            int j0 = 0;
            if (shape) {
                sum = 2.0f * shape->At(i, r) - 1.0f;
                // Amplitude and coordinates still step through the octaves the guide replaces, so
                // octave E gets the frequency and weight it would have without a guide.
                for (int k = 0; k < E; ++k) av *= p, x *= s.lacunarity, y *= s.lacunarity;
                j0 = E;
            }
            // Runs to N inclusive: the step past the full octaves is the fractional one, weighted
            // by f, which is 0 when the octave count was set by hand.
            for (int j = j0; j <= N; ++j) {
                float weight = j == N ? f : 1.0f;
                int style = s.style;
                if (s.profile) {
                    const ProfileLevel& l = j < s.levelCount ? s.levels[j] : s.levels[8];
                    style = l.style;
                    weight *= l.strength;
                }
                // Styles 1 to 5 sample at half the coordinates, the others at the full ones. In a
                // profile this is decided anew for each octave.
                const double c = (style >= 1 && style <= 5) ? 0.5 : 1.0;
                const double sig = Signal(style, t.Noise2D(c * x, c * y));
                double m = sig;
                // Octaves before the lead-in neither use the multiscale weight nor change it. From
                // there on the octave takes the current w first and updates it afterwards, so the
                // new weight acts on later octaves.
                if (j >= s.leadIn) {
                    m = sig * w;
                    double q;
                    switch (s.multiscaleType) {
                    // A q above 1 leaves the weight alone, so this type can lower w but not raise
                    // it. With offset 0 (O = -1), gain 0.5 and power 1, a signal of -0.4 gives q =
                    // 0.6 and w shrinks to 0.6 of itself.
                    case 0: q = ((m - O) * 2 * G - 1) * M + 1; if (q <= 1) w *= std::max(q, 0.0); break;
                    // Judges by the sum of the octaves before this one; the current octave is
                    // added further down.
                    case 1: q = ((sum - O) * 2 * G - 1) * M + 1; if (q <= 1) w *= std::max(q, 0.0); break;
                    // The floor of -1 instead of 0 lets w turn negative, which inverts the later
                    // octaves.
                    case 2: q = ((m - O) * 2 * G - 1) * M + 1; if (q <= 1) w *= std::max(q, -1.0); break;
                    case 3: q = std::fabs(((sum - O) * 2 * G - 1) * M + 1); if (q <= 1) w *= q; break;
                    // Sets w afresh instead of multiplying it, so a weight lowered by one octave
                    // can come back, unless it has reached 0 and the signal with it.
                    case 4: q = (2 * std::fabs(m - O) * 2 * G - 1) * M + 1; w = q > 1 ? 1 : std::max(q, 0.0); break;
                    default: break;
                    }
                }
                sum += m * av * weight;
                av *= p;
                x *= s.lacunarity;
                y *= s.lacunarity;
            }
            // Maps the estimated range to 0..1. The range knows nothing of level strengths or of
            // the fractional octave, so the sum can leave it and is clamped next.
            float v = static_cast<float>((sum - low) / (static_cast<double>(high) - low));
            v = std::min(std::max(v, 0.0f), 1.0f);
            // Steepness bends the two halves as mirror images about 0.5, which stays put. With kS
            // = 2, 0.25 becomes 0.125 and 0.75 becomes 0.875.
            if (v < 0.5f) v = std::pow(2 * v, kS) / 2;
            else if (v > 0.5f) v = 1 - std::pow(2 - 2 * v, kS) / 2;
            // Elevation: a height of 0.5 comes out as el, since kE is the logarithm of el to base
            // 0.5.
            out[static_cast<size_t>(r) * W + i] = std::min(std::max(std::pow(v, kE), 0.0f), 1.0f);
        }
    }
    return out;
}

ProfileLevel Level(int style, float strength) {
    ProfileLevel l;
    l.style = style;
    l.strength = strength;
    return l;
}

struct AdvancedPerlinTest : WorldFixture {};

} // namespace

TEST_F(AdvancedPerlinTest, IdentityPortsAndParameters) {
    AdvPerlin d;
    EXPECT_STREQ(d.GetTag(), "APRL");
    EXPECT_STREQ(d.GetTypeName(), "Advanced Perlin");
    EXPECT_STREQ(d.GetDescription(), "Advanced Perlin Noise");
    EXPECT_EQ(d.GetCategory(), 1);
    EXPECT_EQ(d.GetColor(), 0x68B12C);
    EXPECT_EQ(d.GetIdentity().destroy, &Corvex::DestroyDevice);
    ASSERT_EQ(d.InputCount(), 3);
    const char* names[] = {"Shaping Guide", "Distortion Guide", "Persistence Guide"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(d.Inputs()[static_cast<size_t>(i)]->GetName(), names[i]);
        EXPECT_EQ(d.Inputs()[static_cast<size_t>(i)]->style, PORT_STYLE_HIGHLIGHT);
        EXPECT_EQ(d.Inputs()[static_cast<size_t>(i)]->acceptedTypes, 4);
    }
    ASSERT_EQ(d.OutputCount(), 1);
    EXPECT_STREQ(d.Outputs()[0]->GetName(), "Primary Output");
    EXPECT_EQ(d.customProfile, 0);
    EXPECT_EQ(d.levelCount, 0);
    for (const ProfileLevel& l : d.levels) EXPECT_TRUE(l.style == 0 && l.strength == 1.0f);
    EXPECT_TRUE(d.restLevel.style == 0 && d.restLevel.strength == 1.0f);

    struct Row {
        const char* name;
        int type;
        // Doubles hold float and integer entries alike; each is narrowed to the parameter's own
        // type before the comparison, so exact equality is fair.
        double value, minimum, maximum;
        int style;
    };
    const Row rows[] = {
        {"Style", PT_CHOICE, 0, 0, 8, 0},
        {"Scale", PT_FLOAT, 1, 0.00625f, 24, 0x201},
        {"Persistence", PT_FLOAT, 0.5, 0, 0.75, 0},
        {"Lacunarity", PT_FLOAT, 2.051323413848877f, 1, 8, 0},
        {"Octaves", PT_INTEGER, 0, 0, 16, 0},
        {"Seed", PT_INTEGER, -1, 0, 65535, 0x2},
        {"Steepness", PT_FLOAT, 0.5, 0, 1, 0},
        {"Elevation", PT_FLOAT, 0.5, 0, 1, 0},
        {"Multiscale Power", PT_FLOAT, 0, 0, 1, 0},
        {"Multiscale Lead-in", PT_INTEGER, 1, 0, 8, 0},
        {"Multiscale Type", PT_CHOICE, 0, 0, 4, 0},
        {"Offset", PT_FLOAT, 0, 0, 1, 0},
        {"Gain", PT_FLOAT, 0.5, 0, 1, 0},
        {"Shapeguide Power", PT_INTEGER, 1, 0, 4, 0},
        {"Distortion Power", PT_FLOAT, 0.1f, 0, 1, 0},
        {"Persistence Guide", PT_FLOAT, 0.5, 0, 1, 0},
    };
    ASSERT_EQ(d.ParameterCount(), 16);
    for (int i = 0; i < 16; ++i) {
        const Parameter& p = *d.Parameters().GetParameter(i);
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(p.name, r.name);
        EXPECT_EQ(p.type, r.type);
        EXPECT_EQ(p.style, r.style);
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.GetText(), nullptr);
        if (r.type == PT_FLOAT) {
            EXPECT_EQ(p.value.f, static_cast<float>(r.value));
            EXPECT_EQ(p.minimum.f, static_cast<float>(r.minimum));
            EXPECT_EQ(p.maximum.f, static_cast<float>(r.maximum));
        } else {
            // A negative value in the table marks a default that is not compared. Of the integer
            // rows, Seed is the one that uses it.
            if (r.value >= 0) {
                EXPECT_EQ(p.value.i, static_cast<int>(r.value));
            }
            EXPECT_EQ(p.minimum.i, static_cast<int>(r.minimum));
            EXPECT_EQ(p.maximum.i, static_cast<int>(r.maximum));
        }
    }
    const Parameter& style = *Param(d, "Style");
    ASSERT_EQ(style.GetChoiceCount(), 9);
    EXPECT_STREQ(style.GetChoiceLabel(3), "Smooth Ridged");
    EXPECT_STREQ(style.GetChoiceLabel(8), "Keeper's Choice 1");
    const Parameter& type = *Param(d, "Multiscale Type");
    ASSERT_EQ(type.GetChoiceCount(), 5);
    EXPECT_STREQ(type.GetChoiceLabel(2), "Bi-Signal Level");
    EXPECT_STREQ(type.GetChoiceLabel(4), "Classical");
}

TEST_F(AdvancedPerlinTest, AutomaticOctavesAndTheRangeEstimate) {
    struct Octaves {
        int cells;
        double extent;
        int octaves;
        float fraction;
    };
    // Subtracts the 7 after rounding to float, as the split into count and fraction does; rounding
    // the fraction on its own could differ in the last bits.
    const float f415 = static_cast<float>(9.0 - std::log(3.0) / std::log(2.0)) - 7.0f;
    const Octaves octaves[] = {
        {512, 8.0, 6, 0.0f},      // 9 - 3
        {500, 8.0, 6, 0.0f},      // the next power of two above 500 is 512
        {512, 1024.0, 1, 0.0f},   // 9 - 10 = -1, raised to 1
        {512, 3.0, 7, f415},
        {512, 0.0, 1, 0.0f},      // no extent: one octave
        {512, 1e-30, 64, 0.0f},   // 9 + 99.7: held at 64
    };
    for (const Octaves& o : octaves) {
        // Neither -1 is a possible result, so an output the call leaves unset shows up as a
        // failure.
        int32_t n = -1;
        float f = -1;
        AdvPerlin::AutomaticOctaves(o.cells, o.extent, n, f);
        EXPECT_EQ(n, o.octaves) << o.cells << " over " << o.extent;
        EXPECT_EQ(f, o.fraction) << o.cells << " over " << o.extent;
    }

    struct Range {
        bool guided;
        int octaves, shaping;
        float p, bound;
    };
    const Range ranges[] = {
        {false, 3, 1, 0.5f, 1.75f},      // 1 + p + p^2
        {true, 3, 1, 0.5f, 1.75f},       // the guide counts as octave 0
        {true, 3, 0, 0.5f, 1.875f},      // power 0: the guide on top of every octave
        {true, 4, 2, 0.5f, 1.875f},
        {false, 0, 0, 0.5f, 0.0f},
    };
    for (const Range& r : ranges) {
        auto range = AdvPerlin::EstimateRange(r.guided, r.octaves, r.shaping, r.p);
        // The range is symmetric about zero. The comparison can be exact because sums of powers of
        // 0.5 have no rounding error here.
        EXPECT_EQ(range.first, -r.bound);
        EXPECT_EQ(range.second, r.bound);
    }
}

TEST_F(AdvancedPerlinTest, EveryStyleAndMultiscaleTypeMatchesTheCellByCellBuild) {
    // H above 48 rows so that the bands hold several rows each, and below for empty bands.
    const WorldArea tall = Area(21, 101, -0.4f, 0.1f, 2.6f, 1.9f);
    // Wider than high, while the other area is higher than wide, so the automatic octave count is
    // taken once from each side. Here 44 steps round up to 64 and the extent is 3 / 0.35 = 8.57,
    // so g is about 2.9: two full octaves and a fraction.
    const WorldArea flat = Area(45, 13, 0.0f, 0.0f, 3.0f, 1.0f);
    struct Case {
        int style, type;
        float power;
        int leadIn, octaves;
        float steepness, elevation, offset, gain;
    };
    // Each of the nine styles appears once and each multiscale type at least once. Steepness and
    // elevation also take the ends 0 and 1, where the logarithms depend on the inset, and octaves
    // mix automatic with set counts.
    const Case cases[] = {
        {0, 0, 0.0f, 1, 0, 0.5f, 0.5f, 0.0f, 0.5f},  {1, 0, 0.8f, 1, 0, 0.3f, 0.6f, 0.4f, 0.7f},
        {2, 1, 0.6f, 0, 5, 0.7f, 0.4f, 0.6f, 0.2f},  {3, 2, 1.0f, 2, 0, 0.9f, 0.1f, 0.5f, 0.9f},
        {4, 3, 0.5f, 1, 4, 0.1f, 0.9f, 0.3f, 0.4f},  {5, 4, 0.7f, 1, 0, 0.5f, 0.5f, 0.8f, 0.6f},
        {6, 4, 1.0f, 0, 6, 0.0f, 1.0f, 0.2f, 1.0f},  {7, 1, 0.9f, 3, 0, 1.0f, 0.0f, 0.5f, 0.5f},
        {8, 2, 0.4f, 1, 3, 0.6f, 0.7f, 0.1f, 0.3f},
    };
    for (const WorldArea& area : {tall, flat}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "style " << c.style << " type " << c.type << " area " << area.width);
            // New parts and a new device for each case, so no setting carries over from the one
            // before.
            parts = std::make_unique<Parts>();
            AdvPerlin* d = Add<AdvPerlin>();
            AdvSettings s;
            s.style = c.style;
            s.multiscaleType = c.type;
            s.multiscalePower = c.power;
            s.leadIn = c.leadIn;
            s.octaves = c.octaves;
            s.steepness = c.steepness;
            s.elevation = c.elevation;
            s.offset = c.offset;
            s.gain = c.gain;
            s.scale = 0.35f;
            s.seed = 100 + c.style;
            Apply(*d, s);
            // An origin away from the default; Reference must get the same pair. The tests that
            // leave the origin alone pass 0.5, 0.5.
            d->SetOrigin(0.2f, -0.1f);
            // Even styles build with threads allowed, odd ones without, and both must match the
            // same reference.
            ASSERT_TRUE(BuildWorld(area, c.style % 2 == 0));
            ExpectCells(Output(d), Reference(area, 0.2f, -0.1f, s));
        }
    }
}

TEST_F(AdvancedPerlinTest, ProfileAndGuidesMatchTheCellByCellBuild) {
    const WorldArea area = Area(29, 61, 0.0f, 0.0f, 1.5f, 3.0f);
    HFieldRef shape = FieldOf(area, [](int i, int j) { return 0.5f + 0.4f * std::sin(0.3f * i + 0.2f * j); });
    HFieldRef dist = FieldOf(area, [](int i, int j) { return static_cast<float>((i * 13 + j * 7) % 17) / 16.0f; });
    HFieldRef pers = FieldOf(area, [](int i, int j) { return static_cast<float>((i + 2 * j) % 10) / 9.0f; });
    FieldSource* s0 = Source(shape);
    FieldSource* s1 = Source(dist);
    FieldSource* s2 = Source(pers);
    AdvPerlin* d = Add<AdvPerlin>();

    AdvSettings s;
    s.scale = 0.5f;
    // Above the 0.5 that caps a guided persistence, so the cap comes into play when the third
    // guide is linked.
    s.persistence = 0.7f;
    s.multiscalePower = 0.5f;
    s.multiscaleType = 1;
    s.profile = true;
    s.levelCount = 3;
    s.levels[0] = Level(1, 1.5f);
    s.levels[1] = Level(7, 0.25f);
    s.levels[2] = Level(4, 2.0f);
    // The rest level. Here 60 steps round up to 64 over an extent of 6, so g is 3.415: octaves 0
    // to 2 use the three listed levels and the fractional octave uses this one.
    s.levels[8] = Level(8, 0.75f);
    s.distortionPower = 0.6f;
    s.persistenceGuide = 0.8f;
    struct Wiring {
        bool shape, dist, pers;
        int shapePower;
    };
    // Covers no guide, each guide alone and all together. The last power of 4 exceeds the 3 full
    // octaves and is cut to 3, which leaves just the fractional octave on top of the guide.
    const Wiring wirings[] = {
        {false, false, false, 1}, {true, false, false, 2}, {true, false, false, 0},
        {false, true, false, 1},  {false, false, true, 1}, {true, true, true, 4},
    };
    for (const Wiring& w : wirings) {
        SCOPED_TRACE(testing::Message() << w.shape << w.dist << w.pers << " power " << w.shapePower);
        // Unlinks all three inputs first, since the device is shared by the wirings and an old
        // link would outlive its case.
        for (int i = 0; i < 3; ++i) world().DisconnectPort(d, i, PK_INPUT);
        if (w.shape) {
            ASSERT_TRUE(Link(s0, d, 0));
        }
        if (w.dist) {
            ASSERT_TRUE(Link(s1, d, 1));
        }
        if (w.pers) {
            ASSERT_TRUE(Link(s2, d, 2));
        }
        s.shapePower = w.shapePower;
        Apply(*d, s);
        ASSERT_TRUE(BuildWorld(area, true));
        ExpectCells(Output(d), Reference(area, 0.5f, 0.5f, s, w.shape ? shape.Get() : nullptr,
                                         w.dist ? dist.Get() : nullptr, w.pers ? pers.Get() : nullptr));
    }
}

TEST_F(AdvancedPerlinTest, NeutralSettingsChangeNothing) {
    const WorldArea area = Area(33, 33, 0.0f, 0.0f, 2.0f, 2.0f);
    AdvPerlin* d = Add<AdvPerlin>();
    AdvSettings s;
    s.style = 2;
    s.octaves = 5;
    // Applies a full set of settings, builds and hands back the field. It uses EXPECT because the
    // ASSERT macros return without a value and cannot stand in a lambda that returns one.
    auto build = [&](const AdvSettings& v) {
        Apply(*d, v);
        EXPECT_TRUE(BuildWorld(area, true));
        return Output(d);
    };
    const HFieldRef plain = build(s);
    // Multiscale power 0: every type is the same as none.
    for (int type = 0; type < 5; ++type) {
        AdvSettings v = s;
        // At power 0 each formula gives q = 1, so w keeps its starting value of 1.
        v.multiscaleType = type;
        EXPECT_TRUE(SameCells(build(v), plain)) << "type " << type;
    }
    // A lead-in of N or more leaves every octave at weight 1.
    AdvSettings late = s;
    late.multiscalePower = 1.0f;
    late.multiscaleType = 4;
    // With five octaves set, step 5 is the first to reach the multiscale weight, and its own
    // weight is the fraction 0.
    late.leadIn = 5;
    EXPECT_TRUE(SameCells(build(late), plain));
    // Profile on with no levels: every octave takes the rest level.
    AdvSettings rest = s;
    // Moves the device's own style away from 2, so a match with the plain field can come just from
    // the rest level, which has style 2 at strength 1.
    rest.style = 0;
    rest.profile = true;
    rest.levelCount = 0;
    rest.levels[0] = Level(6, 3.0f);   // not used
    rest.levels[8] = Level(2, 1.0f);
    EXPECT_TRUE(SameCells(build(rest), plain));
    // The same seed and settings again.
    EXPECT_TRUE(SameCells(build(s), plain));
}

TEST_F(AdvancedPerlinTest, ThreadedAndUnthreadedBuildsAreIdentical) {
    const WorldArea area = Area(200, 150, 0.0f, 0.0f, 4.0f, 3.0f);
    AdvPerlin* d = Add<AdvPerlin>();
    AdvSettings s;
    s.style = 3;
    s.multiscalePower = 0.7f;
    s.multiscaleType = 2;
    Apply(*d, s);
    ASSERT_TRUE(BuildWorld(area, false));
    // Keeps the unthreaded field as the yardstick for the builds that follow.
    const HFieldRef single = Output(d);
    RecordingBuilder recorder(&world());
    ASSERT_TRUE(BuildWorld(area, true, nullptr, &recorder));
    EXPECT_TRUE(SameCells(single, Output(d)));
    // Every kernel the processor offers gives the same field.
    for (NoiseRows::Kernel k : {NoiseRows::Kernel::Portable}) {
        // The limit is not tied to a device, so it also holds for later builds until it is set
        // again.
        NoiseRows::LimitKernel(k);
        ASSERT_TRUE(BuildWorld(area, true));
        EXPECT_TRUE(SameCells(single, Output(d))) << "kernel " << static_cast<int>(k);
    }
    // Lifts the limit again, so tests that run later are not held to the portable kernel.
    NoiseRows::LimitKernel(NoiseRows::Kernel::Vector);
    const auto reports = recorder.Reports();
    ASSERT_FALSE(reports.empty());
    // Progress has to open at 0 and close at 100; the steps between are left open because threads
    // share the work.
    EXPECT_EQ(reports.front().first, 0);
    EXPECT_EQ(reports.back().first, 100);
}

TEST_F(AdvancedPerlinTest, GuidesOfAnotherGridFailTheBuild) {
    // One column short of the area built below, so the mismatch is as small as it can be.
    FieldSource* src = Source(FieldOf(Area(20, 20), [](int, int) { return 0.5f; }));
    for (int input = 0; input < 3; ++input) {
        SCOPED_TRACE(input);
        AdvPerlin* d = Add<AdvPerlin>();
        ASSERT_TRUE(Link(src, d, input));
        std::string failure;
        EXPECT_FALSE(BuildWorld(Area(21, 20), false, &failure));
        // The message must name the input at fault, which tells the three guides apart.
        EXPECT_NE(failure.find(d->GetInputName(input)), std::string::npos) << failure;
        EXPECT_FALSE(Output(d));
        // The device stays in the world for the next round. Left linked, its guide could fail that
        // build in place of the input under test.
        world().DisconnectPort(d, input, PK_INPUT);
    }
}

TEST_F(AdvancedPerlinTest, SeveralTilesBuildOneDeviceAtOnceAndStopsAreHonoured) {
    AdvPerlin* d = Add<AdvPerlin>();
    AdvSettings s;
    s.style = 5;
    s.seed = 7;
    Apply(*d, s);
    constexpr int kTiles = 4;
    // One result set per thread, so the builds share the device but not their output.
    BuildResultSet sets[kTiles];
    // Tiles stacked along y, each one unit high; the upper edge of one is the lower edge of the
    // next.
    auto tile = [](int t) { return Area(49, 49, 0.0f, static_cast<float>(t), 1.0f, static_cast<float>(t) + 1.0f); };
    std::vector<std::thread> threads;
    for (int t = 0; t < kTiles; ++t) {
        // The tile number is captured by value, because the loop goes on changing it while the
        // thread runs.
        threads.emplace_back([&, t] {
            BuildContext c(nullptr, &sets[t]);
            c.area = tile(t);
            c.threadsAllowed = true;
            EXPECT_EQ(d->Build(c), BUILD_DONE);
        });
    }
    // All builds must have ended before their result sets are read.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kTiles; ++t)
        ExpectCells(CastToHField(sets[t].doGetDevice(d).GetPacket(RESULT_SLOT_OUTPUT, 0)), Reference(tile(t), 0.5f, 0.5f, s));
    // The seeded offsets must not end up in the device's own table: the builds run at once on one
    // device, and writing there would let them disturb each other.
    EXPECT_EQ(d->table.offsetX, 0.0f);

    RecordingBuilder recorder(&world());
    // Makes the recorder call a halt during the build, which must then report that nothing was
    // built and leave no output.
    recorder.stopAfter = 3;
    BuildContext c(&recorder, &results());
    c.area = Area(65, 65);
    EXPECT_EQ(d->Build(c), BUILD_NOT_BUILT);
    EXPECT_FALSE(Output(d));
}

// ---- records --------------------------------------------------------------------------------

TEST_F(AdvancedPerlinTest, RecordCarriesTheProfileAtItsOffsets) {
    AdvPerlin a;
    a.customProfile = 1;
    a.levelCount = 2;
    a.levels[0] = Level(3, 0.5f);
    a.levels[1] = Level(8, 1.75f);
    // The last byte of a 16-byte level entry, after style, strength and the other reserved bytes.
    // It must survive a save and load although no formula uses it.
    a.levels[1].reserved[7] = 0x5A;
    a.restLevel = Level(6, 0.25f);
    Param(a, "Lacunarity")->value.f = 3.0f;
    const std::string bytes = SaveRecord(a);
    // The part before the base record: 4 bytes of tag, version, profile flag and a 4-byte count
    // make 10; eight levels of 16 bytes reach 138; the rest level ends at 154, where the next
    // 4-byte tag starts.
    ASSERT_GT(bytes.size(), 158u);
    EXPECT_EQ(bytes.substr(0, 4), "APRL");
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[5], 1);
    int32_t count = 0, style = 0;
    float strength = 0;
    // Copied out byte by byte because offset 6 is not aligned for an integer.
    std::memcpy(&count, bytes.data() + 6, 4);
    EXPECT_EQ(count, 2);
    std::memcpy(&style, bytes.data() + 10 + 16, 4);
    std::memcpy(&strength, bytes.data() + 10 + 16 + 4, 4);
    // Read from entry 1, at 10 + 16, which shows that the entries are 16 bytes apart.
    EXPECT_EQ(style, 8);
    EXPECT_EQ(strength, 1.75f);
    EXPECT_EQ(static_cast<uint8_t>(bytes[10 + 16 + 15]), 0x5A);
    std::memcpy(&style, bytes.data() + 138, 4);
    EXPECT_EQ(style, 6);
    EXPECT_EQ(bytes.substr(154, 4), "SPRK");

    AdvPerlin b;
    // Starts at 1 so that the 0 expected below proves the load consumed the whole record.
    uint64_t left = 1;
    ASSERT_TRUE(LoadRecord(b, bytes, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(b.customProfile, 1);
    EXPECT_EQ(b.levelCount, 2);
    EXPECT_EQ(b.levels[1].style, 8);
    EXPECT_EQ(b.levels[1].reserved[7], 0x5A);
    EXPECT_EQ(b.restLevel.strength, 0.25f);
    EXPECT_EQ(Param(b, "Lacunarity")->value.f, 3.0f);
}

TEST_F(AdvancedPerlinTest, OlderAndDamagedRecords) {
    AdvPerlin source;
    Param(source, "Seed")->value.i = 555;
    // The part of the record without the profile, used to put together a version 1 record by hand.
    const std::string base = BaseRecord(source);
    {   // version 1: no profile; the device keeps its own
        std::string bytes = "APRL";
        bytes += '\x01';
        bytes += base;
        AdvPerlin d;
        ASSERT_TRUE(LoadRecord(d, bytes));
        EXPECT_EQ(Param(d, "Seed")->value.i, 555);
        EXPECT_EQ(d.customProfile, 0);
        EXPECT_EQ(d.levelCount, 0);
        EXPECT_EQ(d.restLevel.strength, 1.0f);
    }
    AdvPerlin good;
    good.customProfile = 1;
    // A full list, so the entries damaged below, up to the last one at 10 + 16 x 7, all count as
    // used.
    good.levelCount = 8;
    const std::string record = SaveRecord(good);
    struct Damage {
        size_t at;
        int32_t value;
        const char* what;
    };
    // Count 9 and style 9 are each one past the highest allowed value, 8. Offset 138 hits the
    // style of the rest level.
    const Damage damages[] = {
        {6, 9, "level count"}, {6, -1, "level count"}, {10 + 16 * 3, 9, "style"},
        {10 + 16 * 7, -2, "style"}, {138, 100, "style"},
    };
    for (const Damage& dmg : damages) {
        SCOPED_TRACE(testing::Message() << "offset " << dmg.at << " value " << dmg.value);
        std::string bytes = record;
        std::memcpy(bytes.data() + dmg.at, &dmg.value, 4);
        AdvPerlin d;
        // A value that differs from the one in the record, to show that a failed load leaves the
        // parameters alone as well.
        Param(d, "Seed")->value.i = 1;
        // Sets up the reader by hand because its error text is needed after the load.
        Tellurix::MemoryInputStream in(bytes.data(), bytes.size());
        Tellurix::BinaryReader reader(in);
        EXPECT_FALSE(d.Load(reader));
        EXPECT_NE(reader.Error().find(dmg.what), std::string::npos) << reader.Error();
        // Nothing of the damaged record is taken.
        EXPECT_EQ(d.customProfile, 0);
        EXPECT_EQ(d.levelCount, 0);
        EXPECT_EQ(Param(d, "Seed")->value.i, 1);
    }
    std::string foreign = record;
    foreign[3] = 'X';
    AdvPerlin d;
    uint64_t left = 0;
    EXPECT_FALSE(LoadRecord(d, foreign, &left));
    // Just the 4 bytes of the tag are read before the load gives up, so a foreign record is turned
    // away at its start.
    EXPECT_EQ(left, record.size() - 4);
    // The cuts fall after the version byte, inside a level entry, inside the rest level, and one
    // byte before the end.
    for (size_t cut : {size_t(5), size_t(40), size_t(150), record.size() - 1})
        EXPECT_FALSE(LoadRecord(d, record.substr(0, cut))) << cut;
}

// ---- editing and copies ---------------------------------------------------------------------

namespace {

// The hook is a plain function and cannot capture anything, so the test hands it the edit and the
// answer through these globals.
std::function<void(Device*)> gEdit;
int gResult = 1;

// Plays the part of the user: runs the edit on the live device, reports a change and returns the
// preset answer. In the test below 1 accepts and 2 cancels.
int ScriptedAdvancedPerlinDialog(Device* device, bool* changed) {
    if (gEdit) gEdit(device);
    *changed = true;
    return gResult;
}

} // namespace

TEST_F(AdvancedPerlinTest, CancelRestoresParametersAndRefreshesPreviewsWhenTheSeedChanged) {
    Corvex::SetDialogHook("APRL", &ScriptedAdvancedPerlinDialog);
    AdvPerlin* d = Add<AdvPerlin>();
    Param(*d, "Seed")->value.i = 10;

    gResult = 2;
    gEdit = [](Device* dev) {
        Param(*dev, "Seed")->value.i = 11;
        // Cancel restores the parameter list; the level count is a plain member of the device and
        // keeps the edited value.
        static_cast<AdvPerlin*>(dev)->levelCount = 4;   // outside the list: kept
    };
    doc.ClearCalls();
    EXPECT_FALSE(d->EditParameters());
    EXPECT_EQ(Param(*d, "Seed")->value.i, 10);
    EXPECT_EQ(d->levelCount, 4);
    std::vector<std::string> calls = doc.Calls();
    // Undoing a changed seed calls for both a preview rebuild and a view update, in this order.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "RequestPreviewRebuild");
    EXPECT_EQ(calls[1], "UpdateAllViews 31");

    // The same cancel with the seed untouched: Gain goes back to its default, and the document
    // hears just of the device change.
    gEdit = [](Device* dev) { Param(*dev, "Gain")->value.f = 0.9f; };
    doc.ClearCalls();
    EXPECT_FALSE(d->EditParameters());
    EXPECT_EQ(Param(*d, "Gain")->value.f, 0.5f);
    calls = doc.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // rfind with position 0 tests for a prefix, so whatever follows the name in the recorded call
    // is left open.
    EXPECT_EQ(calls[0].rfind("OnDeviceChanged", 0), 0u);

    // The Gain edit is still installed; with the answer now 1 the new value stays.
    gResult = 1;
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(Param(*d, "Gain")->value.f, 0.9f);

    // The hook and the edit would outlive this test, so both are taken away here.
    Corvex::SetDialogHook("APRL", nullptr);
    gEdit = nullptr;
    // The generic dialog stands in while no dialog is registered.
    ui.dialogAnswers.push_back({Tellurix::TX_IDOK, true});
    EXPECT_TRUE(d->EditParameters());
}

TEST_F(AdvancedPerlinTest, RandomizeSeedAndCopyFrom) {
    AdvPerlin d;
    // A nonzero argument becomes the seed itself. With 0 the device picks one, so just its range
    // can be checked.
    EXPECT_TRUE(d.RandomizeSeed(4000));
    EXPECT_EQ(Param(d, "Seed")->value.i, 4000);
    EXPECT_TRUE(d.RandomizeSeed(0));
    EXPECT_GE(Param(d, "Seed")->value.i, 0);
    EXPECT_LE(Param(d, "Seed")->value.i, 65535);

    AdvPerlin source;
    // The noise table is no parameter, so its offsets show that the copy covers more than the
    // parameter list.
    source.table.offsetX = 1.5f;
    source.table.offsetY = 2.5f;
    source.customProfile = 1;
    source.levelCount = 5;
    // Entry 4 is the last one in use with a count of 5.
    source.levels[4] = Level(7, 0.5f);
    source.restLevel = Level(2, 1.25f);
    Param(source, "Octaves")->value.i = 9;
    AdvPerlin copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.table.offsetX, 1.5f);
    EXPECT_EQ(copy.table.offsetY, 2.5f);
    EXPECT_EQ(copy.customProfile, 1);
    EXPECT_EQ(copy.levelCount, 5);
    EXPECT_EQ(copy.levels[4].style, 7);
    EXPECT_EQ(copy.restLevel.strength, 1.25f);
    EXPECT_EQ(Param(copy, "Octaves")->value.i, 9);
    // Copying must not add a second set of inputs to those the constructor made.
    EXPECT_EQ(copy.InputCount(), 3);
}
