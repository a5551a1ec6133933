#pragma once
// One frame of the graph editor as a list of immediate-mode items in drawing order: vertex
// batches (quads, lines, line strips and loops, triangles with per-vertex colours, line width
// and stipple) and texts (font, position, colour; one line or wrapped into a rectangle). The
// window replays it through GL; tests read it. Qt-free.
#include <cstdint>
#include <string>
#include <vector>

namespace Tellurix {

struct DrawColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const DrawColour&) const = default;
};

struct DrawVertex {
    float x = 0, y = 0;
    DrawColour colour;
};

enum class DrawPrimitive : int32_t { Quads, Lines, LineStrip, LineLoop, Triangles };

struct DrawBatch {
    DrawPrimitive primitive = DrawPrimitive::Lines;
    float lineWidth = 1.0f;
    int32_t stippleFactor = 0;   // 0: no stipple
    uint16_t stipplePattern = 0xFFFF;
    std::vector<DrawVertex> vertices;
};

struct DrawTextItem {
    int32_t font = 1;
    float x = 0, y = 0;
    float right = 0, bottom = 0;   // the wrapping rectangle when `inRect`
    bool inRect = false;
    DrawColour colour;
    std::string text;
};

struct DrawItem {
    bool isText = false;
    DrawBatch batch;
    DrawTextItem text;
};

class GraphDrawList {
public:
    void Clear() { items.clear(); }

    // Opens a batch in the current line width and stipple.
    DrawBatch& Begin(DrawPrimitive primitive);
    // The last batch when it is of that primitive in the current line width and stipple (its
    // vertices go on), else a new one: many small shapes in one batch.
    DrawBatch& Continue(DrawPrimitive primitive);
    void Vertex(float x, float y, DrawColour c) { items.back().batch.vertices.push_back({x, y, c}); }
    void Text(float x, float y, const std::string& text, DrawColour c);
    void TextInRect(float left, float top, float right, float bottom, const std::string& text, DrawColour c);

    // Shapes, each its own batch.
    void Line(float x0, float y0, float x1, float y1, DrawColour c);
    void Outline(float l, float t, float r, float b, DrawColour c);
    // Top edge in `top`, bottom edge in `bottom`.
    void Fill(float l, float t, float r, float b, DrawColour top, DrawColour bottom);

    std::vector<DrawItem> items;
    float lineWidth = 1.0f;
    int32_t stippleFactor = 0;
    uint16_t stipplePattern = 0xFFFF;
    int32_t font = 1;
    int32_t translateX = 0, translateY = 0;   // minus the pan point
};

} // namespace Tellurix
