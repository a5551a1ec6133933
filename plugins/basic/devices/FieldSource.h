#pragma once
// A value per cell that is either a heightfield scaled by a factor or the factor alone.
#include <cstdint>

#include "core/packet/HField.h"
#include "core/packet/PacketRef.h"

namespace Brisel {

struct FieldSourceRecord {
    HFieldRef field;   // may be null
    float factor = 0.0f;

    float At(uint64_t i) const { return field && field->cells ? field->cells[i] * factor : factor; }
};

inline FieldSourceRecord FieldSource(HFieldRef field, float factor) { return FieldSourceRecord{std::move(field), factor}; }

} // namespace Brisel
