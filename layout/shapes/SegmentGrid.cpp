/*
 * Builds three indexes over the segments of a path, where segment i joins points i and i + 1. The
 * grid lists runs of consecutive segments by bucket and the strips list single segments by height,
 * both as one flat entry array cut up by start offsets. The tree stacks bounding boxes over groups
 * of segments and searches them for the nearest squared distance. They keep indices and boxes but
 * no points, so an index must be rebuilt when its path changes.
 */
#include "layout/shapes/SegmentGrid.h"

#include <algorithm>
#include <cmath>

namespace {
// Bounds on the grids' sizes, so that an index never costs much more than its path.
constexpr double kMaxBuckets = 1 << 22;
constexpr int32_t kMaxSide = 8192;

// A run without a finite point (or with a box past the float range) is in no bucket.
bool RunUnlisted(const SegmentGrid::Run& run)
{
    // The negated comparisons also catch NaN, which a plain x0 > x1 would let through. The box {1,
    // 1, 0, 0} that Build gives a run without finite points fails here as well.
    return !(run.x0 <= run.x1) || !(run.y0 <= run.y1);
}
} // namespace

ShapeBounds PathBox(const std::vector<PathPoint>& path)
{
    if (path.empty())
        return {1.0f, 1.0f, 0.0f, 0.0f};
    ShapeBounds b{path[0].x, path[0].y, path[0].x, path[0].y};
    for (const PathPoint& q : path)
        b.Include(q.x, q.y);
    return b;
}

void SegmentGrid::Build(const std::vector<PathPoint>& path, float reach)
{
    runs.clear();
    start.clear();
    entries.clear();
    segments = path.size() > 1 ? path.size() - 1 : 0;
    // An inverted extent contains no point. The early returns below leave it so with start empty,
    // so a reader has to check the extent before indexing start.
    gx0 = gy0 = 1.0f;
    gx1 = gy1 = 0.0f;
    nx = ny = 1;
    if (!segments)
        return;
    // Rounds up so that a short last run is kept: with a run length of 8, 17 segments would make 3
    // runs.
    const size_t runCount = (segments + kRun - 1) / kRun;
    runs.resize(runCount);
    // A segment with an end that is not finite never counts (its distance is not a number), so
    // a run's box holds its finite points only; a run without one is listed nowhere.
    float ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
    bool any = false;
    for (size_t r = 0; r < runCount; ++r) {
        const size_t first = r * kRun, last = std::min(first + kRun, segments);   // segments first..last-1
        float x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        bool have = false;
        // The bound is inclusive because segment last - 1 ends at point last; neighbouring runs
        // share that point.
        for (size_t i = first; i <= last; ++i) {
            const PathPoint& q = path[i];
            if (!std::isfinite(q.x) || !std::isfinite(q.y))
                continue;
            if (!have) {
                x0 = x1 = q.x, y0 = y1 = q.y, have = true;
                continue;
            }
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        Run& run = runs[r];
        if (!have) {
            run = {1.0f, 1.0f, 0.0f, 0.0f};
            continue;
        }
        // Growing the box by reach puts each point within reach of the run inside it, so the
        // buckets the box meets are enough to find the run from such a point.
        run = {x0 - reach, y0 - reach, x1 + reach, y1 + reach};
        if (!any) {
            ax0 = run.x0, ay0 = run.y0, ax1 = run.x1, ay1 = run.y1;
            any = true;
        } else {
            ax0 = std::min(ax0, run.x0);
            ay0 = std::min(ay0, run.y0);
            ax1 = std::max(ax1, run.x1);
            ay1 = std::max(ay1, run.y1);
        }
    }
    if (!any)
        return;   // no finite segment: every point is away from the grid
    gx0 = ax0, gy0 = ay0, gx1 = ax1, gy1 = ay1;
    const double w = static_cast<double>(gx1) - gx0, h = static_cast<double>(gy1) - gy0;
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
        // One bucket holds everything (a point, a NaN or an overflow).
        invX = invY = 0.0f;
    } else {
        // A few buckets per run, none much smaller than the reach.
        const double buckets = std::min(4.0 * static_cast<double>(runCount), kMaxBuckets);
        // Square cells that would give about four buckets per run. With 10 runs on a 200 by 50
        // extent and a reach of 10, cell is sqrt(10000 / 40), about 15.8, above the minimum of 5,
        // so the grid becomes 13 by 4.
        double cell = std::sqrt(w * h / buckets);
        cell = std::max({cell, 0.5 * static_cast<double>(reach), std::max(w, h) / kMaxSide});
        nx = static_cast<int32_t>(std::clamp(std::ceil(w / cell), 1.0, static_cast<double>(kMaxSide)));
        ny = static_cast<int32_t>(std::clamp(std::ceil(h / cell), 1.0, static_cast<double>(kMaxSide)));
        invX = static_cast<float>(nx / w);
        invY = static_cast<float>(ny / h);
    }
    auto span = [&](const Run& run, size_t& bx0, size_t& bx1, size_t& by0, size_t& by1) {
        bx0 = BucketOf(run.x0, gx0, invX, nx);
        bx1 = BucketOf(run.x1, gx0, invX, nx);
        by0 = BucketOf(run.y0, gy0, invY, ny);
        by1 = BucketOf(run.y1, gy0, invY, ny);
    };
    // Long runs meet many buckets: a coarser grid until the lists stay within a few entries
    // per run.
    const double budget = std::max(16.0 * static_cast<double>(runCount), static_cast<double>(1 << 20));
    // Ends at the latest with a single bucket, where each listed run has one entry. The degenerate
    // extent above already has nx and ny at 1, so the divisions by w and h are not reached for it.
    while (nx > 1 || ny > 1) {
        double entriesNeeded = 0.0;
        for (const Run& run : runs) {
            if (RunUnlisted(run))
                continue;
            size_t bx0, bx1, by0, by1;
            span(run, bx0, bx1, by0, by1);
            entriesNeeded += static_cast<double>(bx1 - bx0 + 1) * static_cast<double>(by1 - by0 + 1);
        }
        if (entriesNeeded <= budget)
            break;
        nx = std::max(nx / 2, 1);
        ny = std::max(ny / 2, 1);
        // The scales must follow the halved counts, or the bucket positions would still be those
        // of the finer grid.
        invX = static_cast<float>(nx / w);
        invY = static_cast<float>(ny / h);
    }
    const size_t bucketCount = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    // Counts go one slot up, so the running sum turns them into offsets: counts 2, 0, 3 give 0, 2,
    // 2, 5. Bucket b then owns the entries from start[b] up to, not including, start[b + 1].
    start.assign(bucketCount + 1, 0);
    for (const Run& run : runs) {
        if (RunUnlisted(run))
            continue;
        size_t bx0, bx1, by0, by1;
        span(run, bx0, bx1, by0, by1);
        for (size_t y = by0; y <= by1; ++y)
            for (size_t x = bx0; x <= bx1; ++x)
                ++start[y * static_cast<size_t>(nx) + x + 1];
    }
    for (size_t b = 0; b < bucketCount; ++b)
        start[b + 1] += start[b];
    entries.resize(start[bucketCount]);
    // A copy of the offsets serves as write cursors, leaving start intact. This pass must skip the
    // same runs and use the same spans as the count, or the lists would overrun each other. Runs
    // are taken in order, so each list ascends.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t r = 0; r < runCount; ++r) {
        if (RunUnlisted(runs[r]))
            continue;
        size_t bx0, bx1, by0, by1;
        span(runs[r], bx0, bx1, by0, by1);
        for (size_t y = by0; y <= by1; ++y)
            for (size_t x = bx0; x <= bx1; ++x)
                entries[fill[y * static_cast<size_t>(nx) + x]++] = static_cast<uint32_t>(r);
    }
}

// Divides the path's height into equal strips and lists in each the segments whose y range meets
// it, using the same count, sum and fill passes as the grid.
void SegmentStrips::Build(const std::vector<PathPoint>& path)
{
    start.clear();
    entries.clear();
    y0 = 1.0f;
    y1 = 0.0f;
    n = 1;
    const size_t segments = path.size() > 1 ? path.size() - 1 : 0;
    if (!segments)
        return;
    y0 = y1 = path[0].y;
    for (const PathPoint& p : path) {
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const double h = static_cast<double>(y1) - y0;
    // A flat path or a height that is not finite keeps the single strip set above.
    if (h > 0.0 && std::isfinite(h)) {
        // Strips no thinner than the segments' mean height, so that the lists hold about two
        // entries per segment.
        double rise = 0.0;
        for (size_t i = 0; i < segments; ++i)
            rise += std::fabs(static_cast<double>(path[i + 1].y) - path[i].y);
        // For 100 segments over a height of 50 with a total rise of 200 this gives 25 strips, each
        // 2 high, which is the mean rise of a segment.
        const double strips = rise > 0.0 ? static_cast<double>(segments) * h / rise : 1.0;
        n = static_cast<int32_t>(std::clamp(std::min(strips, static_cast<double>(segments)), 1.0, kMaxBuckets));
        inv = static_cast<float>(n / h);
    } else {
        inv = 0.0f;
    }
    auto strip = [&](float y) { return BucketOf(y, y0, inv, n); };
    start.assign(static_cast<size_t>(n) + 1, 0);
    // Seams bound nothing: no strip lists them.
    for (size_t i = 0; i < segments; ++i) {
        if (path[i].seam)
            continue;
        // Ordering the two ends makes a <= b whichever way the segment runs; a horizontal one
        // lands in a single strip.
        const size_t a = strip(std::min(path[i].y, path[i + 1].y)), b = strip(std::max(path[i].y, path[i + 1].y));
        for (size_t k = a; k <= b; ++k)
            ++start[k + 1];
    }
    for (size_t k = 0; k < static_cast<size_t>(n); ++k)
        start[k + 1] += start[k];
    entries.resize(start[static_cast<size_t>(n)]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < segments; ++i) {
        if (path[i].seam)
            continue;
        const size_t a = strip(std::min(path[i].y, path[i + 1].y)), b = strip(std::max(path[i].y, path[i + 1].y));
        for (size_t k = a; k <= b; ++k)
            entries[fill[k]++] = static_cast<uint32_t>(i);
    }
}

// Level 0 holds a box for each group of kLeaf segments, and box k of a higher level encloses boxes
// 2k and 2k + 1 below it. Five leaves give levels of 5, 3, 2 and 1 boxes, and the last level is
// the root.
void SegmentTree::Build(const std::vector<PathPoint>& path)
{
    levels.clear();
    segments = path.size() > 1 ? path.size() - 1 : 0;
    if (!segments)
        return;
    std::vector<Box> leaves((segments + kLeaf - 1) / kLeaf);
    for (size_t r = 0; r < leaves.size(); ++r) {
        const size_t first = r * kLeaf, last = std::min(first + kLeaf, segments);
        Box b{path[first].x, path[first].y, path[first].x, path[first].y};
        for (size_t i = first + 1; i <= last; ++i) {
            b.x0 = std::min(b.x0, path[i].x);
            b.y0 = std::min(b.y0, path[i].y);
            b.x1 = std::max(b.x1, path[i].x);
            b.y1 = std::max(b.y1, path[i].y);
        }
        leaves[r] = b;
    }
    levels.push_back(std::move(leaves));
    while (levels.back().size() > 1) {
        // This reference points into levels, so the new level is finished before push_back, which
        // may move the storage.
        const std::vector<Box>& below = levels.back();
        std::vector<Box> up((below.size() + 1) / 2);
        for (size_t k = 0; k < up.size(); ++k) {
            Box b = below[2 * k];
            // With an odd count the last parent has one child and takes over its box.
            if (2 * k + 1 < below.size()) {
                const Box& o = below[2 * k + 1];
                b = {std::min(b.x0, o.x0), std::min(b.y0, o.y0), std::max(b.x1, o.x1), std::max(b.y1, o.y1)};
            }
            up[k] = b;
        }
        levels.push_back(std::move(up));
    }
}

// Walks the tree depth first, lowering best as closer segments turn up. limit is a squared
// distance and comes back unchanged when nothing is at or below it. The path must be the one the
// tree was built from.
float SegmentTree::NearestSquared(FloatPoint p, const std::vector<PathPoint>& path, float limit, float margin) const
{
    float best = limit;
    if (levels.empty())
        return best;
    // Whether no segment in the box can come to best or below.
    auto beyond = [&](const Box& b, double& gap) {
        // The distance along each axis is zero while the point lies between the box's sides.
        const double dx = std::max({static_cast<double>(b.x0) - p.x, 0.0, static_cast<double>(p.x) - b.x1});
        const double dy = std::max({static_cast<double>(b.y0) - p.y, 0.0, static_cast<double>(p.y) - b.y1});
        gap = std::sqrt(dx * dx + dy * dy) - margin;
        // The sign test matters because a negative gap would square to a positive number. With a
        // box 5 away and a margin of 1 the gap is 4, so the box is dropped when best is 9 but kept
        // when it is 20.
        return gap > 0.0 && gap * gap > static_cast<double>(best);
    };
    struct Node {
        uint32_t level;
        size_t index;
    };
    // A visit replaces one node with at most two from the level below, so at most one sibling per
    // level is left waiting and the depth stays far below 128.
    Node stack[2 * 64];
    size_t top = 0;
    stack[top++] = {static_cast<uint32_t>(levels.size() - 1), 0};
    while (top) {
        const Node n = stack[--top];
        double gap;
        // Tested again after popping, since best may have dropped while the node waited.
        if (beyond(levels[n.level][n.index], gap))
            continue;
        if (n.level == 0) {
            const size_t first = n.index * kLeaf, last = std::min(first + kLeaf, segments);
            for (size_t i = first; i < last; ++i) {
                float d2, u;
                // Seam segments still widen the boxes, which can cost extra visits, but they are
                // left out of the result here.
                if (!path[i].seam && SegmentSquared(p, path[i], path[i + 1], d2, u) && d2 <= best)
                    best = d2;
            }
            continue;
        }
        // The nearer child is taken first (pushed last).
        const std::vector<Box>& below = levels[n.level - 1];
        const size_t c0 = 2 * n.index, c1 = c0 + 1;
        if (c1 >= below.size()) {
            stack[top++] = {n.level - 1, c0};
            continue;
        }
        double g0, g1;
        // Both gaps are set even for a skipped child, so the comparison below can rely on them.
        // Visiting the nearer child first tends to lower best before the other is popped.
        const bool skip0 = beyond(below[c0], g0), skip1 = beyond(below[c1], g1);
        if (g0 <= g1) {
            if (!skip1)
                stack[top++] = {n.level - 1, c1};
            if (!skip0)
                stack[top++] = {n.level - 1, c0};
        } else {
            if (!skip0)
                stack[top++] = {n.level - 1, c0};
            if (!skip1)
                stack[top++] = {n.level - 1, c1};
        }
    }
    return best;
}
