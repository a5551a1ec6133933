// The ValueDrag tool: a right drag over a vertex sets the vertex's value.
#include <algorithm>

#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layout/model/LayoutEditorTools.h"

namespace Tellurix {

// Needs a hovered handle flagged SH_VERTEX; otherwise it returns false and leaves the armed state
// as it was. The handle is remembered by index into handles.
bool LayoutShapeEditor::ArmValueDrag() {
    if (hoveredVertex < 0 || !(handles[size_t(hoveredVertex)].flags & SH_VERTEX)) return false;
    valueDragArmed = true;
    valueDragVertex = hoveredVertex;
    const ShapeHandle& h = handles[size_t(hoveredVertex)];
    // A vertex without SH_KEY starts from 1.0 rather than from its stored z.
    valueDragStart = (h.flags & SH_KEY) ? h.z : 1.0f;
    return true;
}

void LayoutShapeEditor::SetValueDragValue(float value) {
    LayoutGenerator* l = Layout();
    if (!l || !valueDragArmed || valueDragVertex < 0 || size_t(valueDragVertex) >= handles.size()) return;
    Transition(ToolEvent::ValueDragMove);
    BeginDragEdit();
    ShapeHandle& h = handles[size_t(valueDragVertex)];
    h.z = std::clamp(value, 0.0f, 1.0f);
    h.flags |= SH_KEY;
    Guard g(l->Lock());
    // h refers to the entry in handles, so the clamped value and SH_KEY stay there even when a
    // locked shape skips MoveHandle.
    if (!h.shape->locked) h.shape->MoveHandle(h, 0);
}

void LayoutShapeEditor::OnValueDragEnd() {
    LayoutGenerator* l = Layout();
    if (!l || tool != EditorTool::ValueDrag) return;
    const std::unique_ptr<DocumentEdit> edit = TakeDragEdit();
    if (valueDragVertex >= 0 && size_t(valueDragVertex) < handles.size()) {
        ShapeHandle& h = handles[size_t(valueDragVertex)];
        h.flags |= SH_KEY;
        {
            // The lock covers only the release and ends before the invalidation calls.
            Guard g(l->Lock());
            h.shape->ReleaseHandle(h, 0.0f);
        }
        InvalidateArea(h.shape->GetBounds());
        InvalidateHandleArea(h);
        LayoutEdited(*edit);
    }
    Transition(ToolEvent::ValueDragEnd);
    // The index is cleared only after the release above has used it.
    valueDragVertex = -1;
    valueDragArmed = false;
    RefreshHandles();
}

} // namespace Tellurix
