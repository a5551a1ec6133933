#pragma once
// Select Angle ("SELF"): a mask of the slopes facing a light direction (output 0) and a map of
// the downhill direction (output 1, "Surface Angle").
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

class HField;

namespace Brisel {

// The unit light vector of a heading (degrees from North) and an elevation (degrees above the
// ground).
void FacingLight(int headingDegrees, int elevationDegrees, float light[3]);

// Row y: facing[x] the lit share of the cell (not negative), angle[x] the gradient's direction
// mapped to 0..1. Neither is clamped above.
void FacingRow(const HField& field, const float light[3], int y, float* facing, float* angle);

} // namespace Brisel

class SelectFacing : public Brisel::BasicDevice<Selector> {
public:
    static constexpr const char* kTag = "SELF";
    static constexpr uint8_t kRecordVersion = 1;

    SelectFacing();

    const char* GetDescription() const override { return "Select parts of a heightfield facing a given direction"; }
    const char* GetTypeName() const override { return "Select Angle"; }
    const char* GetOutputName(int i) const override;
    bool HasMaskInput() const override { return true; }
    bool SupportsPresets() const override { return true; }
    bool Activate(BuildContext& context) override;
};
