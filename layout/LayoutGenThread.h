#pragma once
// The worker side of a layout build: every shape is rendered as work items over its own window
// of the working grid (the cells its footprint may reach; a large window in bands of rows),
// several at once on the pool, and the items are blended into the working height and mask
// strictly in queue order: first the shapes that do not subtract, in list order, then the
// subtractive ones in their order. The result equals blending whole-grid renders one after
// another whatever the number of workers.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/threading/DeviceThreadHelper.h"
#include "layout/shapes/LayoutShape.h"

// What the bands of one shape share: its window, its value elsewhere and its render data.
struct LayoutGenShape {
    const LayoutShape* shape = nullptr;   // not owned
    ShapeFootprint footprint;
    CellWindow window;
    std::once_flag prepared;
    std::shared_ptr<const ShapeRenderCache> cache;   // dropped when the last band commits
    int32_t bandsLeft = 0;                           // guarded by the helper's lock
};

struct LayoutGenItem : DeviceThreadItem {
    const LayoutShape* shape = nullptr;   // not owned
    LayoutGenShape* part = nullptr;       // the run's
    CellWindow band;                      // the rows of the shape's window this item renders
    bool first = false;                   // the shape's first band: it also blends the outside
    bool rendered = false;
    std::unique_ptr<float[]> coverage, height;   // the band's cells
};

class LayoutGenThread : public DeviceThreadHelper {
public:
    // Cells of one band at most (a window above it is cut into bands of whole rows).
    static constexpr uint64_t kBandCells = uint64_t{1} << 18;

    // The shapes, context and targets are borrowed for the run; `subtractive` shapes are
    // queued after the others.
    LayoutGenThread(Device* device, BuildContext& context, const ShapeRenderContext& render, int32_t pass,
                    HField& target, HField& mask, const std::vector<LayoutShape*>& shapes,
                    const std::vector<LayoutShape*>& subtractive = {});

    int Setup() override;
    void ReleaseItem(DeviceThreadItem* item) override;
    bool DoItem(DeviceThreadItem* item, void* threadState) override;
    void CommitItem(DeviceThreadItem* item, void* threadState) override;

    const ShapeRenderContext& render;
    int32_t pass;
    HField& target;
    HField& mask;
    const std::vector<LayoutShape*>& shapes;
    const std::vector<LayoutShape*>& subtractive;

private:
    void QueueShape(const LayoutShape* shape);

    std::vector<std::unique_ptr<LayoutGenShape>> parts;
    ShapeBlendState state;
};
