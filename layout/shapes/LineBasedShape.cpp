/*
 * Keeps a shape as two parallel lists, vertices and Bezier handles, and derives the interpolated
 * values and the sampled path from them. Edits change the lists first: RebuildPath refreshes the
 * path while something is being dragged, and UpdateVertexValues follows at the end of the edit to
 * interpolate the values again, rebuild the path and invalidate the spatial index. Interactive
 * creation runs through BeginCreate, DragCreate and EndCreate, which share the creation fields and
 * a replaceable clock. Transforms run from SaveState to FreeState and compute from the saved
 * points. Load and Save carry the lists but not the path, which is derived again after loading.
 */
#include "layout/shapes/LineBasedShape.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "core/io/BinaryStream.h"
#include "layout/LayoutGenerator.h"
#include "layout/LayoutHooks.h"
#include "layout/draw/LayoutDrawList.h"

namespace {
// Null selects the steady clock. The pointer is atomic, so it can be replaced while another thread
// reads the time.
std::atomic<ShapeClock> gClock{nullptr};

float Manhattan(FloatPoint a, FloatPoint b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y); }
FloatPoint Add(FloatPoint a, float x, float y) { return {a.x + x, a.y + y}; }
} // namespace

uint32_t SteadyClockMilliseconds()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the tick wraps after about 49.7 days. Only differences
    // between two ticks are meaningful.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void LineBasedShape::SetClock(ShapeClock clock) { gClock.store(clock); }

uint32_t LineBasedShape::Now()
{
    // Loaded once, so that the null test and the call use the same pointer even if SetClock runs
    // in between.
    const ShapeClock c = gClock.load();
    return c ? c() : SteadyClockMilliseconds();
}

FloatPoint BezierPoint(FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, float u)
{
    const float v = 1.0f - u;
    // Bernstein weights, which sum to 1: at u = 0.5 they are 1/8, 3/8, 3/8 and 1/8. At u = 0 the
    // result is p0 and at u = 1 it is p3.
    const float b0 = v * v * v, b1 = 3.0f * v * v * u, b2 = 3.0f * v * u * u, b3 = u * u * u;
    return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
}

FloatPoint BezierDerivative(FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, float u)
{
    const float v = 1.0f - u;
    // These weights sum to 0, so moving all four points together leaves the derivative unchanged.
    // At u = 0 it is 3 (p1 - p0), hence zero where the out handle of the first vertex is zero.
    const float c0 = -3.0f * v * v, c1 = 9.0f * u * u - 12.0f * u + 3.0f, c2 = 6.0f * u - 9.0f * u * u,
                c3 = 3.0f * u * u;
    return {c0 * p0.x + c1 * p1.x + c2 * p2.x + c3 * p3.x, c0 * p0.y + c1 * p1.y + c2 * p2.y + c3 * p3.y};
}

// The path is copied along with its sources and needs no rebuild here. The creation state
// (creating, dragged, createStage and the last added point and time) keeps the target's own
// values.
void LineBasedShape::Assign(const LineBasedShape& o)
{
    if (&o == this)
        return;
    LayoutShape::Assign(o);
    vertices = o.vertices;
    handles = o.handles;
    path = o.path;
    useBezier = o.useBezier;
    reserved = o.reserved;
}

// ---- values and path ----

std::vector<float> LineBasedShape::ArcLengths() const
{
    const size_t n = vertices.size();
    std::vector<float> a(n, 0.0f);
    // Running sum of the chords; handles play no part, so a strongly curved segment counts only by
    // the distance between its ends. Vertices (0,0), (3,4), (3,9) give 0, 5, 10 and, after the
    // division below, 0, 0.5, 1.
    for (size_t i = 1; i < n; ++i)
        a[i] = a[i - 1] + std::hypot(vertices[i].x - vertices[i - 1].x, vertices[i].y - vertices[i - 1].y);
    if (n < 2)
        return a;
    const float total = a[n - 1];
    // Coincident vertices have no length to divide by: the parameters run evenly instead.
    if (!(total > 0.0f) || !std::isfinite(total)) {
        for (size_t i = 1; i < n; ++i)
            a[i] = static_cast<float>(i) / static_cast<float>(n - 1);
        return a;
    }
    for (size_t i = 1; i < n; ++i)
        a[i] /= total;
    return a;
}

// The order matters: the path copies the vertex values, so they must be final before RebuildPath.
// Key vertices are only read here, while the values of all others are overwritten.
void LineBasedShape::UpdateVertexValues()
{
    std::vector<size_t> keys;
    for (size_t i = 0; i < vertices.size(); ++i)
        if (vertices[i].key)
            keys.push_back(i);
    // Without a key the whole shape takes its strength as value; with a single key that key's
    // value spreads to every vertex.
    if (keys.empty()) {
        for (ShapeVertex& v : vertices)
            v.value = strength;
    } else if (keys.size() == 1) {
        const float value = vertices[keys[0]].value;
        for (ShapeVertex& v : vertices)
            v.value = value;
    } else {
        // Between two keys the value is linear in arc length: with keys of value 1 at 0.2 and
        // value 3 at 0.6, a vertex at 0.5 gets 1 + 0.3 / 0.4 * 2 = 2.5. Vertices before the first
        // key or after the last one take that key's value, on closed shapes too, as nothing is
        // interpolated across the closing edge.
        const std::vector<float> a = ArcLengths();
        for (size_t m = 0; m < keys.front(); ++m)
            vertices[m].value = vertices[keys.front()].value;
        for (size_t k = 0; k + 1 < keys.size(); ++k) {
            const size_t j = keys[k], l = keys[k + 1];
            const float vj = vertices[j].value, vl = vertices[l].value;
            const float span = a[l] - a[j];
            for (size_t m = j + 1; m < l; ++m)
                // Keys at one arc position: the vertices between take the first key's value.
                vertices[m].value = span != 0.0f ? vj + (a[m] - a[j]) / span * (vl - vj) : vj;
        }
        for (size_t m = keys.back() + 1; m < vertices.size(); ++m)
            vertices[m].value = vertices[keys.back()].value;
    }
    RebuildPath();
    InvalidateSpatialIndex();
}

int32_t LineBasedShape::SamplesPerSegment() const
{
    float density = 1.0f;
    if (owner) {
        // A quality of 1 or less, a missing parameter or a missing owner leaves the density at 1.
        // Quality 2 gives 2 * 2 * 2 = 8, so 256 samples, and quality 3 gives 18, so 576.
        if (const Parameter* q = owner->Parameters().Find("Quality"); q && q->value.i > 1)
            density = 2.0f * static_cast<float>(q->value.i) * static_cast<float>(q->value.i);
    }
    return static_cast<int32_t>(32.0f * density);
}

void LineBasedShape::RebuildPath() { BuildPath(); }

// Uses the vertex values as they stand and does not interpolate them, which is why a drag can call
// it alone. An empty shape leaves an empty path.
void LineBasedShape::BuildPath()
{
    path.clear();
    const int32_t n = VertexCount();
    if (n == 0)
        return;
    const std::vector<float> a = ArcLengths();
    const bool closed = IsClosed();
    // Only the exact value 1 samples curves; any other value gives one path point per vertex, plus
    // a repeat of the first vertex when the shape is closed.
    if (useBezier != 1) {
        path.reserve(static_cast<size_t>(n) + 1);
        for (int32_t i = 0; i < n; ++i) {
            const ShapeVertex& v = vertices[static_cast<size_t>(i)];
            path.push_back({v.x, v.y, a[static_cast<size_t>(i)], v.value});
        }
        if (closed) {
            path.push_back({vertices[0].x, vertices[0].y, a[0], vertices[0].value});
            MarkSeams(1);
        }
        return;
    }
    reserved = 0;
    // At most kMaxPathSamples points: a line of very many vertices is sampled more coarsely.
    const int64_t segments = std::max<int64_t>(closed ? n : n - 1, 1);
    // With 10000 segments the limit allows 1048576 / 10000 = 104 samples each, even where the
    // quality asks for 576. Beyond 1048576 segments the quotient is 0 and the clamp raises it to
    // 1, so each segment still contributes its start.
    const int32_t s = static_cast<int32_t>(std::clamp<int64_t>(kMaxPathSamples / segments, 1, SamplesPerSegment()));
    auto segment = [&](int32_t i, int32_t j) {
        const ShapeVertex& vi = vertices[static_cast<size_t>(i)];
        const ShapeVertex& vj = vertices[static_cast<size_t>(j)];
        const VertexHandles& hi = handles[static_cast<size_t>(i)];
        const VertexHandles& hj = handles[static_cast<size_t>(j)];
        const FloatPoint p0{vi.x, vi.y}, p3{vj.x, vj.y};
        const FloatPoint p1 = Add(p0, hi.outX, hi.outY), p2 = Add(p3, hj.inX, hj.inY);
        const float ti = a[static_cast<size_t>(i)], tj = a[static_cast<size_t>(j)];
        // Stops short of u = 1: the end of a segment is the start of the next, and emitting both
        // would duplicate the point. The very last point is appended separately below, so an open
        // line of 3 vertices at 32 samples has 2 * 32 + 1 = 65 points.
        for (int32_t k = 0; k < s; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(s);
            const FloatPoint p = BezierPoint(p0, p1, p2, p3, u);
            path.push_back({p.x, p.y, ti + (tj - ti) * u, vi.value + (vj.value - vi.value) * u});
        }
    };
    path.reserve(static_cast<size_t>(n) * static_cast<size_t>(s) + 1);
    for (int32_t i = 0; i + 1 < n; ++i)
        segment(i, i + 1);
    // On the closing segment t runs backwards, from 1 at the last vertex to 0 at the first, and
    // the final point repeats the first vertex with t = 0.
    if (closed && n > 1)
        segment(n - 1, 0);
    if (closed) {
        path.push_back({vertices[0].x, vertices[0].y, 0.0f, vertices[0].value});
        MarkSeams(s);
    } else {
        path.push_back({vertices.back().x, vertices.back().y, 1.0f, vertices.back().value});
    }
}

void LineBasedShape::MarkSeams(int32_t samples)
{
    const size_t n = vertices.size();
    // The marking below finds the points of edge i at i * samples, which holds only for a closed
    // path of exactly n * samples + 1 points.
    if (n < 4 || path.size() != n * static_cast<size_t>(samples) + 1)
        return;
    // Straight edges by their ends; an edge whose reverse is an edge too is a seam.
    struct Edge {
        float x0, y0, x1, y1;
        size_t index;
    };
    // With a zero out handle at i and a zero in handle at j the control points fall on the end
    // points, so the sampled curve is a straight line.
    auto straight = [&](size_t i, size_t j) {
        return useBezier != 1 || (handles[i].outX == 0.0f && handles[i].outY == 0.0f && handles[j].inX == 0.0f &&
                                  handles[j].inY == 0.0f);
    };
    std::vector<Edge> edges;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 == n ? 0 : i + 1;
        const ShapeVertex &a = vertices[i], &b = vertices[j];
        // An edge of no length is left out, because it would match itself as its own reverse.
        if (straight(i, j) && (a.x != b.x || a.y != b.y))
            edges.push_back({a.x, a.y, b.x, b.y, i});
    }
    auto less = [](const Edge& l, const Edge& r) {
        if (l.x0 != r.x0)
            return l.x0 < r.x0;
        if (l.y0 != r.y0)
            return l.y0 < r.y0;
        if (l.x1 != r.x1)
            return l.x1 < r.x1;
        return l.y1 < r.y1;
    };
    // The sorted copy makes each reverse lookup a binary search instead of a scan over all edges.
    // The ends are compared exactly, so a cut is recognised only if both runs use identical
    // coordinates.
    std::vector<Edge> sorted = edges;
    std::sort(sorted.begin(), sorted.end(), less);
    for (const Edge& e : edges) {
        // A cut from (0,0) to (2,2) and back appears as two edges, each finding the other here, so
        // both get marked. The index 0 is only a filler, since the ordering ignores it.
        const Edge back{e.x1, e.y1, e.x0, e.y0, 0};
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), back, less);
        if (it == sorted.end() || it->x0 != back.x0 || it->y0 != back.y0 || it->x1 != back.x1 || it->y1 != back.y1)
            continue;
        // At 32 samples edge 3 owns the path points 96 to 127. The repeated first vertex at the
        // end starts no edge and stays unmarked.
        for (int32_t k = 0; k < samples; ++k)
            path[e.index * static_cast<size_t>(samples) + static_cast<size_t>(k)].seam = true;
    }
}

void LineBasedShape::SmoothHandles()
{
    const int32_t n = VertexCount();
    if (n > 1) {
        // The pairs must be taken in ascending order: each step reads the out handle of its first
        // vertex, which the step before has just set.
        for (size_t i = 0; i + 1 < static_cast<size_t>(n); ++i)
            SmoothPair(i, i + 1);
        if (IsClosed()) {
            handles[0].inX = handles.back().outX;
            handles[0].inY = handles.back().outY;
        }
    }
    UpdateVertexValues();
}

void LineBasedShape::SetAutomaticHandles()
{
    const size_t n = vertices.size();
    if (n < 2)
        return;
    // Run after a vertex has been appended, this shapes the new vertex and adjusts its
    // predecessor; handles further back stay as they are.
    SmoothPair(n - 2, n - 1);
}

void LineBasedShape::SmoothPair(size_t i, size_t j)
{
    const ShapeVertex& v = vertices[i];
    const ShapeVertex& w = vertices[j];
    VertexHandles& hi = handles[i];
    VertexHandles& hj = handles[j];
    // Taken before any handle is written, as it depends on the old out handle of i. For v = (0,0)
    // with zero handles and w = (3,0), gx is -1.0002: w gets in -1.0002 and out 1.0002, and v gets
    // in -0.5001 and out 0.5001.
    const float gx = (v.x + hi.outX - w.x) * kSmoothing, gy = (v.y + hi.outY - w.y) * kSmoothing;
    hj.inX = gx;
    hj.inY = gy;
    hj.outX = -gx;
    hj.outY = -gy;
    hi.inX = (hi.inX + gx) / 2.0f;
    hi.inY = (hi.inY + gy) / 2.0f;
    hi.outX = -hi.inX;
    hi.outY = -hi.inY;
}

// ---- geometry ----

void LineBasedShape::SetPosition(float x, float y)
{
    // The position is the reference point that moves to (x, y). Handles are offsets from their
    // vertex and travel along without being changed.
    const FloatPoint p = GetPosition();
    const float dx = x - p.x, dy = y - p.y;
    for (ShapeVertex& v : vertices) {
        v.x += dx;
        v.y += dy;
    }
    RebuildPath();
}

FloatPoint LineBasedShape::GetPosition() const
{
    if (creating)
        return createPoint;
    if (vertices.empty())
        return {0.0f, 0.0f};
    // The mean of the vertices, not the centroid of the area: closely spaced vertices pull it
    // towards them. Summing in double keeps rounding from building up over long vertex lists.
    double sx = 0.0, sy = 0.0;
    for (const ShapeVertex& v : vertices) {
        sx += v.x;
        sy += v.y;
    }
    const double n = static_cast<double>(vertices.size());
    return {static_cast<float>(sx / n), static_cast<float>(sy / n)};
}

ShapeBounds LineBasedShape::GetBounds() const
{
    ShapeBounds b{1e27f, 1e27f, -1e27f, -1e27f};
    for (size_t i = 0; i < vertices.size(); ++i) {
        const ShapeVertex& v = vertices[i];
        b.Include(v.x, v.y);
        // A cubic Bezier stays within the convex hull of its control points, so including them
        // bounds the curve without sampling it. The box may be larger than the curve itself.
        if (useBezier) {
            const VertexHandles& h = handles[i];
            b.Include(v.x + h.inX, v.y + h.inY);
            b.Include(v.x + h.outX, v.y + h.outY);
        }
    }
    if (falloff_type == 0)
        b.Grow(falloff);
    return b;
}

void LineBasedShape::ApplyProperties(const ShapeProperties& p)
{
    LayoutShape::ApplyProperties(p);
    // Needed after the properties change because a shape without keys takes its values from
    // strength.
    UpdateVertexValues();
}

// ---- creation ----

void LineBasedShape::AppendVertex(FloatPoint p, int32_t modifiers)
{
    ShapeVertex v{p.x, p.y, 1.0f, 0};
    if (modifiers & 1) {
        v.value = Tellurix::LayoutTerrainHeightAt(p.x, p.y);
        v.key = 1;
    }
    // Both lists grow together; the rest of the class indexes handles with vertex indices and
    // relies on their equal length.
    vertices.push_back(v);
    handles.push_back({});
}

bool LineBasedShape::BeginCreate(FloatPoint p, int32_t modifiers)
{
    AppendVertex(p, modifiers);
    creating = 1;
    dragged = 0;
    // createPoint is what GetPosition returns while creating is set, and lastAdded is the point
    // from which the next freehand distance is measured.
    lastAdded = createPoint = p;
    lastAddTime = Now();
    // The placed vertices are drawn from the path while the next one is placed.
    RebuildPath();
    return true;
}

bool LineBasedShape::DragCreate(FloatPoint p, int32_t modifiers)
{
    createPoint = p;
    const uint32_t now = Now();
    // Both limits must be passed, more than 300 ms and more than 0.075 of Manhattan distance, so
    // neither a resting nor a very fast pointer floods the line with vertices. The unsigned
    // difference survives a wrap of the tick: from 4294967200 to 300 it yields 396.
    if (now - lastAddTime > kFreehandIntervalMs && Manhattan(p, lastAdded) > kFreehandDistance) {
        dragged = 1;
        if (createStage == 0)
            createStage = 1;
        AppendVertex(p, modifiers);
        SetAutomaticHandles();
        RebuildPath();
        lastAddTime = now;
        lastAdded = p;
    }
    return true;
}

// Returns true while creation goes on click by click, and false when a freehand stroke has
// completed the shape. After the first release createStage is 2, so a later drag may still add
// vertices but its release no longer ends the creation.
bool LineBasedShape::EndCreate(FloatPoint p, int32_t modifiers)
{
    bool result = true;
    if (dragged && createStage != 2) {
        // The release point becomes the last vertex unless it lies within 0.045 of the previous
        // one, which would leave a tiny end segment.
        if (Manhattan(p, lastAdded) > kEndDistance) {
            AppendVertex(p, modifiers);
            SetAutomaticHandles();
            RebuildPath();
        }
        result = false;
    }
    creating = result ? 1 : 0;
    dragged = 0;
    createStage = 2;
    return result;
}

// ---- handles ----

int32_t LineBasedShape::GetHandleCount() const { return useBezier ? 3 * VertexCount() : VertexCount(); }

// Indices 0 to n - 1 are the vertices; after them come the in and out handles in pairs, n + 2i and
// n + 2i + 1. With n = 4, index 7 gives i = (7 - 4) / 2 = 1 and an odd remainder: the out handle
// of vertex 1. An index outside the range returns an auxiliary handle with vertex -1.
ShapeHandle LineBasedShape::GetHandle(int32_t index) const
{
    ShapeHandle h;
    h.shape = const_cast<LineBasedShape*>(this);
    h.index = index;
    h.flags = SH_AUXILIARY;
    h.vertex = -1;
    const int32_t n = VertexCount();
    if (index >= 0 && index < n) {
        const ShapeVertex& v = vertices[static_cast<size_t>(index)];
        h.x = v.x;
        h.y = v.y;
        h.vertex = 0;
        if (v.key) {
            h.flags = SH_VERTEX | SH_KEY;
            h.z = v.value;
        } else {
            h.flags = SH_VERTEX;
            h.z = falloff_type == 1 ? 0.0f : v.value;
        }
    } else if (useBezier && index >= n && index < 3 * n) {
        const size_t i = static_cast<size_t>((index - n) / 2);
        const ShapeVertex& v = vertices[i];
        const VertexHandles& c = handles[i];
        const bool in = (index - n) % 2 == 0;
        h.x = v.x + (in ? c.inX : c.outX);
        h.y = v.y + (in ? c.inY : c.outY);
        h.z = v.value;
    }
    return h;
}

bool LineBasedShape::MoveHandle(const ShapeHandle& handle, int32_t modifiers)
{
    const int32_t n = VertexCount();
    const int32_t index = handle.index;
    if (index >= 0 && index < n) {
        ShapeVertex& v = vertices[static_cast<size_t>(index)];
        v.x = handle.x;
        v.y = handle.y;
        // GetHandle sets this flag only for key vertices, so passing its handle back leaves the
        // value of an interpolated vertex alone. A caller that adds the flag turns the vertex into
        // a key with value z.
        if (handle.flags & SH_KEY) {
            v.key = 1;
            v.value = handle.z;
        }
        // Only the path is refreshed during the drag; the values between keys, which depend on the
        // changed arc lengths, follow in ReleaseHandle.
        RebuildPath();
        return true;
    }
    if (!useBezier || index < n || index >= 3 * n)
        return false;
    const size_t i = static_cast<size_t>((index - n) / 2);
    const bool in = (index - n) % 2 == 0;
    // Handles are stored relative to their vertex, while the incoming position is absolute.
    const float ex = handle.x - vertices[i].x, ey = handle.y - vertices[i].y;
    VertexHandles& c = handles[i];
    float& mx = in ? c.inX : c.outX;
    float& my = in ? c.inY : c.outY;
    mx = ex;
    my = ey;
    if (!(modifiers & 1)) {
        // Collinear and of equal length unless the modifier breaks the pair.
        (in ? c.outX : c.inX) = -ex;
        (in ? c.outY : c.inY) = -ey;
    }
    RebuildPath();
    return true;
}

// Completes a drag begun with MoveHandle: welds are handled first, then the values are
// interpolated from the final positions. The result is false in every case.
bool LineBasedShape::ReleaseHandle(const ShapeHandle& handle, float snapScale)
{
    if (owner && handle.index >= 0 && handle.index < VertexCount()) {
        owner->MoveWeldedVertices(handle);
        if (handle.flags & SH_VERTEX) {
            // The candidates are gathered into a list of their own before any weld is added, so
            // adding does not interfere with the search.
            std::vector<VertexWeld> candidates;
            owner->FindWeldCandidates(candidates, handle, snapScale * kSnapFactor);
            for (const VertexWeld& w : candidates)
                owner->AddWeld(w);
        }
    }
    UpdateVertexValues();
    return false;
}

// ---- transforms ----

std::unique_ptr<ShapeSavedState> LineBasedShape::SaveState() const
{
    // The position is stored as well, because Scale and Rotate use it as their centre when no
    // pivot is asked for, and it must not drift while the vertices move.
    auto s = std::make_unique<SavedState>();
    s->shape = const_cast<LineBasedShape*>(this);
    s->position = GetPosition();
    s->points.reserve(vertices.size());
    for (const ShapeVertex& v : vertices)
        s->points.push_back({v.x, v.y});
    s->handles = handles;
    return s;
}

namespace {
const LineBasedShape::SavedState* StateFor(const ShapeSavedState* state, size_t count)
{
    // A null state or one of another type gives null here, which makes the transforms return false
    // and leave the shape unchanged.
    const auto* s = dynamic_cast<const LineBasedShape::SavedState*>(state);
    // A state of another vertex count belongs to another shape or an older edit.
    return s && s->points.size() == count && s->handles.size() == count ? s : nullptr;
}
} // namespace

bool LineBasedShape::Translate(const ShapeSavedState* state, FloatPoint offset)
{
    const SavedState* s = StateFor(state, vertices.size());
    if (!s)
        return false;
    // Computed from the saved points, so repeated calls during one drag replace each other: an
    // offset of 1 followed by one of 3 ends at 3, not 4.
    for (size_t i = 0; i < vertices.size(); ++i) {
        vertices[i].x = s->points[i].x + offset.x;
        vertices[i].y = s->points[i].y + offset.y;
    }
    RebuildPath();
    return true;
}

bool LineBasedShape::Scale(const ShapeSavedState* state, float f, FloatPoint pivot, bool aboutPivot)
{
    const SavedState* s = StateFor(state, vertices.size());
    if (!s)
        return false;
    const FloatPoint c = aboutPivot ? pivot : s->position;
    for (size_t i = 0; i < vertices.size(); ++i) {
        // With centre 10, a saved x of 14 and factor 0.5 the vertex lands at 12. Handles, being
        // offsets, are multiplied by the factor without the centre.
        vertices[i].x = c.x + (s->points[i].x - c.x) * f;
        vertices[i].y = c.y + (s->points[i].y - c.y) * f;
        const VertexHandles& h = s->handles[i];
        handles[i] = {h.inX * f, h.inY * f, h.outX * f, h.outY * f};
    }
    RebuildPath();
    return true;
}

bool LineBasedShape::Rotate(const ShapeSavedState* state, float degrees, FloatPoint pivot, bool aboutPivot)
{
    const SavedState* s = StateFor(state, vertices.size());
    if (!s)
        return false;
    const FloatPoint c = aboutPivot ? pivot : s->position;
    for (size_t i = 0; i < vertices.size(); ++i) {
        // The vertex is turned as an offset from the centre; the handles are offsets already and
        // turn by the same angle without it.
        const FloatPoint r = RotatePoint({s->points[i].x - c.x, s->points[i].y - c.y}, degrees);
        vertices[i].x = c.x + r.x;
        vertices[i].y = c.y + r.y;
        const VertexHandles& h = s->handles[i];
        const FloatPoint in = RotatePoint({h.inX, h.inY}, degrees), out = RotatePoint({h.outX, h.outY}, degrees);
        handles[i] = {in.x, in.y, out.x, out.y};
    }
    RebuildPath();
    return true;
}

void LineBasedShape::FreeState(std::unique_ptr<ShapeSavedState> state)
{
    if (owner)
        owner->FollowWelds(this);
    // The transforms rebuild only the path, so the values and the spatial index are brought up to
    // date here, once the edit is over.
    UpdateVertexValues();
    state.reset();
}

// ---- the "ASBL" record ----

int64_t FirstNonFiniteVertex(const std::vector<ShapeVertex>& vertices, const std::vector<VertexHandles>& handles)
{
    for (size_t i = 0; i < vertices.size(); ++i) {
        const ShapeVertex& v = vertices[i];
        bool finite = std::isfinite(v.x) && std::isfinite(v.y);
        // Tolerates a handle list shorter than the vertex list; such vertices are checked by their
        // point alone.
        if (finite && i < handles.size()) {
            const VertexHandles& h = handles[i];
            finite = std::isfinite(h.inX) && std::isfinite(h.inY) && std::isfinite(h.outX) && std::isfinite(h.outY);
        }
        if (!finite)
            return static_cast<int64_t>(i);
    }
    return -1;
}

// Reads into local lists first, so a failure in the line data leaves the shape's own lists
// untouched. They are replaced only before the base record, which comes last.
bool LineBasedShape::Load(Tellurix::BinaryReader& in)
{
    if (!in.ExpectTag("ASBL"))
        return in.Fail("line shape record without its tag");
    uint8_t version = 0;
    int32_t n = 0;
    if (!in.Read(version) || !in.Read(n))
        return false;
    if (n < 0)
        return in.Fail("negative vertex count");
    const uint64_t count = static_cast<uint64_t>(n);
    // Every version stores at least 4 bytes per vertex, version 4 and later 32.
    if (!in.Fits(count, version >= 4 ? 32 : (version >= 2 ? 20 : 4)))
        return in.Fail("vertex count larger than the record");
    // Allocated only after the count has been checked against the record, so a corrupt count is
    // refused before it can request a huge amount of memory. The 32 bytes are 16 for the vertex
    // and 16 for its handles; versions 2 and 3 have a 4-byte index in place of the vertex, hence
    // 20.
    std::vector<ShapeVertex> newVertices(count);
    std::vector<VertexHandles> newHandles(count);
    int32_t newBezier = 0, newReserved = 0;
    if (version >= 4) {
        // Version 4: the vertices themselves.
        for (ShapeVertex& v : newVertices)
            if (!in.Read(v.x) || !in.Read(v.y) || !in.Read(v.value) || !in.Read(v.key))
                return false;
    } else {
        // Versions 1 to 3: indices into the owner's legacy point table.
        for (ShapeVertex& v : newVertices) {
            int32_t index = 0;
            if (!in.Read(index))
                return false;
            // The older versions depend on the owner's point table, so the owner must be set and
            // its table filled before such a record is read.
            if (!owner || index < 0 || static_cast<size_t>(index) >= owner->legacyPoints.size())
                return in.Fail("legacy point index outside the table");
            const LegacyPoint& p = owner->legacyPoints[static_cast<size_t>(index)];
            v = {p.x, p.y, p.value, p.key};
        }
    }
    if (version >= 2) {
        // Version 2 and later: handles and the Bezier switch (version 1: zero handles, straight).
        for (VertexHandles& h : newHandles)
            if (!in.Read(h.inX) || !in.Read(h.inY) || !in.Read(h.outX) || !in.Read(h.outY))
                return false;
        if (!in.Read(newBezier))
            return false;
    }
    if (version >= 3 && !in.Read(newReserved))   // version 3 and later
        return false;
    vertices = std::move(newVertices);
    handles = std::move(newHandles);
    path.clear();
    useBezier = newBezier;
    reserved = newReserved;
    const bool ok = LayoutShape::Load(in);
    // Checked after the base record, so that the message can use the name, and before
    // UpdateVertexValues, so that no path is built from such points. The vertex number is counted
    // from 1, and the shape is left empty.
    if (const int64_t bad = FirstNonFiniteVertex(vertices, handles); ok && bad >= 0) {
        const std::string shape = name[0] ? "\"" + std::string(name) + "\"" : std::string(ShapeDisplayName(GetTypeId()));
        vertices.clear();
        handles.clear();
        return in.Fail("layout shape " + shape + ": vertex " + std::to_string(bad + 1) + " is not a finite point");
    }
    UpdateVertexValues();
    return ok;
}

// The order of the writes must match the version 4 branches of Load, with the base record last.
bool LineBasedShape::Save(Tellurix::BinaryWriter& out) const
{
    out.WriteBytes("ASBL", 4);
    out.Write(kLineRecordVersion);
    out.Write(static_cast<int32_t>(vertices.size()));
    for (const ShapeVertex& v : vertices) {
        out.Write(v.x);
        out.Write(v.y);
        out.Write(v.value);
        out.Write(v.key);
    }
    // The handles have no count of their own: Load reads as many as there are vertices, so both
    // lists must have the same length here.
    for (const VertexHandles& h : handles) {
        out.Write(h.inX);
        out.Write(h.inY);
        out.Write(h.outX);
        out.Write(h.outY);
    }
    out.Write(useBezier);
    out.Write(reserved);
    return LayoutShape::Save(out);
}
