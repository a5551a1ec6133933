#pragma once
// The svg element of an SVG shape file: its viewport, the page, and its own transform.
#include <tinyxml2.h>

#include "layout/files/ShapeFiles.h"
#include "layout/files/SvgSyntax.h"

namespace SvgSyntax {

// The viewport in user units, and the svg element's transform as SVG 2 applies it (outside
// the viewBox mapping, in the viewport's pixels) taken to user units: the import stays in the
// file's user units, the units its coordinates are written in.
// The page is the viewport (its width and height, else the viewBox) in user units.
// A number that does not read throws SvgNumberError.
void ReadRoot(const tinyxml2::XMLElement* svg, SvgViewport& viewport, Affine& root, bool& rootTransformBad,
              ShapeFileContext& page);

} // namespace SvgSyntax
