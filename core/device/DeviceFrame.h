#pragma once
// Pieces shared by the plug-in libraries' device frames.
#include <cstdint>
#include <new>

#include "core/TXException.h"
#include "core/io/BinaryStream.h"

class Device;
class Parameter;

namespace Tellurix {

// Makes a device of type T: null when the object cannot be allocated or constructed
// (including when the packet core cannot hold a parameter's text).
template <class T>
Device* NewDeviceOrNull() {
    try {
        return new (std::nothrow) T;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const OutOfMemoryException&) {
        return nullptr;
    }
}

// Stores `seed` (or `tick` when seed is 0) into the integer parameter `seedParameter` and
// marks the device changed; answers true. A drawn tick outside the parameter's range is
// brought into it (SeedWithinRange), so a randomized seed is one the device can load back.
bool StoreSeedParameter(Device& device, const char* seedParameter, int seed, int32_t tick);

// A drawn number as a value of the integer parameter: itself when inside minimum..maximum,
// else minimum + its remainder over the range's size. Unranged (maximum below minimum) or
// non-integer parameters take it as it is.
int32_t SeedWithinRange(const Parameter& parameter, int64_t drawn);

// The device's 4-character type tag at the head of its record.
bool ReadDeviceTag(const Device& device, BinaryReader& in);
bool WriteDeviceTag(const Device& device, BinaryWriter& out);

} // namespace Tellurix
