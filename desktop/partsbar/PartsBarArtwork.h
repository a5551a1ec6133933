#pragma once
// The parts bar's own artwork, drawn in code on magenta (the transparent colour): the six
// generic part icons, the program's two device images, the two macro-tab icons, the four
// Tools-tab icons and the fourteen 16 x 16 tab icons; and the conversions between the bar's
// pixel buffers and Qt images.
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <vector>

#include "app/loader/DeviceCatalogue.h"

namespace Tellurix {

constexpr int kTabIconCount = 14;
constexpr int kToolIconCount = 4;
constexpr int kMacroTabIconCount = 2;

// A catalogue image the frame draws (generic image, program resource); empty for others.
std::vector<uint8_t> PartsBarCatalogueArtwork(const CatalogueImage& image);
std::vector<uint8_t> MacroTabIcon(int index);
std::vector<uint8_t> ToolsTabIcon(int index);
// The strip of the tab icons, 16 pixels high, magenta where transparent.
QImage TabIconStrip();

// 4-byte pixels (blue, green, red, kept) from an image drawn on magenta, and back to a
// pixmap with the magenta pixels transparent.
std::vector<uint8_t> PixelsOfImage(const QImage& image);
QPixmap PixmapOfPixels(const std::vector<uint8_t>& bgra, int size);
// A strip cut into its square icons, magenta transparent.
std::vector<QPixmap> SplitIconStrip(const QImage& strip);

} // namespace Tellurix
