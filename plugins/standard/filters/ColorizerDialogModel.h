#pragma once
// The Colorizer dialog's plain steps: the HSL conversions of its colour picker, the channel
// bars for a colour, spacing and mirroring the keys, and the colour rows of a colour table
// image and of a loaded image. The dialog (plugins/standard/dialogs/ColorizerDialog.cpp)
// calls these and takes the device's lock around the ones that change the device.
#include <cstdint>
#include <string>
#include <vector>

#include "core/packet/TXGridPacket.h"
#include "plugins/standard/filters/Gradient.h"

class Bitmap;
class BMPacket;
class Colorizer;

namespace Corvex {

// Channel modes of the picker.
enum ChannelMode : int { RgbChannels = 0, HslChannels = 1 };

// (h, s, v) with h in 0..1, s = 1 - smallest / largest, v the largest channel; (0, 0, v) for
// a grey. The channel devices' RgbToHsb.
rgb96_data_element RGBToHSV(const rgb96_data_element& rgb);
// H = h x 359.9 / 60 picks the sector, so h = 1 stays in the last one. The channel devices'
// HsbToRgb.
rgb96_data_element HSVToRGB(const rgb96_data_element& hsv);

// Clears the three bars and fills each with how the colour changes as its channel runs from
// 0 to 1, the others held: two keys per bar in RGB; in HSL seven hue keys for bar 1.
void BuildChannelBars(int mode, const rgb96_data_element& c, ColorGradient bars[3]);

// n keys in their current order get i x (1 / (n - 1)), the step summed in floats from 0; one
// key gets 0. No re-sort.
void SpaceKeysEvenly(ColorGradient& g);
// Every location becomes 1 - location, then a stable sort.
void ReverseKeys(ColorGradient& g);

// The pixels of row `row` of a 32-bit colour table image, left to right, as colours 0..1.
// False (colours untouched) for a row outside the image or an image of another format.
bool ColorTableRow(const Bitmap& table, int row, std::vector<rgb96_data_element>& colors);
// The cells of an image's row counted from its last row (row r is packet row height - 1 - r),
// left to right, as they are. False (colours untouched) for a row not below the height.
bool ImageRow(const BMPacket& image, int row, std::vector<rgb96_data_element>& colors);

// What the dialog may change of a Colorizer, taken under its lock, to tell after the dialog
// whether it changed anything (floats compared by their bits).
struct ColorizerEdits {
    std::vector<GradientKey<rgb96_data_element>> keys;
    int64_t nextId = 0;
    std::vector<rgb96_data_element> importedColors;
    std::string importFile;
    int32_t importRow = 0;
    int32_t colorTableIndex = 0;
    int32_t method = 0;

    static ColorizerEdits Of(Colorizer& device);
    bool Same(const ColorizerEdits& other) const;
};

} // namespace Corvex
