#pragma once
// The states behind the two erosion dialogs, without windows: the slider mappings, the
// value texts, the enabling rule and what each control's handler writes into the device.
// Each handler writes its own control's parameter at once and notifies the application, so
// the preview follows the edit; the builds take what they read when they start. A control
// the user did not move writes nothing: the sliders' coarse steps never alter another value.
#include <functional>
#include <string>

#include "core/device/ShownValue.h"
#include "core/preset/PresetListModel.h"

class Device;

// "Stochastic Fluvial Erosion Simulation" (Erosion2).
class Erosion2DialogModel {
public:
    static constexpr int kSliderCount = 7;
    // The sliders in the order that the parameters are shown.
    static constexpr int kSliders[kSliderCount] = {1031, 1029, 1035, 1037, 1027, 1025, 1026};
    static constexpr int kMethodCombo = 1033, kFilterCombo = 1034, kSynthesisCombo = 1038;
    static constexpr int kEnableBox = 1064, kScaleBox = 1063, kMaskStyleBox = 1077;
    static constexpr int kSeedEdit = 1006;

    using Notify = std::function<void(Device&)>;

    // `notify` null: the application's OnDeviceChanged.
    explicit Erosion2DialogModel(Device& device, Notify notify = nullptr);

    // The range of a slider id; false for an id that is not a slider.
    static bool Range(int slider, int& min, int& max);
    // The slider position of a parameter value (may lie beyond the range) and back.
    static int PositionOf(int slider, double value);
    static double ValueAt(int slider, int position);
    // The combo texts of a combo id.
    static const std::vector<std::string>& ComboTexts(int combo);
    // The parameter a control shows.
    static const char* ParameterOf(int id);

    // Controls from the parameters; positions are held inside the sliders' ranges, as the
    // sliders show them.
    void UpdateControls();

    int Position(int slider) const;
    int ComboIndex(int combo) const;
    bool Checked(int box) const;
    // The value text of 1006, 1032, 1030, 1036, 1039, 1022, 1023 or 1028.
    std::string Text(int id) const;
    // Sliders 1025 and 1027 are usable for the channeled method only.
    bool RiverControlsEnabled() const { return ComboIndex(kMethodCombo) != 0; }

    void OnSliderMoved(int slider, int position);
    void OnComboChanged(int combo, int index);
    // The next classic random number of this thread into "Seed"; answers it.
    int OnRandomize();
    // The seed edit lost the focus: its leading number (0 when none), held to the range.
    void OnSeedEdited(const std::string& text);
    // A check box: its parameter toggles.
    void OnToggle(int box);
    // A preset row chosen: loaded, a parameter-list preset applied by name; true when the
    // device changed.
    bool OnPresetSelected(int row);

    bool IsChanged() const { return changed; }
    Tellurix::PresetListModel& Presets() { return presets; }
    Device& GetDevice() { return device; }

private:
    int SliderIndex(int slider) const;
    // Slider i's parameter from its position.
    void WriteSlider(int i);
    void Edited();

    Device& device;
    Notify notify;
    bool changed = false;
    int positions[kSliderCount] = {};
    Tellurix::ShownValue<double> shown[kSliderCount];
    int method = 0, filter = 0, synthesis = 0;
    Tellurix::PresetListModel presets{nullptr, false};
};

// "Monte-Carlo Water Erosion" (the legacy Erosion).
class LegacyErosionDialogModel {
public:
    static constexpr int kSliderCount = 4;
    static constexpr int kSliders[kSliderCount] = {1023, 1025, 1024, 1027};
    static constexpr int kIterationsSpin = 1034;
    static constexpr int kMinIterations = 1, kMaxIterations = 5;

    using Notify = std::function<void(Device&)>;

    explicit LegacyErosionDialogModel(Device& device, Notify notify = nullptr);

    static bool Range(int slider, int& min, int& max);

    int Position(int slider) const;
    int Iterations() const { return iterations; }
    int Method() const { return method; }
    int FilterType() const { return filter; }
    // 1021 "%d%%" of "Amount", 1026 "%3.1f%%" of "Hardness" x 100.
    std::string Text(int id) const;

    void OnSliderMoved(int slider, int position);
    void OnMethod(int index);
    void OnFilter(int index);
    void OnIterations(int value);

    bool IsChanged() const { return changed; }

private:
    int SliderIndex(int slider) const;
    void Edited();

    Device& device;
    Notify notify;
    bool changed = false;
    int positions[kSliderCount] = {};
    Tellurix::ShownValue<double> shown[kSliderCount];
    int iterations = 1, method = 0, filter = 0;
};
