// DeviceWorld::RestoreFrom: a world brought to the records of a copy of it (an undo step's
// state) with the least change, so that what the step did not touch keeps its results.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

using Tellurix::BinaryReader;
using Tellurix::BinaryWriter;
using Tellurix::MemoryInputStream;

namespace {

std::string RecordOf(Device* device) {
    std::ostringstream out;
    BinaryWriter writer(out);
    if (!device->Save(writer) || !writer.Ok()) return {};
    return out.str();
}

bool SameTag(const Device* a, const Device* b) { return std::strncmp(a->GetTag(), b->GetTag(), 4) == 0; }

// One wire: the upstream device's id and output, the downstream device's id, port and kind.
using LinkKey = std::tuple<int32_t, int, int32_t, int, int>;

std::set<LinkKey> LinksOf(const std::vector<Device*>& devices) {
    std::set<LinkKey> links;
    for (const Device* d : devices)
        for (int j = 0; j < d->OutputCount(); ++j)
            for (const Port* target : d->outputs[size_t(j)]->FanOut()) {
                const Device* owner = target ? target->owner : nullptr;
                int index = 0, kind = 0;
                if (!owner || !owner->FindPort(target, &index, &kind)) continue;
                links.emplace(d->GetId(), j, owner->GetId(), index, kind);
            }
    return links;
}

// Ids that name one device each, none of them 0.
bool UniqueIds(const std::vector<Device*>& devices) {
    std::set<int32_t> seen;
    for (const Device* d : devices)
        if (!d || d->GetId() == 0 || !seen.insert(d->GetId()).second) return false;
    return true;
}

} // namespace

DeviceWorld::RestoreReport DeviceWorld::RestoreFrom(const DeviceWorld& state, const DevicesGoing& going) {
    RestoreReport report;
    if (&state == this) return report;
    if (!UniqueIds(devices) || !UniqueIds(state.devices)) {
        // Devices cannot be matched: the world is replaced as a whole.
        going(devices);
        const uint64_t id = worldId;
        const bool root = rootFlag;
        BuildResultSet* sets[kResultSets] = {resultSets[0], resultSets[1], resultSets[2]};
        Tellurix::ContainerDeviceInterface* own = owner;
        CopyFrom(state);
        activeExtent = state.activeExtent;
        autoSaveSession = state.autoSaveSession;
        worldId = id;
        rootFlag = root;
        owner = own;
        for (int i = 0; i < kResultSets; ++i) resultSets[i] = sets[i];
        InvalidateAll();
        report.replacedWhole = true;
        report.changed = devices;
        return report;
    }

    std::unordered_map<int32_t, Device*> present;
    for (Device* d : devices) present.emplace(d->GetId(), d);
    std::unordered_map<int32_t, Device*> wanted;
    for (Device* d : state.devices) wanted.emplace(d->GetId(), d);

    // Devices the state does not hold (or holds as another type) go first.
    std::vector<Device*> doomed;
    for (Device* d : devices) {
        auto it = wanted.find(d->GetId());
        if (it == wanted.end() || !SameTag(d, it->second)) doomed.push_back(d);
    }
    if (!doomed.empty()) {
        going(doomed);
        for (Device* d : doomed) {
            Falsify(d);
            d->DisconnectAll();
            RemoveDevice(d);
            for (BuildResultSet* s : resultSets)
                if (s) s->RemoveDevice(d);
            report.removedIds.push_back(d->GetId());
            present.erase(d->GetId());
        }
        for (Device* d : doomed) d->DeleteSelf();
    }

    // Devices whose records differ take the state's record in place, keeping their id; a
    // record the device cannot take back puts a copy of the state's device in its place.
    std::vector<Device*> order;
    order.reserve(state.devices.size());
    for (Device* source : state.devices) {
        auto it = present.find(source->GetId());
        if (it == present.end()) {
            std::vector<Device*> copy;
            CloneDevices({source}, copy);
            if (copy.empty()) continue;
            Device* added = copy.front();
            added->SetWorld(this);
            order.push_back(added);
            report.changed.push_back(added);
            continue;
        }
        Device* d = it->second;
        const std::string wantedRecord = RecordOf(source);
        // A device that differs only in its place or its name (which no build reads) takes
        // them and keeps its results.
        const IntPoint position = d->GetPosition();
        char name[Device::kNameSize];
        std::memcpy(name, d->name, sizeof name);
        d->SetPosition(source->GetPosition());
        std::memcpy(d->name, source->name, sizeof name);
        if (!wantedRecord.empty() && RecordOf(d) == wantedRecord) {
            order.push_back(d);
            continue;
        }
        d->SetPosition(position);
        std::memcpy(d->name, name, sizeof name);
        Falsify(d);
        d->DisconnectAll();
        // The state's device copied in place keeps every id (a macro's inner devices too), as
        // the state has them; a device whose copy leaves its record short takes the record.
        const int32_t id = d->GetId();
        d->CopyFrom(source);
        d->SetWorld(this);   // the copy takes the state's world with the rest
        bool loaded = !wantedRecord.empty() && RecordOf(d) == wantedRecord;
        if (!loaded && !wantedRecord.empty()) {
            MemoryInputStream stream(wantedRecord.data(), wantedRecord.size());
            BinaryReader in(stream);
            loaded = d->Load(in);
        }
        if (loaded) {
            d->id = id;
            ResizeResults(d);
        } else {
            std::vector<Device*> copy;
            CloneDevices({source}, copy);
            if (!copy.empty()) {
                going({d});
                for (BuildResultSet* s : resultSets)
                    if (s) s->RemoveDevice(d);
                RemoveDevice(d);
                d->DeleteSelf();
                d = copy.front();
                d->SetWorld(this);
            }
        }
        order.push_back(d);
        report.changed.push_back(d);
    }
    devices = order;

    // Wires: those the state lacks are cut, those it has are made, each marking what is below.
    std::unordered_map<int32_t, Device*> byId;
    for (Device* d : devices) byId.emplace(d->GetId(), d);
    const std::set<LinkKey> have = LinksOf(devices);
    const std::set<LinkKey> want = LinksOf(state.devices);
    for (const LinkKey& link : have) {
        if (want.count(link)) continue;
        const auto& [from, output, to, index, kind] = link;
        Device* upstream = byId[from];
        Device* downstream = byId[to];
        Port* target = downstream ? downstream->GetPort(index, kind) : nullptr;
        if (upstream && target && output < upstream->OutputCount()) Disconnect(upstream->outputs[size_t(output)], target);
    }
    for (const LinkKey& link : want) {
        if (have.count(link)) continue;
        const auto& [from, output, to, index, kind] = link;
        Device* upstream = byId.count(from) ? byId[from] : nullptr;
        Device* downstream = byId.count(to) ? byId[to] : nullptr;
        Port* target = downstream ? downstream->GetPort(index, kind) : nullptr;
        if (upstream && target && output < upstream->OutputCount()) {
            // The state's input takes this wire alone.
            if (Port* old = target->GetConnectedPort()) Disconnect(old, target);
            upstream->outputs[size_t(output)]->Connect(target);
            Falsify(downstream);
        }
    }

    // Drawn routes, by the ports' owners' ids.
    routes.clear();
    routePoints = state.routePoints;
    auto mapPort = [&](const Port* p) -> Port* {
        if (!p || !p->owner) return nullptr;
        int index = 0, kind = 0;
        if (!p->owner->FindPort(p, &index, &kind)) return nullptr;
        auto it = byId.find(p->owner->GetId());
        return it == byId.end() ? nullptr : it->second->GetPort(index, kind);
    };
    for (const WireRoute& r : state.routes) {
        if (!r.inUse) continue;
        WireRoute copy;
        copy.portA = mapPort(r.portA);
        copy.portB = mapPort(r.portB);
        if (!copy.portA || !copy.portB) continue;
        copy.points = r.points;
        copy.inUse = 1;
        routes.push_back(std::move(copy));
    }

    // The world's own fields. Settings change every result, the active extent those that
    // depend on it.
    report.settingsChanged = !(settings == state.settings);
    report.extentChanged = activeExtent != state.activeExtent || !(extents == state.extents);
    settings = state.settings;
    saveMemory = state.saveMemory;
    std::memcpy(name, state.name, sizeof name);
    std::copy(std::begin(state.lightDirection), std::end(state.lightDirection), lightDirection);
    waterLevel = state.waterLevel;
    showWater = state.showWater;
    useWorldFileFolder = state.useWorldFileFolder;
    pathFolder = state.pathFolder;
    groups = state.groups;
    extents = state.extents;
    if (extents.empty()) extents.push_back(Tellurix::RenderExtent::MainExtent());
    activeExtent = std::clamp(state.activeExtent, 0, int32_t(extents.size()) - 1);
    showInfoOnOpen = state.showInfoOnOpen;
    autoSaveSession = state.autoSaveSession;
    author = state.author;
    description = state.description;
    formatWord = state.formatWord;
    if (report.settingsChanged) InvalidateAll();
    else if (report.extentChanged) FalsifyDependents(kAspectExtent);
    return report;
}
