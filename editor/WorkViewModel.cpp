/*
 * Keeps the state behind the graph view: the view's selection, pan and zoom, the wire list, the
 * world tabs and the drag tools. Document hints arrive in OnUpdate, which drops what no longer
 * holds, rebuilds or re-marks the wires, fits or restores the view and invalidates it. Zoom is
 * graph units per pixel, so a larger value shows more, and pan is the graph point at the centre of
 * the client area; the coordinate mappings rest on these two. The wires belong to one world, and
 * the clear counts noted at each rebuild tell whether it has been emptied since.
 */
#include "editor/WorkViewModel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_set>

#include "core/world/ContainerDeviceInterface.h"
#include "editor/WorkViewTools.h"

namespace Tellurix {

WorkViewModel::WorkViewModel(CTellurixDoc& d) : doc(d) {
    help.defaultText = kDefaultHelp;
    // A view starts with nothing of its own chosen, and takes its list along when it goes
    // (the document's primary device stays).
    EditSelection().Clear();
    // Files one tool under each mode it serves and moves it into ownedTools. The raw pointer is
    // taken before the move and returned with its concrete type, which is how linkTool and the
    // others get theirs.
    auto own = [this](auto tool, std::initializer_list<DragMode> modes) {
        auto* kept = tool.get();
        for (DragMode m : modes) tools[size_t(m)] = kept;
        ownedTools.push_back(std::move(tool));
        return kept;
    };
    own(std::make_unique<GraphIdleTool>(*this), {DragMode::Idle});
    linkTool = own(std::make_unique<GraphLinkTool>(*this), {DragMode::Linking});
    bandTool = own(std::make_unique<GraphRubberBandTool>(*this), {DragMode::RubberBand});
    routePointTool = own(std::make_unique<GraphRoutePointTool>(*this), {DragMode::MovingRoutePoint});
    placingTool = own(std::make_unique<GraphPlacingTool>(*this), {DragMode::PlacingDevice});
    groupTool = own(std::make_unique<GraphGroupTool>(*this), {DragMode::GroupSelected, DragMode::ResizingGroup});
    own(std::make_unique<GraphGroupDrawTool>(*this), {DragMode::DrawingGroup});
    // OnSize ignores sizes until this answers true.
    isStarted = [this] { return doc.startupFinished; };
    // No wires are built yet, but noting the current world and its counts lets HoldsStaleWorld
    // answer false until a world is cleared or another becomes active.
    wiresWorld = ActiveWorld();
    wiresMainClears = doc.World().clearCount;
    wiresWorldClears = wiresWorld ? wiresWorld->clearCount : 0;
    // A model: told of every change before the windows, any of which may paint.
    doc.AddObserver(this, ObserverRank::Model);
}

WorkViewModel::~WorkViewModel() {
    // The pending device goes with its tool.
    ownedTools.clear();
    EditSelection().Clear();
    doc.RemoveObserver(this);
}

// ---- updates ----

void WorkViewModel::RebuildWires() {
    // The hover refers to the list about to be replaced, so it is let go first.
    hover.wire = nullptr;
    hover.segment = -1;
    // The index named a point of the world the wires were built from.
    hover.routePoint = -1;
    const DeviceWorld* world = ActiveWorld();
    wires.Rebuild(world, SelectionTest());
    // These four record what the list was built from. The revision comes from the main world even
    // when a macro's world is shown.
    wiresWorld = world;
    wiresRevision = doc.World().worldId;
    wiresMainClears = doc.World().clearCount;
    wiresWorldClears = world ? world->clearCount : 0;
}

// True when the world behind the wires may have been emptied, deleted or swapped for another.
// wiresWorld is only compared as a pointer and not dereferenced, because it may name a deleted
// world.
bool WorkViewModel::HoldsStaleWorld() {
    // The main world first: clearing it deletes the worlds of its macros too.
    if (doc.World().clearCount != wiresMainClears) return true;
    const DeviceWorld* world = ActiveWorld();
    return world != wiresWorld || (world && world->clearCount != wiresWorldClears);
}

// Drops the selection, the tools' state and the unfinished press before the wires are built again.
// The rebuild also renews the noted counts, so HoldsStaleWorld answers false afterwards.
void WorkViewModel::ForgetStaleWorld() {
    ClearSelectionState();
    linkTool->Clear();
    bandTool->Clear();
    groupTool->Clear();
    press.dragging = false;
    press.buttonDown = false;
    RebuildWires();
    SetDragMode(DragMode::Idle);
}

// Pass true when devices or links may have changed; false is enough when only the selection or the
// view did.
void WorkViewModel::Refresh(bool rebuildWires) {
    // A rebuild marks the wires as it goes.
    if (rebuildWires) RebuildWires();
    else MarkWires();
    Invalidate();
}

// For hints that bring no edit of their own. The wires are re-marked even when the list is kept,
// since the selection may differ.
void WorkViewModel::RefreshUnedited() {
    // No edit since the wires were built: building them again gives the same list, and what a
    // rebuild lets go of (the hover) is let go of all the same.
    if (HoldsStaleWorld() || wiresRevision != doc.World().worldId) {
        Refresh(true);
        return;
    }
    hover.wire = nullptr;
    hover.segment = -1;
    hover.routePoint = -1;
    MarkWires();
    Invalidate();
}

// With nothing selected the result is an empty function, which must be tested before it is called.
// Up to 16 devices the test reads the live selection; from 17 on it holds a copy, so use it at
// once and do not keep it across selection changes.
std::function<bool(const Device*)> WorkViewModel::SelectionTest() const {
    // A large selection is looked up, not searched, once per wire.
    const std::vector<Device*>& selection = Selection();
    if (selection.empty()) return {};
    if (selection.size() <= 16) return [this](const Device* device) { return IsSelected(device); };
    // Shared, so that copying the returned function copies a pointer and not the whole set.
    auto chosen = std::make_shared<const std::unordered_set<const Device*>>(selection.begin(), selection.end());
    return [chosen](const Device* device) { return chosen->count(device) != 0; };
}

void WorkViewModel::MarkWires() { wires.MarkAll(SelectionTest()); }

// Tab i stands for entry i of the world stack, which the tab handlers rely on. The bar shows only
// while a second world is open.
void WorkViewModel::RebuildWorldTabs() {
    tabs.names.clear();
    const auto& stack = doc.WorldStack();
    if (stack.size() > 1) {
        tabs.names.push_back(kTopLevelTab);
        // A macro's world is named by the macro, as it is named now.
        for (size_t i = 1; i < stack.size(); ++i) {
            const Device* macro = stack[i]->GetOwner() ? stack[i]->GetOwner()->GetContainerDevice() : nullptr;
            tabs.names.push_back(macro ? macro->GetName() : stack[i]->GetName());
        }
        tabs.shown = true;
        tabs.height = kTabBarHeight;
        tabs.selected = doc.ActiveWorldIndex();
    } else {
        tabs.shown = false;
        tabs.height = 0;
        tabs.selected = 0;
    }
    if (windowHooks.tabsChanged) windowHooks.tabsChanged();
    // The window has not changed, but the bar's height may have, and OnSize takes it off the
    // client height.
    OnSize(area.windowWidth, area.windowHeight);
}

void WorkViewModel::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject*) {
    switch (hint) {
    case ViewHint::WorldLoaded:
        // The kept views are keyed by world pointers, which mean nothing once another world is
        // loaded.
        worldViews.clear();
        shownWorld = &doc.World();
        ClearSelectionState();
        EditSelection().Add(doc.GetSelectedDevice());
        RebuildWorldTabs();
        Refresh(true);
        // A world file's stored view shows as stored, however the world was opened and
        // whether or not the view has its size yet; a world without one is fitted.
        if (doc.GetStoredView().stored) {
            // Set after RebuildWorldTabs, whose OnSize call may rescale the zoom.
            pan = doc.GetStoredView().origin;
            zoom = doc.GetStoredView().zoom;
            Refresh(false);
        } else {
            FitView(0);
        }
        SetDragMode(DragMode::Idle);
        break;
    case ViewHint::DevicesAdded:
        RebuildWorldTabs();
        ClearSelectionState();
        Refresh(true);
        break;
    case ViewHint::UndoApplied:
        RebuildWorldTabs();
        // Undo keeps the selected devices that are still in the world, where DevicesAdded clears
        // the whole list.
        DropGoneDevices();
        Refresh(true);
        break;
    case ViewHint::DeviceRenamed:
        if (doc.WorldStack().size() > 1) RebuildWorldTabs();
        Refresh(true);
        break;
    case ViewHint::GraphEdited:
    case ViewHint::GroupsChanged:
    case ViewHint::DeviceOutputChanged:
        Refresh(true);
        break;
    case ViewHint::BuildDone:
    case ViewHint::PreviewLockChanged:
        RefreshUnedited();
        break;
    case ViewHint::PreviewsBuilt:
        Refresh(false);
        break;
    case ViewHint::WorldSettingsChanged:
        Invalidate();
        break;
    case ViewHint::SelectionChanged:
        // The document chose the device (the list is it alone) or this view did (its list kept).
        RefreshUnedited();
        break;
    case ViewHint::LightChanged:
    case ViewHint::ColorTableChanged:
    case ViewHint::WaterChanged: {
        const int aspect = hint == ViewHint::LightChanged ? 1 : hint == ViewHint::ColorTableChanged ? 4 : 2;
        // Previews are restarted only if this reports true. PreviewsRestarted has no case in this
        // switch, so it ends in the default if it comes back here.
        if (doc.FalsifyDependents(aspect)) {
            doc.RequestPreviewRebuild();
            doc.UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
        }
        break;
    }
    case ViewHint::WorldTabsChanged: {
        // This is an index into the groups of the world being left; FitModeForSelection below
        // would apply it to the new one.
        selectedGroup = -1;
        RebuildWorldTabs();
        // Each world keeps its own scroll and zoom while its tab is open: another tab shows
        // its world as it was left, or fitted the first time; the same world is fitted. The
        // senders cleared the document's selection first (hint 20).
        const DeviceWorld* before = shownWorld ? shownWorld : &doc.World();
        shownWorld = ActiveWorld();
        if (before != shownWorld) worldViews[before] = {pan, zoom};
        const auto stack = doc.WorldStack();
        // Runs after the view of the world just left is stored, so a closed world loses its entry
        // too and a later world at the same address cannot inherit it.
        std::erase_if(worldViews, [&stack](const auto& entry) {
            return std::find(stack.begin(), stack.end(), entry.first) == stack.end();
        });
        auto kept = before != shownWorld ? worldViews.find(shownWorld) : worldViews.end();
        if (kept != worldViews.end()) {
            pan = kept->second.first;
            zoom = kept->second.second;
            OnSize(area.windowWidth, area.windowHeight);
        } else {
            FitView(FitModeForSelection());
        }
        EditSelection().Clear();
        SetDragMode(DragMode::Idle);
        Refresh(true);
        break;
    }
    default:
        break;
    }
}

void WorkViewModel::OnChar(char c) {
    if (c == '`') {
        doc.OnToggleParamPorts();
    } else if (c == ' ') {
        FitView(FitModeForSelection());
    } else if (c == 'f') {
        Device* selected = doc.GetSelectedDevice();
        // The document keeps its primary device when the view's list is cleared, so both are
        // checked. Pressing f on a selected device locks the preview to it; pressing it again, or
        // with nothing selected, releases the lock.
        if (!Selection().empty() && selected && selected != doc.GetPreviewLockedDevice())
            doc.SetPreviewLockedDevice(selected);
        else
            doc.SetPreviewLockedDevice(nullptr);
        doc.UpdateAllViews(nullptr, ViewHint::PreviewLockChanged);
    }
    Refresh(false);
}

// ---- selection ----

void WorkViewModel::ClearSelectionState() {
    // hover.wire is left to RebuildWires, which the callers in this class reach afterwards.
    EditSelection().Clear();
    selectedGroup = -1;
    hover.device = nullptr;
    hover.segment = -1;
    hover.routePoint = -1;
}

void WorkViewModel::DropGoneDevices() {
    const DeviceWorld* world = ActiveWorld();
    auto gone = [world](const Device* d) { return !d || world->IndexOf(d) < 0; };
    EditSelection().DropIf(gone);
    // With three groups left, a selected index of 3 becomes -1.
    if (selectedGroup >= int(world->fields.groups.size())) selectedGroup = -1;
    ForgetDevices(gone);
    ForgetHover();
}

// The test is also asked about a null hover device, so it must accept null.
void WorkViewModel::ForgetDevices(const std::function<bool(const Device*)>& gone) {
    if (gone(hover.device)) {
        hover.device = nullptr;
        hover.portIndex = -1;
        hover.portKind = -1;
    }
    linkTool->Forget(gone);
    bandTool->Forget(gone);
    groupTool->Forget(gone);
}

bool WorkViewModel::IsSelected(const Device* device) const {
    return doc.Selection().Contains(device);
}

// Gives the mode for FitView: 2 for the selected devices, 1 for the selected group, 0 for the
// whole world. Devices win over a group.
int WorkViewModel::FitModeForSelection() const {
    if (!Selection().empty()) return 2;
    return selectedGroup >= 0 ? 1 : 0;
}

// Takes the larger of the two ratios so that both directions fit, with 128 graph units of margin
// in all. Devices spanning 872 by 272 in a client area of 500 by 400 give 1000/500 = 2 and 400/400
// = 1, so the zoom is 2 before the clamp.
void WorkViewModel::FitView(int mode) {
    // A world opened before the first resize: there is no area to fit into yet.
    const int clientWidth = area.clientWidth, clientHeight = area.clientHeight;
    if (clientWidth <= 0 || clientHeight <= 0) return;
    const DeviceWorld* world = ActiveWorld();
    float minX = 10000, minY = 10000, maxX = -10000, maxY = -10000;
    auto grow = [&](float x, float y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    };
    auto growGroup = [&](const DeviceGroup& g) {
        grow(g.x0, g.y0);
        grow(g.x1, g.y1);
    };
    auto bounds = [&](int m) {
        // bounds may run twice, so the limits start over. If nothing is found they stay crossed,
        // the ratio is negative, the clamp raises it to the minimum and the pan becomes 0, 0.
        minX = minY = 10000;
        maxX = maxY = -10000;
        if (m == 0) {
            for (const Device* d : world->Devices()) grow(float(d->GetPosition().x), float(d->GetPosition().y));
            for (const DeviceGroup& g : world->fields.groups) growGroup(g);
        } else if (m == 1) {
            if (selectedGroup >= 0 && size_t(selectedGroup) < world->fields.groups.size())
                growGroup(world->fields.groups[size_t(selectedGroup)]);
        } else {
            for (const Device* d : Selection()) grow(float(d->GetPosition().x), float(d->GetPosition().y));
        }
        return std::max((maxX - minX + 128) / float(clientWidth), (maxY - minY + 128) / float(clientHeight));
    };
    float z = bounds(mode);
    // Asking again for the fit already shown gives the whole world instead: with a selection, a
    // second space shows everything and a third returns, as long as the clamp did not alter the
    // zoom. This call also resets the limits the pan is taken from.
    if (std::fabs(z - zoom) < 1e-5f) z = bounds(0);
    zoom = std::clamp(z, kMinFitZoom, kMaxFitZoom);
    pan = {int32_t(minX + maxX) / 2, int32_t(minY + maxY) / 2};
    OnSize(area.windowWidth, area.windowHeight);
    Refresh(false);
}

void WorkViewModel::SelectDevices(const std::vector<Device*>& devices) {
    EditSelection().Assign(devices);
    Refresh(false);
}

// ---- coordinates ----

void WorkViewModel::OnSize(int width, int height) {
    if (isStarted && !isStarted()) return;
    area.windowWidth = width;
    area.windowHeight = height;
    const int newWidth = std::max(width, 0), newHeight = std::max(height - tabs.height, 0);
    // Keeps the same graph width in view: zoom 2 at 800 pixels shows 1600 units, and at 400 pixels
    // the zoom becomes 4. An old width of 0 gives a ratio of 0 and leaves the zoom alone.
    if (newWidth > 0 && newHeight > 0 && float(area.clientWidth) / float(newWidth) > 0)
        zoom *= float(area.clientWidth) / float(newWidth);
    area.clientWidth = newWidth;
    area.clientHeight = newHeight;
}

// The fit limits are not applied here. The pan stays, so the view scales about its centre.
void WorkViewModel::ZoomTo(float z) {
    zoom = z;
    OnSize(area.windowWidth, area.windowHeight);
    Refresh(false);
}

// The distances are graph units; a distance in pixels has to be multiplied by the zoom first.
void WorkViewModel::PanBy(int32_t dx, int32_t dy) {
    pan.x += dx;
    pan.y += dy;
    Refresh(false);
}

GraphProjection WorkViewModel::Projection() const {
    const int clientWidth = area.clientWidth, clientHeight = area.clientHeight;
    // Centred on the pixel the pointer mapping puts the pan point at.
    const int halfW = clientWidth / 2, halfH = clientHeight / 2;
    // Edges relative to the pan point: left, right, top, bottom. A width of 5 at zoom 1 gives -2
    // and 3, matching the integer half in PixelToGraph.
    return {-float(halfW) * zoom, float(clientWidth - halfW) * zoom, -float(halfH) * zoom,
            float(clientHeight - halfH) * zoom};
}

// With a width of 800, zoom 2 and pan 100, pixel 500 maps to (500 - 400) * 2 + 100 = 300.
FloatPoint WorkViewModel::PixelToGraph(float x, float y) const {
    const int clientWidth = area.clientWidth, clientHeight = area.clientHeight;
    return {(x - float(clientWidth / 2)) * zoom + float(pan.x), (y - float(clientHeight / 2)) * zoom + float(pan.y)};
}

// The casts cut towards zero, so -0.5 and 0.5 both become 0.
IntPoint WorkViewModel::MapPointer(int x, int y) const {
    const FloatPoint g = PixelToGraph(float(x), float(y));
    return {int32_t(g.x), int32_t(g.y)};
}

// The inverse of PixelToGraph; the zoom must not be zero.
FloatPoint WorkViewModel::GraphToPixel(FloatPoint graph) const {
    const int clientWidth = area.clientWidth, clientHeight = area.clientHeight;
    return {(graph.x - float(pan.x)) / zoom + float(clientWidth / 2), (graph.y - float(pan.y)) / zoom + float(clientHeight / 2)};
}

std::vector<const Device*> WorkViewModel::ShownDevices() const {
    const int clientWidth = area.clientWidth, clientHeight = area.clientHeight;
    const DeviceWorld* world = ActiveWorld();
    if (!world || clientWidth <= 0 || clientHeight <= 0) return {};
    const FloatPoint a = PixelToGraph(0.0f, 0.0f), b = PixelToGraph(float(clientWidth), float(clientHeight));
    // The last two values are a size, not a corner. The added 1 covers the cut fraction: an extent
    // of 400.5 becomes 401.
    const IntRect shown{int32_t(a.x), int32_t(a.y), int32_t(b.x - a.x) + 1, int32_t(b.y - a.y) + 1};
    return world->DevicesInRect(shown);
}

// ---- tabs and modes ----

void WorkViewModel::OnTabSelChange(int index) {
    if (index >= 0 && size_t(index) < doc.WorldStack().size()) doc.SelectWorld(index);
}

void WorkViewModel::OnTabRightClick(int index) {
    // Index 0 is the top level, which cannot be closed from its tab.
    if (index > 0 && size_t(index) < doc.WorldStack().size()) doc.CloseWorld(doc.WorldStack()[size_t(index)]);
}

void WorkViewModel::SetDragMode(DragMode mode) {
    // A refusal stays in the status bar until the link it was about ends.
    if (linkRefusalShown) {
        // Clearing the flag along with the pop ensures one refusal is popped only once.
        linkRefusalShown = false;
        help.Pop();
    }
    dragMode = mode;
    if (windowHooks.cursorChanged) windowHooks.cursorChanged(mode);
}

int WorkViewModel::HoveredRoutePoint() const {
    const DeviceWorld* world = ActiveWorld();
    // An index beyond the active world's points counts as no hover: with four points, 4 gives -1.
    // The world is read only when the index is not negative.
    return hover.routePoint >= 0 && size_t(hover.routePoint) < world->routePoints.size() ? hover.routePoint : -1;
}

// ---- the tools' state ----

const GraphLink& WorkViewModel::Link() const { return linkTool->State(); }
// These accessors go through the pointers kept by the constructor, which are good until the
// destructor clears ownedTools.
GraphLink& WorkViewModel::LinkForTest() { return linkTool->StateForTest(); }
void WorkViewModel::SetGroupHandleForTest(int handle) { groupTool->SetHandleForTest(handle); }
const GraphRubberBand& WorkViewModel::RubberBand() const { return bandTool->State(); }
Device* WorkViewModel::PendingDevice() const { return placingTool->Pending(); }
bool WorkViewModel::PendingVisible() const { return placingTool->Visible(); }
int WorkViewModel::GroupHandle() const { return groupTool->Handle(); }
const std::vector<Device*>& WorkViewModel::GroupDevices() const { return groupTool->Devices(); }

// The pointers are stored without taking ownership, so the objects must outlive their use here.
void WorkViewModel::SetServices(TextWidthSource* font, PartsBarButtons* bar, ColourChooser* colours) {
    titleFont = font;
    partsBar = bar;
    colourChooser = colours;
}

} // namespace Tellurix
