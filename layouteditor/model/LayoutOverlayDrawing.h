#pragma once
// Small pieces of the layout view's overlays, shared by the shape editor's drawing and the
// handle manager's: what the frame hands them of the cursor, marker crosses and X marks, and a
// frame turned with the view's heading so that marks and gauges face the viewer. They fill the
// layout draw list; the line width and stipple are the list's current ones. Qt-free.
#include <cstdint>
#include <string>

#include "layout/draw/LayoutDrawList.h"

namespace Tellurix {

// The cursor of the current frame: the snapped ground point, the terrain elevation under it,
// and whether the mouse moved with the right button held.
struct LayoutOverlayCursor {
    float x = 0.0f, y = 0.0f;
    float elevation = 0.0f;
    bool rightDragged = false;
};

// A + through (x, y, z): the two axis lines of half-length `half`, one Lines batch.
void AddCross(LayoutDrawList& list, float x, float y, float z, float half, uint32_t argb);
// An X through (x, y, z) of half-size `half`, one Lines batch.
void AddXMark(LayoutDrawList& list, float x, float y, float z, float half, uint32_t argb);

// The size of a text in the views' active font at a text scale (world units per font unit);
// 0 x 0 while no font is loaded.
struct OverlayTextSize {
    float width = 0.0f, height = 0.0f;
};
OverlayTextSize MeasureOverlayText(const std::string& text, float scale);

// Offsets (u right, v up on the screen) about an origin, turned by the view's heading in
// degrees: what is drawn in it stays upright on the canvas whatever the heading.
class HeadingFrame {
public:
    HeadingFrame(float x, float y, float z, float headingDegrees);
    void Vertex(LayoutDrawList& list, float u, float v, uint32_t argb) const;
    float X(float u, float v) const { return ox + u * c - v * s; }
    float Y(float u, float v) const { return oy + u * s + v * c; }
    float Z() const { return oz; }
private:
    float ox, oy, oz, c, s;
};

} // namespace Tellurix
