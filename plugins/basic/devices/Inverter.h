#pragma once
// Inverter ("IVRT"): turns heights or colours upside down, 1 - v, without clipping.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

struct rgb96_data_element;

// v := 1 - v over n heights, and over each channel of n colours.
// 1 - v per value of `in` into `out` (which may be `in`).
void InvertValues(const float* in, float* out, uint64_t n);
void InvertColours(const rgb96_data_element* in, rgb96_data_element* out, uint64_t n);

class Inverter : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "IVRT";
    static constexpr uint8_t kRecordVersion = 1;

    Inverter();

    const char* GetDescription() const override { return "Inverts the heights of a terrain"; }
    const char* GetTypeName() const override { return "Inverter"; }
    bool SupportsPresets() const override { return false; }
    bool HasMaskInput() const override { return true; }
    // The input heightfield or bitmap, changed in place; any other packet, or none: not built.
    bool Activate(BuildContext& context) override;
};
