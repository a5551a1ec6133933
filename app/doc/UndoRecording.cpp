// Recording the undo history: after every completed edit the item at the history's position
// holds the present state, so that Undo applies the state before it and Redo the one after.
#include <sstream>
#include <streambuf>

#include "app/doc/DocumentEdit.h"
#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"
#include "core/world/ContainerDeviceInterface.h"

namespace Tellurix {

namespace {

// Counts what is written to it and keeps nothing.
class CountingBuffer : public std::streambuf {
public:
    size_t count = 0;
protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += size_t(n);
        return n;
    }
};

size_t RecordBytes(DeviceWorld& world) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    BinaryWriter writer(out);
    world.Save(writer);
    return buffer.count;
}

// The device of the world that holds `device`: itself, or the macro it is inside.
Device* HolderIn(const DeviceWorld& world, Device* device) {
    for (int depth = 0; device && depth < 64; ++depth) {
        const DeviceWorld* own = device->GetWorld();
        if (!own) return nullptr;
        if (own == &world) return device;
        ContainerDeviceInterface* container = own->GetOwner();
        device = container ? container->GetContainerDevice() : nullptr;
    }
    return nullptr;
}

bool SameTag(Device* device, const std::string& tag) {
    return device && tag.size() <= 4 && std::strncmp(device->GetTag(), tag.c_str(), 4) == 0;
}

} // namespace

size_t CTellurixDoc::UndoHistory::Bytes() const {
    size_t total = 0;
    for (const UndoItem& item : items) total += item.bytes;
    return total;
}

void CTellurixDoc::UndoHistory::Push(UndoItem item, size_t maxItems, size_t maxBytes, const void* key) {
    // The next step of a merged series takes the place of the one before: the item under it
    // still holds the state before the series.
    const bool merges = key && key == mergeKey && position == 0 && items.size() >= 2 &&
                        items.front().kind == item.kind && items.front().deviceIndex == item.deviceIndex &&
                        items.front().tag == item.tag;
    mergeKey = key;
    if (merges) {
        items.front() = std::move(item);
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
    return world;
}

void CTellurixDoc::StartUndoHistory() {
    undo.Clear();
    RecordWorldUndo();
}

void CTellurixDoc::RecordWorldUndo(const void* mergeKey) {
    if (!CanRecordUndo()) return;
    UndoItem item;
    item.kind = 1;
    std::shared_ptr<DeviceWorld> world = SnapshotMainWorld();
    item.bytes = RecordBytes(*world) + sizeof(UndoItem);
    item.world = std::move(world);
    undo.Push(std::move(item), kUndoMaxItems, kUndoMaxBytes, mergeKey);
}

void CTellurixDoc::RecordDeviceUndo(Device* device, const std::vector<uint8_t>& before, const void* mergeKey) {
    if (!device || !CanRecordUndo()) return;
    const int index = mainWorld.IndexOf(device);
    std::vector<uint8_t> after = SaveDeviceRecord(device);
    // An edit that left the device's record as it was (OK on an untouched dialog, a preset of
    // the same values) leaves the present item standing: an undo step must always undo
    // something. A device outside the main world (a macro's boundary device) may have changed
    // its macro instead, so it is always recorded.
    if (index >= 0 && !after.empty() && after == before) return;
    if (index < 0 || after.empty() || before.empty()) {
        RecordWorldUndo(mergeKey);
        return;
    }
    const std::string tag(device->GetTag(), strnlen(device->GetTag(), 4));
    // Undo applies the present item: it must give this device its values before the edit.
    // A snapshot or this device's own item does; another device's item does not, so it gives
    // way to a snapshot of the state before the edit (Redo from the state before it applies
    // that snapshot, which holds both devices right).
    const size_t at = size_t(std::clamp<int32_t>(undo.position, 0, int32_t(undo.items.size())));
    if (at < undo.items.size()) {
        UndoItem& present = undo.items[at];
        const bool restores = present.kind == 1 || (present.kind == 2 && present.deviceIndex == index && present.tag == tag);
        if (!restores) {
            std::shared_ptr<DeviceWorld> world = SnapshotMainWorld();
            Device* copy = index < world->DeviceCount() ? world->devices[size_t(index)] : nullptr;
            if (SameTag(copy, tag)) {
                MemoryInputStream stream(before.data(), before.size());
                BinaryReader in(stream);
                copy->Load(in);
            }
            present = UndoItem();
            present.kind = 1;
            present.bytes = RecordBytes(*world) + sizeof(UndoItem);
            present.world = std::move(world);
        }
    }
    UndoItem item;
    item.kind = 2;
    item.deviceIndex = index;
    item.tag = tag;
    item.bytes = after.size() + sizeof(UndoItem);
    item.data = std::move(after);
    undo.Push(std::move(item), kUndoMaxItems, kUndoMaxBytes, mergeKey);
}

// ---- the edit scope ----

DocumentEdit::DocumentEdit(CTellurixDoc& d) : doc(d) { ++doc.openEdits; }

DocumentEdit::DocumentEdit(CTellurixDoc& d, Device* edited)
    : doc(d), device(edited), holder(HolderIn(d.mainWorld, edited)), deviceEdit(true),
      before(CTellurixDoc::SaveDeviceRecord(holder)) {
    ++doc.openEdits;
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

void DocumentEdit::Drop() {
    if (!open) return;
    open = false;
    --doc.openEdits;
    // What the steps inside changed is still one edit, recorded when the outermost one ends.
    if (doc.openEdits == 0 && doc.innerEdited) {
        doc.innerEdited = false;
        doc.RecordWorldUndo();
    }
}

bool DocumentEdit::End() {
    if (!open) return false;
    open = false;
    const bool outermost = --doc.openEdits == 0;
    const bool inner = outermost && doc.innerEdited;
    if (outermost) doc.innerEdited = false;
    bool changed = true;
    if (deviceEdit) {
        // A device whose record (or its macro's) is as it was has not been edited; where no
        // record can be compared the dialog's answer tells.
        const std::vector<uint8_t> after = CTellurixDoc::SaveDeviceRecord(holder);
        changed = device && (before.empty() || after.empty() ? reported : after != before);
    }
    if (!changed && !inner) return false;
    if (changed) doc.MarkEdited();
    if (!outermost) doc.innerEdited = true;
    else if (deviceEdit && !inner && holder == device) doc.RecordDeviceUndo(device, before, mergeKey);
    else doc.RecordWorldUndo(inner ? nullptr : mergeKey);
    for (const PendingHint& h : hints) {
        HintObject object;
        object.device = h.device;
        doc.UpdateAllViews(h.sender, h.hint, h.device ? &object : nullptr);
    }
    if (restartPreviews) {
        doc.RequestPreviewRebuild();
        doc.UpdateAllViews(nullptr, ViewHint::PreviewsRestarted);
    }
    return true;
}

} // namespace Tellurix
