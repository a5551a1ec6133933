#pragma once
// A parameter value that a build computes for the user to see (a device's "current state"
// display). Builds run on pool threads, possibly on several tiles at once, while the GUI
// thread owns the parameter list: so a build never writes the parameter itself. It leaves
// the newest value here and queues one run function, which copies it into the parameter on
// the GUI thread after the build (headless runs pump the queue explicitly).
#include <atomic>
#include <cstdint>

#include "core/device/Parameter.h"

class Device;

namespace Brisel {

class DeferredParameterWrite {
public:
    explicit DeferredParameterWrite(const char* parameterName) : name(parameterName) {}
    DeferredParameterWrite(const DeferredParameterWrite&) = delete;
    DeferredParameterWrite& operator=(const DeferredParameterWrite&) = delete;

    // Any thread. At most one run function is queued at a time; it stores the newest value.
    // The owner's destructor drops a run function still queued for it. Without an
    // application core (no GUI queue) nothing is written.
    void Post(Device& owner, ParameterValue value);

    // The value most recently posted (what the parameter shows once the queue has run).
    ParameterValue Pending() const;

private:
    void Apply(Device& owner);

    const char* name;
    std::atomic<uint64_t> pending{0};
    std::atomic<bool> queued{false};
};

} // namespace Brisel
