#pragma once
// The shape editor's tools, one object per mode: the editor hands the view's left-button events
// to the active one, and a transition swaps it (ToolAfter). Each tool works on the editor's
// state; internal to the layout model.
#include <mutex>

#include "layout/model/LayoutShapeEditor.h"

namespace Tellurix {

using Guard = std::lock_guard<std::recursive_mutex>;

// ---- the tools: each takes the left-button events of its mode ----

class LayoutShapeEditor::ToolInput {
public:
    explicit ToolInput(LayoutShapeEditor& e) : ed(e) {}
    virtual ~ToolInput() = default;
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
    void Click(const CursorRay&, int flags) override;
    void DragStart(const CursorRay& ray, int flags) override;
    void Drag(const CursorRay& ray, int flags) override;
    void DragEnd(const CursorRay&, int) override;
    // Every saved state moved by the drag from the pressed point.
    static void Translate(LayoutShapeEditor& ed, const CursorRay& ray);
};

class CreatingTool : public LayoutShapeEditor::ToolInput {
public:
    using ToolInput::ToolInput;
    void Click(const CursorRay& ray, int flags) override;
    void Drag(const CursorRay& ray, int flags) override;
    void DragEnd(const CursorRay& ray, int flags) override;
private:
    void End(const CursorRay& ray, int flags, bool afterDrag);
};

class RubberBandTool : public LayoutShapeEditor::ToolInput {
public:
    using ToolInput::ToolInput;
    void Drag(const CursorRay& ray, int) override;
    void DragEnd(const CursorRay&, int flags) override;
};

class TransformTool : public LayoutShapeEditor::ToolInput {
public:
    TransformTool(LayoutShapeEditor& e, EditorTool kind) : ToolInput(e), kind(kind) {}
    void Click(const CursorRay&, int) override;
    void DragStart(const CursorRay&, int) override;
    void Drag(const CursorRay& ray, int flags) override;
    void DragEnd(const CursorRay&, int) override;
private:
    EditorTool kind;
};

} // namespace Tellurix
