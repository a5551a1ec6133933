/*
 * Builds previews synchronously into the world's second result set, either for the whole world or
 * for selected devices. A change of target resets results along the path downstream and then
 * builds the first device there that can show a preview. That build goes through a plain device
 * build or, when memory is to be spared, through BuildDevices, which collects what is unbuilt,
 * sorts it and releases intermediate results as it goes. Standard exceptions from a build are
 * swallowed, so callers get no failure report.
 */
#include "buildengine/PreviewEngine.h"

#include <chrono>
#include <exception>
#include <thread>
#include <unordered_map>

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
    quitRequested = true;
    while (workerRunning) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void PreviewEngine::RequestRebuild() {
    if (asynchronous) rebuildEvent.Signal();
    else BuildAll();
}

// A null target is remembered but starts nothing: no event is signalled, and BuildTarget returns
// at once.
void PreviewEngine::SetTarget(Device* device) {
    target = device;
    if (asynchronous) {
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
        // Replaces the resolution taken from the extent: a preview size of 64 gives 65 for an
        // extent of 1025 and 64 for one of 1024.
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
    if (functor) functor->BuildEnding();
}

void PreviewEngine::BuildTarget(Device* device) {
    if (!device || !world) return;
    BuildResultSet* previews = world->GetResultSet(1);
    if (!previews) return;
    Device* locked = Tellurix::GetDocument()->GetPreviewLockedDevice();
    Device* t = (locked ? locked : device)->GetPreviewTarget();
    if (!t) return;

    TargetFrozenOp frozen(t);
    PathResetOp reset(previews);
    // This walk starts at the changed device even when the preview is locked to another, because
    // the results between it and the target are out of date.
    Tellurix::GraphOps::FindDownstream(device, frozen, reset);
    TargetVisibleOp visible;
    // This local hides the member set of the same name.
    Device* shown = Tellurix::GraphOps::FindDownstream(t, visible, reset);
    if (!shown) return;

    if (keepShownOnly) {
        BuildDevices({shown});
        return;
    }
    BuildContext context = MakeContext(Tellurix::GetDocument()->GetPreviewSize());
    try {
        BuildDevice(context, shown);
    } catch (const std::exception&) {
    }
}

namespace {

// Stops a walk at a device collected already, so that walks from many devices cost what they
// collect together.
class CollectOnceOp : public Tellurix::GraphOps::GraphOpItr {
public:
    CollectOnceOp(BuildContext& context, Tellurix::DeviceSet& set) : set(set), built(context, set) {}
    // The membership test comes first, so the built test is skipped for a device already
    // collected.
    bool operator()(Device* device) override { return set.Contains(device) || built(device); }

private:
    Tellurix::DeviceSet& set;
    Tellurix::IsBuiltOp built;
};

} // namespace

void PreviewEngine::BuildDevices(const std::vector<Device*>& devices) {
    if (!world || !world->GetResultSet(1)) return;
    BuildResultSet* previews = world->GetResultSet(1);
    BuildContext context = MakeContext(Tellurix::GetDocument()->GetPreviewSize());
    Tellurix::DeviceSet set;
    CollectOnceOp collect(context, set);
    for (Device* d : devices)
        if (d && d->GetWorld() == world) Tellurix::GraphOps::WalkUpstream(d, collect);
    BuildQueue queue;
    // Returns before BuildStarting, so the start and end calls stay paired.
    if (set.Empty() || !Tellurix::GraphOps::SortTopological(queue, set)) return;

    // Devices built only on the way, with the consumers in the pass still to read them.
    std::unordered_set<const Device*> asked(devices.begin(), devices.end());
    std::unordered_map<const Device*, int> readers;
    if (keepShownOnly)
        for (Device* d : set) {
            // These keep their results: devices asked for or shown, and those built before this
            // pass.
            if (asked.count(d) || shown.count(d) || previews->doGetDevice(d).GetState() == RESULT_BUILT) continue;
            int n = 0;
            // Consumers outside the pass do not count, since they will not be built here and would
            // keep the number from reaching 0.
            for (Device* c : Tellurix::GraphOps::Consumers(d))
                if (c && set.Contains(c)) ++n;
            readers[d] = n;
        }
    auto letGo = [&](Device* d) {
        if (DeviceBuildResult* record = previews->FindDevice(d)) record->Reset();
    };
    BuildStarting();
    try {
        for (const BuildQueueEntry& e : queue.entries) {
            context.terminal = e.terminal;
            functor->DeviceStarting(e.device);
            e.device->Build(context);
            functor->DeviceFinished(e.device);
            if (readers.empty()) continue;
            // A device with no reader in the pass is released right after its own build.
            if (auto own = readers.find(e.device); own != readers.end() && own->second == 0) letGo(e.device);
            for (Device* f : Tellurix::GraphOps::Feeders(e.device)) {
                auto it = f ? readers.find(f) : readers.end();
                // If A feeds B and C its count starts at 2, drops to 1 after B, and A is reset
                // after C. Resetting sooner would take the input from C.
                if (it != readers.end() && --it->second == 0) letGo(f);
            }
        }
    } catch (const std::exception&) {
        // The rest of the queue is abandoned, but BuildEnding below still runs.
        previews->ReleaseInputsAndMasks();
    }
    BuildEnding();
}
