#pragma once
// The pieces of the side panel's tree that its row syncs share (DeviceTree.cpp,
// DependencyRows.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/panel/DeviceTree.h"
#include "core/world/DeviceWorld.h"

namespace Tellurix::treerows {

constexpr uint64_t kUnnamed = ~uint64_t{0};
// The most rows a sync of the kept rows adds and deletes; more go through SyncItems.
constexpr size_t kFewRows = 64;

DeviceTreeItem DeviceItemData(const TreeImages& images, const Device* device);
std::array<int32_t, 4> BoxOf(const Device* d);
// The rectangle of a group that DevicesByGroup asks the world about (truncated to ints).
IntRect GroupRect(const DeviceGroup& g);
// Whether a device's box meets the rectangle, as the world's DevicesInRect tests it.
bool BoxMeets(const std::array<int32_t, 4>& a, const IntRect& b);
// The devices the ports of `d` meet, in the order a dependency sort reads them.
void AppendLinkEnds(const Device* d, std::vector<const Device*>& out);

} // namespace Tellurix::treerows
