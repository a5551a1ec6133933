#include "layout/files/SvgFillRule.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace SvgSyntax {

namespace fillrule {

struct Edge {
    Pt a, b;
    double x0, x1, y0, y1;
    size_t outline, index, count;   // the outline, the edge's place in it, its edge count
};

double Turn(Pt a, Pt b, Pt c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

bool Adjacent(const Edge& e, const Edge& f)
{
    if (e.outline != f.outline)
        return false;
    const size_t d = e.index > f.index ? e.index - f.index : f.index - e.index;
    return d <= 1 || d + 1 == e.count;
}

// p on the edge a-b, not at its ends.
bool Inside(Pt p, Pt a, Pt b)
{
    return !(p == a) && !(p == b) && Turn(a, b, p) == 0.0 && p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) &&
           p.y >= std::min(a.y, b.y) && p.y <= std::max(a.y, b.y);
}

// The edges meet other than at a shared end: they cross, an end of one lies on the other
// (an outline that crosses another at its vertex), or they overlap along a line. An edge and
// its reverse (a cut to a hole, two outlines that share a side) pass.
bool Meet(const Edge& e, const Edge& f)
{
    if ((e.a == f.b && e.b == f.a) || (e.a == f.a && e.b == f.b))
        return false;
    const double d1 = Turn(e.a, e.b, f.a), d2 = Turn(e.a, e.b, f.b);
    const double d3 = Turn(f.a, f.b, e.a), d4 = Turn(f.a, f.b, e.b);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return Inside(f.a, e.a, e.b) || Inside(f.b, e.a, e.b) || Inside(e.a, f.a, f.b) || Inside(e.b, f.a, f.b);
}

} // namespace fillrule

OutlineCrossing OutlinesCross(const std::vector<FillOutline>& outlines)
{
    using namespace fillrule;
    std::vector<Edge> edges;
    for (size_t k = 0; k < outlines.size(); ++k) {
        const FillOutline& o = outlines[k];
        const size_t n = o.size();
        if (n < 3)
            continue;
        for (size_t i = 0; i < n; ++i) {
            const Pt a = o[i], b = o[(i + 1) % n];
            if (a == b)
                continue;
            edges.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), k, i, n});
        }
    }
    // A sweep over x, counting the meetings.
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.x0 < r.x0; });
    int64_t budget = 50'000'000, meetings = 0;
    constexpr int64_t kMostMeetings = 200'000;
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size() && edges[j].x0 <= edges[i].x1; ++j) {
            if (--budget < 0)
                return OutlineCrossing::TOO_MANY;
            const Edge &e = edges[i], &f = edges[j];
            if (f.y0 > e.y1 || f.y1 < e.y0 || Adjacent(e, f))
                continue;
            if (Meet(e, f) && ++meetings > kMostMeetings)
                return OutlineCrossing::TOO_MANY;
        }
    return meetings ? OutlineCrossing::SOME : OutlineCrossing::NONE;
}

std::vector<FillRegion> ResolveFill(const std::vector<FillOutline>& outlines, bool evenOdd)
{
    // The library works on integers: the outlines are centred and scaled so that the largest
    // extent spans 2^40 units, far below its range and far finer than a cell.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const FillOutline& o : outlines)
        for (const Pt& p : o) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    std::vector<FillRegion> regions;
    const double extent = std::max(x1 - x0, y1 - y0);
    if (!(extent > 0.0) || !std::isfinite(extent))
        return regions;
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0, scale = std::ldexp(1.0, 40) / extent;
    ClipperLib::Paths paths;
    for (const FillOutline& o : outlines) {
        ClipperLib::Path path;
        for (const Pt& p : o)
            path.emplace_back(static_cast<ClipperLib::cInt>(std::llround((p.x - cx) * scale)),
                              static_cast<ClipperLib::cInt>(std::llround((p.y - cy) * scale)));
        if (path.size() >= 3)
            paths.push_back(std::move(path));
    }
    ClipperLib::Clipper clipper;
    clipper.StrictlySimple(true);
    clipper.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    const ClipperLib::PolyFillType rule = evenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
    if (!clipper.Execute(ClipperLib::ctUnion, tree, rule, rule))
        return regions;
    auto back = [&](const ClipperLib::Path& path) {
        FillOutline o;
        o.reserve(path.size());
        for (const ClipperLib::IntPoint& q : path)
            o.push_back({static_cast<double>(q.X) / scale + cx, static_cast<double>(q.Y) / scale + cy});
        return o;
    };
    // Outer outlines and their holes; the outlines inside a hole are islands, a level deeper.
    std::vector<std::pair<const ClipperLib::PolyNode*, int>> todo;
    for (const ClipperLib::PolyNode* n : tree.Childs)
        todo.emplace_back(n, 0);
    for (size_t k = 0; k < todo.size(); ++k) {
        const auto [node, depth] = todo[k];
        FillRegion r;
        r.outer = back(node->Contour);
        r.depth = depth;
        for (const ClipperLib::PolyNode* hole : node->Childs) {
            r.holes.push_back(back(hole->Contour));
            for (const ClipperLib::PolyNode* island : hole->Childs)
                todo.emplace_back(island, depth + 1);
        }
        regions.push_back(std::move(r));
    }
    return regions;
}

} // namespace SvgSyntax
