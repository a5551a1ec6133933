#pragma once
// Coast Erosion ("COER"): reshapes a heightfield around a water level. Above the water a beach
// band is remapped by a smooth S-curve or a cliff-like curve, below it a band of the same size
// is deepened, and the sea floor may be smoothed in proportion to the depth. Besides the
// terrain it outputs a water map (depth, saturating quickly) and a beach map (closeness to the
// waterline within the band). An optional hardness map scales the band cell by cell.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"
#include "plugins/basic/devices/DeferredParameter.h"

class HField;

namespace Brisel {

// The settings of the cell pass.
struct CoastShape {
    float waterLevel = 0.1f;   // W, the level plus 0.0004
    float beachSize = 0.075f;  // B
    int zone = 0;              // 0 smooth, 1 cliffs
    float power = 0.5f;        // P
    float gainExponent = 1.0f; // log(1 - (0.5 + 0.45 P)) / log(0.5), for the smooth zone

    static CoastShape Make(float waterLevel, float beachSize, int zone, float power);
};

// gain(a, t) with its exponent e = log(1 - a) / log(0.5): 0.5 (2t)^e below one half, else
// 1 - 0.5 (2 - 2t)^e.
float CoastGain(float exponent, float t);

// One run of count cells: terrain reshaped in place, water and beach values written; the
// hardness map may be null (the band is the beach size everywhere).
void ShapeCoastCells(float* terrain, const float* hardness, float* water, float* beach, uint64_t count,
                     const CoastShape& shape);

// The separable box blur of the smoothing, single-threaded: horizontal pass source ->
// destination, vertical pass destination -> source. The result is in source.
void CoastBoxBlur(HField& destination, HField& source, int r);

} // namespace Brisel

class CoastalErosion : public Brisel::BasicDevice<NaturalFilter> {
public:
    static constexpr const char* kTag = "COER";
    static constexpr uint8_t kRecordVersion = 1;
    // The aspect of the world that FalsifyDependents asks about when the water level changes.
    static constexpr int kAspectWaterLevel = 2;
    // A cell this far below the water is fully under water (water value 1).
    static constexpr float kWaterDepth = 0.0175f;

    CoastalErosion();

    const char* GetDescription() const override { return "Ocean coast Erosion"; }
    const char* GetTypeName() const override { return "Coast Erosion"; }
    bool HasMaskInput() const override { return true; }
    // The world's water level, while "Use Global Water Level" is set.
    bool DependsOn(int aspect) const override;
    // Not built without a terrain; a hardness map of another grid throws Tellurix::TXException.
    // With the global water level the "Water Level" parameter is set to the level used, on the
    // GUI thread after the build (see DeferredParameterWrite).
    bool Activate(BuildContext& context) override;

private:
    Brisel::DeferredParameterWrite shownLevel{"Water Level"};
};
