#pragma once
// The elevation and unit settings of a world, stored as one 20-byte block in the world
// record (float, float, byte, byte, 2 bytes 0, int32, byte, 3 bytes 0).
#include <cstdint>

struct WorldSettings {
    float elevationRange = 1.0f;      // maximum minus base elevation, world units (>= 0.001)
    float elevationBase = 0.0f;       // base elevation, world units
    uint8_t allowNonSquare = 0;       // 0: the first extent is made square on loading
    uint8_t integerRatiosOnly = 1;
    int32_t unitSystem = 0;           // 0 world units, 1 kilometres
    uint8_t realElevationUnits = 0;   // with unitSystem 1: elevations shown in metres

    bool operator==(const WorldSettings&) const = default;
};
