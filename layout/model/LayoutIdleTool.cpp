// The Idle tool: a click selects, a drag moves the hovered vertex or the selection, or starts
// a rubber band over nothing.
#include <algorithm>

#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layout/model/LayoutEditorTools.h"

namespace Tellurix {

// Handles the left button while no other mode is active, acting on what the last hover left in the
// editor. A hovered vertex handle wins over a hovered shape, and with neither under the cursor a
// drag start passes the rest of the drag to the rubber band tool. A drag start opens the edit or
// saves the shapes' states, the drag works from them and the drag end closes the same branch, so
// hoveredVertex and hovered must keep their values in between.
void IdleTool::Click(const CursorRay&, int flags) {
    LayoutShape* h = ed.hovered;
    if (!h) {
        ed.selection.clear();
        ed.SyncShapeDialog();
        ed.RefreshHandles();
        return;
    }
    // Repeated clicks on a selected shape walk down the overlapping ones.
    if (ed.IsSelected(h) && ed.candidates.size() >= 2) {
        // With overlapping candidates A, B, C and C selected under the cursor, the next clicks
        // select B, then A, and then wrap round to C.
        auto it = std::find(ed.candidates.begin(), ed.candidates.end(), h);
        if (it != ed.candidates.end())
            h = it == ed.candidates.begin() ? ed.candidates.back() : *(it - 1);
        ed.hovered = h;
    }
    if (flags & (LayoutShapeEditor::kMouseShift | LayoutShapeEditor::kMouseCtrl))
        ed.ToggleSelection(h, true);
    else if (!ed.IsSelected(h))
        ed.SelectOnly(h);
}

void IdleTool::DragStart(const CursorRay& ray, int flags) {
    ed.dragStartBounds = LayoutShapeEditor::UnionShapeBounds(ed.selection);
    if (ed.hoveredVertex >= 0) {
        ed.BeginDragEdit();
        return;
    }
    if (ed.hovered) {
        if (flags & (LayoutShapeEditor::kMouseShift | LayoutShapeEditor::kMouseCtrl))
            ed.ToggleSelection(ed.hovered, true);
        else if (!ed.IsSelected(ed.hovered))
            ed.SelectOnly(ed.hovered);
        ed.BeginTransform();
        return;
    }
    ed.Transition(ToolEvent::RubberBandStart);
    ed.corner = {ray.x, ray.y};
}

void IdleTool::Drag(const CursorRay& ray, int flags) {
    if (ed.hoveredVertex >= 0) {
        ShapeHandle& handle = ed.handles[size_t(ed.hoveredVertex)];
        ray.PointAt(handle.z * ed.ElevationScale(), handle.x, handle.y);
        if (handle.shape && !handle.shape->locked) {
            Guard g(ed.Layout()->Lock());
            handle.shape->MoveHandle(handle, LayoutShapeEditor::ShapeModifiers(flags));
        }
    } else if (ed.hovered) {
        Translate(ed, ray);
    }
}

void IdleTool::DragEnd(const CursorRay&, int) {
    if (ed.hoveredVertex >= 0) {
        const std::unique_ptr<DocumentEdit> edit = ed.TakeDragEdit();
        const ShapeHandle handle = ed.handles[size_t(ed.hoveredVertex)];
        ed.InvalidateHandleArea(handle);
        {
            Guard g(ed.Layout()->Lock());
            if (handle.shape) handle.shape->ReleaseHandle(handle, ed.HandleScale());
        }
        ed.InvalidateHandleArea(handle);
        ed.InvalidateArea(ed.dragStartBounds);
        ed.InvalidateArea(LayoutShapeEditor::UnionShapeBounds(ed.selection));
        ed.RefreshHandles();
        ed.LayoutEdited(*edit);
    } else if (ed.hovered) {
        ed.EndTransform();
    }
    ed.SyncShapeDialog();
}

void IdleTool::Translate(LayoutShapeEditor& ed, const CursorRay& ray) {
    // The offset is the whole way from the press, not the step since the last event, which is why
    // each shape gets its saved state along with it. A press at (2, 3) and a cursor at (5, 1) give
    // (3, -2).
    const FloatPoint press = ed.view.GetPressPoint();
    const FloatPoint delta{ray.x - press.x, ray.y - press.y};
    Guard g(ed.Layout()->Lock());
    for (auto& s : ed.states)
        s->shape->Translate(s.get(), delta);
}

} // namespace Tellurix
