#pragma once
// Gradient ("GRAD"): a planar ramp of heights across the world in a compass direction,
// centred on the device's coordinate, optionally repeated.
#include <cstdint>

#include "core/packet/WorldArea.h"
#include "plugins/basic/devices/BasicDevice.h"

enum GradientTiling : int32_t {
    GRAD_TILE_NONE = 0,           // clamped to 0..1
    GRAD_TILE_LINEAR = 1,         // triangle wave of period 2
    GRAD_TILE_DISCONTINUOUS = 2,  // sawtooth of period 1
};

// The ramp over one grid: exact values at the four corner cells, every other cell the
// bilinear blend of them (in double precision), which equals the planar value there.
struct GradientPlane {
    double v00 = 0.5, v10 = 0.5, v01 = 0.5, v11 = 0.5;   // (0,0), (w-1,0), (0,h-1), (w-1,h-1)
    int32_t width = 0;
    int32_t height = 0;
    int32_t tiling = GRAD_TILE_NONE;

    // direction in degrees, width of the ramp (<= 0: a hard edge, one cell wide), centre in
    // world units; positions follow the area's rectangle unless its mode is 2.
    static GradientPlane For(const WorldArea& area, int directionDegrees, float rampWidth, float cx, float cy,
                             int tiling);
};

// The tiling's shaping of a ramp value.
double ShapeGradient(double v, int tiling);
// Row j of the plane into `row` (width cells).
void GradientRow(const GradientPlane& plane, int32_t j, float* row);

class GradGen : public Brisel::BasicDevice<Generator> {
public:
    static constexpr const char* kTag = "GRAD";
    static constexpr uint8_t kRecordVersion = 2;

    GradGen();

    const char* GetDescription() const override { return "Creates a uniform gradient in a given direction"; }
    const char* GetTypeName() const override { return "Gradient"; }
    // A new heightfield over the context's area; always built. Rows spread over the pool as
    // the context allows, each computed on its own, so threads do not change the cells.
    bool Activate(BuildContext& context) override;

protected:
    // Version 1 gradients were placed at the centre of the world and did not follow a
    // coordinate input: the origin is locked at (0.5, 0.5).
    void AfterLoad(uint8_t version) override;
};
