/*
 * Checks the state behind the macro set-up dialogs by calling it directly, with plain calls
 * standing for button presses, slider moves and typed text. Lists of port or parameter rows go in,
 * are edited row by row, and come back from Finish with a status that tells the device what to do
 * with each row. The last test closes the loop: it reads the rows from a device, sends single
 * values to it at once, and applies the finished rows. EditParamState works the same way for one
 * parameter, writing to it only when Finish accepts the texts.
 */
#include <gtest/gtest.h>

#include "buildengine/macro/MacroSetup.h"
#include "buildengine/tests/MacroTestDevices.h"

namespace {

using namespace Tellurix;

TEST(MacroSetup, DeleteToggleSwapsTheStatusAndBack) {
    struct Case { int32_t status, index, toggled; };
    // The status of an untouched row is its own index, so the toggle needs the index to bring it
    // back: deleted with index 4 returns to 4. Added rows have no index and switch between the two
    // NEW values instead.
    for (Case c : {Case{0, 0, MACRO_ROW_DELETED}, Case{4, 4, MACRO_ROW_DELETED}, Case{MACRO_ROW_DELETED, 4, 4},
                   Case{MACRO_ROW_NEW, -1, MACRO_ROW_NEW_DELETED}, Case{MACRO_ROW_NEW_DELETED, -1, MACRO_ROW_NEW}})
        EXPECT_EQ(ToggleRowStatus(c.status, c.index), c.toggled) << c.status;

    PortSetupState ports({MacroPortRow{"A", 0, 4, 0}, MacroPortRow{"B", 1, 8, 1}});
    // The added row lands at place 2, so the presses below cover one existing row and one new row.
    ports.AddRow();
    ports.SetDeletePressed(1, true);
    ports.SetDeletePressed(2, true);
    EXPECT_EQ(ports.Row(1).status, MACRO_ROW_DELETED);
    EXPECT_EQ(ports.Row(2).status, MACRO_ROW_NEW_DELETED);
    EXPECT_FALSE(ports.RowEditable(1));
    ports.SetDeletePressed(1, true);   // a repeated press is no second toggle
    EXPECT_EQ(ports.Row(1).status, MACRO_ROW_DELETED);
    // Releasing the button undoes the deletion: row 1 gets its index back as status, row 2 becomes
    // a plain new row again.
    ports.SetDeletePressed(1, false);
    ports.SetDeletePressed(2, false);
    EXPECT_EQ(ports.Row(1).status, 1);
    EXPECT_EQ(ports.Row(2).status, MACRO_ROW_NEW);
    EXPECT_TRUE(ports.RowEditable(1));
}

TEST(MacroSetup, RowControlIds) {
    // Ids run from 4127 in blocks, one per row: three ids for a port row, five for a parameter
    // row. The delete button of port row 2 is therefore 4127 + 2 * 3 + 2.
    EXPECT_EQ(PortSetupState::ControlId(0, PortSetupState::kNameId), 4127);
    EXPECT_EQ(PortSetupState::ControlId(2, PortSetupState::kDeleteId), 4127 + 6 + 2);
    EXPECT_EQ(ParamSetupState::ControlId(1, ParamSetupState::kValueBoxId), 4127 + 5 + 2);
    EXPECT_EQ(ParamSetupState::ControlId(3, ParamSetupState::kDeleteId), 4127 + 15 + 4);

    ParamSetupState params({MacroParameterRow{Parameter::Boolean("On", true), 0},
                            MacroParameterRow{Parameter::Integer("N", 1, 0, 5), 1}});
    int row = -1, control = -1;
    ASSERT_TRUE(params.RowOfControl(4127 + 5 + 1, row, control));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(control, ParamSetupState::kValueId);
    // Both ends are refused: 4126 lies just below the first id, and 4127 + 10 would be row 2 of a
    // list that holds rows 0 and 1.
    EXPECT_FALSE(params.RowOfControl(4126, row, control));
    EXPECT_FALSE(params.RowOfControl(4127 + 10, row, control));
}

TEST(MacroSetup, PortSettingsListRowsAndTheAnyTypeRow) {
    MacroPortRow row{"P", 0, 32, 0};
    PortSettingState s = PortSettingState::ForRow(row);
    // Masks 32 and 0 share list row 3, so the row shown cannot tell which mask the port had.
    // ApplyTo must leave the mask alone unless a row was chosen.
    EXPECT_EQ(s.ListRow(), 3);
    EXPECT_FALSE(s.optional);
    s.optional = true;
    s.ApplyTo(row);   // OK with the list untouched keeps the mask
    EXPECT_EQ(row.mask, 32);
    EXPECT_EQ(row.style, 1);
    // Choosing the row that is already shown still counts as a choice, so 32 becomes 0 this time.
    s.ChooseListRow(3);
    s.ApplyTo(row);
    EXPECT_EQ(row.mask, 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(PortMaskListRow(PortListRowMask(r)), r);
    EXPECT_EQ(PortListRowMask(1), 8);
    EXPECT_EQ(PortListRowMask(2), 64);
}

TEST(MacroSetup, AddedPortRowAndNamesCutOnACharacterBoundary) {
    PortSetupState ports({});
    ASSERT_EQ(ports.AddRow(), 0);
    EXPECT_EQ(ports.Row(0).name, "New Port");
    EXPECT_EQ(ports.Row(0).style, 0);
    EXPECT_EQ(ports.Row(0).mask, 4);
    EXPECT_EQ(ports.Row(0).status, MACRO_ROW_NEW);

    // 22 ASCII bytes and a two-byte character: the character does not fit in 23 bytes.
    std::string name = std::string(22, 'a') + "\xC3\xA9" + "z";
    // Finish takes the name texts in row order and cuts them. Here 22 + 2 bytes would make 24, so
    // the whole character goes, and the z after it must not move up into the free byte.
    std::vector<MacroPortRow> rows = ports.Finish({name});
    EXPECT_EQ(rows[0].name, std::string(22, 'a'));
    // 21 + 2 bytes is exactly 23, so the character stays and only the z is lost.
    EXPECT_EQ(CutUtf8(std::string(21, 'a') + "\xC3\xA9" + "z", 23), std::string(21, 'a') + "\xC3\xA9");
    // Two three-byte characters cut at 4 bytes leave one whole character, 3 bytes long.
    EXPECT_EQ(CutUtf8("\xE2\x82\xAC\xE2\x82\xAC", 4), "\xE2\x82\xAC");
    EXPECT_EQ(CutUtf8("short", 23), "short");
}

TEST(MacroSetup, FloatAndIntegerSliderExchange) {
    ParamSetupState s({MacroParameterRow{Parameter::Float("F", 1.0f, 0, 1), 0},
                       MacroParameterRow{Parameter::Integer("I", 7, 2, 9), 1}});
    ParamSetupRow& f = s.Row(0);
    // A float is spread over positions 0 to 63 whatever its range, so reading the slider back
    // gives steps of 1/63 of that range.
    EXPECT_EQ(f.SliderMaximum(), 63);
    EXPECT_EQ(f.SliderPosition(), 63);
    EXPECT_EQ(f.ValueText(), "1.000000");
    f.working.value.f = 0.5f;
    // 0.5 * 63 is 31.5, and the fraction is dropped.
    EXPECT_EQ(f.SliderPosition(), 31);
    f.ReadSlider(21);
    EXPECT_FLOAT_EQ(f.working.value.f, 21.0f / 63.0f);
    EXPECT_EQ(f.ValueText(), "0.333333");

    ParamSetupRow& i = s.Row(1);
    // An integer uses its own range as slider positions, so no scaling takes place.
    EXPECT_EQ(i.SliderMinimum(), 2);
    EXPECT_EQ(i.SliderMaximum(), 9);
    EXPECT_EQ(i.SliderPosition(), 7);
    i.ReadSlider(3);
    EXPECT_EQ(i.ValueText(), "3");
    EXPECT_TRUE(i.HasValueBox());
}

TEST(MacroSetup, SliderNotifications) {
    struct Case { SetupSlide action; int after; };
    // Each case starts at 5 with the thumb reported at 9. Home and End move one step like the line
    // actions, the thumb actions take the reported position, and paging or the end of scrolling
    // changes nothing.
    for (Case c : {Case{SetupSlide::LineLeft, 4}, Case{SetupSlide::Home, 4}, Case{SetupSlide::LineRight, 6},
                   Case{SetupSlide::End, 6}, Case{SetupSlide::ThumbPosition, 9}, Case{SetupSlide::ThumbTrack, 9},
                   Case{SetupSlide::PageLeft, 5}, Case{SetupSlide::PageRight, 5}, Case{SetupSlide::EndScroll, 5}})
        EXPECT_EQ(SetupSliderStep(c.action, 5, 9), c.after) << int(c.action);
}

TEST(MacroSetup, OtherValueControlsAndNewRows) {
    ParamSetupState s({MacroParameterRow{Parameter::Boolean("B", false), 0},
                       MacroParameterRow{Parameter::Choice("C", 1, {"low", "mid", "high"}), 1},
                       MacroParameterRow{Parameter::Color("K", 0x123456), 2}});
    EXPECT_EQ(s.Row(0).Control(), SetupValueControl::CheckBox);
    s.Row(0).ReadCheck(true);
    EXPECT_EQ(s.Row(0).working.value.i, 1);
    EXPECT_FALSE(s.Row(0).HasValueBox());
    EXPECT_EQ(s.Row(1).ChoiceLabels(), (std::vector<std::string>{"low", "mid", "high"}));
    EXPECT_EQ(s.Row(1).ChoiceRow(), 1);
    s.Row(1).ReadChoice(2);
    EXPECT_EQ(s.Row(1).working.value.i, 2);
    // The lowest and the third byte trade places and the middle one stays, so a second swap
    // restores the colour.
    EXPECT_EQ(SwapRedBlue(0x123456), 0x563412u);
    EXPECT_EQ(SwapRedBlue(SwapRedBlue(0xA1B2C3)), 0xA1B2C3u);

    // Two rows added to three: numbered by the rows before each.
    EXPECT_EQ(s.AddRow(NewParamTypeOfButton(0)), 3);
    EXPECT_EQ(s.AddRow(PT_COLOR), 4);
    EXPECT_STREQ(s.Row(3).working.name, "New Parameter 3");
    EXPECT_STREQ(s.Row(4).working.name, "New Parameter 4");
    EXPECT_EQ(s.Row(3).Type(), PT_FLOAT);
    EXPECT_FLOAT_EQ(s.Row(3).working.maximum.f, 1.0f);
    EXPECT_EQ(s.Row(4).working.value.color, 0x444444u);
    EXPECT_EQ(s.Row(4).status, MACRO_ROW_NEW);
    // A new row has no parameter in the device yet, so there is nothing a live change could be
    // written to.
    EXPECT_FALSE(s.IsLive(4));

    Parameter integer = NewSetupParameter(NewParamTypeOfButton(2));
    // The placeholder name shows only when the parameter is made directly; AddRow replaces it with
    // the numbered name.
    EXPECT_STREQ(integer.name, "UNINIT-PARAM");
    EXPECT_EQ(integer.type, PT_INTEGER);
    EXPECT_EQ(integer.maximum.i, 1);
    EXPECT_EQ(NewSetupParameter(PT_CHOICE).maximum.i, 0);
}

TEST(MacroSetup, EditParamRangeIsCheckedAndTheParameterKeptOnRefusal) {
    Parameter p = Parameter::Integer("I", 3, 0, 10);
    EditParamState s(p, "help");
    EXPECT_TRUE(s.RangeEnabled());
    EXPECT_FALSE(s.LabelsEnabled());
    EXPECT_EQ(s.maximumText, "10");
    std::string description, message;
    // 65535 is accepted further down and 70000 is not; negative, non-numeric and empty texts are
    // refused too. A refusal gives a message and leaves both the parameter and the description as
    // they were.
    for (const char* bad : {"70000", "-1", "x", ""}) {
        s.maximumText = bad;
        EXPECT_FALSE(s.Finish(p, description, message)) << bad;
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(p.maximum.i, 10);
        EXPECT_TRUE(description.empty());
    }
    // The same state is used again after four refusals, so a failed Finish must leave it fit for
    // another try.
    s.minimumText = "2";
    s.maximumText = "65535";
    s.description = "new help";
    ASSERT_TRUE(s.Finish(p, description, message));
    EXPECT_EQ(p.minimum.i, 2);
    EXPECT_EQ(p.maximum.i, 65535);
    EXPECT_EQ(description, "new help");
}

TEST(MacroSetup, EditParamChoiceLabels) {
    Parameter p = Parameter::Choice("C", 0, {"one", "two"});
    EditParamState s(p, "");
    EXPECT_TRUE(s.LabelsEnabled());
    s.DeleteSelected();   // nothing chosen yet
    EXPECT_EQ(s.labels.size(), 2u);
    // 30 bytes and a two-byte character are too long for a label, and the character is dropped
    // whole. The new label also becomes the chosen one.
    s.AddLabel(std::string(30, 'x') + "\xC3\xA9");
    EXPECT_EQ(s.selected, 2);
    s.Select(0);
    s.EditSelected("uno");
    std::string description, message;
    ASSERT_TRUE(s.Finish(p, description, message));
    // The maximum of a choice is its last label index: three labels give 2.
    EXPECT_EQ(p.maximum.i, 2);
    EXPECT_STREQ(p.GetChoiceLabel(0), "uno");
    EXPECT_EQ(std::string(p.GetChoiceLabel(2)), std::string(30, 'x'));

    // Delete keeps the chosen place: the next label moves into it, past the end nothing is chosen.
    EditParamState places(Parameter::Choice("P", 0, {"a", "b", "c"}), "");
    places.Select(1);
    places.DeleteSelected();
    EXPECT_EQ(places.selected, 1);
    places.DeleteSelected();
    EXPECT_EQ(places.selected, -1);
    places.DeleteSelected();
    EXPECT_EQ(places.labels, std::vector<std::string>{"a"});

    // No labels left: maximum -1, and the row shows an empty list with nothing selected.
    EditParamState empty(p, "");
    // The Finish above left three labels in p, so three deletions empty the list.
    for (int k = 0; k < 3; ++k) {
        empty.Select(0);
        empty.DeleteSelected();
    }
    ASSERT_TRUE(empty.Finish(p, description, message));
    EXPECT_EQ(p.maximum.i, -1);
    EXPECT_EQ(p.GetChoiceCount(), 0);
    ParamSetupState rows({MacroParameterRow{p, 0}});
    EXPECT_TRUE(rows.Row(0).ChoiceLabels().empty());
    EXPECT_EQ(rows.Row(0).ChoiceRow(), -1);
}

struct MacroSetupLive : macrotest::MacroFixture {};

TEST_F(MacroSetupLive, ValueChangesReachTheMacroAtOnceAndOkTakesNamesAndTexts) {
    auto* m = static_cast<MacroDev*>(Add("MACR"));
    MacroParam* device = m->GetParametersDevice();
    device->ApplyParameterRows({MacroParameterRow{Parameter::Integer("Steps", 2, 0, 8), MACRO_ROW_NEW},
                                MacroParameterRow{Parameter::Float("Gain", 0.5f, 0, 1, "old text"), MACRO_ROW_NEW}});
    ParamSetupState s(device->CurrentRows());
    EXPECT_EQ(s.Row(1).description, "old text");
    Tellurix::RecordingDocument recording;
    // Switched only after the rows are applied, so the recording holds nothing but what SendLive
    // causes.
    Tellurix::SetDocument(&recording);
    s.Row(0).ReadSlider(5);
    EXPECT_TRUE(s.SendLive(device, 0));
    EXPECT_EQ(m->parameters.parameters[0].value.i, 5);
    EXPECT_EQ(recording.Calls().size(), 1u);
    EXPECT_EQ(recording.Calls()[0].rfind("OnDeviceChanged", 0), 0u);

    int added = s.AddRow(PT_INTEGER);
    s.Row(added).ReadSlider(1);
    // Neither an added row nor one marked as deleted may be sent. Both refusals must also stay
    // silent, which the unchanged call count confirms below.
    EXPECT_FALSE(s.SendLive(device, added));
    s.SetDeletePressed(1, true);
    EXPECT_FALSE(s.SendLive(device, 1));
    s.SetDeletePressed(1, false);
    EXPECT_EQ(m->ParameterCount(), 2);
    EXPECT_EQ(recording.Calls().size(), 1u);
    // The recording is a local object, so the fixture's document goes back in before the test
    // ends.
    Tellurix::SetDocument(&doc);

    s.Row(1).description = "new text";
    std::vector<MacroParameterRow> rows = s.Finish({"Count", "Gain", "Fresh"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_STREQ(rows[0].parameter.name, "Count");
    // A row without a description yields a null text, not an empty string.
    EXPECT_EQ(rows[0].parameter.GetText(), nullptr);
    EXPECT_STREQ(rows[1].parameter.GetText(), "new text");
    EXPECT_EQ(rows[2].status, MACRO_ROW_NEW);
    ASSERT_TRUE(device->ApplyParameterRows(rows));
    EXPECT_EQ(m->ParameterCount(), 3);
    EXPECT_STREQ(device->GetOutputName(2), "Fresh");
}

} // namespace
