#pragma once
// The preview engine: small builds into the world's preview set (result set 1) at the
// preview size, of the whole world or of what one device's preview needs. Devices run one
// after another on the calling thread (the GUI thread); the call returns when the preview is
// built. The document sets the inherited functor (its own posts a status message per device)
// and threadsAllowed.
//
// There is no preview thread: `workerRunning` stays false, so `asynchronous` cannot be set
// and the events are never waited on.
#include <atomic>
#include <unordered_set>
#include <vector>

#include "core/builder/ThreadedWorldBuilder.h"
#include "core/world/BuildContext.h"
#include "core/world/DeviceWorldBuilder.h"
#include "core/world/GraphTraversal.h"

class BuildResultSet;

class PreviewEngine : public DeviceWorldBuilder {
public:
    // Drops the device's preview results and tells it.
    class PathResetOp : public Tellurix::GraphOps::GraphOpItr {
    public:
        explicit PathResetOp(BuildResultSet* set) : set(set) {}
        bool operator()(Device* device) override;
        BuildResultSet* set;
    };
    // Matches the target device.
    class TargetFrozenOp : public Tellurix::GraphOps::GraphOpItr {
    public:
        explicit TargetFrozenOp(Device* target) : target(target) {}
        bool operator()(Device* device) override { return device == target; }
        Device* target;
    };
    // Matches a device that can show a preview.
    class TargetVisibleOp : public Tellurix::GraphOps::GraphOpItr {
    public:
        bool operator()(Device* device) override;
    };

    explicit PreviewEngine(DeviceWorld* world = nullptr);
    ~PreviewEngine() override;

    // ---- virtual operations, continuing DeviceWorldBuilder's ----
    // BuildAll (asynchronous mode: signals rebuildEvent).
    virtual void RequestRebuild();
    // target = device, then BuildTarget (asynchronous mode: signals targetEvent).
    virtual void SetTarget(Device* device);

    // The whole world into the preview set; then the functor's BuildEnding, even after a
    // failure (which is dropped).
    void BuildAll();
    // Resets the preview results on the way to the device shown for `device` (the preview
    // target of the locked device when the preview is locked, else of `device`) and builds
    // the first previewable device downstream of that target. Failures end it quietly.
    void BuildTarget(Device* device);

    // What the devices need that is not built yet, and the devices, in one pass. With
    // `keepShownOnly`, a device built only on the way to them (not listed, not in `shown`) is
    // let go as soon as the last device of the pass that it feeds is built, so that the pass
    // holds the packets still to be read and those of the devices shown, not one per device.
    void BuildDevices(const std::vector<Device*>& devices);

    // The context of a preview build over the world's active extent: `previewSize` cells
    // along its longer side, one more when the extent's resolution is odd.
    BuildContext MakeContext(int previewSize);
    // Taken only while a preview worker runs (there is none).
    void SetAsynchronous(bool on) {
        if (workerRunning) asynchronous = on;
    }

    bool asynchronous = false;
    bool workerRunning = false;
    std::atomic<bool> quitRequested{false};
    Tellurix::AutoResetEvent rebuildEvent;
    Tellurix::AutoResetEvent targetEvent;
    Device* target = nullptr;   // not owned
    // Set by the document for a world too large to keep every device's preview: builds keep
    // the results of the devices in `shown` (what the views show) and of those asked for.
    // The pointers are only compared: they may name devices gone since.
    bool keepShownOnly = false;
    std::unordered_set<const Device*> shown;
};
