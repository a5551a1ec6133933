#include "core/builder/BuildPause.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tellurix::BuildPause {

namespace {

std::atomic<int> holds{0};
std::mutex lock;
std::condition_variable released;

} // namespace

void Hold() { holds.fetch_add(1); }

void Release() {
    {
        std::lock_guard<std::mutex> g(lock);
        if (holds.load() > 0) holds.fetch_sub(1);
    }
    released.notify_all();
}

bool Held() { return holds.load() > 0; }

bool StopRequested(const std::atomic<bool>* stop) {
    if (holds.load(std::memory_order_relaxed) > 0) {
        std::unique_lock<std::mutex> g(lock);
        // The stop is set by the same thread that releases, but not under this lock: look again
        // now and then rather than wait for a notify that may have gone before.
        while (holds.load() > 0 && !(stop && stop->load()))
            released.wait_for(g, std::chrono::milliseconds(50));
    }
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace Tellurix::BuildPause
