/*
 * Edits a coverage hierarchy in place for its editor while the device's lock is held. The
 * structural edits test everything first, by walking parent links up and measuring depth, and only
 * then touch the links, so a refusal leaves the tree as it was. A move takes the entry out of one
 * child list and puts it into another, and a removal frees it after the same unlinking.
 */
#include "plugins/tiled/devices/CoverageTreeModel.h"

#include <cstring>
#include <mutex>

#include "core/platform/ClassicRandom.h"

namespace CoverageTree {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Takes the entry out of its parent's child list (the subtree stays attached to it).
void Unlink(CoverageEntry* entry) {
    // Walks the links themselves, not the entries, so a first child and a later sibling come out
    // by the same assignment. The entry must have a parent.
    CoverageEntry** at = &entry->parent->firstChild;
    while (*at && *at != entry) at = &(*at)->nextSibling;
    if (*at) *at = entry->nextSibling;
    // Without this the detached entry would still lead to siblings that stay in the tree.
    entry->nextSibling = nullptr;
    entry->parent = nullptr;
}

bool IsBelowBase(const CoverageMaker& device, const CoverageEntry* entry) {
    return entry && entry->parent && entry != const_cast<CoverageMaker&>(device).Base();
}

} // namespace

int LevelOf(const CoverageEntry& entry) {
    int level = 0;
    for (const CoverageEntry* p = entry.parent; p; p = p->parent) ++level;
    return level;
}

bool InSubtree(const CoverageEntry& entry, const CoverageEntry& root) {
    for (const CoverageEntry* p = &entry; p; p = p->parent)
        if (p == &root) return true;
    return false;
}

CoverageEntry* Create(CoverageMaker& device, CoverageEntry* parent, int maskIndex, const std::string& maskText,
                      int32_t colour) {
    Guard g(device.Lock());
    CoverageEntry* base = device.Base();
    // Climbing from the parent to this device's base rejects a parent from another tree.
    if (!parent || !base || !InSubtree(*parent, *base)) return nullptr;
    if (maskIndex < 0 || maskIndex >= CoverageMaker::kMaxInputs) return nullptr;
    // The count includes the base: at 4096 entries one more is refused. A parent at level 63 can
    // take a child, one at level 64 cannot.
    if (base->CountEntries() + 1 > CoverageMaker::kMaxEntries || LevelOf(*parent) + 1 > CoverageMaker::kMaxDepth)
        return nullptr;
    CoverageEntry* e = parent->AddChild();
    e->SetName(("Layer (" + maskText + ")").c_str());
    e->inputIndex = maskIndex;
    e->childrenThreshold = 0.5f;
    e->strength = 1.0f;
    e->breakup = 0.0f;
    e->color = colour & 0xFFFFFF;
    return e;
}

bool Move(CoverageMaker& device, CoverageEntry* entry, CoverageEntry* newParent) {
    Guard g(device.Lock());
    CoverageEntry* base = device.Base();
    if (!base || !IsBelowBase(device, entry) || !newParent || !InSubtree(*newParent, *base)) return false;
    // A descendant as new parent would close a cycle, and the climb to the base would no longer
    // end.
    if (newParent == entry->parent || InSubtree(*newParent, *entry)) return false;
    // The deepest entry of the moved subtree counts: a new parent at level 60 takes an entry with
    // 3 levels below it (60 + 1 + 3 = 64), but not one with 4.
    if (LevelOf(*newParent) + 1 + entry->Depth() > CoverageMaker::kMaxDepth) return false;
    Unlink(entry);
    entry->parent = newParent;
    entry->nextSibling = newParent->firstChild;
    newParent->firstChild = entry;
    return true;
}

bool Remove(CoverageMaker& device, CoverageEntry* entry) {
    Guard g(device.Lock());
    if (!IsBelowBase(device, entry)) return false;
    Unlink(entry);
    delete entry;
    return true;
}

bool CanRename(const CoverageMaker& device, const CoverageEntry* entry) {
    Guard g(device.Lock());
    return IsBelowBase(device, entry);
}

bool Rename(CoverageMaker& device, CoverageEntry* entry, const std::string& text) {
    Guard g(device.Lock());
    if (!IsBelowBase(device, entry)) return false;
    entry->SetName(text.c_str());
    return true;
}

void SetWeight(CoverageMaker& device, CoverageEntry* entry, int weight, int position) {
    if (!entry || weight < 0 || weight > 2) return;
    Guard g(device.Lock());
    // The order of this table is the meaning of the weight number. Position 24 stores 24 / 32 =
    // 0.75.
    float* weights[3] = {&entry->strength, &entry->breakup, &entry->childrenThreshold};
    *weights[weight] = WeightAt(position);
}

void SetColour(CoverageMaker& device, CoverageEntry* entry, int32_t colour) {
    if (!entry) return;
    Guard g(device.Lock());
    entry->color = colour & 0xFFFFFF;
}

int32_t NewColour() { return Tellurix::ClassicRand(); }

} // namespace CoverageTree
