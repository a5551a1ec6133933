#pragma once
// The application core's unit texts as std::string, for the layout dialogs' models: distances
// and elevations formatted and parsed in the document's units. Without a core the plain
// number ("%g", C locale) is written and read.
#include <string>

#include "core/GlobalAccess.h"
#include "core/Units.h"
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

// Typed distances and heights are read whole by Units::ReadTypedDistance / ReadTypedElevation.

} // namespace Tellurix
