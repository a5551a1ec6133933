#pragma once
// Light-Map Maker ("PRLM"): how brightly each cell is lit by a sun and by the sky, with shadows
// traced across the terrain when asked, as a grey heightfield or an RGB bitmap tinted by a sun
// and a sky colour.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

class HField;

namespace Brisel {

// The light vector rescaled into cells and normalised heights (unchanged direction when the
// elevation span is 0), normalised again.
void ShadowLight(const HField& field, const float light[3], float out[3]);

// Row r of the shadow map: 0 where a cell towards the light rises above the walk, else 1.
// `light` is the rescaled vector of ShadowLight.
void ShadowRow(const HField& field, const float light[3], int r, float* outRow);

// The in-place four-neighbour mean over the inner cells, row by row (already smoothed
// neighbours are used as they stand).
void SmoothShadows(float* cells, int width, int height);

struct LightTerms {
    float direct = 0.0f;
    float sky = 0.0f;
};

// The direct and sky parts of one cell: n the unit normal, L the light, S the shadow value.
LightTerms LightCell(float gx, float gy, const float light[3], float shadow, int included, float diffuse, float skyLevel);

float ClipLight(float v, bool soft);

} // namespace Brisel

class LightMapMaker : public Brisel::BasicDevice<Converter> {
public:
    static constexpr const char* kTag = "PRLM";
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr int kAspectLightDirection = 1;

    LightMapMaker();

    const char* GetDescription() const override { return "Illuminate a lightmap for the input terrain"; }
    const char* GetTypeName() const override { return "Light-Map Maker"; }
    bool DependsOn(int aspect) const override;
    bool Activate(BuildContext& context) override;
};
