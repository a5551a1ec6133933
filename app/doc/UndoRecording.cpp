// Recording the undo history: after every completed edit the item at the history's position
// holds the present state, so that Undo applies the state before it and Redo the one after.
#include <sstream>
#include <streambuf>

#include "app/doc/TellurixDoc.h"
#include "core/device/Device.h"
#include "core/io/BinaryStream.h"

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

bool SameTag(Device* device, const std::string& tag) {
    return device && tag.size() <= 4 && std::strncmp(device->GetTag(), tag.c_str(), 4) == 0;
}

} // namespace

size_t CTellurixDoc::UndoHistory::Bytes() const {
    size_t total = 0;
    for (const UndoItem& item : items) total += item.bytes;
    return total;
}

void CTellurixDoc::UndoHistory::Push(UndoItem item, size_t maxItems, size_t maxBytes) {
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
    // The copy names no result set: it holds the records only.
    world->CopyFrom(mainWorld);
    return world;
}

void CTellurixDoc::StartUndoHistory() {
    undo.Clear();
    RecordWorldUndo();
}

void CTellurixDoc::RecordWorldUndo() {
    if (!CanRecordUndo()) return;
    UndoItem item;
    item.kind = 1;
    std::shared_ptr<DeviceWorld> world = SnapshotMainWorld();
    item.bytes = RecordBytes(*world) + sizeof(UndoItem);
    item.world = std::move(world);
    undo.Push(std::move(item), kUndoMaxItems, kUndoMaxBytes);
}

void CTellurixDoc::RecordDeviceUndo(Device* device, const std::vector<uint8_t>& before) {
    if (!device || !CanRecordUndo()) return;
    const int index = mainWorld.IndexOf(device);
    std::vector<uint8_t> after = SaveDeviceRecord(device);
    // An edit that left the device's record as it was (OK on an untouched dialog, a preset of
    // the same values) leaves the present item standing: an undo step must always undo
    // something. A device outside the main world (a macro's boundary device) may have changed
    // its macro instead, so it is always recorded.
    if (index >= 0 && !after.empty() && after == before) return;
    if (index < 0 || after.empty() || before.empty()) {
        RecordWorldUndo();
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
    undo.Push(std::move(item), kUndoMaxItems, kUndoMaxBytes);
}

} // namespace Tellurix
