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

// Typed distances and heights are read whole: a decimal number (sign, point, exponent; C
// locale), optional blanks, then at most one unit, and nothing else but blanks. Distance units:
// "w"/"W" world units, "k"/"K"/"km"/"Km"/"KM" kilometres, "m" metres. Height units: "k"/"K"/
// "km"/"Km"/"KM", "w", "m". A text with no number, other letters, a comma decimal, or a
// number beyond float range is refused (false, `out` untouched).
//
// Without a unit, `mode` decides a distance: -1 the world's unit system, 0 world units,
// 2 metres, anything else kilometres. Units of a height are looked at only with the
// real-elevation flag and unit system 1 ("w" already normalised, "m" or a number outside
// 0..1 metres, else normalised); the height is clamped to 0..1.
bool ReadDistance(const char* text, int mode, const UnitSettings& s, float& out);
bool ReadElevation(const char* text, const UnitSettings& s, float& out);
// What a refusal tells the user.
extern const char* const kDistanceRefused;
extern const char* const kElevationRefused;
// The readings in the running program's world (through the application core), or in world
// units when there is none; false for a refused text.
bool ReadAppDistance(const std::string& text, int mode, float& out);
bool ReadAppElevation(const std::string& text, float& out);
// The same, telling the user why a text was refused (a message box).
bool ReadTypedDistance(const std::string& text, int mode, float& out);
bool ReadTypedElevation(const std::string& text, float& out);
// A typed integer read whole; false, the user told "Please enter an integer.", otherwise.
bool ReadTypedInteger(const std::string& text, long& out);
// The same within lo..hi; an integer outside is refused with "Please enter <what> between
// <lo> and <hi>." and `out` keeps its value.
bool ReadTypedIntegerInRange(const std::string& text, long lo, long hi, const char* what, long& out);
// A plain number, optionally followed by `unit` (e.g. "m"), read whole; false otherwise.
bool ReadInUnit(const std::string& text, const char* unit, float& out);
// "Please enter <what> between <lo> and <hi>." for a number outside a field's range.
std::string RangeRefused(const char* what, const std::string& lo, const std::string& hi);
// Tells the user why a typed text was refused (a message box; logged in headless runs).
void ShowRefusal(const std::string& message);
// The same readings with 0 for a refused text, for callers that have no way to refuse.
float ParseDistance(const char* text, int mode, const UnitSettings& s);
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
