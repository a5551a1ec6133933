#pragma once
// The colour and style rules of the layout view's overlays as plain functions: which style a
// shape is drawn in, the colours that style gives it, the hover label's text, the pulse of the
// animated marks and the colours of the render extents. The drawing code only asks these;
// tests pin them without a view or a context.
#include <cstdint>
#include <string>
#include <vector>

#include "layout/shapes/LayoutShape.h"

namespace Tellurix {

// Shape styles, as ShapeDrawStyle::style carries them.
enum ShapeStyle : int32_t {
    kStyleNormal = 0,
    kStyleSelected = 1,
    kStyleHovered = 2,
    kStyleDimmed = 3,
    kStyleLocked = 4,
};

// The style of an unselected shape: hovered (2) when it is the hovered shape and no vertex is
// hovered; else locked (4); else dimmed (3) while a shape is created or a right drag over a
// hovered vertex runs; else normal (0). Selected shapes are drawn in style 1 whatever this says.
int32_t UnselectedShapeStyle(bool isHovered, bool vertexHovered, bool locked, bool dimming);

// trunc(63 sin²(2πt)): what the hovered style adds to red, green and alpha at phase t.
int32_t HoverPulse(float phase);
// |sin(2πt)|, the blinking of the vertex marks.
float BlinkLevel(float phase);

// The ShapeDrawStyle that DrawShape hands DrawGL: the fill and outline colours of the style
// (then the disabled or locked colours), the line scale and the elevation scale (0 with the
// layout's plain mask).
ShapeDrawStyle MakeShapeDrawStyle(const LayoutShape& shape, int32_t style, float phase, bool plainMask,
                                  float handleScale, float elevationScale);

// The hover label: the name, " (Disabled)" or else " (Locked)", and with two or more
// candidates "%s (%d/%d)" counted from the top.
std::string HoverLabelText(const LayoutShape& shape, const std::vector<LayoutShape*>& candidates);

// An RGBA colour in 0..1.
struct OverlayColour {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    bool operator==(const OverlayColour&) const = default;
    // Packed ARGB, each channel rounded.
    uint32_t Argb() const;
    OverlayColour WithAlpha(float alpha) const { return {r, g, b, alpha}; }
};

// The box and label colours of one render extent: ordinary, active, current (under the cursor
// or dragged) and locked, the later rule winning.
struct ExtentColours {
    OverlayColour box, label;
};
ExtentColours RenderExtentColours(bool active, bool current, bool locked);

} // namespace Tellurix
