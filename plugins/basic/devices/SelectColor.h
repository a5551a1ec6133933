#pragma once
// Select Color ("SELU"): a mask of the bitmap's pixels close to a colour, a hue, a saturation
// or a value, falling linearly from 1 at a match to 0 at the falloff distance.
#include <cstdint>

#include "core/packet/TXGridPacket.h"
#include "plugins/basic/devices/BasicDevice.h"

namespace Brisel {

struct Hsv {
    float h = 0.0f, s = 0.0f, v = 0.0f;
};

// The device's own conversions (hue × 359 / 60 going back, as stored colours rely on it).
Hsv RgbToHsv(float r, float g, float b);
rgb96_data_element HsvToRgb(float h, float s, float v);
// 0x00RRGGBB, each channel × 255 truncated.
int32_t PackColor(const rgb96_data_element& c);

struct ColorSelection {
    int type = 1;              // 0 colour, 1 hue, 2 saturation, 3 value
    rgb96_data_element color;  // the colour to match, 0..1
    float target = 0.0f;
    float falloff = 0.1f;
};

// Distance of one pixel from the selection (hue wraps round the circle both ways).
float SelectionDistance(const ColorSelection& sel, const rgb96_data_element& pixel);
// The mask value of a distance: (F - d) / F below F, else 0.
float SelectionWeight(const ColorSelection& sel, float distance);

} // namespace Brisel

class SelectColor : public Brisel::BasicDevice<Selector> {
public:
    static constexpr const char* kTag = "SELU";
    static constexpr uint8_t kRecordVersion = 1;

    SelectColor();

    const char* GetDescription() const override { return "Create a selection mask based upon an input bitmap and a color"; }
    const char* GetTypeName() const override { return "Select Color"; }
    bool HasMaskInput() const override { return true; }
    bool Activate(BuildContext& context) override;
};
