// The curve dialog's model: opening, commits into the device, presets, the freehand stroke
// with its margin, smoothing, baking, the canvas image, and commits while a build runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "core/device/Parameter.h"
#include "plugins/curve/devices/HeightCurve.h"
#include "plugins/curve/devices/HeightCurveModel.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;

namespace {

constexpr int kLeft = 10, kTop = 20, kBottom = kTop + 512;

float Straight(int i) { return static_cast<float>(i) / 511.0f; }

struct CurveModelFixture : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        device = Add<HeightCurve>();
    }
    int Changes() {
        int n = 0;
        for (const std::string& call : doc.Calls()) n += call.rfind("OnDeviceChanged", 0) == 0;
        return n;
    }
    // A model opened on the device with the canvas at (kLeft, kTop).
    HeightCurveModel& Open() {
        model = std::make_unique<HeightCurveModel>(*device);
        model->SetCanvasOrigin(kLeft, kTop);
        model->Open();
        return *model;
    }
    float Power() { return Param(*device, "Curve Power")->value.f; }

    HeightCurve* device = nullptr;
    std::unique_ptr<HeightCurveModel> model;
};

} // namespace

TEST_F(CurveModelFixture, OpeningBlendsThePreviewWithoutReportingAChange) {
    HeightCurve::Table t{};
    device->SetTable(t);
    Param(*device, "Curve Power")->value.f = 0.505f;
    Param(*device, "Auto Smooth")->value.b = 0;
    HeightCurveModel& m = Open();
    EXPECT_EQ(m.Slider(), 50);   // truncated
    EXPECT_FALSE(m.AutoSmooth());
    EXPECT_EQ(m.Working(), t);
    EXPECT_EQ(m.GetMode(), HeightCurveModel::Drawn);
    // The table holds the blend with the stored strength; nothing is reported or flagged.
    const HeightCurve::Table shown = device->GetTable();
    for (int i = 0; i < 512; ++i) ASSERT_FLOAT_EQ(shown[static_cast<size_t>(i)], Straight(i) * (1.0f - 0.505f)) << i;
    EXPECT_FALSE(m.Changed());
    EXPECT_EQ(Changes(), 0);
    EXPECT_EQ(Power(), 0.505f);
    EXPECT_EQ(HeightCurveModel::StrengthText(m.Slider()), "50 %");

    // A slider move commits: strength stored, blend rewritten, reported, flagged.
    m.SetSlider(25);
    EXPECT_EQ(Power(), 0.25f);
    EXPECT_FLOAT_EQ(device->GetTable()[511], 0.75f);
    EXPECT_TRUE(m.Changed());
    EXPECT_EQ(Changes(), 1);
}

TEST_F(CurveModelFixture, PresetsFillTheCurveAtFullStrength) {
    HeightCurveModel& m = Open();
    m.SetSlider(30);
    struct Case {
        HeightCurveModel::Preset preset;
        int i;
        float want;
    } cases[] = {
        {HeightCurveModel::Linear, 0, 0.0f},
        {HeightCurveModel::Linear, 256, 0.5f},
        {HeightCurveModel::Linear, 511, 511.0f / 512.0f},
        {HeightCurveModel::Glaciation, 511, 1.0f},
        {HeightCurveModel::Glaciation, 256, std::pow(256 * 0.0019569471f, 3.0f)},
        {HeightCurveModel::Canyonization, 0, 0.0f},
        {HeightCurveModel::Canyonization, 511, std::sin(3.14159f * 0.5f)},
        {HeightCurveModel::CubicMidlands, 0, 0.0f},
        {HeightCurveModel::CubicMidlands, 511, 1.0f},
        {HeightCurveModel::CubicMidlands, 128, std::pow((128 * 0.0019569471f - 0.5f) * 2.0f, 3.0f) * 0.5f + 0.5f},
        {HeightCurveModel::MidlandPlateau, 128, std::pow(128 * 0.0019569471f * 2.0f, 3.0f) * 0.5f},
        {HeightCurveModel::MidlandPlateau, 255, std::pow(255 * 0.0019569471f * 2.0f, 3.0f) * 0.5f},
        {HeightCurveModel::MidlandPlateau, 300, std::pow((300 * 0.0019569471f - 0.5f) * 2.0f, 3.0f) * 0.5f + 0.5f},
    };
    for (const Case& c : cases) {
        m.SetSlider(40);
        m.ApplyPreset(c.preset);
        EXPECT_FLOAT_EQ(m.Working()[static_cast<size_t>(c.i)], c.want) << c.preset << " at " << c.i;
        EXPECT_EQ(m.Slider(), 100);
        EXPECT_EQ(Power(), 1.0f);
        EXPECT_EQ(device->GetTable(), m.Working());
    }
    m.ApplyPreset(HeightCurveModel::Linear);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(m.Working()[static_cast<size_t>(i)], static_cast<float>(i) / 512.0f);
    m.Accept();
    EXPECT_EQ(device->GetTable(), m.Working());
}

TEST_F(CurveModelFixture, AStrokeWritesARisingStretchAndSmoothsOnRelease) {
    for (bool autoSmooth : {false, true}) {
        SCOPED_TRACE(autoSmooth);
        Param(*device, "Auto Smooth")->value.b = autoSmooth;
        device->SetTable(HeightCurve::DefaultTable());
        HeightCurveModel& m = Open();
        const int before = Changes();
        m.Press(kLeft + 100, kBottom - 256);
        m.Move(kLeft + 110, kBottom - 266, true);
        EXPECT_EQ(m.StrokeLow(), 100);
        EXPECT_EQ(m.StrokeHigh(), 110);
        for (int k = 0; k <= 10; ++k) {
            const float f = static_cast<float>(k) / 10.0f;
            EXPECT_FLOAT_EQ(m.Working()[static_cast<size_t>(100 + k)], 0.5f * (1.0f - f) + 266.0f / 512.0f * f) << k;
        }
        EXPECT_EQ(m.Working()[99], HeightCurve::DefaultTable()[99]);
        EXPECT_EQ(device->GetTable(), m.Working());   // strength 1: the preview is the curve
        EXPECT_EQ(Changes(), before + 1);
        const HeightCurveModel::Curve drawn = m.Working();
        m.Release();
        if (!autoSmooth) {
            EXPECT_EQ(m.Working(), drawn);
            EXPECT_EQ(Changes(), before + 1);
        } else {
            // Smoothed over 99..111 (entries 99..110 rewritten), committed once more.
            EXPECT_NE(m.Working()[100], drawn[100]);
            EXPECT_EQ(m.Working()[111], drawn[111]);
            EXPECT_EQ(m.Working()[98], drawn[98]);
            EXPECT_EQ(Changes(), before + 2);
        }
        // A move without the button ends the stroke and draws nothing.
        const HeightCurveModel::Curve after = m.Working();
        m.Move(kLeft + 300, kBottom - 10, false);
        EXPECT_EQ(m.Working(), after);
    }
}

TEST_F(CurveModelFixture, ADragFromOutsideTheMarginDrawsOnlyOnceWithinIt) {
    device->SetTable(HeightCurve::Table{});
    HeightCurveModel& m = Open();
    const HeightCurveModel::Curve start = m.Working();
    m.Press(kLeft - 40, kBottom - 100);
    m.Move(kLeft - 20, kBottom - 100, true);
    m.Move(kLeft - 7, kBottom - 100, true);
    EXPECT_EQ(m.Working(), start);
    EXPECT_FALSE(m.Changed());
    // Within 6 pixels of the left edge: column 0 to 5 at level 100.
    m.Move(kLeft + 5, kBottom - 100, true);
    for (int i = 0; i <= 5; ++i) EXPECT_FLOAT_EQ(m.Working()[static_cast<size_t>(i)], 100.0f / 512.0f) << i;
    EXPECT_EQ(m.Working()[6], 0.0f);
    EXPECT_TRUE(m.Changed());
    // Below the canvas within the margin: level 0, and the next stretch starts on the edge.
    m.Move(kLeft + 20, kBottom + 4, true);
    EXPECT_FLOAT_EQ(m.Working()[20], 0.0f);
    m.Move(kLeft + 30, kBottom - 512 - 3, true);   // above the top: level 511
    EXPECT_FLOAT_EQ(m.Working()[30], 511.0f / 512.0f);
    EXPECT_FLOAT_EQ(m.Working()[20], 0.0f);
    // In cubic-spline mode moves edit nothing.
    m.SetMode(HeightCurveModel::CubicSpline);
    const HeightCurveModel::Curve now = m.Working();
    m.Move(kLeft + 200, kBottom - 200, true);
    EXPECT_EQ(m.Working(), now);
}

TEST_F(CurveModelFixture, SmoothingSpreadsAStepAndKeepsTheEnds) {
    HeightCurve::Table step{};
    for (size_t i = 256; i < 512; ++i) step[i] = 1.0f;
    step[0] = 0.3f;   // the ends never change, whatever their neighbours
    step[511] = 0.6f;
    device->SetTable(step);
    HeightCurveModel& m = Open();
    m.SmoothCurve();
    const HeightCurveModel::Curve w = m.Working();
    EXPECT_EQ(w[0], 0.3f);
    EXPECT_EQ(w[511], 0.6f);
    EXPECT_EQ(w[252], 0.0f);
    EXPECT_EQ(w[259], 1.0f);
    for (size_t i = 253; i <= 258; ++i) EXPECT_TRUE(w[i] > 0.0f && w[i] < 1.0f) << i;
    EXPECT_FLOAT_EQ(w[255] + w[256], 1.0f);   // symmetric about the step
    EXPECT_FLOAT_EQ(w[253], 1.0f / 64.0f);
    EXPECT_TRUE(m.Changed());

    // A range starting at 0 or below starts at 1; one ending past 511 stops at 510.
    device->SetTable(step);
    HeightCurveModel& n = Open();
    n.Smooth(-4, 900);
    EXPECT_EQ(n.Working(), w);
    n.Smooth(300, 300);   // empty
    EXPECT_EQ(n.Working(), w);
}

TEST_F(CurveModelFixture, BakeAtHalfStrengthHalvesTheDistanceFromTheLine) {
    HeightCurve::Table t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = (i % 7) / 7.0f;
    device->SetTable(t);
    HeightCurveModel& m = Open();
    m.SetSlider(50);
    const HeightCurve::Table preview = device->GetTable();
    m.Bake();
    EXPECT_EQ(m.Slider(), 100);
    EXPECT_EQ(Power(), 1.0f);
    for (int i = 0; i < 512; ++i) {
        const size_t k = static_cast<size_t>(i);
        ASSERT_NEAR(m.Working()[k] - Straight(i), 0.5f * (t[k] - Straight(i)), 1e-6f) << i;
        ASSERT_FLOAT_EQ(device->GetTable()[k], preview[k]) << i;   // the blue curve stays
    }
}

TEST_F(CurveModelFixture, CanvasShowsTheTableInBlueUnderTheCurveInBlack) {
    device->SetTable(HeightCurve::Table{});   // a flat curve at 0
    Param(*device, "Curve Power")->value.f = 0.5f;
    HeightCurveModel& m = Open();
    ASSERT_EQ(m.Image().size(), 512u * 512u);
    // Column 0: both at row 0, black on top. Column 511: the curve at 0, the table (the
    // line at half strength) at 0.5 x 512 = 256.
    EXPECT_EQ(m.PixelAt(0, 0), HeightCurveModel::kBlack);
    EXPECT_EQ(m.PixelAt(511, 0), HeightCurveModel::kBlack);
    EXPECT_EQ(m.PixelAt(511, 255), HeightCurveModel::kBlue);   // the run from column 510's row
    EXPECT_EQ(m.PixelAt(511, 256), HeightCurveModel::kBlue);
    EXPECT_EQ(m.PixelAt(511, 257), HeightCurveModel::kWhite);
    EXPECT_EQ(m.PixelAt(300, 400), HeightCurveModel::kWhite);
    // Row 0 is the bottom line of the image.
    EXPECT_EQ(m.Image()[511u * 512u + 0u], HeightCurveModel::kBlack);
    // A steep step is drawn as a connected vertical run.
    m.Press(kLeft + 200, kBottom - 0);
    m.Move(kLeft + 200, kBottom - 400, true);
    for (int row = 0; row <= 400; ++row) ASSERT_EQ(m.PixelAt(201, row), HeightCurveModel::kBlack) << row;
}

// The model's commits write the table and "Curve Power" under the device's lock while
// another thread builds the device (ThreadSanitizer checks the pairing).
TEST_F(CurveModelFixture, CommitsWhileABuildRunsOnAnotherThread) {
    const WorldArea a = Area(64, 64);
    Link(Source(FieldOf(a, [](int i, int j) { return (i + j) / 128.0f; })), device, 0);
    HeightCurveModel& m = Open();
    std::atomic<bool> stop{false};
    std::atomic<int> builds{0};
    std::thread builder([&] {
        while (!stop.load()) {
            BuildWorld(a, false);
            builds.fetch_add(1);
        }
    });
    for (int round = 0; round < 200 || builds.load() < 3; ++round) {
        m.SetSlider(round % 101);
        m.ApplyPreset(static_cast<HeightCurveModel::Preset>(round % 5));
        m.Press(kLeft + round % 500, kBottom - 100);
        m.Move(kLeft + round % 500 + 10, kBottom - 300, true);
        m.Release();
        m.SetAutoSmooth(round % 2 == 0);
    }
    stop.store(true);
    builder.join();
    m.Accept();
    EXPECT_EQ(device->GetTable(), m.Working());
}
