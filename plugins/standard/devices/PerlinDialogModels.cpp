/*
 * Turns slider positions, typed text and preset choices of the two Perlin noise dialogs into
 * parameter values on the device, and back again. The basic dialog keeps its own copy of the
 * edits: Fill reads the device into it, and Apply writes it back in one go. The advanced dialog
 * keeps no such copy, so its setters write straight to the device and its getters read it afresh.
 * Both send NotifyDeviceChanged after a write, and use `changed` to mark edits. The position
 * conversions are paired functions, one reading and one storing, and a pair must be altered
 * together.
 */
#include "plugins/standard/devices/PerlinDialogModels.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Units.h"
#include "core/GlobalAccess.h"
#include "core/device/DeviceFrame.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "core/world/DeviceWorld.h"
#include "core/world/RenderExtent.h"
#include "plugins/standard/devices/AdvancedPerlin.h"
#include "plugins/standard/devices/BasicPerlin.h"
#include "plugins/standard/devices/CorvexDevice.h"
#include "plugins/standard/devices/FileDialogModels.h"

using Outcome = Tellurix::PresetListModel::Outcome;

namespace PerlinDialogs {
namespace {

Tellurix::AppCore* App() { return Tellurix::GetAppCore(); }

using Tellurix::Numbers::Format;

// Without an app core there is no unit setting to format by, so the bare number is shown, 256 as
// "256".
std::string Distance(float v) {
    Tellurix::AppCore* app = App();
    return app ? std::string(app->FormatDistance(v, 0).c_str()) : Format("%g", v);
}

std::string Elevation(float v) {
    Tellurix::AppCore* app = App();
    return app ? std::string(app->FormatElevation(v, 0).c_str()) : Format("%g", v);
}

// With no UI to ask, the answer is the default one for these flags, so callers get a usable result
// without a window.
int Box(const char* text, unsigned flags) {
    Tellurix::UIServices* ui = Tellurix::GetUIServices();
    return ui ? ui->ShowMessageBox(text, "Tellurix", flags) : Tellurix::DefaultMessageBoxAnswer(flags);
}

// std::clamp requires low <= high, which a new row of either slider table has to keep.
int Clip(const SliderSpec& s, int position) { return std::clamp(position, s.low, s.high); }

// Answers null for an id that is not in the table; ids are looked up per table because the two
// dialogs give the same number different meanings (1025 is a direction in one and the scale in the
// other).
const SliderSpec* FindSlider(const SliderSpec* table, int count, int id) {
    for (int i = 0; i < count; ++i)
        if (table[i].id == id) return &table[i];
    return nullptr;
}

// A null name answers null instead of reaching Find, since a slider entry may have no parameter
// behind it, as kStrengthSlider has none.
Parameter* Param(Device& device, const char* name) { return name ? device.Parameters().Find(name) : nullptr; }
// Find is reached through the non-const device, but the result is handed out as pointer to const,
// so const callers still cannot write through it.
const Parameter* Param(const Device& device, const char* name) {
    return name ? const_cast<Device&>(device).Parameters().Find(name) : nullptr;
}

// Truncation toward zero of a position computed back from a stored value; a result within
// float error of a whole number is that number, so that a value set from position s shows s.
int TruncatedPosition(double x) {
    // A scale stored from position 23 comes back as about 1 step below 24; were it 0.9999999,
    // plain truncation would make it 0 and show 24. The snap makes it 1, while a real fraction
    // such as 1.37 still truncates to 1.
    const double nearest = std::round(x);
    return static_cast<int>(std::fabs(x - nearest) < 1e-4 ? nearest : std::trunc(x));
}

// x or y of the origin in use replaced by `v`, stored as the device's origin; notifies.
void StoreOriginAxis(Device& device, bool x, float v) {
    // SetOrigin takes both axes, so the one not being edited is written back too, with the
    // coordinate in use at this moment.
    FloatPoint p = device.GetCoordinateFromWorld();
    (x ? p.x : p.y) = v;
    device.SetOrigin(p.x, p.y);
    Corvex::NotifyDeviceChanged(device);
}

// A spin step on x or y of the origin in use; answers the stored coordinate.
float SpinOriginAxis(Device& device, bool x, int delta) {
    // The step is taken from the coordinate in use, and the new value is returned so that the
    // caller can show it without reading the device again.
    const FloatPoint p = device.GetCoordinateFromWorld();
    const float v = FileInputDialogModel::SpinCoordinate(x ? p.x : p.y, delta);
    StoreOriginAxis(device, x, v);
    return v;
}

} // namespace

// keepEntries works for one call: the first List after a successful Save answers from the entries
// in memory, so a new preset appears last, where Save put it. The flag is cleared at once, and the
// next List goes to the base class again and is counted in `scans`.
bool AppendingPresetStore::List(Device* device, std::vector<std::string>& names) {
    if (keepEntries) {
        keepEntries = false;
        for (const PresetFileEntry& e : library.entries) names.push_back(e.name);
        return library.ok;
    }
    ++scans;
    return PresetFileStore::List(device, names);
}

// A failed write returns before the entries or keepEntries are touched, so the list in memory
// never gains a preset that was not saved. Names are compared exactly, case included.
bool AppendingPresetStore::Save(Device* device, const std::string& name, std::string& error) {
    if (!PresetFileStore::Save(device, name, error)) return false;
    // A new name joins the entries; a replaced preset keeps its place.
    const bool known = std::any_of(library.entries.begin(), library.entries.end(),
                                   [&](const PresetFileEntry& e) { return e.name == name; });
    if (!known) {
        // The entry takes the library's own tag, as nothing has been read back from the file to
        // supply one.
        PresetFileEntry entry;
        std::copy(std::begin(library.tag), std::end(library.tag), std::begin(entry.tag));
        entry.name = name;
        library.entries.push_back(entry);
    }
    // Set for a replaced preset as well, so that the next List keeps the present order in that
    // case too.
    keepEntries = true;
    return true;
}

// The inverse of BasicStore. Scale is logarithmic with six positions to a doubling and 256 at
// position 24, so 512 gives 24 + 6 = 30. Values between two positions fall toward 24: 300 gives 25
// and 200 gives 22. The result is not limited to the slider's range; Fill clips it.
int BasicPosition(int id, const Parameter& p) {
    switch (id) {
    case 1013: return 24 - TruncatedPosition(-6.0 * std::log2(p.value.f / 256.0));
    // The factors 32 and 16 are powers of two, so a value stored as s * 0.03125 or s * 0.0625
    // multiplies back to exactly s and needs no snapping.
    case 1015: case 1016: case 1024: return static_cast<int>(32.0f * p.value.f);
    case 1022: return static_cast<int>(16.0f * p.value.f);
    case 1023: return p.value.i;
    // Four units to a position: 47 shows at position 11, which by itself stands for 44.
    case 1025: return p.value.i / 4;
    }
    return 0;
}

// An id without a case leaves the parameter as it was. Position 30 of the scale stores 256 *
// 2^(6/6) = 512, and position 90 of the direction stores 360.
void BasicStore(int id, int s, Parameter& p) {
    switch (id) {
    case 1013: p.value.f = static_cast<float>(256.0 * std::pow(2.0, (s - 24) / 6.0)); break;
    case 1015: case 1016: case 1024: p.value.f = s * 0.03125f; break;
    case 1022: p.value.f = s * 0.0625f; break;
    case 1023: p.value.i = s; break;
    case 1025: p.value.i = 4 * s; break;
    }
}

// The inverse of AdvStore. Scale has eight positions to a doubling and the value 1 at position 80,
// so 2 gives 88 and 0.5 gives 72. Ids without a case of their own count in steps of 1/32.
int AdvPosition(int id, const Parameter& p) {
    switch (id) {
    case 1025: return 80 - TruncatedPosition(-8.0 * std::log(static_cast<double>(p.value.f)) / std::log(2.0));
    case 1029: case 1024: case 1021: return p.value.i;
    case 1015: return static_cast<int>(p.value.f * 2.0f * 32.0f);
    default: return static_cast<int>(p.value.f * 32.0f);
    }
}

// Persistence moves in steps of 1/64, half those of the default case, so its top position 48
// stores 0.75. The scale's ends, 0 and 120, store 2^-10 and 2^5.
void AdvStore(int id, int s, Parameter& p) {
    switch (id) {
    case 1025: p.value.f = static_cast<float>(std::pow(2.0, (s - 80) * 0.125)); break;
    case 1029: case 1024: case 1021: p.value.i = s; break;
    case 1015: p.value.f = s * 0.03125f * 0.5f; break;
    default: p.value.f = s * 0.03125f; break;
    }
}

} // namespace PerlinDialogs

using namespace PerlinDialogs;

// ---- Perlin Noise ---------------------------------------------------------------------------

const SliderSpec BasicPerlinDialogState::kSliders[kSliderCount] = {
    {1013, "Scale", 2, 48, 0},
    {1015, "Persistence", 2, 28, 0},
    {1016, "Offset", 3, 32, 0},
    {1022, "Gain", 1, 32, 0},
    {1023, "Octaves", 0, 12, 0},
    {1025, "Distortion Direction", 0, 90, 9},
    {1024, "Distortion Amount", 0, 32, 4},
};

// No parameter is read here; the positions and texts come from Fill.
BasicPerlinDialogState::BasicPerlinDialogState(BasicPerlin& d) : device(d), presets(&store, false) {
    presets.SetDevice(&device);
}

const SliderSpec* BasicPerlinDialogState::Slider(int id) { return FindSlider(kSliders, kSliderCount, id); }

// An unknown id gets a reference to a static spare, so the caller has an int to write to and no
// slider moves.
int& BasicPerlinDialogState::Position(int id) {
    static int none = 0;
    for (int i = 0; i < kSliderCount; ++i)
        if (kSliders[i].id == id) return positions[i];
    return none;
}

int BasicPerlinDialogState::PositionOf(int id) const { return const_cast<BasicPerlinDialogState*>(this)->Position(id); }

// A parameter the device lacks leaves its field as it was. Positions are clipped to the slider, so
// a persistence of 0.01 computes to 0 and shows at 2, while `shown` is given the unclipped value
// along with that position.
void BasicPerlinDialogState::Fill() {
    for (int i = 0; i < kSliderCount; ++i)
        if (const Parameter* p = Param(device, kSliders[i].parameter)) {
            positions[i] = Clip(kSliders[i], BasicPosition(kSliders[i].id, *p));
            shown[i].Show(p->value, positions[i]);
        }
    if (const Parameter* p = Param(device, "Style")) style = p->value.i;
    if (const Parameter* p = Param(device, "Stabilize")) stabilize = p->value.b != 0;
    if (const Parameter* p = Param(device, "Distortion Enable")) distortion = p->value.b != 0;
    if (const Parameter* p = Param(device, "Seed")) seedText = Format("%d", p->value.i);
}

// A refused seed does not stop the rest: the message is shown, the other settings are stored, and
// the false result reports the refusal.
bool BasicPerlinDialogState::Apply() {
    // The seed first, as the exchange reads it; a refused text leaves "Seed" as it was.
    long long seed = 0;
    const std::string refused = Tellurix::Units::TypedIntegerRefusal(seedText, 0, kSeedMax, seed);
    const bool seedOk = refused.empty();
    if (!seedOk) Box(refused.c_str(), Tellurix::TX_MB_OK);
    for (const char* name : {"Gain", "Offset", "Persistence", "Scale"}) StoreSlider(name);
    changed = false;
    for (const char* name : {"Distortion Direction", "Distortion Amount"}) StoreSlider(name);
    // The cast loses nothing as long as kSeedMax fits 32 bits, since a number outside 0 ..
    // kSeedMax is refused above.
    if (seedOk)
        if (Parameter* p = Param(device, "Seed")) p->value.i = static_cast<int32_t>(seed);
    if (Parameter* p = Param(device, "Style")) p->value.i = style;
    StoreSlider("Octaves");
    if (Parameter* p = Param(device, "Stabilize")) p->value.b = stabilize ? 1 : 0;
    if (Parameter* p = Param(device, "Distortion Enable")) p->value.b = distortion ? 1 : 0;
    return seedOk;
}

// Finds the slider by parameter name and stores its position. A std::string is built from each
// entry's name, so this table must not hold a null one.
void BasicPerlinDialogState::StoreSlider(const char* name) {
    for (int i = 0; i < kSliderCount; ++i) {
        if (std::string(kSliders[i].parameter) != name) continue;
        Parameter* p = Param(device, name);
        if (!p) return;
        const int id = kSliders[i].id;
        // The function passed in works out the value for a position on a copy of the parameter, so
        // the device's own parameter changes only by this assignment.
        p->value = shown[i].At(positions[i], [&](int position) {
            Parameter moved = *p;
            BasicStore(id, position, moved);
            return moved.value;
        });
        return;
    }
}

bool BasicPerlinDialogState::ApplyAndNotify() {
    const bool applied = Apply();
    Corvex::NotifyDeviceChanged(device);
    // Must follow Apply, which clears the flag on its way.
    changed = true;
    return applied;
}

// These ids are the text fields', not the sliders'. The values come from the device, so a moved
// slider shows in its text only after Apply has stored it.
std::string BasicPerlinDialogState::Text(int id) const {
    auto f = [&](const char* name) { const Parameter* p = Param(device, name); return p ? p->value.f : 0.0f; };
    auto n = [&](const char* name) { const Parameter* p = Param(device, name); return p ? p->value.i : 0; };
    switch (id) {
    // A scale of 256 reads 256 * 0.03 = "7.68km".
    case 1009: return Format("%.2fkm", f("Scale") * 0.03);
    case 1001: return n("Octaves") == 0 ? std::string("(automatic)") : Format("%d", n("Octaves"));
    case 1000: return Format("%1.3f", f("Persistence"));
    case 1011: return Format("%1.3f", f("Offset"));
    case 1012: return Format("%1.3f", f("Gain"));
    case 1021: return Format("%1.3f", f("Distortion Amount"));
    case 1026: return Format("%d", n("Distortion Direction"));
    }
    return std::string();
}

// The origin is locked only when both hold: something is connected to the coordinate port and the
// mode is ORIGIN_WORLD.
bool BasicPerlinDialogState::OriginEditable() const {
    return !(device.CoordinatePort().GetConnectedPort() && device.GetOriginMode() == ORIGIN_WORLD);
}

void BasicPerlinDialogState::Randomize(uint32_t tick) {
    // Within the seed's own range, so that a preset saved after it loads the same seed.
    const Parameter* seed = device.Parameters().Find("Seed");
    // The low 17 bits give 0 .. 131071; a tick of 200000 gives 68928.
    const int64_t drawn = tick & 0x1FFFF;
    // The seed goes through seedText and Apply, as a typed one does, so the dialog's other pending
    // edits are stored along with it.
    seedText = Format("%d", seed ? Tellurix::SeedWithinRange(*seed, drawn) : static_cast<int>(drawn));
    ApplyAndNotify();
}

std::string BasicPerlinDialogState::OriginText(bool x) const {
    return Format("%1.3f", x ? device.GetOriginX() : device.GetOriginY());
}

// Text that does not read as a number changes nothing and gives no message; FinishOrigin makes the
// same check and shows one.
bool BasicPerlinDialogState::TypeOrigin(bool x, const std::string& text) {
    float v = 0;
    if (!Tellurix::Units::ReadInUnit(text, "", v)) return false;
    StoreOriginAxis(device, x, v);
    return true;
}

bool BasicPerlinDialogState::FinishOrigin(const std::string& text) const {
    float v = 0;
    if (Tellurix::Units::ReadInUnit(text, "", v)) return true;
    Tellurix::Units::ShowRefusal("Please enter a number.");
    return false;
}

std::string BasicPerlinDialogState::SpinOrigin(bool x, int delta) {
    return Format("%1.3f", SpinOriginAxis(device, x, delta));
}

// Modes outside 0 .. 2 are ignored without a notification.
void BasicPerlinDialogState::SetMode(int mode) {
    if (mode < 0 || mode > 2) return;
    device.SetOriginMode(mode);
    Corvex::NotifyDeviceChanged(device);
}

void BasicPerlinDialogState::SetToCurrent() {
    const DeviceWorld* world = device.GetWorld();
    // Without a world the origin comes from a default-constructed extent.
    const Tellurix::RenderExtent e = world ? world->GetActiveExtent() : Tellurix::RenderExtent();
    device.SetOrigin(e.x0, e.y0);
    device.SetOriginMode(ORIGIN_WORLD);
    Corvex::NotifyDeviceChanged(device);
}

void BasicPerlinDialogState::ResetOrigin() {
    device.SetOrigin(0.5f, 0.5f);
    device.SetOriginMode(ORIGIN_WORLD);
    Corvex::NotifyDeviceChanged(device);
}

void BasicPerlinDialogState::FillPresets() { presets.Fill(); }

Outcome BasicPerlinDialogState::SavePreset(const std::string& text) { return presets.Save(text); }

Outcome BasicPerlinDialogState::DeletePreset(int row) { return presets.Delete(row); }

Outcome BasicPerlinDialogState::SelectPreset(int row) {
    const Outcome outcome = presets.Select(row);
    if (outcome == Outcome::Nothing) return outcome;
    Tellurix::PresetListModel::ApplyByName(presets.Scratch(), device.Parameters());
    // The fields must be read again before anything else is applied: Apply would otherwise write
    // the old style, seed and switches over the preset just loaded.
    Fill();
    Corvex::NotifyDeviceChanged(device);
    // Cancel takes a chosen preset back with the other edits.
    changed = true;
    return outcome;
}

// ---- Advanced Perlin ------------------------------------------------------------------------

const SliderSpec AdvPerlinDialogState::kSliders[kSliderCount] = {
    {1025, "Scale", 0, 120, 8},
    {1029, "Octaves", 0, 10, 0},
    {1015, "Persistence", 0, 48, 0},
    {1024, "Shapeguide Power", 0, 8, 0},
    {1027, "Distortion Power", 0, 32, 0},
    {1028, "Persistence Guide", 0, 32, 0},
    {1032, "Elevation", 0, 32, 8},
    {1037, "Steepness", 0, 32, 4},
    {1017, "Multiscale Power", 0, 32, 0},
    {1030, "Gain", 0, 32, 0},
    {1016, "Offset", 0, 32, 0},
    {1021, "Multiscale Lead-in", 0, 8, 0},
    {kStrengthSlider, nullptr, 0, 32, 0},
};

AdvPerlinDialogState::AdvPerlinDialogState(AdvPerlin& d) : device(d) {
    presets.SetDevice(&device);
    // Noted once, at construction: Text shows "(READY)" for an unconnected guide only if its flag
    // is set, so a guide connected at this point and unplugged later shows nothing.
    for (int i = 0; i < 3; ++i) ready[i] = !GuideConnected(i);
}

const SliderSpec* AdvPerlinDialogState::Slider(int id) { return FindSlider(kSliders, kSliderCount, id); }

// The index is checked before Inputs() is subscripted, so an input the device does not have counts
// as not connected.
bool AdvPerlinDialogState::GuideConnected(int input) const {
    return input >= 0 && input < device.InputCount() && device.Inputs()[static_cast<size_t>(input)]->GetConnectedPort();
}

int AdvPerlinDialogState::Position(int id) const {
    const SliderSpec* s = Slider(id);
    if (!s) return 0;
    // The strength slider belongs to the selected profile row, not to a parameter, and reads 0
    // when no row is selected. Sixteen positions make 1.0, so the top position 32 is a strength of
    // 2.
    if (id == kStrengthSlider) {
        const ProfileLevel* level = SelectedLevel();
        return level ? Clip(*s, static_cast<int>(level->strength * 16.0f)) : 0;
    }
    const Parameter* p = Param(device, s->parameter);
    return p ? Clip(*s, AdvPosition(id, *p)) : 0;
}

// Stores at once, and stores the position as given; clipping happens only when Position reads it
// back, so callers pass positions within the slider's range.
void AdvPerlinDialogState::MoveSlider(int id, int position) {
    const SliderSpec* s = Slider(id);
    if (!s) return;
    if (id == kStrengthSlider) {
        ProfileLevel* level = SelectedLevel();
        if (!level) return;
        level->strength = position * 0.0625f;
    } else if (Parameter* p = Param(device, s->parameter)) {
        AdvStore(id, position, *p);
    }
    Corvex::NotifyDeviceChanged(device);
    changed = true;
}

std::string AdvPerlinDialogState::Text(int id) const {
    auto f = [&](const char* name) { const Parameter* p = Param(device, name); return p ? p->value.f : 0.0f; };
    auto n = [&](const char* name) { const Parameter* p = Param(device, name); return p ? p->value.i : 0; };
    switch (id) {
    case 1026: return Distance(f("Scale"));
    case 1001: return n("Octaves") < 1 ? std::string("(auto)") : Format("%d", n("Octaves"));
    case 1000: return Format("%0.3f", f("Persistence"));
    case 1013: return Format("%0.3f", f("Multiscale Power"));
    case 1012: return Format("%0.3f", f("Gain"));
    case 1011: return Format("%0.3f", f("Offset"));
    case 1004: return Format("%0.3f", f("Steepness"));
    case 1014: return Format("%d", n("Multiscale Lead-in"));
    case 1003: return Elevation(f("Elevation"));
    case 1033:
        if (GuideConnected(0)) {
            const int power = n("Shapeguide Power");
            // The power counts halvings of the scale: scale 8 with power 3 shows 3 and the
            // distance 8 / 2^3 = 1.
            return Format("%d (", power) + Distance(static_cast<float>(f("Scale") / std::pow(2.0, power))) + ")";
        }
        break;
    case 1034:
        if (GuideConnected(1)) return Format("%0.3f", f("Distortion Power"));
        break;
    case 1035:
        if (GuideConnected(2)) return Format("%0.3f", f("Persistence Guide"));
        break;
    case 1002: return LevelStrengthText();
    default: return std::string();
    }
    // Only cases 1033 to 1035 break out of the switch, which keeps this index within 0 .. 2. Any
    // other case has to return.
    const int guide = id - 1033;
    return ready[guide] ? std::string("(READY)") : std::string();
}

// A negative style is ignored. The "*" row's level takes the same style, so the profile's
// remainder follows the main choice.
void AdvPerlinDialogState::SetStyle(int style) {
    if (style < 0) return;
    if (Parameter* p = Param(device, "Style")) p->value.i = style;
    device.restLevel.style = style;
    Corvex::NotifyDeviceChanged(device);
    changed = true;
}

void AdvPerlinDialogState::SetMultiscaleType(int type) {
    if (type < 0) return;
    if (Parameter* p = Param(device, "Multiscale Type")) p->value.i = type;
    Corvex::NotifyDeviceChanged(device);
    changed = true;
}

void AdvPerlinDialogState::ToggleCustomProfile() {
    // Any value other than 1 counts as off and becomes 1.
    device.customProfile = device.customProfile == 1 ? 0 : 1;
    // Switching the profile off drops the selection, so the strength slider and its text have no
    // level to act on.
    if (!ProfileEnabled()) selectedRow = -1;
    Corvex::NotifyDeviceChanged(device);
    changed = true;
}

bool AdvPerlinDialogState::ProfileEnabled() const { return device.customProfile == 1; }

const char* AdvPerlinDialogState::StyleLabel(const AdvPerlin& device, int style) {
    const Parameter* p = Param(device, "Style");
    if (!p || style < 0 || style >= p->GetChoiceCount()) return "";
    const char* label = p->GetChoiceLabel(style);
    return label ? label : "";
}

std::vector<AdvPerlinDialogState::Row> AdvPerlinDialogState::Rows() const {
    std::vector<Row> rows;
    // Percentages are truncated: one slider step, 0.0625, shows as "6%".
    auto strength = [](float s) { return Format("%d%%", static_cast<int>(s * 100.0f)); };
    const int count = std::clamp(device.levelCount, 0, static_cast<int>(AdvPerlin::kLevels));
    for (int k = 0; k < count; ++k)
        rows.push_back({Format("%d", k + 1), StyleLabel(device, device.levels[k].style), strength(device.levels[k].strength)});
    rows.push_back({"*", StyleLabel(device, device.restLevel.style), strength(device.restLevel.strength)});
    return rows;
}

// The numbered levels plus the "*" row, which is always last: three levels give four rows, with
// "*" at row 3. The count is clamped as in Rows, so both agree on where that row is.
int AdvPerlinDialogState::RowCount() const {
    return std::clamp(device.levelCount, 0, static_cast<int>(AdvPerlin::kLevels)) + 1;
}

// A row outside the list becomes -1, which stands for no selection.
void AdvPerlinDialogState::SelectRow(int row) { selectedRow = row >= 0 && row < RowCount() ? row : -1; }

const ProfileLevel* AdvPerlinDialogState::SelectedLevel() const {
    // Checked again here, since the number of rows can change after a row was selected.
    if (selectedRow < 0 || selectedRow >= RowCount()) return nullptr;
    return selectedRow == RowCount() - 1 ? &device.restLevel : &device.levels[selectedRow];
}

// Shares the const lookup; removing const is sound because the device is held by non-const
// reference.
ProfileLevel* AdvPerlinDialogState::SelectedLevel() {
    return const_cast<ProfileLevel*>(static_cast<const AdvPerlinDialogState*>(this)->SelectedLevel());
}

std::string AdvPerlinDialogState::LevelStrengthText() const {
    const ProfileLevel* level = SelectedLevel();
    return level ? Format("%d%%", static_cast<int>(level->strength * 100.0f)) : std::string();
}

void AdvPerlinDialogState::SetLevelStyle(int style) {
    ProfileLevel* level = SelectedLevel();
    if (!level || style < 0) return;
    level->style = style;
    Corvex::NotifyDeviceChanged(device);
    changed = true;
}

bool AdvPerlinDialogState::AddOctave() {
    if (device.levelCount >= AdvPerlin::kLevels) return false;
    // A negative count is treated as an empty profile, so the new level goes to index 0.
    const int k = std::max(device.levelCount, 0);
    // The "*" row moves down with the new row before it.
    const bool restSelected = selectedRow == RowCount() - 1;
    device.levels[k].style = 0;
    device.levels[k].strength = 1.0f;
    device.levelCount = k + 1;
    // With two levels and "*" selected at row 2, the new level takes row 2 and the selection moves
    // to row 3. Whether "*" was selected has to be found before levelCount changes, as RowCount
    // depends on it.
    if (restSelected) selectedRow = RowCount() - 1;
    Corvex::NotifyDeviceChanged(device);
    changed = true;
    return true;
}

// Takes away the last numbered level. With none left it returns false, yet still notifies and
// marks a change.
bool AdvPerlinDialogState::RemoveOctave() {
    const bool removed = device.levelCount > 0;
    const bool restSelected = selectedRow == RowCount() - 1;
    if (removed) --device.levelCount;
    // With three levels and row 2 selected, row 2 is "*" after the removal. The selection is
    // dropped instead of passing silently to the "*" level; a selected "*" row is followed to its
    // new place.
    if (restSelected) selectedRow = RowCount() - 1;
    else if (selectedRow >= RowCount() - 1) selectedRow = -1;
    Corvex::NotifyDeviceChanged(device);
    changed = true;
    return removed;
}

void AdvPerlinDialogState::ClearAll() {
    const bool restSelected = selectedRow == RowCount() - 1;
    device.levelCount = 0;
    // With no levels left, "*" is row 0, the one row that remains.
    selectedRow = restSelected ? 0 : -1;
    Corvex::NotifyDeviceChanged(device);
    changed = true;
}

void AdvPerlinDialogState::ResetShape() {
    if (Parameter* p = Param(device, "Steepness")) p->value.f = 0.5f;
    if (Parameter* p = Param(device, "Elevation")) p->value.f = 0.5f;
    Corvex::NotifyDeviceChanged(device);
    changed = true;
}

void AdvPerlinDialogState::NewSeed() {
    device.RandomizeSeed(0);
    Corvex::NotifyDeviceChanged(device);
    changed = true;
}

std::string AdvPerlinDialogState::SeedText() const {
    const Parameter* p = Param(device, "Seed");
    return Format("%d", p ? p->value.i : 0);
}

std::string AdvPerlinDialogState::OriginText(bool x) const {
    const FloatPoint p = device.GetCoordinateFromWorld();
    return Distance(x ? p.x : p.y);
}

bool AdvPerlinDialogState::TypeOrigin(bool x, const std::string& text) {
    float v = 0;
    // Unreadable text returns before the origin, the notification or `changed` is touched.
    if (!Tellurix::Units::ReadTypedDistance(text, -1, v)) return false;
    StoreOriginAxis(device, x, v);
    changed = true;
    return true;
}

std::string AdvPerlinDialogState::SpinOrigin(bool x, int delta) {
    const float v = SpinOriginAxis(device, x, delta);
    changed = true;
    return Distance(v);
}

void AdvPerlinDialogState::FillPresets() { presets.Fill(); }

Outcome AdvPerlinDialogState::SavePreset(const std::string& text) { return presets.Save(text); }

Outcome AdvPerlinDialogState::DeletePreset(int row) { return presets.Delete(row); }

Outcome AdvPerlinDialogState::SelectPreset(int row) {
    const Outcome outcome = presets.Select(row);
    if (outcome == Outcome::Nothing) return outcome;
    // Row 0 copies no parameters by name, but still notifies and counts as a change. No refill is
    // needed afterwards, because Position and Text read the device each time.
    if (row > 0) Tellurix::PresetListModel::ApplyByName(presets.Scratch(), device.Parameters());
    Corvex::NotifyDeviceChanged(device);
    changed = true;
    return outcome;
}
