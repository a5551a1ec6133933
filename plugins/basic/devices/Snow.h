#pragma once
// Snow ("SNOW"): snow falls on the terrain, slides from higher to lower neighbours, melts below
// a snow line and evaporates over iterations that grow with the resolution; the settled snow
// is added to the terrain and given as a depth mask.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"
#include "plugins/basic/devices/FieldSource.h"

namespace Brisel {

// 1 / sqrt(2) in single precision: the weight of diagonal height differences.
extern const float kSnowDiagonal;

struct SnowStep {
    const float* terrain = nullptr;
    const float* current = nullptr;
    float* next = nullptr;
    int width = 0;
    int height = 0;
    float taper = 1.0f;        // share of fresh snow this iteration
    float snowLine = 0.0f;
    const FieldSourceRecord* snowfall = nullptr;
    const FieldSourceRecord* evaporation = nullptr;
};

// Interior row y of one iteration (1 <= y <= height - 2); border columns are not written.
void SnowRow(const SnowStep& step, int y);

// The depth mask rule: linear clamps into 0..1, otherwise log10(R d + 1) * 4 / log10(R + 1).
void SnowDepthMask(HField& depth, bool linear, float cutoff);

} // namespace Brisel

class SnowLevel : public Brisel::BasicDevice<NaturalFilter> {
public:
    static constexpr const char* kTag = "SNOW";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kWorkItems = 16;

    SnowLevel();

    const char* GetDescription() const override { return "Simulates snowfall onto the terrain"; }
    const char* GetTypeName() const override { return "Snow"; }
    bool HasMaskInput() const override { return true; }
    bool Activate(BuildContext& context) override;
};
