#pragma once
// The first byte of a layout_records input picks the reader; the fuzz target and the test that
// writes its seeds share these values.
#include <cstdint>

namespace LayoutFuzz {
enum Kind : uint8_t {
    Curve = 0,      // "CDAT"
    Box = 1,        // a box record
    Circle = 2,     // a circle record
    Rubber = 3,     // "LSHP" 'R'
    ByTypeId = 4,   // a type id, then that shape's record, as the generator's record holds them
    Generator = 5,  // a "LAYG" device record
    KindCount = 6,
};
// The owner's legacy point table holds this many points.
constexpr int kLegacyPoints = 4;
} // namespace LayoutFuzz
