#include "layout/LayoutGenThread.h"

namespace {
// A worker's pair on the working area.
struct WorkerFields {
    HFieldRef coverage, height;
};
} // namespace

LayoutGenThread::LayoutGenThread(Device* device, BuildContext& context, const ShapeRenderContext& render,
                                 int32_t pass, HField& target, HField& mask, const std::vector<LayoutShape*>& shapes)
    : DeviceThreadHelper(device, context), render(render), pass(pass), target(target), mask(mask), shapes(shapes)
{
}

int LayoutGenThread::Setup()
{
    for (const LayoutShape* s : shapes) {
        if (!s || s->op == SHAPE_OP_SUBTRACT)
            continue;
        auto* item = new LayoutGenItem;
        item->shape = s;
        QueueItem(item);
    }
    return DeviceThreadHelper::Setup();
}

void LayoutGenThread::ReleaseItem(DeviceThreadItem* item) { delete static_cast<LayoutGenItem*>(item); }

void* LayoutGenThread::ThreadSetup()
{
    auto* pair = new WorkerFields{HField::CreateWithArea(render.area), HField::CreateWithArea(render.area)};
    pair->coverage->Fill(0.0f);
    pair->height->Fill(0.0f);
    return pair;
}

void LayoutGenThread::ThreadCleanup(void* threadState) { delete static_cast<WorkerFields*>(threadState); }

bool LayoutGenThread::DoItem(DeviceThreadItem* base, void* threadState)
{
    auto* item = static_cast<LayoutGenItem*>(base);
    auto* pair = static_cast<WorkerFields*>(threadState);
    item->coverage = CastToHField(pair->coverage->Clone());
    item->height = CastToHField(pair->height->Clone());
    item->rendered = item->coverage && item->height && item->shape->Render(*item->coverage, *item->height, render);
    if (!item->rendered) {
        item->coverage = HFieldRef();
        item->height = HFieldRef();
    }
    return true;
}

void LayoutGenThread::CommitItem(DeviceThreadItem* base, void*)
{
    auto* item = static_cast<LayoutGenItem*>(base);
    if (item->rendered)
        item->shape->BlendInto(target, mask, *item->coverage, *item->height, pass);
    item->coverage = HFieldRef();
    item->height = HFieldRef();
}
