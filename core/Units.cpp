/*
 * Turns typed distances and heights into world units and normalised heights, and formats them back
 * as text. SplitTyped cuts a unit off the end and demands one whole number before it; ReadDistance
 * and ReadElevation then convert by that unit or, without one, by the mode and the world's
 * settings. The ReadApp functions choose whose settings apply, and the ReadTyped ones add a
 * message box on refusal. Results are written only on success, so a refused text leaves the
 * caller's value alone.
 */
#include "core/Units.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/platform/Numbers.h"
#include "core/world/WorldSettings.h"

namespace Tellurix::Units {

namespace {
enum class TypedUnit { None, World, Kilometres, Metres };

std::string WithoutTrailingBlanks(const char* text) {
    std::string t(text);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    return t;
}

// The whole text as one finite number within float range.
bool ReadFloatRange(const std::string& t, double& value) {
    double v = 0.0;
    // The range is checked on the double, before callers narrow it: 1e39 is a valid double but too
    // large for a float.
    if (Numbers::ReadNumber(t.c_str(), v) != Numbers::WholeRead::Ok || std::fabs(v) > static_cast<double>(FLT_MAX))
        return false;
    value = v;
    return true;
}

// Splits a typed text into its number and its unit: the unit is the last word when it is one
// of `units`, and whatever stands before it must be one whole number.
bool SplitTyped(const char* text, bool upperW, double& value, TypedUnit& unit) {
    if (!text) return false;
    std::string t = WithoutTrailingBlanks(text);
    struct Suffix { const char* text; TypedUnit unit; };
    // The first match wins, so the two-letter forms must stand before "m": otherwise "5 km" would
    // lose only its "m" and leave "5 k", which is no number.
    static const Suffix kSuffixes[] = {
        {"km", TypedUnit::Kilometres}, {"Km", TypedUnit::Kilometres}, {"KM", TypedUnit::Kilometres},
        {"k", TypedUnit::Kilometres},  {"K", TypedUnit::Kilometres},  {"w", TypedUnit::World},
        {"W", TypedUnit::World},       {"m", TypedUnit::Metres},
    };
    unit = TypedUnit::None;
    for (const Suffix& x : kSuffixes) {
        const size_t n = std::strlen(x.text);
        if (t.size() < n || t.compare(t.size() - n, n, x.text) != 0) continue;
        // Heights accept only the small "w"; ReadElevation passes false here, ReadDistance true.
        if (x.text[0] == 'W' && !upperW) return false;
        t.resize(t.size() - n);
        unit = x.unit;
        break;
    }
    return ReadFloatRange(t, value);
}

// Clamps a converted height; NaN (a zero scale) reads as 0.
float ClampHeight(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (!(v < 1.0f)) return 1.0f;
    return v;
}
} // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what makes these two visible elsewhere.
const char* const kDistanceRefused =
    "Please enter a distance: a number, optionally followed by a unit (w, km or m).";
const char* const kElevationRefused =
    "Please enter a height: a number, optionally followed by a unit (w, km or m).";

UnitSettings FromWorld(const WorldSettings& world) {
    UnitSettings s;
    s.unitSystem = world.unitSystem;
    s.realElevation = world.realElevationUnits != 0;
    s.elevationBase = world.elevationBase;
    s.elevationRange = world.elevationRange;
    return s;
}

bool ReadAppDistance(const std::string& text, int mode, float& out) {
    if (AppCore* app = GetAppCore()) return app->ReadDistance(text.c_str(), mode, out);
    // Default settings mean unit system 0, so with mode -1 a bare number counts as world units;
    // modes 1 and 2 still convert.
    return ReadDistance(text.c_str(), mode, UnitSettings{}, out);
}

bool ReadAppElevation(const std::string& text, float& out) {
    if (AppCore* app = GetAppCore()) return app->ReadElevation(text.c_str(), out);
    return ReadElevation(text.c_str(), UnitSettings{}, out);
}

bool ReadTypedDistance(const std::string& text, int mode, float& out) {
    if (ReadAppDistance(text, mode, out)) return true;
    ShowRefusal(kDistanceRefused);
    return false;
}

bool ReadTypedElevation(const std::string& text, float& out) {
    if (ReadAppElevation(text, out)) return true;
    ShowRefusal(kElevationRefused);
    return false;
}

bool ReadTypedInteger(const std::string& text, long& out) {
    long long v = 0;
    // The limits are those of long, so the cast below cannot lose digits even where long is
    // narrower than long long.
    if (Numbers::ReadInteger(text.c_str(), LONG_MIN, LONG_MAX, v) == Numbers::WholeRead::Ok) {
        out = static_cast<long>(v);
        return true;
    }
    ShowRefusal("Please enter an integer.");
    return false;
}

bool ReadTypedIntegerInRange(const std::string& text, long lo, long hi, const char* what, long& out) {
    long v = 0;
    if (!ReadTypedInteger(text, v)) return false;
    // Text that is no integer has already been reported by ReadTypedInteger, so the user sees one
    // message per attempt, not two.
    if (v < lo || v > hi) {
        ShowRefusal(RangeRefused(what, std::to_string(lo), std::to_string(hi)));
        return false;
    }
    out = v;
    return true;
}

bool ReadInUnit(const std::string& text, const char* unit, float& out) {
    std::string t = WithoutTrailingBlanks(text.c_str());
    const size_t n = std::strlen(unit);
    // Cuts the unit once at most, and an empty unit cuts nothing. The comparison is exact, so "5
    // M" with unit "m" keeps its letter.
    if (n && t.size() >= n && t.compare(t.size() - n, n, unit) == 0) t.resize(t.size() - n);
    double v = 0.0;
    if (!ReadFloatRange(t, v)) return false;
    out = static_cast<float>(v);
    return true;
}

std::string RangeRefused(const char* what, const std::string& lo, const std::string& hi) {
    return std::string("Please enter ") + what + " between " + lo + " and " + hi + ".";
}

void ShowRefusal(const std::string& message) {
    if (UIServices* ui = GetUIServices()) ui->ShowMessageBox(message.c_str(), "Tellurix", TX_MB_OK);
}

bool ReadDistance(const char* text, int mode, const UnitSettings& s, float& out) {
    double v = 0.0;
    TypedUnit unit = TypedUnit::None;
    if (!SplitTyped(text, true, v, unit)) return false;
    double worldUnits = v;
    // A world unit is 8 km: "16 km" gives 16 / 8 = 2, and "4000 m" gives 4000 / 8000 = 0.5. A
    // typed unit overrides the mode.
    switch (unit) {
    case TypedUnit::World: break;
    case TypedUnit::Kilometres: worldUnits = v / kKmPerWorldUnit; break;
    case TypedUnit::Metres: worldUnits = v / (1000.0 * kKmPerWorldUnit); break;
    case TypedUnit::None:
        if (mode == 2) worldUnits = v / (1000.0 * kKmPerWorldUnit);
        else if (mode == 0 || (mode == -1 && s.unitSystem != 1)) worldUnits = v;
        else worldUnits = v / kKmPerWorldUnit;
        break;
    }
    out = static_cast<float>(worldUnits);
    return true;
}

bool ReadElevation(const char* text, const UnitSettings& s, float& out) {
    double v = 0.0;
    TypedUnit unit = TypedUnit::None;
    if (!SplitTyped(text, false, v, unit)) return false;
    // Outside real elevations in unit system 1 the unit is dropped and the number taken as
    // normalised, so "500 m" becomes 500 and clamps to 1.
    float h = static_cast<float>(v);
    if (s.realElevation && s.unitSystem == 1) {
        // A zero scale cannot map real heights; every such text clamps like an overflow.
        auto toNormalised = [&s](double worldUnits) -> float {
            if (s.elevationRange == 0.0f) return worldUnits > s.elevationBase ? 1.0f : 0.0f;
            // With base 0.25 and range 0.5, "4000 m" is 0.5 world units and gives (0.5 - 0.25) /
            // 0.5 = 0.5.
            double n = (worldUnits - s.elevationBase) / s.elevationRange;
            if (!(n > 0.0)) return 0.0f;
            if (!(n < 1.0)) return 1.0f;
            return static_cast<float>(n);
        };
        // A bare number from 0 to 1 stays normalised, both ends included; "1.5" already counts as
        // metres. "w" is not converted either.
        if (unit == TypedUnit::Kilometres) h = toNormalised(v / kKmPerWorldUnit);
        else if (unit == TypedUnit::Metres || (unit == TypedUnit::None && (v < 0.0 || v > 1.0)))
            h = toNormalised(v / (kKmPerWorldUnit * 1000.0));
    }
    out = ClampHeight(h);
    return true;
}

float ParseDistance(const char* text, int mode, const UnitSettings& s) {
    float v = 0.0f;
    return ReadDistance(text, mode, s, v) ? v : 0.0f;
}

float ParseElevation(const char* text, const UnitSettings& s) {
    float v = 0.0f;
    return ReadElevation(text, s, v) ? v : 0.0f;
}

std::string FormatWorldUnits(float worldUnits, int type) {
    float km = worldUnits * kKmPerWorldUnit;
    switch (type) {
    case 1: return Numbers::Format("%g m", static_cast<double>(km * 1000.0f));
    case 2: return Numbers::Format("%g km", static_cast<double>(km));
    default:
        // Tested on the absolute value, so depths switch units like heights: 0.0625 world units is
        // "500 m", -0.125 is "-1 km".
        return std::fabs(km) < 1.0f ? Numbers::Format("%g m", static_cast<double>(km * 1000.0f))
                                    : Numbers::Format("%g km", static_cast<double>(km));
    }
}

std::string FormatPlainFloat(float value) { return Numbers::Format("%f", static_cast<double>(value)); }

std::string FormatDistance(float worldUnits, int type, const UnitSettings& s) {
    if (s.unitSystem == 1) return FormatWorldUnits(worldUnits, type);
    return FormatPlainFloat(worldUnits);
}

std::string FormatElevation(float normalised, int type, const UnitSettings& s) {
    // Reverses ReadElevation: normalised 0.5 with base 0.25 and range 0.5 is 0.5 world units,
    // shown as "4000 m". Type 3 outranks the real-elevation setting.
    if (type != 3 && (type == 1 || (s.realElevation && s.unitSystem == 1)))
        return FormatWorldUnits(s.elevationRange * normalised + s.elevationBase, 1);
    return FormatPlainFloat(normalised);
}

} // namespace Tellurix::Units
