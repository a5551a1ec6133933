#pragma once
// The cell visitor of the basic devices: walks every cell of one or more equally sized grid
// packets row by row, one work item per row on the worker pool, and hands each cell to a
// functor together with its world position and a pointer into every visited packet.
//
// Each row writes only its own cells and the cursor's position is accumulated per row, so a
// threaded visit gives the same cells as an unthreaded one, bit for bit.
//
// Outcome of Visit: true when every row was visited; false when the progress function asked
// to stop (the device then reports "not built"); a functor that throws (or a row that fails)
// makes Visit throw Tellurix::BuildException, so the build fails instead of passing on a
// half-visited packet.
#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/TXException.h"
#include "core/device/ThreadHelper.h"
#include "core/packet/BMPacket.h"
#include "core/packet/HField.h"
#include "core/packet/PacketRef.h"
#include "core/packet/WorldArea.h"

class Device;
class BuildContext;

namespace Tellurix {

// Progress of a device's visit: reports (rows finished, rows in total) through the build
// context; false while the build is being stopped.
class StandardDeviceCallback {
public:
    StandardDeviceCallback(Device* device, BuildContext* context) : device(device), context(context) {}
    bool operator()(int done, int total) const;

private:
    Device* device;
    BuildContext* context;
};

// What the functor receives for one cell. Cell(k) is the cell of the k-th visited packet.
template <class CellType>
struct VisitCursor {
    float x = 0.0f;          // world position of the cell
    float y = 0.0f;
    int32_t column = 0;
    int32_t row = 0;
    uint64_t index = 0;      // row × width + column
    std::vector<CellType*> cells;

    CellType* Cell(int k) const {
        if (k < 0 || static_cast<size_t>(k) >= cells.size()) throw TXException("Iterator index value too large!");
        return cells[static_cast<size_t>(k)];
    }
};

namespace VisitorDetail {
// Step between grid points: (hi - lo) / (count - 1) divided in double and kept in single
// precision; 0 for a single point, which then lies at lo (not at NaN).
float GridStep(float lo, float hi, int32_t count);
// The packet's grid size and cells; false for a packet that is not a heightfield or bitmap.
bool GridOf(const PacketRef& packet, int32_t& width, int32_t& height, void*& cells, int& type);
void ThrowKindMismatch();

template <class CellType>
constexpr int TypeOfCell() {
    if constexpr (std::is_same_v<CellType, rgb96_data_element>) return PACKET_BITMAP;
    else return PACKET_HEIGHTFIELD;
}

// One row: the functor on each of the row's cells, left to right. `bases` holds each
// packet's first cell.
template <class CellType, class F>
void VisitRow(const WorldArea& area, float dx, float dy, const std::vector<CellType*>& bases, int32_t row, F& f) {
    VisitCursor<CellType> cursor;
    const size_t start = static_cast<size_t>(row) * static_cast<size_t>(area.width);
    cursor.cells.reserve(bases.size());
    for (CellType* b : bases) cursor.cells.push_back(b + start);
    cursor.x = area.x0;
    cursor.y = static_cast<float>(row) * dy + area.y0;
    cursor.row = row;
    cursor.index = start;
    for (int32_t c = 0; c < area.width; ++c) {
        cursor.column = c;
        f(cursor);
        cursor.x += dx;
        ++cursor.index;
        for (CellType*& p : cursor.cells) ++p;
    }
}
} // namespace VisitorDetail

// Packet is the packet class whose cells Visit hands out (HField: floats, BMPacket: RGB
// cells); VisitBitmap visits RGB cells whatever Packet is.
template <class Packet = HField>
class PacketVisitor {
public:
    using Progress = std::function<bool(int done, int total)>;

    // Copies the packet's area; throws TXException "Instantiated with empty packet" when it is
    // not a heightfield or bitmap, or has no cells. The packet is not added to the list.
    explicit PacketVisitor(const PacketRef& first) {
        int32_t w = 0, h = 0;
        void* cells = nullptr;
        int type = 0;
        if (!VisitorDetail::GridOf(first, w, h, cells, type) || static_cast<int64_t>(w) * h <= 0 || !cells)
            throw TXException("Instantiated with empty packet");
        area = static_cast<const TXAreaPacket*>(first.Get())->area;
    }

    // Appends a packet and answers its position; throws TXException when its grid differs
    // from the visitor's (or it is no grid packet with cells).
    int AddPacket(const PacketRef& packet) {
        Entry e;
        int32_t w = 0, h = 0;
        if (!VisitorDetail::GridOf(packet, w, h, e.cells, e.type) || w != area.width || h != area.height || !e.cells)
            throw TXException("Size of packets don't match in PacketVisitor");
        e.packet = packet;
        entries.push_back(std::move(e));
        return static_cast<int>(entries.size()) - 1;
    }

    // Progress through the device's build context, and threads as the context allows.
    void SetCallback(Device* device, BuildContext& context);
    void SetProgress(Progress fn) { progress = std::move(fn); }
    void SetThreadsAllowed(bool on) { threadsAllowed = on; }

    const WorldArea& Area() const { return area; }
    int PacketCount() const { return static_cast<int>(entries.size()); }

    // The functor is called as f(VisitCursor<Cell>&) from several threads at once.
    template <class F>
    bool Visit(F&& f) {
        return VisitCells<typename Packet::Element>(f);
    }
    template <class F>
    bool VisitBitmap(F&& f) {
        return VisitCells<rgb96_data_element>(f);
    }

private:
    struct Entry {
        PacketRef packet;
        void* cells = nullptr;
        int type = 0;
    };

    template <class CellType, class F>
    bool VisitCells(F& f) {
        std::vector<CellType*> bases;
        for (const Entry& e : entries) {
            // Stepping a cursor by the wrong cell size would read past the packet.
            if (e.type != VisitorDetail::TypeOfCell<CellType>()) VisitorDetail::ThrowKindMismatch();
            bases.push_back(static_cast<CellType*>(e.cells));
        }
        const float dx = VisitorDetail::GridStep(area.x0, area.x1, area.width);
        const float dy = VisitorDetail::GridStep(area.y0, area.y1, area.height);
        const int rows = area.height;
        std::atomic<int> finished{0};
        return RunItems(rows, threadsAllowed, [&](int row, ThreadHelper& helper) {
            VisitorDetail::VisitRow<CellType>(area, dx, dy, bases, row, f);
            if (progress) {
                int done = finished.fetch_add(1, std::memory_order_acq_rel) + 1;
                if (!progress(done, rows)) {
                    helper.Stop();
                    return false;
                }
            }
            return true;
        });
    }

    WorldArea area;
    std::vector<Entry> entries;
    Progress progress;
    bool threadsAllowed = false;
};

// Defined here so that the header needs only a declaration of BuildContext.
bool ThreadsAllowedIn(const BuildContext& context);

template <class Packet>
void PacketVisitor<Packet>::SetCallback(Device* device, BuildContext& context) {
    progress = StandardDeviceCallback(device, &context);
    threadsAllowed = ThreadsAllowedIn(context);
}

} // namespace Tellurix
