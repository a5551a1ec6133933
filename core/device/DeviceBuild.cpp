// The build-time operations of Device. The full protocol (result sets, masking, handing
// outputs on, preview packets) comes with the builder; these bodies keep its result codes.
#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/device/DeviceWorldHooks.h"
#include "core/device/PacketList.h"

int Device::Build(BuildContext& context) {
    if (!enabled) return BUILD_DISABLED;
    try {
        return BuildIfNeeded(context);
    } catch (const Tellurix::TXException&) {
        return BUILD_FAILED;
    }
}

int Device::BuildIfNeeded(BuildContext& context) { return Activate(context) ? BUILD_DONE : BUILD_NOT_BUILT; }

PacketRef Device::GetPreviewPacket(int) { return PacketRef(); }

PacketRef Device::GetOutputPacket(int, int) { return PacketRef(); }

int Device::EstimateOutputMemory() {
    int total = 0;
    for (const OutputPort* out : outputs)
        total += (static_cast<int>(out->fanOut.size()) + 1) *
                 Tellurix::WorldHooks::MemoryPerPacket(world, out->acceptedTypes);
    return total;
}

bool Device::PrepareOutputs(std::vector<PacketRef>&, BuildContext&) { return false; }

PacketList::PacketList(const Device* device, int listMode) : mode(listMode) {
    if (device) packets.resize(static_cast<size_t>(device->InputCount()));
}

PacketRef PacketList::Get(int i) const {
    if (i < 0 || i >= Count()) return PacketRef();
    return packets[static_cast<size_t>(i)].Ref();
}
