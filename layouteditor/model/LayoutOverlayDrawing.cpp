/*
 * Appends marker lines to the layout draw list, sizes overlay text and turns offsets by the view's
 * heading. The marks write their vertices in pairs, one pair per line segment. A HeadingFrame
 * works out its sine and cosine once and reuses them for each vertex, which it adds to a batch the
 * caller has already begun.
 */
#include "layouteditor/model/LayoutOverlayDrawing.h"

#include <cmath>

#include "viewengine/text/FontRenderer.h"

namespace Tellurix {

void AddCross(LayoutDrawList& list, float x, float y, float z, float half, uint32_t argb) {
    list.Begin(LayoutPrimitive::Lines);
    list.Vertex(x - half, y, z, argb);
    list.Vertex(x + half, y, z, argb);
    list.Vertex(x, y - half, z, argb);
    list.Vertex(x, y + half, z, argb);
}

void AddXMark(LayoutDrawList& list, float x, float y, float z, float half, uint32_t argb) {
    list.Begin(LayoutPrimitive::Lines);
    list.Vertex(x - half, y - half, z, argb);
    list.Vertex(x + half, y + half, z, argb);
    list.Vertex(x - half, y + half, z, argb);
    list.Vertex(x + half, y - half, z, argb);
}

OverlayTextSize MeasureOverlayText(const std::string& text, float scale) {
    const LFontRenderer& fonts = LFontRenderer::Global();
    if (!fonts.ActiveFont()) return {};
    return {float(fonts.GetStringWidth(text)) * scale, float(fonts.GetHeight()) * scale};
}

HeadingFrame::HeadingFrame(float x, float y, float z, float headingDegrees) : ox(x), oy(y), oz(z) {
    // At heading 90, c is about 0 and s is 1, so the offset (1, 0) lands at (ox, oy + 1).
    const double r = double(headingDegrees) * 3.14159265358979323846 / 180.0;
    c = float(std::cos(r));
    s = float(std::sin(r));
}

void HeadingFrame::Vertex(LayoutDrawList& list, float u, float v, uint32_t argb) const {
    list.Vertex(X(u, v), Y(u, v), oz, argb);
}

} // namespace Tellurix
