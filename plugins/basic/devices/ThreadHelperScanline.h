#pragma once
// The basic devices' row helper: the core row-band helper with a row callback. Each item
// writes its own rows of the output directly, so nothing is left to commit.
#include "core/threading/ThreadHelperScanline.h"

namespace Brisel {

class ThreadHelperScanline : public ::ThreadHelperScanline {
public:
    ThreadHelperScanline(Device* device, BuildContext& context, int firstRow, int lastRow, int itemCount)
        : ::ThreadHelperScanline(device, context, firstRow, lastRow, itemCount) {}

    // The rows of item `item` of `itemCount` over first..last (see BandRows).
    static void ItemRows(int item, int itemCount, int first, int last, int& rowBegin, int& rowEnd) {
        BandRows(item, itemCount, first, last, rowBegin, rowEnd);
    }

    // Computes rows rowBegin..rowEnd (inclusive), in increasing order.
    virtual void DoRows(int rowBegin, int rowEnd, void* threadState) = 0;

private:
    // Always true: in-order commits wait for every item before them.
    bool DoBand(const Band& band, void* threadState) override {
        DoRows(band.first, band.last, threadState);
        return true;
    }
};

} // namespace Brisel
