#pragma once
// The parts-bar pictures of the plug-in device types: each type is built at a small grid on
// the standard inputs its recipe names (a ridged noise patch, a step, a ramp, a peak, a round
// mask, a colour strip) with a setting or two that makes its effect show, and its first output
// drawn into its icon of the library's strip, "<name>.IDB_TOOLBAR_GFX.bmp". Outputs, routers
// and file inputs show their input or a patch with a mark that says what they do; scalar
// devices a drawn curve of their value. A type that fails shows its tag icon.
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
