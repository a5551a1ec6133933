#pragma once
// Flipper ("FLIP"): mirrors a heightfield or bitmap left to right, top to bottom, or both.
#include <cstdint>

#include "plugins/basic/devices/BasicDevice.h"

// dst(x', y') = src(x, y) with x' = W − 1 − x when flipping horizontally and y' = H − 1 − y
// when flipping vertically. src and dst are distinct W × H grids.
template <class Cell>
void FlipCells(const Cell* src, Cell* dst, int32_t W, int32_t H, bool horizontal, bool vertical) {
    const size_t w = static_cast<size_t>(W);
    for (int32_t y = 0; y < H; ++y) {
        const Cell* s = src + static_cast<size_t>(y) * w;
        Cell* d = dst + static_cast<size_t>(vertical ? H - 1 - y : y) * w;
        if (horizontal)
            for (size_t x = 0; x < w; ++x) d[w - 1 - x] = s[x];
        else
            for (size_t x = 0; x < w; ++x) d[x] = s[x];
    }
}

class Flipper : public Brisel::BasicDevice<Filter> {
public:
    static constexpr const char* kTag = "FLIP";
    static constexpr uint8_t kRecordVersion = 1;

    Flipper();

    const char* GetDescription() const override { return "Flips the terrain horizontally or vertically"; }
    const char* GetTypeName() const override { return "Flipper"; }
    bool SupportsPresets() const override { return false; }
    bool IsValid() const override { return false; }
    bool HasMaskInput() const override { return true; }
    // Heightfields and bitmaps; any other input, or none: not built.
    bool Activate(BuildContext& context) override;
};
