// World images: DeviceWorld::Capture takes the records an undo step holds, writing again only
// the devices whose edit stamp moved; DeviceWorld::RestoreFrom gives a world such an image
// with the least change, so that what the step did not touch keeps its results.
#include "core/world/WorldImage.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/world/BuildResultSet.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/GraphTraversal.h"

using Tellurix::BinaryReader;
using Tellurix::BinaryWriter;
using Tellurix::DeviceRecordImage;
using Tellurix::MemoryInputStream;
using Tellurix::RouteImage;
using Tellurix::WorldFieldsImage;
using Tellurix::WorldImage;

namespace {

std::string RecordOfDevice(Device* device) {
    std::ostringstream out;
    BinaryWriter writer(out);
    if (!device->Save(writer) || !writer.Ok()) return {};
    return out.str();
}

// The input-side ports of a device with their index and kind, as FindPort gives them.
template <class F>
void ForEachInputSide(Device* d, F fn) {
    for (size_t i = 0; i < d->Inputs().size(); ++i) fn(d->Inputs()[i], int32_t(i), int32_t(PK_INPUT));
    for (size_t i = 0; i < d->ParameterPorts().size(); ++i) fn(d->ParameterPorts()[i], int32_t(i), int32_t(PK_PARAMETER));
    fn(&d->MaskPort(), 0, int32_t(PK_MASK));
    fn(&d->CoordinatePort(), 0, int32_t(PK_COORDINATE));
}

// The route's image but for its points; false for a route an image leaves out.
bool RouteEnds(const WireRoute& r, RouteImage& image) {
    if (!r.inUse || !r.portA || !r.portB || !r.portA->owner || !r.portB->owner) return false;
    int index = 0, kind = 0;
    if (!r.portA->owner->FindPort(r.portA, &index, &kind)) return false;
    image.deviceA = r.portA->owner->GetId();
    image.indexA = index;
    image.kindA = kind;
    if (!r.portB->owner->FindPort(r.portB, &index, &kind)) return false;
    image.deviceB = r.portB->owner->GetId();
    image.indexB = index;
    image.kindB = kind;
    return true;
}

std::shared_ptr<WorldFieldsImage> FieldsOf(const DeviceWorld& w) {
    auto f = std::make_shared<WorldFieldsImage>();
    static_cast<WorldFields&>(*f) = w.fields;
    f->routePoints = w.routePoints;
    f->routes.reserve(w.routes.size());
    for (const WireRoute& r : w.routes) {
        RouteImage image;
        if (!RouteEnds(r, image)) continue;
        image.points = r.points;
        f->routes.push_back(std::move(image));
    }
    return f;
}

// Gives a container device's inner world the inner world of `read` (the same device type
// read from the state's record); false when either holds none.
bool RestoreInnerWorld(Device* d, Device* read, const DeviceWorld::DevicesGoing& going) {
    Tellurix::ContainerDeviceInterface* mine = Tellurix::GetContainerInterface(d);
    Tellurix::ContainerDeviceInterface* theirs = Tellurix::GetContainerInterface(read);
    DeviceWorld* inner = mine ? mine->GetInnerWorld() : nullptr;
    DeviceWorld* wanted = theirs ? theirs->GetInnerWorld() : nullptr;
    if (!inner || !wanted) return false;
    inner->RestoreFrom(wanted->Capture(nullptr, nullptr, nullptr), going);
    return mine->InnerWorldRestored();
}

template <class T>
size_t VectorBytes(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

// What a field holds on the heap beside itself. A type with heap storage and no overload here
// does not compile.
template <class T>
    requires std::is_trivially_copyable_v<T>
size_t HeapBytes(const T&) {
    return 0;
}
size_t HeapBytes(const std::string& s) { return s.capacity(); }
size_t HeapBytes(const DeviceGroup& g) { return g.name.capacity() + g.description.capacity(); }
size_t HeapBytes(const RouteImage& r) { return VectorBytes(r.points); }
size_t HeapBytes(const Tellurix::RenderExtent& e) { return (e.tiledData.selection.BitCount() + 7) / 8; }
template <class T>
size_t HeapBytes(const std::vector<T>& v) {
    size_t bytes = VectorBytes(v);
    if constexpr (!std::is_trivially_copyable_v<T>)
        for (const T& e : v) bytes += HeapBytes(e);
    return bytes;
}

// The control block and object of one make_shared allocation.
constexpr size_t kSharedOverhead = 2 * sizeof(void*);

} // namespace

namespace Tellurix {

size_t DeviceRecordImage::Bytes() const {
    return sizeof(DeviceRecordImage) + kSharedOverhead + record.capacity() + VectorBytes(outLinks) + VectorBytes(inLinks);
}

size_t WorldFieldsImage::Bytes() const {
    size_t bytes = sizeof(WorldFieldsImage) + kSharedOverhead + HeapBytes(routePoints) + HeapBytes(routes);
    WorldFields::ForEachField([&](const char*, auto, const auto& field) { bytes += HeapBytes(field); },
                              static_cast<const WorldFields&>(*this));
    return bytes;
}

size_t WorldImage::Bytes() const {
    size_t bytes = VectorBytes(devices) + (fields ? fields->Bytes() : 0);
    for (const auto& d : devices) bytes += d->Bytes();
    return bytes;
}

ImageDiff DiffImages(const WorldImage& before, const WorldImage& after) {
    ImageDiff diff;
    diff.added = VectorBytes(after.devices);
    diff.released = VectorBytes(before.devices);
    if (before.fields != after.fields) {
        if (after.fields) diff.added += after.fields->Bytes();
        if (before.fields) diff.released += before.fields->Bytes();
    }
    // Most records sit at the same place in both; the rest are looked up among each other.
    std::vector<const DeviceRecordImage*> onlyBefore, onlyAfter;
    const size_t common = std::min(before.devices.size(), after.devices.size());
    for (size_t i = 0; i < common; ++i) {
        if (before.devices[i] == after.devices[i]) continue;
        onlyBefore.push_back(before.devices[i].get());
        onlyAfter.push_back(after.devices[i].get());
    }
    for (size_t i = common; i < before.devices.size(); ++i) onlyBefore.push_back(before.devices[i].get());
    for (size_t i = common; i < after.devices.size(); ++i) onlyAfter.push_back(after.devices[i].get());
    const std::unordered_set<const DeviceRecordImage*> inBefore(onlyBefore.begin(), onlyBefore.end());
    const std::unordered_set<const DeviceRecordImage*> inAfter(onlyAfter.begin(), onlyAfter.end());
    for (const DeviceRecordImage* d : onlyAfter)
        if (!inBefore.count(d)) diff.added += d->Bytes();
    for (const DeviceRecordImage* d : onlyBefore)
        if (!inAfter.count(d)) diff.released += d->Bytes();
    return diff;
}

std::shared_ptr<DeviceRecordImage> ImageOfDevice(Device* d) {
    auto image = std::make_shared<DeviceRecordImage>();
    image->id = d->GetId();
    std::memcpy(image->tag, d->GetTag(), sizeof image->tag);
    image->stamp = d->EditStamp();
    image->record = RecordOfDevice(d);
    std::memcpy(image->name, d->GetStoredName(), sizeof image->name);
    image->position = d->GetPosition();
    for (size_t j = 0; j < d->Outputs().size(); ++j)
        for (const Port* target : d->Outputs()[j]->FanOut()) {
            const Device* owner = target ? target->owner : nullptr;
            int index = 0, kind = 0;
            if (!owner || !owner->FindPort(target, &index, &kind)) continue;
            image->outLinks.push_back({int32_t(j), owner->GetId(), index, kind});
        }
    ForEachInputSide(d, [&](Port* port, int32_t index, int32_t kind) {
        const Port* source = port->partner;
        const Device* owner = source ? source->owner : nullptr;
        if (!owner) return;
        image->inLinks.push_back({owner->FindOutputIndexOf(port), owner->GetId(), index, kind});
    });
    return image;
}

} // namespace Tellurix

bool DeviceWorld::FieldsAre(const WorldFieldsImage& image) const {
    if (!(static_cast<const WorldFields&>(image) == fields) || !(image.routePoints == routePoints)) return false;
    size_t k = 0;
    RouteImage ends;
    for (const WireRoute& r : routes) {
        if (!RouteEnds(r, ends)) continue;
        if (k >= image.routes.size()) return false;
        const RouteImage& was = image.routes[k++];
        if (ends.deviceA != was.deviceA || ends.indexA != was.indexA || ends.kindA != was.kindA ||
            ends.deviceB != was.deviceB || ends.indexB != was.indexB || ends.kindB != was.kindB ||
            r.points != was.points)
            return false;
    }
    return k == image.routes.size();
}

WorldImage DeviceWorld::Capture(const WorldImage* previous, bool* changed, bool* unwritten) {
    WorldImage image;
    image.devices.resize(devices.size());
    const size_t before = previous ? previous->devices.size() : 0;
    bool differs = before != devices.size() || !previous;
    bool anyUnwritten = false;
    // Most devices sit where they sat, with the stamp they had: their records are shared.
    std::vector<char> shared(before, 0);
    std::vector<size_t> rest;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i < before) {
            const auto& at = previous->devices[i];
            if (at->stamp == devices[i]->EditStamp() && at->id == devices[i]->GetId()) {
                image.devices[i] = at;
                shared[i] = 1;
                continue;
            }
        }
        rest.push_back(i);
    }
    // The others are looked up among the previous records not shared yet (none when devices
    // were only added at the end), by stamp and by id.
    std::unordered_map<uint64_t, size_t> byStamp;
    std::unordered_map<int32_t, size_t> byId;
    if (!rest.empty())
        for (size_t k = 0; k < before; ++k) {
            if (shared[k]) continue;
            byStamp.emplace(previous->devices[k]->stamp, k);
            byId.emplace(previous->devices[k]->id, k);
        }
    for (size_t i : rest) {
        Device* d = devices[i];
        if (auto it = byStamp.find(d->EditStamp()); it != byStamp.end() && previous->devices[it->second]->id == d->GetId()) {
            image.devices[i] = previous->devices[it->second];
            differs = differs || it->second != i;
            continue;
        }
        std::shared_ptr<DeviceRecordImage> made = Tellurix::ImageOfDevice(d);
        if (made->record.empty()) anyUnwritten = true;
        if (auto it = byId.find(d->GetId()); it != byId.end()) {
            const auto& was = previous->devices[it->second];
            if (std::memcmp(was->tag, made->tag, sizeof made->tag) == 0 && was->SameContent(*made)) {
                // Touched but as it was: the old record and stamp stand.
                d->SetEditStamp(was->stamp);
                image.devices[i] = was;
                differs = differs || it->second != i;
                continue;
            }
        }
        differs = true;
        image.devices[i] = std::move(made);
    }
    if (previous && previous->fields && FieldsAre(*previous->fields)) {
        image.fields = previous->fields;
    } else {
        image.fields = FieldsOf(*this);
        differs = true;
    }
    if (changed) *changed = differs;
    if (unwritten) *unwritten = anyUnwritten;
    return image;
}

DeviceWorld::RestoreReport DeviceWorld::RestoreFrom(const WorldImage& state, const DevicesGoing& going) {
    RestoreReport report;
    Device::RecordedIdsScope keepIds;

    // Most steps leave every device where it was (an edit of values, a link, a move), or add
    // or take out a few at the end: then the devices match by place, and only those whose
    // stamp differs and those past the end of the shorter list are looked at.
    // Past the shorter list, each id must name no device before it nor another past it.
    constexpr size_t kMostAtTheEnd = 16;
    const size_t common = std::min(devices.size(), state.devices.size());
    const size_t longer = std::max(devices.size(), state.devices.size());
    bool aligned = longer - common <= kMostAtTheEnd;
    std::vector<int32_t> endIds;
    for (size_t i = common; aligned && i < longer; ++i)
        endIds.push_back(i < devices.size() ? devices[i]->GetId() : state.devices[i]->id);
    for (size_t k = 0; aligned && k < endIds.size(); ++k)
        aligned = endIds[k] != 0 && std::count(endIds.begin(), endIds.end(), endIds[k]) == 1;
    std::vector<size_t> moved;   // when aligned, the places whose stamp is not the state's
    for (size_t i = 0; aligned && i < common; ++i) {
        const Device* d = devices[i];
        const DeviceRecordImage& image = *state.devices[i];
        const bool same = d->EditStamp() == image.stamp;
        aligned = d->GetId() == image.id && (same || std::strncmp(d->GetTag(), image.tag, 4) == 0) &&
                  (endIds.empty() || std::find(endIds.begin(), endIds.end(), image.id) == endIds.end());
        if (!same) moved.push_back(i);
    }
    for (size_t i = common; aligned && i < state.devices.size(); ++i) moved.push_back(i);
    // Otherwise by id; ids that do not name one device each leave nothing to match.
    std::unordered_map<int32_t, Device*> present;
    std::vector<Device*> doomed;
    if (aligned) doomed.assign(devices.begin() + std::ptrdiff_t(common), devices.end());
    else {
        moved.clear();
        present.reserve(devices.size());
        bool unique = true;
        for (Device* d : devices) unique = present.emplace(d->GetId(), d).second && d->GetId() != 0 && unique;
        std::unordered_set<int32_t> wantedIds;
        wantedIds.reserve(state.devices.size());
        for (const auto& image : state.devices) unique = wantedIds.insert(image->id).second && image->id != 0 && unique;
        if (!unique) {
            present.clear();
            report.replacedWhole = true;
        }
        // Devices the state does not hold (or holds as another type) go first.
        for (Device* d : devices) {
            auto it = present.find(d->GetId());
            if (it == present.end() || it->second != d || !wantedIds.count(d->GetId())) doomed.push_back(d);
        }
        for (const auto& image : state.devices) {
            auto it = present.find(image->id);
            if (it != present.end() && std::strncmp(it->second->GetTag(), image->tag, 4) != 0) {
                doomed.push_back(it->second);
                present.erase(it);
            }
        }
        for (Device* d : doomed) present.erase(d->GetId());
    }
    auto destroy = [&](const std::vector<Device*>& list) {
        if (list.empty()) return;
        going(list);
        Falsify(list);
        for (Device* d : list) {
            d->DisconnectAll();
            for (BuildResultSet* s : resultSets)
                if (s) s->RemoveDevice(d);
        }
        RemoveDevices(list);
        for (Device* d : list) d->DeleteSelf();
    };
    for (Device* d : doomed) report.removedIds.push_back(d->GetId());
    destroy(doomed);

    // A device whose stamp is the state's is as the state has it. The others take the state's
    // name and place, which no build reads; when the record is still not the state's, they
    // load it in place, keeping their id; a record the device cannot take back puts a new
    // device read from it in its place.
    // Aligned, the devices stay in their places and only the moved ones are looked at; else
    // the state's order is made from the devices matched by id.
    std::vector<Device*> order;
    if (aligned) {
        order = devices;
        order.resize(state.devices.size(), nullptr);
    } else {
        order.reserve(state.devices.size());
    }
    auto place = [&](size_t i, Device* d) {
        if (aligned) order[i] = d;
        else order.push_back(d);
    };
    std::vector<std::pair<Device*, const DeviceRecordImage*>> differing;
    std::vector<Device*> readBack;
    // What is marked unbuilt, walked from all at once when the wires are restored: each link
    // cut or made below has its downstream end listed, so the one walk over the final graph
    // reaches what a walk at each change would have.
    std::vector<Device*> stale;
    const size_t visits = aligned ? moved.size() : state.devices.size();
    for (size_t k = 0; k < visits; ++k) {
        const size_t i = aligned ? moved[k] : k;
        const DeviceRecordImage& image = *state.devices[i];
        const size_t staleBefore = stale.size();
        Device* d = nullptr;
        if (aligned) d = order[i];
        else if (auto it = present.find(image.id); it != present.end()) d = it->second;
        if (d && d->EditStamp() == image.stamp) {
            place(i, d);
            continue;
        }
        // The device the record reads into: what a device copies from it, or loads from the
        // record itself, in place; else it takes the device's place.
        Device* read = nullptr;
        auto readRecord = [&] {
            if (image.record.empty()) return;
            MemoryInputStream stream(image.record.data(), image.record.size());
            BinaryReader in(stream);
            try {
                // A device of the present one's type reads it even where its type is not
                // listed with the device core.
                if (d && d->GetIdentity().create) {
                    read = d->GetIdentity().create();
                    if (read && !(read->Load(in) && in.Ok())) {
                        read->DeleteSelf();
                        read = nullptr;
                    }
                } else {
                    read = ReadDevice(in);
                }
            } catch (...) {
                read = nullptr;
            }
        };
        if (d) {
            d->SetPosition(image.position);
            if (std::memcmp(d->GetStoredName(), image.name, sizeof image.name) != 0) d->SetName(image.name);
            bool same = !image.record.empty() && RecordOfDevice(d) == image.record;
            if (!same) readRecord();
            // A macro's inner world is given the record's inner world the same way, so that
            // its devices the step did not touch keep their results; what else of the macro
            // differs still loads it whole. As the record reads is as the state has it.
            if (!same && read && RestoreInnerWorld(d, read, going)) {
                const std::string now = RecordOfDevice(d);
                same = now == image.record || now == RecordOfDevice(read);
            }
            if (!same && read) {
                // Taking the record may drop ports and their links: what they fed is marked too.
                stale.push_back(d);
                for (Device* c : Tellurix::GraphOps::Consumers(d)) stale.push_back(c);
                d->CopyFrom(read);
                d->SetWorld(this);   // the copy takes the other's world with the rest
                d->SetId(image.id);
                same = RecordOfDevice(d) == image.record;
                if (!same) {
                    MemoryInputStream stream(image.record.data(), image.record.size());
                    BinaryReader in(stream);
                    same = d->Load(in) && in.Ok() && RecordOfDevice(d) == image.record;
                    d->SetId(image.id);
                }
                if (same) {
                    ResizeResults(d);
                    report.changed.push_back(d);
                }
            }
            if (same || !read) {
                if (read) read->DeleteSelf();
                place(i, d);
                differing.emplace_back(d, &image);
                continue;
            }
        } else {
            readRecord();
        }
        // Added back, or replacing a device that could not take its record.
        Device* added = read;
        if (!added) continue;
        if (d) {
            going({d});
            for (BuildResultSet* s : resultSets)
                if (s) s->RemoveDevice(d);
            Falsify(d);
            stale.erase(std::remove(stale.begin() + std::ptrdiff_t(staleBefore), stale.end(), d), stale.end());
            d->DisconnectAll();
            RemoveDevice(d);
            d->DeleteSelf();
        }
        added->SetWorld(this);
        added->SetId(image.id);
        place(i, added);
        differing.emplace_back(added, &image);
        report.changed.push_back(added);
        readBack.push_back(added);
    }
    // Devices removed above are no longer in the list; what is left is the state's order
    // (a record that read into no device leaves no place).
    if (aligned) std::erase(order, nullptr);
    devices = std::move(order);
    for (Device* d : readBack) d->OnAddedToWorld(true);

    // Wires at the devices that differ: those the state lacks are cut, those it has are made,
    // each marking what is below it unbuilt; fan-out lists take the state's order.
    std::unordered_map<int32_t, Device*> ids;
    auto byId = [&](int32_t id) -> Device* {
        if (ids.empty())
            for (Device* d : devices) ids.emplace(d->GetId(), d);
        auto it = ids.find(id);
        return it == ids.end() ? nullptr : it->second;
    };
    std::unordered_map<int32_t, const DeviceRecordImage*> imageOf;
    auto imageFor = [&](int32_t id) -> const DeviceRecordImage* {
        if (imageOf.empty())
            for (const auto& image : state.devices) imageOf.emplace(image->id, image.get());
        auto it = imageOf.find(id);
        return it == imageOf.end() ? nullptr : it->second;
    };
    std::vector<Device*> reorder;
    for (const auto& change : differing) {
        // Named copies, not a structured binding: the lambdas below capture them.
        Device* const d = change.first;
        const DeviceRecordImage* const image = change.second;
        // Input side: each port to the state's source, or to none.
        ForEachInputSide(d, [&](Port* port, int32_t index, int32_t kind) {
            const DeviceRecordImage::Link* link = nullptr;
            for (const DeviceRecordImage::Link& l : image->inLinks)
                if (l.index == index && l.kind == kind) link = &l;
            const Device* source = port->partner ? port->partner->owner : nullptr;
            if (!link ? !port->partner
                      : source && source->GetId() == link->peer && source->FindOutputIndexOf(port) == link->output)
                return;   // as the state has it
            Port* want = nullptr;
            if (link)
                if (Device* s = byId(link->peer); s && link->output >= 0 && link->output < s->OutputCount())
                    want = s->Outputs()[size_t(link->output)];
            if (port->partner == want) return;
            stale.push_back(d);
            if (port->partner) port->partner->Disconnect(port);
            if (want) {
                want->Connect(port);
                reorder.push_back(want->owner);
            }
        });
        // Output side: the state's targets.
        bool rewired = false;
        for (size_t j = 0; j < d->Outputs().size(); ++j) {
            OutputPort* out = d->Outputs()[j];
            std::vector<DeviceRecordImage::Link> wanted, now;
            for (const DeviceRecordImage::Link& l : image->outLinks)
                if (l.output == int32_t(j)) wanted.push_back(l);
            for (const Port* target : out->FanOut()) {
                int index = 0, kind = 0;
                if (target && target->owner && target->owner->FindPort(target, &index, &kind))
                    now.push_back({int32_t(j), target->owner->GetId(), index, kind});
            }
            if (now == wanted && now.size() == out->FanOut().size()) continue;
            rewired = true;
            std::vector<Port*> want;
            for (const DeviceRecordImage::Link& l : image->outLinks) {
                if (l.output != int32_t(j)) continue;
                Device* target = byId(l.peer);
                if (Port* p = target ? target->GetPort(l.index, l.kind) : nullptr) want.push_back(p);
            }
            const std::unordered_set<const Port*> wantSet(want.begin(), want.end());
            const std::vector<Port*> have = out->FanOut();
            for (Port* p : have)
                if (!wantSet.count(p)) {
                    stale.push_back(p->owner);
                    out->Disconnect(p);
                }
            for (Port* p : want) {
                if (p->partner == out) continue;
                stale.push_back(p->owner);
                if (p->partner) p->partner->Disconnect(p);
                out->Connect(p);
            }
        }
        if (rewired) reorder.push_back(d);
    }
    for (Device* d : reorder) {
        const DeviceRecordImage* image = imageFor(d->GetId());
        if (!image) continue;
        for (size_t j = 0; j < d->Outputs().size(); ++j) {
            OutputPort* out = d->Outputs()[j];
            std::vector<Port*> sorted;
            for (const DeviceRecordImage::Link& l : image->outLinks) {
                if (l.output != int32_t(j)) continue;
                Device* target = byId(l.peer);
                // The fan-out list and its ports' partners agree: the partner says whether
                // the port is listed.
                Port* p = target ? target->GetPort(l.index, l.kind) : nullptr;
                if (p && p->partner == out) sorted.push_back(p);
            }
            if (sorted.size() == out->fanOut.size()) out->fanOut = std::move(sorted);
        }
    }
    Falsify(stale);

    // Drawn routes, by the ports' owners' ids, and the world's own fields. Settings change
    // every result, the active extent those that depend on it.
    const WorldFieldsImage* f = state.fields.get();
    if (f && !FieldsAre(*f)) {
        routes.clear();
        for (const RouteImage& r : f->routes) {
            Device* a = byId(r.deviceA);
            Device* b = byId(r.deviceB);
            WireRoute copy;
            copy.portA = a ? a->GetPort(r.indexA, r.kindA) : nullptr;
            copy.portB = b ? b->GetPort(r.indexB, r.kindB) : nullptr;
            if (!copy.portA || !copy.portB) continue;
            copy.points = r.points;
            copy.inUse = 1;
            routes.push_back(std::move(copy));
        }
        report.settingsChanged = !(fields.settings == f->settings);
        report.extentChanged = fields.activeExtent != f->activeExtent || !(fields.extents == f->extents);
        fields = *f;
        routePoints = f->routePoints;
        if (fields.extents.empty()) fields.extents.push_back(Tellurix::RenderExtent::MainExtent());
        fields.activeExtent = std::clamp(f->activeExtent, 0, int32_t(fields.extents.size()) - 1);
    }
    if (report.settingsChanged || report.replacedWhole) InvalidateAll();
    else if (report.extentChanged) FalsifyDependents(kAspectExtent);

    // Every device holds its image's record and wires again: it takes the image's stamp.
    // Aligned, the others already hold it.
    auto giveStamp = [&](size_t i) {
        if (devices[i]->GetId() == state.devices[i]->id) devices[i]->SetEditStamp(state.devices[i]->stamp);
    };
    if (aligned) {
        for (size_t i : moved)
            if (i < devices.size()) giveStamp(i);
    } else {
        for (size_t i = 0; i < devices.size() && i < state.devices.size(); ++i) giveStamp(i);
    }
    return report;
}
