// The shape editor's part of the layout view's frame: the shapes of the edited layout in their
// styles and the editing aids, into the frame's draw list.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/doc/TellurixDoc.h"
#include "layout/LayoutGenerator.h"
#include "layout/draw/LayoutDrawList.h"
#include "layouteditor/model/LayoutOverlayStyle.h"
#include "layouteditor/model/LayoutShapeEditor.h"

namespace Tellurix {

namespace {

// The fourth argument of these colours is the alpha: the blinking marks below vary it while the
// first three stay at 255.
constexpr uint32_t kCursorCross = PackArgb(182, 182, 160, 212);
constexpr uint32_t kCursorMark = PackArgb(212, 212, 212, 212);
constexpr uint32_t kRubberBand = PackArgb(255, 255, 255, 180);
constexpr uint32_t kGaugeBack = PackArgb(64, 64, 64, 192);
constexpr uint32_t kGaugeOutline = PackArgb(25, 25, 25, 255);
constexpr uint32_t kGaugeTick = PackArgb(25, 25, 25, 160);
constexpr uint32_t kGaugeKeyLow = PackArgb(29, 64, 48, 192);
constexpr uint32_t kGaugeStartHigh = PackArgb(160, 160, 48, 128);
constexpr uint32_t kGaugePlainLow = PackArgb(82, 82, 82, 192);
constexpr uint32_t kGaugePlainHigh = PackArgb(128, 128, 128, 192);

// A quad in the frame from (u0, v0) to (u1, v1), `low` along v0 and `high` along v1.
void ShadedQuad(LayoutDrawList& list, const HeadingFrame& f, float u0, float v0, float u1, float v1, uint32_t low,
                uint32_t high) {
    // The corners run round the outline, two at v0 and then two at v1, so the colour blends along
    // v only. Passing the same colour twice gives a flat quad.
    list.Begin(LayoutPrimitive::Quads);
    f.Vertex(list, u0, v0, low);
    f.Vertex(list, u1, v0, low);
    f.Vertex(list, u1, v1, high);
    f.Vertex(list, u0, v1, high);
}

// Width and stipple stay set on the list until changed, so each drawing step that alters them ends
// with this call. Without it a dashed or wide pen would carry over into the next step.
void ResetPen(LayoutDrawList& list) {
    list.lineWidth = 1.0f;
    list.stipple = false;
}

// A text turned with the heading at (x, y, z): its frame moved to the point and rotated, the
// text at (u, v) in it, placed by its alignment.
void TurnedText(LayoutDrawList& list, float x, float y, float z, float heading, float u, float v,
                const std::string& text, float scale, uint32_t argb, float alignX, float alignY) {
    // The move comes before the rotation so that the text turns about its own point; the other way
    // round, the heading would swing the point about the origin. The pop keeps the turned frame
    // from reaching later drawing.
    list.PushMatrix();
    list.Translate(x, y, z);
    list.Rotate(heading, 0.0f, 0.0f, 1.0f);
    list.WorldText(u, v, 0.0f, text, scale, argb, alignX, alignY);
    list.PopMatrix();
}

constexpr uint32_t kHeightText = PackArgb(230, 230, 230, 255);
constexpr uint32_t kLabelBox = PackArgb(64, 64, 64, 128);
constexpr uint32_t kLabelText = PackArgb(240, 240, 225, 255);
constexpr float kTextScale = 0.00375f;

} // namespace

void LayoutShapeEditor::DrawShape(const LayoutShape& shape, int32_t style, LayoutDrawList& list) const {
    const LayoutGenerator* l = Layout();
    // Without a current layout the shape is drawn with the plain mask off.
    const bool plain = l && l->plainMask;
    shape.DrawGL(MakeShapeDrawStyle(shape, style, view.GetAnimationPhase(), plain, HandleScale(), ElevationScale()),
                 list);
}

void LayoutShapeEditor::Render(LayoutDrawList& list, const LayoutOverlayCursor& cursor) const {
    // Blending on; lighting and the depth test off (the canvas draws no back faces here).
    list.blend = true;
    list.lit = false;
    list.depth = LayoutDepthState{};
    ResetPen(list);
    LayoutGenerator* l = Layout();
    if (!l) return;
    {
        // The build threads snapshot the shapes under this lock; the drawing only reads them.
        std::lock_guard<std::recursive_mutex> g(l->Lock());
        // The selection sorted once, so that the pass over the layout stays one walk whatever
        // its size; selected shapes are held back and drawn over all others.
        std::vector<const LayoutShape*> chosen(selection.begin(), selection.end());
        // The sort is by address, only to serve the binary search below. It works on a copy, so
        // the selection keeps its own order, which the menu commands walk.
        std::sort(chosen.begin(), chosen.end());
        std::vector<const LayoutShape*> held;
        const bool vertexHovered = hoveredVertex >= 0;
        // Other shapes are dimmed while a new one is being drawn, or while a right drag is under
        // way with a vertex hovered.
        const bool dimming = tool == EditorTool::Creating || (cursor.rightDragged && vertexHovered);
        // List order is drawing order: a later shape covers an earlier one. The held shapes keep
        // this order among themselves, whatever order they were selected in.
        for (const LayoutShape* s : l->Shapes()) {
            if (std::binary_search(chosen.begin(), chosen.end(), s)) {
                held.push_back(s);
                continue;
            }
            DrawShape(*s, UnselectedShapeStyle(s == hovered, vertexHovered, s->locked != 0, dimming), list);
        }
        for (const LayoutShape* s : held) DrawShape(*s, kStyleSelected, list);
    }
    DrawCursor(list, cursor);
    if (tool == EditorTool::Idle) DrawCursorHeight(list, cursor);
    if (tool == EditorTool::Creating) {
        // The shape under creation belongs to the editor and is not in the layout's list, so the
        // walk above has not drawn it. The height text follows it and stays readable on top.
        if (creating) DrawShape(*creating, kStyleSelected, list);
        DrawCursorHeight(list, cursor);
    }
    if (tool == EditorTool::RubberBand) DrawRubberBand(list);
    if (tool == EditorTool::ValueDrag || valueDragArmed) DrawValueGauge(list);
    // The label and the vertex mark exclude each other: once a vertex is hovered, the shape's
    // label gives way to it.
    if (hovered && hoveredVertex < 0) DrawHoverLabel(list);
    if (hoveredVertex >= 0) DrawHoveredVertex(list, cursor);
    ResetPen(list);
}

void LayoutShapeEditor::DrawCursor(LayoutDrawList& list, const LayoutOverlayCursor& c) const {
    const float s = HandleScale();
    list.lineWidth = 2.0f;
    AddCross(list, c.x, c.y, 0.0f, 0.04f * s, kCursorCross);
    list.lineWidth = 1.0f;
    AddXMark(list, c.x, c.y, c.elevation, 0.02f * s, kCursorMark);
    // The dashed line drops from the mark at the cursor's elevation to the cross on the ground,
    // showing which ground point the raised mark belongs to. At elevation 0 both ends coincide.
    list.stipple = true;
    LayoutDrawBatch& dashes = list.Begin(LayoutPrimitive::Lines);
    dashes.stippleFactor = 1;
    dashes.stipplePattern = 0xEEEE;
    list.Vertex(c.x, c.y, 0.0f, kCursorMark);
    list.Vertex(c.x, c.y, c.elevation, kCursorMark);
    ResetPen(list);
}

void LayoutShapeEditor::DrawCursorHeight(LayoutDrawList& list, const LayoutOverlayCursor& c) const {
    const float s = HandleScale();
    // Beside the cursor's mark, clear of its cross.
    TurnedText(list, c.x, c.y, c.elevation, view.GetHeading(), 0.05f * s, 0.02f * s, doc.FormatDistance(c.elevation, 1),
               kTextScale * s, kHeightText, 0.0f, 0.0f);
}

void LayoutShapeEditor::DrawRubberBand(LayoutDrawList& list) const {
    const FloatPoint p = view.GetPressPoint();
    list.lineWidth = 2.0f;
    list.stipple = true;
    LayoutDrawBatch& band = list.Begin(LayoutPrimitive::LineLoop);
    band.stippleFactor = 2;
    // The pattern is the bits 1110 repeated, so three steps of four are drawn. Factor 2 doubles
    // the dashes and gaps compared with the cursor's line.
    band.stipplePattern = 0xEEEE;
    list.Vertex(p.x, p.y, 0.0f, kRubberBand);
    // The press point and the moving corner are opposite corners in any order, so a drag to the
    // left or downwards needs no sorting here. The loop closes the fourth side.
    list.Vertex(corner.x, p.y, 0.0f, kRubberBand);
    list.Vertex(corner.x, corner.y, 0.0f, kRubberBand);
    list.Vertex(p.x, corner.y, 0.0f, kRubberBand);
    ResetPen(list);
}

void LayoutShapeEditor::DrawHoverLabel(LayoutDrawList& list) const {
    if (!hovered) return;
    const float scale = kTextScale * HandleScale();
    const std::string text = HoverLabelText(*hovered, candidates);
    // Measured at the same scale as the text is drawn with, otherwise the box would not fit it.
    const OverlayTextSize size = MeasureOverlayText(text, scale);
    const ShapeBounds b = hovered->GetBounds();
    const float cx = (b.x0 + b.x1) / 2.0f, cy = (b.y0 + b.y1) / 2.0f;
    // Half sizes with a margin that grows with the text height. A text 0.4 wide and 0.04 high
    // gives hw 0.21 and hh 0.03, a box of 0.42 by 0.06.
    const float hw = size.width / 2.0f + size.height * 0.25f, hh = size.height * 0.75f;
    const HeadingFrame f(cx, cy, 0.0f, view.GetHeading());
    ShadedQuad(list, f, -hw, -hh, hw, hh, kLabelBox, kLabelBox);
    TurnedText(list, cx, cy, 0.0f, view.GetHeading(), 0.0f, 0.0f, text, scale, kLabelText, 0.5f, 0.5f);
}

void LayoutShapeEditor::DrawValueGauge(LayoutDrawList& list) const {
    // The armed or dragged vertex wins over the hovered one, so the gauge stays with its vertex
    // when the cursor moves off it.
    const int index = valueDragVertex >= 0 ? valueDragVertex : hoveredVertex;
    if (index < 0 || size_t(index) >= handles.size()) return;
    const ShapeHandle& h = handles[size_t(index)];
    const float s = HandleScale();
    // Bars and text use the value limited to 0..1, while the frame below is placed at the
    // unclamped h.z, where the vertex itself is.
    const float value = std::clamp(h.z, 0.0f, 1.0f);
    const bool ownValue = (h.flags & SH_KEY) != 0;
    // The gauge stands beside the vertex, its middle level with it.
    const HeadingFrame f(h.x, h.y, h.z * ElevationScale(), view.GetHeading());
    // With s = 1 the gauge spans u 0.075 to 0.2625 and v -0.375 to 0.375. Level 0.5 then falls on
    // v 0, the vertex's own height, and level 0.2 on -0.225.
    const float u0 = 0.075f * s, u1 = u0 + 0.1875f * s;
    const float height = 0.75f * s, v0 = -0.5f * height;
    auto level = [&](float v) { return v0 + height * std::clamp(v, 0.0f, 1.0f); };
    ShadedQuad(list, f, u0, v0, u1, v0 + height, kGaugeBack, kGaugeBack);
    const float inset = 0.025f * s;
    if (ownValue) {
        // The start value is drawn first at full width and the current value over it, narrower by
        // the inset. Both levels stay visible during a drag, the start showing at the sides.
        ShadedQuad(list, f, u0, v0, u1, level(valueDragStart), kGaugeKeyLow, kGaugeStartHigh);
        // The second channel rises with the value: 64 at 0, 148 at 0.5 and 232 at 1. The clamp
        // above keeps it within a byte.
        const uint32_t top = PackArgb(29, uint32_t(64.0f + 168.0f * value), 78, 192);
        ShadedQuad(list, f, u0 + inset, v0, u1 - inset, level(value), kGaugeKeyLow, top);
    } else {
        ShadedQuad(list, f, u0 + inset, v0, u1 - inset, level(value), kGaugePlainLow, kGaugePlainHigh);
    }
    list.Begin(LayoutPrimitive::Lines);
    // Ticks at each eighth; the last lies on the top edge, and the bottom edge is left to the
    // outline.
    for (int i = 1; i <= 8; ++i) {
        const float v = v0 + height * float(i) / 8.0f;
        f.Vertex(list, u0, v, kGaugeTick);
        f.Vertex(list, u1, v, kGaugeTick);
    }
    list.lineWidth = 2.0f;
    list.Begin(LayoutPrimitive::LineLoop);
    f.Vertex(list, u0, v0, kGaugeOutline);
    f.Vertex(list, u1, v0, kGaugeOutline);
    f.Vertex(list, u1, v0 + height, kGaugeOutline);
    f.Vertex(list, u0, v0 + height, kGaugeOutline);
    // The tool changes to ValueDrag with the first drag move, which ends the chevrons while the
    // gauge stays.
    if (valueDragArmed && tool != EditorTool::ValueDrag) {
        // Armed, not yet dragged: chevrons above and below the vertex ask for the drag.
        const uint32_t pulse = PackArgb(255, 255, 255, uint32_t(BlinkLevel(view.GetAnimationPhase()) * 255.0f));
        const float w = 0.04f * s, near = 0.06f * s, far = 0.1f * s;
        // Each chevron has its tip at 0.1 and its ends at 0.06 from the vertex, so one points up
        // and the other, mirrored by dir, points down.
        for (float dir : {1.0f, -1.0f}) {
            list.Begin(LayoutPrimitive::LineStrip);
            f.Vertex(list, -w, dir * near, pulse);
            f.Vertex(list, 0.0f, dir * far, pulse);
            f.Vertex(list, w, dir * near, pulse);
        }
    }
    TurnedText(list, h.x, h.y, f.Z(), view.GetHeading(), u1 + 0.03f * s, 0.0f, doc.FormatElevation(value, 0),
               kTextScale * s, kHeightText, 0.0f, 0.5f);
    ResetPen(list);
}

void LayoutShapeEditor::DrawHoveredVertex(LayoutDrawList& list, const LayoutOverlayCursor& cursor) const {
    if (hoveredVertex < 0 || size_t(hoveredVertex) >= handles.size()) return;
    const ShapeHandle& h = handles[size_t(hoveredVertex)];
    const float s = HandleScale();
    const float z = h.z * ElevationScale();
    const float blink = BlinkLevel(view.GetAnimationPhase());
    list.lineWidth = 2.0f;
    // Without a right drag the hovered vertex gets a blinking X. During one the X is left out, and
    // only a vertex flagged SH_VERTEX can get a mark.
    if (!cursor.rightDragged) {
        AddXMark(list, h.x, h.y, z, 0.045f * s, PackArgb(255, 255, 255, uint32_t(blink * 255.0f)));
    } else if (h.flags & SH_VERTEX) {
        // The weld diamond: only while other vertices lie close enough to be welded to it.
        std::vector<VertexWeld> near;
        // Only the count matters here; the list of candidates is dropped. The diamond's half width
        // of 0.055 is a little larger than the search distance of 0.045, both growing with the
        // handle scale.
        if (LayoutGenerator* l = Layout(); l && l->FindWeldCandidates(near, h, 0.045f * s) > 0) {
            const float d = 0.055f * s;
            const uint32_t colour = PackArgb(255, uint32_t(32.0f + 128.0f * blink), 32, 255);
            list.Begin(LayoutPrimitive::LineLoop);
            list.Vertex(h.x - d, h.y, z, colour);
            list.Vertex(h.x, h.y - d, z, colour);
            list.Vertex(h.x + d, h.y, z, colour);
            list.Vertex(h.x, h.y + d, z, colour);
        }
    }
    ResetPen(list);
}

} // namespace Tellurix
