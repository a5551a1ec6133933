// Minimal bodies of the device-to-world calls; the world module completes them.
#include "core/device/DeviceWorldHooks.h"

namespace Tellurix::WorldHooks {

void ResizeResults(DeviceWorld*, Device*) {}

void Falsify(DeviceWorld*, Device*) {}

bool RemoveRoute(DeviceWorld*, Port*, Port*) { return false; }

int MemoryPerPacket(DeviceWorld*, int) { return 0; }

const WorldArea* ContextArea(BuildContext&) { return nullptr; }

} // namespace Tellurix::WorldHooks
