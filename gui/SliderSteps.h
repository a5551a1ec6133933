#pragma once
// Sliders whose positions are notches (powers of two, counts, tick marks): a click on the
// groove or Page Up/Down moves one notch, never Qt's default ten positions.
class QSlider;

namespace Tellurix {

// The page step becomes the tick interval when the slider has one, else one position.
// Answers the slider.
QSlider* StepByNotch(QSlider* slider);

} // namespace Tellurix
