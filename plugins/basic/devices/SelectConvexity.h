#pragma once
// Select Convexity ("SELC"): a mask of local curvature from the four-neighbour Laplacian:
// flat ground 0.5, convex places more, concave places less, scaled by a strength.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

namespace Brisel {

// Row y of the output: 0.5 - scale * (u + v), u and v the second differences along x and y,
// neighbours outside the grid replaced by the edge cell. Not clamped.
void ConvexityRow(const float* in, float* outRow, int width, int height, int y, float scale);

} // namespace Brisel

class ConvexSelector : public Brisel::BasicDevice<Selector> {
public:
    static constexpr const char* kTag = "SELC";
    static constexpr uint8_t kRecordVersion = 1;

    ConvexSelector();

    const char* GetDescription() const override { return "Output a Convexity map for the input terrain"; }
    const char* GetTypeName() const override { return "Select Convexity"; }
    bool HasMaskInput() const override { return true; }
    bool Activate(BuildContext& context) override;
};
