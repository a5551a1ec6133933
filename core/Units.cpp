#include "core/Units.h"

#include <cmath>
#include <cstring>

#include "core/platform/Numbers.h"

namespace Tellurix::Units {

namespace {
bool Has(const char* text, char c) { return text && std::strchr(text, c) != nullptr; }
}

float ParseDistance(const char* text, int mode, const UnitSettings& s) {
    float v = static_cast<float>(Numbers::ParseDouble(text));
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
    float v = static_cast<float>(Numbers::ParseDouble(text));
    if (s.realElevation && s.unitSystem == 1) {
        if (Has(text, 'k') || Has(text, 'K')) {
            v = (v / kKmPerWorldUnit - s.elevationBase) / s.elevationRange;
        } else if (!Has(text, 'w')) {
            if (Has(text, 'm') || v < 0.0f || v > 1.0f)
                v = (v / (kKmPerWorldUnit * 1000.0f) - s.elevationBase) / s.elevationRange;
        }
    }
    if (!(v > 0.0f)) return 0.0f;
    if (!(v < 1.0f)) return 1.0f;
    return v;
}

std::string FormatWorldUnits(float worldUnits, int type) {
    float km = worldUnits * kKmPerWorldUnit;
    switch (type) {
    case 1: return Numbers::Format("%g m", km * 1000.0f);
    case 2: return Numbers::Format("%g km", km);
    default:
        return std::fabs(km) < 1.0f ? Numbers::Format("%g m", km * 1000.0f) : Numbers::Format("%g km", km);
    }
}

std::string FormatDistance(float worldUnits, int type, const UnitSettings& s) {
    if (s.unitSystem == 1) return FormatWorldUnits(worldUnits, type);
    return Numbers::Format("%f", worldUnits);
}

std::string FormatElevation(float normalised, int type, const UnitSettings& s) {
    if (type != 3 && (type == 1 || (s.realElevation && s.unitSystem == 1)))
        return FormatWorldUnits(s.elevationRange * normalised + s.elevationBase, 1);
    return Numbers::Format("%f", normalised);
}

} // namespace Tellurix::Units
