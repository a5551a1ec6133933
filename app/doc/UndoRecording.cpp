// The undo history and its one door, DocumentEdit. Every step holds the document's state
// before an edit and after it; an edit starts from the present state (what the last edit,
// load, undo or redo left), so Undo gives exactly the state before that edit and Redo the
// state after it, whatever kind of edit came before or after. States share the records of
// devices an edit did not touch, and an edit writes only the records whose stamp moved.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unordered_set>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/world/ContainerDeviceInterface.h"
#include "core/world/WorldImage.h"

namespace Tellurix {

size_t CTellurixDoc::UndoHistory::Bytes() const {
    if (items.empty()) return 0;
    size_t total = baseBytes;
    for (const UndoItem& item : items) total += item.bytes;
    return total;
}

void CTellurixDoc::UndoHistory::Push(UndoItem item, size_t maxItems, size_t maxBytes, const void* key) {
    const size_t extra = sizeof(UndoItem) + (item.placeBefore.selected.size() + item.placeBefore.worldPath.size() +
                                             item.placeAfter.selected.size() + item.placeAfter.worldPath.size()) * sizeof(int32_t);
    auto CountDiff = [](UndoItem& counted, size_t fixed) {
        const ImageDiff diff = DiffImages(*counted.before.world, *counted.after.world);
        counted.bytes = diff.added + fixed;
        counted.released = diff.released + fixed;
    };
    const bool merges = key && key == mergeKey && position == 0 && !items.empty();
    mergeKey = key;
    if (merges) {
        // The results the later part dropped were built for a state between the two.
        UndoItem& front = items.front();
        front.after = std::move(item.after);
        front.placeAfter = std::move(item.placeAfter);
        CountDiff(front, extra);
        return;
    }
    const size_t redo = size_t(std::clamp<int32_t>(position, 0, int32_t(items.size())));
    items.erase(items.begin(), items.begin() + std::ptrdiff_t(redo));
    for (UndoItem& older : items) older.kept.reset();
    CountDiff(item, extra);
    if (items.empty()) baseBytes = item.before.world->Bytes();
    items.push_front(std::move(item));
    position = 0;
    size_t total = Bytes();
    while (items.size() > 1 && (items.size() > maxItems || total > maxBytes)) {
        // The next step's before state is this one's after state.
        const UndoItem& oldest = items.back();
        total -= oldest.released;
        baseBytes = baseBytes + oldest.bytes - oldest.released;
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

WorldImage CTellurixDoc::CaptureMainWorld(bool* changed, bool* unwritten) {
    const WorldImage* previous = present.state.world.get();
    WorldImage image = mainWorld.Capture(previous, changed, unwritten);
    if (checkEditStamps) {
        for (size_t i = 0; i < image.devices.size(); ++i) {
            Device* d = mainWorld.Devices()[i];
            const std::shared_ptr<DeviceRecordImage> now = ImageOfDevice(d);
            if (!now->SameContent(*image.devices[i])) {
                std::fprintf(stderr, "edit check: %s \"%s\" changed without moving its edit stamp\n", d->GetTypeName(),
                             d->GetName());
                std::abort();
            }
        }
    }
    return image;
}

void CTellurixDoc::TakePresent() {
    present.state.world = std::make_shared<const WorldImage>(CaptureMainWorld(nullptr, nullptr));
    present.state.colorRow = colorRow;
    present.state.id = stateId;
    present.stamp = mainWorld.worldId;
}

const CTellurixDoc::PresentState& CTellurixDoc::Present() {
    if (!present.state.world || present.stamp != mainWorld.worldId || present.state.id != stateId) TakePresent();
    return present;
}

void CTellurixDoc::StartUndoHistory() {
    undo.Clear();
    present.state.world.reset();
    TakePresent();
}

void CTellurixDoc::KeepDroppedResults(bool on) {
    if (on) editKept = std::make_shared<KeptResults>();
    for (int i = 0; i < DeviceWorld::kResultSets; ++i)
        if (BuildResultSet* set = mainWorld.GetResultSet(i)) set->KeepDroppedIn(on ? &editKept->sets[i] : nullptr);
    if (on || !editKept) return;
    // Each packet once: a consumer's input is often its producer's output.
    std::unordered_set<const void*> seen;
    uint64_t bytes = 0;
    auto count = [&](const PacketRef& p) {
        if (p && seen.insert(p.Get()).second) bytes += p->GetDataSize();
    };
    for (auto& records : editKept->sets)
        for (auto& [id, r] : records) {
            for (const PacketRef& p : r.outputs) count(p);
            for (const PacketRef& p : r.inputs) count(p);
            for (const PacketRef& p : r.parameters) count(p);
            count(r.mask);
            count(r.coordinate);
            count(r.preview);
        }
    editKept->bytes = bytes;
}

void CTellurixDoc::EndMergedEdits(const void* key) {
    if (key && undo.mergeKey == key) undo.mergeKey = nullptr;
}

void CTellurixDoc::MarkEdited() {
    stateId = ++stateCounter;
    NextWorldRevision();
}

void CTellurixDoc::NextWorldRevision() {
    constexpr uint64_t kWorldHalf = 0xFFFFFFFF00000000ull;
    if (stateId == savedState && (savedWorldId & kWorldHalf) == (mainWorld.worldId & kWorldHalf)) {
        mainWorld.worldId = savedWorldId;
        return;
    }
    if ((revisionPeak & kWorldHalf) != (mainWorld.worldId & kWorldHalf) || revisionPeak < mainWorld.worldId)
        revisionPeak = mainWorld.worldId;
    mainWorld.worldId = ++revisionPeak;
}

CTellurixDoc::EditPlace CTellurixDoc::CurrentPlace() {
    EditPlace place;
    DeviceWorld* world = activeWorld > 0 && size_t(activeWorld) < worldStack.size() ? worldStack[size_t(activeWorld)] : &mainWorld;
    for (const DeviceWorld* w = world; w && w != &mainWorld && place.worldPath.size() < 64;) {
        ContainerDeviceInterface* container = w->GetOwner();
        Device* macro = container ? container->GetContainerDevice() : nullptr;
        if (!macro) break;
        place.worldPath.insert(place.worldPath.begin(), macro->GetId());
        w = macro->GetWorld();
    }
    const GraphEditorView* view = GetWorkView();
    std::vector<Device*> chosen = view ? view->SelectedDevices() : std::vector<Device*>();
    if (chosen.empty() && selectedDevice) chosen.push_back(selectedDevice);
    for (Device* d : chosen)
        if (d && d->GetWorld() == world) place.selected.push_back(d->GetId());
    return place;
}

// ---- the edit scope ----

DocumentEdit::DocumentEdit(CTellurixDoc& d) : doc(d) { Open(); }

DocumentEdit::DocumentEdit(CTellurixDoc& d, const Device* edited) : doc(d), device(Writable(edited)) { Open(); }

void DocumentEdit::Open() {
    doc.openEdits.push_back(this);
    if (doc.openEdits.size() == 1) {
        outermost = true;
        doc.innerEdited = false;
        before = doc.Present().state;
        place = doc.CurrentPlace();
        if (doc.CanRecordUndo()) doc.KeepDroppedResults(true);
    }
    // A dialog may change values that no stamp follows: its device is written again at the end.
    if (device) device->Touch();
}

DeviceWorld& DocumentEdit::World() { return doc.mainWorld; }

DeviceWorld* DocumentEdit::ActiveWorld() {
    doc.GetActiveWorld();   // throws when the active index is outside the stack
    return doc.worldStack[size_t(doc.activeWorld)];
}

DeviceWorld* DocumentEdit::WorldOf(const Device* d) { return d ? d->GetWorldForCoreWrite() : nullptr; }

Device* DocumentEdit::Writable(const Device* d) {
    DeviceWorld* world = WorldOf(d);
    return world ? world->Own(d) : nullptr;
}

DocumentEdit& DocumentEdit::DeviceChanged(const Device* d) {
    if (Device* changed = Writable(d)) changed->Changed();
    return *this;
}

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
    std::erase(doc.openEdits, this);
    bool differs = false, unwritten = false;
    // A test that set the world up while the edit was open left no present: the edit's own
    // start stands in for it.
    if (outermost && !doc.present.state.world) doc.present.state.world = before.world;
    WorldImage after = doc.CaptureMainWorld(&differs, &unwritten);
    const bool rowChanged = doc.GetColorRow() != (outermost ? before.colorRow : doc.present.state.colorRow);
    if (!outermost) {
        // A step of the open edit: it counts when it changed anything since that one opened,
        // and the outermost records the one step for all.
        const bool changed = reported && (differs || rowChanged || unwritten);
        if (!changed) return false;
        doc.innerEdited = true;
        doc.MarkEdited();
        doc.PublishLight();
        SendHints();
        return true;
    }
    // Where a record cannot be written, the dialog's answer tells.
    const bool changed = differs || rowChanged || doc.innerEdited || (unwritten && reported);
    doc.innerEdited = false;
    doc.KeepDroppedResults(false);
    std::shared_ptr<CTellurixDoc::KeptResults> kept = std::move(doc.editKept);
    if (!changed) return false;
    doc.MarkEdited();
    CTellurixDoc::UndoItem item;
    item.before = before;
    item.after.world = std::make_shared<const WorldImage>(std::move(after));
    item.after.colorRow = doc.GetColorRow();
    item.after.id = doc.stateId;
    item.placeBefore = std::move(place);
    item.placeAfter = doc.CurrentPlace();
    if (kept && kept->bytes <= CTellurixDoc::kUndoMaxKeptBytes) item.kept = std::move(kept);
    doc.present.state = item.after;
    doc.present.stamp = doc.mainWorld.worldId;
    // A step that cannot be recorded (a script holds the world, a build runs) leaves the
    // steps before it nothing true to go back to.
    if (doc.CanRecordUndo()) doc.undo.Push(std::move(item), CTellurixDoc::kUndoMaxItems, CTellurixDoc::kUndoMaxBytes, mergeKey);
    else doc.undo.Clear();
    doc.PublishLight();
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
