#pragma once
// What the port and parameter set-up dialogs of a macro hold, without any window: the rows,
// their status, the control ids, the enabling rules and the exchange between a row's value
// and its controls. The dialogs are thin windows over these classes.
#include <cstdint>
#include <string>
#include <vector>

#include "buildengine/macro/MacroHooks.h"
#include "core/device/Parameter.h"
#include "core/platform/Utf8Text.h"

class MacroParam;

namespace Tellurix {

// Control ids of the set-up dialogs.
constexpr int kSetupOkId = 1;
constexpr int kSetupCancelId = 2;
constexpr int kSetupAddId = 4126;
constexpr int kSetupFirstRowId = 4127;
constexpr int kPortRowControls = 3;    // name box, "Settings...", "Delete"
constexpr int kParamRowControls = 5;   // name box, value control, value box, "Config", "Delete"

// Bytes a port or parameter name keeps, and a choice label.
constexpr size_t kSetupNameBytes = 23;
constexpr size_t kSetupLabelBytes = 31;

// What pressing (or releasing) a row's "Delete" toggle makes of its status; `index` is the
// row's index when the dialog opened.
int32_t ToggleRowStatus(int32_t status, int32_t index);

// ---- Ports -----------------------------------------------------------------------------------

// The list rows of the port settings: heightfield, bitmap, text, any type.
int PortMaskListRow(int32_t mask);
int32_t PortListRowMask(int row);

// The port settings dialog: the optional flag and the mask, whose list row is derived.
struct PortSettingState {
    bool optional = false;
    int32_t mask = 4;

    static PortSettingState ForRow(const MacroPortRow& row);
    int ListRow() const { return PortMaskListRow(mask); }
    void ChooseListRow(int row) { mask = PortListRowMask(row); }
    void ApplyTo(MacroPortRow& row) const;
};

class PortSetupState {
public:
    static constexpr int kNameId = 0, kSettingsId = 1, kDeleteId = 2;

    // The rows as the boundary device lists them (status = index).
    explicit PortSetupState(std::vector<MacroPortRow> rows);

    static int ControlId(int row, int control) { return kSetupFirstRowId + kPortRowControls * row + control; }
    int RowCount() const { return int(rows.size()); }
    const MacroPortRow& Row(int r) const { return rows[size_t(r)]; }
    MacroPortRow& Row(int r) { return rows[size_t(r)]; }

    // A "New Port" row (heightfield, required); answers its index.
    int AddRow();
    // The "Delete" toggle of row r pressed or released.
    void SetDeletePressed(int r, bool pressed);
    bool DeletePressed(int r) const { return deleted[size_t(r)]; }
    // The name box and "Settings..." are usable while "Delete" is released.
    bool RowEditable(int r) const { return !DeletePressed(r); }
    // OK: the rows with the names of their boxes (cut to 23 bytes).
    std::vector<MacroPortRow> Finish(const std::vector<std::string>& names) const;

private:
    std::vector<MacroPortRow> rows;
    std::vector<int32_t> indices;   // a row's index when the dialog opened, -1 for added rows
    std::vector<bool> deleted;
};

// ---- Parameters ------------------------------------------------------------------------------

// Slider notifications, as the dialog reports them.
enum class SetupSlide { LineLeft, LineRight, PageLeft, PageRight, Home, End, ThumbPosition, ThumbTrack, EndScroll };
// Where the slider stands after a notification; `reported` is the thumb's reported position.
int SetupSliderStep(SetupSlide action, int current, int reported);

// The value kinds of a row's controls.
enum class SetupValueControl { Slider, CheckBox, ChoiceList, Swatch, None };

// The float slider's positions: 0 to this.
constexpr int kFloatSliderMaximum = 63;

// 0xRRGGBB and the swatch's colour with red in the low byte (either way).
uint32_t SwapRedBlue(uint32_t color);

struct ParamSetupRow {
    Parameter working;          // the parameter as the row edits it
    std::string description;
    int32_t status = MACRO_ROW_NEW;
    int32_t index = -1;         // the index when the dialog opened, -1 for added rows
    bool deleted = false;

    int Type() const { return working.type; }
    SetupValueControl Control() const;
    bool HasValueBox() const { return Type() == PT_INTEGER || Type() == PT_FLOAT; }
    // The slider's range and the position showing the value.
    int SliderMinimum() const;
    int SliderMaximum() const;
    int SliderPosition() const;
    // The value read from a slider position, a check box or a list row.
    void ReadSlider(int position);
    void ReadCheck(bool checked) { working.value.i = checked ? 1 : 0; }
    void ReadChoice(int listRow);
    // The choice list's labels (none when the maximum is below the minimum) and the row the
    // value selects (-1 for none).
    std::vector<std::string> ChoiceLabels() const;
    int ChoiceRow() const;
    // The value box: "%d" or "%f"; empty for other types.
    std::string ValueText() const;
};

// The parameter types NewParamDlg offers, in its radio-button order.
int32_t NewParamTypeOfButton(int button);   // 0 scalar ... 4 colour
// A new row's working copy of that type: "UNINIT-PARAM", the type's range, no labels.
Parameter NewSetupParameter(int32_t type);

class ParamSetupState {
public:
    static constexpr int kNameId = 0, kValueId = 1, kValueBoxId = 2, kConfigId = 3, kDeleteId = 4;

    // The rows as MacroParam lists them (status = index); descriptions from the texts.
    explicit ParamSetupState(const std::vector<MacroParameterRow>& rows);

    static int ControlId(int row, int control) { return kSetupFirstRowId + kParamRowControls * row + control; }
    // The row and control of an id inside the rows; false for others.
    bool RowOfControl(int id, int& row, int& control) const;
    int RowCount() const { return int(rows.size()); }
    const ParamSetupRow& Row(int r) const { return rows[size_t(r)]; }
    ParamSetupRow& Row(int r) { return rows[size_t(r)]; }

    // A "New Parameter %d" row of the type; answers its index.
    int AddRow(int32_t type);
    void SetDeletePressed(int r, bool pressed);
    // The name box, value control, value box and "Config" are usable while "Delete" is released.
    bool RowEditable(int r) const { return !rows[size_t(r)].deleted; }
    // Whether a value change of row r goes to the macro at once.
    bool IsLive(int r) const { return rows[size_t(r)].status >= 0; }
    // Sends row r's working copy to the macro of `device` and tells the application that the
    // device changed; nothing for added rows. True when the macro took it.
    bool SendLive(MacroParam* device, int r) const;
    // OK: the rows with their names (cut to 23 bytes) and descriptions taken.
    std::vector<MacroParameterRow> Finish(const std::vector<std::string>& names) const;

    // Set when the dialog's controls are made; notifications before are ignored.
    bool initialised = false;

private:
    std::vector<ParamSetupRow> rows;
};

// The parameter editor: range (integer parameters), labels (choice parameters) and help text.
class EditParamState {
public:
    static constexpr int kRangeLimit = 65535;

    EditParamState(const Parameter& parameter, const std::string& description);

    bool RangeEnabled() const { return type == PT_INTEGER; }
    bool LabelsEnabled() const { return type == PT_CHOICE; }

    // List commands. Add selects the new row; Delete and Edit act on the last chosen row
    // (nothing when none was chosen).
    void Select(int row) { selected = row >= 0 && row < int(labels.size()) ? row : -1; }
    void AddLabel(const std::string& text);
    void DeleteSelected();
    void EditSelected(const std::string& text);

    // OK: false and the message when a field is refused (nothing taken); otherwise the
    // parameter and description take the fields.
    bool Finish(Parameter& parameter, std::string& descriptionOut, std::string& message) const;

    std::string minimumText;
    std::string maximumText;
    std::vector<std::string> labels;
    std::string description;
    int selected = -1;

private:
    int32_t type;
};

} // namespace Tellurix
