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
    // The file's page (an SVG's viewport in its user units), and whether its y axis points
    // down (SVG) or up (DXF), from the probe.
    bool hasPage = false;
    float pageX0 = 0.0f, pageY0 = 0.0f, pageX1 = 0.0f, pageY1 = 0.0f;
    bool yDown = false;
    // The world's active extent, where Centre puts the drawing.
    float extentX0 = 0.0f, extentY0 = 0.0f, extentX1 = 1.0f, extentY1 = 1.0f;

    // Both scales from the choice: import 1/(1000 m), 1/m, factor/(1000 m); export their
    // inverses 1000 m, m, 1000 m/factor, with m the kilometres per world unit.
    void SetUnits(int32_t choice, float kmPerWorldUnit);
    // Takes the probe's bounds and elevation range.
    void TakeProbe(const ShapeFileContext& context);
    // A file elevation z maps to c z + d.
    void ElevationMapping(float& c, float& d) const;
    // Whether the mapped file range lies in base .. base + span.
    bool IsElevationInRange(float base, float span) const;
    // Scale (x, y, c / span) and offset (x, y, (d - base) / span). The drawing's frame (its
    // page, else its bounds) lands north up at its own coordinates times the scale: a y axis
    // that points down in the file, or one flipped, turns about the frame, not about 0. With
    // centre the frame's centre lands on the active extent's centre.
    void GetImportTransform(float base, float span, float (&scale)[3], float (&offset)[3]) const;
    // Stores the transform into the context.
    void ApplyTo(ShapeFileContext& context, float base, float span) const;
};
