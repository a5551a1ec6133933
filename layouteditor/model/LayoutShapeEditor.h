#pragma once
// The controller of shape editing in the layout view: the layout generators of the active
// world and the one being edited, the selection, the shape and vertex under the cursor, the
// vertex handles of the selected shapes, the tool, the brush for new shapes and a clipboard.
// The view hands it mouse events and Edit commands while it is in shape-editing mode; each
// tool is an object that takes the mouse events, and a transition swaps it.
//
// Sharing: every change to the edited layout's shapes, lists and welds is made under the
// generator's Lock(). The explorer's tile workers build from the explorer's copy of the world,
// so the editor takes the explorer's tile locks without the generator's lock held by them.
// Everything runs on the GUI thread. Qt-free and without OpenGL: the drawing is the view's.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/ContextMenu.h"
#include "app/frame/StatusHintStack.h"
#include "layouteditor/model/LayoutOverlayDrawing.h"
#include "layouteditor/model/LayoutViewWindow.h"
#include "layout/shapes/CursorRay.h"
#include "layout/shapes/LayoutCurve.h"
#include "layout/shapes/LayoutShape.h"

class LayoutDrawList;
class LayoutGenerator;
class Device;
class DeviceWorld;

namespace Tellurix {

class CTellurixDoc;
class DocumentEdit;
class ValueDragTool;

// One of the explorer's tile locks.
class ExplorerTileLock {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
protected:
    virtual ~ExplorerTileLock() = default;
};

// What the editor needs of the explorer's tile engine.
class LayoutExplorer {
public:
    virtual void SyncWorld(bool clearTiles) = 0;
    virtual void CancelPending() = 0;
    virtual void InvalidateRect(const ShapeBounds& rect) = 0;
    // The two tile locks, 0 first, in the order the explorer's own tile clearing takes them.
    virtual ExplorerTileLock& TileLock(int which) = 0;
protected:
    virtual ~LayoutExplorer() = default;
};

// What the shape properties dialog shows.
struct ShapeDialogContent {
    bool singleShape = false;
    std::string name;
    ShapeProperties reference, current;
    LayoutCurve curve;
    uint32_t propertyMask = SP_ALL;
};

// The shape properties dialog as the editor tells it.
class LayoutShapeDialog {
public:
    virtual bool IsShown() const = 0;
    virtual void Show() = 0;
    virtual void FillEmpty() = 0;
    virtual void Fill(const ShapeDialogContent& content) = 0;
protected:
    virtual ~LayoutShapeDialog() = default;
};

// The layout view as the editor sees it, with the dialogs and panels it owns.
class LayoutEditorView : public LayoutViewWindow {
public:
    virtual float GetHeading() const = 0;
    virtual float GetAnimationPhase() const = 0;
    // The canvas pixel of the last left press.
    virtual IntPoint GetPressPixel() const = 0;
    // Selects and queues the tiles for the view's camera again.
    virtual void UpdateTiles() = 0;
    virtual bool IsSuspended() const = 0;
    // Set while a shape menu is open: the view delivers no drags then.
    virtual void SetMenuOpen(bool open) = 0;
    // Picks the cursor again (posted).
    virtual void RefreshCursor() = 0;
    // The shape properties dialog; null when the view has none.
    virtual LayoutShapeDialog* GetShapeDialog() = 0;
    virtual void RefreshShapeList() = 0;
    // The layout properties panel: whether a shape is selected.
    virtual void SetShapeSelected(bool selected) = 0;
};

enum class EditorTool : int32_t {
    Idle = 0,
    Creating = 2,
    RubberBand = 3,
    Scaling = 4,
    Rotating = 5,
    Translating = 6,
    ValueDrag = 7,
};

// What moves the editor from one tool to the next.
enum class ToolEvent : int32_t {
    ChooseShapeType,   // the layout properties panel
    MakeCurrent,       // the view made a layout current
    Click,             // a left click
    RightClick,        // a right click that ends a tool
    ShapeClosed,       // a click on the first vertex closed the polygon under creation
    RubberBandStart,   // a drag start in Idle over nothing
    DragEnd,
    RotateCommand,
    ScaleCommand,
    TranslateCommand,
    ValueDragMove,     // the first right-drag move while a value drag is armed
    ValueDragEnd,
};

// The one table of which tool follows which; a pair that is no transition keeps the tool.
EditorTool ToolAfter(EditorTool tool, ToolEvent event);

class LayoutShapeEditor {
public:
    static constexpr const char* kDefaultHint = "Hover over a shape for editing options";
    static constexpr const char* kVertexTitle = "-- Vertex Commands --";
    // The status hints of the Creating tool: how to draw, finish and leave.
    static constexpr const char* kBoxHint = "Drag to draw a box; right click to leave the tool.";
    static constexpr const char* kCircleHint = "Drag from the centre to draw a circle; right click to leave the tool.";
    static constexpr const char* kPolygonFirstHint =
        "Click to place the polygon's first point, or drag to draw it freehand; right click to leave the tool.";
    static constexpr const char* kPolygonNextHint =
        "Click to add a point; click the first point or right click to finish the polygon.";
    static constexpr const char* kLineFirstHint =
        "Click to place the line's first point, or drag to draw it freehand; right click to leave the tool.";
    static constexpr const char* kLineNextHint = "Click to add a point; right click to finish the line.";
    static constexpr const char* kShapeFirstHint = "Click or drag to draw the shape; right click to leave the tool.";
    static constexpr const char* kShapeNextHint = "Click to add a point; right click to finish the shape.";
    // A press closer than this (sum of the axis distances, times the handle scale) to the first
    // vertex of an outline under creation closes it.
    static constexpr float kCloseDistance = 0.03f;
    // Mouse key flags as the view hands them on.
    static constexpr int kMouseShift = 4;
    static constexpr int kMouseCtrl = 8;
    // Shape menu commands.
    enum Command : int {
        kCmdProperties = 1, kCmdEnable, kCmdLock, kCmdDelete, kCmdFront, kCmdBack,
        kCmdRotate, kCmdScale, kCmdTranslate, kCmdShapeBase,
    };

    LayoutShapeEditor(CTellurixDoc& doc, LayoutEditorView& view, LayoutExplorer& explorer);
    ~LayoutShapeEditor();
    LayoutShapeEditor(const LayoutShapeEditor&) = delete;
    LayoutShapeEditor& operator=(const LayoutShapeEditor&) = delete;

    // ---- layouts ----
    // Rebuilds the list from the active world; true when the current index had to change.
    bool RefreshLayouts();
    const std::vector<LayoutGenerator*>& Layouts() const { return layouts; }
    int CurrentIndex() const { return current; }
    // The edited layout, or null.
    LayoutGenerator* Layout() const;
    // The view making a layout current: the creation and selection dropped, tool Idle.
    void MakeCurrent(int index);

    // ---- tools ----
    EditorTool Tool() const { return tool; }
    // Applies the event's transition from the current tool.
    void Transition(ToolEvent event);
    // The view's rotate, scale and translate commands (a non-empty selection needed).
    void StartTransformTool(EditorTool which);
    // The layout properties panel's choice of shape type.
    void ChooseShapeType(int32_t typeId);

    // ---- mouse (flags with Shift 4 and Ctrl 8) ----
    void OnHover(const CursorRay& ray);
    void OnButtonDown(int flags);
    void OnClick(const CursorRay& ray, int flags);
    void OnDragStart(const CursorRay& ray, int flags);
    void OnDrag(const CursorRay& ray, int flags);
    void OnDragEnd(const CursorRay& ray, int flags);
    // A mouse move with no button in Creating: the edge being placed follows the cursor.
    void TrackCreation(const CursorRay& ray);
    // The view arming a value drag on a right press over a vertex with flag 2; false when the
    // hovered vertex has none.
    bool ArmValueDrag();
    // The first right-drag move (tool ValueDrag) and each further one: the vertex's value.
    void SetValueDragValue(float value);
    void OnValueDragEnd();
    // The armed value drag: whether one is armed, its vertex (an index into Handles) and the
    // value it starts from.
    bool ValueDragArmed() const { return valueDragArmed; }
    int ValueDragVertex() const { return valueDragVertex; }
    float ValueDragStart() const { return valueDragStart; }
    void OnContextMenu();

    // ---- selection ----
    void SelectOnly(LayoutShape* shape);
    void ToggleSelection(LayoutShape* shape, bool removeIfPresent);
    void ClearSelection();
    void SelectAll();
    void RefreshHandles();
    bool IsSelected(const LayoutShape* shape) const;
    const std::vector<LayoutShape*>& Selection() const { return selection; }
    // The selection by place: the layout device and each selected shape's index in it. An
    // undo remakes the shapes of a layout it restores; the selection is taken back by place.
    struct SelectionPlace {
        const LayoutGenerator* layout = nullptr;
        std::vector<size_t> shapes;
    };
    SelectionPlace SelectionByPlace() const;
    // Selects the shapes at those places when their layout is the current one again and each
    // index is still a shape of it; otherwise the selection stays empty.
    void SelectByPlace(const SelectionPlace& place);
    const std::vector<LayoutShape*>& HoverCandidates() const { return candidates; }
    LayoutShape* Hovered() const { return hovered; }
    int HoveredVertex() const { return hoveredVertex; }
    const std::vector<ShapeHandle>& Handles() const { return handles; }
    LayoutShape* ShapeUnderCreation() const { return creating.get(); }
    // The status hint of the current tool; empty for a tool without one.
    std::string ToolHint() const;
    size_t SavedStateCount() const { return states.size(); }
    FloatPoint Pivot() const { return pivot; }
    FloatPoint RubberBandCorner() const { return corner; }

    // ---- edits ----
    void BeginTransform();
    void EndTransform();
    bool ApplyPropertiesToSelection(const ShapeProperties& properties, const LayoutCurve& curve);
    void InvalidateArea(const ShapeBounds& rect);
    void InvalidateHandleArea(const ShapeHandle& handle);
    static ShapeBounds UnionShapeBounds(const std::vector<LayoutShape*>& list);
    // Ends the edit of the layout's settings (the property panel), opened before the change;
    // edits merged under one key make one undo step (a slider's moves).
    void OnLayoutChanged(DocumentEdit& edit, bool full);
    void SyncShapeDialog();
    bool ShowShapeDialog();
    // The shape dialog's name edit: the first selected shape takes the name (FitShapeName);
    // false without a selection.
    bool RenameFirstSelected(const std::string& name);
    // A name as a shape keeps it: at most 31 bytes, never cut inside a UTF-8 character.
    static std::string FitShapeName(const std::string& name);

    // ---- clipboard ----
    void Cut();
    void Copy();
    void Paste();
    void DeleteSelection();
    void ClearClipboard();
    const std::vector<std::unique_ptr<LayoutShape>>& Clipboard() const { return clipboard; }

    // ---- menus as data ----
    ContextMenu VertexMenu(const ShapeHandle& handle) const;
    ContextMenu ShapeMenu(const LayoutShape& shape) const;

    // Read and written by the layout properties panel.
    ShapeProperties brush;
    LayoutCurve brushCurve;
    int32_t creationType = kShapeBox;
    StatusHintStack hints;

    // The handle scale (the zoom, at most 8) and the elevation scale of the edited layout.
    float HandleScale() const;
    float ElevationScale() const;

    // ---- drawing (into the layout view's frame) ----
    // The edited layout's shapes in their styles, selected ones last, then the editing aids of
    // the tool: cursor, height text, the shape under creation, rubber band, value gauge, hover
    // label and hovered vertex. Only the blend state without a current layout.
    void Render(LayoutDrawList& list, const LayoutOverlayCursor& cursor) const;
    // One shape in one style (ShapeStyle), with the colours of MakeShapeDrawStyle.
    void DrawShape(const LayoutShape& shape, int32_t style, LayoutDrawList& list) const;

    // The tools, one per mode (LayoutEditorTools.h).
    class ToolInput;

private:
    friend class IdleTool;
    friend class VertexDrag;
    friend class CreatingTool;
    friend class RubberBandTool;
    friend class TransformTool;
    friend class ValueDragTool;

    void SetTool(EditorTool t);
    // Keeps the current tool's hint, alone, on top of the hint stack.
    void ShowToolHint();
    static int ShapeModifiers(int flags) { return (flags >> 2) & 3; }
    // Drops every pointer the editor keeps to the shapes (hover, candidates, vertex, states,
    // value drag); the selection too when asked.
    void ForgetShapes(const std::vector<LayoutShape*>& gone);
    // Ends the edit of the layout opened before the change (marked, one undo step), then the
    // document's preview of its selection.
    void LayoutEdited(DocumentEdit& edit);
    // Ends the edit of the layout's shape lists opened before the change: SyncWorld (true),
    // the preview rebuild, hint 31, shape list refresh.
    void StructureChanged(DocumentEdit& edit);
    // A drag (of a vertex, a transform, a value) is one edit, open from its start to its end.
    void BeginDragEdit();
    // The drag's edit, or a new one when none is open.
    std::unique_ptr<DocumentEdit> TakeDragEdit();
    void RunShapeMenu(LayoutShape* shape);
    void RunVertexMenu(const ShapeHandle& handle);
    // Takes the selected shapes out of the edited layout as one edit; `removed` gets each one
    // the layout gave back, under the layout's lock.
    void RemoveSelection(const std::function<void(LayoutShape*)>& removed);
    // The value drag's tool, armed while another tool is active.
    ValueDragTool& ValueDragInput();
    // The drawing steps of Render.
    void DrawCursor(LayoutDrawList& list, const LayoutOverlayCursor& cursor) const;
    void DrawCursorHeight(LayoutDrawList& list, const LayoutOverlayCursor& cursor) const;
    void DrawRubberBand(LayoutDrawList& list) const;
    void DrawHoverLabel(LayoutDrawList& list) const;
    void DrawValueGauge(LayoutDrawList& list) const;
    void DrawHoveredVertex(LayoutDrawList& list, const LayoutOverlayCursor& cursor) const;

    CTellurixDoc& doc;
    LayoutEditorView& view;
    LayoutExplorer& explorer;

    // ---- fields, in the order of the editor's record ----
    bool valueDragArmed = false;
    int valueDragVertex = -1;
    float valueDragStart = 1.0f;
    std::vector<LayoutGenerator*> layouts;
    // The world and its device list when the layouts were last read from them.
    const DeviceWorld* listedWorld = nullptr;
    uint64_t listedRemovals = 0;
    std::vector<const Device*> listedDevices;
    int current = -1;
    std::unique_ptr<LayoutShape> creating;
    LayoutShape* hovered = nullptr;
    int hoveredVertex = -1;
    std::vector<LayoutShape*> selection;
    std::vector<LayoutShape*> candidates;
    std::vector<std::unique_ptr<LayoutShape>> clipboard;
    std::vector<std::unique_ptr<ShapeSavedState>> states;
    FloatPoint pivot{0.0f, 0.0f};
    ShapeBounds transformBounds;
    std::vector<ShapeHandle> handles;
    FloatPoint corner{0.0f, 0.0f};
    ShapeBounds dragStartBounds;
    EditorTool tool = EditorTool::Idle;
    bool closing = false;          // the press landed on the first vertex of the outline
    bool toolHintShown = false;    // the tool's hint is on the stack

    std::array<std::unique_ptr<ToolInput>, 8> inputs;
    ToolInput* input = nullptr;
    std::unique_ptr<DocumentEdit> dragEdit;
};

} // namespace Tellurix
