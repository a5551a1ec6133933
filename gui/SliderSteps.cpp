/*
 * Derives the page step from the ticks: interval 8 gives 8, 0 gives 1.
 */
#include "gui/SliderSteps.h"

#include <QSlider>

namespace Tellurix {

QSlider* StepByNotch(QSlider* slider) {
    slider->setPageStep(slider->tickInterval() > 0 ? slider->tickInterval() : 1);
    return slider;
}

} // namespace Tellurix
