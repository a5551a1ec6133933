/*
 * Keeps a graph of devices with its wire routes, groups and extents, and holds pointers to up to
 * three result sets that store what the devices built. The order of the device list decides which
 * device is found first or lies on top, and clones and routes are matched through places in it. A
 * change of links marks the affected devices and what lies below them as out of date, before a
 * cut, since the walk follows the links. A new active extent or new seeds drop results altogether.
 * Clear deletes the devices, while the remove methods only take them off the list.
 */
#include "core/world/DeviceWorld.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/platform/ClassicRandom.h"
#include "core/platform/Paths.h"
#include "core/world/BuildResultSet.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/DeviceWorldBuilder.h"
#include "core/world/GraphTraversal.h"

using Tellurix::RenderExtent;

namespace {

// Results are dropped in this order: previews, builds, the third set.
constexpr int kDropOrder[DeviceWorld::kResultSets] = {1, 0, 2};

// The upper half comes from two random draws and the lower half is 1: draws of 3 and 7 give
// 0x0003000700000001. LoadSession uses the upper half to tell worlds apart.
uint64_t NewWorldId() {
    uint64_t high = (static_cast<uint64_t>(Tellurix::ClassicRand()) << 16) |
                    static_cast<uint64_t>(Tellurix::ClassicRand());
    return (high << 32) | 1u;
}

bool BoxContains(const IntRect& r, IntPoint p) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

// Boxes that only share an edge meet as well: one ending at x 10 and one starting at x 10 pass
// this test.
bool BoxesMeet(const IntRect& a, const IntRect& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// The index of each device in the list (its first place, should it be listed twice).
std::unordered_map<const Device*, size_t> ListPositions(const std::vector<Device*>& list) {
    std::unordered_map<const Device*, size_t> at;
    at.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) at.emplace(list[i], i);
    return at;
}

// A new device of the same type with everything Device::CopyFrom copies (the id included).
Device* CloneOne(Device* src) {
    if (!src) return nullptr;
    Device* d = src->GetIdentity().create ? src->GetIdentity().create() : nullptr;
    if (!d) {
        GlobalAccess* ga = Tellurix::GetGlobalAccess();
        if (ga && ga->devices) d = ga->devices->CreateDevice(src->GetTag());
    }
    if (d) d->CopyFrom(src);
    return d;
}

// The clones of `source` at the same indices (null where a type cannot be made), with the
// links among the source devices re-made between the clones. Links that leave the list are
// dropped; no cycle test is made (the source had none among these devices).
void CloneWithLinks(const std::vector<Device*>& source, std::vector<Device*>& out, DeviceWorld* world) {
    out.clear();
    out.reserve(source.size());
    const std::unordered_map<const Device*, size_t> at = ListPositions(source);
    for (Device* d : source) {
        Device* c = CloneOne(d);
        if (c && world) c->SetWorld(world);
        out.push_back(c);
    }
    // Links need a second pass, as a target's clone may stand later in the list than the one that
    // feeds it. Walking the outputs is enough: fanOut holds the targets, and FindPort gives the
    // index and kind to look up on the clone.
    for (size_t i = 0; i < source.size(); ++i) {
        Device* s = source[i];
        Device* c = out[i];
        if (!s || !c) continue;
        for (size_t j = 0; j < s->Outputs().size() && j < c->Outputs().size(); ++j) {
            for (Port* target : s->Outputs()[j]->fanOut) {
                Device* owner = target ? target->owner : nullptr;
                if (!owner) continue;
                int index = 0, kind = 0;
                if (!owner->FindPort(target, &index, &kind)) continue;
                auto found = at.find(owner);
                if (found == at.end()) continue;
                Device* peer = out[found->second];
                Port* port = peer ? peer->GetPort(index, kind) : nullptr;
                if (port) c->Outputs()[j]->Connect(port);
            }
        }
    }
}

} // namespace

// ---- small types ---------------------------------------------------------------------------

void WorldFields::Clear() {
    // Settings, water level, light direction and name outlive a clear; the other fields take the
    // values of a fresh WorldFields.
    WorldFields cleared;
    cleared.settings = settings;
    cleared.waterLevel = waterLevel;
    cleared.lightDirection = lightDirection;
    std::memcpy(cleared.name, name, sizeof name);
    *this = std::move(cleared);
}

// Each axis is ordered by itself: corners (30, 5) and (10, 20) become (10, 5) and (30, 20).
void DeviceGroup::Normalize() {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
}

bool WireRoute::HasPoint(int32_t index) const {
    return std::find(points.begin(), points.end(), index) != points.end();
}

namespace Tellurix {
ContainerDeviceInterface* GetContainerInterface(Device* device) {
    if (!device) return nullptr;
    return static_cast<ContainerDeviceInterface*>(device->GetInterface(kContainerInterfaceId));
}
} // namespace Tellurix

// ---- life ----------------------------------------------------------------------------------

DeviceWorld::DeviceWorld(Tellurix::ContainerDeviceInterface* o) : owner(o) { worldId = NewWorldId(); }

DeviceWorld::~DeviceWorld() {
    // Clear still needs the result sets, to drop the devices' entries from them, so they must
    // outlive the world. Afterwards the pointers are only let go; the sets are not deleted here.
    Clear();
    for (BuildResultSet*& s : resultSets) s = nullptr;
}

void DeviceWorld::Clear() {
    // The list is taken first, so that hooks called below see a world without devices.
    std::vector<Device*> list = devices;
    ++clearCount;
    for (Device* d : list) d->OnWorldCleared();
    for (int s : kDropOrder)
        if (resultSets[s]) {
            // Minus one covers the three sets in a single call, so the first set found ends the
            // loop. It must run before devices is emptied, because DropResults walks that list.
            DropResults(-1);
            break;
        }
    // Emptied before the devices are deleted, so a RemoveDevice call made during DeleteSelf finds
    // nothing to erase. The deleting loop goes over the copy.
    devices.clear();
    ++removals;
    for (Device* d : list) d->DeleteSelf();
    routes.clear();
    routePoints.clear();
    fields.Clear();
}

void DeviceWorld::CopyFrom(const DeviceWorld& src) {
    if (&src == this) return;
    Clear();
    owner = src.owner;
    // A copy opens on its first extent and asks before it saves its build session.
    fields = src.fields.CopyForAnotherWorld();
    if (fields.extents.empty()) fields.extents.push_back(RenderExtent::MainExtent());
    worldId = src.worldId;
    rootFlag = false;
    for (BuildResultSet*& s : resultSets) s = nullptr;

    std::vector<Device*> clones;
    // A null stays in clones where a type could not be made, so clones[i] stands for
    // src.devices[i] until the routes are mapped; the nulls are left out only at the end.
    CloneWithLinks(src.devices, clones, this);
    routePoints = src.routePoints;

    // Routes: each port is found by its owner's index in the source list and its index and
    // kind on that owner, then taken from the clone at the same index.
    const std::unordered_map<const Device*, size_t> at = ListPositions(src.devices);
    auto mapPort = [&](const Port* p) -> Port* {
        if (!p || !p->owner) return nullptr;
        auto found = at.find(p->owner);
        if (found == at.end() || !clones[found->second]) return nullptr;
        int index = 0, kind = 0;
        if (!p->owner->FindPort(p, &index, &kind)) return nullptr;
        return clones[found->second]->GetPort(index, kind);
    };
    for (const WireRoute& r : src.routes) {
        // Freed route entries are not carried over. The point list was copied whole above, so the
        // indices in r.points still fit it.
        if (!r.inUse) continue;
        WireRoute copy;
        copy.portA = mapPort(r.portA);
        copy.portB = mapPort(r.portB);
        copy.points = r.points;
        copy.inUse = 1;
        routes.push_back(std::move(copy));
    }
    // A device type that cannot be made leaves no hole in the list.
    for (Device* c : clones)
        if (c) devices.push_back(c);
}

void DeviceWorld::CloneDevices(const std::vector<Device*>& source, std::vector<Device*>& destination) {
    std::vector<Device*> clones;
    // With a null world SetWorld is not called on the clones. Types that cannot be made are left
    // out below, so destination can be shorter than source and its indices need not match.
    CloneWithLinks(source, clones, nullptr);
    destination.clear();
    for (Device* c : clones)
        if (c) destination.push_back(c);
}

// ---- slots ---------------------------------------------------------------------------------

bool DeviceWorld::IsLoading() const { return loading; }

bool DeviceWorld::GetRootFlag() const {
    // An inner world passes the question outward, so the flag of the outermost world counts for
    // the whole nest and a flag set on an inner one has no effect on the answer.
    if (const DeviceWorld* outer = GetOuterWorld()) return outer->GetRootFlag();
    return rootFlag;
}

void DeviceWorld::SetRootFlag(bool on) { rootFlag = on; }

const DeviceWorld* DeviceWorld::GetOuterWorld() const { return owner ? owner->GetOuterWorld() : nullptr; }

BuildResultSet* DeviceWorld::GetResultSet(int index) const {
    return index >= 0 && index < kResultSets ? resultSets[index] : nullptr;
}

void DeviceWorld::SetResultSet(int index, BuildResultSet* set) {
    if (index >= 0 && index < kResultSets) resultSets[index] = set;
}

void DeviceWorld::Falsify(Device* device) const {
    if (device) Falsify(std::span<Device* const>(&device, 1));
}

void DeviceWorld::Falsify(std::span<Device* const> list) const {
    // One walk for the three sets; each set goes through the devices once, in id order.
    if (!list.empty()) Tellurix::FalsifyIn(resultSets, Tellurix::GraphOps::Downstream(list));
}

bool DeviceWorld::IsBuilt(const Device* device, int index) const {
    BuildResultSet* set = GetResultSet(index);
    if (!set || !device) return false;
    DeviceBuildResult* r = set->FindDevice(device);
    return r && r->GetState() == RESULT_BUILT;
}

void DeviceWorld::ResizeResults(Device* device) const {
    if (!device) return;
    for (BuildResultSet* s : resultSets)
        if (s) s->ResizeForDevice(device);
}

bool DeviceWorld::RemoveRoute(Port* a, Port* b) {
    if (!a || !b) return false;
    WireRoute* r = FindRoute(a, b);
    if (!r) return false;
    r->inUse = 0;
    r->portA = r->portB = nullptr;
    std::vector<int32_t> points;
    // The points are taken out of the route first, so that IsPointListed no longer counts this
    // route. A point that another route still lists stays in use.
    points.swap(r->points);
    for (int32_t i : points)
        if (i >= 0 && static_cast<size_t>(i) < routePoints.size() && !IsPointListed(i))
            routePoints[static_cast<size_t>(i)].inUse = 0;
    return true;
}

uint32_t DeviceWorld::MemoryPerPacket(int packetType) {
    WorldArea area = GetActiveArea();
    uint64_t cells = area.CellCount();
    // Cells divided by 1024, times the bytes per cell, gives KiB: 1048576 cells make 1024, so a
    // bitmap packet counts 12288, or 12 MiB. Fewer than 1024 cells count as 0.
    uint32_t a = static_cast<uint32_t>(cells >> 10);
    switch (packetType) {
    case 8: return 12 * a;     // bitmaps: three floats a cell
    case 128: return 16 * a;   // terrain combinations
    case 256: return 36 * a;   // meshes
    default: return 4 * a;
    }
}

int DeviceWorld::AddExtent(const RenderExtent& extent) {
    fields.extents.push_back(extent);
    return static_cast<int>(fields.extents.size()) - 1;
}

// ---- extents and results -------------------------------------------------------------------

RenderExtent& DeviceWorld::GetActiveExtent() {
    // The returned reference points into the vector, so it must not be kept across AddExtent or
    // RemoveExtent. An active index out of range yields the first extent and is left as stored.
    std::vector<RenderExtent>& list = fields.extents;
    if (list.empty()) list.push_back(RenderExtent::MainExtent());
    const int32_t at = fields.activeExtent;
    if (at < 0 || static_cast<size_t>(at) >= list.size()) return list.front();
    return list[static_cast<size_t>(at)];
}

const RenderExtent& DeviceWorld::GetActiveExtent() const {
    // A const world cannot add the missing extent, so an empty list answers with one shared
    // default.
    static const RenderExtent fallback = RenderExtent::MainExtent();
    const std::vector<RenderExtent>& list = fields.extents;
    if (list.empty()) return fallback;
    const int32_t at = fields.activeExtent;
    if (at < 0 || static_cast<size_t>(at) >= list.size()) return list.front();
    return list[static_cast<size_t>(at)];
}

void DeviceWorld::SetActiveExtent(int index) {
    int count = static_cast<int>(fields.extents.size());
    // With three extents 7 becomes 2 and -1 becomes 0. The inner max keeps the upper bound at 0
    // for an empty list, since std::clamp needs a lower bound no greater than the upper.
    fields.activeExtent = std::clamp(index, 0, std::max(count - 1, 0));
    InvalidateAll();
}

bool DeviceWorld::RemoveExtent(int index) {
    if (static_cast<unsigned>(index) >= fields.extents.size()) return false;
    if (fields.extents.size() <= 1) return false;   // the list is never empty
    // An active index below the removed one stays valid. At or above it, the first extent becomes
    // active: with 2 active, removing 1 gives 0.
    if (fields.activeExtent >= index) fields.activeExtent = 0;
    fields.extents.erase(fields.extents.begin() + index);
    return true;
}

// A negative index means the three sets; any other must be 0 to 2, which InvalidateResultSet
// checks for its callers. A device is notified before its entries are removed from the sets.
void DeviceWorld::DropResults(int index) {
    for (Device* d : devices) {
        d->Notify(kNotifyResultsDropped, index);
        if (index < 0) {
            for (int s : kDropOrder)
                if (resultSets[s]) resultSets[s]->RemoveDevice(d);
        } else if (resultSets[index]) {
            resultSets[index]->RemoveDevice(d);
        }
    }
}

void DeviceWorld::InvalidateAll() {
    FalsifyDependents(kAspectExtent);
    InvalidateResultSet(-1);
}

void DeviceWorld::InvalidateResultSet(int index) {
    if (index < -1 || index >= kResultSets) return;
    bool any = index >= 0 ? resultSets[index] != nullptr
                          : (resultSets[0] || resultSets[1] || resultSets[2]);
    if (any) DropResults(index);
}

bool DeviceWorld::FalsifyDependents(int aspect) {
    std::vector<Device*> dependent;
    for (Device* d : devices)
        if (d->DependsOn(aspect)) dependent.push_back(d);
    // Marked in one call, so devices below several dependents share one walk. The answer tells
    // whether a device depends on the aspect, not whether a result changed.
    Falsify(dependent);
    return !dependent.empty();
}

void DeviceWorld::Randomize() {
    const uint32_t seed = Tellurix::TickCount() & 0xFFFFu;
    // Seeds are multiples of one number, wrapped at 65536: with 30000 the first three devices get
    // 30000, 60000 and 24464.
    for (size_t k = 0; k < devices.size(); ++k)
        devices[k]->RandomizeSeed(static_cast<int>(((k + 1) * seed) % 65536u));
    InvalidateResultSet(-1);
}

// ---- the device list -----------------------------------------------------------------------

int DeviceWorld::InsertAsFourth(Device* device, IntPoint position) {
    if (!device) return -1;
    device->SetWorld(this);
    device->AssignNewId();
    device->SetPosition(position);
    int at;
    if (devices.size() < 4) {
        devices.push_back(device);
        at = static_cast<int>(devices.size()) - 1;
    } else {
        // The former fourth goes to the end instead of the rest shifting: a b c d e with x becomes
        // a b c x e d.
        Device* former = devices[3];
        devices[3] = device;
        devices.push_back(former);
        at = 3;
    }
    device->OnAddedToWorld(false);
    return at;
}

bool DeviceWorld::AddDevices(const std::vector<Device*>& list) {
    // Null entries are skipped. Unlike AddDevice, this does not call OnAddedToWorld.
    for (Device* d : list) {
        if (!d) continue;
        d->SetWorld(this);
        d->AssignNewId();
        devices.push_back(d);
    }
    return true;
}

bool DeviceWorld::AddDevice(Device* device) {
    if (!device) return false;
    device->SetWorld(this);
    device->AssignNewId();
    devices.push_back(device);
    // Called last, when the device already has its world and id and stands in the list.
    device->OnAddedToWorld(false);
    return true;
}

void DeviceWorld::RemoveDevice(Device* device) {
    auto it = std::find(devices.begin(), devices.end(), device);
    if (it == devices.end()) return;
    devices.erase(it);
    ++removals;
}

void DeviceWorld::RemoveDevices(std::span<Device* const> list) {
    if (list.size() == 1) return RemoveDevice(list.front());
    const std::unordered_set<const Device*> going(list.begin(), list.end());
    // The hash set allows one pass over the list instead of a search per device, and the others
    // keep their order. The counter goes up once per call, and only when something was erased.
    if (std::erase_if(devices, [&](const Device* d) { return going.count(d) != 0; }) != 0) ++removals;
}

int DeviceWorld::IndexOf(const Device* device) const {
    auto it = std::find(devices.begin(), devices.end(), device);
    return it == devices.end() ? -1 : static_cast<int>(it - devices.begin());
}

bool DeviceWorld::MoveDevice(const Device* device, int index) {
    const int from = IndexOf(device);
    if (from < 0 || index < 0 || index >= DeviceCount()) return false;
    const auto at = devices.begin();
    // Rotating shifts the devices between the two places by one: in a b c d, moving d to 1 gives a
    // d b c, and moving a to 2 gives b c a d.
    if (index < from) std::rotate(at + index, at + from, at + from + 1);
    else std::rotate(at + from, at + from + 1, at + index + 1);
    return true;
}

bool DeviceWorld::DetachDevice(Device* device) {
    if (!device) return false;
    DetachDevices(std::span<Device* const>(&device, 1));
    return true;
}

void DeviceWorld::DetachDevices(std::span<Device* const> list) {
    // A wire made around a device joins what fed it to what it fed: everything it reaches
    // was below a device of the list before, so the one walk first covers it.
    Falsify(list);
    // A wire around a device closes a loop only where one ran through the device already:
    // a world without one is checked once, not at each wire (which would walk below every
    // device of a long chain).
    const bool checkLoops = list.size() < 2 || HasFeedback();
    for (Device* device : list)
        if (device) Bypass(device, checkLoops);
}

void DeviceWorld::Bypass(Device* device, bool checkLoops) {
    // Only the first input and the first output are bridged. Without either, or with nothing
    // feeding that input, the device is simply cut off.
    if (device->Inputs().empty() || device->Outputs().empty()) {
        device->DisconnectAll();
        return;
    }
    Port* in0 = device->Inputs()[0];
    Port* h = in0->GetConnectedPort();
    if (!h) {
        device->DisconnectAll();
        return;
    }
    // The new wires take the routes of the two wires they replace, upstream part first.
    std::vector<int32_t> upstreamPoints;
    if (WireRoute* r0 = FindRoute(h, in0)) upstreamPoints = r0->points;
    OutputPort* out0 = device->Outputs()[0];
    // A copy, because DisconnectAll below takes the links out of fanOut.
    std::vector<Port*> targets = out0->fanOut;
    for (Port* t : targets) {
        WireRoute* r = FindRoute(out0, t);
        if (!r) continue;
        // Copied because AllocateRoute may grow the route list, after which r can no longer be
        // relied on.
        std::vector<int32_t> downstreamPoints = r->points;
        WireRoute* joined = FindRoute(h, t);
        if (!joined) {
            joined = &AllocateRoute();
            joined->portA = h;
            joined->portB = t;
        }
        joined->points.insert(joined->points.end(), upstreamPoints.begin(), upstreamPoints.end());
        joined->points.insert(joined->points.end(), downstreamPoints.begin(), downstreamPoints.end());
    }
    device->DisconnectAll();
    for (Port* t : targets) {
        if (!h->Connect(t)) {
            // The joined route was set up in advance, so a refused link must take it away again.
            RemoveRoute(h, t);
            continue;
        }
        if (checkLoops && ClosesCycle(h, t)) {
            h->Disconnect(t);
            RemoveRoute(h, t);
        }
    }
}

std::vector<Device*> DeviceWorld::OutputDevices() const {
    std::vector<Device*> out;
    for (Device* d : devices)
        if (d->GetCategory() == DC_OUTPUT) out.push_back(d);
    return out;
}

std::vector<Device*> DeviceWorld::GetOutputDevices() { return OutputDevices(); }

std::vector<const Device*> DeviceWorld::GetOutputDevices() const {
    std::vector<Device*> out = OutputDevices();
    return {out.begin(), out.end()};
}

Device* DeviceWorld::Own(const Device* device) {
    return device && device->GetWorld() == this ? const_cast<Device*>(device) : nullptr;
}

Device* DeviceWorld::FindById(int32_t id) const {
    for (Device* d : devices) {
        if (d->GetId() == id) return d;
        // Searches depth first: a macro is compared before its inner world, and the inner world
        // before the next device. The test against this keeps a world from entering itself.
        if (Tellurix::ContainerDeviceInterface* c = Tellurix::GetContainerInterface(d))
            if (DeviceWorld* inner = c->GetInnerWorld(); inner && inner != this)
                if (Device* found = inner->FindById(id)) return found;
    }
    return nullptr;
}

Device* DeviceWorld::FindDeviceById(int32_t id) { return FindById(id); }
const Device* DeviceWorld::FindDeviceById(int32_t id) const { return FindById(id); }

IntRect DeviceWorld::DeviceBox(const Device* d) {
    IntRect r;
    r.width = d->GetWidth();
    r.height = d->GetHeight();
    // The position is the centre. Halves are cut to whole numbers: width 5 at x 10 gives a box
    // from 8 to 13.
    r.x = d->GetPosition().x - r.width / 2;
    r.y = d->GetPosition().y - r.height / 2;
    return r;
}

Device* DeviceWorld::TopDeviceAt(IntPoint point) const {
    // Backwards, because a later device in the list lies on top.
    for (auto it = devices.rbegin(); it != devices.rend(); ++it)
        if (BoxContains(DeviceBox(*it), point)) return *it;
    return nullptr;
}

Device* DeviceWorld::DeviceAt(IntPoint point) { return TopDeviceAt(point); }
const Device* DeviceWorld::DeviceAt(IntPoint point) const { return TopDeviceAt(point); }

std::vector<Device*> DeviceWorld::DevicesMeeting(const IntRect& rect) const {
    std::vector<Device*> out;
    for (Device* d : devices)
        if (BoxesMeet(DeviceBox(d), rect)) out.push_back(d);
    return out;
}

std::vector<Device*> DeviceWorld::DevicesInRect(const IntRect& rect) { return DevicesMeeting(rect); }

std::vector<const Device*> DeviceWorld::DevicesInRect(const IntRect& rect) const {
    std::vector<Device*> out = DevicesMeeting(rect);
    return {out.begin(), out.end()};
}

// ---- links ---------------------------------------------------------------------------------

bool DeviceWorld::Connect(Port* output, Port* input, bool falsify) {
    if (!output || !input) return false;
    // A link the input had is given back when the new one is refused.
    Port* previous = input->GetConnectedPort();
    if (!output->Connect(input)) return false;
    // The new link ends at the input's device, so it closes a loop when that device leads to the
    // output's. A device wired to itself counts, as LeadsTo takes a device to lead to itself.
    if (ClosesCycle(output, input)) {
        output->Disconnect(input);
        if (previous && previous != output) previous->Connect(input);
        return false;
    }
    if (falsify) Falsify(input->owner);
    return true;
}

bool DeviceWorld::Disconnect(Port* port, Port* other) {
    if (!port) return false;
    int index = 0, kind = -1;
    // What depends on the link is falsified before the cut, while the walk can still follow it.
    // For an input the walk starts at its own device; for the remaining kinds of port, in the last
    // branch, it starts at the device connected to them.
    bool primaryInput = port->owner && port->owner->FindPort(port, &index, &kind) && kind == PK_INPUT;
    if (primaryInput) {
        Falsify(port->owner);
    } else if (other) {
        Falsify(other->owner);
    } else if (OutputPort* out = dynamic_cast<OutputPort*>(port)) {
        // Every consumer of an output that loses all its links is affected, not just the first.
        std::vector<Device*> consumers;
        for (Port* t : out->fanOut)
            if (t) consumers.push_back(t->owner);
        Falsify(consumers);
    } else {
        Falsify(port->GetConnectedDevice());
    }
    port->Disconnect(other);
    return true;
}

bool DeviceWorld::DisconnectPort(Device* device, int index, int kind) {
    if (!device || !device->IsPortConnected(index, kind)) return false;
    return Disconnect(device->GetPort(index, kind), nullptr);
}

bool DeviceWorld::HasFeedback() {
    BuildQueue queue;
    return !queue.CollectWorld(*this);
}

bool DeviceWorld::LeadsTo(const Device* from, const Device* to) const {
    if (!from || !to || from->GetWorld() != this || to->GetWorld() != this) return false;
    if (from == to) return true;
    // Depth first from `from`, never leaving the world; each device is looked at once.
    std::vector<const Device*> stack{from};
    std::unordered_set<const Device*> seen{from};
    while (!stack.empty()) {
        const Device* d = stack.back();
        stack.pop_back();
        // A target port of whatever kind is followed, so a loop through a mask or parameter port
        // is found like one through an input.
        for (const OutputPort* out : d->Outputs()) {
            if (!out) continue;
            for (const Port* q : out->fanOut) {
                const Device* t = q ? q->owner : nullptr;
                if (!t || t->GetWorld() != this) continue;
                if (t == to) return true;
                if (seen.insert(t).second) stack.push_back(t);
            }
        }
    }
    return false;
}

bool DeviceWorld::ClosesCycle(const Port* output, const Port* input) const {
    return output && input && LeadsTo(input->owner, output->owner);
}

// Cuts the links between the set and the rest and returns a record of both ends, enough to find
// the ports again by device, index and kind. Direction 0 marks a link that comes into the set, 1
// one that leaves it. Links inside the set stay.
std::vector<ExternalLink> DeviceWorld::CutExternalLinks(const std::vector<Device*>& set) {
    std::vector<ExternalLink> links;
    auto inSet = [&set](const Device* d) { return std::find(set.begin(), set.end(), d) != set.end(); };

    auto receiving = [&](Device* d, Port* port, int index, int kind, int32_t mask) {
        // Runs ahead of the tests, so a port whose link stays inside the set loses its routes too.
        port->RemoveRoutes();
        Device* up = port->GetConnectedDevice();
        if (!up || inSet(up)) return;
        ExternalLink l;
        l.direction = 0;
        l.upstream = up;
        l.downstream = d;
        l.upstreamIndex = std::max(up->FindOutputIndexOf(port), 0);
        l.downstreamIndex = index;
        l.upstreamKind = PK_OUTPUT;
        l.downstreamKind = kind;
        l.typeMask = mask;
        links.push_back(l);
        // Done by hand before the cut, because the port's own Disconnect is called next and not
        // the world's, which would falsify by itself.
        Falsify(kind == PK_INPUT ? d : up);
        port->Disconnect(nullptr);
    };

    for (Device* d : set) {
        if (!d) continue;
        for (size_t i = 0; i < d->Inputs().size(); ++i)
            receiving(d, d->Inputs()[i], static_cast<int>(i), PK_INPUT, d->Inputs()[i]->acceptedTypes);
        for (size_t i = 0; i < d->ParameterPorts().size(); ++i)
            receiving(d, d->ParameterPorts()[i], static_cast<int>(i), PK_PARAMETER, 3);
        for (size_t j = 0; j < d->Outputs().size(); ++j) {
            OutputPort* out = d->Outputs()[j];
            out->RemoveRoutes();
            size_t k = 0;
            // After a cut k stays, because the next target has moved into its place; it advances
            // past links that remain.
            while (k < out->fanOut.size()) {
                Port* t = out->fanOut[k];
                Device* owner = t ? t->owner : nullptr;
                if (!owner || inSet(owner)) {
                    ++k;
                    continue;
                }
                ExternalLink l;
                l.direction = 1;
                l.upstream = d;
                l.downstream = owner;
                l.upstreamIndex = static_cast<int32_t>(j);
                int index = 0, kind = 0;
                owner->FindPort(t, &index, &kind);
                l.downstreamIndex = index;
                l.upstreamKind = PK_OUTPUT;
                l.downstreamKind = kind;
                l.typeMask = out->acceptedTypes;
                links.push_back(l);
                size_t before = out->fanOut.size();
                Disconnect(out, t);
                if (out->fanOut.size() == before) ++k;   // never loop on a link that stays
            }
        }
        receiving(d, &d->MaskPort(), 0, PK_MASK, 4);
        receiving(d, &d->CoordinatePort(), 0, PK_COORDINATE, 32);
    }
    return links;
}

WorldArea DeviceWorld::GetActiveArea() const {
    const RenderExtent& e = GetActiveExtent();
    WorldArea a;
    e.SizeArea(a);
    a.elevationBase = fields.settings.elevationBase;
    a.elevationRange = fields.settings.elevationRange;
    return a;
}

// ---- groups --------------------------------------------------------------------------------

int DeviceWorld::FindGroupForDevice(const Device* device) const {
    if (!device) return -1;
    IntRect box = DeviceBox(device);
    for (size_t i = 0; i < fields.groups.size(); ++i) {
        const DeviceGroup& g = fields.groups[i];
        int32_t gx0 = static_cast<int32_t>(g.x0), gy0 = static_cast<int32_t>(g.y0);
        int32_t gx1 = static_cast<int32_t>(g.x1), gy1 = static_cast<int32_t>(g.y1);
        // The corners may be stored in either order: 30 and 10 give x 10 and width 20. The first
        // group in the list that meets or touches the device's box wins.
        IntRect r{std::min(gx0, gx1), std::min(gy0, gy1), std::abs(gx1 - gx0), std::abs(gy1 - gy0)};
        if (BoxesMeet(box, r)) return static_cast<int>(i);
    }
    return -1;
}

int DeviceWorld::FindGroupAt(IntPoint p) const {
    for (size_t i = 0; i < fields.groups.size(); ++i) {
        const DeviceGroup& g = fields.groups[i];
        // Compared as floats, without the cut to whole numbers made in FindGroupForDevice: a left
        // edge at 10.5 excludes the point 10 here. Borders belong to the group.
        float px = static_cast<float>(p.x), py = static_cast<float>(p.y);
        if (px >= std::min(g.x0, g.x1) && px <= std::max(g.x0, g.x1) && py >= std::min(g.y0, g.y1) &&
            py <= std::max(g.y0, g.y1))
            return static_cast<int>(i);
    }
    return -1;
}

// ---- paths ---------------------------------------------------------------------------------

std::string DeviceWorld::MakeAbsolutePath(const std::string& stored) const {
    std::string n = Tellurix::Paths::Normalize(stored);
    bool drive = n.size() >= 2 && n[1] == ':';
    if (Tellurix::Paths::IsAbsolute(n) || drive) return n;
    // No separator is added between the two, so the normalized folder has to end in one.
    return Tellurix::Paths::Normalize(fields.pathFolder) + n;
}

std::string DeviceWorld::MakeRelativePath(const std::string& path) const {
    std::string n = Tellurix::Paths::Normalize(path);
    std::string folder = Tellurix::Paths::Normalize(fields.pathFolder);
    // Compares normalized forms: a folder "maps/" and a path "maps/a.png" give "a.png". A path
    // outside the folder comes back as it was given, not normalized.
    if (!folder.empty() && n.size() >= folder.size() && n.compare(0, folder.size(), folder) == 0)
        return n.substr(folder.size());
    return path;
}

void DeviceWorld::SetName(const char* text) {
    // The whole buffer is zeroed and at most kNameSize - 1 characters are copied, so a longer text
    // is cut and still ends in a zero. Null gives an empty name.
    std::memset(fields.name, 0, sizeof fields.name);
    if (text) std::strncpy(fields.name, text, kNameSize - 1);
}
