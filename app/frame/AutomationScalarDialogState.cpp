/*
 * Turns the scalar value into a slider step and into a display text.
 */
#include "app/frame/AutomationScalarDialogState.h"

#include <cmath>

#include "core/platform/Numbers.h"

namespace Tellurix {

int AutomationScalarDialogState::SliderPosition(float value) {
    const float scaled = value * float(kAutomationScalarSliderMax);
    if (!(scaled > 0.0f)) return 0;  // also NaN
    if (scaled >= float(kAutomationScalarSliderMax)) return kAutomationScalarSliderMax;
    // 0.5 gives 31.5 and so step 31; Accept keeps 0.5 while the slider stays there.
    return int(std::trunc(scaled));
}

std::string AutomationScalarDialogState::ValueText(float value) { return Numbers::Format("%.3f", value); }

} // namespace Tellurix
