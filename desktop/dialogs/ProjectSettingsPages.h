#pragma once
// The three pages of the project settings sheet (dialogs 213, 249 and 250) over their
// Qt-free models.
#include <string>

#include "desktop/dialogs/PreferencesSheet.h"

namespace Tellurix {

class CTellurixDoc;

// Slot 0 the extents page (with the world's memory-saving setting), 1 the tiles page,
// 2 the scale, units and paths page (with the base folder). The pages change `world` live.
ProjectSettingsPageWidget* MakeProjectSettingsPage(int slot, CTellurixDoc& doc, DeviceWorld& world,
                                                   const std::string& baseFolder, QWidget* parent);

} // namespace Tellurix
