#pragma once
// Walks over the device graph (downstream, upstream, dependency order) and the queue of
// devices that a build runs. The walks lock nothing; the graph must not change while one
// runs (it is edited on the GUI thread while no build is running).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_set>
#include <vector>

class Device;
class DeviceWorld;
class BuildContext;
class BuildResultSet;

namespace Tellurix {

// Devices in the order they were added, with constant-time membership. Collections keep
// this order, so the first level of a sort comes out the same on every run.
class DeviceSet {
public:
    bool Insert(Device* d);          // false when already present or null
    bool Contains(const Device* d) const { return members.count(d) != 0; }
    bool Erase(const Device* d);
    size_t Size() const { return order.size(); }
    bool Empty() const { return order.empty(); }
    const std::vector<Device*>& Devices() const { return order; }
    std::vector<Device*>::const_iterator begin() const { return order.begin(); }
    std::vector<Device*>::const_iterator end() const { return order.end(); }

private:
    std::vector<Device*> order;
    std::unordered_set<const Device*> members;
};

namespace GraphOps {

// What a walk does at each device; what the answer means depends on the walk.
class GraphOpItr {
public:
    virtual ~GraphOpItr() = default;
    virtual bool operator()(Device* device) = 0;
};

// Visits start and everything downstream of it, breadth first, each device once. True.
bool WalkDownstream(Device* start, GraphOpItr& op);
// Start and everything downstream of it, in the order WalkDownstream visits them.
std::vector<Device*> Downstream(Device* start);
// The starts and everything downstream of any of them, each once, from one breadth-first
// walk: the starts in their order, then the devices below them.
std::vector<Device*> Downstream(std::span<Device* const> starts);
// The first device downstream of start (start included) that match accepts; path is then
// called on it and back along one shortest chain of links to start. Null when none.
Device* FindDownstream(Device* start, GraphOpItr& match, GraphOpItr& path);
// Visits start and everything upstream of it, breadth first, not going past a device at
// which op answers true.
void WalkUpstream(Device* start, GraphOpItr& op);

// The devices that feed d through its inputs, parameter, mask and coordinate ports (one
// entry per linked port, in that order) and those that d feeds (one per link).
std::vector<Device*> Feeders(const Device* d);
std::vector<Device*> Consumers(const Device* d);

} // namespace GraphOps

// Forgets the devices' results in a world's three result sets (set 1, then 0, then 2; each
// when present), then tells each device in turn. Each set is gone through once for all.
void FalsifyIn(BuildResultSet* const (&sets)[3], std::span<Device* const> devices);

// Forgets a device's results in a world's three result sets (1, 0, 2) and tells it.
class FalsifyItr : public GraphOps::GraphOpItr {
public:
    FalsifyItr(BuildResultSet* set0, BuildResultSet* set1, BuildResultSet* set2) : sets{set0, set1, set2} {}
    bool operator()(Device* device) override;
private:
    BuildResultSet* sets[3];
};

// Collects the devices upstream of a build target that are not built. Answers true (stop)
// at a built device. `needsOuterWorld` is set when a device without linked inputs is not
// built, so that what feeds a macro from the enclosing world must be built first.
class IsBuiltOp : public GraphOps::GraphOpItr {
public:
    IsBuiltOp(BuildContext& context, DeviceSet& set) : context(context), set(set) {}
    bool operator()(Device* device) override;
    bool needsOuterWorld = false;
private:
    BuildContext& context;
    DeviceSet& set;
};

} // namespace Tellurix

struct BuildQueueEntry {
    Device* device = nullptr;
    int32_t level = 0;        // 0 for devices fed by nothing in the collection
    bool terminal = false;    // no device of the collection consumes its outputs
};

// The devices of a build in dependency order: levels never decrease nor skip along the
// queue, and every device comes after the devices of the collection that feed it.
class BuildQueue {
public:
    // The whole world, ordered. False (queue emptied) when not every device could be ordered
    // because of a cycle; an empty world gives true.
    bool CollectWorld(const DeviceWorld& world);
    // What must be built before the device, and the device itself; continues into the
    // enclosing world when the device lies in a macro whose inputs are needed.
    void CollectForDevice(BuildContext& context, Device* device);

    std::vector<Device*> GetDevices() const;
    std::vector<BuildQueueEntry> GetEntries() const;
    size_t Size() const { return entries.size(); }
    bool Empty() const { return entries.empty(); }
    void Clear() {
        entries.clear();
        maxLevel = -1;
    }

    std::deque<BuildQueueEntry> entries;
    int32_t maxLevel = -1;

private:
    void Collect(BuildContext& context, Device* device, bool top);
};

namespace Tellurix::GraphOps {
// Appends the set's devices to the queue in dependency order, from level maxLevel + 1.
// False (queue unchanged) when no device of the set is free of feeders inside the set.
bool SortTopological(BuildQueue& queue, const DeviceSet& set);
} // namespace Tellurix::GraphOps
