// The Creating tool: a press makes the shape of the chosen type, and the shape's own creation
// steps take the clicks and drags until it is finished, closed or dropped.
#include <cmath>

#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layout/model/LayoutEditorTools.h"
#include "layout/shapes/LineBasedShape.h"

namespace Tellurix {

void CreatingTool::Click(const CursorRay& ray, int flags) { End(ray, flags, false); }

void CreatingTool::Drag(const CursorRay& ray, int flags) {
    if (!ed.creating || ed.closing) return;
    ed.creating->op = (flags & LayoutShapeEditor::kMouseCtrl) ? SHAPE_OP_SUBTRACT : SHAPE_OP_MAXIMUM;
    ed.creating->DragCreate({ray.x, ray.y}, LayoutShapeEditor::ShapeModifiers(flags));
}

void CreatingTool::DragEnd(const CursorRay& ray, int flags) { End(ray, flags, true); }

void CreatingTool::End(const CursorRay& ray, int flags, bool afterDrag) {
    if (!ed.creating) return;
    const bool ctrl = (flags & LayoutShapeEditor::kMouseCtrl) != 0;
    if (ed.closing) {
        // The press on the first vertex closes the outline: the polygon is finished as it
        // stands, and the tool is left.
        ed.closing = false;
        if (ed.creating->IsValid()) {
            ed.FinishCreation(ctrl, true, false);
            ed.Transition(ToolEvent::ShapeClosed);
            ed.view.RefreshCursor();
        }
        return;
    }
    if (ed.creating->EndCreate({ray.x, ray.y}, LayoutShapeEditor::ShapeModifiers(flags))) {
        ed.ShowToolHint();
        return;   // the shape wants further clicks
    }
    if (ed.creating->IsValid())
        ed.FinishCreation(ctrl, afterDrag, false);
    else
        ed.creating.reset();
    ed.ShowToolHint();
}

std::string LayoutShapeEditor::ToolHint() const {
    if (tool != EditorTool::Creating) return {};
    const auto* line = dynamic_cast<const LineBasedShape*>(creating.get());
    const bool started = line && !line->vertices.empty();
    switch (creationType) {
    case kShapeBox: return kBoxHint;
    case kShapeCircle: return kCircleHint;
    case kShapePolygon: return started ? kPolygonNextHint : kPolygonFirstHint;
    case kShapeLines: return started ? kLineNextHint : kLineFirstHint;
    default: return started ? kShapeNextHint : kShapeFirstHint;
    }
}

bool LayoutShapeEditor::PressClosesOutline(FloatPoint press) const {
    const auto* line = dynamic_cast<const LineBasedShape*>(creating.get());
    if (!line || !line->IsClosed() || line->vertices.empty()) return false;
    const ShapeVertex& first = line->vertices.front();
    return std::abs(first.x - press.x) + std::abs(first.y - press.y) < kCloseDistance * HandleScale();
}

void LayoutShapeEditor::TrackCreation(const CursorRay& ray) {
    if (tool != EditorTool::Creating) return;
    if (auto* line = dynamic_cast<LineBasedShape*>(creating.get()); line && line->creating) line->createPoint = {ray.x, ray.y};
}

void LayoutShapeEditor::ChooseShapeType(int32_t typeId) {
    creationType = typeId;
    Transition(ToolEvent::ChooseShapeType);
    ClearSelection();
    creating.reset();
    ShowToolHint();
}

void LayoutShapeEditor::OnButtonDown(int flags) {
    LayoutGenerator* l = Layout();
    if (!l || tool != EditorTool::Creating) return;
    if (!creating) {
        creating.reset(l->CreateShape(creationType));
        if (!creating) return;
        creating->curve = brushCurve;
        creating->ApplyProperties(brush);
    }
    // A press on the first vertex of an outline adds no vertex: with three or more its
    // release closes the polygon.
    closing = PressClosesOutline(view.GetPressPoint());
    if (!closing) creating->BeginCreate(view.GetPressPoint(), ShapeModifiers(flags));
}

void LayoutShapeEditor::FinishCreation(bool ctrl, bool stopCreating, bool rightClick) {
    LayoutGenerator* l = Layout();
    LayoutShape* shape = creating.get();
    DocumentEdit edit(doc);
    {
        Guard g(l->Lock());
        if (stopCreating || rightClick) shape->StopCreating();
        shape->ApplyProperties(brush);
        shape->curve = brushCurve;
        if (ctrl && !rightClick) shape->op = SHAPE_OP_SUBTRACT;
        l->AddShape(creating.release());
    }
    InvalidateArea(shape->GetBounds());
    LayoutEdited(edit);
    if (!rightClick) view.RefreshShapeList();
}

} // namespace Tellurix
