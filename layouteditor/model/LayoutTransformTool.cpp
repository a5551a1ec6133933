// The Scaling, Rotating and Translating tools, and the transform of the selection that they and
// the Idle tool's moves run from the states saved at the drag's start.
#include <algorithm>

#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutEditorTools.h"

namespace Tellurix {

void TransformTool::Click(const CursorRay&, int) { ed.Transition(ToolEvent::Click); }

void TransformTool::DragStart(const CursorRay&, int) { ed.BeginTransform(); }

// Each move applies the whole transform since the press to the saved states, not a step to the
// current shapes, so rounding does not add up over a long drag. BeginTransform must have filled
// the states.
void TransformTool::Drag(const CursorRay& ray, int flags) {
    if (kind == EditorTool::Translating) {
        Translate(ed, ray);
        return;
    }
    const int dy = ed.view.GetCursorPixel().y - ed.view.GetPressPixel().y;
    const bool aroundPivot = !(flags & (LayoutShapeEditor::kMouseShift | LayoutShapeEditor::kMouseCtrl));
    Guard g(ed.Layout()->Lock());
    if (kind == EditorTool::Scaling) {
        // One pixel is one percent: 50 pixels down give 1.5. From 100 pixels up the factor would
        // reach zero or turn negative, so it stops at 0.001.
        const float factor = std::max(float(dy) * 0.01f + 1.0f, 0.001f);
        for (auto& s : ed.states) s->shape->Scale(s.get(), factor, ed.pivot, aroundPivot);
    } else {
        // Two pixels turn one degree: dy = -90 gives -45, and dy = 730 gives 365, which wraps to
        // 5.
        const int angle = (dy / 2) % 360;   // the remainder keeps the sign
        for (auto& s : ed.states) s->shape->Rotate(s.get(), float(angle), ed.pivot, aroundPivot);
    }
}

void TransformTool::DragEnd(const CursorRay&, int) { ed.EndTransform(); }

void TransformTool::Translate(LayoutShapeEditor& ed, const CursorRay& ray) {
    const FloatPoint press = ed.view.GetPressPoint();
    const FloatPoint delta{ray.x - press.x, ray.y - press.y};
    Guard g(ed.Layout()->Lock());
    for (auto& s : ed.states)
        s->shape->Translate(s.get(), delta);
}

void LayoutShapeEditor::StartTransformTool(EditorTool which) {
    if (selection.empty()) return;
    if (which == EditorTool::Rotating) Transition(ToolEvent::RotateCommand);
    else if (which == EditorTool::Scaling) Transition(ToolEvent::ScaleCommand);
    else if (which == EditorTool::Translating) Transition(ToolEvent::TranslateCommand);
}

// Saves a state for each unlocked shape and takes the mean of their positions as the pivot. With
// only locked shapes the states stay empty, the pivot keeps its old value, and EndTransform
// reports no edit.
void LayoutShapeEditor::BeginTransform() {
    LayoutGenerator* l = Layout();
    if (!l || selection.empty()) return;
    BeginDragEdit();
    Guard g(l->Lock());
    states.clear();
    // The bounds start inverted, so that the first shape included replaces all four sides.
    transformBounds = {1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f};
    float sx = 0.0f, sy = 0.0f;
    for (LayoutShape* s : selection) {
        if (s->locked) continue;
        states.push_back(s->SaveState());
        states.back()->shape = s;
        const FloatPoint p = s->GetPosition();
        sx += p.x;
        sy += p.y;
        transformBounds.Include(s->GetBounds());
    }
    if (!states.empty()) pivot = {sx / float(states.size()), sy / float(states.size())};
}

void LayoutShapeEditor::EndTransform() {
    LayoutGenerator* l = Layout();
    const std::unique_ptr<DocumentEdit> edit = TakeDragEdit();
    std::vector<LayoutShape*> moved;
    for (auto& s : states) {
        LayoutShape* shape = s->shape;
        // The shape pointer is kept before its state is handed over below, as the bounds and the
        // edit still need it.
        moved.push_back(shape);
        if (l) {
            Guard g(l->Lock());
            shape->FreeState(std::move(s));
        }
    }
    states.clear();
    if (moved.empty() || !l) return;
    // Both areas are needed: the one the shapes left and the one they now cover.
    InvalidateArea(transformBounds);
    InvalidateArea(UnionShapeBounds(moved));
    RefreshHandles();
    LayoutEdited(*edit);
}

} // namespace Tellurix
