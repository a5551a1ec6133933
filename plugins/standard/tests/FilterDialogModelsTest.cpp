// The filter dialogs' mappings between parameters and control positions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugins/standard/filters/FilterDialogModels.h"
#include "plugins/standard/filters/MathTransform.h"

using Corvex::TransformDialogModel;

TEST(FilterDialogModelsTest, TransformPositionsAreTruncatedTenths) {
    const struct {
        float value;
        int position;
    } cases[] = {{0.0f, 0}, {0.09f, 0}, {0.1f, 1}, {0.35f, 3}, {0.7f, 7}, {0.99f, 9}, {1.0f, 10},
                 {-0.5f, 0}, {2.0f, 10}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(TransformDialogModel::Position(c.value), c.position) << c.value;
    EXPECT_FLOAT_EQ(TransformDialogModel::Value(3), 0.3f);
    EXPECT_EQ(TransformDialogModel::IntensityText(1), "x1 intensity");
    EXPECT_EQ(TransformDialogModel::IntensityText(5), "x5 intensity");
}

TEST(FilterDialogModelsTest, TransformReadsAndWritesEveryParameter) {
    MathTransform t;
    t.GetFloatParameter("Smooth") = 0.42f;
    t.GetIntParameter("Intensity") = 4;
    int p[TransformDialogModel::kSliderCount + 1];
    TransformDialogModel::Read(t, p);
    EXPECT_EQ(p[4], 4);
    EXPECT_EQ(p[6], 4);
    const int written[] = {1, 2, 3, 4, 5, 6, 3};
    TransformDialogModel::Write(t, written);
    EXPECT_FLOAT_EQ(t.GetFloatParameter("Canyonize"), 0.1f);
    EXPECT_FLOAT_EQ(t.GetFloatParameter("Glaciate"), 0.2f);
    EXPECT_FLOAT_EQ(t.GetFloatParameter("Cubic Midlands"), 0.3f);
    EXPECT_FLOAT_EQ(t.GetFloatParameter("Midland Plateau"), 0.4f);
    EXPECT_FLOAT_EQ(t.GetFloatParameter("Smooth"), 0.5f);
    EXPECT_FLOAT_EQ(t.GetFloatParameter("Smooth HV"), 0.6f);
    EXPECT_EQ(t.GetIntParameter("Intensity"), 3);
}

using Corvex::ClampDialogModel;

TEST(FilterDialogModelsTest, ClampPercentagesInSinglePrecision) {
    const struct {
        float value;
        int percent, extent;
    } cases[] = {{0.0f, 0, 0},   {0.12f, 12, 12}, {0.83f, 83, 83}, {0.496f, 50, 49}, {0.994f, 99, 99},
                 {0.996f, 100, 99}, {1.0f, 100, 100}, {-0.2f, 0, 0}, {1.5f, 100, 100},
                 {std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClampDialogModel::Percent(c.value), c.percent) << c.value;
        EXPECT_EQ(ClampDialogModel::ExtentPercent(c.value), c.extent) << c.value;
    }
}

TEST(FilterDialogModelsTest, ClampSlidersTypedBoundsAndStrip) {
    ClampDialogModel m;
    m.Open(0.2f, 0.5f);
    EXPECT_EQ(m.from, 20);
    EXPECT_EQ(m.to, 50);
    // Typing 0.7 for From while To is 0.5: the value stays, the percentages swap.
    EXPECT_FLOAT_EQ(m.Typed(true, 0.7f), 0.7f);
    EXPECT_EQ(m.from, 50);
    EXPECT_EQ(m.to, 70);
    EXPECT_FLOAT_EQ(m.Typed(false, 3.0f), 1.0f);
    EXPECT_EQ(m.to, 100);
    // Slider positions run from the top: a From slider dragged below To swaps them.
    m.FromSliders(90, 40);
    EXPECT_EQ(m.from, 10);
    EXPECT_EQ(m.to, 60);
    m.FromSliders(30, 80);
    EXPECT_EQ(m.from, 20);
    EXPECT_EQ(m.to, 70);
    m.FromExtents(0.12f, 0.83f);
    EXPECT_EQ(m.from, 12);
    EXPECT_EQ(m.to, 83);
    int first = 0, last = 0;
    ClampDialogModel::BandRows(1, 200, 12, 83, first, last);
    EXPECT_EQ(first, 1 + 17 * 2);
    EXPECT_EQ(last, 1 + 88 * 2);
}

using Corvex::SelectorDialogModel;

TEST(FilterDialogModelsTest, SelectorPositionsAndFalloff) {
    const struct {
        float value;
        int position;
    } cases[] = {{1.0f, 0}, {0.0f, 96}, {0.5f, 48}, {0.3f, 67}, {0.99f, 0}, {-1.0f, 96}, {2.0f, 0}};
    for (const auto& c : cases) EXPECT_EQ(SelectorDialogModel::Position(c.value), c.position) << c.value;
    EXPECT_FLOAT_EQ(SelectorDialogModel::Value(48), 0.5f);
    EXPECT_FLOAT_EQ(SelectorDialogModel::Value(0), 1.0f);
    EXPECT_FLOAT_EQ(SelectorDialogModel::Falloff(32), 0.25f);
    EXPECT_EQ(SelectorDialogModel::FalloffPosition(0.3f), 38);
    EXPECT_EQ(SelectorDialogModel::FalloffPosition(1.0f), 128);
}

TEST(FilterDialogModelsTest, SelectorDragsOrderTheSliders) {
    SelectorDialogModel m;
    m.Open(0.5f, 0.25f);  // bounds in either order: the higher value goes to the upper slider
    EXPECT_EQ(m.upper, 48);
    EXPECT_EQ(m.lower, 72);
    // The lower slider dragged above the upper one becomes the upper: it sets "Maximum".
    SelectorDialogModel::Move mv = m.Drag(false, 24, false);
    EXPECT_TRUE(mv.setMaximum);
    EXPECT_FALSE(mv.setMinimum);
    EXPECT_FLOAT_EQ(m.Maximum(), 0.75f);
    EXPECT_FLOAT_EQ(m.Minimum(), 0.5f);
    // A tie: the upper slider (1024) counts as the upper one.
    mv = m.Drag(true, 24, false);
    EXPECT_TRUE(mv.setMaximum);
    mv = m.Drag(false, 24, false);
    EXPECT_TRUE(mv.setMinimum);
    // Linked: both take the position and both bounds follow.
    mv = m.Drag(true, 12, true);
    EXPECT_TRUE(mv.setMinimum && mv.setMaximum);
    EXPECT_EQ(m.upper, 12);
    EXPECT_EQ(m.lower, 12);
}

TEST(FilterDialogModelsTest, SlopeTextUsesTheHeightScale) {
    EXPECT_EQ(SelectorDialogModel::SlopeText(1.0f, 1.0f), "1.00 (90deg)");
    EXPECT_EQ(SelectorDialogModel::SlopeText(0.5f, 1.0f), "0.50 (45deg)");
    EXPECT_EQ(SelectorDialogModel::SlopeText(0.0f, 1.0f), "0.00 (00deg)");
    EXPECT_EQ(SelectorDialogModel::SlopeText(0.5f, 2.0f), "0.50 (63deg)");
}

TEST(FilterDialogModelsTest, CombinerStrength) {
    using Corvex::CombinerDialogModel;
    const struct {
        float value;
        int position;
    } cases[] = {{0.0f, 0}, {0.5f, 50}, {0.257f, 25}, {1.0f, 100}, {-1.0f, 0}, {3.0f, 100}};
    for (const auto& c : cases) EXPECT_EQ(CombinerDialogModel::Position(c.value), c.position) << c.value;
    EXPECT_EQ(CombinerDialogModel::StrengthText(0), "0%");
    EXPECT_EQ(CombinerDialogModel::StrengthText(100), "100%");
}
