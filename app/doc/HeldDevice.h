#pragma once
// The views read their worlds, which give their devices read-only, and hold the devices they
// show (the graph editor's selection, hover and link ends, the layout editor's layouts) to
// hand them to the edits that change them.
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix {

inline Device* HeldDevice(const Device* device) {
    DeviceWorld* world = device ? device->GetWorldForCoreWrite() : nullptr;
    return world ? world->Own(device) : nullptr;
}

} // namespace Tellurix
