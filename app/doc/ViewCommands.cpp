// The document's view, preview and undo commands.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/ContainerDeviceInterface.h"

namespace Tellurix {


void CTellurixDoc::ShowDeviceInLayout(Device* device) {
    if (!frame) return;
    frame->ShowView(4);
    LayoutViewOperations* layout = frame->GetLayoutView();
    if (layout) layout->ResetEditState();
    if (!device) return;
    SetSelectedDevice(device);   // hint 20 only when it changes
    if (layout) layout->MoveCameraTo(device->GetCoordinateFromWorld(), std::max(layout->GetZoom(), kMinLayoutZoom));
}

void CTellurixDoc::EditLayoutShapes(Device* layout) {
    if (!frame) return;
    frame->ShowView(4);
    if (LayoutViewOperations* view = frame->GetLayoutView()) view->SelectLayout(layout);
}

void CTellurixDoc::OnLockPreview() {
    SetPreviewLockedDevice(selectedDevice && selectedDevice != previewLocked ? selectedDevice : nullptr);
    UpdateAllViews(nullptr, ViewHint::PreviewLockChanged);
}

void CTellurixDoc::OnSaveViewImage() {
    if (!frame) return;
    const int kind = frame->CurrentViewKind();
    if (!frame->HasViewWindow(kind)) return;
    if (kind == 1 || kind == 4) ShowBox(kNoWorkviewImage, "Tellurix", TX_MB_OK);
    else frame->SaveViewImage(kind);
}

void CTellurixDoc::SetSelectedDisplayHint(int hint) {
    if (!selectedDevice) return;
    DocumentEdit edit(*this, selectedDevice);
    selectedDevice->displayHint = hint;
    edit.DeviceChanged(selectedDevice).RestartPreviews();
}

bool CTellurixDoc::CanUndo() {
    return openEdits.empty() && buildEngine.IsFinished() && !ScriptHoldsWorld() && undo.position >= 0 &&
           size_t(undo.position) < undo.items.size();
}

bool CTellurixDoc::CanRedo() {
    return openEdits.empty() && buildEngine.IsFinished() && !ScriptHoldsWorld() && undo.position >= 1 &&
           size_t(undo.position) <= undo.items.size();
}

void CTellurixDoc::OnUndo() {
    if (!CanUndo()) return;
    UndoItem& item = undo.items[size_t(undo.position)];
    const DocState state = item.before;
    const EditPlace place = item.placeBefore;
    const std::shared_ptr<KeptResults> kept = std::move(item.kept);   // given back once
    ++undo.position;
    ApplyState(state, place, kept.get());
}

void CTellurixDoc::OnRedo() {
    if (!CanRedo()) return;
    --undo.position;
    const UndoItem& item = undo.items[size_t(undo.position)];
    const DocState state = item.after;
    const EditPlace place = item.placeAfter;
    ApplyState(state, place, nullptr);
}

void CTellurixDoc::ForgetDevices(const std::vector<Device*>& devices) {
    // A device inside a macro that goes goes with it.
    auto gone = [&](const Device* d) {
        for (int depth = 0; d && depth < 64; ++depth) {
            if (std::find(devices.begin(), devices.end(), d) != devices.end()) return true;
            const DeviceWorld* own = d->GetWorld();
            ContainerDeviceInterface* container = own ? own->GetOwner() : nullptr;
            d = container ? container->GetContainerDevice() : nullptr;
        }
        return false;
    };
    if (gone(previewLocked) || gone(viewDevice)) ClearPreviewLock();
    if (gone(previewEngine.target)) previewEngine.target = nullptr;
    if (gone(selectedDevice)) ClearSelection();
}

void CTellurixDoc::ClearWorld() {
    // Told while the world's devices still exist: views may look at the selection.
    ClearSelection();
    ClearPreviewLock();
    previewEngine.target = nullptr;
    activeWorld = 0;
    mainWorld.Clear();
    ResetWorldStack();
}

namespace {

// The path of macro device ids from the main world down to `world` (empty for the main world;
// false when the world is not inside it).
bool PathToWorld(const DeviceWorld& main, const DeviceWorld* world, std::vector<int32_t>& path) {
    path.clear();
    for (int depth = 0; world && depth < 64; ++depth) {
        if (world == &main) return true;
        ContainerDeviceInterface* container = world->GetOwner();
        Device* macro = container ? container->GetContainerDevice() : nullptr;
        if (!macro) return false;
        path.insert(path.begin(), macro->GetId());
        world = macro->GetWorld();
    }
    return false;
}

// The world at the end of a path, or null when a macro on it is gone.
DeviceWorld* WorldOnPath(DeviceWorld& main, const std::vector<int32_t>& path) {
    DeviceWorld* world = &main;
    for (int32_t id : path) {
        Device* macro = world->FindDeviceById(id);
        ContainerDeviceInterface* container = macro ? GetContainerInterface(macro) : nullptr;
        world = container ? container->GetInnerWorld() : nullptr;
        if (!world) return nullptr;
    }
    return world;
}

} // namespace

void CTellurixDoc::ApplyState(const DocState& state, const EditPlace& place, KeptResults* kept) {
    undo.mergeKey = nullptr;
    if (!state.world) return;
    UpdateAllViews(nullptr, ViewHint::UndoApplying);
    // The tabs open now, by the macros that hold them. While the world changes only the main
    // world's tab is open, so that nothing looks into a macro's world that may go.
    std::vector<std::vector<int32_t>> openTabs;
    for (size_t i = 1; i < worldStack.size(); ++i) {
        std::vector<int32_t> path;
        if (PathToWorld(mainWorld, worldStack[i], path)) openTabs.push_back(std::move(path));
    }
    const DeviceWorld* shownBefore = GetActiveWorld();
    ResetWorldStack();

    const bool lightChanged = mainWorld.fields.lightDirection != state.world->fields->lightDirection;
    // Only what differs changes: equal devices keep their results, a changed one is loaded in
    // place (it and what is below it unbuilt), the selection stays on a device that is left.
    const DeviceWorld::RestoreReport report =
        mainWorld.RestoreFrom(*state.world, [this](const std::vector<Device*>& going) { ForgetDevices(going); });
    const bool rowChanged = state.colorRow != colorRow;
    if (rowChanged) SetColorRows(state.colorRow, maskColorRow);
    stateId = state.id;
    NextWorldRevision();
    present.state = state;
    present.stamp = mainWorld.worldId;
    PublishLight();
    FollowDocumentFolder();
    if (report.settingsChanged) BuildColorRamps();

    // The results the step's edit dropped were built for this state: a device that has none
    // takes them back, in the main world and in every macro's (inner results sit in the main
    // world's sets). An id that names two devices is left to a build.
    auto keptAny = [kept] {
        for (const auto& set : kept->sets)
            if (!set.empty()) return true;
        return false;
    };
    if (kept && keptAny()) {
        std::unordered_map<uint32_t, Device*> byId;
        std::unordered_set<uint32_t> twice;
        std::vector<DeviceWorld*> worlds{&mainWorld};
        for (size_t w = 0; w < worlds.size(); ++w)
            for (Device* d : worlds[w]->Devices()) {
                if (!byId.emplace(uint32_t(d->GetId()), d).second) twice.insert(uint32_t(d->GetId()));
                if (ContainerDeviceInterface* c = GetContainerInterface(d))
                    if (DeviceWorld* inner = c->GetInnerWorld()) worlds.push_back(inner);
            }
        for (uint32_t id : twice) byId.erase(id);
        for (int s = 0; s < DeviceWorld::kResultSets; ++s) {
            BuildResultSet* set = mainWorld.GetResultSet(s);
            if (!set) continue;
            for (auto& [id, record] : kept->sets[s]) {
                auto it = byId.find(id);
                Device* d = it == byId.end() ? nullptr : it->second;
                if (!d || !d->GetWorld() || d->GetWorld()->GetResultSet(s) != set) continue;
                if (const DeviceBuildResult* now = set->FindDevice(d); now && now->GetState() == RESULT_BUILT) continue;
                DeviceBuildResult& slot = set->doGetDevice(d);
                slot = std::move(record);
                slot.SizeForDevice(d);
            }
        }
    }

    // The tabs whose macro is still there open again; the step's own world is shown.
    for (const std::vector<int32_t>& path : openTabs)
        if (DeviceWorld* world = WorldOnPath(mainWorld, path); world && !IsWorldOpen(world)) worldStack.push_back(world);
    DeviceWorld* shown = WorldOnPath(mainWorld, place.worldPath);
    if (!shown) shown = &mainWorld;
    if (!IsWorldOpen(shown)) worldStack.push_back(shown);
    activeWorld = int32_t(std::find(worldStack.begin(), worldStack.end(), shown) - worldStack.begin());
    if (shown != shownBefore || worldStack.size() != openTabs.size() + 1) {
        ClearSelection();
        UpdateAllViews(nullptr, ViewHint::WorldTabsChanged);
    }
    UpdateAllViews(nullptr, ViewHint::UndoApplied);
    if (rowChanged || report.settingsChanged) UpdateAllViews(nullptr, ViewHint::ColorTableChanged);

    // What was selected where the step was made is selected again (a deleted device comes
    // back selected); with nothing selected there, the selection stays.
    std::vector<Device*> chosen;
    for (int32_t id : place.selected)
        if (Device* d = shown->FindDeviceById(id)) chosen.push_back(d);
    if (!chosen.empty()) {
        SetSelectedDevice(chosen.front());
        if (GraphEditorView* view = GetWorkView()) view->SelectDevices(chosen);
    }
    if (lightChanged) UpdateAllViews(nullptr, ViewHint::LightChanged);
    RequestPreviewRebuild();
    UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
}

void CTellurixDoc::AddViewCommands(CommandTable& table) {
    table.On(Cmd::LockPreview, [this](int) { OnLockPreview(); });
    table.On(Cmd::SaveViewImage, [this](int) { OnSaveViewImage(); });
    table.On(Cmd::DisplayHintStandard, [this](int) { SetSelectedDisplayHint(0); });
    table.On(Cmd::DisplayHintMask, [this](int) { SetSelectedDisplayHint(1); });
    table.On(Cmd::DisplayHintTerrain, [this](int) { SetSelectedDisplayHint(2); });
    table.On(Cmd::Undo, [this](int) { OnUndo(); }, [this](int, CommandState& s) { s.enabled = CanUndo(); });
    table.On(Cmd::Redo, [this](int) { OnRedo(); }, [this](int, CommandState& s) { s.enabled = CanRedo(); });
}

void CTellurixDoc::OpenSecondaryViewWindow() {
    if (frame) frame->ExecuteFrameCommand(Cmd::NewViewWindow);
}

} // namespace Tellurix
