#include "layout/draw/LayoutDrawList.h"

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
