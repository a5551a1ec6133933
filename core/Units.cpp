#include "core/Units.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "core/platform/Numbers.h"
#include "core/world/WorldSettings.h"

namespace Tellurix::Units {

namespace {
bool Has(const char* text, char c) { return text && std::strchr(text, c) != nullptr; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Clamps a converted height; NaN (a zero scale) reads as 0.
float ClampHeight(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (!(v < 1.0f)) return 1.0f;
    return v;
}
} // namespace

UnitSettings FromWorld(const WorldSettings& world) {
    UnitSettings s;
    s.unitSystem = world.unitSystem;
    s.realElevation = world.realElevationUnits != 0;
    s.elevationBase = world.elevationBase;
    s.elevationRange = world.elevationRange;
    return s;
}

float LeadingNumber(const char* text, size_t* used) {
    if (used) *used = 0;
    if (!text) return 0.0f;
    size_t i = 0;
    while (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f' ||
           text[i] == '\v')
        ++i;
    size_t start = i;
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t digits = 0;
    while (IsDigit(text[i])) ++i, ++digits;
    if (text[i] == '.') {
        ++i;
        while (IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0f;
    if (text[i] == 'e' || text[i] == 'E') {
        size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') ++j;
        if (IsDigit(text[j])) {
            while (IsDigit(text[j])) ++j;
            i = j;
        }
    }
    std::string number(text + start, i - start);
    double v = Numbers::ParseDouble(number.c_str());
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) return 0.0f;
    if (used) *used = i;
    return static_cast<float>(v);
}

float ParseDistance(const char* text, int mode, const UnitSettings& s) {
    float v = LeadingNumber(text);
    if (Has(text, 'w') || Has(text, 'W')) return v;
    if (Has(text, 'k') || Has(text, 'K')) return v / kKmPerWorldUnit;
    if (Has(text, 'm')) return v / (1000.0f * kKmPerWorldUnit);
    switch (mode) {
    case -1: return s.unitSystem == 1 ? v / kKmPerWorldUnit : v;
    case 0: return v;
    case 2: return v / (1000.0f * kKmPerWorldUnit);
    default: return v / kKmPerWorldUnit;
    }
}

float ParseElevation(const char* text, const UnitSettings& s) {
    float v = LeadingNumber(text);
    if (s.realElevation && s.unitSystem == 1) {
        // A zero scale cannot map real heights; every such text clamps like an overflow.
        auto toNormalised = [&s](double worldUnits) -> float {
            if (s.elevationRange == 0.0f) return worldUnits > s.elevationBase ? 1.0f : 0.0f;
            double n = (worldUnits - s.elevationBase) / s.elevationRange;
            if (!(n > 0.0)) return 0.0f;
            if (!(n < 1.0)) return 1.0f;
            return static_cast<float>(n);
        };
        if (Has(text, 'k') || Has(text, 'K')) {
            v = toNormalised(static_cast<double>(v) / kKmPerWorldUnit);
        } else if (!Has(text, 'w')) {
            if (Has(text, 'm') || v < 0.0f || v > 1.0f) v = toNormalised(static_cast<double>(v) / (kKmPerWorldUnit * 1000.0));
        }
    }
    return ClampHeight(v);
}

std::string FormatWorldUnits(float worldUnits, int type) {
    float km = worldUnits * kKmPerWorldUnit;
    switch (type) {
    case 1: return Numbers::Format("%g m", static_cast<double>(km * 1000.0f));
    case 2: return Numbers::Format("%g km", static_cast<double>(km));
    default:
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
    if (type != 3 && (type == 1 || (s.realElevation && s.unitSystem == 1)))
        return FormatWorldUnits(s.elevationRange * normalised + s.elevationBase, 1);
    return FormatPlainFloat(normalised);
}

} // namespace Tellurix::Units
