#pragma once
// The layout properties panel's file commands without a window: replace or extend a layout
// from a vector shape file, and export it. Failures are said through the user-interface core.
#include <string>

#include "layout/shapes/LayoutShape.h"

class LayoutGenerator;
struct ShapeFileContext;

namespace Tellurix {

struct ShapeTransform {
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};
};

// Reads the file (by its type, any case: SVG or DXF) into a temporary generator under the
// transform. Only when that read succeeded and made shapes are they moved into the layout,
// re-pointed to it and its storages, after its own shapes are cleared when `replace`;
// otherwise the layout stays as it was and the reason is shown. True when shapes came in.
bool ImportLayoutShapes(LayoutGenerator& layout, const std::string& path, const ShapeTransform& transform,
                        bool replace);

// What the import says of the holes it read as subtracting polygons that lower shapes other
// than their own, of the file or of `target` (the layout the file is added to): " 1 hole is
// read as a subtracting polygon, which lowers other shapes too: the hole of path "p" (line 2)
// lies over "base"."; "" when none does.
std::string HolesOverOtherShapes(const ShapeFileContext& context, const LayoutGenerator& read, const LayoutGenerator* target);

// Writes the layout by the name's extension, compared case-sensitively: ".svg" SVG, ".ai" EPS;
// any other name writes nothing. Both that and a writer's failure are shown. True when written.
bool ExportLayoutShapes(LayoutGenerator& layout, const std::string& path, const ShapeTransform& transform);

} // namespace Tellurix
