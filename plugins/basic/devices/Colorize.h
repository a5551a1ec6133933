#pragma once
// Colorize ("COGR"): a heightfield into a bitmap by a linear ramp from "Color #1" at height 0
// to "Color #2" at height 1. Hidden from the menus; stored worlds still load and build it.
#include <cstdint>

#include "core/packet/TXGridPacket.h"
#include "plugins/basic/devices/BasicDevice.h"

// The ramp of two 0x00RRGGBB colours: channel = delta · h + first.
struct ColorRamp {
    rgb96_data_element first;
    rgb96_data_element delta;

    static ColorRamp From(uint32_t color1, uint32_t color2);
};

// out[i] = the ramp at heights[i]; heights outside 0..1 extrapolate (nothing is clamped).
void ColorizeCells(const float* heights, rgb96_data_element* out, uint64_t count, const ColorRamp& ramp);

class ColorGradient : public Brisel::BasicDevice<Converter> {
public:
    static constexpr const char* kTag = "COGR";
    static constexpr uint8_t kRecordVersion = 1;

    ColorGradient();

    const char* GetDescription() const override { return "Colorizes an input heightmap"; }
    const char* GetTypeName() const override { return "Colorize"; }
    bool Activate(BuildContext& context) override;
};
