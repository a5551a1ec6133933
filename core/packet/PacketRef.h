#pragma once
// Intrusive, thread-safe packet handles and the typed casts.
#include <cstddef>
#include <utility>

#include "core/packet/TXPacket.h"

class PacketRef {
public:
    PacketRef() noexcept = default;
    PacketRef(std::nullptr_t) noexcept {}
    PacketRef(const PacketRef& o) noexcept : packet(o.packet) { AddRef(packet); }
    PacketRef(PacketRef&& o) noexcept : packet(o.packet) { o.packet = nullptr; }
    ~PacketRef() { Release(packet); }

    PacketRef& operator=(const PacketRef& o) noexcept {
        TXPacket* old = packet;
        if (o.packet == old) return *this;
        AddRef(o.packet);
        packet = o.packet;
        Release(old);  // last: the old packet may own this handle
        return *this;
    }
    PacketRef& operator=(PacketRef&& o) noexcept {
        if (this == &o) return *this;
        TXPacket* old = packet;
        packet = o.packet;
        o.packet = nullptr;
        Release(old);
        return *this;
    }
    PacketRef& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    void Reset() noexcept {
        TXPacket* old = packet;
        packet = nullptr;
        Release(old);
    }
    // Takes over a reference the caller owns (the packet core's initial one) without adding.
    void Attach(TXPacket* p) noexcept {
        TXPacket* old = packet;
        packet = p;
        Release(old);
    }
    // Gives up the pointer without releasing its reference.
    TXPacket* Detach() noexcept {
        TXPacket* p = packet;
        packet = nullptr;
        return p;
    }
    // A new handle to p that adds a reference.
    static PacketRef Share(TXPacket* p) noexcept {
        PacketRef r;
        AddRef(p);
        r.packet = p;
        return r;
    }

    TXPacket* Get() const noexcept { return packet; }
    TXPacket* operator->() const noexcept { return packet; }
    TXPacket& operator*() const noexcept { return *packet; }
    explicit operator bool() const noexcept { return packet != nullptr; }
    bool IsNull() const noexcept { return packet == nullptr; }

    friend bool operator==(const PacketRef& a, const PacketRef& b) noexcept { return a.packet == b.packet; }
    friend bool operator==(const PacketRef& a, std::nullptr_t) noexcept { return a.packet == nullptr; }

    static void AddRef(TXPacket* p) noexcept {
        if (p) p->refCount.fetch_add(1, std::memory_order_relaxed);
    }
    // Drops one reference; the last one marks the packet as being killed and kills it.
    // A packet already being killed is left alone.
    static void Release(TXPacket* p) noexcept {
        if (!p) return;
        int32_t old = p->refCount.load(std::memory_order_relaxed);
        for (;;) {
            if (old == TXPacket::kKilledCount) return;
            int32_t next = old == 1 ? TXPacket::kKilledCount : old - 1;
            if (p->refCount.compare_exchange_weak(old, next, std::memory_order_acq_rel)) break;
        }
        if (old == 1) p->Kill();
    }

protected:
    TXPacket* packet = nullptr;
};

// The same handle holding a pointer of a derived class. Made only by the casts below and by
// the creation functions, so the pointer always has the class its type code says.
template <class T>
class TPacketRef : public PacketRef {
public:
    TPacketRef() noexcept = default;
    TPacketRef(std::nullptr_t) noexcept {}
    T* Get() const noexcept { return static_cast<T*>(packet); }
    T* operator->() const noexcept { return Get(); }
    T& operator*() const noexcept { return *Get(); }

    // For the casts: r must hold null or a T.
    static TPacketRef FromChecked(PacketRef r) noexcept {
        TPacketRef t;
        t.Attach(r.Detach());
        return t;
    }
};

class HField;
class BMPacket;
class ScalarPacket;
class ParamPacket;
class CoordPacket;
class TextPacket;
class TerrainComboPacket;
class MeshPacket;

using HFieldRef = TPacketRef<HField>;
using BMPacketRef = TPacketRef<BMPacket>;
using ScalarPacketRef = TPacketRef<ScalarPacket>;
using ParamPacketRef = TPacketRef<ParamPacket>;
using CoordPacketRef = TPacketRef<CoordPacket>;
using TextPacketRef = TPacketRef<TextPacket>;
using TerrainComboRef = TPacketRef<TerrainComboPacket>;
using MeshPacketRef = TPacketRef<MeshPacket>;

// A new reference when the packet's GetType equals the class's code, else null.
HFieldRef CastToHField(const PacketRef& src);                        // 4
BMPacketRef CastToBMPacket(const PacketRef& src);                    // 8
CoordPacketRef CastToCoordPacket(const PacketRef& src);              // 32
TextPacketRef CastToTextPacket(const PacketRef& src);                // 64
TerrainComboRef CastToTerrainComboPacket(const PacketRef& src);      // 128
// Takes its handle by value and moves it into the result: an rvalue source gives up its
// reference, an lvalue source keeps its own.
MeshPacketRef CastToMeshPacket(PacketRef src);                       // 256

// The same rule for any class with a kPacketType constant (scalar, parameter packets ...).
template <class T>
TPacketRef<T> PacketCast(const PacketRef& src) {
    if (!src || src->GetType() != T::kPacketType) return TPacketRef<T>();
    return TPacketRef<T>::FromChecked(src);
}

// A handle that also pins the packet: while it holds the packet, the data is in memory.
class PinnedPacketRef {
public:
    PinnedPacketRef() noexcept = default;
    PinnedPacketRef(std::nullptr_t) noexcept {}
    // Adds a reference, pins and pages the packet in (which may throw; nothing is held then).
    PinnedPacketRef(const PacketRef& r);
    PinnedPacketRef(const PinnedPacketRef& o);
    PinnedPacketRef(PinnedPacketRef&& o) noexcept : ref(std::move(o.ref)) {}
    ~PinnedPacketRef() { Unpin(); }

    PinnedPacketRef& operator=(const PacketRef& r);
    PinnedPacketRef& operator=(const PinnedPacketRef& o);
    PinnedPacketRef& operator=(PinnedPacketRef&& o) noexcept;

    void Reset() noexcept { Unpin(); }

    TXPacket* Get() const noexcept { return ref.Get(); }
    TXPacket* operator->() const noexcept { return ref.Get(); }
    TXPacket& operator*() const noexcept { return *ref.Get(); }
    explicit operator bool() const noexcept { return !ref.IsNull(); }
    bool IsNull() const noexcept { return ref.IsNull(); }
    const PacketRef& Ref() const noexcept { return ref; }
    operator const PacketRef&() const noexcept { return ref; }

private:
    void Unpin() noexcept;          // unpins and releases
    void PinAndPageIn(const PacketRef& r);
    PacketRef ref;
};
