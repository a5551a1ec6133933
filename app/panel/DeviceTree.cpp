/*
 * Fills a tree control with devices in one of three modes and keeps it in step with the world.
 * Mode 0 is a flat list in the world's order, mode 1 repeats a device under each group whose
 * rectangle it meets, and mode 2 shows each device once in dependency order. RebuildDeviceTree
 * fills the control from nothing, while RefreshDeviceTree and ResyncDeviceTree walk the items
 * there and mend the differences. DeviceTreeRows goes further: Record reads a filled tree into
 * parallel arrays, and Sync then touches just the rows whose stamps or images changed. Sync can
 * answer true only after a Record that succeeded.
 */
#include "app/panel/DeviceTree.h"
#include "app/panel/TreeRowParts.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"
#include "core/world/GraphTraversal.h"
#include "core/world/RenderExtent.h"

namespace Tellurix {

using namespace treerows;

namespace {

using Item = DeviceTreeControl::Item;

// A device's image pair: disabled, built for the final result, built for the preview, not built.
std::pair<int, int> ImagesOf(bool enabled, bool builtFinal, bool builtPreview) {
    if (!enabled) return {2, 6};
    if (builtFinal) return {5, 9};
    if (builtPreview) return {3, 7};
    return {4, 8};
}

} // namespace

namespace treerows {

// Leaves bold untouched; the walks below tell a group item from a device row by that flag.
DeviceTreeItem DeviceItemData(const TreeImages& images, const Device* device) {
    DeviceTreeItem data;
    data.text = device->GetName();
    std::tie(data.image, data.selectedImage) = images.Of(device);
    data.device = device;
    return data;
}

// The tail is counted only over what the head left, so the two never overlap. With A A before and
// A A A now, head is 2 and tail 0, which leaves one device added and none gone.
SharedEnds SharedEndsOf(std::span<const Device* const> now, std::span<const Device* const> before) {
    SharedEnds e;
    const size_t shorter = std::min(now.size(), before.size());
    while (e.head < shorter && now[e.head] == before[e.head]) ++e.head;
    while (e.tail < shorter - e.head && now[now.size() - 1 - e.tail] == before[before.size() - 1 - e.tail]) ++e.tail;
    return e;
}

} // namespace treerows

namespace {

// The index must be one of the world's groups. It is stored in the item so that a later merge can
// match the item to its group.
DeviceTreeItem GroupItemData(const DeviceWorld& world, int index) {
    DeviceTreeItem data;
    data.text = world.fields.groups[static_cast<size_t>(index)].name;
    data.image = 0;
    data.selectedImage = 1;
    data.group = index;
    data.bold = true;
    return data;
}

// A group item with a child per device, expanded, inserted before `before`.
Item InsertGroupWithDevices(DeviceTreeControl& tree, const DeviceWorld& world, const TreeImages& images,
                            Item before, int index, const std::vector<const Device*>& devices) {
    Item group = tree.Insert(nullptr, before, GroupItemData(world, index));
    for (const Device* d : devices) tree.Insert(group, nullptr, DeviceItemData(images, d));
    tree.Expand(group);
    return group;
}

// Walks the world's list rather than the set, so the result keeps the world's order, which
// ResizeTail counts on.
std::vector<const Device*> UngroupedDevices(const DeviceWorld& world,
                                            const std::vector<std::vector<const Device*>>& lists) {
    std::unordered_set<const Device*> grouped;
    for (const auto& list : lists) grouped.insert(list.begin(), list.end());
    std::vector<const Device*> out;
    for (const Device* d : world.Devices())
        if (!grouped.count(d)) out.push_back(d);
    return out;
}

} // namespace

// Returns true when the lists were read anew, and false when world, change count and both result
// sets are as last seen. After false, `changed` still holds the outcome of an earlier read, so a
// caller must check the answer before asking Changed.
bool TreeImages::Update(const DeviceWorld& w) {
    // The count is read before the sets: a change while they are read moves it on again.
    const uint64_t changes = DeviceBuildResult::BuiltChanges();
    const void* now[2] = {w.GetResultSet(0), w.GetResultSet(1)};
    if (world == &w && changes == builtChanges && now[0] == sets[0] && now[1] == sets[1]) return false;
    // Ids from another world or another result set cannot be compared with the old lists, so every
    // device then counts as changed.
    whole = world != &w || now[0] != sets[0] || now[1] != sets[1];
    world = &w;
    builtChanges = changes;
    sets[0] = now[0];
    sets[1] = now[1];
    // The old lists are moved aside to be compared with the new ones; collect clears the members
    // before it fills them.
    std::vector<uint32_t> was0 = std::move(built0), was1 = std::move(built1);
    auto collect = [&w](int index, std::vector<uint32_t>& ids) {
        ids.clear();
        BuildResultSet* set = w.GetResultSet(index);
        if (!set) return;
        // In id order: the list comes out sorted.
        set->ForEachRecord([&ids](uint32_t id, const DeviceBuildResult& record) {
            if (record.GetState() == RESULT_BUILT) ids.push_back(id);
        });
    };
    collect(0, built0);
    collect(1, built1);
    changed.clear();
    // `changed` stays empty here, and Changed answers true through `whole`.
    if (whole) return true;
    // The ids built or unbuilt since: the only devices whose images the read changed.
    std::vector<uint32_t> in1;
    // An id in just one of the two sorted lists was built or unbuilt: {1, 4, 7} before and {1, 7,
    // 9} now give {4, 9}.
    std::set_symmetric_difference(was0.begin(), was0.end(), built0.begin(), built0.end(), std::back_inserter(changed));
    std::set_symmetric_difference(was1.begin(), was1.end(), built1.begin(), built1.end(), std::back_inserter(in1));
    const auto middle = std::ptrdiff_t(changed.size());
    changed.insert(changed.end(), in1.begin(), in1.end());
    // Changed searches by halves, so the two sorted runs must become one. {4, 9} and {2, 4} merge
    // into {2, 4, 4, 9}; the repeated id does no harm to the search.
    std::inplace_merge(changed.begin(), changed.begin() + middle, changed.end());
    return true;
}

bool TreeImages::Changed(uint32_t id) const {
    return whole || std::binary_search(changed.begin(), changed.end(), id);
}

// Answers from the lists Update last read, not from the world. A final result hides a preview, so
// the second list is searched only when the first lacks the id.
std::pair<int, int> TreeImages::Of(const Device* device) const {
    if (!device->IsEnabled()) return ImagesOf(false, false, false);
    const auto id = static_cast<uint32_t>(device->GetId());
    const bool builtFinal = std::binary_search(built0.begin(), built0.end(), id);
    return ImagesOf(true, builtFinal, !builtFinal && std::binary_search(built1.begin(), built1.end(), id));
}

namespace treerows {

std::array<int32_t, 4> BoxOf(const Device* d) {
    const IntRect r = DeviceWorld::DeviceBox(d);
    return {r.x, r.y, r.width, r.height};
}

// The rectangle of a group that DevicesByGroup asks the world about (truncated to ints).
IntRect GroupRect(const DeviceGroup& g) {
    // The size is the truncated difference, not the difference of truncated corners: x0 = 10.6 and
    // x1 = 20.4 give x = 10 and width 9, so the right edge is 19 and not 20. Comparing with other
    // rounding would put devices at an edge in the wrong group.
    return {static_cast<int32_t>(g.x0), static_cast<int32_t>(g.y0), static_cast<int32_t>(g.x1 - g.x0),
            static_cast<int32_t>(g.y1 - g.y0)};
}

// Whether a device's box meets the rectangle, as the world's DevicesInRect tests it.
bool BoxMeets(const std::array<int32_t, 4>& a, const IntRect& b) {
    // `a` is x, y, width, height. Touching edges count as meeting: a box at x = 0 with width 10
    // meets a rectangle that starts at x = 10.
    return a[0] <= b.x + b.width && b.x <= a[0] + a[2] && a[1] <= b.y + b.height && b.y <= a[1] + a[3];
}

// The devices the ports of `d` meet, in the order a dependency sort reads them.
void AppendLinkEnds(const Device* d, std::vector<const Device*>& out) {
    // A null port still takes a slot, because SameShape compares this list slot by slot with the
    // one kept in linkEnds.
    for (const Port* p : d->Inputs()) out.push_back(p ? p->GetConnectedDevice() : nullptr);
    for (const Port* p : d->ParameterPorts()) out.push_back(p ? p->GetConnectedDevice() : nullptr);
    out.push_back(d->MaskPort().GetConnectedDevice());
    out.push_back(d->CoordinatePort().GetConnectedDevice());
    for (const OutputPort* o : d->Outputs()) {
        // Without this mark a link moved between outputs could go unseen: A and B on the first of
        // two outputs give null, A, B, null, but one on each gives null, A, null, B.
        out.push_back(nullptr);   // between outputs
        if (o)
            for (const Port* q : o->FanOut()) out.push_back(q ? q->GetOwner() : nullptr);
    }
}

} // namespace treerows

// Returns true when the tree shows the world again, and false when the rows cannot be mended from
// what is remembered. False does not promise an untouched tree: ResizeTail may have added or
// deleted rows before SameShape refuses.
bool DeviceTreeRows::Sync(DeviceTreeControl& tree, const DeviceWorld& w, int treeMode, bool renameItems,
                          DependencyOrder* sorted) {
    if (world != &w || treeMode != mode) return false;
    if (mode == 0) return SyncFlat(tree, w, renameItems);
    // Read before any row is inserted, since new rows take their images from these lists. The
    // answer is kept for UpdateRows because a second call would report no change.
    const bool built = images.Update(w);
    if (mode == 1 && !ResizeTail(tree, w)) return false;
    if (mode == 2 && !TakeFewUnlinked(tree, w, sorted)) return false;
    if (!SameShape(tree, w, sorted)) return false;
    UpdateRows(tree, built, renameItems);
    return true;
}

// Handles devices added or removed at the end of the world's list in mode 1. Every refusal comes
// before the first deletion, so on false the tree and the arrays are as they were.
bool DeviceTreeRows::ResizeTail(DeviceTreeControl& tree, const DeviceWorld& w) {
    const auto& now = w.Devices();
    const size_t shorter = std::min(now.size(), devices.size());
    if (!std::equal(now.begin(), now.begin() + std::ptrdiff_t(shorter), devices.begin())) return false;
    if (now.size() == devices.size()) return true;
    if (std::max(now.size(), devices.size()) - shorter > kFewRows) return false;
    // Mode 1 lists each group's devices, then the ungrouped ones, in the world's order: the
    // devices at the list's end have their rows at the ends of their groups' rows or the root's.
    auto begin = [&](size_t k) { return k ? segments[k - 1].end : 0; };
    // Only one list can be the longer: either this range is empty or the loops over added devices
    // do nothing. The devices in it may no longer exist, so their pointers are compared but not
    // followed.
    const auto gone = devices.begin() + std::ptrdiff_t(shorter);
    auto isGone = [&](const Device* d) { return std::find(gone, devices.end(), d) != devices.end(); };
    std::vector<size_t> trim(segments.size());
    size_t trimmed = 0;
    // Counts the removed devices' rows at the end of each segment. With rows A B D under a group
    // and C D at the root, removing D gives trims of 1 and 1.
    for (size_t k = 0; k < segments.size(); ++k) {
        while (segments[k].end - trim[k] > begin(k) && isGone(rowDevices[segments[k].end - 1 - trim[k]])) ++trim[k];
        if (segments[k].group >= 0 && trim[k] == segments[k].end - begin(k)) return false;   // its item goes
        trimmed += trim[k];
    }
    // A removed device with a row anywhere but at a segment's end was not trimmed, and this method
    // cannot take such a row out.
    if (size_t(std::count_if(rowDevices.begin(), rowDevices.end(), isGone)) != trimmed) return false;
    std::vector<std::vector<size_t>> places;   // the segments each added device joins
    for (size_t i = shorter; i < now.size(); ++i) {
        const std::array<int32_t, 4> box = BoxOf(now[i]);
        std::vector<size_t>& in = places.emplace_back();
        for (size_t g = 0; g < groups.size(); ++g) {
            if (!BoxMeets(box, GroupRect(groups[g]))) continue;
            const auto k = size_t(std::find_if(segments.begin(), segments.end(),
                                               [&](const Segment& x) { return x.group == int(g); }) - segments.begin());
            if (k == segments.size()) return false;   // the group's first device: its item comes
            in.push_back(k);
        }
        // Record puts the root's segment last, even when it holds no rows, so this index exists.
        if (in.empty()) in.push_back(segments.size() - 1);   // the root's
    }
    // Goes from the last segment to the first, so that erasing rows does not shift the offsets of
    // segments still to be trimmed.
    for (size_t k = segments.size(); k-- > 0;) {
        const auto from = std::ptrdiff_t(segments[k].end - trim[k]), to = std::ptrdiff_t(segments[k].end);
        for (auto at = from; at < to; ++at) tree.Delete(items[size_t(at)]);
        rowDevices.erase(rowDevices.begin() + from, rowDevices.begin() + to);
        items.erase(items.begin() + from, items.begin() + to);
        stamps.erase(stamps.begin() + from, stamps.begin() + to);
        ids.erase(ids.begin() + from, ids.begin() + to);
    }
    // Each end drops by its own trim and those before it: ends 3 and 5 with trims 1 and 1 become 2
    // and 3.
    for (size_t k = 0, removed = 0; k < segments.size(); ++k) segments[k].end -= (removed += trim[k]);
    for (size_t n = 0; n < places.size(); ++n) {
        const Device* d = now[shorter + n];
        for (size_t k : places[n]) {
            // The new row goes at the segment's end, and that end and all later ones move up by
            // one. With ends 2 and 3, a row for segment 0 goes in at 2 and makes them 3 and 4; one
            // for segment 1 then goes in at 4.
            const auto at = std::ptrdiff_t(segments[k].end);
            items.insert(items.begin() + at, tree.Insert(segments[k].parent, nullptr, DeviceItemData(images, d)));
            rowDevices.insert(rowDevices.begin() + at, d);
            stamps.insert(stamps.begin() + at, d->EditStamp());
            ids.insert(ids.begin() + at, uint32_t(d->GetId()));
            for (size_t j = k; j < segments.size(); ++j) ++segments[j].end;
        }
    }
    // These two run parallel to the world's devices, one entry each, unlike the row arrays above,
    // where a device may stand several times.
    shapeStamps.resize(shorter);
    boxes.resize(shorter);
    for (size_t i = shorter; i < now.size(); ++i) {
        shapeStamps.push_back(now[i]->EditStamp());
        boxes.push_back(BoxOf(now[i]));
    }
    devices.assign(now.begin(), now.end());
    return true;
}

// Decides whether the remembered rows still fit the world, moving rows in mode 2 if links changed
// the order. The new boxes and stamps are stored only once every check has passed, so a refusal
// does not make a changed device look up to date.
bool DeviceTreeRows::SameShape(DeviceTreeControl& tree, const DeviceWorld& w, DependencyOrder* sorted) {
    const auto& now = w.Devices();
    if (!std::equal(now.begin(), now.end(), devices.begin(), devices.end()) || w.fields.groups != groups) return false;
    // Only a device whose stamp moved may have moved or been linked anew.
    std::vector<size_t> touched, moved;
    bool relinked = false;
    std::vector<const Device*> ends;
    for (size_t i = 0; i < now.size(); ++i) {
        const Device* d = now[i];
        if (d->EditStamp() == shapeStamps[i]) continue;
        touched.push_back(i);
        if (BoxOf(d) != boxes[i]) moved.push_back(i);
        // One relinked device settles the question, but the loop goes on, since RelistLinks needs
        // the index of every touched device.
        if (mode != 2 || relinked) continue;
        ends.clear();
        AppendLinkEnds(d, ends);
        const auto from = linkEnds.begin() + std::ptrdiff_t(linkStart[i]);
        // linkStart has one entry more than there are devices. With {0, 3, 5}, device 1 owns the
        // ends from 3 up to but not including 5.
        relinked = !std::equal(ends.begin(), ends.end(), from, linkEnds.begin() + std::ptrdiff_t(linkStart[i + 1]));
    }
    // Sorted before these links, whatever the hint said, unless the order is seen to stand.
    const bool stands = relinked && OrderStands(touched);
    // DependencyOrder::For checks which devices there are, not their links, so it would hand back
    // the old order without this.
    if (relinked && !stands && sorted) sorted->Invalidate();
    // A device moved meets the same groups as before, and in mode 2 stands under the same one.
    for (size_t i : moved) {
        // A new box is fine as long as it meets the same groups as the old one. Otherwise a row or
        // a group item would have to come or go, which is left to a wider update.
        const std::array<int32_t, 4> box = BoxOf(now[i]);
        for (const DeviceGroup& g : groups)
            if (BoxMeets(box, GroupRect(g)) != BoxMeets(boxes[i], GroupRect(g))) return false;
        if (mode == 2 && w.FindGroupForDevice(now[i]) != firstGroups[i]) return false;
    }
    // Without a caller's order there is nothing to move the rows by, so a changed order is then
    // refused.
    if (relinked) {
        // The rows stand if the order does; else the rows whose place changed move.
        if (!stands && (!sorted || !MoveRows(tree, sorted->For(w)))) return false;
        RelistLinks(touched);
    }
    for (size_t i : moved) boxes[i] = BoxOf(now[i]);
    for (size_t i : touched) shapeStamps[i] = now[i]->EditStamp();
    return true;
}

// Rebuilds both arrays whole, because one device's list may change length and shift every later
// start. `touched` must be ascending, as SameShape collects it, for the single cursor to meet each
// index.
void DeviceTreeRows::RelistLinks(const std::vector<size_t>& touched) {
    std::vector<const Device*> ends;
    std::vector<size_t> starts;
    ends.reserve(linkEnds.size() + 16);
    starts.reserve(linkStart.size());
    size_t next = 0;   // into touched
    for (size_t i = 0; i < devices.size(); ++i) {
        starts.push_back(ends.size());
        if (next < touched.size() && touched[next] == i) {
            AppendLinkEnds(devices[i], ends);
            ++next;
            continue;
        }
        ends.insert(ends.end(), linkEnds.begin() + std::ptrdiff_t(linkStart[i]),
                    linkEnds.begin() + std::ptrdiff_t(linkStart[i + 1]));
    }
    starts.push_back(ends.size());
    // Replaced only now, since the loop copies the untouched devices' ends out of the old arrays.
    linkEnds = std::move(ends);
    linkStart = std::move(starts);
}

// Visits every row but calls the control only for those whose stamp or built state changed. In
// mode 1 a device under several groups has each of its rows updated.
void DeviceTreeRows::UpdateRows(DeviceTreeControl& tree, bool built, bool renameItems) {
    const auto& list = mode == 0 ? devices : rowDevices;
    for (size_t i = 0; i < list.size(); ++i) {
        const Device* d = list[i];
        const uint64_t stamp = d->EditStamp();
        // `built` must be tested first: without a new read, `changed` is left over from an earlier
        // one. The stored id serves while the stamp stands, and is taken again below when it
        // moves.
        if (stamp == stamps[i] && !(built && images.Changed(ids[i]))) continue;
        auto [image, selected] = images.Of(d);
        tree.SetImages(items[i], image, selected);
        // Only the result changed, so the images set above are enough and the text stays.
        if (stamp == stamps[i]) continue;
        ids[i] = uint32_t(d->GetId());
        // The stamp is taken even without renaming: an undo may give the device back the stamp
        // its row last showed, with the images it had then.
        if (renameItems) tree.SetText(items[i], d->GetName());
        // A row whose text differs from the device's name keeps kUnnamed in place of the stamp, so
        // that it does not pass as up to date and can be renamed by a later sync.
        stamps[i] = tree.Data(items[i]).text == d->GetName() ? stamp : kUnnamed;
    }
}

// Replaces the stretch between the shared ends. From A B C D to A X C D, head is 1 and tail 2, so
// B's row is deleted and one for X is inserted before C. More than kFewRows such rows are refused
// before anything is changed.
bool DeviceTreeRows::SyncFlat(DeviceTreeControl& tree, const DeviceWorld& w, bool renameItems) {
    const auto& now = w.Devices();
    // The rows before and after the devices that changed places stay: a few devices added or
    // taken out between them cost their own rows.
    const auto [head, tail] = treerows::SharedEndsOf(now, devices);
    const size_t gone = devices.size() - head - tail;
    const size_t come = now.size() - head - tail;
    if (gone + come > kFewRows) return false;
    const bool built = images.Update(w);
    if (gone + come > 0) {
        for (size_t i = head; i < head + gone; ++i) tree.Delete(items[i]);
        // The first row of the shared tail, looked up by the old layout and so before the arrays
        // are spliced. With no tail, null appends the new rows.
        Item before = tail ? items[devices.size() - tail] : nullptr;
        std::vector<void*> made;
        std::vector<uint64_t> madeStamps;
        std::vector<uint32_t> madeIds;
        for (size_t i = head; i < head + come; ++i) {
            made.push_back(tree.Insert(nullptr, before, DeviceItemData(images, now[i])));
            madeStamps.push_back(now[i]->EditStamp());
            madeIds.push_back(uint32_t(now[i]->GetId()));
        }
        const auto from = std::ptrdiff_t(head), to = std::ptrdiff_t(head + gone);
        // The same range is replaced in all three arrays, which must stay parallel to `devices`,
        // as UpdateRows reads them by one index.
        Splice(items, from, to, made);
        Splice(stamps, from, to, madeStamps);
        Splice(ids, from, to, madeIds);
        devices.assign(now.begin(), now.end());
    }
    UpdateRows(tree, built, renameItems);
    return true;
}

// Reads the tree's items back into the arrays. `world` is set last and every mismatch ends in
// Forget, so a tree that was not fully understood makes the next Sync return false. A null world
// only forgets.
void DeviceTreeRows::Record(DeviceTreeControl& tree, const DeviceWorld* w, int treeMode, DependencyOrder* sorted) {
    Forget();
    if (!w) return;
    const auto& now = w->Devices();
    mode = treeMode;
    // Forget leaves `images` alone, so lists already read for this world are used again if nothing
    // was built since.
    images.Update(*w);
    // Images from the lists kept here: a later sync needs to look again only when they change.
    auto take = [&](Item item) {
        const DeviceTreeItem& data = tree.Data(item);
        auto [image, selected] = images.Of(data.device);
        tree.SetImages(item, image, selected);
        items.push_back(item);
        stamps.push_back(data.text == data.device->GetName() ? data.device->EditStamp() : kUnnamed);
        ids.push_back(uint32_t(data.device->GetId()));
    };
    if (treeMode == 0) {
        size_t i = 0;
        for (Item item = tree.FirstChild(nullptr); item; item = tree.NextSibling(item), ++i) {
            // The rows must be the world's devices in the same order; the test of the count comes
            // first because it guards now[i].
            if (i == now.size() || tree.Data(item).device != now[i]) return Forget();
            take(item);
        }
        if (i != now.size()) return Forget();
    } else {
        // Group items first, their devices under them, then devices at the root.
        for (Item item = tree.FirstChild(nullptr); item; item = tree.NextSibling(item)) {
            if (!tree.Data(item).bold) {
                if (!tree.Data(item).device) return Forget();
                rowDevices.push_back(tree.Data(item).device);
                take(item);
                continue;
            }
            // Detects a device row at the root ahead of a group item. If a group's rows end at 2
            // and a root device makes 3, the next group item finds 3 against 2 and the tree is
            // given up.
            if (rowDevices.size() != (segments.empty() ? 0 : segments.back().end)) return Forget();
            for (Item child = tree.FirstChild(item); child; child = tree.NextSibling(child)) {
                if (!tree.Data(child).device) return Forget();
                rowDevices.push_back(tree.Data(child).device);
                take(child);
            }
            segments.push_back({item, tree.Data(item).group, rowDevices.size()});
        }
        segments.push_back({nullptr, -1, rowDevices.size()});
        RecordShape(*w, sorted);
    }
    devices.assign(now.begin(), now.end());
    world = w;
}

// Keeps what SameShape later compares with. It appends to arrays that Forget emptied, and needs
// `mode` set beforehand.
void DeviceTreeRows::RecordShape(const DeviceWorld& w, DependencyOrder* sorted) {
    const auto& now = w.Devices();
    groups = w.fields.groups;
    orderPlaces.clear();
    if (mode == 2) {
        DependencyOrder own;
        // Copied into the member, because the reference may point into `own`, which ends with this
        // block.
        order = (sorted ? *sorted : own).For(w);
    }
    for (const Device* d : now) {
        shapeStamps.push_back(d->EditStamp());
        boxes.push_back(BoxOf(d));
        if (mode != 2) continue;
        firstGroups.push_back(w.FindGroupForDevice(d));
        linkStart.push_back(linkEnds.size());
        AppendLinkEnds(d, linkEnds);
    }
    // The closing entry gives the last device an end, so that linkStart[i + 1] holds for every
    // device.
    if (mode == 2) linkStart.push_back(linkEnds.size());
}

// Gives the first matching row: in mode 1 a device under several groups is found under the
// earliest of them. Null if it has no row.
void* DeviceTreeRows::ItemOf(const Device* device) const {
    const auto& list = mode == 0 ? devices : rowDevices;
    const auto it = std::find(list.begin(), list.end(), device);
    return it == list.end() ? nullptr : items[size_t(it - list.begin())];
}

// Clearing `world` is what makes Sync refuse until the next successful Record.
void DeviceTreeRows::Forget() {
    world = nullptr;
    mode = 0;
    devices.clear();
    rowDevices.clear();
    items.clear();
    stamps.clear();
    ids.clear();
    shapeStamps.clear();
    boxes.clear();
    firstGroups.clear();
    linkEnds.clear();
    linkStart.clear();
    groups.clear();
    order.clear();
    orderPlaces.clear();
    segments.clear();
}

// Gives the same pairs as TreeImages::Of but asks the world directly, with no lists to read first.
std::pair<int, int> DeviceTreeImages(const DeviceWorld& world, const Device* device) {
    if (!device->IsEnabled()) return ImagesOf(false, false, false);
    const bool builtFinal = world.IsBuilt(device, 0);
    return ImagesOf(true, builtFinal, !builtFinal && world.IsBuilt(device, 1));
}

// One list per group at the group's own index, empty when no device meets it. Overlapping groups
// both list a shared device.
std::vector<std::vector<const Device*>> DevicesByGroup(const DeviceWorld& world) {
    std::vector<std::vector<const Device*>> lists;
    lists.reserve(world.fields.groups.size());
    for (const DeviceGroup& g : world.fields.groups) lists.push_back(world.DevicesInRect(GroupRect(g)));
    return lists;
}

// Returns the kept order if the world has as many devices as it and each of them is a member.
// Changed links or a reshuffled device list go unnoticed, so whoever changes links must call
// Invalidate. The reference refers to the member, which the next sort or Invalidate overwrites.
const std::vector<const Device*>& DependencyOrder::For(const DeviceWorld& world) {
    bool current = sortedWorld == &world && order.size() == world.Devices().size();
    for (size_t i = 0; current && i < world.Devices().size(); ++i) current = members.count(world.Devices()[i]) != 0;
    if (current) return order;
    BuildQueue queue;
    queue.CollectWorld(world);
    const std::vector<Device*> sorted = queue.GetDevices();
    order.assign(sorted.begin(), sorted.end());
    members.clear();
    members.insert(order.begin(), order.end());
    sortedWorld = &world;
    return order;
}

void DependencyOrder::Invalidate() {
    sortedWorld = nullptr;
    order.clear();
    members.clear();
}

// Empties the control and fills it for the mode. Mode 1 expands its groups and mode 2 leaves them
// alone; OpenGroupsAsRebuilt follows the same split.
void RebuildDeviceTree(DeviceTreeControl& tree, const DeviceWorld& world, int mode, DependencyOrder* sorted) {
    tree.DeleteAll();
    const TreeImages images(world);
    if (mode == 0) {
        for (const Device* d : world.Devices()) tree.Insert(nullptr, nullptr, DeviceItemData(images, d));
        return;
    }
    const auto lists = DevicesByGroup(world);
    if (mode == 1) {
        for (size_t i = 0; i < lists.size(); ++i)
            if (!lists[i].empty()) InsertGroupWithDevices(tree, world, images, nullptr, static_cast<int>(i), lists[i]);
        for (const Device* d : UngroupedDevices(world, lists)) tree.Insert(nullptr, nullptr, DeviceItemData(images, d));
        return;
    }
    std::vector<Item> groupItems(lists.size(), nullptr);
    // All group items go in before any device, so devices appended at the root come after them, as
    // the merging walks and Record expect.
    for (size_t i = 0; i < lists.size(); ++i)
        if (!lists[i].empty()) groupItems[i] = tree.Insert(nullptr, nullptr, GroupItemData(world, static_cast<int>(i)));
    DependencyOrder own;
    for (const Device* d : (sorted ? *sorted : own).For(world)) {
        const int g = world.FindGroupForDevice(d);
        // A device with no group, or whose group has no item, goes to the root.
        Item parent = g >= 0 && static_cast<size_t>(g) < groupItems.size() ? groupItems[static_cast<size_t>(g)] : nullptr;
        tree.Insert(parent, nullptr, DeviceItemData(images, d));
    }
}

namespace {

// Makes the row `first` and its later siblings match the list in one pass. Siblings left over at
// the end are deleted, so no group item may follow `first`.
void SyncItemsWith(DeviceTreeControl& tree, Item parent, Item first, const TreeImages& images,
                   std::span<const Device* const> devices, bool renameItems) {
    // Where each listed device stands and where each item stood, counted at the first item
    // that does not match: an item out of place goes, or the device in its place comes from
    // further on, whichever moved the least; a new device goes in ahead. A device put back,
    // taken out or moved costs an insertion or a deletion, not the items after it.
    std::unordered_map<const Device*, size_t> place;
    std::unordered_map<const Device*, std::pair<size_t, Item>> stood;
    // Runs at the first mismatch only, so a tree already in order costs no maps. That is also
    // before any deletion, while `first` can still be walked from.
    auto count = [&] {
        if (!place.empty() || devices.empty()) return;
        place.reserve(devices.size());
        for (size_t i = 0; i < devices.size(); ++i) place.emplace(devices[i], i);
        size_t i = 0;
        for (Item at = first; at; at = tree.NextSibling(at)) stood.emplace(tree.Data(at).device, std::make_pair(i++, at));
    };
    Item item = first;
    size_t next = 0;
    for (; next < devices.size() && item; ++next) {
        const Device* d = devices[next];
        while (item && tree.Data(item).device != d) {
            count();
            const Device* x = tree.Data(item).device;
            const auto listed = place.find(x);
            // An item whose device is not listed, or whose place has already been passed, falls
            // through to the deletion below.
            if (listed != place.end() && listed->second > next) {
                const auto later = stood.find(d);
                if (later == stood.end()) break;   // a new device: in ahead of the item
                const auto here = stood.find(x);
                // Weighs moving the item back against bringing the device forward. From A B C D to
                // B C D A, A would move by 3 and B by 1, so A's item is deleted and appended again
                // at the end.
                const size_t itemMoved = listed->second - next;
                const size_t from = here != stood.end() ? here->second.first : 0;
                const size_t deviceMoved = later->second.first > from ? later->second.first - from : 0;
                // From A B C D to D A B C, D came forward by 3 and A moved by 1: D's old item is
                // deleted and a new one goes in ahead of A, leaving three rows alone.
                if (deviceMoved >= itemMoved && later->second.second != item) {
                    // The device came from further on: its old item goes, it comes in here.
                    tree.Delete(later->second.second);
                    stood.erase(later);
                    break;
                }
            }
            Item after = tree.NextSibling(item);
            // Taken out of the map with its item, so that no later lookup returns a deleted item.
            stood.erase(x);
            tree.Delete(item);
            item = after;
        }
        // The items ran out before this device was placed. Leaving here keeps `next` on it, and
        // the last loop appends it and the rest.
        if (!item) break;
        if (tree.Data(item).device != d) {
            // `item` is kept for the next device, since the new row went in ahead of it.
            tree.Insert(parent, item, DeviceItemData(images, d));
            continue;
        }
        auto [image, selected] = images.Of(d);
        tree.SetImages(item, image, selected);
        if (renameItems) tree.SetText(item, d->GetName());
        item = tree.NextSibling(item);
    }
    while (item) {
        Item after = tree.NextSibling(item);
        tree.Delete(item);
        item = after;
    }
    for (; next < devices.size(); ++next) tree.Insert(parent, nullptr, DeviceItemData(images, devices[next]));
}

} // namespace

void SyncItems(DeviceTreeControl& tree, Item parent, Item first, const DeviceWorld& world,
               std::span<const Device* const> devices, bool renameItems) {
    SyncItemsWith(tree, parent, first, TreeImages(world), devices, renameItems);
}

namespace {

// What tree modes 1 and 2 show: an item for each group with devices (`hasItem`), the devices
// under each such group, and the devices at the root after the groups.
struct GroupedTree {
    std::vector<bool> hasItem;
    std::vector<std::vector<const Device*>> children;
    std::vector<const Device*> root;
};

GroupedTree GroupedTreeFor(const DeviceWorld& world, int mode, DependencyOrder* sorted) {
    GroupedTree t;
    auto lists = DevicesByGroup(world);
    t.hasItem.resize(lists.size());
    // Decided by the rectangles, not by `children`. In mode 2 a group may therefore have an item
    // with nothing under it, when FindGroupForDevice puts all its devices under other groups.
    for (size_t i = 0; i < lists.size(); ++i) t.hasItem[i] = !lists[i].empty();
    if (mode == 1) {
        // Must come before the lists are moved into `children`.
        t.root = UngroupedDevices(world, lists);
        t.children = std::move(lists);
        return t;
    }
    // Mode 2: every device once, in dependency order, under its first group.
    t.children.resize(lists.size());
    DependencyOrder own;
    for (const Device* d : (sorted ? *sorted : own).For(world)) {
        const int g = world.FindGroupForDevice(d);
        if (g >= 0 && static_cast<size_t>(g) < t.hasItem.size() && t.hasItem[static_cast<size_t>(g)])
            t.children[static_cast<size_t>(g)].push_back(d);
        else
            t.root.push_back(d);
    }
    return t;
}

// Merges the root's group items with the groups in index order, then syncs the devices after
// them. A new group item is expanded in mode 1.
void MergeGroupedTree(DeviceTreeControl& tree, const DeviceWorld& world, const GroupedTree& t, bool expandNew,
                      bool renameItems) {
    const TreeImages images(world);
    auto insertGroup = [&](Item before, int index) {
        Item group = tree.Insert(nullptr, before, GroupItemData(world, index));
        for (const Device* d : t.children[static_cast<size_t>(index)])
            tree.Insert(group, nullptr, DeviceItemData(images, d));
        if (expandNew) tree.Expand(group);
    };
    Item item = tree.FirstChild(nullptr);
    // Relies on group items standing in ascending index order. With items 0, 2, 3 and groups 0, 1,
    // 3 wanted, 0 is synced, 1 is inserted before 2, then 2 is deleted and 3 synced.
    for (size_t i = 0; i < t.hasItem.size(); ++i) {
        if (!t.hasItem[i]) continue;
        const int index = static_cast<int>(i);
        for (;;) {
            // Past the last group item: the new one goes in before the first root device, or at
            // the end if there is none.
            if (!item || !tree.Data(item).bold) {
                insertGroup(item, index);
                break;
            }
            const int k = tree.Data(item).group;
            if (k == index) {
                // A group's name is always set; renameItems concerns device rows only.
                tree.SetText(item, world.fields.groups[i].name);
                SyncItemsWith(tree, item, tree.FirstChild(item), images, t.children[i], renameItems);
                item = tree.NextSibling(item);
                break;
            }
            if (k > index) {
                insertGroup(item, index);
                break;
            }
            Item after = tree.NextSibling(item);
            tree.Delete(item);
            item = after;
        }
    }
    // Group items beyond the last wanted one go, which leaves `item` at the first root device for
    // the sync below.
    while (item && tree.Data(item).bold) {
        Item after = tree.NextSibling(item);
        tree.Delete(item);
        item = after;
    }
    SyncItemsWith(tree, nullptr, item, images, t.root, renameItems);
}

} // namespace

// Mode 1 leaves the groups already in the tree open or closed as they are and expands only new
// ones. Mode 2 goes through ResyncDeviceTree, so there renameItems has no effect and names are
// always set.
void RefreshDeviceTree(DeviceTreeControl& tree, const DeviceWorld& world, int mode, bool renameItems,
                       DependencyOrder* sorted) {
    if (mode == 0) {
        SyncItems(tree, nullptr, tree.FirstChild(nullptr), world, world.Devices(), renameItems);
        return;
    }
    if (mode == 2) {
        // The tree a rebuild makes.
        ResyncDeviceTree(tree, world, mode, sorted);
        return;
    }
    MergeGroupedTree(tree, world, GroupedTreeFor(world, mode, sorted), true, renameItems);
}

// Brings the tree to what RebuildDeviceTree would show, names included, while keeping the items
// that still fit.
void ResyncDeviceTree(DeviceTreeControl& tree, const DeviceWorld& world, int mode, DependencyOrder* sorted) {
    if (mode == 0) {
        SyncItems(tree, nullptr, tree.FirstChild(nullptr), world, world.Devices(), true);
        return;
    }
    MergeGroupedTree(tree, world, GroupedTreeFor(world, mode, sorted), mode == 1, true);
    OpenGroupsAsRebuilt(tree, mode);
}

// Stops at the first item that is not bold, since groups come before the root's devices.
void OpenGroupsAsRebuilt(DeviceTreeControl& tree, int mode) {
    for (Item item = tree.FirstChild(nullptr); item && tree.Data(item).bold; item = tree.NextSibling(item)) {
        if (mode == 1) tree.Expand(item);
        else tree.Collapse(item);
    }
}

// Searches each item and then its children before the next sibling, so a device with several rows
// is found at the topmost one.
Item FindItemForDevice(DeviceTreeControl& tree, Item first, const Device* device) {
    if (!device) return nullptr;   // group items carry no device
    for (Item item = first; item; item = tree.NextSibling(item)) {
        if (tree.Data(item).device == device) return item;
        if (Item found = FindItemForDevice(tree, tree.FirstChild(item), device)) return found;
    }
    return nullptr;
}

// Follows the first input only; links on other inputs do not lead anywhere here.
Device* UpstreamDevice(const Device* device) {
    if (!device || device->CountConnectedInputs() == 0 || device->Inputs().empty() || !device->Inputs()[0]) return nullptr;
    return device->Inputs()[0]->GetConnectedDevice();
}

// Follows the first link of the first output, so a branching chain has a single way on.
Device* DownstreamDevice(const Device* device) {
    if (!device || device->CountConnectedOutputs() == 0 || device->Outputs().empty() || !device->Outputs()[0])
        return nullptr;
    const auto& links = device->Outputs()[0]->FanOut();
    return links.empty() || !links[0] ? nullptr : links[0]->GetOwner();
}

// Stops before a device already reached, or a loop would never end: from A in A, B, C and back to
// A, the answer is C. A device with nothing downstream is its own end, and null gives null.
Device* EndOfChain(Device* device) {
    std::unordered_set<const Device*> reached{device};
    Device* current = device;
    while (Device* next = DownstreamDevice(current)) {
        if (!reached.insert(next).second) break;
        current = next;
    }
    return current;
}

NavigationEnabling NavigationFor(const Device* device) {
    return {UpstreamDevice(device) != nullptr, DownstreamDevice(device) != nullptr};
}

ExtentLabel MakeExtentLabel(const DeviceWorld& world) {
    ExtentLabel label;
    label.text = world.GetActiveExtent().name;
    const int count = world.ExtentCount();
    if (count > 1) {
        // Two ints of any size fit in the buffer. The active extent counts from 0 and the label
        // from 1, so the first of three reads " (1/3)".
        char counter[32];
        std::snprintf(counter, sizeof counter, " (%d/%d)", world.fields.activeExtent + 1, count);
        label.text += counter;
        label.spinEnabled = true;
    }
    return label;
}

// A positive delta steps towards lower indexes. Of three extents, stepping by 1 from 0 gives -1
// and so the last, 2; stepping by -1 from 2 gives 3 % 3 = 0. A count of zero is answered first, as
// the remainder would divide by it.
int SteppedExtent(int active, int delta, int count) {
    if (count <= 0) return 0;
    int next = (active - delta) % count;
    return next < 0 ? count - 1 : next;
}

// The cast drops the fraction, so a level between two steps shows at the one nearer zero.
int WaterSliderPosition(float level) { return static_cast<int>(level * kWaterSliderSteps); }
float WaterLevelFromSlider(int position) { return static_cast<float>(position) / kWaterSliderSteps; }

} // namespace Tellurix
