// The ValueDrag tool: a right drag over a vertex sets the vertex's value.
#include <algorithm>

#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutEditorTools.h"

namespace Tellurix {

ValueDragTool& LayoutShapeEditor::ValueDragInput() {
    return static_cast<ValueDragTool&>(*inputs[size_t(EditorTool::ValueDrag)]);
}

bool LayoutShapeEditor::ArmValueDrag() { return ValueDragInput().Arm(); }

void LayoutShapeEditor::SetValueDragValue(float value) { ValueDragInput().SetValue(value); }

void LayoutShapeEditor::OnValueDragEnd() { ValueDragInput().End(); }

// Arms only over a handle flagged SH_VERTEX. The index is stored apart from hoveredVertex, which
// hovering resets. A vertex without SH_KEY starts from 1 instead of its z.
bool ValueDragTool::Arm() {
    if (ed.hoveredVertex < 0 || !(ed.handles[size_t(ed.hoveredVertex)].flags & SH_VERTEX)) return false;
    ed.valueDragArmed = true;
    ed.valueDragVertex = ed.hoveredVertex;
    const ShapeHandle& h = ed.handles[size_t(ed.hoveredVertex)];
    ed.valueDragStart = (h.flags & SH_KEY) ? h.z : 1.0f;
    return true;
}

// Runs for every move of the drag. The value is clamped to 0..1 and written to the handle copy
// first, since MoveHandle takes the new value from that handle.
void ValueDragTool::SetValue(float value) {
    LayoutGenerator* l = ed.Layout();
    if (!l || !ed.valueDragArmed || ed.valueDragVertex < 0 || size_t(ed.valueDragVertex) >= ed.handles.size()) return;
    ed.Transition(ToolEvent::ValueDragMove);
    ed.BeginDragEdit();
    ShapeHandle& h = ed.handles[size_t(ed.valueDragVertex)];
    h.z = std::clamp(value, 0.0f, 1.0f);
    h.flags |= SH_KEY;
    Guard g(l->Lock());
    if (!h.shape->locked) h.shape->MoveHandle(h, 0);
}

void ValueDragTool::End() {
    LayoutGenerator* l = ed.Layout();
    // The view calls this after any right drag on the layout page, a pan included, so the tool
    // tells whether a value was being dragged.
    if (!l || ed.tool != EditorTool::ValueDrag) return;
    const std::unique_ptr<DocumentEdit> edit = ed.TakeDragEdit();
    if (ed.valueDragVertex >= 0 && size_t(ed.valueDragVertex) < ed.handles.size()) {
        ShapeHandle& h = ed.handles[size_t(ed.valueDragVertex)];
        h.flags |= SH_KEY;
        {
            Guard g(l->Lock());
            h.shape->ReleaseHandle(h, 0.0f);
        }
        ed.InvalidateArea(h.shape->GetBounds());
        ed.InvalidateHandleArea(h);
        ed.LayoutEdited(*edit);
    }
    ed.Transition(ToolEvent::ValueDragEnd);
    ed.valueDragVertex = -1;
    ed.valueDragArmed = false;
    // The handles are rebuilt last, because the block above works through a reference into the
    // vector that this call clears.
    ed.RefreshHandles();
}

} // namespace Tellurix
