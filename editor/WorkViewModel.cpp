#include "editor/WorkViewModel.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include "core/world/ContainerDeviceInterface.h"

namespace Tellurix {

WorkViewModel::WorkViewModel(CTellurixDoc& d) : doc(d) {
    help.defaultText = kDefaultHelp;
    isStarted = [this] { return doc.startupFinished; };
    wiresWorld = ActiveWorld();
    wiresMainClears = doc.World().clearCount;
    wiresWorldClears = wiresWorld ? wiresWorld->clearCount : 0;
    // A model: told of every change before the windows, any of which may paint.
    doc.AddObserver(this, ObserverRank::Model);
}

WorkViewModel::~WorkViewModel() {
    if (pendingDevice) pendingDevice->DeleteSelf();
    doc.RemoveObserver(this);
}

// ---- updates ----

void WorkViewModel::RebuildWires() {
    hoveredWire = nullptr;
    hoveredSegment = -1;
    // The index named a point of the world the wires were built from.
    hoveredRoutePoint = -1;
    const DeviceWorld* world = ActiveWorld();
    wires.Rebuild(world);
    wiresWorld = world;
    wiresRevision = doc.World().worldId;
    wiresMainClears = doc.World().clearCount;
    wiresWorldClears = world ? world->clearCount : 0;
}

bool WorkViewModel::HoldsStaleWorld() {
    // The main world first: clearing it deletes the worlds of its macros too.
    if (doc.World().clearCount != wiresMainClears) return true;
    const DeviceWorld* world = ActiveWorld();
    return world != wiresWorld || (world && world->clearCount != wiresWorldClears);
}

void WorkViewModel::ForgetStaleWorld() {
    ClearSelectionState();
    linkSource = nullptr;
    linkSourceDevice = nullptr;
    linkTarget = nullptr;
    rubberBandSet.clear();
    groupDevices.clear();
    dragging = false;
    leftButtonDown = false;
    RebuildWires();
    SetDragMode(DragMode::Idle);
}

void WorkViewModel::Refresh(bool rebuildWires) {
    if (rebuildWires) RebuildWires();
    MarkWires(!rebuildWires);
    Invalidate();
}

void WorkViewModel::RefreshUnedited() {
    // No edit since the wires were built: building them again gives the same list, and what a
    // rebuild lets go of (the hover) is let go of all the same.
    if (HoldsStaleWorld() || wiresRevision != doc.World().worldId) {
        Refresh(true);
        return;
    }
    hoveredWire = nullptr;
    hoveredSegment = -1;
    hoveredRoutePoint = -1;
    MarkWires(true);
    Invalidate();
}

void WorkViewModel::MarkWires(bool readBuilt) {
    // A large selection is looked up, not searched, once per wire.
    if (selection.size() <= 16) {
        wires.MarkAll([this](const Device* device) { return IsSelected(device); }, readBuilt);
        return;
    }
    const std::unordered_set<const Device*> chosen(selection.begin(), selection.end());
    wires.MarkAll([&chosen](const Device* device) { return chosen.count(device) != 0; }, readBuilt);
}

void WorkViewModel::RebuildWorldTabs() {
    tabs.clear();
    const auto& stack = doc.WorldStack();
    if (stack.size() > 1) {
        tabs.push_back(kTopLevelTab);
        // A macro's world is named by the macro, as it is named now.
        for (size_t i = 1; i < stack.size(); ++i) {
            const Device* macro = stack[i]->GetOwner() ? stack[i]->GetOwner()->GetContainerDevice() : nullptr;
            tabs.push_back(macro ? macro->GetName() : stack[i]->GetName());
        }
        tabsShown = true;
        tabHeight = kTabBarHeight;
        selectedTab = doc.ActiveWorldIndex();
    } else {
        tabsShown = false;
        tabHeight = 0;
        selectedTab = 0;
    }
    if (tabsChanged) tabsChanged();
    OnSize(windowWidth, windowHeight);
}

void WorkViewModel::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject* object) {
    switch (hint) {
    case ViewHint::WorldLoaded:
        worldViews.clear();
        shownWorld = &doc.World();
        ClearSelectionState();
        if (Device* selected = doc.GetSelectedDevice()) selection.push_back(selected);
        RebuildWorldTabs();
        Refresh(true);
        // A world file's stored view shows as stored, however the world was opened and
        // whether or not the view has its size yet; a world without one is fitted.
        if (doc.GetStoredView().stored) {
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
        selection.clear();
        if (object && object->device) selection.push_back(object->device);
        RefreshUnedited();
        break;
    case ViewHint::LightChanged:
    case ViewHint::ColorTableChanged:
    case ViewHint::WaterChanged: {
        const int aspect = hint == ViewHint::LightChanged ? 1 : hint == ViewHint::ColorTableChanged ? 4 : 2;
        if (doc.FalsifyDependents(aspect)) {
            doc.RequestPreviewRebuild();
            doc.UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
        }
        break;
    }
    case ViewHint::WorldTabsChanged: {
        selectedGroup = -1;
        RebuildWorldTabs();
        // Each world keeps its own scroll and zoom while its tab is open: another tab shows
        // its world as it was left, or fitted the first time; the same world is fitted. The
        // senders cleared the document's selection first (hint 20).
        const DeviceWorld* before = shownWorld ? shownWorld : &doc.World();
        shownWorld = ActiveWorld();
        if (before != shownWorld) worldViews[before] = {pan, zoom};
        const auto stack = doc.WorldStack();
        std::erase_if(worldViews, [&stack](const auto& entry) {
            return std::find(stack.begin(), stack.end(), entry.first) == stack.end();
        });
        auto kept = before != shownWorld ? worldViews.find(shownWorld) : worldViews.end();
        if (kept != worldViews.end()) {
            pan = kept->second.first;
            zoom = kept->second.second;
            OnSize(windowWidth, windowHeight);
        } else {
            FitView(FitModeForSelection());
        }
        selection.clear();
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
        if (!selection.empty() && selected && selected != doc.GetPreviewLockedDevice())
            doc.SetPreviewLockedDevice(selected);
        else
            doc.SetPreviewLockedDevice(nullptr);
        doc.UpdateAllViews(nullptr, ViewHint::PreviewLockChanged);
    }
    Refresh(false);
}

// ---- selection ----

void WorkViewModel::ClearSelectionState() {
    selection.clear();
    selectedGroup = -1;
    hoveredDevice = nullptr;
    hoveredSegment = -1;
    hoveredRoutePoint = -1;
}

void WorkViewModel::DropGoneDevices() {
    const DeviceWorld* world = ActiveWorld();
    auto gone = [world](const Device* d) { return !d || world->IndexOf(d) < 0; };
    auto drop = [&](std::vector<Device*>& list) { list.erase(std::remove_if(list.begin(), list.end(), gone), list.end()); };
    drop(selection);
    drop(rubberBandSet);
    drop(groupDevices);
    if (selectedGroup >= int(world->fields.groups.size())) selectedGroup = -1;
    if (linkSourceDevice && gone(linkSourceDevice)) {
        linkSource = linkTarget = nullptr;
        linkSourceDevice = nullptr;
        if (dragMode == DragMode::Linking) SetDragMode(DragMode::Idle);
    }
    hoveredDevice = nullptr;
    hoveredPortIndex = -1;
    hoveredPortKind = -1;
    hoveredWire = nullptr;
    hoveredSegment = -1;
    hoveredRoutePoint = -1;
}

bool WorkViewModel::IsSelected(const Device* device) const {
    return std::find(selection.begin(), selection.end(), device) != selection.end();
}

int WorkViewModel::FitModeForSelection() const {
    if (!selection.empty()) return 2;
    return selectedGroup >= 0 ? 1 : 0;
}

void WorkViewModel::FitView(int mode) {
    // A world opened before the first resize: there is no area to fit into yet.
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
        minX = minY = 10000;
        maxX = maxY = -10000;
        if (m == 0) {
            for (const Device* d : world->Devices()) grow(float(d->GetPosition().x), float(d->GetPosition().y));
            for (const DeviceGroup& g : world->fields.groups) growGroup(g);
        } else if (m == 1) {
            if (selectedGroup >= 0 && size_t(selectedGroup) < world->fields.groups.size())
                growGroup(world->fields.groups[size_t(selectedGroup)]);
        } else {
            for (const Device* d : selection) grow(float(d->GetPosition().x), float(d->GetPosition().y));
        }
        return std::max((maxX - minX + 128) / float(clientWidth), (maxY - minY + 128) / float(clientHeight));
    };
    float z = bounds(mode);
    if (std::fabs(z - zoom) < 1e-5f) z = bounds(0);
    zoom = std::clamp(z, kMinFitZoom, kMaxFitZoom);
    pan = {int32_t(minX + maxX) / 2, int32_t(minY + maxY) / 2};
    OnSize(windowWidth, windowHeight);
    Refresh(false);
}

void WorkViewModel::SelectDevices(const std::vector<Device*>& devices) {
    selection = devices;
    Refresh(false);
}

// ---- coordinates ----

void WorkViewModel::OnSize(int width, int height) {
    if (isStarted && !isStarted()) return;
    windowWidth = width;
    windowHeight = height;
    const int newWidth = std::max(width, 0), newHeight = std::max(height - tabHeight, 0);
    if (newWidth > 0 && newHeight > 0 && float(clientWidth) / float(newWidth) > 0)
        zoom *= float(clientWidth) / float(newWidth);
    clientWidth = newWidth;
    clientHeight = newHeight;
}

GraphProjection WorkViewModel::Projection() const {
    // Centred on the pixel the pointer mapping puts the pan point at.
    const int halfW = clientWidth / 2, halfH = clientHeight / 2;
    return {-float(halfW) * zoom, float(clientWidth - halfW) * zoom, -float(halfH) * zoom,
            float(clientHeight - halfH) * zoom};
}

FloatPoint WorkViewModel::PixelToGraph(float x, float y) const {
    return {(x - float(clientWidth / 2)) * zoom + float(pan.x), (y - float(clientHeight / 2)) * zoom + float(pan.y)};
}

IntPoint WorkViewModel::MapPointer(int x, int y) const {
    const FloatPoint g = PixelToGraph(float(x), float(y));
    return {int32_t(g.x), int32_t(g.y)};
}

FloatPoint WorkViewModel::GraphToPixel(FloatPoint graph) const {
    return {(graph.x - float(pan.x)) / zoom + float(clientWidth / 2), (graph.y - float(pan.y)) / zoom + float(clientHeight / 2)};
}

std::vector<const Device*> WorkViewModel::ShownDevices() const {
    const DeviceWorld* world = ActiveWorld();
    if (!world || clientWidth <= 0 || clientHeight <= 0) return {};
    const FloatPoint a = PixelToGraph(0.0f, 0.0f), b = PixelToGraph(float(clientWidth), float(clientHeight));
    const IntRect area{int32_t(a.x), int32_t(a.y), int32_t(b.x - a.x) + 1, int32_t(b.y - a.y) + 1};
    return world->DevicesInRect(area);
}

// ---- tabs and modes ----

void WorkViewModel::OnTabSelChange(int index) {
    if (index >= 0 && size_t(index) < doc.WorldStack().size()) doc.SelectWorld(index);
}

void WorkViewModel::OnTabRightClick(int index) {
    if (index > 0 && size_t(index) < doc.WorldStack().size()) doc.CloseWorld(doc.WorldStack()[size_t(index)]);
}

void WorkViewModel::SetDragMode(DragMode mode) {
    // A refusal stays in the status bar until the link it was about ends.
    if (linkRefusalShown) {
        linkRefusalShown = false;
        help.Pop();
    }
    dragMode = mode;
    if (cursorChanged) cursorChanged(mode);
}

int WorkViewModel::HoveredRoutePoint() {
    const DeviceWorld* world = ActiveWorld();
    return hoveredRoutePoint >= 0 && size_t(hoveredRoutePoint) < world->routePoints.size() ? hoveredRoutePoint : -1;
}

} // namespace Tellurix
