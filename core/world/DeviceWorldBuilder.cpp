/*
 * Fills a queue from the whole world or from one device, then drains it front to back, with
 * functor calls around each device's build. Both entry points share one loop, and the start and
 * end hooks around it time the run.
 */
#include "core/world/DeviceWorldBuilder.h"

#include <chrono>

#include "core/TXException.h"
#include "core/device/Device.h"
#include "core/world/BuildContext.h"
#include "core/world/BuildResultSet.h"

namespace Tellurix {
uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace Tellurix

void DeviceWorldBuilder::Build(BuildQueue& queue, BuildContext& context) {
    BuildStarting();
    try {
        while (!queue.entries.empty()) {
            BuildQueueEntry e = queue.entries.front();
            context.terminal = e.terminal;
            functor->DeviceStarting(e.device);
            if (e.device) e.device->Build(context);
            functor->DeviceFinished(e.device);
            // Popped only after the device has finished, so an exception leaves its entry at the
            // front.
            queue.entries.pop_front();
        }
    } catch (const Tellurix::TXException&) {
        if (context.results) context.results->ReleaseInputsAndMasks();
        throw;
    }
    queue.maxLevel = -1;
    BuildEnding();
}

bool DeviceWorldBuilder::Progress(Device* device, int percent, int) {
    return functor ? functor->Progress(device, percent) : true;
}

void DeviceWorldBuilder::BuildStarting() {
    elapsedMs = 0;
    startTick = Tellurix::TickCount();
    if (functor) functor->BuildStarting();
}

void DeviceWorldBuilder::BuildEnding() {
    // Unsigned subtraction survives one wrap of the counter: a start of 4294967290 and an end of
    // 10 give 16 ms.
    elapsedMs = Tellurix::TickCount() - startTick;
    if (functor) functor->BuildEnding();
}

void DeviceWorldBuilder::BuildWorld(BuildContext& context) {
    BuildQueue queue;
    // Without a world the queue stays empty, and Build still calls both hooks.
    if (world) queue.CollectWorld(*world);
    Build(queue, context);
}

void DeviceWorldBuilder::BuildDevice(BuildContext& context, Device* device) {
    BuildQueue queue;
    queue.CollectForDevice(context, device);
    Build(queue, context);
}
