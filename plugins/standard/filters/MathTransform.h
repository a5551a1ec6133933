#pragma once
// "Simple Transform" ("MTRN"): up to six fixed height transforms (four point transforms of
// the height curve and two 3 x 3 smoothing kernels), the whole chain repeated "Intensity"
// times.
#include <cstddef>
#include <cstdint>

#include "core/device/RoleBases.h"
#include "plugins/standard/filters/Selectors.h"

namespace Corvex {

// The strengths of one pass of the chain; a transform runs when its strength is not 0 (a
// NaN counts as not 0).
struct TransformStrengths {
    float canyonize = 0, glaciate = 0, cubicMidlands = 0, midlandPlateau = 0, smooth = 0, smoothHV = 0;
};

// One pass of the chain over a width x height field in place, each transform followed by a
// clamp to 0..1 (NaN becoming 1). `scratch` holds width x height floats for the kernels.
void TransformPass(float* cells, int width, int height, const TransformStrengths& s, float* scratch);

} // namespace Corvex

class MathTransform : public Filter {
public:
    static constexpr const char* kTag = "MTRN";
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr int kMaxIntensity = 5;

    MathTransform();
    const char* GetDescription() const override;
    const char* GetTypeName() const override { return "Simple Transform"; }
    bool HasMaskInput() const override { return true; }
    // Tag, version 2, base record; any other byte after the tag starts a record without a
    // version: Glaciate, Canyonize, Smooth, Smooth HV, Cubic Midlands, Midland Plateau (float)
    // and Intensity (int32).
    bool Load(Tellurix::BinaryReader& in) override;
    bool Save(Tellurix::BinaryWriter& out) override;
    bool EditParameters() override;
    bool Activate(BuildContext& context) override;

    // The strengths as a pass reads them, under the edit lock.
    Corvex::TransformStrengths ReadStrengths();

    Corvex::LiveEditLock editLock;
};
