// The heightfield clipboard block and the document's copy command (194).
#include "app/doc/HeightfieldClipboard.h"

#include <cstring>
#include <new>

#include "app/doc/TellurixDoc.h"
#include "core/TXException.h"
#include "core/packet/HField.h"
#include "core/packet/WorldArea.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {

namespace {

constexpr uint64_t kMaxClipboardCellBytes = 0xFFFFFFFFull;

// Writes records into a block of fixed size, checking before each that it fits and that
// its name is printable ASCII.
class ClipboardRecordWriter {
public:
    // Keeps a reference, so the block must outlive the writer and must already have its full size:
    // records are copied into it and the block is never grown.
    explicit ClipboardRecordWriter(std::vector<uint8_t>& block) : block(block) {}

    // Writes one header and its value at the current position, or returns false and writes
    // nothing. In the header the name starts at byte 0, the length is at 16, the flags at 32 and
    // the type at 34. The bytes between are not touched, so their zeros must come from the
    // caller's block.
    bool Record(const char* name, uint16_t flags, uint16_t type, uint32_t length, const void* value) {
        const size_t nameLength = std::strlen(name);
        // The name has the 16 bytes before the length field, so 15 characters leave room for one
        // zero byte at the end.
        if (nameLength >= 16) return false;
        for (size_t i = 0; i < nameLength; ++i)
            if (static_cast<unsigned char>(name[i]) < 32 || static_cast<unsigned char>(name[i]) > 127) return false;
        // The position is compared first because the unsigned subtraction after it would wrap to a
        // huge number and let the record through.
        if (position > block.size() || block.size() - position < kHeightfieldClipboardHeaderBytes + length)
            return false;
        uint8_t* at = block.data() + position;
        std::memcpy(at, name, nameLength);
        PutLittle(at + 16, length, 4);
        PutLittle(at + 32, flags, 2);
        PutLittle(at + 34, type, 2);
        if (length) std::memcpy(at + kHeightfieldClipboardHeaderBytes, value, length);
        position += kHeightfieldClipboardHeaderBytes + length;
        return true;
    }
    bool Container(const char* name, uint16_t flags) { return Record(name, flags, 0, 0, nullptr); }
    bool Int32(const char* name, uint16_t flags, int32_t v) {
        uint8_t bytes[4];
        PutLittle(bytes, static_cast<uint32_t>(v), 4);
        return Record(name, flags, 7, 4, bytes);
    }
    bool Double(const char* name, uint16_t flags, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        uint8_t bytes[8];
        PutLittle(bytes, bits, 8);
        return Record(name, flags, 9, 8, bytes);
    }
    size_t Position() const { return position; }

private:
    static void PutLittle(uint8_t* at, uint64_t v, int size) {
        // Lowest byte first, whatever the machine's own order: 1024 in four bytes becomes 0, 4, 0,
        // 0.
        for (int i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<uint8_t>& block;
    size_t position = 0;
};

} // namespace

uint64_t HeightfieldClipboardSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Each side is at most 2^31, so the product of both and 4 fits 64 bits.
    const uint64_t cellBytes = uint64_t(width) * uint64_t(height) * 4u;
    // 32768 × 32768 cells need 4294967296 bytes, one more than the limit, and are refused; 32767 ×
    // 32768 still pass.
    if (cellBytes > kMaxClipboardCellBytes) return 0;
    return kHeightfieldClipboardRecordBytes + cellBytes;
}

double HeightfieldClipboardYScale(const WorldArea& area) {
    const float dx = area.x1 - area.x0;
    // Written as a negated comparison so that a NaN width is refused along with zero and negative
    // ones. With a width of 1024 cells, x from 0 to 2 and a range of 0.5, the result is 0.5 × 512
    // = 256.
    if (!(dx > 0.0f)) return 0.0;
    return double(area.elevationRange) * double(float(area.width) / dx);
}

bool BuildHeightfieldClipboard(const float* cells, const WorldArea& area, std::vector<uint8_t>& block) {
    block.clear();
    const uint64_t size = HeightfieldClipboardSize(area.width, area.height);
    if (size == 0 || !cells) return false;
    // Fits 32 bits, because the size function has already refused anything larger.
    const uint32_t cellBytes = static_cast<uint32_t>(size - kHeightfieldClipboardRecordBytes);
    // The zero fill supplies the name padding and the unused header bytes that the writer skips.
    block.assign(static_cast<size_t>(size), 0);
    ClipboardRecordWriter w(block);
    // Floats are stored as the machine holds them: this platform is little-endian.
    static_assert(sizeof(float) == 4);
    // The records go out in this order and the chain stops at the first that fails. The final
    // comparison ties the list to the fixed 620 bytes (16 × 36 for headers, 44 for small values):
    // adding or dropping a record without changing that constant makes the build fail instead of
    // leaving a gap at the end.
    const bool ok = w.Container("hf10", 2) && w.Container("header", 3) && w.Int32("version", 0, 0) &&
                    w.Container("body", 1) && w.Container("heixels", 1) && w.Container("extents", 3) &&
                    w.Int32("width", 2, area.width) && w.Int32("breadth", 2, area.height) &&
                    w.Container("scale", 1) && w.Double("x", 2, 1.0) &&
                    w.Double("y", 2, HeightfieldClipboardYScale(area)) && w.Double("z", 0, 1.0) &&
                    w.Container("format", 3) && w.Int32("depth", 2, 32) && w.Int32("fp", 0, 1) &&
                    w.Record("data", 0, 1, cellBytes, cells) && w.Position() == block.size();
    if (!ok) block.clear();
    return ok;
}

// ---- the document's command ----

void CTellurixDoc::OnCopyHeightfield() {
    Device* selectedDevice = selection.primary;
    if (!selectedDevice) {
        ShowBox(kNoDeviceToCopy, "Tellurix", TX_MB_OK);
        return;
    }
    HFieldRef field = CastToHField(selectedDevice->GetPreviewPacket(0));
    if (!field) {
        ShowBox(kBuildBeforeCopy, "Tellurix", TX_MB_OK);
        return;
    }
    // Tested before the packet is pinned, so a heightfield that cannot be copied is not paged in
    // first.
    if (HeightfieldClipboardSize(field->Width(), field->Height()) == 0) {
        ShowBox(kHeightfieldTooLargeToCopy, "Tellurix", TX_MB_OK);
        return;
    }
    std::vector<uint8_t> block;
    try {
        // Pinned and paged in for as long as the cells are read.
        PinnedPacketRef pinned(field);
        if (!field->HasCells()) {
            ShowBox(kBuildBeforeCopy, "Tellurix", TX_MB_OK);
            return;
        }
        // Asked before the block is built, so that the cells are not copied when there is nowhere
        // to put them.
        if (!dialogs.clipboard) {
            ShowBox("Cannot access clipboard", "Tellurix", TX_MB_OK);
            return;
        }
        if (!BuildHeightfieldClipboard(field->cells, field->area, block)) {
            ShowBox("CRootTag error; cannot place data on clipboard", "Tellurix", TX_MB_OK);
            return;
        }
    } catch (const std::bad_alloc&) {
        ShowBox("Could not allocate memory for transferring heightfield to clipboard", "Tellurix", TX_MB_OK);
        return;
    } catch (const OutOfMemoryException&) {
        ShowBox("Could not allocate memory for transferring heightfield to clipboard", "Tellurix", TX_MB_OK);
        return;
    } catch (const std::exception& e) {
        ShowBox("Cannot read the heightfield to copy: " + DescribeException(e), "Tellurix", TX_MB_OK);
        return;
    }
    // The pin ended with the try block, so the packet is no longer held here; the block has its
    // own copy of the cells. A negative result means no access, a positive one is shown as an
    // error number, and zero passes silently.
    const int error = dialogs.clipboard(kHeightfieldClipboardMimeType, std::move(block));
    if (error < 0) ShowBox("Cannot access clipboard", "Tellurix", TX_MB_OK);
    else if (error > 0) ShowBox("Cannot put data on clipboard. Error " + std::to_string(error), "Tellurix", TX_MB_OK);
}

void CTellurixDoc::OnOutputManager() {
    if (dialogs.outputManager) dialogs.outputManager(*this);
}

} // namespace Tellurix
