/*
 * Selects cells by steepness: both overrides pass the rows on to the shared slope functions, and
 * SlopeAngle turns a normalised slope into degrees.
 */
#include "plugins/standard/filters/SlopeSelect.h"

#include <cmath>

#include "core/packet/HField.h"
#include "plugins/standard/devices/CorvexDevice.h"

SlopeSelect::SlopeSelect() { SetIdentity(kTag, &Corvex::CreateDevice<SlopeSelect>, &Corvex::DestroyDevice); }

const char* SlopeSelect::GetDescription() const {
    return "Select parts of the input that are within a range of slopes";
}

const float* SlopeSelect::Measure(const HField& input, float* out, int first, int count) const {
    Corvex::SlopeMeasureRows(input, out, first, count);
    return out;
}

void SlopeSelect::Select(const HField& input, float* out, int first, int count, const Corvex::BandRule& rule) const {
    Corvex::SlopeSelectRows(input, out, first, count, rule);
}

double SlopeSelect::SlopeAngle(double v, double heightScale) {
    const double pi = 3.14159265358979323846;
    // A wall is 90 degrees whatever the scale (infinity times a scale of 0 would be NaN).
    if (!(v < 1.0)) return 90.0;
    // Undoes the 2/pi normalisation before scaling: v = 0.5 is a gradient of 1, so a height scale
    // of 1 gives 45 degrees and 2 gives about 63.4.
    return std::atan2(std::tan(v * pi / 2) * heightScale, 1.0) * 180.0 / pi;
}
