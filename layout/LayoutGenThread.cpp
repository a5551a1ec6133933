/*
 * Turns layout shapes into band-sized work items and merges their results into the shared height
 * and mask grids. Setup queues the items; DoItem renders each one into buffers of its own and
 * writes to neither grid, while CommitItem does the blending. The bands of one shape share a
 * LayoutGenShape, which holds the lazily prepared render data and a countdown that tells when to
 * drop it.
 */
#include "layout/LayoutGenThread.h"

#include <algorithm>

LayoutGenThread::LayoutGenThread(Device* device, BuildContext& context, const ShapeRenderContext& render,
                                 int32_t pass, HField& target, HField& mask, const std::vector<LayoutShape*>& shapes,
                                 const std::vector<LayoutShape*>& subtractive)
    : DeviceThreadHelper(device, context), render(render), pass(pass), target(target), mask(mask), shapes(shapes),
      subtractive(subtractive)
{
}

void LayoutGenThread::QueueShape(const LayoutShape* s)
{
    auto part = std::make_unique<LayoutGenShape>();
    part->shape = s;
    part->window = s->RenderWindowOf(render, &part->footprint);
    const CellWindow& w = part->window;
    // Bands of whole rows; a shape without a footprint renders the whole grid at once.
    int32_t rows = std::max(w.Height(), 1);
    // With 262144 cells to a band, a window 1000 columns wide gets 262 rows per band, so 600 rows
    // become bands of 262, 262 and 76. The lower clamp keeps one row for windows wider than a
    // whole band.
    if (part->footprint.bounded && w.Width() > 0)
        rows = static_cast<int32_t>(std::clamp<uint64_t>(kBandCells / static_cast<uint64_t>(w.Width()), 1,
                                                         static_cast<uint64_t>(rows)));
    int32_t row = w.row0;
    // Runs at least once: a shape with an empty window still needs an item to blend its value
    // outside the window.
    do {
        auto* item = new LayoutGenItem;
        item->shape = s;
        item->part = part.get();
        item->band = {row, std::min(row + rows, w.row1), w.col0, w.col1};
        if (item->band.row1 < item->band.row0)
            item->band.row1 = item->band.row0;
        item->first = row == w.row0;
        ++part->bandsLeft;
        QueueItem(item);
        row += rows;
    } while (row < w.row1);
    parts.push_back(std::move(part));
}

int LayoutGenThread::Setup()
{
    state.Measure(target, mask);
    // The list may hold subtractive shapes too; skipping them here keeps them from being blended
    // twice.
    for (const LayoutShape* s : shapes)
        if (s && s->op != SHAPE_OP_SUBTRACT)
            QueueShape(s);
    for (const LayoutShape* s : subtractive)
        if (s)
            QueueShape(s);
    return DeviceThreadHelper::Setup();
}

void LayoutGenThread::ReleaseItem(DeviceThreadItem* item) { delete static_cast<LayoutGenItem*>(item); }

bool LayoutGenThread::DoItem(DeviceThreadItem* base, void*)
{
    auto* item = static_cast<LayoutGenItem*>(base);
    LayoutGenShape& part = *item->part;
    // The first worker to reach a shape prepares its data, and workers on its other bands wait
    // here until it is ready.
    std::call_once(part.prepared, [&] { part.cache = part.shape->PrepareRender(render); });
    const size_t n = item->band.CellCount();
    item->coverage.reset(new float[std::max<size_t>(n, 1)]);
    item->height.reset(new float[std::max<size_t>(n, 1)]);
    item->rendered =
        item->shape->RenderWindow(item->coverage.get(), item->height.get(), item->band, render, part.cache.get());
    if (!item->rendered) {
        item->coverage.reset();
        item->height.reset();
    }
    return true;
}

void LayoutGenThread::CommitItem(DeviceThreadItem* base, void*)
{
    auto* item = static_cast<LayoutGenItem*>(base);
    if (item->rendered) {
        const LayoutGenShape& part = *item->part;
        if (item->first)
            item->shape->BlendOutside(target, mask, part.footprint.outsideCoverage, part.footprint.outsideHeight,
                                      part.window, pass, state);
        item->shape->BlendWindow(target, mask, item->coverage.get(), item->height.get(), item->band, pass, state);
    }
    // Counted for unrendered bands too, or the cache would outlive its last user.
    if (--item->part->bandsLeft == 0)
        item->part->cache.reset();
    item->coverage.reset();
    item->height.reset();
}
