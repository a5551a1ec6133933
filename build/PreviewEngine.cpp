/*
 * Builds device previews into the world's result set 1, apart from the normal builds' set 0.
 * Requests either signal an event, when asynchronous, or build on the calling thread before they
 * return. BuildAll builds the whole world, while BuildTarget first drops outdated results
 * downstream and then builds one device to show.
 */
#include "build/PreviewEngine.h"

#include <chrono>
#include <exception>
#include <thread>

#include "core/HostGlobalAccess.h"
#include "core/device/Device.h"
#include "core/world/BuildResultSet.h"
#include "core/world/DeviceWorld.h"

bool PreviewEngine::PathResetOp::operator()(Device* device) {
    if (set) set->RemoveDevice(device);
    device->OnResultsReset();
    return true;
}

bool PreviewEngine::TargetVisibleOp::operator()(Device* device) { return device->IsPreviewable(); }

PreviewEngine::PreviewEngine(DeviceWorld* w) : DeviceWorldBuilder(w) {}

PreviewEngine::~PreviewEngine() {
    // The wait polls every 50 ms until workerRunning is false, so the worker never outlives the
    // members it uses.
    quitRequested = true;
    while (workerRunning) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void PreviewEngine::RequestRebuild() {
    if (asynchronous) rebuildEvent.Signal();
    else BuildAll();
}

void PreviewEngine::SetTarget(Device* device) {
    target = device;
    if (asynchronous) {
        // A null device is stored as the target but wakes nothing.
        if (device) targetEvent.Signal();
    } else {
        BuildTarget(device);
    }
}

BuildContext PreviewEngine::MakeContext(int previewSize) {
    BuildContext context(this, world ? world->GetResultSet(1) : nullptr);
    if (world) {
        const Tellurix::RenderExtent& extent = world->GetActiveExtent();
        context.SetupFromExtent(extent, world->fields.settings);
        // Keeps the parity of the world's resolution: with a preview size of 256, an extent of 513
        // gives 257 and one of 512 gives 256.
        context.area.SetResolution(previewSize + (extent.resolution % 2 != 0 ? 1 : 0));
    }
    context.tiled = false;
    context.threadsAllowed = threadsAllowed;
    context.keepBuiltMacros = false;
    context.finalBuild = false;
    context.handOnOutputs = false;
    context.reserved = true;
    return context;
}

void PreviewEngine::BuildAll() {
    if (!world || !world->GetResultSet(1)) return;
    BuildContext context = MakeContext(Tellurix::GetDocument()->GetPreviewSize());
    // A failure outside the devices' own builds ends the preview quietly; the GUI thread must
    // go on.
    try {
        BuildWorld(context);
    } catch (const std::exception&) {
    }
    // Reached after a failed build too, but not when the world or its preview set is missing.
    if (functor) functor->BuildEnding();
}

void PreviewEngine::BuildTarget(Device* device) {
    if (!device || !world) return;
    BuildResultSet* previews = world->GetResultSet(1);
    if (!previews) return;
    Device* locked = Tellurix::GetDocument()->GetPreviewLockedDevice();
    // A locked device replaces the given one as the preview's start, yet the first walk below
    // still resets from the given device.
    Device* t = (locked ? locked : device)->GetPreviewTarget();
    if (!t) return;

    TargetFrozenOp frozen(t);
    PathResetOp reset(previews);
    Tellurix::GraphOps::FindDownstream(device, frozen, reset);
    TargetVisibleOp visible;
    Device* shown = Tellurix::GraphOps::FindDownstream(t, visible, reset);
    if (!shown) return;

    BuildContext context = MakeContext(Tellurix::GetDocument()->GetPreviewSize());
    try {
        BuildDevice(context, shown);
    } catch (const std::exception&) {
    }
}
