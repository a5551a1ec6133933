// A line-based shape's vertex editing: inserting, splitting, subdividing and deleting
// vertices, the vertex and shape menus, and the lines to the Bezier handles.
#include <cstdint>
#include <mutex>

#include "layout/LayoutGenerator.h"
#include "layout/LayoutHooks.h"
#include "layout/draw/LayoutDrawList.h"
#include "layout/shapes/LineBasedShape.h"

// Edits the vertices of a line-based shape, keeping the handle array in step index for index and
// having the owner renumber or drop welds before the arrays change. Subdividing is made of segment
// splits, and a split ends in one insertion; neither of these inner steps refreshes values, so
// SubdivideVertex calls UpdateVertexValues once at the end. The menu runners take the owner's lock
// and then call the edits, which take none themselves.
void LineBasedShape::InsertVertexAt(int32_t at, const ShapeVertex& v, const VertexHandles& h)
{
    // Welds on the vertices from `at` on move up one index, the last first.
    if (owner)
        for (int32_t k = VertexCount() - 1; k >= at; --k)
            owner->ReindexWelds(this, k, k + 1);
    vertices.insert(vertices.begin() + at, v);
    handles.insert(handles.begin() + at, h);
}

// Splits the cubic from i to j at its middle and puts the new vertex at index `at`. For the
// segment that closes an outline j is less than i, so the position is passed separately.
void LineBasedShape::SplitSegment(int32_t i, int32_t j, int32_t at)
{
    VertexHandles& hi = handles[static_cast<size_t>(i)];
    VertexHandles& hj = handles[static_cast<size_t>(j)];
    const FloatPoint p0 = VertexPoint(i), p3 = VertexPoint(j);
    const FloatPoint p1{p0.x + hi.outX, p0.y + hi.outY}, p2{p3.x + hj.inX, p3.y + hj.inY};
    const FloatPoint b = BezierPoint(p0, p1, p2, p3, 0.5f);
    const FloatPoint d = BezierDerivative(p0, p1, p2, p3, 0.5f);
    // The scaling has to come before the insertion: hi and hj refer into `handles`, whose storage
    // may move when it grows.
    hi.outX *= 0.5f;
    hi.outY *= 0.5f;
    hj.inX *= 0.5f;
    hj.inY *= 0.5f;
    // The new handles are opposite and equally long, so the curve passes the vertex without a
    // kink: a derivative of (8, 0) gives (-2, 0) and (2, 0). Value and key are 0 until the
    // caller's update.
    InsertVertexAt(at, {b.x, b.y, 0.0f, 0}, {-0.25f * d.x, -0.25f * d.y, 0.25f * d.x, 0.25f * d.y});
}

// Adds a vertex on each side of c, or on one side only at an end of an open shape. With four open
// vertices and c = 1, the first split inserts at 2, the second at 1, and the old vertex 1 ends up
// at 2.
bool LineBasedShape::SubdivideVertex(int32_t c)
{
    const int32_t n = VertexCount();
    if (c < 0 || c >= n || n < 2)
        return false;
    const bool closed = IsClosed();
    // The following segment goes first, since inserting after c leaves c's own index valid for the
    // second split.
    if (closed || c != n - 1)
        SplitSegment(c, (c + 1) % n, c + 1);
    if (closed || c != 0) {
        // Counted anew, because the first split moved the last vertex up: for c = 0 of four closed
        // vertices it is now at 4.
        const int32_t previous = c == 0 ? VertexCount() - 1 : c - 1;
        SplitSegment(previous, c, c);
    }
    UpdateVertexValues();
    return true;
}

bool LineBasedShape::DeleteVertex(int32_t c)
{
    const int32_t n = VertexCount();
    if (n < 3 || c < 0 || c >= n)
        return false;
    // The welds of c go first, then the later ones move down in ascending order, so each lands on
    // an index already vacated.
    if (owner) {
        owner->RemoveVertexWelds(GetHandle(c));
        for (int32_t k = c + 1; k < n; ++k)
            owner->ReindexWelds(this, k, k - 1);
    }
    vertices.erase(vertices.begin() + c);
    handles.erase(handles.begin() + c);
    UpdateVertexValues();
    return true;
}

bool LineBasedShape::RunPreciseVertexDialog(int32_t vertex)
{
    const Tellurix::LayoutDialogHooks hooks = Tellurix::GetLayoutDialogHooks();
    ShapeVertex& v = vertices[static_cast<size_t>(vertex)];
    Tellurix::PreciseVertexFields fields{v.x, v.y, v.value, false};
    if (!hooks.editPreciseVertex || !hooks.editPreciseVertex(fields))
        return false;
    v.x = fields.x;
    v.y = fields.y;
    // Only an edited value makes the vertex a key point; moving it alone leaves the key as it was.
    if (fields.valueEdited) {
        v.value = fields.value;
        v.key = 1;
    }
    UpdateVertexValues();
    if (owner)
        owner->MoveWeldedVertices(GetHandle(vertex));
    return true;
}

int32_t LineBasedShape::GetVertexMenuCount(int32_t vertex) const
{
    return vertex >= 0 && vertex < VertexCount() ? VM_COUNT : 0;
}

ShapeMenuItem LineBasedShape::GetVertexMenuItem(int32_t vertex, int32_t index) const
{
    if (vertex < 0 || vertex >= VertexCount())
        return LayoutShape::GetVertexMenuItem(vertex, index);
    switch (index) {
    case VM_PRECISE: return {"Enter Precise Value...", MENU_NORMAL};
    case VM_KEY: return {"Value Key-Point", vertices[static_cast<size_t>(vertex)].key ? MENU_CHECKED : MENU_UNCHECKED};
    case VM_DELETE: return {"Delete Vertex", VertexCount() < 3 ? MENU_DISABLED : MENU_NORMAL};
    case VM_SUBDIVIDE: return {"Subdivide Vertex", MENU_NORMAL};
    case VM_BREAK_WELDS:
        return {"Break Vertex Welds", owner && owner->IsVertexWelded(GetHandle(vertex)) ? MENU_NORMAL : MENU_DISABLED};
    default: return LayoutShape::GetVertexMenuItem(vertex, index);
    }
}

bool LineBasedShape::RunVertexMenuItem(int32_t vertex, int32_t index)
{
    // The owner's builds snapshot its shapes under its lock; edits take it too.
    std::unique_lock<std::recursive_mutex> g;
    if (owner)
        g = std::unique_lock<std::recursive_mutex>(owner->Lock());
    // Checked under the lock, so that the index still holds when the edit uses it.
    if (vertex < 0 || vertex >= VertexCount())
        return false;
    switch (index) {
    case VM_PRECISE: return RunPreciseVertexDialog(vertex);
    case VM_KEY: {
        ShapeVertex& v = vertices[static_cast<size_t>(vertex)];
        v.key = v.key ? 0 : 1;
        UpdateVertexValues();
        if (owner)
            owner->MoveWeldedVertices(GetHandle(vertex));
        return true;
    }
    case VM_DELETE: return DeleteVertex(vertex);
    case VM_SUBDIVIDE: return SubdivideVertex(vertex);
    case VM_BREAK_WELDS:
        if (owner)
            owner->RemoveVertexWelds(GetHandle(vertex));
        return false;
    default: return false;
    }
}

ShapeMenuItem LineBasedShape::GetShapeMenuItem(int32_t index) const
{
    switch (index) {
    case SM_BEZIER: return {"Use Bezier Path", useBezier ? MENU_CHECKED : MENU_UNCHECKED};
    case SM_SMOOTH: return {"Perform Curve Smoothing", useBezier ? MENU_NORMAL : MENU_DISABLED};
    case SM_BREAK_WELDS: return {"Break Vertex Welds", owner && owner->HasWelds(this) ? MENU_NORMAL : MENU_DISABLED};
    default: return LayoutShape::GetShapeMenuItem(index);
    }
}

bool LineBasedShape::RunShapeMenuItem(int32_t index)
{
    std::unique_lock<std::recursive_mutex> g;
    if (owner)
        g = std::unique_lock<std::recursive_mutex>(owner->Lock());
    switch (index) {
    case SM_BEZIER:
        useBezier = useBezier ? 0 : 1;
        UpdateVertexValues();
        break;
    case SM_SMOOTH:
        SmoothHandles();   // ends with the value update
        break;
    case SM_BREAK_WELDS:
        if (owner)
            owner->RemoveShapeWelds(this);
        break;
    default: break;
    }
    return true;
}

void LineBasedShape::DrawHandleLines(const ShapeDrawStyle& style, LayoutDrawList& list) const
{
    if (!useBezier || style.style != 1)
        return;
    constexpr uint32_t kHandleLine = PackArgb(64, 64, 64, 160);
    list.Begin(LayoutPrimitive::Lines);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const ShapeVertex& v = vertices[i];
        const VertexHandles& h = handles[i];
        // Both handle ends take the height of their vertex, so the lines run level.
        const float z = v.value * style.elevationScale;
        list.Vertex(v.x, v.y, z, kHandleLine);
        list.Vertex(v.x + h.inX, v.y + h.inY, z, kHandleLine);
        list.Vertex(v.x, v.y, z, kHandleLine);
        list.Vertex(v.x + h.outX, v.y + h.outY, z, kHandleLine);
    }
}
