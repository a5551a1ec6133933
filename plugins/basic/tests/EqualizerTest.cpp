// Equalizer: bins and the transfer table, equalization against the terrain, a second
// source and a captured sample, capture and release, the record versions 1 to 3, and the
// vector kernels on every target.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "plugins/basic/devices/Equalizer.h"
#include "plugins/basic/devices/EqualizerKernels.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;
using namespace Brisel;

namespace {

using EqualizerTest = WorldFixture;

HFieldRef Halves(const WorldArea& a, float low, float high) {
    return FieldOf(a, [=](uint64_t i) { return i % 2 ? high : low; });
}

HFieldRef Ramp(const WorldArea& a, float power) {
    const float n = static_cast<float>(a.CellCount() - 1);
    return FieldOf(a, [=](uint64_t i) { return std::pow(static_cast<float>(i) / n, power); });
}

// "EQUA", version, the extra bytes, then the device's base record.
std::string Extra(bool has, const HeightHistogram* counts, const float* minmax) {
    std::string s(1, has ? '\1' : '\0');
    if (counts) s.append(reinterpret_cast<const char*>(counts->data()), 1024);
    if (minmax) s.append(reinterpret_cast<const char*>(minmax), 8);
    return s;
}

} // namespace

TEST(EqualizeCellsTest, BinsAndTransferTable) {
    EXPECT_EQ(HeightBin(0.0f), 0);
    EXPECT_EQ(HeightBin(0.999f), 254);
    EXPECT_EQ(HeightBin(1.0f), 255);
    EXPECT_EQ(HeightBin(7.0f), 255);
    EXPECT_EQ(HeightBin(-1.0f), 0);
    EXPECT_EQ(HeightBin(NAN), 0);

    // Two equal halves: the lower ends at C / N = 0.5, the upper at 1.
    float cells[4] = {0.2f, 0.8f, 0.2f, 0.8f};
    const HeightHistogram h = CountBins(cells, 4);
    EXPECT_EQ(h[51], 2);
    EXPECT_EQ(h[204], 2);
    EqualizeCells(cells, 4, h);
    EXPECT_NEAR(cells[0], 0.5f, 1e-5f);
    EXPECT_NEAR(cells[1], 1.0f, 1e-5f);
    // Between bins the table is interpolated.
    HeightHistogram uniform;
    uniform.fill(1);
    float mid = 100.5f / 255.0f;
    EqualizeCells(&mid, 1, uniform);
    EXPECT_NEAR(mid, (101.0f + 0.5f) / 256.0f, 1e-5f);
    // An empty histogram leaves the cells alone.
    float keep = 0.3f;
    EqualizeCells(&keep, 1, HeightHistogram{});
    EXPECT_EQ(keep, 0.3f);
}

TEST_F(EqualizerTest, OwnHistogramSecondSourceAndStrength) {
    const WorldArea a = Area(8, 8);
    struct Case {
        const char* what;
        HFieldRef input;
        float e;
        std::function<float(uint64_t, float)> expected;
    } cases[] = {
        {"halves to 0 and 1", Halves(a, 0.2f, 0.8f), 1.0f, [](uint64_t i, float) { return i % 2 ? 1.0f : 0.0f; }},
        {"flat to 0", FieldOf(a, [](uint64_t) { return 0.6f; }), 1.0f, [](uint64_t, float) { return 0.0f; }},
        {"strength 0 keeps", Ramp(a, 3.0f), 0.0f, [](uint64_t, float v) { return v; }},
        {"flat with strength 0 keeps", FieldOf(a, [](uint64_t) { return 0.6f; }), 0.0f,
         [](uint64_t, float v) { return v; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ResetResults();
        HFieldRef original = CastToHField(k.input->Clone());
        PacketSource* src = Source(k.input);
        auto* d = Add<Equalizer>();
        Param(*d, "Equalization")->value.f = k.e;
        ASSERT_TRUE(Link(src, 0, d, 0));
        BuildContext c = Context(a);
        ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
        HFieldRef out = CastToHField(Output(d));
        ASSERT_TRUE(out);
        for (uint64_t i = 0; i < out->CellCount(); ++i)
            EXPECT_NEAR(out->cells[i], k.expected(i, original->cells[i]), 1e-6f) << i;
    }

    // Against a second heightfield (of any size): its histogram sets the table.
    ResetResults();
    PacketSource* terrain = Source(Halves(a, 0.2f, 0.8f));
    PacketSource* histogram = Source(FieldOf(Area(3, 5), [](uint64_t i) { return i < 12 ? 0.1f : 0.5f; }));
    auto* d = Add<Equalizer>();
    ASSERT_TRUE(Link(terrain, 0, d, 0));
    ASSERT_TRUE(Link(histogram, 0, d, 1));
    EXPECT_STREQ(d->GetInputName(1), "Histogram Input");
    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({terrain, histogram, d}, c), BUILD_DONE);
    // 0.2 lies above 12 of the 15 cells (0.8), 0.8 above all (1); stretched: 0 and 1.
    HFieldRef out = CastToHField(Output(d));
    EXPECT_NEAR(out->cells[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out->cells[1], 1.0f, 1e-6f);
    EXPECT_EQ(Add<Equalizer>()->Build(c), BUILD_NOT_BUILT);
}

TEST_F(EqualizerTest, CaptureAndReleaseSample) {
    const WorldArea a = Area(16, 16);
    PacketSource* src = Source(Ramp(a, 2.0f));
    auto* d = Add<Equalizer>();
    ASSERT_TRUE(Link(src, 0, d, 0));
    EXPECT_FALSE(d->IsValid());
    // Nothing built yet: no sample, silently.
    d->CaptureSample();
    EXPECT_FALSE(d->IsValid());

    BuildContext c = Context(a);
    ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
    PacketRef without = Output(d);
    // The button command takes the packet that reached input 0 in result set 0.
    Parameter* capture = Param(*d, "Capture sample");
    ASSERT_EQ(capture->type, PT_BUTTON);
    EXPECT_EQ(capture->flags, PF_NO_PORT);
    capture->value.button(d);
    EXPECT_TRUE(d->IsValid());
    const EqualizerSample s = d->GetSample();
    EXPECT_TRUE(s.hasSample);
    int64_t total = 0;
    for (int32_t n : s.counts) total += n;
    EXPECT_EQ(total, 256);
    EXPECT_LT(s.minimum, s.maximum);

    // The same terrain again: the same result as without a sample.
    ResetResults();
    ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
    HFieldRef with = CastToHField(Output(d));
    HFieldRef plain = CastToHField(without);
    for (uint64_t i = 0; i < with->CellCount(); ++i) EXPECT_NEAR(with->cells[i], plain->cells[i], 1e-6f);

    // Another terrain maps through the sample's table, not its own.
    ResetResults();
    src->packet = Ramp(a, 1.0f);
    ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
    HFieldRef other = CastToHField(Output(d));
    HFieldRef expected = Ramp(a, 1.0f);
    EqualizeCells(expected->cells, expected->CellCount(), s.counts);
    for (uint64_t i = 0; i < other->CellCount(); ++i) {
        float v = (expected->cells[i] - s.minimum) / (s.maximum - s.minimum);
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        EXPECT_FLOAT_EQ(other->cells[i], v) << i;
    }

    // Copies take the sample; release forgets the counts, keeps minimum and maximum.
    Equalizer copy;
    copy.CopyFrom(d);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetSample().counts, s.counts);
    Param(*d, "Release sample")->value.button(d);
    EXPECT_FALSE(d->IsValid());
    EXPECT_EQ(d->GetSample().counts, HeightHistogram{});
    EXPECT_EQ(d->GetSample().minimum, s.minimum);
}

TEST_F(EqualizerTest, CaptureFallsBackToThePreviewSet) {
    const WorldArea a = Area(4, 4);
    PacketSource* src = Source(Ramp(a, 1.0f));
    auto* d = Add<Equalizer>();
    ASSERT_TRUE(Link(src, 0, d, 0));
    BuildContext preview(nullptr, &parts->sets[1]);
    preview.area = a;
    ASSERT_EQ(src->Build(preview), BUILD_DONE);
    EXPECT_FALSE(d->GetInputFromWorld(0));
    EXPECT_TRUE(d->GetInputFromWorld(1));
    d->CaptureSample();
    EXPECT_TRUE(d->IsValid());
}

TEST_F(EqualizerTest, RecordVersions) {
    HeightHistogram counts{};
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<int32_t>(i * 3 + 1);
    const float minmax[2] = {0.125f, 0.75f};
    Equalizer d;
    d.SetSample({true, counts, minmax[0], minmax[1]});

    // Version 3: flag, counts, minimum and maximum.
    const std::string record = SaveRecord(d);
    EXPECT_EQ(record.substr(0, 5), std::string("EQUA\x03", 5));
    EXPECT_EQ(record.substr(5, 1 + 1024 + 8), Extra(true, &counts, minmax));
    Equalizer back;
    ASSERT_TRUE(LoadRecord(back, record));
    EqualizerSample s = back.GetSample();
    EXPECT_TRUE(s.hasSample);
    EXPECT_EQ(s.counts, counts);
    EXPECT_EQ(s.minimum, 0.125f);
    EXPECT_EQ(s.maximum, 0.75f);

    // Without a sample only the flag is written.
    Equalizer none;
    EXPECT_EQ(SaveRecord(none).substr(5, 1), std::string(1, '\0'));
    EXPECT_EQ(SaveRecord(none).size() + 1032, record.size());

    // Version 2 carries the counts only: minimum and maximum stay as they were.
    Equalizer v2;
    v2.SetSample({false, {}, 0.3f, 0.6f});
    ASSERT_TRUE(LoadRecord(v2, RecordOf(d, "EQUA", 2, Extra(true, &counts, nullptr))));
    s = v2.GetSample();
    EXPECT_TRUE(s.hasSample);
    EXPECT_EQ(s.counts, counts);
    EXPECT_EQ(s.minimum, 0.3f);
    EXPECT_EQ(s.maximum, 0.6f);

    // Version 1 carries nothing.
    Equalizer v1;
    ASSERT_TRUE(LoadRecord(v1, RecordOf(d, "EQUA", 1)));
    EXPECT_FALSE(v1.IsValid());

    // A negative count is no histogram; a record cut inside the counts fails.
    HeightHistogram bad = counts;
    bad[7] = -5;
    Equalizer rejected;
    EXPECT_FALSE(LoadRecord(rejected, RecordOf(d, "EQUA", 3, Extra(true, &bad, minmax))));
    EXPECT_FALSE(LoadRecord(rejected, record.substr(0, 400)));
    // The buttons keep their commands after a load.
    EXPECT_NE(Param(back, "Capture sample")->value.button, nullptr);
}

namespace {

uint64_t CellChecksum(const HFieldRef& h) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(h->cells);
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < h->CellCount() * sizeof(float); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Heights over more than one band of cells, a few outside 0..1 and one NaN (the first cell
// too when `nanFirst`: the extremes are then NaN).
HFieldRef Hills(const WorldArea& a, float phase, bool nanFirst = false) {
    return FieldOf(a, [=](uint64_t i) {
        if (i == 777 || (nanFirst && i == 0)) return NAN;
        const float x = static_cast<float>(i % 700), y = static_cast<float>(i / 700);
        return 0.5f + 0.62f * std::sin(0.013f * x + phase) * std::cos(0.021f * y - phase);
    });
}

} // namespace

// Outputs pinned bit for bit over several bands, threaded or not: own histogram, a second
// source's and a sample.
TEST_F(EqualizerTest, OutputsStayBitIdentical) {
    const WorldArea a = Area(700, 410);
    struct Case {
        const char* what;
        float e;
        bool second;
        bool sample;
        uint64_t expected;
        bool nanFirst = false;
    } cases[] = {
        {"own histogram", 1.0f, false, false, 0xc3369f424dfc2bf9ull},
        {"own histogram, part strength", 0.65f, false, false, 0x750c2cf6e0f1e7f2ull},
        {"second source", 0.8f, true, false, 0x86264f518bc6a6a9ull},
        {"sample", 0.9f, false, true, 0xfa94ddf235d7f95bull},
        {"NaN first", 0.7f, false, false, 0x64ca03121c417243ull, true},
    };
    for (const Case& k : cases)
        for (bool threads : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (threads ? " threaded" : ""));
            ResetResults();
            world().Clear();
            PacketSource* src = Source(Hills(a, 0.3f, k.nanFirst));
            PacketSource* other = Source(Hills(Area(300, 200), 1.1f));
            auto* d = Add<Equalizer>();
            Param(*d, "Equalization")->value.f = k.e;
            ASSERT_TRUE(Link(src, 0, d, 0));
            if (k.second) {
                ASSERT_TRUE(Link(other, 0, d, 1));
            }
            BuildContext c = Context(a, threads);
            if (k.sample) {
                ASSERT_EQ(BuildAll({src, other, d}, c), BUILD_DONE);
                d->CaptureSample();
                ASSERT_TRUE(d->IsValid());
                ResetResults();
                src->packet = Hills(a, 0.9f);
            }
            ASSERT_EQ(BuildAll({src, other, d}, c), BUILD_DONE);
            HFieldRef out = CastToHField(Output(d));
            ASSERT_TRUE(out);
            EXPECT_EQ(CellChecksum(out), k.expected) << std::hex << CellChecksum(out);
        }
}

// An input that this build alone holds is read, not written over (the extremes are checked
// as the cells are written, and a miss reads the input again): the cells of a shared input.
TEST_F(EqualizerTest, AnInputHeldAloneGivesTheCellsOfASharedOne) {
    const WorldArea a = Area(333, 217);
    for (bool nanFirst : {false, true})
        for (float odd : {0.4f, INFINITY})
            for (bool threads : {false, true}) {
                SCOPED_TRACE(testing::Message() << nanFirst << " " << odd << " " << threads);
                const auto input = [&] {
                    HFieldRef f = Hills(a, 0.3f, nanFirst);
                    f->cells[1000] = odd;
                    return f;
                };
                ResetResults();
                world().Clear();
                PacketSource* src = Source(input());
                auto* d = Add<Equalizer>();
                Param(*d, "Equalization")->value.f = 0.8f;
                ASSERT_TRUE(Link(src, 0, d, 0));
                BuildContext c = Context(a, threads);
                ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
                const uint64_t shared = CellChecksum(CastToHField(Output(d)));
                ResetResults();
                results().doGetDevice(d).SetInput(0, input());
                ASSERT_EQ(d->Build(c), BUILD_DONE);
                EXPECT_EQ(CellChecksum(CastToHField(Output(d))), shared);
            }
}

// The kernels on every vector target this processor runs, beside the cell-by-cell forms: the
// bins, the extremes of the transfer values and the mapped cells, NaN, infinities, -0 and
// values outside 0..1 among them, at lengths that end in a part vector. Over scattered
// heights (bins looked up one by one), steep ones (a vector's bins spread over one to two
// vectors of the table) and smooth ones (bins near each other, looked up from a
// window of the table, at its ends too: below 0, at 1 and above).
TEST(EqualizerKernelsTest, EveryTargetKeepsToTheCellByCellForm) {
    const float special[] = {0.0f, -0.0f, 1.0f, -0.3f, 1.7f, NAN, INFINITY, -INFINITY, 0.3f, 254.9f / 255.0f};
    std::vector<float> scattered(1000 + 13), steep(1000 + 13), smooth(1000 + 13);
    for (size_t i = 0; i < scattered.size(); ++i) {
        scattered[i] = i < std::size(special) ? special[i] : std::fmod(0.6180339f * static_cast<float>(i), 1.3f) - 0.1f;
        steep[i] = i < std::size(special) ? special[i] : std::fmod(0.0061f * static_cast<float>(i), 1.1f) - 0.05f;
        smooth[i] = i < std::size(special) ? special[i] : (i > 960 ? 1.0f : -0.05f + 0.0011f * static_cast<float>(i));
    }
    HeightHistogram h{};
    for (size_t i = 0; i < scattered.size(); i += 3) ++h[static_cast<size_t>(HeightBin(std::fabs(scattered[i]) * 0.7f))];
    const TransferTable table(h);
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };

    for (int64_t target : hwy::SupportedAndGeneratedTargets())
    for (const std::vector<float>* heights : {&scattered, &steep, &smooth}) {
        const std::vector<float>& cells = *heights;
        SCOPED_TRACE(hwy::TargetName(target) + std::string(heights == &smooth ? " smooth" : heights == &steep ? " steep" : " scattered"));
        hwy::SetSupportedTargetsForTest(target);
        for (size_t n : {size_t(1), size_t(7), size_t(17), cells.size()}) {
            SCOPED_TRACE(n);
            HeightHistogram counts{}, expected{};
            EqualizerKernels::CountBins(cells.data(), n, counts.data());
            for (size_t i = 0; i < n; ++i) ++expected[static_cast<size_t>(HeightBin(cells[i]))];
            EXPECT_EQ(counts, expected);
            // With the range of the numbers among the cells (infinities included).
            HeightHistogram ranged{};
            float low = 0, high = 0, wantLow = 0, wantHigh = 0;
            bool anyNumber = false;
            for (size_t i = 0; i < n; ++i) {
                if (cells[i] != cells[i]) continue;
                if (!anyNumber) wantLow = wantHigh = cells[i], anyNumber = true;
                wantLow = std::min(wantLow, cells[i]);
                wantHigh = std::max(wantHigh, cells[i]);
            }
            EXPECT_EQ(EqualizerKernels::CountBinsAndRange(cells.data(), n, ranged.data(), low, high), anyNumber);
            EXPECT_EQ(ranged, expected);
            if (anyNumber) {
                EXPECT_TRUE(low == wantLow && high == wantHigh) << low << " " << high;
            }

            // Without the first (infinite or NaN-bearing) values too: extremes of numbers only.
            for (size_t from : {size_t(0), size_t(5), std::size(special)}) {
                if (from >= n) continue;
                float lo = 0, hi = 0, wantLo = 0, wantHi = 0;
                bool want = false;
                for (size_t i = from; i < n; ++i) {
                    const float v = table(cells[i]);
                    if (v != v) continue;
                    if (!want) wantLo = wantHi = v, want = true;
                    if (v < wantLo) wantLo = v;
                    if (v > wantHi) wantHi = v;
                }
                EXPECT_EQ(EqualizerKernels::TransferExtremes(table.Values(), cells.data() + from, n - from, lo, hi), want);
                if (want) {
                    EXPECT_TRUE(same(lo, wantLo) && same(hi, wantHi)) << lo << " " << hi;
                }
            }

            const EqualizerKernels::Stretch stretches[] = {{false, 0.1f, 0.9f}, {false, 0.4f, 0.4f},
                                                           {true, 0.2f, 0.7f}, {true, 0.5f, 0.5f}};
            for (const EqualizerKernels::Stretch& s : stretches) {
                const float e = 0.65f;
                std::vector<float> out(n);
                EqualizerKernels::Equalize(table.Values(), cells.data(), out.data(), n, e, s);
                for (size_t i = 0; i < n; ++i) {
                    float t = table(cells[i]);
                    if (s.sample) {
                        if (s.maximum != s.minimum) t = (t - s.minimum) / (s.maximum - s.minimum);
                        t = std::isnan(t) ? 1.0f : (t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
                    } else {
                        t = s.minimum == s.maximum ? 0.0f : (t - s.minimum) / (s.maximum - s.minimum);
                    }
                    const float want = (1.0f - e) * cells[i] + e * t;
                    ASSERT_TRUE(same(out[i], want)) << i << ": " << out[i] << " " << want;
                }
                // The same cells while finding the extremes of the transfer values, in place too.
                std::vector<float> tracked(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(n));
                float lo = 0, hi = 0, wantLo = 0, wantHi = 0;
                const bool want = EqualizerKernels::TransferExtremes(table.Values(), cells.data(), n, wantLo, wantHi);
                EXPECT_EQ(EqualizerKernels::EqualizeAndExtremes(table.Values(), tracked.data(), tracked.data(), n, e, s, lo, hi), want);
                if (want) {
                    EXPECT_TRUE(same(lo, wantLo) && same(hi, wantHi)) << lo << " " << hi;
                }
                EXPECT_EQ(std::memcmp(tracked.data(), out.data(), n * sizeof(float)), 0);
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The build takes the transfer of the lowest and highest height as the extremes and checks
// them as it goes: when they miss (here an infinite height, whose transfer is NaN) it runs
// again with the true ones, and the cells are those of the cell-by-cell form either way.
TEST_F(EqualizerTest, MissedExtremesGiveTheCellByCellResult) {
    const WorldArea a = Area(700, 410);
    for (float odd : {-INFINITY, INFINITY, 0.25f}) {
        SCOPED_TRACE(odd);
        HFieldRef field = Hills(a, 0.6f);
        field->cells[300] = odd;
        std::vector<float> want(field->cells, field->cells + field->CellCount());
        HeightHistogram h{};
        for (float v : want) ++h[static_cast<size_t>(HeightBin(v))];
        const TransferTable table(h);
        float lo = table(want[0]), hi = lo;
        for (float v : want) {
            const float t = table(v);
            if (t < lo) lo = t;
            if (t > hi) hi = t;
        }
        const float e = 0.75f;
        for (float& v : want) v = (1.0f - e) * v + e * ((table(v) - lo) / (hi - lo));

        for (bool threads : {false, true}) {
            ResetResults();
            world().Clear();
            PacketSource* src = Source(field);
            auto* d = Add<Equalizer>();
            Param(*d, "Equalization")->value.f = e;
            ASSERT_TRUE(Link(src, 0, d, 0));
            BuildContext c = Context(a, threads);
            ASSERT_EQ(BuildAll({src, d}, c), BUILD_DONE);
            HFieldRef out = CastToHField(Output(d));
            ASSERT_TRUE(out);
            EXPECT_EQ(std::memcmp(out->cells, want.data(), want.size() * sizeof(float)), 0) << threads;
        }
    }
}
