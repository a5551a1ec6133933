#pragma once
// A build's packets per device: what arrived at each device's ports, what it put on its
// outputs, its preview packet and whether it is built. Records are keyed by device id and
// live in map nodes allocated from the packet core, so a record's address stays valid until
// the record is removed.
//
// Locking. The set's lock guards the map, the one-entry cache and the slots that a page-out
// reads (outputs, inputs, mask, preview, and the sizes of the slot vectors). Every accessor
// of those slots takes the lock for the moment it reads or swaps the reference; a replaced
// packet is released after the lock is let go. PageOut holds the lock for its whole pass, so
// a slot is never replaced while its packet is being written out, and a packet that a
// page-out is working on cannot lose its last reference under it. Every packet that the set
// stores or hands out carries the set's lock as its paging lock, so a consumer that pins a
// packet and pages it in waits for a page-out of that packet to finish. Parameter and
// coordinate slots are never paged out; GetParameterSlot and GetCoordinateSlot hand the slot
// itself to the device that owns the record.
//
// Lock order: a result set's lock before the packet core's lock. The packet core releases
// its own lock before it asks for a page-out.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "core/CoreAllocator.h"
#include "core/DocumentInterface.h"
#include "core/packet/PacketRef.h"

class Device;

// Slot kinds of DeviceBuildResult::GetPacket (not the PortKind numbering).
enum ResultSlotKind : int {
    RESULT_SLOT_INPUT = 0,
    RESULT_SLOT_OUTPUT = 1,
    RESULT_SLOT_MASK = 2,
    RESULT_SLOT_PARAMETER = 3,
    RESULT_SLOT_COORDINATE = 4,
    RESULT_SLOT_PREVIEW = 5,
};

// States of a DeviceBuildResult.
enum ResultState : int32_t {
    RESULT_NOT_BUILT = 0,
    RESULT_BUILT = 2,
    RESULT_HANDED_ON = 3,   // built, its outputs were moved on to the consumers
};

class DeviceBuildResult {
public:
    using PacketVector = std::vector<PacketRef, CoreAllocator<PacketRef>>;

    // State 0, one null slot per port of the device (none for a null device).
    DeviceBuildResult(std::recursive_mutex* setLock, const Device* device);
    DeviceBuildResult(const DeviceBuildResult& o);
    DeviceBuildResult(DeviceBuildResult&& o) noexcept;
    DeviceBuildResult& operator=(const DeviceBuildResult& o);
    DeviceBuildResult& operator=(DeviceBuildResult&& o) noexcept;
    ~DeviceBuildResult() { NoteBuilt(state.load(std::memory_order_relaxed), RESULT_NOT_BUILT); }

    // One slot per output, input and parameter port; new slots are null, slots past the new
    // size are released. True.
    bool SizeForDevice(const Device* device);

    // Each setter stores the reference (releasing the old one) and answers true; an index
    // outside the slots answers false and stores nothing.
    bool SetInput(int index, PacketRef packet);
    bool SetOutput(int index, PacketRef packet);
    bool SetCoordinate(PacketRef packet);
    bool SetParameter(int index, PacketRef packet);   // tagged "Parameter Packet", not pageable
    bool SetMask(PacketRef packet);                   // tagged "Mask Packet"
    bool SetPreviewPacket(PacketRef packet);

    // The slot itself, its packet made resident and not pageable, for the owning device to
    // read or replace. An index outside the slots throws Tellurix::TXException.
    PacketRef& GetParameterSlot(int index);
    PacketRef& GetCoordinateSlot();

    // The packet, made resident and not pageable, leaving the slot null.
    PacketRef TakeInput(int index);
    PacketRef TakeOutput(int index);
    PacketRef TakeMask();
    PacketRef TakePacket(int kind, int index);
    // The same without touching its paging state: the packet may be shared with other slots.
    PacketRef TakeInputAsIs(int index);

    // A new reference to a slot's packet (ResultSlotKind); null for an empty slot, an index
    // outside the slots or an unknown kind.
    PacketRef GetPacket(int kind, int index) const;
    // The same, pinned and paged in: it stays in memory until the handle goes.
    PinnedPacketRef GetPinnedPacket(int kind, int index) const;
    PinnedPacketRef GetInput(int index) const { return GetPinnedPacket(RESULT_SLOT_INPUT, index); }
    PinnedPacketRef GetOutput(int index) const { return GetPinnedPacket(RESULT_SLOT_OUTPUT, index); }
    PinnedPacketRef GetPreviewPacket() const { return GetPinnedPacket(RESULT_SLOT_PREVIEW, 0); }

    // Pages out every pageable, unpinned packet of outputs, inputs, mask and preview that is
    // still in memory; answers the bytes released. Holds the set's lock throughout.
    uint64_t PageOut();
    // Releases every packet (the vectors keep their sizes); state 0.
    void Reset();
    // Reset with the set's lock held by the caller: the packets are moved to `released`, to
    // be let go once the lock is released.
    void Reset(PacketVector& released);
    // Releases the input and mask packets (what a failed build leaves behind).
    void ReleaseInputsAndMask();

    int InputCount() const;
    int OutputCount() const;
    int ParameterCount() const;
    int32_t GetState() const { return state.load(std::memory_order_acquire); }
    void SetState(int32_t s) { NoteBuilt(state.exchange(s, std::memory_order_acq_rel), s); }
    // Moves on whenever a record of any set becomes built or stops being built (or a built
    // record goes): while it stands, every set's built records are those seen before.
    static uint64_t BuiltChanges() { return builtChanges.load(std::memory_order_acquire); }

    // ---- fields ----
    std::atomic<int32_t> state{RESULT_NOT_BUILT};
    PacketVector outputs;      // one per output port
    PacketVector inputs;       // one per input port
    PacketVector parameters;   // one per parameter port
    PacketRef mask;
    PacketRef coordinate;
    PacketRef preview;         // what previews of the device show (as a rule output 0)
    std::recursive_mutex* setLock = nullptr;   // the owning set's lock; also the paging lock

private:
    static inline std::atomic<uint64_t> builtChanges{0};
    static void NoteBuilt(int32_t was, int32_t now) {
        if ((was == RESULT_BUILT) != (now == RESULT_BUILT)) builtChanges.fetch_add(1, std::memory_order_acq_rel);
    }
    void Install(const PacketRef& p) const;   // the set's lock becomes the paging lock
    PacketRef* Slot(int kind, int index);
    const PacketRef* Slot(int kind, int index) const;
    bool Store(PacketRef& slot, PacketRef packet);
    // Slot `index` of a port vector under the lock; false when out of range.
    bool StoreAt(PacketVector& slots, int index, PacketRef packet);
    // Every field from `o` (copied or moved as `o` is), the caller holding the locks.
    template <class Other> void TakeFields(Other&& o);
};

namespace Tellurix {
// Allocates map nodes from the packet core's shared heap (never with page-out).
template <class T>
struct ResultNodeAllocator {
    using value_type = T;
    ResultNodeAllocator() noexcept = default;
    template <class U> ResultNodeAllocator(const ResultNodeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = CoreAllocate(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { CoreFree(p); }
    template <class U> bool operator==(const ResultNodeAllocator<U>&) const noexcept { return true; }
};
} // namespace Tellurix

class BuildResultSet : public Tellurix::PageableStore {
public:
    using RecordMap = std::map<uint32_t, DeviceBuildResult, std::less<uint32_t>,
                               Tellurix::ResultNodeAllocator<std::pair<const uint32_t, DeviceBuildResult>>>;

    BuildResultSet();
    ~BuildResultSet() override;
    BuildResultSet(const BuildResultSet&) = delete;
    BuildResultSet& operator=(const BuildResultSet&) = delete;

    // ---- virtual operations, in slot order ----
    // Forgets the device's results: every slot released, state 0 (the record is made when
    // missing).
    virtual void Falsify(Device* device);
    // Sizes the device's record to its ports (made when missing). True.
    virtual bool ResizeForDevice(Device* device);
    // Falsify for each device, given with its id in ascending id order, under one hold of
    // the lock and in one pass over the records.
    using DeviceById = std::pair<uint32_t, Device*>;
    void Falsify(std::span<const DeviceById> byId);

    // The device's record, made when missing. A null device throws Tellurix::TXException.
    // The address stays valid until RemoveDevice or Clear; the caller uses the record after
    // the set's lock is released.
    DeviceBuildResult& doGetDevice(const Device* device);
    // The record when there is one, else null; makes nothing.
    DeviceBuildResult* FindDevice(const Device* device);
    // A slot's packet of the device's record, looked up and read under one hold of the
    // set's lock, so a concurrent Clear or RemoveDevice cannot free the record in between.
    PacketRef FindDevicePacket(const Device* device, int kind, int index);
    void RemoveDevice(const Device* device);
    void Clear();
    // Pages out packets, records in ascending id order, until at least `bytes` were released
    // (0: all that can go). Answers the bytes released.
    uint64_t PageOut(uint64_t bytes);
    uint64_t PageOutBytes(uint64_t bytes) override { return PageOut(bytes); }

    size_t RecordCount();
    // Built records kept aside by id (an undo may give them back).
    using KeptRecords = std::map<uint32_t, DeviceBuildResult>;
    // While set, a built record that Falsify or RemoveDevice drops is first copied there
    // (the first one per device); the document sets it while an edit is open.
    void KeepDroppedIn(KeptRecords* kept) {
        std::lock_guard<std::recursive_mutex> g(lock);
        keptDropped = kept;
    }
    // Calls fn(id, record) for every record in id order, under the lock.
    template <class F>
    void ForEachRecord(F fn) {
        std::lock_guard<std::recursive_mutex> g(lock);
        for (auto& [id, record] : records) fn(id, record);
    }
    // Releases the input and mask packets of every record.
    void ReleaseInputsAndMasks();
    std::recursive_mutex& GetLock() { return lock; }

private:
    RecordMap records;
    KeptRecords* keptDropped = nullptr;
    uint32_t cachedId = 0;                 // device ids start at 1: 0 never matches
    DeviceBuildResult* cachedRecord = nullptr;
    std::recursive_mutex lock;
};

// What the device's world holds, in result set `resultSet`, at the upstream end of input
// `input`: the built packet that a dialog or a sample shows. Null when the input is not
// linked, the world has no such set or the upstream device is not built there.
PinnedPacketRef BuiltInputPacket(Device& device, int input, int resultSet);
