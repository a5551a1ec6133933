// The shape editor: its tools and their transitions, the layouts of the active world, and the
// end of every edit (the generator, the explorer's tiles, the previews and the shape dialog).
#include "layouteditor/model/LayoutShapeEditor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "app/doc/DocumentEdit.h"
#include "app/doc/HeldDevice.h"
#include "app/doc/TellurixDoc.h"
#include "core/world/DeviceWorld.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutEditorTools.h"

namespace Tellurix {

// The whole transition table, free of side effects. An event that means nothing to the current
// tool returns that tool: RotateCommand turns Scaling into Rotating but leaves Creating as it is.
// SetTool applies the result.
EditorTool ToolAfter(EditorTool tool, ToolEvent event) {
    const bool transform = tool == EditorTool::Scaling || tool == EditorTool::Rotating ||
                           tool == EditorTool::Translating;
    const bool commandable = transform || tool == EditorTool::Idle;
    switch (event) {
    case ToolEvent::ChooseShapeType: return EditorTool::Creating;
    case ToolEvent::MakeCurrent: return EditorTool::Idle;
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

// ---- construction ----

LayoutShapeEditor::LayoutShapeEditor(CTellurixDoc& d, LayoutEditorView& v, LayoutExplorer& e)
    : doc(d), view(v), explorer(e) {
    brush.strength = 1.0f;
    brush.opacity = 1.0f;
    brush.falloff = 0.5f;
    brush.breakup = 0.5f;
    brush.op = 0;
    brush.falloff_type = 0;
    brush.falloff_curve = 0;
    brush.fade = 1.0f;
    hints.defaultText = kDefaultHint;
    // Each tool has one input object, stored at the index of its enum value. The three transform
    // tools share a class and are told apart by the constructor's argument. The array owns the
    // objects, and input only points at the active one.
    inputs[size_t(EditorTool::Idle)] = std::make_unique<IdleTool>(*this);
    inputs[size_t(EditorTool::Creating)] = std::make_unique<CreatingTool>(*this);
    inputs[size_t(EditorTool::RubberBand)] = std::make_unique<RubberBandTool>(*this);
    for (EditorTool t : {EditorTool::Scaling, EditorTool::Rotating, EditorTool::Translating})
        inputs[size_t(t)] = std::make_unique<TransformTool>(*this, t);
    inputs[size_t(EditorTool::ValueDrag)] = std::make_unique<ValueDragTool>(*this);
    input = inputs[size_t(EditorTool::Idle)].get();
}

LayoutShapeEditor::~LayoutShapeEditor() = default;

// Keeps tool and input in step, so that events reach the object belonging to the current tool. The
// closing flag has a meaning only during creation and is dropped on entering any other tool. The
// hint is renewed only when the tool really changes.
void LayoutShapeEditor::SetTool(EditorTool t) {
    const bool changed = t != tool;
    tool = t;
    input = inputs[size_t(t)].get();
    if (t != EditorTool::Creating) closing = false;
    if (changed) ShowToolHint();
}

// Keeps at most one entry of the tool on the hint stack, with toolHintShown recording whether it
// is there. The old entry is popped before the new one is pushed, an empty hint just removes it,
// and a text already on top is left alone.
void LayoutShapeEditor::ShowToolHint() {
    const std::string text = ToolHint();
    if (toolHintShown && !text.empty() && hints.Top() == text) return;
    if (toolHintShown) hints.Pop();
    toolHintShown = !text.empty();
    if (toolHintShown) hints.Push(text);
}

void LayoutShapeEditor::Transition(ToolEvent event) { SetTool(ToolAfter(tool, event)); }

std::string LayoutShapeEditor::ToolHint() const { return input->Hint(); }

void LayoutShapeEditor::ToolInput::RightClick() {
    const EditorTool before = ed.tool;
    ed.Transition(ToolEvent::RightClick);
    // The cursor is refreshed only if the right click ended a tool, which ToolAfter allows for
    // creation and the transforms.
    if (ed.tool != before) ed.view.RefreshCursor();
}

LayoutGenerator* LayoutShapeEditor::Layout() const {
    // The index is -1 while there are no layouts; it and an index past the end both give null.
    if (current < 0 || size_t(current) >= layouts.size()) return nullptr;
    return layouts[size_t(current)];
}

// The scale follows the zoom up to 8 and then stays there: zoom 3 gives 3, zoom 20 gives 8.
float LayoutShapeEditor::HandleScale() const { return std::min(view.GetZoom(), 8.0f); }

float LayoutShapeEditor::ElevationScale() const {
    LayoutGenerator* l = Layout();
    if (l && l->plainMask) return 0.0f;
    try {
        // The lookup may throw, for instance without an active world; elevation then counts as 0,
        // as it does with the plain mask.
        return doc.GetActiveWorld()->GetActiveArea().elevationRange;
    } catch (const std::exception&) {
        return 0.0f;
    }
}

// ---- layouts ----

bool LayoutShapeEditor::RefreshLayouts() {
    const DeviceWorld* world = nullptr;
    try {
        world = doc.GetActiveWorld();
    } catch (const std::exception&) {
        // no active world: no layouts
    }
    // The devices are looked at only when the world's list changed since the last look (an
    // undo that gave back no device leaves it; a device that left it, though another took its
    // address and place, moved the world's removal count): reading each device's tag walks
    // the world.
    const std::span<const Device* const> devices = world ? world->Devices() : std::span<const Device* const>();
    const uint64_t removals = world ? world->RemovalCount() : 0;
    // The four-iterator std::equal compares lengths too, so a device added at the end is noticed
    // although the earlier entries still match.
    if (world != listedWorld || removals != listedRemovals ||
        !std::equal(devices.begin(), devices.end(), listedDevices.begin(), listedDevices.end())) {
        layouts.clear();
        // The first four characters of the tag decide whether a device is a layout generator, and
        // the static_cast relies on that test. Null entries are skipped.
        for (const Device* d : devices)
            if (d && std::strncmp(d->GetTag(), LayoutGenerator::kTag, 4) == 0)
                layouts.push_back(static_cast<LayoutGenerator*>(HeldDevice(d)));
        listedWorld = world;
        listedRemovals = removals;
        listedDevices.assign(devices.begin(), devices.end());
    }
    // Nothing kept may point into a device that left the world.
    if (creating && std::find(layouts.begin(), layouts.end(), creating->owner) == layouts.end())
        creating.reset();
    states.clear();   // their shapes may be gone: dropped without touching them
    dragEdit.reset();
    // With an empty list no shape counts as gone. The call serves for its closing steps, which
    // reset the hovered vertex and the value drag and leave the ValueDrag tool.
    ForgetShapes({});
    hovered = nullptr;
    candidates.clear();
    selection.clear();
    SyncShapeDialog();
    RefreshHandles();
    view.RefreshShapeList();
    ShowToolHint();
    // As unsigned, -1 becomes a huge number, so a missing index and one past the end are caught by
    // one test. With two layouts left and current at 4, index 1 is taken; with none it becomes -1.
    // True tells the caller that the index was reset.
    if (unsigned(current) >= layouts.size()) {
        current = int(layouts.size()) - 1;
        return true;
    }
    return false;
}

// Drops what the editor holds of the old layout's shapes before the index moves, and returns to
// Idle from any tool. The index is not checked here, as Layout gives null for one out of range.
// Passing the present index is valid too: Import does so after replacing the shapes.
void LayoutShapeEditor::MakeCurrent(int index) {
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

// Call this while the shapes in the list still exist, because their saved states are given back
// through them. The selection is not touched; callers empty it themselves. The hovered vertex and
// the value drag are reset even when none of the shapes was in use.
void LayoutShapeEditor::ForgetShapes(const std::vector<LayoutShape*>& gone) {
    auto isGone = [&](const LayoutShape* s) { return std::find(gone.begin(), gone.end(), s) != gone.end(); };
    if (hovered && isGone(hovered)) hovered = nullptr;
    std::erase_if(candidates, isGone);
    for (auto it = states.begin(); it != states.end();) {
        if (isGone((*it)->shape)) {
            // The shape pointer is read out first, because moving the state away leaves the list's
            // entry null.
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

// ---- mouse: to the active tool ----

void LayoutShapeEditor::OnButtonDown(int flags) {
    // This handler and the mouse handlers below pass nothing on without a layout. Tools count on
    // that: RubberBandTool::DragEnd uses Layout() without testing it.
    if (Layout()) input->ButtonDown(flags);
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

// Forwards to the tool even without a layout, unlike the mouse handlers above.
void LayoutShapeEditor::TrackCreation(const CursorRay& ray) { input->Track(ray); }

void LayoutShapeEditor::OnContextMenu() {
    if (Layout()) input->RightClick();
}

// ---- changes ----

bool LayoutShapeEditor::ApplyPropertiesToSelection(const ShapeProperties& properties, const LayoutCurve& curve) {
    LayoutGenerator* l = Layout();
    if (!l || selection.empty()) return false;
    // The dialog's changes to one shape, made live, are one undo step; values it sends again
    // unchanged are none.
    DocumentEdit edit(doc, l);
    // The first selected shape is the merge key, and RenameFirstSelected uses the same one.
    edit.MergeUnder(selection.front());
    // The bounds are taken before the change and joined with those after it, so the area a shape
    // has left is redrawn as well. A shape shrinking from 10..50 to 20..40 still invalidates
    // 10..50.
    ShapeBounds b = UnionShapeBounds(selection);
    {
        Guard g(l->Lock());
        for (LayoutShape* s : selection) {
            // A locked shape in a mixed selection is passed over while the others change.
            if (s->locked) continue;
            s->ApplyProperties(properties);
            s->curve = curve;
            l->UpdateShapeOp(s);
        }
    }
    b.Include(UnionShapeBounds(selection));
    InvalidateArea(b);
    edit.DeviceChanged(l).End();
    doc.PreviewSelectedDevice();
    RefreshHandles();
    return true;
}

void LayoutShapeEditor::InvalidateArea(const ShapeBounds& rect) {
    explorer.SyncWorld(false);
    {
        // Both tile locks are held while pending work is cancelled and the rectangle invalidated.
        // Code that takes both must keep the order 0, then 1, or two threads could block each
        // other. They are released before the view updates its tiles.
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
    // Called for the list it fills; its result is not used. Without a layout the list stays empty
    // and the bounds are the default ones.
    if (l) l->IsVertexWelded(handle, &list);
    InvalidateArea(UnionShapeBounds(list));
}

ShapeBounds LayoutShapeEditor::UnionShapeBounds(const std::vector<LayoutShape*>& list) {
    if (list.empty()) return {};
    // Starts inside out, with the minimum at 1e11 and the maximum at -1e11, so the first shape
    // included sets all four sides. An empty list has returned earlier and never yields these
    // values.
    ShapeBounds b{1e11f, 1e11f, -1e11f, -1e11f};
    for (LayoutShape* s : list) b.Include(s->GetBounds());
    return b;
}

void LayoutShapeEditor::BeginDragEdit() {
    // Later calls during the same drag keep the first edit, so the drag stays one undo step.
    if (!dragEdit) dragEdit = std::make_unique<DocumentEdit>(doc);
}

std::unique_ptr<DocumentEdit> LayoutShapeEditor::TakeDragEdit() {
    // Ownership passes to the caller and dragEdit is left null, so the next drag opens an edit of
    // its own. If no drag edit was begun, a new one is returned, never null.
    std::unique_ptr<DocumentEdit> edit = std::move(dragEdit);
    return edit ? std::move(edit) : std::make_unique<DocumentEdit>(doc);
}

// The light ending of an edit: the explorer is not synchronised and the shape list is not read
// again, so it does not suit added or removed shapes, which go through StructureChanged.
void LayoutShapeEditor::LayoutEdited(DocumentEdit& edit) {
    edit.DeviceChanged(Layout()).End();
    doc.PreviewSelectedDevice();
}

// The ending for added or removed shapes. The device is reported as changed before the explorer
// synchronises, the previews restart while the edit is still open, and the shape list is read
// again last.
void LayoutShapeEditor::StructureChanged(DocumentEdit& edit) {
    edit.DeviceChanged(Layout());
    explorer.SyncWorld(true);
    edit.RestartPreviews().End();
    view.RefreshShapeList();
}

// Ends the edit on every path, even without a layout. A full change restarts the previews before
// the end; otherwise the edit ends first and only the selected device's preview is renewed.
void LayoutShapeEditor::OnLayoutChanged(DocumentEdit& edit, bool full) {
    LayoutGenerator* l = Layout();
    if (!l) {
        edit.End();
        return;
    }
    edit.DeviceChanged(l);
    explorer.SyncWorld(true);
    if (full) edit.RestartPreviews();
    edit.End();
    if (!full) doc.PreviewSelectedDevice();
}

void LayoutShapeEditor::SyncShapeDialog() {
    // The view is told before the dialog is looked up, so it learns of the selection even when
    // there is no dialog.
    view.SetShapeSelected(!selection.empty());
    LayoutShapeDialog* dialog = view.GetShapeDialog();
    if (!dialog) return;
    // The first selected shape decides: if it is locked the dialog is emptied, even when others in
    // the selection are not.
    if (selection.empty() || selection.front()->locked) {
        dialog->FillEmpty();
        return;
    }
    const LayoutShape& s = *selection.front();
    ShapeDialogContent c;
    c.singleShape = selection.size() == 1;
    // The name is filled in for a single shape only. With several selected the properties and
    // curve still come from the first.
    if (c.singleShape) c.name.assign(s.name, strnlen(s.name, LayoutShape::kNameSize));
    c.current = s.GetProperties();
    c.reference = c.current;
    c.curve = s.curve;
    c.propertyMask = s.propertyMask;
    dialog->Fill(c);
}

std::string LayoutShapeEditor::FitShapeName(const std::string& name) {
    // One byte of the field is left for the terminator. With room for 5 bytes, "abcdé" takes 6 in
    // UTF-8: the cut falls on the second byte of é, steps back to its first and returns "abcd".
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
    // Declared after the edit, so on return the lock is released before the edit is destroyed.
    Guard g(l->Lock());
    // Clearing the whole field removes the rest of a longer old name and leaves a terminator after
    // the copied bytes, as FitShapeName returns at most kNameSize - 1 of them.
    std::memset(s->name, 0, sizeof s->name);
    std::memcpy(s->name, fitted.data(), fitted.size());
    return true;
}

bool LayoutShapeEditor::ShowShapeDialog() {
    LayoutShapeDialog* dialog = view.GetShapeDialog();
    if (!dialog) return false;
    if (!dialog->IsShown()) dialog->Show();
    // Filled after showing, and also when the dialog was already open, so it matches the present
    // selection either way.
    SyncShapeDialog();
    return true;
}

} // namespace Tellurix
