// The drag of a vertex handle in the Idle tool.
#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutEditorTools.h"

namespace Tellurix {

void VertexDrag::Start() { ed.BeginDragEdit(); }

// Needs a valid hoveredVertex. The ray is cut at the handle's own height, so the vertex follows
// the cursor in x and y while its z stays.
void VertexDrag::Move(const CursorRay& ray, int flags) {
    ShapeHandle& handle = ed.handles[size_t(ed.hoveredVertex)];
    ray.PointAt(handle.z * ed.ElevationScale(), handle.x, handle.y);
    if (handle.shape && !handle.shape->locked) {
        Guard g(ed.Layout()->Lock());
        handle.shape->MoveHandle(handle, LayoutShapeEditor::ShapeModifiers(flags));
    }
}

// Closes the drag's edit. The areas invalidated cover the selection's bounds at the drag's start
// and its present ones, and RefreshHandles then replaces the copies with the shapes' own handles.
void VertexDrag::Release() {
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
}

} // namespace Tellurix
