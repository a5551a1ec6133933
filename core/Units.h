#pragma once
// Distance and elevation texts: world units (1 world unit = 8 km), kilometres, metres.
#include <string>

struct WorldSettings;

namespace Tellurix {

// The world settings the conversions read.
struct UnitSettings {
    int unitSystem = 0;            // 1: kilometres and metres
    bool realElevation = false;    // elevations shown in real units
    float elevationBase = 0.0f;    // height offset o, world units
    float elevationRange = 1.0f;   // height scale s, world units per normalised height 1
};

namespace Units {
constexpr float kKmPerWorldUnit = 8.0f;

UnitSettings FromWorld(const WorldSettings& world);

// The decimal number at the start of `text` (blanks skipped; sign, digits, fraction,
// exponent); 0 when there is none or when it does not fit a float. Hexadecimal, "inf" and
// "nan" are not numbers here. `used` receives the characters read.
float LeadingNumber(const char* text, size_t* used = nullptr);

// World units from a text. A 'w'/'W' anywhere means world units, else 'k'/'K' kilometres,
// else 'm' metres; without a unit letter `mode` decides: -1 the world's unit system, 0 world
// units, 2 metres, anything else kilometres.
float ParseDistance(const char* text, int mode, const UnitSettings& s);
// A normalised height (0..1, clamped) from a text; real units only with the real-elevation
// flag and unit system 1: 'k'/'K' kilometres, 'w' already normalised, 'm' or a number
// outside 0..1 metres, else normalised.
float ParseElevation(const char* text, const UnitSettings& s);
// With unit system 1 FormatWorldUnits, else "%f".
std::string FormatDistance(float worldUnits, int type, const UnitSettings& s);
// Type 3 "%f"; type 1, or real elevations in unit system 1, the height in metres; else "%f".
std::string FormatElevation(float normalised, int type, const UnitSettings& s);
// Type 1 "%g m", type 2 "%g km", else metres below 1 km and kilometres from 1 km.
std::string FormatWorldUnits(float worldUnits, int type);
std::string FormatPlainFloat(float value);
} // namespace Units

} // namespace Tellurix
