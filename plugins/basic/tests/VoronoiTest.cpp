// Voronoi: the feature points and their order, the distance measures, the styles, the build
// (repeatable, threaded, clamped, distorted), the distortion input and the record versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/device/DeviceBuild.h"
#include "core/platform/ClassicRandom.h"
#include "plugins/basic/devices/Voronoi.h"
#include "plugins/basic/tests/BasicWorldSupport.h"

using namespace BasicWorld;

namespace {

using VoronoiTest = WorldFixture;

// A feature point reduced to its identifier and its distance from the sample, in the scale of the
// measure: squared for Euclidean, a plain sum for Manhattan.
struct Candidate {
    double d;
    uint32_t id;
};

// Every feature point of the 27 cubes around the sample, by distance; the function's pruning
// of neighbour cubes must not change the four nearest for the Euclidean and Manhattan
// measures.
std::vector<Candidate> BruteForce(double px, double py, double pz, int distance, uint32_t seed) {
    std::vector<Candidate> all;
    // Floor is needed because samples may be negative: -0.3 belongs to cube -1, while a plain cast
    // would put it in cube 0.
    const int32_t X = static_cast<int32_t>(std::floor(px)), Y = static_cast<int32_t>(std::floor(py)),
                  Z = static_cast<int32_t>(std::floor(pz));
    for (int32_t i = X - 1; i <= X + 1; ++i)
        for (int32_t j = Y - 1; j <= Y + 1; ++j)
            for (int32_t k = Z - 1; k <= Z + 1; ++k) {
                // A cube yields at most five points, which sets the size of both buffers; n tells
                // how many entries are filled.
                double pts[5][3];
                uint32_t ids[5];
                int n = CellularCubePoints(i, j, k, seed, pts, ids);
                for (int m = 0; m < n; ++m) {
                    double dx = pts[m][0] - px, dy = pts[m][1] - py, dz = pts[m][2] - pz;
                    // The Euclidean value stays squared, as in CellularFunction. The caller
                    // compares the two with exact equality, so taking a root here would break the
                    // match even though the order would be the same.
                    double d = distance == CELL_MANHATTAN ? std::fabs(dx) + std::fabs(dy) + std::fabs(dz)
                                                          : dx * dx + dy * dy + dz * dz;
                    all.push_back({d, ids[m]});
                }
            }
    // A stable sort keeps points at equal distance in the order the cubes were visited, which
    // makes the result repeatable.
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.d < b.d; });
    return all;
}

// Writes the values straight into the parameters without going through the dialog, so no ports
// change; a test that needs the distortion input has to add it itself.
void Configure(Device& d, int style, int distance, float scale, int seed) {
    Param(d, "Style")->value.i = style;
    Param(d, "Distance Function")->value.i = distance;
    Param(d, "Scale")->value.f = scale;
    Param(d, "Random Seed")->value.i = seed;
}

// Starts from empty results, builds the devices in before so that their packets are waiting at the
// inputs, then builds d. The returned reference keeps the field alive when a later call resets the
// results, so callers can compare several builds.
HFieldRef BuildOnce(WorldFixture& f, Device* d, const WorldArea& a, bool threads, std::initializer_list<Device*> before = {}) {
    f.ResetResults();
    BuildContext c = f.Context(a, threads);
    for (Device* b : before) EXPECT_EQ(b->Build(c), BUILD_DONE);
    EXPECT_EQ(d->Build(c), BUILD_DONE);
    return CastToHField(f.Output(d));
}

} // namespace

TEST_F(VoronoiTest, FeaturePointsComeFromTheSeededCubeHash) {
    // Cube (1, -2, 0) with seed 5 hashes to 3166384880, whose top byte 188 gives one point.
    double pts[5][3];
    // Room for five points, the most a cube can give, although this cube fills only the first
    // entry.
    uint32_t ids[5];
    ASSERT_EQ(CellularCubePoints(1, -2, 0, 5, pts, ids), 1);
    EXPECT_EQ(ids[0], 2588359797u);
    EXPECT_NEAR(pts[0][0], 1.7101587146753445, 1e-12);
    EXPECT_NEAR(pts[0][1], -1.5724168821470812, 1e-12);
    EXPECT_NEAR(pts[0][2], 0.37659251980949193, 1e-12);
    // Sampled on that point, F1 is 0 and its identifier the point's.
    CellularResult r;
    CellularFunction(pts[0][0], pts[0][1], pts[0][2], CELL_EUCLIDEAN, 5, r);
    // Exact equality is right here: the sample and the feature point are the same doubles, so
    // every difference is exactly 0.
    EXPECT_EQ(r.F[0], 0.0);
    EXPECT_EQ(r.id[0], 2588359797u);
}

TEST_F(VoronoiTest, FourNearestInOrderForEveryMeasure) {
    // A fixed seed makes the 400 samples the same on every run, so a failing sample number can be
    // reproduced.
    Tellurix::ClassicSrand(11);
    // ClassicRand / 32767 runs from 0 to 1, which gives coordinates from -20 to 20. The z
    // coordinate is scaled down further to -2 to 2, and negative cubes are covered on all three
    // axes.
    auto uniform = [] { return (Tellurix::ClassicRand() / 32767.0) * 40.0 - 20.0; };
    for (int sample = 0; sample < 400; ++sample) {
        const double px = uniform(), py = uniform(), pz = uniform() * 0.1;
        const uint32_t seed = static_cast<uint32_t>(sample * 977);
        for (int distance = 0; distance < 4; ++distance) {
            CellularResult r;
            CellularFunction(px, py, pz, distance, seed, r);
            for (int k = 0; k < 3; ++k) ASSERT_LE(r.F[k], r.F[k + 1]) << sample << " measure " << distance;
            // F[3] is the largest of the four after the order check, so this one bound covers them
            // all.
            ASSERT_LT(r.F[3], 999999.9);
            // BruteForce knows only the Euclidean and Manhattan measures. For the two alternates
            // just the order and the bound above are checked. The test relies on the alternates
            // having the higher numbers.
            if (distance > CELL_MANHATTAN) continue;
            std::vector<Candidate> all = BruteForce(px, py, pz, distance, seed);
            ASSERT_GE(all.size(), 4u);
            for (int k = 0; k < 4; ++k) {
                // Exact comparison works because both sides apply the same arithmetic to the same
                // points; a neighbour cube skipped wrongly would show as a larger distance here.
                ASSERT_EQ(r.F[k], all[static_cast<size_t>(k)].d) << sample << " measure " << distance << " F" << k + 1;
                ASSERT_EQ(r.id[k], all[static_cast<size_t>(k)].id) << sample << " measure " << distance;
            }
        }
    }
}

TEST_F(VoronoiTest, DistanceMeasuresShapeTheDistances) {
    // One sample against the brute-force nearest point: each measure of the same offset.
    const double px = 0.3, py = 0.7, pz = 0.1;
    std::vector<Candidate> nearest = BruteForce(px, py, pz, CELL_EUCLIDEAN, 3);
    CellularResult euclid, manhattan, alt1, alt2;
    CellularFunction(px, py, pz, CELL_EUCLIDEAN, 3, euclid);
    CellularFunction(px, py, pz, CELL_MANHATTAN, 3, manhattan);
    CellularFunction(px, py, pz, CELL_ALTERNATE1, 3, alt1);
    CellularFunction(px, py, pz, CELL_ALTERNATE2, 3, alt2);
    // The squared form is why the comparisons below take a root of the Euclidean values before
    // setting them against the other measures.
    EXPECT_EQ(euclid.F[0], nearest[0].d);   // squared, no root taken
    // For any offset: max <= euclid length <= max + root of the rest <= manhattan.
    for (int k = 0; k < 4; ++k) {
        // The offset (1, 2, 2) shows the chain: max 2, length 3, 2 + sqrt(1 + 4) = 4.24, Manhattan
        // 5. The k-th nearest point may differ between measures, but the comparison still holds:
        // if one measure is no larger than another for every point, its k-th smallest value is no
        // larger either.
        EXPECT_LE(alt1.F[k], std::sqrt(euclid.F[k]) + 1e-12);
        EXPECT_LE(std::sqrt(euclid.F[k]), alt2.F[k] + 1e-12);
        EXPECT_LE(alt2.F[k], manhattan.F[k] + 1e-12);
    }
}

TEST_F(VoronoiTest, StylesOfOneSample) {
    CellularResult r;
    // All four distances are sums of powers of two, so their sums and differences are exact and
    // the expected values need no rounding allowance of their own.
    r.F[0] = 0.125, r.F[1] = 0.25, r.F[2] = 0.5, r.F[3] = 0.875;
    // The cell styles 10 to 13 use only the lowest byte of an identifier, divided by 255. The
    // higher bits are set to show that they don't count: 0x100 gives 0 and 0xFFFFFF80 gives 128 /
    // 255.
    r.id[0] = 0x12345600u | 51u, r.id[1] = 255u, r.id[2] = 0x100u, r.id[3] = 0xFFFFFF80u;
    const float expected[] = {0.125f, 0.25f, 0.5f, 0.875f, 0.125f, 0.25f, 0.375f, 0.375f, 0.625f, 0.75f,
                              51.0f / 255.0f, 1.0f, 0.0f, 128.0f / 255.0f};
    for (int style = 0; style < 14; ++style) EXPECT_FLOAT_EQ(CellularStyleValue(style, r), expected[style]) << style;
    // Style numbers on either side of 0 to 13 give 0.
    EXPECT_EQ(CellularStyleValue(14, r), 0.0f);
    EXPECT_EQ(CellularStyleValue(-1, r), 0.0f);
}

TEST_F(VoronoiTest, BuildIsRepeatableThreadedAndClamped) {
    const WorldArea a = Area(129, 97, 0.0f, 0.0f, 2.0f, 1.5f);
    auto* d = Add<CellularTex>();
    Configure(*d, 0, CELL_EUCLIDEAN, 0.25f, 4242);
    HFieldRef serial = BuildOnce(*this, d, a, false);
    HFieldRef again = BuildOnce(*this, d, a, false);
    HFieldRef threaded = BuildOnce(*this, d, a, true);
    ASSERT_TRUE(serial && again && threaded);
    EXPECT_TRUE(SameCells(serial, again));
    // Threads may split the area in any way, but a cell's value must depend only on its position
    // and the parameters.
    EXPECT_TRUE(SameCells(serial, threaded));
    float lo = 2.0f, hi = -1.0f;
    serial->GetMinMax(lo, hi);
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_STREQ(serial->GetTag(), "Voronoi: slot 0");

    // A large scale pushes F4 above 1 in places: those cells are clipped to 1.
    Configure(*d, 3, CELL_MANHATTAN, 0.05f, 4242);
    HFieldRef clipped = BuildOnce(*this, d, a, true);
    clipped->GetMinMax(lo, hi);
    // Exactly 1 proves that clipping took place, since an unclipped maximum would hardly land on
    // it.
    EXPECT_EQ(hi, 1.0f);

    // Cell styles take 256 levels k / 255, constant inside a cell.
    Configure(*d, 10, CELL_EUCLIDEAN, 0.5f, 7);
    HFieldRef cells = BuildOnce(*this, d, a, true);
    for (uint64_t i = 0; i < cells->CellCount(); ++i) {
        // Undoes the division by 255, so each cell must come out at a whole level; the tolerance
        // covers only float rounding.
        const float k = cells->cells[i] * 255.0f;
        ASSERT_NEAR(k, std::round(k), 1e-3f) << i;
    }

    // A different seed is a different pattern; the centre follows the origin.
    Configure(*d, 0, CELL_EUCLIDEAN, 0.25f, 4243);
    EXPECT_FALSE(SameCells(serial, BuildOnce(*this, d, a, false)));
    // Puts the first seed back, so the origin is the only thing that differs from serial in the
    // last comparison.
    Configure(*d, 0, CELL_EUCLIDEAN, 0.25f, 4242);
    d->SetOriginMode(ORIGIN_LOCAL);
    d->SetOrigin(0.75f, d->GetOriginY());
    EXPECT_FALSE(SameCells(serial, BuildOnce(*this, d, a, false)));
}

TEST_F(VoronoiTest, ShapeMovesThePatternContinuously) {
    const WorldArea a = Area(64, 64);
    auto* d = Add<CellularTex>();
    Configure(*d, 0, CELL_EUCLIDEAN, 0.3f, 99);
    HFieldRef base = BuildOnce(*this, d, a, false);
    // A tiny step and a large one are both measured against Shape at its default. If Shape picked
    // a new pattern instead of moving the existing one, even 0.001 would change cells by large
    // amounts.
    Param(*d, "Shape")->value.f = 0.001f;
    HFieldRef near = BuildOnce(*this, d, a, false);
    Param(*d, "Shape")->value.f = 0.5f;
    HFieldRef far = BuildOnce(*this, d, a, false);
    float maxNear = 0.0f, maxFar = 0.0f;
    for (uint64_t i = 0; i < base->CellCount(); ++i) {
        maxNear = std::max(maxNear, std::fabs(near->cells[i] - base->cells[i]));
        maxFar = std::max(maxFar, std::fabs(far->cells[i] - base->cells[i]));
    }
    // The lower bound shows that the small step has an effect at all, and the upper one that it
    // causes no jump anywhere in the field.
    EXPECT_GT(maxNear, 0.0f);
    EXPECT_LT(maxNear, 0.01f);
    EXPECT_GT(maxFar, 0.05f);
}

TEST_F(VoronoiTest, DistortionShiftsSamplesAndNeedsTheOutputGrid) {
    const WorldArea a = Area(48, 48);
    auto* d = Add<CellularTex>();
    Configure(*d, 0, CELL_EUCLIDEAN, 0.3f, 5);
    HFieldRef plain = BuildOnce(*this, d, a, false);

    Param(*d, "Distortion Enable")->value.b = 1;
    // Setting the parameter directly adds no port, so the input that the dialog would create is
    // added by hand before linking.
    d->ResizePorts(1, 1, PACKET_HEIGHTFIELD);
    // A ramp along each row, from 0 in column 0 to 1 in column 47, so that the shift differs from
    // column to column.
    PacketSource* field = Source(FieldOf(a, [](uint64_t i) { return static_cast<float>(i % 48) / 47.0f; }));
    ASSERT_TRUE(Link(field, 0, d, 0));
    // No amount: nothing moves.
    EXPECT_TRUE(SameCells(plain, BuildOnce(*this, d, a, false, {field})));
    Param(*d, "Distortion Amount")->value.f = 0.8f;
    Param(*d, "Distortion Direction")->value.i = 90;
    HFieldRef distorted = BuildOnce(*this, d, a, true, {field});
    EXPECT_FALSE(SameCells(plain, distorted));
    // Cell by cell: the sample moved by d · (cos, sin) of 90 degrees.
    VoronoiSampler s;
    s.s = 1.0f / 0.3f;
    s.seed = 5;
    s.distort = true;
    // At 90 degrees the cosine is practically 0 and the shift runs along y. In column 5 the ramp
    // is 5 / 47, which gives a shift of about 0.106 * 0.8 = 0.085.
    s.ddx = std::cos(90.0f * 3.1415927f / 180.0f) * 0.8f;
    s.ddy = std::sin(90.0f * 3.1415927f / 180.0f) * 0.8f;
    // Holds a reference to the field for as long as the sampler reads its cells.
    HFieldRef f = CastToHField(field->packet);
    s.field = f->cells;
    s.fieldWidth = 48;
    // 48 samples across one unit have 47 gaps between them.
    const float step = static_cast<float>(1.0 / 47.0);
    float x = a.x0;
    // Five float additions can differ in the last bit from 5 * step, and the exact comparison
    // would notice.
    for (int c = 0; c < 5; ++c) x += step;   // as the visitor walks the row
    const float v = s(x, 3.0f * step + a.y0, 5, 3);
    // The sampler returns its raw value; the build clips to 0 to 1 afterwards, so the same clip is
    // applied here.
    EXPECT_EQ(distorted->At(5, 3), std::fmin(std::fmax(v, 0.0f), 1.0f));

    // A smaller map would be read past its end: the build fails instead.
    field->packet = FieldOf(Area(24, 24), [](uint64_t) { return 0.5f; });
    ResetResults();
    BuildContext c = Context(a);
    // The source itself succeeds with the small field, so the failure that follows belongs to the
    // Voronoi device.
    ASSERT_EQ(field->Build(c), BUILD_DONE);
    EXPECT_EQ(d->Build(c), BUILD_FAILED);
    EXPECT_NE(Tellurix::LastDeviceBuildFailure().find("distortion map"), std::string::npos);
}

TEST_F(VoronoiTest, EmptyBuildAreaFails) {
    auto* d = Add<CellularTex>();
    BuildContext c = Context(Area(0, 0));
    // An area without cells is an error with a message, unlike a missing input, which other
    // devices answer with BUILD_NOT_BUILT.
    EXPECT_EQ(d->Build(c), BUILD_FAILED);
    EXPECT_NE(Tellurix::LastDeviceBuildFailure().find("Instantiated with empty packet"), std::string::npos);
}

TEST_F(VoronoiTest, DialogAddsAndRemovesTheDistortionInput) {
    auto* d = Add<CellularTex>();
    EXPECT_EQ(d->InputCount(), 0);
    // Names are answered by index even while the device has no input at all.
    EXPECT_STREQ(d->GetInputName(0), "Distortion Map");
    EXPECT_STREQ(d->GetInputName(1), "Unused");
    ui.edit = [](Device* dev) { Param(*dev, "Distortion Enable")->value.b = 1; };
    EXPECT_TRUE(d->EditParameters());
    ASSERT_EQ(d->InputCount(), 1);
    EXPECT_EQ(d->Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
    EXPECT_EQ(d->Inputs()[0]->acceptedTypes, PACKET_HEIGHTFIELD);
    PacketSource* field = Source(FieldOf(Area(4, 4), [](uint64_t) { return 0.0f; }));
    ASSERT_TRUE(Link(field, 0, d, 0));

    // Kept through a record and a copy.
    std::string record = SaveRecord(*d);
    // The explicit length of 5 covers the four tag letters and the version byte, which is now 2.
    EXPECT_EQ(record.substr(0, 5), std::string("CELL\x02", 5));
    CellularTex loaded;
    ASSERT_TRUE(LoadRecord(loaded, record));
    // The new device starts without inputs, so loading must recreate the port from the stored
    // Distortion Enable value, highlight style included.
    EXPECT_EQ(loaded.InputCount(), 1);
    EXPECT_EQ(loaded.Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
    CellularTex copy;
    copy.CopyFrom(d);
    EXPECT_EQ(copy.InputCount(), 1);
    EXPECT_EQ(copy.Inputs()[0]->style, PORT_STYLE_HIGHLIGHT);
    // A copy takes over the port but not the link: the source stays connected to d alone.
    EXPECT_FALSE(copy.Inputs()[0]->GetConnectedPort());

    // A cancelled dialog changes nothing; turning it off drops the input and its link.
    ui.edit = [](Device* dev) { Param(*dev, "Distortion Enable")->value.b = 0; };
    // One cancelled answer is queued and used up by the first call. The second call runs the same
    // edit and is accepted.
    ui.dialogAnswers.push_back({Tellurix::TX_IDCANCEL, true});
    EXPECT_FALSE(d->EditParameters());
    EXPECT_EQ(d->InputCount(), 1);
    EXPECT_TRUE(d->EditParameters());
    EXPECT_EQ(d->InputCount(), 0);
    // The link must go from both ends, or the source would still list an input that no longer
    // exists.
    EXPECT_TRUE(field->Outputs()[0]->FanOut().empty());
}

TEST_F(VoronoiTest, VersionOneScalesAreConverted) {
    CellularTex old;
    Param(old, "Scale")->value.f = 128.0f;   // stored in the old units
    Param(old, "Random Seed")->value.i = 31;
    CellularTex d;
    // RecordOf writes the same parameters under a chosen tag and version, so only the version
    // number decides whether 128 is converted, here to 128 / 256 = 0.5.
    ASSERT_TRUE(LoadRecord(d, RecordOf(old, "CELL", 1)));
    EXPECT_EQ(Param(d, "Scale")->value.f, 0.5f);
    // The limits are checked as well, because a converted value is only usable together with a
    // range in the same units.
    EXPECT_EQ(Param(d, "Scale")->minimum.f, 0.015625f);
    EXPECT_EQ(Param(d, "Scale")->maximum.f, 16.0f);
    EXPECT_EQ(Param(d, "Random Seed")->value.i, 31);
    // Version 2 and later keep the scale.
    CellularTex v3;
    ASSERT_TRUE(LoadRecord(v3, RecordOf(old, "CELL", 3)));
    EXPECT_EQ(Param(v3, "Scale")->value.f, 128.0f);
    // A record with a foreign tag is refused even though its version is one the device reads.
    EXPECT_FALSE(LoadRecord(v3, RecordOf(old, "CELX", 2)));
}

TEST_F(VoronoiTest, ParametersAndSeed) {
    CellularTex d;
    const char* names[] = {"Scale", "Style", "Distance Function", "Shape", "Distortion Enable",
                           "Distortion Amount", "Distortion Direction", "Random Seed", "Randomize"};
    // Fatal, because the loop below asks for nine parameters by index.
    ASSERT_EQ(d.ParameterCount(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(d.Parameters().GetParameter(i)->GetName(), names[i]);
    EXPECT_EQ(Param(d, "Scale")->style, PS_EXPONENTIAL | PS_DISTANCE);
    // The highest style is 13, matching the fourteen styles that CellularStyleValue answers with a
    // value of their own.
    EXPECT_EQ(Param(d, "Style")->maximum.i, 13);
    EXPECT_STREQ(Param(d, "Style")->GetChoiceLabel(13), "F4 Cells");
    EXPECT_EQ(Param(d, "Random Seed")->style, PS_HIDE_SLIDER);
    EXPECT_EQ(Param(d, "Randomize")->flags, PF_NO_PORT);
    EXPECT_STREQ(Param(d, "Randomize")->GetText(), "Randomize the seed value");
    // The seed passed in goes into the parameter unchanged, which keeps the result predictable for
    // a test.
    EXPECT_TRUE(d.RandomizeSeed(40000));
    EXPECT_EQ(Param(d, "Random Seed")->value.i, 40000);
    EXPECT_TRUE(d.IsValid());
    d.SetOriginMode(ORIGIN_LOCAL);
    // Switching the origin mode is the only change since the previous check, so it alone makes the
    // device invalid.
    EXPECT_FALSE(d.IsValid());
}
