#pragma once
// The parts-bar pictures of the plug-in device types: each type is built at a small grid on
// standard inputs (a noise patch, a colour strip of it) and its first output drawn into its
// icon of the library's strip, "<name>.IDB_TOOLBAR_GFX.bmp". A type that fails, has no
// heightfield or bitmap output, or gives a flat result keeps the icon it had (its tag).
#include <cstdint>
#include <string>
#include <vector>

#include "core/packet/PacketRef.h"

class DeviceCatalogue;

namespace Tellurix {

class PluginLoader;

// Red, green, blue per pixel, `size` x `size`, row 0 at the top (north). False when the
// packet is neither a heightfield nor a bitmap, has no cells, or holds one value only.
// Heights within about the range of the heightfield `input` are drawn on its scale, others
// on their own. Never the exact magenta of the strips' transparent colour.
bool DrawPartPicture(const PacketRef& packet, int size, std::vector<uint8_t>& rgb, const PacketRef& input = {});

// Repaints the strips of every loaded library. Answers the number of pictures drawn, or -1
// when a strip could not be written; `log` gets a line per type that kept its tag icon.
int WritePartPictures(const DeviceCatalogue& catalogue, const PluginLoader& loader, std::string* log = nullptr);

} // namespace Tellurix
