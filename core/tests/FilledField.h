#pragma once
// A heightfield of w x h cells over a default area, every cell at `value`.
#include "core/packet/HField.h"
#include "core/packet/WorldArea.h"

namespace coretest {

inline HFieldRef FilledField(int w, int h, float value) {
    WorldArea a;
    a.SetSize(w, h);
    HFieldRef f = HField::CreateWithArea(a);
    for (uint64_t i = 0; i < f->CellCount(); ++i) f->cells[i] = value;
    return f;
}

} // namespace coretest
