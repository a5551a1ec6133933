#pragma once
// Indices over the segments of a path (segment i joins points i and i + 1), built once per
// build for the per-cell distance and containment queries of the line-based shapes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout/shapes/LineBasedShape.h"

// The box of the path's points (a path without points gives an inverted box).
ShapeBounds PathBox(const std::vector<PathPoint>& path);

// The squared distance from p to segment a-b and the parameter of its nearest point, as the
// polygon measures them; false for a zero-length segment.
inline bool SegmentSquared(FloatPoint p, const PathPoint& a, const PathPoint& b, float& d2, float& u)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    if (!(len2 > 0.0f))
        return false;
    u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    const float ex = a.x + u * dx - p.x, ey = a.y + u * dy - p.y;
    d2 = ex * ex + ey * ey;
    return true;
}

// A uniform grid of buckets. The segments are taken in runs of kRun; each run's box (its
// points' box grown by `reach`) is listed in every bucket it meets. The bucket of a point
// lists, in path order, every run whose box may hold the point, so any segment whose own box
// grown by `reach` holds the point is in one of them.
// The bucket of v among n buckets from origin, inv buckets per unit. Compared before the
// conversion: a NaN, an infinity or a value past the last bucket never reaches the cast.
inline size_t BucketOf(float v, float origin, float inv, int32_t n)
{
    const float t = (v - origin) * inv;
    if (!(t >= 1.0f))
        return 0;
    if (!(t < static_cast<float>(n)))
        return static_cast<size_t>(n) - 1;
    return std::min(static_cast<size_t>(t), static_cast<size_t>(n) - 1);
}

class SegmentGrid {
public:
    static constexpr size_t kRun = 4;

    struct Run {
        float x0, y0, x1, y1;   // the grown box
    };

    void Build(const std::vector<PathPoint>& path, float reach);

    // The runs listed for the bucket of (x, y): indices into `runs`; none away from the grid.
    const uint32_t* RunsAt(float x, float y, size_t& count) const
    {
        count = 0;
        if (!(x >= gx0 && x <= gx1 && y >= gy0 && y <= gy1))
            return nullptr;
        const size_t b = BucketOf(y, gy0, invY, ny) * static_cast<size_t>(nx) + BucketOf(x, gx0, invX, nx);
        count = start[b + 1] - start[b];
        return entries.data() + start[b];
    }

    std::vector<Run> runs;
    size_t segments = 0;

private:
    float gx0 = 1.0f, gy0 = 1.0f, gx1 = 0.0f, gy1 = 0.0f;   // empty until built
    float invX = 0.0f, invY = 0.0f;
    int32_t nx = 1, ny = 1;
    std::vector<uint32_t> start;     // per bucket, into entries; one more at the end
    std::vector<uint32_t> entries;
};

// The segments by horizontal strip: a segment is listed in every strip its y range meets, so
// the strip of y lists every segment with min y <= y <= max y.
class SegmentStrips {
public:
    void Build(const std::vector<PathPoint>& path);

    const uint32_t* SegmentsAt(float y, size_t& count) const
    {
        count = 0;
        if (!(y >= y0 && y <= y1))
            return nullptr;
        const size_t k = BucketOf(y, y0, inv, n);
        count = start[k + 1] - start[k];
        return entries.data() + start[k];
    }

private:
    float y0 = 1.0f, y1 = 0.0f, inv = 0.0f;
    int32_t n = 1;
    std::vector<uint32_t> start;
    std::vector<uint32_t> entries;
};

// A tree of boxes over the segments in path order (leaves of kLeaf segments, each node the box
// of two), for the nearest segment of a closed outline: a query skips every node farther than
// the best distance so far, so it visits about the segments near the point only.
class SegmentTree {
public:
    static constexpr size_t kLeaf = 4;

    void Build(const std::vector<PathPoint>& path);

    // The least squared distance from p to a segment, in PathDistance's arithmetic, among the
    // segments nearer than sqrt(limit); `limit` when there is none. `margin` covers the
    // rounding of the box distances (a few units of the coordinates' last place).
    float NearestSquared(FloatPoint p, const std::vector<PathPoint>& path, float limit, float margin) const;

    bool Empty() const { return levels.empty(); }

private:
    struct Box {
        float x0, y0, x1, y1;
    };
    std::vector<std::vector<Box>> levels;   // levels[0]: the leaves; the last holds the root
    size_t segments = 0;
};
