// The vector kernels on every vector target this processor runs (not only the one the run-time
// choice picks): each keeps to what its scalar form gives.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/HostGlobalAccess.h"
#include "core/packet/HField.h"
#include "plugins/standard/devices/NoiseRows.h"
#include "plugins/standard/filters/Colorizer.h"
#include "plugins/standard/filters/Selectors.h"
#include "plugins/standard/filters/Terrace.h"
#include "plugins/standard/filters/VectorKernels.h"

namespace {

// Heights over and beyond 0..1, with the special values every kernel must carry through.
std::vector<float> VectorTestHeights(size_t n) {
    std::vector<float> h(n);
    const float special[] = {0.0f, 1.0f, -0.3f, 1.7f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), 0.3f};
    for (size_t i = 0; i < n; ++i)
        h[i] = i < std::size(special) ? special[i] : std::fmod(0.6180339f * static_cast<float>(i), 1.2f) - 0.1f;
    return h;
}

bool SameFloatBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// A w x h field over 0..x1 by 0..y1 whose every `stride`-th cell (from `offset`) takes the next
// special value and the others a sine of amplitude `amp` and step `freq` around 0.5.
template <size_t N>
HFieldRef FieldWithSpecials(int w, int h, float x1, float y1, const float (&special)[N], uint64_t stride,
                            uint64_t offset, float amp, float freq) {
    WorldArea area;
    area.SetExtents(0.0f, 0.0f, x1, y1);
    area.SetSize(w, h);
    HFieldRef field = HField::CreateWithArea(area);
    for (uint64_t i = 0; i < field->CellCount(); ++i)
        field->cells[i] = i % stride == offset ? special[(i / stride) % N] : 0.5f + amp * std::sin(freq * i);
    return field;
}

// The test's packets are gone by TearDown, while the core that frees their cells is still set.
struct VectorTargets : ::testing::Test {
    HostGlobalAccess host;
    void SetUp() override { Tellurix::SetGlobalAccess(&host); }
    void TearDown() override {
        hwy::SetSupportedTargetsForTest(0);
        Tellurix::SetGlobalAccess(nullptr);
    }
};

} // namespace

TEST_F(VectorTargets, EveryTargetKeepsToTheScalarKernels) {
    const size_t n = 45;   // whole vectors and a partial one at every width
    const std::vector<float> heights = VectorTestHeights(n);
    WorldArea area;
    area.SetExtents(0.0f, 0.0f, 0.3f, 0.2f);
    area.SetSize(static_cast<int>(n), 3);
    HFieldRef field = HField::CreateWithArea(area);
    for (int j = 0; j < 3; ++j)
        for (size_t i = 0; i < n; ++i) field->At(static_cast<int>(i), j) = 0.5f + 0.3f * std::sin(0.4f * i + j);

    ColorGradient gradient;
    gradient.add(0.1f, {0.1f, 0.2f, 0.3f});
    gradient.add(0.4f, {0.9f, 0.1f, 0.4f});
    gradient.add(0.9f, {1, 1, 1});
    const GradientLookup<rgb96_data_element> lookup(gradient);
    const std::vector<rgb96_data_element> colors = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.25f, 1}};

    PerlinNoise table;
    table.offsetX = 15.5f;
    table.offsetY = 99.25f;
    const NoiseRows::RowNoise rows(table);
    std::vector<double> px(n), py(n);
    for (size_t i = 0; i < n; ++i) px[i] = static_cast<double>(i) * 0.731 - 7.0, py[i] = 3.3 + 0.01 * i;
    px[5] = 3e9;   // outside the lattice range: the single-point path

    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (int64_t target : targets) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);

        Corvex::TerraceSettings ts;
        ts.method = 2;
        ts.layering = 3;
        const Corvex::TerraceKernel terrace(ts);
        std::vector<float> vector = heights, scalar = heights;
        terrace.Row(vector.data(), vector.data(), nullptr, n);
        terrace.RowScalar(scalar.data(), scalar.data(), nullptr, n);
        for (size_t i = 0; i < n; ++i) ASSERT_NEAR(vector[i], scalar[i], 2e-6f) << "terrace " << i;

        std::vector<float> slope(field->CellCount()), slopeScalar(field->CellCount());
        Corvex::SlopeMeasure(*field, slope.data());
        Corvex::SlopeMeasureRowsScalar(*field, slopeScalar.data(), 0, 3);
        for (size_t i = 0; i < slope.size(); ++i) ASSERT_NEAR(slope[i], slopeScalar[i], 3e-7f) << "slope " << i;

        std::vector<rgb96_data_element> c(n), cs(n);
        ColorizerKernels::GradientRow(lookup, heights.data(), c.data(), n);
        ColorizerKernels::GradientRowScalar(lookup, heights.data(), cs.data(), n);
        ASSERT_EQ(std::memcmp(c.data(), cs.data(), n * sizeof c[0]), 0) << "gradient";
        ColorizerKernels::ImportedRow(colors.data(), colors.size(), heights.data(), c.data(), n);
        ColorizerKernels::ImportedRowScalar(colors.data(), colors.size(), heights.data(), cs.data(), n);
        ASSERT_EQ(std::memcmp(c.data(), cs.data(), n * sizeof c[0]), 0) << "imported";
        ColorizerKernels::TableRow(ColorizerKernels::PaddedTable(colors.data(), colors.size()).data(), colors.size(),
                                   heights.data(), c.data(), n);
        ColorizerKernels::TableRowScalar(colors.data(), colors.size(), heights.data(), cs.data(), n);
        ASSERT_EQ(std::memcmp(c.data(), cs.data(), n * sizeof c[0]), 0) << "table";

        std::vector<double> noise(n);
        rows.Evaluate(px.data(), py.data(), 0.5, noise.data(), n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(noise[i]), std::bit_cast<uint64_t>(table.Noise2D(0.5 * px[i], 0.5 * py[i])))
                << "noise " << i;
        std::vector<float> fx(px.begin(), px.end()), fy(py.begin(), py.end()), fnoise(n);
        rows.EvaluateFloat(fx.data(), fy.data(), fnoise.data(), n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(SameFloatBits(fnoise[i], static_cast<float>(table.Noise2D(fx[i], fy[i])))) << "noise " << i;
    }
}

TEST_F(VectorTargets, SimpleTerraceAndLinearBandKeepTheScalarCellsExactly) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Specials, steps on the rounding edge (c h + 0.5 whole), and magnitudes that overflow.
    std::vector<float> heights = {0.0f, -0.0f, 1.0f, -0.3f, 1.7f, nan, inf, -inf, 1e-40f, -1e-40f, 0.5f / 7.0f,
                                  1.5f / 7.0f, 3e38f, -3e38f, 0.3f, 0.35f, 0.6f, 0.8f, 0.5f};
    std::vector<float> modulation = {0.0f, 1.0f, -0.3f, nan, inf, -inf, 3e38f, -1.0f / 3.0f, 2e36f, 0.5f};
    const size_t n = 45;
    for (size_t i = heights.size(); i < n; ++i) heights.push_back(std::fmod(0.6180339f * static_cast<float>(i), 1.4f) - 0.2f);
    for (size_t i = modulation.size(); i < n; ++i) modulation.push_back(0.1f * static_cast<float>(i % 13) - 0.4f);

    struct BandCase {
        float minimum, maximum, falloff;
        bool invert;
    } bands[] = {{0.3f, 0.6f, 0.2f, false}, {0.3f, 0.6f, 0.2f, true}, {0.6f, 0.3f, 0.1f, false}, {0.0f, 0.5f, 0.0f, true}};

    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (int count : {1, 7, 128}) {
            Corvex::TerraceSettings ts;
            ts.method = 0;
            ts.terraces = count;
            const Corvex::TerraceKernel terrace(ts);
            for (const float* mod : {static_cast<const float*>(nullptr), static_cast<const float*>(modulation.data())}) {
                std::vector<float> vector(n), scalar(n);
                terrace.Row(heights.data(), vector.data(), mod, n);
                terrace.RowScalar(heights.data(), scalar.data(), mod, n);
                for (size_t i = 0; i < n; ++i)
                    ASSERT_TRUE(SameFloatBits(vector[i], scalar[i]))
                        << "terrace " << count << (mod ? " modulated " : " ") << i << ": " << vector[i] << " " << scalar[i];
            }
        }
        for (const BandCase& b : bands) {
            Corvex::BandRule rule;
            rule.minimum = b.minimum;
            rule.maximum = b.maximum;
            rule.falloff = b.falloff;
            rule.invert = b.invert;
            std::vector<float> cells = heights;
            Corvex::SelectBand(cells.data(), cells.data(), n, rule);
            for (size_t i = 0; i < n; ++i)
                ASSERT_TRUE(SameFloatBits(cells[i], Corvex::BandMembership(heights[i], rule)))
                    << "band " << b.minimum << ".." << b.maximum << " " << i << ": " << cells[i];
        }
    }
}

TEST_F(VectorTargets, SlopeGradientKeepsTheScalarBits) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {0.0f, -0.0f, 1.0f, 3e38f, -3e38f, nan, inf, -inf, 1e-40f, -1e-42f, 0.3f, 1.7f};
    struct Case {
        int w, h;
        float x1;   // world width: cells per unit scale the differences (a narrow one overflows floats)
    } cases[] = {{1, 1, 1.0f}, {2, 1, 1.0f}, {3, 2, 0.5f}, {45, 3, 0.3f}, {37, 5, 1e-30f}, {130, 4, 2.0f}};
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
            HFieldRef field = FieldWithSpecials(c.w, c.h, c.x1, 0.2f, special, 5, 2, 0.4f, 0.7f);
            const size_t n = field->CellCount();
            std::vector<float> gx(n), gy(n), sx(n), sy(n);
            Corvex::SlopeGradientRows(*field, gx.data(), gy.data(), 0, c.h, true);
            Corvex::SlopeGradientRows(*field, sx.data(), sy.data(), 0, c.h, false);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(SameFloatBits(gx[i], sx[i])) << "x " << i << ": " << gx[i] << " " << sx[i];
                ASSERT_TRUE(SameFloatBits(gy[i], sy[i])) << "y " << i << ": " << gy[i] << " " << sy[i];
            }
        }
    }
}

// Select Slope's one-pass rows against the band over the measured slopes, bit for bit, on every
// target: odd widths (the vector tail, rows of one and two cells), one row, the x scale of a
// narrow area, every rule shape, and heights with NaNs, infinities and magnitudes whose
// differences leave the floats.
TEST_F(VectorTargets, OnePassSlopeRowsAreTheBandOfTheMeasure) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {nan, inf, -3e38f, 3e38f, -inf, 1e-40f, 0.3f};
    const auto rule = [](float lo, float hi, float falloff, int type, bool invert) {
        Corvex::BandRule r;
        r.minimum = lo, r.maximum = hi, r.falloff = falloff, r.falloffType = type, r.invert = invert;
        return r;
    };
    const Corvex::BandRule rules[] = {rule(0.0f, 0.5f, 0.3f, 0, false), rule(0.1f, 0.4f, 0.2f, 0, true),
                                      rule(0.6f, 0.2f, 0.1f, 0, false), rule(0.3f, 0.3f, 0.0f, 0, false),
                                      rule(0.05f, 0.5f, 0.25f, 1, false), rule(0.2f, 0.9f, 0.4f, 1, true)};
    struct Case {
        int w, h;
        float x1;
    } cases[] = {{1, 5, 1.0f}, {2, 3, 1.0f}, {3, 1, 1.0f}, {37, 9, 0.25f}, {17, 4, 1e-30f}, {64, 3, 2.0f}};
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
            HFieldRef field = FieldWithSpecials(c.w, c.h, c.x1, 0.5f, special, 7, 3, 0.45f, 0.9f);
            const size_t n = field->CellCount();
            for (const Corvex::BandRule& r : rules) {
                std::vector<float> want(n), got(n);
                Corvex::SlopeMeasureRows(*field, want.data(), 0, c.h);
                Corvex::SelectBand(want.data(), want.data(), n, r);
                Corvex::SlopeSelectRows(*field, got.data(), 0, c.h, r);
                for (size_t i = 0; i < n; ++i) ASSERT_TRUE(SameFloatBits(got[i], want[i])) << "cell " << i << ": " << got[i] << " " << want[i];
            }
        }
    }
}

TEST_F(VectorTargets, GradientRowsKeepTheScalarBitsForEveryShape) {
    // Keys inside and outside 0..1 (so that heights reach one segment, a few or many),
    // repeated locations, inactive ends, and enough active keys that their table takes one
    // vector, two, or more at every width; colours with signed
    // zeros, infinities and denormals; and gradients the rows hand to the scalar form (NaN
    // colours, infinite locations), whose NaNs meet.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    using Color = rgb96_data_element;
    const auto ramp = [](int keys, float from, float to) {
        ColorGradient g;
        for (int k = 0; k < keys; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(std::max(keys - 1, 1));
            g.add(from + (to - from) * u, {u, 1.0f - u, 0.5f * u});
        }
        return g;
    };
    std::vector<ColorGradient> gradients = {ramp(2, 0.0f, 1.0f), ramp(2, -1.0f, 2.0f), ramp(1, 0.4f, 0.4f), ramp(3, -0.5f, 1.5f),
                                            ramp(6, 0.1f, 0.9f), ramp(14, 0.0f, 1.0f), ramp(40, 0.05f, 0.95f)};
    ColorGradient specials;
    specials.add(0.2f, {-0.0f, inf, 1e-40f});
    specials.add(0.5f, {0.0f, -inf, -1e-40f});
    specials.add(0.7f, {-0.0f, inf, 3e38f});
    specials.add(1.2f, {-0.0f, -0.0f, -3e38f});
    specials.keys.push_back(specials.keys[1]);   // the same location twice
    specials.keys.back().id = 99;
    specials.sort();
    specials.keys.front().active = false;
    gradients.push_back(specials);
    ColorGradient inactiveEnds = ramp(5, 0.1f, 0.9f);
    inactiveEnds.keys.front().active = inactiveEnds.keys.back().active = false;
    gradients.push_back(inactiveEnds);
    ColorGradient unusual = ramp(4, 0.2f, 0.8f);
    unusual.keys[1].value.g = nan;
    unusual.keys[2].value.r = -nan;
    gradients.push_back(unusual);
    unusual.keys[0].location = -inf;
    gradients.push_back(unusual);

    std::vector<float> heights = {0.0f, -0.0f, 1.0f, nan, inf, -inf, 1e-40f, -0.3f, 1.7f};
    for (const ColorGradient& g : gradients)
        for (const auto& k : g.keys)
            heights.insert(heights.end(), {k.location, std::nextafter(k.location, -inf), std::nextafter(k.location, inf)});
    for (size_t i = heights.size(); i < 301; ++i) heights.push_back(std::fmod(0.6180339f * static_cast<float>(i), 1.4f) - 0.2f);
    const size_t n = heights.size();

    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (size_t gi = 0; gi < gradients.size(); ++gi) {
            const GradientLookup<Color> lookup(gradients[gi]);
            std::vector<Color> scalar(n);
            ColorizerKernels::GradientRowScalar(lookup, heights.data(), scalar.data(), n);
            // Streamed rows from every alignment of their start, and nothing written around them.
            for (const auto& [stream, offset] : {std::pair{false, 0}, std::pair{true, 0}, std::pair{true, 1}, std::pair{true, 3}}) {
                std::vector<Color> out(n + 8, Color{7.0f, 7.0f, 7.0f});
                ColorizerKernels::GradientRow(lookup, heights.data(), out.data() + offset, n, stream);
                for (size_t i = 0; i < n; ++i) {
                    const Color& v = out[offset + i];
                    ASSERT_EQ(std::memcmp(&v, &scalar[i], sizeof(Color)), 0)
                        << "gradient " << gi << (stream ? " streamed" : "") << " height " << heights[i] << ": " << v.r
                        << " " << v.g << " " << v.b << " against " << scalar[i].r << " " << scalar[i].g << " " << scalar[i].b;
                }
                for (size_t i = 0; i < out.size(); ++i) {
                    const bool around = i < static_cast<size_t>(offset) || i >= offset + n;
                    ASSERT_TRUE(!around || out[i].b == 7.0f) << i;
                }
            }
        }
    }
}

// Cells that Select Slope settles from its squared-gradient bounds against the full computation,
// bit for bit, on every target: rows whose squared gradients step across each bound, finely and
// then on past the band edge behind it, at every output misalignment. Each bound's slope lies on
// its safe side of the edge and close to it, so the shortcut does run.
TEST_F(VectorTargets, SettledSlopeCellsAreTheComputedOnes) {
    namespace VK = Corvex::VectorKernels;
    struct Rule {
        float lo, hi, falloff;
        bool invert;
    } rules[] = {{0.0f, 0.5f, 0.3f, false}, {0.2f, 0.6f, 0.1f, true}, {0.7f, 0.75f, 0.0001f, false},
                 {0.01f, 0.02f, 0.0001f, true}, {0.6f, 0.2f, 0.1f, false}, {0.3f, 0.9999f, 0.3f, false}};
    const double scale = 0.6366203f;
    const double ks[] = {1.0, 4097.0, 0.37};
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        for (const Rule& r : rules) {
            SCOPED_TRACE(testing::Message() << "band " << r.lo << ".." << r.hi << " falloff " << r.falloff);
            const VK::SlopeBand band = VK::SlopeBandFor(r.lo, r.hi, r.falloff, 1.0f / r.falloff, r.invert);
            const VK::SlopeBand plain{r.lo, r.hi, r.falloff, 1.0f / r.falloff, r.invert};
            // Each bound, the slope of the edge it stands for, and the side it keeps to (-1 below).
            const struct {
                float bound;
                double edge;
                int side;
            } bounds[] = {{band.farBelow, std::min(r.lo - r.falloff, r.hi), -1},
                          {band.coreLow, r.lo, 1},
                          {band.coreHigh, r.hi, -1},
                          {band.farAbove, r.hi + r.falloff, 1}};
            for (const auto& b : bounds) {
                if (std::isnan(b.bound) || b.bound == 0.0f) continue;
                const double slope = scale * std::atan(std::sqrt(b.bound));
                EXPECT_GT((slope - b.edge) * b.side, 0.0);
                EXPECT_NEAR(slope, b.edge, 2e-5);
                const double edgeSquare = std::pow(std::tan(b.edge / scale), 2.0);
                for (double k : ks) {
                    for (bool fine : {true, false}) {
                        // Squared gradients from bound x (1 - 400 2^-22) up by 2^-22 x bound, or from
                        // as far before the bound as the edge is after it, past the edge: 0.7 of each
                        // along x (differences of alternating cells), the rest along y.
                        const int steps = 400;
                        const size_t n = 2 * steps + 3;
                        std::vector<float> row(n, 0.0f), up(n, 0.0f), down(n, 0.0f);
                        for (size_t i = 1; i + 1 < n; ++i) {
                            const double t = (static_cast<double>(i) - steps) / steps;
                            const double sq = fine ? b.bound * (1.0 + t * steps * 0x1p-22) : b.bound + 2.0 * t * (edgeSquare - b.bound);
                            const double d = 2.0 * std::sqrt(0.7 * sq) / k;
                            row[i + 1] = static_cast<float>(row[i - 1] > 0.0f ? row[i - 1] - d : row[i - 1] + d);
                            up[i] = static_cast<float>(std::sqrt(0.3 * sq) / (k / 2));
                        }
                        const float ends[2] = {0.0f, 0.0f};
                        std::vector<float> want(n), got(n + 16);
                        VK::SlopeBandRow(row.data(), up.data(), down.data(), n, k, k / 2, ends, ends, &plain, want.data());
                        for (int offset = 0; offset < 8; ++offset) {
                            float* out = got.data() + offset;
                            VK::SlopeBandRow(row.data(), up.data(), down.data(), n, k, k / 2, ends, ends, &band, out);
                            for (size_t i = 0; i < n; ++i)
                                ASSERT_TRUE(SameFloatBits(out[i], want[i]))
                                    << "k " << k << (fine ? " fine" : " coarse") << " offset " << offset << " cell " << i
                                    << ": " << out[i] << " " << want[i];
                        }
                    }
                }
            }
        }
    }
}
