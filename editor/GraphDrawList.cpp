/*
 * Records drawing calls as a list of items, in the order they are to be drawn. The current line
 * width, stipple and font are copied into an item when it is opened, so changing them later
 * affects only later items. Vertex adds to the last item, so a batch must have been opened after
 * any text before vertices follow.
 */
#include "editor/GraphDrawList.h"

namespace Tellurix {

// The returned reference holds until the next item is added, as the vector may then move its
// items.
DrawBatch& GraphDrawList::Begin(DrawPrimitive primitive) {
    DrawItem& item = items.emplace_back();
    item.batch.primitive = primitive;
    item.batch.lineWidth = lineWidth;
    item.batch.stippleFactor = stippleFactor;
    item.batch.stipplePattern = stipplePattern;
    return item.batch;
}

// This suits quads, separate lines and triangles. Continuing a strip or a loop would join the new
// shape to the last one.
DrawBatch& GraphDrawList::Continue(DrawPrimitive primitive) {
    if (!items.empty()) {
        const DrawItem& last = items.back();
        if (!last.isText && last.batch.primitive == primitive && last.batch.lineWidth == lineWidth &&
            last.batch.stippleFactor == stippleFactor && last.batch.stipplePattern == stipplePattern)
            return items.back().batch;
    }
    return Begin(primitive);
}

void GraphDrawList::Text(float x, float y, const std::string& text, DrawColour c) {
    DrawItem& item = items.emplace_back();
    item.isText = true;
    item.text.font = font;
    item.text.x = x;
    item.text.y = y;
    item.text.colour = c;
    item.text.text = text;
}

void GraphDrawList::TextInRect(float left, float top, float right, float bottom, const std::string& text,
                               DrawColour c) {
    // Text has just appended the item, so the last one is the item to complete.
    Text(left, top, text, c);
    items.back().text.inRect = true;
    items.back().text.right = right;
    items.back().text.bottom = bottom;
}

void GraphDrawList::Line(float x0, float y0, float x1, float y1, DrawColour c) {
    Begin(DrawPrimitive::Lines);
    Vertex(x0, y0, c);
    Vertex(x1, y1, c);
}

void GraphDrawList::Outline(float l, float t, float r, float b, DrawColour c) {
    Begin(DrawPrimitive::LineLoop);
    Vertex(l, t, c);
    Vertex(r, t, c);
    Vertex(r, b, c);
    Vertex(l, b, c);
}

void GraphDrawList::Fill(float l, float t, float r, float b, DrawColour top, DrawColour bottom) {
    Begin(DrawPrimitive::Quads);
    Vertex(l, t, top);
    Vertex(r, t, top);
    Vertex(r, b, bottom);
    Vertex(l, b, bottom);
}

} // namespace Tellurix
