#pragma once
// The coverage dialog's edits of a Coverage Maker's hierarchy, without a window. Every edit
// takes the device's lock and keeps the hierarchy a tree rooted in the base coverage within
// the bounds its record can hold (CoverageMaker::kMaxEntries, kMaxDepth); an edit that would
// break either changes nothing and answers false (or null).
#include <cstdint>
#include <string>

#include "plugins/tiled/devices/CoverageMaker.h"

namespace CoverageTree {

// The weight sliders' steps: a position p stands for p / 32.
constexpr int kWeightSteps = 32;
inline float WeightAt(int position) { return static_cast<float>(position) / kWeightSteps; }
// The slider position of a weight (truncated).
inline int PositionOf(float weight) { return static_cast<int>(weight * kWeightSteps); }

// Levels above the entry (0 for the root).
int LevelOf(const CoverageEntry& entry);
// Whether `entry` is `root` or lies below it.
bool InSubtree(const CoverageEntry& entry, const CoverageEntry& root);

// A new entry "Layer (<mask>)" (31 characters at most) for mask input `maskIndex`, threshold
// 0.5, strength 1, breakup 0 and the given colour, appended to the parent's children.
CoverageEntry* Create(CoverageMaker& device, CoverageEntry* parent, int maskIndex, const std::string& maskText,
                      int32_t colour);
// Moves the entry with its subtree to the front of the new parent's children. Refused for the
// base, for a drop on the entry itself, its current parent or one of its descendants.
bool Move(CoverageMaker& device, CoverageEntry* entry, CoverageEntry* newParent);
// Removes and frees the entry with its subtree; refused for the base.
bool Remove(CoverageMaker& device, CoverageEntry* entry);
// Only entries below the base can be renamed.
bool CanRename(const CoverageMaker& device, const CoverageEntry* entry);
// The entry's name becomes the text cut to 31 characters.
bool Rename(CoverageMaker& device, CoverageEntry* entry, const std::string& text);
// One weight from its slider's position: 0 strength, 1 breakup, 2 children threshold. Each
// slider writes its own weight only, so the others keep values between the slider's steps.
void SetWeight(CoverageMaker& device, CoverageEntry* entry, int weight, int position);
void SetColour(CoverageMaker& device, CoverageEntry* entry, int32_t colour);
// A new entry's colour: the classic generator's next value (0..32767 as 0x00RRGGBB, so red 0).
int32_t NewColour();

} // namespace CoverageTree
