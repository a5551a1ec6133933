#pragma once
// Draws the parts-bar icon of a device type from what its library reports: a tile in the
// colour of its category with its tag lettered on it, on magenta (the transparent colour).
#include <cstdint>
#include <vector>

struct DevPluginRecord;

namespace Tellurix::IconStrip {

constexpr int kIconSize = 32;

// 24-bit pixels, red, green, blue, row 0 at the top.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    void Resize(int w, int h);
    void Set(int x, int y, uint32_t colorref);   // 0x00BBGGRR; outside the image: nothing
};

// The box colour (0x00BBGGRR) of a category's role base; grey for categories without one.
uint32_t CategoryColor(int category);

// Paints the icon of one record at (x0, 0) of the strip.
void PaintIcon(RgbImage& strip, int x0, const DevPluginRecord& record);

// One icon per record, side by side, in record order.
RgbImage PaintStrip(const std::vector<DevPluginRecord>& records);

// A 24-bit uncompressed BMP (bottom-up rows, padded to 4 bytes).
std::vector<uint8_t> EncodeBmp24(const RgbImage& image);

} // namespace Tellurix::IconStrip
