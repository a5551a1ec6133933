#pragma once
// The side panel's device navigator without Qt: the tree it fills from the active world in
// the three tree modes, the merge that keeps matching items, device images, navigation along
// the first links, and the extent and water conversions of the panel.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/world/WorldFields.h"

class Device;
class DeviceWorld;

namespace Tellurix {

class DependencyOrder;

// What one tree item shows and stands for: a device, or a group (bold, group index).
struct DeviceTreeItem {
    std::string text;
    int image = 0;
    int selectedImage = 0;
    const Device* device = nullptr;
    int32_t group = -1;
    bool bold = false;
};

// The tree control the panel fills. Items are handles owned by the control; a null parent
// is the root.
class DeviceTreeControl {
public:
    using Item = void*;
    virtual Item FirstChild(Item parent) = 0;
    virtual Item NextSibling(Item item) = 0;
    virtual Item Parent(Item item) = 0;
    // Inserts before `before` (null: appends) under the parent.
    virtual Item Insert(Item parent, Item before, const DeviceTreeItem& data) = 0;
    virtual void Delete(Item item) = 0;   // with its children
    virtual void DeleteAll() = 0;
    virtual const DeviceTreeItem& Data(Item item) = 0;
    virtual void SetText(Item item, const std::string& text) = 0;
    virtual void SetImages(Item item, int image, int selectedImage) = 0;
    virtual void Expand(Item item) = 0;
    virtual void Collapse(Item item) = 0;
    virtual void Select(Item item) = 0;   // null clears the tree's selection
protected:
    virtual ~DeviceTreeControl() = default;
};

// Image pair of a device by its state: disabled, built in set 0, built in set 1, other.
std::pair<int, int> DeviceTreeImages(const DeviceWorld& world, const Device* device);

// The image pairs of many devices at once (as DeviceTreeImages): the ids built in result sets
// 0 and 1, read in one pass over each set, in place of two record lookups per device.
class TreeImages {
public:
    TreeImages() = default;
    explicit TreeImages(const DeviceWorld& world) { Update(world); }
    // Reads the built ids again unless no record of any set became or stopped being built
    // since they were read from this world's sets; true when read again.
    bool Update(const DeviceWorld& world);
    std::pair<int, int> Of(const Device* device) const;
    // Whether the last read that changed the ids may have changed the device's images: its
    // id became or stopped being built, or the read was of other sets.
    bool Changed(uint32_t id) const;

private:
    const DeviceWorld* world = nullptr;
    const void* sets[2] = {};
    uint64_t builtChanges = 0;
    std::vector<uint32_t> built0, built1;
    bool whole = true;
    std::vector<uint32_t> changed;   // sorted
};

// The tree's device rows as the last sync left them: each row's item, its device, and the
// device's edit stamp when the row last took its name. While the world's device list stands
// (in mode 0, but for a few devices added or taken out), a sync looks only at the rows whose
// stamp moved, and at every row's images only when built records changed. In modes 1 and 2
// the groups, the groups each device meets and (mode 2) the links must stand too: the devices
// whose stamp moved are looked at for a new place or new links. Mode 1 also takes a few
// devices added at the list's end, or taken from it, into groups that keep their items; mode 2
// a few unlinked devices added or taken out anywhere, into the order where a sort puts them,
// and after links that change the order moves only the rows whose place in it changed.
class DeviceTreeRows {
public:
    // Brings the tree in line as RefreshDeviceTree in that mode would (but for group items
    // opened or closed: see OpenGroupsAsRebuilt); false, doing nothing, unless the recorded
    // rows are those the world's devices, groups and links make in that mode. Links found
    // changed (mode 2) invalidate `sorted`; the rows stand when it sorts as before.
    bool Sync(DeviceTreeControl& tree, const DeviceWorld& world, int mode, bool renameItems,
              DependencyOrder* sorted = nullptr);
    // Takes the rows of a tree just filled or synced in that mode (in mode 2 with `sorted`).
    void Record(DeviceTreeControl& tree, const DeviceWorld* world, int mode, DependencyOrder* sorted = nullptr);
    void Forget();
    // The first recorded row of the device; null when it has none or no rows are recorded.
    void* ItemOf(const Device* device) const;
    bool Recorded() const { return world != nullptr; }

private:
    bool SyncFlat(DeviceTreeControl& tree, const DeviceWorld& world, bool renameItems);
    bool SameShape(DeviceTreeControl& tree, const DeviceWorld& world, DependencyOrder* sorted);
    void UpdateRows(DeviceTreeControl& tree, bool built, bool renameItems);
    void RecordShape(const DeviceWorld& world, DependencyOrder* sorted);
    void RelistLinks(const std::vector<size_t>& touched);
    bool ResizeTail(DeviceTreeControl& tree, const DeviceWorld& world);
    bool TakeFewUnlinked(DeviceTreeControl& tree, const DeviceWorld& world, DependencyOrder* sorted);
    bool OrderStands(const std::vector<size_t>& touched);
    bool MoveRows(DeviceTreeControl& tree, const std::vector<const Device*>& sorted);

    const DeviceWorld* world = nullptr;
    int mode = 0;
    std::vector<const Device*> devices;   // the world's, in its order
    std::vector<const Device*> rowDevices;   // in the rows' order (modes 1 and 2)
    std::vector<void*> items;
    std::vector<uint64_t> stamps;   // kUnnamed: the row's text may not be the device's name
    std::vector<uint32_t> ids;      // the device's id when the row last took its stamp
    TreeImages images;
    // Modes 1 and 2, per device of the world: the stamp when its place and links were taken,
    // its box, its first group (mode 2), and the devices its ports meet (mode 2: from
    // linkStart[i] to linkStart[i + 1]); and the groups.
    std::vector<uint64_t> shapeStamps;
    std::vector<std::array<int32_t, 4>> boxes;
    std::vector<int> firstGroups;
    std::vector<const Device*> linkEnds;
    std::vector<size_t> linkStart;
    std::vector<DeviceGroup> groups;
    std::vector<const Device*> order;   // mode 2: the dependency order the rows follow
    // Mode 2: each device's place in `order` and in the world's list, made when first asked.
    std::unordered_map<const Device*, std::pair<uint32_t, uint32_t>> orderPlaces;
    // The rows under each group item, then those at the root: each up to `end`.
    struct Segment {
        void* parent;   // the group's item; null for the root
        int group;      // its index; -1 for the root
        size_t end;
    };
    std::vector<Segment> segments;
};

// The devices overlapping each group's rectangle (truncated to ints), one list per group.
std::vector<std::vector<const Device*>> DevicesByGroup(const DeviceWorld& world);

// The world's devices in dependency order (tree mode 2), kept between calls: sorted again
// after Invalidate (links changed) or when the world's devices are no longer those sorted.
class DependencyOrder {
public:
    const std::vector<const Device*>& For(const DeviceWorld& world);
    void Invalidate();
    // The order of the world sorted as `was`, with the devices `gone` taken out and `come`
    // added, is `now`: kept as the world's sorted order if `was` was; otherwise invalidated.
    void Adopt(const DeviceWorld& world, const std::vector<const Device*>& was, std::span<const Device* const> gone,
               std::span<const Device* const> come, std::vector<const Device*> now);

private:
    const DeviceWorld* sortedWorld = nullptr;
    std::vector<const Device*> order;
    std::unordered_set<const Device*> members;
};

// Deletes every item and fills the tree from the world in mode 0 (flat), 1 (groups, a device
// under every group it overlaps) or 2 (groups collapsed, devices in dependency order under
// their first group). Without `sorted` the order is sorted anew.
void RebuildDeviceTree(DeviceTreeControl& tree, const DeviceWorld& world, int mode, DependencyOrder* sorted = nullptr);
// Brings the tree in line with the world, keeping items that still match; in mode 2 as
// ResyncDeviceTree.
void RefreshDeviceTree(DeviceTreeControl& tree, const DeviceWorld& world, int mode, bool renameItems,
                       DependencyOrder* sorted = nullptr);
// The tree RebuildDeviceTree makes (names, images, order, groups expanded in mode 1 and closed
// in mode 2), reached by keeping the items that still match.
void ResyncDeviceTree(DeviceTreeControl& tree, const DeviceWorld& world, int mode, DependencyOrder* sorted = nullptr);
// Opens the group items as a rebuild leaves them: expanded in mode 1, closed in mode 2.
void OpenGroupsAsRebuilt(DeviceTreeControl& tree, int mode);
// Walks the siblings from `first` with the list: matching items stay (images, and the name
// when renaming), items of devices listed later stay with the devices before them inserted
// ahead, others go; devices left over are appended under `parent`.
void SyncItems(DeviceTreeControl& tree, DeviceTreeControl::Item parent, DeviceTreeControl::Item first,
               const DeviceWorld& world, std::span<const Device* const> devices, bool renameItems);
// Depth first over the siblings from `first` and their children; null when none.
DeviceTreeControl::Item FindItemForDevice(DeviceTreeControl& tree, DeviceTreeControl::Item first,
                                          const Device* device);

// The navigation buttons' targets: the device on the first input's other end, on the first
// output's first link.
Device* UpstreamDevice(const Device* device);
Device* DownstreamDevice(const Device* device);
// Follows first links downstream as far as they go, stopping at a device reached twice.
Device* EndOfChain(Device* device);

struct NavigationEnabling {
    bool upstream = false;
    bool downstream = false;   // also the end-of-chain button
};
NavigationEnabling NavigationFor(const Device* device);

// The extent name, with " (index/count)" when there are several; the spin only then.
struct ExtentLabel {
    std::string text;
    bool spinEnabled = false;
};
ExtentLabel MakeExtentLabel(const DeviceWorld& world);
// The active extent after a spin step of `delta`.
int SteppedExtent(int active, int delta, int count);

constexpr int kWaterSliderSteps = 50;
int WaterSliderPosition(float level);
float WaterLevelFromSlider(int position);

} // namespace Tellurix
