#pragma once
// The values of the shape import and export dialog without its window: the unit scales, the
// elevation mapping, the range check and the transform that goes into a ShapeFileContext.
#include "layout/files/ShapeFiles.h"

class LayoutIOState {
public:
    enum Units : int32_t { UNITS_METRES = 1015, UNITS_KILOMETRES = 1017, UNITS_CUSTOM = 1012 };

    bool import = true;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;   // the file's or the layout's bounds
    float scaleX = 1.0f, scaleY = 1.0f;
    float fileMin = 0.0f, fileMax = 1.0f;               // the file's elevation range
    bool flipY = false;
    bool centre = true;
    bool defaultElevation = true;
    float targetMin = 0.0f, targetMax = 1.0f;           // world units
    float customFactor = 1.0f;

    // Both scales from the choice: import 1/(1000 m), 1/m, factor/(1000 m); export their
    // inverses 1000 m, m, 1000 m/factor, with m the kilometres per world unit.
    void SetUnits(int32_t choice, float kmPerWorldUnit);
    // Takes the probe's bounds and elevation range.
    void TakeProbe(const ShapeFileContext& context);
    // A file elevation z maps to c z + d.
    void ElevationMapping(float& c, float& d) const;
    // Whether the mapped file range lies in base .. base + span.
    bool IsElevationInRange(float base, float span) const;
    // Scale (x, y, c / span) and offset (centre or 0, centre or 0, (d - base) / span).
    void GetImportTransform(float base, float span, float (&scale)[3], float (&offset)[3]) const;
    // Stores the transform into the context.
    void ApplyTo(ShapeFileContext& context, float base, float span) const;
};
