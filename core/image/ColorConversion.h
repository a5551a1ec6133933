#pragma once
// Hue / saturation / brightness conversions of the channel devices and the Colorizer dialog,
// in single precision.
// Hue runs over 0..1 (degrees / 360).
#include "core/packet/TXGridPacket.h"

struct HsbColor {
    float h = 0.0f;
    float s = 0.0f;
    float b = 0.0f;
};

// Brightness the largest channel; saturation 1 − smallest / largest; hue and saturation 0 for
// a grey or black colour.
HsbColor RgbToHsb(float red, float green, float blue);
// Hue × 359.9 / 60 picks the sector, so a hue of 1 stays just below red. A hue outside 0..1
// is wrapped into it (a NaN or infinite hue counts as 0), so every hue lands in a sector.
rgb96_data_element HsbToRgb(float hue, float saturation, float brightness);
// The colour in the hue sector `sector` (sixths of the circle from red; whole turns wrap, the
// fraction runs within the sector), of the saturation and brightness.
rgb96_data_element HsbSectorToRgb(float sector, float saturation, float brightness);
