#pragma once
// Expander ("EXPA"): grey-scale morphology on a heightfield: dilation ("Max"), erosion
// ("Min"), erosion then dilation ("Swell") or dilation then erosion ("Tighten"), over a
// square, a disc, or a square weighted by a parabola ("Hybrid"). Square and hybrid run as a
// vertical and a horizontal one-dimensional pass, the disc as one two-dimensional pass; each
// pass visits the rows on the worker pool.
#include <cstdint>
#include <vector>

#include "core/packet/PacketRef.h"
#include "plugins/basic/devices/BasicDevice.h"

namespace Brisel {

enum ExpanderAction : int32_t { EXPAND_MAX = 0, EXPAND_MIN = 1, EXPAND_SWELL = 2, EXPAND_TIGHTEN = 3 };
enum ExpanderShape : int32_t { EXPAND_SQUARE = 0, EXPAND_DISC = 1, EXPAND_HYBRID = 2 };

// The neighbourhood of one morphological operation.
struct MorphKernel {
    int r = 0;
    bool erode = false;          // minimum starting at 1; else maximum starting at 0
    int shape = EXPAND_SQUARE;
    std::vector<float> weights;  // hybrid: w(k) = 1 - k^2 (1 / r^2) for k = -r..r
    std::vector<int> disc;       // disc: (dx, dy) pairs with dx^2 + dy^2 < r^2

    MorphKernel(int radius, bool erosion, int filterShape);
    float Start() const { return erode ? 1.0f : 0.0f; }
};

// The cell functions over a width x height grid. The one-dimensional folds clip the window
// to the grid; the disc clamps coordinates (edge cells repeat).
float MorphFoldVertical(const float* src, int width, int height, int x, int y, const MorphKernel& k);
float MorphFoldHorizontal(const float* src, int width, int x, int y, const MorphKernel& k);
float MorphFoldDisc(const float* src, int width, int height, int x, int y, const MorphKernel& k);

} // namespace Brisel

class Expander : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "EXPA";
    static constexpr uint8_t kRecordVersion = 1;

    Expander();

    const char* GetDescription() const override {
        return "Perform an operation from mathematical morphology on the image";
    }
    const char* GetTypeName() const override { return "Expander"; }
    bool HasMaskInput() const override { return true; }
    bool IsValid() const override { return false; }
    // Not built without a heightfield or when a pass is stopped; a failed pass fails the build.
    bool Activate(BuildContext& context) override;

    // One operation from source into destination (both of one grid); square and hybrid leave
    // the result in both packets. False when a pass was stopped (the rest of it not computed).
    // Throws Tellurix::TXException "Instantiated with empty packet" for a destination without
    // cells, and Tellurix::BuildException when a row fails.
    static bool Erode(Device* device, BuildContext& context, const HFieldRef& source, const HFieldRef& destination,
                      int r, int filterType);
    static bool Dilate(Device* device, BuildContext& context, const HFieldRef& source, const HFieldRef& destination,
                       int r, int filterType);
};
