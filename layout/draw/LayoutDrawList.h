#pragma once
// What layout shapes draw, as a list of immediate-mode batches in drawing order: points, lines,
// line strips and loops, triangles, quads, quad strips and convex polygons, with 3-D vertices in world units
// and a packed colour per vertex (alpha in bits 24-31, then red, green, blue), and per batch the
// line width and whether line stipple is on (the pattern is the caller's). The layout view
// replays it through GL; tests read it. Qt-free and without OpenGL.
#include <cstdint>
#include <vector>

// QuadStrip: vertices in pairs, each pair closing a quad with the pair before.
enum class LayoutPrimitive : int32_t { Points, Lines, LineStrip, LineLoop, Triangles, Quads, Polygon, QuadStrip };

struct LayoutVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t argb = 0xFFFFFFFFu;
};

struct LayoutDrawBatch {
    LayoutPrimitive primitive = LayoutPrimitive::Lines;
    float lineWidth = 1.0f;
    bool stipple = false;
    std::vector<LayoutVertex> vertices;
};

// Packs 8-bit channels as ARGB.
constexpr uint32_t PackArgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    return (a & 0xFFu) << 24 | (r & 0xFFu) << 16 | (g & 0xFFu) << 8 | (b & 0xFFu);
}

class LayoutDrawList {
public:
    void Clear() { batches.clear(); }

    // Opens a batch in the current line width and stipple; vertices go into the last batch.
    LayoutDrawBatch& Begin(LayoutPrimitive primitive);
    void Vertex(float x, float y, float z, uint32_t argb);
    // A two-point line as a batch of its own.
    void Line(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t argb);
    // An ellipse of half-axes rx, ry turned by `degrees` about (cx, cy), sampled every
    // 360 / points degrees from its x axis, as a batch of its own.
    void Ellipse(LayoutPrimitive primitive, float cx, float cy, float rx, float ry, float degrees, float z,
                 uint32_t argb, int points = 45);

    std::vector<LayoutDrawBatch> batches;
    float lineWidth = 1.0f;
    bool stipple = false;
};
