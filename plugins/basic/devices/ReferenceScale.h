#pragma once
// Distances that the basic devices take "scale-independent" count cells at a reference
// resolution of 256 cells per world unit and are scaled to the packet's own resolution.
#include <cmath>

#include "core/packet/WorldArea.h"

namespace Brisel {

// Cells per world unit across the area: width / (x1 - x0), 0 for a rectangle of no width.
inline float CellsPerWorldUnit(const WorldArea& area) {
    const float d = area.x1 - area.x0;
    return d > 0.0f ? static_cast<float>(area.width) / d : 0.0f;
}

// trunc(cells * width / (x1 - x0) / 256), the product in single precision.
inline int CellsAtReferenceScale(int cells, const WorldArea& area) {
    const float scaled = static_cast<float>(cells) * CellsPerWorldUnit(area) * 0.00390625f;
    if (!(scaled < 2147483520.0f)) return scaled != scaled ? 0 : 2147483520;   // NaN, huge
    return static_cast<int>(scaled);
}

} // namespace Brisel
