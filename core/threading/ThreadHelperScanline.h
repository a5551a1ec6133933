#pragma once
// The row-band flavour of DeviceThreadHelper: rows first .. last (inclusive) split into a
// fixed number of bands, each a work item that processes its rows in order. The split
// depends only on the rows and the band count, never on how many workers take part, so a
// band computation that writes only its own rows gives the same result threaded and not.
#include <cstdint>
#include <utility>

#include "core/threading/DeviceThreadHelper.h"

class ThreadHelperScanline : public DeviceThreadHelper {
public:
    struct Band : DeviceThreadItem {
        int32_t index = 0;   // position in the split
        int32_t first = 0;   // first row
        int32_t last = -1;   // last row, inclusive; below first for an empty band
    };

    // Bands of rows first .. last for a device build (progress and the thread flag from the
    // context, which must outlive the helper).
    ThreadHelperScanline(Device* device, BuildContext& context, int32_t firstRow, int32_t lastRow, int32_t bands)
        : DeviceThreadHelper(device, context), firstRow(firstRow), lastRow(lastRow), bandCount(bands) {}
    ThreadHelperScanline(Device* device, bool threadsAllowed, int32_t firstRow, int32_t lastRow, int32_t bands,
                         ProgressFunction progress = {})
        : DeviceThreadHelper(device, threadsAllowed, std::move(progress)),
          firstRow(firstRow), lastRow(lastRow), bandCount(bands) {}

    // Rows of band i of n over first .. last, with b = (last - first) / n: band 0 runs
    // first .. first + b, bands 1 .. n - 2 each take the b rows after the one before (empty
    // when b is 0), band n - 1 runs from the row after band n - 2 to last. Fewer than 2 bands:
    // one band for all rows.
    static void BandRows(int32_t i, int32_t n, int32_t first, int32_t last, int32_t& begin, int32_t& end) {
        const int32_t b = n > 1 ? (last - first) / n : 0;
        if (n < 2) begin = first, end = last;
        else if (i == 0) begin = first, end = first + b;
        else if (i == n - 1) begin = first + (n - 1) * b + 1, end = last;
        else begin = first + i * b + 1, end = first + (i + 1) * b;
    }

    // No rows (last below first): no bands.
    int Setup() override {
        if (lastRow >= firstRow) {
            const int32_t n = bandCount < 2 ? 1 : bandCount;
            for (int32_t i = 0; i < n; ++i) {
                int32_t begin = 0, end = -1;
                BandRows(i, n, firstRow, lastRow, begin, end);
                QueueBand(i, begin, end);
            }
        }
        return DeviceThreadHelper::Setup();
    }
    void ReleaseItem(DeviceThreadItem* item) override { delete static_cast<Band*>(item); }
    bool DoItem(DeviceThreadItem* item, void* threadState) override {
        const Band& band = *static_cast<Band*>(item);
        return band.first > band.last || DoBand(band, threadState);
    }
    // Bands write their rows in place: nothing is left to commit.
    void CommitItem(DeviceThreadItem*, void*) override {}

    // The rows of one band (never empty); false drops the band.
    virtual bool DoBand(const Band& band, void* threadState) = 0;

private:
    void QueueBand(int32_t index, int32_t first, int32_t last) {
        Band* band = new Band;
        band->index = index;
        band->first = first;
        band->last = last;
        QueueItem(band);
    }

    int32_t firstRow;
    int32_t lastRow;
    int32_t bandCount;
};
