// The SVG reader's filled outlines as shapes' geometry: the fill rule over outlines that do
// not cross, the polygon library's resolution of those that do, and the cuts that join holes
// to the fills that hold them.
#include "layout/files/SvgShapeFill.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "layout/files/SvgFillRule.h"

namespace SvgSyntax {

namespace {

// One subpath of a filled path, flattened in the world, with what the fill rule makes of it.
struct FillRing {
    std::vector<Pt> points;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int orientation = 0;   // +1 or -1 by the sign of the area; 0 for a ring of no area
    Pt probe;              // a point on the ring, to find the rings around it
    enum Role { FILL, HOLE, INNER } role = FILL;
    bool island = false;   // a fill inside a hole
    double area = 0.0;     // unsigned
    int parent = -1;       // of a hole: the innermost fill around it
};

// The subpath flattened in the world (curves at 16 points each), for the fill rule.
FillRing Flatten(const Subpath& sp, const Affine& m)
{
    FillRing r;
    Pt from = sp.start;
    r.points.push_back(m.Apply(from));
    for (const Segment& s : sp.segments) {
        // A cubic whose controls lie on its ends is the straight line between them (as a
        // writer puts a straight piece among curves): sampled, its points would not meet
        // those of the same line drawn back, along a cut to a hole.
        if (s.curve && !(s.c1 == from && s.c2 == s.end)) {
            for (int k = 1; k < 16; ++k) {
                const double t = k / 16.0, u = 1.0 - t;
                const Pt p{u * u * u * from.x + 3 * u * u * t * s.c1.x + 3 * u * t * t * s.c2.x + t * t * t * s.end.x,
                           u * u * u * from.y + 3 * u * u * t * s.c1.y + 3 * u * t * t * s.c2.y + t * t * t * s.end.y};
                r.points.push_back(m.Apply(p));
            }
        }
        r.points.push_back(m.Apply(s.end));
        from = s.end;
    }
    r.x0 = r.x1 = r.points[0].x;
    r.y0 = r.y1 = r.points[0].y;
    for (const Pt& p : r.points) {
        r.x0 = std::min(r.x0, p.x);
        r.x1 = std::max(r.x1, p.x);
        r.y0 = std::min(r.y0, p.y);
        r.y1 = std::max(r.y1, p.y);
    }
    const double area = r.points.size() >= 3 ? FillRingArea(r.points) : 0.0;
    r.orientation = area > 0.0 ? 1 : area < 0.0 ? -1 : 0;
    r.area = std::fabs(area);
    r.probe = r.points[0];
    for (size_t i = 1; i < r.points.size(); ++i)
        if (!(r.points[i] == r.points[0])) {
            r.probe = {(r.points[0].x + r.points[i].x) / 2.0, (r.points[0].y + r.points[i].y) / 2.0};
            break;
        }
    return r;
}

// What the fill rule makes of each subpath: the boundary of a fill, of a hole, or a ring
// inside a fill that changes nothing. Rings are taken not to cross each other.
void ApplyFillRule(std::vector<FillRing>& rings, bool evenOdd)
{
    const size_t n = rings.size();
    std::vector<std::vector<size_t>> around(n);
    for (size_t i = 0; i < n; ++i) {
        const Pt p = rings[i].probe;
        for (size_t j = 0; j < n; ++j) {
            const FillRing& o = rings[j];
            if (j == i || o.orientation == 0 || p.x < o.x0 || p.x > o.x1 || p.y < o.y0 || p.y > o.y1)
                continue;
            if (FillRingContains(o.points, p))
                around[i].push_back(j);
        }
    }
    auto filled = [&](long w) { return evenOdd ? (w % 2) != 0 : w != 0; };
    for (size_t i = 0; i < n; ++i) {
        long outside = 0;
        for (size_t j : around[i])
            outside += evenOdd ? 1 : rings[j].orientation;
        const long inside = outside + (evenOdd ? 1 : rings[i].orientation);
        const bool in = filled(inside), out = filled(outside);
        rings[i].role = in && out ? FillRing::INNER : !in && out ? FillRing::HOLE : FillRing::FILL;
        if (rings[i].orientation == 0)
            rings[i].role = FillRing::FILL;   // no area: left to AddLine, which names it
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j : around[i]) {
            rings[i].island = rings[i].island || (rings[i].role == FillRing::FILL && rings[j].role == FillRing::HOLE);
            if (rings[i].role == FillRing::HOLE && rings[j].role == FillRing::FILL &&
                (rings[i].parent < 0 || rings[j].area < rings[static_cast<size_t>(rings[i].parent)].area))
                rings[i].parent = static_cast<int>(j);
        }
}

// The closed outline of a shape's geometry as straight edges, curves at 16 points.
std::vector<Pt> Outline(const LineGeometry& g)
{
    std::vector<Pt> out;
    const size_t n = g.vertices.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 == n ? 0 : i + 1;
        const ShapeVertex &a = g.vertices[i], &b = g.vertices[j];
        out.push_back({a.x, a.y});
        const VertexHandles &ha = g.handles[i], &hb = g.handles[j];
        if (ha.outX == 0.0f && ha.outY == 0.0f && hb.inX == 0.0f && hb.inY == 0.0f)
            continue;
        const Pt p0{a.x, a.y}, p1{a.x + ha.outX, a.y + ha.outY}, p2{b.x + hb.inX, b.y + hb.inY}, p3{b.x, b.y};
        for (int k = 1; k < 16; ++k) {
            const double t = k / 16.0, u = 1.0 - t;
            out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                           u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
        }
    }
    return out;
}

// Whether the straight cut from a to b crosses an edge of the outline at a point inside
// both (edges that end at a or b are passed over).
bool CutCrosses(Pt a, Pt b, const std::vector<Pt>& outline)
{
    auto turn = [](Pt p, Pt q, Pt r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    for (size_t i = 0, n = outline.size(); i < n; ++i) {
        const Pt p = outline[i], q = outline[i + 1 == n ? 0 : i + 1];
        if (std::max(p.x, q.x) < x0 || std::min(p.x, q.x) > x1 || std::max(p.y, q.y) < y0 || std::min(p.y, q.y) > y1)
            continue;
        if (p == a || p == b || q == a || q == b) {
            // An edge from an end of the cut that runs along it.
            const Pt end = p == a || p == b ? p : q, other = p == a || p == b ? q : p;
            const Pt far = end == a ? b : a;
            if (turn(end, far, other) == 0.0 &&
                (other.x - end.x) * (far.x - end.x) + (other.y - end.y) * (far.y - end.y) > 0.0)
                return true;
            continue;
        }
        const double d1 = turn(a, b, p), d2 = turn(a, b, q), d3 = turn(p, q, a), d4 = turn(p, q, b);
        // Touching counts: a cut through a vertex or along an edge is no cut.
        if (((d1 >= 0 && d2 <= 0) || (d1 <= 0 && d2 >= 0)) && ((d3 >= 0 && d4 <= 0) || (d3 <= 0 && d4 >= 0)))
            return true;
    }
    return false;
}

// Joins the hole to the outline that holds it: a straight cut from the hole's rightmost
// vertex to the nearest vertex of the outline that it reaches without crossing either,
// walked there and back, so that the outline runs once around the hole the other way. The
// cut's two edges coincide, and the polygon takes them for a seam that bounds nothing.
// The cut crosses no other outline of `others`. False when no vertex of the first 64 tried
// is reached, or when the edge tests it would take pass the budget.
bool CutHole(LineGeometry& outline, LineGeometry hole, const std::vector<std::vector<Pt>>& others, int64_t& budget)
{
    const size_t n = outline.vertices.size(), h = hole.vertices.size();
    if (h < 3 || n + h + 2 > static_cast<size_t>(kMaxImportShapeVertices))
        return false;
    std::vector<Pt> outer = Outline(outline), inner = Outline(hole);
    if (outer.size() < 3 || inner.size() < 3)
        return false;
    // The hole runs the other way round.
    if ((FillRingArea(outer) > 0.0) == (FillRingArea(inner) > 0.0)) {
        std::reverse(hole.vertices.begin(), hole.vertices.end());
        std::reverse(hole.handles.begin(), hole.handles.end());
        for (VertexHandles& k : hole.handles) {
            std::swap(k.inX, k.outX);
            std::swap(k.inY, k.outY);
        }
    }
    auto splice = [&](size_t vi, size_t mi, bool cut) {
        // outline[..vi], the hole from mi round to mi, outline[vi..]: with a cut, both of
        // its ends are straight there; without, the hole touches the outline at vi.
        LineGeometry joined;
        joined.curved = outline.curved || hole.curved;
        joined.finite = outline.finite && hole.finite;
        for (size_t k = 0; k <= vi; ++k) {
            joined.vertices.push_back(outline.vertices[k]);
            joined.handles.push_back(outline.handles[k]);
        }
        joined.handles.back().outX = cut ? 0.0f : hole.handles[mi].outX;
        joined.handles.back().outY = cut ? 0.0f : hole.handles[mi].outY;
        for (size_t k = cut ? 0 : 1; k <= h; ++k) {
            const size_t at = (mi + k) % h;
            joined.vertices.push_back(hole.vertices[at]);
            VertexHandles hk = hole.handles[at];
            if (k == 0)
                hk.inX = hk.inY = 0.0f;
            if (k == h) {
                hk.outX = cut ? 0.0f : outline.handles[vi].outX;
                hk.outY = cut ? 0.0f : outline.handles[vi].outY;
            }
            joined.handles.push_back(hk);
        }
        if (cut) {
            joined.vertices.push_back(outline.vertices[vi]);
            VertexHandles back = outline.handles[vi];
            back.inX = back.inY = 0.0f;
            joined.handles.push_back(back);
        }
        for (size_t k = vi + 1; k < n; ++k) {
            joined.vertices.push_back(outline.vertices[k]);
            joined.handles.push_back(outline.handles[k]);
        }
        outline = std::move(joined);
    };
    // A hole that touches the outline at a vertex (as the polygon library leaves holes)
    // joins it there, without a cut.
    {
        std::vector<std::pair<float, float>> at;
        for (const ShapeVertex& v : outline.vertices)
            at.emplace_back(v.x, v.y);
        std::vector<size_t> order(n);
        for (size_t k = 0; k < n; ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t l, size_t r) { return at[l] < at[r]; });
        for (size_t k = 0; k < h; ++k) {
            const std::pair<float, float> p{hole.vertices[k].x, hole.vertices[k].y};
            const auto it = std::lower_bound(order.begin(), order.end(), p, [&](size_t l, const std::pair<float, float>& q) {
                return at[l] < q;
            });
            if (it != order.end() && at[*it] == p) {
                splice(*it, k, false);
                return true;
            }
        }
    }
    size_t mi = 0;
    for (size_t k = 1; k < h; ++k)
        if (hole.vertices[k].x > hole.vertices[mi].x ||
            (hole.vertices[k].x == hole.vertices[mi].x && hole.vertices[k].y > hole.vertices[mi].y))
            mi = k;
    const Pt mp{hole.vertices[mi].x, hole.vertices[mi].y};
    // A vertex that the outline meets twice (the end of an earlier cut) is not tried.
    std::vector<std::pair<float, float>> points;
    points.reserve(n);
    for (const ShapeVertex& v : outline.vertices)
        points.emplace_back(v.x, v.y);
    std::sort(points.begin(), points.end());
    std::vector<size_t> candidates;
    for (size_t k = 0; k < n; ++k) {
        const auto range = std::equal_range(points.begin(), points.end(),
                                            std::make_pair(outline.vertices[k].x, outline.vertices[k].y));
        if (range.second - range.first == 1)
            candidates.push_back(k);
    }
    auto d2 = [&](size_t k) {
        const double dx = outline.vertices[k].x - mp.x, dy = outline.vertices[k].y - mp.y;
        return dx * dx + dy * dy;
    };
    std::sort(candidates.begin(), candidates.end(), [&](size_t l, size_t r) {
        const bool lr = outline.vertices[l].x >= mp.x, rr = outline.vertices[r].x >= mp.x;
        return lr != rr ? lr : d2(l) < d2(r);
    });
    if (candidates.size() > 64)
        candidates.resize(64);
    for (size_t vi : candidates) {
        budget -= static_cast<int64_t>(outer.size() + inner.size());
        for (const std::vector<Pt>& o : others)
            budget -= static_cast<int64_t>(o.size());
        if (budget < 0)
            return false;
        const Pt vp{outline.vertices[vi].x, outline.vertices[vi].y};
        if (vp == mp || CutCrosses(mp, vp, outer) || CutCrosses(mp, vp, inner) ||
            std::any_of(others.begin(), others.end(), [&](const std::vector<Pt>& o) { return CutCrosses(mp, vp, o); }))
            continue;
        const Pt mid{(mp.x + vp.x) / 2.0, (mp.y + vp.y) / 2.0};
        if (!FillRingContains(outer, mid) || FillRingContains(inner, mid))
            continue;
        splice(vi, mi, true);
        return true;
    }
    return false;
}

} // namespace

void AppendVertex(LineGeometry& g, FloatPoint p)
{
    g.vertices.push_back({p.x, p.y, 1.0f, 0});
    g.handles.push_back({});
}

// A subpath as a shape's vertices and handles in the world. An outline (a line network)
// that the file closes gets its closing line; a filled outline loses its closing duplicate.
LineGeometry FromSubpath(const Subpath& sp, const Affine& m, bool filled)
{
    LineGeometry g;
    AppendVertex(g, g.Point(m.Apply(sp.start)));
    std::vector<Segment> segments = sp.segments;
    if (!filled && sp.closed && !segments.empty() && !(segments.back().end == sp.start))
        segments.push_back({sp.start, sp.start, sp.start, false});   // the closing line
    Pt from = sp.start;
    for (const Segment& s : segments) {
        AppendVertex(g, g.Point(m.Apply(s.end)));
        if (s.curve) {
            g.curved = true;
            const FloatPoint a = g.Point(m.Apply(from)), c1 = g.Point(m.Apply(s.c1));
            const FloatPoint c2 = g.Point(m.Apply(s.c2)), b = g.Point(m.Apply(s.end));
            VertexHandles& out = g.handles[g.handles.size() - 2];
            out.outX = c1.x - a.x;
            out.outY = c1.y - a.y;
            g.handles.back().inX = c2.x - b.x;
            g.handles.back().inY = c2.y - b.y;
        }
        from = s.end;
    }
    const size_t n = g.vertices.size();
    if (filled && n >= 2 && g.vertices[0].x == g.vertices[n - 1].x && g.vertices[0].y == g.vertices[n - 1].y) {
        // The closing duplicate goes; its incoming control stays with the first vertex.
        g.handles[0].inX = g.handles[n - 1].inX;
        g.handles[0].inY = g.handles[n - 1].inY;
        g.vertices.pop_back();
        g.handles.pop_back();
    }
    return g;
}

std::vector<FillPiece> ResolveFillPieces(const std::vector<Subpath>& subpaths, const Affine& m, const Affine& scale,
                                         bool evenOdd, const std::string& name, ShapeFileTally& notKept)
{
    std::vector<FillPiece> pieces;
    std::vector<FillRing> rings;
    rings.reserve(subpaths.size());
    for (const Subpath& sp : subpaths)
        rings.push_back(Flatten(sp, m));
    // Crossings are found and resolved in the file's units, so that the probe and the
    // import (which turns y over) resolve the same outlines alike.
    const Affine inFile = InverseAffine(scale) * m;
    std::vector<FillOutline> outlines;
    for (const Subpath& sp : subpaths) {
        FillOutline o = Flatten(sp, inFile).points;
        if (o.size() > 1 && o.front() == o.back())
            o.pop_back();
        outlines.push_back(std::move(o));
    }
    // An outline past the float range is refused by AddLine, by name, whatever it crosses.
    bool fits = true;
    for (const FillRing& r : rings)
        for (const Pt& p : r.points)
            fits = fits && std::isfinite(static_cast<float>(p.x)) && std::isfinite(static_cast<float>(p.y));
    const OutlineCrossing crossing = fits ? OutlinesCross(outlines) : OutlineCrossing::NONE;
    if (crossing == OutlineCrossing::TOO_MANY)
        notKept.Add("fill rule of " + name + " (its outlines cross too often: each is filled alone)");
    if (crossing == OutlineCrossing::SOME) {
        bool curved = false;
        for (size_t i = 0; i < subpaths.size(); ++i) {
            for (const Segment& sg : subpaths[i].segments)
                curved = curved || sg.curve;
            if (outlines[i].size() < 3)   // no outline: named by AddLine
                pieces.push_back({FromSubpath(subpaths[i], m, true), false, false, -1});
        }
        auto geometry = [&](const FillOutline& o) {
            LineGeometry g;
            for (const Pt& p : o)
                AppendVertex(g, g.Point(scale.Apply(p)));
            return g;
        };
        for (const FillRegion& region : ResolveFill(outlines, evenOdd)) {
            const int fill = static_cast<int>(pieces.size());
            pieces.push_back({geometry(region.outer), false, region.depth > 0, -1});
            for (const FillOutline& hole : region.holes)
                pieces.push_back({geometry(hole), true, false, fill});
        }
        if (curved)
            notKept.Add("curves of " + name + " (its crossing outlines resolved as straight ones)");
    } else {
        ApplyFillRule(rings, evenOdd);
        std::vector<int> pieceOf(subpaths.size(), -1);
        for (size_t i = 0; i < subpaths.size(); ++i)
            if (rings[i].role != FillRing::INNER) {   // else inside the fill around it, which covers it already
                pieceOf[i] = static_cast<int>(pieces.size());
                pieces.push_back({FromSubpath(subpaths[i], m, true), rings[i].role == FillRing::HOLE, rings[i].island,
                                  rings[i].parent});
            }
        for (FillPiece& piece : pieces)
            if (piece.parent >= 0)
                piece.parent = pieceOf[static_cast<size_t>(piece.parent)];
    }
    return pieces;
}

// The holes rightmost first, as the cuts run to the right; a cut passes the holes of the same
// fill not yet cut.
std::vector<bool> CutFillHoles(std::vector<FillPiece>& pieces, int64_t& budget, bool& uncut)
{
    std::vector<bool> cut(pieces.size(), false);
    std::vector<size_t> holes;
    std::vector<float> right(pieces.size(), 0.0f);
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].hole) {
            holes.push_back(i);
            for (const ShapeVertex& v : pieces[i].g.vertices)
                right[i] = std::max(right[i], v.x);
        }
    std::stable_sort(holes.begin(), holes.end(), [&](size_t l, size_t r) { return right[l] > right[r]; });
    for (size_t k = 0; k < holes.size(); ++k) {
        FillPiece& hole = pieces[holes[k]];
        std::vector<std::vector<Pt>> others;
        for (size_t q = k + 1; q < holes.size(); ++q)
            if (pieces[holes[q]].parent == hole.parent)
                others.push_back(Outline(pieces[holes[q]].g));
        if (hole.parent >= 0 && pieces[static_cast<size_t>(hole.parent)].g.vertices.size() >= 3 &&
            CutHole(pieces[static_cast<size_t>(hole.parent)].g, hole.g, others, budget))
            cut[holes[k]] = true;
        else
            uncut = true;
    }
    return cut;
}

} // namespace SvgSyntax
