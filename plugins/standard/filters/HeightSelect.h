#pragma once
// "Select Height" ("HSEL"): a mask of the cells whose height lies in a band, with a soft edge.
#include "plugins/standard/filters/Selectors.h"

class HeightSelect : public BandSelector {
public:
    static constexpr const char* kTag = "HSEL";

    HeightSelect();
    const char* GetDescription() const override;
    const char* GetTypeName() const override { return "Select Height"; }
    // The input's cells themselves.
    const float* Measure(const HField& input, float* out, int first, int count) const override;
};
