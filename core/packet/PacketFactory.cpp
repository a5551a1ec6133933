// Packet creation by type and release through the packet core.
#include <new>

#include "core/HostGlobalAccess.h"
#include "core/TXException.h"
#include "core/packet/ParamPacket.h"
#include "core/packet/Packets.h"

namespace Tellurix::SimpleCoreImplementation {

namespace {
// Each code must build the class whose kPacketType equals it, because the typed casts compare only
// the code before a static_cast. Null marks an unknown code; CreatePacket then empties the handle
// instead of throwing.
TXPacket* MakePacket(int type) {
    switch (type) {
    case PACKET_PARAMETER: return new ParamPacket;
    case PACKET_SCALAR: return new ScalarPacket;
    case PACKET_HEIGHTFIELD: return new HField;
    case PACKET_BITMAP: return new BMPacket;
    case PACKET_COORDINATE: return new CoordPacket;
    case PACKET_TEXT: return new TextPacket;
    case PACKET_TERRAIN_COMBO: return new TerrainComboPacket;
    case PACKET_MESH: return new MeshPacket;
    default: return nullptr;
    }
}
} // namespace

PacketRef& PacketImpl::CreatePacket(PacketRef& out, int type) {
    TXPacket* p = nullptr;
    try {
        p = MakePacket(type);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException(0, GetBytesInUse());
    }
    if (!p) {
        out.Reset();
        return out;
    }
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        try {
            // Registered before any handle holds the packet, so a failed insert can delete it
            // outright.
            live.emplace(p, 1);
        } catch (...) {
            delete p;
            throw OutOfMemoryException(0, bytesInUse);
        }
    }
    // Done after the lock is dropped: Attach also releases whatever out held before, which may
    // destroy that packet.
    out.Attach(p);  // the packet's initial reference
    return out;
}

// Reached from TXPacket::Kill when the last reference goes. The entry is erased before the delete,
// so SnapshotPackets cannot meet a destroyed packet in the map.
void PacketImpl::ReleasePacket(TXPacket* packet) {
    if (!packet) return;
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        live.erase(packet);
    }
    // Destroyed outside the lock: the destructor frees cells and may release further packets
    // (a combination's parts), each of which takes the lock again.
    delete packet;
}

// Takes no references: holding the lock is enough, since ReleasePacket needs it to erase an entry
// before deleting. A packet whose last reference has just gone may still be listed.
std::vector<PacketFigures> PacketImpl::SnapshotPackets() {
    std::vector<PacketFigures> out;
    std::lock_guard<std::recursive_mutex> g(lock);
    out.reserve(live.size());
    for (const auto& [packet, unused] : live) {
        PacketFigures f;
        f.tag = packet->GetTag();
        f.refCount = packet->GetRefCount();
        f.type = packet->GetType();
        f.dataSize = packet->GetDataSize();
        f.pagedOut = packet->IsPagedOut();
        f.pageable = packet->GetPageable();
        f.pinned = packet->GetPinCount() > 0;
        out.push_back(std::move(f));
    }
    return out;
}

} // namespace Tellurix::SimpleCoreImplementation
