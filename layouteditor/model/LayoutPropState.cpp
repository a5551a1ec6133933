/*
 * Reads and changes the edited layout for the property panel, and moves brush values between the
 * shape editor and its first selected shape. The setters pass a small change to EditLayout, which
 * opens the document edit, runs the change under the generator's lock and lets the editor finish
 * the edit. GiveBrush and Import open their edits themselves and hand them to OnLayoutChanged in
 * the same way.
 */
#include "layouteditor/model/LayoutPropState.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutViewModel.h"

namespace Tellurix {

using Guard = std::lock_guard<std::recursive_mutex>;

const std::array<LayoutPropState::LibraryItem, 4>& LayoutPropState::Library() {
    static const std::array<LibraryItem, 4> items{{
        {"Box", 0, kShapeBox},
        {"Circle", 1, kShapeCircle},
        {"Polygon", 2, kShapePolygon},
        {"Lines", 3, kShapeLines},
    }};
    return items;
}

LayoutGenerator* LayoutPropState::Layout() const { return view.Editor().Layout(); }

LayoutPropState::Settings LayoutPropState::Read() const {
    Settings s;
    LayoutGenerator* l = Layout();
    if (!l) return s;
    Guard g(l->Lock());
    s.quality = l->GetIntParameter(kQuality);
    s.breakup = l->GetBoolParameter(kBreakup) != 0;
    s.invert = l->invertOutput != 0;
    s.plainMask = l->plainMask != 0;
    // Rounding to the nearest step undoes the division in SetBackground: position 5 is stored as
    // 0.15625 and reads back as 5. A value between steps, such as 0.1, reads as 3.
    s.backgroundPosition = int(std::lround(l->GetFloatParameter(kBackground) * kBackgroundSteps));
    return s;
}

template <class Change>
bool LayoutPropState::EditLayout(Change&& change, const void* mergeKey) {
    LayoutGenerator* l = Layout();
    if (!l) return false;
    DocumentEdit edit(view.Doc());
    edit.MergeUnder(mergeKey);
    {
        // The lock covers the change alone. Its scope ends before OnLayoutChanged, which
        // synchronises the explorer and ends the edit.
        Guard g(l->Lock());
        change(*l);
    }
    view.Editor().OnLayoutChanged(edit, true);
    return true;
}

namespace {
void Toggle(uint8_t& flag) { flag = flag ? 0 : 1; }
} // namespace

bool LayoutPropState::SetQuality(int index) {
    // An index outside 0..3 is refused before an edit is opened.
    if (index < 0 || index > 3) return false;
    return EditLayout([index](LayoutGenerator& l) {
        l.GetIntParameter(kQuality) = index;
        // The shapes are updated inside the change, so this runs under the same lock as the new
        // quality and before the layout is reported as changed.
        for (LayoutShape* s : l.Shapes()) s->Update();
    });
}

bool LayoutPropState::ToggleBreakup() {
    return EditLayout([](LayoutGenerator& l) { Toggle(l.GetBoolParameter(kBreakup)); });
}

bool LayoutPropState::ToggleInvert() {
    return EditLayout([](LayoutGenerator& l) { Toggle(l.invertOutput); });
}

bool LayoutPropState::TogglePlainMask() {
    return EditLayout([](LayoutGenerator& l) { Toggle(l.plainMask); });
}

bool LayoutPropState::SetBackground(int position) {
    // The slider's moves over one layout are one undo step.
    LayoutGenerator* l = Layout();
    // The parameter's address is the merge key: it stays the same for moves over one layout and
    // differs for another generator.
    const void* key = l ? &l->GetFloatParameter(kBackground) : nullptr;
    return EditLayout([position](LayoutGenerator& l) {
        // The cast to float comes before the division and keeps the fraction: position 8 gives
        // 0.25, and 40 is clamped to 32 and gives 1.
        l.GetFloatParameter(kBackground) = float(std::clamp(position, 0, kBackgroundSteps)) / kBackgroundSteps;
    }, key);
}

void LayoutPropState::ChooseShape(int32_t type) {
    view.ShapeEditingPage();
    // Empties the selection (the shape dialog and the handles follow) and drops a shape under
    // creation.
    view.Editor().ChooseShapeType(type);
}

bool LayoutPropState::TakeBrush() {
    LayoutGenerator* l = Layout();
    LayoutShapeEditor& editor = view.Editor();
    // With nothing selected the brush keeps its former values.
    if (!l || editor.Selection().empty()) return false;
    Guard g(l->Lock());
    const LayoutShape& s = *editor.Selection().front();
    editor.brush = s.GetProperties();
    editor.brushCurve = s.curve;
    return true;
}

bool LayoutPropState::GiveBrush() {
    LayoutGenerator* l = Layout();
    LayoutShapeEditor& editor = view.Editor();
    // A locked shape keeps its properties, as for every other edit.
    if (!l || editor.Selection().empty() || editor.Selection().front()->locked) return false;
    DocumentEdit edit(view.Doc());
    {
        Guard g(l->Lock());
        LayoutShape* s = editor.Selection().front();
        s->curve = editor.brushCurve;
        s->ApplyProperties(editor.brush);
        // Has to follow ApplyProperties, because the brush's properties carry an op that may
        // differ from the shape's old one.
        l->UpdateShapeOp(s);
    }
    // The dialog shows the first selected shape, whose values have just been replaced, so it is
    // filled again.
    editor.SyncShapeDialog();
    editor.OnLayoutChanged(edit, false);
    return true;
}

FlyTarget LayoutPropState::BoundsTarget(const ShapeBounds& b, float currentZoom) {
    FlyTarget t;
    t.centre = FloatPoint{(b.x0 + b.x1) / 2.0f, (b.y0 + b.y1) / 2.0f};
    // Only the width sets the zoom: x from -100 to 300 gives centre 100 and zoom 400, if the
    // minimum is not larger. Inverted bounds, with x1 below x0, give a negative width and keep the
    // current zoom.
    const float zoom = b.x1 - b.x0;
    t.zoom = std::max(zoom < 0.0f ? currentZoom : zoom, LayoutGeneralState::kMinZoom);
    return t;
}

bool LayoutPropState::Import(const std::string& path, const ShapeTransform& transform, bool replace) {
    LayoutGenerator* l = Layout();
    if (!l) return false;
    DocumentEdit edit(view.Doc());
    // A failed import returns before the editor's selection, hover and handles are reset below.
    if (!ImportLayoutShapes(*l, path, transform, replace)) return false;
    LayoutShapeEditor& editor = view.Editor();
    // The replaced shapes are gone: the editor forgets every pointer to them (selection,
    // hover, saved states, a shape under creation) and the shape list is read again.
    if (replace) editor.MakeCurrent(editor.CurrentIndex());
    editor.RefreshHandles();
    editor.OnLayoutChanged(edit, true);
    view.RefreshShapeList();
    // The bounds are taken after the import and cover the layout's shapes as a whole, so adding a
    // file does not frame the new shapes alone.
    const FlyTarget t = BoundsTarget(l->GetShapesBounds(), view.GetZoom());
    view.FlyTo(t.centre, t.zoom);
    return true;
}

bool LayoutPropState::Export(const std::string& path, const ShapeTransform& transform) {
    LayoutGenerator* l = Layout();
    return l && ExportLayoutShapes(*l, path, transform);
}

} // namespace Tellurix
