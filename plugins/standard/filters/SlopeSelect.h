#pragma once
// "Select Slope" ("SSEL"): a mask of the cells whose steepness lies in a band, with a soft
// edge. The steepness is normalised: 0 for flat ground, towards 1 for vertical walls.
#include "plugins/standard/filters/Selectors.h"

class SlopeSelect : public BandSelector {
public:
    static constexpr const char* kTag = "SSEL";

    SlopeSelect();
    const char* GetDescription() const override;
    const char* GetTypeName() const override { return "Select Slope"; }
    // Corvex::SlopeMeasureRows of the input.
    const float* Measure(const HField& input, float* out, int first, int count) const override;
    // Corvex::SlopeSelectRows: measure and band in one pass.
    void Select(const HField& input, float* out, int first, int count, const Corvex::BandRule& rule) const override;

    // The angle in degrees that the slope dialog shows for a normalised slope v, with s the
    // world's height scale (world units of a normalised height of 1): 90 for v of 1 or more.
    static double SlopeAngle(double v, double heightScale);
};
