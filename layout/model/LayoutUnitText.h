#pragma once
// The application core's unit texts as std::string, for the layout dialogs' models: distances
// and elevations formatted and parsed in the document's units. Without a core the plain
// number ("%g", C locale) is written and read.
#include <string>

#include "core/GlobalAccess.h"
#include "core/platform/Numbers.h"

namespace Tellurix {

inline std::string AppDistanceText(float worldUnits, int type) {
    if (AppCore* app = GetAppCore()) return std::string(app->FormatDistance(worldUnits, type).c_str());
    return Numbers::Format("%g", worldUnits);
}

inline std::string AppElevationText(float normalised, int type) {
    if (AppCore* app = GetAppCore()) return std::string(app->FormatElevation(normalised, type).c_str());
    return Numbers::Format("%g", normalised);
}

inline float AppParseDistance(const std::string& text, int mode) {
    if (AppCore* app = GetAppCore()) return app->ParseDistance(text.c_str(), mode);
    return static_cast<float>(Numbers::ParseDouble(text.c_str()));
}

inline float AppParseElevation(const std::string& text) {
    if (AppCore* app = GetAppCore()) return app->ParseElevation(text.c_str());
    return static_cast<float>(Numbers::ParseDouble(text.c_str()));
}

} // namespace Tellurix
