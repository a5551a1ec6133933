// The filter dialogs' mappings between parameters and control positions.
#include <gtest/gtest.h>

#include "core/Units.h"

#include <cmath>
#include <limits>

#include "plugins/standard/filters/Combiner.h"
#include "plugins/standard/filters/FilterDialogModels.h"
#include "plugins/standard/filters/MathTransform.h"
#include "plugins/standard/filters/ParamBank.h"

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
    TransformDialogModel m;
    int p[TransformDialogModel::kSliderCount + 1];
    m.Read(t, p);
    EXPECT_EQ(p[4], 4);
    EXPECT_EQ(p[6], 4);
    // A slider where Read put it keeps the value off its steps.
    p[0] = 7;
    m.Write(t, p);
    EXPECT_EQ(t.GetFloatParameter("Smooth"), 0.42f);
    EXPECT_FLOAT_EQ(t.GetFloatParameter("Canyonize"), 0.7f);
    const int written[] = {1, 2, 3, 4, 5, 6, 3};
    m.Write(t, written);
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

// What a dialog writes with FormatElevation reads back with ParseElevation as the same height,
// for both unit settings: the Clamp bounds, and the types the other elevation boxes use (0 the
// generic dialog and the side panel, 3 the shape dialog's plain strength).
TEST(FilterDialogModelsTest, ElevationTextsRoundTripUnderBothUnitSettings) {
    using namespace Tellurix;
    UnitSettings plain;
    UnitSettings real;
    real.unitSystem = 1;
    real.realElevation = true;
    real.elevationBase = 0.05f;
    real.elevationRange = 0.25f;
    for (const UnitSettings& s : {plain, real})
        for (int type : {ClampDialogModel::kElevationTextType, 0, 3})
            for (float v : {0.0f, 0.25f, 0.5f, 0.731f, 1.0f}) {
                const std::string text = Units::FormatElevation(v, type, s);
                EXPECT_NEAR(Units::ParseElevation(text.c_str(), s), v, 1e-4f)
                    << text << (s.realElevation ? " real" : " plain") << " type " << type;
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

// A slider left where the stored value put it writes that value back, not its step.
TEST(FilterDialogModelsTest, SlidersWhereTheValuesPutThemKeepTheValues) {
    Combiner combiner;
    Corvex::CombinerDialogModel strength;
    const int at = strength.Open(0.437f);
    EXPECT_EQ(at, 43);
    combiner.GetFloatParameter("Strength") = 0.437f;
    strength.Write(combiner, 2, at);
    EXPECT_EQ(combiner.GetFloatParameter("Strength"), 0.437f);
    EXPECT_EQ(combiner.GetIntParameter("Method"), 2);
    strength.Write(combiner, 2, 50);
    EXPECT_FLOAT_EQ(combiner.GetFloatParameter("Strength"), 0.5f);

    using Corvex::ClampDialogModel;
    ClampDialogModel clamp;
    clamp.Open(0.237f, 0.871f);   // 24% and 87%
    clamp.FromSliders(ClampDialogModel::SliderPosition(50), ClampDialogModel::SliderPosition(87));
    EXPECT_FLOAT_EQ(clamp.BoundAt(clamp.from), 0.5f);
    EXPECT_EQ(clamp.BoundAt(clamp.to), 0.871f);
    // From dragged past To: the bounds swap and To's value goes with its percentage.
    clamp.FromSliders(ClampDialogModel::SliderPosition(95), ClampDialogModel::SliderPosition(87));
    EXPECT_EQ(clamp.BoundAt(clamp.from), 0.871f);
    EXPECT_FLOAT_EQ(clamp.BoundAt(clamp.to), 0.95f);
}

TEST(FilterDialogModelsTest, BankPositionsStepsAndRows) {
    using M = Corvex::BankDialogModel;
    const struct {
        float value;
        int position;
    } positions[] = {{0.0f, 0}, {0.5f, 32}, {32.0f / 63.0f, 32}, {0.99f, 63}, {1.0f, 63}, {-1.0f, 0},
                     {5.0f, 63}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : positions) EXPECT_EQ(M::Position(c.value), c.position) << c.value;
    EXPECT_FLOAT_EQ(M::Value(32), 32.0f / 63.0f);
    EXPECT_EQ(M::ValueText(0.5f), "0.500000");

    // The control's position after its own move, and where the dialog leaves it.
    const struct {
        M::SliderAction action;
        int control, result;
    } steps[] = {{M::SliderAction::LineTowardStart, 30, 29}, {M::SliderAction::LineTowardEnd, 30, 31},
                 {M::SliderAction::ToStart, 0, 0},           {M::SliderAction::ToEnd, 63, 63},
                 {M::SliderAction::LineTowardEnd, 63, 63},   {M::SliderAction::Page, 40, 40},
                 {M::SliderAction::Thumb, 17, 17}};
    for (const auto& c : steps) EXPECT_EQ(M::ActionPosition(c.action, c.control), c.result) << c.control;

    EXPECT_EQ(M::NameId(0), 4127);
    EXPECT_EQ(M::SliderId(2), 4134);
    EXPECT_EQ(M::ValueId(1), 4132);
    EXPECT_EQ(M::RowBox(0, M::RowControl::Name), (M::Box{8, 8, 160, 20}));
    EXPECT_EQ(M::RowBox(0, M::RowControl::Slider), (M::Box{178, 8, 160, 20}));
    EXPECT_EQ(M::RowBox(2, M::RowControl::Value), (M::Box{348, 60, 64, 20}));
}

TEST(FilterDialogModelsTest, BankTabsVariablesCopyAndTypedSelection) {
    ParamBank bank;
    Corvex::BankDialogModel m(bank);
    m.Open();
    // The first variable brings bank "1".
    ASSERT_TRUE(m.AddVariable());
    EXPECT_EQ(m.Banks(), 1);
    EXPECT_STREQ(bank.table.BankName(0), "1");
    EXPECT_EQ(m.RowName(0), "Default");
    EXPECT_FLOAT_EQ(m.RowValue(0), 0.5f);
    for (int b = 1; b < ParamBank::kMaxBanks; ++b) EXPECT_TRUE(m.AddTab());
    EXPECT_STREQ(bank.table.BankName(9), "10");
    for (int j = 1; j < ParamBank::kMaxVariables; ++j) EXPECT_TRUE(m.AddVariable());

    // Copy bank 1 into bank 4; the limits refuse and still empty the buffer.
    m.SetRowPosition(0, 32);
    m.SetRowPosition(10, 63);
    m.CopyTab();
    ASSERT_TRUE(m.HasCopy());
    m.Show(3);
    EXPECT_EQ(m.Shown(), 3);
    ASSERT_TRUE(m.PasteTab());
    EXPECT_FLOAT_EQ(bank.table.Value(3, 0), 32.0f / 63.0f);
    EXPECT_FLOAT_EQ(bank.table.Value(3, 10), 1.0f);
    EXPECT_FLOAT_EQ(bank.table.Value(3, 5), 0.5f);
    EXPECT_FALSE(m.AddTab());
    EXPECT_FALSE(m.HasCopy());
    EXPECT_FALSE(m.PasteTab());
    m.CopyTab();
    EXPECT_FALSE(m.AddVariable());
    EXPECT_FALSE(m.HasCopy());
    EXPECT_EQ(m.Banks(), 10);
    EXPECT_EQ(m.Variables(), 11);
    m.SetRowName(1, "a name longer than twenty-three characters");
    EXPECT_EQ(m.RowName(1).size(), 23u);

    // The typed selection, one-based, within 1..maximum + 1 (the maximum as at opening: 0,
    // then 9 once the range follows the banks); a text that is no integer keeps the selection.
    std::string replacement;
    EXPECT_FALSE(m.TypeSelection("3", replacement));
    EXPECT_EQ(replacement, "1");
    bank.UpdateSelectionRange();
    const struct {
        const char* text;
        bool stored;
        const char* replacement;
        int selection;
    } typed[] = {{"3", true, "", 2}, {"0", false, "1", 2}, {"-4", false, "1", 2}, {"25", false, "10", 2},
                 {"10", true, "", 9}, {"", false, "", 9},  {"x", false, "10", 9}, {"3x", false, "10", 9},
                 {"2.5", false, "10", 9}};
    for (const auto& c : typed) {
        EXPECT_EQ(m.TypeSelection(c.text, replacement), c.stored) << c.text;
        EXPECT_EQ(replacement, c.replacement) << c.text;
        EXPECT_EQ(bank.GetIntParameter("Current Selection"), c.selection) << c.text;
    }
    EXPECT_EQ(m.Shown(), 9);
    EXPECT_EQ(m.SelectionText(), "10");

    // Reopened, the selection's bank is shown; one naming no bank shows the first.
    m.Show(0);
    m.Open();
    EXPECT_EQ(m.Shown(), 9);
    bank.GetIntParameter("Current Selection") = 40;
    m.Open();
    EXPECT_EQ(m.Shown(), 0);
}
