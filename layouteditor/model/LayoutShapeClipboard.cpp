// The shape editor's clipboard: cut, copy, paste and delete of the selected shapes.
#include "app/doc/DocumentEdit.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutEditorTools.h"

namespace Tellurix {

void LayoutShapeEditor::ClearClipboard() { clipboard.clear(); }

void LayoutShapeEditor::Copy() {
    // Emptied before the layout is looked up, so a copy without a layout leaves an empty
    // clipboard.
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
    // The shapes themselves move to the clipboard, not clones: its unique_ptr takes over each
    // shape the generator has let go.
    RemoveSelection([this](LayoutShape* s) {
        s->owner = nullptr;
        s->storage = nullptr;
        clipboard.emplace_back(s);
    });
}

void LayoutShapeEditor::Paste() {
    LayoutGenerator* l = Layout();
    if (!l) return;
    selection.clear();
    DocumentEdit edit(doc);
    {
        Guard g(l->Lock());
        for (const auto& s : clipboard) {
            // A clone goes into the layout and the clipboard keeps its own shape, so the same
            // content can be pasted again.
            LayoutShape* copy = s->Clone();
            copy->owner = l;
            // Clipboard shapes carry neither owner nor storage, so both are set for the target
            // layout before the shape joins it.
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
    RemoveSelection([](LayoutShape* s) { delete s; });
}

// The callback becomes responsible for each shape that RemoveShape detached, whether it stores or
// deletes it. It is not called for a shape the generator did not remove.
void LayoutShapeEditor::RemoveSelection(const std::function<void(LayoutShape*)>& removed) {
    LayoutGenerator* l = Layout();
    if (!l) return;
    const std::vector<LayoutShape*> taken = selection;
    // Must run before the removal: it hands saved states back through their shapes, which the
    // callback may delete.
    ForgetShapes(taken);
    DocumentEdit edit(doc);
    {
        Guard g(l->Lock());
        for (LayoutShape* s : taken)
            if (l->RemoveShape(s)) removed(s);
    }
    ClearSelection();
    StructureChanged(edit);
}

} // namespace Tellurix
