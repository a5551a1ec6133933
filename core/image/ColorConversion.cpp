/*
 * Converts between RGB and hue, saturation and brightness; HsbToRgb brings the hue into 0..1 and
 * scales it to a sector number, from which HsbSectorToRgb mixes the colour.
 */
#include "core/image/ColorConversion.h"

#include <algorithm>
#include <cmath>

HsbColor RgbToHsb(float r, float g, float b) {
    HsbColor out;
    const float max = std::max(r, std::max(g, b));
    const float min = std::min(r, std::min(g, b));
    out.b = max;
    // Leaves hue and saturation at 0 and avoids both divisions by zero below.
    if (max == min || max == 0.0f) return out;
    const float range = max - min;
    out.s = 1.0f - min / max;
    if (r == max) {
        out.h = ((g - b) / range * 60.0f) / 360.0f;
        // Hues between blue and red come out negative: (1, 0, 0.5) gives -0.083, stored as 0.917.
        if (g < b) out.h += 1.0f;
    } else if (g == max) {
        out.h = ((b - r) / range * 60.0f + 120.0f) / 360.0f;
    } else {
        out.h = ((r - g) / range * 60.0f + 240.0f) / 360.0f;
    }
    return out;
}

rgb96_data_element HsbToRgb(float h, float s, float v) {
    if (!(h >= 0.0f && h <= 1.0f)) {
        h -= std::floor(h);
        // An infinite hue turns into NaN in the subtraction above and ends as 0 here.
        if (!std::isfinite(h) || h < 0.0f || h > 1.0f) h = 0.0f;
    }
    return HsbSectorToRgb(h * 359.9f / 60.0f, s, v);
}

rgb96_data_element HsbSectorToRgb(float x, float s, float v) {
    const float fl = std::floor(x);
    int i = static_cast<int>(std::fmod(fl, 6.0f));
    // fmod keeps the sign, so sector -1 becomes 5.
    if (i < 0) i += 6;
    const float f = x - fl;
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;
    switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}
