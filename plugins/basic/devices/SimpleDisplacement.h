#pragma once
// Simple Displacement ("WARP"): samples the terrain from further along one compass direction
// by amounts that a second heightfield gives.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

class HField;

namespace Brisel {

struct DisplacementSetup {
    float dx = 0.0f;          // cells moved per unit of the map along x
    float dy = 0.0f;
    bool centered = true;     // the map's 0.5 leaves a cell in place
    bool mirror = false;      // points outside the grid fold back inside
};

// Row y of the output from the terrain and the displacement map (both width x height).
void DisplaceRow(const HField& terrain, const float* map, float* outRow, int y, const DisplacementSetup& setup);

} // namespace Brisel

class Displacement : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "WARP";
    static constexpr uint8_t kRecordVersion = 1;

    Displacement();

    const char* GetDescription() const override { return "Distorts the terrain based in a specified direction"; }
    const char* GetTypeName() const override { return "Simple Displacement"; }
    const char* GetInputName(int i) const override;
    bool HasMaskInput() const override { return true; }
    bool IsValid() const override { return false; }
    // Not built without both inputs; a map of another grid throws Tellurix::TXException.
    bool Activate(BuildContext& context) override;
};
