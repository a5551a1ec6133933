#pragma once
// A heightfield over an explorer tile's widened build area, as the workers build it: 129 x 129
// cells from one cell before the tile's low corner to 31 past its high one, cell (column c,
// row r) = f(c, r). Shared by the explorer tests and benchmarks.
#include <functional>

#include "core/packet/HField.h"
#include "viewengine/explorer/ExplorerTile.h"

inline HFieldRef ExplorerTileField(const Tellurix::ExplorerTile& t, float elevationRange, const std::function<float(int, int)>& f) {
    const float cell = (t.x1 - t.x0) / 96.0f;
    WorldArea a;
    a.SetExtents(t.x0 - cell, t.y0 - cell, t.x1 + 31.0f * cell, t.y1 + 31.0f * cell);
    a.SetSize(129, 129);
    a.elevationRange = elevationRange;
    HFieldRef h = HField::CreateWithArea(a);
    for (int r = 0; r < 129; ++r)
        for (int c = 0; c < 129; ++c) h->At(c, r) = f(c, r);
    return h;
}

