#pragma once
// What layout shapes and the layout view's frame draw, as a list of items in drawing order.
// Most items are immediate-mode batches: points, lines, line strips and loops, triangles,
// quads, quad strips and convex polygons, with 3-D vertices in world units and a packed colour
// per vertex (alpha in bits 24-31, then red, green, blue), and per batch the line width, the
// line stipple (on or off, factor and pattern), the depth test with its function, depth writes,
// blending and lighting. The other items are texts (in world space with y up, or in canvas
// pixels from the top-left corner over everything) and model-view transforms (translate,
// rotate, push, pop), and the calls of layout clients' own drawing (ClientDraw) with the
// restore of the drawing state after them. The layout view replays it through GL; tests read
// it. Qt-free and without OpenGL.
#include <cstdint>
#include <string>
#include <vector>

#include "core/device/LayoutUIClient.h"

// QuadStrip: vertices in pairs, each pair closing a quad with the pair before.
enum class LayoutPrimitive : int32_t { Points, Lines, LineStrip, LineLoop, Triangles, Quads, Polygon, QuadStrip };

// Batch: a primitive with its vertices. WorldText: `text` at vertices[0] (its colour) in the
// model-view frame, y up. PixelText: `text` at vertices[0].x, .y in canvas pixels (y down),
// drawn in an overlay projection. Translate: by vertices[0]. Rotate: `angle` degrees about
// the axis vertices[0]. PushMatrix, PopMatrix: the model-view stack. ClientDraw: `client`'s
// Draw with `clientState`, in the frame's transform, after saving the drawing state (line
// width, stipple, depth, blending, colours, enables, the model-view matrix); RestoreState puts
// back what the last ClientDraw saved, so the batches between the two (the client's marker
// crosses) draw in the state the client left.
enum class LayoutItemKind : int32_t {
    Batch, WorldText, PixelText, Translate, Rotate, PushMatrix, PopMatrix, ClientDraw, RestoreState
};

// The line width of a batch that takes the width in force (a client's marker crosses).
inline constexpr float kLayoutKeepLineWidth = 0.0f;

enum class LayoutDepthFunc : int32_t { Less, LessEqual, Greater, Always };

// The depth state of a batch. The defaults are those of the view's overlay steps: no depth
// test and no depth writes.
struct LayoutDepthState {
    bool test = false;
    LayoutDepthFunc func = LayoutDepthFunc::LessEqual;
    bool write = false;
    bool operator==(const LayoutDepthState&) const = default;
};

struct LayoutVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t argb = 0xFFFFFFFFu;
};

struct LayoutDrawBatch {
    LayoutItemKind kind = LayoutItemKind::Batch;
    LayoutPrimitive primitive = LayoutPrimitive::Lines;
    float lineWidth = 1.0f;
    bool stipple = false;
    int32_t stippleFactor = 1;
    uint16_t stipplePattern = 0xF0F0;
    LayoutDepthState depth;
    bool blend = true;
    // Lit batches take the frame's lighting with the normal (0, 0, 1); others are drawn unlit.
    bool lit = false;
    std::vector<LayoutVertex> vertices;
    // Texts: the text, its scale (1 is the font's size in pixels; in world space, world
    // units per pixel of the font), and where the point lies in the text's box as fractions
    // of its width and height (0, 0 the start of the baseline side; 0.5, 0.5 the centre).
    std::string text;
    float scale = 1.0f;
    float alignX = 0.0f, alignY = 0.0f;
    // Rotate: degrees.
    float angle = 0.0f;
    // ClientDraw: the client (not owned; it outlives the frame's replay) and what it is told.
    LayoutUIClient* client = nullptr;
    LayoutDrawState clientState;
};

// Packs 8-bit channels as ARGB.
constexpr uint32_t PackArgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    return (a & 0xFFu) << 24 | (r & 0xFFu) << 16 | (g & 0xFFu) << 8 | (b & 0xFFu);
}
// Packs channels of 0..1, rounded.
uint32_t PackArgbF(float r, float g, float b, float a = 1.0f);

class LayoutDrawList {
public:
    void Clear() { batches.clear(); }

    // Opens a batch in the current line width, stipple, depth, blend and lighting state;
    // vertices go into the last batch.
    LayoutDrawBatch& Begin(LayoutPrimitive primitive);
    void Vertex(float x, float y, float z, uint32_t argb);
    // A two-point line as a batch of its own.
    void Line(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t argb);
    // An ellipse of half-axes rx, ry turned by `degrees` about (cx, cy), sampled every
    // 360 / points degrees from its x axis, as a batch of its own.
    void Ellipse(LayoutPrimitive primitive, float cx, float cy, float rx, float ry, float degrees, float z,
                 uint32_t argb, int points = 45);

    // Text in the model-view frame at (x, y, z), y up.
    LayoutDrawBatch& WorldText(float x, float y, float z, const std::string& text, float scale, uint32_t argb,
                               float alignX = 0.0f, float alignY = 0.0f);
    // Text at canvas pixel (x, y) from the top-left corner, scale 1, over everything.
    LayoutDrawBatch& PixelText(float x, float y, const std::string& text, uint32_t argb);
    void Translate(float x, float y, float z);
    void Rotate(float degrees, float ax, float ay, float az);
    void PushMatrix();
    void PopMatrix();
    // The client's own drawing at this place in the frame, and the restore after it.
    void ClientDraw(LayoutUIClient& client, const LayoutDrawState& state);
    void RestoreState();

    // The batches of that kind, in order (tests).
    std::vector<const LayoutDrawBatch*> ItemsOf(LayoutItemKind kind) const;

    std::vector<LayoutDrawBatch> batches;
    // The state new batches take.
    float lineWidth = 1.0f;
    bool stipple = false;
    LayoutDepthState depth;
    bool blend = true;
    bool lit = false;

private:
    LayoutDrawBatch& Item(LayoutItemKind kind);
};
