/*
 * Splits an inclusive range of rows into items and runs a row callback on each. Setup fills and
 * queues the items, and DoItem later passes each item's rows to DoRows.
 */
#include "plugins/basic/devices/ThreadHelperScanline.h"

namespace Brisel {

ThreadHelperScanline::ThreadHelperScanline(Device* device, BuildContext& context, int first, int last, int count)
    : DeviceThreadHelper(device, context), firstRow(first), lastRow(last), itemCount(count) {}

// The last item takes the remainder: rows 0..99 over 4 items give b = 24 and the bands 0..24,
// 25..48, 49..72 and 73..99. With fewer rows than items b can be 0, and the middle items come out
// empty with rowEnd below rowBegin.
void ThreadHelperScanline::ItemRows(int item, int n, int first, int last, int& rowBegin, int& rowEnd) {
    const int b = n > 0 ? (last - first) / n : 0;
    if (n <= 1) {
        rowBegin = first, rowEnd = last;
    } else if (item == 0) {
        rowBegin = first, rowEnd = first + b;
    } else if (item == n - 1) {
        rowBegin = first + (n - 1) * b + 1, rowEnd = last;
    } else {
        rowBegin = first + item * b + 1, rowEnd = first + (item + 1) * b;
    }
}

int ThreadHelperScanline::Setup() {
    // Between runs the queue is empty, so the items may be made anew.
    const int n = itemCount > 0 ? itemCount : 0;
    // Sized in full before queueing, because the queue holds pointers into this vector and growing
    // it would invalidate them.
    items.assign(static_cast<size_t>(n), RowItem{});
    for (int i = 0; i < n; ++i) {
        ItemRows(i, n, firstRow, lastRow, items[static_cast<size_t>(i)].rowBegin, items[static_cast<size_t>(i)].rowEnd);
        QueueItem(&items[static_cast<size_t>(i)]);
    }
    return DeviceThreadHelper::Setup();
}

bool ThreadHelperScanline::DoItem(DeviceThreadItem* item, void* threadState) {
    // Always true: in-order commits wait for every item before them.
    auto* rows = static_cast<RowItem*>(item);
    if (rows->rowBegin <= rows->rowEnd) DoRows(rows->rowBegin, rows->rowEnd, threadState);
    return true;
}

} // namespace Brisel
