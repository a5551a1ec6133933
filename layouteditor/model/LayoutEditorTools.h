#pragma once
// The shape editor's tools, one object per mode: the editor hands the view's mouse events to
// the active one, and a transition swaps it (ToolAfter). The tools work on the editor's state;
// internal to the layout model.
#include <mutex>
#include <string>

#include "layouteditor/model/LayoutShapeEditor.h"

namespace Tellurix {

using Guard = std::lock_guard<std::recursive_mutex>;

// One mode's handling of the mouse. The defaults do nothing, except a right click, which
// leaves the tool where the transitions allow it.
class LayoutShapeEditor::ToolInput {
public:
    explicit ToolInput(LayoutShapeEditor& e) : ed(e) {}
    virtual ~ToolInput() = default;
    virtual void ButtonDown(int) {}
    virtual void Click(const CursorRay&, int) {}
    virtual void DragStart(const CursorRay&, int) {}
    virtual void Drag(const CursorRay&, int) {}
    virtual void DragEnd(const CursorRay&, int) {}
    // A move with no button held.
    virtual void Track(const CursorRay&) {}
    // A right click without a drag (the view's context menu).
    virtual void RightClick();
    // The status hint while the tool is active; empty for none.
    virtual std::string Hint() const { return {}; }
protected:
    LayoutShapeEditor& ed;
};

// A drag of the hovered vertex handle: the handle follows the cursor at its own height, and
// the release lets the shape snap and weld it. One edit from start to release.
class VertexDrag {
public:
    explicit VertexDrag(LayoutShapeEditor& e) : ed(e) {}
    void Start();
    void Move(const CursorRay& ray, int flags);
    void Release();
private:
    LayoutShapeEditor& ed;
};

// Idle: a click selects (walking down overlapping shapes), a drag moves the hovered vertex or
// the selection or starts a rubber band over nothing, a right click opens the vertex or shape
// menu.
class IdleTool : public LayoutShapeEditor::ToolInput {
public:
    explicit IdleTool(LayoutShapeEditor& e) : ToolInput(e), vertexDrag(e) {}
    void Click(const CursorRay&, int flags) override;
    void DragStart(const CursorRay& ray, int flags) override;
    void Drag(const CursorRay& ray, int flags) override;
    void DragEnd(const CursorRay&, int) override;
    void RightClick() override;
private:
    VertexDrag vertexDrag;
};

// Creating: the press makes a shape of the chosen type, and the shape's own creation steps take
// the clicks and drags (a box or circle from one drag, an outline or line point by point or
// freehand) until it is finished, closed on its first vertex, or dropped.
class CreatingTool : public LayoutShapeEditor::ToolInput {
public:
    using ToolInput::ToolInput;
    void ButtonDown(int flags) override;
    void Click(const CursorRay& ray, int flags) override;
    void Drag(const CursorRay& ray, int flags) override;
    void DragEnd(const CursorRay& ray, int flags) override;
    // The edge being placed follows the cursor.
    void Track(const CursorRay& ray) override;
    // Finishes the shape under creation (one that cannot stand is dropped), then leaves.
    void RightClick() override;
    std::string Hint() const override;
private:
    void End(const CursorRay& ray, int flags, bool afterDrag);
    // Whether a press at the point lands on the first vertex of the outline under creation.
    bool PressClosesOutline(FloatPoint press) const;
    // Adds the shape under creation to the layout; ctrl forces op 1 (unless rightClick).
    void Finish(bool ctrl, bool stopCreating, bool rightClick);
};

// RubberBand: the drag's rectangle selects the shapes whose positions it holds.
class RubberBandTool : public LayoutShapeEditor::ToolInput {
public:
    using ToolInput::ToolInput;
    void Drag(const CursorRay& ray, int) override;
    void DragEnd(const CursorRay&, int flags) override;
};

// Scaling, Rotating and Translating: a drag transforms the selection from the states saved at
// its start; a click leaves the tool.
class TransformTool : public LayoutShapeEditor::ToolInput {
public:
    TransformTool(LayoutShapeEditor& e, EditorTool kind) : ToolInput(e), kind(kind) {}
    void Click(const CursorRay&, int) override;
    void DragStart(const CursorRay&, int) override;
    void Drag(const CursorRay& ray, int flags) override;
    void DragEnd(const CursorRay&, int) override;
    // Every saved state moved by the drag from the pressed point.
    static void Translate(LayoutShapeEditor& ed, const CursorRay& ray);
private:
    EditorTool kind;
};

// ValueDrag: a right drag over a vertex sets its value. It is armed in Idle, where the right
// press lands, and becomes the tool at the first move.
class ValueDragTool : public LayoutShapeEditor::ToolInput {
public:
    using ToolInput::ToolInput;
    bool Arm();
    void SetValue(float value);
    void End();
};

} // namespace Tellurix
