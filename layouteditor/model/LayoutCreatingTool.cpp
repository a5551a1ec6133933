// The Creating tool and the choice of the shape type it makes.
#include <cmath>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutEditorTools.h"
#include "layout/shapes/LineBasedShape.h"

namespace Tellurix {

void LayoutShapeEditor::ChooseShapeType(int32_t typeId) {
    creationType = typeId;
    Transition(ToolEvent::ChooseShapeType);
    ClearSelection();
    creating.reset();
    ShowToolHint();
}

void CreatingTool::ButtonDown(int flags) {
    LayoutGenerator* l = ed.Layout();
    if (!ed.creating) {
        ed.creating.reset(l->CreateShape(ed.creationType));
        if (!ed.creating) return;
        ed.creating->curve = ed.brushCurve;
        ed.creating->ApplyProperties(ed.brush);
    }
    // A press on the first vertex of an outline adds no vertex: with three or more its
    // release closes the polygon.
    ed.closing = PressClosesOutline(ed.view.GetPressPoint());
    if (!ed.closing) ed.creating->BeginCreate(ed.view.GetPressPoint(), LayoutShapeEditor::ShapeModifiers(flags));
}

void CreatingTool::Click(const CursorRay& ray, int flags) { End(ray, flags, false); }

void CreatingTool::Drag(const CursorRay& ray, int flags) {
    if (!ed.creating || ed.closing) return;
    ed.creating->op = (flags & LayoutShapeEditor::kMouseCtrl) ? SHAPE_OP_SUBTRACT : SHAPE_OP_MAXIMUM;
    ed.creating->DragCreate({ray.x, ray.y}, LayoutShapeEditor::ShapeModifiers(flags));
}

void CreatingTool::DragEnd(const CursorRay& ray, int flags) { End(ray, flags, true); }

void CreatingTool::Track(const CursorRay& ray) {
    if (auto* line = dynamic_cast<LineBasedShape*>(ed.creating.get()); line && line->creating)
        line->createPoint = {ray.x, ray.y};
}

void CreatingTool::RightClick() {
    // A right click finishes the shape under creation (a shape that cannot stand is dropped)
    // and leaves the tool, so the next click does not start another shape.
    if (ed.creating) {
        if (ed.creating->IsValid()) {
            Finish(false, false, true);
        } else {
            // Nothing joined the layout: no edit.
            ed.creating.reset();
            ed.doc.PreviewSelectedDevice();
        }
    }
    ToolInput::RightClick();
}

std::string CreatingTool::Hint() const {
    const auto* line = dynamic_cast<const LineBasedShape*>(ed.creating.get());
    const bool started = line && !line->vertices.empty();
    switch (ed.creationType) {
    case kShapeBox: return LayoutShapeEditor::kBoxHint;
    case kShapeCircle: return LayoutShapeEditor::kCircleHint;
    case kShapePolygon: return started ? LayoutShapeEditor::kPolygonNextHint : LayoutShapeEditor::kPolygonFirstHint;
    case kShapeLines: return started ? LayoutShapeEditor::kLineNextHint : LayoutShapeEditor::kLineFirstHint;
    default: return started ? LayoutShapeEditor::kShapeNextHint : LayoutShapeEditor::kShapeFirstHint;
    }
}

void CreatingTool::End(const CursorRay& ray, int flags, bool afterDrag) {
    if (!ed.creating) return;
    const bool ctrl = (flags & LayoutShapeEditor::kMouseCtrl) != 0;
    if (ed.closing) {
        // The press on the first vertex closes the outline: the polygon is finished as it
        // stands, and the tool is left.
        ed.closing = false;
        if (ed.creating->IsValid()) {
            Finish(ctrl, true, false);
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
        Finish(ctrl, afterDrag, false);
    else
        ed.creating.reset();
    ed.ShowToolHint();
}

bool CreatingTool::PressClosesOutline(FloatPoint press) const {
    const auto* line = dynamic_cast<const LineBasedShape*>(ed.creating.get());
    if (!line || !line->IsClosed() || line->vertices.empty()) return false;
    const ShapeVertex& first = line->vertices.front();
    return std::abs(first.x - press.x) + std::abs(first.y - press.y) <
           LayoutShapeEditor::kCloseDistance * ed.HandleScale();
}

void CreatingTool::Finish(bool ctrl, bool stopCreating, bool rightClick) {
    LayoutGenerator* l = ed.Layout();
    LayoutShape* shape = ed.creating.get();
    DocumentEdit edit(ed.doc);
    {
        Guard g(l->Lock());
        if (stopCreating || rightClick) shape->StopCreating();
        shape->ApplyProperties(ed.brush);
        shape->curve = ed.brushCurve;
        if (ctrl && !rightClick) shape->op = SHAPE_OP_SUBTRACT;
        l->AddShape(ed.creating.release());
    }
    ed.InvalidateArea(shape->GetBounds());
    ed.LayoutEdited(edit);
    if (!rightClick) ed.view.RefreshShapeList();
}

} // namespace Tellurix
