#pragma once
// A DeviceThreadHelper over the rows of a grid: the rows first..last are split into a fixed
// number of work items of consecutive rows. Each item writes its own rows of the output
// directly, so nothing is left for the (in-order) commit step but the progress report.
#include <vector>

#include "core/threading/DeviceThreadHelper.h"

namespace Brisel {

class ThreadHelperScanline : public DeviceThreadHelper {
public:
    ThreadHelperScanline(Device* device, BuildContext& context, int firstRow, int lastRow, int itemCount);

    // The rows of item i of n over first..last, with b = (last - first) / n: item 0 covers
    // first..first + b, item i (0 < i < n - 1) first + i b + 1..first + (i + 1) b, the last
    // item first + (n - 1) b + 1..last. With fewer rows than items the middle items are
    // empty (rowEnd < rowBegin).
    static void ItemRows(int item, int itemCount, int first, int last, int& rowBegin, int& rowEnd);

    int Setup() override;
    bool DoItem(DeviceThreadItem* item, void* threadState) override;
    void CommitItem(DeviceThreadItem*, void*) override {}

    // Computes rows rowBegin..rowEnd (inclusive), in increasing order.
    virtual void DoRows(int rowBegin, int rowEnd, void* threadState) = 0;

    int firstRow;
    int lastRow;
    int itemCount;

private:
    struct RowItem : DeviceThreadItem {
        int rowBegin = 0;
        int rowEnd = -1;
    };
    std::vector<RowItem> items;   // refilled by each run's Setup
};

} // namespace Brisel
