// Packet creation by type and release through the packet core.
#include "core/HostGlobalAccess.h"

namespace Tellurix::SimpleCoreImplementation {

PacketRef& PacketImpl::CreatePacket(PacketRef& out, int) { return out; }

void PacketImpl::ReleasePacket(TXPacket* packet) {
    if (!packet) return;
    std::lock_guard<std::recursive_mutex> g(lock);
    live.erase(packet);
}

} // namespace Tellurix::SimpleCoreImplementation
