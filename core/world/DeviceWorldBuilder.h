#pragma once
// The progress callback of a build and the builder that runs a queue of devices one after
// another on the calling thread. The threaded builder derives from it.
#include <cstdint>

#include "core/world/GraphTraversal.h"

class Device;
class DeviceWorld;
class BuildContext;

// Callbacks of a build; the default does nothing and answers true.
class BuildProgressFunctor {
public:
    virtual ~BuildProgressFunctor() = default;
    virtual void DeviceStarting(Device*) {}
    virtual void DeviceFinished(Device*) {}
    // False asks the device to stop.
    virtual bool Progress(Device*, int /*percent*/) { return true; }
    virtual void BuildStarting() {}
    virtual void BuildEnding() {}
};

class DeviceWorldBuilder {
public:
    explicit DeviceWorldBuilder(const DeviceWorld* world = nullptr) : world(world) {}
    DeviceWorldBuilder(const DeviceWorldBuilder&) = delete;
    DeviceWorldBuilder& operator=(const DeviceWorldBuilder&) = delete;

    // ---- virtual operations, in slot order ----
    virtual ~DeviceWorldBuilder() = default;
    // Runs the queue (consumed) device after device. A Tellurix::TXException escaping it
    // (device builds turn their own failures into result 2) releases the input and mask
    // packets of every record of the context's results and is passed on.
    virtual void Build(BuildQueue& queue, BuildContext& context);
    // Forwards device and percent to the functor.
    virtual bool Progress(Device* device, int percent, int extra);
    virtual void BuildStarting();
    virtual void BuildEnding();

    // The whole world, collected and built.
    void BuildWorld(BuildContext& context);
    // What the device needs that is not built yet, and the device.
    void BuildDevice(BuildContext& context, Device* device);

    uint32_t startTick = 0;
    uint32_t elapsedMs = 0;
    bool threadsAllowed = false;
    const DeviceWorld* world = nullptr;           // read; not owned (builds write its result sets)
    BuildProgressFunctor* functor = &defaultFunctor;   // not owned
    BuildProgressFunctor defaultFunctor;
};

namespace Tellurix {
// Milliseconds of a steady clock, wrapping like a tick count.
uint32_t TickCount();
} // namespace Tellurix
