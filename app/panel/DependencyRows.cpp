// Tree mode 2's rows when a few unlinked devices come into the world or leave it: the
// dependency order and the rows change only where those devices stand.
#include <algorithm>

#include "app/panel/DeviceTree.h"
#include "app/panel/TreeRowParts.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/world/DeviceWorld.h"
#include "core/world/GraphTraversal.h"

namespace Tellurix {

using namespace treerows;

namespace {

bool Unlinked(std::span<const Device* const> ends) {
    return std::all_of(ends.begin(), ends.end(), [](const Device* e) { return e == nullptr; });
}

} // namespace

bool DeviceTreeRows::TakeFewUnlinked(DeviceTreeControl& tree, const DeviceWorld& w, DependencyOrder* sorted) {
    const auto& now = w.Devices();
    const auto [head, tail] = treerows::SharedEndsOf(now, devices);
    const size_t goneCount = devices.size() - head - tail, comeCount = now.size() - head - tail;
    if (goneCount + comeCount == 0) return true;
    // A world with a cycle has no order; its rows are those of the sort that failed.
    if (goneCount + comeCount > kFewRows || order.size() != devices.size() || w.fields.groups != groups) return false;
    const std::span<const Device* const> gone(devices.data() + head, goneCount), come(now.data() + head, comeCount);
    // Gone devices are not read: their recorded links and boxes say what they were.
    for (size_t i = head; i < head + goneCount; ++i) {
        const std::span<const Device* const> ends(linkEnds.data() + linkStart[i], linkStart[i + 1] - linkStart[i]);
        if (!Unlinked(ends)) return false;
    }
    std::vector<const Device*> comeEnds;
    std::vector<std::array<int32_t, 4>> comeBoxes;
    std::vector<size_t> comeSegments;
    for (const Device* d : come) {
        const size_t from = comeEnds.size();
        AppendLinkEnds(d, comeEnds);
        if (!Unlinked(std::span<const Device* const>(comeEnds.data() + from, comeEnds.size() - from))) return false;
        comeBoxes.push_back(BoxOf(d));
        // Each group it meets has its item already; it stands under its first group's.
        for (size_t g = 0; g < groups.size(); ++g)
            if (BoxMeets(comeBoxes.back(), GroupRect(groups[g])) &&
                std::none_of(segments.begin(), segments.end(), [&](const Segment& s) { return s.group == int(g); }))
                return false;
        const int first = w.FindGroupForDevice(d);
        const auto s = std::find_if(segments.begin(), segments.end(), [&](const Segment& x) { return x.group == first; });
        if (first >= 0 && s == segments.end()) return false;
        comeSegments.push_back(first >= 0 ? size_t(s - segments.begin()) : segments.size() - 1);
    }
    // A group whose devices all go loses its item.
    for (size_t g = 0; g < groups.size(); ++g) {
        const IntRect r = GroupRect(groups[g]);
        bool lost = false;
        for (size_t i = head; i < head + goneCount; ++i) lost = lost || BoxMeets(boxes[i], r);
        if (!lost) continue;
        bool kept = std::any_of(comeBoxes.begin(), comeBoxes.end(), [&](const auto& b) { return BoxMeets(b, r); });
        for (size_t i = 0; i < devices.size() && !kept; ++i)
            kept = (i < head || i >= head + goneCount) && BoxMeets(boxes[i], r);
        if (!kept) return false;
    }
    // The sort takes the devices without feeders first, in the world's order: an unlinked
    // device is one of them and feeds none, so the rest of the order stands.
    auto isGone = [&](const Device* d) { return std::find(gone.begin(), gone.end(), d) != gone.end(); };
    size_t sources = 0;
    std::vector<const Device*> kept;
    for (; sources < order.size(); ++sources) {
        const Device* d = order[sources];
        if (isGone(d)) continue;
        if (!GraphOps::Feeders(d).empty()) break;
        kept.push_back(d);
    }
    if (sources - kept.size() != goneCount) return false;
    std::vector<const Device*> next;
    next.reserve(now.size());
    std::vector<size_t> comeAt(comeCount);
    size_t k = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        if (k < kept.size() && now[i] == kept[k]) {
            next.push_back(kept[k++]);
        } else if (i >= head && i < head + comeCount) {
            comeAt[i - head] = next.size();
            next.push_back(now[i]);
        }
    }
    if (k != kept.size()) return false;
    next.insert(next.end(), order.begin() + std::ptrdiff_t(sources), order.end());

    // The rows: those of the gone devices go, the new ones come in where the order puts them.
    for (const Device* d : gone) {
        const auto at = size_t(std::find(rowDevices.begin(), rowDevices.end(), d) - rowDevices.begin());
        if (at == rowDevices.size()) continue;
        tree.Delete(items[at]);
        rowDevices.erase(rowDevices.begin() + std::ptrdiff_t(at));
        items.erase(items.begin() + std::ptrdiff_t(at));
        stamps.erase(stamps.begin() + std::ptrdiff_t(at));
        ids.erase(ids.begin() + std::ptrdiff_t(at));
        for (Segment& s : segments)
            if (s.end > at) --s.end;
    }
    std::vector<size_t> byPlace(comeCount);
    for (size_t n = 0; n < comeCount; ++n) byPlace[n] = n;
    std::sort(byPlace.begin(), byPlace.end(), [&](size_t a, size_t b) { return comeAt[a] < comeAt[b]; });
    for (size_t n : byPlace) {
        const Device* d = come[n];
        const size_t s = comeSegments[n];
        size_t at = s ? segments[s - 1].end : 0;
        for (size_t j = 0; j < comeAt[n] && at < segments[s].end; ++j)
            if (next[j] == rowDevices[at]) ++at;
        void* before = at < segments[s].end ? items[at] : nullptr;
        items.insert(items.begin() + std::ptrdiff_t(at), tree.Insert(segments[s].parent, before, DeviceItemData(images, d)));
        rowDevices.insert(rowDevices.begin() + std::ptrdiff_t(at), d);
        stamps.insert(stamps.begin() + std::ptrdiff_t(at), d->EditStamp());
        ids.insert(ids.begin() + std::ptrdiff_t(at), uint32_t(d->GetId()));
        for (size_t j = s; j < segments.size(); ++j) ++segments[j].end;
    }

    // What is recorded per device of the world, in its order.
    const auto from = std::ptrdiff_t(head), to = std::ptrdiff_t(head + goneCount);
    const std::ptrdiff_t endsFrom = std::ptrdiff_t(linkStart[head]), endsTo = std::ptrdiff_t(linkStart[head + goneCount]);
    std::vector<size_t> starts(linkStart.begin(), linkStart.begin() + from + 1);
    std::vector<uint64_t> comeStamps;
    std::vector<int> comeFirsts;
    for (size_t n = 0; n < comeCount; ++n) {
        std::vector<const Device*> ends;
        AppendLinkEnds(come[n], ends);
        starts.push_back(starts.back() + ends.size());
        comeStamps.push_back(come[n]->EditStamp());
        comeFirsts.push_back(w.FindGroupForDevice(come[n]));
    }
    const std::ptrdiff_t shift = std::ptrdiff_t(comeEnds.size()) - (endsTo - endsFrom);
    for (size_t i = head + goneCount + 1; i < linkStart.size(); ++i) starts.push_back(size_t(std::ptrdiff_t(linkStart[i]) + shift));
    Splice(linkEnds, endsFrom, endsTo, comeEnds);
    linkStart = std::move(starts);
    Splice(shapeStamps, from, to, comeStamps);
    Splice(boxes, from, to, comeBoxes);
    Splice(firstGroups, from, to, comeFirsts);
    if (sorted) sorted->Adopt(w, order, gone, come, next);
    order = std::move(next);
    orderPlaces.clear();
    devices.assign(now.begin(), now.end());
    return true;
}

namespace {

// Where the sort takes a device: after its feeders' links into it are all counted off, that is
// at the last link into it from its feeder latest in the order; the devices without feeders
// first, in the world's order. The order is the one the sort makes when these keys rise along
// it, each device after its feeders.
struct SortKey {
    int64_t releaser;   // the feeder's place in the order; -1 without feeders
    size_t link;        // the link's place among the feeder's, or the device's in the world
    bool operator<(const SortKey& o) const { return releaser != o.releaser ? releaser < o.releaser : link < o.link; }
};

} // namespace

bool DeviceTreeRows::OrderStands(const std::vector<size_t>& touched) {
    if (order.size() != devices.size()) return false;
    if (orderPlaces.empty()) {
        orderPlaces.reserve(devices.size());
        for (size_t i = 0; i < devices.size(); ++i) orderPlaces[devices[i]].second = uint32_t(i);
        for (size_t i = 0; i < order.size(); ++i) orderPlaces[order[i]].first = uint32_t(i);
    }
    // The links read, bounded: a wide fan-out goes to the sort.
    size_t budget = size_t{1} << 20;
    auto keyOf = [&](const Device* d, SortKey& key) {
        const Device* releaser = nullptr;
        int64_t latest = -1;
        bool stranger = false;   // a feeder outside the order
        auto feeder = [&](const Device* f) {
            if (!f) return;
            const auto it = orderPlaces.find(f);
            if (it == orderPlaces.end()) stranger = true;
            else if (int64_t(it->second.first) > latest) latest = int64_t(it->second.first), releaser = f;
        };
        for (const Device* f : GraphOps::Feeders(d)) feeder(f);
        if (stranger) return false;
        if (!releaser) {
            key = {-1, orderPlaces.at(d).second};
            return true;
        }
        size_t link = 0, last = 0;
        for (const OutputPort* o : releaser->Outputs()) {
            if (!o) continue;
            if (o->FanOut().size() > budget) return false;
            budget -= o->FanOut().size();
            for (const Port* q : o->FanOut()) {
                if (q && q->GetOwner() == d) last = link;
                ++link;
            }
        }
        key = {latest, last};
        return true;
    };
    // The devices whose keys the new links may move: those relinked and the devices they met
    // or meet.
    std::vector<const Device*> moved;
    for (size_t i : touched) {
        moved.push_back(devices[i]);
        moved.insert(moved.end(), linkEnds.begin() + std::ptrdiff_t(linkStart[i]),
                     linkEnds.begin() + std::ptrdiff_t(linkStart[i + 1]));
        AppendLinkEnds(devices[i], moved);
    }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    for (const Device* d : moved) {
        if (!d) continue;
        const auto it = orderPlaces.find(d);
        if (it == orderPlaces.end()) return false;
        const size_t at = it->second.first;
        SortKey key, before, after;
        if (!keyOf(d, key)) return false;
        // Each device's feeders stand before it.
        if (key.releaser >= int64_t(at)) return false;
        if (at > 0 && (!keyOf(order[at - 1], before) || !(before < key))) return false;
        if (at + 1 < order.size() && (!keyOf(order[at + 1], after) || !(key < after))) return false;
    }
    return true;
}

void DependencyOrder::Adopt(const DeviceWorld& world, const std::vector<const Device*>& was,
                            std::span<const Device* const> gone, std::span<const Device* const> come,
                            std::vector<const Device*> now) {
    if (sortedWorld != &world || order != was) return Invalidate();
    for (const Device* d : gone) members.erase(d);
    members.insert(come.begin(), come.end());
    order = std::move(now);
}

namespace {

// The most rows a change of the order moves; more go through a sync of every row.
constexpr size_t kMovedRows = 4096;

// Which of the places stay: a longest rising run of them (not necessarily adjacent).
std::vector<bool> LongestRise(const std::vector<uint32_t>& places) {
    std::vector<size_t> tails, before(places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), places[i],
                                         [&](size_t t, uint32_t p) { return places[t] < p; });
        before[i] = at == tails.begin() ? places.size() : *(at - 1);
        if (at == tails.end()) tails.push_back(i);
        else *at = i;
    }
    std::vector<bool> stays(places.size());
    for (size_t i = tails.empty() ? places.size() : tails.back(); i < places.size(); i = before[i]) stays[i] = true;
    return stays;
}

} // namespace

bool DeviceTreeRows::MoveRows(DeviceTreeControl& tree, const std::vector<const Device*>& sorted) {
    if (sorted == order) return true;
    if (sorted.size() != devices.size() || order.size() != devices.size()) return false;
    if (orderPlaces.empty()) {
        orderPlaces.reserve(devices.size());
        for (size_t i = 0; i < devices.size(); ++i) orderPlaces[devices[i]].second = uint32_t(i);
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        const auto it = orderPlaces.find(sorted[i]);
        if (it == orderPlaces.end()) {
            orderPlaces.clear();
            return false;
        }
        it->second.first = uint32_t(i);
    }
    // Each device keeps its segment: the rows of the longest run already in the new order stay.
    std::vector<std::vector<uint32_t>> places(segments.size());
    std::vector<std::vector<bool>> stays(segments.size());
    size_t moving = 0;
    for (size_t s = 0, at = 0; s < segments.size(); ++s) {
        for (; at < segments[s].end; ++at) places[s].push_back(orderPlaces.at(rowDevices[at]).first);
        stays[s] = LongestRise(places[s]);
        moving += size_t(std::count(stays[s].begin(), stays[s].end(), false));
    }
    if (moving > kMovedRows) {
        orderPlaces.clear();
        return false;
    }
    std::vector<const Device*> newDevices;
    std::vector<void*> newItems;
    std::vector<uint64_t> newStamps;
    std::vector<uint32_t> newIds;
    for (size_t s = 0, begin = 0; s < segments.size(); begin = segments[s].end, ++s) {
        const size_t count = segments[s].end - begin;
        std::vector<size_t> byPlace(count);
        for (size_t n = 0; n < count; ++n) byPlace[n] = n;
        std::sort(byPlace.begin(), byPlace.end(), [&](size_t a, size_t b) { return places[s][a] < places[s][b]; });
        for (size_t n = 0; n < count; ++n)
            if (!stays[s][n]) tree.Delete(items[begin + n]);
        // From the segment's end: each moved row goes in before the row that follows it.
        std::vector<void*> made(count);
        void* next = nullptr;
        for (size_t k = count; k-- > 0;) {
            const size_t n = byPlace[k];
            const Device* d = rowDevices[begin + n];
            made[k] = stays[s][n] ? items[begin + n] : tree.Insert(segments[s].parent, next, DeviceItemData(images, d));
            next = made[k];
        }
        for (size_t k = 0; k < count; ++k) {
            const size_t n = byPlace[k];
            const Device* d = rowDevices[begin + n];
            newDevices.push_back(d);
            newItems.push_back(made[k]);
            newStamps.push_back(stays[s][n] ? stamps[begin + n] : d->EditStamp());
            newIds.push_back(stays[s][n] ? ids[begin + n] : uint32_t(d->GetId()));
        }
    }
    rowDevices = std::move(newDevices);
    items = std::move(newItems);
    stamps = std::move(newStamps);
    ids = std::move(newIds);
    order = sorted;
    return true;
}

} // namespace Tellurix
