#include "plugins/standard/filters/SlopeSelect.h"

#include <cmath>
#include <limits>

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

double SlopeSelect::SlopeAngle(double v, double heightScale) {
    const double pi = 3.14159265358979323846;
    const double t = v < 1.0 ? std::tan(v * pi / 2) : std::numeric_limits<double>::infinity();
    return std::atan2(t * heightScale, 1.0) * 180.0 / pi;
}
