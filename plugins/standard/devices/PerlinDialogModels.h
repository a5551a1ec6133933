#pragma once
// The values behind the Perlin Noise and Advanced Perlin dialogs: slider mappings, value texts,
// enabling, the origin and profile edits and the presets, over the devices themselves so that
// they work without a window. Every "notify" is the application's device-changed call.
#include <cstdint>
#include <string>
#include <vector>

#include "core/device/Parameter.h"
#include "core/device/ShownValue.h"
#include "core/preset/PresetListModel.h"

class AdvPerlin;
class BasicPerlin;
class Device;
struct ProfileLevel;

namespace PerlinDialogs {

// A slider of a dialog: control id, parameter (null: no parameter of its own), range, ticks.
struct SliderSpec {
    int id;
    const char* parameter;
    int low;
    int high;
    int tick;   // 0: no tick frequency of its own
};

// The device type's preset files; a save joins the listed entries in place of a rescan.
class AppendingPresetStore : public Tellurix::PresetFileStore {
public:
    bool List(Device* device, std::vector<std::string>& names) override;
    bool Save(Device* device, const std::string& name, std::string& error) override;
    // How often List read the folder (for the callers that must know).
    int Scans() const { return scans; }

private:
    bool keepEntries = false;
    int scans = 0;
};

// The parameter value of a slider for a position and the position of a value (unclamped).
int BasicPosition(int id, const Parameter& parameter);
void BasicStore(int id, int position, Parameter& parameter);
int AdvPosition(int id, const Parameter& parameter);
void AdvStore(int id, int position, Parameter& parameter);

} // namespace PerlinDialogs

// "Perlin Noise Generator": the control values the dialog shows and reads back.
class BasicPerlinDialogState {
public:
    static constexpr int kSliderCount = 7;
    static const PerlinDialogs::SliderSpec kSliders[kSliderCount];
    static constexpr int kSeedMax = 655360000;

    explicit BasicPerlinDialogState(BasicPerlin& device);

    // The sliders, combo and check boxes from the parameters (positions within the ranges).
    void Fill();
    // Reads the controls back into the parameters and clears the changed flag; a slider
    // still where Fill put it keeps its parameter's value. A seed text that is not an integer
    // in 0 .. kSeedMax is reported and leaves "Seed" alone; the other controls are still read.
    // False when the seed was refused.
    bool Apply();
    // Apply, notify, set the changed flag: what every control does. Apply's answer.
    bool ApplyAndNotify();

    int& Position(int id);
    int PositionOf(int id) const;
    static const PerlinDialogs::SliderSpec* Slider(int id);
    // The value texts 1009, 1001, 1000, 1011, 1012, 1021, 1026 from the parameters.
    std::string Text(int id) const;
    bool OffsetGainEnabled() const { return style >= 3; }
    bool DistortionEnabled() const { return distortion; }
    // The origin edits are disabled while the coordinate input drives the origin.
    bool OriginEditable() const;

    // Randomize: the tick count masked to 0 .. 131071 and brought into the seed's range, into
    // the seed text, then applies.
    void Randomize(uint32_t tick);

    // The origin: "%1.3f" of the stored x or y; a typed "%f" number replacing x or y of the
    // current origin (false, nothing stored, for other text); a spin step; the mode list;
    // "Set to Current" and "Reset". Each stored change notifies.
    std::string OriginText(bool x) const;
    // As the user types: a text that reads whole as a number is stored; others wait.
    bool TypeOrigin(bool x, const std::string& text);
    // The box was left: false (and the user told why) when its text is no number.
    bool FinishOrigin(const std::string& text) const;
    std::string SpinOrigin(bool x, int delta);
    void SetMode(int mode);
    void SetToCurrent();
    void ResetOrigin();

    // The preset rows: filled at opening and after a delete; a save under a typed name joins
    // the list; a selection loads into the device and sets the changed flag.
    void FillPresets();
    Tellurix::PresetListModel::Outcome SavePreset(const std::string& text);
    Tellurix::PresetListModel::Outcome DeletePreset(int row);
    Tellurix::PresetListModel::Outcome SelectPreset(int row);

    BasicPerlin& device;
    int positions[kSliderCount] = {};
    int style = 0;
    bool stabilize = false;
    bool distortion = false;
    std::string seedText;
    bool changed = false;
    PerlinDialogs::AppendingPresetStore store;
    Tellurix::PresetListModel presets;

private:
    // A slider's parameter from its position.
    void StoreSlider(const char* name);
    Tellurix::ShownValue<ParameterValue> shown[kSliderCount];
};

// "Advanced Fractal Perlin Generator": sliders write the device as they move.
class AdvPerlinDialogState {
public:
    static constexpr int kSliderCount = 13;
    static const PerlinDialogs::SliderSpec kSliders[kSliderCount];
    static constexpr int kStrengthSlider = 1031;

    explicit AdvPerlinDialogState(AdvPerlin& device);

    static const PerlinDialogs::SliderSpec* Slider(int id);
    // The position of a slider from the device, within its range (1031: the selected level).
    int Position(int id) const;
    // A moved slider into the device, values as computed; texts follow; notifies.
    void MoveSlider(int id, int position);
    // The value texts of the boxes beside the sliders; the guide boxes read "(READY)" for a
    // guide not connected at opening and are empty while not connected.
    std::string Text(int id) const;
    bool GuideConnected(int input) const;
    bool GuideReady(int input) const { return input >= 0 && input < 3 && ready[input]; }
    // The refresh of the controls sets the changed flag.
    void Refreshed() { changed = true; }

    // Style 1038 (also the rest level's), 1040, custom profile 1063.
    void SetStyle(int style);
    void SetMultiscaleType(int type);
    void ToggleCustomProfile();
    bool ProfileEnabled() const;

    // The profile list: rows "i", style label, strength; the last row is "*".
    struct Row {
        std::string index;
        std::string style;
        std::string strength;
    };
    std::vector<Row> Rows() const;
    int RowCount() const;
    // A click on a row (or -1 elsewhere).
    void SelectRow(int row);
    int SelectedRow() const { return selectedRow; }
    bool LevelEditable() const { return selectedRow >= 0; }
    // The selected row's level (the rest level for "*"), or null.
    ProfileLevel* SelectedLevel();
    const ProfileLevel* SelectedLevel() const;
    std::string LevelStrengthText() const;
    void SetLevelStyle(int style);
    bool AddOctave();
    bool RemoveOctave();
    void ClearAll();

    // Reset (1205) and New (1203).
    void ResetShape();
    void NewSeed();
    std::string SeedText() const;

    // The origin through the world's distance texts.
    std::string OriginText(bool x) const;
    // A typed origin read whole as a distance; any other text is refused with a message box
    // and changes nothing (false).
    bool TypeOrigin(bool x, const std::string& text);
    std::string SpinOrigin(bool x, int delta);

    void FillPresets();
    Tellurix::PresetListModel::Outcome SavePreset(const std::string& text);
    Tellurix::PresetListModel::Outcome DeletePreset(int row);
    Tellurix::PresetListModel::Outcome SelectPreset(int row);

    static const char* StyleLabel(const AdvPerlin& device, int style);

    AdvPerlin& device;
    bool changed = false;
    Tellurix::PresetListModel presets;

private:
    bool ready[3] = {};
    int selectedRow = -1;
};
