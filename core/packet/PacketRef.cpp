#include "core/packet/PacketRef.h"

#include "core/packet/Packets.h"

namespace {
template <class T>
TPacketRef<T> CastTo(const PacketRef& src) {
    if (!src || src->GetType() != T::kPacketType) return TPacketRef<T>();
    return TPacketRef<T>::FromChecked(src);
}
} // namespace

HFieldRef CastToHField(const PacketRef& src) { return CastTo<HField>(src); }
BMPacketRef CastToBMPacket(const PacketRef& src) { return CastTo<BMPacket>(src); }
CoordPacketRef CastToCoordPacket(const PacketRef& src) { return CastTo<CoordPacket>(src); }
TextPacketRef CastToTextPacket(const PacketRef& src) { return CastTo<TextPacket>(src); }
TerrainComboRef CastToTerrainComboPacket(const PacketRef& src) { return CastTo<TerrainComboPacket>(src); }

MeshPacketRef CastToMeshPacket(PacketRef src) {
    if (!src || src->GetType() != MeshPacket::kPacketType) return MeshPacketRef();
    return MeshPacketRef::FromChecked(std::move(src));
}

// ---- pinned handles ------------------------------------------------------------------------

void PinnedPacketRef::PinAndPageIn(const PacketRef& r) {
    ref = r;
    TXPacket* p = ref.Get();
    if (!p) return;
    // Pin first: a page-out checks the pin count under the paging lock, so once PageIn
    // returns the data stays until the pin goes.
    p->pinCount.fetch_add(1);
    try {
        p->PageIn();
    } catch (...) {
        p->pinCount.fetch_sub(1);
        ref.Reset();
        throw;
    }
}

void PinnedPacketRef::Unpin() noexcept {
    TXPacket* p = ref.Get();
    if (!p) return;
    p->pinCount.fetch_sub(1);
    ref.Reset();
}

PinnedPacketRef::PinnedPacketRef(const PacketRef& r) { PinAndPageIn(r); }

PinnedPacketRef::PinnedPacketRef(const PinnedPacketRef& o) { PinAndPageIn(o.ref); }

PinnedPacketRef& PinnedPacketRef::operator=(const PacketRef& r) {
    if (&r == &ref) return *this;
    PacketRef keep = r;  // r may be owned by the packet released below
    Unpin();
    PinAndPageIn(keep);
    return *this;
}

PinnedPacketRef& PinnedPacketRef::operator=(const PinnedPacketRef& o) {
    if (this == &o) return *this;
    return *this = o.ref;
}

PinnedPacketRef& PinnedPacketRef::operator=(PinnedPacketRef&& o) noexcept {
    if (this == &o) return *this;
    Unpin();
    ref = std::move(o.ref);  // the pin moves with the pointer
    return *this;
}
