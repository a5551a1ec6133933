#pragma once
// The calls that devices and ports make into the world graph and the build context. The
// device classes do not include the world's headers; they go through these functions, which
// the world module implements (DeviceWorldHooks.cpp).
class Device;
class Port;
class DeviceWorld;
class BuildContext;
struct WorldArea;

namespace Tellurix::WorldHooks {

// DeviceWorld::ResizeResults: one slot per port in the device's entries of the world's
// result sets. Called whenever a device's port lists change.
void ResizeResults(DeviceWorld* world, Device* device);
// DeviceWorld::Falsify: marks the device and everything downstream not built.
void Falsify(DeviceWorld* world, Device* device);
// DeviceWorld::RemoveRoute: deletes the drawn route of the wire (from, to), if any.
bool RemoveRoute(DeviceWorld* world, Port* from, Port* to);
// DeviceWorld::MemoryPerPacket: estimated kB of one packet of these types at the active
// extent's resolution.
int MemoryPerPacket(DeviceWorld* world, int packetTypes);
// The macro device whose inner world this is (null at top level or without a world).
Device* ContainerDevice(DeviceWorld* world);
// The area that a build context builds (null when there is none).
const WorldArea* ContextArea(BuildContext& context);

} // namespace Tellurix::WorldHooks
