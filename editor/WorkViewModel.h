#pragma once
// The graph editor view's state without a window: the selection and what the pointer
// hovers, the drag mode, the zoom and pan with the pointer mapping and projection, the world
// tabs, and the answers to the document's hints and to the view's own characters. The window
// forwards its events here and draws what this holds; the pointer's steps go to the tool of the
// drag mode (WorkViewTools.h), and every field is read through an accessor. Qt-free.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/StatusHintStack.h"
#include "editor/EditorServices.h"
#include "editor/WireRouteList.h"

namespace Tellurix {

enum class DragMode : int32_t {
    Idle = 0,
    Linking = 1,
    RubberBand = 2,
    MovingRoutePoint = 3,
    PlacingDevice = 4,
    GroupSelected = 5,
    DrawingGroup = 6,
    ResizingGroup = 7,
};

// Whether a port is an output (the source end of its links).
inline bool IsOutputPort(const Port* p) { return dynamic_cast<const OutputPort*>(p) != nullptr; }

// Key flags of the mouse messages.
constexpr int kKeyShift = 4;
constexpr int kKeyCtrl = 8;

// A wire named by its ports, with the position in its route where a device dropped on it
// splits the route (-1: no split).
struct WireSplit {
    OutputPort* source = nullptr;
    Port* target = nullptr;
    int32_t split = -1;
};

// The orthographic box over the graph area, in graph units relative to the pan point.
struct GraphProjection {
    float left = 0, right = 0, top = 0, bottom = 0;
};

// What the pointer is over: a device and its port (index -1 for none), a wire and its leg,
// a route point (an index into the active world's points, -1 for none).
struct GraphHover {
    Device* device = nullptr;
    int portIndex = 0;
    int portKind = 0;
    WireShape* wire = nullptr;
    int segment = -1;
    int routePoint = -1;
};

// The world tabs above the graph area (shown while a macro's world is open).
struct WorldTabs {
    bool shown = false;
    int height = 0;
    std::vector<std::string> names;
    int selected = 0;
};

// The graph area without the tab bar, and the last size given with it.
struct GraphArea {
    int clientWidth = 0;
    int clientHeight = 0;
    int windowWidth = 0;
    int windowHeight = 0;
};

// The left button's press: where it landed, where the last drag step left off, where the
// pointer is now; whether the button is down, a drag runs, Escape ended the press (it is
// over until released).
struct GraphPress {
    IntPoint point{0, 0};
    IntPoint lastDrag{0, 0};
    IntPoint pointer{0, 0};
    bool buttonDown = false;
    bool dragging = false;
    bool dropped = false;
};

// A link being drawn: the port it starts from and its device, index and kind, the port it
// ends on, where the rubber link starts, the packet types it carries and the route points it
// takes along.
struct GraphLink {
    Port* source = nullptr;
    Device* sourceDevice = nullptr;
    int sourceIndex = -1;
    int sourceKind = -1;
    Port* target = nullptr;
    IntPoint anchor{0, 0};
    int32_t packetMask = 0;
    std::vector<int32_t> carriedRoutePoints;
};

// The rubber band's corners and the devices inside it.
struct GraphRubberBand {
    IntPoint from{0, 0};
    IntPoint to{0, 0};
    std::vector<Device*> devices;
};

// What the window supplies: it redraws; the cursor follows the drag mode (told on every
// change); the tab list changed (the window shows the names while they are shown).
struct WorkViewWindowHooks {
    std::function<void()> invalidate;
    std::function<void(DragMode)> cursorChanged;
    std::function<void()> tabsChanged;
};

class GraphIdleTool;
class GraphLinkTool;
class GraphRubberBandTool;
class GraphRoutePointTool;
class GraphPlacingTool;
class GraphGroupTool;
class GraphGroupDrawTool;

class WorkViewModel : public DocumentObserver, public GraphEditorView {
public:
    static constexpr const char* kDefaultHelp =
        "Right-Button Drag in view to pan; Use MouseWheel or Middle-Button to zoom.";
    static constexpr const char* kTopLevelTab = "(Top-Level)";
    static constexpr int kTabBarHeight = 28;
    static constexpr float kMinFitZoom = 0.5f;
    static constexpr float kMaxFitZoom = 16.0f;

    // Registers itself as an observer of the document.
    explicit WorkViewModel(CTellurixDoc& doc);
    ~WorkViewModel() override;
    WorkViewModel(const WorkViewModel&) = delete;
    WorkViewModel& operator=(const WorkViewModel&) = delete;

    const DeviceWorld* ActiveWorld() const { return doc.GetActiveWorld(); }

    // ---- updates ----
    // With `rebuildWires` the wire list is built again (hovered wire, segment and route point
    // cleared); then every wire's selected and built flags are read again; the view redraws.
    void Refresh(bool rebuildWires);
    // Refresh with the wires built again, for a hint that follows no edit (selection, builds,
    // the preview lock): while the world is as the wires were built from, they are kept.
    void RefreshUnedited();
    void RebuildWires();
    // The wires' selected and built flags from the selection and the built records.
    void MarkWires();
    // Whether a device is of the selection, looked up in a set when it is large; empty for none.
    std::function<bool(const Device*)> SelectionTest() const;
    void RebuildWorldTabs();
    // True when the world the wires were built from was cleared, or another world became
    // active, since: the selection, hover, link and drag state and the wires name what is gone.
    bool HoldsStaleWorld();
    // Drops all of that and builds the wires of the active world again.
    void ForgetStaleWorld();
    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;
    void OnChar(char c);

    // ---- selection ----
    void ClearSelectionState();
    // After an undo or redo: the selection keeps the devices still in the world; whatever
    // named a device that went, or a wire, is let go.
    void DropGoneDevices();
    bool IsSelected(const Device* device) const;
    // 0 all devices and groups, 1 the selected group, 2 the selected devices. Fitting twice
    // in a row shows everything. Nothing changes while the graph area has no size.
    void FitView(int mode);
    // The mode of the space key and command 271.
    int FitModeForSelection() const;

    // ---- coordinates ----
    // The window's client size, the tab bar included. Nothing before the application has
    // started; the zoom keeps the visible graph width.
    void OnSize(int width, int height);
    GraphProjection Projection() const;
    // A pixel of the graph area (below the tabs) in graph units, and truncated as the mouse
    // handlers use it.
    FloatPoint PixelToGraph(float x, float y) const;
    IntPoint MapPointer(int x, int y) const;
    FloatPoint GraphToPixel(FloatPoint graph) const;
    // The devices of the active world whose boxes meet the graph area; none while it has no size.
    std::vector<const Device*> ShownDevices() const;

    // ---- world tabs ----
    // A tab chosen: its world becomes active.
    void OnTabSelChange(int index);
    // A right click on tab `index` (-1: no tab) closes that world unless it is the main one.
    void OnTabRightClick(int index);

    // ---- drag mode ----
    DragMode GetDragMode() const { return dragMode; }
    void SetDragMode(DragMode mode);

    // The hovered route point when it names a route point of the active world, else -1.
    int HoveredRoutePoint() const;
    // The first route point in use, other than `except`, whose squared distance from `at` is
    // below `limit`, else -1.
    static int RoutePointNear(const DeviceWorld& world, IntPoint at, float limit, int except = -1);

    // ---- pointer (graph points; key flags Shift 4, Ctrl 8) ----
    void PressAt(IntPoint p, int keys = 0);
    void BeginDrag(IntPoint p);
    void DragTo(IntPoint p, int keys = 0);
    void EndDrag(IntPoint p, int keys = 0);
    void ClickAt(IntPoint p, int keys = 0);
    void TrackMouse(IntPoint p);
    void UpdateHover(IntPoint p, bool trackPort);
    // The pointer left the view: nothing stays hovered (a drag keeps its state).
    void PointerLeft();
    // Escape: a link being drawn or a band being dragged (rubber band, group tool) is dropped,
    // and the rest of the press (moves, the release) does nothing. Answers whether one was.
    bool DropLinkOrBand();
    IntPoint SnapPoint(IntPoint p) const;
    float WireTolerance() const { return zoom + 8.0f; }

    // ---- selection and links ----
    void SelectOnly(Device* device);
    void AddToSelection(Device* device);
    void BeginLink(Device* device, int index, int kind);
    // Splices the device into the wires, in order (see the .cpp for the rules). The world is
    // the open edit's (DocumentEdit::ActiveWorld), as for every change below.
    void InsertDeviceIntoWires(DeviceWorld& edited, Device* device, const std::vector<WireSplit>& list);
    std::vector<WireSplit> SplitsOf(const std::vector<WireRouteList::Hit>& hits) const;
    static bool MasksCompatible(int32_t a, int32_t b) { return a == 0 || b == 0 || (a & b) != 0; }
    // Why a click on that port (none: the device has no free port of the direction wanted)
    // of that device does not end the link being drawn; empty when it does.
    std::string LinkRefusal(const Device* device, const Port* port, int index, int kind) const;

    // ---- placing devices ----
    // The pending factory; `command` names the parts-bar button released when cancelled.
    void BeginPlacing(std::function<Device*()> factory, int32_t command);
    void CancelPlacement();
    // A catalogue type's command or a library macro's command, else none.
    static std::function<Device*()> FactoryFor(CTellurixDoc& doc, int32_t command);

    // ---- groups ----
    int GroupAt(IntPoint p) const;
    static int GroupCornerAt(const DeviceGroup& group, IntPoint p);
    bool GroupsOverlapping(const DeviceGroup& rect, int skip, std::vector<int>& out) const;
    void MoveGroup(DeviceWorld& edited, int group, IntPoint offset);
    void GroupSelection();                 // 831
    void StartGroupingTool();              // 32830
    void GroupSelectionOrTool();           // 32839
    void RenameSelectedGroup();            // 1200
    void ColourSelectedGroup();            // 1201

    // ---- GraphEditorView (the world file's view block) ----
    IntPoint GetOrigin() const override { return pan; }
    void SetOrigin(IntPoint origin) override { pan = origin; }
    float GetZoom() const override { return zoom; }
    void SetZoom(float z) override { zoom = z; }
    IntPoint GetDrawingSize() const override { return {area.clientWidth, area.clientHeight}; }
    void SelectDevices(const std::vector<Device*>& devices) override;

    // ---- zoom and pan ----
    // The zoom set, the graph area's width kept (OnSize) and the view redrawn.
    void ZoomTo(float z);
    // The pan point moved by (dx, dy) graph units, the view redrawn.
    void PanBy(int32_t dx, int32_t dy);

    // ---- state, read ----
    // The selected devices: the document's selection, which this view edits.
    const std::vector<Device*>& Selection() const { return doc.Selection().Devices(); }
    // The selected group's index, -1 for none.
    int SelectedGroup() const { return selectedGroup; }
    // A group chosen (-1: none); nothing else changes.
    void SelectGroup(int group) { selectedGroup = group; }
    const GraphHover& Hover() const { return hover; }
    const WorldTabs& Tabs() const { return tabs; }
    int TabHeight() const { return tabs.height; }
    const GraphArea& Area() const { return area; }
    const GraphPress& Press() const { return press; }
    IntPoint SnapOrigin() const { return snapOrigin; }
    const WireRouteList& Wires() const { return wires; }
    // The link being drawn (its source null while none is).
    const GraphLink& Link() const;
    const GraphRubberBand& RubberBand() const;
    // The device being placed (owned, null while none is) and whether it shows.
    Device* PendingDevice() const;
    bool PendingVisible() const;
    // The group tool's corner handle under the pointer or being dragged (-1: none) and the
    // devices a group drag carries.
    int GroupHandle() const;
    const std::vector<Device*>& GroupDevices() const;
    StatusHintStack& Help() { return help; }
    const StatusHintStack& Help() const { return help; }

    // ---- the press as the controller sees it ----
    // A move of the pointer: true when it starts a drag of the left press (BeginDrag has run
    // from the press point).
    bool MoveStartsDrag(IntPoint p);
    // The left button's release: the press dropped by Escape ends, a drag ends (EndDrag), else
    // it is a click. True when the drag had the mouse captured.
    bool ReleaseAt(IntPoint p, int keys);
    // A right or middle press: its point is the press point.
    void NotePress(IntPoint p) { press.point = p; }
    // The drag is over without its release (a menu, a dialog, a mode cancelled).
    void StopDragging() { press.dragging = false; }
    // The left button counts as up.
    void ReleaseButton() { press.buttonDown = false; }
    // Devices about to be destroyed: nothing of the hover, the link or the drags names them.
    void ForgetDevices(const std::function<bool(const Device*)>& gone);
    // The selection set or emptied (the group kept), without a redraw; not a hint.
    void AssignSelection(std::vector<Device*> devices) { doc.EditSelection().Assign(std::move(devices)); }
    void ClearSelection() { doc.EditSelection().Clear(); }

    // ---- what the window and frame supply ----
    void SetWindowHooks(WorkViewWindowHooks hooks) { windowHooks = std::move(hooks); }
    // Null: title width 0, no button, no colour dialog.
    void SetServices(TextWidthSource* font, PartsBarButtons* bar, ColourChooser* colours);

    // ---- tests: state set as a step would leave it ----
    GraphHover& HoverForTest() { return hover; }
    GraphLink& LinkForTest();
    void SetGroupHandleForTest(int handle);
    void SetPointerForTest(IntPoint p) { press.pointer = p; }
    void SetSnapOriginForTest(IntPoint origin) { snapOrigin = origin; }

    // The tools, one per drag mode (WorkViewTools.h).
    class Tool;

private:
    friend class GraphIdleTool;
    friend class GraphLinkTool;
    friend class GraphRubberBandTool;
    friend class GraphRoutePointTool;
    friend class GraphPlacingTool;
    friend class GraphGroupTool;
    friend class GraphGroupDrawTool;

    Tool& ActiveTool() const { return *tools[size_t(dragMode)]; }
    DeviceSelection& EditSelection() { return doc.EditSelection(); }
    void TellDocumentSelected(Device* device);
    // A press on a device in Idle or the group tool: it is selected (toggled under Shift or
    // Ctrl), the snap origin taken from the first selected, the tool Idle.
    void PressDevice(Device* device, IntPoint p, int keys);
    bool SpliceTarget(DeviceWorld& edited, OutputPort* from, const WireSplit& wire);
    void HandWiresTo(IntPoint p);
    void AppendToRoute(DeviceWorld& edited, Port* a, Port* b, const std::vector<int32_t>& points);
    std::vector<int32_t> RoutePointsIn(const IntRect& rect) const;
    float TitleWidth(const DeviceGroup& group) const;
    void ForgetHover();
    void Invalidate() {
        if (windowHooks.invalidate) windowHooks.invalidate();
    }

    CTellurixDoc& doc;
    int selectedGroup = -1;
    StatusHintStack help;
    bool linkRefusalShown = false;    // help's top says why the last click made no link
    WireRouteList wires;
    float zoom = 1.0f;                // graph units per pixel
    IntPoint pan{0, 0};               // graph point at the centre of the graph area
    // The world shown, and the scroll and zoom of the other open worlds (keys are only
    // compared, and go with their tabs).
    const DeviceWorld* shownWorld = nullptr;
    std::map<const DeviceWorld*, std::pair<IntPoint, float>> worldViews;
    GraphHover hover;
    WorldTabs tabs;
    GraphArea area;
    IntPoint snapOrigin{0, 0};
    GraphPress press;
    // The edit a drag makes (devices, route points, groups moved), open from the drag's start
    // to its end.
    std::unique_ptr<DocumentEdit> dragEdit;

    TextWidthSource* titleFont = nullptr;
    PartsBarButtons* partsBar = nullptr;
    ColourChooser* colourChooser = nullptr;
    WorkViewWindowHooks windowHooks;
    // Whether the application has started (sizes are taken only then): the document's
    // start-up flag.
    std::function<bool()> isStarted;

    DragMode dragMode = DragMode::Idle;
    // The tool of each drag mode (the group tool serves both GroupSelected and ResizingGroup),
    // and the ones with state of their own.
    std::vector<std::unique_ptr<Tool>> ownedTools;
    std::array<Tool*, 8> tools{};
    GraphLinkTool* linkTool = nullptr;
    GraphRubberBandTool* bandTool = nullptr;
    GraphRoutePointTool* routePointTool = nullptr;
    GraphPlacingTool* placingTool = nullptr;
    GraphGroupTool* groupTool = nullptr;
    // The world the wires were built from, and its and the main world's clear counts then.
    const DeviceWorld* wiresWorld = nullptr;
    uint64_t wiresRevision = 0;   // the main world's revision the wires were built at
    uint64_t wiresMainClears = 0;
    uint64_t wiresWorldClears = 0;
};

} // namespace Tellurix
