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
        if (!path[i].seam && Crosses(p, path[i], path[i + 1]))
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
        if (!a.seam && SegmentSquared(p, a, b, d2, u) && d2 <= best) {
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

// The points of the contour not yet clipped in a k-d tree (median splits, leaves of a few
// points), each node with its points' box and how many of them remain, so that the ear test
// visits only the nodes that can hold a point of its triangle, whatever the points' spread
// (along a curve, in a tangle). Built again when a quarter of the points it was built over
// remain, so that its boxes stay tight.
class EarPointTree {
public:
    void Build(const std::vector<TrianglePoint>& c, const std::vector<uint32_t>& next, uint32_t first, size_t count)
    {
        built = count;
        order.resize(count);
        uint32_t i = first;
        for (size_t k = 0; k < count; ++k, i = next[i])
            order[k] = i;
        leafOf.resize(c.size());
        nodes.clear();
        nodes.reserve(2 * (count / kLeaf + 1));
        struct Pending {
            uint32_t begin, end;
            int32_t parent;
            bool right;
        };
        std::vector<Pending> todo{{0, static_cast<uint32_t>(count), -1, false}};
        while (!todo.empty()) {
            const Pending p = todo.back();
            todo.pop_back();
            Node n;
            n.begin = p.begin, n.end = p.end, n.parent = p.parent, n.live = p.end - p.begin;
            n.x0 = n.x1 = c[order[p.begin]].x;
            n.y0 = n.y1 = c[order[p.begin]].y;
            for (uint32_t k = p.begin; k < p.end; ++k) {
                const TrianglePoint& q = c[order[k]];
                n.x0 = std::min(n.x0, q.x), n.x1 = std::max(n.x1, q.x);
                n.y0 = std::min(n.y0, q.y), n.y1 = std::max(n.y1, q.y);
            }
            const int32_t self = static_cast<int32_t>(nodes.size());
            if (p.parent >= 0)
                (p.right ? nodes[static_cast<size_t>(p.parent)].right : nodes[static_cast<size_t>(p.parent)].left) = self;
            nodes.push_back(n);
            if (p.end - p.begin <= kLeaf) {
                for (uint32_t k = p.begin; k < p.end; ++k)
                    leafOf[order[k]] = self;
                continue;
            }
            // Halves by count along the longer side of the box.
            const uint32_t mid = p.begin + (p.end - p.begin) / 2;
            const bool alongX = n.x1 - n.x0 >= n.y1 - n.y0;
            std::nth_element(order.begin() + p.begin, order.begin() + mid, order.begin() + p.end,
                             [&](uint32_t l, uint32_t r) { return alongX ? c[l].x < c[r].x : c[l].y < c[r].y; });
            todo.push_back({mid, p.end, self, true});
            todo.push_back({p.begin, mid, self, false});
        }
        gone.assign(c.size(), 0);
    }

    void Remove(uint32_t i)
    {
        gone[i] = 1;
        for (int32_t n = leafOf[i]; n >= 0; n = nodes[static_cast<size_t>(n)].parent)
            --nodes[static_cast<size_t>(n)].live;
    }

    // Whether a point other than the corner's own three lies in its triangle (edges count), as
    // the test over every point answers it. A node is passed over only when its box lies
    // outside an edge by more than the rounding of that test, and answers at once when its
    // box lies that far inside all three.
    bool AnyInside(const std::vector<TrianglePoint>& c, uint32_t ia, uint32_t ib, uint32_t id) const
    {
        const TrianglePoint& pa = c[ia];
        const TrianglePoint& pb = c[ib];
        const TrianglePoint& pd = c[id];
        // The edges a-b, b-d and d-a: a point is inside when it lies left of all three.
        const double ex[3] = {pa.x, pb.x, pd.x}, ey[3] = {pa.y, pb.y, pd.y};
        double dx[3], dy[3], len[3];
        for (int k = 0; k < 3; ++k) {
            dx[k] = ex[(k + 1) % 3] - ex[k];
            dy[k] = ey[(k + 1) % 3] - ey[k];
            len[k] = std::hypot(dx[k], dy[k]);
        }
        const double tx0 = std::min({ex[0], ex[1], ex[2]}), tx1 = std::max({ex[0], ex[1], ex[2]});
        const double ty0 = std::min({ey[0], ey[1], ey[2]}), ty1 = std::max({ey[0], ey[1], ey[2]});
        const double mag = std::max({std::fabs(tx0), std::fabs(tx1), std::fabs(ty0), std::fabs(ty1)});
        const double margin = 1e-5 * (std::max(tx1 - tx0, ty1 - ty0) + mag) + 1e-30;
        // Start at the least node around the middle corner whose box holds the triangle's
        // with room to spare: every point near the triangle lies inside that node's region
        // then, not on its border where a split may have put an equal coordinate either way.
        int32_t from = leafOf[ib];
        while (from > 0) {
            const Node& n = nodes[static_cast<size_t>(from)];
            if (n.x0 < tx0 - margin && n.x1 > tx1 + margin && n.y0 < ty0 - margin && n.y1 > ty1 + margin)
                break;
            from = n.parent;
        }
        int32_t stack[128];
        size_t top = 0;
        stack[top++] = from;
        while (top) {
            const Node& n = nodes[static_cast<size_t>(stack[--top])];
            if (!n.live || n.x0 > tx1 + margin || n.x1 < tx0 - margin || n.y0 > ty1 + margin || n.y1 < ty0 - margin)
                continue;
            const double cx[4] = {n.x0, n.x1, n.x0, n.x1}, cy[4] = {n.y0, n.y0, n.y1, n.y1};
            bool outside = false, within = true;
            for (int k = 0; k < 3 && !outside; ++k) {
                double lo = 0.0, hi = 0.0, reach = 0.0;
                for (int q = 0; q < 4; ++q) {
                    const double rx = cx[q] - ex[k], ry = cy[q] - ey[k];
                    const double v = dx[k] * ry - dy[k] * rx;
                    lo = q ? std::min(lo, v) : v;
                    hi = q ? std::max(hi, v) : v;
                    reach = std::max(reach, std::fabs(rx) + std::fabs(ry));
                }
                // The test's rounding is far below this share of the edge times the distance.
                const double tol = 1e-5 * len[k] * (reach + margin);
                outside = hi < -tol;
                within = within && lo > tol;
            }
            if (outside)
                continue;
            if (within)
                return true;   // every point of the box is inside, and one remains
            if (n.left < 0) {
                for (uint32_t k = n.begin; k < n.end; ++k) {
                    const uint32_t i = order[k];
                    if (!gone[i] && i != ia && i != ib && i != id && !(cuts && AtCorner(c[i], pa, pb, pd)) &&
                        InsideTriangle(pa, pb, pd, c[i]))
                        return true;
                }
                continue;
            }
            if (top + 2 > sizeof stack / sizeof stack[0])
                return AnyInsideScan(c, ia, ib, id);
            stack[top++] = n.right;
            stack[top++] = n.left;
        }
        return false;
    }

    size_t built = 0;
    bool cuts = false;   // the contour runs along cuts to its holes: points at a corner do not block it

private:
    static constexpr uint32_t kLeaf = 8;

    struct Node {
        float x0, y0, x1, y1;   // the box of the node's points
        uint32_t begin, end;    // its points in `order`
        int32_t parent = -1, left = -1, right = -1;
        uint32_t live;          // its points not yet clipped
    };

    bool AnyInsideScan(const std::vector<TrianglePoint>& c, uint32_t ia, uint32_t ib, uint32_t id) const
    {
        for (const uint32_t i : order)
            if (!gone[i] && i != ia && i != ib && i != id && !(cuts && AtCorner(c[i], c[ia], c[ib], c[id])) &&
                InsideTriangle(c[ia], c[ib], c[id], c[i]))
                return true;
        return false;
    }
    // A point of the contour at a corner of the triangle: the other side of a cut from an
    // outer edge to a hole, which the ear does not cover.
    static bool AtCorner(const TrianglePoint& q, const TrianglePoint& a, const TrianglePoint& b, const TrianglePoint& d)
    {
        return (q.x == a.x && q.y == a.y) || (q.x == b.x && q.y == b.y) || (q.x == d.x && q.y == d.y);
    }

    std::vector<Node> nodes;       // nodes[0] is the root
    std::vector<uint32_t> order;   // point indices, node by node
    std::vector<int32_t> leafOf;   // per point: its leaf
    std::vector<uint8_t> gone;     // per point: clipped
};
} // namespace

void EarClipTriangulate(const std::vector<TrianglePoint>& contour, std::vector<TrianglePoint>& triangles, bool cuts)
{
    const size_t n = contour.size();
    if (n < 3 || n > UINT32_MAX)
        return;
    // A point that is not finite would make every test meaningless: no fill.
    for (const TrianglePoint& p : contour)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
    // The corners in the order of a positive winding, as a ring of point indices.
    const bool positive = ContourArea(contour) > 0.0f;
    std::vector<uint32_t> next(n);
    for (size_t i = 0; i < n; ++i)
        next[i] = static_cast<uint32_t>(positive ? (i + 1 == n ? 0 : i + 1) : (i == 0 ? n - 1 : i - 1));
    const uint32_t last = static_cast<uint32_t>(positive ? n - 1 : 0);
    EarPointTree remaining;
    remaining.cuts = cuts;
    remaining.Build(contour, next, next[last], n);
    size_t count = n;
    // The walk: each corner (u, v, w) is tried in turn; an ear is clipped (v leaves the ring)
    // and the walk goes on at w's corner. A contour that is not simple runs out of the guard
    // counter and the rest stays untriangulated.
    int64_t guard = 2 * static_cast<int64_t>(count);
    uint32_t u = last;
    while (count > 2) {
        if (guard < 1)
            return;
        const uint32_t v = next[u], w = next[v];
        const TrianglePoint &a = contour[u], &b = contour[v], &d = contour[w];
        // Not below the least turn (a turn that overflows to NaN passes, as it always has).
        const bool ear = !((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x) < 1e-10f) &&
                         (count == 3 || !remaining.AnyInside(contour, u, v, w));
        if (!ear) {
            --guard;
            u = v;
            continue;
        }
        triangles.push_back(a);
        triangles.push_back(b);
        triangles.push_back(d);
        next[u] = w;
        remaining.Remove(v);
        --count;
        guard = 2 * static_cast<int64_t>(count);
        u = w;
        if (count > 64 && count * 4 < remaining.built)
            remaining.Build(contour, next, u, count);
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
    bool cuts = false;
    for (size_t i = 0; i + 1 < path.size(); ++i) {   // without the closing duplicate
        contour.push_back({path[i].x, path[i].y, path[i].value});
        cuts = cuts || path[i].seam;
    }
    if (!cuts) {
        // A hole that touches the outline at a vertex: the outline meets that point twice.
        std::vector<std::pair<float, float>> at;
        at.reserve(contour.size());
        for (const TrianglePoint& p : contour)
            at.emplace_back(p.x, p.y);
        std::sort(at.begin(), at.end());
        cuts = std::adjacent_find(at.begin(), at.end()) != at.end();
    }
    EarClipTriangulate(contour, triangles, cuts);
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
    // The outline without its seams: a strip from each seam's end to the next seam.
    bool anySeam = false;
    for (const PathPoint& p : path)
        anySeam = anySeam || p.seam;
    if (!anySeam) {
        list.Begin(LayoutPrimitive::LineLoop);
        for (const PathPoint& p : path)
            list.Vertex(p.x, p.y, a * p.value, style.outlineColour1);
    } else {
        list.Begin(LayoutPrimitive::Lines);
        for (size_t i = 0; i + 1 < path.size(); ++i)
            if (!path[i].seam) {
                list.Vertex(path[i].x, path[i].y, a * path[i].value, style.outlineColour1);
                list.Vertex(path[i + 1].x, path[i + 1].y, a * path[i + 1].value, style.outlineColour1);
            }
    }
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
