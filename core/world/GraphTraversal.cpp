/*
 * Walks the links between devices breadth first and turns them into a build order. The walks use a
 * growing list as their queue and mark a device when it is found rather than when it is visited,
 * so shared branches are visited once and cycles end. Collecting for a build target walks upstream
 * into a set, then sorts that set by counting feeders and appends the outcome to the queue as
 * levels. When the target sits inside a macro, the enclosing world is collected first and so gets
 * the lower levels.
 */
#include "core/world/GraphTraversal.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/device/Device.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorld.h"
#include "core/world/WorldBuildAccess.h"

namespace Tellurix {

// ---- DeviceSet -----------------------------------------------------------------------------

bool DeviceSet::Insert(Device* d) {
    // The list grows only when the hash set took the device as new, so both hold the same devices
    // and a repeated insert leaves the first position alone.
    if (!d || !members.insert(d).second) return false;
    order.push_back(d);
    return true;
}

bool DeviceSet::Erase(const Device* d) {
    // A device that was in members is also in order, so find cannot return end(), which erase does
    // not accept. The search is linear, unlike the membership test.
    if (!members.erase(d)) return false;
    order.erase(std::find(order.begin(), order.end(), d));
    return true;
}

namespace GraphOps {

namespace {

// Calls fn on the device behind each linked input-side port, in the walk order: inputs,
// parameter ports, mask, coordinate.
template <class F>
void ForEachFeeder(const Device* d, F fn) {
    // The answer of GetConnectedDevice is passed on untested, so fn must cope with null. A device
    // linked through two ports is passed twice.
    for (const Port* p : d->inputs)
        if (p) fn(p->GetConnectedDevice());
    for (const Port* p : d->parameterPorts)
        if (p) fn(p->GetConnectedDevice());
    fn(d->maskPort.GetConnectedDevice());
    fn(d->coordinatePort.GetConnectedDevice());
}

// Calls fn on the owner of each port that the device's outputs feed, in link order.
template <class F>
void ForEachConsumer(const Device* d, F fn) {
    for (const OutputPort* out : d->outputs)
        if (out)
            for (const Port* q : out->fanOut) fn(q ? q->owner : nullptr);
}

// The devices a walk has reached: open addressing over a flat table, so marking a device
// allocates nothing (the table doubles as it fills).
class ReachedDevices {
public:
    ReachedDevices() : slots(64, nullptr) {}
    explicit ReachedDevices(const Device* first) : ReachedDevices() { Insert(first); }
    // False when already reached (or null).
    bool Insert(const Device* d) {
        if (!d) return false;
        // Keeps the table at most half full, so a probe always meets an empty slot and ends. With
        // 64 slots the 32nd device still fits (32 * 2 = 64), while the next insert doubles the
        // table to 128.
        if ((count + 1) * 2 > slots.size()) Grow();
        for (size_t i = Slot(d);; i = (i + 1) & (slots.size() - 1)) {
            if (slots[i] == d) return false;
            if (!slots[i]) {
                slots[i] = d;
                ++count;
                return true;
            }
        }
    }

private:
    size_t Slot(const Device* d) const {
        // Drops the low address bits, which alignment tends to make equal, and mixes the rest by
        // multiplication. Masking with size - 1 needs a power of two, which holds because the
        // table starts at 64 and only doubles.
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(d)) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & (slots.size() - 1);
    }
    void Grow() {
        std::vector<const Device*> old(slots.size() * 2, nullptr);
        // The swap must come before rehashing: afterwards slots is the larger, empty table, and
        // Slot takes its mask from that size. The count stays as it is, since the same devices go
        // back in.
        old.swap(slots);
        for (const Device* d : old)
            if (d)
                for (size_t i = Slot(d);; i = (i + 1) & (slots.size() - 1))
                    if (!slots[i]) {
                        slots[i] = d;
                        break;
                    }
    }
    std::vector<const Device*> slots;
    size_t count = 0;
};

// Breadth first from all the starts at once: fn(d) at each device reached, the starts first
// (in their order), each once.
template <class F>
void WalkDownstreamOf(std::span<Device* const> starts, F fn) {
    std::vector<Device*> queue;
    ReachedDevices reached;
    for (Device* d : starts)
        if (reached.Insert(d)) queue.push_back(d);
    // An index is used because push_back may move the list's storage while the loop runs.
    for (size_t head = 0; head < queue.size(); ++head) {
        Device* d = queue[head];
        fn(d);
        ForEachConsumer(d, [&](Device* t) {
            if (reached.Insert(t)) queue.push_back(t);
        });
    }
}

} // namespace

std::vector<Device*> Downstream(Device* start) { return Downstream(std::span<Device* const>(&start, 1)); }

std::vector<Device*> Downstream(std::span<Device* const> starts) {
    std::vector<Device*> out;
    WalkDownstreamOf(starts, [&](Device* d) { out.push_back(d); });
    return out;
}

std::vector<Device*> Feeders(const Device* d) {
    std::vector<Device*> out;
    if (d)
        ForEachFeeder(d, [&](Device* f) {
            if (f) out.push_back(f);
        });
    return out;
}

std::vector<Device*> Consumers(const Device* d) {
    std::vector<Device*> out;
    if (d)
        ForEachConsumer(d, [&](Device* c) {
            if (c) out.push_back(c);
        });
    return out;
}

bool WalkDownstream(Device* start, GraphOpItr& op) {
    // The answer of op is ignored here, so it cannot cut the walk short.
    if (start) WalkDownstreamOf(std::span<Device* const>(&start, 1), [&](Device* d) { op(d); });
    return true;
}

Device* FindDownstream(Device* start, GraphOpItr& match, GraphOpItr& path) {
    if (!start) return nullptr;
    struct Step {
        Device* device;
        size_t from;   // index of the step it was reached from; npos for start
    };
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<Step> steps{{start, kNone}};
    ReachedDevices visited(start);
    for (size_t head = 0; head < steps.size(); ++head) {
        Device* d = steps[head].device;
        if (match(d)) {
            // Follows the from indices back, so path sees the match first and start last. With
            // start feeding A and A feeding the match, the calls are match, A, start.
            for (size_t i = head; i != kNone; i = steps[i].from) path(steps[i].device);
            return d;
        }
        ForEachConsumer(d, [&](Device* t) {
            if (visited.Insert(t)) steps.push_back({t, head});
        });
    }
    return nullptr;
}

void WalkUpstream(Device* start, GraphOpItr& op) {
    if (!start) return;
    std::vector<Device*> queue{start};
    ReachedDevices visited(start);
    for (size_t head = 0; head < queue.size(); ++head) {
        Device* d = queue[head];
        // Stops only this branch. Devices already queued are still visited, and a feeder of d can
        // still be reached by another route.
        if (op(d)) continue;
        ForEachFeeder(d, [&](Device* f) {
            if (visited.Insert(f)) queue.push_back(f);
        });
    }
}

bool SortTopological(BuildQueue& queue, const DeviceSet& set) {
    const int32_t base = queue.maxLevel + 1;
    std::unordered_map<const Device*, int> inCount;
    std::deque<BuildQueueEntry> work;
    for (Device* d : set) {
        int n = 0;
        // Counts links, not distinct feeders: a device feeding d through two ports adds 2, and the
        // consumer loop below takes those 2 off again, one per link.
        ForEachFeeder(d, [&](Device* f) {
            if (f && set.Contains(f)) ++n;
        });
        inCount[d] = n;
        if (n == 0) work.push_back({d, base, false});
    }
    if (work.empty()) return false;
    while (!work.empty()) {
        BuildQueueEntry e = work.front();
        work.pop_front();
        int counted = 0;
        ForEachConsumer(e.device, [&](Device* t) {
            if (!t) return;
            auto it = inCount.find(t);
            if (it == inCount.end()) return;
            ++counted;
            // The last feeder to be handled sets the level. Entries leave work in level order, so
            // that feeder has the highest one: with A feeding B and C, and B feeding C, the levels
            // are 0, 1 and 2. Devices on a cycle, or below one, never drop to 0 and stay out of
            // the queue.
            if (--it->second == 0) work.push_back({t, e.level + 1, false});
        });
        if (counted == 0) e.terminal = true;
        if (queue.maxLevel < e.level) queue.maxLevel = e.level;
        queue.entries.push_back(e);
    }
    return true;
}

} // namespace GraphOps

// ---- visitors ------------------------------------------------------------------------------

bool FalsifyItr::operator()(Device* device) {
    if (device) FalsifyIn(sets, {&device, 1});
    return true;
}

void FalsifyIn(BuildResultSet* const (&sets)[3], std::span<Device* const> devices) {
    std::vector<BuildResultSet::DeviceById> byId;
    byId.reserve(devices.size());
    for (Device* d : devices)
        if (d) byId.emplace_back(uint32_t(d->GetId()), d);
    // std::unique drops only neighbouring repeats, so equal ids must first be brought together: 7,
    // 3, 7 becomes 3, 7, 7 and then 3, 7.
    std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A device listed twice is falsified once.
    byId.erase(std::unique(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               byId.end());
    for (int s : {1, 0, 2})
        if (sets[s]) sets[s]->Falsify(byId);
    for (Device* d : devices) d->OnResultsReset();
}

bool IsBuiltOp::operator()(Device* device) {
    // Inserted before its state is known, so a built device at which the walk stops is in the set
    // as well.
    set.Insert(device);
    // Without a result set the device counts as not built, so the walk goes on to the top of the
    // graph.
    int32_t state = RESULT_NOT_BUILT;
    if (context.results) state = context.results->doGetDevice(device).GetState();
    bool fed = false;
    for (const Port* p : device->inputs)
        if (p && p->GetConnectedDevice()) fed = true;
    // Never set back to false, so one such device anywhere in the walk is enough.
    if (!fed && state != RESULT_BUILT) needsOuterWorld = true;
    return state == RESULT_BUILT;
}

} // namespace Tellurix

// ---- BuildQueue ----------------------------------------------------------------------------

bool BuildQueue::CollectWorld(const DeviceWorld& world) {
    Tellurix::DeviceSet set;
    for (Device* d : WorldBuildAccess::Devices(world)) set.Insert(d);
    Tellurix::GraphOps::SortTopological(*this, set);
    // The sort answers true even when it ordered just part of the set, so the sizes are compared
    // to find a cycle. Entries already queued would count too, so the queue must be empty on
    // entry.
    if (!world.Devices().empty() && entries.size() < set.Size()) {
        Clear();
        return false;
    }
    return true;
}

void BuildQueue::CollectForDevice(BuildContext& context, Device* device) { Collect(context, device, true); }

void BuildQueue::Collect(BuildContext& context, Device* device, bool top) {
    if (!device) return;
    Tellurix::DeviceSet set;
    Tellurix::IsBuiltOp op(context, set);
    Tellurix::GraphOps::WalkUpstream(device, op);
    if (op.needsOuterWorld) {
        const DeviceWorld* world = device->GetWorld();
        Tellurix::ContainerDeviceInterface* container = world ? world->GetOwner() : nullptr;
        Device* macro = container ? container->GetContainerDevice() : nullptr;
        // Runs before this world's own sort, which starts at maxLevel + 1, so what feeds the macro
        // lands on lower levels than the devices inside it.
        if (macro && macro != device) Collect(context, macro, false);
    }
    // On the outer rounds the device is the macro itself, which served only as the start of the
    // walk; its contents are queued by the inner round instead.
    if (!top) set.Erase(device);
    Tellurix::GraphOps::SortTopological(*this, set);
}

std::vector<Device*> BuildQueue::GetDevices() const {
    std::vector<Device*> out;
    out.reserve(entries.size());
    for (const BuildQueueEntry& e : entries) out.push_back(e.device);
    return out;
}

std::vector<BuildQueueEntry> BuildQueue::GetEntries() const {
    return std::vector<BuildQueueEntry>(entries.begin(), entries.end());
}
