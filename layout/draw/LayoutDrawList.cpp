#include "layout/draw/LayoutDrawList.h"

#include <cmath>

LayoutDrawBatch& LayoutDrawList::Begin(LayoutPrimitive primitive)
{
    LayoutDrawBatch& b = batches.emplace_back();
    b.primitive = primitive;
    b.lineWidth = lineWidth;
    b.stipple = stipple;
    return b;
}

void LayoutDrawList::Vertex(float x, float y, float z, uint32_t argb)
{
    if (batches.empty())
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
        const double t = k * (360.0 / points) * kRadians;
        const float x = rx * static_cast<float>(std::cos(t)), y = ry * static_cast<float>(std::sin(t));
        Vertex(cx + x * c - y * s, cy + x * s + y * c, z, argb);
    }
}
