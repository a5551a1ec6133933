#pragma once
// The generic parameter dialog without windows: one row per parameter of the edited device,
// with its enabled state, how its value is shown and how a control or a typed text is written
// back (live, each change told to the application), the preset list, the origin group and
// the changed flag that the caller reads. The dialog's window holds widgets and forwards
// their events here.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/preset/PresetListModel.h"

class Device;
class MacroDev;
class Parameter;

namespace Tellurix {

// A macro's presets, stored in the macro itself: entry k is stored preset k.
class MacroPresetStore : public PresetStore {
public:
    explicit MacroPresetStore(MacroDev& macro) : macro(macro) {}
    bool List(Device* device, std::vector<std::string>& names) override;
    bool Save(Device* device, const std::string& name, std::string& error) override;
    bool Delete(Device* device, int index, std::string& error) override;
    bool Load(Device* device, int index, ParameterList& scratch, std::string& error) override;

private:
    MacroDev& macro;
};

class GenericDialogModel {
public:
    static constexpr int kSliderRange = 64;
    static constexpr int kFirstRowId = 4127;   // row i: label 4127 + 3i, control + 1, value box + 2
    static constexpr float kSpinStep = 0.125f;
    static constexpr const char* kNoProperties = "There are no properties to set for this device";

    // What a change asks the window to show again besides the changed row's value box:
    // the rows made with flag 0x8, or every row with its enabled state.
    enum class Show { Refreshing, All };

    explicit GenericDialogModel(Device& device);
    ~GenericDialogModel();
    GenericDialogModel(const GenericDialogModel&) = delete;
    GenericDialogModel& operator=(const GenericDialogModel&) = delete;

    // Opening: the preset list, the rules once, the rows; then the initialised flag.
    void Open();
    // Closing: a dialog that changed nothing leaves the flag words as they were before the
    // rules ran at opening, so that opening and closing it alone changes no record.
    void Close();
    Device& GetDevice() const { return device; }
    bool IsMacro() const { return macro != nullptr; }
    // "<device name> Properties".
    std::string Title() const;

    // ---- rows ----
    int RowCount() const { return static_cast<int>(rowFlags.size()); }
    const Parameter& ParameterOf(int row) const;
    // Enabled unless the flag word has 0x80 or 0x8 or the parameter port is connected, as
    // computed at opening and after a rule or a preset changed them.
    bool IsRowEnabled(int row) const { return rowEnabled[size_t(row)]; }
    // The row was made with flag 0x8: it is shown again after every change.
    bool IsRefreshing(int row) const { return (rowFlags[size_t(row)] & 0x8) != 0; }
    std::string Tooltip(int row) const;

    // Showing a row's value.
    int SliderPosition(int row) const;
    std::string ValueText(int row) const;
    // The longest value text of the row's range (its ends and its value): the value box is
    // sized to show it whole.
    std::string WidestValueText(int row) const;
    bool IsChecked(int row) const;
    int ChoiceItem(int row) const;
    std::string Text(int row) const;
    uint32_t Colour(int row) const;   // 0x00RRGGBB

    // Applying: each sets the changed flag, runs the rules with the row and tells the
    // application; clicks are ignored (false) under flag 0x80.
    Show ApplySlider(int row, int position);
    bool ApplyCheck(int row, bool checked, Show* show);
    bool ApplyChoice(int row, int item, Show* show);
    bool ApplyColour(int row, uint32_t rgb, Show* show);
    // A button: its callback with the device when set; every row is shown again.
    bool Click(int row);
    // A typed value read whole and within the parameter's range; any other text is refused
    // with a message box and changes nothing (false).
    bool ApplyTyped(int row, const std::string& text, Show* show);
    // Why a typed text would be refused; empty when it reads.
    std::string Refusal(int row, const std::string& text) const;
    // A text parameter's edit left: the text becomes the value; the application is not told.
    void ApplyText(int row, const std::string& text);

    // Slider mapping over 0..range; t is clamped to 0..1 (a merged value may lie outside
    // the range).
    static int FloatToSlider(float value, float minimum, float maximum, bool logarithmic, int range = kSliderRange);
    static float SliderToFloat(int position, float minimum, float maximum, bool logarithmic, int range = kSliderRange);
    // The distance form by the device's coordinate mode: the document's units in mode 0
    // (World), plain numbers otherwise.
    std::string FormatDistance(float worldUnits) const;
    // A value of the row's parameter as its value box shows it.
    static std::string IntegerText(int32_t value);
    std::string FloatText(const Parameter& p, float value) const;
    bool ReadDistance(const std::string& text, float& v) const;

    // ---- presets ----
    // Disabled for a device without presets or a folder that cannot be listed.
    bool PresetsEnabled() const { return presets.IsEnabled(); }
    const PresetListModel& Presets() const { return presets; }
    PresetListModel& Presets() { return presets; }
    PresetListModel::Outcome SavePreset(const std::string& text) { return presets.Save(text); }
    PresetListModel::Outcome DeletePreset(int row) { return presets.Delete(row); }
    // A chosen entry: its values by parameter name (buttons skipped, clamped, texts too),
    // the rules again, then changed and the application told. False when nothing happened.
    bool SelectPreset(int row);

    // ---- origin ----
    bool HasOrigin() const;
    bool OriginEditsEnabled() const;
    bool CentreEnabled() const;
    // Axis 0 x, 1 y.
    std::string OriginText(int axis) const;
    // A typed origin, as the user types: a text that reads whole as a distance is stored;
    // changed. Any other text is passed over until the box is left.
    bool TypeOrigin(int axis, const std::string& text);
    // The box was left: false (and the user told why) when its text is no distance, so that
    // the box shows the stored origin again.
    bool FinishOrigin(const std::string& text) const;
    // A spin step: the coordinate loses delta x 0.125; changed.
    void Spin(int axis, int delta);
    // The centre of the world's active extent (the first when the index is out of range),
    // coordinate mode 0; changed.
    void Centre();
    void SetOriginMode(int mode);

    // ---- help and the macro's world ----
    // A macro's documentation (its command 1); any other device's page through `page` with
    // the device's tag.
    void Help(const std::function<void(const std::string& tag)>& page);
    // After the dialog closed as Cancel: the macro's inner world opens (its command 0).
    void EnterMacro();

    bool changed = false;
    bool initialised = false;

private:
    // Reads a typed value of `p` into `i` (integers) or `f` (floats) whole and within the range;
    // the reason it is refused otherwise (empty when it reads).
    std::string ReadTyped(const Parameter& p, const std::string& text, int32_t& i, float& f) const;
    Parameter& Param(int row);
    bool PortConnected(int row) const;
    // Changed flag, rules with the row, the application told.
    Show AfterChange(int row);
    void ComputeEnabled();
    void NotifyChanged();

    Device& device;
    MacroDev* macro = nullptr;
    MacroPresetStore* macroStore = nullptr;
    PresetListModel presets;
    std::vector<int32_t> rowFlags;   // each row's flag word when it was made
    std::vector<int32_t> openingFlags;   // each parameter's flag word before the rules ran
    std::vector<bool> rowEnabled;
};

} // namespace Tellurix
