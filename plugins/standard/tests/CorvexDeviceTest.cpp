// The standard library's device frame: create and destroy functions, seeds, the dialog hook
// table and the edit convention around it, the row-band split, and the row kernels of the
// noise devices against the single-point operations.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/device/Parameter.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/threading/ThreadHelperScanline.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/NoiseRows.h"
#include "plugins/standard/noise/GradientNoise.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

struct CorvexDeviceTest : WorldFixture {};

int gHookCalls = 0;
int AnswerOk(Device* d, bool* changed) {
    ++gHookCalls;
    Param(*d, "Scale")->value.f = 999.0f;
    *changed = true;
    return 1;
}
int AnswerCancelChanged(Device* d, bool* changed) {
    ++gHookCalls;
    Param(*d, "Scale")->value.f = 555.0f;
    *changed = true;
    return 2;
}
int AnswerCancelClean(Device*, bool* changed) {
    ++gHookCalls;
    *changed = false;
    return 2;
}

} // namespace

TEST_F(CorvexDeviceTest, CreateAndDestroyFunctions) {
    Device* a = Corvex::CreateDevice<BasicPerlin>();
    Device* b = Corvex::CreateDevice<BasicPerlin>();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a->GetTag(), "BPRL");
    EXPECT_EQ(a->GetIdentity().create, &Corvex::CreateDevice<BasicPerlin>);
    a->GetIdentity().destroy(a);
    Corvex::DestroyDevice(b);
    Corvex::DestroyDevice(nullptr);
    for (int i = 0; i < 100; ++i) {
        const int32_t seed = Corvex::SeedTick();
        ASSERT_GE(seed, 0);
        ASSERT_LE(seed, 65535);
    }
}

TEST_F(CorvexDeviceTest, DialogHookTable) {
    EXPECT_EQ(Corvex::FindDialogHook("ZZZZ"), nullptr);
    EXPECT_TRUE(Corvex::SetDialogHook("ZZZZ", &AnswerOk));
    EXPECT_EQ(Corvex::FindDialogHook("ZZZZ"), &AnswerOk);
    EXPECT_TRUE(Corvex::SetDialogHook("ZZZZ", &AnswerCancelClean));   // replaced
    EXPECT_EQ(Corvex::FindDialogHook("ZZZZ"), &AnswerCancelClean);
    EXPECT_TRUE(Corvex::SetDialogHook("YYYY", &AnswerOk));
    EXPECT_TRUE(Corvex::SetDialogHook("ZZZZ", nullptr));              // removed
    EXPECT_EQ(Corvex::FindDialogHook("ZZZZ"), nullptr);
    EXPECT_EQ(Corvex::FindDialogHook("YYYY"), &AnswerOk);
    EXPECT_TRUE(Corvex::SetDialogHook("YYYY", nullptr));
    for (const char* bad : {"", "ABC", "ABCDE"}) {
        EXPECT_FALSE(Corvex::SetDialogHook(bad, &AnswerOk)) << bad;
        EXPECT_EQ(Corvex::FindDialogHook(bad), nullptr) << bad;
    }
    EXPECT_FALSE(Corvex::SetDialogHook(nullptr, &AnswerOk));
    EXPECT_EQ(Corvex::FindDialogHook(nullptr), nullptr);
}

TEST_F(CorvexDeviceTest, EditWithDialogFollowsTheLibraryConvention) {
    BasicPerlin* d = Add<BasicPerlin>();
    const float scale = Param(*d, "Scale")->value.f;
    gHookCalls = 0;

    // No dialog registered: the generic one runs (scripted here).
    ui.dialogAnswers.push_back({Tellurix::TX_IDOK, true});
    EXPECT_TRUE(Corvex::EditWithDialog(*d));
    EXPECT_EQ(gHookCalls, 0);

    Corvex::SetDialogHook("BPRL", &AnswerCancelChanged);
    doc.ClearCalls();
    EXPECT_FALSE(Corvex::EditWithDialog(*d));
    EXPECT_EQ(Param(*d, "Scale")->value.f, scale);
    EXPECT_EQ(d->Parameters().owner, d);
    ASSERT_EQ(doc.Calls().size(), 1u);
    EXPECT_EQ(doc.Calls()[0].rfind("OnDeviceChanged", 0), 0u);

    Corvex::SetDialogHook("BPRL", &AnswerCancelClean);
    doc.ClearCalls();
    EXPECT_FALSE(Corvex::EditWithDialog(*d));
    EXPECT_TRUE(doc.Calls().empty());

    Corvex::SetDialogHook("BPRL", &AnswerOk);
    EXPECT_TRUE(Corvex::EditWithDialog(*d));
    EXPECT_EQ(Param(*d, "Scale")->value.f, 999.0f);
    EXPECT_EQ(gHookCalls, 3);
    Corvex::SetDialogHook("BPRL", nullptr);
}

TEST(ThreadHelperScanlineTest, BandsSplitTheRowsInFixedBands) {
    struct Case {
        int first, last, bands;
        std::vector<std::pair<int, int>> expected;   // first few bands, then the last
    };
    class Recorder : public ThreadHelperScanline {
    public:
        Recorder(int first, int last, int bands) : ThreadHelperScanline(nullptr, false, first, last, bands) {}
        bool DoBand(const Band& band, void*) override {
            rows += band.last - band.first + 1;
            return true;
        }
        int rows = 0;
    };
    auto split = [](int first, int last, int bands) {
        Recorder r(first, last, bands);
        r.Setup();
        std::vector<std::pair<int, int>> out;
        for (DeviceThreadItem* item : r.queue) {
            auto* b = static_cast<ThreadHelperScanline::Band*>(item);
            EXPECT_EQ(b->index, static_cast<int>(out.size()));
            out.emplace_back(b->first, b->last);
        }
        // Set up without a run: the bands go back here.
        for (DeviceThreadItem* item : r.queue) r.ReleaseItem(item);
        r.queue.clear();
        return out;
    };
    // 1025 rows in 48 bands: b = 21; band 0 takes 22 rows, the last one the remainder.
    auto big = split(0, 1024, 48);
    ASSERT_EQ(big.size(), 48u);
    EXPECT_EQ(big[0], std::make_pair(0, 21));
    EXPECT_EQ(big[1], std::make_pair(22, 42));
    EXPECT_EQ(big[46], std::make_pair(22 + 45 * 21, 21 + 46 * 21));
    EXPECT_EQ(big[47], std::make_pair(22 + 46 * 21, 1024));
    // Fewer rows than bands: the middle bands are empty and the last takes the rest.
    auto small = split(0, 9, 48);
    ASSERT_EQ(small.size(), 48u);
    EXPECT_EQ(small[0], std::make_pair(0, 0));
    for (int i = 1; i < 47; ++i) EXPECT_GT(small[static_cast<size_t>(i)].first, small[static_cast<size_t>(i)].second);
    EXPECT_EQ(small[47], std::make_pair(1, 9));
    // One band, no rows.
    EXPECT_EQ(split(3, 8, 1), (std::vector<std::pair<int, int>>{{3, 8}}));
    EXPECT_TRUE(split(5, 4, 48).empty());

    // A run covers every row exactly once, empty bands included.
    for (int rows : {1, 9, 47, 48, 49, 100, 1025}) {
        Recorder r(0, rows - 1, 48);
        EXPECT_TRUE(r.Run());
        EXPECT_EQ(r.rows, rows);
    }
}

// ---- row kernels ----------------------------------------------------------------------------

namespace {

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

std::vector<double> Points(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> wide(-600.0, 600.0);
    std::uniform_int_distribution<int> lattice(-300, 300);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (i % 5) {
        case 0: v[i] = lattice(rng); break;                         // lattice lines
        case 1: v[i] = lattice(rng) - 0.25; break;                  // just below them
        default: v[i] = wide(rng); break;
        }
    }
    return v;
}

// Runs `check` on every vector target this processor runs (not only the one the run-time
// choice picks), then with the portable kernel; the choice is restored afterwards.
template <class F>
void ForEachKernel(F check) {
    std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    targets.push_back(0);   // 0: the portable kernel
    for (int64_t target : targets) {
        SCOPED_TRACE(target ? hwy::TargetName(target) : "portable");
        if (target) hwy::SetSupportedTargetsForTest(target);
        NoiseRows::LimitKernel(target ? NoiseRows::Kernel::Vector : NoiseRows::Kernel::Portable);
        check();
        if (::testing::Test::HasFatalFailure()) break;
    }
    hwy::SetSupportedTargetsForTest(0);
    NoiseRows::LimitKernel(NoiseRows::Kernel::Vector);
}

} // namespace

TEST(NoiseRowsTest, CornerHashesAreThoseOfTheImprovedNoiseHash) {
    PerlinNoise table;
    NoiseRows::RowNoise rows(table);
    const int32_t* p = table.perm;
    for (int X : {0, 1, 77, 254, 255}) {
        for (int Y : {0, 5, 128, 255}) {
            const int A = p[X] + Y, B = p[X + 1] + Y;
            const int want = (p[p[A]] & 15) | (p[p[B]] & 15) << 4 | (p[p[A + 1]] & 15) << 8 | (p[p[B + 1]] & 15) << 12;
            EXPECT_EQ(rows.CornerHashes(X, Y), want) << X << ", " << Y;
        }
    }
}

TEST(NoiseRowsTest, RowNoiseIsTheSinglePointNoiseBitForBit) {
    PerlinNoise table;
    table.offsetX = 17.25f;
    table.offsetY = 101.5f;
    std::vector<double> x = Points(1003, 1), y = Points(1003, 2);
    // Points beyond the int range, beyond the vector lanes' lattice range (2^51) and not finite,
    // in the middle of otherwise ordinary groups.
    const double specials[] = {3e9, -3e9, 1e300, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), -0.0, 2147483647.5, 3e15, -1e16};
    for (size_t k = 0; k < std::size(specials); ++k) x[100 + 9 * k] = specials[k], y[301 + 5 * k] = specials[k];
    // Lattice points after the offsets, where the noise is a zero whose sign each hash decides,
    // and points on lattice lines.
    for (size_t i = 400; i < 700; ++i) {
        x[i] = static_cast<double>(static_cast<int>(i % 37) - 18) - table.offsetX;
        if (i < 600) y[i] = static_cast<double>(static_cast<int>(i % 23) - 11) - table.offsetY;
    }
    std::vector<float> xf(x.size()), yf(y.size());
    for (size_t i = 0; i < x.size(); ++i) xf[i] = static_cast<float>(x[i]), yf[i] = static_cast<float>(y[i]);
    const NoiseRows::RowNoise rows(table);
    std::vector<double> out(x.size());
    std::vector<float> outf(x.size());
    auto same = [](double a, double b) { return SameBits(a, b) || (std::isnan(a) && std::isnan(b)); };
    ForEachKernel([&] {
        const int vector = static_cast<int>(NoiseRows::ActiveKernel());
        for (double scale : {1.0, 0.5}) {
            for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(7), x.size()}) {
                std::fill(out.begin(), out.end(), 12345.0);
                rows.Evaluate(x.data(), y.data(), scale, out.data(), n);
                for (size_t i = 0; i < n; ++i)
                    ASSERT_TRUE(same(out[i], table.Noise2D(scale * x[i], scale * y[i])))
                        << "point " << i << " (" << x[i] << ", " << y[i] << ") vector " << vector << " scale " << scale;
                for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 12345.0);
            }
        }
        rows.EvaluateFloat(xf.data(), yf.data(), outf.data(), xf.size());
        for (size_t i = 0; i < xf.size(); ++i) {
            const float want = static_cast<float>(table.Noise2D(xf[i], yf[i]));
            ASSERT_TRUE(SameBits(outf[i], want) || (std::isnan(outf[i]) && std::isnan(want))) << "point " << i;
        }
    });
}

// Without offsets, a point's distance from its cell's corner is as small as the point itself:
// subnormal and tiny distances reach the gradients unchanged.
TEST(NoiseRowsTest, RowNoiseKeepsSubnormalDistancesFromTheLattice) {
    const PerlinNoise table;
    const NoiseRows::RowNoise rows(table);
    const double tiny[] = {0.0, 5e-324, -5e-324, 1e-310, -2.5e-308, 4e-308, 1e-300, -1e-200, 3.0 - 1e-15};
    std::vector<double> x, y;
    for (double a : tiny)
        for (double b : tiny) x.push_back(a), y.push_back(b);
    std::vector<double> out(x.size());
    ForEachKernel([&] {
        rows.Evaluate(x.data(), y.data(), 1.0, out.data(), x.size());
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(SameBits(out[i], table.Noise2D(x[i], y[i]))) << "(" << x[i] << ", " << y[i] << ")";
    });
}

// The row sums against the single-point sums (octave by octave, one point at a time) on every
// vector target this processor runs and with the portable kernel: every style, octave counts
// up to the maximum, rows shorter than a vector and rows whose tail is part of one, and lanes
// that leave the vector lattice range at some octave (the single-point fallback mid-sum).
TEST(NoiseRowsTest, RowSumsAreTheSinglePointSumsBitForBit) {
    PerlinNoise table;
    table.offsetX = 3.0f;
    table.offsetY = 77.75f;
    const size_t n = 301;
    std::vector<double> xd = Points(n, 3), yd = Points(n, 4);
    std::vector<float> x(n), y(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(xd[i] / 50.0), y[i] = static_cast<float>(yd[i] / 50.0);
    // 1e11 leaves the vector lanes' lattice range (2^49) from the 14th octave on, 3e13 from the
    // 6th, -1e16 at once; 3e9 lies beyond the int range but within the lattice range.
    const float specials[] = {1e11f, 3e13f, std::numeric_limits<float>::quiet_NaN(), 3e9f, -0.0f,
                              std::numeric_limits<float>::infinity(), -3e9f, -1e16f};
    const size_t at[] = {2, 5, 6, 10, 150, 151, 200, 250};
    for (size_t k = 0; k < std::size(specials); ++k) (k % 2 ? y : x)[at[k]] = specials[k];
    // Lattice points after the offsets: first samples of zero, whose sign survives an offset of -0.
    for (size_t i = 20; i < 60; ++i) {
        x[i] = static_cast<float>(static_cast<int>(i % 7) - 3) - table.offsetX;
        y[i] = static_cast<float>(static_cast<int>(i % 5) - 2) - table.offsetY;
    }
    const NoiseRows::RowNoise rows(table);
    const auto same = [](float a, float b) { return SameBits(a, b) || (std::isnan(a) && std::isnan(b)); };

    ForEachKernel([&] {
        for (int style = -1; style <= GradientNoise::kStyleCount; ++style) {
            for (auto [octaves, offset] : {std::pair{0, 0.7f}, {1, 0.7f}, {1, -0.0f}, {2, 0.7f}, {2, -0.0f},
                                           {8, 0.7f}, {16, 0.7f}}) {
                NoiseRows::SumSettings s;
                s.style = style;
                s.persistence = 0.55f;
                s.lacunarity = GradientNoise::kLacunarity;
                s.octaves = octaves;
                s.offset = offset;
                s.gain = 1.8f;
                for (size_t length : {size_t(1), size_t(3), size_t(7), size_t(9), size_t(13), n}) {
                    std::vector<float> out(n + 1, 12345.0f);
                    NoiseRows::StyleSums(rows, s, x.data(), y.data(), out.data(), length);
                    for (size_t i = 0; i < length; ++i) {
                        const float p[2] = {x[i], y[i]};
                        const float want = GradientNoise::EvaluateStyle(table, style, p, s.persistence, s.lacunarity,
                                                                        octaves, s.offset, s.gain);
                        ASSERT_TRUE(same(out[i], want)) << "style " << style << " octaves " << octaves << " offset "
                                                        << offset << " length "
                                                        << length << " point " << i << ": " << out[i] << " vs " << want;
                    }
                    ASSERT_EQ(out[length], 12345.0f) << "written past the row, length " << length;
                }
            }
        }
    });
}
