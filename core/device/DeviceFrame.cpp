/*
 * Fits a drawn seed into its parameter's range before storing it, and reads and writes the four
 * raw tag bytes at the head of a device's record.
 */
#include "core/device/DeviceFrame.h"

#include <cstring>
#include <string>

#include "core/device/Device.h"

namespace Tellurix {

int32_t SeedWithinRange(const Parameter& parameter, int64_t drawn) {
    if (parameter.type != PT_INTEGER || parameter.maximum.i < parameter.minimum.i) return static_cast<int32_t>(drawn);
    const int64_t lo = parameter.minimum.i, hi = parameter.maximum.i;
    if (drawn >= lo && drawn <= hi) return static_cast<int32_t>(drawn);
    const int64_t span = hi - lo + 1;
    // The added span makes a negative remainder positive. For 1..10, drawn 25 gives 1 + 24 % 10 =
    // 5 and drawn -3 gives 1 + (-4 + 10) % 10 = 7.
    return static_cast<int32_t>(lo + ((drawn - lo) % span + span) % span);
}

bool StoreSeedParameter(Device& device, const char* seedParameter, int seed, int32_t tick) {
    Parameter* p = device.Parameters().Find(seedParameter);
    // A nonzero seed is stored as given, without the range check.
    if (p) p->value.i = seed == 0 ? SeedWithinRange(*p, tick) : seed;
    device.Changed();
    return true;
}

bool ReadDeviceTag(const Device& device, BinaryReader& in) {
    char tag[4];
    if (!in.ReadBytes(tag, 4)) return false;
    if (std::memcmp(tag, device.GetTag(), 4) == 0) return true;
    // strnlen stops at four, as the tag need not end in a null.
    return in.Fail(std::string("its tag is not \"") + std::string(device.GetTag(), strnlen(device.GetTag(), 4)) + "\"");
}

bool WriteDeviceTag(const Device& device, BinaryWriter& out) { return out.WriteBytes(device.GetTag(), 4); }

} // namespace Tellurix
