#include "layout/shapes/PolyShape.h"

#include <cmath>

#include "core/io/BinaryStream.h"
#include "layout/draw/LayoutDrawList.h"

bool PolygonContains(FloatPoint p, const std::vector<PathPoint>& path)
{
    bool inside = false;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const PathPoint& a = path[i];
        const PathPoint& b = path[i + 1];
        const bool aAbove = p.y >= a.y, bAbove = p.y >= b.y;
        if (aAbove != bAbove && bAbove == ((b.y - p.y) * (a.x - b.x) >= (b.x - p.x) * (a.y - b.y)))
            inside = !inside;
    }
    return inside;
}

PathNearest PathDistance(FloatPoint p, const std::vector<PathPoint>& path)
{
    float best = 1048560.0f;   // squared: a distance just under 1024
    float value = 0.0f;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const PathPoint& a = path[i];
        const PathPoint& b = path[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len2 = dx * dx + dy * dy;
        if (!(len2 > 0.0f))
            continue;
        float u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
        const float ex = a.x + u * dx - p.x, ey = a.y + u * dy - p.y;
        const float d2 = ex * ex + ey * ey;
        if (d2 <= best) {
            best = d2;
            value = a.value + (b.value - a.value) * u;
        }
    }
    return {std::sqrt(best), value};
}

float ContourArea(const std::vector<TrianglePoint>& c)
{
    const size_t n = c.size();
    float a = 0.0f;
    for (size_t p = n - 1, q = 0; q < n; p = q++)
        a += c[p].x * c[q].y - c[q].x * c[p].y;
    return a * 0.5f;
}

namespace {
// Edges count as inside.
bool InsideTriangle(const TrianglePoint& a, const TrianglePoint& b, const TrianglePoint& c, const TrianglePoint& p)
{
    const float ab = (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x);
    const float ca = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    const float bc = (a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x);
    return ab >= 0.0f && bc >= 0.0f && ca >= 0.0f;
}

bool IsEar(const std::vector<TrianglePoint>& c, const std::vector<size_t>& v, size_t u, size_t w, size_t x)
{
    const TrianglePoint& a = c[v[u]];
    const TrianglePoint& b = c[v[w]];
    const TrianglePoint& d = c[v[x]];
    if ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x) < 1e-10f)
        return false;
    for (size_t p = 0; p < v.size(); ++p) {
        if (p == u || p == w || p == x)
            continue;
        if (InsideTriangle(a, b, d, c[v[p]]))
            return false;
    }
    return true;
}
} // namespace

void EarClipTriangulate(const std::vector<TrianglePoint>& contour, std::vector<TrianglePoint>& triangles)
{
    const size_t n = contour.size();
    if (n < 3)
        return;
    std::vector<size_t> v(n);
    const bool positive = ContourArea(contour) > 0.0f;
    for (size_t i = 0; i < n; ++i)
        v[i] = positive ? i : n - 1 - i;
    size_t count = n;
    long guard = 2 * static_cast<long>(count);
    size_t w = count - 1;
    while (count > 2) {
        if (guard < 1)
            return;   // not simple: the rest stays untriangulated
        size_t u = w;
        if (u >= count)
            u = 0;
        w = u + 1;
        if (w >= count)
            w = 0;
        size_t x = w + 1;
        if (x >= count)
            x = 0;
        if (IsEar(contour, v, u, w, x)) {
            triangles.push_back(contour[v[u]]);
            triangles.push_back(contour[v[w]]);
            triangles.push_back(contour[v[x]]);
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(w));
            --count;
            guard = 2 * static_cast<long>(count);
        } else {
            --guard;
        }
    }
}

PolyShape::PolyShape()
{
    falloff_type = 1;
    useBezier = 0;
}

LayoutShape* PolyShape::Clone() const
{
    auto* copy = new PolyShape;
    copy->LineBasedShape::Assign(*this);
    copy->triangles = triangles;
    return copy;
}

void PolyShape::RebuildPath()
{
    LineBasedShape::RebuildPath();
    Triangulate();
}

void PolyShape::Triangulate()
{
    triangles.clear();
    if (path.size() < 2)
        return;
    std::vector<TrianglePoint> contour;
    contour.reserve(path.size() - 1);
    for (size_t i = 0; i + 1 < path.size(); ++i)   // without the closing duplicate
        contour.push_back({path[i].x, path[i].y, path[i].value});
    EarClipTriangulate(contour, triangles);
}

bool PolyShape::HitTest(const CursorRay& ray, float) const
{
    return IsValid() && PolygonContains({ray.x, ray.y}, path);
}

float PolyShape::CoverageAt(float x, float y) const
{
    const bool contained = IsValid() && PolygonContains({x, y}, path);
    const float dist = PathDistance({x, y}, path).distance;
    float c;
    if (falloff_type != 0)
        c = !contained ? 0.0f : (dist < falloff ? dist / falloff : 1.0f);
    else
        c = contained ? 1.0f : (dist < falloff ? 1.0f - dist / falloff : 0.0f);
    return ApplyFalloffProfile(c);
}

bool PolyShape::Render(HField& coverage, HField& height, const ShapeRenderContext& context) const
{
    ShapeBounds grown = GetBounds();
    grown.Grow(breakup * context.breakup);
    const float outside = ApplyFalloffProfile(0.0f);
    return RenderCells(coverage, height, context, GetBounds(), [&](float x, float y) {
        if (!grown.Contains(x, y))
            return outside;
        return CoverageAt(x, y);
    });
}

void PolyShape::DrawGL(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    DrawHandles(style, list);
    const float a = falloff_type == 1 ? 0.0f : strength * style.elevationScale;
    if (creating) {
        // The placed edges, the edge to the cursor and the one that would close the outline.
        if (vertices.empty())
            return;
        list.Begin(LayoutPrimitive::LineLoop);
        for (const ShapeVertex& v : vertices)
            list.Vertex(v.x, v.y, a * v.value, style.outlineColour1);
        list.Vertex(createPoint.x, createPoint.y, a * strength, style.outlineColour1);
        return;
    }
    if (vertices.size() < 2)
        return;
    if (!triangles.empty()) {
        list.Begin(LayoutPrimitive::Triangles);
        for (const TrianglePoint& t : triangles)
            list.Vertex(t.x, t.y, a * t.value, style.fillColour);
    }
    list.Begin(LayoutPrimitive::LineLoop);
    for (const PathPoint& p : path)
        list.Vertex(p.x, p.y, a * p.value, style.outlineColour1);
    DrawHandleLines(style, list);
}

bool PolyShape::Load(Tellurix::BinaryReader& in)
{
    if (!ReadTypeId(in, kShapePolygon))
        return false;
    uint8_t version = 0;
    return in.Read(version) && LineBasedShape::Load(in);
}

bool PolyShape::Save(Tellurix::BinaryWriter& out) const
{
    WriteTypeId(out, kShapePolygon);
    out.Write(kRecordVersion);
    return LineBasedShape::Save(out);
}
