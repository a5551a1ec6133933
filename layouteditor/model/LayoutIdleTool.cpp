// The Idle tool: a click selects, a drag moves the hovered vertex or the selection, or starts a
// rubber band over nothing; a right click opens the vertex or shape menu.
#include <algorithm>

#include "layouteditor/model/LayoutEditorTools.h"

namespace Tellurix {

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
        vertexDrag.Start();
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
    if (ed.hoveredVertex >= 0) vertexDrag.Move(ray, flags);
    else if (ed.hovered) TransformTool::Translate(ed, ray);
}

void IdleTool::DragEnd(const CursorRay&, int) {
    if (ed.hoveredVertex >= 0) vertexDrag.Release();
    else if (ed.hovered) ed.EndTransform();
    ed.SyncShapeDialog();
}

void IdleTool::RightClick() {
    ed.valueDragArmed = false;
    if (ed.hoveredVertex >= 0) {
        const ShapeHandle handle = ed.handles[size_t(ed.hoveredVertex)];
        if (handle.flags & SH_VERTEX) ed.RunVertexMenu(handle);
    } else if (ed.hovered) {
        ed.RunShapeMenu(ed.hovered);
    }
}

} // namespace Tellurix
