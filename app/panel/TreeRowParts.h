#pragma once
// The pieces of the side panel's tree that its row syncs share (DeviceTree.cpp,
// DependencyRows.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
// How many devices the two lists share at their start and, after that, at their end.
struct SharedEnds {
    size_t head = 0, tail = 0;
};
SharedEnds SharedEndsOf(std::span<const Device* const> now, std::span<const Device* const> before);
// Puts `with` in place of the elements [from, to) of `v`.
template <class T>
void Splice(std::vector<T>& v, std::ptrdiff_t from, std::ptrdiff_t to, const std::vector<T>& with) {
    v.erase(v.begin() + from, v.begin() + to);
    v.insert(v.begin() + from, with.begin(), with.end());
}
// The devices the ports of `d` meet, in the order a dependency sort reads them.
void AppendLinkEnds(const Device* d, std::vector<const Device*>& out);

} // namespace Tellurix::treerows
