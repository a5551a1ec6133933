// The document's view, preview and undo commands.
#include <algorithm>
#include <cstring>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/CommandIds.h"
#include "app/frame/CommandRouter.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/ContainerDeviceInterface.h"

namespace Tellurix {

namespace {

// Undo and redo start from the main world's tab: an open macro's tab closes (the macro may
// change or go), and the graph editor keeps the main world's pan and zoom as the user left
// them. With only the main world open nothing changes, and the selection stays.
void ResetTabsKeepingView(CTellurixDoc& doc) {
    if (doc.WorldStack().size() <= 1 && doc.ActiveWorldIndex() == 0) return;
    GraphEditorView* view = doc.ActiveWorldIndex() == 0 ? doc.GetWorkView() : nullptr;
    const IntPoint origin = view ? view->GetOrigin() : IntPoint{0, 0};
    const float zoom = view ? view->GetZoom() : 1.0f;
    doc.ResetWorldTabs();
    if (!view) return;
    view->SetZoom(zoom);
    view->SetOrigin(origin);
}

} // namespace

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
    selectedDevice->Changed();
    edit.RestartPreviews();
}

bool CTellurixDoc::CanUndo() {
    return openEdits == 0 && buildEngine.IsFinished() && !ScriptHoldsWorld() && undo.position >= 0 &&
           size_t(undo.position) < undo.items.size();
}

bool CTellurixDoc::CanRedo() {
    return openEdits == 0 && buildEngine.IsFinished() && !ScriptHoldsWorld() && undo.position >= 1 &&
           size_t(undo.position) <= undo.items.size();
}

void CTellurixDoc::OnUndo() {
    ResetTabsKeepingView(*this);
    if (!CanUndo()) return;
    const DocState state = undo.items[size_t(undo.position)].before;
    ++undo.position;
    ApplyState(state);
}

void CTellurixDoc::OnRedo() {
    ResetTabsKeepingView(*this);
    if (!CanRedo()) return;
    --undo.position;
    const DocState state = undo.items[size_t(undo.position)].after;
    ApplyState(state);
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

void CTellurixDoc::ApplyState(const DocState& state) {
    undo.mergeKey = nullptr;
    if (!state.world) return;
    const bool lightChanged = !std::equal(std::begin(mainWorld.lightDirection), std::end(mainWorld.lightDirection),
                                          std::begin(state.world->lightDirection));
    // Only what differs changes: equal devices keep their results, a changed one is loaded in
    // place (it and what is below it unbuilt), the selection stays on a device that is left.
    const DeviceWorld::RestoreReport report =
        mainWorld.RestoreFrom(*state.world, [this](const std::vector<Device*>& going) { ForgetDevices(going); });
    if (report.replacedWhole) ResetWorldStack();
    const bool rowChanged = state.colorRow != colorRow;
    if (rowChanged) SetColorRows(state.colorRow, maskColorRow);
    ++mainWorld.worldId;
    stateId = state.id;
    present.state = state;
    present.record = CompareRecord();
    present.stamp = mainWorld.worldId;
    if (report.settingsChanged) BuildColorRamps();
    UpdateAllViews(nullptr, ViewHint::UndoApplied);
    if (rowChanged || report.settingsChanged) UpdateAllViews(nullptr, ViewHint::ColorTableChanged);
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
