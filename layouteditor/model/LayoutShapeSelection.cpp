// The shape editor's hover test, selection and vertex handles.
#include <algorithm>
#include <cmath>

#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutShapeEditor.h"

namespace Tellurix {

// Picks the shape and the vertex handle under the ray. The shapes come fresh from the layout,
// while the handles are the ones RefreshHandles last copied from the selection, so a vertex of an
// unselected shape is not found here.
void LayoutShapeEditor::OnHover(const CursorRay& ray) {
    candidates.clear();
    hovered = nullptr;
    LayoutGenerator* l = Layout();
    if (!l) return;
    const float s = HandleScale();
    for (LayoutShape* shape : l->Shapes())
        if (shape->HitTest(ray, 0.075f * s)) candidates.push_back(shape);
    if (candidates.size() == 1) {
        hovered = candidates[0];
    } else if (candidates.size() > 1) {
        // Where shapes overlap, a selected one wins, searched from the back of the layout's order.
        // For hits A, B, C with A and B selected the result is B, and with none selected it is C.
        auto it = std::find_if(candidates.rbegin(), candidates.rend(), [&](LayoutShape* c) { return IsSelected(c); });
        hovered = it != candidates.rend() ? *it : candidates.back();
    }
    hoveredVertex = -1;
    const float elevation = ElevationScale();
    for (size_t i = 0; i < handles.size(); ++i) {
        float px, py;
        ray.PointAt(handles[i].z * elevation, px, py);
        // The distance is the sum of both axis offsets, not the straight line: at a scale of 1,
        // offsets of 0.02 and 0.02 make 0.04 and miss. The loop runs on after a hit, so the last
        // matching handle wins.
        if (std::abs(handles[i].x - px) + std::abs(handles[i].y - py) < 0.03f * s) hoveredVertex = int(i);
    }
    if (hoveredVertex >= 0) view.RefreshCursor();
}

bool LayoutShapeEditor::IsSelected(const LayoutShape* shape) const {
    return std::find(selection.begin(), selection.end(), shape) != selection.end();
}

// A null shape just empties the selection. The selection must be set before the two calls, as
// RefreshHandles builds from it.
void LayoutShapeEditor::SelectOnly(LayoutShape* shape) {
    selection.clear();
    if (shape) selection.push_back(shape);
    SyncShapeDialog();
    RefreshHandles();
}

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

// Describes the selection by indexes into the layout's shapes, which stay usable when an undo
// replaces the shape objects. One selected shape that is not in the layout makes the whole result
// empty.
LayoutShapeEditor::SelectionPlace LayoutShapeEditor::SelectionByPlace() const {
    SelectionPlace place;
    const LayoutGenerator* l = Layout();
    if (!l || selection.empty()) return place;
    const std::vector<LayoutShape*>& shapes = l->Shapes();
    for (const LayoutShape* s : selection) {
        const auto it = std::find(shapes.begin(), shapes.end(), s);
        if (it == shapes.end()) return {};
        place.shapes.push_back(size_t(it - shapes.begin()));
    }
    place.layout = l;
    return place;
}

// Restores all places or none: the list is built aside, so an index past the end, such as 3 in a
// layout of three shapes, leaves the current selection untouched.
void LayoutShapeEditor::SelectByPlace(const SelectionPlace& place) {
    LayoutGenerator* l = Layout();
    if (!l || l != place.layout || place.shapes.empty()) return;
    const std::vector<LayoutShape*>& shapes = l->Shapes();
    std::vector<LayoutShape*> chosen;
    for (size_t i : place.shapes) {
        if (i >= shapes.size()) return;
        chosen.push_back(shapes[i]);
    }
    selection = std::move(chosen);
    SyncShapeDialog();
    RefreshHandles();
}

void LayoutShapeEditor::SelectAll() {
    LayoutGenerator* l = Layout();
    if (!l) return;
    selection = l->Shapes();
    SyncShapeDialog();
}

// Rebuilds the handle copies in selection order. Since hoveredVertex is an index into them, it is
// dropped first. Locked shapes give no handles, which keeps their vertices from being hovered or
// dragged.
void LayoutShapeEditor::RefreshHandles() {
    hoveredVertex = -1;
    handles.clear();
    for (LayoutShape* s : selection) {
        if (s->locked) continue;
        for (int32_t j = 0; j < s->GetHandleCount(); ++j) handles.push_back(s->GetHandle(j));
    }
}

} // namespace Tellurix
