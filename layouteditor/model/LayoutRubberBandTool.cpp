// The RubberBand tool: a drag over nothing selects the shapes whose positions the rectangle
// holds.
#include <algorithm>

#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutEditorTools.h"

namespace Tellurix {

// Only the moving corner is kept here. The press point stays with the view, and DragEnd joins the
// two.
void RubberBandTool::Drag(const CursorRay& ray, int) { ed.corner = {ray.x, ray.y}; }

void RubberBandTool::DragEnd(const CursorRay&, int flags) {
    const FloatPoint p = ed.view.GetPressPoint();
    ShapeBounds r;
    // A drag may run in any direction, so the corners are sorted: pressed at (8, 2) and dragged to
    // (3, 6) gives x 3..8 and y 2..6.
    r.x0 = std::min(p.x, ed.corner.x);
    r.x1 = std::max(p.x, ed.corner.x);
    r.y0 = std::min(p.y, ed.corner.y);
    r.y1 = std::max(p.y, ed.corner.y);
    if (!(flags & (LayoutShapeEditor::kMouseShift | LayoutShapeEditor::kMouseCtrl))) {
        ed.selection.clear();
        ed.SyncShapeDialog();
        ed.RefreshHandles();
    }
    for (LayoutShape* s : ed.Layout()->Shapes()) {
        const FloatPoint at = s->GetPosition();
        if (r.Contains(at.x, at.y)) ed.ToggleSelection(s, false);
    }
    ed.Transition(ToolEvent::DragEnd);
}

} // namespace Tellurix
