#pragma once
// The views' resources, made by the content generator: the two bitmap fonts and the detail
// texture.
#include <string>

namespace Tellurix {

// "tahoma10.fnt" (regular) and "arial10b.fnt" (bold) from the TrueType files, and
// "detail.bmp", into the resources folder; false (with a note on stderr) when any failed.
bool WriteViewResources(const std::string& resources, const std::string& regularFont, const std::string& boldFont);

} // namespace Tellurix
