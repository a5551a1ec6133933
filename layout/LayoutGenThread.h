#pragma once
// The worker side of a layout build: every shape that is not subtractive is rendered as one
// work item into its own coverage and height fields, several at once on the pool, and the
// items are blended into the working height and mask strictly in list order, so the result
// equals blending the shapes one after another whatever the number of workers.
#include <cstdint>
#include <vector>

#include "core/threading/DeviceThreadHelper.h"
#include "layout/shapes/LayoutShape.h"

struct LayoutGenItem : DeviceThreadItem {
    const LayoutShape* shape = nullptr;   // not owned
    bool rendered = false;
    HFieldRef coverage, height;
};

class LayoutGenThread : public DeviceThreadHelper {
public:
    // The shapes, context and targets are borrowed for the run.
    LayoutGenThread(Device* device, BuildContext& context, const ShapeRenderContext& render, int32_t pass,
                    HField& target, HField& mask, const std::vector<LayoutShape*>& shapes);

    int Setup() override;
    void ReleaseItem(DeviceThreadItem* item) override;
    bool DoItem(DeviceThreadItem* item, void* threadState) override;
    void CommitItem(DeviceThreadItem* item, void* threadState) override;
    void* ThreadSetup() override;
    void ThreadCleanup(void* threadState) override;

    const ShapeRenderContext& render;
    int32_t pass;
    HField& target;
    HField& mask;
    const std::vector<LayoutShape*>& shapes;
};
