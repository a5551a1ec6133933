#pragma once
// Distance and elevation texts: world units (1 world unit = 8 km), kilometres, metres.
#include <string>

namespace Tellurix {

struct UnitSettings {
    int unitSystem = 0;            // 1: kilometres
    bool realElevation = false;    // elevations shown in real units
    float elevationBase = 0.0f;    // world units
    float elevationRange = 1.0f;   // world units
};

namespace Units {
constexpr float kKmPerWorldUnit = 8.0f;
float ParseDistance(const char* text, int mode, const UnitSettings& s);
float ParseElevation(const char* text, const UnitSettings& s);
std::string FormatDistance(float worldUnits, int type, const UnitSettings& s);
std::string FormatElevation(float normalised, int type, const UnitSettings& s);
std::string FormatWorldUnits(float worldUnits, int type);
} // namespace Units

} // namespace Tellurix
