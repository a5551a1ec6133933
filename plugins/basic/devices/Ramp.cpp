/*
 * Folds heights into repeated ramps. Activate limits the stored frequency and hands the input's
 * cells to RampCells, which rewrites them in place using the period from RampPeriod. The same
 * field then becomes the output.
 */
#include "plugins/basic/devices/Ramp.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/packet/HField.h"

// The small offset makes the period slightly longer than 1 / F. At F = 1 it is about 1.001, so a
// height of 1 stays 1 where a period of exactly 1 would wrap it to 0.
float RampPeriod(float frequency) { return 1.0f / (frequency - 0.001f); }

void RampCells(float* cells, uint64_t n, int type, float frequency, bool keepFullHeight) {
    if (!cells) return;
    const float p = RampPeriod(frequency);
    const float p2 = 2.0f * p;
    for (uint64_t i = 0; i < n; ++i) {
        float v = cells[i];
        if (type == RAMP_STANDARD) {
            // At F = 4 the period is about 0.25006, so a height of 0.6 leaves about 0.0999. fmod
            // keeps the sign, so negative heights stay negative and are clipped to 0 below.
            v = std::fmod(v, p);
        } else if (type == RAMP_LINEAR) {
            v = std::fmod(v, p2);
            // The second half of the double period is mirrored: at F = 4, 0.4 becomes 0.5001 -
            // 0.4, about 0.1001.
            if (v > p) v = p2 - v;
        }
        // The period times F is slightly over 1, so the clipping below also trims the peaks.
        if (keepFullHeight) v *= frequency;
        // NaN needs its own test because both comparisons below are false for it. An infinite
        // height becomes NaN in fmod and so also ends as 1.
        if (std::isnan(v)) v = 1.0f;
        else if (v < 0.0f) v = 0.0f;
        else if (v > 1.0f) v = 1.0f;
        cells[i] = v;
    }
}

Ramp::Ramp() : BasicDevice(kTag, &Brisel::CreateDevice<Ramp>, kRecordVersion) {
    SetupPorts(1, 1, PACKET_HEIGHTFIELD);
    AddParameter(Parameter::Choice("Type of Ramp", RAMP_LINEAR, {"Standard Ramp", "Linear Ramp"},
                                   "Controls if the ramp has discontinuities or is linearly connected."));
    AddParameter(Parameter::Float("Frequency", 1.0f, kMinFrequency, kMaxFrequency,
                                  "Remap the range from [0,1] to how many subranges."));
    AddParameter(Parameter::Boolean("Keep full height", false,
                                    "If true, this will rescale each ramp so that it occupies the full [0,1] height range."));
}

bool Ramp::Activate(BuildContext& context) {
    HFieldRef field = CastToHField(RetrieveInput(0, context));
    if (!field) return false;
    float frequency = GetFloatParameter("Frequency");
    // A frequency near 0.001 would make the period infinite or negative.
    frequency = std::isnan(frequency) ? kMinFrequency : std::clamp(frequency, kMinFrequency, kMaxFrequency);
    RampCells(field->cells, field->CellCount(), GetIntParameter("Type of Ramp"), frequency,
              GetBoolParameter("Keep full height") != 0);
    SetOutput(std::move(field), 0, context);
    return true;
}
