// The device-to-world calls, forwarded to the world and the build context.
#include "core/device/DeviceWorldHooks.h"

#include "core/world/BuildContext.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix::WorldHooks {

// Without a world these calls do nothing or answer false, 0 or null, so a device outside a world
// can make them unguarded.
void ResizeResults(DeviceWorld* world, Device* device) {
    if (world) world->ResizeResults(device);
}

void Falsify(DeviceWorld* world, Device* device) {
    if (world) world->Falsify(device);
}

bool RemoveRoute(DeviceWorld* world, Port* from, Port* to) {
    return world ? world->RemoveRoute(from, to) : false;
}

int MemoryPerPacket(DeviceWorld* world, int packetTypes) {
    return world ? static_cast<int>(world->MemoryPerPacket(packetTypes)) : 0;
}

Device* ContainerDevice(DeviceWorld* world) {
    // Two steps may be missing: the world itself, and an owner for it, which a top-level world
    // lacks.
    ContainerDeviceInterface* container = world ? world->GetOwner() : nullptr;
    return container ? container->GetContainerDevice() : nullptr;
}

// A pointer to the context's area, not a copy, so it must not outlive the context.
const WorldArea* ContextArea(BuildContext& context) { return &context.area; }

} // namespace Tellurix::WorldHooks
