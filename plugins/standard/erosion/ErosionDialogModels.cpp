/*
 * Keeps the state behind two erosion dialogs: sliders and combos are held as whole positions and
 * indices, while the device's parameters hold the real values. Construction, and a preset in the
 * fluvial dialog, go from parameters to positions. A user's change goes the other way: a handler
 * checks or clamps the input, stores it in the parameter, then calls Edited to mark the change and
 * notify. Each dialog has its own slider table, and one control id can mean different parameters
 * in the two, as 1025 does for River Depth and Hardness.
 */
#include "plugins/standard/erosion/ErosionDialogModels.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/Units.h"
#include "core/device/Device.h"
#include "core/platform/ClassicRandom.h"
#include "core/platform/Numbers.h"
#include "plugins/standard/devices/CorvexDevice.h"

using Tellurix::Numbers::Format;

namespace {

// The range is in slider positions, not parameter values: Amount 1 to 20 stands for 10 to 200.
struct SliderMapping {
    int id;
    const char* parameter;
    int min, max;
};

int ClampTo(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Linear search by control id; null means the id has no row. The count is the caller's
// kSliderCount, so it must not exceed the rows of the table passed in.
const SliderMapping* FindMapping(const SliderMapping* table, int count, int id) {
    for (int i = 0; i < count; ++i)
        if (table[i].id == id) return &table[i];
    return nullptr;
}

const SliderMapping kFluvialSliders[] = {
    {1031, "Amount", 1, 20},           {1029, "Hardness", 0, 63},     {1035, "Capacity", 0, 63},
    {1037, "Filter Strength", 0, 63},  {1027, "River Bias", 0, 15},   {1025, "River Depth", 0, 63},
    {1026, "Multiscale Bias", 0, 63},
};

// Row order matters here: the legacy model uses one index for kSliders, positions and this table,
// so moving a row alone would clamp and write the wrong parameter. kFluvialSliders is searched by
// id instead.
const SliderMapping kLegacySliders[] = {
    {1023, "Amount", 1, 20}, {1025, "Hardness", 1, 24}, {1024, "River Strength", 0, 50}, {1027, "River Carve", 5, 32},
};

// An empty callback is replaced once, at construction, so Edited can call notify without testing
// it.
Erosion2DialogModel::Notify OrApplication(Erosion2DialogModel::Notify notify) {
    if (notify) return notify;
    return [](Device& d) { Corvex::NotifyDeviceChanged(d); };
}

} // namespace

// ---- fluvial erosion ------------------------------------------------------------------------

Erosion2DialogModel::Erosion2DialogModel(Device& d, Notify n) : device(d), notify(OrApplication(std::move(n))) {
    presets.SetDevice(&device);
    UpdateControls();
}

bool Erosion2DialogModel::Range(int slider, int& min, int& max) {
    const SliderMapping* m = FindMapping(kFluvialSliders, kSliderCount, slider);
    if (!m) return false;
    min = m->min;
    max = m->max;
    return true;
}

// The result is not clamped; UpdateControls applies the range. Adding 0.5 before the cast rounds
// the linear sliders to the nearest step: River Depth 0.05 gives 25.2 + 0.5, so 25. Amount drops
// its last digit instead, 75 giving 7.
int Erosion2DialogModel::PositionOf(int slider, double v) {
    switch (slider) {
    case 1031: return static_cast<int>(v) / 10;
    case 1029:
    case 1035:
    case 1037: return static_cast<int>(v * 63 + 0.5);
    case 1025: return static_cast<int>(v * 63 * 8 + 0.5);
    case 1027: return static_cast<int>(v * 15 / 0.75 + 0.5);
    // Inverse of the curve in ValueAt, truncated. Bias 0 gives log2(16) = 4 and position 8; bias 1
    // gives log2(0.0625) = -4 and position 72, which UpdateControls pulls down to 63.
    case 1026: return static_cast<int>((1 - std::log2((1 - v) * 15.9375 + 0.0625)) * 8 + 32);
    default: return 0;
    }
}

// Must stay the inverse of PositionOf, case by case. At Multiscale Bias position 32 the power is
// 2, so the value is 1 - 1.9375 / 15.9375, about 0.878; the top position, 63, gives about 0.995,
// so this formula does not reach 1.
double Erosion2DialogModel::ValueAt(int slider, int p) {
    switch (slider) {
    case 1031: return 10.0 * p;
    case 1029:
    case 1035:
    case 1037: return p / 63.0;
    case 1025: return p * 0.125 / 63;
    case 1027: return p * 0.75 / 15;
    // Logarithmic: positions under 8 give a bias below 0, which is stored as it is.
    case 1026: return 1 - (std::exp2(1 - (p - 32) * 0.125) - 0.0625) / 15.9375;
    default: return 0;
    }
}

// The order of the texts is the stored value: index 0 of the method list is the Method 0 that
// RunErosion runs without river carving.
const std::vector<std::string>& Erosion2DialogModel::ComboTexts(int combo) {
    static const std::vector<std::string> method = {"Standard Erosion", "Channeled Erosion"};
    static const std::vector<std::string> filter = {"No Filter", "Simple Filter", "Inverse Filter"};
    static const std::vector<std::string> synthesis = {"Additive (sharp)", "Interpretive (blended)"};
    static const std::vector<std::string> none;
    switch (combo) {
    case kMethodCombo: return method;
    case kFilterCombo: return filter;
    case kSynthesisCombo: return synthesis;
    default: return none;
    }
}

// Null means the id edits no parameter, so callers must rule that out before using the name.
const char* Erosion2DialogModel::ParameterOf(int id) {
    if (const SliderMapping* m = FindMapping(kFluvialSliders, kSliderCount, id)) return m->parameter;
    switch (id) {
    case kMethodCombo: return "Method";
    case kFilterCombo: return "Filter Type";
    case kSynthesisCombo: return "Multiscale Synthesis";
    case kEnableBox: return "Multiscale Enable";
    case kScaleBox: return "Scale Independence";
    case kMaskStyleBox: return "Use Original Mask Style";
    case kSeedEdit: return "Seed";
    default: return nullptr;
    }
}

int Erosion2DialogModel::SliderIndex(int slider) const {
    for (int i = 0; i < kSliderCount; ++i)
        if (kSliders[i] == slider) return i;
    return -1;
}

// Reads the device without writing back or notifying. An Amount of 0 is therefore held as position
// 1, yet stays 0 in the device until something stores a new value.
void Erosion2DialogModel::UpdateControls() {
    for (int i = 0; i < kSliderCount; ++i) {
        // Dereferenced without a test, so each id in kSliders needs a row in kFluvialSliders.
        const SliderMapping& m = *FindMapping(kFluvialSliders, kSliderCount, kSliders[i]);
        const double v = kSliders[i] == 1031 ? device.GetIntParameter(m.parameter) : device.GetFloatParameter(m.parameter);
        positions[i] = ClampTo(PositionOf(m.id, v), m.min, m.max);
        shown[i].Show(v, positions[i]);
    }
    method = device.GetIntParameter("Method");
    filter = device.GetIntParameter("Filter Type");
    synthesis = device.GetIntParameter("Multiscale Synthesis");
}

void Erosion2DialogModel::WriteSlider(int i) {
    const int id = kSliders[i];
    const double v = shown[i].At(positions[i], [id](int p) { return ValueAt(id, p); });
    if (id == 1031) device.GetIntParameter("Amount") = static_cast<int>(v);
    else device.GetFloatParameter(ParameterOf(id)) = static_cast<float>(v);
}

int Erosion2DialogModel::Position(int slider) const {
    const int i = SliderIndex(slider);
    return i < 0 ? 0 : positions[i];
}

int Erosion2DialogModel::ComboIndex(int combo) const {
    switch (combo) {
    case kMethodCombo: return method;
    case kFilterCombo: return filter;
    case kSynthesisCombo: return synthesis;
    default: return -1;
    }
}

// ParameterOf also names slider, combo and seed parameters, so the box ids are tested before the
// value is read as a Boolean.
bool Erosion2DialogModel::Checked(int box) const {
    const char* name = ParameterOf(box);
    return name && (box == kEnableBox || box == kScaleBox || box == kMaskStyleBox) && device.GetBoolParameter(name) != 0;
}

std::string Erosion2DialogModel::Text(int id) const {
    switch (id) {
    case 1006: return Format("%d", device.GetIntParameter("Seed"));
    case 1032: return Format("%d", device.GetIntParameter("Amount"));
    case 1030: return Format("%1.3f", device.GetFloatParameter("Hardness"));
    case 1036: return Format("%1.3f", device.GetFloatParameter("Capacity"));
    case 1039: return Format("%1.3f", device.GetFloatParameter("Filter Strength"));
    case 1022: return Format("%1.3f", device.GetFloatParameter("River Depth"));
    case 1023: return Format("%1.3f", device.GetFloatParameter("Multiscale Bias"));
    // With Method 1 this is the share of a run's amount that RunErosion applies after carving:
    // bias 0.25 shows as 25% Post, and an amount of 100 runs as 75, carving, then 25.
    case 1028: return Format("%d%% Post", static_cast<int>(device.GetFloatParameter("River Bias") * 100));
    default: return {};
    }
}

// Call this after the parameter is stored: the callback runs at once and sees the device as it is
// then, with changed already set.
void Erosion2DialogModel::Edited() {
    changed = true;
    notify(device);
}

void Erosion2DialogModel::OnSliderMoved(int slider, int position) {
    const int i = SliderIndex(slider);
    if (i < 0) return;
    int lo = 0, hi = 0;
    Range(slider, lo, hi);
    positions[i] = ClampTo(position, lo, hi);
    WriteSlider(i);
    Edited();
}

void Erosion2DialogModel::OnComboChanged(int combo, int index) {
    // An unknown combo has no texts, so every index is refused below. That leaves the last branch
    // to the synthesis combo alone and keeps ParameterOf from returning null.
    const int count = static_cast<int>(ComboTexts(combo).size());
    if (index < 0 || index >= count) return;
    if (combo == kMethodCombo) method = index;
    else if (combo == kFilterCombo) filter = index;
    else synthesis = index;
    device.GetIntParameter(ParameterOf(combo)) = index;
    Edited();
}

int Erosion2DialogModel::OnRandomize() {
    const int seed = Tellurix::ClassicRand();
    device.GetIntParameter("Seed") = seed;
    Edited();
    return seed;
}

void Erosion2DialogModel::OnSeedEdited(const std::string& text) {
    long v = 0;
    if (!Tellurix::Units::ReadTypedInteger(text, v)) return;   // refused: the seed stays
    Parameter* p = device.Parameters().Find("Seed");
    if (!p) return;
    // Limits the number before the narrowing cast: where long has 64 bits, a typed 3000000000
    // becomes 2147483647 rather than wrapping to a negative seed.
    p->value.i = static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
    p->Clamp();
    Edited();
}

void Erosion2DialogModel::OnToggle(int box) {
    if (box != kEnableBox && box != kScaleBox && box != kMaskStyleBox) return;
    uint8_t& b = device.GetBoolParameter(ParameterOf(box));
    b = b ? 0 : 1;
    Edited();
}

// A selection that does not end in Done changes nothing here. A preset with no parameters leaves
// the device's values alone but still refreshes, notifies and returns true. Positions are
// refreshed before Edited, so the callback finds them matching the device.
bool Erosion2DialogModel::OnPresetSelected(int row) {
    if (presets.Select(row) != Tellurix::PresetListModel::Outcome::Done) return false;
    if (!presets.Scratch().parameters.empty())
        Tellurix::PresetListModel::ApplyByName(presets.Scratch(), device.Parameters());
    UpdateControls();
    Edited();
    return true;
}

// ---- legacy erosion -------------------------------------------------------------------------

LegacyErosionDialogModel::LegacyErosionDialogModel(Device& d, Notify n) : device(d), notify(OrApplication(std::move(n))) {
    const double values[kSliderCount] = {static_cast<double>(device.GetIntParameter("Amount")),
                                         device.GetFloatParameter("Hardness"), device.GetFloatParameter("River Strength"),
                                         device.GetFloatParameter("River Carve")};
    // These conversions truncate rather than round: Hardness 0.3 times 24 is 7.2, so position 7.
    // The clamping below changes only the positions; the parameters keep their values.
    positions[0] = device.GetIntParameter("Amount") / 10;
    positions[1] = static_cast<int>(static_cast<float>(values[1]) * 24);
    positions[2] = static_cast<int>(values[2] * 100.0);
    positions[3] = static_cast<int>(static_cast<float>(values[3]) * 32);
    for (int i = 0; i < kSliderCount; ++i) {
        positions[i] = ClampTo(positions[i], kLegacySliders[i].min, kLegacySliders[i].max);
        shown[i].Show(values[i], positions[i]);
    }
    // Only the low 16 bits count, and they are taken before clamping: 65537 is treated as 1, and
    // -1 as 65535.
    iterations = ClampTo(device.GetIntParameter("River Iterations") & 0xFFFF, kMinIterations, kMaxIterations);
    method = ClampTo(device.GetIntParameter("Method"), 0, 1);
    filter = ClampTo(device.GetIntParameter("Filter Type"), 0, 2);
}

bool LegacyErosionDialogModel::Range(int slider, int& min, int& max) {
    const SliderMapping* m = FindMapping(kLegacySliders, kSliderCount, slider);
    if (!m) return false;
    min = m->min;
    max = m->max;
    return true;
}

int LegacyErosionDialogModel::SliderIndex(int slider) const {
    for (int i = 0; i < kSliderCount; ++i)
        if (kSliders[i] == slider) return i;
    return -1;
}

int LegacyErosionDialogModel::Position(int slider) const {
    const int i = SliderIndex(slider);
    return i < 0 ? 0 : positions[i];
}

std::string LegacyErosionDialogModel::Text(int id) const {
    if (id == 1021) return Format("%d%%", device.GetIntParameter("Amount"));
    if (id == 1026) return Format("%3.1f%%", device.GetFloatParameter("Hardness") * 100.0);
    return {};
}

void LegacyErosionDialogModel::Edited() {
    changed = true;
    notify(device);
}

void LegacyErosionDialogModel::OnSliderMoved(int slider, int position) {
    const int i = SliderIndex(slider);
    if (i < 0) return;
    positions[i] = ClampTo(position, kLegacySliders[i].min, kLegacySliders[i].max);
    // Undoes the constructor's scaling: Hardness position 12 gives 0.5. River Carve is the default
    // case, and its lowest position, 5, gives 0.15625.
    const double v = shown[i].At(positions[i], [slider](int p) {
        switch (slider) {
        case 1023: return 10.0 * p;
        case 1025: return p / 24.0;
        // Up to 0.5, twice the parameter's maximum: the slider's range is kept as it is.
        case 1024: return p / 100.0;
        default: return p * 0.03125;
        }
    });
    if (slider == 1023) device.GetIntParameter("Amount") = static_cast<int>(v);
    else device.GetFloatParameter(kLegacySliders[i].parameter) = static_cast<float>(v);
    Edited();
}

// A bad index is ignored, with no store and no notification, as in OnFilter.
void LegacyErosionDialogModel::OnMethod(int index) {
    if (index < 0 || index > 1) return;
    method = index;
    device.GetIntParameter("Method") = method;
    Edited();
}

void LegacyErosionDialogModel::OnFilter(int index) {
    if (index < 0 || index > 2) return;
    filter = index;
    device.GetIntParameter("Filter Type") = filter;
    Edited();
}

// Unlike a bad method or filter index, an out-of-range number is clamped, stored and notified.
void LegacyErosionDialogModel::OnIterations(int value) {
    iterations = ClampTo(value, kMinIterations, kMaxIterations);
    device.GetIntParameter("River Iterations") = iterations;
    Edited();
}
