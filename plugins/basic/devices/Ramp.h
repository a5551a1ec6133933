#pragma once
// Ramp ("RAMP"): folds the height range into "Frequency" repeated ramps, clipped to 0..1.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

enum RampType : int32_t {
    RAMP_STANDARD = 0,   // sawtooth of period p: fmod(v, p)
    RAMP_LINEAR = 1,     // triangle wave rising from 0 to p and falling back over 2p
};

// The period of a frequency F: 1 / (F - 0.001), in single precision.
float RampPeriod(float frequency);
// The ramp over n cells, then × F when keepFullHeight, then clipped as HField::Clamp01 does
// (NaN becomes 1). Another type leaves the values before the scaling as they are.
void RampCells(float* cells, uint64_t n, int type, float frequency, bool keepFullHeight);

class Ramp : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "RAMP";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr float kMinFrequency = 1.0f;
    static constexpr float kMaxFrequency = 32.0f;

    Ramp();

    const char* GetDescription() const override { return "Repeats the terrain"; }
    const char* GetTypeName() const override { return "Ramp"; }
    bool HasMaskInput() const override { return true; }
    // The input heightfield changed in place; not built without one. A stored frequency
    // outside 1..32 is held to that range.
    bool Activate(BuildContext& context) override;
};
