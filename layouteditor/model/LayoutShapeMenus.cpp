// The shape editor's right-click menus over a vertex and over a shape, as data and as run.
#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/model/LayoutEditorTools.h"

namespace Tellurix {

namespace {
ContextMenuItem MenuTitle(const char* text, bool columnBreak = false) {
    // A title is a disabled entry with id 0, the id on which both run methods do nothing.
    ContextMenuItem item = MenuEntry(text, 0, false);
    item.columnBreak = columnBreak;
    return item;
}
// A shape-supplied entry with its state.
ContextMenuItem ShapeMenuEntry(const ShapeMenuItem& from, int id) {
    ContextMenuItem item = MenuEntry(from.text, id, from.state != MENU_DISABLED);
    // Only the two check states make an entry checkable; any other state gives a plain entry, and
    // MENU_DISABLED a greyed one.
    item.checkable = from.state == MENU_CHECKED || from.state == MENU_UNCHECKED;
    item.checked = from.state == MENU_CHECKED;
    return item;
}
} // namespace

ContextMenu LayoutShapeEditor::VertexMenu(const ShapeHandle& handle) const {
    ContextMenu menu{MenuTitle(kVertexTitle)};
    const int32_t n = handle.shape->GetVertexMenuCount(handle.index);
    // Ids start at 1 because 0 means that nothing was chosen. RunVertexMenu takes the 1 off again:
    // item 2 has id 3 and runs as index 2.
    for (int32_t i = 0; i < n; ++i) menu.push_back(ShapeMenuEntry(handle.shape->GetVertexMenuItem(handle.index, i), i + 1));
    return menu;
}

ContextMenu LayoutShapeEditor::ShapeMenu(const LayoutShape& shape) const {
    ContextMenu menu{
        MenuTitle("-- Basic Commands --"),
        MenuEntry("Edit Shape Properties...", kCmdProperties),
        MenuEntry(shape.enabled ? "Disable Shape" : "Enable Shape", kCmdEnable),
        MenuEntry(shape.locked ? "Unlock Shape" : "Lock Shape", kCmdLock),
        MenuSeparator(),
        MenuEntry("Delete Shape!", kCmdDelete),
        MenuSeparator(),
        MenuTitle("-- Z Order --"),
        MenuEntry("Bring to Front", kCmdFront),
        MenuEntry("Send to Back", kCmdBack),
        MenuTitle("-- Transformation --", true),
        MenuEntry("Rotate Shape\tR", kCmdRotate),
        MenuEntry("Scale Shape\tS", kCmdScale),
        MenuEntry("Translate Shape\tT", kCmdTranslate),
        MenuTitle("-- Shape Commands --", true),
    };
    const int32_t n = shape.GetShapeMenuCount();
    // The shape's own ids follow the fixed commands. kCmdShapeBase is 10, so item 2 has id 12, and
    // RunShapeMenu subtracts the base again.
    for (int32_t i = 0; i < n; ++i) menu.push_back(ShapeMenuEntry(shape.GetShapeMenuItem(i), kCmdShapeBase + i));
    menu.push_back(MenuTitle("-- Multiple Shape Commands --", true));
    // Disabled, and its id lies one past the range that RunShapeMenu accepts for the shape's
    // items.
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
            // The lock covers only the change and is released before InvalidateArea, since the
            // explorer's tile locks must not be taken while it is held.
            Guard g(l->Lock());
            changed = handle.shape->RunVertexMenuItem(handle.index, c - 1);
        }
        if (changed) {
            InvalidateArea(handle.shape->GetBounds());
            LayoutEdited(edit);
        }
    }
    // The command may have moved, added or removed vertices, so the handles are read again; this
    // happens after a dismissed menu too.
    RefreshHandles();
}

void LayoutShapeEditor::RunShapeMenu(LayoutShape* shape) {
    LayoutGenerator* l = Layout();
    // With false, a shape already selected stays selected. The clicked shape is therefore part of
    // the selection that the commands below work on.
    ToggleSelection(shape, false);
    // Each case leaves by break, so the call at the end is reached and drags are delivered again.
    // A return inside the switch would leave them blocked.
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
        // The clicked shape decides for the whole selection: if it is enabled, all selected shapes
        // become disabled, even those in a mixed state, instead of each being flipped.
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
        DocumentEdit edit(doc, l);   // a lock changes the record, not a result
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
                // A shape the layout did not give back is skipped, as adding it anyway could list
                // it twice.
                if (!l->RemoveShape(s)) continue;
                if (c == kCmdFront) l->AddShape(s);
                else l->InsertShapeAtFront(s);
            }
        }
        LayoutEdited(edit);
        InvalidateArea(UnionShapeBounds(selection));
        break;
    }
    // The three transform commands only switch the tool; the shapes change later, through the
    // mouse events that tool receives.
    case kCmdRotate: Transition(ToolEvent::RotateCommand); break;
    case kCmdScale: Transition(ToolEvent::ScaleCommand); break;
    case kCmdTranslate: Transition(ToolEvent::TranslateCommand); break;
    default:
        if (c >= kCmdShapeBase && c < kCmdShapeBase + itemCount) {
            DocumentEdit edit(doc);
            bool changed;
            {
                Guard g(l->Lock());
                // Unlike enable, lock and the order commands, a shape's own command runs on the
                // clicked shape alone, whatever else is selected.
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

} // namespace Tellurix
