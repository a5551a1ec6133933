/*
 * Holds the non-template helpers that the device types share: destruction, seed handling,
 * parameter texts and the head of the stored record.
 */
#include "plugins/basic/devices/BasicDevice.h"

#include <chrono>
#include <cstring>

#include "core/device/Parameter.h"

namespace Brisel {

void DestroyDevice(Device* device) { delete device; }

int32_t SeedTick() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    // The mask keeps the low 15 bits, so the result is never negative and wraps every 32768 ms:
    // 40000 becomes 7232.
    return static_cast<int32_t>(ms & 0x7FFF);
}

void RandomizeSeedCommand(Device* device) {
    if (device) device->RandomizeSeed(0);
}

bool StoreSeed(Device& device, const char* seedParameter, int seed) {
    // The clock is read only for seed 0; any other seed passes 0 as the last argument.
    return Tellurix::StoreSeedParameter(device, seedParameter, seed, seed == 0 ? SeedTick() : 0);
}

void DescribeParameter(Device& device, int i, const char* text) {
    if (Parameter* p = device.Parameters().GetParameter(i)) p->SetText(text);
}

void CentreOriginOfVersion1(Device& device, uint8_t version) {
    if (version == 1) {
        device.SetOriginMode(ORIGIN_LOCAL);
        device.SetOrigin(0.5f, 0.5f);
    }
}

bool LoadRecordHead(const Device& device, Tellurix::BinaryReader& in, uint8_t& version) {
    // On a foreign tag the && stops before the version is read, leaving `version` untouched.
    return Tellurix::ReadDeviceTag(device, in) && in.Read(version);
}

bool SaveRecordHead(const Device& device, Tellurix::BinaryWriter& out, uint8_t version) {
    return out.WriteBytes(device.GetTag(), 4) && out.Write<uint8_t>(version);
}

} // namespace Brisel
