// The generic parameter dialog's rows, conversions, presets and origin, without windows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/params/GenericDialogModel.h"
#include "app/tests/AppTestSupport.h"
#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroHooks.h"
#include "buildengine/macro/MacroDev.h"
#include "core/HeadlessDocument.h"
#include "core/Units.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;
using M = GenericDialogModel;

// A document in kilometres with real elevations (one world unit is 8 km high), or in world
// units; it records what the dialog tells it.
class GenericDlgUnitsDoc : public RecordingDocument {
public:
    // Each conversion reads `units` at the moment of the call, so a test that assigns new settings
    // to it changes the next text read or shown, with no need to open the dialog again.
    float ParseDistance(const char* text, int mode) override { return Units::ParseDistance(text, mode, units); }
    float ParseElevation(const char* text) override { return Units::ParseElevation(text, units); }
    bool ReadDistance(const char* text, int mode, float& out) override {
        return Units::ReadDistance(text, mode, units, out);
    }
    bool ReadElevation(const char* text, float& out) override { return Units::ReadElevation(text, units, out); }
    std::string FormatDistance(float v, int type) override { return Units::FormatDistance(v, type, units); }
    std::string FormatElevation(float v, int type) override { return Units::FormatElevation(v, type, units); }
    // Counts the recorded calls whose text begins with "OnDeviceChanged"; rfind with position 0
    // matches at the start only. The count runs on through a test, so a check compares it with an
    // earlier count or a lower bound.
    int Changes() {
        int n = 0;
        for (const std::string& c : Calls()) n += c.rfind("OnDeviceChanged", 0) == 0;
        return n;
    }
    UnitSettings units{1, true, 0.0f, 1.0f};
};

// The button takes a plain function pointer, which can carry no state, so the presses are counted
// in a global. A test sets it to zero before it clicks.
int gGenericDlgPresses = 0;
void PressGenericDlgButton(Device*) { ++gGenericDlgPresses; }

// Fits only a device made with new. The devices of this class made here are fixture members or
// locals, so this must not be called on them.
void DestroyGenericDlgDevice(Device* d) { delete d; }

// One parameter of each kind; Amount is enabled only while Flag is on.
class GenericDlgDevice : public Device {
public:
    // The order must match the AddParameter calls below: P(), the parameter ports and the model's
    // rows all use these values as indices. A parameter added in the middle needs its entry at the
    // same place.
    enum Row { Count, Amount, Reach, Level, Flag, Press, Mode, Note, Tint, Fixed };
    GenericDlgDevice() {
        SetIdentity("GDLG", nullptr, &DestroyGenericDlgDevice);
        AddParameter(Parameter::Integer("Count", 10, 0, 100, "how many"));
        Parameter amount = Parameter::Float("Amount", 0.5f, 0.0f, 1.0f);
        amount.style = PS_EXPONENTIAL;
        AddParameter(amount);
        Parameter reach = Parameter::Float("Reach", 0.25f, 0.0f, 4.0f);
        reach.style = PS_DISTANCE;
        AddParameter(reach);
        Parameter level = Parameter::Float("Level", 0.25f, 0.0f, 1.0f);
        level.style = PS_ELEVATION;
        AddParameter(level);
        AddParameter(Parameter::Boolean("Flag", true));
        AddParameter(Parameter::Button("Press", &PressGenericDlgButton));
        // The last argument is the minimum, and the stored value is item + minimum: the 2 given
        // here is item 1, "two".
        AddParameter(Parameter::Choice("Mode", 2, {"one", "two", "three"}, nullptr, 1));
        AddParameter(Parameter::Text("Note", "first"));
        AddParameter(Parameter::Color("Tint", 0x102030));
        Parameter fixed = Parameter::Float("Fixed", 0.5f, 0.0f, 1.0f);
        fixed.flags = PF_SHOW_DISABLED;
        AddParameter(fixed, PF_SHOW_DISABLED);
        // The rule finds both parameters by name, so renaming "Amount" or "Flag" above means
        // renaming it here as well.
        parameters.AddRule("Amount", "Flag", ParameterRule::EnableWhenEqual, ParameterValue::Bool(true));
    }
    bool Load(BinaryReader& in) override { return in.ExpectTag(GetTag()) && LoadBase(in); }
    bool Save(BinaryWriter& out) override {
        out.WriteTag(GetTag());
        return SaveBase(out);
    }
    const char* GetDescription() const override { return "generic dialog"; }
    const char* GetTypeName() const override { return "Generic Dialog Device"; }
    int GetCategory() const override { return DC_GENERATOR; }
    bool HasCoordinateInput() const override { return true; }
    bool Activate(BuildContext&) override { return true; }
    // Gives the device's live parameter. A value written through it bypasses the model: no
    // document is told, no rule is run and the model's `changed` stays as it was. The index is not
    // checked for null.
    Parameter& P(Row r) { return *parameters.GetParameter(r); }
};

// The test device's texts come from the packet core: the services stay set from before the
// device is made until after it is gone.
struct GenericDlgEarlyAccess {
    explicit GenericDlgEarlyAccess(GlobalAccess* access) { SetGlobalAccess(access); }
    ~GenericDlgEarlyAccess() { SetGlobalAccess(nullptr); }
};

class GenericDialogModelTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Set after the base's set-up, so that the model's texts and change notices go to the
        // recording document from here on.
        SetDocument(&units);
        host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, scratch.path + "presets/");
    }
    // TearDown runs before the fixture's members are destroyed, and the device still needs the
    // services in its destructor. They are therefore set again after the base's tear-down, and
    // `early` clears them at the very end.
    void TearDown() override {
        AppFixture::TearDown();
        SetGlobalAccess(&host);
    }
    // Must stay declared before `device`: members are made in this order and destroyed in reverse,
    // which is what keeps the services set for the device's whole life.
    GenericDlgEarlyAccess early{&host};
    GenericDlgUnitsDoc units;
    GenericDlgDevice device;
};

TEST(GenericDialogSlider, LogarithmicAndLinearMappings) {
    // The slider has 64 steps. The expected figure fits a curve from 1/16 to 16, where the middle
    // step gives 1: less 1/16 that is 0.9375, and over the span of 15.9375 it is 0.0588. The
    // linear case below is 2 + 4 * 16 / 64 = 3.
    EXPECT_NEAR(M::SliderToFloat(32, 0.0f, 1.0f, true), (1.0 - 0.0625) / 15.9375, 1e-7);
    EXPECT_NEAR(M::SliderToFloat(32, 0.0f, 1.0f, true), 0.0588, 1e-4);
    EXPECT_FLOAT_EQ(M::SliderToFloat(0, 2.0f, 6.0f, true), 2.0f);
    EXPECT_FLOAT_EQ(M::SliderToFloat(64, 2.0f, 6.0f, true), 6.0f);
    EXPECT_FLOAT_EQ(M::SliderToFloat(16, 2.0f, 6.0f, false), 3.0f);
    struct Case {
        float value;
        bool log;
        int position;
    } cases[] = {
        {2.0f, true, 0},  {6.0f, true, 64},  {1.0f, true, 0},    // below the minimum: NaN before
        {9.0f, true, 64}, {3.0f, false, 16}, {-50.0f, false, 0}, {1e30f, false, 64},
    };
    // Every case uses the range 2 to 6. A value outside it lands on the nearer end, and a linear 3
    // is a quarter of the way, so step 16 of 64.
    for (const Case& c : cases) EXPECT_EQ(M::FloatToSlider(c.value, 2.0f, 6.0f, c.log), c.position) << c.value;
    // NaN compares false with everything and an empty range has no width to divide by; both must
    // still give a valid position, 0.
    EXPECT_EQ(M::FloatToSlider(std::nanf(""), 2.0f, 6.0f, true), 0);
    EXPECT_EQ(M::FloatToSlider(5.0f, 3.0f, 3.0f, false), 0);
}

TEST_F(GenericDialogModelTest, RowsShowAndApplyValues) {
    M model(device);
    model.Open();
    // Filling the rows must not count as an edit, or closing an untouched dialog with OK would
    // report a change.
    EXPECT_TRUE(model.initialised);
    EXPECT_FALSE(model.changed);
    EXPECT_EQ(model.Title(), "Generic Dialog Device Properties");
    ASSERT_EQ(model.RowCount(), 10);
    EXPECT_EQ(model.Tooltip(GenericDlgDevice::Count), "how many");

    // Integer: a typed text is read whole within the range; any other is refused and told,
    // and changes nothing.
    EXPECT_EQ(model.ValueText(GenericDlgDevice::Count), "10");
    GenericDialogModel::Show show;
    // An exponent is accepted as long as the value is whole, and 100 is the maximum itself, so the
    // range includes its ends.
    ASSERT_TRUE(model.ApplyTyped(GenericDlgDevice::Count, "1e2", &show));
    EXPECT_EQ(device.P(GenericDlgDevice::Count).value.i, 100);
    EXPECT_EQ(model.ValueText(GenericDlgDevice::Count), "100");
    EXPECT_TRUE(model.changed);
    // Emptied so that the boxes can be counted: each of the six refused texts below must show
    // exactly one.
    ui.boxTexts.clear();
    model.changed = false;
    const int toldBefore = units.Changes();
    for (const char* text : {"250", "lots", "12 abc", "2.5", "", "-1"})
        EXPECT_FALSE(model.ApplyTyped(GenericDlgDevice::Count, text, &show)) << text;
    EXPECT_EQ(device.P(GenericDlgDevice::Count).value.i, 100);
    EXPECT_FALSE(model.changed);
    EXPECT_EQ(units.Changes(), toldBefore);
    ASSERT_EQ(ui.boxTexts.size(), 6u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Please enter an integer between 0 and 100.");
    // An integer's slider here works in the parameter's own values, not in 64 steps: position 42
    // is the value 42.
    model.ApplySlider(GenericDlgDevice::Count, 42);
    EXPECT_EQ(model.ValueText(GenericDlgDevice::Count), "42");
    EXPECT_EQ(model.SliderPosition(GenericDlgDevice::Count), 42);

    // Float: "%.5f", typed and clamped; a text that is no number leaves it.
    model.ApplySlider(GenericDlgDevice::Amount, 32);
    EXPECT_EQ(model.ValueText(GenericDlgDevice::Amount), "0.05882");
    ASSERT_TRUE(model.ApplyTyped(GenericDlgDevice::Amount, "0.75", &show));
    EXPECT_EQ(device.P(GenericDlgDevice::Amount).value.f, 0.75f);
    ui.boxTexts.clear();
    // "7" is a number but above the maximum; the others have junk around the digits, a decimal
    // comma, no finite value, or a size no float can hold.
    for (const char* text : {"7", "x0.5", "0.5x", "0,5", "nan", "1e400"})
        EXPECT_FALSE(model.ApplyTyped(GenericDlgDevice::Amount, text, &show)) << text;
    EXPECT_EQ(device.P(GenericDlgDevice::Amount).value.f, 0.75f);
    ASSERT_EQ(ui.boxTexts.size(), 6u);
    EXPECT_EQ(ui.boxTexts[0], "Tellurix|Please enter a number between 0 and 1.");

    // Boolean, choice (item + minimum), text, colour, button.
    ASSERT_TRUE(model.ApplyChoice(GenericDlgDevice::Mode, 0, &show));
    EXPECT_EQ(device.P(GenericDlgDevice::Mode).value.i, 1);
    EXPECT_EQ(model.ChoiceItem(GenericDlgDevice::Mode), 0);
    ASSERT_TRUE(model.ApplyColour(GenericDlgDevice::Tint, 0xFF8000, &show));
    EXPECT_EQ(model.Colour(GenericDlgDevice::Tint), 0xFF8000u);
    gGenericDlgPresses = 0;
    ASSERT_TRUE(model.Click(GenericDlgDevice::Press));
    EXPECT_EQ(gGenericDlgPresses, 1);

    // Every applied change is told, a text parameter's is not.
    const int told = units.Changes();
    // Seven edits were applied so far: Count typed and by slider, Amount by slider and typed, the
    // choice, the colour and the button press. The refused texts add nothing.
    EXPECT_GE(told, 7);
    model.ApplyText(GenericDlgDevice::Note, "second");
    EXPECT_EQ(model.Text(GenericDlgDevice::Note), "second");
    EXPECT_EQ(units.Changes(), told);
}

TEST_F(GenericDialogModelTest, DistanceAndElevationFormsFollowTheUnits) {
    M model(device);
    model.Open();
    const int reach = GenericDlgDevice::Reach, level = GenericDlgDevice::Level;
    // A kilometre world, coordinate mode World: 0.25 world units are 2 km.
    EXPECT_EQ(model.ValueText(reach), "2 km");
    GenericDialogModel::Show show;
    ASSERT_TRUE(model.ApplyTyped(reach, "1.5k", &show));
    // One world unit is 8 km, so 1.5 km is stored as 1.5 / 8 = 0.1875.
    EXPECT_FLOAT_EQ(device.P(GenericDlgDevice::Reach).value.f, 1.5f / 8.0f);
    ASSERT_TRUE(model.ApplyTyped(reach, "2000 m", &show));
    EXPECT_FLOAT_EQ(device.P(GenericDlgDevice::Reach).value.f, 0.25f);
    ASSERT_TRUE(model.ApplyTyped(reach, "3", &show));   // a bare number in the world's unit: kilometres
    EXPECT_FLOAT_EQ(device.P(GenericDlgDevice::Reach).value.f, 3.0f / 8.0f);
    ASSERT_TRUE(model.ApplyTyped(level, "2000 m", &show));
    EXPECT_FLOAT_EQ(device.P(GenericDlgDevice::Level).value.f, 0.25f);
    EXPECT_EQ(model.ValueText(level), units.FormatElevation(0.25f, 0));
    EXPECT_NE(model.ValueText(level).find('m'), std::string::npos);
    // Junk around a distance or height is refused, not read by its leading digits or letters.
    ui.boxTexts.clear();
    // The first four are malformed. "40 km" reads well but is 5 world units, above the maximum of
    // 4 (32 km), so the fifth box names the range instead of the format.
    for (const char* text : {"5 makes", "12 abc", "abc", "1,5 km", "40 km"})
        EXPECT_FALSE(model.ApplyTyped(reach, text, &show)) << text;
    EXPECT_FALSE(model.ApplyTyped(level, "2000 mm", &show));
    EXPECT_FLOAT_EQ(device.P(GenericDlgDevice::Reach).value.f, 3.0f / 8.0f);
    EXPECT_FLOAT_EQ(device.P(GenericDlgDevice::Level).value.f, 0.25f);
    ASSERT_EQ(ui.boxTexts.size(), 6u);
    EXPECT_EQ(ui.boxTexts[0], std::string("Tellurix|") + Units::kDistanceRefused);
    EXPECT_EQ(ui.boxTexts[4], "Tellurix|Please enter a value between 0 m and 32 km.");
    EXPECT_EQ(ui.boxTexts[5], std::string("Tellurix|") + Units::kElevationRefused);

    // Local coordinates: plain numbers, read as world units.
    device.originMode = ORIGIN_LOCAL;
    // Only the form changes, not the value: the 3 / 8 stored above is now shown as it is. The mode
    // is read at each call, so the open model follows it at once.
    EXPECT_EQ(model.ValueText(reach), "0.375000");
    ASSERT_TRUE(model.ApplyTyped(reach, "1.5", &show));
    EXPECT_FLOAT_EQ(device.P(GenericDlgDevice::Reach).value.f, 1.5f);
    // A world in world units.
    units.units = UnitSettings{};
    device.originMode = ORIGIN_WORLD;
    EXPECT_EQ(model.ValueText(reach), "1.500000");
    EXPECT_EQ(model.ValueText(level), "0.250000");
}

TEST_F(GenericDialogModelTest, EnabledStatesFollowFlagsPortsAndRules) {
    // A local that goes away before the fixture's device does, so the link made to it below has to
    // be cut at the end of the test.
    GenericDlgDevice source;
    device.parameterPorts[GenericDlgDevice::Count]->SetLink(source.outputs.empty() ? &source.maskPort : source.outputs[0], nullptr);
    // Set by hand on a parameter that no rule targets: opening the model runs the rules, which
    // must leave this flag alone, and the row then refuses a choice.
    device.P(GenericDlgDevice::Mode).flags |= PF_RULE_DISABLED;
    M model(device);
    model.Open();
    EXPECT_FALSE(model.IsRowEnabled(GenericDlgDevice::Count));   // its value comes from the graph
    EXPECT_FALSE(model.IsRowEnabled(GenericDlgDevice::Fixed));
    EXPECT_TRUE(model.IsRefreshing(GenericDlgDevice::Fixed));
    EXPECT_TRUE(model.IsRowEnabled(GenericDlgDevice::Amount));
    // Clicks under 0x80 are ignored; ApplyRules at opening left Mode's flag alone (no rule).
    GenericDialogModel::Show show;
    EXPECT_FALSE(model.ApplyChoice(GenericDlgDevice::Mode, 2, &show));
    EXPECT_EQ(device.P(GenericDlgDevice::Mode).value.i, 2);

    // The rule's source changes: its target's row follows and every row is shown again.
    ASSERT_TRUE(model.ApplyCheck(GenericDlgDevice::Flag, false, &show));
    // `show` tells the caller how much to redraw. A change that a rule depends on can enable or
    // disable other rows, so all are shown again; the slider move below asks only for the
    // refreshing rows.
    EXPECT_EQ(show, GenericDialogModel::Show::All);
    EXPECT_FALSE(model.IsRowEnabled(GenericDlgDevice::Amount));
    ASSERT_TRUE(model.ApplyCheck(GenericDlgDevice::Flag, true, &show));
    EXPECT_TRUE(model.IsRowEnabled(GenericDlgDevice::Amount));
    EXPECT_EQ(model.ApplySlider(GenericDlgDevice::Reach, 3), GenericDialogModel::Show::Refreshing);
    device.parameterPorts[GenericDlgDevice::Count]->SetLink(nullptr, nullptr);
}

// A dialog run that moves a slider or not, then closes as OK or Cancel.
class GenericDlgScriptUI : public ScriptedUI {
public:
    // Stands in for the window: it runs a real model on the device and reports `changed` even when
    // the answer is Cancel, leaving the caller to decide what a cancel means.
    int RunGenericDialog(Device* device, bool* changed) override {
        M model(*device);
        model.Open();
        if (moveSlider) model.ApplySlider(GenericDlgDevice::Count, 77);
        *changed = model.changed;
        return answer;
    }
    bool moveSlider = false;
    int answer = TX_IDOK;
};

TEST_F(GenericDialogModelTest, ResultCodesAndTheCancelledValues) {
    GenericDlgScriptUI script;
    SetUIServices(&script);
    struct Case {
        bool move;
        int answer;
        int result;
        int32_t countAfter;   // Device::EditParameters puts the list back after a cancel
    } cases[] = {{true, TX_IDCANCEL, -1, 10}, {false, TX_IDOK, 0, 10}, {true, TX_IDOK, 1, 77}};
    for (const Case& c : cases) {
        device.P(GenericDlgDevice::Count).value.i = 10;
        script.moveSlider = c.move;
        script.answer = c.answer;
        // The result is -1 for Cancel even though the slider moved, 0 for OK with nothing changed
        // and 1 for OK after a change.
        EXPECT_EQ(GetUICore()->EditParameters(&device), c.result);
        // The run above may have left 77 in Count, so it starts from 10 again before the device's
        // own EditParameters is tried.
        device.P(GenericDlgDevice::Count).value.i = 10;
        script.moveSlider = c.move;
        device.EditParameters();
        EXPECT_EQ(device.P(GenericDlgDevice::Count).value.i, c.countAfter) << c.result;
    }
    // `script` is a local, so the fixture's services must be back in place before it goes out of
    // scope.
    SetUIServices(&ui);
}

TEST_F(GenericDialogModelTest, PresetsRestoreSaveDeleteAndKeepTheId) {
    device.AssignNewId();
    const int32_t id = device.GetId();
    M model(device);
    model.Open();
    ASSERT_TRUE(model.PresetsEnabled());
    EXPECT_EQ(model.Presets().Rows(), std::vector<std::string>{"(Starting Settings)"});
    EXPECT_EQ(model.Presets().Caption(), "Presets... 0 saved presets available");

    // The starting settings put the values of the last fill back and mark the dialog changed.
    model.ApplySlider(GenericDlgDevice::Count, 60);
    model.changed = false;
    ASSERT_TRUE(model.SelectPreset(0));
    EXPECT_EQ(device.P(GenericDlgDevice::Count).value.i, 10);
    EXPECT_TRUE(model.changed);

    // The empty name and the label of the fixed first row are both refused, so no saved preset can
    // be mistaken for the starting settings.
    for (const char* name : {"", "(Starting Settings)"})
        EXPECT_EQ(model.SavePreset(name), PresetListModel::Outcome::Refused) << name;
    EXPECT_EQ(ui.boxTexts, std::vector<std::string>(2, "Save Error|You must give this preset a name before you can save"));
    ui.boxTexts.clear();
    EXPECT_EQ(model.DeletePreset(-1), PresetListModel::Outcome::Refused);
    EXPECT_EQ(ui.boxTexts, std::vector<std::string>{
                               "Deletion Error|This preset cannot be deleted, because it has not yet been saved."});

    // Written straight into the device: SavePreset takes the values from the device itself, not
    // from anything the model holds.
    device.P(GenericDlgDevice::Count).value.i = 33;
    device.P(GenericDlgDevice::Note).SetText("kept");
    ASSERT_EQ(model.SavePreset("Mine"), PresetListModel::Outcome::Done);
    ASSERT_EQ(model.Presets().Rows().size(), 2u);
    device.P(GenericDlgDevice::Count).value.i = 5;
    device.P(GenericDlgDevice::Flag).value.b = 0;
    device.P(GenericDlgDevice::Note).SetText("other");
    // Renamed after saving, to show that a preset brings back the parameter values but neither the
    // name nor the id.
    device.SetName("Renamed");
    // Row 0 is the starting settings, so the first saved preset is row 1.
    ASSERT_TRUE(model.SelectPreset(1));
    EXPECT_EQ(device.P(GenericDlgDevice::Count).value.i, 33);
    EXPECT_STREQ(device.P(GenericDlgDevice::Note).GetText(), "kept");
    EXPECT_EQ(device.GetId(), id);
    EXPECT_STREQ(device.GetName(), "Renamed");
    EXPECT_TRUE(model.IsRowEnabled(GenericDlgDevice::Amount));   // the rules ran again

    // Deleting asks first, and this is the answer. The file lies in a folder named after the
    // device's tag.
    ui.boxAnswers = {TX_IDYES};
    const fs::path file = fs::path(scratch.path) / "presets" / "GDLG" / "Mine.pre";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(model.DeletePreset(1), PresetListModel::Outcome::Done);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(GenericDialogModelTest, MacroPresetsAreTheStoredOnesAndHelpRunsItsCommand) {
    auto* macro = dynamic_cast<MacroDev*>(Make("MACR"));
    ASSERT_NE(macro, nullptr);
    macro->GetParametersDevice()->ApplyParameterRows({MacroParameterRow{Parameter::Integer("Size", 3, 0, 10), MACRO_ROW_NEW}});
    ASSERT_TRUE(macro->AddPreset("small"));
    // A preset stores the values of the moment: "small" holds 3, and with Size raised first,
    // "large" holds 8. Selecting entry 0 later must therefore bring Size from 8 back to 3.
    macro->GetParameterList().Find("Size")->value.i = 8;
    ASSERT_TRUE(macro->AddPreset("large"));
    M model(*macro);
    model.Open();
    EXPECT_TRUE(model.IsMacro());
    // A macro's list has no row for the starting settings, so a row number is directly the index
    // of the stored preset.
    EXPECT_EQ(model.Presets().Rows(), (std::vector<std::string>{"small", "large"}));
    EXPECT_EQ(model.Presets().Caption(), "Presets... 2 saved presets available");
    ASSERT_TRUE(model.SelectPreset(0));
    EXPECT_EQ(macro->GetParameterList().Find("Size")->value.i, 3);
    // Entry 0 is a stored preset and can be deleted.
    ui.boxAnswers = {TX_IDYES};
    EXPECT_EQ(model.DeletePreset(0), PresetListModel::Outcome::Done);
    ASSERT_EQ(macro->PresetCount(), 1);
    EXPECT_EQ(macro->presets[0].name, "large");
    EXPECT_EQ(model.SavePreset("again"), PresetListModel::Outcome::Done);
    EXPECT_EQ(macro->PresetCount(), 2);

    ui.boxTexts.clear();
    bool page = false;
    // For a macro, Help runs the macro's command and must not call the page callback; for a plain
    // device, the callback gets the device's tag.
    model.Help([&](const std::string&) { page = true; });
    EXPECT_FALSE(page);
    ASSERT_EQ(ui.boxTexts.size(), 1u);   // command 1 shows the macro's documentation
    std::string tag;
    M plain(device);
    plain.Help([&](const std::string& t) { tag = t; });
    EXPECT_EQ(tag, "GDLG");
    macro->identity.destroy(macro);
}

TEST_F(GenericDialogModelTest, OriginSpinsCentreAndTypedValuesMarkTheDialogChanged) {
    DeviceWorld world;
    world.fields.extents[0] = RenderExtent("main", 0.0f, 0.0f, 1.0f, 1.0f, 512);
    world.AddExtent(RenderExtent("second", 2.0f, 4.0f, 6.0f, 8.0f, 512));
    world.fields.activeExtent = 1;
    device.SetWorld(&world);
    device.originX = 1.0f;
    M model(device);
    model.Spin(0, -1);   // ignored before the dialog is initialised
    EXPECT_EQ(device.originX, 1.0f);
    model.Open();
    ASSERT_TRUE(model.HasOrigin());
    EXPECT_TRUE(model.OriginEditsEnabled());
    for (int i = 0; i < 3; ++i) model.Spin(0, -1);
    // Three spins of -1 raise X from 1 to 1.375: a negative delta moves the origin up, by 0.125 a
    // step.
    EXPECT_FLOAT_EQ(device.originX, 1.375f);
    EXPECT_TRUE(model.changed);

    model.changed = false;
    // Centre must also switch the mode to World, since the extent's middle is a world position: (2
    // + 6) / 2 = 4 and (4 + 8) / 2 = 6.
    device.originMode = ORIGIN_LOCAL;
    model.Centre();
    EXPECT_EQ(device.originX, 4.0f);
    EXPECT_EQ(device.originY, 6.0f);
    EXPECT_EQ(device.originMode, ORIGIN_WORLD);
    EXPECT_TRUE(model.changed);
    world.fields.activeExtent = 7;   // out of range: the first extent
    model.Centre();
    EXPECT_EQ(device.originX, 0.5f);

    model.changed = false;
    ui.boxTexts.clear();
    // Both calls refuse each text, but only one of them may show a box: six calls, three boxes.
    for (const char* text : {"north", "4 kmx", "4,5"}) {
        EXPECT_FALSE(model.TypeOrigin(1, text)) << text;
        EXPECT_FALSE(model.FinishOrigin(text)) << text;
    }
    EXPECT_FALSE(model.changed);
    EXPECT_EQ(ui.boxTexts.size(), 3u);
    // FinishOrigin gets no axis and so only judges the text; TypeOrigin stores it, here in Y: 4 km
    // / 8 = 0.5 world units.
    EXPECT_TRUE(model.FinishOrigin("4k"));
    EXPECT_TRUE(model.TypeOrigin(1, "4k"));
    EXPECT_FLOAT_EQ(device.originY, 0.5f);
    EXPECT_TRUE(model.changed);
    EXPECT_EQ(model.OriginText(1), "4 km");

    // A connected coordinate input in World mode: edits and Centre disabled.
    GenericDlgDevice source;
    device.coordinatePort.SetLink(&source.maskPort, nullptr);
    EXPECT_FALSE(model.OriginEditsEnabled());
    EXPECT_FALSE(model.CentreEnabled());
    // In Local mode a connected coordinate input no longer locks the origin, so the edits come
    // back.
    device.originMode = ORIGIN_LOCAL;
    EXPECT_TRUE(model.OriginEditsEnabled());
    // The source and the world are locals while the device belongs to the fixture, so both ties
    // are cut before they go away.
    device.coordinatePort.SetLink(nullptr, nullptr);
    device.SetWorld(nullptr);
}

} // namespace
} // namespace Tellurix
