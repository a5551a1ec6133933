/*
 * Edits the shapes of the current layout through the mouse, menus, clipboard and property dialog.
 * Left-button events go to the input object of the active tool, and one transition table decides
 * which tool follows. The tools share the editor's hover results, selection, handle copies and
 * saved shape states, so a hover has to come before the click or drag that uses it. A typical
 * change opens a document edit, alters the shapes under the layout's lock, redraws the touched
 * area, then marks the layout changed and ends the edit. Hover and saved states are dropped before
 * cut or deleted shapes leave the layout.
 */
#include "layout/model/LayoutShapeEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/world/DeviceWorld.h"
#include "layout/LayoutGenerator.h"
#include "layout/shapes/LineBasedShape.h"

namespace Tellurix {

using Guard = std::lock_guard<std::recursive_mutex>;

// A pure function: it returns the next tool and changes nothing, and the switch takes effect in
// SetTool. An event that does not fit the current tool gives that tool back. ScaleCommand in
// Rotating gives Scaling, for example, but in Creating it gives Creating, so a command cannot
// interrupt a shape under creation.
EditorTool ToolAfter(EditorTool tool, ToolEvent event) {
    const bool transform = tool == EditorTool::Scaling || tool == EditorTool::Rotating ||
                           tool == EditorTool::Translating;
    const bool commandable = transform || tool == EditorTool::Idle;
    switch (event) {
    case ToolEvent::ChooseShapeType: return EditorTool::Creating;
    case ToolEvent::MakeCurrent: return EditorTool::Idle;
    // A click leaves a transform mode, while DragEnd does not, so several drags can follow one
    // another in Scaling, Rotating or Translating.
    case ToolEvent::Click: return transform ? EditorTool::Idle : tool;
    case ToolEvent::RightClick: return transform || tool == EditorTool::Creating ? EditorTool::Idle : tool;
    case ToolEvent::ShapeClosed: return tool == EditorTool::Creating ? EditorTool::Idle : tool;
    case ToolEvent::RubberBandStart: return tool == EditorTool::Idle ? EditorTool::RubberBand : tool;
    case ToolEvent::DragEnd: return tool == EditorTool::RubberBand ? EditorTool::Idle : tool;
    case ToolEvent::RotateCommand: return commandable ? EditorTool::Rotating : tool;
    case ToolEvent::ScaleCommand: return commandable ? EditorTool::Scaling : tool;
    case ToolEvent::TranslateCommand: return commandable ? EditorTool::Translating : tool;
    case ToolEvent::ValueDragMove: return tool == EditorTool::Idle ? EditorTool::ValueDrag : tool;
    case ToolEvent::ValueDragEnd: return tool == EditorTool::ValueDrag ? EditorTool::Idle : tool;
    }
    return tool;
}

// ---- the tools: each takes the left-button events of its mode ----

class LayoutShapeEditor::ToolInput {
public:
    explicit ToolInput(LayoutShapeEditor& e) : ed(e) {}
    virtual ~ToolInput() = default;
    // The empty handlers serve modes that ignore an event. ValueDrag uses this class as it is, so
    // left-button events do nothing there.
    virtual void Click(const CursorRay&, int) {}
    virtual void DragStart(const CursorRay&, int) {}
    virtual void Drag(const CursorRay&, int) {}
    virtual void DragEnd(const CursorRay&, int) {}
protected:
    LayoutShapeEditor& ed;
};

class IdleTool : public LayoutShapeEditor::ToolInput {
public:
    using ToolInput::ToolInput;
    void Click(const CursorRay&, int flags) override {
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
        // h may by now be the shape below the one hovered, and that is the one toggled or
        // selected. Without Shift or Ctrl, a click on a selected shape that nothing overlaps
        // leaves a multiple selection as it is.
        if (flags & (LayoutShapeEditor::kMouseShift | LayoutShapeEditor::kMouseCtrl))
            ed.ToggleSelection(h, true);
        else if (!ed.IsSelected(h))
            ed.SelectOnly(h);
    }
    void DragStart(const CursorRay& ray, int flags) override {
        // Taken before a handle moves, so DragEnd can redraw the area the shapes leave as well as
        // the one they reach.
        ed.dragStartBounds = LayoutShapeEditor::UnionShapeBounds(ed.selection);
        if (ed.hoveredVertex >= 0) {
            // The edit is opened before the first MoveHandle and stays open until DragEnd takes
            // it, so the whole handle drag shares one edit.
            ed.BeginDragEdit();
            return;
        }
        if (ed.hovered) {
            // Shift or Ctrl on a selected shape takes it out, and the drag then moves the shapes
            // that remain selected. With none left, BeginTransform does nothing.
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
    void Drag(const CursorRay& ray, int flags) override {
        if (ed.hoveredVertex >= 0) {
            ShapeHandle& handle = ed.handles[size_t(ed.hoveredVertex)];
            // The cursor is taken at the handle's own height, not on the ground plane. The result
            // goes straight into the stored handle through the reference, so the handle list
            // follows the drag even before it is refreshed.
            ray.PointAt(handle.z * ed.ElevationScale(), handle.x, handle.y);
            if (handle.shape && !handle.shape->locked) {
                Guard g(ed.Layout()->Lock());
                handle.shape->MoveHandle(handle, LayoutShapeEditor::ShapeModifiers(flags));
            }
        } else if (ed.hovered) {
            Translate(ed, ray);
        }
    }
    void DragEnd(const CursorRay&, int) override {
        if (ed.hoveredVertex >= 0) {
            const std::unique_ptr<DocumentEdit> edit = ed.TakeDragEdit();
            const ShapeHandle handle = ed.handles[size_t(ed.hoveredVertex)];
            // The shapes joined at the handle are looked up on both sides of the release, so a
            // shape found at only one of the two moments is still redrawn.
            ed.InvalidateHandleArea(handle);
            {
                Guard g(ed.Layout()->Lock());
                if (handle.shape) handle.shape->ReleaseHandle(handle, ed.HandleScale());
            }
            ed.InvalidateHandleArea(handle);
            ed.InvalidateArea(ed.dragStartBounds);
            ed.InvalidateArea(LayoutShapeEditor::UnionShapeBounds(ed.selection));
            // This also sets hoveredVertex back to -1, so nothing after it may use the index of
            // the dragged handle.
            ed.RefreshHandles();
            ed.LayoutEdited(*edit);
        } else if (ed.hovered) {
            ed.EndTransform();
        }
        ed.SyncShapeDialog();
    }
    // Every saved state moved by the drag from the pressed point.
    static void Translate(LayoutShapeEditor& ed, const CursorRay& ray) {
        const FloatPoint press = ed.view.GetPressPoint();
        const FloatPoint delta{ray.x - press.x, ray.y - press.y};
        // One lock spans all the shapes, so a reader that takes the same lock cannot see half of
        // the selection moved.
        Guard g(ed.Layout()->Lock());
        for (auto& s : ed.states)
            s->shape->Translate(s.get(), delta);
    }
};

class CreatingTool : public LayoutShapeEditor::ToolInput {
public:
    using ToolInput::ToolInput;
    void Click(const CursorRay& ray, int flags) override { End(ray, flags, false); }
    void Drag(const CursorRay& ray, int flags) override {
        if (!ed.creating || ed.closing) return;
        // Ctrl is read at each drag event, so pressing or releasing it switches the operation
        // while the shape is being drawn. FinishCreation tests it once more at the end.
        ed.creating->op = (flags & LayoutShapeEditor::kMouseCtrl) ? SHAPE_OP_SUBTRACT : SHAPE_OP_MAXIMUM;
        ed.creating->DragCreate({ray.x, ray.y}, LayoutShapeEditor::ShapeModifiers(flags));
    }
    void DragEnd(const CursorRay& ray, int flags) override { End(ray, flags, true); }
private:
    // Clicks and drag ends share this path. While EndCreate returns true the shape stays in
    // creation. Otherwise a valid shape joins the layout and an invalid one is discarded, and both
    // leave creating empty, so the next press starts another shape of the same type with the tool
    // still in Creating.
    void End(const CursorRay& ray, int flags, bool afterDrag) {
        if (!ed.creating) return;
        const bool ctrl = (flags & LayoutShapeEditor::kMouseCtrl) != 0;
        if (ed.closing) {
            // The press on the first vertex closes the outline: the polygon is finished as it
            // stands, and the tool is left.
            ed.closing = false;
            // An outline that is not valid yet stays in creation: only the closing flag is reset,
            // and later presses can add more vertices.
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
        // afterDrag is passed as stopCreating, so on this path StopCreating is called for a shape
        // ended by a drag and not for one ended by a click.
        if (ed.creating->IsValid())
            ed.FinishCreation(ctrl, afterDrag, false);
        else
            ed.creating.reset();
        ed.ShowToolHint();
    }
};

class RubberBandTool : public LayoutShapeEditor::ToolInput {
public:
    using ToolInput::ToolInput;
    void Drag(const CursorRay& ray, int) override { ed.corner = {ray.x, ray.y}; }
    void DragEnd(const CursorRay&, int flags) override {
        const FloatPoint p = ed.view.GetPressPoint();
        ShapeBounds r;
        // Taking the minimum and maximum makes the box independent of the drag's direction: a
        // press at (5, 1) dragged to (2, 4) gives x from 2 to 5 and y from 1 to 4.
        r.x0 = std::min(p.x, ed.corner.x);
        r.x1 = std::max(p.x, ed.corner.x);
        r.y0 = std::min(p.y, ed.corner.y);
        r.y1 = std::max(p.y, ed.corner.y);
        // Without Shift or Ctrl the box replaces the selection. With either it adds to it, since
        // the false passed to ToggleSelection below keeps shapes that are already selected.
        if (!(flags & (LayoutShapeEditor::kMouseShift | LayoutShapeEditor::kMouseCtrl))) {
            ed.selection.clear();
            ed.SyncShapeDialog();
            ed.RefreshHandles();
        }
        for (LayoutShape* s : ed.Layout()->Shapes()) {
            // A shape is caught by its position point and not by its bounds, so one that merely
            // overlaps the box stays out.
            const FloatPoint at = s->GetPosition();
            if (r.Contains(at.x, at.y)) ed.ToggleSelection(s, false);
        }
        ed.Transition(ToolEvent::DragEnd);
    }
};

class TransformTool : public LayoutShapeEditor::ToolInput {
public:
    TransformTool(LayoutShapeEditor& e, EditorTool kind) : ToolInput(e), kind(kind) {}
    void Click(const CursorRay&, int) override { ed.Transition(ToolEvent::Click); }
    void DragStart(const CursorRay&, int) override { ed.BeginTransform(); }
    void Drag(const CursorRay& ray, int flags) override {
        if (kind == EditorTool::Translating) {
            IdleTool::Translate(ed, ray);
            return;
        }
        const int dy = ed.view.GetCursorPixel().y - ed.view.GetPressPixel().y;
        // By default the shapes turn or scale about the shared pivot set in BeginTransform;
        // holding Shift or Ctrl switches that off.
        const bool aroundPivot = !(flags & (LayoutShapeEditor::kMouseShift | LayoutShapeEditor::kMouseCtrl));
        Guard g(ed.Layout()->Lock());
        if (kind == EditorTool::Scaling) {
            // A dy of 50 gives 1.5 and -50 gives 0.5. At -200 the sum would be -1, and the floor
            // of 0.001 keeps the factor positive so a shape is neither mirrored nor reduced to
            // nothing.
            const float factor = std::max(float(dy) * 0.01f + 1.0f, 0.001f);
            for (auto& s : ed.states) s->shape->Scale(s.get(), factor, ed.pivot, aroundPivot);
        } else {
            // Two pixels make one degree in whole numbers: a dy of 45 gives 22, -90 gives -45, and
            // 800 gives 400, which wraps to 40.
            const int angle = (dy / 2) % 360;   // the remainder keeps the sign
            for (auto& s : ed.states) s->shape->Rotate(s.get(), float(angle), ed.pivot, aroundPivot);
        }
    }
    void DragEnd(const CursorRay&, int) override { ed.EndTransform(); }
private:
    EditorTool kind;
};

// ---- construction ----

LayoutShapeEditor::LayoutShapeEditor(CTellurixDoc& d, LayoutEditorView& v, LayoutExplorer& e)
    : doc(d), view(v), explorer(e) {
    // Starting values of the brush, the properties a new shape receives at its first press and
    // again when it is finished.
    brush.strength = 1.0f;
    brush.opacity = 1.0f;
    brush.falloff = 0.5f;
    brush.breakup = 0.5f;
    brush.op = 0;
    brush.falloff_type = 0;
    brush.falloff_curve = 0;
    brush.fade = 1.0f;
    hints.defaultText = kDefaultHint;
    // The array is indexed by EditorTool, so each tool that SetTool can reach needs an entry, or
    // the next mouse event would call through a null pointer. The objects live as long as the
    // editor, which lets a handler call Transition on itself and still return normally.
    inputs[size_t(EditorTool::Idle)] = std::make_unique<IdleTool>(*this);
    inputs[size_t(EditorTool::Creating)] = std::make_unique<CreatingTool>(*this);
    inputs[size_t(EditorTool::RubberBand)] = std::make_unique<RubberBandTool>(*this);
    for (EditorTool t : {EditorTool::Scaling, EditorTool::Rotating, EditorTool::Translating})
        inputs[size_t(t)] = std::make_unique<TransformTool>(*this, t);
    inputs[size_t(EditorTool::ValueDrag)] = std::make_unique<ToolInput>(*this);   // right button only
    input = inputs[size_t(EditorTool::Idle)].get();
}

// Defined here, where ToolInput is a complete type, because destroying the owned tool objects
// requires it.
LayoutShapeEditor::~LayoutShapeEditor() = default;

// The hint is refreshed just when the tool really changes. Code that replaces or drops the shape
// in creation while staying in the same tool has to call ShowToolHint itself. The closing flag
// belongs to Creating and is dropped on leaving it.
void LayoutShapeEditor::SetTool(EditorTool t) {
    const bool changed = t != tool;
    tool = t;
    input = inputs[size_t(t)].get();
    if (t != EditorTool::Creating) closing = false;
    if (changed) ShowToolHint();
}

std::string LayoutShapeEditor::ToolHint() const {
    if (tool != EditorTool::Creating) return {};
    // With nothing in creation the cast of a null pointer gives null, so the hint for the first
    // point is chosen. The same holds for a shape that is not line based.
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

// Keeps at most one tool hint on the hint stack, with toolHintShown recording whether it is there.
// The old text is popped before the new one is pushed, so the tool's hint must be the top entry
// whenever this runs. An unchanged text is left in place, and an empty one just removes the old.
void LayoutShapeEditor::ShowToolHint() {
    const std::string text = ToolHint();
    if (toolHintShown && !text.empty() && hints.Top() == text) return;
    if (toolHintShown) hints.Pop();
    toolHintShown = !text.empty();
    if (toolHintShown) hints.Push(text);
}

bool LayoutShapeEditor::PressClosesOutline(FloatPoint press) const {
    const auto* line = dynamic_cast<const LineBasedShape*>(creating.get());
    if (!line || !line->IsClosed() || line->vertices.empty()) return false;
    const ShapeVertex& first = line->vertices.front();
    // The distance is the sum of both offsets, not the straight line, and the tolerance grows with
    // the zoom up to the cap in HandleScale. The number of vertices is not checked here;
    // CreatingTool::End asks IsValid before it closes the outline.
    return std::abs(first.x - press.x) + std::abs(first.y - press.y) < kCloseDistance * HandleScale();
}

void LayoutShapeEditor::TrackCreation(const CursorRay& ray) {
    if (tool != EditorTool::Creating) return;
    // Between clicks, a line-based shape still in creation takes the cursor as its createPoint.
    // Other shapes are left alone.
    if (auto* line = dynamic_cast<LineBasedShape*>(creating.get()); line && line->creating) line->createPoint = {ray.x, ray.y};
}

void LayoutShapeEditor::Transition(ToolEvent event) { SetTool(ToolAfter(tool, event)); }

void LayoutShapeEditor::StartTransformTool(EditorTool which) {
    // A transform needs something to act on, so without a selection the current tool stays.
    if (selection.empty()) return;
    if (which == EditorTool::Rotating) Transition(ToolEvent::RotateCommand);
    else if (which == EditorTool::Scaling) Transition(ToolEvent::ScaleCommand);
    else if (which == EditorTool::Translating) Transition(ToolEvent::TranslateCommand);
}

void LayoutShapeEditor::ChooseShapeType(int32_t typeId) {
    creationType = typeId;
    Transition(ToolEvent::ChooseShapeType);
    ClearSelection();
    creating.reset();
    // Needed although Transition may already have shown a hint: going from box to circle is no
    // change of tool, so SetTool would leave the box text standing. It comes after the reset
    // because ToolHint looks at the shape in creation.
    ShowToolHint();
}

LayoutGenerator* LayoutShapeEditor::Layout() const {
    // current is -1 when there are no layouts, and MakeCurrent stores its index unchecked, so
    // callers must be ready for null.
    if (current < 0 || size_t(current) >= layouts.size()) return nullptr;
    return layouts[size_t(current)];
}

float LayoutShapeEditor::HandleScale() const { return std::min(view.GetZoom(), 8.0f); }

// Converts a handle's z into a height for the cursor ray. A plain mask has no elevation, and
// neither has a world or area whose lookup throws; both give 0, which places the handles at height
// zero.
float LayoutShapeEditor::ElevationScale() const {
    LayoutGenerator* l = Layout();
    if (l && l->plainMask) return 0.0f;
    try {
        return doc.GetActiveWorld()->GetActiveArea().elevationRange;
    } catch (const std::exception&) {
        return 0.0f;
    }
}

// ---- layouts ----

bool LayoutShapeEditor::RefreshLayouts() {
    // The list is rebuilt from nothing. A device counts as a layout by the first four characters
    // of its tag alone, and the static_cast relies on that.
    layouts.clear();
    try {
        for (Device* d : doc.GetActiveWorld()->devices)
            if (d && std::string_view(d->GetTag()).substr(0, 4) == LayoutGenerator::kTag)
                layouts.push_back(static_cast<LayoutGenerator*>(d));
    } catch (const std::exception&) {
        // no active world: no layouts
    }
    // Nothing kept may point into a device that left the world.
    if (creating && std::find(layouts.begin(), layouts.end(), creating->owner) == layouts.end())
        creating.reset();
    states.clear();   // their shapes may be gone: dropped without touching them
    dragEdit.reset();
    ForgetShapes({});
    hovered = nullptr;
    candidates.clear();
    // This has to come before the two calls below, which read the selected shapes, and those may
    // no longer exist.
    selection.clear();
    SyncShapeDialog();
    RefreshHandles();
    view.RefreshShapeList();
    ShowToolHint();
    // With two layouts left and current at 5, current becomes 1; with none left it becomes -1. The
    // unsigned cast turns -1 into a large number, so that value also lands here and moves to the
    // last layout if there is one. The result tells the caller that the index was out of range.
    if (unsigned(current) >= layouts.size()) {
        current = int(layouts.size()) - 1;
        return true;
    }
    return false;
}

void LayoutShapeEditor::MakeCurrent(int index) {
    // Everything that refers to the old layout's shapes is dropped before the index changes. The
    // selection is empty by the time the dialog and the handles are refreshed, so both are
    // cleared.
    creating.reset();
    states.clear();
    dragEdit.reset();
    hovered = nullptr;
    candidates.clear();
    selection.clear();
    current = index;
    Transition(ToolEvent::MakeCurrent);
    SyncShapeDialog();
    RefreshHandles();
}

// Must run while the shapes in the list are still alive, because FreeState is called on them. The
// selection is not touched, so callers clear it themselves. Even an empty list resets the hovered
// vertex and ends a value drag, which is what RefreshLayouts uses it for.
void LayoutShapeEditor::ForgetShapes(const std::vector<LayoutShape*>& gone) {
    auto isGone = [&](const LayoutShape* s) { return std::find(gone.begin(), gone.end(), s) != gone.end(); };
    if (hovered && isGone(hovered)) hovered = nullptr;
    std::erase_if(candidates, isGone);
    for (auto it = states.begin(); it != states.end();) {
        if (isGone((*it)->shape)) {
            // The pointer is read out first because the move empties the entry. erase then returns
            // the next entry, so the loop steps forward only in the other branch.
            LayoutShape* s = (*it)->shape;
            s->FreeState(std::move(*it));   // the shape is still alive here
            it = states.erase(it);
        } else {
            ++it;
        }
    }
    hoveredVertex = -1;
    valueDragArmed = false;
    valueDragVertex = -1;
    if (tool == EditorTool::ValueDrag) Transition(ToolEvent::ValueDragEnd);
}

// ---- hover and selection ----

void LayoutShapeEditor::OnHover(const CursorRay& ray) {
    candidates.clear();
    hovered = nullptr;
    LayoutGenerator* l = Layout();
    if (!l) return;
    // Both tolerances scale with the zoom: at zoom 2 a shape is hit within 0.15 and a handle
    // within 0.06. From zoom 8 on, they stay at 0.6 and 0.24.
    const float s = HandleScale();
    for (LayoutShape* shape : l->Shapes())
        if (shape->HitTest(ray, 0.075f * s)) candidates.push_back(shape);
    if (candidates.size() == 1) {
        hovered = candidates[0];
    } else if (candidates.size() > 1) {
        // Among overlapping shapes a selected one is preferred, searching from the end of the
        // layout's list, so a drag on a stack keeps the current selection. If none is selected,
        // the last candidate is taken.
        auto it = std::find_if(candidates.rbegin(), candidates.rend(), [&](LayoutShape* c) { return IsSelected(c); });
        hovered = it != candidates.rend() ? *it : candidates.back();
    }
    hoveredVertex = -1;
    const float elevation = ElevationScale();
    for (size_t i = 0; i < handles.size(); ++i) {
        float px, py;
        ray.PointAt(handles[i].z * elevation, px, py);
        // Later matches overwrite earlier ones, so of several handles within reach the last in the
        // list wins, not the nearest.
        if (std::abs(handles[i].x - px) + std::abs(handles[i].y - py) < 0.03f * s) hoveredVertex = int(i);
    }
    if (hoveredVertex >= 0) view.RefreshCursor();
}

bool LayoutShapeEditor::IsSelected(const LayoutShape* shape) const {
    return std::find(selection.begin(), selection.end(), shape) != selection.end();
}

void LayoutShapeEditor::SelectOnly(LayoutShape* shape) {
    selection.clear();
    if (shape) selection.push_back(shape);
    SyncShapeDialog();
    RefreshHandles();
}

// With removeIfPresent false this can only add, which is how the rubber band and the shape menu
// use it. A null shape changes nothing but still refreshes the dialog and the handles.
void LayoutShapeEditor::ToggleSelection(LayoutShape* shape, bool removeIfPresent) {
    auto it = std::find(selection.begin(), selection.end(), shape);
    if (it != selection.end()) {
        if (removeIfPresent) selection.erase(it);
    } else if (shape) {
        selection.push_back(shape);
    }
    SyncShapeDialog();
    RefreshHandles();
}

void LayoutShapeEditor::ClearSelection() {
    selection.clear();
    hovered = nullptr;
    hoveredVertex = -1;
    SyncShapeDialog();
    RefreshHandles();
}

void LayoutShapeEditor::SelectAll() {
    LayoutGenerator* l = Layout();
    if (!l) return;
    selection = l->Shapes();
    SyncShapeDialog();
}

// The handles are copies of what the shapes report, so this has to follow a change of the
// selection or of a shape's geometry, or a drag would start from old positions. Locked shapes
// contribute none and so cannot be dragged by a vertex. The hovered index is reset because it
// pointed into the old list.
void LayoutShapeEditor::RefreshHandles() {
    hoveredVertex = -1;
    handles.clear();
    for (LayoutShape* s : selection) {
        if (s->locked) continue;
        for (int32_t j = 0; j < s->GetHandleCount(); ++j) handles.push_back(s->GetHandle(j));
    }
}

// ---- mouse ----

void LayoutShapeEditor::OnButtonDown(int flags) {
    LayoutGenerator* l = Layout();
    if (!l || tool != EditorTool::Creating) return;
    // Only the first press creates a shape. Later presses continue the same one, which is how an
    // outline grows click by click. No lock is taken, since the shape joins the layout's list only
    // in FinishCreation.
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

void LayoutShapeEditor::OnClick(const CursorRay& ray, int flags) {
    if (Layout()) input->Click(ray, flags);
}

void LayoutShapeEditor::OnDragStart(const CursorRay& ray, int flags) {
    if (Layout()) input->DragStart(ray, flags);
}

void LayoutShapeEditor::OnDrag(const CursorRay& ray, int flags) {
    if (Layout()) input->Drag(ray, flags);
}

void LayoutShapeEditor::OnDragEnd(const CursorRay& ray, int flags) {
    if (Layout()) input->DragEnd(ray, flags);
}

// Requires a current layout and a shape in creation, as neither is checked here. A right click
// always stops the creation, ignores Ctrl and leaves the shape list unrefreshed.
void LayoutShapeEditor::FinishCreation(bool ctrl, bool stopCreating, bool rightClick) {
    LayoutGenerator* l = Layout();
    LayoutShape* shape = creating.get();
    DocumentEdit edit(doc);
    {
        Guard g(l->Lock());
        if (stopCreating || rightClick) shape->StopCreating();
        shape->ApplyProperties(brush);
        shape->curve = brushCurve;
        // Set after ApplyProperties, so the brush's own operation cannot replace the one chosen
        // with Ctrl, and before AddShape, which sorts the shape by its operation.
        if (ctrl && !rightClick) shape->op = SHAPE_OP_SUBTRACT;
        // Ownership passes to the layout here and creating becomes empty. The raw pointer taken
        // above is what still reaches the shape for its bounds.
        l->AddShape(creating.release());
    }
    InvalidateArea(shape->GetBounds());
    LayoutEdited(edit);
    if (!rightClick) view.RefreshShapeList();
}

// Arming leaves the tool as it is; the mode changes with the first value that SetValueDragValue
// receives. A vertex with SH_KEY starts from its own z, another from 1.
bool LayoutShapeEditor::ArmValueDrag() {
    if (hoveredVertex < 0 || !(handles[size_t(hoveredVertex)].flags & SH_VERTEX)) return false;
    valueDragArmed = true;
    valueDragVertex = hoveredVertex;
    const ShapeHandle& h = handles[size_t(hoveredVertex)];
    valueDragStart = (h.flags & SH_KEY) ? h.z : 1.0f;
    return true;
}

void LayoutShapeEditor::SetValueDragValue(float value) {
    LayoutGenerator* l = Layout();
    if (!l || !valueDragArmed || valueDragVertex < 0 || size_t(valueDragVertex) >= handles.size()) return;
    // This runs for each value of the drag, but the transition and the opening of the edit take
    // effect once, on the first. Values are held to the range 0 to 1, so 1.3 is stored as 1.
    Transition(ToolEvent::ValueDragMove);
    BeginDragEdit();
    ShapeHandle& h = handles[size_t(valueDragVertex)];
    h.z = std::clamp(value, 0.0f, 1.0f);
    h.flags |= SH_KEY;
    Guard g(l->Lock());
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
            Guard g(l->Lock());
            h.shape->ReleaseHandle(h, 0.0f);
        }
        InvalidateArea(h.shape->GetBounds());
        InvalidateHandleArea(h);
        LayoutEdited(*edit);
    }
    Transition(ToolEvent::ValueDragEnd);
    valueDragVertex = -1;
    valueDragArmed = false;
    // Comes last because h above refers into the handle list, which this call empties and fills
    // again.
    RefreshHandles();
}

// ---- transforms and changes ----

void LayoutShapeEditor::BeginTransform() {
    LayoutGenerator* l = Layout();
    if (!l || selection.empty()) return;
    BeginDragEdit();
    Guard g(l->Lock());
    states.clear();
    // The box starts inside out, so the first bounds included set all four sides.
    transformBounds = {1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f};
    float sx = 0.0f, sy = 0.0f;
    for (LayoutShape* s : selection) {
        if (s->locked) continue;
        states.push_back(s->SaveState());
        // The back pointer is set here because the transform tools, EndTransform and ForgetShapes
        // find the shape through its state.
        states.back()->shape = s;
        const FloatPoint p = s->GetPosition();
        sx += p.x;
        sy += p.y;
        transformBounds.Include(s->GetBounds());
    }
    // The pivot is the mean of the unlocked shapes' positions: (0, 0), (4, 0) and (2, 6) give (2,
    // 2). If all are locked there are no states, and the test avoids dividing by zero.
    if (!states.empty()) pivot = {sx / float(states.size()), sy / float(states.size())};
}

// May also be called when no transform began: there are then no states, and it returns before
// redrawing or marking anything changed. Each state goes back to its shape through FreeState, and
// the shapes are noted first because the list is cleared before their new bounds are needed.
void LayoutShapeEditor::EndTransform() {
    LayoutGenerator* l = Layout();
    const std::unique_ptr<DocumentEdit> edit = TakeDragEdit();
    std::vector<LayoutShape*> moved;
    for (auto& s : states) {
        LayoutShape* shape = s->shape;
        moved.push_back(shape);
        if (l) {
            Guard g(l->Lock());
            shape->FreeState(std::move(s));
        }
    }
    states.clear();
    if (moved.empty() || !l) return;
    InvalidateArea(transformBounds);
    InvalidateArea(UnionShapeBounds(moved));
    RefreshHandles();
    LayoutEdited(*edit);
}

bool LayoutShapeEditor::ApplyPropertiesToSelection(const ShapeProperties& properties, const LayoutCurve& curve) {
    LayoutGenerator* l = Layout();
    if (!l || selection.empty()) return false;
    // The dialog's changes to one shape, made live, are one undo step; values it sends again
    // unchanged are none.
    DocumentEdit edit(doc, l);
    edit.MergeUnder(selection.front());
    // The bounds are gathered before the change and extended after it, so a shape that shrinks
    // also has its old area redrawn.
    ShapeBounds b = UnionShapeBounds(selection);
    {
        Guard g(l->Lock());
        for (LayoutShape* s : selection) {
            if (s->locked) continue;
            s->ApplyProperties(properties);
            s->curve = curve;
            // The new properties may bring another operation, and the layout keeps its subtractive
            // shapes in a list of their own that has to follow.
            l->UpdateShapeOp(s);
        }
    }
    b.Include(UnionShapeBounds(selection));
    InvalidateArea(b);
    l->Changed();
    edit.End();
    doc.PreviewSelectedDevice();
    RefreshHandles();
    return true;
}

// Call this with the layout's lock released, as the callers here do, because it takes two more
// locks. Tile lock 0 comes before 1, and other code taking both must keep that order to avoid a
// deadlock. The inner block ends before UpdateTiles, so the view does not run under the tile
// locks.
void LayoutShapeEditor::InvalidateArea(const ShapeBounds& rect) {
    explorer.SyncWorld(false);
    {
        std::lock_guard<ExplorerTileLock> first(explorer.TileLock(0));
        std::lock_guard<ExplorerTileLock> second(explorer.TileLock(1));
        explorer.CancelPending();
        explorer.InvalidateRect(rect);
    }
    view.UpdateTiles();
}

void LayoutShapeEditor::InvalidateHandleArea(const ShapeHandle& handle) {
    LayoutGenerator* l = Layout();
    std::vector<LayoutShape*> list;
    // The call is made for the list it fills, not for its result. The redrawn area covers all the
    // shapes in that list, not just the handle's own.
    if (l) l->IsVertexWelded(handle, &list);
    InvalidateArea(UnionShapeBounds(list));
}

ShapeBounds LayoutShapeEditor::UnionShapeBounds(const std::vector<LayoutShape*>& list) {
    // Without this return an empty list would give back the inside-out starting box instead of
    // default bounds.
    if (list.empty()) return {};
    ShapeBounds b{1e11f, 1e11f, -1e11f, -1e11f};
    for (LayoutShape* s : list) b.Include(s->GetBounds());
    return b;
}

// Only the first call of a drag opens an edit, so callers may repeat it for each movement.
void LayoutShapeEditor::BeginDragEdit() {
    if (!dragEdit) dragEdit = std::make_unique<DocumentEdit>(doc);
}

// Never returns null, so callers can use the result directly: when no drag opened an edit, a new
// one is made. The member is empty afterwards, and the next drag starts with its own.
std::unique_ptr<DocumentEdit> LayoutShapeEditor::TakeDragEdit() {
    std::unique_ptr<DocumentEdit> edit = std::move(dragEdit);
    return edit ? std::move(edit) : std::make_unique<DocumentEdit>(doc);
}

void LayoutShapeEditor::LayoutEdited(DocumentEdit& edit) {
    if (LayoutGenerator* l = Layout()) l->Changed();
    edit.End();
    doc.PreviewSelectedDevice();
}

// The counterpart of LayoutEdited for cut, paste and delete. It passes true to SyncWorld instead
// of invalidating one area, restarts the previews and refreshes the shape list.
void LayoutShapeEditor::StructureChanged(DocumentEdit& edit) {
    if (LayoutGenerator* l = Layout()) l->Changed();
    explorer.SyncWorld(true);
    edit.RestartPreviews().End();
    view.RefreshShapeList();
}

// The edit is ended on each path, even without a layout. full restarts the previews as part of the
// edit; otherwise just the selected device is previewed, after the edit has ended.
void LayoutShapeEditor::OnLayoutChanged(DocumentEdit& edit, bool full) {
    LayoutGenerator* l = Layout();
    if (!l) {
        edit.End();
        return;
    }
    l->Changed();
    explorer.SyncWorld(true);
    if (full) edit.RestartPreviews();
    edit.End();
    if (!full) doc.PreviewSelectedDevice();
}

// The view learns whether anything is selected even if it has no dialog. The dialog takes its
// values from the first selected shape, so a locked first shape leaves it empty although others
// may be unlocked. The name is filled in for a single shape only.
void LayoutShapeEditor::SyncShapeDialog() {
    view.SetShapeSelected(!selection.empty());
    LayoutShapeDialog* dialog = view.GetShapeDialog();
    if (!dialog) return;
    if (selection.empty() || selection.front()->locked) {
        dialog->FillEmpty();
        return;
    }
    const LayoutShape& s = *selection.front();
    ShapeDialogContent c;
    c.singleShape = selection.size() == 1;
    // The length is limited by the array's size, so a name that fills it without a terminating
    // zero is still read within bounds.
    if (c.singleShape) c.name.assign(s.name, strnlen(s.name, LayoutShape::kNameSize));
    c.current = s.GetProperties();
    c.reference = c.current;
    c.curve = s.curve;
    c.propertyMask = s.propertyMask;
    dialog->Fill(c);
}

// Leaves one byte of the fixed array for the terminating zero. If a two-byte UTF-8 character has
// its first byte at kNameSize - 2 and its second at kNameSize - 1, n steps back by one and the
// character is dropped whole.
std::string LayoutShapeEditor::FitShapeName(const std::string& name) {
    size_t n = std::min(name.size(), static_cast<size_t>(LayoutShape::kNameSize - 1));
    // Back over continuation bytes to the start of the character that does not fit whole.
    if (n < name.size())
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

bool LayoutShapeEditor::RenameFirstSelected(const std::string& name) {
    LayoutGenerator* l = Layout();
    if (!l || selection.empty()) return false;
    const std::string fitted = FitShapeName(name);
    LayoutShape* s = selection.front();
    // One step with the dialog's other changes to this shape; the name left as it was is none.
    DocumentEdit edit(doc, l);
    edit.MergeUnder(s);
    // Declared after the edit, so the lock is released before the edit is destroyed.
    Guard g(l->Lock());
    // Clearing the whole array removes the rest of a longer old name. The fitted text is at least
    // one byte shorter than the array, so a terminating zero always remains.
    std::memset(s->name, 0, sizeof s->name);
    std::memcpy(s->name, fitted.data(), fitted.size());
    return true;
}

bool LayoutShapeEditor::ShowShapeDialog() {
    LayoutShapeDialog* dialog = view.GetShapeDialog();
    if (!dialog) return false;
    if (!dialog->IsShown()) dialog->Show();
    // Runs even if the dialog was already open, so it shows the current selection either way.
    SyncShapeDialog();
    return true;
}

// ---- menus ----

namespace {
ContextMenuItem Title(const char* text, bool columnBreak = false) {
    // Titles are disabled and carry id 0, the value the menu handlers treat as no choice.
    ContextMenuItem item = MenuEntry(text, 0, false);
    item.columnBreak = columnBreak;
    return item;
}
// A shape-supplied entry with its state.
ContextMenuItem ShapeEntry(const ShapeMenuItem& from, int id) {
    ContextMenuItem item = MenuEntry(from.text, id, from.state != MENU_DISABLED);
    item.checkable = from.state == MENU_CHECKED || from.state == MENU_UNCHECKED;
    item.checked = from.state == MENU_CHECKED;
    return item;
}
} // namespace

ContextMenu LayoutShapeEditor::VertexMenu(const ShapeHandle& handle) const {
    ContextMenu menu{Title(kVertexTitle)};
    const int32_t n = handle.shape->GetVertexMenuCount(handle.index);
    // Ids start at 1 because 0 stands for no choice. RunVertexMenu subtracts the 1 again, so the
    // first entry runs as item 0.
    for (int32_t i = 0; i < n; ++i) menu.push_back(ShapeEntry(handle.shape->GetVertexMenuItem(handle.index, i), i + 1));
    return menu;
}

ContextMenu LayoutShapeEditor::ShapeMenu(const LayoutShape& shape) const {
    ContextMenu menu{
        Title("-- Basic Commands --"),
        MenuEntry("Edit Shape Properties...", kCmdProperties),
        MenuEntry(shape.enabled ? "Disable Shape" : "Enable Shape", kCmdEnable),
        MenuEntry(shape.locked ? "Unlock Shape" : "Lock Shape", kCmdLock),
        MenuSeparator(),
        MenuEntry("Delete Shape!", kCmdDelete),
        MenuSeparator(),
        Title("-- Z Order --"),
        MenuEntry("Bring to Front", kCmdFront),
        MenuEntry("Send to Back", kCmdBack),
        Title("-- Transformation --", true),
        MenuEntry("Rotate Shape\tR", kCmdRotate),
        MenuEntry("Scale Shape\tS", kCmdScale),
        MenuEntry("Translate Shape\tT", kCmdTranslate),
        Title("-- Shape Commands --", true),
    };
    const int32_t n = shape.GetShapeMenuCount();
    // The shape's own entries are numbered from kCmdShapeBase. With three of them the ids run to
    // kCmdShapeBase + 2, and the disabled group entry gets kCmdShapeBase + 3, which lies outside
    // the range RunShapeMenu accepts.
    for (int32_t i = 0; i < n; ++i) menu.push_back(ShapeEntry(shape.GetShapeMenuItem(i), kCmdShapeBase + i));
    menu.push_back(Title("-- Multiple Shape Commands --", true));
    menu.push_back(MenuEntry("Group Shapes\tG", kCmdShapeBase + n, false));
    return menu;
}

void LayoutShapeEditor::RunVertexMenu(const ShapeHandle& handle) {
    LayoutGenerator* l = Layout();
    const IntPoint at = view.GetCursorPixel();
    const int c = view.ShowMenu(VertexMenu(handle), at.x, at.y, true);
    if (c > 0) {
        DocumentEdit edit(doc);
        bool changed;
        {
            Guard g(l->Lock());
            changed = handle.shape->RunVertexMenuItem(handle.index, c - 1);
        }
        // An item that reports no change causes no redraw and does not mark the layout changed.
        if (changed) {
            InvalidateArea(handle.shape->GetBounds());
            LayoutEdited(edit);
        }
    }
    RefreshHandles();
}

void LayoutShapeEditor::RunShapeMenu(LayoutShape* shape) {
    LayoutGenerator* l = Layout();
    // The clicked shape joins the selection and the others stay. Enable, lock, delete and the
    // order commands then act on the whole selection, while the properties command narrows it to
    // this shape and the shape's own commands run on this one alone.
    ToggleSelection(shape, false);
    view.SetMenuOpen(true);
    const IntPoint at = view.GetCursorPixel();
    const ContextMenu menu = ShapeMenu(*shape);
    const int c = view.ShowMenu(menu, at.x, at.y, true);
    const int itemCount = shape->GetShapeMenuCount();
    switch (c) {
    case 0: break;
    case kCmdProperties:
        SelectOnly(shape);
        ShowShapeDialog();
        break;
    case kCmdEnable: {
        // The clicked shape decides for the whole selection: if it is enabled and another is
        // disabled, both end up disabled.
        const uint8_t to = shape->enabled ? 0 : 1;
        DocumentEdit edit(doc);
        {
            Guard g(l->Lock());
            for (LayoutShape* s : selection) s->enabled = to;
        }
        InvalidateArea(UnionShapeBounds(selection));
        LayoutEdited(edit);
        break;
    }
    case kCmdLock: {
        const uint8_t to = shape->locked ? 0 : 1;
        DocumentEdit edit(doc);
        {
            Guard g(l->Lock());
            for (LayoutShape* s : selection) s->locked = to;
        }
        edit.End();
        break;
    }
    case kCmdDelete: DeleteSelection(); break;
    case kCmdFront:
    case kCmdBack: {
        DocumentEdit edit(doc);
        {
            Guard g(l->Lock());
            for (LayoutShape* s : selection) {
                // RemoveShape takes the shape out of the layout without destroying it, so the same
                // object can be put back at either end and the selection stays valid. A shape the
                // layout does not hold is skipped.
                if (!l->RemoveShape(s)) continue;
                if (c == kCmdFront) l->AddShape(s);
                else l->InsertShapeAtFront(s);
            }
        }
        LayoutEdited(edit);
        InvalidateArea(UnionShapeBounds(selection));
        break;
    }
    case kCmdRotate: Transition(ToolEvent::RotateCommand); break;
    case kCmdScale: Transition(ToolEvent::ScaleCommand); break;
    case kCmdTranslate: Transition(ToolEvent::TranslateCommand); break;
    default:
        if (c >= kCmdShapeBase && c < kCmdShapeBase + itemCount) {
            DocumentEdit edit(doc);
            bool changed;
            {
                Guard g(l->Lock());
                changed = shape->RunShapeMenuItem(c - kCmdShapeBase);
            }
            if (changed) {
                InvalidateArea(shape->GetBounds());
                LayoutEdited(edit);
            }
        }
        break;
    }
    view.SetMenuOpen(false);
}

void LayoutShapeEditor::OnContextMenu() {
    LayoutGenerator* l = Layout();
    if (!l) return;
    if (tool == EditorTool::Idle) {
        // Opening the menu cancels an armed value drag. A vertex under the cursor is served before
        // the shape it belongs to.
        valueDragArmed = false;
        if (hoveredVertex >= 0) {
            // A copy, since the handle list is rebuilt before RunVertexMenu returns.
            const ShapeHandle handle = handles[size_t(hoveredVertex)];
            if (handle.flags & SH_VERTEX) RunVertexMenu(handle);
        } else if (hovered) {
            RunShapeMenu(hovered);
        }
        return;
    }
    // A right click in Creating finishes the shape under creation (a shape that cannot stand
    // is dropped) and leaves the tool, so the next click does not start another shape.
    if (tool == EditorTool::Creating && creating) {
        if (creating->IsValid()) {
            FinishCreation(false, false, true);
        } else {
            // Nothing joined the layout: no edit.
            creating.reset();
            doc.PreviewSelectedDevice();
        }
    }
    // RightClick leaves the rubber band and a value drag as they are, so the cursor is refreshed
    // only if the tool really changed.
    const EditorTool before = tool;
    Transition(ToolEvent::RightClick);
    if (tool != before) view.RefreshCursor();
}

// ---- clipboard ----

void LayoutShapeEditor::ClearClipboard() { clipboard.clear(); }

void LayoutShapeEditor::Copy() {
    // The clipboard is emptied before anything is checked, so copying without a layout or a
    // selection leaves it empty.
    ClearClipboard();
    LayoutGenerator* l = Layout();
    if (!l) return;
    Guard g(l->Lock());
    for (LayoutShape* s : selection) {
        std::unique_ptr<LayoutShape> copy(s->Clone());
        // A clipboard shape may outlive its layout: it keeps no pointer into it.
        copy->owner = nullptr;
        copy->storage = nullptr;
        clipboard.push_back(std::move(copy));
    }
}

void LayoutShapeEditor::Cut() {
    ClearClipboard();
    LayoutGenerator* l = Layout();
    if (!l) return;
    // A copy of the list, taken while the shapes still belong to the layout. ForgetShapes has to
    // come before the removal, so that no hover or saved state refers to a shape on its way out.
    const std::vector<LayoutShape*> taken = selection;
    ForgetShapes(taken);
    DocumentEdit edit(doc);
    {
        Guard g(l->Lock());
        for (LayoutShape* s : taken) {
            if (!l->RemoveShape(s)) continue;
            s->owner = nullptr;
            s->storage = nullptr;
            // The clipboard becomes the owner here, and only of shapes the layout really gave up.
            clipboard.emplace_back(s);
        }
    }
    ClearSelection();
    StructureChanged(edit);
}

void LayoutShapeEditor::Paste() {
    LayoutGenerator* l = Layout();
    if (!l) return;
    selection.clear();
    DocumentEdit edit(doc);
    {
        Guard g(l->Lock());
        for (const auto& s : clipboard) {
            // The clipboard keeps its own shapes and hands out clones, so the same content can be
            // pasted repeatedly. Owner and storage were cleared on copying and are set for the
            // current layout, which need not be the one the shapes came from.
            LayoutShape* copy = s->Clone();
            copy->owner = l;
            copy->storage = l->FindStorage(copy);
            l->AddShape(copy);   // joins the subtractive list by its op
            selection.push_back(copy);
        }
    }
    SyncShapeDialog();
    RefreshHandles();
    StructureChanged(edit);
}

void LayoutShapeEditor::DeleteSelection() {
    LayoutGenerator* l = Layout();
    if (!l) return;
    const std::vector<LayoutShape*> taken = selection;
    ForgetShapes(taken);
    DocumentEdit edit(doc);
    {
        Guard g(l->Lock());
        // Only a shape that the layout has released is deleted, so nothing is freed while the
        // layout still lists it.
        for (LayoutShape* s : taken)
            if (l->RemoveShape(s)) delete s;
    }
    // ClearSelection empties the list before it refreshes the dialog and the handles, so the
    // deleted shapes are not read again.
    ClearSelection();
    StructureChanged(edit);
}

} // namespace Tellurix
