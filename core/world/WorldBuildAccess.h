#pragma once
// The builders' way to the devices of a world they only read: a build runs the devices and
// writes result sets that the world does not own, and an export writes files from them;
// neither changes any part of the world's record. Nothing else is let in.
#include <span>
#include <vector>

#include "core/world/DeviceWorld.h"

class BuildEngine;
class BuildQueue;
namespace Tellurix {
class OutputManagerState;
}

class WorldBuildAccess {
    friend class BuildEngine;
    friend class BuildQueue;
    friend class Tellurix::OutputManagerState;   // its exports
    static std::span<Device* const> Devices(const DeviceWorld& world) { return world.devices; }
    static std::vector<Device*> OutputDevices(const DeviceWorld& world) { return world.OutputDevices(); }
};
