#include "app/panel/DeviceTree.h"

#include <cstdio>
#include <unordered_set>

#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/world/DeviceWorld.h"
#include "core/world/GraphTraversal.h"
#include "core/world/RenderExtent.h"

namespace Tellurix {

namespace {

using Item = DeviceTreeControl::Item;

DeviceTreeItem DeviceItemData(const DeviceWorld& world, Device* device) {
    DeviceTreeItem data;
    data.text = device->GetName();
    std::tie(data.image, data.selectedImage) = DeviceTreeImages(world, device);
    data.device = device;
    return data;
}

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
Item InsertGroupWithDevices(DeviceTreeControl& tree, const DeviceWorld& world, Item before, int index,
                            const std::vector<Device*>& devices) {
    Item group = tree.Insert(nullptr, before, GroupItemData(world, index));
    for (Device* d : devices) tree.Insert(group, nullptr, DeviceItemData(world, d));
    tree.Expand(group);
    return group;
}

std::vector<Device*> UngroupedDevices(const DeviceWorld& world, const std::vector<std::vector<Device*>>& lists) {
    std::unordered_set<const Device*> grouped;
    for (const auto& list : lists) grouped.insert(list.begin(), list.end());
    std::vector<Device*> out;
    for (Device* d : world.devices)
        if (!grouped.count(d)) out.push_back(d);
    return out;
}

} // namespace

std::pair<int, int> DeviceTreeImages(const DeviceWorld& world, Device* device) {
    if (!device->IsEnabled()) return {2, 6};
    if (world.IsBuilt(device, 0)) return {5, 9};
    if (world.IsBuilt(device, 1)) return {3, 7};
    return {4, 8};
}

std::vector<std::vector<Device*>> DevicesByGroup(const DeviceWorld& world) {
    std::vector<std::vector<Device*>> lists;
    lists.reserve(world.fields.groups.size());
    for (const DeviceGroup& g : world.fields.groups) {
        IntRect r{static_cast<int32_t>(g.x0), static_cast<int32_t>(g.y0), static_cast<int32_t>(g.x1 - g.x0),
                  static_cast<int32_t>(g.y1 - g.y0)};
        lists.push_back(world.DevicesInRect(r));
    }
    return lists;
}

void RebuildDeviceTree(DeviceTreeControl& tree, const DeviceWorld& world, int mode) {
    tree.DeleteAll();
    if (mode == 0) {
        for (Device* d : world.devices) tree.Insert(nullptr, nullptr, DeviceItemData(world, d));
        return;
    }
    const auto lists = DevicesByGroup(world);
    if (mode == 1) {
        for (size_t i = 0; i < lists.size(); ++i)
            if (!lists[i].empty()) InsertGroupWithDevices(tree, world, nullptr, static_cast<int>(i), lists[i]);
        for (Device* d : UngroupedDevices(world, lists)) tree.Insert(nullptr, nullptr, DeviceItemData(world, d));
        return;
    }
    std::vector<Item> groupItems(lists.size(), nullptr);
    for (size_t i = 0; i < lists.size(); ++i)
        if (!lists[i].empty()) groupItems[i] = tree.Insert(nullptr, nullptr, GroupItemData(world, static_cast<int>(i)));
    BuildQueue queue;
    queue.CollectWorld(world);
    for (Device* d : queue.GetDevices()) {
        const int g = world.FindGroupForDevice(d);
        Item parent = g >= 0 && static_cast<size_t>(g) < groupItems.size() ? groupItems[static_cast<size_t>(g)] : nullptr;
        tree.Insert(parent, nullptr, DeviceItemData(world, d));
    }
}

void SyncItems(DeviceTreeControl& tree, Item parent, Item first, const DeviceWorld& world,
               const std::vector<Device*>& devices, bool renameItems) {
    Item item = first;
    size_t next = 0;
    for (; next < devices.size() && item; ++next) {
        Device* d = devices[next];
        while (item && tree.Data(item).device != d) {
            Item after = tree.NextSibling(item);
            tree.Delete(item);
            item = after;
        }
        if (!item) break;
        auto [image, selected] = DeviceTreeImages(world, d);
        tree.SetImages(item, image, selected);
        if (renameItems) tree.SetText(item, d->GetName());
        item = tree.NextSibling(item);
    }
    while (item) {
        Item after = tree.NextSibling(item);
        tree.Delete(item);
        item = after;
    }
    for (; next < devices.size(); ++next) tree.Insert(parent, nullptr, DeviceItemData(world, devices[next]));
}

void RefreshDeviceTree(DeviceTreeControl& tree, const DeviceWorld& world, int mode, bool renameItems) {
    if (mode == 0) {
        SyncItems(tree, nullptr, tree.FirstChild(nullptr), world, world.devices, renameItems);
        return;
    }
    if (mode != 1) {
        RebuildDeviceTree(tree, world, mode);
        return;
    }
    const auto lists = DevicesByGroup(world);
    Item item = tree.FirstChild(nullptr);
    for (size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].empty()) continue;
        const int index = static_cast<int>(i);
        for (;;) {
            if (!item || !tree.Data(item).bold) {
                InsertGroupWithDevices(tree, world, item, index, lists[i]);
                break;
            }
            const int k = tree.Data(item).group;
            if (k == index) {
                tree.SetText(item, world.fields.groups[i].name);
                SyncItems(tree, item, tree.FirstChild(item), world, lists[i], renameItems);
                item = tree.NextSibling(item);
                break;
            }
            if (k > index) {
                InsertGroupWithDevices(tree, world, item, index, lists[i]);
                break;
            }
            Item after = tree.NextSibling(item);
            tree.Delete(item);
            item = after;
        }
    }
    while (item && tree.Data(item).bold) {
        Item after = tree.NextSibling(item);
        tree.Delete(item);
        item = after;
    }
    SyncItems(tree, nullptr, item, world, UngroupedDevices(world, lists), renameItems);
}

Item FindItemForDevice(DeviceTreeControl& tree, Item first, const Device* device) {
    if (!device) return nullptr;   // group items carry no device
    for (Item item = first; item; item = tree.NextSibling(item)) {
        if (tree.Data(item).device == device) return item;
        if (Item found = FindItemForDevice(tree, tree.FirstChild(item), device)) return found;
    }
    return nullptr;
}

Device* UpstreamDevice(const Device* device) {
    if (!device || device->CountConnectedInputs() == 0 || device->inputs.empty() || !device->inputs[0]) return nullptr;
    return device->inputs[0]->GetConnectedDevice();
}

Device* DownstreamDevice(const Device* device) {
    if (!device || device->CountConnectedOutputs() == 0 || device->outputs.empty() || !device->outputs[0]) return nullptr;
    const auto& links = device->outputs[0]->FanOut();
    return links.empty() || !links[0] ? nullptr : links[0]->GetOwner();
}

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
        char counter[32];
        std::snprintf(counter, sizeof counter, " (%d/%d)", world.fields.activeExtent + 1, count);
        label.text += counter;
        label.spinEnabled = true;
    }
    return label;
}

int SteppedExtent(int active, int delta, int count) {
    if (count <= 0) return 0;
    int next = (active - delta) % count;
    return next < 0 ? count - 1 : next;
}

int WaterSliderPosition(float level) { return static_cast<int>(level * kWaterSliderSteps); }
float WaterLevelFromSlider(int position) { return static_cast<float>(position) / kWaterSliderSteps; }

} // namespace Tellurix
