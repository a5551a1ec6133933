/*
 * Holds the editing logic of the macro set-up dialogs. Rows are copied in with their original
 * index as status, edited in that copy, and handed back by Finish with the names from the dialog's
 * boxes. Deleting only changes a row's status, so row numbers and the control ids computed from
 * them stay stable while a dialog is open. Parameter rows that existed before can also be sent to
 * the macro while editing, through SendLive. A separate editor state collects a parameter's range,
 * labels and description, and writes them back only after its range fields are accepted.
 */
#include "buildengine/macro/MacroSetup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>

#include "buildengine/macro/MacroBoundary.h"
#include "buildengine/macro/MacroDev.h"
#include "core/Units.h"
#include "core/GlobalAccess.h"

namespace Tellurix {

// Each press is undone by the next: an existing row 3 goes 3, -2, 3, and an added row goes -1, -3,
// -1. The -2 no longer holds the row's place, so `index` has to supply it.
int32_t ToggleRowStatus(int32_t status, int32_t index) {
    if (status >= 0) return MACRO_ROW_DELETED;
    if (status == MACRO_ROW_DELETED) return index;
    if (status == MACRO_ROW_NEW) return MACRO_ROW_NEW_DELETED;
    if (status == MACRO_ROW_NEW_DELETED) return MACRO_ROW_NEW;
    return status;
}

// ---- Ports -----------------------------------------------------------------------------------

namespace {
constexpr int32_t kPortListMasks[] = {4, 8, 64, 0};
}

// Anything but the three single masks lands on row 3, including combinations such as 12.
int PortMaskListRow(int32_t mask) {
    for (int row = 0; row < 3; ++row)
        if (kPortListMasks[row] == mask) return row;
    return 3;
}

int32_t PortListRowMask(int row) { return row >= 0 && row < 4 ? kPortListMasks[row] : 0; }

// The mask itself is kept, not its list row, so a combination the list cannot show survives unless
// a list row is chosen.
PortSettingState PortSettingState::ForRow(const MacroPortRow& row) {
    PortSettingState s;
    s.optional = row.style != 0;
    s.mask = row.mask;
    return s;
}

void PortSettingState::ApplyTo(MacroPortRow& row) const {
    // Any nonzero style comes back as 1.
    row.style = optional ? 1 : 0;
    row.mask = mask;
}

// `rows`, `indices` and `deleted` run in parallel, so whatever adds a row must extend all three.
PortSetupState::PortSetupState(std::vector<MacroPortRow> listed) : rows(std::move(listed)) {
    for (const MacroPortRow& row : rows) indices.push_back(row.status >= 0 ? row.status : -1);
    deleted.assign(rows.size(), false);
}

int PortSetupState::AddRow() {
    rows.push_back(MacroPortRow{"New Port", 0, 4, MACRO_ROW_NEW});
    indices.push_back(-1);
    deleted.push_back(false);
    return RowCount() - 1;
}

void PortSetupState::SetDeletePressed(int r, bool pressed) {
    // A repeated notification must not toggle twice: a second "pressed" would turn -2 back into
    // the index while the button is still down.
    if (deleted[size_t(r)] == pressed) return;
    deleted[size_t(r)] = pressed;
    rows[size_t(r)].status = ToggleRowStatus(rows[size_t(r)].status, indices[size_t(r)]);
}

std::vector<MacroPortRow> PortSetupState::Finish(const std::vector<std::string>& names) const {
    std::vector<MacroPortRow> out = rows;
    // Rows beyond the end of `names` keep the name they have.
    for (size_t r = 0; r < out.size() && r < names.size(); ++r) out[r].name = CutUtf8(names[r], kSetupNameBytes);
    return out;
}

// ---- Parameters ------------------------------------------------------------------------------

int SetupSliderStep(SetupSlide action, int current, int reported) {
    switch (action) {
    case SetupSlide::LineLeft:
    case SetupSlide::Home: return current - 1;
    case SetupSlide::LineRight:
    case SetupSlide::End: return current + 1;
    case SetupSlide::ThumbPosition:
    case SetupSlide::ThumbTrack: return reported;
    default: return current;
    }
}

// 0x112233 becomes 0x332211, and a second call restores it. The top byte is dropped.
uint32_t SwapRedBlue(uint32_t color) {
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

SetupValueControl ParamSetupRow::Control() const {
    switch (Type()) {
    case PT_INTEGER:
    case PT_FLOAT: return SetupValueControl::Slider;
    case PT_BOOLEAN: return SetupValueControl::CheckBox;
    case PT_CHOICE: return SetupValueControl::ChoiceList;
    case PT_COLOR: return SetupValueControl::Swatch;
    default: return SetupValueControl::None;
    }
}

int ParamSetupRow::SliderMinimum() const { return Type() == PT_INTEGER ? working.minimum.i : 0; }
int ParamSetupRow::SliderMaximum() const { return Type() == PT_INTEGER ? working.maximum.i : kFloatSliderMaximum; }

int ParamSetupRow::SliderPosition() const {
    if (Type() == PT_INTEGER) return working.value.i;
    // Truncated, as the slider shows it; a value outside the slider's range is left for the
    // slider to clamp.
    double p = double(working.value.f) * kFloatSliderMaximum;
    // Written as a negation so that NaN fails too; converting NaN or a value beyond int's range to
    // int is undefined.
    if (!(p >= -1e9 && p <= 1e9)) return 0;
    return int(p);
}

void ParamSetupRow::ReadSlider(int position) {
    // Reading a float back is coarse: 0.5 shows at position 31 (31.5 truncated), and position 31
    // reads as 31 / 63, about 0.492. Types without a slider are left alone.
    if (Type() == PT_INTEGER) working.value.i = position;
    else if (Type() == PT_FLOAT) working.value.f = float(position) / float(kFloatSliderMaximum);
}

std::vector<std::string> ParamSetupRow::ChoiceLabels() const {
    std::vector<std::string> out;
    // A maximum below the minimum is how a choice without labels is stored: EditParamState::Finish
    // writes 0 and -1 for an empty list.
    if (Type() != PT_CHOICE || working.maximum.i < working.minimum.i) return out;
    for (int k = 0; k < working.GetChoiceCount(); ++k) out.emplace_back(working.GetChoiceLabel(k));
    return out;
}

int ParamSetupRow::ChoiceRow() const {
    // List rows count from the minimum: value 5 with minimum 3 is row 2. A value outside the
    // labels selects nothing.
    int row = working.value.i - working.minimum.i;
    return row >= 0 && row < int(ChoiceLabels().size()) ? row : -1;
}

void ParamSetupRow::ReadChoice(int listRow) {
    // A negative row means no selection and keeps the value.
    if (listRow >= 0) working.value.i = working.minimum.i + listRow;
}

std::string ParamSetupRow::ValueText() const {
    // Enough for the longest float in "%f": a sign, 39 digits, the point and six decimals.
    char text[64];
    if (Type() == PT_INTEGER) std::snprintf(text, sizeof text, "%d", working.value.i);
    else if (Type() == PT_FLOAT) std::snprintf(text, sizeof text, "%f", double(working.value.f));
    else return {};
    return text;
}

int32_t NewParamTypeOfButton(int button) {
    static constexpr int32_t kTypes[] = {PT_FLOAT, PT_BOOLEAN, PT_INTEGER, PT_CHOICE, PT_COLOR};
    // An unknown button falls back to a float parameter.
    return button >= 0 && button < 5 ? kTypes[button] : PT_FLOAT;
}

Parameter NewSetupParameter(int32_t type) {
    Parameter p;
    p.SetName("UNINIT-PARAM");
    p.type = type;
    // A default for the types that set no value of their own below; float and colour replace it.
    p.value = ParameterValue::Int(0);
    switch (type) {
    case PT_FLOAT:
        p.minimum = ParameterValue::Float(0.0f);
        p.maximum = ParameterValue::Float(1.0f);
        p.value = ParameterValue::Float(0.0f);
        break;
    case PT_CHOICE:
        p.minimum = ParameterValue::Int(0);
        p.maximum = ParameterValue::Int(0);
        break;
    case PT_COLOR: p.value = ParameterValue::Int(0x444444); break;
    default:   // integer, check box
        p.minimum = ParameterValue::Int(0);
        p.maximum = ParameterValue::Int(1);
        break;
    }
    return p;
}

ParamSetupState::ParamSetupState(const std::vector<MacroParameterRow>& listed) {
    for (const MacroParameterRow& in : listed) {
        ParamSetupRow row;
        row.working = in.parameter;
        // A std::string cannot be made from null, so a parameter without text leaves the
        // description empty.
        if (in.parameter.GetText()) row.description = in.parameter.GetText();
        row.status = in.status;
        row.index = in.status >= 0 ? in.status : -1;
        rows.push_back(std::move(row));
    }
}

bool ParamSetupState::RowOfControl(int id, int& row, int& control) const {
    // Id 4140 gives k = 13, hence row 2, control 3 ("Config"). Ids below the first row, such as OK
    // and Add, make k negative.
    int k = id - kSetupFirstRowId;
    if (k < 0 || k >= kParamRowControls * RowCount()) return false;
    row = k / kParamRowControls;
    control = k % kParamRowControls;
    return true;
}

int ParamSetupState::AddRow(int32_t type) {
    ParamSetupRow row;
    row.working = NewSetupParameter(type);
    char name[32];
    // The number is the row count before the push, deleted rows included, so the first row of an
    // empty dialog is "New Parameter 0".
    std::snprintf(name, sizeof name, "New Parameter %d", RowCount());
    row.working.SetName(name);
    row.status = MACRO_ROW_NEW;
    rows.push_back(std::move(row));
    return RowCount() - 1;
}

void ParamSetupState::SetDeletePressed(int r, bool pressed) {
    ParamSetupRow& row = rows[size_t(r)];
    // As with ports, a repeated state must not toggle the status again.
    if (row.deleted == pressed) return;
    row.deleted = pressed;
    row.status = ToggleRowStatus(row.status, row.index);
}

bool ParamSetupState::SendLive(MacroParam* device, int r) const {
    // A live row's status is its index in the owner's parameters, which is why it can be passed to
    // SetParameter below. Added rows and rows with "Delete" pressed hold negative codes and stop
    // here.
    if (!IsLive(r) || !device || !device->GetOwner()) return false;
    // In place: this runs on the GUI thread, where previews build too, while full builds wait
    // behind the modal dialog.
    bool taken = device->GetOwner()->parameters.SetParameter(rows[size_t(r)].status, rows[size_t(r)].working);
    if (AppCore* app = GetAppCore()) app->OnDeviceChanged(device);
    return taken;
}

std::vector<MacroParameterRow> ParamSetupState::Finish(const std::vector<std::string>& names) const {
    std::vector<MacroParameterRow> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        // Deleted rows are returned as well; the status tells the receiver what to do with each.
        MacroParameterRow row{rows[r].working, rows[r].status};
        if (r < names.size()) row.parameter.SetName(CutUtf8(names[r], kSetupNameBytes).c_str());
        if (!rows[r].description.empty()) row.parameter.SetText(rows[r].description.c_str());
        out.push_back(std::move(row));
    }
    return out;
}

// ---- EditParamDlg ----------------------------------------------------------------------------

EditParamState::EditParamState(const Parameter& parameter, const std::string& text)
    : description(text), type(parameter.type) {
    // Only the fields the type uses are filled; for other types the range texts and the labels
    // stay empty.
    if (type == PT_INTEGER) {
        minimumText = std::to_string(parameter.minimum.i);
        maximumText = std::to_string(parameter.maximum.i);
    }
    if (type == PT_CHOICE)
        for (int k = 0; k < parameter.GetChoiceCount(); ++k) labels.emplace_back(parameter.GetChoiceLabel(k));
}

void EditParamState::AddLabel(const std::string& text) {
    labels.push_back(text);
    selected = int(labels.size()) - 1;
}

void EditParamState::DeleteSelected() {
    if (selected < 0 || selected >= int(labels.size())) return;
    // With labels a, b, c and place 1 chosen, b goes and c becomes the chosen one.
    labels.erase(labels.begin() + selected);
    // The chosen place stays; past the end it holds no row.
    if (selected >= int(labels.size())) selected = -1;
}

void EditParamState::EditSelected(const std::string& text) {
    if (selected >= 0 && selected < int(labels.size())) labels[size_t(selected)] = text;
}

bool EditParamState::Finish(Parameter& parameter, std::string& descriptionOut, std::string& message) const {
    long minimum = 0, maximum = 0;
    // Other types leave both texts empty, so they must not be checked.
    if (RangeEnabled()) {
        for (const std::string* field : {&minimumText, &maximumText}) {
            long long v = 0;
            // An empty message means the field was accepted and `v` holds its number. Both fields
            // pass through here before any output but `message` is written, so a refusal leaves
            // the parameter and description as they were.
            message = Units::TypedIntegerRefusal(*field, 0, kRangeLimit, v);
            if (!message.empty()) return false;
            (field == &minimumText ? minimum : maximum) = static_cast<long>(v);
        }
    }
    descriptionOut = description;
    if (type == PT_INTEGER) {
        parameter.minimum = ParameterValue::Int(int32_t(minimum));
        parameter.maximum = ParameterValue::Int(int32_t(maximum));
    } else if (type == PT_CHOICE) {
        parameter.minimum = ParameterValue::Int(0);
        // Three labels give the range 0 to 2.
        parameter.maximum = ParameterValue::Int(int32_t(labels.size()) - 1);
        // Cleared first, or a shortened list would keep old labels past its new end.
        parameter.labels.clear();
        for (size_t k = 0; k < labels.size(); ++k)
            parameter.SetChoiceLabel(int(k), CutUtf8(labels[k], kSetupLabelBytes).c_str());
    }
    return true;
}

} // namespace Tellurix
