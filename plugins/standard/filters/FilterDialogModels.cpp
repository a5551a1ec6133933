/*
 * Converts between device parameters and the whole-number positions, percentages and texts that
 * filter dialogs show, and writes edits back. Conversions to a position truncate and limit the
 * result to the slider's range, with NaN ending at 0. Because a position is coarser than the float
 * behind it, the models record each value with the position it was shown at and consult that
 * record when a position is turned back into a value. Access to a device's parameters or bank
 * table is made under its editLock, apart from the port connection queries.
 */
#include "plugins/standard/filters/FilterDialogModels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/device/Parameter.h"
#include "core/device/Port.h"
#include "core/platform/Numbers.h"
#include "plugins/standard/filters/Combiner.h"
#include "plugins/standard/filters/MathTransform.h"
#include "plugins/standard/filters/ParamBank.h"

namespace Corvex {

// These strings are the parameter names used for lookup, and their order is also the order of the
// positions arrays and of shown, so Read and Write depend on it.
const char* const TransformDialogModel::kNames[kSliderCount] = {"Canyonize",       "Glaciate", "Cubic Midlands",
                                                                 "Midland Plateau", "Smooth",   "Smooth HV"};

int TransformDialogModel::Position(float value) {
    // A NaN or out-of-range value from a record sits at the nearest end.
    if (!(value > 0.0f)) return 0;
    // Whole tenths, rounded down: 0.57 gives 5.
    const float p = std::trunc(value * 10.0f);
    return p >= 10.0f ? 10 : static_cast<int>(p);
}

std::string TransformDialogModel::IntensityText(int intensity) { return "x" + std::to_string(intensity) + " intensity"; }

void TransformDialogModel::Read(MathTransform& device, int positions[kSliderCount + 1]) {
    auto hold = device.editLock.Lock();
    for (int i = 0; i < kSliderCount; ++i) {
        const float v = device.GetFloatParameter(kNames[i]);
        positions[i] = Position(v);
        shown[i].Show(v, positions[i]);
    }
    // The extra last slot carries the intensity, which is an integer already and is not scaled.
    positions[kSliderCount] = device.GetIntParameter("Intensity");
}

void TransformDialogModel::Write(MathTransform& device, const int positions[kSliderCount + 1]) const {
    auto hold = device.editLock.Lock();
    // The parameter call yields a reference, so this assigns into the device. Each position goes
    // to the record that Read filled, with Value as the conversion for positions.
    for (int i = 0; i < kSliderCount; ++i) device.GetFloatParameter(kNames[i]) = shown[i].At(positions[i], Value);
    device.GetIntParameter("Intensity") = positions[kSliderCount];
}

int ClampDialogModel::Percent(float v) {
    // Adding half a percent before truncating rounds to the nearest: 0.296 gives 30 and 0.294
    // gives 29. The negated test below also catches NaN, which must not reach the cast to int.
    const float p = std::trunc((v + 0.005f) * 100.0f);
    if (!(p > 0.0f)) return 0;
    return p >= 100.0f ? 100 : static_cast<int>(p);
}

int ClampDialogModel::ExtentPercent(float v) {
    // Rounds down, unlike Percent: 0.296 gives 29 here.
    const float p = std::trunc(v * 100.0f);
    if (!(p > 0.0f)) return 0;
    return p >= 100.0f ? 100 : static_cast<int>(p);
}

void ClampDialogModel::Open(float range1, float range2) {
    from = Percent(range1);
    to = Percent(range2);
    Show(range1, range2);
}

void ClampDialogModel::Show(float range1, float range2) {
    shown[0].Show(range1, Percent(range1));
    shown[1].Show(range2, Percent(range2));
}

float ClampDialogModel::BoundAt(int percent) const {
    // The sliders may have swapped the bounds: each stored bound keeps its own percentage.
    return shown[0].At(percent, [this](int p) { return shown[1].At(p, [](int q) { return static_cast<float>(q) / 100.0f; }); });
}

void ClampDialogModel::FromSliders(int fromPosition, int toPosition) {
    // The sliders run the other way from the values, position 0 being 100 percent. Positions 20
    // and 70 give 80 and 30, which are then swapped so that from is 30 and to is 80.
    from = std::clamp(100 - fromPosition, 0, 100);
    to = std::clamp(100 - toPosition, 0, 100);
    if (to < from) std::swap(from, to);
}

float ClampDialogModel::Typed(bool first, float v) {
    // NaN is handled apart because std::clamp would let it through.
    v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    (first ? from : to) = Percent(v);
    if (to < from) std::swap(from, to);
    // The caller gets the limited value unrounded: 0.296 comes back as it is while the percentage
    // held is 30. After a swap that percentage may sit in the other member.
    return v;
}

void ClampDialogModel::FromExtents(float lowest, float highest) {
    from = ExtentPercent(lowest);
    to = ExtentPercent(highest);
}

void ClampDialogModel::BandRows(int top, int height, int lowPercent, int highPercent, int& first, int& last) {
    // Rows grow downwards, so the high percentage gives the first row. With top 10, height 200 and
    // a band of 25 to 75, the rows are 60 and 160. Multiplying before dividing keeps the integer
    // division from dropping the fraction early.
    first = top + (100 - highPercent) * height / 100;
    last = top + (100 - lowPercent) * height / 100;
}

int SelectorDialogModel::Position(float value) {
    // The scale is inverted: value 1 is position 0 and value 0 is kSteps, so a smaller position
    // means a higher value.
    const float p = std::trunc((1.0f - value) * kSteps);
    if (!(p > 0.0f)) return 0;
    return p >= kSteps ? kSteps : static_cast<int>(p);
}

float SelectorDialogModel::Falloff(int position) {
    return std::clamp(static_cast<float>(position) / kFalloffSteps, 0.0f, 1.0f);
}

int SelectorDialogModel::FalloffPosition(float falloff) {
    const float p = std::trunc(falloff * kFalloffSteps);
    if (!(p > 0.0f)) return 0;
    return p >= kFalloffSteps ? kFalloffSteps : static_cast<int>(p);
}

void SelectorDialogModel::Open(float minimum, float maximum) {
    const int a = Position(minimum), b = Position(maximum);
    // Sorted by position, so upper holds the larger value even when the device's minimum exceeds
    // its maximum. Show still records the bounds in the order given.
    upper = std::min(a, b);
    lower = std::max(a, b);
    Show(minimum, maximum);
}

void SelectorDialogModel::Show(float minimum, float maximum) {
    shownBounds[0].Show(minimum, Position(minimum));
    shownBounds[1].Show(maximum, Position(maximum));
}

float SelectorDialogModel::BoundAt(int position) const {
    return shownBounds[0].At(position, [this](int p) { return shownBounds[1].At(p, Value); });
}

// Moves one slider, or both when linked, and tells the caller which bound the new position belongs
// to. The sliders may cross without being swapped: with upper at 100 and lower at 300, dragging
// lower to 50 puts it on top, so it sets the maximum. Dragging lower to exactly 100 is a tie and
// still sets the minimum.
SelectorDialogModel::Move SelectorDialogModel::Drag(bool movedUpper, int position, bool linked) {
    position = std::clamp(position, 0, kSteps);
    Move m;
    if (linked) {
        upper = lower = position;
        m.setMinimum = m.setMaximum = true;
        return m;
    }
    (movedUpper ? upper : lower) = position;
    // Which slider now stands higher: on a tie the upper slider (1024).
    const bool movedIsUpper = movedUpper ? upper <= lower : lower < upper;
    if (movedIsUpper) m.setMaximum = true;
    else m.setMinimum = true;
    return m;
}

double SelectorDialogModel::SlopeDegrees(float value, float heightScale) {
    // Values from 1 up, and NaN, return before the tangent, which has its pole at 1.
    if (!(value < 1.0f)) return 90.0;
    // Value 0.5 has tangent 1, so a height scale of 1 gives 45 degrees and a scale of 2 about
    // 63.4.
    const double t = std::tan(value * 3.14159265358979323846 / 2.0);
    return std::atan2(t * heightScale, 1.0) * 180.0 / 3.14159265358979323846;
}

std::string SelectorDialogModel::SlopeText(float value, float heightScale) {
    char text[64];
    // Value 0.5 at scale 1 reads "0.50 (45deg)"; snprintf cuts a longer text to the buffer.
    std::snprintf(text, sizeof text, "%1.2f (%02.0fdeg)", value, SlopeDegrees(value, heightScale));
    return text;
}

int CombinerDialogModel::Position(float strength) {
    const float p = std::trunc(strength * 100.0f);
    if (!(p > 0.0f)) return 0;
    return p >= 100.0f ? 100 : static_cast<int>(p);
}

bool CombinerDialogModel::StrengthEditable(const Combiner& device) {
    // A parameter's index serves as its port number among the parameter ports. While that port is
    // connected, the strength is not editable.
    return !device.IsPortConnected(device.Parameters().IndexOf("Strength"), PK_PARAMETER);
}

int CombinerDialogModel::Open(float strength) {
    const int position = Position(strength);
    shown.Show(strength, position);
    return position;
}

void CombinerDialogModel::Write(Combiner& device, int method, int position) const {
    auto hold = device.editLock.Lock();
    // A negative method means no choice, and the device keeps the one it has.
    if (method >= 0) device.GetIntParameter("Method") = method;
    device.GetFloatParameter("Strength") = shown.At(position, Strength);
}

namespace {
constexpr const char* kBankSelection = "Current Selection";
} // namespace

BankDialogModel::Box BankDialogModel::RowBox(int row, RowControl control) {
    // Name 8 right of and 8 below the tab control's corner, 160 x 20; the slider 10 further,
    // the same size; the value 10 further, 64 wide; rows 26 apart.
    const int y = 8 + 26 * row;
    // Row 2 has y = 8 + 52 = 60, with its name at x = 8, its slider at 178 and its value at 348.
    switch (control) {
    case RowControl::Name: return {8, y, 160, 20};
    case RowControl::Slider: return {8 + 160 + 10, y, 160, 20};
    case RowControl::Value: return {8 + 160 + 10 + 160 + 10, y, 64, 20};
    }
    return {};
}

int BankDialogModel::Position(float value) {
    // 64 positions to a unit, rounded down: 1.5 gives 96, if the slider's maximum allows it.
    const float p = std::trunc(value * 64.0f);
    if (!(p > 0.0f)) return 0;
    return p >= kSliderMaximum ? kSliderMaximum : static_cast<int>(p);
}

std::string BankDialogModel::ValueText(float value) { return Tellurix::Numbers::Format("%f", value); }

int BankDialogModel::ActionPosition(SliderAction action, int controlPosition) {
    // Line and end actions both move one step from the reported position, while page and thumb
    // actions take it as it is. The final clamp keeps a step back from 0 at 0.
    int p = controlPosition;
    switch (action) {
    case SliderAction::LineTowardStart:
    case SliderAction::ToStart: --p; break;
    case SliderAction::LineTowardEnd:
    case SliderAction::ToEnd: ++p; break;
    case SliderAction::Page:
    case SliderAction::Thumb: break;
    }
    return std::clamp(p, 0, kSliderMaximum);
}

BankDialogModel::BankDialogModel(ParamBank& d) : device(d) {}

void BankDialogModel::Open() {
    copied.clear();
    auto hold = device.editLock.Lock();
    const Parameter* p = device.Parameters().Find(kBankSelection);
    const int s = p ? p->value.i : 0;
    // A selection that names no existing bank, or an empty table, falls back to tab 0.
    shown = s >= 0 && s < device.table.BankCount() ? s : 0;
}

void BankDialogModel::Show(int bank) {
    // Banks takes editLock itself, and TypeSelection calls this while holding it, so the lock must
    // allow the same thread to take it twice.
    if (bank >= 0 && bank < Banks()) shown = bank;
}

bool BankDialogModel::SelectionEditable() const {
    return !device.IsPortConnected(device.Parameters().IndexOf(kBankSelection), PK_PARAMETER);
}

std::string BankDialogModel::SelectionText() const {
    auto hold = device.editLock.Lock();
    const Parameter* p = device.Parameters().Find(kBankSelection);
    // Banks are stored from 0 and shown from 1.
    return std::to_string((p ? p->value.i : 0) + 1);
}

// Stores a typed bank number, counted from 1, and shows that bank. When it refuses a text,
// replacement holds what the field should read instead; an empty text leaves it empty, so the
// field can be cleared before typing. With a parameter maximum of 3, "3" stores 2, "7" is replaced
// by "4" and "0" by "1".
bool BankDialogModel::TypeSelection(const std::string& text, std::string& replacement) {
    replacement.clear();
    if (text.empty()) return false;
    long long n = 0;
    if (Tellurix::Numbers::ReadInteger(text.c_str(), LLONG_MIN, LLONG_MAX, n) != Tellurix::Numbers::WholeRead::Ok) {
        replacement = SelectionText();   // not a number: the selection stays as it is
        return false;
    }
    auto hold = device.editLock.Lock();
    Parameter* p = device.Parameters().Find(kBankSelection);
    if (!p) return false;
    // Widened before adding 1, so a maximum at the int32 limit does not overflow.
    const long long top = static_cast<long long>(p->maximum.i) + 1;
    if (n < 1 || n > top) {
        replacement = std::to_string(n < 1 ? 1 : top);
        return false;
    }
    p->value.i = static_cast<int32_t>(n - 1);
    // If the table has no such bank, the stored selection still changes but the shown tab stays.
    Show(p->value.i);
    return true;
}

bool BankDialogModel::AddTab() {
    copied.clear();
    auto hold = device.editLock.Lock();
    const int B = device.table.BankCount();
    if (B >= ParamBank::kMaxBanks) return false;
    // The name is the new bank's number counted from 1: with three banks the fourth is called "4".
    device.table.AddBank(std::to_string(B + 1).c_str());
    return true;
}

bool BankDialogModel::AddVariable() {
    copied.clear();
    auto hold = device.editLock.Lock();
    if (device.table.VariableCount() >= ParamBank::kMaxVariables) return false;
    // An empty table first gets a bank, so that the new variable has one to hold its value.
    if (device.table.BankCount() == 0) device.table.AddBank("1");
    device.table.AddVariable("Default");
    return true;
}

void BankDialogModel::CopyTab() {
    auto hold = device.editLock.Lock();
    copied.clear();
    // The values are copied out, so later edits to this tab do not alter what PasteTab writes.
    for (int j = 0; j < device.table.VariableCount(); ++j) copied.push_back(device.table.Value(shown, j));
}

bool BankDialogModel::PasteTab() {
    // The buffer is kept after a paste, so one copy can go to several tabs until a tab or variable
    // is added or the dialog opens again.
    if (copied.empty()) return false;
    auto hold = device.editLock.Lock();
    // Adding a variable empties the buffer, so it never holds more values than variables.
    for (int j = 0; j < std::min<int>(device.table.VariableCount(), static_cast<int>(copied.size())); ++j)
        device.table.SetValue(shown, j, copied[static_cast<size_t>(j)]);
    return true;
}

int BankDialogModel::Banks() const {
    auto hold = device.editLock.Lock();
    return device.table.BankCount();
}

int BankDialogModel::Variables() const {
    auto hold = device.editLock.Lock();
    return device.table.VariableCount();
}

float BankDialogModel::RowValue(int row) const {
    auto hold = device.editLock.Lock();
    return device.table.Value(shown, row);
}

int BankDialogModel::RowPosition(int row) const { return Position(RowValue(row)); }

std::string BankDialogModel::RowName(int row) const {
    auto hold = device.editLock.Lock();
    return device.table.VariableName(row);
}

void BankDialogModel::SetRowPosition(int row, int position) {
    auto hold = device.editLock.Lock();
    // Limited before the conversion, so a position beyond the slider's ends is stored as the value
    // of the nearest end.
    device.table.SetValue(shown, row, Value(std::clamp(position, 0, kSliderMaximum)));
}

void BankDialogModel::SetRowName(int row, const std::string& name) {
    auto hold = device.editLock.Lock();
    device.table.SetVariableName(row, name.c_str());
}

} // namespace Corvex
