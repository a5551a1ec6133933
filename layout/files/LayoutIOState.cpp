/*
 * Turns the user's unit, elevation and centring choices into the scale and offset that a reader
 * applies to file coordinates. The file's range, page and y direction come in through TakeProbe
 * and the scales through SetUnits, so both go before GetImportTransform, which builds on
 * ElevationMapping; ApplyTo copies its result into the context.
 */
#include "layout/files/LayoutIOState.h"

void LayoutIOState::SetUnits(int32_t choice, float m)
{
    // With m = 2 on import, 1000 file metres become 1000 / (1000 * 2) = 0.5 world units.
    double s = 1.0;
    switch (choice) {
    case UNITS_KILOMETRES: s = import ? 1.0 / m : m; break;
    // An export is the inverse of the import with the same choice: the factor divides.
    case UNITS_CUSTOM: s = import ? customFactor / (1000.0 * m) : 1000.0 * m / customFactor; break;
    default: s = import ? 1.0 / (1000.0 * m) : 1000.0 * m; break;
    }
    scaleX = scaleY = static_cast<float>(s);
}

void LayoutIOState::TakeProbe(const ShapeFileContext& c)
{
    x0 = c.x0;
    y0 = c.y0;
    x1 = c.x1;
    y1 = c.y1;
    fileMin = c.elevationMin;
    fileMax = c.elevationMax;
    hasPage = c.hasPage;
    pageX0 = c.pageX0;
    pageY0 = c.pageY0;
    pageX1 = c.pageX1;
    pageY1 = c.pageY1;
    yDown = c.fileType == SHAPE_FILE_SVG;
}

void LayoutIOState::ElevationMapping(float& c, float& d) const
{
    if (defaultElevation) {
        c = scaleX;
        d = 0.0f;
        return;
    }
    // A file of one elevation maps it onto the target minimum.
    const float span = fileMax - fileMin;
    // File 10..30 onto target 0..1 gives c = 0.05 and d = -0.5, so 10 lands on 0 and 30 on 1.
    c = span != 0.0f ? (targetMax - targetMin) / span : 0.0f;
    d = targetMin - fileMin * c;
}

bool LayoutIOState::IsElevationInRange(float base, float span) const
{
    float c, d;
    ElevationMapping(c, d);
    return c * fileMin + d >= base && base + span >= c * fileMax + d;
}

void LayoutIOState::GetImportTransform(float base, float span, float (&scale)[3], float (&offset)[3]) const
{
    float c, d;
    ElevationMapping(c, d);
    // A span of zero or less counts as 1, which keeps the divisions below finite.
    const float s = span > 0.0f ? span : 1.0f;
    scale[0] = scaleX;
    scale[1] = scaleY;
    scale[2] = c / s;
    // The reader maps y to e y + offset: e carries the file's own direction and the flip.
    const double fx = hasPage ? static_cast<double>(pageX0) + pageX1 : static_cast<double>(x0) + x1;
    const double fy = hasPage ? static_cast<double>(pageY0) + pageY1 : static_cast<double>(y0) + y1;
    const double e = (yDown ? -1.0 : 1.0) * scaleY;
    if (centre) {
        offset[0] = static_cast<float>((static_cast<double>(extentX0) + extentX1) / 2.0 - scaleX * fx / 2.0);
        offset[1] = static_cast<float>((static_cast<double>(extentY0) + extentY1) / 2.0 - e * fy / 2.0);
    } else {
        offset[0] = 0.0f;
        // A page 0..100 with e = -0.01 gets offset 1: y = 0 lands on 1, y = 100 on 0.
        offset[1] = e < 0.0 ? static_cast<float>(-e * fy) : 0.0f;
    }
    offset[2] = (d - base) / s;
}

void LayoutIOState::ApplyTo(ShapeFileContext& context, float base, float span) const
{
    float scale[3], offset[3];
    GetImportTransform(base, span, scale, offset);
    context.scaleX = scale[0];
    context.scaleY = scale[1];
    context.scaleZ = scale[2];
    context.offsetX = offset[0];
    context.offsetY = offset[1];
    context.offsetZ = offset[2];
}
