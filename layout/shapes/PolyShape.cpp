#include "layout/shapes/PolyShape.h"

#include <algorithm>
#include <cmath>

#include "layout/shapes/SegmentGrid.h"

#include "core/io/BinaryStream.h"
#include "layout/draw/LayoutDrawList.h"

namespace {
bool Crosses(FloatPoint p, const PathPoint& a, const PathPoint& b);
}

bool PolygonContains(FloatPoint p, const std::vector<PathPoint>& path)
{
    bool inside = false;
    for (size_t i = 0; i + 1 < path.size(); ++i)
        if (Crosses(p, path[i], path[i + 1]))
            inside = !inside;
    return inside;
}

PathNearest PathDistance(FloatPoint p, const std::vector<PathPoint>& path)
{
    float best = 1048560.0f;   // squared: a distance just under 1024
    float value = 0.0f;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const PathPoint& a = path[i];
        const PathPoint& b = path[i + 1];
        float d2, u;
        if (SegmentSquared(p, a, b, d2, u) && d2 <= best) {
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
    return CoverageFrom(contained, PathDistance({x, y}, path).distance);
}

float PolyShape::CoverageFrom(bool contained, float dist) const
{
    float c;
    if (falloff_type != 0)
        c = !contained ? 0.0f : (dist < falloff ? dist / falloff : 1.0f);
    else
        c = contained ? 1.0f : (dist < falloff ? 1.0f - dist / falloff : 0.0f);
    return ApplyFalloffProfile(c);
}

namespace {

// The segment indices of one build. The distance only matters below the falloff, so nearest
// segments are sought only a margin past it that covers the rounding of far coordinates.
struct PolyRenderCache : ShapeRenderCache {
    SegmentTree tree;
    SegmentStrips strips;
    float limit = 0.0f, margin = 0.0f;   // the squared reach of the distances, their rounding
    bool indexed = false;
};

bool Crosses(FloatPoint p, const PathPoint& a, const PathPoint& b)
{
    const bool aAbove = p.y >= a.y, bAbove = p.y >= b.y;
    return aAbove != bAbove && bAbove == ((b.y - p.y) * (a.x - b.x) >= (b.x - p.x) * (a.y - b.y));
}

bool StripContains(FloatPoint p, const std::vector<PathPoint>& path, const SegmentStrips& strips)
{
    bool inside = false;
    size_t count = 0;
    const uint32_t* segs = strips.SegmentsAt(p.y, count);
    for (size_t k = 0; k < count; ++k)
        if (Crosses(p, path[segs[k]], path[segs[k] + 1]))
            inside = !inside;
    return inside;
}

} // namespace

ShapeFootprint PolyShape::Footprint(const ShapeRenderContext&) const
{
    // Beyond the path's box (and its falloff band outside), the coverage is the profile of 0.
    ShapeFootprint fp;
    if (path.empty())
        return fp;
    ShapeBounds b = PathBox(path);
    if (falloff_type == 0 && falloff > 0.0f)
        b.Grow(falloff);
    fp.bounded = true;
    fp.support = b;
    fp.outsideCoverage = ApplyFalloffProfile(0.0f);
    fp.outsideHeight = fp.outsideCoverage * strength;
    return fp;
}

std::shared_ptr<const ShapeRenderCache> PolyShape::PrepareRender(const ShapeRenderContext&) const
{
    auto cache = std::make_shared<PolyRenderCache>();
    float mag = 1.0f;
    bool finite = path.size() > 2 * SegmentGrid::kRun && falloff <= 1000.0f;
    for (size_t i = 0; finite && i < path.size(); ++i) {
        finite = std::isfinite(path[i].x) && std::isfinite(path[i].y);
        mag = std::max({mag, std::fabs(path[i].x), std::fabs(path[i].y)});
    }
    if (finite) {
        cache->tree.Build(path);
        cache->strips.Build(path);
        cache->margin = mag * 1e-5f;
        const float reach = std::max(falloff, 0.0f) * 1.01f + cache->margin;
        cache->limit = std::min(reach * reach, 1048560.0f);
        cache->indexed = true;
    }
    return cache;
}

bool PolyShape::RenderWindow(float* coverage, float* height, const CellWindow& window,
                             const ShapeRenderContext& context, const ShapeRenderCache* cache) const
{
    std::shared_ptr<const ShapeRenderCache> own;
    if (!cache) {
        own = PrepareRender(context);
        cache = own.get();
    }
    const auto* prepared = dynamic_cast<const PolyRenderCache*>(cache);
    ShapeBounds grown = GetBounds();
    const float d = breakup * context.breakup;
    grown.Grow(d);
    const float outside = ApplyFalloffProfile(0.0f);
    if (!prepared || !prepared->indexed) {
        return RenderCells(coverage, height, window, context, GetBounds(), [&](float x, float y) {
            if (!grown.Contains(x, y))
                return outside;
            return CoverageAt(x, y);
        });
    }
    const bool valid = IsValid();
    // Without displacement (no breakup fields, or none to apply) every sample of a row lies on
    // the row's line: each crossing of that line toggles the containment of a run of columns,
    // found by bisection since the crossing test is monotone along the row.
    const bool rowsExact = std::isfinite(d) && ((!context.breakupA && !context.breakupB) ||
                                                (d == 0.0f && context.breakupMeasured));
    const WorldArea& area = context.area;
    const size_t ww = static_cast<size_t>(std::max(window.Width(), 0));
    std::vector<uint8_t> rowInside(ww + 1);
    auto columnX = [&](int32_t j) {
        float u = static_cast<float>(j) * area.invWidth;
        if (area.mode != 2)
            u = area.x0 + u * (area.x1 - area.x0);
        return u;
    };
    auto fillRow = [&](float y) {
        std::fill(rowInside.begin(), rowInside.end(), uint8_t{0});
        size_t count = 0;
        const uint32_t* segs = prepared->strips.SegmentsAt(y, count);
        for (size_t k = 0; k < count; ++k) {
            const PathPoint& a = path[segs[k]];
            const PathPoint& b = path[segs[k] + 1];
            auto at = [&](size_t col) { return Crosses({columnX(window.col0 + static_cast<int32_t>(col)), y}, a, b); };
            const bool first = at(0), last = at(ww - 1);
            if (first == last) {
                if (first) {
                    rowInside[0] ^= 1;
                    rowInside[ww] ^= 1;
                }
                continue;
            }
            // The first column whose answer differs from the first one's.
            size_t lo = 0, hi = ww - 1;
            while (hi - lo > 1) {
                const size_t mid = lo + (hi - lo) / 2;
                (at(mid) == first ? lo : hi) = mid;
            }
            if (first) {
                rowInside[0] ^= 1;
                rowInside[hi] ^= 1;
            } else {
                rowInside[hi] ^= 1;
                rowInside[ww] ^= 1;
            }
        }
        uint8_t run = 0;
        for (size_t k = 0; k < ww; ++k) {
            run ^= rowInside[k];
            rowInside[k] = run;
        }
    };
    size_t cell = 0;
    return RenderCells(coverage, height, window, context, GetBounds(), [&](float x, float y) {
        const size_t col = ww ? cell % ww : 0;
        if (rowsExact && col == 0)
            fillRow(y);
        ++cell;
        if (!grown.Contains(x, y))
            return outside;
        const bool contained =
            valid && (rowsExact ? rowInside[col] != 0 : StripContains({x, y}, path, prepared->strips));
        const float d2 = prepared->tree.NearestSquared({x, y}, path, prepared->limit, prepared->margin);
        return CoverageFrom(contained, std::sqrt(d2));
    });
}

bool PolyShape::Render(HField& coverage, HField& height, const ShapeRenderContext& context) const
{
    return RenderWhole(coverage, height, context, [&](float* c, float* h, const CellWindow& w) {
        return RenderWindow(c, h, w, context, nullptr);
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
