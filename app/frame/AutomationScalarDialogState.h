#pragma once
// The automation scalar dialog's values without a window: the variable name (at most 255 bytes,
// the record's one-byte length) and the default value, which the slider holds as k / 63.
#include <string>

#include "core/platform/Utf8Text.h"

namespace Tellurix {

constexpr size_t kAutomationScalarNameMaxBytes = 255;
constexpr int kAutomationScalarSliderMax = 63;

struct AutomationScalarDialogState {
    std::string name = "[NONE]";
    float value = 0.0f;

    // The slider position of a value: value × 63 truncated toward zero, kept in the range.
    static int SliderPosition(float value);
    // The value of a slider position (single precision).
    static float ValueAt(int position) { return float(position) / float(kAutomationScalarSliderMax); }
    // The value text, "%.3f", for display only.
    static std::string ValueText(float value);
    // What OK stores: the edited name and the slider's value; a slider left where the value
    // put it keeps the value itself, not its step.
    void Accept(const std::string& editedName, int position) {
        name = CutUtf8(editedName, kAutomationScalarNameMaxBytes);
        if (position != SliderPosition(value)) value = ValueAt(position);
    }
};

} // namespace Tellurix
