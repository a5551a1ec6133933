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

namespace Tellurix {

namespace {

// Undo and redo start from the main world's tab, which fits the graph editor to it: the
// main world's pan and zoom stay as the user left them.
void ResetTabsKeepingView(CTellurixDoc& doc) {
    GraphEditorView* view = doc.activeWorld == 0 ? doc.GetWorkView() : nullptr;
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
    if (!buildEngine.IsFinished()) return false;
    const int count = int(undo.items.size());
    return undo.position != count && count - undo.position != 1;
}

bool CTellurixDoc::CanRedo() {
    return undo.position >= 1 && buildEngine.IsFinished();
}

void CTellurixDoc::OnUndo() {
    ResetTabsKeepingView(*this);
    if (!CanUndo()) return;
    const int next = undo.position + 1;
    // A position outside the items (set so by nothing) applies nothing.
    if (next < 0 || next >= int(undo.items.size())) return;
    undo.position = next;
    ApplyUndoItem(undo.items[size_t(next)]);
}

void CTellurixDoc::OnRedo() {
    ResetTabsKeepingView(*this);
    if (!CanRedo()) return;
    undo.position = std::max(0, undo.position - 1);
    if (undo.position >= int(undo.items.size())) return;
    ApplyUndoItem(undo.items[size_t(undo.position)]);
}

void CTellurixDoc::ApplyUndoItem(const UndoItem& item) {
    undo.mergeKey = nullptr;
    if (item.kind == 1 && item.world) {
        // Nothing may name a device of the world being replaced.
        ClearSelection();
        ClearPreviewLock();
        previewEngine.target = nullptr;
        // The copy takes the snapshot's revision and drops the root flag and the result sets:
        // the main world keeps its own, and every device comes back unbuilt.
        const uint64_t revision = mainWorld.worldId;
        mainWorld.CopyFrom(*item.world);
        mainWorld.SetActiveExtent(item.world->activeExtent);
        mainWorld.worldId = revision;
        mainWorld.SetRootFlag(true);
        for (int i = 0; i < DeviceWorld::kResultSets; ++i) mainWorld.SetResultSet(i, &resultSets[i]);
        ResetWorldStack();
    } else if (item.kind == 2 && item.deviceIndex >= 0 && item.deviceIndex < mainWorld.DeviceCount()) {
        Device* device = mainWorld.devices[size_t(item.deviceIndex)];
        if (device && std::strncmp(device->GetTag(), item.tag.c_str(), 4) == 0 && item.tag.size() <= 4) {
            MemoryInputStream stream(item.data.data(), item.data.size());
            BinaryReader in(stream);
            device->Load(in);
            device->Changed();
        }
    }
    MarkEdited();
    ClearSelection();
    UpdateAllViews(nullptr, ViewHint::UndoApplied);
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
