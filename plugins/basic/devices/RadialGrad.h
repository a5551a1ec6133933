#pragma once
// Radial Grad ("CGRD"): one radial shape around the device's coordinate — hemisphere,
// Gaussian bell, diamond, flat square or cone — "Radius" being its diameter in world units.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

enum RadialShape : int {
    RADIAL_SPHERICAL = 0,
    RADIAL_GAUSSIAN = 1,
    RADIAL_DIAMOND = 2,
    RADIAL_SQUARE = 3,
    RADIAL_CONE = 4,
};

// The shape of one build: radius R = "Radius" / 2 around (cx, cy).
struct RadialShapeSampler {
    int type = RADIAL_GAUSSIAN;
    float cx = 0.5f, cy = 0.5f;
    float R = 0.5f;
    float R2 = 0.25f;
    float inv = 2.0f;   // 1 / R, or 4000000 for R = 0

    static RadialShapeSampler Make(int type, float radius, float cx, float cy);
    // The value at world position (x, y), before clamping.
    float operator()(float x, float y) const;
};

class CircularGrad : public Brisel::BasicDevice<Generator> {
public:
    static constexpr const char* kTag = "CGRD";
    static constexpr uint8_t kRecordVersion = 2;

    CircularGrad();

    const char* GetDescription() const override { return "Creates a radial gradient"; }
    const char* GetTypeName() const override { return "Radial Grad"; }
    bool Activate(BuildContext& context) override;

protected:
    // Version 1 records placed the shape at the local origin (0.5, 0.5).
    void AfterLoad(uint8_t version) override;
};
