/*
 * Edits the parameters of one device in place, without any window: rows are read out as slider
 * positions, texts and enabled states, and control events are written back into the same device.
 * Open has to come first, since it sizes the row tables and lets the origin edits through. Most
 * value changes store the value and then go through AfterChange, which runs the parameter rules,
 * refreshes the enabled states if those rules changed something, and tells the application. A
 * chosen preset follows a similar path for the whole list, and Close uses the shared changed flag
 * to decide whether the flag words go back.
 */
#include "app/params/GenericDialogModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "buildengine/macro/MacroDev.h"
#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/Units.h"
#include "core/platform/Numbers.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

namespace {

// The first four characters of the tag are compared before the cast, and either test failing gives
// null. Null is how the rest of the model recognises an ordinary device.
MacroDev* AsMacro(Device& device) {
    return std::strncmp(device.GetTag(), MacroDev::kTag, 4) == 0 ? dynamic_cast<MacroDev*>(&device) : nullptr;
}

std::string GenericPlainNumber(float v) { return Numbers::Format("%g", static_cast<double>(v)); }

} // namespace

// ---- a macro's stored presets -----------------------------------------------------------------

bool MacroPresetStore::List(Device*, std::vector<std::string>& names) {
    // The names are appended in stored order, so a position in the list is the index that Delete
    // and Load pass back to the macro.
    for (const MacroPreset& p : macro.presets) names.push_back(p.name);
    return true;
}

bool MacroPresetStore::Save(Device*, const std::string& name, std::string& error) {
    if (macro.AddPreset(name.c_str())) return true;
    error = "a macro holds at most 255 presets";
    return false;
}

bool MacroPresetStore::Delete(Device*, int index, std::string&) { return macro.RemovePreset(index); }

// The macro applies the preset to itself and the scratch list stays untouched, which is why
// SelectPreset skips the copy by name for macros.
bool MacroPresetStore::Load(Device*, int index, ParameterList&, std::string&) { return macro.ApplyPreset(index); }

// ---- the dialog -------------------------------------------------------------------------------

GenericDialogModel::GenericDialogModel(Device& device)
    : device(device),
      macro(AsMacro(device)),
      macroStore(macro ? new MacroPresetStore(*macro) : nullptr),
      presets(macroStore, macro == nullptr) {
    presets.SetDevice(&device);
}

// The model owns the store, and copying is deleted so that it cannot be freed twice. For a device
// that is no macro the pointer is null and the delete does nothing.
GenericDialogModel::~GenericDialogModel() { delete macroStore; }

void GenericDialogModel::Open() {
    initialised = false;
    if (device.SupportsPresets()) presets.Fill();
    // The flag words must be saved before ApplyRules, which may rewrite them; Close restores this
    // copy.
    openingFlags.clear();
    for (const Parameter& p : device.parameters.parameters) openingFlags.push_back(p.flags);
    device.parameters.ApplyRules(-1);
    // Taken after the rules, this copy fixes the row count and which rows count as refreshing
    // until the next Open. ComputeEnabled sizes its table from it, so it has to be filled first.
    rowFlags.clear();
    for (const Parameter& p : device.parameters.parameters) rowFlags.push_back(p.flags);
    ComputeEnabled();
    initialised = true;
}

void GenericDialogModel::Close() {
    // The copy is matched to the parameters by index, so it is dropped if their number differs
    // from that at opening.
    if (changed || openingFlags.size() != device.parameters.parameters.size()) return;
    for (size_t i = 0; i < openingFlags.size(); ++i) device.parameters.parameters[i].flags = openingFlags[i];
}

std::string GenericDialogModel::Title() const { return std::string(device.GetName()) + " Properties"; }

// The pointer is dereferenced unchecked: the row must be a valid parameter index.
const Parameter& GenericDialogModel::ParameterOf(int row) const { return *device.parameters.GetParameter(row); }
Parameter& GenericDialogModel::Param(int row) { return *device.parameters.GetParameter(row); }

// The port list may be shorter than the parameter list or hold null entries; both count as not
// connected.
bool GenericDialogModel::PortConnected(int row) const {
    return size_t(row) < device.parameterPorts.size() && device.parameterPorts[size_t(row)] &&
           device.parameterPorts[size_t(row)]->GetConnectedPort() != nullptr;
}

void GenericDialogModel::ComputeEnabled() {
    // Rows start enabled, and the loop stops at the shorter of the row table and the live
    // parameter list. It reads the live flags rather than rowFlags, so the effect of later rules
    // shows.
    rowEnabled.assign(rowFlags.size(), true);
    for (int i = 0; i < RowCount() && i < device.parameters.Count(); ++i)
        rowEnabled[size_t(i)] = !(ParameterOf(i).flags & (PF_RULE_DISABLED | PF_SHOW_DISABLED)) && !PortConnected(i);
}

std::string GenericDialogModel::Tooltip(int row) const {
    const char* text = ParameterOf(row).GetText();
    return text ? text : "";
}

// ---- showing ----------------------------------------------------------------------------------

int GenericDialogModel::FloatToSlider(float value, float minimum, float maximum, bool logarithmic, int range) {
    // An empty range would divide by zero below.
    if (maximum == minimum) return 0;
    double t = (double(value) - minimum) / (double(maximum) - minimum);
    if (!(t >= 0.0)) t = 0.0;   // NaN too
    if (t > 1.0) t = 1.0;
    // The logarithmic scale moves eight steps per doubling. With range 64, t = 0 gives
    // log2(0.0625) = -4, so -32 + 32 = 0; t = 1 gives log2(16) = 4, so 64; t = 0.5 already lands
    // on 56.
    if (logarithmic) return static_cast<int>(std::trunc(std::log2(15.9375 * t + 0.0625) * 8.0 + range * 0.5));
    return static_cast<int>(std::trunc(t * range));
}

// The inverse of FloatToSlider up to its truncation: on a logarithmic 0..1 scale, position 56
// gives (2^3 - 0.0625) / 15.9375, about 0.498, where 0.5 had gone in. The position is not clamped.
float GenericDialogModel::SliderToFloat(int position, float minimum, float maximum, bool logarithmic, int range) {
    double t = double(position) / range;
    if (logarithmic) t = (std::pow(2.0, (position - range / 2) * 0.125) - 0.0625) / 15.9375;
    return static_cast<float>(minimum + (double(maximum) - minimum) * t);
}

std::string GenericDialogModel::FormatDistance(float v) const {
    AppCore* app = GetAppCore();
    // Only world mode with an application present uses the application's format; otherwise it is a
    // plain number with six decimals.
    if (device.originMode == ORIGIN_WORLD && app) return app->FormatDistance(v, 0).c_str();
    return Numbers::Format("%f", v);
}

bool GenericDialogModel::ReadDistance(const std::string& text, float& v) const {
    const int mode = device.originMode == ORIGIN_WORLD ? -1 : 0;
    // Without an application the text is read with default unit settings.
    if (AppCore* app = GetAppCore()) return app->ReadDistance(text.c_str(), mode, v);
    return Units::ReadDistance(text.c_str(), mode, UnitSettings{}, v);
}

int GenericDialogModel::SliderPosition(int row) const {
    const Parameter& p = ParameterOf(row);
    // An integer is its own slider position, and ApplySlider stores it back unscaled; only floats
    // are mapped onto 0..64.
    if (p.type == PT_INTEGER) return p.value.i;
    if (p.type == PT_FLOAT) return FloatToSlider(p.value.f, p.minimum.f, p.maximum.f, (p.style & PS_EXPONENTIAL) != 0);
    return 0;
}

// Types other than integer and float come out empty, through the first test in FloatText.
std::string GenericDialogModel::ValueText(int row) const {
    const Parameter& p = ParameterOf(row);
    return p.type == PT_INTEGER ? IntegerText(p.value.i) : FloatText(p, p.value.f);
}

std::string GenericDialogModel::IntegerText(int32_t value) { return std::to_string(value); }

std::string GenericDialogModel::FloatText(const Parameter& p, float value) const {
    if (p.type != PT_FLOAT) return std::string();
    // The distance style wins if both styles are set. An elevation without an application falls
    // through to five decimals.
    if (p.style & PS_DISTANCE) return FormatDistance(value);
    if (p.style & PS_ELEVATION) {
        if (AppCore* app = GetAppCore()) return app->FormatElevation(value, 0).c_str();
    }
    return Numbers::Format("%.5f", value);
}

std::string GenericDialogModel::WidestValueText(int row) const {
    const Parameter& p = ParameterOf(row);
    std::string texts[3];
    if (p.type == PT_INTEGER) {
        texts[0] = IntegerText(p.minimum.i);
        texts[1] = IntegerText(p.maximum.i);
    } else if (p.type == PT_FLOAT) {
        texts[0] = FloatText(p, p.minimum.f);
        texts[1] = FloatText(p, p.maximum.f);
    }
    texts[2] = ValueText(row);   // a merged or typed value may lie outside the range
    // Length is counted in characters, not pixels. For a range of -1000 to 1 with value 5 the
    // result is "-1000".
    std::string widest;
    for (std::string& t : texts)
        if (t.size() > widest.size()) widest = std::move(t);
    return widest;
}

bool GenericDialogModel::IsChecked(int row) const { return ParameterOf(row).value.b != 0; }
// Items count from the parameter's minimum: with minimum 2, value 5 is item 3. ApplyChoice adds
// the minimum back.
int GenericDialogModel::ChoiceItem(int row) const { return ParameterOf(row).value.i - ParameterOf(row).minimum.i; }
std::string GenericDialogModel::Text(int row) const {
    const char* t = ParameterOf(row).GetText();
    return t ? t : "";
}
uint32_t GenericDialogModel::Colour(int row) const { return ParameterOf(row).value.color & 0xFFFFFF; }

// ---- applying ---------------------------------------------------------------------------------

void GenericDialogModel::NotifyChanged() {
    if (AppCore* app = GetAppCore()) app->OnDeviceChanged(&device);
}

GenericDialogModel::Show GenericDialogModel::AfterChange(int row) {
    // The order matters: the rules run on the value just stored, the enabled states follow their
    // result, and the application is told last, so it sees the device with the rules applied.
    changed = true;
    Show show = Show::Refreshing;
    if (device.parameters.ApplyRules(row)) {
        ComputeEnabled();
        show = Show::All;
    }
    NotifyChanged();
    return show;
}

GenericDialogModel::Show GenericDialogModel::ApplySlider(int row, int position) {
    Parameter& p = Param(row);
    // The position is stored as given. Other types store nothing but still run AfterChange.
    if (p.type == PT_INTEGER) p.value.i = position;
    else if (p.type == PT_FLOAT)
        p.value.f = SliderToFloat(position, p.minimum.f, p.maximum.f, (p.style & PS_EXPONENTIAL) != 0);
    return AfterChange(row);
}

bool GenericDialogModel::ApplyCheck(int row, bool checked, Show* show) {
    // A refused click leaves *show unwritten. On success it is written without a null test, so the
    // caller must pass a valid pointer, unlike in ApplyTyped.
    if (Param(row).flags & PF_RULE_DISABLED) return false;
    Param(row).value.b = checked ? 1 : 0;
    *show = AfterChange(row);
    return true;
}

bool GenericDialogModel::ApplyChoice(int row, int item, Show* show) {
    Parameter& p = Param(row);
    // A negative item is refused too, as it would put the value below the minimum.
    if ((p.flags & PF_RULE_DISABLED) || item < 0) return false;
    p.value.i = item + p.minimum.i;
    *show = AfterChange(row);
    return true;
}

bool GenericDialogModel::ApplyColour(int row, uint32_t rgb, Show* show) {
    if (Param(row).flags & PF_RULE_DISABLED) return false;
    Param(row).value.color = rgb & 0xFFFFFF;
    *show = AfterChange(row);
    return true;
}

bool GenericDialogModel::Click(int row) {
    Parameter& p = Param(row);
    if (p.flags & PF_RULE_DISABLED) return false;
    // A button without a callback still counts as a change. No rules run here, so the enabled
    // states stay as they were.
    if (p.value.button) p.value.button(&device);
    changed = true;
    NotifyChanged();
    return true;
}

// An empty result means accepted, which also holds for types that are neither integer nor float;
// those write nothing.
std::string GenericDialogModel::ReadTyped(const Parameter& p, const std::string& text, int32_t& i, float& f) const {
    if (p.type == PT_INTEGER) {
        if (Numbers::ReadInteger(text.c_str(), p.minimum.i, p.maximum.i, i) == Numbers::WholeRead::Ok) return {};
        return Units::RangeRefused("an integer", std::to_string(p.minimum.i), std::to_string(p.maximum.i));
    }
    if (p.type != PT_FLOAT) return {};
    AppCore* app = GetAppCore();
    // The limits in a refusal are written in the same form that the typed text is read in.
    auto shown = [&](float x) {
        if (p.style & PS_DISTANCE) return FormatDistance(x);
        if ((p.style & PS_ELEVATION) && app) return std::string(app->FormatElevation(x, 0).c_str());
        return GenericPlainNumber(x);
    };
    float v = 0.0f;
    if (p.style & PS_DISTANCE) {
        if (!ReadDistance(text, v)) return Units::kDistanceRefused;
    } else if ((p.style & PS_ELEVATION) && app) {
        if (!app->ReadElevation(text.c_str(), v)) return Units::kElevationRefused;
    } else if (!Units::ReadInUnit(text, "", v)) {
        return Units::RangeRefused("a number", shown(p.minimum.f), shown(p.maximum.f));
    }
    // Both ends of the range are allowed: with 0 to 1, "1" is accepted and "1.5" is refused.
    if (v < p.minimum.f || v > p.maximum.f)
        return Units::RangeRefused(p.style & (PS_DISTANCE | PS_ELEVATION) ? "a value" : "a number",
                                   shown(p.minimum.f), shown(p.maximum.f));
    // f is written only here, after reading and range check, so a refused float leaves the
    // caller's value alone.
    f = v;
    return {};
}

std::string GenericDialogModel::Refusal(int row, const std::string& text) const {
    // The values read go into locals and are thrown away; only the reason is kept.
    int32_t i = 0;
    float f = 0.0f;
    return ReadTyped(ParameterOf(row), text, i, f);
}

bool GenericDialogModel::ApplyTyped(int row, const std::string& text, Show* show) {
    Parameter& p = Param(row);
    // Reading works on copies, so a refused text never reaches the parameter.
    int32_t i = p.value.i;
    float f = p.value.f;
    const std::string refused = ReadTyped(p, text, i, f);
    if (!refused.empty()) {
        Units::ShowRefusal(refused);
        return false;
    }
    if (p.type == PT_INTEGER) p.value.i = i;
    else if (p.type == PT_FLOAT) p.value.f = f;
    const Show after = AfterChange(row);
    if (show) *show = after;
    return true;
}

void GenericDialogModel::ApplyText(int row, const std::string& text) {
    Param(row).SetText(text.c_str());
    // Neither the rules nor NotifyChanged run for a text; only the flag records the edit.
    changed = true;
}

// ---- presets ----------------------------------------------------------------------------------

bool GenericDialogModel::SelectPreset(int row) {
    const PresetListModel::Outcome outcome = presets.Select(row);
    if (outcome == PresetListModel::Outcome::Nothing) return false;
    // A preset of a parameter list only (a whole device record went into the device).
    if (!macro && !presets.Scratch().parameters.empty())
        PresetListModel::ApplyByName(presets.Scratch(), device.parameters);
    // No single row is behind the change, so the rules run with -1 as in Open, and the enabled
    // states are computed again whatever they return.
    device.parameters.ApplyRules(-1);
    ComputeEnabled();
    changed = true;
    NotifyChanged();
    return true;
}

// ---- origin -----------------------------------------------------------------------------------

bool GenericDialogModel::HasOrigin() const { return device.HasCoordinateInput(); }

bool GenericDialogModel::OriginEditsEnabled() const {
    // The edits lock only when the port is connected and the mode is World; a connected port in
    // another mode leaves them open.
    return HasOrigin() && !(device.coordinatePort.GetConnectedPort() && device.originMode == ORIGIN_WORLD);
}

// Stricter than the edits: Centre switches to World mode, where a connected port locks the origin.
bool GenericDialogModel::CentreEnabled() const { return HasOrigin() && !device.coordinatePort.GetConnectedPort(); }

std::string GenericDialogModel::OriginText(int axis) const {
    return FormatDistance(axis == 0 ? device.originX : device.originY);
}

bool GenericDialogModel::TypeOrigin(int axis, const std::string& text) {
    float v = 0.0f;
    // Until Open has finished, text events are ignored, so filling the boxes does not mark the
    // device as changed.
    if (!initialised || !ReadDistance(text, v)) return false;
    (axis == 0 ? device.originX : device.originY) = v;
    changed = true;
    NotifyChanged();
    return true;
}

bool GenericDialogModel::FinishOrigin(const std::string& text) const {
    // This only checks the text; TypeOrigin has already stored any value that reads.
    float v = 0.0f;
    if (ReadDistance(text, v)) return true;
    Units::ShowRefusal(Units::kDistanceRefused);
    return false;
}

void GenericDialogModel::Spin(int axis, int delta) {
    // The step is subtracted: a delta of 1 takes 2.0 to 1.875, and a negative delta raises the
    // coordinate.
    if (!initialised) return;
    (axis == 0 ? device.originX : device.originY) -= delta * kSpinStep;
    changed = true;
    NotifyChanged();
}

void GenericDialogModel::Centre() {
    if (!initialised) return;
    // Without a world or extents the origin stays put, but the mode still becomes World and the
    // change is still reported. The test for empty also makes the fallback to index 0 below valid.
    if (const DeviceWorld* world = device.GetWorld(); world && !world->fields.extents.empty()) {
        const int active = world->fields.activeExtent;
        const RenderExtent& e =
            world->fields.extents[active >= 0 && active < world->ExtentCount() ? size_t(active) : 0];
        device.originX = (e.x0 + e.x1) * 0.5f;
        device.originY = (e.y0 + e.y1) * 0.5f;
    }
    device.originMode = ORIGIN_WORLD;
    changed = true;
    NotifyChanged();
}

// The mode decides how FormatDistance writes and ReadDistance reads, so origin and distance texts
// may differ afterwards.
void GenericDialogModel::SetOriginMode(int mode) { device.originMode = mode; }

// ---- help and the macro's world ---------------------------------------------------------------

void GenericDialogModel::Help(const std::function<void(const std::string& tag)>& page) {
    // The tag is cut at four characters, or earlier at a terminator, so it need not be terminated
    // itself. An empty callback is skipped.
    if (macro) macro->RunCommand(1);
    else if (page) page(std::string(device.GetTag(), strnlen(device.GetTag(), 4)));
}

void GenericDialogModel::EnterMacro() {
    if (macro) macro->RunCommand(0);
}

} // namespace Tellurix
