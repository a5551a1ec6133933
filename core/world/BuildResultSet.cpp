/*
 * Keeps a build's packets per device and lends, moves or drops them while a page-out may run on
 * another thread. Records share their set's mutex, and the setters let a replaced packet go only
 * after releasing it. Packets leave a record as new references, as pinned handles or by being
 * moved out. The set finds records by id, with a one-entry cache in front of the map, and can keep
 * a built record aside before it is reset or removed. The mutex is recursive because set
 * operations call record methods that lock it again.
 */
#include "core/world/BuildResultSet.h"

#include <algorithm>
#include <utility>

#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/world/DeviceWorld.h"

namespace {

// Holds a lock when there is one.
class OptionalLock {
public:
    explicit OptionalLock(std::recursive_mutex* m) : m(m) {
        if (m) m->lock();
    }
    ~OptionalLock() {
        if (m) m->unlock();
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;
private:
    std::recursive_mutex* m;
};

bool InRange(const DeviceBuildResult::PacketVector& v, int index) {
    return index >= 0 && static_cast<size_t>(index) < v.size();
}

// Not pageable, and back in memory when it was out.
void MakeResident(const PacketRef& p) {
    if (p) p->SetPageable(false);
}

// Pageable as its type allows; back in memory when that is not at all but it is out.
void PageableFromType(const PacketRef& p) {
    if (!p) return;
    if (!p->SetPageable(true) && p->IsPagedOut()) p->PageIn();
}

} // namespace

// ---- DeviceBuildResult ---------------------------------------------------------------------

DeviceBuildResult::DeviceBuildResult(std::recursive_mutex* lock, const Device* device) : setLock(lock) {
    if (device) SizeForDevice(device);
}

// Each std::forward copies or moves just the field it names, so the rest of `o` stays readable.
// The state is copied even on a move: a moved-from record keeps its state though its packets are
// gone. Taking a built record into a fresh one moves builtChanges on by one.
template <class Other>
void DeviceBuildResult::TakeFields(Other&& o) {
    const int32_t now = o.state.load();
    NoteBuilt(state.exchange(now), now);
    outputs = std::forward<Other>(o).outputs;
    inputs = std::forward<Other>(o).inputs;
    parameters = std::forward<Other>(o).parameters;
    mask = std::forward<Other>(o).mask;
    coordinate = std::forward<Other>(o).coordinate;
    preview = std::forward<Other>(o).preview;
    // The lock pointer comes along too, so a record kept outside the set still locks the set's
    // mutex, which must outlive that use.
    setLock = o.setLock;
}

DeviceBuildResult::DeviceBuildResult(const DeviceBuildResult& o) {
    OptionalLock g(o.setLock);
    TakeFields(o);
}

DeviceBuildResult::DeviceBuildResult(DeviceBuildResult&& o) noexcept {
    OptionalLock g(o.setLock);
    TakeFields(std::move(o));
}

// The full copy is made first, so a failed allocation leaves this record as it was; only then does
// the move assignment replace the contents.
DeviceBuildResult& DeviceBuildResult::operator=(const DeviceBuildResult& o) {
    if (this == &o) return *this;
    DeviceBuildResult copy(o);
    return *this = std::move(copy);
}

DeviceBuildResult& DeviceBuildResult::operator=(DeviceBuildResult&& o) noexcept {
    if (this == &o) return *this;
    DeviceBuildResult old(std::move(*this));   // released after the locks are let go
    {
        OptionalLock g1(o.setLock);
        OptionalLock g2(setLock == o.setLock ? nullptr : setLock);
        TakeFields(std::move(o));
    }
    return *this;
}

// Shrinking from 4 slots to 2 moves slots 3 and 2 into `dropped`, which is destroyed after the
// inner block has let the lock go. A negative count is taken as 0, and a null device changes
// nothing yet answers true.
bool DeviceBuildResult::SizeForDevice(const Device* device) {
    if (!device) return true;
    PacketVector dropped;   // released outside the lock
    {
        OptionalLock g(setLock);
        auto resize = [&dropped](PacketVector& v, int count) {
            size_t n = count > 0 ? static_cast<size_t>(count) : 0;
            while (v.size() > n) {
                dropped.push_back(std::move(v.back()));
                v.pop_back();
            }
            v.resize(n);
        };
        resize(outputs, device->OutputCount());
        resize(inputs, device->InputCount());
        resize(parameters, static_cast<int>(device->ParameterPorts().size()));
    }
    return true;
}

void DeviceBuildResult::Install(const PacketRef& p) const {
    if (p && setLock) p->SetPagingLock(setLock);
}

// The range is tested under the lock, since SizeForDevice may be resizing the vector on another
// thread. A refused packet is not given the set's paging lock.
bool DeviceBuildResult::StoreAt(PacketVector& slots, int index, PacketRef packet) {
    PacketRef old;   // released outside the lock
    {
        OptionalLock g(setLock);
        if (!InRange(slots, index)) return false;
        Install(packet);
        old = std::exchange(slots[static_cast<size_t>(index)], std::move(packet));
    }
    return true;
}

bool DeviceBuildResult::Store(PacketRef& slot, PacketRef packet) {
    Install(packet);
    {
        OptionalLock g(setLock);
        std::swap(slot, packet);
    }
    return true;   // the old packet goes with `packet`, outside the lock
}

// The paging state is settled before the index is tested, so it changes even when the packet is
// then refused.
bool DeviceBuildResult::SetInput(int index, PacketRef packet) {
    PageableFromType(packet);
    return StoreAt(inputs, index, std::move(packet));
}

bool DeviceBuildResult::SetOutput(int index, PacketRef packet) {
    PageableFromType(packet);
    return StoreAt(outputs, index, std::move(packet));
}

bool DeviceBuildResult::SetCoordinate(PacketRef packet) {
    // The coordinate slot is never paged out by the set; the packet's own paging follows its
    // type as for the other slots.
    PageableFromType(packet);
    return Store(coordinate, std::move(packet));
}

bool DeviceBuildResult::SetParameter(int index, PacketRef packet) {
    if (packet) {
        packet->SetTag("Parameter Packet");
        MakeResident(packet);
    }
    return StoreAt(parameters, index, std::move(packet));
}

bool DeviceBuildResult::SetMask(PacketRef packet) {
    if (packet) packet->SetTag("Mask Packet");
    PageableFromType(packet);
    return Store(mask, std::move(packet));
}

bool DeviceBuildResult::SetPreviewPacket(PacketRef packet) {
    PageableFromType(packet);
    return Store(preview, std::move(packet));
}

// Only the lookup is locked; the caller uses the reference without the lock. Fetch the slot again
// after SizeForDevice, which may move the vector's storage or drop the slot.
PacketRef& DeviceBuildResult::GetParameterSlot(int index) {
    PacketRef* slot;
    {
        OptionalLock g(setLock);
        if (!InRange(parameters, index))
            throw Tellurix::TXException("DeviceBuildResult: parameter slot out of range");
        slot = &parameters[static_cast<size_t>(index)];
    }
    MakeResident(*slot);
    return *slot;
}

PacketRef& DeviceBuildResult::GetCoordinateSlot() {
    MakeResident(coordinate);
    return coordinate;
}

// Moves a slot's packet out under the set's lock; it is made resident after the lock is let go.
PacketRef DeviceBuildResult::TakePacket(int kind, int index) {
    PacketRef p;
    {
        OptionalLock g(setLock);
        PacketRef* slot = Slot(kind, index);
        if (!slot) return p;
        p = std::move(*slot);
    }
    MakeResident(p);
    return p;
}

PacketRef DeviceBuildResult::TakeInput(int index) { return TakePacket(RESULT_SLOT_INPUT, index); }

PacketRef DeviceBuildResult::TakeInputAsIs(int index) {
    OptionalLock g(setLock);
    PacketRef* slot = Slot(RESULT_SLOT_INPUT, index);
    return slot ? std::move(*slot) : PacketRef();
}
PacketRef DeviceBuildResult::TakeOutput(int index) { return TakePacket(RESULT_SLOT_OUTPUT, index); }
PacketRef DeviceBuildResult::TakeMask() { return TakePacket(RESULT_SLOT_MASK, 0); }

// Takes no lock: the caller must hold it while using the pointer, which a resize can invalidate.
// The index counts only for inputs, outputs and parameters; the single slots ignore it, so
// RESULT_SLOT_MASK with index 7 still answers the mask.
PacketRef* DeviceBuildResult::Slot(int kind, int index) {
    switch (kind) {
    case RESULT_SLOT_INPUT: return InRange(inputs, index) ? &inputs[static_cast<size_t>(index)] : nullptr;
    case RESULT_SLOT_OUTPUT: return InRange(outputs, index) ? &outputs[static_cast<size_t>(index)] : nullptr;
    case RESULT_SLOT_MASK: return &mask;
    case RESULT_SLOT_PARAMETER:
        return InRange(parameters, index) ? &parameters[static_cast<size_t>(index)] : nullptr;
    case RESULT_SLOT_COORDINATE: return &coordinate;
    case RESULT_SLOT_PREVIEW: return &preview;
    default: return nullptr;
    }
}

const PacketRef* DeviceBuildResult::Slot(int kind, int index) const {
    return const_cast<DeviceBuildResult*>(this)->Slot(kind, index);
}

PacketRef DeviceBuildResult::GetPacket(int kind, int index) const {
    OptionalLock g(setLock);
    const PacketRef* slot = Slot(kind, index);
    if (!slot) return PacketRef();
    // A packet written straight into a slot from GetParameterSlot or GetCoordinateSlot did not
    // pass through StoreAt or Store, so the paging lock is set on the way out as well.
    Install(*slot);
    return *slot;
}

PinnedPacketRef DeviceBuildResult::GetPinnedPacket(int kind, int index) const {
    PacketRef p = GetPacket(kind, index);
    return PinnedPacketRef(p);   // pins, then pages in under the packet's paging lock
}

// Adds a packet's size, read beforehand, only when its PageOut answers true. A packet held in two
// slots counts once, as the second visit finds it paged out. Exceptions other than TXException end
// the pass and reach the caller.
uint64_t DeviceBuildResult::PageOut() {
    OptionalLock g(setLock);
    uint64_t total = 0;
    auto pageOne = [this, &total](const PacketRef& p) {
        if (!p || !p->GetPageable() || p->GetPinCount() != 0 || p->IsPagedOut()) return;
        uint64_t size = p->GetDataSize();
        Install(p);
        try {
            if (p->PageOut()) total += size;
        } catch (const Tellurix::TXException&) {
            // A page file that cannot be written: the packet stays in memory, not counted.
        }
    };
    for (const PacketRef& p : outputs) pageOne(p);
    for (const PacketRef& p : inputs) pageOne(p);
    pageOne(mask);
    pageOne(preview);
    return total;
}

void DeviceBuildResult::Reset() {
    // Declared before the guard and so destroyed after it; swapping these two lines would release
    // the packets under the lock.
    PacketVector released;   // let go outside the lock
    OptionalLock g(setLock);
    Reset(released);
}

void DeviceBuildResult::Reset(PacketVector& released) {
    // A record that holds no packet only changes its state: marking a long chain unbuilt
    // costs no allocation per device.
    auto take = [&](PacketRef& p) {
        if (p) released.push_back(std::move(p));
    };
    for (PacketRef& p : outputs) take(p);
    for (PacketRef& p : inputs) take(p);
    for (PacketRef& p : parameters) take(p);
    take(mask);
    take(coordinate);
    take(preview);
    SetState(RESULT_NOT_BUILT);
}

void DeviceBuildResult::ReleaseInputsAndMask() {
    PacketVector oldInputs;
    PacketRef oldMask;
    {
        OptionalLock g(setLock);
        for (PacketRef& p : inputs) oldInputs.push_back(std::move(p));
        oldMask = std::move(mask);
    }
}

int DeviceBuildResult::InputCount() const {
    OptionalLock g(setLock);
    return static_cast<int>(inputs.size());
}
int DeviceBuildResult::OutputCount() const {
    OptionalLock g(setLock);
    return static_cast<int>(outputs.size());
}
int DeviceBuildResult::ParameterCount() const {
    OptionalLock g(setLock);
    return static_cast<int>(parameters.size());
}

// ---- BuildResultSet ------------------------------------------------------------------------

BuildResultSet::BuildResultSet() = default;

BuildResultSet::~BuildResultSet() { Clear(); }

// The cache is filled when the map lookup succeeds, not when a record is made, so a new record
// enters it on its second lookup. Holding the address works because map nodes do not move when
// others are added or erased.
DeviceBuildResult& BuildResultSet::doGetDevice(const Device* device) {
    if (!device) throw Tellurix::TXException("Null device pointer to doGetDevice()!");
    uint32_t id = static_cast<uint32_t>(device->GetId());
    std::lock_guard<std::recursive_mutex> g(lock);
    if (cachedRecord && id == cachedId) return *cachedRecord;
    auto it = records.find(id);
    if (it != records.end()) {
        cachedId = id;
        cachedRecord = &it->second;
        return it->second;
    }
    auto inserted = records.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                                    std::forward_as_tuple(&lock, device));
    return inserted.first->second;
}

DeviceBuildResult* BuildResultSet::FindDevice(const Device* device) {
    if (!device) return nullptr;
    uint32_t id = static_cast<uint32_t>(device->GetId());
    std::lock_guard<std::recursive_mutex> g(lock);
    if (cachedRecord && id == cachedId) return cachedRecord;
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
}

PacketRef BuildResultSet::FindDevicePacket(const Device* device, int kind, int index) {
    std::lock_guard<std::recursive_mutex> g(lock);
    DeviceBuildResult* r = FindDevice(device);
    return r ? r->GetPacket(kind, index) : PacketRef();
}

// Wraps the device in a span of one so that both forms follow the same rules; a device without a
// record is left without one.
void BuildResultSet::Falsify(Device* device) {
    if (!device) throw Tellurix::TXException("Null device pointer to doGetDevice()!");
    const DeviceById one{uint32_t(device->GetId()), device};
    Falsify(std::span<const DeviceById>(&one, 1));
}

// Walks the records and the sorted ids side by side. The iterator only moves forward, so an id
// smaller than an earlier one can be missed. With records 1 to 100 and ids 1 and 50, seven single
// steps lead from record 1 to 8, and the eighth turns into a search for 50. The iterator stays on
// a record after its reset, so a repeated id just resets an empty record.
void BuildResultSet::Falsify(std::span<const DeviceById> byId) {
    DeviceBuildResult::PacketVector released;   // let go after the lock
    std::lock_guard<std::recursive_mutex> g(lock);
    auto it = byId.empty() ? records.end() : records.lower_bound(byId.front().first);
    for (size_t i = 0; i < byId.size(); ++i) {
        const uint32_t id = byId[i].first;
        // Ids close together are a few steps apart; a far one is searched for.
        for (int steps = 0; it != records.end() && it->first < id; ++it)
            if (++steps == 8) {
                it = records.lower_bound(id);
                break;
            }
        // A device without a record has nothing built to let go of.
        if (it == records.end() || it->first != id) continue;
        DeviceBuildResult& record = it->second;
        // Only RESULT_BUILT is kept, as a handed-on record has moved its outputs away. The copy
        // must come before Reset empties the slots, and emplace ignores an id already present, so
        // the first version stays.
        if (keptDropped && record.GetState() == RESULT_BUILT) keptDropped->emplace(id, record);
        record.Reset(released);
    }
}

bool BuildResultSet::ResizeForDevice(Device* device) {
    doGetDevice(device).SizeForDevice(device);
    return true;
}

void BuildResultSet::RemoveDevice(const Device* device) {
    if (!device) return;
    uint32_t id = static_cast<uint32_t>(device->GetId());
    std::lock_guard<std::recursive_mutex> g(lock);
    // The cache must let go before the erase, or the next lookup of this id would answer a freed
    // record.
    if (cachedRecord && cachedId == id) {
        cachedId = 0;
        cachedRecord = nullptr;
    }
    auto it = records.find(id);
    if (it == records.end()) return;
    if (keptDropped && it->second.GetState() == RESULT_BUILT) keptDropped->emplace(id, std::move(it->second));
    records.erase(it);
}

void BuildResultSet::Clear() {
    std::lock_guard<std::recursive_mutex> g(lock);
    records.clear();
    cachedId = 0;
    cachedRecord = nullptr;
}

// The target is tested after each whole record, so more than asked may go: with 100 wanted and
// records giving 60, 70 and 50, the pass stops after the second with 130.
uint64_t BuildResultSet::PageOut(uint64_t bytes) {
    std::lock_guard<std::recursive_mutex> g(lock);
    uint64_t total = 0;
    for (auto& entry : records) {
        total += entry.second.PageOut();
        if (bytes != 0 && total >= bytes) break;
    }
    return total;
}

size_t BuildResultSet::RecordCount() {
    std::lock_guard<std::recursive_mutex> g(lock);
    return records.size();
}

void BuildResultSet::ReleaseInputsAndMasks() {
    std::lock_guard<std::recursive_mutex> g(lock);
    for (auto& entry : records) entry.second.ReleaseInputsAndMask();
}

// Follows the link from the input port to the upstream device, then finds which of its outputs
// feeds the port, since records store packets by output index. FindDevice is used because it makes
// no record, so asking adds nothing to the set. Each missing step ends in an empty handle.
PinnedPacketRef BuiltInputPacket(Device& device, int input, int resultSet) {
    if (input < 0 || input >= device.InputCount() || !device.GetWorld()) return PinnedPacketRef();
    Port* port = device.Inputs()[static_cast<size_t>(input)];
    Device* upstream = port->GetConnectedDevice();
    if (!upstream) return PinnedPacketRef();
    const int k = upstream->FindOutputIndexOf(port);
    if (k < 0) return PinnedPacketRef();
    BuildResultSet* set = device.GetWorld()->GetResultSet(resultSet);
    DeviceBuildResult* record = set ? set->FindDevice(upstream) : nullptr;
    return record ? record->GetOutput(k) : PinnedPacketRef();
}
