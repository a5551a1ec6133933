// The undo history and its one door, DocumentEdit. Every step holds the document's state
// before an edit and after it; an edit starts from the present state (what the last edit,
// load, undo or redo left), so Undo gives exactly the state before that edit and Redo the
// state after it, whatever kind of edit came before or after.
#include <sstream>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"

namespace Tellurix {

size_t CTellurixDoc::UndoHistory::Bytes() const {
    size_t total = 0;
    for (const UndoItem& item : items) total += item.bytes;
    return total;
}

void CTellurixDoc::UndoHistory::Push(UndoItem item, size_t maxItems, size_t maxBytes, const void* key) {
    const bool merges = key && key == mergeKey && position == 0 && !items.empty();
    mergeKey = key;
    if (merges) {
        items.front().after = std::move(item.after);
        items.front().bytes = item.bytes;
        return;
    }
    const size_t redo = size_t(std::clamp<int32_t>(position, 0, int32_t(items.size())));
    items.erase(items.begin(), items.begin() + std::ptrdiff_t(redo));
    items.push_front(std::move(item));
    position = 0;
    size_t total = Bytes();
    while (items.size() > 1 && (items.size() > maxItems || total > maxBytes)) {
        total -= items.back().bytes;
        items.pop_back();
    }
}

std::vector<uint8_t> CTellurixDoc::SaveDeviceRecord(Device* device) {
    if (!device) return {};
    std::ostringstream out;
    BinaryWriter writer(out);
    if (!device->Save(writer)) return {};
    const std::string s = out.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool CTellurixDoc::CanRecordUndo() { return !ScriptHoldsWorld() && buildEngine.IsFinished(); }

std::shared_ptr<DeviceWorld> CTellurixDoc::SnapshotMainWorld() const {
    auto world = std::make_shared<DeviceWorld>();
    // The copy names no result set: it holds the records only. A copy starts on the main
    // extent: the snapshot keeps the active one.
    world->CopyFrom(mainWorld);
    world->activeExtent = mainWorld.activeExtent;
    world->autoSaveSession = mainWorld.autoSaveSession;
    return world;
}

std::string CTellurixDoc::CompareRecord() {
    // The revision moves with every edit and says nothing of the content.
    const uint64_t revision = mainWorld.worldId;
    mainWorld.worldId = 0;
    std::ostringstream out;
    BinaryWriter writer(out);
    const bool ok = mainWorld.Save(writer) && writer.Ok();
    mainWorld.worldId = revision;
    if (!ok) return {};
    out.write(reinterpret_cast<const char*>(&colorRow), sizeof colorRow);
    return out.str();
}

void CTellurixDoc::TakePresent() {
    present.state.world = SnapshotMainWorld();
    present.state.colorRow = colorRow;
    present.state.id = stateId;
    present.record = CompareRecord();
    present.stamp = mainWorld.worldId;
}

const CTellurixDoc::PresentState& CTellurixDoc::Present() {
    if (!present.state.world || present.stamp != mainWorld.worldId || present.state.id != stateId) TakePresent();
    return present;
}

void CTellurixDoc::StartUndoHistory() {
    undo.Clear();
    TakePresent();
}

void CTellurixDoc::EndMergedEdits(const void* key) {
    if (key && undo.mergeKey == key) undo.mergeKey = nullptr;
}

void CTellurixDoc::MarkEdited() {
    ++mainWorld.worldId;
    stateId = ++stateCounter;
}

// ---- the edit scope ----

DocumentEdit::DocumentEdit(CTellurixDoc& d) : doc(d) { Open(); }

DocumentEdit::DocumentEdit(CTellurixDoc& d, Device* edited) : doc(d), device(edited) { Open(); }

void DocumentEdit::Open() {
    if (doc.openEdits++ > 0) return;
    outermost = true;
    doc.innerEdited = false;
    const CTellurixDoc::PresentState& present = doc.Present();
    before = present.state;
    beforeRecord = present.record;
}

DeviceWorld& DocumentEdit::World() { return doc.mainWorld; }

DeviceWorld* DocumentEdit::ActiveWorld() { return doc.GetActiveWorld(); }

DocumentEdit& DocumentEdit::Reported(bool changed) {
    reported = changed;
    return *this;
}

DocumentEdit::~DocumentEdit() { End(); }

DocumentEdit& DocumentEdit::MergeUnder(const void* key) {
    mergeKey = key;
    return *this;
}

DocumentEdit& DocumentEdit::Hint(ViewHint hint, Device* hinted, DocumentObserver* sender) {
    hints.push_back({hint, hinted, sender});
    return *this;
}

DocumentEdit& DocumentEdit::RestartPreviews() {
    restartPreviews = true;
    return *this;
}

DocumentEdit& DocumentEdit::Graph() {
    graphEdited = true;
    return *this;
}

void DocumentEdit::Drop() {
    if (!open) return;
    hints.clear();
    restartPreviews = graphEdited = false;
    End();
}

bool DocumentEdit::End() {
    if (!open) return false;
    open = false;
    --doc.openEdits;
    if (!outermost) {
        // A step of the open edit: it counts when it changed anything since that one opened,
        // and the outermost records the one step for all.
        const bool changed = reported && doc.CompareRecord() != doc.present.record;
        if (!changed) return false;
        doc.innerEdited = true;
        doc.MarkEdited();
        SendHints();
        return true;
    }
    const std::string after = doc.CompareRecord();
    // Where no record can be written, the dialog's answer tells.
    const bool changed = after.empty() || beforeRecord.empty() ? reported || doc.innerEdited : after != beforeRecord;
    doc.innerEdited = false;
    if (!changed) return false;
    doc.MarkEdited();
    CTellurixDoc::UndoItem item;
    item.before = before;
    item.after.world = doc.SnapshotMainWorld();
    item.after.colorRow = doc.GetColorRow();
    item.after.id = doc.stateId;
    item.bytes = after.size() + sizeof(CTellurixDoc::UndoItem);
    doc.present.state = item.after;
    doc.present.record = after;
    doc.present.stamp = doc.mainWorld.worldId;
    // A step that cannot be recorded (a script holds the world, a build runs) leaves the
    // steps before it nothing true to go back to.
    if (doc.CanRecordUndo()) doc.undo.Push(std::move(item), CTellurixDoc::kUndoMaxItems, CTellurixDoc::kUndoMaxBytes, mergeKey);
    else doc.undo.Clear();
    SendHints();
    return true;
}

void DocumentEdit::SendHints() {
    for (const PendingHint& h : hints) {
        HintObject object;
        object.device = h.device;
        doc.UpdateAllViews(h.sender, h.hint, h.device ? &object : nullptr);
    }
    if (restartPreviews || graphEdited) {
        doc.RequestPreviewRebuild();
        doc.UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
    }
    if (graphEdited) doc.UpdateAllViews(nullptr, ViewHint::GraphEdited);
    hints.clear();
    restartPreviews = graphEdited = false;
}

} // namespace Tellurix
