/*
 * Records drawing calls as a flat list of items in call order and draws nothing itself. Begin
 * copies the list's current state into a new batch and Vertex appends to the last item, so state
 * must be set before Begin. Texts, transforms and client calls go through Item, which takes over
 * only depth and blending.
 */
#include "layout/draw/LayoutDrawList.h"

#include <algorithm>
#include <cmath>

uint32_t PackArgbF(float r, float g, float b, float a)
{
    // Clamping comes first because PackArgb keeps just the low 8 bits: 1.2 would scale to 306 and
    // wrap to 50.
    const auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return PackArgb(byte(r), byte(g), byte(b), byte(a));
}

LayoutDrawBatch& LayoutDrawList::Begin(LayoutPrimitive primitive)
{
    // The reference points into the vector, so it holds only until another item is added.
    LayoutDrawBatch& b = batches.emplace_back();
    b.primitive = primitive;
    b.lineWidth = lineWidth;
    // Stipple factor and pattern keep the batch's defaults unless set through the returned
    // reference.
    b.stipple = stipple;
    b.depth = depth;
    b.blend = blend;
    b.lit = lit;
    return b;
}

void LayoutDrawList::Vertex(float x, float y, float z, uint32_t argb)
{
    // Texts and transforms hold vertices too, so a vertex following one starts a Points batch
    // instead of altering that item.
    if (batches.empty() || batches.back().kind != LayoutItemKind::Batch)
        Begin(LayoutPrimitive::Points);
    batches.back().vertices.push_back({x, y, z, argb});
}

void LayoutDrawList::Line(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t argb)
{
    Begin(LayoutPrimitive::Lines);
    Vertex(x0, y0, z0, argb);
    Vertex(x1, y1, z1, argb);
}

void LayoutDrawList::Ellipse(LayoutPrimitive primitive, float cx, float cy, float rx, float ry, float degrees, float z,
                             uint32_t argb, int points)
{
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(degrees * kRadians)), s = static_cast<float>(std::sin(degrees * kRadians));
    Begin(primitive);
    for (int k = 0; k < points; ++k) {
        // With 45 points the step is 8 degrees and the last sample lies at 352; the first is not
        // repeated, so a closed outline needs LineLoop.
        const double t = k * (360.0 / points) * kRadians;
        const float x = rx * static_cast<float>(std::cos(t)), y = ry * static_cast<float>(std::sin(t));
        // Scaled first, then turned: rx 2 at 90 degrees puts the first sample at (cx, cy + 2).
        Vertex(cx + x * c - y * s, cy + x * s + y * c, z, argb);
    }
}

LayoutDrawBatch& LayoutDrawList::Item(LayoutItemKind kind)
{
    LayoutDrawBatch& b = batches.emplace_back();
    b.kind = kind;
    b.depth = depth;
    b.blend = blend;
    return b;
}

LayoutDrawBatch& LayoutDrawList::WorldText(float x, float y, float z, const std::string& text, float scale,
                                           uint32_t argb, float alignX, float alignY)
{
    LayoutDrawBatch& b = Item(LayoutItemKind::WorldText);
    b.vertices.push_back({x, y, z, argb});
    b.text = text;
    b.scale = scale;
    b.alignX = alignX;
    b.alignY = alignY;
    return b;
}

LayoutDrawBatch& LayoutDrawList::PixelText(float x, float y, const std::string& text, uint32_t argb)
{
    LayoutDrawBatch& b = Item(LayoutItemKind::PixelText);
    b.vertices.push_back({x, y, 0.0f, argb});
    b.text = text;
    // Replaces the depth state Item copied, so no depth test can hide the text.
    b.depth = LayoutDepthState{};
    return b;
}

void LayoutDrawList::Translate(float x, float y, float z)
{
    Item(LayoutItemKind::Translate).vertices.push_back({x, y, z, 0});
}

void LayoutDrawList::Rotate(float degrees, float ax, float ay, float az)
{
    LayoutDrawBatch& b = Item(LayoutItemKind::Rotate);
    b.angle = degrees;
    b.vertices.push_back({ax, ay, az, 0});
}

void LayoutDrawList::PushMatrix()
{
    Item(LayoutItemKind::PushMatrix);
}

void LayoutDrawList::PopMatrix()
{
    Item(LayoutItemKind::PopMatrix);
}

void LayoutDrawList::ClientDraw(LayoutUIClient& client, const LayoutDrawState& state)
{
    LayoutDrawBatch& b = Item(LayoutItemKind::ClientDraw);
    b.client = &client;
    b.clientState = state;
}

void LayoutDrawList::RestoreState()
{
    Item(LayoutItemKind::RestoreState);
}

std::vector<const LayoutDrawBatch*> LayoutDrawList::ItemsOf(LayoutItemKind kind) const
{
    std::vector<const LayoutDrawBatch*> out;
    for (const LayoutDrawBatch& b : batches)
        if (b.kind == kind) out.push_back(&b);
    return out;
}
