// The Perlin dialogs' state without windows: slider mappings, texts, enabling, profile edits,
// origin and presets, on devices of a world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/tests/ChangedParameters.h"
#include "core/tests/ScratchFolder.h"
#include "plugins/standard/devices/AdvancedPerlin.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/PerlinDialogModels.h"
#include "plugins/standard/tests/NoiseDeviceSupport.h"

using namespace NoiseTest;
using Outcome = Tellurix::PresetListModel::Outcome;

namespace {

// Runs the dialog state objects directly on devices added to a test world, so slider numbers,
// texts and edits can be checked against the stored parameters with no window. Basic edits wait in
// the state until Apply, while Advanced sliders write at once through MoveSlider. Cancel is tested
// by hooking a function in as the dialog and calling EditParameters. Message boxes and change
// reports land in the fixture's recorders.
struct PerlinDialogWorld : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        // Presets go to a scratch folder, so the preset tests start with no rows and leave the
        // user's own presets alone. The folder is a member, so it exists before SetUp runs.
        ASSERT_TRUE(host.appImpl.SetFolder(TXAppCore::TXAppImpl::Presets, presets.Dir().string().c_str()));
    }
    int Changes() {
        const auto calls = doc.Calls();
        // The list is held in a local so that begin() and end() belong to the same container.
        // rfind with position 0 is a starts-with test.
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("OnDeviceChanged", 0) == 0; }));
    }
    coretest::ScratchFolder presets{"tx_perlindialogs"};
};

float F(Device* d, const char* name) { return d->Parameters().Find(name)->value.f; }
// Returns a reference, so tests assign through it as well as read. The name must exist on the
// device, as the result of Find is dereferenced unchecked.
int32_t& I(Device* d, const char* name) { return d->Parameters().Find(name)->value.i; }

} // namespace

TEST_F(PerlinDialogWorld, BasicSlidersMapAsTheTableSays) {
    BasicPerlin* d = Add<BasicPerlin>();
    d->Parameters().Find("Scale")->value.f = 128.0f;
    I(d, "Octaves") = 14;
    I(d, "Distortion Direction") = 359;
    BasicPerlinDialogState s(*d);
    s.Fill();
    // Six positions double the scale: 16 x 2^(s/6), so 18 gives 128 and 48 gives 4096.
    EXPECT_EQ(s.PositionOf(1013), 18);
    EXPECT_EQ(s.Text(1009), "3.84km");
    // 14 octaves show at position 12, while the text still gives the real number.
    EXPECT_EQ(s.PositionOf(1023), 12);
    EXPECT_EQ(s.Text(1001), "14");
    // One position is 4 degrees: 359 / 4 is 89.75, cut to 89.
    EXPECT_EQ(s.PositionOf(1025), 89);

    // Sliders left where they were shown keep values off their steps; a moved one writes.
    const ParameterList shown = d->Parameters();
    // Writing every slider back would turn 359 degrees into 89 x 4 = 356, so an unmoved slider
    // must not write.
    ASSERT_TRUE(s.Apply());
    EXPECT_TRUE(Tellurix::Testing::ChangedParameters(shown, d->Parameters()).empty());
    s.Position(1025) = 88;
    ASSERT_TRUE(s.Apply());
    EXPECT_EQ(Tellurix::Testing::ChangedParameters(shown, d->Parameters()), std::vector<std::string>{"Distortion Direction"});
    EXPECT_EQ(I(d, "Distortion Direction"), 352);
    s.Position(1023) = 11;
    s.Apply();
    EXPECT_EQ(I(d, "Octaves"), 11);
    // Set on the device without another Fill: this text follows the parameter, not the slider
    // position.
    I(d, "Octaves") = 0;
    EXPECT_EQ(s.Text(1001), "(automatic)");

    s.Position(1013) = 48;
    s.Apply();
    EXPECT_FLOAT_EQ(F(d, "Scale"), 4096.0f);
    s.Position(1013) = 2;
    s.Apply();
    // 16 x 2^(2/6) = 20.16.
    EXPECT_NEAR(F(d, "Scale"), 20.16f, 0.01f);
}

TEST_F(PerlinDialogWorld, BasicSeedTextIsCheckedAndTheRestStillRead) {
    BasicPerlin* d = Add<BasicPerlin>();
    I(d, "Seed") = 77;
    BasicPerlinDialogState s(*d);
    s.Fill();
    // Text that is no number, one above the limit, a negative and an empty string: each makes
    // Apply fail and keeps seed 77. Style is reset to 0 on each round, so reading 4 proves that
    // the same failed Apply still wrote it.
    for (const char* bad : {"abc", "655360001", "-1", ""}) {
        s.seedText = bad;
        s.style = 4;
        I(d, "Style") = 0;
        EXPECT_FALSE(s.Apply()) << bad;
        EXPECT_EQ(I(d, "Seed"), 77) << bad;
        EXPECT_EQ(I(d, "Style"), 4) << bad;
    }
    // One message box for each rejected text.
    EXPECT_EQ(ui.boxTexts.size(), 4u);
    // The largest seed accepted.
    s.seedText = "655360000";
    EXPECT_TRUE(s.Apply());
    EXPECT_EQ(I(d, "Seed"), 655360000);
}

TEST_F(PerlinDialogWorld, BasicRandomizeAndEnabling) {
    BasicPerlin* d = Add<BasicPerlin>();
    BasicPerlinDialogState s(*d);
    s.Fill();
    // Only the low 16 bits of the tick count: 0x12345678 gives 0x5678, which is 22136.
    for (uint32_t tick : {0u, 0x1FFFFu, 0xFFFFFFFFu, 0x12345678u}) {
        s.Randomize(tick);
        EXPECT_EQ(I(d, "Seed"), static_cast<int32_t>(tick & 0xFFFF));   // 0 .. 131071 wrapped into 0 .. 65535
    }
    EXPECT_TRUE(s.changed);
    for (int style = 0; style <= 6; ++style) {
        s.style = style;
        EXPECT_EQ(s.OffsetGainEnabled(), style >= 3) << style;
    }
}

TEST_F(PerlinDialogWorld, BasicOriginEdits) {
    BasicPerlin* d = Add<BasicPerlin>();
    BasicPerlinDialogState s(*d);
    d->SetOriginMode(ORIGIN_LOCAL);
    EXPECT_TRUE(s.TypeOrigin(true, "2.5"));
    EXPECT_FALSE(s.TypeOrigin(false, "north"));
    EXPECT_FLOAT_EQ(d->GetOriginX(), 2.5f);
    EXPECT_FLOAT_EQ(d->GetOriginY(), 0.5f);
    // A spin of +1 lowers the value by one step of 0.125, from 0.5 to 0.375.
    EXPECT_EQ(s.SpinOrigin(false, 1), "0.375");
    EXPECT_EQ(s.OriginText(true), "2.500");
    s.ResetOrigin();
    EXPECT_FLOAT_EQ(d->GetOriginX(), 0.5f);
    EXPECT_EQ(d->GetOriginMode(), ORIGIN_WORLD);
    world().GetActiveExtent().x0 = 3.0f;
    world().GetActiveExtent().y0 = -1.0f;
    s.SetToCurrent();
    EXPECT_FLOAT_EQ(d->GetOriginX(), 3.0f);
    EXPECT_FLOAT_EQ(d->GetOriginY(), -1.0f);
    EXPECT_TRUE(s.OriginEditable());
    // Typing 2.5, the spin, the reset and SetToCurrent make four; the refused "north" reports
    // nothing.
    EXPECT_EQ(Changes(), 4);
}

TEST_F(PerlinDialogWorld, BasicPresetsSaveWithoutRescanDeleteRescansSelectionIsUndoneByCancel) {
    BasicPerlin* d = Add<BasicPerlin>();
    BasicPerlinDialogState s(*d);
    s.FillPresets();
    ASSERT_TRUE(s.presets.IsEnabled());
    // Compared as a difference, since filling the list may have scanned already.
    const int scans = s.store.Scans();
    I(d, "Style") = 5;
    ASSERT_EQ(s.SavePreset("Ridges"), Outcome::Done);
    EXPECT_EQ(s.store.Scans(), scans);
    ASSERT_EQ(s.presets.Rows().size(), 1u);
    EXPECT_EQ(s.presets.Rows()[0], "Ridges");
    // The answer has to be queued before DeletePreset, which asks for confirmation.
    ui.boxAnswers.push_back(Tellurix::TX_IDYES);
    EXPECT_EQ(s.DeletePreset(0), Outcome::Done);
    EXPECT_EQ(s.store.Scans(), scans + 1);
    EXPECT_TRUE(s.presets.Rows().empty());

    // A chosen preset keeps the device's id and Cancel takes it back.
    ASSERT_EQ(s.SavePreset("Ridges"), Outcome::Done);
    BasicPerlin* other = Add<BasicPerlin>();
    const int32_t id = other->GetId();
    I(other, "Style") = 1;
    // Stands in for the dialog: it picks the saved preset, whose Style is 5, and returns 0, which
    // EditParameters treats as Cancel. The hook is registered by tag, so it is removed after use
    // to keep it from answering for other devices of this type.
    Corvex::SetDialogHook(BasicPerlin::kTag, [](Device* dev, bool* changed) {
        BasicPerlinDialogState state(*static_cast<BasicPerlin*>(dev));
        state.FillPresets();
        EXPECT_NE(state.SelectPreset(0), Outcome::Nothing);
        EXPECT_EQ(dev->Parameters().Find("Style")->value.i, 5);
        *changed = state.changed;
        return 0;
    });
    EXPECT_FALSE(other->EditParameters());
    Corvex::SetDialogHook(BasicPerlin::kTag, nullptr);
    EXPECT_EQ(I(other, "Style"), 1);
    EXPECT_EQ(other->GetId(), id);
}

TEST_F(PerlinDialogWorld, AdvancedSlidersWriteValuesAsComputed) {
    AdvPerlin* d = Add<AdvPerlin>();
    AdvPerlinDialogState s(*d);
    // Eight positions double the scale, with 1.0 at 80. The offset is cut toward zero before 80 is
    // added: 24 gives 36.68, so 116, and 0.00625 gives -58.58, so 22.
    const std::pair<float, int> scales[] = {{1.0f, 80}, {24.0f, 116}, {0.00625f, 22}};
    for (auto [v, position] : scales) {
        d->Parameters().Find("Scale")->value.f = v;
        EXPECT_EQ(s.Position(1025), position) << v;
    }
    s.MoveSlider(1025, 0);
    EXPECT_FLOAT_EQ(F(d, "Scale"), std::ldexp(1.0f, -10));
    s.MoveSlider(1025, 120);
    EXPECT_FLOAT_EQ(F(d, "Scale"), 32.0f);
    d->Parameters().Find("Persistence")->value.f = 0.75f;
    // Steps of 1/64: 0.75 x 64 = 48, and position 33 stores 0.515625.
    EXPECT_EQ(s.Position(1015), 48);
    s.MoveSlider(1015, 33);
    EXPECT_FLOAT_EQ(F(d, "Persistence"), 0.515625f);
    s.MoveSlider(1024, 8);
    EXPECT_EQ(I(d, "Shapeguide Power"), 8);
    I(d, "Octaves") = 13;
    // The position stops at 10 while the text keeps the true 13.
    EXPECT_EQ(s.Position(1029), 10);
    EXPECT_EQ(s.Text(1001), "13");
    I(d, "Octaves") = 0;
    EXPECT_EQ(s.Text(1001), "(auto)");
}

TEST_F(PerlinDialogWorld, AdvancedGuideBoxesReadReadyWhenNotConnected) {
    AdvPerlin* d = Add<AdvPerlin>();
    FieldSource* guide = Source(FieldOf(Area(4, 4), [](int, int) { return 0.5f; }));
    // Only input 1 is linked, so guide 1 alone is not ready and its box shows a number.
    ASSERT_TRUE(Link(guide, d, 1));
    AdvPerlinDialogState s(*d);
    EXPECT_TRUE(s.GuideReady(0));
    EXPECT_FALSE(s.GuideReady(1));
    EXPECT_EQ(s.Text(1033), "(READY)");
    EXPECT_EQ(s.Text(1034), "0.100");
    EXPECT_EQ(s.Text(1035), "(READY)");
}

TEST_F(PerlinDialogWorld, AdvancedProfileEdits) {
    AdvPerlin* d = Add<AdvPerlin>();
    AdvPerlinDialogState s(*d);
    EXPECT_FALSE(s.RemoveOctave());
    // The row for the remaining octaves is there even with no levels, so Rows() is one longer than
    // levelCount: 9 rows when all 8 levels are used.
    ASSERT_EQ(s.Rows().size(), 1u);
    for (int k = 0; k < AdvPerlin::kLevels; ++k) EXPECT_TRUE(s.AddOctave());
    EXPECT_FALSE(s.AddOctave());
    EXPECT_EQ(d->levelCount, AdvPerlin::kLevels);
    ASSERT_EQ(s.Rows().size(), 9u);
    EXPECT_EQ(s.Rows()[7].index, "8");
    EXPECT_EQ(s.Rows()[7].strength, "100%");

    // SetStyle lands in restLevel, the last row, marked "*"; SetLevelStyle changes the selected
    // row.
    s.SetStyle(2);
    EXPECT_EQ(d->restLevel.style, 2);
    EXPECT_EQ(s.Rows().back().index, "*");
    EXPECT_EQ(s.Rows().back().style, "Billowy");

    s.SelectRow(3);
    s.MoveSlider(AdvPerlinDialogState::kStrengthSlider, 32);
    EXPECT_FLOAT_EQ(d->levels[3].strength, 2.0f);
    EXPECT_EQ(s.Rows()[3].strength, "200%");
    EXPECT_EQ(s.Text(1002), "200%");
    s.SetLevelStyle(7);
    EXPECT_EQ(s.Rows()[3].style, "Terraced");
    // Row 8 lies past levels[0..7] and stands for restLevel, so the edit must go there and not
    // index the array.
    s.SelectRow(8);
    s.SetLevelStyle(1);
    EXPECT_EQ(d->restLevel.style, 1);
    s.ClearAll();
    EXPECT_EQ(d->levelCount, 0);
    EXPECT_EQ(s.Rows().size(), 1u);
}

TEST_F(PerlinDialogWorld, AdvancedStartingSettingsAndCancel) {
    AdvPerlin* d = Add<AdvPerlin>();
    AdvPerlinDialogState s(*d);
    // Changed after the state was built, so the starting settings restored below must be those at
    // FillPresets, not at construction.
    d->Parameters().Find("Gain")->value.f = 0.25f;
    s.FillPresets();
    s.MoveSlider(1030, 32);
    s.AddOctave();
    // With no saved presets, row 0 is the starting settings. Choosing it restores parameters only;
    // the added octave stays.
    EXPECT_NE(s.SelectPreset(0), Outcome::Nothing);
    EXPECT_FLOAT_EQ(F(d, "Gain"), 0.25f);
    EXPECT_EQ(d->levelCount, 1);

    // Cancel puts the parameters back, the profile and origin stay.
    Corvex::SetDialogHook(AdvPerlin::kTag, [](Device* dev, bool* changed) {
        AdvPerlinDialogState state(*static_cast<AdvPerlin*>(dev));
        state.Refreshed();
        state.AddOctave();
        state.TypeOrigin(true, "2");
        state.MoveSlider(1030, 0);
        *changed = state.changed;
        return 0;
    });
    EXPECT_FALSE(d->EditParameters());
    Corvex::SetDialogHook(AdvPerlin::kTag, nullptr);
    EXPECT_FLOAT_EQ(F(d, "Gain"), 0.25f);
    // One octave from before the dialog and one added inside it.
    EXPECT_EQ(d->levelCount, 2);
    EXPECT_NE(d->GetOriginX(), 0.5f);
}

// A value set from a slider position shows that position again (float error in the stored
// value does not move the slider by one, which OK would then write back).
TEST(PerlinDialogMappings, ScalePositionsSurviveTheRoundTrip) {
    Parameter scale = Parameter::Float("Scale", 1.0f, 0.0f, 1e6f);
    for (int s = 2; s <= 48; ++s) {
        PerlinDialogs::BasicStore(1013, s, scale);
        EXPECT_EQ(PerlinDialogs::BasicPosition(1013, scale), s) << s;
    }
    // Because AdvPosition cuts fractions, position 81 is at risk: it stores 2^(1/8), and an offset
    // read back as 0.9999 would be cut to 0 and show 80.
    for (int s = 0; s <= 120; ++s) {
        PerlinDialogs::AdvStore(1025, s, scale);
        EXPECT_EQ(PerlinDialogs::AdvPosition(1025, scale), s) << s;
    }
}
