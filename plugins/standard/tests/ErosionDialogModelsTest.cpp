// The states of the two erosion dialogs: mappings, texts, enabling, handlers and presets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/GlobalAccess.h"
#include "core/HeadlessDocument.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/ClassicRandom.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/tests/ChangedParameters.h"
#include "core/tests/ScratchFolder.h"
#include "plugins/standard/erosion/Erosion2.h"
#include "plugins/standard/erosion/ErosionDialogModels.h"
#include "plugins/standard/erosion/LegacyErosion.h"

using namespace Tellurix;

namespace {

namespace fs = std::filesystem;

// Ties the global access pointer to this object's lifetime. The constructor body runs once `host`
// is built, and the destructor body runs before `host` is destroyed, so the global pointer never
// refers to a dead host.
struct ErosionDialogServices {
    ErosionDialogServices() { SetGlobalAccess(&host); }
    ~ErosionDialogServices() { SetGlobalAccess(nullptr); }
    HostGlobalAccess host;
};

// Base fixture for the tests of both dialogs. GoogleTest builds a new fixture object for each
// test, so `notified` starts at 0 and the global access is installed afresh. Devices and models
// are locals of the test bodies, so they are gone before TearDown and before `services` clears the
// pointer.
class ErosionDialogModelTest : public ::testing::Test {
protected:
    void SetUp() override { SetUIServices(&ui); }
    // Runs before the members are destroyed, so the UI pointer is cleared while `ui` still exists.
    void TearDown() override { SetUIServices(nullptr); }

    ErosionDialogServices services;
    ScriptedUI ui;
    int notified = 0;
    // The callback captures `this`, so a model that holds it must not outlive the fixture. It
    // ignores which device it is given and only counts calls, which lets the tests tell an
    // accepted change from a refused one.
    Erosion2DialogModel::Notify Count() {
        return [this](Device&) { ++notified; };
    }
};

using Erosion2DialogState = ErosionDialogModelTest;

// The curve is steep at the low end and flat at the top: positions 0 to 8 cover about one unit of
// bias, while positions 16 to 63 cover only about another half.
TEST_F(Erosion2DialogState, ErosivePowerIsLogarithmic) {
    struct Case { int position; double bias; };
    for (const Case c : {Case{8, 0.0}, Case{15, 0.4565}, Case{16, 0.5020}, Case{63, 0.9954}, Case{0, -1.004}})
        EXPECT_NEAR(Erosion2DialogModel::ValueAt(1026, c.position), c.bias, 5e-4) << c.position;
    // 0.5 lies between the values of position 15 (0.4565) and 16 (0.5020). It maps to 15 although
    // 16 is nearer, so the position is cut down, not rounded.
    EXPECT_EQ(Erosion2DialogModel::PositionOf(1026, 0.5), 15);
    // PositionOf does not limit its result to the slider, whose last position is 63; Position does
    // that, as the model below shows.
    EXPECT_EQ(Erosion2DialogModel::PositionOf(1026, 1.0), 72);

    Erosion2 device;
    device.GetFloatParameter("Multiscale Bias") = 1.0f;
    Erosion2DialogModel model(device, Count());
    EXPECT_EQ(model.Position(1026), 63);   // beyond the slider: shown at its end
    model.OnSliderMoved(1026, 62);
    EXPECT_NEAR(device.GetFloatParameter("Multiscale Bias"), 0.9948, 5e-4);
    // Back at the end where the value stood: the value itself again.
    model.OnSliderMoved(1026, 63);
    // Exact equality matters here: the curve gives only 0.9954 at position 63, so computing the
    // value from the position would lose the stored 1.0.
    EXPECT_EQ(device.GetFloatParameter("Multiscale Bias"), 1.0f);
}

// Each control writes its own parameter only: the other sliders' coarse steps never alter
// what is stored, bit for bit, whichever control moves.
TEST_F(Erosion2DialogState, AControlWritesOnlyItsOwnParameter) {
    struct Move { int id; int to; const char* parameter; };
    // Every target must differ from the parameter's default, because a move that changes nothing
    // would leave the list of changed names empty and fail the comparison.
    for (const Move m : {Move{1031, 3, "Amount"}, Move{1029, 63, "Hardness"}, Move{1035, 40, "Capacity"},
                         Move{1037, 2, "Filter Strength"}, Move{1027, 4, "River Bias"}, Move{1025, 7, "River Depth"},
                         Move{1026, 20, "Multiscale Bias"}, Move{Erosion2DialogModel::kMethodCombo, 1, "Method"},
                         Move{Erosion2DialogModel::kFilterCombo, 2, "Filter Type"},
                         Move{Erosion2DialogModel::kSynthesisCombo, 0, "Multiscale Synthesis"}}) {
        // A new device for each move keeps earlier moves out of the comparison with `stored`.
        Erosion2 device;
        const ParameterList stored = device.Parameters();
        Erosion2DialogModel model(device, Count());
        // A control without combo texts is treated as a slider, so one table can drive both kinds
        // of handler.
        if (Erosion2DialogModel::ComboTexts(m.id).empty()) model.OnSliderMoved(m.id, m.to);
        else model.OnComboChanged(m.id, m.to);
        EXPECT_EQ(Testing::ChangedParameters(stored, device.Parameters()), std::vector<std::string>{m.parameter})
            << m.id;
    }

    // The defaults that coarse steps used to alter stay as they are around a move of another.
    notified = 0;
    Erosion2 device;
    Erosion2DialogModel model(device, Count());
    EXPECT_EQ(model.Position(1026), 15);
    // The text comes from the stored value, not from the position: position 15 alone would give
    // about 0.457.
    EXPECT_EQ(model.Text(1023), "0.500");
    model.OnSliderMoved(1029, 63);
    EXPECT_FLOAT_EQ(device.GetFloatParameter("Hardness"), 1.0f);
    EXPECT_EQ(device.GetFloatParameter("Multiscale Bias"), 0.5f);
    EXPECT_EQ(model.Text(1036), "0.200");
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(model.IsChanged());
    // A slider moved and put back holds the value it had.
    model.OnSliderMoved(1035, 20);
    EXPECT_FLOAT_EQ(device.GetFloatParameter("Capacity"), 20 / 63.0f);
    model.OnSliderMoved(1035, 13);
    // 0.2 * 63 is 12.6, shown at position 13. Computed from the position it would be 13/63, about
    // 0.206, so the exact 0.2 shows that the original value was put back.
    EXPECT_EQ(device.GetFloatParameter("Capacity"), 0.2f);

    // A bias under 0 from the first positions is stored as it is.
    model.OnSliderMoved(1026, 2);
    // Bias 0 sits at position 8, so position 2 gives a negative value, and no lower limit of 0 is
    // applied.
    EXPECT_LT(device.GetFloatParameter("Multiscale Bias"), 0.0f);
    // Positions outside a range are what a slider never reports: held to it.
    model.OnSliderMoved(1027, 99);
    EXPECT_EQ(model.Position(1027), 15);
    EXPECT_FLOAT_EQ(device.GetFloatParameter("River Bias"), 0.75f);
    EXPECT_EQ(model.Text(1028), "75% Post");
}

TEST_F(Erosion2DialogState, AmountOffTheStepsStaysUntilItsSliderMoves) {
    Erosion2 device;
    device.GetIntParameter("Amount") = 105;   // as a parameter port may set it
    Erosion2DialogModel model(device, Count());
    // 105 falls between the steps 100 and 110 and is shown at the lower one, while the text still
    // gives the real amount.
    EXPECT_EQ(model.Position(1031), 10);
    EXPECT_EQ(model.Text(1032), "105");
    model.OnSliderMoved(1029, 3);
    EXPECT_EQ(device.GetIntParameter("Amount"), 105);
    model.OnSliderMoved(1031, 11);
    EXPECT_EQ(device.GetIntParameter("Amount"), 110);
    EXPECT_EQ(model.Text(1032), "110");
}

TEST_F(Erosion2DialogState, MethodEnablesTheChannelSliders) {
    Erosion2 device;
    device.GetIntParameter("Method") = 1;
    Erosion2DialogModel model(device, Count());
    // The channel sliders are enabled for method 1 and disabled for method 0, and the answer
    // follows the combo change at once.
    EXPECT_TRUE(model.RiverControlsEnabled());
    model.OnComboChanged(Erosion2DialogModel::kMethodCombo, 0);
    EXPECT_FALSE(model.RiverControlsEnabled());
    EXPECT_EQ(device.GetIntParameter("Method"), 0);
    EXPECT_EQ(notified, 1);
    model.OnComboChanged(Erosion2DialogModel::kFilterCombo, 2);
    model.OnComboChanged(Erosion2DialogModel::kSynthesisCombo, 0);
    EXPECT_EQ(device.GetIntParameter("Filter Type"), 2);
    EXPECT_EQ(device.GetIntParameter("Multiscale Synthesis"), 0);
    model.OnComboChanged(Erosion2DialogModel::kFilterCombo, 3);   // no such row
    EXPECT_EQ(device.GetIntParameter("Filter Type"), 2);
    // Three accepted combo changes were counted; the refused row neither wrote the parameter nor
    // notified.
    EXPECT_EQ(notified, 3);
}

TEST_F(Erosion2DialogState, SeedBoxesAndRandomize) {
    Erosion2 device;
    Erosion2DialogModel model(device, Count());
    // A fixed seed makes the 200 draws the same on each run. The loop uses ASSERT so that a bad
    // draw ends the test at once.
    ClassicSrand(7);
    for (int i = 0; i < 200; ++i) {
        const int seed = model.OnRandomize();
        ASSERT_GE(seed, 0);
        ASSERT_LE(seed, 32767);
        ASSERT_EQ(device.GetIntParameter("Seed"), seed);
    }
    model.OnSeedEdited("1234");
    EXPECT_EQ(model.Text(1006), "1234");
    for (const char* refused : {"1234x", "none", "12.5", ""}) {   // no integer: the seed stays
        model.OnSeedEdited(refused);
        EXPECT_EQ(device.GetIntParameter("Seed"), 1234) << refused;
    }
    // Exponent notation is accepted because its value is whole, while "12.5" above is refused.
    // What counts is the number's value, not that the text is made of digits only.
    model.OnSeedEdited("1e3");
    EXPECT_EQ(device.GetIntParameter("Seed"), 1000);
    model.OnSeedEdited("99999");   // held to the parameter's 0..65535
    EXPECT_EQ(device.GetIntParameter("Seed"), 65535);

    // The toggle is checked against the state read beforehand, so the test does not depend on this
    // box's default. The two boxes toggled next must start unchecked, since one toggle has to
    // leave them on.
    const bool scale = model.Checked(1063);
    model.OnToggle(1063);
    EXPECT_NE(model.Checked(1063), scale);
    model.OnToggle(1064);
    model.OnToggle(1077);
    EXPECT_TRUE(device.GetBoolParameter("Multiscale Enable"));
    EXPECT_TRUE(device.GetBoolParameter("Use Original Mask Style"));
    // 200 randomizes plus the accepted edits "1234", "1e3" and "99999" give 203, and the three
    // toggles add 3. The four refused texts notify nobody.
    EXPECT_EQ(notified, 203 + 3);
}

// Adds a scratch preset folder, so saving and deleting work on real files without touching other
// presets.
class Erosion2DialogPresets : public ErosionDialogModelTest {
protected:
    void SetUp() override {
        ErosionDialogModelTest::SetUp();
        fs::create_directories(root / "presets");
        // The folder must be set before a model fills its list. A failed ASSERT in SetUp makes
        // GoogleTest skip the test body, so no test runs against another folder.
        ASSERT_TRUE(services.host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, (root / "presets").string()));
    }
    // Must stay declared before `root`, which is initialized from it, since members are built in
    // declaration order.
    coretest::ScratchFolder scratch{"tx_erosion_presets"};
    const fs::path root = scratch.Dir();
};

TEST_F(Erosion2DialogPresets, SaveSelectDeleteAndMessages) {
    Erosion2 device;
    Erosion2DialogModel model(device, Count());
    PresetListModel& presets = model.Presets();
    // An empty preset folder is a successful fill with no rows, not a failure.
    ASSERT_TRUE(presets.Fill());
    EXPECT_TRUE(presets.Rows().empty());
    EXPECT_EQ(presets.Caption(), "Presets... 0 saved presets available");

    EXPECT_EQ(presets.Save(""), PresetListModel::Outcome::Refused);
    device.GetIntParameter("Amount") = 150;
    EXPECT_EQ(presets.Save("Deep"), PresetListModel::Outcome::Done);
    EXPECT_EQ(presets.Rows(), std::vector<std::string>{"Deep"});
    EXPECT_TRUE(fs::exists(root / "presets" / "ERD2" / "Deep.pre"));

    const int id = device.GetId();
    // Moves the amount away from the saved 150, so that the selection below has a visible effect.
    device.GetIntParameter("Amount") = 20;
    EXPECT_FALSE(model.OnPresetSelected(-1));
    EXPECT_TRUE(model.OnPresetSelected(0));
    EXPECT_EQ(device.GetIntParameter("Amount"), 150);
    EXPECT_EQ(model.Position(1031), 15);
    // Loading a preset replaces the parameters but keeps the device's own id.
    EXPECT_EQ(device.GetId(), id);
    // Only the successful selection notifies; saving and the selection of row -1 do not.
    EXPECT_EQ(notified, 1);

    EXPECT_EQ(presets.Delete(-1), PresetListModel::Outcome::Refused);
    // The answers are used in order: No leaves the row in place, so the second call can still
    // delete row 0.
    ui.boxAnswers = {TX_IDNO, TX_IDYES};
    EXPECT_EQ(presets.Delete(0), PresetListModel::Outcome::Declined);
    EXPECT_EQ(presets.Delete(0), PresetListModel::Outcome::Done);
    EXPECT_TRUE(presets.Rows().empty());
    // The full list also proves what stays silent: the successful save and the refused selection
    // show no box.
    EXPECT_EQ(ui.boxTexts, (std::vector<std::string>{
                               "Save Error|You must give this preset a name before you can save",
                               "Deletion Error|This preset cannot be deleted, because it has not yet been saved.",
                               "Deletion Confirmation|Are you SURE you want to delete the preset: Deep",
                               "Deletion Confirmation|Are you SURE you want to delete the preset: Deep",
                           }));
}

using LegacyErosionDialogState = ErosionDialogModelTest;

TEST_F(LegacyErosionDialogState, SlidersAndTexts) {
    Erosion device;
    LegacyErosionDialogModel model(device, Count());
    EXPECT_EQ(model.Text(1021), "100%");
    EXPECT_EQ(model.Text(1026), "100.0%");
    EXPECT_EQ(model.Position(1023), 10);
    EXPECT_EQ(model.Position(1025), 24);
    EXPECT_EQ(model.Position(1024), 10);
    EXPECT_EQ(model.Position(1027), 16);

    // "Amount" only in steps of 10 from 10 to 200.
    struct Case { int position; int amount; };
    // Position 0 would mean amount 0 and is raised to 10, and position 25 would mean 250 and is
    // lowered to 200.
    for (const Case c : {Case{0, 10}, Case{1, 10}, Case{7, 70}, Case{20, 200}, Case{25, 200}}) {
        model.OnSliderMoved(1023, c.position);
        EXPECT_EQ(device.GetIntParameter("Amount"), c.amount) << c.position;
    }
    EXPECT_EQ(model.Text(1021), "200%");
    // "River Strength" reaches 0.5, beyond the parameter's 0.25.
    model.OnSliderMoved(1024, 50);
    EXPECT_FLOAT_EQ(device.GetFloatParameter("River Strength"), 0.5f);
    model.OnSliderMoved(1027, 5);
    // 5/32 is 0.15625, so this slider moves in steps of 1/32.
    EXPECT_FLOAT_EQ(device.GetFloatParameter("River Carve"), 0.15625f);
    model.OnSliderMoved(1025, 12);
    EXPECT_EQ(model.Text(1026), "50.0%");
    // Five moves from the table plus three others. Going from position 0 to 1 counts too, although
    // the amount stays at 10.
    EXPECT_EQ(notified, 8);
    EXPECT_TRUE(model.IsChanged());
}

TEST_F(LegacyErosionDialogState, UpDownRadiosAndOk) {
    Erosion device;
    device.GetIntParameter("River Iterations") = 8;   // allowed by the parameter, not by the up-down
    LegacyErosionDialogModel model(device, Count());
    // The out-of-range 8 is limited for display only; the second half of the test shows that the
    // device keeps it.
    EXPECT_EQ(model.Iterations(), 5);
    for (const int v : {0, 1, 3, 5, 6}) {
        model.OnIterations(v);
        EXPECT_EQ(device.GetIntParameter("River Iterations"), std::clamp(v, 1, 5)) << v;
    }
    model.OnMethod(1);
    model.OnFilter(2);
    EXPECT_EQ(device.GetIntParameter("Method"), 1);
    EXPECT_EQ(device.GetIntParameter("Filter Type"), 2);
    model.OnFilter(3);
    EXPECT_EQ(device.GetIntParameter("Filter Type"), 2);
    // Five iteration changes, one method and one filter; the refused filter 3 is not counted.
    EXPECT_EQ(notified, 7);

    // Values off the sliders' steps stay until their own control moves.
    Erosion fresh;
    fresh.GetIntParameter("Amount") = 105;
    fresh.GetFloatParameter("Hardness") = 0.33f;
    fresh.GetIntParameter("River Iterations") = 8;
    LegacyErosionDialogModel untouched(fresh, Count());
    untouched.OnSliderMoved(1024, 20);
    untouched.OnMethod(1);
    EXPECT_EQ(fresh.GetIntParameter("Amount"), 105);
    EXPECT_EQ(fresh.GetFloatParameter("Hardness"), 0.33f);
    EXPECT_EQ(fresh.GetIntParameter("River Iterations"), 8);
    untouched.OnSliderMoved(1025, 12);
    EXPECT_FLOAT_EQ(fresh.GetFloatParameter("Hardness"), 0.5f);
    untouched.OnSliderMoved(1025, 7);   // where 0.33 stood
    // 0.33 * 24 is 7.92, shown at position 7, which by itself would give 7/24, about 0.292. The
    // model returns the exact starting value even after 0.5 was written in between.
    EXPECT_EQ(fresh.GetFloatParameter("Hardness"), 0.33f);
}

} // namespace
