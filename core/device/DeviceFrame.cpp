#include "core/device/DeviceFrame.h"

#include <cstring>

#include "core/device/Device.h"

namespace Tellurix {

bool StoreSeedParameter(Device& device, const char* seedParameter, int seed, int32_t tick) {
    if (seed == 0) seed = tick;
    if (Parameter* p = device.GetParameterList().Find(seedParameter)) p->value.i = seed;
    device.Changed();
    return true;
}

bool ReadDeviceTag(const Device& device, BinaryReader& in) {
    char tag[4];
    return in.ReadBytes(tag, 4) && std::memcmp(tag, device.GetTag(), 4) == 0;
}

bool WriteDeviceTag(const Device& device, BinaryWriter& out) { return out.WriteBytes(device.GetTag(), 4); }

} // namespace Tellurix
