// The Erosion device: droplet generator, pass settings, a droplet walked by hand, filters, the
// model's invariants serial and threaded, checkerboard tiles, records, progress, the multiscale
// pyramid and whole builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "core/device/Parameter.h"
#include "core/packet/HField.h"
#include "plugins/standard/erosion/DropletModel.h"
#include "plugins/standard/erosion/Erosion2.h"
#include "plugins/standard/erosion/Multiscale.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

// Smooth hills with valleys, inside 0..1.
float Hills(int i, int j) {
    return 0.5f + 0.2f * std::sin(i * 0.21f) * std::cos(j * 0.17f) + 0.1f * std::sin((i + 2 * j) * 0.05f);
}

// The four maps of one run, owned by the test.
struct Maps {
    HFieldRef height, flow, wear, deposition;
    ErosionContext context;

    Maps(const WorldArea& a, const std::function<float(int, int)>& f, BuildContext* build = nullptr) {
        height = FieldOf(a, f);
        flow = FieldOf(a, [](int, int) { return 0.0f; });
        wear = FieldOf(a, [](int, int) { return 0.0f; });
        deposition = FieldOf(a, [](int, int) { return 0.0f; });
        context.buildContext = build;
        context.heightfield = height.Get();
        context.flow = flow.Get();
        context.wear = wear.Get();
        context.deposition = deposition.Get();
    }
    static double Sum(const HFieldRef& h) {
        double s = 0;
        for (uint64_t i = 0; i < h->CellCount(); ++i) s += h->cells[i];
        return s;
    }
};

class RecordingFunctor : public ErosionProgressFunctor {
public:
    RecordingFunctor() : ErosionProgressFunctor(nullptr, nullptr) {}
    bool operator()(int percent) override {
        std::lock_guard<std::mutex> g(lock);
        reports.push_back(percent);
        return stopAfter < 0 || static_cast<int>(reports.size()) <= stopAfter;
    }
    std::mutex lock;
    std::vector<int> reports;
    int stopAfter = -1;
};

} // namespace

// ---- generator ----------------------------------------------------------------------------------

TEST(Erosion2Random, MinimalStandardSequence) {
    // The division-free form equals 16807 s mod (2^31 - 1) over the whole state range.
    for (uint64_t s : {1ull, 2ull, 16807ull, 65535ull, 0x12345678ull, 0x7FFFFFFEull, 0x40000000ull, 0x7FFF0000ull})
        EXPECT_EQ(Droplet::MinStdNext(static_cast<uint32_t>(s)), static_cast<uint32_t>(s * 16807ull % 0x7FFFFFFFull)) << s;
    // The generator's published check: seed 1, the 10000th state.
    uint32_t state = 1;
    for (int i = 0; i < 10000; ++i) state = Droplet::MinStdNext(state);
    EXPECT_EQ(state, 1043618065u);
}

TEST(Erosion2Random, FreezingSeedsAreMapped) {
    // 0 and 2^31 - 1 would repeat forever: every droplet on one cell.
    EXPECT_EQ(Droplet::MinStdNext(0), 0u);
    for (int32_t seed : {0, 0x7FFFFFFF}) {
        const uint32_t s = Droplet::SeedState(seed);
        EXPECT_NE(s, 0u);
        EXPECT_NE(s, 0x7FFFFFFFu);
        EXPECT_NE(Droplet::MinStdNext(s), s);
        EXPECT_GT(s, 65535u) << "must not repeat another seed's sequence";
    }
    for (int32_t seed : {1, 2, 1234, 65535}) EXPECT_EQ(Droplet::SeedState(seed), static_cast<uint32_t>(seed));
    // A negative seed (a damaged override) is reduced to a live state as well.
    const uint32_t negative = Droplet::SeedState(-1);
    EXPECT_GT(negative, 0u);
    EXPECT_LT(negative, 0x7FFFFFFFu);
}

TEST(Erosion2Random, SeedZeroSpreadsDroplets) {
    // With the seed used as it stands, seed 0 starts every droplet on the rectangle's first
    // cell; mapped, the starts spread over the grid.
    Droplet::SerialRandom random(0);
    std::vector<int> seen;
    for (int i = 0; i < 50; ++i) seen.push_back(Droplet::DrawIn(random, 1, 63));
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 20);
}

// ---- settings -----------------------------------------------------------------------------------

TEST(Erosion2Settings, Derivations) {
    struct Case {
        int pass, amount, w, h;
        float span;
        bool edges;
        uint32_t iterations;
        uint64_t droplets;
        int pathLimit;
    };
    const Case cases[] = {
        {100, 100, 257, 129, 1.0f, true, 100, 257u * 129u / 100, 171},
        {100, 200, 1025, 1025, 4.0f, false, 200, 1025u * 1025u / 100, 683},
        {25, 100, 64, 64, 1.0f, true, 25, 40, 42},
        {0, 100, 9, 9, 1.0f, true, 1, 1, 6},       // amount 0: still one iteration; < 100 cells: one droplet
        {100, 0, 9, 9, 1.0f, true, 1, 1, 6},       // "Amount" 0
        {-50, 100, 10, 10, 1.0f, true, 1, 1, 6},   // a negative amount (river bias out of range)
        {75, 1, 100, 3, 1.0f, false, 1, 3, 66},    // path limit from the width, not the longer side
        {2000000000, 200, 30, 30, 1.0f, true, static_cast<uint32_t>(INT32_MAX), 9, 20},   // no overflow
    };
    for (const Case& c : cases) {
        const Droplet::ErosionSettings s =
            Droplet::MakeSettings(c.pass, c.amount, c.w, c.h, c.span, true, 7, c.edges, 0.2f, 0.1f, 0.15f);
        SCOPED_TRACE(testing::Message() << c.pass << " " << c.amount << " " << c.w << "x" << c.h);
        EXPECT_EQ(s.iterations, c.iterations);
        EXPECT_EQ(s.dropletsPerIteration, c.droplets);
        EXPECT_EQ(s.pathLimit, c.pathLimit);
        EXPECT_FLOAT_EQ(s.minimumSlope, 0.0256f / (static_cast<float>(c.w) / c.span));
        EXPECT_FLOAT_EQ(s.filterWeight, 0.85f);
        if (c.edges) {
            EXPECT_EQ(std::vector<int>({s.x0, s.y0, s.x1, s.y1}), std::vector<int>({1, 1, c.w - 1, c.h - 1}));
        } else {
            EXPECT_EQ(std::vector<int>({s.x0, s.y0, s.x1, s.y1}), std::vector<int>({0, 0, c.w, c.h}));
        }
    }
    // No positive span: infinite minimum slope, so droplets stop where they land.
    EXPECT_TRUE(std::isinf(Droplet::MakeSettings(100, 100, 10, 10, 0.0f, true, 1, true, 0.2f, 0, 0).minimumSlope));
    EXPECT_TRUE(std::isinf(Droplet::MakeSettings(100, 100, 10, 10, -1.0f, true, 1, true, 0.2f, 0, 0).minimumSlope));
}

// ---- one droplet ------------------------------------------------------------------------------------

// Fields come from the packet core.
struct Erosion2Droplet : WorldFixture {};
struct Erosion2Filters : WorldFixture {};
struct Erosion2Rivers : WorldFixture {};

TEST_F(Erosion2Droplet, HandCheckedWalk) {
    // A ramp falling 0.1 per column to a flat end, three equal rows, no border kept: from
    // (1, 1) the droplet takes up material three times and lays it all down in the pit.
    const float ramp[6] = {0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.1f};
    Maps m(Area(6, 3), [&](int i, int) { return ramp[i]; });
    const Droplet::ErosionSettings s = Droplet::MakeSettings(100, 100, 6, 3, 1.0f, true, 1, false, 0.2f, 0.0f, 0.0f);
    ASSERT_EQ(s.pathLimit, 4);
    const Droplet::Grid g = m.context.GridOf();
    const uint32_t steps = Droplet::TraceDroplet<Droplet::PlainCells, Droplet::FilterKind::None>(g, s, 1.0f, 1.0f);
    EXPECT_EQ(steps, 3u);
    // Capacity 0.1 x 0.75 x 0.2 = 0.015 each step; half of what is missing is taken.
    const float e1 = 0.0075f, e2 = 0.00375f, e3 = 0.001875f;
    EXPECT_NEAR(m.height->At(1, 1), 0.4f - e1, 1e-7);
    EXPECT_NEAR(m.height->At(2, 1), 0.3f - e2, 1e-7);
    EXPECT_NEAR(m.height->At(3, 1), 0.2f - e3, 1e-7);
    EXPECT_NEAR(m.height->At(4, 1), 0.1f + e1 + e2 + e3, 1e-7);
    EXPECT_NEAR(m.wear->At(1, 1), e1, 1e-8);
    EXPECT_NEAR(m.wear->At(3, 1), e3, 1e-8);
    EXPECT_NEAR(m.deposition->At(4, 1), e1 + e2 + e3, 1e-8);
    EXPECT_FLOAT_EQ(m.flow->At(1, 1), 0.05f);
    EXPECT_FLOAT_EQ(m.flow->At(3, 1), 0.05f);
    EXPECT_EQ(m.flow->At(4, 1), 0.0f) << "a pit ends the droplet before it marks the flow";
    // Other rows untouched.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.height->At(i, 0), ramp[i]);
}

TEST_F(Erosion2Droplet, EndsAndLimits) {
    const Droplet::ErosionSettings s = Droplet::MakeSettings(100, 100, 6, 3, 1.0f, true, 1, false, 0.2f, 0.0f, 0.0f);
    {
        // Flat: a pit at once, nothing carried, nothing laid down.
        Maps m(Area(6, 3), [](int, int) { return 0.5f; });
        EXPECT_EQ((Droplet::TraceDroplet<Droplet::PlainCells, Droplet::FilterKind::None>(m.context.GridOf(), s, 2, 1)), 0u);
        EXPECT_EQ(Maps::Sum(m.deposition), 0.0);
        EXPECT_EQ(Maps::Sum(m.flow), 0.0);
    }
    {
        // Hardness 1: flow marked, nothing worn, nothing laid down.
        Droplet::ErosionSettings hard = s;
        hard.hardness = 1.0f;
        Maps m(Area(6, 3), [](int i, int) { return 0.5f - 0.1f * i; });
        const uint32_t n = Droplet::TraceDroplet<Droplet::PlainCells, Droplet::FilterKind::None>(m.context.GridOf(), hard, 0, 1);
        EXPECT_EQ(n, 4u) << "the path limit";
        EXPECT_EQ(Maps::Sum(m.wear), 0.0);
        EXPECT_EQ(Maps::Sum(m.deposition), 0.0);
        EXPECT_NEAR(Maps::Sum(m.flow), 0.2, 1e-6);
    }
    {
        // NaN heights end the droplet instead of stepping to a NaN cell index.
        Maps m(Area(6, 3), [](int i, int) { return i == 2 ? std::numeric_limits<float>::quiet_NaN() : 0.5f - 0.1f * i; });
        EXPECT_LE((Droplet::TraceDroplet<Droplet::PlainCells, Droplet::FilterKind::Simple>(m.context.GridOf(), s, 2, 1)), 4u);
    }
}

TEST_F(Erosion2Droplet, PreservedEdgesAreNeverTouched) {
    const WorldArea a = Area(24, 20);
    Maps m(a, [](int i, int j) { return 0.9f - 0.03f * i - 0.01f * j; });
    BuildContext build;
    m.context.buildContext = &build;
    m.context.filter = Droplet::FilterKind::Simple;
    Erosion2 device;
    Param(device, "Preserve Edges")->value.b = 1;
    Param(device, "Seed")->value.i = 99;
    const std::vector<float> before(m.height->cells, m.height->cells + m.height->CellCount());
    ASSERT_TRUE(device.RunPasses(m.context, 100, false));
    EXPECT_GT(m.context.steps, 0u);
    for (int j = 0; j < a.height; ++j)
        for (int i = 0; i < a.width; ++i) {
            if (i > 0 && j > 0 && i < a.width - 1 && j < a.height - 1) continue;
            EXPECT_EQ(m.height->At(i, j), before[static_cast<size_t>(i + j * a.width)]) << i << "," << j;
            EXPECT_EQ(m.flow->At(i, j), 0.0f);
        }
}

TEST_F(Erosion2Filters, SimpleAndInverse) {
    {
        // Centre 1 among zeros, k = 0.25: 0.25 + 0.75 / 4 x 0 at the centre.
        Maps m(Area(3, 3), [](int i, int j) { return i == 1 && j == 1 ? 1.0f : 0.2f; });
        Droplet::SimpleFilter<Droplet::PlainCells>(m.context.GridOf(), 1, 1, 0.25f);
        EXPECT_FLOAT_EQ(m.height->At(1, 1), 0.25f + 0.75f * 0.25f * 0.8f);
        // A corner cell's outside neighbours are the cell itself.
        Droplet::SimpleFilter<Droplet::PlainCells>(m.context.GridOf(), 0, 0, 0.5f);
        EXPECT_FLOAT_EQ(m.height->At(0, 0), 0.5f * 0.2f + 0.5f * 0.25f * (0.2f + 0.2f + 0.2f + 0.2f));
    }
    {
        Maps m(Area(3, 3), [](int i, int j) { return i == 0 && j == 0 ? 1.0f : 0.0f; });
        const float k = 0.5f, k1 = 0.4f * k + 0.6f, k2 = (k1 + 1.0f) * 0.5f;
        Droplet::InverseFilter<Droplet::PlainCells>(m.context.GridOf(), 0, 0, k);
        EXPECT_FLOAT_EQ(m.height->At(0, 0), 1.0f);
        EXPECT_FLOAT_EQ(m.height->At(1, 0), 1.0f - k1);
        EXPECT_FLOAT_EQ(m.height->At(0, 1), 1.0f - k1);
        EXPECT_FLOAT_EQ(m.height->At(1, 1), 1.0f - k2);
        EXPECT_EQ(m.height->At(2, 2), 0.0f);
    }
}

// ---- passes -----------------------------------------------------------------------------------------

struct Erosion2Pass : WorldFixture {};

TEST_F(Erosion2Pass, InvariantsSerialAndThreaded) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "serial");
        const WorldArea a = Area(96, 80, 0, 0, 2, 2);
        BuildContext build;
        build.threadsAllowed = threaded;
        Maps m(a, Hills, &build);
        const double before = Maps::Sum(m.height);
        Erosion2 device;
        Param(device, "Seed")->value.i = 4321;
        Param(device, "Amount")->value.i = 50;
        ASSERT_TRUE(device.RunPasses(m.context, 100, threaded));
        ASSERT_GT(m.context.steps, 1000u);
        // Every step adds 0.05 to the flow map.
        EXPECT_NEAR(Maps::Sum(m.flow), 0.05 * static_cast<double>(m.context.steps), 1e-4 * m.context.steps * 0.05);
        // Without a filter, heights change by what was laid down minus what was worn away.
        const double change = Maps::Sum(m.height) - before;
        const double balance = Maps::Sum(m.deposition) - Maps::Sum(m.wear);
        EXPECT_GT(Maps::Sum(m.wear), 0.01);
        EXPECT_NEAR(change, balance, 1e-3 * Maps::Sum(m.wear));
    }
}

TEST_F(Erosion2Pass, ThreadedPassIsTheSameAtEveryWorkerCount) {
    // 4 x 3 tiles, so that tiles of one colour run together and walks cross tiles; both
    // filters, whose writes reach the neighbouring cells, and the channeled method. The maps
    // are pinned bit for bit (checksums taken when every phase waited for the one before).
    const WorldArea a = Area(520, 400);
    const auto checksum = [](const Maps& m) {
        uint64_t hash = 1469598103934665603ull;
        for (const HFieldRef* f : {&m.height, &m.flow, &m.wear, &m.deposition}) {
            const auto* bytes = reinterpret_cast<const unsigned char*>((*f)->cells);
            for (size_t i = 0; i < (*f)->CellCount() * sizeof(float); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
        return hash;
    };
    const uint64_t pinned[] = {0x7330c5eb229d8e3dull, 0xf8a262343a01a665ull};
    for (int filter : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "filter " << filter);
        std::vector<std::unique_ptr<Maps>> runs;
        std::vector<uint64_t> steps;
        for (int workers : {1, 2, 8}) {
            host.poolImpl.Stop();
            host.poolImpl.Start(workers, 0);
            BuildContext build;
            build.threadsAllowed = true;
            runs.push_back(std::make_unique<Maps>(a, Hills, &build));
            Erosion2 device;
            Param(device, "Amount")->value.i = 12;
            Param(device, "Seed")->value.i = 77;
            Param(device, "Filter Type")->value.i = filter;
            Param(device, "Method")->value.i = 1;
            Param(device, "River Bias")->value.f = 0.5f;
            runs.back()->context.filter = Droplet::FilterFromType(filter);
            ASSERT_TRUE(device.RunErosion(runs.back()->context, 100, true));
            steps.push_back(runs.back()->context.steps);
        }
        ASSERT_GT(steps[0], 100000u);
        EXPECT_EQ(checksum(*runs[0]), pinned[filter / 2]) << std::hex << checksum(*runs[0]);
        for (size_t k = 1; k < runs.size(); ++k) {
            EXPECT_EQ(steps[k], steps[0]) << k;
            EXPECT_TRUE(SameCells(runs[k]->height, runs[0]->height)) << k;
            EXPECT_TRUE(SameCells(runs[k]->flow, runs[0]->flow)) << k;
            EXPECT_TRUE(SameCells(runs[k]->wear, runs[0]->wear)) << k;
            EXPECT_TRUE(SameCells(runs[k]->deposition, runs[0]->deposition)) << k;
        }
    }
}

TEST_F(Erosion2Pass, ThreadedWalksGoOnAcrossTiles) {
    // A plane falling to the right that nothing erodes: every droplet walks straight to the
    // edge or to the path limit, far beyond its tile's margin; a threaded pass walks as far.
    const WorldArea a = Area(600, 300);
    double perDroplet[2] = {};
    for (bool threaded : {false, true}) {
        BuildContext build;
        build.threadsAllowed = threaded;
        Maps m(a, [](int i, int) { return 0.95f - 0.0015f * static_cast<float>(i); }, &build);
        Erosion2 device;
        Param(device, "Amount")->value.i = 5;
        Param(device, "Hardness")->value.f = 1.0f;
        ASSERT_TRUE(device.RunPasses(m.context, 100, threaded));
        perDroplet[threaded] = static_cast<double>(m.context.steps) / static_cast<double>(m.context.droplets);
    }
    EXPECT_GT(perDroplet[0], 3.0 * Droplet::TileLayout::kMargin);
    EXPECT_NEAR(perDroplet[1], perDroplet[0], 0.05 * perDroplet[0]);
}

TEST_F(Erosion2Pass, SerialIsDeterminedBySeed) {
    const WorldArea a = Area(64, 48);
    BuildContext build;
    Maps first(a, Hills, &build), second(a, Hills, &build), other(a, Hills, &build);
    Erosion2 device;
    Param(device, "Filter Type")->value.i = 2;
    Param(device, "Amount")->value.i = 20;
    Param(device, "Seed")->value.i = 5;
    ASSERT_TRUE(device.RunPasses(first.context, 100, false));
    ASSERT_TRUE(device.RunPasses(second.context, 100, false));
    Param(device, "Seed")->value.i = 6;
    ASSERT_TRUE(device.RunPasses(other.context, 100, false));
    EXPECT_TRUE(SameCells(first.height, second.height));
    EXPECT_TRUE(SameCells(first.flow, second.flow));
    EXPECT_FALSE(SameCells(first.height, other.height));
}

TEST(Erosion2Tiles, LayoutCoversTheStartsAndKeepsColoursApart) {
    struct Case { int32_t x0, y0, x1, y1; };
    for (const Case c : {Case{1, 1, 4096, 4096}, Case{0, 0, 255, 1000}, Case{1, 1, 257, 256}, Case{1, 1, 2, 2},
                         Case{1, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.x1 << "x" << c.y1);
        Droplet::ErosionSettings s;
        s.x0 = c.x0, s.y0 = c.y0, s.x1 = c.x1, s.y1 = c.y1;
        const Droplet::TileLayout t = Droplet::MakeTileLayout(s);
        EXPECT_EQ(t.columns.front(), c.x0);
        EXPECT_EQ(t.columns.back(), std::max(c.x0, c.x1));
        EXPECT_EQ(t.rows.back(), std::max(c.y0, c.y1));
        // Two tiles of one colour are a whole tile apart: more than twice the margin plus the
        // cell a droplet reads and filters beyond its own.
        for (const std::vector<int32_t>* bounds : {&t.columns, &t.rows})
            if (bounds->size() > 2) {
                for (size_t k = 0; k + 1 < bounds->size(); ++k)
                    EXPECT_GE((*bounds)[k + 1] - (*bounds)[k], 2 * Droplet::TileLayout::kMargin + 2);
            }
        for (uint64_t droplets : {0ull, 1ull, 7ull, 167854ull}) {
            uint64_t total = 0;
            for (int32_t k = 0; k < t.Count(); ++k) total += t.Share(k, droplets);
            EXPECT_EQ(total, droplets);
        }
        for (int32_t k = 0; k < t.Count(); ++k) {
            const Droplet::CellRect r = t.Tile(k);
            if (r.x1 == r.x0 || r.y1 == r.y0) {   // no start cells: one empty tile
                EXPECT_EQ(t.Count(), 1);
                EXPECT_EQ(t.TileAt(r.x0, r.y0), -1);
                continue;
            }
            EXPECT_EQ(t.TileAt(r.x0, r.y0), k);
            EXPECT_EQ(t.TileAt(r.x1 - 1, r.y1 - 1), k);
            // Every tile touching this one (sides and corners) has another colour.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int32_t n = t.TileAt(dx < 0 ? r.x0 - 1 : (dx > 0 ? r.x1 : r.x0),
                                               dy < 0 ? r.y0 - 1 : (dy > 0 ? r.y1 : r.y0));
                    if (n >= 0 && n != k) {
                        EXPECT_NE(t.Colour(n), t.Colour(k)) << k << " " << n;
                    }
                }
        }
    }
    // Tiles draw from their own generators.
    EXPECT_NE(Droplet::TileSeedState(5, 0), Droplet::TileSeedState(5, 1));
    EXPECT_NE(Droplet::TileSeedState(5, 0), Droplet::TileSeedState(6, 0));
}

TEST_F(Erosion2Pass, ThreadedPassRunsEveryDroplet) {
    struct Case { int w, h; };
    // Grids of one tile and of a few start rows: every start row gets droplets.
    for (const Case c : {Case{102, 50}, Case{40, 5}, Case{9, 3}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        BuildContext build;
        build.threadsAllowed = true;
        Maps m(Area(c.w, c.h), Hills, &build);
        RecordingFunctor report;
        m.context.progress = &report;
        Erosion2 device;
        Param(device, "Amount")->value.i = 10;
        const Droplet::ErosionSettings s = device.PassSettings(m.context, 100);
        ASSERT_TRUE(device.RunPasses(m.context, 100, true));
        // Every droplet starts on a start row and every start row gets droplets: the flow
        // of each start row is positive for a grid of this slope.
        EXPECT_NEAR(Maps::Sum(m.flow), 0.05 * m.context.steps, 1e-3 * m.context.steps);
        uint64_t starts = 0;
        for (int j = s.y0; j < s.y1; ++j) {
            double row = 0;
            for (int i = 0; i < c.w; ++i) row += m.flow->At(i, j);
            EXPECT_GT(row, 0.0) << "row " << j;
            ++starts;
        }
        EXPECT_EQ(starts, static_cast<uint64_t>(s.y1 - s.y0));
        ASSERT_FALSE(report.reports.empty());
        EXPECT_EQ(report.reports.back(), 100);
    }
}

TEST_F(Erosion2Pass, ThreadedPassCountsDroplets) {
    // Droplets per iteration not divisible by the 4 workers, and grids with fewer start rows
    // than workers: every droplet of every iteration runs.
    struct Case { int w, h; };
    for (const Case c : {Case{102, 50}, Case{37, 29}, Case{500, 4}, Case{300, 3}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        BuildContext build;
        build.threadsAllowed = true;
        Maps m(Area(c.w, c.h), Hills, &build);
        Erosion2 device;
        Param(device, "Amount")->value.i = 7;
        const Droplet::ErosionSettings s = device.PassSettings(m.context, 100);
        ASSERT_TRUE(device.RunPasses(m.context, 100, true));
        EXPECT_EQ(m.context.droplets, static_cast<uint64_t>(s.iterations) * s.dropletsPerIteration);
    }
}

TEST_F(Erosion2Pass, SerialProgressMarks) {
    BuildContext build;
    for (int amount : {100, 40, 200}) {
        Maps m(Area(20, 20), Hills, &build);
        RecordingFunctor report;
        m.context.progress = &report;
        Erosion2 device;
        Param(device, "Amount")->value.i = amount;
        ASSERT_TRUE(device.RunPasses(m.context, 100, false));
        std::vector<int> expected{0};
        const uint32_t iterations = static_cast<uint32_t>(amount);
        const uint32_t step = iterations / 100;
        uint32_t mark = step;
        for (uint32_t i = 0; i < iterations; ++i)
            if (i >= mark) {
                mark += step;
                expected.push_back(step ? static_cast<int>(i / step) : static_cast<int>(i * 100 / iterations));
            }
        expected.push_back(100);
        EXPECT_EQ(report.reports, expected) << amount;
    }
    // A stop ends the pass at once, without the final report, and later passes are skipped.
    Maps m(Area(20, 20), Hills, &build);
    RecordingFunctor report;
    report.stopAfter = 3;
    m.context.progress = &report;
    Erosion2 device;
    Param(device, "Method")->value.i = 1;
    EXPECT_FALSE(device.RunErosion(m.context, 100, false));
    EXPECT_EQ(report.reports.size(), 4u);
    EXPECT_TRUE(m.context.stopped);
}

TEST_F(Erosion2Pass, ChanneledRunSplitsTheAmount) {
    BuildContext build;
    Maps m(Area(30, 30), Hills, &build);
    RecordingFunctor report;
    m.context.progress = &report;
    Erosion2 device;
    Param(device, "Method")->value.i = 1;
    Param(device, "River Bias")->value.f = 0.75f;
    ASSERT_TRUE(device.RunErosion(m.context, 100, false));
    // 25 iterations (every one reports, percent i x 100 / 25), then 75.
    std::vector<int> expected{0};
    for (int i = 0; i < 25; ++i) expected.push_back(i * 100 / 25);
    expected.push_back(100);
    expected.push_back(0);
    for (int i = 0; i < 75; ++i) expected.push_back(i * 100 / 75);
    expected.push_back(100);
    EXPECT_EQ(report.reports, expected);
}

TEST_F(Erosion2Rivers, CarveAndGuard) {
    const WorldArea a = Area(64, 4, 0, 0, 2, 1);
    Maps m(a, [](int, int) { return 0.5f; });
    m.flow->At(3, 1) = 9.0f;   // log10(10) / 3 = 1/3
    m.flow->At(4, 1) = 1e9f;   // capped at 1
    Droplet::CarveRivers(m.context.GridOf(), 2.0f, 0.05f);
    const float depth = (64.0f / 32.0f) * 0.05f;
    EXPECT_NEAR(m.height->At(3, 1), 0.5f - depth / 3.0f, 1e-6);
    EXPECT_NEAR(m.height->At(4, 1), 0.5f - depth, 1e-6);
    EXPECT_EQ(m.height->At(0, 0), 0.5f);
    // No positive span: nothing carved (an infinite depth would make every cell NaN, then 1).
    Maps flat(a, [](int, int) { return 0.5f; });
    Droplet::CarveRivers(flat.context.GridOf(), 0.0f, 0.05f);
    EXPECT_EQ(flat.height->At(3, 1), 0.5f);
}

TEST(Erosion2Maps, DisplayScaling) {
    float flow[] = {1.0f, 0.0f, 1e6f, std::numeric_limits<float>::quiet_NaN()};
    Droplet::ScaleFlowMap(flow, 4);
    EXPECT_NEAR(flow[0], 0.5f * std::log10(2.0f), 1e-6);
    EXPECT_NEAR(flow[0], 0.1505f, 1e-4);
    EXPECT_EQ(flow[1], 0.0f);
    EXPECT_EQ(flow[2], 1.0f);
    EXPECT_EQ(flow[3], 1.0f);
    float wear[] = {0.2f, 0.01f, -1.0f};
    Droplet::ScaleWearMap(wear, 3);
    EXPECT_EQ(wear[0], 1.0f);   // log10(11) clamped
    EXPECT_NEAR(wear[1], std::log10(1.5f), 1e-6);
    EXPECT_EQ(wear[2], 1.0f);   // log10 of a negative: NaN, shown as 1
}

TEST(Erosion2Progress, MultiscalePercent) {
    ErosionMultiScaleProgressFunctor f(nullptr, nullptr);
    EXPECT_EQ(f.Percent(0), 25);
    EXPECT_EQ(f.Percent(100), 100);
    EXPECT_EQ(f.Percent(50), 25 + (150 >> 2));
    f.finalRun = 0;
    f.levelCount = 1;
    f.level = 1;
    EXPECT_EQ(f.Percent(70), 0);
    f.levelCount = 4;
    // Level d reports within 25 / 2^d .. 25 / 2^(d - 1).
    for (int d = 4; d >= 1; --d) {
        f.level = d;
        const int low = f.Percent(0), high = f.Percent(100);
        EXPECT_EQ(low, ((int64_t{1} << (4 - d)) * 100 / 16) >> 2) << d;
        EXPECT_EQ(high, ((int64_t{1} << (4 - d)) * 200 / 16) >> 2) << d;
        EXPECT_LE(high, 25);
    }
}

// ---- multiscale -------------------------------------------------------------------------------------

TEST(Erosion2Multiscale, Areas) {
    const WorldArea source = Area(4097, 4097);
    WorldArea a = Multiscale::PaddedArea(source);
    EXPECT_EQ(a.width, 4099);
    EXPECT_FLOAT_EQ(a.invWidth, 1.0f / 4098.0f);
    std::vector<int> interiors;
    WorldArea next;
    while (Multiscale::HalfLevel(a, next)) {
        interiors.push_back(next.width - 2);
        a = next;
    }
    EXPECT_EQ(interiors, (std::vector<int>{2049, 1025, 513, 257, 129, 65, 33, 17, 9, 5}));
    // A rectangle stops where either side would fall below 5 interior cells.
    a = Multiscale::PaddedArea(Area(65, 12));
    int levels = 0;
    while (Multiscale::HalfLevel(a, next)) ++levels, a = next;
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(a.height, 6 + 2);
    EXPECT_FALSE(Multiscale::HalfLevel(Multiscale::PaddedArea(Area(8, 100)), next));
    EXPECT_TRUE(Multiscale::HalfLevel(Multiscale::PaddedArea(Area(9, 9)), next));
}

namespace {
struct LevelRecorder : MSSFunctionObject {
    std::vector<int> levels;
    std::vector<float> flags;
    bool operator()(int level, const std::vector<HField*>& fields, float flag) override {
        levels.push_back(level);
        flags.push_back(flag);
        EXPECT_TRUE(fields[0] != nullptr);
        return true;
    }
};
} // namespace

TEST_F(Erosion2Pass, PyramidRoundTrip) {
    // Dyadic samples: the halving and rebuilding are exact for odd interior sides.
    struct Case { int w, h; bool exact; };
    for (const Case c : {Case{33, 17, true}, Case{65, 9, true}, Case{10, 12, false}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const WorldArea a = Area(c.w, c.h);
        HFieldRef h = FieldOf(a, [](int i, int j) { return static_cast<float>((i * 37 + j * 11) % 64) / 64.0f; });
        HFieldRef original = h->Clone().Get() ? CastToHField(h->Clone()) : HFieldRef();
        HFieldRef map = FieldOf(a, [](int, int) { return 0.7f; });
        LevelRecorder recorder;
        MultiScaleSolver solver(2, 0, 0.0f, &recorder);
        solver.AddLayer(0, h, 1);
        solver.AddLayer(1, map, 2);
        ASSERT_GE(solver.LevelCount(), 1);
        solver.Solve();
        solver.Extract();
        EXPECT_EQ(static_cast<int>(recorder.levels.size()), solver.LevelCount());
        EXPECT_EQ(recorder.levels.front(), solver.LevelCount());
        EXPECT_EQ(recorder.levels.back(), 1);
        if (c.exact) {
            EXPECT_TRUE(SameCells(h, original));
        } else {
            // One level: only the last interior row and column are rebuilt from the coarse
            // field's replicated border.
            ASSERT_EQ(solver.LevelCount(), 1);
            float worst = 0;
            for (int j = 0; j < c.h - 1; ++j)
                for (int i = 0; i < c.w - 1; ++i) worst = std::max(worst, std::fabs(h->At(i, j) - original->At(i, j)));
            EXPECT_EQ(worst, 0.0f);
        }
        // The accumulating layer starts cleared: nothing was added, so it comes back 0.
        EXPECT_EQ(Maps::Sum(map), 0.0);
        solver.ReleaseLevels();
        EXPECT_EQ(solver.LevelCount(), -1);
    }
}

TEST_F(Erosion2Pass, SmallSourceHasNoLevels) {
    const WorldArea a = Area(8, 30);
    HFieldRef h = FieldOf(a, Hills);
    HFieldRef original = CastToHField(h->Clone());
    HFieldRef map = FieldOf(a, [](int, int) { return 0.3f; });
    LevelRecorder recorder;
    MultiScaleSolver solver(2, 0, 0.0f, &recorder);
    solver.AddLayer(0, h, 1);
    solver.AddLayer(1, map, 2);
    solver.AddLayer(5, map, 2);   // past the layers: ignored
    EXPECT_EQ(solver.LevelCount(), 0);
    solver.Solve();
    solver.Extract();
    EXPECT_TRUE(recorder.levels.empty());
    EXPECT_TRUE(SameCells(h, original));
    EXPECT_EQ(Maps::Sum(map), 0.0);
}

TEST_F(Erosion2Pass, LevelFlagsFollowTheRate) {
    // A world of 4 units at 1025 cells with bias 0.5: only levels above 64 cells per unit.
    const WorldArea a = Area(1025, 9, 0, 0, 4, 4);
    HFieldRef h = FieldOf(a, Hills);
    LevelRecorder recorder;
    MultiScaleSolver solver(1, 0, (1.0f - 0.5f) * 128.0f, &recorder);
    solver.AddLayer(0, h, 1);
    ASSERT_EQ(solver.LevelCount(), 1);   // 9 rows: one level
    solver.Solve();
    EXPECT_EQ(recorder.flags, (std::vector<float>{1.0f}));

    const WorldArea square = Area(1025, 1025, 0, 0, 4, 4);
    HFieldRef big = FieldOf(square, Hills);
    LevelRecorder all;
    MultiScaleSolver rated(1, 0, 64.0f, &all);
    rated.AddLayer(0, big, 1);
    rated.Solve();
    ASSERT_EQ(all.levels.size(), 8u);
    for (size_t i = 0; i < all.levels.size(); ++i)
        EXPECT_EQ(all.flags[i], all.levels[i] <= 2 ? 1.0f : 0.0f) << "level " << all.levels[i];
    // A non-zero solver flag marks no level fine.
    LevelRecorder none;
    MultiScaleSolver off(1, 1, 64.0f, &none);
    off.AddLayer(0, big, 1);
    off.Solve();
    for (float f : none.flags) EXPECT_EQ(f, 0.0f);
}

TEST(Erosion2Multiscale, LevelAmounts) {
    EXPECT_EQ(ErosionActFunc::LevelAmount(3, 1.0f, true, 0.1f), 100);
    EXPECT_EQ(ErosionActFunc::LevelAmount(3, 0.0f, true, 0.9f), 0);
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(ErosionActFunc::LevelAmount(n, 0.0f, false, 0.5f), 100);
    EXPECT_EQ(ErosionActFunc::LevelAmount(1, 0.0f, false, 1.0f), 300);   // s = -100
    EXPECT_EQ(ErosionActFunc::LevelAmount(1, 0.0f, false, 0.25f), 0);    // s = 50: 100 - 100
    // The float 0.3 is slightly above 0.3: s = trunc(39.99...) = 39.
    EXPECT_EQ(ErosionActFunc::LevelAmount(1, 0.0f, false, 0.3f), 22);
    EXPECT_EQ(ErosionActFunc::LevelAmount(4, 0.0f, false, 0.0f), 0);
    // A damaged bias is pulled into 0..1 instead of multiplying the amount without bound.
    EXPECT_EQ(ErosionActFunc::LevelAmount(15, 0.0f, false, 1e9f), 100 + 16 * 100);
    EXPECT_EQ(ErosionActFunc::LevelAmount(2, 0.0f, false, std::numeric_limits<float>::quiet_NaN()), 100);
}

// ---- the device -------------------------------------------------------------------------------------

TEST(Erosion2Device, Identity) {
    Erosion2 d;
    EXPECT_STREQ(d.GetTag(), "ERD2");
    EXPECT_STREQ(d.GetTypeName(), "Erosion");
    EXPECT_EQ(d.GetCategory(), 5);
    EXPECT_EQ(d.GetColor(), 0x456F9C);
    EXPECT_TRUE(d.HasMaskInput());
    EXPECT_STREQ(d.GetDescription(), "A general purpose, stochastically-driven fluvial rain erosion simulation");
    ASSERT_EQ(d.InputCount(), 1);
    ASSERT_EQ(d.OutputCount(), 4);
    EXPECT_STREQ(d.GetOutputName(0), "Primary Output");
    EXPECT_STREQ(d.GetOutputName(1), "Flow map");
    EXPECT_STREQ(d.GetOutputName(2), "Wear map");
    EXPECT_STREQ(d.GetOutputName(3), "Deposition map");
    EXPECT_STREQ(d.GetOutputName(9), "Primary Output");
    EXPECT_EQ(d.Outputs()[0]->style, 0);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(d.Outputs()[static_cast<size_t>(i)]->style, 1);
    const char* names[] = {"Amount", "Hardness", "Capacity", "Filter Type", "Filter Strength", "Method", "Seed",
                           "River Depth", "River Bias", "Multiscale Enable", "Multiscale Bias", "Multiscale Synthesis",
                           "Scale Independence", "Preserve Edges", "Use Original Mask Style"};
    ASSERT_EQ(d.ParameterCount(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_STREQ(d.Parameters().GetParameter(i)->name, names[i]);
    EXPECT_EQ(Param(d, "Amount")->value.i, 100);
    EXPECT_FLOAT_EQ(Param(d, "Capacity")->value.f, 0.2f);
    EXPECT_FLOAT_EQ(Param(d, "Filter Strength")->value.f, 0.15f);
    EXPECT_FLOAT_EQ(Param(d, "River Depth")->value.f, 0.05f);
    EXPECT_EQ(Param(d, "Seed")->style, PS_HIDE_SLIDER);
    EXPECT_EQ(Param(d, "Scale Independence")->value.b, 1);
    EXPECT_EQ(Param(d, "Preserve Edges")->value.b, 1);
    EXPECT_EQ(Param(d, "Multiscale Synthesis")->value.i, 1);
    EXPECT_TRUE(d.RandomizeSeed(4242));
    EXPECT_EQ(Param(d, "Seed")->value.i, 4242);
}

TEST(Erosion2Device, RecordVersions) {
    Erosion2 d;
    Param(d, "Amount")->value.i = 150;
    Param(d, "Scale Independence")->value.b = 1;
    const std::string bytes = SaveRecord(d);
    ASSERT_GT(bytes.size(), 5u);
    EXPECT_EQ(bytes.substr(0, 4), "ERD2");
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 2);

    struct Case { uint8_t version; uint8_t expected; };
    for (const Case c : {Case{1, 0}, Case{0, 0}, Case{2, 1}, Case{3, 1}}) {
        std::string record = bytes;
        record[4] = static_cast<char>(c.version);
        Erosion2 e;
        uint64_t left = 99;
        EXPECT_TRUE(LoadRecord(e, record, &left)) << int(c.version);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(Param(e, "Amount")->value.i, 150);
        EXPECT_EQ(Param(e, "Scale Independence")->value.b, c.expected) << int(c.version);
    }
    // Another tag: false, nothing else read.
    std::string other = bytes;
    other[3] = 'X';
    Erosion2 e;
    uint64_t left = 0;
    EXPECT_FALSE(LoadRecord(e, other, &left));
    EXPECT_EQ(left, bytes.size() - 4);
    // Cut short: false, no crash.
    for (size_t n : {size_t{0}, size_t{4}, size_t{5}, bytes.size() / 2}) {
        Erosion2 cut;
        EXPECT_FALSE(LoadRecord(cut, bytes.substr(0, n))) << n;
    }
}

struct Erosion2Build : WorldFixture {};

TEST_F(Erosion2Build, OutputsAndProgress) {
    const WorldArea a = Area(60, 50, 0, 0, 1, 1);
    auto* src = Source(FieldOf(a, Hills));
    auto* e = Add<Erosion2>();
    Param(*e, "Seed")->value.i = 77;
    ASSERT_TRUE(Link(src, e, 0));
    RecordingBuilder recorder(&world());
    ASSERT_TRUE(BuildWorld(a, false, nullptr, &recorder));
    HFieldRef out = Output(e);
    ASSERT_TRUE(out);
    EXPECT_FALSE(SameCells(out, src->field));
    for (uint64_t i = 0; i < out->CellCount(); ++i) ASSERT_TRUE(out->cells[i] >= 0.0f && out->cells[i] <= 1.0f);
    for (int k = 1; k <= 3; ++k) {
        HFieldRef map = CastToHField(results().doGetDevice(e).GetPacket(RESULT_SLOT_OUTPUT, k));
        ASSERT_TRUE(map) << k;
        EXPECT_EQ(map->displayHint, 1);
        EXPECT_EQ(map->Width(), 60);
        float high = 0;
        for (uint64_t i = 0; i < map->CellCount(); ++i) high = std::max(high, map->cells[i]);
        EXPECT_GT(high, 0.0f) << k;
        EXPECT_LE(high, 1.0f);
    }
    std::vector<int> percents;
    for (auto& r : recorder.Reports()) percents.push_back(r.first);
    // 0, the pass's own 0 .. 100, then 100.
    ASSERT_GE(percents.size(), 4u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_GE(std::count(percents.begin(), percents.end(), 100), 2);

    // Two serial builds with one seed give the same outputs; "Multiscale Synthesis" is not read.
    HFieldRef first = CastToHField(out->Clone());
    Param(*e, "Multiscale Synthesis")->value.i = 0;
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_TRUE(SameCells(Output(e), first));
}

TEST_F(Erosion2Build, MultiscaleProgressRanges) {
    const WorldArea a = Area(129, 129, 0, 0, 1, 1);
    auto* src = Source(FieldOf(a, Hills));
    auto* e = Add<Erosion2>();
    Param(*e, "Multiscale Enable")->value.b = 1;
    Param(*e, "Scale Independence")->value.b = 0;
    Param(*e, "Amount")->value.i = 10;
    ASSERT_TRUE(Link(src, e, 0));
    RecordingBuilder recorder(&world());
    ASSERT_TRUE(BuildWorld(a, true, nullptr, &recorder));
    ASSERT_TRUE(Output(e));
    // Levels report below 25, the final run 25 .. 100, in order.
    bool final = false;
    int levelReports = 0;
    for (auto& r : recorder.Reports()) {
        if (r.first >= 25 && r.first != 100) final = true;
        if (final) EXPECT_GE(r.first, 25);
        else if (r.first > 0 && r.first < 25) ++levelReports;
    }
    EXPECT_TRUE(final);
    EXPECT_GT(levelReports, 0);
}

TEST_F(Erosion2Build, MultiscaleMapsHalvedOrDiscarded) {
    // The final run is the same either way (same heights after the levels): halved level maps
    // only add to it, discarded ones add nothing.
    const WorldArea a = Area(65, 65, 0, 0, 1, 1);
    auto* src = Source(FieldOf(a, Hills));
    auto* e = Add<Erosion2>();
    Param(*e, "Multiscale Enable")->value.b = 1;
    Param(*e, "Scale Independence")->value.b = 0;
    Param(*e, "Amount")->value.i = 20;
    ASSERT_TRUE(Link(src, e, 0));
    auto map = [&](int k) { return CastToHField(results().doGetDevice(e).GetPacket(RESULT_SLOT_OUTPUT, k)->Clone()); };
    ASSERT_TRUE(BuildWorld(a, false));
    HFieldRef heights = CastToHField(Output(e)->Clone());
    HFieldRef halved[3] = {map(1), map(2), map(3)};
    Param(*e, "Use Original Mask Style")->value.b = 1;
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_TRUE(SameCells(Output(e), heights));
    for (int k = 0; k < 3; ++k) {
        HFieldRef discarded = map(k + 1);
        bool larger = false;
        for (uint64_t i = 0; i < discarded->CellCount(); ++i) {
            ASSERT_GE(halved[k]->cells[i], discarded->cells[i]) << k;
            larger = larger || halved[k]->cells[i] > discarded->cells[i];
        }
        EXPECT_TRUE(larger) << k;
    }
}

TEST_F(Erosion2Build, ThreadedBuildAndSmallGrids) {
    // Threaded, and a grid of fewer start rows than workers: both erode.
    for (const WorldArea a : {Area(200, 180, 0, 0, 1, 1), Area(40, 4, 0, 0, 1, 1)}) {
        parts = std::make_unique<Parts>();
        auto* src = Source(FieldOf(a, [](int i, int j) { return 0.8f - 0.01f * i + 0.02f * std::sin(j * 1.3f); }));
        auto* e = Add<Erosion2>();
        Param(*e, "Amount")->value.i = 20;
        ASSERT_TRUE(Link(src, e, 0));
        ASSERT_TRUE(BuildWorld(a, true));
        HFieldRef out = Output(e);
        ASSERT_TRUE(out);
        EXPECT_FALSE(SameCells(out, src->field)) << a.width << "x" << a.height;
    }
}

TEST_F(Erosion2Build, NoInputAndStop) {
    const WorldArea a = Area(40, 40);
    auto* e = Add<Erosion2>();
    ASSERT_TRUE(BuildWorld(a, false));
    EXPECT_FALSE(Output(e));
    // A stop while the passes run: not built.
    auto* src = Source(FieldOf(a, Hills));
    ASSERT_TRUE(Link(src, e, 0));
    RecordingBuilder recorder(&world());
    recorder.stopAfter = 5;
    BuildWorld(a, false, nullptr, &recorder);
    EXPECT_FALSE(Output(e));
}
