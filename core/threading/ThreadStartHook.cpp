/*
 * Holds one process-wide function pointer; the release store pairs with the acquire load, and null
 * means nothing runs.
 */
#include "core/threading/ThreadStartHook.h"

#include <atomic>

namespace Tellurix {

namespace {
std::atomic<ThreadStartHook> gThreadStartHook{nullptr};
}

void SetThreadStartHook(ThreadStartHook hook) { gThreadStartHook.store(hook, std::memory_order_release); }

void RunThreadStartHook() {
    if (ThreadStartHook hook = gThreadStartHook.load(std::memory_order_acquire)) hook();
}

} // namespace Tellurix
