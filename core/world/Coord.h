#pragma once
// A tile of a tile grid: column and row.
#include <cstdint>

struct Coord {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Coord&) const = default;
};
